#!/bin/sh
# real_tables_test.sh REAL_TABLES DBFSTRU EXPECTED CACHE
#
# dbfstru --check over the tables of Debian's GIS packages that
# REAL_TABLES fetches into CACHE: each table must exit 1 exactly when it
# has damage, and what is found in each must be what EXPECTED records.
# Skipped (77), saying why, where the package archive cannot be reached.
set -eu
real_tables=$1
dbfstru=$2
expected=$3
cache=$4

list=$(mktemp -t real_tables.XXXXXX)
report=$(mktemp -t real_tables.XXXXXX)
trap 'rm -f "$list" "$report"' EXIT

status=0
sh "$real_tables" "$cache" >"$list" || status=$?
if [ "$status" -eq 2 ]; then
  echo "skipped: the tables could not be fetched from the package archive (see above)"
  exit 77
fi
[ "$status" -eq 0 ] || exit "$status"

failed=0
cd "$cache/tables"
while IFS= read -r table; do
  code=0
  found=$("$dbfstru" --check -- "$table") || code=$?
  printf '%s\n' "$found" >>"$report"
  echo "$table: exit $code" >>"$report"
  damaged=1
  printf '%s\n' "$found" | grep -qF "$table: damage: " || damaged=0
  if [ "$code" -ne "$damaged" ]; then
    if [ "$damaged" -eq 1 ]; then
      echo "$table: damage found, but exit $code"
    else
      echo "$table: no damage found, but exit $code"
    fi
    failed=1
  fi
done <"$list"

if ! diff -u "$expected" "$report"; then
  echo "the findings differ from those recorded in $expected"
  failed=1
fi
tables=$(wc -l <"$list")
damaged=$(grep -c ': exit 1$' "$report" || :)
echo "$tables tables checked, $damaged with damage"
exit "$failed"
