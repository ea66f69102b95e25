# Builds ui/ with Vite into dist/ and turns every file of dist/ into a
# Brotli-compressed C++ asset table (library torvek_assets).
set(TORVEK_DIST_DIR ${CMAKE_SOURCE_DIR}/dist)
set(TORVEK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(TORVEK_ASSETS_CPP ${TORVEK_GENERATED_DIR}/embedded_assets.cpp)

file(GLOB_RECURSE TORVEK_UI_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/ui/src/*
  ${CMAKE_SOURCE_DIR}/ui/public/*
  ${CMAKE_SOURCE_DIR}/ui/index.html
  ${CMAKE_SOURCE_DIR}/ui/vite.config.*
  ${CMAKE_SOURCE_DIR}/ui/package.json)

add_custom_command(
  OUTPUT ${TORVEK_ASSETS_CPP}
  COMMAND npm run --silent build
  COMMAND node ${CMAKE_SOURCE_DIR}/tools/embed_assets.mjs ${TORVEK_DIST_DIR} ${TORVEK_ASSETS_CPP}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui
  DEPENDS ${TORVEK_UI_SOURCES} ${CMAKE_SOURCE_DIR}/tools/embed_assets.mjs
  COMMENT "Building the interface and its asset table"
  VERBATIM)

add_library(torvek_assets STATIC ${TORVEK_ASSETS_CPP})
target_link_libraries(torvek_assets PUBLIC torvek_core)
