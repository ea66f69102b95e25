# Generation steps that turn web files into C++ sources (tools/embed_assets.mjs).
find_program(TORVEK_NODE node REQUIRED)
set(TORVEK_EMBED_TOOL ${CMAKE_SOURCE_DIR}/tools/embed_assets.mjs)

# torvek_embed_script(<out.cpp> <script> <namespace> <function>): the script's
# text and its "sha256-" hash as <namespace>::<function>() and <function>_hash().
function(torvek_embed_script out script namespace function)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${TORVEK_NODE} ${TORVEK_EMBED_TOOL} script ${script} ${out} ${namespace} ${function}
    DEPENDS ${script} ${TORVEK_EMBED_TOOL}
    COMMENT "Embedding ${script}"
    VERBATIM)
endfunction()

# torvek_embed_folder(<target> <folder> <namespace> [DEPENDS files...]):
# a static library holding every file of <folder> Brotli-compressed, as
# <namespace>::embedded_assets().
function(torvek_embed_folder target folder namespace)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}.cpp)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${folder}/*)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${TORVEK_NODE} ${TORVEK_EMBED_TOOL} assets ${folder} ${out} ${namespace}
    DEPENDS ${files} ${ARG_DEPENDS} ${TORVEK_EMBED_TOOL}
    COMMENT "Embedding the files of ${folder}"
    VERBATIM)
  add_library(${target} STATIC ${out})
  target_link_libraries(${target} PUBLIC torvek_shell)
endfunction()
