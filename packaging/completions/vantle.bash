# bash completion for vantle: commands, options and the names of the websites on this computer.

# The slugs of the websites, from `vantle sites --json`, kept for a minute: that command runs a
# full check against the service, far too slow for every Tab. One slug a line, as JSON writes it
# between its quotes (so a newline in a name stays "\n"); the zsh and fish completions share the file.
_vantle_site_names()
{
    local cache="${XDG_CACHE_HOME:-$HOME/.cache}/vantle/completion-sites"
    if [[ ! -s $cache || -n $(find "$cache" -mmin +1 2>/dev/null) ]]; then
        mkdir -p "${cache%/*}" 2>/dev/null || return
        vantle --json sites 2>/dev/null |
            grep -oE '"slug" *: *"([^"\\]|\\.)*"' | sed -E 's/^"slug" *: *"//; s/"$//' >"$cache.$$" &&
            mv -f "$cache.$$" "$cache"
    fi
    cat "$cache" 2>/dev/null
}

# Adds the websites whose slug starts with what is typed to COMPREPLY, each quoted as one word.
# Slugs come from the service, so they stay data: compgen -W would run $(…) and backticks in
# them, and an unquoted reply would be split and globbed.
_vantle_complete_sites()
{
    local cur=$1 line slug quoted
    while IFS= read -r line; do
        # Undo JSON's escapes: \" by hand, the rest (\\ \n \t \uXXXX) as printf's %b reads them.
        line=${line//\\\"/\"}
        printf -v slug '%b' "$line"
        printf -v quoted '%q' "$slug"
        # After a first Tab the line holds the quoted form of a common start.
        [[ $slug == "$cur"* || $quoted == "$cur"* ]] && COMPREPLY+=("$quoted")
    done < <(_vantle_site_names)
}

_vantle()
{
    local cur prev words cword
    _init_completion || return

    local commands="login logout whoami root sites available download status diff push pull resolve discard create remove redownload restore watch log"
    local global="--json --env --yes --verbose --help"

    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --env) ((i++)) ;;
            -*) ;;
            *) command=${words[i]}; break ;;
        esac
    done

    case $prev in
        --env) _filedir; return ;;
        --keep) COMPREPLY=($(compgen -W "local remote" -- "$cur")); return ;;
    esac

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands $global" -- "$cur"))
        return
    fi

    local options=""
    case $command in
        login) options="--no-browser --with-token" ;;
        download) options="--all" ;;
        push) options="--full --force" ;;
        pull) options="--full" ;;
        resolve) options="--keep --all" ;;
        discard) options="--local --remote --all --yes" ;;
        remove) options="--yes" ;;
        diff) options="--exit-code" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options $global" -- "$cur"))
        return
    fi

    case $command in
        root) _filedir -d ;;
        create) _filedir zip ;;
        download | status | diff | push | pull | resolve | discard | remove | redownload | restore)
            # The first word after the command names the website; later ones are its paths.
            local site_given="" j
            for ((j = i + 1; j < cword; j++)); do
                [[ ${words[j]} != -* && ${words[j - 1]} != --keep ]] && site_given=1
            done
            if [[ -z $site_given || $command == download ]]; then
                _vantle_complete_sites "$cur"
            else
                _filedir
            fi
            ;;
    esac
} && complete -F _vantle vantle
