#!/usr/bin/env bash
# Runs a test program on an Xvfb display of its own.
set -euo pipefail
program=${1:?test program}; shift
source "$(dirname "$0")/../support/stop_and_remove.sh"
source "$(dirname "$0")/../support/xvfb.sh"
work=$(mktemp -d)
xvfb_pid=""
trap 'stop_and_remove "$work" $xvfb_pid' EXIT
start_xvfb "$work" || { echo "no X server"; exit 1; }
XDG_CONFIG_HOME=$work/config "$program" "$@"
