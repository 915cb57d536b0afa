# Read by cpack before it packs: the time stamps of the package's files and archives are the
# time of the commit being packed (SOURCE_DATE_EPOCH, which cpack honours), so that two builds
# of one commit give the same bytes. A SOURCE_DATE_EPOCH already set is kept; without git (a
# source tarball) the date of the newest changelog entry stands in.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(zarb_epoch "")
  find_program(zarb_git git)
  if(zarb_git)
    # The tree may belong to another user than the one packing it.
    execute_process(
      COMMAND ${zarb_git} -c safe.directory=* -C ${CPACK_ZARB_SOURCE_DIR} log -1 --format=%ct
      OUTPUT_VARIABLE zarb_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE zarb_failed)
    if(zarb_failed)
      set(zarb_epoch "")
    endif()
  endif()
  if(NOT zarb_epoch MATCHES "^[0-9]+$")
    execute_process(
      COMMAND dpkg-parsechangelog -l ${CPACK_ZARB_SOURCE_DIR}/packaging/changelog -S Timestamp
      OUTPUT_VARIABLE zarb_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(zarb_epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${zarb_epoch})
  else()
    message(WARNING "no commit or changelog date: the package's time stamps are the build's")
  endif()
endif()
