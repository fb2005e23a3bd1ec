// Every test must end with no CoreFoundation object alive (constant strings do not count).
#include <gtest/gtest.h>
#include <standin/cf_live_objects.h>

namespace {

class ZeroLiveObjects : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo &) override { atStart_ = CFStandInLiveObjectCount(); }
  void OnTestEnd(const testing::TestInfo &) override {
    EXPECT_EQ(CFStandInLiveObjectCount(), 0)
        << "CoreFoundation objects leaked by this test (alive at its start: " << atStart_ << ")";
  }
  CFIndex atStart_ = 0;
};

const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new ZeroLiveObjects);
  return true;
}();

}  // namespace
