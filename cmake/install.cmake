# `cmake --install`: the four libraries, their headers under include/dosdesk/ (included as
# <dosdesk/gfx/lines.h> with <prefix>/include on the include path), the version header
# <dosdesk/version.h>, a CMake package (find_package(dosdesk CONFIG) gives the one target
# dosdesk::dosdesk) and a pkg-config file.  Everything is found relative to the installed files, so
# a prefix may be moved as a whole.
include(CMakePackageConfigHelpers)

# Link order: each library before the ones it uses.
set(DOSDESK_LIBRARIES host system platform machine)
foreach(lib ${DOSDESK_LIBRARIES})
  # Prefixed names, so that libmachine.a and the like cannot clash with other packages.
  install(FILES $<TARGET_FILE:${lib}> DESTINATION lib RENAME libdosdesk-${lib}.a)
endforeach()

set(DOSDESK_HEADER_FOLDERS pc machine platform desktop video ems gfx images cursor host)
install(CODE "set(DOSDESK_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
set(DOSDESK_HEADER_FOLDERS \"${DOSDESK_HEADER_FOLDERS}\")
include(\"${CMAKE_SOURCE_DIR}/cmake/install_headers.cmake\")")
install(FILES ${DOSDESK_VERSION_HEADER} DESTINATION include/dosdesk)

# The machine reads its ROM fonts from this file of the vgabios package when it boots.
set(DOSDESK_FONT_FILE /usr/share/vgabios/vgabios.bin)

configure_package_config_file(cmake/dosdesk-config.cmake.in ${CMAKE_BINARY_DIR}/dosdesk-config.cmake
                              INSTALL_DESTINATION lib/cmake/dosdesk)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/dosdesk-config-version.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/dosdesk-config.cmake ${CMAKE_BINARY_DIR}/dosdesk-config-version.cmake
        DESTINATION lib/cmake/dosdesk)

configure_file(cmake/dosdesk.pc.in ${CMAKE_BINARY_DIR}/dosdesk.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/dosdesk.pc DESTINATION lib/pkgconfig)
