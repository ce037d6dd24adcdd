#!/bin/sh
# Installs the build tree given as $1 into a fresh prefix and runs each
# installed program once, in a fresh directory. $2, the source tree, gives
# the demo's records for a search whose viewer is the installed one.
set -eu
build=$1
source=$2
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
[ -f "$prefix/libexec/trawl/PAGER.COM" ] && [ -x "$prefix/libexec/trawl/PAGER.COM" ] ||
  fail "libexec/trawl/PAGER.COM is not installed as a program"
for page in trawl dbfstru trawlmk; do
  [ -f "$prefix/share/man/man1/$page.1" ] || fail "share/man/man1/$page.1 is not installed"
done
for completion in trawl dbfstru trawlmk PAGER.COM; do
  [ -f "$prefix/share/bash-completion/completions/$completion" ] ||
    fail "share/bash-completion/completions/$completion is not installed"
done
for doc in README.md copyright changelog; do
  [ -f "$prefix/share/doc/trawl/$doc" ] || fail "share/doc/trawl/$doc is not installed"
done
# Every link of the README and its guides to a file beside them holds
# where they are installed.
for doc in "$prefix"/share/doc/trawl/README.md "$prefix"/share/doc/trawl/doc/*.md; do
  [ -f "$doc" ] || fail "no guide is installed in share/doc/trawl/doc"
  for target in $(grep -o '](\([^)#:]*\)' "$doc" | sed 's/^](//'); do
    [ -e "$(dirname "$doc")/$target" ] ||
      fail "${doc#"$prefix"/} links to $target, which is not installed"
  done
done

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

# A directory without a PAGER.COM of its own: trawl runs the installed
# viewer, which shows the file the search found.
if command -v tmux >/dev/null 2>&1; then
  mkdir "$work/view"
  cd "$work/view"
  "$prefix/bin/trawlmk" </dev/null >/dev/null
  "$build/tools/trawl_demo_fill" "$source/demo" "$work/view" >/dev/null
  rm -f PAGER.COM
  tmux="tmux -L install-test-$$ -f /dev/null"
  trap '$tmux kill-server 2>/dev/null; rm -rf "$work"' EXIT
  $tmux new-session -d -x 80 -y 25 \
    "export LC_ALL=C.UTF-8; '$prefix/bin/trawl'; echo \$? > '$work/view/exit_code'; sleep 600"
  # Waits up to 15 seconds for a text on the screen.
  shows() {
    tries=0
    until $tmux capture-pane -p -t 0 | grep -q -- "$1"; do
      tries=$((tries + 1))
      [ "$tries" -lt 150 ] || return 1
      sleep 0.1
    done
  }
  shows "1st key word" || fail "trawl showed no prompt: $($tmux capture-pane -p -t 0)"
  $tmux send-keys -t 0 -l DEMO
  $tmux send-keys -t 0 Enter
  shows "2nd key word" || fail "trawl asked for no second key word"
  $tmux send-keys -t 0 -l ABOUT
  $tmux send-keys -t 0 Enter
  shows "3rd key word" || fail "trawl asked for no third key word"
  $tmux send-keys -t 0 Enter
  shows "Total Matches found were" || fail "trawl listed nothing: $($tmux capture-pane -p -t 0)"
  $tmux send-keys -t 0 Enter
  shows "Esc or Q leaves" || fail "the installed viewer did not run: $($tmux capture-pane -p -t 0)"
  shows "ABOUT.TXT" || fail "the viewer shows another file: $($tmux capture-pane -p -t 0)"
  $tmux send-keys -t 0 q
  shows "1st key word" || fail "trawl did not come back from the viewer"
  $tmux send-keys -t 0 Enter
  tries=0
  until [ -s "$work/view/exit_code" ] || [ "$tries" -ge 150 ]; do
    tries=$((tries + 1))
    sleep 0.1
  done
  [ "$(cat "$work/view/exit_code" 2>/dev/null)" = 0 ] || fail "trawl did not end with 0"
fi

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "installed and ran trawl, dbfstru and trawlmk; PAGER.COM, manual pages, completions, README and guides in place"
