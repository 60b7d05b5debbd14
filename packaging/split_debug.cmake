# CPack runs this after it installed the package's files into its staging folder and
# before it packs them: each shipped binary leaves its debug information in
# CPACK_T51_DEBUG_DIR/NAME.debug and is packed stripped, with a link to that file
# (gdb finds it beside the binary, or in /usr/lib/debug/ under the binary's folder).
file(MAKE_DIRECTORY ${CPACK_T51_DEBUG_DIR})
foreach(name IN LISTS CPACK_T51_BINARIES)
  file(GLOB_RECURSE found LIST_DIRECTORIES false ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${name})
  list(LENGTH found count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "split_debug: ${count} files named ${name} in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
  endif()
  set(debug ${CPACK_T51_DEBUG_DIR}/${name}.debug)
  execute_process(COMMAND ${CPACK_T51_OBJCOPY} --only-keep-debug ${found} ${debug} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${CPACK_T51_OBJCOPY} --strip-unneeded --add-gnu-debuglink=${debug} ${found}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
