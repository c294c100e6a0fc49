// The seven parameter records of tremora. Everything one run knows apart from the
// big grid arrays lives here. getParameters fills them once; afterwards they travel
// by value as read-only copies. Arrays hanging from a record are plain pointers into
// heap blocks allocated by the set-up and kept until the program ends (non-owning
// from the record's point of view, so the records stay trivially copyable).
//
// Text fields point either at a literal default or at a private copy of the
// parameter value, so they stay valid after the parameter table is released.
//
// Units: lengths in metres, times in seconds, frequencies in Hz. Grid indices in
// the position arrays count interior model samples (column 0 = first trace of the
// P-velocity file, row 0 = its first sample); consumers add the loop-bound offsets.
#ifndef TREMORA_MODELLING_H
#define TREMORA_MODELLING_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Edge type codes of BoundaryConditions.
enum { EDGE_FREE = 1, EDGE_PML = 2, EDGE_RIGID = 3, EDGE_TAPER = 4 };

struct ModelGrid {
    int iorder;     // finite-difference order 2, 4 or 6
    int ischeme;    // 1 acoustic, 2 visco-acoustic, 3 elastic, 4 visco-elastic, -1 acoustic with qr blending
    int grid_dir;   // non-zero: signatures reversed in time
    int sh;         // with ischeme 1 and iorder 4: SH kernel
    const char *file_cp, *file_den, *file_cs, *file_qp, *file_qs;  // null when absent
    float dz;       // vertical spacing [m] (d1 of the P-velocity file)
    float dx;       // horizontal spacing [m] (d2 of the P-velocity file)
    float dt;       // modelling time step [s]
    float tmod;     // modelled time span [s]
    int nt;         // number of time steps, NINT(tmod/dt)+1
    float zmin, xmin;          // depth of the first sample, x of the first trace [m]
    float cp_min, cp_max;      // smallest non-zero and largest P velocity [m/s]
    float cs_min, cs_max;      // smallest non-zero and largest S velocity [m/s]
    float ro_min, ro_max;      // smallest and largest density [kg/m^3]
    int nz, nx;                // interior grid: samples per trace, traces
    int paddedNz, paddedNx;    // padded grid; paddedNz is the column stride of every grid array
    int ioXx, ioXz, ieXx, ieXz;  // update range of vx: first x, first z, end x, end z (ends exclusive)
    int ioZx, ioZz, ieZx, ieZz;  // update range of vz
    int ioPx, ioPz, iePx, iePz;  // update range of p, txx and tzz
    int ioTx, ioTz, ieTx, ieTz;  // update range of txz
    float Qp, Qs, fw;          // constant quality factors and their reference frequency
    float qr;                  // blending factor of the ischeme -1 kernel
};

struct ReceiverArray {
    const char *file_rcv;      // base name of the receiver files
    int rec_type_vz, rec_type_vx, rec_type_p, rec_type_txx, rec_type_tzz,
        rec_type_txz, rec_type_pp, rec_type_ss, rec_type_ud;  // 1: record that field
    int receiverCount;         // number of receivers
    int rec_ntsam;             // samples per receiver trace held in memory and written per file
    int delaySteps;            // first recorded time step, NINT(rec_delay/dt)
    int timeDecimation;        // time steps between two recorded samples, NINT(dtrcv/dt)
    int max_nrec;              // total number of receivers laid out
    int *gridZ, *gridX;        // grid row and column of each receiver
    float *posZ, *posX;        // exact depth and x of each receiver relative to zmin, xmin [m]
    int rec_int_p, rec_int_vx, rec_int_vz;  // interpolation modes 0..3
    int scale;                 // 1: scale P traces by sqrt(source-receiver distance)
    int sinkdepth;             // grid points receivers are sunk below the first changed modulus
    int sinkvel;               // sink through the first receiver's modulus layer instead of zero modulus
    float cp, rho;             // P velocity and density at the first receiver's vz point (driver-written)
};

struct SnapshotPlan {
    const char *file_snap, *file_beam;  // base names
    int sna_type_vz, sna_type_vx, sna_type_p, sna_type_txx, sna_type_tzz,
        sna_type_txz, sna_type_pp, sna_type_ss;  // 1: write that field
    int snapCount;             // snapshots per shot; 0 = none
    int delaySteps;            // time step of the first snapshot, NINT(tsnap1/dt)
    int timeDecimation;        // time steps between snapshots, >= 1
    int zDecimation, xDecimation;  // grid rows / columns between window samples, >= 1
    int windowNz, windowNx;    // samples per window trace and traces per window
    int firstZ, lastZ, firstX, lastX;  // interior rows and columns bounding the window, inclusive
    int sna_vxvztime;          // reported half-step of vx/vz in snapshots (report only)
    int beam;                  // 1: accumulate and write beams
    int snapwithbnd;           // 1: snapshots cover the whole padded grid
};

struct WaveletSpec {
    const char *file_src;      // signature file, null when absent
    int nt;                    // samples of each signature at the modelling step
    int ns;                    // samples per trace of the signature file; 0 without a file
    int nx;                    // number of signature rows
    float dt;                  // sample interval of the signatures [s]
    float fileDt;              // sample interval of the signature file [s]
    float fmax;                // maximum frequency of the signatures [Hz]
    int wav_random;            // 1: random band-limited signatures
    int seed;                  // seed of the random draws
    int totalSamples;          // sum of the per-source sample counts
    uint64_t *nsamp;           // per source its sample count, then one last entry with the total
};

struct SourceArray {
    int sourceCount;           // sources injected per shot
    int type;                  // 1 P, 2 Txz, 3 Tzz, 4 Txx, 5 S-potential, 6 Fx, 7 Fz, 8 P-potential
    int src_orient;            // 1 monopole, 2 vertical dipole, 3 horizontal dipole (4, 5 accepted)
    int *gridZ, *gridX;        // absolute grid row/column, or offsets from the shot (single, plane wave)
    int single;                // "single" layout flag
    int plane_wave;            // plane-wave layout flag
    int array;                 // "array" layout flag
    int src_random;            // absolute source positions (random layout, explicit list)
    float *src_tbeg, *src_tend;  // per source: start time and exclusive end time [s]
    int src_multiwav;          // each source uses its own signature row
    float amplitude;           // spread of the random amplitude factors (0 = none)
    int distribution;          // 0 flat, 1 Gaussian
    int src_window;            // number of sources tapered at each end of a source line
    int src_injectionrate;     // 1: signature injected as given, without time integration
    int sinkdepth_src;         // grid points shots are sunk below the first non-zero modulus
    int src_at_rcv;            // multi-trace signature files: positions from receiver (1) or source (0) words
};

struct ShotTable {
    int nshot;                 // number of shots
    int *gridZ, *gridX;        // grid row and column of each shot
};

struct BoundaryConditions {
    int top, bottom, left, right;  // edge type: 1 free, 2 PML, 3 rigid, 4 taper
    float *taperProfileHalf;   // ntaper values exp(-((i+0.5)a)^2), a = tapfact/ntaper
    float *taperProfile;       // ntaper values exp(-(i a)^2)
    float *taperCorner;        // ntaper*ntaper values exp(-(sqrt(j^2+k^2) a)^2), entry j*ntaper+k
    int ntaper;                // width in grid points of every absorbing edge
    int *surface;              // paddedNz+paddedNx entries: free-surface row of each padded column
    int npml;                  // copy of ntaper
    float R;                   // theoretical PML reflection coefficient
    float m;                   // exponent of the PML damping profile
};

static_assert(std::is_trivially_copyable<ModelGrid>::value, "records are plain");
static_assert(std::is_trivially_copyable<ReceiverArray>::value, "records are plain");
static_assert(std::is_trivially_copyable<SnapshotPlan>::value, "records are plain");
static_assert(std::is_trivially_copyable<WaveletSpec>::value, "records are plain");
static_assert(std::is_trivially_copyable<SourceArray>::value, "records are plain");
static_assert(std::is_trivially_copyable<ShotTable>::value, "records are plain");
static_assert(std::is_trivially_copyable<BoundaryConditions>::value, "records are plain");

// Flat layout of every grid array: column order, z fastest, stride paddedNz.
inline int idx(int ix, int iz, int n1) { return ix * n1 + iz; }

// Whether gridX/gridZ of the sources are absolute grid positions (random layout,
// explicit list, multi-trace signature file) rather than offsets from the shot. The
// single and plane-wave layouts hold offsets even when every source has a signature
// row of its own (random signatures of a plane wave), so they stay a line centred on
// the shot. The injection and the set-up's reach check both place sources by this.
inline bool sourcesAtAbsolutePositions(const SourceArray &src)
{
    return src.src_random || (src.src_multiwav && !src.plane_wave && !src.single);
}

// Fills all seven records from the parameters and the model and signature file headers.
int getParameters(ModelGrid *mod, ReceiverArray *rec, SnapshotPlan *sna, WaveletSpec *wav,
                  SourceArray *src, ShotTable *shot, BoundaryConditions *bnd, int verbose);

// Further modelling entry points are declared in the headers of their own folders:
// setup/setup.h, engine/engine.h, output/output.h.

#endif
