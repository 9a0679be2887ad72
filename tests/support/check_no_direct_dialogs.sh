#!/usr/bin/env bash
# Dialogs go through the platform layer, so that tests can script every one of them.
set -u
root=${1:?source root}
hits=$(grep -rnE '\bQ(MessageBox|FileDialog|InputDialog)\b' "$root/src" "$root/tools" \
    --include='*.cpp' --include='*.h' | grep -v "^$root/src/platform/")
if [[ -n "$hits" ]]; then
    echo "Dialogs used outside src/platform:"
    echo "$hits"
    exit 1
fi
echo "no direct dialog calls outside src/platform"
