# bash completion for quorvane-props: commands, their options, and run ids for undo.

_quorvane_props() {
    local cur prev command i
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    command=
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            show | set | clean | history | undo) command=${COMP_WORDS[i]}; break ;;
        esac
    done

    local files="-r --recursive --ext --cross-file-systems --files-from -0 --null"
    case $prev in
        --files-from | --csv | --json)
            [[ $command == set || $prev == --files-from ]] && { _filedir; return; } ;;
        --ext)
            COMPREPLY=($(compgen -W "pptx pptm ppsx ppsm potx potm ppt pps pot" -- "$cur"))
            return ;;
        --title | --subject | --author | --manager | --company | --category | --keywords | --comments)
            return ;;
        --last-saved-by | --revision | --created | --modified | --last-printed | --status | \
            --language | --identifier | --doc-version | --template | --hyperlink-base | \
            --editing-time | --dates)
            return ;;
        --keep)
            COMPREPLY=($(compgen -W "author last-saved-by manager company template
                hyperlink-base last-printed revision editing-time" -- "$cur"))
            return ;;
        --custom | --custom-number | --custom-date | --custom-yesno | --remove-custom)
            return ;;
        -j | --jobs)
            COMPREPLY=($(compgen -W "1 2 4 8 16" -- "$cur"))
            return ;;
    esac

    case $command in
        "")
            COMPREPLY=($(compgen -W "show set clean history undo --help --version" -- "$cur")) ;;
        show)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--json --csv $files" -- "$cur"))
            else
                _filedir
            fi ;;
        set)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--title --title-from-filename --subject --author
                    --manager --company --category --keywords --comments --last-saved-by
                    --revision --created --modified --last-printed --status --language
                    --identifier --doc-version --template --hyperlink-base --editing-time
                    --keep-dates --custom --custom-number --custom-date --custom-yesno
                    --remove-custom --csv --json --empty-clears --dry-run --no-journal -j --jobs
                    $files" -- "$cur"))
            else
                _filedir
            fi ;;
        clean)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--keep --custom --dates --thumbnail --dry-run
                    --no-journal -j --jobs $files" -- "$cur"))
            else
                _filedir
            fi ;;
        history)
            COMPREPLY=($(compgen -W "--json" -- "$cur")) ;;
        undo)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--dry-run -j --jobs" -- "$cur"))
            else
                # The run ids, newest first, as history lists them.
                COMPREPLY=($(compgen -W "$(quorvane-props history 2>/dev/null |
                    cut -d' ' -f1)" -- "$cur"))
            fi ;;
    esac
}
complete -F _quorvane_props quorvane-props
