// fsevents-watch: prints the changes in folders, through the FSEventsTQW class of the plug-in.
#include <CoreFoundation/CFRunLoop.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "class_queries.h"
#include "host/exception.h"
#include "host/loader.h"
#include "plugin_loading.h"
#include "record_output.h"
#include "stop_signals.h"
#include "store_files.h"
#include "usage_text.h"
#include "watch_failure.h"
#include "watch_loop.h"
#include "watch_options.h"
#include "watch_paths.h"

namespace {

constexpr const char *kProgram = "fsevents-watch";

// The plug-in installed beside the watcher (bin/../lib/fsevents-watch/), else the one it was built with.
std::string defaultPlugin() {
  std::error_code error;
  // The link names the running binary itself, so the result depends on neither the working
  // directory nor PATH. Where it cannot be read, the built-in path is used.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path beside = self.parent_path() / FSEVENTS_PLUGIN_BESIDE;
    if (std::filesystem::exists(beside, error)) return beside.lexically_normal().string();
  }
  return FSEVENTS_PLUGIN_DEFAULT;
}

// Returns status 1, so that a handler in main can report and return in one step; usage errors end
// with 2 instead.
int fail(const std::string &message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return 1;
}

// The events service reads these when the stream starts.
void setServiceEnvironment(const watch::WatchOptions &options) {
  // The 1 replaces an inherited value; without the option, whatever the environment already holds
  // stays in force.
  if (options.backend) setenv("FSEVENTS_BACKEND", options.backend->c_str(), 1);
  if (options.noStore) setenv("FSEVENTS_STORE", "off", 1);
}

int run(const watch::WatchOptions &options) {
  // Comes first because the store queries below read FSEVENTS_STORE too, and because changing the
  // environment is unsound once another thread may be reading it.
  setServiceEnvironment(options);
  // The store queries work on files alone, so they are answered without loading the plug-in.
  if (options.query == watch::Query::StoreInfo) return watch::printStoreInfo(stdout);
  if (options.query == watch::Query::StoreEmpty) return watch::emptyStore(stdout);
  // Before the plug-in is loaded, so that every thread it starts leaves these signals to us.
  watch::StopSignals signals(CFRunLoopGetMain());
  const host::ClassInfo &watcherClass =
      watch::loadWatcherClass(watch::choosePluginPath(options.plugin, std::getenv("FSEVENTS_PLUGIN"), defaultPlugin()),
                              watch::ReleasedHandles::kLetGo);
  if (options.query != watch::Query::None) return watch::answerQuery(watcherClass, options, stdout);
  // Declared after the signals object and so destroyed before it: the stop descriptor it polls
  // stays open for its whole life.
  watch::RecordOutput out(STDOUT_FILENO, signals.stopDescriptor());
  return watch::runWatch(watcherClass, options, out);
}

}  // namespace

int main(int argc, char **argv) {
  watch::WatchOptions options;
  try {
    options = watch::parseWatchOptions(std::vector<std::string>(argv + 1, argv + argc));
    // Sees the inherited value, since run puts the option's value into the environment only later.
    watch::checkBackendSetting(std::getenv("FSEVENTS_BACKEND"));
    if (options.query == watch::Query::None) watch::checkExclusions(options);
  } catch (const watch::UsageError &e) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, e.what(), kProgram);
    return 2;
  }
  // Answered before run, so help is printed even where no plug-in can be loaded.
  if (options.help) {
    std::fputs(watch::usageText(defaultPlugin()).c_str(), stdout);
    return 0;
  }
  try {
    return run(options);
  } catch (const host::LoadError &e) {
    return fail(std::string("cannot load the plug-in library: ") + e.what());
  } catch (const host::HostException &e) {
    return fail("FSEventsTQW raised " + e.className() + ": " + e.message().value_or("(no message)"));
  } catch (const watch::WatchFailure &e) {
    return fail(e.what());
  } catch (const std::exception &e) {
    // This handler has to stay last: placed earlier, it would take every type derived from
    // std::exception before that type's own handler.
    return fail(std::string("unexpected failure: ") + e.what());
  }
}
