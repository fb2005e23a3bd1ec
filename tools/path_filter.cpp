/*
 * Decides whether a path is to be dropped. Globs see only the part below the watched root, tried
 * folder by folder, while regular expressions see the whole path; one match of either kind is
 * enough.
 */
#include "path_filter.h"

#include <fnmatch.h>

#include <stdexcept>

namespace watch {

namespace {

bool fnmatches(const std::string &glob, std::string_view text, int flags) {
  return fnmatch(glob.c_str(), std::string(text).c_str(), flags) == 0;
}

}  // namespace

PathFilter::PathFilter(std::vector<std::string> roots, std::vector<std::string> globs,
                       const std::vector<std::string> &regexes)
    : roots_(std::move(roots)), globs_(std::move(globs)) {
  for (const std::string &pattern : regexes) {
    auto compiled = std::make_unique<Compiled>();
    // REG_NOSUB suffices because only match or no match is asked for later.
    if (regcomp(&compiled->regex, pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0)
      throw std::invalid_argument("no regular expression: " + pattern);
    regexes_.push_back(std::move(compiled));
  }
}

// The part of the path below the longest root it lies in; the path itself when it lies in none.
std::string_view PathFilter::belowRoot(std::string_view path) const {
  std::string_view best = path;
  for (std::string_view root : roots_) {
    while (!root.empty() && root.back() == '/') root.remove_suffix(1);
    // An empty root is a device's root, below which every record lies.
    if (root.empty()) continue;
    // The root itself, with or without a final slash, has nothing below it, so no glob can exclude
    // it.
    if (path == root || (path.size() == root.size() + 1 && path.substr(0, root.size()) == root && path.back() == '/'))
      return {};
    // The slash test keeps "/a/bc" out of root "/a/b".
    const bool inside = path.size() > root.size() && path.substr(0, root.size()) == root && path[root.size()] == '/';
    // The shortest remainder means the longest root: with roots "/a" and "/a/b", "/a/b/c" gives
    // "b/c", then "c".
    if (inside && path.size() - root.size() - 1 < best.size()) best = path.substr(root.size() + 1);
  }
  while (!best.empty() && best.back() == '/') best.remove_suffix(1);
  return best;
}

bool PathFilter::globMatches(std::string_view below) const {
  for (const std::string &glob : globs_) {
    const bool anchored = glob.find('/') != std::string::npos;
    // Each folder on the way down, then the item itself.
    for (std::size_t end = below.find('/'), start = 0;; end = below.find('/', end + 1)) {
      const std::string_view upTo = below.substr(0, end);
      const std::string_view name = upTo.substr(start);
      // For "build/x.o" the rounds try "build", then "build/x.o", so a glob matching the folder
      // also takes what is inside. FNM_PATHNAME keeps '*' from crossing a slash in anchored globs.
      if (anchored ? fnmatches(glob, upTo, FNM_PATHNAME) : fnmatches(glob, name, 0)) return true;
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  return false;
}

bool PathFilter::excludes(std::string_view path) const {
  if (empty()) return false;
  const std::string_view below = belowRoot(path);
  if (!below.empty() && globMatches(below)) return true;
  // regexec needs a terminated string, which a string_view does not promise.
  const std::string whole(path);
  for (const auto &compiled : regexes_)
    if (regexec(&compiled->regex, whole.c_str(), 0, nullptr, 0) == 0) return true;
  return false;
}

}  // namespace watch
