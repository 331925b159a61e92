#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes the .deb of a build tree and checks it: the installed files, the Depends that
# dpkg-shlibdeps found (the run-time libraries, no -dev or test package), a packaged binary
# stripped and hardened that says the package's version, and its debugging symbols beside the
# package. tests/install/lintian_test.sh then lints the same .deb.
# Usage: package_test.sh BUILD_DIR WORK_DIR VERSION
set -eu
build=$1 work=$2 version=$3
rm -rf "$work"
mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb="$work/mazepart_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "no $deb"; ls "$work"; exit 1; }
status=0
fail() { echo "$*"; status=1; }

[ "$(dpkg-deb -f "$deb" Package)" = mazepart ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version: $(dpkg-deb -f "$deb" Version)"

dpkg-deb -c "$deb" >"$work/listing"
awk '$1 !~ /^d/ { print $6 }' "$work/listing" | sort >"$work/files"
cat >"$work/expected" <<FILES
./usr/bin/mazepart
./usr/share/applications/mazepart.desktop
./usr/share/bash-completion/completions/mazepart
./usr/share/doc/mazepart/README.md
./usr/share/doc/mazepart/changelog.gz
./usr/share/doc/mazepart/copyright
./usr/share/fish/vendor_completions.d/mazepart.fish
$(for size in 128 16 22 24 256 32 48 512 64; do
  echo "./usr/share/icons/hicolor/${size}x$size/apps/mazepart.png"
done)
./usr/share/man/man6/mazepart.6.gz
./usr/share/metainfo/io.github.mazepart.mazepart.metainfo.xml
./usr/share/zsh/vendor-completions/_mazepart
FILES
diff -u "$work/expected" "$work/files" || fail "the package's files differ (- expected, + packaged)"
grep -q '^-rwxr-xr-x root/root .* ./usr/bin/mazepart$' "$work/listing" ||
  fail "usr/bin/mazepart is not an executable owned by root"

depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends" | tr ',|' '\n\n' | awk '{ print $1 }' >"$work/depends"
for library in libc6 libstdc++6 libsdl2-2.0-0 libpng16-16 libopenmpt0; do
  grep -Fxq "$library" "$work/depends" || fail "Depends lacks $library: $depends"
done
if grep -Eq -- '-dev$|gtest|gmock|benchmark|asan|ubsan' "$work/depends"; then
  fail "Depends has a build or test package: $depends"
fi

dpkg-deb -x "$deb" "$work/root"
binary=$work/root/usr/bin/mazepart
readelf -S -W "$binary" >"$work/sections"
if grep -Eq ' \.(symtab|debug_info|comment) ' "$work/sections"; then
  fail "the packaged binary keeps symbols, debugging sections or .comment"
fi
readelf -d -W "$binary" | grep -q 'FLAGS_1.*NOW.*PIE' ||
  fail "the packaged binary is not PIE with BIND_NOW"
readelf -l -W "$binary" | grep -q GNU_RELRO || fail "the packaged binary has no RELRO"
build_id=$(readelf -n "$binary" | sed -n 's/.*Build ID: //p')
symbols=$work/debug/.build-id/$(echo "$build_id" | cut -c1-2)/$(echo "$build_id" | cut -c3-).debug
[ -f "$symbols" ] || fail "no debugging symbols for build ID $build_id in $work/debug/"
shown=$("$binary" --version) || fail "the packaged mazepart --version failed"
[ "$shown" = "mazepart $version" ] || fail "the packaged binary says '$shown', not 'mazepart $version'"
exit $status
