// What the fanotify source knows of the folders it has met, by handle: for those under or on the
// way to a root, their path, kept right as folders are renamed and removed, and what their events
// count for; for the others only that they lie outside every root, so that what happens in them
// is dropped without a path being made.
#ifndef FSEVENTS_STANDIN_HANDLE_PATHS_H
#define FSEVENTS_STANDIN_HANDLE_PATHS_H

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fsevents {

struct KnownFolder {
  dev_t device = 0;
  // Its contents are reported (under a root, not excluded, on the root's device if it has one).
  bool inTree = false;
  // Under some root, excluded or not: its subfolders' paths are kept.
  bool covered = false;
  // The names of its entries that lead to a root: only those count in a folder above one.
  std::vector<std::string> steps;
};

class HandlePaths {
 public:
  struct Found {
    const std::string *path;
    const KnownFolder *folder;
  };

  // Keys are those of writeHandleKey().
  Found find(const std::string &key) const;
  bool isOutside(const std::string &key) const;
  size_t size() const { return byKey_.size() + outside_.size(); }

  // The folder is at `path` now; whatever was known there before is not, nor what was known
  // below its old place.
  void place(const std::string &key, const std::string &path, KnownFolder folder);
  void markOutside(const std::string &key);
  void forget(const std::string &key);
  // The folder and whatever was known below it.
  void forgetWithin(const std::string &key);
  // Every folder whose path passes through a folder of one of these names.
  void forgetThrough(const std::vector<std::string_view> &names);
  void markOutsideWithin(const std::string &key);
  void forgetAtOrUnder(const std::string &path);
  // The folder at `path` and those below it moved out of every root: what happens in them is
  // dropped until something may have moved them back.
  void markOutsideAtOrUnder(const std::string &path);
  // The folder at `from` and everything known below it now hang from `to`.
  void rebase(const std::string &from, const std::string &to);
  // Gives each folder at or under `path` to `revise`; those it returns false for are forgotten.
  void revise(const std::string &path, const std::function<bool(const std::string &, KnownFolder &)> &revise);
  void reviseAt(const std::string &path, const std::function<bool(const std::string &, KnownFolder &)> &revise);
  // Folders outside are only known as such: when something may have moved in, they are asked
  // again.
  void forgetOutside() { outside_.clear(); }
  // Every folder whose key begins with `prefix` (a file system's id).
  void forgetKeysStartingWith(const std::string &prefix);
  void clear();

 private:
  struct Entry {
    std::string key;
    KnownFolder folder;
  };
  using ByPath = std::map<std::string, Entry>;

  std::vector<ByPath::iterator> atOrUnder(const std::string &path);
  void erase(ByPath::iterator entry);

  // Ordered, so a folder's subtree is one range (plus the folder itself).
  ByPath byPath_;
  // The key of the folder's entry in byPath_ (map entries never move), so a path is held once.
  std::unordered_map<std::string, const std::string *> byKey_;
  std::unordered_set<std::string> outside_;
};

}  // namespace fsevents

#endif
