#!/bin/sh
# Fails on every #include that runs from a lower floor to a higher one, as
# the source tree stands ($1, its top), unless the allow-list ($2)
# holds the arrow as "FILE -> INCLUDED", still to be removed. It also fails
# on an allowed arrow that is gone, so that the list only ever shrinks.
#
# Floors, each including only those below it: text/ 0, console/ 1,
# tablelib/ 2, the programs and the viewer 3 (no program includes another,
# and the viewer stands on console/ and text/ only), every other folder 4,
# which nothing below includes. A file of testing/, the tests' support,
# stands on the highest floor it includes, at most tablelib/'s, so that a
# test includes only the parts of it that its own floor may.
#
# Outside a git checkout (a source archive) the files are those of the
# folders the build adds, each with its CMakeLists.txt, so that no build
# folder inside the tree is read.
set -eu
top=$1
allowed=$2
found=$(mktemp -t include_floors.XXXXXX)
trap 'rm -f "$found"' EXIT

# Every quoted include as "FILE:LINE:#include ...", FILE from the top.
includes() {
  if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$top" grep -n '^#include "' -- '*.h' '*.cpp' '*.in'
    return
  fi
  (
    cd "$top"
    for folder in */; do
      [ -f "${folder}CMakeLists.txt" ] || continue
      find "${folder%/}" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.in' \) \
        -exec grep -Hn '^#include "' {} + || true
    done
  )
}

includes |
sed -E 's#^([^:]+):[0-9]+:\#include "([^"]+)".*#\1 \2#' |
awk '
function folder(path,   p) { split(path, p, "/"); return p[1] }
function floor(path,   f) {
  f = folder(path)
  if (f == "testing") return (path in part) ? part[path] : 0
  if (f == "text") return 0
  if (f == "console") return 1
  if (f == "tablelib") return 2
  if (f == "trawl" || f == "dbfstru" || f == "trawlmk" || f == "pager") return 3
  return 4
}
{ from[NR] = $1; to[NR] = $2 }
END {
  # The floors of testing/ files, through the testing/ files they include.
  do {
    changed = 0
    for (i = 1; i <= NR; ++i) {
      if (folder(from[i]) != "testing" || floor(to[i]) <= floor(from[i])) continue
      part[from[i]] = floor(to[i])
      changed = 1
    }
  } while (changed)
  for (i = 1; i <= NR; ++i) {
    a = folder(from[i]); b = folder(to[i])
    if (floor(to[i]) > floor(from[i]) || (a == "testing" && floor(to[i]) > 2) ||
        (a == "pager" && b == "tablelib") ||
        (floor(from[i]) == 3 && floor(to[i]) == 3 && a != b)) print from[i] " -> " to[i]
  }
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
if [ "$status" -eq 0 ]; then
  still_allowed=$(grep -c . "$found" || true)
  if [ "$still_allowed" -eq 0 ]; then
    echo "every include runs down or level"
  else
    echo "every include runs down or level, $still_allowed allowed"
  fi
fi
exit "$status"
