#!/usr/bin/env bash
# Builds the programs and runs the example job: one acoustic shot through a
# three-layer model with tremora. Usage: ./run_example.sh [output-dir]
set -euo pipefail
cd "$(dirname "$0")"
out=${1:-out/example}
jobs=$(nproc 2>/dev/null || echo 4)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs" --target tremora ondulis make_model
# Threads sleep rather than spin while they wait at the per-step barriers, so the
# example stays quick on a machine that is busy with other work too.
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}
root=$(pwd)
mkdir -p "$out"
cd "$out"
"$root/build/examples/make_model" .
"$root/build/tremora" file_cp=model_cp.su file_den=model_ro.su file_src=wavelet.su \
    ischeme=1 iorder=4 xsrc=750 zsrc=10 \
    xrcv1=0 xrcv2=1500 dxrcv=10 zrcv1=10 dtrcv=0.002 tmod=0.8 \
    rec_type_p=1 rec_type_vz=1 top=1 left=4 right=4 bottom=4 ntaper=40 \
    file_rcv=shot.su verbose=1
echo
echo "Example done. Outputs in $(pwd):"
ls -l shot_rp.su shot_rvz.su
echo "(pressure and vertical particle velocity: 151 traces of 401 samples at 2 ms)"
