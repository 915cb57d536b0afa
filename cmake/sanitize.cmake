# The sanitizer build: AddressSanitizer and UndefinedBehaviorSanitizer over every target,
# optimised lightly so the suite stays quick while the reports keep their lines.
option(ZARB_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(ZARB_SANITIZE)
  set(ZARB_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${ZARB_SANITIZE_FLAGS} -O1)
  add_link_options(${ZARB_SANITIZE_FLAGS})
endif()
