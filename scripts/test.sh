#!/usr/bin/env bash
# Builds Quorvane and runs every test. GUI tests use Qt's offscreen platform: no display needed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
