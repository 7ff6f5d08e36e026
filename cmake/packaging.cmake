# Release packages, made with CPack from the install tree: for Linux a
# Debian package and a .tar.gz, for Windows a .zip from the MinGW build.
set(WEAPONS_PACKAGE_MAINTAINER "convert_weapons project <packager@example.invalid>"
    CACHE STRING "The Debian package's maintainer, for a packager to set")

# The license goes with every package: as LICENSE in the install tree, as
# LICENSE.txt in the zip, so that Windows opens it with a double-click. The
# Debian package carries it in its copyright file instead, where Debian
# looks for it, and so leaves this component out.
if(WIN32)
  # The zip's README and license with Windows' line ends, which every
  # Windows editor shows as lines; made as the build is configured.
  set(windows_documents_dir ${PROJECT_BINARY_DIR}/generated/windows)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE)
  foreach(document README.md LICENSE)
    file(READ ${PROJECT_SOURCE_DIR}/${document} text)
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${windows_documents_dir}/${document}.new "${text}")
    file(COPY_FILE ${windows_documents_dir}/${document}.new ${windows_documents_dir}/${document} ONLY_IF_DIFFERENT)
    file(REMOVE ${windows_documents_dir}/${document}.new)
  endforeach()
  install(FILES ${windows_documents_dir}/README.md DESTINATION ${WEAPONS_INSTALL_DOC_DIR})
  install(FILES ${windows_documents_dir}/LICENSE DESTINATION ${WEAPONS_INSTALL_DOC_DIR} RENAME LICENSE.txt)
else()
  install(FILES README.md DESTINATION ${WEAPONS_INSTALL_DOC_DIR})
  install(FILES LICENSE DESTINATION ${WEAPONS_INSTALL_DOC_DIR} COMPONENT license)
  include(cmake/debian_documents.cmake)
endif()

# The web page goes into every package: beside the programs in the zip,
# under share/convert-weapons elsewhere. The web preset builds it with
# Emscripten, which the release presets run first (web_page.cmake) and the
# native build never needs otherwise; a package is not made without it.
set(WEAPONS_WEB_PAGE ${PROJECT_SOURCE_DIR}/build/web/weapons.html
    CACHE FILEPATH "weapons.html as the web preset builds it, for the packages")
if(WIN32)
  set(web_page_dir ${WEAPONS_INSTALL_BIN_DIR})
else()
  set(web_page_dir ${CMAKE_INSTALL_DATAROOTDIR}/${WEAPONS_PACKAGE_NAME})
endif()
install(CODE "if(NOT EXISTS \"${WEAPONS_WEB_PAGE}\")
  message(FATAL_ERROR \"${WEAPONS_WEB_PAGE} is not built: make the release with its workflow (cmake --workflow --preset release-linux or release-windows), which builds it with Emscripten, or build the web preset first (cmake --workflow --preset web)\")
endif()")
install(FILES ${WEAPONS_WEB_PAGE} DESTINATION ${web_page_dir})

set(CPACK_PACKAGE_NAME ${WEAPONS_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "convert_weapons project")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Converts a game's text weapon table into its weapon.dat")
# Debian shows the description as it stands, so each line stays under 80
# columns.
set(CPACK_PACKAGE_DESCRIPTION
    "convert_weapons turns w.txt, a text table of weapons with one weapon a
line (a name and eleven whole numbers), into weapon.dat, the game's file
of 73-byte binary records, after one keystroke at its prompt. The new
table takes the old one's place only once it is complete.

check_weapons explains the lines of a table whose record would not be
what their text says, and dump_weapons prints a weapon.dat back as a
table, or as a sheet for a spreadsheet, which import_weapons turns back
into w.txt. diff_weapons tells what differs between two tables, field by
field, and merge_weapons merges several mods of a table into one.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# SHA256SUMS beside the packages, for a download to be checked against.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_sums.cmake)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
  # The install tree has its own top folder, named without the system.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB TGZ)
  # The Debian package picks its own components.
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_components.cmake)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${WEAPONS_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
