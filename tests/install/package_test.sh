#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Debian packages from the source tree with dpkg-buildpackage, into a folder of
# its own, and checks them (tools/check-package): contents, dependencies, runs of the
# unpacked programs, and lintian when it is installed. JOBS caps the build's jobs.
# usage: package_test.sh BUILD_DIR VERSION CHECK_PACKAGE
set -eu
version=$2
check=$3
src=$(cd "$(dirname "$0")/../.." && pwd)
for tool in dpkg-buildpackage dh dpkg-shlibdeps; do
  command -v "$tool" >/dev/null 2>&1 || { echo "package test skipped: no $tool"; exit 77; }
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The tests are left out of the package build: this is one of them.
DEB_BUILD_OPTIONS=nocheck "$src/tools/build-package" "$src" "$out" >/dev/null
"$check" "$out" "$version"
