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
// The names of a canonical path from the top: for "/a/b", "a" (through "/a"), then "b" (through
// "/a/b"); none for "/". The path must outlive it.
class PathSteps {
 public:
  explicit PathSteps(const std::string &path) : path_(path) {}
  // Moves to the next name: false once past the last.
  bool next();
  std::string name() const { return path_.substr(start_, end_ - start_); }
  // The path through the current name.
  std::string upTo() const { return path_.substr(0, end_); }

 private:
  const std::string &path_;
  size_t start_ = 0;
  size_t end_ = 0;
};

// Absolute, symbolic links resolved as far as the path exists, the rest cleaned lexically.
std::string canonicalPath(const std::string &path);
// The absolute path with ".", ".." and repeated slashes folded, links left as they are.
std::string lexicalPath(const std::string &path);

}  // namespace fsevents

#endif
