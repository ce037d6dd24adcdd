#!/bin/sh
# The include check ($1) on a tree that is no git checkout, as a source
# archive is: it reads the files of the folders the build adds and finds
# an include that runs up.
set -eu
check=$1
tree=$(mktemp -d -t include_floors_tree.XXXXXX)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/text" "$tree/console"
touch "$tree/text/CMakeLists.txt" "$tree/console/CMakeLists.txt" "$tree/allowed"
printf '#include "text/utf8.h"\n' >"$tree/console/screen.cpp"
printf '#pragma once\n' >"$tree/text/utf8.h"

if ! out=$(sh "$check" "$tree" "$tree/allowed"); then
  echo "a tree whose includes run down failed: $out"
  exit 1
fi
printf '#include "console/screen.h"\n' >>"$tree/text/utf8.h"
if out=$(sh "$check" "$tree" "$tree/allowed"); then
  echo "an include that runs up passed: $out"
  exit 1
fi
if [ "$out" != "wrong way: text/utf8.h -> console/screen.h" ]; then
  echo "unexpected report: $out"
  exit 1
fi
echo "outside git the check reads the source folders and finds what runs up"
