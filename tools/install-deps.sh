#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages of the sets named, those that are missing; nothing when all are
# there. apt-get as root, through sudo otherwise.
#   tools/install-deps.sh SET...    (default: build run)
# make run installs build and run; make test adds test and package, and web; make package adds
# package, make package-check package-check as well. The set web also fetches the source of
# Debian's libopenmpt for the browser build into build/web-src/ (MAZEPART_WEB_SRC).
set -euo pipefail

# The compiler, CMake and the libraries' headers: what building mazepart needs.
build=(
  cmake ninja-build g++ pkg-config
  libsdl2-dev libpng-dev libcli11-dev libopenmpt-dev
  libgif-dev libflac-dev libxxhash-dev
)

# What a built mazepart runs with: the shared libraries the .deb depends on.
run=(
  libsdl2-2.0-0 libpng16-16 libopenmpt0 libgif7 libflac12 libxxhash0
)

# What make test needs besides, one tool or purpose a line.
test=(
  libgtest-dev libgmock-dev libbenchmark-dev  # unit tests and benchmarks
  clang libclang-rt-14-dev                    # the clang build, its sanitizers and libFuzzer
  xvfb xdotool x11-apps imagemagick           # the window test under a virtual X server
  ffmpeg                                      # videos through ffmpeg
  groff-base                                  # the manual page's check
  bash-completion zsh fish                    # the shell completions, run by each shell
  desktop-file-utils appstream                # the menu entry's and the metainfo's validators
  libgl1-mesa-dri python3                     # the scalers' tests: OpenGL under Xvfb, measures
)

# make package: CPack's tools for the .deb (dpkg-shlibdeps finds its dependencies), and lintian,
# which make test runs on it. make test checks the package, so it installs this set too.
package=(
  dpkg-dev file lintian
)

# make package-check: a fresh Debian 12 to install the .deb into.
package_check=(
  debootstrap
)

# make web: emscripten (its optimizer needs node-acorn) and dpkg-dev to unpack libopenmpt's source
# package; for the browser tests the three engines (Chromium, Firefox ESR, WebKitGTK's MiniBrowser
# with its WebDriver) and a PulseAudio server with its tools for their sound.
web=(
  emscripten node-acorn dpkg-dev
  chromium firefox-esr webkit2gtk-driver
  pulseaudio pulseaudio-utils
)

[ $# -gt 0 ] || set -- build run
packages=()
fetch_web_source=false
for set in "$@"; do
  case "$set" in
    build) packages+=("${build[@]}") ;;
    run) packages+=("${run[@]}") ;;
    test) packages+=("${test[@]}") ;;
    package) packages+=("${package[@]}") ;;
    package-check) packages+=("${package_check[@]}") ;;
    web) packages+=("${web[@]}"); fetch_web_source=true ;;
    *) echo "install-deps.sh: unknown set '$set' (build, run, test, package, package-check, web)" >&2; exit 2 ;;
  esac
done

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
$fetch_web_source || exit 0

# ---- libopenmpt's source, the same version as the native build links ----
root="$(cd "$(dirname "$0")/.." && pwd)"
src_dir="${MAZEPART_WEB_SRC:-$root/build/web-src}"
version="$(dpkg-query -W -f='${source:Upstream-Version}' libopenmpt-dev)"
target="$src_dir/libopenmpt-$version"
[ -f "$target/libopenmpt/libopenmpt.hpp" ] && exit 0

# Source entries beside the Debian release's own binary entries (same sites, same keys), when
# there are none yet.
deb_src_list=/etc/apt/sources.list.d/mazepart-deb-src.sources
if ! apt-cache showsrc libopenmpt 2>/dev/null | grep -q '^Package:'; then
  . /etc/os-release
  entries=$(
    # deb822 files: each stanza that serves the release, as deb-src.
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] && [ "$f" != "$deb_src_list" ] || continue
      awk -v suite="$VERSION_CODENAME" -v RS= '
        { types = uris = suites = signed = ""; enabled = 1
          n = split($0, lines, "\n")
          for (i = 1; i <= n; i++) {
            if (lines[i] ~ /^Types:/) types = lines[i]
            if (lines[i] ~ /^URIs:/) uris = lines[i]
            if (lines[i] ~ /^Suites:/) suites = lines[i]
            if (lines[i] ~ /^Signed-By:/) signed = lines[i]
            if (lines[i] ~ /^Enabled: *no/) enabled = 0
          }
          if (enabled && types ~ /[ :]deb( |$)/ && suites ~ ("[ :]" suite "( |$)")) {
            print "Types: deb-src"; print uris; print "Suites: " suite; print "Components: main"
            if (signed != "") print signed
            print ""
          }
        }' "$f"
    done
    # One-line files: each "deb" line of the release, as a deb-src stanza.
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      awk -v suite="$VERSION_CODENAME" '
        $1 == "deb" {
          i = 2; signed = ""
          if ($2 ~ /^\[/) {
            for (; i <= NF; i++) {
              if ($i ~ /signed-by=/) { signed = $i; sub(/.*signed-by=/, "", signed); sub(/\]$/, "", signed) }
              if ($i ~ /\]$/) { i++; break }
            }
          }
          if ($(i + 1) == suite) {
            print "Types: deb-src"; print "URIs: " $i; print "Suites: " suite; print "Components: main"
            if (signed != "") print "Signed-By: " signed
            print ""
          }
        }' "$f"
    done
  )
  if [ -z "$entries" ]; then
    echo "install-deps.sh: no Debian $VERSION_CODENAME entry in the apt sources to add deb-src to" >&2
    exit 1
  fi
  echo "Adding deb-src entries for $VERSION_CODENAME ($deb_src_list)"
  printf '%s\n' "$entries" | "${sudo[@]}" tee "$deb_src_list" >/dev/null
  "${sudo[@]}" apt-get update -qq
fi

echo "Fetching the source of libopenmpt $version into $src_dir"
mkdir -p "$src_dir"
work="$(mktemp -d "$src_dir/fetch.XXXXXX")"
(cd "$work" && apt-get source -qq "libopenmpt=$(dpkg-query -W -f='${Version}' libopenmpt-dev)")
unpacked="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libopenmpt-*' | head -1)"
if [ -z "$unpacked" ] || [ ! -f "$unpacked/libopenmpt/libopenmpt.hpp" ]; then
  echo "install-deps.sh: apt-get source libopenmpt gave no source tree" >&2
  exit 1
fi
rm -rf "$target"
mv "$unpacked" "$target"
rm -rf "$work"
