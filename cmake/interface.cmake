# Builds ui/ with Vite into dist/, then turns every file of dist/ into a
# Brotli-compressed C++ asset table (library torvek_assets, function
# torvek::interface_assets::embedded_assets()).
set(TORVEK_DIST_DIR ${CMAKE_SOURCE_DIR}/dist)
set(TORVEK_DIST_STAMP ${CMAKE_BINARY_DIR}/generated/dist.stamp)

file(GLOB_RECURSE TORVEK_UI_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/ui/src/*
  ${CMAKE_SOURCE_DIR}/ui/public/*
  ${CMAKE_SOURCE_DIR}/ui/index.html
  ${CMAKE_SOURCE_DIR}/ui/vite.config.*
  ${CMAKE_SOURCE_DIR}/ui/package.json
  ${CMAKE_SOURCE_DIR}/ui/package-lock.json)

find_program(TORVEK_NPM npm REQUIRED)
add_custom_command(
  OUTPUT ${TORVEK_DIST_STAMP}
  COMMAND ${TORVEK_NPM} run --silent build
  COMMAND ${CMAKE_COMMAND} -E touch ${TORVEK_DIST_STAMP}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui
  DEPENDS ${TORVEK_UI_SOURCES}
  COMMENT "Building the interface into dist/"
  VERBATIM)

set(TORVEK_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/interface_assets.cpp)
add_custom_command(
  OUTPUT ${TORVEK_ASSETS_CPP}
  COMMAND ${TORVEK_NODE} ${TORVEK_EMBED_TOOL} assets ${TORVEK_DIST_DIR} ${TORVEK_ASSETS_CPP}
          torvek::interface_assets
  DEPENDS ${TORVEK_DIST_STAMP} ${TORVEK_EMBED_TOOL}
  COMMENT "Compressing dist/ into the asset table"
  VERBATIM)

add_library(torvek_assets STATIC ${TORVEK_ASSETS_CPP})
target_link_libraries(torvek_assets PUBLIC torvek_shell)
