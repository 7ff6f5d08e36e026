#!/bin/sh
# The end-to-end tests against the Windows build, under Wine, for the
# Windows release's test step. They are Linux programs: built in the
# native build of the same sources (the default preset), then pointed at
# the Windows programs by the mingw-e2e test preset. Run from the source
# folder.
set -e
cmake --preset default >/dev/null
cmake --build --preset default
exec ctest --preset mingw-e2e
