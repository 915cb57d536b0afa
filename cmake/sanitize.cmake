# The sanitizer build: AddressSanitizer and UndefinedBehaviorSanitizer over every target,
# optimised lightly so the suite stays quick while the reports keep their lines.
option(ZARB_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(ZARB_SANITIZE)
  set(ZARB_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${ZARB_SANITIZE_FLAGS} -O1)
  add_link_options(${ZARB_SANITIZE_FLAGS})
endif()

# The fuzzing build (tests/fuzz/run-fuzzers): clang's libFuzzer coverage and the same two
# sanitizers on every object, so that a fuzz target sees into all the code it reaches; the
# targets themselves link libFuzzer's main (tests/fuzz/CMakeLists.txt).
option(ZARB_FUZZ "Build the fuzz targets, every object with coverage and the sanitizers (clang)" OFF)
if(ZARB_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZARB_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined -O1)
  add_link_options(-fsanitize=address,undefined)
endif()
