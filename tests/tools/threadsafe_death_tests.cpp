// Linked into the test programs whose death tests follow tests that start OpenMP
// teams. A death test's child is forked from the running program by default; the fork
// copies a runtime whose worker threads are gone, and a child that enters a parallel
// region can wait for them forever. The threadsafe style re-executes the program for
// each death test instead, so the child starts without any team.
#include <gtest/gtest.h>

namespace {

class ThreadsafeDeathTests : public ::testing::Environment {
public:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

::testing::Environment *const threadsafeDeathTests = ::testing::AddGlobalTestEnvironment(new ThreadsafeDeathTests);

}  // namespace
