# Installation: the desktop program (lirn-header installs itself, see src/cli), the desktop entry, the icon and the MIME type of data files, where
# a freedesktop.org desktop looks for them (share/applications, share/icons/hicolor,
# share/mime/packages), so that the program shows in the menu and opens .lir files from a file
# manager.
#
# Installed under /usr or /usr/local the program cannot write its settings file beside its
# executable; the settings store then keeps it in ~/.config/lirn-header-project/.
include(GNUInstallDirs)

install(TARGETS lirn-header-project RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(LHP_DATA_DIR ${PROJECT_SOURCE_DIR}/data)
install(FILES ${LHP_DATA_DIR}/lirn-header-project.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${LHP_DATA_DIR}/icons/lirn-header-project.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The 32 x 32 picture is the SVG rendered at that size (rsvg-convert -w 32 -h 32).
install(FILES ${LHP_DATA_DIR}/icons/lirn-header-project-32.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps
    RENAME lirn-header-project.png)
install(FILES ${LHP_DATA_DIR}/lirn-header-project.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

# A desktop reads the MIME type and the desktop entry's MimeType= from caches. Refresh them for a
# direct install; a package build (DESTDIR set) leaves that to the package's own triggers.
find_program(LHP_UPDATE_MIME_DATABASE update-mime-database)
find_program(LHP_UPDATE_DESKTOP_DATABASE update-desktop-database)
mark_as_advanced(LHP_UPDATE_MIME_DATABASE LHP_UPDATE_DESKTOP_DATABASE)
install(CODE "
    set(data \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
    if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
        if(EXISTS \"${LHP_UPDATE_MIME_DATABASE}\")
            execute_process(COMMAND \"${LHP_UPDATE_MIME_DATABASE}\" \"\${data}/mime\")
        endif()
        if(EXISTS \"${LHP_UPDATE_DESKTOP_DATABASE}\")
            execute_process(COMMAND \"${LHP_UPDATE_DESKTOP_DATABASE}\" -q \"\${data}/applications\")
        endif()
    endif()")
