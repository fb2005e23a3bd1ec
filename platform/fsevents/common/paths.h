// Path arithmetic on canonical absolute paths ("/" or "/a/b", never a trailing slash).
#ifndef FSEVENTS_STANDIN_PATHS_H
#define FSEVENTS_STANDIN_PATHS_H

#include <string>
#include <string_view>
#include <vector>

namespace fsevents {

bool isAtOrUnder(const std::string &path, const std::string &folder);
bool isStrictlyUnder(const std::string &path, const std::string &folder);
std::string parentOf(const std::string &path);
// The last name of the path ("" for "/").
std::string baseName(const std::string &path);
std::string join(const std::string &folder, const std::string &name);
// `path` with its leading `from` (at or above it) replaced by `to`.
std::string rebase(const std::string &path, const std::string &from, const std::string &to);
// Whether one of the folders the path passes through (or its last name) has one of `names`.
bool hasComponentIn(const std::string &path, const std::vector<std::string_view> &names);
// Absolute, symbolic links resolved as far as the path exists, the rest cleaned lexically.
std::string canonicalPath(const std::string &path);
// The absolute path with ".", ".." and repeated slashes folded, links left as they are.
std::string lexicalPath(const std::string &path);

}  // namespace fsevents

#endif
