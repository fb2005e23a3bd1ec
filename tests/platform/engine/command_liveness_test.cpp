// Every command a caller posts is answered. The engine runs on a thread of the test with a wait
// that makes each caller as slow as a caller can be: its wake-up returns only once the engine
// has taken a turn and is waiting again. A wake-up given before the command is queued is then
// lost every time: with the store off nothing else wakes the engine, with it on only the store's
// heartbeat, every two seconds. The bound is a watchdog that fails the test where it would hang
// or crawl, far above what the flushes take.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "service_engine.h"
#include "service_wait.h"
#include "stepped_engine.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace fsevents_tests {
namespace {

constexpr int kFlushes = 2000;
constexpr std::chrono::seconds kWatchdog{60};

class SlowCallerWait final : public fsevents::ServiceWait {
 public:
  bool wait(const Until &until) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waits_;
    changed_.notify_all();
    auto woken = [this] { return wakes_ > taken_; };
    if (until.timeoutMs < 0)
      changed_.wait(lock, woken);
    else
      changed_.wait_for(lock, std::chrono::milliseconds(until.timeoutMs), woken);
    taken_ = wakes_;
    return false;
  }
  void wake() override {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t seen = waits_;
    ++wakes_;
    changed_.notify_all();
    if (std::this_thread::get_id() == engineThread_) return;
    // Bounded: a wake-up that came while the engine was busy lets the caller go after a while.
    changed_.wait_for(lock, std::chrono::seconds(1), [&] { return waits_ > seen; });
  }
  void runsOn(std::thread::id thread) {
    std::lock_guard<std::mutex> lock(mutex_);
    engineThread_ = thread;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t waits_ = 0, wakes_ = 0, taken_ = 0;
  std::thread::id engineThread_;
};

std::shared_ptr<fsevents::Command> command(fsevents::Command::Kind kind, fsevents::Stream &stream) {
  auto made = std::make_shared<fsevents::Command>();
  made->kind = kind;
  made->stream = &stream;
  made->backend = fsevents::BackendChoice::kInotify;
  return made;
}

class CommandLiveness : public testing::TestWithParam<bool> {};

TEST_P(CommandLiveness, ThousandsOfFlushesAreEachAnswered) {
  testing_support::TempDir dir;
  std::optional<std::string> store;
  if (GetParam()) {
    store = (dir / "store").string();
    std::filesystem::create_directories(*store);
    std::filesystem::permissions(*store, std::filesystem::perms::owner_all);
  }
  std::filesystem::create_directories(dir / "root");
  EngineStream stream({(dir / "root").string()}, kFSEventStreamEventIdSinceNow);
  testing_support::ScriptedKernel kernel;
  SlowCallerWait wait;
  fsevents::ServiceEngine engine(kernel, nullptr, store, wait, [] { return fsevents::ServiceClock::now(); });
  ASSERT_TRUE(engine.opened());
  std::thread turns([&] {
    wait.runsOn(std::this_thread::get_id());
    while (engine.step()) {
    }
  });
  std::atomic<int> answered{0};
  std::atomic<bool> givenUp{false};
  std::thread caller([&] {
    auto post = [&](fsevents::Command::Kind kind) {
      std::shared_ptr<fsevents::Command> posted = command(kind, stream.stream());
      engine.post(posted);
      return posted->answer.waitFor(kWatchdog) && !givenUp.load();
    };
    if (!post(fsevents::Command::kStart)) return;
    for (int i = 0; i < kFlushes; ++i) {
      if (!post(fsevents::Command::kFlush)) return;
      answered.fetch_add(1);
    }
    post(fsevents::Command::kForget);
  });
  const bool finished = testing_support::waitFor([&] { return answered.load() == kFlushes; }, kWatchdog);
  EXPECT_TRUE(finished) << "flushes not answered within " << kWatchdog.count() << " s: " << answered.load() << " of "
                        << kFlushes;
  givenUp.store(true);
  caller.join();
  engine.stop();
  turns.join();
}

INSTANTIATE_TEST_SUITE_P(Store, CommandLiveness, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "On" : "Off"; });

}  // namespace
}  // namespace fsevents_tests
