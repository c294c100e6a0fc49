/*
 * Compares the message functions' output character by character, including line breaks and
 * indentation, and checks that the fatal ones exit with status 1.
 */
#include "common.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

class Messages : public ::testing::Test {
protected:
    // The prefixes take "myprog" from this vector, so it must be recorded before a message is
    // sent.
    void SetUp() override { initargs(args_.argc(), args_.argv()); }
    ArgVector args_{{"myprog", "a=1"}};
};

TEST_F(Messages, ProgramAndLibraryPrefixes)
{
    ::testing::internal::CaptureStderr();
    vmess("done");
    vwarn("%d left", 3);
    warn("library %s", "note");
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "    myprog: done\n"
                   "    Warning in myprog: 3 left\n"
                   "\nmyprog: library note\n");
}

TEST_F(Messages, FatalFormsEndWithStatusOne)
{
    EXPECT_EXIT(verr("bad %s", "thing"), ::testing::ExitedWithCode(1), "^    Error in myprog: bad thing\n$");
    EXPECT_EXIT(err("lib %d", 7), ::testing::ExitedWithCode(1), "^\nmyprog: lib 7\n$");
    EXPECT_EXIT(
        {
            errno = ENOENT;
            syserr("open %s", "x.su");
        },
        ::testing::ExitedWithCode(1), "^\nmyprog: open x.su \\(No such file or directory\\)\n$");
}

TEST_F(Messages, FailingFlushAddsANoteAndTheMessageStillFollows)
{
    // Writes to /dev/full fail, and full buffering holds the text back until err flushes stdout,
    // so the failure happens there and not in printf.
    EXPECT_EXIT(
        {
            if (!freopen("/dev/full", "w", stdout)) exit(3);
            setvbuf(stdout, nullptr, _IOFBF, 1024);
            printf("pending output");
            err("after the note");
        },
        ::testing::ExitedWithCode(1), "^\nerr: fflush failed on stdout\nmyprog: after the note\n$");
}

TEST(MessagesWithoutVector, ErrBeforeInitargsStillReports)
{
    // With an empty vector there is no program name to expect, so only the message text is
    // matched.
    initargs(0, nullptr);
    EXPECT_EXIT(err("early"), ::testing::ExitedWithCode(1), "early");
}

}  // namespace
