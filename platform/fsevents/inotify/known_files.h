// Files the inotify back end has seen since it began watching, by folder and name, so that a
// rename onto one can tell of the file it replaced: the kernel says nothing of it. Bounded: past
// the limit the file seen longest ago is forgotten (a rename onto it is then told as a plain
// rename).
#ifndef FSEVENTS_STANDIN_KNOWN_FILES_H
#define FSEVENTS_STANDIN_KNOWN_FILES_H

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

#include "child_index.h"
#include "testable.h"

namespace fsevents {

class FSEVENTS_TESTABLE KnownFiles {
 public:
  explicit KnownFiles(size_t most) : most_(most) {}

  // `folder` and `serial` name the folder as the tree does, so that a folder renamed keeps its
  // files and another made under the old name has none of them.
  // A file looked at there: a file known there already keeps its inode, since the first look
  // came nearest the records (a later one may find what a rename put there meanwhile).
  void saw(NodeId folder, uint32_t serial, const std::string &name, uint64_t inode);
  // A file that records say is there now.
  void place(NodeId folder, uint32_t serial, const std::string &name, uint64_t inode);
  void gone(NodeId folder, uint32_t serial, const std::string &name);
  // The inode of the file last seen there.
  std::optional<uint64_t> find(NodeId folder, uint32_t serial, const std::string &name) const;
  void clear();
  size_t size() const { return byKey_.size(); }

 private:
  struct Entry {
    std::string key;
    uint64_t inode;
  };
  static std::string keyOf(NodeId folder, uint32_t serial, const std::string &name);
  void remember(NodeId folder, uint32_t serial, const std::string &name, uint64_t inode, bool replace);

  const size_t most_;
  // Oldest first.
  std::list<Entry> order_;
  std::unordered_map<std::string, std::list<Entry>::iterator> byKey_;
};

}  // namespace fsevents

#endif
