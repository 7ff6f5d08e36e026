#!/bin/sh
# The Wine server of the tests' own prefix, $WINEPREFIX, for a test run
# that starts Windows programs under Wine.
#   start [cross]  sets the prefix up, once, before the tests that need it,
#                  and keeps one server for all of them, so that only the
#                  first start pays for Wine's; without "cross" only when
#                  WEAPONS_RUNNER says the tests run programs under Wine
#   stop           ends that server, so that none is left behind
# Each exits 77, for CTest's skipped, when there is nothing to do.
set -u
case "$1" in
start)
    if [ "${2:-}" != cross ] && [ -z "${WEAPONS_RUNNER:-}" ]; then
        exit 77
    fi
    mkdir -p "$WINEPREFIX" || exit 1
    # Its own folder's standard streams, so that CTest does not wait on
    # the server, which outlives this script.
    # Status 2: a server of this prefix runs already (one that a build's
    # test discovery or an earlier run left for a moment), which serves.
    wineserver -p </dev/null >/dev/null 2>&1
    case $? in
    0 | 2) ;;
    *) exit 1 ;;
    esac
    wineboot --init </dev/null >/dev/null 2>&1
    ;;
stop)
    if [ ! -d "$WINEPREFIX" ]; then
        exit 77
    fi
    wineserver -k 2>/dev/null
    exit 0
    ;;
*)
    exit 2
    ;;
esac
