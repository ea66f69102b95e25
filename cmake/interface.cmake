# Builds ui/ with Vite into the build tree's ui-dist/, then turns every file of
# it into a Brotli-compressed C++ asset table (library torvek_assets, function
# torvek::interface_assets::embedded_assets()). Nothing is written into the
# source tree.
set(TORVEK_DIST_DIR ${CMAKE_BINARY_DIR}/ui-dist)
# Vite empties the folder and writes index.html afresh on every build, so the
# page shell stands for the whole folder: deleting it builds again.
set(TORVEK_DIST_INDEX ${TORVEK_DIST_DIR}/index.html)

file(GLOB_RECURSE TORVEK_UI_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/ui/src/*
  ${CMAKE_SOURCE_DIR}/ui/public/*
  ${CMAKE_SOURCE_DIR}/ui/index.html
  ${CMAKE_SOURCE_DIR}/ui/vite.config.*
  ${CMAKE_SOURCE_DIR}/ui/package.json
  ${CMAKE_SOURCE_DIR}/ui/package-lock.json)

find_program(TORVEK_NPM npm REQUIRED)
add_custom_command(
  OUTPUT ${TORVEK_DIST_INDEX}
  COMMAND ${TORVEK_NPM} run --silent build -- --outDir ${TORVEK_DIST_DIR}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui
  DEPENDS ${TORVEK_UI_SOURCES}
  COMMENT "Building the interface into ${TORVEK_DIST_DIR}"
  VERBATIM)

set(TORVEK_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/interface_assets.cpp)
add_custom_command(
  OUTPUT ${TORVEK_ASSETS_CPP}
  COMMAND ${TORVEK_NODE} ${TORVEK_EMBED_TOOL} assets ${TORVEK_DIST_DIR} ${TORVEK_ASSETS_CPP}
          torvek::interface_assets
  DEPENDS ${TORVEK_DIST_INDEX} ${TORVEK_EMBED_TOOL}
  COMMENT "Compressing the built interface into the asset table"
  VERBATIM)

add_library(torvek_assets STATIC ${TORVEK_ASSETS_CPP})
target_link_libraries(torvek_assets PUBLIC torvek_shell)
