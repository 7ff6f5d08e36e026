# Gives each Windows program a version resource with the version of
# project() and the copyright line of LICENSE.
enable_language(RC)

file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE copyright_line REGEX "^Copyright \\(c\\) " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright \\(c\\) " "" version_resource_copyright "${copyright_line}")

function(weapons_add_version_resource program description)
  set(copyright ${version_resource_copyright})
  set(resource ${PROJECT_BINARY_DIR}/generated/${program}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version_resource.rc.in ${resource} @ONLY)
  target_sources(${program} PRIVATE ${resource})
endfunction()
