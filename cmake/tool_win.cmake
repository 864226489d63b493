# tarvex-sfx.exe: the builder and native tools for Windows, 32-bit like the
# stub (one toolchain, and it runs on every Windows the stub's makers use,
# 64-bit ones included), statically linked with the C++ runtime and
# Debian's mingw zlib (libz-mingw-w64-dev), so it is one file that needs
# only system DLLs. The engine runs over the real Win32 calls without its
# dialog (TARVEX_TOOL; see platform/platform.h).
find_library(TARVEX_MINGW_ZLIB NAMES libz.a REQUIRED)
file(GLOB_RECURSE TARVEX_TOOL_BUILDER CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/builder/*.cpp)
add_executable(tarvex-sfx
  ${TARVEX_TOOL_BUILDER} ${TARVEX_PORTABLE_SOURCES} ${TARVEX_PACKED_CPP}
  ${CMAKE_SOURCE_DIR}/platform/tool_windows.cpp ${CMAKE_SOURCE_DIR}/platform/names_win.cpp
  ${CMAKE_SOURCE_DIR}/platform/utf8.cpp)
set_target_properties(tarvex-sfx PROPERTIES SUFFIX ".exe")
target_include_directories(tarvex-sfx PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(tarvex-sfx PRIVATE TARVEX_TOOL TARVEX_VERSION="${PROJECT_VERSION}"
  _WIN32_WINNT=0x0600)
target_compile_options(tarvex-sfx PRIVATE -O2 -Wall -Wextra -Wno-unused-parameter)
target_link_options(tarvex-sfx PRIVATE -static -static-libgcc -static-libstdc++
  -Wl,--no-insert-timestamp)
target_link_libraries(tarvex-sfx PRIVATE ${TARVEX_MINGW_ZLIB} shell32 user32 gdi32 advapi32)
