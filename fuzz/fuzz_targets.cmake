# Every fuzz target is built as a replay driver (any compiler) and registered as a test labelled
# "fuzz", which replays fuzz/corpus/<corpus>/ and a few thousand deterministic mutations. With
# HALVANE_WITH_LIBFUZZER=ON and clang it is also built as a libFuzzer binary for open-ended runs:
#   <build>/fuzz/<name>_fuzzer -max_total_time=600 <scratch corpus dir> <source>/fuzz/corpus/<corpus>
# Coverage feedback needs the libraries instrumented too: configure such a build with
# CMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link (scripts/fuzz.sh does).
set(HALVANE_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})  # in every folder that includes this file
include_guard(GLOBAL)
option(HALVANE_WITH_LIBFUZZER "Also build libFuzzer binaries of the fuzz targets (clang only)" OFF)

function(halvane_add_fuzz_target name)
  if(WIN32)
    # The replays are the same code on every platform; they run in the Linux suite.
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS;MUTATIONS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_MUTATIONS)
    set(F_MUTATIONS 5000)
  endif()
  add_executable(${name}_replay ${HALVANE_FUZZ_DIR}/replay_main.cpp ${F_SOURCES})
  target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
  add_test(NAME fuzz.${name}
           COMMAND ${name}_replay ${HALVANE_FUZZ_DIR}/corpus/${F_CORPUS} ${F_MUTATIONS})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)

  if(HALVANE_WITH_LIBFUZZER AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name}_fuzzer ${F_SOURCES})
    target_link_libraries(${name}_fuzzer PRIVATE ${F_LIBS})
    target_compile_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name}_fuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  endif()
endfunction()
