#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build into a staging prefix and checks kv38-photos and its man page there,
# and that the installed program runs a whole publish on the installed sample album.
# usage: install_test.sh BUILD_DIR VERSION
set -eu
build=$1
version=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

cmake --install "$build" --prefix "$stage" >/dev/null
fail() { echo "kv38-photos install test: $*"; exit 1; }

for file in bin/kv38-photos share/man/man1/kv38-photos.1 \
            share/bash-completion/completions/kv38-photos; do
  [ -f "$stage/$file" ] || fail "$file is missing"
done
[ "$("$stage/bin/kv38-photos" --version)" = "kv38-photos $version" ] || fail "--version"
if command -v man >/dev/null 2>&1; then
  warnings=$(MANWIDTH=80 man --warnings -l "$stage/share/man/man1/kv38-photos.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page warnings: $warnings"
  MANWIDTH=80 man -l "$stage/share/man/man1/kv38-photos.1" 2>/dev/null | grep -q "EXIT STATUS" ||
    fail "man page has no EXIT STATUS"
fi

album=$(find "$stage/share/doc" -name photo.txt -path '*examples*' | head -n 1)
[ -n "$album" ] || fail "no sample album installed"
"$stage/bin/kv38-photos" publish --folder "$(dirname "$album")" "$stage/web" ||
  fail "publishing the sample album failed"
[ -f "$stage/web/photo.htm" ] && [ -f "$stage/web/320x213/beach.jpg" ] || fail "nothing published"
