# SPDX-License-Identifier: MIT
# Included from tests/CMakeLists.txt: what gets installed and packaged. Tests whose tool is
# missing (a shell, a validator, lintian, ImageMagick) say so and are skipped (exit 77); make
# test installs them all.
if(NOT TARGET mazepart)
  return()
endif()
set(INSTALL_TESTS ${CMAKE_CURRENT_SOURCE_DIR}/install)
set(DATA_BUILD ${PROJECT_BINARY_DIR}/data)

function(mazepart_install_test name)
  add_test(NAME install.${name} COMMAND ${ARGN})
  set_tests_properties(install.${name} PROPERTIES LABELS install SKIP_RETURN_CODE 77)
endfunction()

# The manual page and the README name every option that --help lists.
mazepart_install_test(docs_list_every_option
  sh ${INSTALL_TESTS}/docs_test.sh $<TARGET_FILE:mazepart> ${PROJECT_BINARY_DIR}/doc/mazepart.6
    ${PROJECT_SOURCE_DIR}/README.md)

# The tools that make the desktop's files refuse what they cannot use.
mazepart_install_test(make_completions_refuses_bad_lists
  sh ${INSTALL_TESTS}/make_completions_test.sh $<TARGET_FILE:make_completions>)
mazepart_install_test(make_icons_scales_and_refuses
  sh ${INSTALL_TESTS}/make_icons_test.sh $<TARGET_FILE:make_icons>)
mazepart_install_test(make_strip_lays_out_and_refuses
  sh ${INSTALL_TESTS}/make_strip_test.sh $<TARGET_FILE:make_strip>)

# A sanitizer build makes neither pictures of the run nor a package (it would depend on the
# sanitizers' runtimes).
if(MAZEPART_SANITIZE)
  return()
endif()

# Each shell completes every option --help lists, and the values by kind.
foreach(shell bash fish zsh)
  mazepart_install_test(completion_${shell}
    bash ${INSTALL_TESTS}/completion_test.sh ${shell} $<TARGET_FILE:mazepart>
      ${DATA_BUILD}/completions)
endforeach()

# The menu entry and the metainfo validate; the changelog and the metainfo name this version.
mazepart_install_test(desktop_entry_and_metainfo_valid
  sh ${INSTALL_TESTS}/desktop_test.sh ${PROJECT_SOURCE_DIR}/data/mazepart.desktop
    ${DATA_BUILD}/io.github.mazepart.mazepart.metainfo.xml ${PROJECT_SOURCE_DIR}/data/changelog
    ${PROJECT_VERSION})
# docs/ holds the metainfo's screenshots and the README's picture, as the build makes them.
mazepart_install_test(screenshots_are_the_runs
  sh ${INSTALL_TESTS}/screenshots_test.sh ${DATA_BUILD}/io.github.mazepart.mazepart.metainfo.xml
    ${PROJECT_SOURCE_DIR}/README.md ${DATA_BUILD}/docs ${PROJECT_SOURCE_DIR}/docs)

# The .deb of this build: its files, its dependencies, a binary that runs; then lintian on it.
set(PACKAGE_WORK ${CMAKE_CURRENT_BINARY_DIR}/package_test)
mazepart_install_test(deb_files_and_dependencies
  sh ${INSTALL_TESTS}/package_test.sh ${PROJECT_BINARY_DIR} ${PACKAGE_WORK} ${PROJECT_VERSION})
mazepart_install_test(deb_lintian_clean
  sh ${INSTALL_TESTS}/lintian_test.sh ${PACKAGE_WORK} ${PROJECT_VERSION})
set_tests_properties(install.deb_files_and_dependencies PROPERTIES FIXTURES_SETUP deb)
set_tests_properties(install.deb_lintian_clean PROPERTIES FIXTURES_REQUIRED deb)
