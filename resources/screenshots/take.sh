#!/bin/sh
# Takes the README's screenshots on a virtual X server, as a new user would see the windows:
# the sample presentations copied to /home/user/Talks and added through the open-file
# dialog, the tooltip of the first file, and the properties window with an Author typed.
#   resources/screenshots/take.sh BUILD_DIR [LANGUAGE]
# With a language (de, fr, es, ...) the windows show it, and the pictures go to its folder
# beside this script. Needs xvfb-run, xdotool and ImageMagick's import.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
language=${2:-}
if [ -z "${INSIDE_XVFB:-}" ]; then
    INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

# The open-file dialog's title in the windows' language.
case "$language" in
    "") locale=C.UTF-8 dialog_title='^Add File\(s\)' ;;
    de) locale=de_DE.UTF-8 dialog_title='^Datei\(en\) hinzuf' ;;
    fr) locale=fr_FR.UTF-8 dialog_title='^Ajouter des fichiers' ;;
    es) locale=es_ES.UTF-8 dialog_title='^A.+adir archivos' ;;
    *) echo "take.sh: give the open-file dialog's title for $language" >&2; exit 2 ;;
esac
shots="$here${language:+/$language}"
mkdir -p "$shots"

talks=/home/user/Talks
mkdir -p "$talks"
cp "$here/../Samples/"* "$talks/"
config=$(mktemp -d)
runtime=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$config" "$runtime"' EXIT
# A runtime folder of its own, so that a Quorvane already open elsewhere is not the one shown.
LANG=$locale LC_ALL=$locale LANGUAGE= XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$runtime" \
    QT_QPA_PLATFORM=xcb "$build/program/quorvane" &
pid=$!

# Windows are found by title; positions are the designed ones, in pixels (15 twips each).
window() { xdotool search --sync --onlyvisible --name "$1" | head -n 1; }
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.5; }

main=$(window '^Quorvane$')
click "$main" 136 229  # "Add PowerPoint File(s)"
dialog=$(window "$dialog_title")
xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 "$talks/"
xdotool key Return
sleep 0.5
xdotool type --delay 20 '"Quorvane Tour.pptx" "Quorvane Slide Show.ppsx" "Quorvane Classic.ppt"'
xdotool key Return
sleep 1
xdotool mousemove --window "$main" 268 10  # over "Help", away from the list
sleep 0.5
import -window "$main" "$shots/form1.png"

# Tooltips show in the active window. The tooltip is a window of its own: the shot is the
# screen where the main window is.
xdotool windowfocus --sync "$main"
xdotool mousemove --window "$main" 24 70  # resting on the first file
sleep 2
eval "$(xdotool getwindowgeometry --shell "$main")"
import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$shots/tooltip.png"

xdotool mousemove --window "$main" 268 10
click "$main" 268 298  # "Next >"
sleep 1
props=$(window '^Quorvane$')
click "$props" 212 200  # the Author box
xdotool type --delay 20 "Maren Holt"
sleep 0.5
import -window "$props" "$shots/form2.png"
