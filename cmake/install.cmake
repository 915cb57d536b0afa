# Installing the game the way Debian lays out games, and the .deb package made from that.
#
#   <prefix>/games/zarb, zarbset          the commands: small fronts that choose the folder
#   <prefix>/games/zarb-server            the server of sessions played on two machines
#   <prefix>/lib/games/zarb/zarb, zarbset the programs themselves
#   <prefix>/share/games/zarb/zarbdata.dat the delivered high-score table, read-only
#   <prefix>/share/man/man6/*.6.gz        the manual pages
#   <prefix>/share/applications, share/icons/hicolor  the desktop entry and icons, when the tree has them
#   <prefix>/share/metainfo/*.metainfo.xml the game as software centres show it
#
# The fronts find the programs and the table relative to their own folder, so a tree installed
# under DESTDIR (or moved) works as it is.
include(GNUInstallDirs)
# One component holds it all; installing just it (as the tests do) keeps its own list of the
# files, apart from the one `make install` keeps.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME zarb)
include(${CMAKE_CURRENT_LIST_DIR}/install_paths.cmake)

install(TARGETS zarb zarbset RUNTIME DESTINATION ${ZARB_INSTALL_PROGRAMDIR})
install(TARGETS zarb_launcher zarbset_launcher RUNTIME DESTINATION ${ZARB_INSTALL_GAMESDIR})
# The server needs no player's folder: it is a command of its own.
install(TARGETS zarb-server RUNTIME DESTINATION ${ZARB_INSTALL_GAMESDIR})
# A stripped installation (the package) leaves out the compiler's notes as well, as Debian's
# own stripping does.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program ${ZARB_INSTALL_PROGRAMDIR}/zarb ${ZARB_INSTALL_PROGRAMDIR}/zarbset
                    ${ZARB_INSTALL_GAMESDIR}/zarb ${ZARB_INSTALL_GAMESDIR}/zarbset ${ZARB_INSTALL_GAMESDIR}/zarb-server)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${program}\" RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR \"objcopy failed on \${program}\")
      endif()
    endforeach()
  endif()")
# Owned by the installer (root for the package) and never written by the game: each player
# gets a copy of it.
install(FILES ${CMAKE_BINARY_DIR}/zarbdata.dat DESTINATION ${ZARB_INSTALL_DATADIR})

# Manual pages, compressed as Debian keeps them.
find_program(ZARB_GZIP gzip REQUIRED)
set(zarb_pages)
foreach(page zarb.6 zarbset.6 zarb-server.6)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${ZARB_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/man/${page} > ${CMAKE_BINARY_DIR}/man/${page}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}
    COMMENT "Compressing the manual page ${page}")
  list(APPEND zarb_pages ${CMAKE_BINARY_DIR}/man/${page}.gz)
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${zarb_pages})
install(FILES ${zarb_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

# The desktop entry and icons, whichever the tree holds.
if(EXISTS ${CMAKE_SOURCE_DIR}/desktop/zarb.desktop)
  install(FILES ${CMAKE_SOURCE_DIR}/desktop/zarb.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()
file(GLOB zarb_metainfo CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/desktop/*.metainfo.xml)
install(FILES ${zarb_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
file(GLOB zarb_icons CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/desktop/icons ${CMAKE_SOURCE_DIR}/desktop/icons/hicolor/*/apps/*)
foreach(icon ${zarb_icons})
  get_filename_component(icon_folder ${icon} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/desktop/icons/${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/${icon_folder})
endforeach()

# The package's own documents.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${ZARB_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zarb)

# The .deb: `make package`, or cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarb)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "zarb team <zarb@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "snake game for an 80 x 50 colour text screen")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Steer a worm around walled levels, eat the apples to grow, and do not run
into a wall or a worm's body. A campaign of ten levels for one player, a
match for two players on one keyboard, a table of the fifteen best results,
and a setup utility that sets the pace. It plays in a terminal or in a
window of its own. All texts on screen are Czech.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The media library is loaded at run time (frontends/media), so dpkg-shlibdeps cannot see it:
# declared by hand, at the version of the newest of its functions the game calls.
if(SDL2_FOUND)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0 (>= 2.0.16)")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};zarb;zarb;/")
# Reproducible: every time stamp in the package is the commit's (cmake/package-epoch.cmake).
set(CPACK_ZARB_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/package-epoch.cmake)
include(CPack)
