# Shared build settings and the helpers every folder uses.
include_guard(GLOBAL)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Warnings for our own code; third-party headers come in as system headers.
add_library(vn_warnings INTERFACE)
target_compile_options(vn_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Werror
    -Wno-missing-field-initializers)
# Sanitizer instrumentation makes GCC's flow analysis report uninitialised
# values inside the standard library (std::regex, std::function) that are not.
if(VN_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(vn_warnings INTERFACE -Wno-maybe-uninitialized)
endif()

add_library(vn_sanitize INTERFACE)
if(VN_SANITIZE STREQUAL "address")
    target_compile_options(vn_sanitize INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(vn_sanitize INTERFACE -fsanitize=address,undefined)
elseif(VN_SANITIZE STREQUAL "fuzzer")
    # Coverage for libFuzzer in every library the targets link; only the
    # targets themselves link the fuzzer's main.
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "VN_SANITIZE=fuzzer needs clang (-DCMAKE_CXX_COMPILER=clang++)")
    endif()
    target_compile_options(vn_sanitize INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(vn_sanitize INTERFACE -fsanitize=address,undefined)
elseif(VN_SANITIZE STREQUAL "thread")
    target_compile_options(vn_sanitize INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(vn_sanitize INTERFACE -fsanitize=thread)
elseif(NOT VN_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VN_SANITIZE must be empty, address, thread or fuzzer")
endif()
link_libraries(vn_sanitize)

# vn_library(<name> [GLOBS pattern...] [DEPS ...] [PRIVATE_DEPS ...] [EXCLUDE regex])
# Makes the library vn_<name>; headers are included as "folder/file.hpp".
# It takes the calling folder's files matching GLOBS (default *.cpp), minus EXCLUDE.
function(vn_library name)
    cmake_parse_arguments(A "" "EXCLUDE" "GLOBS;DEPS;PRIVATE_DEPS" ${ARGN})
    if(NOT A_GLOBS)
        set(A_GLOBS "*.cpp")
    endif()
    set(A_SOURCES "")
    foreach(g ${A_GLOBS})
        file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${g})
        list(APPEND A_SOURCES ${found})
    endforeach()
    if(A_SOURCES)
        if(A_EXCLUDE)
            list(FILTER A_SOURCES EXCLUDE REGEX "${A_EXCLUDE}")
        endif()
    endif()
    if(NOT A_SOURCES)
        # Nothing written yet: an interface library keeps the dependents linking.
        add_library(vn_${name} INTERFACE)
        target_include_directories(vn_${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(vn_${name} INTERFACE ${A_DEPS})
        return()
    endif()
    add_library(vn_${name} STATIC ${A_SOURCES})
    target_include_directories(vn_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(vn_${name} PUBLIC ${A_DEPS} PRIVATE vn_warnings ${A_PRIVATE_DEPS})
    target_compile_definitions(vn_${name} PRIVATE
        VN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VN_VERSION="${PROJECT_VERSION}")
endfunction()

# vn_test(<name> SOURCES ... DEPS ... [DISPLAY] [NETNS] [SERIAL] [TIMEOUT s] [LABELS ...] [LOCKS ...]
#         [ENVIRONMENT NAME=value])
# A GoogleTest executable. DISPLAY runs the whole executable as one test under
# its own Xvfb; otherwise every test case is its own CTest test. NETNS runs a
# DISPLAY test in a network namespace of its own (scripts/netns-exec.sh);
# LOCKS names resources no two tests use at once.
function(vn_test name)
    cmake_parse_arguments(A "DISPLAY;SERIAL;NETNS" "TIMEOUT;ENVIRONMENT" "SOURCES;DEPS;LABELS;LOCKS" ${ARGN})
    if(NOT A_TIMEOUT)
        set(A_TIMEOUT 300)
    endif()
    add_executable(${name} ${A_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main vn_warnings)
    if(VN_SANITIZE STREQUAL "fuzzer")
        # The fuzzing build runs only the fuzz targets; the rest stays declared
        # (not built, its test disabled) so the folders' own settings on it
        # still apply.
        set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES DISABLED TRUE)
        return()
    endif()
    target_compile_definitions(${name} PRIVATE
        VN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VN_BINARY_DIR="${CMAKE_BINARY_DIR}"
        VN_PROGRAM_DIR="${VN_PROGRAM_DIR}"
        VN_TEST_TMP="${CMAKE_BINARY_DIR}/test-tmp")
    set(props TIMEOUT ${A_TIMEOUT})
    if(A_LABELS)
        list(APPEND props LABELS "${A_LABELS}")
    endif()
    if(A_SERIAL)
        list(APPEND props RUN_SERIAL TRUE)
    endif()
    if(A_ENVIRONMENT)
        list(APPEND props ENVIRONMENT "${A_ENVIRONMENT}")
    endif()
    if(A_LOCKS)
        list(APPEND props RESOURCE_LOCK "${A_LOCKS}")
    endif()
    set(netns "")
    if(A_NETNS)
        set(netns ${PROJECT_SOURCE_DIR}/scripts/netns-exec.sh)
    endif()
    if(A_DISPLAY)
        add_test(NAME ${name}
            COMMAND ${netns} ${PROJECT_SOURCE_DIR}/scripts/xvfb-exec.sh $<TARGET_FILE:${name}>)
        set_tests_properties(${name} PROPERTIES ${props})
    else()
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
            PROPERTIES ${props})
    endif()
endfunction()

# vn_fuzz(<name> SOURCES ... DEPS ... [CORPUS dir...] [DICT file])
# A libFuzzer target, built only in the clang fuzzing build (VN_SANITIZE=fuzzer,
# target vn_fuzz_all). As a test it runs for VN_FUZZ_SECONDS from a writable
# copy of its seeds: tests/fuzz/corpus/<name>/ and any CORPUS folders.
function(vn_fuzz name)
    cmake_parse_arguments(A "" "DICT" "SOURCES;DEPS;CORPUS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${A_DEPS} vn_warnings)
    if(NOT VN_SANITIZE STREQUAL "fuzzer")
        # Declared but never built here, so the folders' settings on it apply.
        set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
        return()
    endif()
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_compile_definitions(${name} PRIVATE VN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    add_dependencies(vn_fuzz_all ${name})
    set(seeds ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name})
    if(A_CORPUS)
        list(APPEND seeds ${A_CORPUS})
    endif()
    set(dict "")
    if(A_DICT)
        set(dict ${A_DICT})
    endif()
    add_test(NAME ${name}
        COMMAND ${PROJECT_SOURCE_DIR}/tests/fuzz/run.sh $<TARGET_FILE:${name}> ${VN_FUZZ_SECONDS}
                ${CMAKE_BINARY_DIR}/fuzz "${dict}" ${seeds})
    set_tests_properties(${name} PROPERTIES TIMEOUT 900 LABELS fuzz)
endfunction()

# vn_bench(<name> SOURCES ... DEPS ...): a Google Benchmark executable.
function(vn_bench name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main vn_warnings)
    target_compile_definitions(${name} PRIVATE
        VN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VN_PROGRAM_DIR="${VN_PROGRAM_DIR}")
endfunction()
