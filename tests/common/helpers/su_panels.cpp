// Writes a fixed set of panels through the library's SU writers into the
// directory named on the command line, for the independent reader to check.
// Sample k of a panel holds the value k (exact in single precision).
#include "common.h"

#include <cstdint>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    initargs(argc, argv);
    if (argc < 2) verr("usage: su_panels DIR");
    std::string dir = argv[1];
    auto ramp = [](size_t n) {
        std::vector<float> v(n);
        for (size_t k = 0; k < n; k++) v[k] = static_cast<float>(k);
        return v;
    };

    std::vector<float> small = ramp(5 * 4);
    writesufile((dir + "/basic.su").c_str(), small.data(), 5, 4, 0.5f, -100.0f, 0.004f, 12.5f);
    writesufile((dir + "/dt01.su").c_str(), small.data(), 5, 4, 0.0f, 0.0f, 0.1f, 1.0f);
    const float d1s[] = {1.0e6f, -0.004f, 2.5e-6f, 1.0e-7f, 65.536f, 3.0e38f, 0.065535f, 0.0655355f};
    for (int k = 0; k < (int)(sizeof d1s / sizeof d1s[0]); k++)
        writesufile((dir + "/dt_" + std::to_string(k) + ".su").c_str(), small.data(), 5, 1, 0.0f, 0.0f,
                    d1s[k], 1.0f);

    std::vector<float> wide = ramp(65536 * 3);
    writesufile((dir + "/wide.su").c_str(), wide.data(), 65536, 3, 0.0f, 0.0f, 0.001f, 1.0f);
    writesufile((dir + "/empty.su").c_str(), small.data(), 5, 0, 0.0f, 0.0f, 0.004f, 1.0f);

    // Signature rows of different lengths; the last count exceeds the trace length.
    std::vector<float> block = ramp(3 * 9);
    float *rows[3] = {block.data(), block.data() + 9, block.data() + 18};
    const uint64_t nsamp[4] = {2, 6, 9, 17};
    writesufilesrcnwav((dir + "/srcnwav.su").c_str(), rows, nsamp, 6, 3, 0.25f, 10.0f, 0.002f, 5.0f);
    return 0;
}
