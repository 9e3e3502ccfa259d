#!/usr/bin/env bash
# Installs what the tests need, cross-builds the Windows programs, builds with AddressSanitizer
# and UndefinedBehaviorSanitizer, starts the test services on loopback and runs the whole test
# suite (the Windows programs under Wine among it), then runs each fuzz target for a short
# while and checks the Debian package.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps --tests
bash scripts/check-format

# The Windows programs: cross-built with MinGW-w64; the DSS library's tests run under Wine
# here, the programs' end-to-end tests with the Linux tests below.
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$(nproc)"
ctest --preset windows -j"$(nproc)"

cmake --preset asan -DRILLFETCH_WINDOWS_PROGRAMS="$PWD/build/windows/bin" >/dev/null
cmake --build --preset asan -j"$(nproc)"
bash scripts/check-tidy build/asan

bash scripts/test-services start
trap 'bash scripts/test-services stop' EXIT

# Tests that need PostgreSQL fail rather than skip when it is missing here.
export RILLFETCH_REQUIRE_SERVICES=1
ctest --preset asan -j"$(nproc)"

# A short run of every fuzz target, as many at once as there are cores (about two minutes on two).
bash scripts/fuzz 50 25

# The Debian package: its file list, installation and the installed programs.
bash scripts/check-package
# The Windows archive and what it holds.
bash scripts/package.sh windows
