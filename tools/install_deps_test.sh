#!/bin/sh
# Runs install-deps (given as $1) against stand-ins for dpkg-query, apt-get
# and id: it asks apt-get for exactly what is missing, and neither a user
# who is not root nor an archive out of reach makes it fail.
set -eu
script=$1
sh=$(command -v sh)
work=$(mktemp -d -t install_deps_test.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The stand-ins keep their state in $STUB_DIR: "installed" holds the
# installed packages on one line, "asked" what apt-get was asked to install,
# and "down" makes the archive unreachable. They use shell builtins only, as
# the script runs with nothing else on its search path.
mkdir "$work/stubs"
cat >"$work/stubs/dpkg-query" <<'EOF'
#!/bin/sh
# dpkg-query -W -f=FORMAT PACKAGE
read -r installed <"$STUB_DIR/installed" || :
case " $installed " in
  *" $3 "*) printf 'install ok installed' ;;
  *) echo "dpkg-query: no packages found matching $3" >&2; exit 1 ;;
esac
EOF
cat >"$work/stubs/apt-get" <<'EOF'
#!/bin/sh
[ -e "$STUB_DIR/down" ] && { echo "E: could not connect" >&2; exit 100; }
command=""
packages=""
while [ $# -gt 0 ]; do
  case $1 in
    -o) shift ;;
    -*) ;;
    *) if [ -z "$command" ]; then command=$1; else packages="$packages $1"; fi ;;
  esac
  shift
done
if [ "$command" = install ]; then
  echo "${packages# }" >"$STUB_DIR/asked"
  read -r installed <"$STUB_DIR/installed" || :
  echo "$installed$packages" >"$STUB_DIR/installed"
fi
EOF
cat >"$work/stubs/id" <<'EOF'
#!/bin/sh
echo "$STUB_UID"
EOF
chmod +x "$work/stubs/"*

# name | uid | installed ("-": no dpkg-query) | archive | groups | exit code |
# text standard error holds ("": none) | what apt-get is asked to install
n=0
while IFS='|' read -r name uid installed archive groups rc text asked; do
  n=$((n + 1))
  dir=$work/case$n
  mkdir -p "$dir/bin"
  for stub in id apt-get dpkg-query; do
    [ "$stub" = dpkg-query ] && [ "$installed" = - ] && continue
    ln -s "$work/stubs/$stub" "$dir/bin/$stub"
  done
  echo "$installed" >"$dir/installed"
  [ "$archive" = up ] || : >"$dir/down"
  status=0
  # shellcheck disable=SC2086
  STUB_DIR=$dir STUB_UID=$uid PATH=$dir/bin "$sh" "$script" $groups \
    >"$dir/out" 2>"$dir/err" || status=$?
  [ "$status" -eq "$rc" ] || fail "$name: exit code $status, not $rc"
  if [ -z "$text" ]; then
    [ ! -s "$dir/err" ] || fail "$name: said $(cat "$dir/err")"
  else
    grep -qF -- "$text" "$dir/err" || fail "$name: said $(cat "$dir/err"), not \"$text\""
  fi
  got=$(cat "$dir/asked" 2>/dev/null || :)
  [ "$got" = "$asked" ] || fail "$name: apt-get was asked for \"$got\", not \"$asked\""
done <<'CASES'
all there|0|cmake make g++ pkgconf libpcre2-dev|up|build|0||
installs only the missing|0|cmake make g++ pkgconf libpcre2-dev libgtest-dev libgmock-dev python3-dbf python3-dbfread shapelib dbview dpkg-dev groff-base unicode-data|up|build test|0|installing: tmux|tmux
the peers group|0|cmake make g++ pkgconf libpcre2-dev dbview|up|build peers|0|installing: hyperfine python3-dbfread gdal-bin time|hyperfine python3-dbfread gdal-bin time
a group twice asks once|0|cmake make pkgconf libpcre2-dev|up|build build|0|installing: g++|g++
not root|1000|cmake make pkgconf libpcre2-dev|up|build|0|missing packages: g++ (as root: apt-get install g++)|
archive out of reach|0|cmake make g++ pkgconf libpcre2-dev|down|build fuzz|0|could not install: clang-14 libclang-rt-14-dev|
not Debian|0|-|up|package|0|not a Debian system; install the equivalents of: dpkg-dev lintian|
unknown group|0|cmake|up|build tests|2|no group 'tests'|
no group|0|cmake|up||2|usage: tools/install-deps GROUP...|
CASES

[ "$failures" -eq 0 ] || exit 1
echo "install-deps passed $n cases"
