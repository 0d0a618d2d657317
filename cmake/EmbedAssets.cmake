# Embeds a folder of web files into a generated C++ source (in the build folder):
# every file with its path from the folder's root, its content type and, for
# scripts, the CSP hash source of its text. `FUNCTION` names the generated
# function that returns the ky::shell::AssetStore, declared by the caller.
# `HANDLERS` (optional) names the list of inline event-handler texts the pages
# may carry; their hash sources go into the store beside the texts.
function(ky_embed_assets)
  cmake_parse_arguments(EMBED "" "NAME;DIRECTORY;FUNCTION;OUTPUT;HANDLERS" "" ${ARGN})
  file(GLOB_RECURSE embed_files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${EMBED_DIRECTORY}/*)
  set(generated ${CMAKE_BINARY_DIR}/generated/${EMBED_NAME}.cpp)
  set(handler_arguments "")
  set(handler_dependencies "")
  if(EMBED_HANDLERS)
    set(handler_arguments -DHANDLERS=${EMBED_HANDLERS})
    set(handler_dependencies ${EMBED_HANDLERS})
  endif()
  add_custom_command(
    OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -DDIRECTORY=${EMBED_DIRECTORY} -DOUTPUT=${generated} -DFUNCTION=${EMBED_FUNCTION}
            -DSYMBOL=ky_embedded_${EMBED_NAME} ${handler_arguments}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_assets.cmake
    DEPENDS ${embed_files} ${handler_dependencies} ${PROJECT_SOURCE_DIR}/cmake/embed_assets.cmake
    COMMENT "Embedding ${EMBED_DIRECTORY}"
    VERBATIM)
  set(${EMBED_OUTPUT} ${generated} PARENT_SCOPE)
endfunction()
