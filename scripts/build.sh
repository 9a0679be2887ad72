#!/usr/bin/env bash
# Configures and builds Quorvane in build/ (the program lands in build/program/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)"
