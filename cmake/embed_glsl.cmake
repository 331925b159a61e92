# SPDX-License-Identifier: MIT
# The scaler's shaders (src/frontend/glsl) as text in the window's C++ and in the page's
# JavaScript, so that both draw with one source. Included by the native and the web build.
set(MAZEPART_GLSL_DIR ${CMAKE_CURRENT_LIST_DIR}/../src/frontend/glsl)

# Writes `output` from `template`, whose @SCALER_VERT_GLSL@ and @SCALER_FRAG_GLSL@ become the
# shaders' text as it stands (a raw string in C++, a template literal in JavaScript).
function(mazepart_embed_glsl template output)
  foreach(stage VERT FRAG)
    string(TOLOWER ${stage} extension)
    set(file ${MAZEPART_GLSL_DIR}/scaler.${extension})
    file(READ ${file} text)
    if(text MATCHES "[`\\\\@]|[$][{]|[)]glsl")
      message(FATAL_ERROR "${file}: a backquote, backslash, @, \${ or )glsl would end or change "
        "the embedded text")
    endif()
    set(SCALER_${stage}_GLSL "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  endforeach()
  configure_file(${template} ${output} @ONLY)
endfunction()
