/*
 * Keeps two process-wide strings: the last failure, readable repeatedly, and the fatal detail,
 * handed out once.
 */
#include "platform/errors.h"

#include <cstdio>

#include "platform/attach.h"

namespace platform {

namespace {
std::string lastError;
std::string fatalDetail;
} // namespace

const char* LastError() {
    return lastError.c_str();
}

void ClearLastError() {
    lastError.clear();
}

void SetLastError(std::string_view text) {
    lastError.assign(text);
}

void SetFatalDetail(std::string_view text) {
    lastError.assign(text);
    fatalDetail.assign(text);
}

std::string HexStatus(unsigned status) {
    char text[8];
    // The mask limits the text to two digits: 0x183 gives "83h".
    std::snprintf(text, sizeof text, "%02Xh", status & 0xFFu);
    return text;
}

std::string TakeFatalDetail() {
    std::string detail = std::move(fatalDetail);
    // A moved-from string has an unspecified value, so it is emptied explicitly.
    fatalDetail.clear();
    return detail;
}

void ResetErrors() {
    lastError.clear();
    fatalDetail.clear();
}

} // namespace platform
