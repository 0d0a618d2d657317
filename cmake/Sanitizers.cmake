if(KY_SANITIZE AND KY_TSAN)
  message(FATAL_ERROR "KY_SANITIZE and KY_TSAN need separate builds")
endif()

# Reports of the sanitizers need file and line of each frame, nothing more: line
# tables alone (the last -g option wins over the build type's -g) cut compile and
# link time and the size of the test build.
set(KY_SANITIZER_DEBUG_INFO $<IF:$<COMPILE_LANG_AND_ID:CXX,Clang>,-gline-tables-only,-g1>)

if(KY_SANITIZE)
  # Library assertions check every span and container index in tests as well.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer ${KY_SANITIZER_DEBUG_INFO} -D_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KY_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer ${KY_SANITIZER_DEBUG_INFO})
  add_link_options(-fsanitize=thread)
endif()

if(KY_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KY_FUZZ needs clang (libFuzzer)")
  endif()
  # Coverage for the fuzzers reaches into the library; the fuzzer's main is linked
  # only into the fuzz targets.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
