# SPDX-License-Identifier: MIT
# Included from tests/CMakeLists.txt after the areas: the window frontend's tests.

# The frontend's unit tests reach the SDL window library too (no display: the offscreen driver).
if(TARGET test_frontend)
  target_link_libraries(test_frontend PRIVATE mazepart_frontend_sdl)
endif()

# Only src/frontend may know SDL.
add_test(NAME frontend.window_no_sdl_outside_frontend
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/frontend/window_no_sdl_outside_frontend.sh ${PROJECT_SOURCE_DIR}/src)
set_tests_properties(frontend.window_no_sdl_outside_frontend PROPERTIES LABELS frontend)

# A real window under a virtual X server: picture, shape, Esc and the exit code.
if(TARGET mazepart)
  add_test(NAME frontend.window_xvfb
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/frontend/window_test.sh $<TARGET_FILE:mazepart>)
  set_tests_properties(frontend.window_xvfb PROPERTIES LABELS "frontend;slow" SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

# What the window says: --scale brought down to the desktop, moments never reached, no sound.
if(TARGET mazepart)
  add_test(NAME frontend.window_messages_xvfb
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/frontend/window_messages_test.sh $<TARGET_FILE:mazepart>)
  set_tests_properties(frontend.window_messages_xvfb PROPERTIES LABELS "frontend;slow" SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

# The window's scalers in that window: sharp's even rows, crt's scan lines, nearest at whole
# multiples, the scaled screenshot.
if(TARGET mazepart)
  add_test(NAME frontend.scaler_xvfb
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/frontend/scaler_test.sh $<TARGET_FILE:mazepart>)
  set_tests_properties(frontend.scaler_xvfb PROPERTIES LABELS "frontend;slow" SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

# The player's controls in that window: pause, seeks either way, F12, the overlay, a close. The
# close comes as a window manager sends it, from a small X client.
pkg_check_modules(X11 IMPORTED_TARGET x11)
if(TARGET mazepart AND X11_FOUND)
  add_executable(close_window ${CMAKE_CURRENT_SOURCE_DIR}/frontend/tools/close_window.cpp)
  target_link_libraries(close_window PRIVATE PkgConfig::X11)
  add_test(NAME frontend.player_xvfb
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/frontend/player_test.sh $<TARGET_FILE:mazepart> $<TARGET_FILE:close_window>)
  set_tests_properties(frontend.player_xvfb PROPERTIES LABELS "frontend;slow" SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

# The timeline in that window: steps either way, a scrub of the seek bar, the rate, the sound's
# level. A screenshot's frame is read back from its PNG to be found among the golden run's.
if(TARGET mazepart)
  add_executable(png_frame ${CMAKE_CURRENT_SOURCE_DIR}/frontend/tools/png_frame.cpp)
  target_link_libraries(png_frame PRIVATE mazepart_frontend PNG::PNG)
  add_test(NAME frontend.timeline_xvfb
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/frontend/timeline_test.sh $<TARGET_FILE:mazepart>
      $<TARGET_FILE:png_frame> ${CMAKE_CURRENT_SOURCE_DIR}/app/golden/seed1.hashes)
  set_tests_properties(frontend.timeline_xvfb PROPERTIES LABELS "frontend;slow" SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
