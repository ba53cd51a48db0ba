#!/usr/bin/env bash
# The completions of bash, zsh and fish complete website names from `vantle --json sites` as
# plain data: a hostile list runs nothing, and each name comes back as one word holding exactly
# the name. The program here is a stand-in that prints such a list: a real download refuses
# most of these names as folder names, but the completions must stay safe whatever it prints.
# Usage: completions.test.sh <folder of the completion files>
set -euo pipefail
completions=$(readlink -f "$1")
here=$(dirname "$(readlink -f "$0")")
work=$(mktemp -d "${TMPDIR:-/tmp}/vantle-completions.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
pass() { printf 'PASS: %s\n' "$*"; }

# Each name as it is, then as JSON writes it between its quotes.
names=(
    '$(cd;touch${IFS}PWNED-dollar)' '$(cd;touch${IFS}PWNED-dollar)'
    '`cd;touch PWNED-backtick`' '`cd;touch PWNED-backtick`'
    'x;cd;touch PWNED-semicolon' 'x;cd;touch PWNED-semicolon'
    "it's" "it's"
    'say "hi"' 'say \"hi\"'
    $'line one\nline two' 'line one\nline two'
    'two words' 'two words'
    '*' '*'
    '$HOME' '$HOME'
    'back\slash' 'back\\slash'
    'co:lon' 'co:lon'
    'alpha' 'alpha'
)
mkdir -p "$work/bin" "$work/home" "$work/cwd"
touch "$work/cwd/what-a-glob-would-find"
{
    printf '{\n    "sites": [\n'
    for ((i = 0; i < ${#names[@]}; i += 2)); do
        # A title that looks like a slug must not be taken for one.
        printf '        {\n            "slug": "%s",\n            "title": "x\\", \\"slug\\": \\"not-a-slug"\n        }%s\n' \
            "${names[i + 1]}" "$([ $((i + 2)) -lt ${#names[@]} ] && echo ,)"
    done
    printf '    ]\n}\n'
} >"$work/sites.json"
printf '#!/bin/sh\n[ "$*" = "--json sites" ] && exec cat %q\nexit 2\n' "$work/sites.json" >"$work/bin/vantle"
chmod +x "$work/bin/vantle"
export HOME=$work/home XDG_CACHE_HOME=$work/home/.cache PATH=$work/bin:$PATH

# bash_names <typed>: the replies go on the command line as they are, so each must read back
# as one word; printed as the command receives them, NUL-separated.
bash_names() {
    local reply
    cd "$work/cwd" && bash -c '
        source /usr/share/bash-completion/bash_completion
        source "$1"
        COMP_WORDS=(vantle status "$2") COMP_CWORD=2 COMP_LINE="vantle status $2" COMP_POINT=${#COMP_LINE}
        _vantle vantle "$2" status
        printf "%s\0" "${COMPREPLY[@]}"
    ' bash "$completions/vantle.bash" "$1" >"$work/replies"
    while IFS= read -r -d '' reply; do
        bash -c 'eval "set -- $1"; [ $# -eq 1 ] && printf "%s\0" "$1"' bash "$reply" ||
            printf 'not one word: %s\0' "$reply"
    done <"$work/replies"
}

# zsh_names <typed>: the words zsh's completion offers.
zsh_names() {
    (cd "$work/cwd" && zsh -f "$here/zsh-complete.zsh" "$completions" "$1" "$work/zsh-words") ||
        printf 'zsh did not finish the completion\0'
    [ ! -e "$work/zsh-words" ] || cat "$work/zsh-words"
}

# fish_names <typed>: the replies as fish inserts them (escaped), read back with its own unescaping.
fish_names() {
    local line
    (cd "$work/cwd" && fish --no-config -c 'source $argv[1]; complete --escape -C "vantle status $argv[2]"' \
        "$completions/vantle.fish" "$1") >"$work/replies"
    while IFS= read -r line; do
        fish --no-config -c 'printf "%s\0" (string unescape -- $argv[1] | string collect)' "${line%%$'\t'*}"
    done <"$work/replies"
}

# expected <prefix>: the names that start with it.
expected() {
    for ((i = 0; i < ${#names[@]}; i += 2)); do
        [[ ${names[i]} == "$1"* ]] && printf '%s\0' "${names[i]}"
    done
    return 0
}

# What is typed after `vantle status `, and the start of the names it stands for.
typed=('' 'two' '\$\(')
prefixes=('' 'two' '$(')
for shell in bash zsh fish; do
    for ((t = 0; t < ${#typed[@]}; t++)); do
        "${shell}_names" "${typed[t]}" | sort -z >"$work/got"
        expected "${prefixes[t]}" | sort -z >"$work/expected"
        ran=$(find "$work" -name 'PWNED*')
        if [ -n "$ran" ]; then
            fail "$shell ran code from a name while completing '${typed[t]}': $ran"
            find "$work" -name 'PWNED*' -delete
        fi
        if cmp -s "$work/got" "$work/expected"; then
            pass "$shell completes '${typed[t]}' with the names as they are"
        else
            fail "$shell completes '${typed[t]}' with [$(tr '\0' '|' <"$work/got")], not [$(tr '\0' '|' <"$work/expected")]"
        fi
        rm -rf "$XDG_CACHE_HOME"
    done
done

[ "$failures" -eq 0 ]
