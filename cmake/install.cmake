# Installation: the three programs, their man pages, shell completion for lirn-header, the
# desktop entries, icons and AppStream metainfo of the two desktop programs and the MIME type of
# data files, where a freedesktop.org desktop looks for them, so that both programs show in the
# menu and in software centres and open .lir files from a file manager.
include(GNUInstallDirs)

set(LHP_DATA_DIR ${PROJECT_SOURCE_DIR}/data)
set(LHP_MADE_DIR ${PROJECT_BINARY_DIR}/made)

# Says which Debian package brings a tool the build needs.
function(lhp_require_program variable program package)
    find_program(${variable} ${program})
    if(NOT ${variable})
        message(FATAL_ERROR "${program} is missing: install the Debian package ${package} "
                            "(scripts/install-deps build)")
    endif()
endfunction()
lhp_require_program(LHP_RSVG_CONVERT rsvg-convert librsvg2-bin)
lhp_require_program(LHP_HELP2MAN help2man help2man)
lhp_require_program(LHP_GZIP gzip gzip)
mark_as_advanced(LHP_RSVG_CONVERT LHP_HELP2MAN LHP_GZIP)

# lirn-header installs itself with its message catalogues (src/cli, po/).
install(TARGETS lirn-header-project lirn-header-table RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Man pages, made from the programs' own --help and --version, so they never disagree with the
# programs; the .h2m files add what --help does not say (files, see also). --locale=C.UTF-8 keeps
# the Japanese menu names of a --help as UTF-8, where help2man's default locale C makes them '?'.
set(LHP_MADE_FILES)
foreach(program lirn-header-project lirn-header-table lirn-header)
    set(page ${LHP_MADE_DIR}/man/${program}.1)
    add_custom_command(OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${LHP_MADE_DIR}/man
        COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8
                ${LHP_HELP2MAN} --no-info --locale=C.UTF-8 --section=1
                "--source=Lirn Header Project ${PROJECT_VERSION}" "--manual=User Commands"
                --include=${LHP_DATA_DIR}/man/${program}.h2m --output=${page}
                $<TARGET_FILE:${program}>
        # -n: no name or time stamp inside, so the same page compresses to the same bytes.
        COMMAND ${LHP_GZIP} -9nf ${page}
        DEPENDS ${program} ${LHP_DATA_DIR}/man/${program}.h2m
        COMMENT "Man page ${program}(1)"
        VERBATIM)
    list(APPEND LHP_MADE_FILES ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# Each desktop program's icon at the sizes desktops ask for, rendered from its one SVG.
foreach(icon lirn-header-project lirn-header-table)
    set(svg ${LHP_DATA_DIR}/icons/${icon}.svg)
    foreach(size 16 22 24 32 48 64 128 256)
        set(png ${LHP_MADE_DIR}/icons/${size}x${size}/${icon}.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${LHP_MADE_DIR}/icons/${size}x${size}
            COMMAND ${LHP_RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${svg}
            DEPENDS ${svg}
            VERBATIM)
        list(APPEND LHP_MADE_FILES ${png})
        install(FILES ${png}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    install(FILES ${svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endforeach()

# The changelogs and the copyright file, as a Debian system keeps them.
set(LHP_DEB_VERSION ${PROJECT_VERSION}-1)
set(LHP_MAINTAINER_MAIL "lirn-header-project@users.noreply.github.com")
configure_file(${LHP_DATA_DIR}/debian/changelog.in ${LHP_MADE_DIR}/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${LHP_MADE_DIR}/doc/changelog.gz ${LHP_MADE_DIR}/doc/changelog.Debian.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${LHP_MADE_DIR}/doc
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${LHP_MADE_DIR}/doc/changelog
    COMMAND ${CMAKE_COMMAND} -E copy ${LHP_MADE_DIR}/changelog.Debian ${LHP_MADE_DIR}/doc/
    COMMAND ${LHP_GZIP} -9nf ${LHP_MADE_DIR}/doc/changelog ${LHP_MADE_DIR}/doc/changelog.Debian
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${LHP_MADE_DIR}/changelog.Debian
    VERBATIM)
list(APPEND LHP_MADE_FILES ${LHP_MADE_DIR}/doc/changelog.gz ${LHP_MADE_DIR}/doc/changelog.Debian.gz)
install(FILES ${LHP_MADE_DIR}/doc/changelog.gz ${LHP_MADE_DIR}/doc/changelog.Debian.gz
              ${LHP_DATA_DIR}/debian/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lirn-header-project)

add_custom_target(lhp_made_files ALL DEPENDS ${LHP_MADE_FILES})

# Shell completion for lirn-header. bash-completion says where its completions live; the path
# is taken relative to its prefix, so that an install under ~/.local gets its own.
set(LHP_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    CACHE STRING "Where the bash completion goes, relative to the install prefix")
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
    pkg_get_variable(lhp_completions bash-completion completionsdir)
    pkg_get_variable(lhp_completions_prefix bash-completion prefix)
    string(LENGTH "${lhp_completions_prefix}/" lhp_prefix_length)
    string(SUBSTRING "${lhp_completions}" 0 ${lhp_prefix_length} lhp_head)
    if(lhp_completions_prefix AND lhp_head STREQUAL "${lhp_completions_prefix}/")
        string(SUBSTRING "${lhp_completions}" ${lhp_prefix_length} -1 lhp_completions)
        set_property(CACHE LHP_BASH_COMPLETION_DIR PROPERTY VALUE ${lhp_completions})
    endif()
endif()
# zsh looks in $prefix/share/zsh/site-functions, except Debian's, which reads the completions
# of its packages (prefix /usr) from vendor-completions.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(lhp_zsh_default ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
else()
    set(lhp_zsh_default ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()
set(LHP_ZSH_COMPLETION_DIR ${lhp_zsh_default}
    CACHE STRING "Where the zsh completion goes, relative to the install prefix")
install(FILES ${LHP_DATA_DIR}/completion/lirn-header.bash DESTINATION ${LHP_BASH_COMPLETION_DIR}
    RENAME lirn-header)
install(FILES ${LHP_DATA_DIR}/completion/_lirn-header DESTINATION ${LHP_ZSH_COMPLETION_DIR})

# The metainfo file is named after its component id, as software centres look it up.
foreach(entry "lirn-header-project;LirnHeaderProject" "lirn-header-table;LirnHeaderTable")
    list(GET entry 0 program)
    list(GET entry 1 component)
    install(FILES ${LHP_DATA_DIR}/${program}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${LHP_DATA_DIR}/${program}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        RENAME io.github.lirn_header_project.${component}.metainfo.xml)
endforeach()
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
