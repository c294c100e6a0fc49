// Receiver geometry from an rcv_txt file and the receiver parameters.
//
// Layout of an input: the bytes up to the first NUL are the rcv_txt file; every
// further NUL-separated piece is one more argument (rrcv=, xrcv1=, dxrcv= ...),
// so the layouts that share the receiver arrays with the file are exercised too.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "fuzz_support.h"
#include "setup_sources.h"

int fuzzRcvTxt(const uint8_t *data, size_t size)
{
    fuzz::Input input;
    const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
    size_t flen = nul ? (size_t)(nul - data) : size;
    const std::string f = fuzz::scratchFile("rcv", data, flen);

    std::vector<std::string> args = {"rcv_txt=" + f};
    if (nul) {
        const char *p = reinterpret_cast<const char *>(nul + 1);
        const char *end = reinterpret_cast<const char *>(data + size);
        while (p < end) {
            const char *q = static_cast<const char *>(memchr(p, 0, (size_t)(end - p)));
            if (!q) q = end;
            args.emplace_back(p, (size_t)(q - p));
            p = q + 1;
        }
    }
    fuzz::setArgs(args);
    fuzz::run([&] {
        ReceiverArray rec{};
        recvPar(&rec, -100.0f, 10.0f, 5.0f, 5.0f, 41, 31);
        for (int i = 0; i < rec.receiverCount; i++) {
            // The samplers index the grid with these; they must lie in the model.
            if (rec.gridX[i] < 0 || rec.gridX[i] >= 41 || rec.gridZ[i] < 0 || rec.gridZ[i] >= 31) abort();
        }
    });
    return 0;
}
