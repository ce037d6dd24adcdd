#!/bin/sh
# Builds the Debian package from the build tree given as $1, in a fresh
# directory, and checks its fields and its contents list.
set -eu
build=$1
for tool in dpkg-deb dpkg-shlibdeps cpack; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (dpkg-deb: package dpkg; dpkg-shlibdeps: dpkg-dev)"
    exit 77
  fi
done
work=$(mktemp -d -t package_test.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
}
set -- "$work"/*.deb
if [ "$#" -ne 1 ] || [ ! -f "$1" ]; then
  echo "FAIL: cpack made no single .deb in $work: $*" >&2
  exit 1
fi
deb=$1

for field in Package Version Maintainer Description Depends; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the package has no $field field"
done
[ "$(dpkg-deb -f "$deb" Package)" = trawl ] || fail "the package is not named trawl"
# Library dependencies found by dpkg-shlibdeps; the C library is always one.
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "Depends names no libc6"

dpkg-deb -c "$deb" | awk '{ print $NF }' >"$work/contents"
for file in bin/trawl bin/dbfstru bin/trawlmk libexec/trawl/PAGER.COM \
  share/man/man1/trawl.1.gz share/man/man1/dbfstru.1.gz share/man/man1/trawlmk.1.gz \
  share/doc/trawl/README.md share/doc/trawl/copyright share/doc/trawl/changelog.gz \
  share/doc/trawl/doc/trawl.md share/doc/trawl/doc/images/peers.svg \
  share/bash-completion/completions/trawl share/bash-completion/completions/dbfstru \
  share/bash-completion/completions/trawlmk share/bash-completion/completions/PAGER.COM; do
  grep -qx "\./usr/$file" "$work/contents" || fail "the package lacks /usr/$file"
done

# The changelog's latest entry is the packaged version: a new version
# needs its entry.
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -x "$deb" "$work/files"
entry=$(gzip -dc "$work/files/usr/share/doc/trawl/changelog.gz" 2>/dev/null | head -n 1) || :
case $entry in
  "trawl ($version) "*) ;;
  *) fail "the changelog's latest entry is \"$entry\", not one for version $version" ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "contents:" >&2
  cat "$work/contents" >&2
  exit 1
fi
echo "built $(basename "$deb") with the programs, the viewer, the manual pages, the README," \
  "the copyright file and the changelog"
