#!/usr/bin/env bash
# The domains of the core (its first-level folders) include one another without a circle:
# each can be read, tested and changed knowing only the domains below it. A circle is printed
# with the includes that close it, so the fix starts from the right file.
set -euo pipefail
core=${1:?usage: core-domains.test.sh <src/core folder>}
cd "$core"

edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
# "from to file" for every include of another domain's header.
while IFS= read -r -d '' file; do
  from=${file#./}
  from=${from%%/*}
  sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"core/\([^/"]*\)/.*|\1|p' "$file" | sort -u |
    while read -r to; do
      [ "$to" = "$from" ] || printf '%s %s %s\n' "$from" "$to" "${file#./}"
    done
done < <(find . -mindepth 2 -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.mm' \) -print0) > "$edges"

loops=$(cut -d' ' -f1,2 "$edges" | sort -u | tsort 2>&1 >/dev/null | sed -n 's/^tsort: \([^ :]*\)$/\1/p' || true)
if [ -n "$loops" ]; then
  echo "The core's domains include one another in a circle; the domains on it:"
  echo "$loops" | sort -u | sed 's/^/  /'
  echo "Their includes of one another:"
  members=$(echo "$loops" | sort -u | tr '\n' ' ')
  while read -r from to file; do
    case " $members " in *" $from "*) ;; *) continue ;; esac
    case " $members " in *" $to "*) echo "  $from -> $to ($file)" ;; esac
  done < "$edges"
  exit 1
fi
echo "$(cut -d' ' -f1 "$edges" | sort -u | wc -l) domains, $(cut -d' ' -f1,2 "$edges" | sort -u | wc -l) dependencies between them, no circle"
