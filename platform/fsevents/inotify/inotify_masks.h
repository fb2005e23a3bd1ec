// What the inotify back end asks the kernel to report, per kind of folder.
#ifndef FSEVENTS_STANDIN_INOTIFY_MASKS_H
#define FSEVENTS_STANDIN_INOTIFY_MASKS_H

#include <sys/inotify.h>

#include <cstdint>

namespace fsevents {

// A folder above a root: only entries coming, going and moving, for the root appearing, going
// or moving.
constexpr uint32_t kAboveRootMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// The folder that holds a root also reports changes to the root's own entry (a root that is a
// file is watched only there).
constexpr uint32_t kParentOfRootMask = kAboveRootMask | IN_MODIFY | IN_ATTRIB;
// A folder inside a root: everything about its entries.
constexpr uint32_t kTreeMask = kParentOfRootMask;
// A folder swapped for a symbolic link between listing and watching is not followed.
constexpr uint32_t kWatchOptions = IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

}  // namespace fsevents

#endif
