#include "common.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The text the helper documents itself with.
const char *const kFirst = "doc line 1\r\n";
const char *const kLast = "doc line 22\r\n";

std::string helper() { return std::string(COMMON_HELPER_DIR) + "/doc_helper"; }

// Runs the helper on a pseudo-terminal. `more` waits for keys at each page and
// at the end; a few "q" keystrokes arrive from the script's input to end it.
// The helper's exit status is printed inside the terminal session.
std::string onTerminal(const std::string &inner, int *helperStatus)
{
    // Keys keep coming (up to 20 s, for a loaded machine) until the session ends.
    std::string cmd = "(sleep 1; i=0; while [ $i -lt 40 ]; do printf q || exit 0; sleep 0.5; i=$((i+1)); done) | "
                      "timeout 30 script -qec \"" + inner + "; echo helper-status=\\$?\" /dev/null 2>&1";
    int status = 0;
    std::string out = runCommand(cmd, &status);
    size_t at = out.rfind("helper-status=");
    *helperStatus = at == std::string::npos ? -1 : atoi(out.c_str() + at + strlen("helper-status="));
    return out;
}

TEST(SelfDoc, PagerOnATerminalForBothFlags)
{
    struct Case {
        const char *what, *inner;
        bool shown;
    } cases[] = {
        {"flag 0, both terminals", "MODE=request0", true},
        {"flag 0, stdout to a file", "MODE=request0 > OUT", false},
        {"flag 1, stdout to a file", "MODE=request1 > OUT", true},
        {"flag 1, a parameter given", "MODE=request1-arg", false},
        {"flag 2 with one parameter", "MODE=request2-arg > OUT", true},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string inner = c.inner;
        inner.replace(inner.find("MODE="), 5, helper() + " ");
        size_t o = inner.find("OUT");
        std::string outFile = dir.path() + "/stdout.txt";
        if (o != std::string::npos) inner.replace(o, 3, outFile);
        remove(outFile.c_str());
        int status = -1;
        std::string out = onTerminal(inner, &status);
        if (c.shown) {
            EXPECT_EQ(status, 1) << out;
            EXPECT_NE(out.find(kFirst), std::string::npos) << out;
            EXPECT_NE(out.find(kLast), std::string::npos) << out;
            EXPECT_EQ(out.find("continued"), std::string::npos) << out;
        } else {
            EXPECT_EQ(status, 0) << out;
            EXPECT_EQ(out.find("doc line"), std::string::npos) << out;
        }
    }
}

TEST(SelfDoc, NothingShownWithoutATerminal)
{
    for (const char *mode : {"request0", "request1"}) {
        int status = 0;
        std::string out = runCommand(helper() + " " + mode + " < /dev/null 2>&1", &status);
        EXPECT_EQ(status, 0) << mode;
        EXPECT_EQ(out, "continued\n") << mode;
    }
}

// A pager that goes away before reading its input must not kill the program
// with SIGPIPE: showing the text always ends with status 1.
TEST(SelfDoc, PagerThatQuitsEarlyStillEndsWithStatusOne)
{
    ScratchDir dir;
    std::string fake = dir.file("more", "#!/bin/sh\nexit 0\n");
    chmod(fake.c_str(), 0755);
    for (const char *mode : {"page-long", "page"}) {
        int status = 0;
        std::string out = runCommand("PATH='" + dir.path() + "':$PATH " + helper() + " " + mode +
                                         " < /dev/null 2>&1; echo rc=$?",
                                     &status);
        EXPECT_NE(out.find("rc=1\n"), std::string::npos) << mode << ": " << out;
    }
}

}  // namespace
