#!/usr/bin/env bash
# An install into a temporary prefix, staged through DESTDIR as a packager does, then used as a
# newcomer would: the watcher from bin/ (its own plug-in found), its manual page through man, and
# a C program built against the installed stand-ins by pkg-config and by the CMake package, which
# receives an event. Usage: install_test.sh BUILD_FOLDER [SANITIZE_FLAGS]
set -euo pipefail
build=$1
sanitize=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The suites watch through inotify, which every process may use.
export FSEVENTS_BACKEND=${FSEVENTS_BACKEND:-inotify} FSEVENTS_STORE=off
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$work/stage" cmake --install "$build" --prefix /opt/fsw >/dev/null
root="$work/stage/opt/fsw"
libdir=$(dirname "$(find "$root" -name libCoreServices.so -print -quit)")
[ -n "$libdir" ] || fail "no libCoreServices.so installed"

for file in bin/fsevents-watch share/man/man1/fsevents-watch.1 include/fsevents-standins/CoreServices/FSEvents.h \
            include/fsevents-standins/CoreFoundation/CoreFoundation.h include/fsevents-standins/Foundation/Foundation.h \
            include/fsevents-standins/Availability.h include/fsevents-standins/dispatch/dispatch.h; do
  [ -e "$root/$file" ] || fail "$file is not installed"
done
[ ! -e "$root/include/fsevents-standins/standin" ] || fail "the stand-ins' private headers were installed"
for library in CoreFoundation CoreServices Foundation; do
  soname=$(readelf -d "$libdir/lib$library.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$library.so.1" ] || fail "lib$library.so has soname '$soname'"
  [ -e "$libdir/$soname" ] || fail "$soname is not installed"
  [ -e "$libdir/pkgconfig/$library.pc" ] || fail "$library.pc is not installed"
done
[ -e "$libdir/cmake/FSEventsStandIns/FSEventsStandInsConfig.cmake" ] || fail "no CMake package config"

# man finds the page under the prefix, and renders it without a warning.
[ "$(MANPATH="$root/share/man" man -w fsevents-watch)" = "$root/share/man/man1/fsevents-watch.1" ] ||
  fail "man does not find fsevents-watch(1) under the prefix"
warnings=$(MANPATH="$root/share/man" MANWIDTH=80 man --warnings fsevents-watch 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man warns: $warnings"

# The installed watcher loads the installed plug-in, without any library path set.
"$root/bin/fsevents-watch" --help | grep -qF "$root/lib" || fail "the installed watcher does not name its own plug-in"
watched="$work/watched"
mkdir "$watched"
( for _ in $(seq 100); do touch "$watched/by-the-watcher"; sleep 0.1; done ) &
writer=$!
record=$("$root/bin/fsevents-watch" --count 1 --timeout 20 "$watched") || true
kill "$writer" 2>/dev/null || true
wait "$writer" 2>/dev/null || true
[[ $record == *" $watched/by-the-watcher" ]] || fail "the installed watcher printed '$record'"

# A C program, by pkg-config alone.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Werror $sanitize -o "$work/client" "$here/client.c" $(pkg-config --cflags --libs CoreServices)
rm -f "$watched"/*
LD_LIBRARY_PATH="$libdir" "$work/client" "$watched" | grep -qx received ||
  fail "the pkg-config client received no event"

# The same program through the CMake package.
cmake -S "$here" -B "$work/cmake-client" -G Ninja -DCMAKE_PREFIX_PATH="$root" -DCMAKE_C_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitize" >/dev/null
cmake --build "$work/cmake-client" >/dev/null
rm -f "$watched"/*
LD_LIBRARY_PATH="$libdir" "$work/cmake-client/client" "$watched" | grep -qx received ||
  fail "the CMake package's client received no event"
echo "installed, found and used"
