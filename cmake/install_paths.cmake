# Where the installed game's parts go, under the prefix, and how the commands find the
# programs and the table from their own folder.
set(ZARB_INSTALL_GAMESDIR "games" CACHE STRING "Where the commands go, under the prefix")
set(ZARB_INSTALL_PROGRAMDIR "lib/games/zarb" CACHE STRING "Where the programs go, under the prefix")
set(ZARB_INSTALL_DATADIR "share/games/zarb" CACHE STRING "Where the delivered table goes, under the prefix")

file(RELATIVE_PATH zarb_to_programs /p/${ZARB_INSTALL_GAMESDIR} /p/${ZARB_INSTALL_PROGRAMDIR})
file(RELATIVE_PATH zarb_to_data /p/${ZARB_INSTALL_GAMESDIR} /p/${ZARB_INSTALL_DATADIR})
