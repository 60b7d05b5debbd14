# The licences that go with the shipped files: tether51's own, then for each library whose
# code a shipped file carries inside it (compiled in or linked statically), the copyright
# file of the Debian package that provided it, read on the build machine, so the text
# matches what was linked. Outside Windows that is Debian's `copyright` file of the
# package; on Windows, THIRD-PARTY-LICENSES.txt beside LICENSE.txt.
#
# What is carried: outside Windows, nlohmann-json, compiled into dbg51's debug adapter
# (libedit and the C++ runtime are shared libraries the package depends on). On Windows,
# where the runtime is linked statically: GCC's libstdc++ and libgcc (GPL-3 with the GCC
# Runtime Library Exception), mingw-w64's C runtime and winpthreads (std::thread and
# std::mutex of the posix thread model).
if(WIN32)
  set(t51_bundled)
  foreach(library libstdc++.a libgcc.a libwinpthread.a libmingwex.a)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND t51_bundled ${path})
  endforeach()
  set(t51_licence_file ${PROJECT_BINARY_DIR}/THIRD-PARTY-LICENSES.txt)
  set(t51_carrier "tether51.dll and dbg51.exe carry")
elseif(TARGET t51_dap)
  find_file(T51_JSON_HEADER nlohmann/json.hpp REQUIRED)
  set(t51_bundled ${T51_JSON_HEADER})
  set(t51_licence_file ${PROJECT_BINARY_DIR}/copyright)
  set(t51_carrier "dbg51 carries")
else()
  set(t51_bundled)
  set(t51_licence_file ${PROJECT_BINARY_DIR}/copyright)
endif()

if(WIN32)
  file(WRITE ${t51_licence_file} "The libraries that tether51.dll and dbg51.exe carry inside them.\n")
else()
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  file(WRITE ${t51_licence_file} "tether51\n\n${licence}")
endif()

# Each Debian package once, however many of its files are linked.
set(t51_packages)
foreach(file IN LISTS t51_bundled)
  file(REAL_PATH ${file} real)
  execute_process(COMMAND dpkg-query -S ${real} OUTPUT_VARIABLE owner RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    message(FATAL_ERROR "${real} is in no Debian package: its licence cannot be shipped with it")
  endif()
  string(REGEX REPLACE "^([^:]+):.*" "\\1" package "${owner}")
  list(APPEND t51_packages ${package})
endforeach()
list(REMOVE_DUPLICATES t51_packages)
foreach(package IN LISTS t51_packages)
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${package} OUTPUT_VARIABLE version)
  file(READ /usr/share/doc/${package}/copyright text)
  file(APPEND ${t51_licence_file}
       "\n\n======================================================================\n"
       "${t51_carrier} code from the Debian package ${package} ${version}:\n\n${text}")
endforeach()
# Written again when LICENSE changes; a library's new version shows at the next configure.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

if(WIN32)
  install(FILES ${t51_licence_file} DESTINATION .)
else()
  set(T51_DEBIAN_COPYRIGHT ${t51_licence_file})
endif()
