// The service thread's own queue of kernel records: records come out in the kernel's order,
// across reads, and a backlog past its bound lets everything go and says so.
#include "inotify_backlog.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "backend_under_test.h"

namespace fsevents {
namespace {

// Hands out the reads queued on it, one per read() call; as the kernel does, a read into less
// room gets the whole records that fit, and the rest stays for the next.
class QueuedKernel final : public InotifyKernel {
 public:
  int open() override { return 0; }
  int addWatch(const std::string &, int, uint32_t) override { return -ENOSYS; }
  void removeWatch(int) override {}
  ssize_t read(void *buffer, size_t size) override {
    if (reads.empty()) return -EAGAIN;
    std::string &front = reads.front();
    size_t n = 0;
    while (n < front.size() && n + firstRecordSize(front.data() + n) <= size) n += firstRecordSize(front.data() + n);
    if (n == 0) return -EINVAL;
    std::memcpy(buffer, front.data(), n);
    front.erase(0, n);
    if (front.empty()) reads.pop_front();
    return static_cast<ssize_t>(n);
  }
  void close() override {}
  void queue(const std::vector<std::string> &names) {
    std::string bytes;
    for (const std::string &name : names) appendRecord(bytes, {1, IN_CREATE, 0, name});
    reads.push_back(bytes);
  }
  std::deque<std::string> reads;
};

// The names taken, with "<lost>" where the backlog says records were let go.
std::vector<std::string> takeAll(InotifyBacklog &backlog) {
  std::vector<std::string> names;
  Record record;
  for (InotifyBacklog::Taken taken; (taken = backlog.take(record)) != InotifyBacklog::Taken::kNothing;)
    names.push_back(taken == InotifyBacklog::Taken::kLoss ? "<lost>" : record.name);
  return names;
}

TEST(InotifyBacklog, GivesTheRecordsOfEveryReadInTheKernelsOrder) {
  SKIP_UNLESS_OVER_INOTIFY("the backlog holds inotify's records");
  QueuedKernel kernel;
  InotifyBacklog backlog(kernel, 1 << 20);
  EXPECT_EQ(backlog.pull(), InotifyBacklog::Pulled::kNothing);
  kernel.queue({"a", "b"});
  kernel.queue({"c"});
  EXPECT_EQ(backlog.pull(), InotifyBacklog::Pulled::kRecords);
  Record first;
  ASSERT_EQ(backlog.take(first), InotifyBacklog::Taken::kRecord);
  EXPECT_EQ(first.name, "a");
  kernel.queue({"d"});
  EXPECT_EQ(backlog.pull(), InotifyBacklog::Pulled::kRecords);
  EXPECT_EQ(takeAll(backlog), (std::vector<std::string>{"b", "c", "d"}));
}

// Reads of 3,000 records each, some handled between pulls: what waits spans many chunks, taken
// while others are added and their buffers used again, and keeps its order.
TEST(InotifyBacklog, ABacklogOfManyReadsKeepsItsOrderAcrossChunks) {
  SKIP_UNLESS_OVER_INOTIFY("the backlog holds inotify's records");
  QueuedKernel kernel;
  InotifyBacklog backlog(kernel, 1 << 30);
  int queued = 0;
  std::vector<std::string> taken;
  for (int round = 0; round < 40; ++round) {
    for (int read = 0; read < round % 4; ++read) {
      std::vector<std::string> names;
      for (int k = 0; k < 3000; ++k) names.push_back("n" + std::to_string(queued++));
      kernel.queue(names);
    }
    backlog.pull();
    Record record;
    for (int k = 0; k < 4000 && backlog.take(record) == InotifyBacklog::Taken::kRecord; ++k)
      taken.push_back(record.name);
  }
  for (const std::string &name : takeAll(backlog)) taken.push_back(name);
  ASSERT_EQ(taken.size(), static_cast<size_t>(queued));
  for (int k = 0; k < queued; ++k) ASSERT_EQ(taken[k], "n" + std::to_string(k));
}

TEST(InotifyBacklog, PastItsBoundLetsWhatWaitsGoAndSaysSo) {
  SKIP_UNLESS_OVER_INOTIFY("the backlog holds inotify's records");
  QueuedKernel kernel;
  std::string one;
  appendRecord(one, {1, IN_CREATE, 0, "x"});
  InotifyBacklog backlog(kernel, 2 * one.size());
  kernel.queue({"old1"});
  kernel.queue({"old2"});
  kernel.queue({"new"});
  EXPECT_EQ(backlog.pull(), InotifyBacklog::Pulled::kDropped);
  // The loss stands where the records were; what came after it is kept.
  EXPECT_EQ(takeAll(backlog), (std::vector<std::string>{"<lost>", "new"}));
}

}  // namespace
}  // namespace fsevents
