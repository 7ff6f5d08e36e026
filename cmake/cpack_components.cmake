# Read by CPack once for each generator. The tarball is the install tree
# as it stands, the plain LICENSE included. The Debian package holds
# instead the copyright file and changelog.gz that Debian asks for: it is
# installed component by component, all of them in the one package.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL Unspecified debian)
endif()
