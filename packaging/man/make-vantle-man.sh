#!/usr/bin/env bash
# Writes vantle(1) from the command's own help texts, so the page and `vantle --help` never differ:
# the synopsis, the description, every command with its own help, the options and the exit statuses.
# Usage: make-vantle-man.sh <vantle executable> <release date> <output file>
set -euo pipefail
vantle=$1 date=$2 out=$3

# Text as troff reads it: backslashes and hyphens kept, no line taken for a request.
roff() { sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }

help=$("$vantle" --help)
version=$("$vantle" --version | sed -n '1s/^vantle //p')
section() { sed -n "/^$1:/,/^\$/p" <<<"$help" | sed '1d;/^$/d'; }

{
    printf '.TH VANTLE 1 "%s" "vantle %s" "User Commands"\n' "$date" "$version"
    printf '.SH NAME\nvantle \\- keep local folders in step with websites on Vantle\n'
    printf '.SH SYNOPSIS\n'
    sed -n '1s/^Usage: //p' <<<"$help" | roff | sed 's/^vantle /.B vantle\n/'
    printf '.SH DESCRIPTION\n'
    sed -n '3,/^Commands:/p' <<<"$help" | sed '/^Commands:/d;/^$/d' | roff
    printf '.SH COMMANDS\n'
    while read -r synopsis; do
        name=${synopsis%% *}
        printf '.TP\n.B %s\n' "$(roff <<<"$synopsis")"
        "$vantle" "$name" --help | sed '1,2d;/^$/d' | roff
    done < <(section Commands)
    printf '.SH OPTIONS\n'
    section Options | while read -r option text; do
        # "--env FILE    read …": the option's value belongs to the tag.
        if [[ $text == [A-Z]* ]]; then option="$option ${text%% *}"; text=${text#* }; fi
        printf '.TP\n.B %s\n%s\n' "$(roff <<<"$option")" "$(sed 's/^ *//' <<<"$text" | roff)"
    done
    printf '.SH EXIT STATUS\n'
    sed -n '/^Exit status:/,$p' <<<"$help" | sed 's/^Exit status: //' | roff
    cat <<'ROFF'
.SH FILES
.TP
.I ~/.local/share/Vantle/Vantle Sync/
The database, activity log and the \fIreplaced\fR folder, shared with the desktop application.
.SH ENVIRONMENT
.TP
.B VANTLE_ENV_FILE
A configuration file to read instead of the packaged one; \fB\-\-env\fR \fIFILE\fR does the same.
.SH SEE ALSO
.BR Vantle_Zed_Edor (1)
ROFF
} >"$out"
