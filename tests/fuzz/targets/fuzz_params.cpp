// Parameter package: a parameter file and a command line from one input.
//
// Layout of an input: the bytes up to the first NUL are the parameter file; every
// further NUL-separated piece is one command-line argument. The first byte of the
// file text (before the split, so it is also file text) chooses where "par=" goes.
// Every name defined anywhere, and a few the programs ask for, is then queried in
// every type and for its first definitions, each list sized as the programs size it.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common.h"
#include "fuzz_support.h"

namespace {

void queryAll(const std::string &name)
{
    const char *n = name.c_str();
    for (int k = 0; k <= 3; k++) {
        int count = k == 0 ? countparval(n) : countnparval(k, n);
        // Slots of 8 bytes hold one value of every type.
        std::vector<unsigned long> slots((size_t)(count > 0 ? count : 1) + 1);
        static const char types[] = "iphulvfd";
        for (const char *t = types; *t; t++) {
            char type[2] = {*t, 0};
            getnpar(k, n, type, slots.data());
        }
        const char *text = nullptr;
        if (getnparstring(k, n, &text) && text) (void)strlen(text);
        std::vector<char *> copies((size_t)(count > 0 ? count : 1) + 1, nullptr);
        int got = getnparstringarray(k, n, copies.data());
        for (int i = 0; i < got; i++) {
            (void)strlen(copies[i]);
            free(copies[i]);
        }
    }
    (void)countparname(n);
}

} // namespace

int fuzzParams(const uint8_t *data, size_t size)
{
    fuzz::Input input;
    const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
    size_t flen = nul ? (size_t)(nul - data) : size;
    std::string par = fuzz::scratchFile("par", data, flen);

    std::vector<std::string> args;
    std::set<std::string> names = {"verbose", "file_cp", "dx", "xrcv1", "par", "a", "b", ""};
    if (nul) {
        const char *p = reinterpret_cast<const char *>(nul + 1);
        const char *end = reinterpret_cast<const char *>(data + size);
        while (p <= end) {
            const char *q = static_cast<const char *>(memchr(p, 0, (size_t)(end - p)));
            if (!q) q = end;
            args.emplace_back(p, (size_t)(q - p));
            p = q + 1;
        }
    }
    size_t at = flen ? (size_t)data[0] % (args.size() + 1) : args.size();
    args.insert(args.begin() + (long)at, "par=" + par);

    // Names as the table will split them: file tokens are separated by blanks.
    std::string all(reinterpret_cast<const char *>(data), flen);
    for (const std::string &a : args) all += "\n" + a;
    for (size_t i = 0; i < all.size() && names.size() < 64;) {
        size_t eq = all.find('=', i);
        if (eq == std::string::npos) break;
        size_t b = eq;
        while (b > 0 && all[b - 1] != ' ' && all[b - 1] != '\t' && all[b - 1] != '\n' && all[b - 1] != '"')
            b--;
        names.insert(all.substr(b, eq - b));
        i = eq + 1;
    }

    fuzz::setArgs(args);
    for (const std::string &n : names)
        fuzz::run([&] { queryAll(n); });
    return 0;
}
