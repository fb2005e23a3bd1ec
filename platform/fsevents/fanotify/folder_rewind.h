// Where folders were before a run of events, from where they are after it. A folder's handle
// first met in a drain can only be named as it is now, yet an event earlier in the drain must be
// named as it was then: the run's own folder renames, removals and creations, undone newest
// first, carry the present names back to the event's time.
#ifndef FSEVENTS_STANDIN_FOLDER_REWIND_H
#define FSEVENTS_STANDIN_FOLDER_REWIND_H

#include <cstddef>
#include <vector>

#include "fanotify_events.h"
#include "handle_paths.h"

namespace fsevents {

// `places` holds the folders' paths after events [begin, end); afterwards, before them. A
// folder whose earlier place the run does not tell is dropped rather than guessed.
void rewindFolders(HandlePaths &places, const std::vector<FanotifyEvent> &events, size_t begin, size_t end);

}  // namespace fsevents

#endif
