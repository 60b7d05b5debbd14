# The one version (project() in CMakeLists.txt) as the programs see it: t51_version gives
# them tether51_version.h, and t51_version_resource() gives a Windows file its version
# resource.
set(T51_VENDOR "The tether51 developers")
set(T51_COPYRIGHT "Copyright (c) 2026 ${T51_VENDOR}")

configure_file(${PROJECT_SOURCE_DIR}/packaging/version.h.in ${PROJECT_BINARY_DIR}/generated/tether51_version.h @ONLY)
add_library(t51_version INTERFACE)
target_include_directories(t51_version INTERFACE ${PROJECT_BINARY_DIR}/generated)

# t51_version_resource(TARGET DESCRIPTION): a VERSIONINFO resource with the project's
# version, DESCRIPTION and the copyright, for a DLL or an executable. Nothing outside Windows.
function(t51_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  set(t51_name ${target})
  set(t51_description "${description}")
  if(type STREQUAL "SHARED_LIBRARY")
    set(t51_file_type VFT_DLL)
    set(t51_file_name ${target}.dll)
  else()
    set(t51_file_type VFT_APP)
    set(t51_file_name ${target}.exe)
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/versioninfo.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
