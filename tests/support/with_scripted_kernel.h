// A fixture whose events service reads through a ScriptedKernel (inotify's stand-in, so its
// tests skip over fanotify). `Base` is testing::Test or a parameterised one.
#ifndef FSEVENTS_TESTS_WITH_SCRIPTED_KERNEL_H
#define FSEVENTS_TESTS_WITH_SCRIPTED_KERNEL_H

#include <gtest/gtest.h>

#include "backend_under_test.h"
#include "scripted_kernel.h"

namespace testing_support {

template <class Base>
class WithScriptedKernel : public Base {
 protected:
  void SetUp() override {
    SKIP_UNLESS_OVER_INOTIFY("the scripted kernel stands in for inotify's");
    ASSERT_TRUE(fsevents::useInotifyKernel(&kernel_));
  }
  void TearDown() override { EXPECT_TRUE(fsevents::useInotifyKernel(nullptr)); }
  ScriptedKernel kernel_;
};

}  // namespace testing_support

#endif
