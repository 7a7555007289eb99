# libFuzzer targets, in a build of their own configured with clang:
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DSELUVPN_FUZZ=ON
# Off by default, so a normal build registers no fuzz tests. docs/fuzzing.md
# has the commands and the figures of a run.
option(SELUVPN_FUZZ "Build the libFuzzer targets and register them with ctest (label fuzz); needs clang" OFF)

if(SELUVPN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "SELUVPN_FUZZ needs clang (Debian's clang and libclang-rt-14-dev): "
                        "configure a separate build with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # Everything a fuzzer links is instrumented for coverage and checked by the
  # sanitizers; any undefined behaviour stops the run as a crash would. The
  # "function" check is left out: with coverage on, clang 14 cannot emit it for
  # coroutines ("Cannot represent a difference across sections").
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# selu_add_fuzzer(NAME <name> SOURCES <files...> LIBS <targets...>
#                 [SEED_DIR <dir>] [MAX_TIME <seconds>] [DICT <file>])
# Builds a libFuzzer executable and registers a ctest test (label "fuzz")
# that runs it for MAX_TIME seconds (60 when not given) from SEED_DIR; the
# inputs it finds stay in <build>/<dir>/<name>-corpus for the next run. A
# crash, a sanitizer report, an input running over 10 s or a leak fails the
# test. Does nothing unless SELUVPN_FUZZ is on.
function(selu_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;SEED_DIR;MAX_TIME;DICT" "SOURCES;LIBS" ${ARGN})
  if(NOT SELUVPN_FUZZ)
    return()
  endif()
  if(NOT F_NAME OR NOT F_SOURCES)
    message(FATAL_ERROR "selu_add_fuzzer needs NAME and SOURCES")
  endif()
  if(NOT F_MAX_TIME)
    set(F_MAX_TIME 60)
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)

  # The first folder receives what the run finds; the seeds are only read.
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}-corpus)
  file(MAKE_DIRECTORY ${corpus})
  set(args -max_total_time=${F_MAX_TIME} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
  if(F_DICT)
    list(APPEND args -dict=${F_DICT})
  endif()
  list(APPEND args ${corpus})
  if(F_SEED_DIR)
    list(APPEND args ${F_SEED_DIR})
  endif()
  add_test(NAME ${F_NAME} COMMAND ${F_NAME} ${args})
  math(EXPR limit "${F_MAX_TIME} + 120")
  set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT ${limit})
endfunction()
