// Snapshot, beam and position writers on hand-made wavefields. The files are read
// back by the independent Python reader (check_recording.py), which knows the fill
// pattern of the fields and where each field's node sits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "common.h"
#include "output.h"

namespace {

// Calls the output writers with fields whose values encode their own position, then hands the
// resulting files to an external script and expects status 0. A TempDir makes a fresh directory
// current, so the relative file names in the plans land there, and the check has to run before it
// goes out of scope. Fields, grid and edges share one padded size and taper width. The failure
// test needs no directory, because its file cannot be opened.
const int NZP = 30, NXP = 40;

// Field value at padded (ix, iz): distinct per field, position and time.
float fill(int field, int ix, int iz, int it) { return (float)(field * 100000 + ix * 100 + iz) * (1.0f + 0.01f * it) * (field % 2 ? 1.0f : -1.0f); }

// Call at() before handing the arrays to a writer; until then they are zero. Depth varies fastest.
// For example tzz at ix = 2, iz = 5, it = 100 is 300205 * 2 = 600410.
struct Fields {
    std::vector<float> vx, vz, tzz, txx, txz;
    Fields() : vx(NZP * NXP), vz(NZP * NXP), tzz(NZP * NXP), txx(NZP * NXP), txz(NZP * NXP) {}
    void at(int it)
    {
        for (int ix = 0; ix < NXP; ix++)
            for (int iz = 0; iz < NZP; iz++) {
                size_t e = (size_t)ix * NZP + iz;
                vx[e] = fill(1, ix, iz, it);
                vz[e] = fill(2, ix, iz, it);
                tzz[e] = fill(3, ix, iz, it);
                txx[e] = fill(4, ix, iz, it);
                txz[e] = fill(5, ix, iz, it);
            }
    }
};

ModelGrid grid()
{
    ModelGrid m = {};
    m.paddedNz = NZP;
    m.paddedNx = NXP;
    m.nz = 20;
    m.nx = 28;
    m.dx = m.dz = 5.0f;
    m.dt = 0.001f;
    m.xmin = 100.0f;
    m.zmin = 10.0f;
    m.ioPx = 2;  // left taper of 5 + halo
    m.ioPz = 2;
    // Gives 8: five taper columns plus one beyond ioPx. The vertical start adds nothing because
    // the top edge is free.
    m.ioXx = m.ioPx + 5 + 1;
    m.ioXz = m.ioPz + 0;
    m.ischeme = 3;
    return m;
}

BoundaryConditions edges()
{
    BoundaryConditions b = {};
    b.top = EDGE_FREE;
    b.left = b.right = b.bottom = EDGE_TAPER;
    // Must agree with the 5 added to ioXx in grid().
    b.ntaper = 5;
    return b;
}

void setArgs()
{
    // Static so that the vector outlives this call.
    static const char *argv[] = {"test_output", nullptr};
    initargs(1, const_cast<char **>(argv));
}

// Changes the working directory of the whole process, so only one should be alive at a time.
struct TempDir {
    std::string path, old;
    TempDir()
    {
        // A writable array, because mkdtemp replaces the six X characters in place.
        char t[] = "/tmp/tremora_rec_XXXXXX";
        path = mkdtemp(t);
        char buf[4096];
        old = getcwd(buf, sizeof buf);
        EXPECT_EQ(chdir(path.c_str()), 0);
    }
    ~TempDir()
    {
        // Returns to the old directory before deleting this one, so the process is not left in a
        // removed directory.
        EXPECT_EQ(chdir(old.c_str()), 0);
        std::string cmd = "rm -rf '" + path + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
};

int check(const std::string &dir, const std::string &which)
{
    std::string cmd = std::string(PYTHON3) + " " + CHECK_SCRIPT + " " + which + " '" + dir + "'";
    // The raw status is 0 only if the command could be started and the script exited with 0.
    return std::system(cmd.c_str());
}

TEST(Snapshots, TimingWindowAndAppendingAcrossShots)
{
    setArgs();
    TempDir tmp;
    ModelGrid mod = grid();
    BoundaryConditions bnd = edges();
    SnapshotPlan sna = {};
    sna.file_snap = "snap.su";
    sna.sna_type_vx = sna.sna_type_vz = sna.sna_type_p = sna.sna_type_txz = 1;
    sna.sna_type_pp = sna.sna_type_ss = 1;
    // Count 3, delay 100 and spacing 100 ask for steps 100, 200 and 300. The loop also offers
    // earlier, intermediate and later steps, which should produce nothing.
    sna.snapCount = 3;
    sna.delaySteps = 100;
    sna.timeDecimation = 100;
    // The window sizes must match the ranges: (20 - 2) / 3 + 1 = 7 columns and (15 - 1) / 2 + 1 =
    // 8 rows.
    sna.firstX = 2; sna.lastX = 20; sna.xDecimation = 3; sna.windowNx = 7;
    sna.firstZ = 1; sna.lastZ = 15; sna.zDecimation = 2; sna.windowNz = 8;
    Fields f;
    // Both shots use the same file name, so the second has to add to the file and not replace it.
    for (int shot = 0; shot < 2; shot++)
        for (int it = 0; it <= 450; it += 50) {
            f.at(it);
            writeSnapTimes(mod, sna, bnd, 7 + shot, 3, it, f.vx.data(), f.vz.data(), f.tzz.data(),
                           f.txx.data(), f.txz.data(), 0);
        }
    EXPECT_EQ(check(tmp.path, "snapshots"), 0);
}

TEST(Snapshots, WholeGridWithBorder)
{
    setArgs();
    TempDir tmp;
    ModelGrid mod = grid();
    BoundaryConditions bnd = edges();
    SnapshotPlan sna = {};
    sna.file_snap = "full.su";
    sna.sna_type_vz = sna.sna_type_p = sna.sna_type_pp = sna.sna_type_ss = 1;
    sna.snapCount = 1;
    sna.timeDecimation = 1;
    // The window members stay zero here, since the whole padded grid is requested.
    sna.snapwithbnd = 1;
    sna.xDecimation = sna.zDecimation = 1;
    Fields f;
    f.at(0);
    writeSnapTimes(mod, sna, bnd, 0, 0, 0, f.vx.data(), f.vz.data(), f.tzz.data(), f.txx.data(),
                   f.txz.data(), 0);
    EXPECT_EQ(check(tmp.path, "snapwithbnd"), 0);
}

TEST(Beams, SumOfAbsoluteValuesOverStepsAndShots)
{
    setArgs();
    TempDir tmp;
    ModelGrid mod = grid();
    BoundaryConditions bnd = edges();
    SnapshotPlan sna = {};
    sna.file_beam = "beam.su";
    sna.beam = 1;
    sna.sna_type_vx = sna.sna_type_p = sna.sna_type_txz = sna.sna_type_pp = sna.sna_type_ss = 1;
    sna.firstX = 10; sna.lastX = 24; sna.xDecimation = 2; sna.windowNx = 8;
    sna.firstZ = 0; sna.lastZ = 9; sna.zDecimation = 1; sna.windowNz = 10;
    const size_t nb = (size_t)sna.windowNx * sna.windowNz;
    // The sums start at zero and are declared outside the shot loop; this test does not clear them
    // between shots. Each holds 8 * 10 = 80 values.
    std::vector<float> bvx(nb), bvz(nb), btxx(nb), btzz(nb), btxz(nb), bp(nb), bpp(nb), bss(nb);
    Fields f;
    for (int shot = 0; shot < 2; shot++) {
        for (int it = 0; it < 4; it++) {
            f.at(it);
            getBeamTimes(mod, sna, bnd, f.vx.data(), f.vz.data(), f.tzz.data(), f.txx.data(), f.txz.data(),
                         bvx.data(), bvz.data(), btxx.data(), btzz.data(), btxz.data(), bp.data(),
                         bpp.data(), bss.data());
        }
        writeBeams(mod, sna, 4, 2, shot, 0, bvx.data(), bvz.data(), btxx.data(), btzz.data(),
                   btxz.data(), bp.data(), bpp.data(), bss.data(), 0);
    }
    EXPECT_EQ(check(tmp.path, "beams"), 0);
}

TEST(PositionFiles, LinesAndClippedMarks)
{
    setArgs();
    TempDir tmp;
    ModelGrid mod = {};
    mod.nx = 100;
    mod.nz = 40;
    mod.dx = mod.dz = 5.0f;
    int sgx[1] = {50}, sgz[1] = {10};
    // The z array comes before the x array; both are int arrays, so swapping them would still
    // compile.
    ShotTable shot = {1, sgz, sgx};
    SourceArray src = {};
    src.sourceCount = 1;
    // The second receiver shares the shot's node, and the last lies at column 150, outside the 100
    // columns of the model.
    int rgx[4] = {0, 50, 99, 150}, rgz[4] = {5, 10, 39, 3};
    // The first position, 12.5, differs from its grid index times dx, which is 0, so a writer
    // using the wrong source would be noticed.
    float rpx[4] = {12.5f, 250.0f, 495.0f, 750.0f}, rpz[4] = {25.0f, 50.0f, 195.0f, 15.0f};
    ReceiverArray rec = {};
    rec.receiverCount = 4;
    rec.gridX = rgx; rec.gridZ = rgz; rec.posX = rpx; rec.posZ = rpz;
    rec.rec_int_vx = 3;
    writeSrcRecPos(&mod, &rec, &src, &shot);
    EXPECT_EQ(check(tmp.path, "positions"), 0);
}

TEST(RecordingDeathTest, UnwritableSnapshotFileEndsTheRun)
{
    setArgs();
    ModelGrid mod = grid();
    BoundaryConditions bnd = edges();
    SnapshotPlan sna = {};
    sna.file_snap = "/nonexistent-dir/snap.su";
    sna.sna_type_p = 1;
    sna.snapCount = 1;
    sna.timeDecimation = 1;
    sna.firstX = 0; sna.lastX = 3; sna.xDecimation = 1; sna.windowNx = 4;
    sna.firstZ = 0; sna.lastZ = 3; sna.zDecimation = 1; sna.windowNz = 4;
    Fields f;
    // The expected message contains the name actually opened, with _sp inserted before the
    // extension.
    EXPECT_EXIT(writeSnapTimes(mod, sna, bnd, 0, 0, 0, f.vx.data(), f.vz.data(), f.tzz.data(),
                               f.txx.data(), f.txz.data(), 0),
                ::testing::ExitedWithCode(1), "nonexistent-dir/snap_sp.su");
}

}  // namespace
