#!/bin/sh
# Runs the examples of the README and of the guides in doc/ ($1, the top of
# the source), with the built programs ($2) first on PATH, so that an
# example that stops working fails the tests.
#
# An example is a fenced block whose info string is `sh`. The blocks of one
# Markdown file run in order, each in its own bash with -e and pipefail, as
# a reader types them into one shell: each starts in the directory where
# the one before it ended (at first a scratch directory made for the file),
# so a later block may use what an earlier one made. A block fenced as `output` right after an example holds
# what the example must print on standard output, exactly. Every other block
# (screens, indented text, `text`) is shown and not run.
set -eu
top=$1
bin=$(cd "$2" && pwd)
command -v bash >/dev/null 2>&1 || { echo "skipped: no bash"; exit 77; }

work=$(mktemp -d -t doc_examples.XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0
examples=0

for doc in "$top"/README.md "$top"/doc/*.md; do
  [ -f "$doc" ] || continue
  name=${doc#"$top"/}
  blocks="$work/blocks"
  rm -rf "$blocks"
  mkdir "$blocks"
  # Each block to blocks/N.sh or blocks/N.out, with its first line in N.line.
  awk -v dir="$blocks" '
    !inside && /^```/ {
      info = substr($0, 4); sub(/[ \t].*/, "", info)
      if (info == "sh") { n++; file = dir "/" n ".sh"; print NR + 1 > (dir "/" n ".line") }
      else if (info == "output" && last == n && n > 0 && !(n in out)) { out[n] = 1; file = dir "/" n ".out" }
      else file = ""
      if (file != "") printf "" > file
      inside = 1; next
    }
    inside && /^```[ \t]*$/ { inside = 0; if (file != "") close(file); last = (file ~ /\.sh$/) ? n : -1; next }
    inside { if (file != "") print >> file; next }
    /[^ \t]/ { last = -1 }
  ' "$doc"
  [ -n "$(ls "$blocks")" ] || continue
  scratch="$work/scratch/$name"
  mkdir -p "$scratch"
  cwd="$work/cwd"
  printf '%s\n' "$scratch" >"$cwd"
  n=1
  while [ -f "$blocks/$n.sh" ]; do
    examples=$((examples + 1))
    line=$(cat "$blocks/$n.line")
    got="$work/got"
    if ! env -u TRAWL_VIEWER PATH="$bin:$PATH" HOME="$scratch" LC_ALL=C.UTF-8 TERM=dumb \
        EDITOR=cat bash -e -o pipefail -c 'cd "$(cat "$1")" && trap "pwd >\"$1\"" EXIT && . "$2"' \
        example "$cwd" "$blocks/$n.sh" </dev/null >"$got" 2>"$work/err"; then
      echo "FAILED: $name:$line: the example ends with an error"
      sed 's/^/  | /' "$blocks/$n.sh"
      echo "  standard output:"; sed 's/^/  > /' "$got"
      echo "  standard error:"; sed 's/^/  > /' "$work/err"
      failed=$((failed + 1))
    elif [ -f "$blocks/$n.out" ] && ! cmp -s "$blocks/$n.out" "$got"; then
      echo "FAILED: $name:$line: the example prints other output than the guide shows"
      diff -u "$blocks/$n.out" "$got" | sed 's/^/  /' || :
      failed=$((failed + 1))
    fi
    n=$((n + 1))
  done
done

if [ "$examples" -eq 0 ]; then
  echo "FAILED: no example found under $top"
  exit 1
fi
echo "$examples examples run, $failed failed"
[ "$failed" -eq 0 ]
