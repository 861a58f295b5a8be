#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build into a staging prefix, checks that every file is in its place, and
# runs the installed programs from there on the installed sample album.
# usage: install_test.sh BUILD_DIR VERSION
set -eu
build=$1
version=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

cmake --install "$build" --prefix "$stage" >/dev/null
fail() { echo "install test: $*"; exit 1; }

for file in bin/kv38 bin/kv38-cli share/applications/kv38.desktop \
            share/icons/hicolor/scalable/apps/kv38.svg share/man/man1/kv38.1 \
            share/man/man1/kv38-cli.1 share/doc/kv38/examples/photo.txt \
            share/doc/kv38/examples/beach.jpg share/doc/kv38/LICENSE \
            share/metainfo/org.example.kv38.metainfo.xml; do
  [ -f "$stage/$file" ] || fail "$file is missing"
done

if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$stage/share/applications/kv38.desktop" || fail "desktop entry invalid"
fi
if command -v appstreamcli >/dev/null 2>&1; then
  appstreamcli validate-tree --no-net "$stage" >/dev/null 2>&1 ||
    fail "metainfo invalid: $(appstreamcli validate-tree --no-net "$stage" 2>&1)"
fi
if command -v man >/dev/null 2>&1; then
  for page in kv38 kv38-cli; do
    warnings=$(MANWIDTH=80 man --warnings -l "$stage/share/man/man1/$page.1" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page.1: $warnings"
    text=$(MANWIDTH=80 man -l "$stage/share/man/man1/$page.1" 2>/dev/null)
    for section in OPTIONS ENVIRONMENT FILES EXAMPLES; do
      echo "$text" | grep -q "^$section\$" || fail "$page.1 has no $section section"
    done
    echo "$text" | grep -q -- "--folder" || fail "$page.1 does not document --folder"
    # The footer's middle is the release date.
    echo "$text" | tail -n 1 | grep -Eq " [0-9]{4}-[0-9]{2}-[0-9]{2} " ||
      fail "$page.1 has no release date"
    echo "$text" | grep -q "/share/doc/kv38/examples" ||
      fail "$page.1 does not name the installed sample album"
  done
  MANWIDTH=80 man -l "$stage/share/man/man1/kv38-cli.1" 2>/dev/null | grep -q "EXIT STATUS" ||
    fail "kv38-cli.1 has no exit status"
fi

[ "$("$stage/bin/kv38-cli" --version)" = "kv38-cli $version" ] || fail "kv38-cli --version"
[ "$("$stage/bin/kv38" --version)" = "kv38 $version" ] || fail "kv38 --version"

cp -r "$stage/share/doc/kv38/examples" "$stage/album"
"$stage/bin/kv38-cli" --folder "$stage/album" || fail "the sample run failed"
grep -q '<img src="beach.jpg" width=320>' "$stage/album/photo.htm" || fail "sample page wrong"
echo "installed and ran from $stage"
