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
elseif(VN_SANITIZE STREQUAL "thread")
    target_compile_options(vn_sanitize INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(vn_sanitize INTERFACE -fsanitize=thread)
elseif(NOT VN_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VN_SANITIZE must be empty, address or thread")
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

# vn_test(<name> SOURCES ... DEPS ... [DISPLAY] [SERIAL] [TIMEOUT s] [LABELS ...]
#         [ENVIRONMENT NAME=value])
# A GoogleTest executable. DISPLAY runs the whole executable as one test under
# its own Xvfb; otherwise every test case is its own CTest test.
function(vn_test name)
    cmake_parse_arguments(A "DISPLAY;SERIAL" "TIMEOUT;ENVIRONMENT" "SOURCES;DEPS;LABELS" ${ARGN})
    if(NOT A_TIMEOUT)
        set(A_TIMEOUT 300)
    endif()
    add_executable(${name} ${A_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main vn_warnings)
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
    if(A_DISPLAY)
        add_test(NAME ${name}
            COMMAND ${PROJECT_SOURCE_DIR}/scripts/xvfb-exec.sh $<TARGET_FILE:${name}>)
        set_tests_properties(${name} PROPERTIES ${props})
    else()
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
            PROPERTIES ${props})
    endif()
endfunction()

# vn_fuzz(<name> SOURCES ... DEPS ... [CORPUS dir])
# A fuzz target (LLVMFuzzerTestOneInput) run by our own mutation driver for
# VN_FUZZ_SECONDS as a test.
function(vn_fuzz name)
    cmake_parse_arguments(A "" "CORPUS" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${A_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/driver.cpp)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${A_DEPS} vn_warnings)
    set(corpus "")
    if(A_CORPUS)
        set(corpus ${A_CORPUS})
    endif()
    add_test(NAME ${name} COMMAND ${name} --seconds ${VN_FUZZ_SECONDS} ${corpus})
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
