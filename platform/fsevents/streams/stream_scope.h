// What one stream sees and how it names it: its canonical roots and exclusions, folder-level or
// item-level paths, and for a device stream paths relative to the device's mount point.
#ifndef FSEVENTS_STANDIN_STREAM_SCOPE_H
#define FSEVENTS_STANDIN_STREAM_SCOPE_H

#include <optional>
#include <string>
#include <vector>

#include "backend.h"

namespace fsevents {

struct StreamScope {
  std::vector<std::string> roots;
  // The back end that watches each root, chosen at the start.
  std::vector<Backend> backends;
  std::vector<std::string> exclusions;
  // The mount point that device-relative paths hang from; empty for a stream made by path.
  std::string deviceRoot;
  bool fileEvents = false;

  // At or under a root and not inside an excluded folder (an excluded folder's own entry is).
  bool sees(const std::string &path) const;
  // What `from` reports at `path` is this stream's: the first root that holds the path is
  // watched by it (roots inside one another may be watched by both back ends).
  bool servedBy(const std::string &path, Backend from) const;
  // The path an item change is reported under, or nothing when the stream does not see it:
  // the item itself, or for folder-level streams the folder whose contents changed, with '/'.
  std::optional<std::string> changePath(const std::string &path) const;
  // The path of an event about a folder as a whole (a fault, history done).
  std::string folderPath(const std::string &folder) const;

 private:
  std::string present(const std::string &path) const;
};

}  // namespace fsevents

#endif
