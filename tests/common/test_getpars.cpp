#include "common.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

// Holds the argument vector and the scratch directory for the length of one test, because lookups
// happen after start() has returned and may still need both.
class ParamTable : public ::testing::Test {
protected:
    // Records a fresh vector; the program name comes first as in a real main.
    void start(std::vector<std::string> args)
    {
        args.insert(args.begin(), "prog");
        // Kept in a member, not a local, so that the strings outlive this call. The old vector is
        // released here, so initargs must follow before the next lookup.
        args_.reset(new ArgVector(std::move(args)));
        initargs(args_->argc(), args_->argv());
    }
    // Returns the whole "par=" argument, ready for start(). The file name is fixed, so a test that
    // needs two files at once calls dir_.file itself, as OnlyTheLastParFileIsRead does.
    std::string parfile(const std::string &content) { return "par=" + dir_.file("p.par", content); }

    ScratchDir dir_;
    std::unique_ptr<ArgVector> args_;
};

TEST_F(ParamTable, NoArgumentsFindsNothing)
{
    start({});
    // Recognisable starting values show that a lookup that finds nothing does not write to its
    // output.
    int v = -3;
    const char *s = "default";
    EXPECT_EQ(getparint("a", &v), 0);
    EXPECT_EQ(getparstring("a", &s), 0);
    EXPECT_EQ(countparval("a"), 0);
    EXPECT_EQ(countparname("a"), 0);
    EXPECT_EQ(v, -3);
    EXPECT_STREQ(s, "default");
}

TEST_F(ParamTable, LastAndNthDefinition)
{
    // With a=5 and a=7 the plain lookup takes the last one, while numbered lookups count from 1 in
    // order of definition. Numbers 3 and -1 match no definition and return 0.
    start({"a=5", "b=1", "bare", "a=7"});
    int v = 0;
    EXPECT_EQ(getparint("a", &v), 1);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(getnparint(1, "a", &v), 1);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(getnparint(2, "a", &v), 1);
    EXPECT_EQ(v, 7);
    v = 99;
    EXPECT_EQ(getnparint(3, "a", &v), 0);
    EXPECT_EQ(getnparint(-1, "a", &v), 0);
    EXPECT_EQ(v, 99);
    EXPECT_EQ(countparname("a"), 2);
    EXPECT_EQ(countparname("b"), 1);
    EXPECT_EQ(countparname("bare"), 0);  // a token without "=" defines nothing
    // Names match whole and case-sensitively.
    EXPECT_EQ(getparint("A", &v), 0);
    EXPECT_EQ(getparint("", &v), 0);
    EXPECT_EQ(countparname("aa"), 0);
}

TEST_F(ParamTable, FileComesBeforeTheCommandLine)
{
    std::string par = parfile("a=5 f=1\n");
    // The position of "par=" must not matter: in both orders the command line's a=7 wins, and the
    // file's a=5 can still be reached as definition 1.
    for (auto order : {std::vector<std::string>{par, "a=7"}, std::vector<std::string>{"a=7", par}}) {
        start(order);
        int a = 0, f = 0;
        getparint("a", &a);
        EXPECT_EQ(a, 7);
        EXPECT_EQ(getparint("f", &f), 1);
        EXPECT_EQ(f, 1);
        // n-th counting runs through the file's entries first.
        EXPECT_EQ(getnparint(1, "a", &a), 1);
        EXPECT_EQ(a, 5);
        // The naming argument is an entry too.
        const char *p = nullptr;
        EXPECT_EQ(getparstring("par", &p), 1);
        EXPECT_EQ(std::string("par=") + p, par);
    }
}

TEST_F(ParamTable, OnlyTheLastParFileIsRead)
{
    std::string first = "par=" + dir_.file("first.par", "x=1\n");
    std::string second = "par=" + dir_.file("second.par", "y=2\n");
    // The empty last argument does not cancel second.par, so y is found, while x is missing
    // because first.par was replaced before being read.
    start({first, second, "par="});  // a bare "par=" names no file
    int x = 0, y = 0;
    EXPECT_EQ(getparint("x", &x), 0);
    EXPECT_EQ(getparint("y", &y), 1);
    EXPECT_EQ(y, 2);
}

TEST_F(ParamTable, CommaSplittingAndCounts)
{
    // Stored values and counted values can differ. The count is the number of commas plus one, but
    // a trailing empty field stores nothing: "1,2," stores 2 and counts 3, and "," stores one 0
    // and counts 2. Empty fields before the end store 0, so "1,,3" gives 1, 0, 3. An array sized
    // by the count is large enough for each of these cases.
    start({"l=1,2,3", "t=1,2,", "lead=,1", "gap=1,,3", "comma=,", "e=", "f=0.5,-2.25e1", "sa=a,bb,,c"});
    struct Case {
        const char *name;
        std::vector<int> values;
        int counted;
    } cases[] = {
        {"l", {1, 2, 3}, 3}, {"t", {1, 2}, 3},  {"lead", {0, 1}, 2}, {"gap", {1, 0, 3}, 3},
        {"comma", {0}, 2},   {"e", {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int out[8];
        for (int &o : out) o = -999;
        int n = getparint(c.name, out);
        // Fatal on mismatch, because n is used below to index both arrays.
        ASSERT_EQ(n, static_cast<int>(c.values.size()));
        for (int i = 0; i < n; i++) EXPECT_EQ(out[i], c.values[i]);
        EXPECT_EQ(out[n], -999) << "wrote past the values it reported";
        EXPECT_EQ(countparval(c.name), c.counted);
        EXPECT_EQ(countnparval(0, c.name), c.counted);
    }
    EXPECT_EQ(countparval("absent"), 0);

    float f[2];
    ASSERT_EQ(getparfloat("f", f), 2);
    EXPECT_EQ(f[0], 0.5f);
    EXPECT_EQ(f[1], -22.5f);

    // Text fields keep their empty entries as "", so "a,bb,,c" fills all four pointers.
    char *parts[4] = {nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(getparstringarray("sa", parts), 4);
    EXPECT_STREQ(parts[0], "a");
    EXPECT_STREQ(parts[1], "bb");
    EXPECT_STREQ(parts[2], "");
    EXPECT_STREQ(parts[3], "c");
    // The copies belong to the caller and outlive the table.
    start({});
    EXPECT_STREQ(parts[1], "bb");
    for (char *p : parts) free(p);
}

TEST_F(ParamTable, EmptyValueKeepsTheDefaultButIsDefinedAsText)
{
    // A return of 0 from a numeric lookup does not prove that the name is absent: "e=" gives 0 as
    // a number but 1 as text.
    start({"e="});
    int v = 42;
    EXPECT_EQ(getparint("e", &v), 0);
    EXPECT_EQ(v, 42);
    const char *s = nullptr;
    EXPECT_EQ(getparstring("e", &s), 1);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "");
    // An unknown type letter is only noticed on a value that would be converted.
    EXPECT_EQ(getpar("e", "x", &v), 0);
}

TEST_F(ParamTable, StringsPointIntoTheTableUntilTheNextInitargs)
{
    start({"name=first=second", "a=1"});
    char *s1 = nullptr, *s2 = nullptr;
    ASSERT_EQ(getparstring("name", &s1), 1);
    ASSERT_EQ(getparstring("name", &s2), 1);
    EXPECT_EQ(s1, s2);
    EXPECT_STREQ(s1, "first=second");  // split at the first "=" only
    // The caller's vector is never modified.
    EXPECT_STREQ(args_->argv()[1], "name=first=second");
    // A new vector gives a new table.
    start({"name=other"});
    // A new pointer is used because s1 and s2 pointed into the table that start() has just
    // replaced.
    const char *s3 = nullptr;
    ASSERT_EQ(getparstring("name", &s3), 1);
    EXPECT_STREQ(s3, "other");
    int a = 0;
    EXPECT_EQ(getparint("a", &a), 0);
}

TEST_F(ParamTable, TypesOfEveryLetter)
{
    start({"i=-7", "p=4000000000", "h=-300", "u=65000", "l=-9000000000", "v=18000000000000000000",
           "f=1.5", "d=0.1", "blank= 12 ,\t-3\r"});
    int i;
    unsigned int p;
    short h;
    unsigned short u;
    long l;
    unsigned long v;
    float f;
    double d;
    EXPECT_EQ(getparint("i", &i), 1);
    EXPECT_EQ(getparuint("p", &p), 1);
    EXPECT_EQ(getparshort("h", &h), 1);
    EXPECT_EQ(getparushort("u", &u), 1);
    EXPECT_EQ(getparlong("l", &l), 1);
    EXPECT_EQ(getparulong("v", &v), 1);
    EXPECT_EQ(getparfloat("f", &f), 1);
    EXPECT_EQ(getpardouble("d", &d), 1);
    EXPECT_EQ(i, -7);
    EXPECT_EQ(p, 4000000000u);
    EXPECT_EQ(h, -300);
    EXPECT_EQ(u, 65000);
    EXPECT_EQ(l, -9000000000L);
    EXPECT_EQ(v, 18000000000000000000UL);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, 0.1);
    // Blanks around a value, a carriage return of a CR-LF file among them, are no part of it.
    int blank[2];
    ASSERT_EQ(getparint("blank", blank), 2);
    EXPECT_EQ(blank[0], 12);
    EXPECT_EQ(blank[1], -3);
    // The n-th forms and the generic form agree.
    EXPECT_EQ(getnparshort(1, "h", &h), 1);
    EXPECT_EQ(h, -300);
    long gl = 0;
    EXPECT_EQ(getPar("l", "long", &gl), 1);  // only the first letter counts
    EXPECT_EQ(gl, -9000000000L);
}

TEST_F(ParamTable, ParameterFileTokens)
{
    // Quotes protect blanks and are then dropped, so x=ab"c d" yields "abc d". A closing quote
    // also ends the token, which is why q="ab"c=4 defines both q and c.
    struct Case {
        const char *what;
        const char *text;
        std::vector<std::pair<const char *, const char *>> expect;  // name, value (null: absent)
    } cases[] = {
        {"last byte kept without newline", "a=12", {{"a", "12"}}},
        {"two tokens without newline", "a=1 b=2", {{"a", "1"}, {"b", "2"}}},
        {"quoted blanks", "t=\"two words\" n=3\n", {{"t", "two words"}, {"n", "3"}}},
        {"quote inside a value", "x=ab\"c d\"\n", {{"x", "abc d"}}},
        {"empty quotes", "e=\"\" k=1\n", {{"e", ""}, {"k", "1"}}},
        {"text after closing quote is a token", "q=\"ab\"c=4\n", {{"q", "ab"}, {"c", "4"}}},
        {"open quote runs to the end", "u=\"abc def\nxyz", {{"u", "abc def\nxyz"}}},
        {"tabs and newlines separate", "a=1\tb=2\nc=3\n", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"CR stays in the value", "s=abc\r\nn=5\r\n", {{"s", "abc\r"}, {"n", "5\r"}}},
        {"tokens without = are ignored", "bare a=1 other\n", {{"a", "1"}, {"bare", nullptr}}},
        {"nested par is only an entry", "par=/nonexistent/file y=1\n", {{"y", "1"}}},
        {"one byte", "a", {{"a", nullptr}}},
        {"empty file", "", {{"a", nullptr}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start({parfile(c.text)});
        for (auto &e : c.expect) {
            const char *got = nullptr;
            int found = getparstring(e.first, &got);
            if (!e.second) {
                EXPECT_EQ(found, 0) << e.first;
                // There is no text to compare for an absent name, and got is still null, which
                // must not reach std::string.
                continue;
            }
            ASSERT_EQ(found, 1) << e.first;
            EXPECT_EQ(std::string(got), std::string(e.second)) << e.first;
        }
    }
    // Numeric conversion stops before the carriage return.
    start({parfile("n=5\r\n")});
    int n = 0;
    EXPECT_EQ(getparint("n", &n), 1);
    EXPECT_EQ(n, 5);
}

// A parameter file given as a pipe has no size to seek to: it is read to its end.
TEST_F(ParamTable, ParameterFileFromAPipe)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Larger than a pipe's buffer, so the writer must run alongside the reader.
    std::string text(200000, ' ');
    text += "deep=77";  // and no newline at the end
    std::thread writer([&] {
        size_t done = 0;
        while (done < text.size()) {
            // A pipe may accept fewer bytes than offered, so the loop continues from the amount
            // written.
            ssize_t w = write(fds[1], text.data() + done, text.size() - done);
            if (w <= 0) break;
            done += static_cast<size_t>(w);
        }
        // Closing the only write end gives the reader its end of file; without it the lookup would
        // wait forever.
        close(fds[1]);
    });
    // The /proc path lets the library open the pipe's read end by name, like an ordinary file.
    start({"par=/proc/self/fd/" + std::to_string(fds[0])});
    int deep = 0;
    EXPECT_EQ(getparint("deep", &deep), 1);
    // The join comes before closing the read end: a write to a pipe without a reader would raise
    // SIGPIPE.
    writer.join();
    close(fds[0]);
    EXPECT_EQ(deep, 77);
}

using ParamTableDeath = ParamTable;

TEST_F(ParamTableDeath, Errors)
{
    initargs(0, nullptr);
    int v;
    EXPECT_EXIT(getparint("a", &v), ::testing::ExitedWithCode(1), "getpars: xargc=0 -- not initiated in main");

    start({"par=" + dir_.path() + "/missing.par"});
    EXPECT_EXIT(getparint("a", &v), ::testing::ExitedWithCode(1), "missing\\.par");

    start({"par=" + dir_.path()});
    EXPECT_EXIT(getparint("a", &v), ::testing::ExitedWithCode(1), "is a directory");

    start({"a=1"});
    EXPECT_EXIT(getpar("a", "x", &v), ::testing::ExitedWithCode(1), "getpars: invalid parameter type = x");

}

// A value that is not a number of the type asked for is refused with the parameter's name
// and its text, never read as the number its first characters make (12abc as 12, nan as a
// time step, 3.7 shots as 3).
TEST_F(ParamTableDeath, ValuesThatAreNotNumbersOfTheirType)
{
    struct Case {
        const char *arg;
        char type;
        const char *message;
    } cases[] = {
        {"dt=0.0005abc", 'f', "dt=0.0005abc is not a number"},
        {"dt=nan", 'f', "dt=nan is not a finite number"},
        {"dt=-inf", 'f', "dt=-inf is not a finite number"},
        {"dt=0x1p-3", 'f', "dt=0x1p-3 is not a decimal number"},
        {"tmod=3.5e38", 'f', "tmod=3.5e38 is out of the range of a single-precision number"},
        {"tmod=1e400", 'd', "tmod=1e400 is out of the range of a number"},
        {"nshot=3.7", 'i', "nshot=3.7 is not an integer"},
        {"nshot=1e3", 'i', "nshot=1e3 is not an integer"},
        {"nshot=12abc", 'i', "nshot=12abc is not a number"},
        {"nshot=0x10", 'i', "nshot=0x10 is not a number"},
        {"nshot=-", 'i', "nshot=- is not a number"},
        {"nshot=2147483648", 'i', "nshot=2147483648 is out of range: nshot takes an integer from -2147483648 to 2147483647"},
        {"n=40000", 'h', "n=40000 is out of range"},
        {"n=-1", 'u', "n=-1 is negative"},
        {"xrcva=100,5e,300", 'f', "xrcva=100,5e,300: the value 5e is not a number"},
        {"a=1,99999999999", 'i', "a=1,99999999999: the value 99999999999 is out of range"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arg);
        start({c.arg});
        std::string name(c.arg, std::strchr(c.arg, '=') - c.arg);
        double room[8];
        const char type[2] = {c.type, 0};
        EXPECT_EXIT(getpar(name.c_str(), type, room), ::testing::ExitedWithCode(1), c.message);
    }
    // Valid values of the same shapes still read as before.
    start({"f=-2.25e1,1e-50,+4", "i=+7,-0,", "e=1,,3"});
    float f[3];
    int i[2], e[3];
    ASSERT_EQ(getparfloat("f", f), 3);
    EXPECT_EQ(f[0], -22.5f);
    EXPECT_EQ(f[1], 0.0f);  // below the single-precision range: 0, as always
    EXPECT_EQ(f[2], 4.0f);
    ASSERT_EQ(getparint("i", i), 2);
    EXPECT_EQ(i[0], 7);
    EXPECT_EQ(i[1], 0);
    ASSERT_EQ(getparint("e", e), 3);
    EXPECT_EQ(e[1], 0);
}

// A name that no query asks for is reported once, as a warning; names that were asked for,
// found or not, par= itself and names the caller will read later are not.
TEST_F(ParamTableDeath, UnusedNamesAreReportedOnce)
{
    std::string par = parfile("file_rvc=x.su used=1 later=2\n");
    start({par, "used=3", "file_rvc=y.su", "absent_query=1", "bare"});
    const auto report = [] {
        int v = 0;
        getparint("used", &v);
        countparval("absent_query");
        static const char *const later[] = {"later", nullptr};
        reportUnusedParameters(later);
        fflush(stderr);
        _exit(v == 3 ? 1 : 2);
    };
    EXPECT_EXIT(report(), ::testing::ExitedWithCode(1),
        "^    Warning in prog: parameter file_rvc is not used by prog \\(misspelt\\?\\)\n$");
}

}  // namespace
