#!/usr/bin/env bash
# Builds the programs and runs the example job: tremora models the reflection
# response of a layered medium and the wavefield of a focal point inside it,
# ondulis retrieves that point's Green's function and focusing functions from
# the reflection response, and the result is compared with the Green's function
# tremora models directly. Usage: ./run_example.sh [output-dir] [--no-pictures]
# (default out/example; the options are those of examples/pipeline.sh)
set -euo pipefail
cd "$(dirname "$0")"
out=out/example
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then out=$1; shift; fi
exec examples/pipeline.sh "$out" "$@"
