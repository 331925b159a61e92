# SPDX-License-Identifier: MIT
# The build people get and its hardening. Included from the top-level CMakeLists.txt for the
# native build only (the web page has flags of its own).

# RelWithDebInfo, the default and what make run and make package build, optimises as Release
# does: -O3 rather than CMake's -O2, with which make bench's whole run takes 15% longer. It
# keeps its debugging symbols; the .deb ships them apart (cmake/package.cmake).
add_compile_options($<$<CONFIG:RelWithDebInfo>:-O3>)

# The hardening Debian builds its packages with. The sanitizers bring checks of their own and do
# not mix with _FORTIFY_SOURCE; Debug (-O0) has no optimiser for _FORTIFY_SOURCE to work with.
option(MAZEPART_HARDEN "Harden the build: _FORTIFY_SOURCE=2, stack protector, PIE, full RELRO" ON)
if(MAZEPART_HARDEN AND NOT MAZEPART_SANITIZE)
  # -fPIE for the static libraries too: they end up in position-independent executables, and
  # CMake's POSITION_INDEPENDENT_CODE would give them -fPIC, which stops calls being inlined.
  add_compile_options(-fstack-protector-strong -fPIE
    "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(-pie LINKER:-z,relro,-z,now)
endif()

# GCC 12 at -O3 takes a string literal + std::string for an overlapping copy (its bug 105329)
# and -Werror makes that fatal: the warning is off for that compiler only.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()
