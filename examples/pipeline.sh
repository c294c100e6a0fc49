#!/usr/bin/env bash
# End-to-end example: tremora models the data of a layered medium, ondulis
# retrieves the Green's function of a focal point from them, and the result is
# compared with the Green's function that tremora models directly.
#
# Usage: examples/pipeline.sh OUTPUT-DIR [--ci] [--no-pictures] [--tremora PATH --ondulis PATH --layered-model PATH]
#   --ci         the small model of the CI test (the default is the main example job)
#   --no-pictures  no comparison.png and traces.png (they need python3-matplotlib)
#   --tremora, --ondulis, --layered-model
#                use these programs instead of building the project in build/
# Threads: OMP_NUM_THREADS (default: the number of cores, at most 4).
set -euo pipefail

usage() { sed -n '6,11p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 1; }
fail() { echo "pipeline: $*" >&2; exit 1; }

[ $# -ge 1 ] || usage
out=$1; shift
case "$out" in -*) usage ;; esac
size=main pictures=yes tremora= ondulis= layered=
while [ $# -gt 0 ]; do
    case "$1" in
        --ci) size=ci ;;
        --no-pictures) pictures=no ;;
        --tremora) [ $# -ge 2 ] || usage; tremora=$2; shift ;;
        --ondulis) [ $# -ge 2 ] || usage; ondulis=$2; shift ;;
        --layered-model) [ $# -ge 2 ] || usage; layered=$2; shift ;;
        *) echo "pipeline: unknown option '$1'" >&2; usage ;;
    esac
    shift
done

root=$(cd "$(dirname "$0")/.." && pwd)
python=/usr/bin/python3
[ -x "$python" ] || fail "$python is needed (with python3-numpy)"
"$python" -c "import numpy" 2>/dev/null || fail "python3-numpy is needed: sudo apt-get install python3-numpy"
# Asked before the minute of modelling, not after it.
if [ $pictures = yes ] && ! "$python" -c "import matplotlib" 2>/dev/null; then
    fail "the pictures need python3-matplotlib: sudo apt-get install python3-matplotlib, or run with --no-pictures"
fi
tools="$root/examples/pipeline_tools.py"

if [ -z "$tremora$ondulis$layered" ]; then
    echo "pipeline: building tremora, ondulis and layered_model in $root/build"
    jobs=$(nproc 2>/dev/null || echo 4)
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$root/build" -j "$jobs" --target tremora ondulis layered_model >/dev/null
    tremora=$root/build/tremora ondulis=$root/build/ondulis layered=$root/build/examples/layered_model
fi
for p in "$tremora" "$ondulis" "$layered"; do
    [ -n "$p" ] && [ -x "$p" ] || fail "program '$p' not found (give all of --tremora, --ondulis, --layered-model)"
done
abspath() { case "$1" in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
tremora=$(abspath "$tremora") ondulis=$(abspath "$ondulis") layered=$(abspath "$layered")

# The medium: horizontal layers of one velocity with density contrasts, so
# every event is an image source and no head wave precedes the direct arrival.
# Sources and receivers lie at zacq; the focal point below two interfaces.
c=2000 zacq=20 zfoc=450
if [ "$size" = ci ]; then
    zint=200,350,550 ro=1000,2500,1200,2800
    width=2400 depth=700 aperture=600 tmod=1.2 tmax=0.9
else
    zint=200,350,550,700 ro=1000,2500,1200,2800,1600
    width=3200 depth=850 aperture=800 tmod=1.4 tmax=1.1
fi
dx=5 dt=0.0005 dtrcv=0.002 drcv=10 ntaper=40
xfoc=$(awk "BEGIN{print $width/2}")
x0=$(awk "BEGIN{print $xfoc-$aperture}") x1=$(awk "BEGIN{print $xfoc+$aperture}")
nx=$(awk "BEGIN{print int($width/$dx+0.5)+1}") nz=$(awk "BEGIN{print int($depth/$dx+0.5)+1}")
layers="--z $zint --cp $c --ro $ro"
# Bands: R is deconvolved to a flat band wider than that of the direct
# arrival, so repeated applications of R leave the focusing functions' band alone.
src_band=0.5,3,50,70 r_band=1,3,50,60 g_band=3,6,35,45 window=0.03 taper=0.01

if [ -z "${OMP_NUM_THREADS:-}" ]; then
    n=$(nproc 2>/dev/null || echo 2); [ "$n" -gt 4 ] && n=4
    export OMP_NUM_THREADS=$n
fi
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}

mkdir -p "$out/logs" || fail "cannot create $out"
cd "$out"
# Pictures of an earlier run would pass for this one's if this one fails or makes none.
rm -f comparison.png traces.png
run() {  # run NAME PROGRAM ARGS...: output in logs/NAME.log, its tail on failure
    local name=$1; shift
    if ! "$@" </dev/null >"logs/$name.log" 2>&1; then
        tail -n 20 "logs/$name.log" >&2
        fail "step '$name' failed (log: $PWD/logs/$name.log)"
    fi
}

echo "pipeline: layered model ${width} m x ${depth} m, interfaces at $zint m, densities $ro, c=$c m/s"
run model "$layered" nx="$nx" nz="$nz" dx=$dx z=$zint cp=$c ro=$ro file_cp=model_cp.su file_den=model_ro.su
run model_top "$layered" nx="$nx" nz="$nz" dx=$dx cp=$c ro=${ro%%,*} file_cp=top_cp.su file_den=top_ro.su
run wavelet "$python" "$tools" wavelet --out wavelet.su --dt $dt --ns 401 --t0 0.06 --band $src_band

common="file_src=wavelet.su ischeme=1 iorder=4 tmod=$tmod dtrcv=$dtrcv fmax=60
        top=2 bottom=2 left=2 right=2 ntaper=$ntaper rec_type_p=1 rec_type_vz=0
        xrcv1=0 xrcv2=$width dxrcv=$drcv zrcv1=$zacq zrcv2=$zacq"
echo "pipeline: tremora: a wide shot at x=$xfoc m, the same through the top layer alone, a shot from the focal point ($xfoc, $zfoc) m"
# shellcheck disable=SC2086
run tremora_shot "$tremora" file_cp=model_cp.su file_den=model_ro.su $common xsrc=$xfoc zsrc=$zacq file_rcv=shot.su
# shellcheck disable=SC2086
run tremora_top "$tremora" file_cp=top_cp.su file_den=top_ro.su $common xsrc=$xfoc zsrc=$zacq file_rcv=direct.su
# shellcheck disable=SC2086
run tremora_focal "$tremora" file_cp=model_cp.su file_den=model_ro.su $common xsrc=$xfoc zsrc=$zfoc file_rcv=focal.su

echo "pipeline: reflection response for shots from x=$x0 to $x1 m every $drcv m; direct arrival and reference G"
# shellcheck disable=SC2086
run reflection "$python" "$tools" reflection $layers --shot shot_rp.su --direct direct_rp.su \
    --wavelet wavelet.su --band $r_band --zsrc $zacq --x0 "$x0" --x1 "$x1" --dx $drcv --out R.su
# shellcheck disable=SC2086
run focal "$python" "$tools" focal $layers --shot focal_rp.su --wavelet wavelet.su --band $g_band \
    --xfoc "$xfoc" --zfoc $zfoc --zrcv $zacq --window $window --taper $taper --x0 "$x0" --x1 "$x1" \
    --out-ref G_reference.su --out-direct G_direct.su

# The time axis is padded to twice the record so the negative times of the
# focusing functions do not wrap onto the coda.
ns=$(awk "BEGIN{print int($tmod/$dtrcv+0.5)+1}")
cat > ondulis.par <<EOF
file_shot=R.su file_tinv=G_direct.su
file_green=G.su file_gmin=Gmin.su file_gplus=Gplus.su
file_f1plus=f1plus.su file_f1min=f1min.su file_f2=f2.su
niter=10 fmin=0 fmax=60 pad=$ns above=0 shift=12 smooth=5 verbose=1
EOF
echo "pipeline: ondulis par=ondulis.par"
run ondulis "$ondulis" par=ondulis.par

cat > compare.args <<EOF
$layers --xfoc $xfoc --zfoc $zfoc --zrcv $zacq --window $window --taper $taper --tmax $tmax
EOF
pictures_args=
[ $pictures = yes ] && pictures_args="--picture comparison.png --traces-picture traces.png"
# shellcheck disable=SC2046,SC2086
"$python" "$tools" compare --retrieved G.su --reference G_reference.su $(cat compare.args) $pictures_args \
    || fail "comparison failed"
echo
echo "pipeline: done. Outputs in $PWD:"
echo "  R.su               reflection response (direct wave removed, band-limited impulse), one gather per receiver"
echo "  G_direct.su        direct arrival from the focal point (ondulis' file_tinv)"
echo "  G.su Gmin.su Gplus.su  retrieved Green's function and its up- and down-going parts"
echo "  f1plus.su f1min.su f2.su  focusing functions"
echo "  G_reference.su     Green's function modelled by tremora from the focal point"
echo "  logs/              what every step printed"
if [ $pictures = yes ]; then
    echo "Pictures of the retrieved against the reference G:"
    echo "  $PWD/comparison.png  both and their difference, one colour scale"
    echo "  $PWD/traces.png      five traces of both overlaid"
else
    echo "No pictures (--no-pictures)."
fi
