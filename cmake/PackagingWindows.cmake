# The Windows release archive (cpack -G ZIP in the windows build, see scripts/package.sh): the
# programs side by side in the archive's top folder, where they find their setup files once
# unpacked, with the README and example setup files.
install(TARGETS RillfetchNOW RillfetchSQL dssdump RUNTIME DESTINATION .)
install(FILES README.md docs/dss-format.md DESTINATION .)
# The systemd units and the cron line are for Linux; Windows runs take Task Scheduler.
install(DIRECTORY docs/examples/ DESTINATION examples
        PATTERN "*.service" EXCLUDE PATTERN "*.timer" EXCLUDE PATTERN "*.cron" EXCLUDE
        PATTERN "*.sftp" EXCLUDE)
install(FILES scripts/demo-database.sql DESTINATION examples)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME rillfetch)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME rillfetch-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
