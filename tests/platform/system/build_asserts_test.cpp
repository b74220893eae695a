// The build the tests run keeps its assertions (RelWithDebInfo would define
// NDEBUG and drop them), so a broken invariant stops the test that broke it.
#include <gtest/gtest.h>

#include <cassert>

namespace {

int Half(int even) {
  assert(even % 2 == 0);
  return even / 2;
}

TEST(TestBuild, AssertionsAreCompiledIn) {
#ifdef NDEBUG
  ADD_FAILURE() << "NDEBUG is defined: assertions are compiled out of the test build";
#endif
  EXPECT_EQ(Half(4), 2);
  EXPECT_DEATH(Half(3), "even % 2 == 0");
}

}  // namespace
