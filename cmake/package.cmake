# SPDX-License-Identifier: MIT
# make package: a Debian package of the installed files through CPack, its library dependencies
# found by dpkg-shlibdeps (from dpkg-dev). Included from the top-level CMakeLists.txt.

# The project's home and address: the package's Homepage, the copyright file's contact, the
# metainfo's links and the default Maintainer.
set(MAZEPART_HOMEPAGE "https://github.com/mazepart/mazepart")
set(MAZEPART_CONTACT "the mazepart authors <mazepart@users.noreply.github.com>")
set(MAZEPART_PACKAGE_MAINTAINER "${MAZEPART_CONTACT}"
  CACHE STRING "The Maintainer field of the .deb")
# Build trees configured before the project had an address keep the old placeholder, which
# lintian refuses (bogus-mail-host).
if(MAZEPART_PACKAGE_MAINTAINER STREQUAL "mazepart developers <mazepart@localhost>")
  set_property(CACHE MAZEPART_PACKAGE_MAINTAINER PROPERTY VALUE "${MAZEPART_CONTACT}")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mazepart)
set(CPACK_PACKAGE_VENDOR "the mazepart authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "maze part of a DOS demo, on an emulated PC with its music host")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # mazepart_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MAZEPART_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${MAZEPART_HOMEPAGE}")
# A viewer and recorder of an audiovisual piece; the binary is in /usr/bin, not /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The packaged binary is stripped; its debugging symbols stay beside the .deb, in
# package/debug/ (cmake/package_debug_symbols.cmake).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_debug_symbols.cmake)
set(CPACK_MAZEPART_BINARY ${CMAKE_INSTALL_BINDIR}/mazepart)
set(CPACK_MAZEPART_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_MAZEPART_READELF ${CMAKE_READELF})
# Recording .mp4, .mkv and .gif goes through ffmpeg; everything else works without it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ffmpeg)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "One part of a DOS-era real-time demo, re-created in modern C++ and run on an
emulated PC of its own: four maze walkers evolve by breeding beside three
small effect windows, all timed by the music position a host program keeps,
and a full-screen particle finale ends it. It plays in a window with sound,
or headless into pictures, a video, frame hashes and a WAV file.")

include(CPack)
