# Opt-in libFuzzer targets (tests/fuzz). Needs clang: configure with
#   -DVELO_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
# Every library is built with coverage instrumentation and ASan/UBSan; only the fuzz targets
# link libFuzzer's driver. Undefined behaviour aborts, so the fuzzer records it as a crash.
option(VELO_FUZZ "Build the libFuzzer targets in tests/fuzz (clang only)" OFF)
if(VELO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELO_FUZZ needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  if(VELO_SANITIZE)
    message(FATAL_ERROR "VELO_FUZZ already builds with ASan/UBSan; leave VELO_SANITIZE off")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g1)
  add_link_options(-fsanitize=address,undefined)
  # clang 14 with libstdc++ 12 cannot compile QPDF's JSON.hh in C++20; see the header.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-include${PROJECT_SOURCE_DIR}/tests/fuzz/qpdf_json_fix.h>)
endif()
