# The host build: the portable parts over the Linux host layer, the builder
# and native tools, the unit tests and the benchmarks.
option(TARVEX_SANITIZE "Build with AddressSanitizer and UBSan" OFF)
if(TARVEX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
add_compile_options(-Wall -Wextra -Wno-unused-parameter)

file(GLOB TARVEX_HOST_PLATFORM CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/host*.cpp)
add_library(tarvex_core STATIC ${TARVEX_PORTABLE_SOURCES} ${TARVEX_HOST_PLATFORM} ${TARVEX_PACKED_CPP}
  ${CMAKE_SOURCE_DIR}/platform/utf8.cpp)
target_include_directories(tarvex_core PUBLIC ${CMAKE_SOURCE_DIR})
# The host layer's cryptography (platform/host_crypto.cpp): Debian's libssl-dev.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(tarvex_core PUBLIC OpenSSL::Crypto)

find_package(ZLIB REQUIRED)
file(GLOB_RECURSE TARVEX_BUILDER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/builder/*.cpp)
set(TARVEX_BUILDER_LIB_SOURCES ${TARVEX_BUILDER_SOURCES})
list(FILTER TARVEX_BUILDER_LIB_SOURCES EXCLUDE REGEX "/main\\.cpp$")
add_library(tarvex_builder STATIC ${TARVEX_BUILDER_LIB_SOURCES})
target_link_libraries(tarvex_builder PUBLIC tarvex_core ZLIB::ZLIB)
add_executable(tarvex-sfx ${CMAKE_SOURCE_DIR}/builder/cli/main.cpp)
target_link_libraries(tarvex-sfx PRIVATE tarvex_builder)
target_compile_definitions(tarvex-sfx PRIVATE TARVEX_VERSION="${PROJECT_VERSION}")

include(${CMAKE_SOURCE_DIR}/cmake/install.cmake)
if(TARVEX_TOOLS_ONLY)
  return()
endif()

enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)
file(GLOB TARVEX_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.cpp)
add_executable(tarvex-tests ${TARVEX_TEST_SOURCES})
target_link_libraries(tarvex-tests PRIVATE tarvex_builder GTest::gtest GTest::gtest_main)
target_compile_definitions(tarvex-tests PRIVATE
  TARVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TARVEX_BIN_DIR="${TARVEX_BIN_DIR}")
gtest_discover_tests(tarvex-tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
# cmake --install of this tree into a temporary prefix, and the installed
# tool at work (needs the stub, from the cross tree).
add_test(NAME install.prefix
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/prefix.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${TARVEX_BIN_DIR})

file(GLOB TARVEX_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
list(FILTER TARVEX_BENCH_SOURCES EXCLUDE REGEX "_win\\.cpp$")  # Windows programs: the cross build
foreach(bench ${TARVEX_BENCH_SOURCES})
  get_filename_component(name ${bench} NAME_WE)
  add_executable(bench-${name} ${bench})
  target_link_libraries(bench-${name} PRIVATE tarvex_builder)
endforeach()
# The decoder benchmark also measures libdeflate.
if(TARGET bench-inflate)
  target_link_libraries(bench-inflate PRIVATE deflate)
endif()
