/*
 * Compares, splits and joins paths as plain text; canonicalPath() is the one that asks the file
 * system. The others rely on the form it produces, and several treat "/" apart because it alone
 * ends in a slash.
 */
#include "paths.h"

#include <algorithm>

#include <filesystem>
#include <system_error>

namespace fsevents {

bool isStrictlyUnder(const std::string &path, const std::string &folder) {
  if (folder == "/") return path.size() > 1 && path[0] == '/';
  // The slash required right after the folder's length keeps "/ab" from counting as under "/a".
  return path.size() > folder.size() && path[folder.size()] == '/' && path.compare(0, folder.size(), folder) == 0;
}

bool isAtOrUnder(const std::string &path, const std::string &folder) {
  return path == folder || isStrictlyUnder(path, folder);
}

std::string parentOf(const std::string &path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseName(const std::string &path) { return path.substr(path.rfind('/') + 1); }

std::string join(const std::string &folder, const std::string &name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string rebase(const std::string &path, const std::string &from, const std::string &to) {
  if (path == from) return to;
  // Skips `from` and the slash after it: "/a/b/c" from "/a" to "/x" keeps "b/c" and gives
  // "/x/b/c".
  return join(to, path.substr(from == "/" ? 1 : from.size() + 1));
}

bool PathSteps::next() {
  // end_ rests on the slash after the current name; starting at 0, it skips the leading slash.
  start_ = end_ + 1;
  if (start_ >= path_.size()) return false;
  end_ = std::min(path_.find('/', start_), path_.size());
  return true;
}

bool hasComponentIn(const std::string &path, const std::vector<std::string_view> &names) {
  for (size_t at = 1; at < path.size();) {
    const size_t next = std::min(path.find('/', at), path.size());
    const std::string_view component = std::string_view(path).substr(at, next - at);
    for (std::string_view name : names)
      if (component == name) return true;
    at = next + 1;
  }
  return false;
}

namespace {

// lexically_normal() keeps a trailing slash, as in "/a/", which would break the comparisons above.
std::string withoutTrailingSlashes(std::string text) {
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::string canonicalPath(const std::string &path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
  // When links cannot be resolved, the path is still cleaned as text.
  if (error) canonical = absolute.lexically_normal();
  return withoutTrailingSlashes(canonical.lexically_normal().string());
}

std::string lexicalPath(const std::string &path) {
  return withoutTrailingSlashes(std::filesystem::path(path).lexically_normal().string());
}

}  // namespace fsevents
