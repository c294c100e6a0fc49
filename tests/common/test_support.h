// Small helpers shared by the common-library tests.
#ifndef TREMORA_TESTS_COMMON_SUPPORT_H
#define TREMORA_TESTS_COMMON_SUPPORT_H

#include "common.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

// An argument vector that stays alive as long as the package may read it
// (initargs keeps the pointer, not a copy). When it goes, the package forgets it:
// every message prints xargv[0], and a later test of the same process that never
// called initargs would otherwise read the freed vector.
class ArgVector {
public:
    explicit ArgVector(std::vector<std::string> args) : text_(std::move(args))
    {
        for (auto &s : text_) ptrs_.push_back(&s[0]);
        ptrs_.push_back(nullptr);
    }
    ~ArgVector()
    {
        if (xargv == ptrs_.data()) initargs(0, nullptr);
    }
    ArgVector(const ArgVector &) = delete;
    ArgVector &operator=(const ArgVector &) = delete;
    int argc() const { return static_cast<int>(text_.size()); }
    char **argv() { return ptrs_.data(); }

private:
    std::vector<std::string> text_;
    std::vector<char *> ptrs_;
};

// A scratch directory removed with everything in it at the end of the test.
class ScratchDir {
public:
    ScratchDir()
    {
        char tmpl[] = "/tmp/common_test_XXXXXX";
        const char *d = mkdtemp(tmpl);
        path_ = d ? d : "/tmp";
    }
    ~ScratchDir()
    {
        std::string cmd = "rm -rf '" + path_ + "'";
        if (path_ != "/tmp") (void)!system(cmd.c_str());
    }
    const std::string &path() const { return path_; }
    std::string file(const std::string &name, const std::string &content) const
    {
        std::string p = path_ + "/" + name;
        FILE *fp = fopen(p.c_str(), "wb");
        if (fp) {
            fwrite(content.data(), 1, content.size(), fp);
            fclose(fp);
        }
        return p;
    }

private:
    std::string path_;
};

// Runs a shell command; returns its standard output (and standard error when
// merged by the command itself) and its exit status.
inline std::string runCommand(const std::string &cmd, int *status)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

#endif
