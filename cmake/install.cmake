# Installation and the Debian package, in Debian's layout under the prefix:
#   bin/tarvex-sfx                      the tool
#   share/tarvex/tarvex-stub.exe        the stub it builds with (data for
#                                       the tool, not a program to run here)
#   share/man/man1/tarvex-sfx.1.gz      its manual page
#   share/doc/tarvex-sfx/README.md      the README
#   share/doc/tarvex-sfx/copyright      the licence (LICENSE), in Debian's
#                                       machine-readable copyright form
# The stub comes from the i686 cross tree, which writes it into the same
# TARVEX_BIN_DIR: build both trees (scripts/build) before installing.
include(GNUInstallDirs)
set(TARVEX_STUB_FILE ${TARVEX_BIN_DIR}/tarvex-stub.exe)
set(TARVEX_STUB_DESTINATION ${CMAKE_INSTALL_DATADIR}/tarvex)

# The installed tool finds the stub by this path from its own folder, so
# the prefix can move.
file(RELATIVE_PATH TARVEX_STUB_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/tarvex/tarvex-stub.exe)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/builder/image/stub_path.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS TARVEX_STUB_FROM_BINDIR="${TARVEX_STUB_FROM_BINDIR}")

# Debian keeps manual pages compressed; -n leaves name and time out, so
# the same page gives the same bytes.
set(TARVEX_MAN_PAGE ${CMAKE_BINARY_DIR}/tarvex-sfx.1.gz)
add_custom_command(OUTPUT ${TARVEX_MAN_PAGE}
  COMMAND gzip -9n < ${CMAKE_SOURCE_DIR}/man/tarvex-sfx.1 > ${TARVEX_MAN_PAGE}
  DEPENDS ${CMAKE_SOURCE_DIR}/man/tarvex-sfx.1
  COMMENT "Compressing the manual page")
add_custom_target(tarvex-man ALL DEPENDS ${TARVEX_MAN_PAGE})

# The licence as Debian wants it in every package's doc folder: the
# machine-readable copyright form, made from LICENSE (its first line names
# the holders, the rest is the zlib licence's text), so that the two never
# differ.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE TARVEX_LICENSE)
string(REGEX MATCH "^[^\n]*" TARVEX_COPYRIGHT_LINE "${TARVEX_LICENSE}")
string(LENGTH "${TARVEX_COPYRIGHT_LINE}" TARVEX_LENGTH)
string(SUBSTRING "${TARVEX_LICENSE}" ${TARVEX_LENGTH} -1 TARVEX_LICENSE)
string(REGEX REPLACE "^Copyright \\([Cc]\\) " "" TARVEX_COPYRIGHT_LINE "${TARVEX_COPYRIGHT_LINE}")
# The text as a field's continuation lines: each indented by a blank, an
# empty line as " .".
string(STRIP "${TARVEX_LICENSE}" TARVEX_LICENSE)
string(REPLACE "\n\n" "\n.\n" TARVEX_LICENSE "${TARVEX_LICENSE}")
string(REPLACE "\n" "\n " TARVEX_LICENSE "${TARVEX_LICENSE}")
# One quoted string, never a list: the licence's text holds a semicolon.
string(CONCAT TARVEX_COPYRIGHT_TEXT
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: Tarvex Self-Extractor\n"
  "\n"
  "Files: *\n"
  "Copyright: ${TARVEX_COPYRIGHT_LINE}\n"
  "License: Zlib\n"
  " ${TARVEX_LICENSE}\n")
set(TARVEX_COPYRIGHT_FILE ${CMAKE_BINARY_DIR}/copyright)
file(WRITE ${TARVEX_COPYRIGHT_FILE} "${TARVEX_COPYRIGHT_TEXT}")

install(CODE "
  if(NOT EXISTS \"${TARVEX_STUB_FILE}\")
    message(FATAL_ERROR \"The stub ${TARVEX_STUB_FILE} is not built: \"
      \"build the cross tree first (scripts/build, or scripts/build --tools).\")
  endif()")
install(TARGETS tarvex-sfx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TARVEX_STUB_FILE} DESTINATION ${TARVEX_STUB_DESTINATION})
install(FILES ${TARVEX_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${TARVEX_COPYRIGHT_FILE}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tarvex-sfx)

# The Debian package (scripts/package): the installed set under /usr,
# named tarvex-sfx_VERSION_ARCH.deb, its library dependencies (libc6,
# libstdc++6, zlib1g, libssl3 for libcrypto ...) read from the binary by
# dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvex-sfx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "makes small graphical self-extracting ZIP files for 32-bit Windows")
set(CPACK_PACKAGE_DESCRIPTION
  "tarvex-sfx turns a ZIP archive or a folder into a self-extractor: a small\n"
  "Win32 program that checks itself, offers a destination folder and unpacks\n"
  "its archive. It also verifies, describes and unpacks self-extractors\n"
  "natively with the self-extractor's own engine.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(TARVEX_PACKAGE_MAINTAINER "Tarvex Self-Extractor maintainers <maintainers@tarvex.invalid>"
  CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TARVEX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
