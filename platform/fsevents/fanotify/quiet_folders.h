// Folders outside every root that keep the fanotify group busy: a file-system mark sees every
// change, and a busy folder elsewhere (a build, a log) costs the service each of them. Such a
// folder is made quiet: the kernel drops its files' creations, removals, writes and attribute
// changes before they are queued. Its own changes, its subfolders' and every rename still come,
// so what could bring a quiet folder inside a root (a move in, a new root, a mount) is seen, and
// makes every folder heard again first.
#ifndef FSEVENTS_STANDIN_QUIET_FOLDERS_H
#define FSEVENTS_STANDIN_QUIET_FOLDERS_H

#include <cstddef>
#include <string>
#include <unordered_map>

#include "fanotify_events.h"
#include "fanotify_kernel.h"

namespace fsevents {

class QuietFolders {
 public:
  explicit QuietFolders(FanotifyKernel &kernel) : kernel_(kernel) {}

  // A change of a file in the folder outside every root was dropped; whether the folder has had
  // enough to be made quiet.
  bool droppedEnough(const std::string &key);
  // Makes the folder quiet, opened by its handle through `mountFd`.
  void quieten(const FileHandle &folder, int mountFd);
  // Every folder is heard again; whether some had been quiet (what their files did since they
  // became quiet is not known).
  bool hearAll();
  size_t quietCount() const { return quiet_; }

 private:
  FanotifyKernel &kernel_;
  // Changes dropped per folder since the counts began again.
  std::unordered_map<std::string, unsigned> counts_;
  size_t quiet_ = 0;
  // The kernel took no ignore mark (older than 6.0, or no room): nothing is asked again.
  bool refused_ = false;
};

}  // namespace fsevents

#endif
