#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the .deb into a fresh, minimal Debian 12 and runs it there: apt-get resolves its
# dependencies from the Debian mirror, then mazepart --version and a whole headless run, whose
# frame hashes must be the golden run's; the menu entry, the icons, the metainfo, the shell
# completions and the documents must be where the desktop and the shells look. The system comes
# from debootstrap once and is kept as a tarball in WORK_DIR; every check unpacks a new copy.
# Root (or sudo) for debootstrap and chroot.
#   tools/package-check.sh PACKAGE_DIR WORK_DIR      (MIRROR=... for another Debian mirror)
set -euo pipefail
package_dir=$1 work=$2
mirror=${MIRROR:-http://deb.debian.org/debian}
golden=$(cd "$(dirname "$0")/.." && pwd)/tests/app/golden/seed1.hashes

if [ "$(id -u)" -ne 0 ]; then exec sudo -E "$0" "$@"; fi

deb=$(ls -t "$package_dir"/mazepart_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "package-check: no mazepart_*.deb in $package_dir (make package)" >&2; exit 2; }
version=$(dpkg-deb -f "$deb" Version)
mkdir -p "$work"
work=$(cd "$work" && pwd)

pristine=$work/bookworm-minbase.tar
if [ ! -f "$pristine" ]; then
  echo "== debootstrap: a minimal Debian 12 from $mirror (once; kept in $pristine)"
  rm -rf "$work/bootstrap"
  debootstrap --variant=minbase bookworm "$work/bootstrap" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log"; exit 1; }
  tar -C "$work/bootstrap" -cf "$pristine.part" . && mv "$pristine.part" "$pristine"
  rm -rf "$work/bootstrap"
fi

root=$work/root
rm -rf "$root"
mkdir -p "$root"
tar -C "$root" -xf "$pristine"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
cp "$golden" "$root/tmp/golden.hashes"

# In a mount namespace of its own: /proc is gone with it, whatever happens.
echo "== installing $(basename "$deb") into a fresh Debian 12"
unshare --mount --propagation private chroot "$root" /bin/sh -eu -c '
  mount -t proc proc /proc
  export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends /tmp/'"$(basename "$deb")"' >/tmp/apt.log 2>&1 ||
    { tail -20 /tmp/apt.log; exit 1; }
  echo "   apt-get set up $(grep -c "^Setting up " /tmp/apt.log) packages, among them:"
  grep -E "^Setting up (mazepart|libsdl2|libopenmpt|libpng|libstdc)" /tmp/apt.log | sed "s/^/   /"
  echo "== mazepart --version"
  test "$(mazepart --version)" = "mazepart '"$version"'"
  mazepart --version
  echo "== a whole headless run"
  cd /tmp
  mazepart --headless --clock virtual --seed 1 --snapshot-at 22:63 --out out --frame-hashes run.hashes
  test -s out/22-63.png && test -s out/run.wav
  cmp run.hashes golden.hashes
  echo "   the frame hashes are the golden run'"'"'s ($(wc -l <run.hashes) frames)"
  for file in man/man6/mazepart.6.gz doc/mazepart/README.md doc/mazepart/copyright \
      doc/mazepart/changelog.gz; do
    test -f /usr/share/$file || { echo "no /usr/share/$file"; exit 1; }
  done
  echo "   the manual page, the README, the copyright file and the changelog are installed"
  echo "== the menu entry, the icons, the metainfo and the completions"
  for file in applications/mazepart.desktop metainfo/io.github.mazepart.mazepart.metainfo.xml \
      bash-completion/completions/mazepart zsh/vendor-completions/_mazepart \
      fish/vendor_completions.d/mazepart.fish; do
    test -f /usr/share/$file || { echo "no /usr/share/$file"; exit 1; }
    echo "   /usr/share/$file"
  done
  grep -qx "Exec=mazepart %f" /usr/share/applications/mazepart.desktop
  for size in 16 22 24 32 48 64 128 256 512; do
    test -f /usr/share/icons/hicolor/${size}x$size/apps/mazepart.png ||
      { echo "no ${size}x$size icon"; exit 1; }
  done
  echo "   /usr/share/icons/hicolor/{16x16..512x512}/apps/mazepart.png"
  bash -c ". /usr/share/bash-completion/completions/mazepart && complete -p mazepart" |
    sed "s/^/   bash: /"
'
echo "package-check: $(basename "$deb") installs and runs on a fresh Debian 12"
