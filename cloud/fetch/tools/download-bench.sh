#!/bin/bash
# Download rate of `cloudcmd download` beside `cloudtool download` and curl:
# the cloud client's benchmark, which times cloudcmd whenever it is built.
# Not run by CTest.
# usage: cloud/fetch/tools/download-bench.sh [BUILD_DIR]
exec "$(dirname "$0")/../../client/tools/download-bench.sh" "$@"
