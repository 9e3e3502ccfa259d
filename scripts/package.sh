#!/usr/bin/env bash
# Builds the release programs and the Debian package build/release/rillfetch_VERSION_ARCH.deb;
# with "windows", the Windows programs' archive build/windows/rillfetch-VERSION-windows-x64.zip
# instead, and checks what it holds.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-deb}" = windows ]; then
  bash scripts/install-deps --windows
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j"$(nproc)"
  (cd build/windows && cpack -G ZIP >/dev/null)
  archive=$(ls build/windows/rillfetch-*-windows-x64.zip)
  listing=$(cmake -E tar tf "$archive")
  for file in RillfetchNOW.exe RillfetchSQL.exe dssdump.exe README.md examples/Wellspan_setup.txt.sqlite; do
    if ! grep -q "^rillfetch-[^/]*-windows-x64/$file\$" <<<"$listing"; then
      echo "package.sh: $archive lacks $file" >&2
      exit 1
    fi
  done
  echo "$archive"
  exit 0
fi
bash scripts/install-deps
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
(cd build/release && cpack -G DEB >/dev/null)
ls build/release/rillfetch_*.deb
