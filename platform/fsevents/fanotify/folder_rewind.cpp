/*
 * Walks a run of events from newest to oldest and undoes the folder events on a table of paths.
 * Parents are looked up in that same table, which by then holds the places as they were right
 * after the event, so the order matters. Events without a folder or an item handle change nothing.
 */
#include "folder_rewind.h"

#include <linux/fanotify.h>

#include <optional>
#include <string>

#include "file_handles.h"
#include "paths.h"

namespace fsevents {
namespace {

std::optional<std::string> placeOf(const HandlePaths &places, const NamedEntry &entry, std::string &key) {
  writeHandleKey(key, entry.folder);
  HandlePaths::Found folder = places.find(key);
  if (folder.path == nullptr) return std::nullopt;
  return join(*folder.path, std::string(entry.name));
}

}  // namespace

void rewindFolders(HandlePaths &places, const std::vector<FanotifyEvent> &events, size_t begin, size_t end) {
  std::string key;
  for (size_t i = end; i-- > begin;) {
    const FanotifyEvent &event = events[i];
    if (!(event.mask & FAN_ONDIR) || !event.item) continue;
    std::string item;
    writeHandleKey(item, *event.item);
    if ((event.mask & FAN_RENAME) && event.from && event.to) {
      // A folder cannot move into itself: both parents had the same place before and after.
      std::optional<std::string> from = placeOf(places, *event.from, key);
      std::optional<std::string> to = placeOf(places, *event.to, key);
      // With /r/a renamed to /r/b, a known /r/b/x goes back to /r/a/x. If the old parent is
      // unknown, there is no path to carry it back to.
      if (to && from)
        places.rebase(*to, *from);
      else if (to)
        places.forgetAtOrUnder(*to);
      // The folder itself may not have been in the table yet, so the rebase alone would not place
      // it.
      if (from)
        places.place(item, *from, {});
      else
        places.forget(item);
      continue;
    }
    if (!event.entry) continue;
    // Removed, then made again, in the kernel's order: undone the other way round.
    std::optional<std::string> path = placeOf(places, *event.entry, key);
    if (event.mask & FAN_DELETE) {
      if (path)
        places.place(item, *path, {});
      else
        places.forget(item);
    }
    if (event.mask & FAN_CREATE) {
      if (path)
        places.forgetAtOrUnder(*path);
      else
        places.forget(item);
    }
  }
}

}  // namespace fsevents
