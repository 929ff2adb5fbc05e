# The man page, installed beside the binary, and the Debian package that
# `cpack -G DEB` makes from a build directory.

set(CPACK_PACKAGE_CONTACT "Vexlor maintainers <maintainers@vexlor.invalid>"
    CACHE STRING "Maintainer named in the Debian package")

# Installed compressed, as Debian wants man pages.
set(man_page "${CMAKE_CURRENT_BINARY_DIR}/vexlor.1")
add_custom_command(
  OUTPUT "${man_page}.gz"
  COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/man/vexlor.1"
          "${man_page}"
  COMMAND gzip -9nf "${man_page}"
  DEPENDS "${PROJECT_SOURCE_DIR}/man/vexlor.1"
  VERBATIM)
add_custom_target(man_page ALL DEPENDS "${man_page}.gz")
install(FILES "${man_page}.gz" DESTINATION share/man/man1)

# The licence and the changelog, where Debian keeps them: the licence as
# the package's copyright file, CHANGELOG.md in the Debian changelog format.
install(FILES LICENSE DESTINATION share/doc/vexlor RENAME copyright)
set(changelog "${CMAKE_CURRENT_BINARY_DIR}/changelog")
add_custom_command(
  OUTPUT "${changelog}.gz"
  COMMAND "${CMAKE_COMMAND}" "-DINPUT=${PROJECT_SOURCE_DIR}/CHANGELOG.md"
          "-DOUTPUT=${changelog}" -DPACKAGE=vexlor
          "-DVERSION=${PROJECT_VERSION}"
          "-DMAINTAINER=${CPACK_PACKAGE_CONTACT}"
          -P "${PROJECT_SOURCE_DIR}/cmake/debian-changelog.cmake"
  COMMAND gzip -9nf "${changelog}"
  DEPENDS "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
          "${PROJECT_SOURCE_DIR}/cmake/debian-changelog.cmake"
  VERBATIM)
add_custom_target(changelog ALL DEPENDS "${changelog}.gz")
install(FILES "${changelog}.gz" DESTINATION share/doc/vexlor)

# Made with the program, so that `cmake --install` finds them also after a
# build of the vexlor target alone (as scripts/demo does).
add_dependencies(vexlor man_page changelog)

set(CPACK_PACKAGE_NAME vexlor)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "bill FidoNet nodes a monthly fee from a console menu")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Vexlor keeps a flat text database of billed FidoNet nodes in its\n"
  "working directory and runs from a one-letter menu at a text console.\n"
  "It shows each node's balance (what it paid minus 5 dollars a month)\n"
  "in a table on the screen or in a file, writes one receipt per node\n"
  "from a text template, and adds, lists, removes and modifies records.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: worked out by dpkg-shlibdeps from the libraries the binary uses.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
