# The libFuzzer targets in `make test`. The default build is g++'s, and
# libFuzzer needs clang, so the targets are built in a clang build of their
# own (build/<preset>/fuzz-build, the "fuzz" preset's settings) as an
# external project of this one, and each runs for a bounded time as a ctest:
#   fuzz.PreviewFuzzer  its corpus written by the core tests (fuzz.PreviewCorpus)
#   fuzz.VerifyFuzzer   its starting corpus made by the encoders
#   fuzz.ControlFuzzer  its corpus recorded from curl, lftp and ftplib talking
#                       to ftpserve (fuzz.ControlCorpus)
# Where clang or its libFuzzer runtime is missing, they are left out, and
# configuring says so. PELLICOR_FUZZ_SECONDS sets how long each one runs.
include(ExternalProject)

set(PELLICOR_FUZZ_SECONDS 60 CACHE STRING "Seconds each fuzz target runs in the tests")

find_program(FUZZ_CLANG clang)
find_program(FUZZ_CLANGXX clang++)
set(FUZZ_RUNTIME "")
if(FUZZ_CLANGXX)
    execute_process(COMMAND ${FUZZ_CLANGXX} -print-file-name=libclang_rt.fuzzer-${CMAKE_SYSTEM_PROCESSOR}.a
        OUTPUT_VARIABLE FUZZ_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(NOT FUZZ_CLANG OR NOT FUZZ_CLANGXX OR NOT IS_ABSOLUTE "${FUZZ_RUNTIME}" OR NOT EXISTS "${FUZZ_RUNTIME}")
    message(STATUS "Fuzz targets left out of the tests: clang and libFuzzer (libclang-rt-14-dev) are needed")
    return()
endif()

set(FUZZ_BUILD ${CMAKE_BINARY_DIR}/fuzz-build)
ExternalProject_Add(FuzzTargets
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${FUZZ_BUILD}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS
        -DCMAKE_C_COMPILER=${FUZZ_CLANG}
        -DCMAKE_CXX_COMPILER=${FUZZ_CLANGXX}
        -DCMAKE_BUILD_TYPE=RelWithDebInfo
        -DPELLICOR_WERROR=${PELLICOR_WERROR}
        -DPELLICOR_BUILD_FUZZERS=ON
        -DPELLICOR_BUILD_TESTS=OFF
        -DPELLICOR_BUILD_BENCH=OFF
        -DPELLICOR_BUILD_TOOLS=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${FUZZ_BUILD} --target PreviewFuzzer VerifyFuzzer VerifyFuzzerCorpus ControlFuzzer
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)

set(FUZZ_WORK ${CMAKE_BINARY_DIR}/fuzz-runs)
set(PREVIEW_CORPUS ${FUZZ_WORK}/preview-corpus)
set(CONTROL_CORPUS ${FUZZ_WORK}/control-corpus)
file(MAKE_DIRECTORY ${FUZZ_WORK}/preview-grown ${FUZZ_WORK}/verify-grown ${FUZZ_WORK}/control-grown
    ${FUZZ_WORK}/artifacts)

add_test(NAME fuzz.PreviewCorpus
    COMMAND EmbeddedPreviewTest --gtest_filter=*WritesFuzzCorpus)
set_tests_properties(fuzz.PreviewCorpus PROPERTIES
    ENVIRONMENT "PELLICOR_PREVIEW_CORPUS=${PREVIEW_CORPUS}"
    FIXTURES_SETUP previewCorpus LABELS fuzz TIMEOUT 120)

# Inputs found in earlier runs stay in the *-grown folders; a crash leaves
# its input in artifacts/ and fails the test.
set(FUZZ_OPTIONS -max_total_time=${PELLICOR_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 -max_len=262144
    -print_final_stats=1 -artifact_prefix=${FUZZ_WORK}/artifacts/)
math(EXPR FUZZ_TIMEOUT "${PELLICOR_FUZZ_SECONDS} + 120")
add_test(NAME fuzz.PreviewFuzzer
    COMMAND ${FUZZ_BUILD}/tests/fuzz/PreviewFuzzer ${FUZZ_OPTIONS} ${FUZZ_WORK}/preview-grown ${PREVIEW_CORPUS})
set_tests_properties(fuzz.PreviewFuzzer PROPERTIES
    FIXTURES_REQUIRED previewCorpus LABELS fuzz TIMEOUT ${FUZZ_TIMEOUT})
add_test(NAME fuzz.VerifyFuzzer
    COMMAND ${FUZZ_BUILD}/tests/fuzz/VerifyFuzzer ${FUZZ_OPTIONS} ${FUZZ_WORK}/verify-grown
        ${FUZZ_BUILD}/tests/fuzz/corpus-start)
set_tests_properties(fuzz.VerifyFuzzer PROPERTIES LABELS fuzz TIMEOUT ${FUZZ_TIMEOUT})

# Real clients' conversations with ftpserve on 127.0.0.1, recorded afresh for
# each run: what the clients send changes with their versions.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME fuzz.ControlCorpus
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/make-control-corpus.py $<TARGET_FILE:ftpserve>
        ${CONTROL_CORPUS})
set_tests_properties(fuzz.ControlCorpus PROPERTIES FIXTURES_SETUP controlCorpus LABELS fuzz TIMEOUT 300)
# Each input is a whole conversation with a server; 64 KiB of it is plenty.
# The dictionary holds the verbs and words a camera uses.
set(CONTROL_OPTIONS -max_total_time=${PELLICOR_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 -max_len=65536
    -dict=${CMAKE_CURRENT_LIST_DIR}/control.dict -print_final_stats=1 -artifact_prefix=${FUZZ_WORK}/artifacts/)
add_test(NAME fuzz.ControlFuzzer
    COMMAND ${FUZZ_BUILD}/tests/fuzz/ControlFuzzer ${CONTROL_OPTIONS} ${FUZZ_WORK}/control-grown ${CONTROL_CORPUS})
set_tests_properties(fuzz.ControlFuzzer PROPERTIES
    FIXTURES_REQUIRED controlCorpus LABELS fuzz TIMEOUT ${FUZZ_TIMEOUT})
