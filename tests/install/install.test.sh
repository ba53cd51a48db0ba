#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop and a terminal will meet:
# a valid desktop entry and AppStream file, icons, programs that run from the prefix alone,
# man pages that render, and a bash completion that offers the commands.
# Usage: install.test.sh <build dir>
set -euo pipefail
build=$(readlink -f "$1")
prefix=$(mktemp -d "${TMPDIR:-/tmp}/vantle-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
# Not a leak test: a sanitizer build's leak report must not change the exit status of --help.
export ASAN_OPTIONS=detect_leaks=0
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
pass() { printf 'PASS: %s\n' "$*"; }

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
libdir=${libdir:-lib}

entry=$prefix/share/applications/com.vantle.Sync.desktop
if out=$(desktop-file-validate "$entry" 2>&1) && ! grep -q 'error:' <<<"$out"; then pass "desktop entry"; else fail "desktop entry: $out"; fi
grep -q '^MimeType=.*x-scheme-handler/vantleapp;' "$entry" && grep -q '^Name=Vantle Sync$' "$entry" ||
    fail "the desktop entry names Vantle Sync and handles vantleapp: links"

if out=$(appstreamcli validate --no-net "$prefix/share/metainfo/com.vantle.Sync.metainfo.xml" 2>&1); then
    pass "AppStream metadata"
else
    fail "AppStream metadata: $out"
fi

for icon in scalable/apps/com.vantle.Sync.svg 48x48/apps/com.vantle.Sync.png 256x256/apps/com.vantle.Sync.png; do
    [ -s "$prefix/share/icons/hicolor/$icon" ] || fail "icon $icon"
done

[ -e "$prefix/bin/vantle-devserver" ] && fail "the reference server is installed only when asked for"

version=$("$prefix/bin/vantle" --version)
if [[ $version =~ ^vantle\ [0-9]+\.[0-9]+\.[0-9]+\ \(build\ [0-9]+\)$ ]]; then pass "vantle --version: $version"; else fail "vantle --version: $version"; fi
"$prefix/bin/vantle" --help | grep -q '^Commands:' && pass "vantle --help" || fail "vantle --help"

# Nothing installed points back into the build: runpaths lead into the prefix only.
for elf in "$prefix/bin/Vantle_Zed_Edor" "$prefix/bin/vantle" "$prefix/$libdir/vantle-sync/"libApp.so*; do
    runpath=$(readelf -d "$elf" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
    case $runpath in
        *"$build"* | *"$(dirname "$build")"*) fail "$(basename "$elf") keeps a build path: $runpath" ;;
    esac
done
app_lib=$(ldd "$prefix/bin/Vantle_Zed_Edor" | sed -n 's/.*libApp\.so[^ ]* => \([^ ]*\).*/\1/p')
case $app_lib in
    "$prefix"/*) pass "the app finds its library in the prefix" ;;
    *) fail "the app's library resolves to '$app_lib'" ;;
esac

for page in vantle Vantle_Zed_Edor; do
    file=$prefix/share/man/man1/$page.1.gz
    if rendered=$(MANWIDTH=80 man -l "$file" 2>&1) && grep -q 'SYNOPSIS\|USAGE\|Usage' <<<"$rendered"; then
        pass "man $page"
    else
        fail "man $page: $rendered"
    fi
done
MANWIDTH=80 man -l "$prefix/share/man/man1/vantle.1.gz" 2>/dev/null | grep -q 'push SITE' || fail "vantle(1) lists the commands"

# The bash completion offers every command that --help lists.
commands=$("$prefix/bin/vantle" --help | sed -n '/^Commands:/,/^$/p' | sed -n 's/^  \([a-z]*\).*/\1/p' | sort | tr '\n' ' ')
offered=$(PATH="$prefix/bin:$PATH" bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    COMP_WORDS=(vantle "") COMP_CWORD=1 COMP_LINE="vantle " COMP_POINT=7
    _vantle vantle "" vantle
    printf "%s\n" "${COMPREPLY[@]}" | grep -v "^--" | sort | tr "\n" " "
' bash "$prefix/share/bash-completion/completions/vantle")
if [ "$offered" = "$commands" ]; then pass "bash completion offers the commands"; else fail "bash completion offers '$offered', --help lists '$commands'"; fi

[ "$failures" -eq 0 ]
