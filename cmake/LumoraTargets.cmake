# How a folder becomes a library, a test program, fuzz targets or benchmarks.

# The header-only tools of lib/base, for the deliverables that do not link libvesk.
add_library(lumora_headers INTERFACE)
target_include_directories(lumora_headers INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/lib>)
target_compile_features(lumora_headers INTERFACE cxx_std_20)

# For the same deliverables, the units of lib/base that need nothing else of libvesk. Each links a copy of its own.
add_library(lumora_base STATIC EXCLUDE_FROM_ALL
  lib/base/encode.cpp lib/base/platform.cpp lib/base/strings.cpp lib/base/utf8.cpp)
target_link_libraries(lumora_base PUBLIC lumora_headers PRIVATE Threads::Threads ${CMAKE_DL_LIBS})

# lumora_sources(<variable> <folder>...): every .cpp file below the folders.
function(lumora_sources variable)
  list(TRANSFORM ARGN APPEND /*.cpp OUTPUT_VARIABLE patterns)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${patterns})
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()

# lumora_keep_loaded(<library>): dlclose leaves it in place, for the threads and signal handlers that outlive a call.
function(lumora_keep_loaded library)
  if(NOT APPLE)
    target_link_options(${library} PRIVATE LINKER:-z,nodelete)
  endif()
endfunction()

# lumora_add_plugin(<name>.c <folder>): the libVLC plug-in lib<name>_plugin, in that folder of the build.
# It gets libVLC's headers but not its library: whatever it calls is in the process that loads it.
function(lumora_add_plugin source folder)
  cmake_path(GET source STEM name)
  set(target ${name}_plugin)
  add_library(${target} MODULE ${source})
  target_include_directories(${target} SYSTEM PRIVATE ${VLC_CORE_INCLUDE_DIRS})
  target_compile_options(${target} PRIVATE ${VLC_CORE_CFLAGS_OTHER})
  set_target_properties(${target} PROPERTIES C_STANDARD 11 C_VISIBILITY_PRESET hidden
    SUFFIX ${CMAKE_SHARED_LIBRARY_SUFFIX} LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${folder})
  if(APPLE)
    target_link_options(${target} PRIVATE LINKER:-undefined,dynamic_lookup)
  endif()
endfunction()

# lumora_add_tests(<folder> LABEL <label> [LIBRARIES <target>...] [DEPENDS <target>...])
# The program <folder>_tests from the .cpp files in the folder itself. Each test runs in a process of its own.
# DEPENDS names the programs and plug-ins that the tests start or load.
function(lumora_add_tests folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" LABEL "LIBRARIES;DEPENDS")
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT arg_LABEL MATCHES ${LUMORA_TEST_LABELS})
    return()
  endif()
  string(REPLACE / _ target ${folder}_tests)
  add_executable(${target} ${sources})
  # Optimising test bodies costs far more time than it saves.
  target_compile_options(${target} PRIVATE -O0)
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} lumora_test_support GTest::gmock_main)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  if(arg_DEPENDS)
    add_dependencies(${target} ${arg_DEPENDS})
  endif()
  gtest_discover_tests(${target} TEST_PREFIX ${folder}. NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS ${arg_LABEL} TIMEOUT ${LUMORA_TEST_TIMEOUT})
endfunction()

# lumora_add_fuzzers(<label> <library>...)
# A target fuzz_<name> for each fuzz/<label>/<name>.cpp, and a test that runs it briefly from fuzz/seeds/<name>.
function(lumora_add_fuzzers label)
  lumora_sources(sources ${PROJECT_SOURCE_DIR}/fuzz/${label})
  foreach(source ${sources})
    cmake_path(GET source STEM name)
    add_executable(fuzz_${name} ${source})
    target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${ARGN})
    add_dependencies(fuzzers fuzz_${name})
    set(corpus ${PROJECT_BINARY_DIR}/corpus/${name})
    file(MAKE_DIRECTORY ${corpus})
    add_test(NAME fuzz.${name} COMMAND fuzz_${name} -max_total_time=5 -timeout=20 -close_fd_mask=2 ${corpus}
                                       ${PROJECT_SOURCE_DIR}/fuzz/seeds/${name})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS ${label})
  endforeach()
endfunction()

# lumora_add_benchmarks(<folder> <library>...): a program bench_<name> for each bench/<folder>/<name>.cpp.
function(lumora_add_benchmarks folder)
  lumora_sources(sources ${PROJECT_SOURCE_DIR}/bench/${folder})
  foreach(source ${sources})
    cmake_path(GET source STEM name)
    add_executable(bench_${name} ${source})
    target_link_libraries(bench_${name} PRIVATE ${ARGN} lumora_test_support)
    set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
  endforeach()
endfunction()
