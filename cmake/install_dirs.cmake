# Where `cmake --install` puts things (GNU layout outside Windows; one flat folder on
# Windows, where the driver and dbg51.exe sit side by side), and where an installed dbg51
# finds the driver: relative to its own folder, so that an installed tree can move.
include(GNUInstallDirs)
if(WIN32)
  set(T51_INSTALL_BINDIR .)
  set(T51_INSTALL_LIBDIR .)
  set(T51_INSTALL_DOCDIR .)
  set(T51_DRIVER_FROM_BINDIR "")
else()
  set(T51_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(T51_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(T51_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  # The driver's soname: libtether51.so.MAJOR.
  set(T51_DRIVER_SOVERSION ${PROJECT_VERSION_MAJOR})
  file(RELATIVE_PATH T51_DRIVER_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR}
       ${CMAKE_INSTALL_FULL_LIBDIR}/libtether51.so.${T51_DRIVER_SOVERSION})
endif()
