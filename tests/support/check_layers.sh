#!/usr/bin/env bash
# The program reaches the outside world only through src/platform, so that tests can script
# every dialog, file, process and pointer; and a window's header is seen only from above it.
set -u
root=${1:?source root}
program=(app shell properties filelist folderscan common)
status=0

# Prints the lines of the program folders (and, for dialogs, the tool) that match.
hits() {
    local pattern=$1
    shift
    grep -rnE "$pattern" "$@" --include='*.cpp' --include='*.h' 2>/dev/null
}
reject() {
    local what=$1 found=$2
    if [[ -n "$found" ]]; then
        echo "$what:"
        echo "$found"
        status=1
    fi
}

folders=()
for folder in "${program[@]}"; do
    [[ -d "$root/src/$folder" ]] && folders+=("$root/src/$folder")
done

reject "Dialogs outside src/platform" "$(hits '\bQ(MessageBox|FileDialog|InputDialog|ColorDialog|FontDialog|ProgressDialog)\b' \
    "${folders[@]}" "$root/tools")"
reject "File-system calls outside src/platform" "$(hits '\bQ(File|FileInfo|Dir|DirIterator|SaveFile|TemporaryFile|TemporaryDir|StorageInfo|LockFile|FileSystemWatcher)\b|std::(filesystem|[io]?fstream)|#\s*include\s*<(filesystem|fstream|fcntl\.h|dirent\.h|unistd\.h|sys/stat\.h|stdio\.h|cstdio)>|\b(fopen|opendir|readdir|statx?|lstat|unlink|rename|mkdir|rmdir|realpath)\s*\(' \
    "${folders[@]}")"
reject "Process calls outside src/platform" "$(hits '\bQProcess\b|\b(std::)?(system|popen|fork|execv|execvp|execl|execlp|posix_spawn|kill|exit|_exit|abort)\s*\(|QCoreApplication::(exit|quit)|\bqApp->(exit|quit)' \
    "${folders[@]}")"
reject "Desktop-service calls outside src/platform" "$(hits '\bQ(DesktopServices|SystemTrayIcon|Clipboard)\b|::clipboard\s*\(' "${folders[@]}")"
reject "Event-pump calls outside src/platform" "$(hits '\bprocessEvents\b|\bQEventLoop\b|\bsendPostedEvents\b' "${folders[@]}")"
reject "Pointer calls outside src/platform" "$(hits '\bQCursor\b|\b(set|restore|change)OverrideCursor\b|\bsetCursor\s*\(|\bunsetCursor\s*\(' \
    "${folders[@]}")"

# A window's header: the main window's is seen by the shell and main(); the properties
# window's also by the shell, which opens it.
found=$(hits '#\s*include\s*"shell/form1\.h"' "$root/src" | grep -vE "^$root/src/(shell|app)/")
reject "The main window's header included outside src/shell and src/app" "$found"
found=$(hits '#\s*include\s*"properties/form2\.h"' "$root/src" | grep -vE "^$root/src/(shell|app|properties)/")
reject "The properties window's header included below the windows" "$found"

[[ $status -eq 0 ]] && echo "the program reaches the outside world only through src/platform"
exit $status
