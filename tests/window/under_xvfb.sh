#!/usr/bin/env bash
# Runs a test program on an Xvfb display of its own.
set -euo pipefail
program=${1:?test program}; shift
source "$(dirname "$0")/../support/stop_and_remove.sh"
work=$(mktemp -d)
Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp >"$work/display" 2>/dev/null &
xvfb=$!
trap 'stop_and_remove "$work" $xvfb' EXIT
for _ in $(seq 300); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || { echo "no X server"; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")
XDG_CONFIG_HOME=$work/config "$program" "$@"
