// A test's work done in a child process of its own (for example one that enters namespaces the
// test process must not), told back by its exit code.
#ifndef FSEVENTS_TESTS_CHILD_EXIT_H
#define FSEVENTS_TESTS_CHILD_EXIT_H

#include <functional>

namespace testing_support {

// Runs `body` in a forked child that exits with what it returns. The child's exit code, or -1
// when it could not be made or did not exit by itself (a signal ended it).
int exitCodeOfChild(const std::function<int()> &body);

}  // namespace testing_support

#endif
