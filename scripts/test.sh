#!/usr/bin/env bash
# Builds Quorvane and runs every test. GUI tests use Qt's offscreen platform: no display needed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
# Without the corpus its tests would be skipped, and a full run that tried no real file would
# look like a pass.
corpus=$(sed -n 's/^QUORVANE_CORPUS:PATH=//p' build/CMakeCache.txt)
if [ ! -f "$corpus/INDEX.tsv" ]; then
    echo "scripts/test.sh: the corpus of real files is missing (no $corpus/INDEX.tsv);" \
         "the corpus tests need it: put it there, or configure with -DQUORVANE_CORPUS=FOLDER" >&2
    exit 1
fi
ctest --test-dir build --output-on-failure -j"$(nproc)"
