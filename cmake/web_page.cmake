# The release builds make weapons.html themselves, with the web preset in
# build/web, before any package is made: no release goes out without the
# page. The native build needs Emscripten only here, and says so at once.
set(WEAPONS_EMSCRIPTEN_TOOLCHAIN /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
find_program(WEAPONS_EMCC emcc)
find_program(WEAPONS_EMCMAKE emcmake)
if(NOT WEAPONS_EMCC OR NOT WEAPONS_EMCMAKE OR NOT EXISTS ${WEAPONS_EMSCRIPTEN_TOOLCHAIN})
  message(
    FATAL_ERROR
      "A release build makes the web page, weapons.html, with Emscripten, and emcc, emcmake or "
      "${WEAPONS_EMSCRIPTEN_TOOLCHAIN} is not there: install Debian's emscripten package "
      "(apt-get install emscripten). The default preset builds the programs without it.")
endif()

include(ExternalProject)
# The web preset's own configure and build, run from the source folder,
# where its presets are, on every build: a change to any of the programs'
# code changes the page, and build/web may have been removed meanwhile.
# Configuring it again takes a second or two.
set(web_binary_dir ${PROJECT_SOURCE_DIR}/build/web)
ExternalProject_Add(
  weapons_web_page
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${web_binary_dir}
  CONFIGURE_COMMAND ""
  BUILD_COMMAND ${CMAKE_COMMAND} -E chdir ${PROJECT_SOURCE_DIR} ${CMAKE_COMMAND} --preset web
  COMMAND ${CMAKE_COMMAND} -E chdir ${PROJECT_SOURCE_DIR} ${CMAKE_COMMAND} --build --preset web
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${web_binary_dir}/weapons.html
  USES_TERMINAL_BUILD ON)
