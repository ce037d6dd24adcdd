#!/bin/sh
# real_tables_test.sh REAL_TABLES DBFSTRU EXPECTED CACHE debian|npm
#
# dbfstru --check over the tables of the GIS packages of one source that
# REAL_TABLES fetches into CACHE: each table must exit 1 exactly when it
# has damage (2 only when it cannot be read, saying so), and what is found
# in each must be what EXPECTED records for that source's packages.
# Skipped (77), saying why, where the source cannot be reached.
set -eu
real_tables=$1
dbfstru=$2
expected=$3
cache=$4
source=$5

list=$(mktemp -t real_tables.XXXXXX)
report=$(mktemp -t real_tables.XXXXXX)
recorded=$(mktemp -t real_tables.XXXXXX)
dirs=$(mktemp -t real_tables.XXXXXX)
trap 'rm -f "$list" "$report" "$recorded" "$dirs"' EXIT

status=0
sh "$real_tables" --only "$source" "$cache" >"$list" || status=$?
if [ "$status" -eq 2 ]; then
  case $source in
    npm) echo "skipped: the tables could not be fetched from the npm registry (see above)" ;;
    *) echo "skipped: the tables could not be fetched from the package archive (see above)" ;;
  esac
  exit 77
fi
[ "$status" -eq 0 ] || exit "$status"

# What EXPECTED records for the tables of this source's packages, so that
# one missing from the fetched set shows as well as one found anew.
sh "$real_tables" --only "$source" --packages >"$dirs"
awk 'NR == FNR { dirs[$0 "/"]; next }
  {
    line = $0
    sub(/^dbfstru: /, "", line)
    for (d in dirs)
      if (index(line, d) == 1) { print; next }
  }' "$dirs" "$expected" >"$recorded"

failed=0
cd "$cache/tables"
while IFS= read -r table; do
  code=0
  found=$("$dbfstru" --check -- "$table" 2>&1) || code=$?
  printf '%s\n' "$found" >>"$report"
  echo "$table: exit $code" >>"$report"
  damaged=1
  printf '%s\n' "$found" | grep -qF "$table: damage: " || damaged=0
  if [ "$code" -eq 2 ]; then
    # A table that cannot be read says why, and nothing else.
    if [ "$found" != "${found#"dbfstru: $table: "}" ] && [ "$(printf '%s\n' "$found" | wc -l)" -eq 1 ]; then
      continue
    fi
    echo "$table: exit 2 without saying why it cannot be read"
    failed=1
  elif [ "$code" -ne "$damaged" ]; then
    if [ "$damaged" -eq 1 ]; then
      echo "$table: damage found, but exit $code"
    else
      echo "$table: no damage found, but exit $code"
    fi
    failed=1
  fi
done <"$list"

if ! diff -u "$recorded" "$report"; then
  echo "the findings differ from those recorded in $expected"
  failed=1
fi
tables=$(wc -l <"$list")
damaged=$(grep -c ': exit 1$' "$report" || :)
unread=$(grep -c ': exit 2$' "$report" || :)
echo "$tables tables checked, $damaged with damage, $unread that cannot be read"
exit "$failed"
