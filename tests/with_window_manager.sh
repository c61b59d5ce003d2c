#!/bin/sh
# Runs a command on the X server of DISPLAY (under xvfb-run) with openbox managing its windows, as
# a desktop does: windows get frames and the focus, and keys go to the active one.
set -eu
ready=$(mktemp -u)
openbox --sm-disable --startup "touch $ready" &
manager=$!
waited=0
while [ ! -e "$ready" ] && [ "$waited" -lt 200 ]; do
    sleep 0.05
    waited=$((waited + 1))
done
rm -f "$ready"
status=0
"$@" || status=$?
kill "$manager"
wait "$manager" 2>/dev/null || true
exit "$status"
