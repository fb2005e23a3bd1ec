/*
 * Picks out the events that remove or rename a folder and lists the parent keys and names they
 * carry; a creation alone does not count.
 */
#include "folder_moves.h"

#include <linux/fanotify.h>

#include <optional>

#include "file_handles.h"

namespace fsevents {
namespace {

bool movesAFolder(const FanotifyEvent &event) {
  return (event.mask & FAN_ONDIR) && (event.mask & (FAN_DELETE | FAN_RENAME));
}

}  // namespace

bool movesFolders(const std::vector<FanotifyEvent> &events, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i)
    if (movesAFolder(events[i])) return true;
  return false;
}

void addMovedNames(const std::vector<FanotifyEvent> &events, size_t begin, size_t end, std::vector<FolderName> &moved) {
  for (size_t i = begin; i < end; ++i) {
    const FanotifyEvent &event = events[i];
    if (!movesAFolder(event)) continue;
    // A rename with both sides adds two pairs, old name and new; a removal with only its entry
    // adds one.
    for (const std::optional<NamedEntry> *entry : {&event.entry, &event.from, &event.to})
      if (*entry) moved.emplace_back(keyOf((*entry)->folder), std::string((*entry)->name));
  }
}

}  // namespace fsevents
