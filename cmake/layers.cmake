# torvek_layer(<folder> [PUBLIC <targets...>] [PRIVATE <targets...>]): the
# static library torvek_<folder> of every source in src/<folder>/ (not its
# subfolders). A folder is linked PUBLIC when the folder's headers include it,
# so whoever includes those headers sees it too, and PRIVATE when only its
# sources do. scripts/check-layers holds every folder's includes of the other
# folders to exactly these links.
#
# Its headers are reached as "<folder>/name.hpp" through an include root that
# holds only a link to src/<folder>, so a file sees the headers of its own
# folder, of the libraries it links, and of their PUBLIC links; no others.
function(torvek_layer folder)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  add_library(torvek_${folder} STATIC ${sources})
  target_include_directories(torvek_${folder} PUBLIC ${root})
  target_link_libraries(torvek_${folder} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  if(NOT folder STREQUAL "core")
    target_precompile_headers(torvek_${folder} REUSE_FROM torvek_core)
  endif()
  set_property(GLOBAL APPEND PROPERTY TORVEK_LAYERS torvek_${folder})
endfunction()
