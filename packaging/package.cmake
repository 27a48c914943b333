# Installation and the Debian package.
#
# `cmake --install` puts both libraries in <prefix>/<libdir>/odbc, where <libdir> is the
# multiarch directory on Debian (lib/x86_64-linux-gnu), each as libname.so.<version> with its
# SONAME link and the plain libname.so that odbcinst.ini names, and an odbcinst.ini template
# for the driver in <prefix>/share/corrimar/odbcinst.ini naming those paths. `cpack -G DEB` in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr makes the package, which registers the driver with odbcinst when
# installed and unregisters it when removed.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries")
endif()
include(GNUInstallDirs)
# Installing (and so packaging) needs only the two libraries, which the install rules name;
# it need not build every test program first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CORRIMAR_DRIVER_NAME "Tarnwell Corrimar")
set(CORRIMAR_DRIVER_DIR "${CMAKE_INSTALL_FULL_LIBDIR}/odbc")
set(CORRIMAR_TEMPLATE "${CMAKE_INSTALL_FULL_DATADIR}/corrimar/odbcinst.ini")

set_target_properties(corrimar corrimarS PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
install(TARGETS corrimar corrimarS LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/odbc)

set(generated ${CMAKE_CURRENT_BINARY_DIR}/packaging)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/postinst.in ${generated}/postinst @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/prerm.in ${generated}/prerm @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The template names the libraries where this install puts them: the prefix is the one in force
# at install time (`cmake --install build --prefix X` gives X/<libdir>/odbc/...), not the one the
# build was configured with. It is written when installing and then installed like any file, so
# that DESTDIR and the install manifest apply to it.
install(CODE "
  set(CORRIMAR_DRIVER_NAME \"${CORRIMAR_DRIVER_NAME}\")
  set(libdir \"${CMAKE_INSTALL_LIBDIR}\")
  if(NOT IS_ABSOLUTE \"\${libdir}\")
    set(libdir \"\${CMAKE_INSTALL_PREFIX}/\${libdir}\")
  endif()
  set(CORRIMAR_DRIVER_DIR \"\${libdir}/odbc\")
  configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/packaging/odbcinst.ini.in\"
                 \"${generated}/installed/odbcinst.ini\" @ONLY)
  set(datadir \"${CMAKE_INSTALL_DATADIR}\")
  if(NOT IS_ABSOLUTE \"\${datadir}\")
    set(datadir \"\${CMAKE_INSTALL_PREFIX}/\${datadir}\")
  endif()
  file(INSTALL DESTINATION \"\${datadir}/corrimar\" TYPE FILE
       FILES \"${generated}/installed/odbcinst.ini\")
")

set(CPACK_PACKAGE_NAME "odbc-corrimar")
set(CPACK_PACKAGE_VENDOR "Tarnwell")
set(CPACK_PACKAGE_CONTACT "Tarnwell Corrimar maintainers <corrimar@tarnwell.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ODBC driver for PostgreSQL (Corrimar)")
set(CPACK_PACKAGE_DESCRIPTION "Corrimar is an ODBC 3.x driver for PostgreSQL that speaks the server's protocol itself, with TLS and every password authentication method. The package registers it with unixODBC under the name Tarnwell Corrimar.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# Stage the package with DESTDIR, so that the install prefix the template is written with is the
# package's own (/usr), not the staging directory.
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "database")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1, libssl3 (>= 3.0.0), libodbc2, libodbcinst2, odbcinst")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${generated}/postinst;${generated}/prerm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
