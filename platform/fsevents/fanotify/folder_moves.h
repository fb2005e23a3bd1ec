// Which events move or remove folders, and the names they move them by.
#ifndef FSEVENTS_STANDIN_FOLDER_MOVES_H
#define FSEVENTS_STANDIN_FOLDER_MOVES_H

#include <string>
#include <utility>
#include <vector>

#include "fanotify_events.h"

namespace fsevents {

// A folder, by the key of the folder holding it, and its name there.
using FolderName = std::pair<std::string, std::string>;

bool movesFolders(const std::vector<FanotifyEvent> &events, size_t begin, size_t end);
// The folders that events [begin, end) move or remove, on either side.
void addMovedNames(const std::vector<FanotifyEvent> &events, size_t begin, size_t end, std::vector<FolderName> &moved);

}  // namespace fsevents

#endif
