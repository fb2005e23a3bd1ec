// Ids for the changes of one service thread, a rename's two halves one after the other: the
// counter is shared with every process recording into the same store, so the first half takes
// two ids at once and the next change takes the second, unless this process issued another id
// meanwhile (which would then be delivered before a lower one).
#ifndef FSEVENTS_STANDIN_CHANGE_IDS_H
#define FSEVENTS_STANDIN_CHANGE_IDS_H

#include <CoreServices/FSEvents.h>

#include <optional>

namespace fsevents {

class ChangeIds {
 public:
  FSEventStreamEventId idFor(FSEventStreamEventFlags flags);

 private:
  std::optional<FSEventStreamEventId> spare_;
};

}  // namespace fsevents

#endif
