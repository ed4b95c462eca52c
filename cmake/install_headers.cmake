# Run by `cmake --install`: copies the public headers into <prefix>/include/dosdesk/<folder>/ with
# their includes of each other rewritten from the tree's form ("gfx/state.h") to the installed one
# (<dosdesk/gfx/state.h>), so a program puts only <prefix>/include on its include path and no
# folder named host/ or video/ can meet its own.  The tree keeps its includes as they are.
#   DOSDESK_SOURCE_DIR, DOSDESK_HEADER_FOLDERS: set by install.cmake
set(destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/include/dosdesk")
string(REPLACE ";" "|" folders "${DOSDESK_HEADER_FOLDERS}")
foreach(folder ${DOSDESK_HEADER_FOLDERS})
  file(GLOB headers "${DOSDESK_SOURCE_DIR}/${folder}/*.h")
  foreach(header ${headers})
    get_filename_component(name "${header}" NAME)
    file(READ "${header}" text)
    string(REGEX REPLACE "#include \"((${folders})/[^\"]+)\"" "#include <dosdesk/\\1>" text "${text}")
    set(target "${destination}/${folder}/${name}")
    message(STATUS "Installing: ${target}")
    file(WRITE "${target}" "${text}")
  endforeach()
endforeach()
