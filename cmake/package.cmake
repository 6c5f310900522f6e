# The Debian package: cpack -G DEB in the build folder. Its dependencies are worked out from the
# binaries (dpkg-shlibdeps, from dpkg-dev); the packages below are needed at run time without
# being linked: Qt's X11 platform plugin, Qt's own Japanese texts and the window's font.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lirn-header-project)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Lirn Header Project developers")
set(CPACK_PACKAGE_CONTACT "the Lirn Header Project developers <${LHP_MAINTAINER_MAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor for the header of Lirn music data files")
set(CPACK_PACKAGE_DESCRIPTION
    "Lirn data files hold music in a macro language, as code page 932 (Shift-JIS)\n"
    "text that starts with a header of sixteen fields: title, author, composer,\n"
    "genre and more.\n"
    "lirn-header-project edits that header in a Japanese window: open a file, edit\n"
    "the fields, copy the header to the clipboard or write it on top of the file.\n"
    "lirn-header-table shows the headers of a whole folder as one table, edits\n"
    "many files at once and saves only the files that changed.\n"
    "lirn-header reads, writes, catalogues and checks the headers of many files\n"
    "from a terminal.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, fonts-ipafont-gothic")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
include(CPack)
