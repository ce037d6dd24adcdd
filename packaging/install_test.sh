#!/bin/sh
# Installs the build tree given as $1 into a fresh prefix and runs each
# installed program once, in a fresh directory.
set -eu
build=$1
work=$(mktemp -d -t install_test.XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
  cat "$work/install.log" >&2
  fail "cmake --install"
  exit 1
}

for program in trawl dbfstru trawlmk; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed as a program"
done
[ -f "$prefix/share/trawl/PAGER.COM" ] && [ -x "$prefix/share/trawl/PAGER.COM" ] ||
  fail "share/trawl/PAGER.COM is not installed as a program"
for page in trawl dbfstru trawlmk; do
  [ -f "$prefix/share/man/man1/$page.1" ] || fail "share/man/man1/$page.1 is not installed"
done
[ -f "$prefix/share/doc/trawl/README.md" ] || fail "share/doc/trawl/README.md is not installed"

mkdir "$work/run"
cd "$work/run"

"$prefix/bin/trawlmk" </dev/null >trawlmk.out 2>&1 || fail "trawlmk exited with $?"
printf ' CREATING TRAWL.DBF \n TRAWL.DBF Successfully Created.\n' >trawlmk.expected
cmp -s trawlmk.out trawlmk.expected || fail "trawlmk wrote: $(cat trawlmk.out)"
[ "$(wc -c <TRAWL.DBF)" -eq 198 ] || fail "TRAWL.DBF is not 198 bytes long"

echo TRAWL | "$prefix/bin/dbfstru" >dbfstru.out 2>&1 || fail "dbfstru exited with $?"
cat >dbfstru.expected <<'LISTING'
 DISPLAY THE STRUCTURE OF ANY DBASE3'S FILENAME.DBF
Enter a valid database file name please. ( .dbf extension assumed ) Field  Field Name  Type       Width    Dec
    1  FILENAME    Character     12
    2  KEY_1       Character     12
    3  KEY_2       Character     12
    4  KEY_3       Character     12
    5  KEY_4       Character     12
** Total **                      61
LISTING
cmp -s dbfstru.out dbfstru.expected || fail "dbfstru listed: $(cat dbfstru.out)"

# trawl needs a terminal to run, but not to answer --version; without one
# it says so and ends with 1.
"$prefix/bin/trawl" --version >trawl.out 2>&1 || fail "trawl --version exited with $?"
grep -q '^trawl [0-9]' trawl.out || fail "trawl --version wrote: $(cat trawl.out)"
status=0
"$prefix/bin/trawl" </dev/null >trawl.out 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "trawl without a terminal exited with $status"
grep -q "needs a terminal" trawl.out || fail "trawl without a terminal wrote: $(cat trawl.out)"

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "installed and ran trawl, dbfstru and trawlmk; PAGER.COM, manual pages and README in place"
