# The programs built the way Debian builds its packages: the hardening flags dpkg-buildflags
# gives (stack protector, fortified libc calls, format checks, full RELRO with bind-now), and
# the build's folders mapped out of the binaries, so that two builds of one commit in two
# folders give the same bytes. The build type keeps its own optimisation and debug flags.
option(ZARB_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)
find_program(ZARB_DPKG_BUILDFLAGS dpkg-buildflags)
set(ZARB_HARDENED OFF)
if(ZARB_HARDENING AND ZARB_DPKG_BUILDFLAGS AND NOT ZARB_SANITIZE AND NOT ZARB_FUZZ AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(ZARB_HARDENED ON)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${ZARB_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # Optimisation and debug information are the build type's; the prefix map is ours, below.
    list(FILTER flags EXCLUDE REGEX "^-O|^-g$|^-ffile-prefix-map=")
    if(kind STREQUAL "LDFLAGS")
      add_link_options(${flags})
    else()
      add_compile_options(${flags})
    endif()
  endforeach()
endif()
# The later map wins, so the build folder (often inside the source) comes second.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}/=build/)
