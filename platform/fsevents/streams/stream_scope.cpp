/*
 * Decides by path prefix which changes belong to a stream and rewrites those paths into the form
 * its client gets, filtering first, then choosing item or folder, then cutting off the device
 * root.
 */
#include "stream_scope.h"

#include <algorithm>

#include "paths.h"

namespace fsevents {

bool StreamScope::sees(const std::string &path) const {
  return std::any_of(roots.begin(), roots.end(), [&](const std::string &root) { return isAtOrUnder(path, root); }) &&
         std::none_of(exclusions.begin(), exclusions.end(),
                      [&](const std::string &excluded) { return isStrictlyUnder(path, excluded); });
}

bool StreamScope::servedBy(const std::string &path, Backend from) const {
  // The first root holding the path settles the answer, even when a later one is watched by
  // `from`.
  for (size_t i = 0; i < roots.size() && i < backends.size(); ++i)
    if (isAtOrUnder(path, roots[i])) return backends[i] == from;
  return false;
}

std::optional<std::string> StreamScope::changePath(const std::string &path) const {
  if (!sees(path)) return std::nullopt;
  if (fileEvents) return present(path);
  const bool isRoot = std::find(roots.begin(), roots.end(), path) != roots.end();
  // With root /a, a change at /a/b/c gives "/a/b/", and one at /a itself "/a/".
  return folderPath(isRoot ? path : parentOf(path));
}

std::string StreamScope::folderPath(const std::string &folder) const {
  if (fileEvents) return present(folder);
  std::string path = present(folder);
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

std::string StreamScope::present(const std::string &path) const {
  if (deviceRoot.empty()) return path;
  if (path == deviceRoot) return "";
  // Expects a path under deviceRoot: for "/mnt/d", 7 characters go and "/mnt/d/x" becomes "x".
  return path.substr(deviceRoot == "/" ? 1 : deviceRoot.size() + 1);
}

}  // namespace fsevents
