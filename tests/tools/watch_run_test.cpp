// A whole watch in this process, through the plug-in's entry point: what the class hands out is
// all given back once the watch ends (host references and CF objects alike).
#include <standin/cf_live_objects.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "host/ledger.h"
#include "plugin_loading.h"
#include "record_output.h"
#include "temp_dir.h"
#include "wait_for.h"
#include "watch_loop.h"
#include "watch_options.h"

namespace {

using testing_support::TempDir;

std::string contents(std::FILE *file) {
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

TEST(WatchRun, EndsByCountAndLeavesNothingBehind) {
  const host::ClassInfo &watcherClass = watch::loadWatcherClass(FSEVENTS_PLUGIN_PATH);
  TempDir dir;
  const watch::WatchOptions options = watch::parseWatchOptions(
      {"--file-events", "--latency", "0", "--count", "3", "--timeout", "30", dir.path().string()});
  std::FILE *out = std::tmpfile();
  ASSERT_NE(out, nullptr);

  // The watch runs this thread's run loop; another one makes changes until it has ended, since
  // it cannot see when the stream started.
  std::atomic<bool> ended{false};
  std::thread writer([&] {
    int n = 0;
    testing_support::waitFor([&] { return ended.load(); },
                             [&] {
                               dir.write("f" + std::to_string(n++));
                               std::this_thread::sleep_for(std::chrono::milliseconds(1));
                             },
                             std::chrono::seconds(30));
  });
  watch::RecordOutput output(fileno(out), -1);
  const int status = watch::runWatch(watcherClass, options, output);
  ended = true;
  writer.join();

  EXPECT_EQ(status, 0);
  const std::string text = contents(out);
  std::fclose(out);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
  EXPECT_EQ(host::ledger().problems(), "");
  EXPECT_EQ(CFStandInLiveObjectCount(), 0);
}

}  // namespace
