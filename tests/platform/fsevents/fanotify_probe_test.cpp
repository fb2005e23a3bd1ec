// Whether fanotify can watch a path, and the one-line reason when it cannot: a file system
// without handles, and a process without the capability (a user namespace of its own).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fanotify_probe.h"
#include "temp_dir.h"

namespace fsevents_tests {
namespace {

bool usableHere(std::string &reason) {
  testing_support::TempDir dir;
  const fsevents::FanotifyFitness fitness = fsevents::probeFanotify(dir.path().string());
  reason = fitness.reason;
  return fitness.usable;
}

TEST(FanotifyProbe, AFileSystemWithoutHandlesIsRefusedAndSaysSo) {
  std::string reason;
  if (!usableHere(reason)) GTEST_SKIP() << "fanotify cannot be used here: " << reason;
  const fsevents::FanotifyFitness proc = fsevents::probeFanotify("/proc/self");
  EXPECT_FALSE(proc.usable);
  EXPECT_NE(proc.reason.find("no file handles"), std::string::npos) << proc.reason;
  EXPECT_EQ(proc.reason.find('\n'), std::string::npos);
}

TEST(FanotifyProbe, APathNotThereYetIsJudgedByTheFolderThatWillHoldIt) {
  std::string reason;
  if (!usableHere(reason)) GTEST_SKIP() << "fanotify cannot be used here: " << reason;
  testing_support::TempDir dir;
  EXPECT_TRUE(fsevents::probeFanotify((dir / "not/yet").string()).usable);
}

// A child in a user namespace of its own has every capability there, and none over the file
// systems mounted outside it.
TEST(FanotifyProbe, AProcessWithoutTheCapabilityIsRefusedAndToldWhichItNeeds) {
  std::string reason;
  if (!usableHere(reason)) GTEST_SKIP() << "fanotify cannot be used here: " << reason;
  testing_support::TempDir dir;
  int pipe_[2];
  ASSERT_EQ(pipe(pipe_), 0);
  // Made in the namespace rather than moved there: a process with threads (a sanitizer's
  // runtime keeps one) may not move.
  const pid_t child = static_cast<pid_t>(syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
  if (child < 0) {
    const int error = errno;
    close(pipe_[0]);
    close(pipe_[1]);
    GTEST_SKIP() << "no user namespaces here: " << std::strerror(error);
  }
  if (child == 0) {
    close(pipe_[0]);
    const fsevents::FanotifyFitness fitness = fsevents::probeFanotify(dir.path().string());
    if (::write(pipe_[1], fitness.reason.data(), fitness.reason.size()) < 0) _exit(3);
    _exit(fitness.usable ? 1 : 0);
  }
  close(pipe_[1]);
  std::string told;
  char buffer[256];
  for (ssize_t n; (n = read(pipe_[0], buffer, sizeof buffer)) > 0;) told.append(buffer, static_cast<size_t>(n));
  close(pipe_[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << told;
  EXPECT_NE(told.find("CAP_SYS_ADMIN"), std::string::npos) << told;
}

}  // namespace
}  // namespace fsevents_tests
