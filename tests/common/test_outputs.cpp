// Result files under temporary names: nothing appears under a final name before the run
// commits it, a failed run says where its unfinished files are, and names that are not
// plain files of their own are written in place.
#include "common.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string bytes(const std::string &f)
{
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string &f)
{
    struct stat st;
    return lstat(f.c_str(), &st) == 0;
}

// Names in dir that hold ".partial-".
std::vector<std::string> partials(const std::string &dir)
{
    std::vector<std::string> found;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name).find(".partial-") != std::string::npos) found.push_back(e->d_name);
        closedir(d);
    }
    return found;
}

void put(FILE *fp, const std::string &text) { fwrite(text.data(), 1, text.size(), fp); }

class Outputs : public ::testing::Test {
protected:
    void SetUp() override { initargs(args_.argc(), args_.argv()); }
    ArgVector args_{{"writer", "x=1"}};
    ScratchDir dir_;
};

// The state of the run lives in the process, so every case runs in a child of its own;
// a child reports each broken expectation on standard error and ends with status 0.
#define CHILD_CHECK(cond)                                                      \
    do {                                                                       \
        if (!(cond)) fprintf(stderr, "failed: %s (line %d)\n", #cond, __LINE__); \
    } while (0)

TEST_F(Outputs, DeferredResultsAppearOnlyAtTheCommit)
{
    const std::string d = dir_.path(), a = d + "/a_rp.su", b = d + "/b.su";
    const auto run = [&] {
        outputDeferCommit();
        FILE *fp = outputOpen(a.c_str(), false);
        put(fp, "shot1");
        outputClose(fp);
        CHILD_CHECK(!exists(a));
        CHILD_CHECK(partials(d).size() == 1);
        fp = outputOpen(a.c_str(), true);  // a later shot appends
        put(fp, "shot2");
        outputClose(fp);
        fp = outputOpen(b.c_str(), false);
        put(fp, "old");
        outputClose(fp);
        fp = outputOpen(b.c_str(), false);  // a fresh start of a name drops what it held
        put(fp, "new");
        outputClose(fp);
        CHILD_CHECK(!exists(a) && !exists(b));
        outputCommitAll();
        CHILD_CHECK(bytes(a) == "shot1shot2");
        CHILD_CHECK(bytes(b) == "new");
        CHILD_CHECK(partials(d).empty());
        struct stat st;
        const mode_t mask = umask(0);
        umask(mask);
        CHILD_CHECK(stat(a.c_str(), &st) == 0 && (st.st_mode & 0777) == (0666 & ~mask));
        fflush(stderr);
        _exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "^$");
}

TEST_F(Outputs, AFailedRunNamesItsUnfinishedFilesAndLeavesNoFinalName)
{
    const std::string d = dir_.path(), a = d + "/g.su";
    ASSERT_TRUE(!dir_.file("g.su", "previous run").empty());
    const auto run = [&] {
        outputDeferCommit();
        FILE *fp = outputOpen(a.c_str(), false);
        put(fp, "half");
        outputClose(fp);
        verr("the disk is full");
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1),
                "Error in writer: the disk is full\n    writer: incomplete output .*/g\\.su is left as "
                ".*/g\\.su\\.partial-[A-Za-z0-9]{6}\n");
    // The earlier run's file is untouched, and what this run wrote is kept aside.
    EXPECT_EQ(bytes(a), "previous run");
    const auto left = partials(d);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(bytes(d + "/" + left[0]), "half");
}

TEST_F(Outputs, WithoutDeferringEveryCloseRenames)
{
    const std::string a = dir_.path() + "/now.su";
    FILE *fp = outputOpen(a.c_str(), false);
    put(fp, "one");
    EXPECT_FALSE(exists(a));
    outputClose(fp);
    EXPECT_EQ(bytes(a), "one");
    fp = outputOpen(a.c_str(), true);
    put(fp, "two");
    outputClose(fp);
    EXPECT_EQ(bytes(a), "onetwo");
    fp = outputOpen(a.c_str(), false);
    put(fp, "three");
    outputClose(fp);
    EXPECT_EQ(bytes(a), "three");
    EXPECT_TRUE(partials(dir_.path()).empty());
}

// Links and devices keep being written through: the link stays a link, /dev/null takes
// the bytes, and nothing is left beside them.
TEST_F(Outputs, LinksAndDevicesAreWrittenInPlace)
{
    const std::string d = dir_.path(), target = d + "/target.su", link = d + "/link.su";
    dir_.file("target.su", "old");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    FILE *fp = outputOpen(link.c_str(), false);
    put(fp, "new");
    outputClose(fp);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(bytes(target), "new");
    fp = outputOpen("/dev/null", false);
    put(fp, "gone");
    outputClose(fp);
    EXPECT_TRUE(partials(d).empty());
    // Bytes still in the stream's buffer reach the device at the close, which says why it failed.
    const auto full = [] {
        FILE *f = outputOpen("/dev/full", false);
        put(f, "a few bytes");
        outputClose(f);
    };
    EXPECT_EXIT(full(), ::testing::ExitedWithCode(1),
                "writing output file /dev/full failed: No space left on device");
}

TEST_F(Outputs, ChecksBeforeTheRunSayWhyANameCannotBeWritten)
{
    const std::string d = dir_.path();
    mkdir((d + "/adir").c_str(), 0777);
    EXPECT_EXIT(outputCheck((d + "/adir").c_str(), "receiver file"), ::testing::ExitedWithCode(1),
                "receiver file .*/adir is a directory");
    EXPECT_EXIT(outputCheck((d + "/nodir/x.su").c_str(), "snapshot file"), ::testing::ExitedWithCode(1),
                "cannot create snapshot file .*/nodir/x\\.su \\(in directory .*/nodir\\): No such file or directory");
    dir_.file("plain", "");
    EXPECT_EXIT(outputCheck((d + "/plain/x.su").c_str(), "beam file"), ::testing::ExitedWithCode(1),
                "beam file .*/plain/x\\.su: Not a directory");
    // What can be written passes and leaves nothing behind.
    outputCheck((d + "/fine.su").c_str(), "receiver file");
    outputCheck("/dev/null", "receiver file");
    EXPECT_FALSE(exists(d + "/fine.su"));
    EXPECT_TRUE(partials(d).empty());
    if (geteuid() != 0) {  // permissions do not stop root
        dir_.file("locked.su", "kept");
        chmod((d + "/locked.su").c_str(), 0444);
        EXPECT_EXIT(outputCheck((d + "/locked.su").c_str(), "receiver file"), ::testing::ExitedWithCode(1),
                    "cannot write receiver file .*/locked\\.su: Permission denied");
        EXPECT_EXIT(outputOpen((d + "/locked.su").c_str(), false), ::testing::ExitedWithCode(1),
                    "Permission denied");
        EXPECT_EQ(bytes(d + "/locked.su"), "kept");
    }
}

}  // namespace
