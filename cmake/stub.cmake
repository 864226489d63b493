# The stub: a small PE32 GUI program that links no C runtime, only system DLLs.
file(GLOB TARVEX_WIN_PLATFORM CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/*_win.cpp)
file(GLOB TARVEX_WIN_RESOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/startup/*.rc ${CMAKE_SOURCE_DIR}/ui/*.rc)
enable_language(RC)

add_executable(tarvex-stub WIN32
  ${TARVEX_PORTABLE_SOURCES} ${TARVEX_WIN_SOURCES} ${TARVEX_WIN_PLATFORM}
  ${TARVEX_WIN_RESOURCES} ${TARVEX_PACKED_CPP})
target_include_directories(tarvex-stub PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)

# The stub's own icon, drawn at build time.
set(TARVEX_ICON ${CMAKE_BINARY_DIR}/generated/tarvex.ico)
add_custom_command(
  OUTPUT ${TARVEX_ICON}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/startup/icon/draw_icon.py ${TARVEX_ICON}
  DEPENDS ${CMAKE_SOURCE_DIR}/startup/icon/draw_icon.py
  COMMENT "Drawing the stub's icon")
set_source_files_properties(${CMAKE_SOURCE_DIR}/startup/stub.rc PROPERTIES OBJECT_DEPENDS ${TARVEX_ICON})
set_target_properties(tarvex-stub PROPERTIES SUFFIX ".exe")
target_compile_options(tarvex-stub PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:-Os -flto -mpreferred-stack-boundary=2 -malign-data=abi>
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>
  $<$<COMPILE_LANGUAGE:CXX>:-fno-asynchronous-unwind-tables -fno-unwind-tables>
  $<$<COMPILE_LANGUAGE:CXX>:-ffunction-sections -fdata-sections -fno-stack-protector>
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wno-unused-function>)
target_compile_definitions(tarvex-stub PRIVATE WINVER=0x0400 _WIN32_WINNT=0x0400 _WIN32_IE=0x0400)
target_link_options(tarvex-stub PRIVATE
  -Os -flto -mpreferred-stack-boundary=2 -malign-data=abi
  -nostdlib -nostartfiles -Wl,-e,_SfxEntry -Wl,--gc-sections -s
  -Wl,--disable-reloc-section -Wl,--disable-dynamicbase
  # No link time in the header: the same sources give the same stub, so a
  # package's stub and a build tree's make the same self-extractors.
  -Wl,--no-insert-timestamp
  -Wl,--subsystem,windows
  # Code, read-only data and import tables in one section (see the script).
  -Wl,-T,${CMAKE_SOURCE_DIR}/cmake/stub.ld)
set_target_properties(tarvex-stub PROPERTIES LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/stub.ld)
# The headers in one 512-byte block instead of two (see the script).
add_custom_command(TARGET tarvex-stub POST_BUILD
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/compact_headers.py $<TARGET_FILE:tarvex-stub>
  VERBATIM)
target_link_libraries(tarvex-stub PRIVATE kernel32 user32 gdi32 advapi32 gcc)
# The C runtime shim must not turn its own loops back into library calls, and
# must stay real code: the compiler emits calls to it after link-time
# optimisation has run.
set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/crt_win.cpp PROPERTIES
  COMPILE_OPTIONS "-fno-lto;-fno-builtin;-fno-tree-loop-distribute-patterns")
# The start-up, the dialog, launching and the per-member steps of a run
# (not per byte): inlining each one-call helper of theirs into its caller
# only makes the image bigger. The decoder, the input reader and the
# decryption keep the inlining their speed needs.
file(GLOB TARVEX_ONCE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/startup/*.cpp ${CMAKE_SOURCE_DIR}/ui/*.cpp
     ${CMAKE_SOURCE_DIR}/extract/walker.cpp ${CMAKE_SOURCE_DIR}/extract/member_output.cpp
     ${CMAKE_SOURCE_DIR}/codec/aes.cpp ${CMAKE_SOURCE_DIR}/codec/decrypt.cpp)
set_source_files_properties(${TARVEX_ONCE_SOURCES} PROPERTIES COMPILE_OPTIONS "-fno-inline-functions-called-once")
# The CRC loop is built for speed: at -O2 it keeps its values in registers,
# at no cost in image size.
set_source_files_properties(${CMAKE_SOURCE_DIR}/codec/crc32.cpp
  PROPERTIES COMPILE_OPTIONS "-O2")
# The CryptoAPI slots are bound by name (platform/crypto_win.cpp): the
# linker must see them, not link-time optimisation's view of the file.
set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/crypto_win.cpp PROPERTIES COMPILE_OPTIONS "-fno-lto")
# The builder patches the configuration record in the file: link-time
# optimisation must not see its initial values, or it would fold them into
# the code that reads them.
set_source_files_properties(${CMAKE_SOURCE_DIR}/startup/config_record.cpp PROPERTIES
  COMPILE_OPTIONS "-fno-lto")

include(${CMAKE_SOURCE_DIR}/cmake/tool_win.cmake)

# Test programs for the end-to-end harness, built with the normal runtime.
if(TARVEX_TOOLS_ONLY)
  return()
endif()
file(GLOB TARVEX_E2E_TOOLS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*_win.cpp)
foreach(tool ${TARVEX_E2E_TOOLS})
  get_filename_component(name ${tool} NAME_WE)
  string(REPLACE "_win" "" name ${name})
  string(REPLACE "_" "-" name ${name})
  add_executable(${name} ${tool})
  target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
  target_link_libraries(${name} PRIVATE user32 gdi32 advapi32 version)
endforeach()

# The yardstick of bench/wine_extract.sh: a plain zlib extractor for Windows,
# linked with Debian's mingw zlib (libz-mingw-w64-dev).
find_library(TARVEX_MINGW_ZLIB NAMES libz.a)
if(TARVEX_MINGW_ZLIB)
  add_executable(zlib-extract ${CMAKE_SOURCE_DIR}/bench/zlib_extract_win.cpp)
  target_compile_options(zlib-extract PRIVATE -O2)
  target_link_options(zlib-extract PRIVATE -static -static-libgcc -static-libstdc++)
  target_link_libraries(zlib-extract PRIVATE ${TARVEX_MINGW_ZLIB} user32 gdi32)
else()
  message(WARNING "mingw zlib (libz-mingw-w64-dev) not found: zlib-extract is not built")
endif()
