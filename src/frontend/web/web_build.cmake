# SPDX-License-Identifier: MIT
# The browser build: the machine, the part, the host and the player in WebAssembly, with
# libopenmpt compiled from Debian's source, and the page around them. The build-time tools (the
# asset packer, the soundtrack packer) run on the build computer, so they come from the native
# build (MAZEPART_NATIVE_TOOLS), as does the program that takes the icons' picture. No window, no
# tests here: the browser tests load the page (tests/web).
set(MAZEPART_NATIVE_TOOLS "" CACHE PATH "The native build's tools/ folder")
foreach(tool asset_pack soundtrack_pack make_icons)
  if(NOT EXISTS "${MAZEPART_NATIVE_TOOLS}/${tool}")
    message(FATAL_ERROR "MAZEPART_NATIVE_TOOLS must name the native build's tools/ folder with ${tool} (make web)")
  endif()
  add_executable(${tool} IMPORTED)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${MAZEPART_NATIVE_TOOLS}/${tool})
endforeach()
# The native program takes the picture of the run that the page's icons are cut from.
set(MAZEPART_NATIVE_PROGRAM "${MAZEPART_NATIVE_TOOLS}/../src/app/mazepart" CACHE FILEPATH
  "The native build's mazepart")
if(NOT EXISTS "${MAZEPART_NATIVE_PROGRAM}")
  message(FATAL_ERROR "MAZEPART_NATIVE_PROGRAM must name the native build's mazepart (make web)")
endif()
add_executable(mazepart_native IMPORTED)
set_target_properties(mazepart_native PROPERTIES IMPORTED_LOCATION ${MAZEPART_NATIVE_PROGRAM})

# libopenmpt reports errors by exceptions, and the machine ends programs with them. Bulk memory
# makes every block copy and fill one instruction (memcpy, memset: the video memory's blocks, the
# frames posted); every browser engine the page is for has it.
add_compile_options(-fexceptions -mbulk-memory)
add_link_options(-fexceptions -mbulk-memory)

add_subdirectory(src/frontend/web/libopenmpt)
# The host links libopenmpt by the name the native build's pkg-config gives it.
add_library(PkgConfig::OPENMPT ALIAS mazepart_openmpt)

foreach(folder IN LISTS MAZEPART_CORE_FOLDERS)
  add_subdirectory(${folder})
endforeach()
add_subdirectory(src/frontend/web)
