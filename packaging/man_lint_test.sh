#!/bin/sh
# Checks the manual pages given as arguments with mandoc's linter, or with
# groff's warnings where mandoc is missing, and that each has the sections
# a user looks for.
set -eu
if command -v mandoc >/dev/null 2>&1; then
  linter=mandoc
elif command -v groff >/dev/null 2>&1; then
  linter=groff
else
  echo "SKIP: neither mandoc nor groff is installed (Debian packages mandoc, groff-base)"
  exit 77
fi
failures=0
for page in "$@"; do
  if [ "$linter" = mandoc ]; then
    status=0
    messages=$(mandoc -T lint -W warning "$page" 2>&1) || status=$?
    [ "$status" -eq 0 ] || messages="$messages
mandoc exited with $status"
  else
    # groff reports problems as warnings and still exits 0.
    messages=$(groff -ww -z -man "$page" 2>&1) || true
  fi
  if [ -n "$messages" ]; then
    echo "FAIL: $linter on $page:" >&2
    echo "$messages" >&2
    failures=$((failures + 1))
  fi
  for section in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" EXAMPLES; do
    grep -Eq "^\.SH \"?$section\"?\$" "$page" || {
      echo "FAIL: $page has no section $section" >&2
      failures=$((failures + 1))
    }
  done
done
[ "$failures" -eq 0 ] || exit 1
echo "$# manual pages pass $linter"
