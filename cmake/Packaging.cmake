# Installation and the Debian package (cpack -G DEB, see scripts/package.sh). The programs stay
# together in a directory of their own, where they find their setup files; /usr/bin gets links.
set(RILLFETCH_PROGRAM_DIR opt/rillfetch/bin)
install(TARGETS RillfetchNOW RillfetchSQL dssdump RUNTIME DESTINATION ${RILLFETCH_PROGRAM_DIR})
foreach(program RillfetchNOW RillfetchSQL dssdump)
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/usr/bin\")
    file(CREATE_LINK /${RILLFETCH_PROGRAM_DIR}/${program}
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/usr/bin/${program}\" SYMBOLIC)")
endforeach()
install(FILES docs/man/RillfetchNOW.1 docs/man/RillfetchSQL.1 docs/man/dssdump.1
        DESTINATION usr/share/man/man1)
install(FILES docs/man/rillfetch.5 DESTINATION usr/share/man/man5)
install(DIRECTORY docs/examples/ DESTINATION usr/share/doc/rillfetch/examples)
install(FILES scripts/demo-database.sql DESTINATION usr/share/doc/rillfetch/examples)
install(FILES README.md docs/dss-format.md DESTINATION usr/share/doc/rillfetch)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rillfetch)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_PACKAGE_CONTACT "Rillfetch maintainers <rillfetch@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Wellspan hydrologic time-series exports: text reports, HEC-DSS files, SQL exports")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "RillfetchNOW writes a window of series as a text report or a HEC-DSS 7 file and can\n publish it by FTP, FTPS or SFTP; RillfetchSQL runs one statement per series ID and writes\n tab-separated text; dssdump lists and prints DSS files.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies from the libraries the programs link (dpkg-shlibdeps), and the client libraries
# that runs load when they need them, which shlibdeps cannot see: libpq (single-row mode, 9.2),
# unixODBC's driver manager, libcurl (CURLOPT_PROTOCOLS_STR, 7.85).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpq5 (>= 9.2), libodbc2 (>= 2.3.1), libcurl4 (>= 7.85.0)")
set(CPACK_STRIP_FILES ON)
# Purging removes the setup files users put beside the programs (see cmake/debian/postrm).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
