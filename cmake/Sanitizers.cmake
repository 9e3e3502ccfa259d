# RILLFETCH_SANITIZE=ON builds everything with AddressSanitizer and UndefinedBehaviorSanitizer;
# any report aborts the test that triggered it.
option(RILLFETCH_SANITIZE "Build with ASan and UBSan" OFF)
if(RILLFETCH_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# RILLFETCH_FUZZ=ON instruments everything for libFuzzer (clang only); the fuzz programs add
# -fsanitize=fuzzer when they link.
if(RILLFETCH_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
