// The kernel back end a test process's streams run on. CTest runs the stream suites once with
// FSEVENTS_BACKEND=inotify and once with fanotify; a test of one back end's own behaviour skips on
// the other, saying why. Where fanotify is asked for but this process may not use it, every test
// of the process skips.
#ifndef FSEVENTS_TESTS_BACKEND_UNDER_TEST_H
#define FSEVENTS_TESTS_BACKEND_UNDER_TEST_H

#include <gtest/gtest.h>

namespace testing_support {

enum class TestedBackend { kInotify, kFanotify };

// As the service will choose for a root in a temporary folder ("auto" decides by what this
// process may do).
TestedBackend backendUnderTest();
inline bool overFanotify() { return backendUnderTest() == TestedBackend::kFanotify; }

}  // namespace testing_support

#define SKIP_UNLESS_OVER_INOTIFY(why) \
  if (::testing_support::overFanotify()) GTEST_SKIP() << "inotify's own: " << why
#define SKIP_UNLESS_OVER_FANOTIFY(why) \
  if (!::testing_support::overFanotify()) GTEST_SKIP() << "fanotify's own: " << why

#endif
