#!/bin/sh
# Builds the Debian package from this build into a folder of its own, then unpacks it into
# a staging folder and runs kv38-cli from there.
# usage: package_test.sh BUILD_DIR VERSION CHECK_PACKAGE
set -eu
build=$1
version=$2
check=$3
command -v dpkg-shlibdeps >/dev/null 2>&1 || { echo "package test skipped: no dpkg-dev"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >/dev/null
deb=$(ls "$out"/kv38_"$version"_*.deb)
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || { echo "Depends lacks Qt Widgets"; exit 1; }
"$check" "$deb" "$version"
