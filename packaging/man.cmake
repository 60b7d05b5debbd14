# Manual pages dbg51(1) and sim51(1), made by help2man from the programs' own --help and
# --version, so that the manual says what the program says; packaging/man/*.h2m adds the
# sections --help has no room for. Built where help2man is installed (scripts/bootstrap)
# and the programs run on the build machine.
find_program(T51_HELP2MAN help2man)
set(T51_MAN_PAGES)
if(T51_HELP2MAN AND NOT CMAKE_CROSSCOMPILING AND NOT T51_SANITIZE AND TARGET dbg51 AND TARGET sim51)
  set(t51_man_names_dbg51 "command-line debugger and debug adapter for 8051 boards")
  set(t51_man_names_sim51 "simulated 8051 board behind the tether51 monitor protocol")
  foreach(program dbg51 sim51)
    set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
    set(include ${PROJECT_SOURCE_DIR}/packaging/man/${program}.h2m)
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${T51_HELP2MAN} --no-info --section=1 --name=${t51_man_names_${program}} --include=${include}
              --output=${page} $<TARGET_FILE:${program}>
      # Debian's manual pages are compressed, without a time stamp in the archive.
      COMMAND gzip -9nf ${page}
      DEPENDS ${program} ${include}
      COMMENT "help2man ${program}.1"
      VERBATIM)
    list(APPEND T51_MAN_PAGES ${page}.gz)
  endforeach()
  add_custom_target(man ALL DEPENDS ${T51_MAN_PAGES})
endif()
