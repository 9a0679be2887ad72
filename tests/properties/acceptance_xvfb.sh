#!/bin/sh
# Acceptance as a new user would try it, on a virtual X server: add three files through the
# open-file dialog, "Next >", type an Author, "Start Changing", wait for "Done.", and read
# the files back with the independent readers. Leaves a screenshot of the properties window.
#   tests/properties/acceptance_xvfb.sh BUILD_DIR [SCREENSHOT.png]
# Needs xvfb-run, xdotool and ImageMagick's import.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
shot=${2:-}
if [ -z "${INSIDE_XVFB:-}" ]; then
    INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/talks" "$work/config"
cp "$here/tests/data/ooxml/deck.pptx" "$work/talks/q3 review.pptx"
cp "$here/tests/data/ooxml/deck.pptm" "$work/talks/macros.pptm"
cp "$here/tests/data/cfb/deck.ppt" "$work/talks/plan.ppt"
chmod u+w "$work/talks/"*

XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb "$build/program/quorvane" &
pid=$!

# Windows are found by title; positions are the designed ones, in pixels (15 twips each).
window() { xdotool search --sync --onlyvisible --name "$1" | head -n 1; }
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.5; }

main=$(window '^Quorvane$')
click "$main" 136 229  # "Add PowerPoint File(s)"
dialog=$(window '^Add File\(s\)')
xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 "$work/talks/"
xdotool key Return
sleep 0.5
xdotool type --delay 20 '"q3 review.pptx" "plan.ppt" "macros.pptm"'
xdotool key Return
sleep 1

click "$main" 268 298  # "Next >"
sleep 1
props=$(window '^Quorvane$')
click "$props" 212 200  # the Author box
xdotool type --delay 20 "Grace Hopper"
sleep 0.5
if [ -n "$shot" ]; then
    import -window "$props" "$shot"
fi
before=$(xdotool search --onlyvisible --name '^Quorvane$' | wc -l)
click "$props" 308 366  # "Start Changing"

# "Done." is one more window titled with the application title.
for _ in $(seq 1 60); do
    [ "$(xdotool search --onlyvisible --name '^Quorvane$' | wc -l)" -gt "$before" ] && break
    sleep 0.5
done
xdotool key Return

status=0
for file in "q3 review.pptx" "macros.pptm"; do
    python3 "$here/tests/support/ooxml_props.py" "$work/talks/$file" |
        python3 -c 'import json,sys; p=json.load(sys.stdin)["properties"]; print(sys.argv[1], p["Author"]); sys.exit(p["Author"] != "Grace Hopper")' "$file" ||
        status=1
done
python3 "$here/tests/support/ole_props.py" "$work/talks/plan.ppt" |
    python3 -c 'import json,sys; p=json.load(sys.stdin)["properties"]; print("plan.ppt", p.get("Author")); sys.exit(p.get("Author") != "Grace Hopper")' ||
    status=1
exit $status
