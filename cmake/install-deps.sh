#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail
# man-db renders the manual page in its test; mandoc makes docs/manual.md from it; jq is in the
# README's examples, which a test runs.
packages=(cmake ninja-build g++ pkg-config libicu-dev libgtest-dev libgmock-dev libsqlite3-dev binutils libblocksruntime-dev clang
          man-db mandoc python3 jq "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run as root, or install them with apt-get)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q "${missing[@]}"
