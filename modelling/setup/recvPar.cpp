// Receiver geometry: circle or ellipse, rcv_txt file, explicit list and linear arrays,
// stored in that order.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "setup_internal.h"
#include "setup_sources.h"

namespace {

// Ends the run through verr on failure, so callers need no null test. A count of zero is raised to
// one, which gives an empty receiver set a valid pointer as well. The memory comes from calloc, so
// whoever releases it must use free.
template <typename T> T *allocZeroed(long long n, const char *what)
{
    if (n < 1) n = 1;
    T *p = static_cast<T *>(calloc((size_t)n, sizeof(T)));
    if (!p) verr("out of memory allocating %lld entries for %s", n, what);
    return p;
}

// Holds a pair as written in the receiver file, in absolute model coordinates; recvPar subtracts
// the model origin later.
struct Point { float x, z; };

// More receivers than any run can sample, and the longest line a receiver file may
// hold: two numbers and a comment fit many times over.
const long long kMaxReceivers = 100000000LL;
const size_t kMaxLineBytes = 4096;

// Reads the receivers of rcv_txt: one "x z" pair per line, in metres. A line that does
// not give two finite numbers is skipped with a warning and not counted, so a stray
// header or blank line cannot put a receiver at an undefined position. The file is
// read once, so a pipe works as well; what it may hold is bounded (line length, line
// count) and a file that is not text is refused, so neither an endless line nor an
// endless stream of lines can exhaust the memory or keep the run reading.
std::vector<Point> readReceiverText(const char *name)
{
    FILE *fp = fopen(name, "r");
    if (!fp) verr("cannot open the receiver file rcv_txt=%s (%s)", name, strerror(errno));
    std::vector<Point> pts;
    std::string line;
    long long lineNo = 0;
    int c;
    bool pending = false;
    // Closes one line: parses it, clears the buffer and advances the counter. Skipped lines are
    // counted too, so the line numbers in the messages match the file and a stream of blank lines
    // also reaches the limit.
    auto finish = [&]() {
        // Tested before sscanf, which stops at a NUL byte and would silently ignore the rest of
        // the line.
        if (line.find('\0') != std::string::npos)
            verr("rcv_txt=%s: line %lld (counted from 0) holds a NUL byte; the receiver file must be text, one \"x z\" "
                 "pair per line", name, lineNo);
        float x, z;
        // Text after the second number is ignored, so "10 20 note" gives a receiver. "10,20"
        // yields one number and is skipped. The isfinite tests are needed because %e also accepts
        // "nan" and "inf".
        if (sscanf(line.c_str(), "%e %e", &x, &z) == 2 && std::isfinite(x) && std::isfinite(z))
            pts.push_back({x, z});
        else
            vwarn("Receiver Text File: Can not parse coordinates on line %lld.", lineNo);
        line.clear();
        lineNo++;
        if (lineNo > kMaxReceivers)
            verr("rcv_txt=%s holds more than %lld lines; that is more receivers than the set-up can "
                 "hold", name, kMaxReceivers);
    };
    // c is an int so that EOF stays distinct from every byte value.
    while ((c = fgetc(fp)) != EOF) {
        if (c == '\n') { finish(); pending = false; continue; }
        // Tested before the byte is appended, so the buffer never grows past kMaxLineBytes; the
        // newline itself does not count.
        if (line.size() >= kMaxLineBytes)
            verr("rcv_txt=%s: line %lld (counted from 0) is longer than %zu bytes; a receiver line holds two numbers, "
                 "x and z", name, lineNo, kMaxLineBytes);
        line.push_back((char)c);
        pending = true;
    }
    // fgetc returns EOF for a read error as well as for the end of the file. Without this test a
    // partly read file would pass as a complete one.
    if (ferror(fp)) verr("read error on the receiver file rcv_txt=%s (%s)", name, strerror(errno));
    // Handles a last line that has no newline. When the file ends in a newline, pending is false
    // and no warning is given for an empty line after it.
    if (pending) finish();
    fclose(fp);
    return pts;
}

// Ends the run when the grid point of receiver i lies outside the model, so gridX and gridZ must
// be set first. The rounded point is tested, not the position: with nx=101 and dx=10, a receiver
// 1004 m from the origin rounds to column 100 and passes, while one at 1006 m rounds to column 101
// and is refused. Positions are stored relative to the origin, hence the added xmin and zmin in
// the message.
void checkInside(const ReceiverArray *rec, int i, int nx, int nz, float xmin, float zmin, const char *what)
{
    if (rec->gridX[i] < 0 || rec->gridX[i] >= nx || rec->gridZ[i] < 0 || rec->gridZ[i] >= nz)
        verr("receiver %d (%s) at x=%g z=%g falls on grid point ix=%d iz=%d outside the model "
             "(ix 0..%d, iz 0..%d)", i, what, xmin + rec->posX[i], zmin + rec->posZ[i],
             rec->gridX[i], rec->gridZ[i], nx - 1, nz - 1);
}

} // namespace

// Works in two passes: it first reads and counts every layout, then allocates the four arrays once
// and fills them with the running index k. Each fill section must therefore store exactly as many
// receivers as were counted for it. Positions are stored relative to (xmin, zmin). The arrays are
// left in rec for the caller, and bad input ends the run rather than giving an error return.
int recvPar(ReceiverArray *rec, float xmin, float zmin, float dx, float dz, int nx, int nz)
{
    int verbose = 0;
    getparint1("verbose", &verbose);
    // Coordinates of the last grid point, which is nx-1 cells from the first: xmin=0, dx=10 and
    // nx=101 give xmax=1000.
    const float xmax = xmin + (nx - 1) * dx, zmax = zmin + (nz - 1) * dz;
    const float rdx = 1.0f / dx, rdz = 1.0f / dz;

    // ---- Counting ----
    float rrcv = 0.0f, arcv = 0.0f, dphi = 2.0f, oxrcv = 0.0f, ozrcv = 0.0f;
    int ncirc = 0;
    const bool circle = getparfloat1("rrcv", &rrcv) > 0;
    // Set before arcv is read, so that an absent arcv leaves both radii equal. The presence of
    // arcv, not its value, selects the equal-arc walk further down, and arcv without rrcv places
    // no receivers.
    arcv = rrcv;
    const bool ellipse = getparfloat1("arcv", &arcv) > 0;
    getparfloat1("dphi", &dphi);
    getparfloat1("oxrcv", &oxrcv);
    getparfloat1("ozrcv", &ozrcv);
    if (circle) {
        // Written as a negated comparison so that a NaN is refused too.
        if (!(dphi > 0.0f)) verr("dphi=%g: the angle between receivers on the circle must be positive", dphi);
        double nc = (1.0 / (double)dphi) * 360.0;
        // Bounds the value while it is still a double, before it is converted to int. The default
        // dphi=2 gives 180 receivers; dphi=7 gives 51.4, rounded to 51, which leaves a wider gap
        // of 10 degrees at the closing end.
        if (nc > 1e8) verr("dphi=%g gives %g receivers on the circle; choose a larger dphi", dphi, nc);
        ncirc = NINT(nc);
        if (verbose) vmess("Total number of receivers on a circle: %d", ncirc);
    }

    std::vector<Point> text;
    const char *rcv_txt = nullptr;
    if (getparstring("rcv_txt", &rcv_txt)) {
        text = readReceiverText(rcv_txt);
        if (verbose) vmess("Number of receivers in rcv_txt file: %d", (int)text.size());
    }
    const int ntext = (int)text.size();

    const int nxa = countparval("xrcva"), nza = countparval("zrcva");
    if (nxa != nza) verr("Number of receivers in array xrcva (%d), zrcva(%d) are not equal", nxa, nza);
    if (verbose && nxa) vmess("Total number of array receivers: %d", nxa);

    const int cx1 = countparval("xrcv1"), cx2 = countparval("xrcv2");
    const int cz1 = countparval("zrcv1"), cz2 = countparval("zrcv2");
    int nlin = cx1;
    // The default array stands in only when no other layout is asked for: an rcv_txt
    // without a usable line means no receivers, not a line along the top.
    if (!circle && !rcv_txt && nxa == 0 && nlin < 1) nlin = 1;
    // An absent end list takes its default, which exists for one array only.
    auto eff = [&](int c) { return (c == 0 && nlin <= 1) ? nlin : c; };
    // Together these three tests make each of the four end lists either hold nlin values or, for a
    // single array, be absent. The buffers read into below have nlin entries and rely on this. Two
    // values of xrcv1 without xrcv2 compare as 2 against 0 and end the run; one value without
    // xrcv2 compares as 1 against 1.
    if (eff(cx1) != eff(cx2))
        verr("Number of receivers starting points in 'xrcv1' (%d) and number of endpoint in 'xrcv2' (%d) are not equal", cx1, cx2);
    if (eff(cz1) != eff(cz2))
        verr("Number of receivers starting points in 'zrcv1' (%d) and number of endpoint in 'zrcv2' (%d) are not equal", cz1, cz2);
    if (eff(cx1) != eff(cz2))
        verr("Number of receivers starting points in 'xrcv1' (%d) and number of endpoint in 'zrcv2' (%d) are not equal", cx1, cz2);

    // ---- Linear arrays: ends ----
    std::vector<float> x1(nlin > 0 ? nlin : 1), x2(x1.size()), z1(x1.size()), z2(x1.size());
    if (nlin > 0) {
        // Defaults go into element 0 alone, which is enough because several arrays must give all
        // their ends. They describe a line along the top of the model from the first to the last
        // column.
        x1[0] = xmin; x2[0] = xmax; z1[0] = zmin;
        getparfloat("xrcv1", x1.data());
        getparfloat("xrcv2", x2.data());
        getparfloat("zrcv1", z1.data());
        // Must follow the reading of zrcv1 and precede that of zrcv2: an absent zrcv2 then gives a
        // horizontal array at the depth asked for.
        z2[0] = z1[0];
        getparfloat("zrcv2", z2.data());
    }
    // One cell past the last grid point, so an end limited to this value still compares as outside
    // the model in the next loop. With xmax=1000 and dx=10, an xrcv2 of 5000 becomes 1010 here and
    // is then cropped to 1000, while an xrcv1 of 5000 becomes 1010 and ends the run.
    const float xlim = xmin + nx * dx, zlim = zmin + nz * dz;
    // The ends as asked, for the messages of the ends that are moved or cropped.
    const std::vector<float> x2asked(x2), z2asked(z2);
    for (int i = 0; i < nlin; i++) {
        // An end left of or above the model moves onto its edge: the array keeps its
        // spacing, but starts (or ends) elsewhere than asked.
        auto raise = [&](float *v, float lo, const char *name, const char *side) {
            if (*v < lo) {
                vwarn("'%s' element %d (%f) lies %s the model: moved to its edge at %f", name, i, *v,
                      side, lo);
                *v = lo;
            }
        };
        raise(&x1[i], xmin, "xrcv1", "left of");
        raise(&x2[i], xmin, "xrcv2", "left of");
        raise(&z1[i], zmin, "zrcv1", "above");
        raise(&z2[i], zmin, "zrcv2", "above");
        x1[i] = std::fmin(x1[i], xlim);
        x2[i] = std::fmin(x2[i], xlim);
        z1[i] = std::fmin(z1[i], zlim);
        z2[i] = std::fmin(z2[i], zlim);
    }
    // A start beyond the model is refused, whereas an end beyond it is cropped. The order test
    // comes before the crop; since the start is already known to be at most xmax, cropping cannot
    // reverse the ends. Afterwards xmin <= x1 <= x2 <= xmax holds, and likewise for z.
    for (int i = 0; i < nlin; i++) {
        if (x1[i] > xmax) verr("Linear array %d outside model bounds", i);
        if (x1[i] > x2[i]) verr("Ill defined linear array %d, 'xrcv1' (%f) greater than 'xrcv2' (%f)", i, x1[i], x2[i]);
        if (x2[i] > xmax) {
            vwarn("Cropping element %d of 'xrcv2' (%f) to model bounds (%f)", i, x2asked[i], xmax);
            x2[i] = xmax;
        }
        if (z1[i] > zmax) verr("Linear array %d outside model bounds", i);
        if (z1[i] > z2[i]) verr("Ill defined linear array %d, 'zrcv1' (%f) greater than 'zrcv2' (%f)", i, z1[i], z2[i]);
        if (z2[i] > zmax) {
            vwarn("Cropping element %d of 'zrcv2' (%f) to model bounds (%f)", i, z2asked[i], zmax);
            z2[i] = zmax;
        }
    }

    // ---- Linear arrays: spacings ----
    std::vector<float> ddx(x1.size(), dx), ddz(x1.size(), 0.0f);
    std::vector<char> single(x1.size(), 0);
    if (nlin > 0) {
        const int cdx = countparval("dxrcv"), cdz = countparval("dzrcv");
        // At most one value of each spacing applies to all arrays, and either may be absent.
        // Otherwise both lists must hold one value per array, which is checked before they are
        // read into buffers of nlin entries.
        if (cdx <= 1 && cdz <= 1) {
            float vdx = dx, vdz = 0.0f;
            getparfloat1("dxrcv", &vdx);
            getparfloat1("dzrcv", &vdz);
            for (int i = 0; i < nlin; i++) { ddx[i] = vdx; ddz[i] = vdz; }
        } else {
            if (cdx != cdz) verr("Number of 'dxrcv' (%d) is not equal to number of 'dzrcv' (%d) or 1", cdx, cdz);
            if (cdx != nlin)
                verr("Number of 'dxrcv' (%d) is not equal to number of starting points in 'xrcv1' (%d) or 1", cdx, nlin);
            getparfloat("dxrcv", ddx.data());
            getparfloat("dzrcv", ddz.data());
        }
        // Negative spacings are replaced but zero is kept, because zero means that the direction
        // does not set the receiver count.
        for (int i = 0; i < nlin; i++)
            if (ddx[i] < 0) {
                vwarn("'dxrcv' element %d (%f) is less than zero, changing it to %f'", i, ddx[i], dx);
                ddx[i] = dx;
            }
        for (int i = 0; i < nlin; i++)
            if (ddz[i] < 0) {
                vwarn("'dzrcv' element %d (%f) is less than zero, changing it to %f'", i, ddz[i], dz);
                ddz[i] = dz;
            }
        // Must run before the two loops below, which clear spacings themselves. The flag thus
        // marks arrays whose spacings were both zero on entry, not those that become so.
        for (int i = 0; i < nlin; i++)
            if (ddx[i] == 0.0f && ddz[i] == 0.0f) {
                vwarn("'dxrcv' element %d & 'dzrcv' element 1 are both 0.", i + 1);
                vwarn("Linear array %d becomes a single receiver at x=%f z=%f", i + 1, x1[i], z1[i]);
                single[i] = 1;
            }
        // Lets the depth range set the count of a vertical array. With dxrcv left at its default
        // dx, the count would otherwise come from a zero x range and give one receiver.
        for (int i = 0; i < nlin; i++)
            if (!single[i] && x1[i] == x2[i] && ddx[i] != 0.0f) {
                vwarn("Linear array %d: 'xrcv1'='xrcv2' and 'dxrcv' is not 0. Setting 'dxrcv'=0", i + 1);
                ddx[i] = 0.0f;
            }
        // For a horizontal array, this makes the spacing agree with the zero depth step calculated
        // later, so no mismatch is reported there.
        for (int i = 0; i < nlin; i++)
            if (!single[i] && z1[i] == z2[i] && ddz[i] != 0.0f) {
                vwarn("Linear array %d: 'zrcv1'='zrcv2' and 'dzrcv' is not 0. Setting 'dzrcv'=0", i + 1);
                ddz[i] = 0.0f;
            }
    }

    // ---- Linear arrays: counts ----
    std::vector<int> nrcv(x1.size(), 0);
    long long nlinear = 0;
    for (int i = 0; i < nlin; i++) {
        // The x spacing takes precedence when both are set. The number of intervals is rounded to
        // nearest: 0 to 1000 m at 30 m gives 33 intervals and 34 receivers, ending at 990 m; at 60
        // m it gives 17 intervals, ending at 1020 m.
        if (single[i]) nrcv[i] = 1;
        else if (ddx[i] != 0.0f) nrcv[i] = NINT(std::fabs((x2[i] - x1[i]) / ddx[i])) + 1;
        else if (ddz[i] == 0.0f) verr("For receiver array %d: receiver distance dzrcv is not given", i);
        else nrcv[i] = NINT(std::fabs((z2[i] - z1[i]) / ddz[i])) + 1;
        nlinear += nrcv[i];
    }
    if (verbose) vmess("Total number of linear array receivers: %lld", nlinear);

    // Summed in 64 bits and limited before use, so the conversions to int at the end cannot
    // overflow.
    const long long total = (long long)ncirc + ntext + nxa + nlinear;
    if (total > kMaxReceivers) verr("%lld receivers requested; that is more than the set-up can hold", total);
    if (verbose) vmess("Total number of receivers: %lld", total);
    rec->gridX = allocZeroed<int>(total, "the receiver columns");
    rec->gridZ = allocZeroed<int>(total, "the receiver rows");
    rec->posX = allocZeroed<float>(total, "the receiver x positions");
    rec->posZ = allocZeroed<float>(total, "the receiver depths");

    // Derives the nearest grid point from the stored position, which must be set first and keeps
    // its unrounded value. With dx=5, 12 m falls on column 2 and 13 m on column 3.
    auto grid = [&](int k) {
        rec->gridX[k] = NINT(rdx * rec->posX[k]);
        rec->gridZ[k] = NINT(rdz * rec->posZ[k]);
    };

    // ---- Circle or ellipse ----
    int k = 0;
    if (ncirc > 0) {
        if (!ellipse) {
            for (int i = 0; i < ncirc; i++, k++) {
                double th = (double)(i * dphi) * M_PI / 180.0;
                rec->posX[k] = (float)(rrcv * std::cos(th) + (oxrcv - xmin));
                rec->posZ[k] = (float)(arcv * std::sin(th) + (ozrcv - zmin));
                if (verbose > 4)
                    fprintf(stderr, "Receiver Circle: xrcv[%d]=%f zrcv=%f\n", i, xmin + rec->posX[k], zmin + rec->posZ[k]);
            }
        } else {
            // Equal arc length: walk the perimeter in fine angle steps and drop a receiver
            // every ncirc-th part of the (numerically integrated) circumference.
            const double a = rrcv, b = arcv;
            const double rmax = std::fmax(std::fabs(a), std::fabs(b)), rmin = std::fmin(std::fabs(a), std::fabs(b));
            // Eccentricity of the ellipse. The test on rmax avoids a division by zero when both
            // radii are zero; all receivers then fall on the centre.
            const double e = rmax > 0 ? std::sqrt(rmax * rmax - rmin * rmin) / rmax : 0.0;
            // A thousand angle steps per receiver, computed in 64 bits because ncirc may reach 100
            // million.
            const long long N = 1000LL * ncirc;
            const double delta = 2.0 * M_PI / (double)N;
            double S = 0.0;
            for (long long j = 0; j < N; j++) {
                double s = std::sin(j * delta);
                S += std::sqrt(1.0 - e * e * s * s);
            }
            // Arc length between neighbours: delta * rmax * S is the circumference. For equal
            // radii of 100 m and 180 receivers, L is about 3.49 m.
            const double L = (delta / ncirc) * rmax * S;
            // The integrand is largest at angle zero, which matches the end of the minor axis. For
            // positive radii with b < a that end lies at 90 degrees in the cos/sin form used for
            // the positions, hence the shift.
            const double phi0 = b < a ? M_PI / 2.0 : 0.0;
            double A = 0.0, th = phi0;
            int i = 0;
            for (long long j = 0; j < N && i < ncirc; j++) {
                double s = std::sin(j * delta);
                A += std::sqrt(1.0 - e * e * s * s);
                // Receiver i is placed at the first step where the length walked reaches i * L, so
                // receiver 0 falls on the starting angle.
                if (A * rmax * delta >= i * L) {
                    th = j * delta + phi0;
                    rec->posX[k + i] = (float)(a * std::cos(th) + (oxrcv - xmin));
                    rec->posZ[k + i] = (float)(b * std::sin(th) + (ozrcv - zmin));
                    if (verbose > 4)
                        fprintf(stderr, "Receiver Ellipse: xrcv[%d]=%f zrcv=%f\n", i, xmin + rec->posX[k + i],
                                zmin + rec->posZ[k + i]);
                    i++;
                }
            }
            // Rounding may leave the last receiver short of its threshold; it then takes
            // the last angle of the walk rather than the origin.
            for (; i < ncirc; i++) {
                rec->posX[k + i] = (float)(a * std::cos(th) + (oxrcv - xmin));
                rec->posZ[k + i] = (float)(b * std::sin(th) + (ozrcv - zmin));
            }
            k += ncirc;
        }
        int moved = 0, first = -1;
        // The circle comes first in the arrays, so i is also the slot number. Unlike the other
        // layouts, points outside the model are moved to its edge instead of ending the run; posX
        // and posZ keep the positions asked for.
        for (int i = 0; i < ncirc; i++) {
            grid(i);
            const int gx = rec->gridX[i], gz = rec->gridZ[i];
            if (rec->gridX[i] < 0) rec->gridX[i] = 0;
            if (rec->gridX[i] > nx - 1) rec->gridX[i] = nx - 1;
            if (rec->gridZ[i] < 0) rec->gridZ[i] = 0;
            if (rec->gridZ[i] > nz - 1) rec->gridZ[i] = nz - 1;
            if (gx != rec->gridX[i] || gz != rec->gridZ[i]) {
                if (first < 0) first = i;
                moved++;
            }
        }
        if (moved > 0)
            vwarn("%d of the %d receivers on the %s lie outside the model (x %g..%g, z %g..%g), the "
                  "first receiver %d at x=%g z=%g: their grid points are moved onto the model edge, "
                  "receiver %d to x=%g z=%g", moved, ncirc, ellipse ? "ellipse" : "circle", xmin, xmax,
                  zmin, zmax, first, xmin + rec->posX[first], zmin + rec->posZ[first], first,
                  xmin + rec->gridX[first] * dx, zmin + rec->gridZ[first] * dz);
    }

    // ---- Text file ----
    for (int i = 0; i < ntext; i++, k++) {
        rec->posX[k] = text[i].x - xmin;
        rec->posZ[k] = text[i].z - zmin;
        grid(k);
        if (verbose > 4) vmess("Receiver Text Array: xrcv[%d]=%f zrcv=%f", i, xmin + rec->posX[k], zmin + rec->posZ[k]);
        checkInside(rec, k, nx, nz, xmin, zmin, "rcv_txt");
    }

    // ---- Explicit list ----
    if (nxa > 0) {
        std::vector<float> xa(nxa), za(nxa);
        getparfloat("xrcva", xa.data());
        getparfloat("zrcva", za.data());
        for (int i = 0; i < nxa; i++, k++) {
            rec->posX[k] = xa[i] - xmin;
            rec->posZ[k] = za[i] - zmin;
            grid(k);
            if (verbose > 4)
                fprintf(stderr, "Receiver Array: xrcv[%d]=%f zrcv=%f\n", i, xmin + rec->posX[k], zmin + rec->posZ[k]);
            checkInside(rec, k, nx, nz, xmin, zmin, "xrcva/zrcva");
        }
    }

    // ---- Linear arrays ----
    for (int i = 0; i < nlin; i++) {
        // Handled apart because the step calculations below divide by nrcv - 1. This also covers a
        // short line whose length rounds to zero intervals, such as 4 m at a spacing of 10 m.
        if (nrcv[i] == 1) {
            rec->posX[k] = x1[i] - xmin;
            rec->posZ[k] = z1[i] - zmin;
            grid(k);
            checkInside(rec, k, nx, nz, xmin, zmin, "linear array");
            k++;
            continue;
        }
        float stepX, stepZ;
        // The direction that set the count keeps its spacing, and the other is spread evenly
        // between its ends. With 11 receivers and depths from 0 to 50 m, stepZ is 5 m whatever
        // dzrcv says; a difference is reported but does not stop the run.
        if (ddx[i] != 0.0f) {
            stepX = ddx[i];
            stepZ = (z2[i] - z1[i]) / (nrcv[i] - 1);
            if (stepZ != ddz[i]) {
                vwarn("For receiver array %d: calculated dzrcv=%f given=%f", i, stepZ, ddz[i]);
                vwarn("The calculated receiver distance %f is used", stepZ);
            }
        } else {
            stepZ = ddz[i];
            stepX = (x2[i] - x1[i]) / (nrcv[i] - 1);
            if (stepX != ddx[i]) {
                vwarn("For receiver array %d: calculated dxrcv=%f given=%f", i, stepX, ddx[i]);
                vwarn("The calculated receiver distance %f is used", stepX);
            }
        }
        const float bx = x1[i] - xmin, bz = z1[i] - zmin;
        // Each position is computed from the start rather than from its neighbour, and fmaf rounds
        // once, so errors do not build up along the line. Both steps are zero or positive and the
        // start lies within the model limits, so the last receiver is the farthest one and
        // checking it covers the line.
        for (int j = 0; j < nrcv[i]; j++, k++) {
            rec->posX[k] = std::fmaf((float)j, stepX, bx);
            rec->posZ[k] = std::fmaf((float)j, stepZ, bz);
            grid(k);
        }
        // Rounding the count up can put the last receiver one spacing past the model.
        checkInside(rec, k - 1, nx, nz, xmin, zmin, "last receiver of a linear array: lower the end or change the spacing");
    }

    rec->receiverCount = (int)total;
    rec->max_nrec = (int)total;
    return 0;
}
