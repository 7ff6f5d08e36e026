# Gives each Windows program a version resource with the version of
# project() and the copyright line of LICENSE, and its application
# manifest (application.manifest).
enable_language(RC)

file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE copyright_line REGEX "^Copyright \\(c\\) " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright \\(c\\) " "" version_resource_copyright "${copyright_line}")

function(weapons_add_version_resource program description)
  set(copyright ${version_resource_copyright})
  set(manifest ${PROJECT_SOURCE_DIR}/cmake/application.manifest)
  set(resource ${PROJECT_BINARY_DIR}/generated/${program}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version_resource.rc.in ${resource} @ONLY)
  target_sources(${program} PRIVATE ${resource})
  # The compiler of resources does not tell CMake which files it read.
  set_source_files_properties(${resource} PROPERTIES OBJECT_DEPENDS ${manifest})
endfunction()
