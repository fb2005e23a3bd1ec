// fsevents-watch's command line: the input is the arguments, split at NUL bytes. Whatever they
// are, the parser either refuses them with a UsageError or gives options the watcher can run.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_checks.h"
#include "watch_options.h"

namespace {

using fuzzing::require;

std::vector<std::string> argumentsOf(const uint8_t *data, size_t size) {
  std::vector<std::string> arguments(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\0') arguments.emplace_back();
    else arguments.back() += static_cast<char>(data[i]);
  }
  return arguments;
}

void checkRunnable(const watch::WatchOptions &options) {
  require(std::isfinite(options.latency) && options.latency >= 0 && options.latency <= watch::kMostSeconds,
          "a latency the service can hold");
  require(!options.timeout || (*options.timeout > 0 && *options.timeout <= watch::kMostSeconds),
          "a timeout of some time, at most a year");
  require(!options.since || *options.since <= watch::kHighestStoredId, "an id the store can hold");
  require(!options.count || *options.count > 0, "a count of at least one");
  require(!(options.format && options.json), "one form of record");
  for (const std::string &glob : options.excludedNames) require(!glob.empty(), "a name pattern");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  try {
    checkRunnable(watch::parseWatchOptions(argumentsOf(data, size)));
  } catch (const watch::UsageError &) {
    // Refused, with a message: what a command line that cannot be run gets.
  }
  return 0;
}
