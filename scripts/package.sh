#!/usr/bin/env bash
# Builds the release programs and the Debian package build/release/rillfetch_VERSION_ARCH.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
(cd build/release && cpack -G DEB >/dev/null)
ls build/release/rillfetch_*.deb
