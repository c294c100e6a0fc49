// Every file a run will write is checked before the first time step: a missing
// directory, a name that is a directory or a write-protected file is reported in the
// first second of the run, not after hours of modelling when the first trace is written.
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "common.h"
#include "output.h"
#include "output_files.h"

namespace {

// The number the last receiver file of a shot carries: 0 when the whole record fits
// the buffers (one unnumbered file), else the count of numbered files. The per-step
// section writes file k after sample k*rec_ntsam when another sample follows, and the
// driver writes the rest as the next number.
long long lastFileNumber(const ModelGrid &mod, const ReceiverArray &rec)
{
    const long long dec = rec.timeDecimation > 0 ? rec.timeDecimation : 1;
    if (rec.rec_ntsam <= 0 || rec.delaySteps > mod.nt - 1) return 0;
    const long long samples = ((long long)mod.nt - 1 - rec.delaySteps) / dec + 1;
    if (samples <= rec.rec_ntsam) return 0;
    return (samples + rec.rec_ntsam - 1) / rec.rec_ntsam;
}

// The files of one tag over every file number. Numbered files share the directory of
// the first, so only the first is probed by creating a file; a later name is checked
// on its own only when something already stands under it.
void checkNumbered(const char *base, const char *param, long long last, const char *tag, const char *what)
{
    char name[NAME_EXT_BUFSIZE];
    for (long long k = last == 0 ? 0 : 1; k <= last; k++) {
        outputBase(name, base, param, (int)k);
        const std::string file = outputTagged(name, tag);
        struct stat st;
        if (k <= 1 || lstat(file.c_str(), &st) == 0) outputCheck(file.c_str(), what);
    }
}

}  // namespace

void checkOutputs(ModelGrid mod, ReceiverArray rec, SnapshotPlan sna, SourceArray src, ShotTable shot,
                  int verbose)
{
    const long long last = lastFileNumber(mod, rec);
    const bool recorded = rec.receiverCount > 0 && rec.rec_ntsam > 0 && rec.delaySteps <= mod.nt - 1;
    const bool upDown = recorded && rec.rec_type_ud && (mod.ischeme == 1 || mod.ischeme == 2);
    const char *file_rcv = rec.file_rcv ? rec.file_rcv : "recv.su";
    if (recorded)
        for (const auto &f : kRecFiles)
            if (rec.*(f.flag)) checkNumbered(file_rcv, "file_rcv", last, f.tag, "receiver file");
    if (upDown) {
        checkNumbered(file_rcv, "file_rcv", last, kUpTag, "up-going receiver file");
        checkNumbered(file_rcv, "file_rcv", last, kDownTag, "down-going receiver file");
    }
    if (sna.snapCount > 0)
        for (const auto &f : kWindowFiles)
            if (sna.*(f.flag)) outputCheck(outputTagged(sna.file_snap, f.snapTag).c_str(), "snapshot file");
    // beams carry the number of the shot's last receiver file, and only that one
    if (sna.beam) {
        char name[NAME_EXT_BUFSIZE];
        outputBase(name, sna.file_beam, "file_beam", (int)last);
        for (const auto &f : kWindowFiles)
            if (sna.*(f.flag)) outputCheck(outputTagged(name, f.beamTag).c_str(), "beam file");
    }

    // Diagnostics of the verbose levels, all in the working directory (names as their
    // writers form them: writeSrcRecPos, defineSource, the decomposition, the random layout).
    if (verbose > 3) {
        char name[64];
        std::snprintf(name, sizeof name, "SrcPositions%d.txt", src.src_random ? src.sourceCount : shot.nshot);
        outputCheck(name, "position file");
        std::snprintf(name, sizeof name, "RcvPositions%d.txt", rec.receiverCount);
        outputCheck(name, "position file");
        outputCheck("SrcRecPositions.su", "position image");
        outputCheck("src_nwav.su", "diagnostic file");
        if (src.src_random) {
            std::snprintf(name, sizeof name, "srcTimeLengthN=%d.bin", mod.nt);
            outputCheck(name, "diagnostic file");
        }
        if (upDown)
            for (const char *a : {"anglerp.su", "anglervz.su", "anglerp0.su", "anglervz0.su"})
                outputCheck(a, "diagnostic file");
    }
    if (verbose > 2 && src.amplitude > 0.0f) outputCheck("src_ampl.su", "diagnostic file");
}
