#!/bin/sh
# SPDX-License-Identifier: MIT
# Only the window frontend (src/frontend) knows SDL; the app may construct it through
# frontend/sdl_window.h but uses no SDL itself. Usage: window_no_sdl_outside_frontend.sh SRC_DIR
set -u
src=${1:?usage: $0 SRC_DIR}
[ -d "$src/frontend" ] || { echo "no such source tree: $src" >&2; exit 2; }

status=0
report() {
    if [ -n "$1" ]; then
        echo "$2:" >&2
        echo "$1" >&2
        status=1
    fi
}

code=$(find "$src" -path "$src/frontend" -prune -o -type f \
        \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' -o -name '*.inc' \) -print)
cmake=$(find "$src" -path "$src/frontend" -prune -o -type f -name 'CMakeLists.txt' -print)

# shellcheck disable=SC2086
report "$(grep -nE '#[[:space:]]*include[[:space:]]*[<"](SDL2?/)?SDL|\bSDL_[A-Za-z0-9_]+' $code /dev/null)" \
    "SDL used outside src/frontend"
# shellcheck disable=SC2086
report "$(grep -nE 'SDL2' $cmake /dev/null)" "SDL linked outside src/frontend"
# The part, the platform and the player (which every frontend shares) never see a frontend.
part=$(find "$src/shell" "$src/walkers" "$src/gfx" "$src/windows" "$src/finale" "$src/platform" \
        "$src/player" -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null)
# shellcheck disable=SC2086
report "$(grep -nE '#[[:space:]]*include[[:space:]]*[<"]frontend/' $part /dev/null)" \
    "a frontend header included by the part, the platform or the player"

[ $status -eq 0 ] && echo "SDL stays inside src/frontend"
exit $status
