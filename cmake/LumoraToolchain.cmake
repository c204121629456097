# Language level, warnings, sanitizers and output folders, for every target.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 99)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)

foreach(language C CXX)
  set(CMAKE_${language}_FLAGS_RELEASE "-O2 -DNDEBUG")
  set(CMAKE_${language}_FLAGS_INSTRUMENTED "-O1 -g1 -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS")
endforeach()

add_compile_options(-Wall -Wextra -fno-semantic-interposition -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
# Designated initializers that leave the other members at their defaults are house style.
add_compile_options(-Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports overlapping copies inside std::string's own operator+ (GCC bug 105329).
  add_compile_options(-Wno-restrict)
endif()
if(LUMORA_WERROR)
  add_compile_options(-Werror)
endif()

if(LUMORA_SANITIZERS)
  add_compile_options(-fsanitize=${LUMORA_SANITIZERS} -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${LUMORA_SANITIZERS})
endif()

find_program(LUMORA_CCACHE ccache)
if(LUMORA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  # With a base folder, all checkouts on a machine share one cache.
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${LUMORA_CCACHE})
endif()

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
