// Shared by the fuzz targets and by the replay test of their inputs.
//
// Every parser ends the program through exit(1) on bad input. Under libFuzzer
// (TREMORA_FUZZ_BUILD) exit is redirected at link time to a function that
// throws, so a rejected input returns to the target and libFuzzer only reports
// crashes, hangs and sanitizer findings; the files and memory the parser held
// at that moment are released by the same layer, otherwise descriptors and heap
// would run out after a few thousand rejected inputs. In the replay test the
// target runs in a child process and exit(1) ends that child as in the programs.
#ifndef TREMORA_FUZZ_SUPPORT_H
#define TREMORA_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// Runs fn as one parser call. Under libFuzzer a fatal error is caught and the
// call returns false; elsewhere a fatal error ends the process.
bool guarded(void (*fn)(void *), void *ctx);

template <typename F> bool run(F &&f)
{
    return guarded([](void *c) { (*static_cast<F *>(c))(); }, &f);
}

// Lifetime of one input: under libFuzzer, the files and heap blocks that the
// parsers open or allocate meanwhile are released when it ends.
struct Input {
    Input();
    ~Input();
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
};

// Writes bytes to a scratch file private to this process and returns its name.
// The same name is reused by every call with the same tag.
std::string scratchFile(const char *tag, const uint8_t *data, size_t size);

// A scratch directory private to this process, removed with its files at exit.
std::string scratchDir(const char *tag);

// Records an argument vector for the parameter package, program name first;
// the strings stay alive until the next call.
void setArgs(const std::vector<std::string> &args, const char *program = "tremora");

// Releases the parameter table (initargs with no arguments).
void resetArgs();

// Whether the targets skip inputs that are valid but only slow the fuzzer down (huge
// absorbing widths); false to replay such inputs on purpose.
extern bool skipKnownFaults;

// Little-endian-free peek at one byte of the input, 0 beyond its end.
inline unsigned byteAt(const uint8_t *data, size_t size, size_t i) { return i < size ? data[i] : 0u; }

} // namespace fuzz

// Entry points, one per target; each returns 0 as libFuzzer expects.
int fuzzParams(const uint8_t *data, size_t size);
int fuzzSuProbes(const uint8_t *data, size_t size);
int fuzzGathers(const uint8_t *data, size_t size);
int fuzzRcvTxt(const uint8_t *data, size_t size);
int fuzzSetupArgs(const uint8_t *data, size_t size);

#endif
