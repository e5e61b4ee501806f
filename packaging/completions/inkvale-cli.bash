# bash completion for inkvale-cli

_inkvale_cli()
{
    local cur prev words cword
    _init_completion || return

    local commands="backup cache chapters cloud cookies delete download downloads help import mark page
        parse progress restore search state stats sync verify visit widget"

    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --compact) ;;
            -*) ;;
            *) command=${words[i]}; break ;;
        esac
    done

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands --compact --help --version" -- "$cur"))
        return
    fi

    case $prev in
        --volume) COMPREPLY=($(compgen -W "0 1 2 3 4 5 6" -- "$cur")); return ;;
        --parallel) COMPREPLY=($(compgen -W "1 2 3 4 5 6" -- "$cur")); return ;;
        --days|--chapter|--page|--user|--limit) return ;;
        --url) COMPREPLY=($(compgen -W "https://" -- "$cur")); return ;;
    esac

    local options="--help"
    case $command in
        backup)
            _filedir json
            return
            ;;
        cache)
            [[ $cword -eq $((i + 1)) ]] && options+=" size clear" ;;
        chapters) options+=" --volume" ;;
        cloud)
            if [[ $cword -eq $((i + 1)) ]]; then
                options+=" login logout status folder"
            elif [[ ${words[i + 1]} == login ]]; then
                options+=" --url --user"
            elif [[ ${words[i + 1]} == folder ]]; then
                _filedir -d
                return
            fi
            ;;
        delete) options+=" --all" ;;
        download) options+=" --all --parallel" ;;
        help) options="$commands" ;;
        import) options+=" --no-mark-prior-read" ;;
        mark) options+=" --read --unread" ;;
        parse)
            if [[ $cur != -* ]]; then
                _filedir
                COMPREPLY+=($(compgen -W "- --chapter --page" -- "$cur"))
                return
            fi
            options+=" --chapter --page" ;;
        restore)
            if [[ $cur != -* ]]; then
                _filedir json
                return
            fi
            options+=" --merge --replace" ;;
        search) options+=" --limit" ;;
        stats) options+=" --days --calendar --json" ;;
        sync) options+=" --push --pull" ;;
        verify) options+=" --repair" ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
}
complete -F _inkvale_cli inkvale-cli
