#include "watch_paths.h"

#include <filesystem>
#include <system_error>

#include "watch_failure.h"

namespace watch {

namespace fs = std::filesystem;

namespace {

std::string existingCanonical(const std::string &path) {
  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  if (error) throw WatchFailure("cannot watch '" + path + "': " + error.message());
  return canonical.string();
}

}  // namespace

std::vector<std::string> watchPaths(const WatchOptions &options) {
  if (options.device) return options.paths.empty() ? std::vector<std::string>{""} : options.paths;
  if (options.paths.empty()) return {existingCanonical(".")};
  std::vector<std::string> paths;
  for (const std::string &path : options.paths) paths.push_back(existingCanonical(path));
  return paths;
}

std::vector<std::string> exclusionPaths(const WatchOptions &options) {
  if (options.device) return options.exclusions;
  std::vector<std::string> paths;
  for (const std::string &path : options.exclusions) {
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(fs::absolute(path), error);
    paths.push_back(error ? fs::absolute(path).string() : resolved.string());
  }
  return paths;
}

}  // namespace watch
