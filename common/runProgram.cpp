// Program entry: an exception never leaves a program as an abort with a C++ runtime
// message; the user gets the usual fatal line and exit status 1, and the results of
// the run stay under their temporary names like after any other failure.
#include "common.h"

#include <exception>
#include <new>

namespace {

[[noreturn]] void fatalFromException(std::exception_ptr e)
{
    try {
        if (e) std::rethrow_exception(e);
    } catch (const std::bad_alloc &) {
        verr("out of memory: the run needs more memory than the system gives it (a smaller model, "
             "fewer traces or fewer threads need less)");
    } catch (const std::exception &x) {
        verr("internal error: %s", x.what());
    } catch (...) {
        verr("internal error: an unknown exception");
    }
    verr("internal error: the program ended without an exception to report");
}

// Reached when an exception cannot be caught on its way out, such as one thrown
// inside a parallel region.
[[noreturn]] void onTerminate() { fatalFromException(std::current_exception()); }

}  // namespace

int runProgram(int (*programMain)(int, char **), int argc, char **argv)
{
    std::set_terminate(onTerminate);
    // Recorded here too, so that even an exception thrown before the program's own
    // initargs gets a message with the program's name.
    initargs(argc, argv);
    try {
        return programMain(argc, argv);
    } catch (...) {
        fatalFromException(std::current_exception());
    }
}
