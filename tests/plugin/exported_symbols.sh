#!/bin/sh
# The plug-in library must export REALPluginMain and nothing else.
set -eu
symbols=$(nm -D --defined-only "$1" | awk '{ print $NF }' | sort)
if [ "$symbols" != "REALPluginMain" ]; then
  echo "exported symbols of $1:" >&2
  echo "$symbols" >&2
  exit 1
fi
