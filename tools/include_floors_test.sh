#!/bin/sh
# Fails on every #include that runs from a lower floor to a higher one, as
# the source tree stands in git ($1, its top), unless the allow-list ($2)
# holds the arrow as "FILE -> INCLUDED", still to be removed. It also fails
# on an allowed arrow that is gone, so that the list only ever shrinks.
#
# Floors, each including only those below it: text/ and testing/ 0,
# console/ 1, tablelib/ 2, the programs and the viewer 3 (no program
# includes another, and the viewer stands on console/ and text/ only),
# every other folder 4, which nothing below includes.
set -eu
top=$1
allowed=$2
if ! git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "skipped: $top is not a git checkout"
  exit 77
fi
found=$(mktemp -t include_floors.XXXXXX)
trap 'rm -f "$found"' EXIT

git -C "$top" grep -n '^#include "' -- '*.h' '*.cpp' '*.in' |
sed -E 's#^([^:]+):[0-9]+:\#include "([^"]+)".*#\1 \2#' |
awk '
function folder(path,   p) { split(path, p, "/"); return p[1] }
function floor(path,   f) {
  f = folder(path)
  if (f == "text" || f == "testing") return 0
  if (f == "console") return 1
  if (f == "tablelib") return 2
  if (f == "trawl" || f == "dbfstru" || f == "trawlmk" || f == "pager") return 3
  return 4
}
{
  from = folder($1); to = folder($2)
  if (floor($2) > floor($1) ||
      (from == "pager" && to == "tablelib") ||
      (floor($1) == 3 && floor($2) == 3 && from != to)) print $1 " -> " $2
}' | sort -u >"$found"

status=0
while IFS= read -r arrow; do
  if ! grep -qxF "$arrow" "$allowed"; then
    echo "wrong way: $arrow"
    status=1
  fi
done <"$found"
while IFS= read -r arrow; do
  case $arrow in '' | '#'*) continue ;; esac
  if ! grep -qxF "$arrow" "$found"; then
    echo "allowed but gone, so drop it from $(basename "$allowed"): $arrow"
    status=1
  fi
done <"$allowed"
[ "$status" -ne 0 ] || echo "every include runs down or level, $(grep -c . "$found") allowed"
exit "$status"
