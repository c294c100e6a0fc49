#include "common.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

// The text the helper documents itself with.
const char *const kFirst = "doc line 1\r\n";
const char *const kLast = "doc line 22\r\n";

std::string helper() { return std::string(COMMON_HELPER_DIR) + "/doc_helper"; }

// The helper's whole text as the package writes it to a file or a pipe.
std::string fullText(int lines)
{
    std::string t;
    for (int i = 1; i <= lines; i++) t += "doc line " + std::to_string(i) + "\n";
    return t;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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
    // shown: paged in the session; toFile: written in full to the redirected stdout.
    struct Case {
        const char *what, *inner;
        bool shown, toFile;
    } cases[] = {
        {"flag 0, both terminals", "MODE=request0", true, false},
        {"flag 0, stdout to a file", "MODE=request0 > OUT", false, false},
        {"flag 1, stdout to a file", "MODE=request1 > OUT", true, false},
        {"flag 1, a parameter given", "MODE=request1 x", false, false},
        {"flag 2 with one parameter", "MODE=request2 x > OUT", true, false},
        {"flag 0, --help alone", "MODE=request0 --help", true, false},
        {"flag 1, -h after a parameter", "MODE=request1 file_cp=m.su -h", true, false},
        {"flag 0, help before a parameter, stdout to a file", "MODE=request0 help verbose=1 > OUT", false, true},
        {"flag 1, --help, stdout to a file", "MODE=request1 --help > OUT", false, true},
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
        if (c.shown || c.toFile) {
            EXPECT_EQ(status, 1) << out;
            EXPECT_EQ(out.find("continued"), std::string::npos) << out;
        } else {
            EXPECT_EQ(status, 0) << out;
        }
        if (c.shown) {
            EXPECT_NE(out.find(kFirst), std::string::npos) << out;
            EXPECT_NE(out.find(kLast), std::string::npos) << out;
        } else {
            EXPECT_EQ(out.find("doc line"), std::string::npos) << out;
        }
        if (c.toFile) {
            EXPECT_EQ(readFile(outFile), fullText(30));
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

// Without a terminal a help word sends the whole text to standard output, nothing to
// standard error, and ends with status 1, for either flag and wherever the word stands;
// words that merely look alike are ignored as before.
TEST(SelfDoc, HelpWordsWithoutATerminal)
{
    struct Case {
        const char *args;
        bool help;
    } cases[] = {
        {"--help", true},
        {"-h", true},
        {"help", true},
        {"file_cp=m.su --help", true},
        {"-h file_cp=m.su verbose=1", true},
        {"file_cp=m.su help tmod=1", true},
        {"--helpme", false},
        {"-H", false},
        {"help=1", false},
        {"file_cp=help", false},
    };
    ScratchDir dir;
    const std::string errFile = dir.path() + "/stderr.txt";
    for (const Case &c : cases) {
        for (const char *mode : {"request0", "request1"}) {
            SCOPED_TRACE(std::string(mode) + " " + c.args);
            int status = 0;
            std::string out = runCommand(helper() + " " + mode + " " + c.args + " < /dev/null 2> " + errFile, &status);
            if (c.help) {
                EXPECT_EQ(status, 1);
                EXPECT_EQ(out, fullText(30));
                EXPECT_EQ(readFile(errFile), "");
            } else {
                EXPECT_EQ(status, 0);
                EXPECT_EQ(out, "continued\n");
            }
        }
    }
}

// A pager that goes away before reading its input, or a reader of the unpaged text
// that stops after its first bytes, must not kill the program with SIGPIPE: showing
// the text always ends with status 1.
TEST(SelfDoc, ReaderThatQuitsEarlyStillEndsWithStatusOne)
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
    const std::string rcFile = dir.path() + "/rc.txt";
    int status = 0;
    runCommand("{ " + helper() + " request0-long --help < /dev/null; echo rc=$? > " + rcFile + "; } | head -c 20",
               &status);
    EXPECT_EQ(readFile(rcFile), "rc=1\n");
}

}  // namespace
