# Install rules (`cmake --install`) and the release packages that CPack makes from them
# (scripts/package): a Debian package outside Windows, a zip for Windows. The licences of
# the code that the shipped files carry inside them go along (bundled_licences.cmake).
include(${PROJECT_SOURCE_DIR}/packaging/bundled_licences.cmake)

if(WIN32)
  # The driver, dbg51.exe and sim51.exe side by side, as the IDE's driver folder holds them;
  # no import library: the host loads the driver by name.
  install(FILES $<TARGET_FILE:tether51> DESTINATION .)
  if(TARGET dbg51)
    install(TARGETS dbg51 RUNTIME DESTINATION .)
  endif()
  # sim51.exe, the simulated board dbg51.exe --sim starts, and the examples built, with
  # their debug information and sources for debugging at C level.
  install(TARGETS sim51 RUNTIME DESTINATION .)
  install(DIRECTORY ${PROJECT_BINARY_DIR}/examples/ DESTINATION examples
          FILES_MATCHING PATTERN "*.ihx" PATTERN "*.cdb" PATTERN "*.map" PATTERN "*.build" EXCLUDE
          PATTERN "CMakeFiles" EXCLUDE)
  file(GLOB t51_example_sources ${PROJECT_SOURCE_DIR}/examples/*.c ${PROJECT_SOURCE_DIR}/examples/*.h)
  install(FILES ${t51_example_sources} examples/README.md DESTINATION examples)
  install(FILES README.md CHANGELOG.md packaging/windows/INSTALL.txt DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  set(t51_binaries tether51.dll dbg51.exe sim51.exe)
else()
  # The component `tools` is what the editor extension carries.
  install(TARGETS dbg51 sim51 RUNTIME DESTINATION ${T51_INSTALL_BINDIR} COMPONENT tools)
  install(TARGETS tether51 LIBRARY DESTINATION ${T51_INSTALL_LIBDIR} COMPONENT tools)
  install(FILES include/tether51/host.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tether51)
  file(GLOB t51_example_sources ${PROJECT_SOURCE_DIR}/examples/*.c)
  install(FILES ${t51_example_sources} examples/program_done.h examples/simif.h examples/README.md
          DESTINATION ${T51_INSTALL_DOCDIR}/examples)
  if(T51_MAN_PAGES)
    install(FILES ${T51_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  install(FILES README.md CHANGELOG.md LICENSE DESTINATION ${T51_INSTALL_DOCDIR})
  # Debian's place for the licences: this project's and those of what it carries inside.
  install(FILES ${T51_DEBIAN_COPYRIGHT} DESTINATION ${T51_INSTALL_DOCDIR})

  # The editor extension, when it has been packaged (the vsix target, scripts/package).
  set(T51_VSIX ${PROJECT_BINARY_DIR}/editors/tether51-${PROJECT_VERSION}.vsix)
  add_custom_target(vsix
    COMMAND ${PROJECT_SOURCE_DIR}/editors/vscode/package.sh ${PROJECT_BINARY_DIR}
    COMMENT "Packaging the editor extension as ${T51_VSIX}"
    USES_TERMINAL VERBATIM)
  add_dependencies(vsix dbg51 sim51 tether51)
  install(FILES ${T51_VSIX} DESTINATION ${CMAKE_INSTALL_DATADIR}/tether51 OPTIONAL)
  set(t51_binaries dbg51 sim51 libtether51.so.${PROJECT_VERSION})
endif()

set(CPACK_PACKAGE_NAME tether51)
set(CPACK_PACKAGE_VENDOR "${T51_VENDOR}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES OFF) # stripped by split_debug.cmake, which keeps the symbols apart
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/split_debug.cmake)
set(CPACK_T51_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_T51_BINARIES ${t51_binaries})
set(CPACK_T51_DEBUG_DIR ${PROJECT_BINARY_DIR}/debug-symbols)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME tether51-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # tether51_VERSION_amd64.deb
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${T51_VENDOR}")
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS sdcc)
  # The first line, the summary, is CPACK_PACKAGE_DESCRIPTION_SUMMARY.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The tether51 debug driver (libtether51.so), which reaches an 8051 board running the
tether51 monitor over one serial port; dbg51, a command-line debugger with
source-level debugging of SDCC programs and a Debug Adapter Protocol server (dbg51 --dap)
for editors; sim51, a simulated board for the debugger and a headless runner for
firmware tests; the host contract header, the example programs and an extension for
VS Code.")
endif()
include(CPack)
