# SPDX-License-Identifier: MIT
# Included from tests/CMakeLists.txt: the command with its standard output on real pipes, and
# its files under stop signals, at once with another run and on a full disk.
if(TARGET mazepart)
  add_test(NAME app.pipes
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/pipes_test.sh $<TARGET_FILE:mazepart>)
  set_tests_properties(app.pipes PROPERTIES LABELS "app;slow")
  add_test(NAME app.exports
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/exports_test.sh $<TARGET_FILE:mazepart>)
  set_tests_properties(app.exports PROPERTIES LABELS "app;slow")
endif()
