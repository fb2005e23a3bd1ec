// The in-process history: a bounded ring per device that keeps the newest changes in id order,
// says what it let go of, and answers the time query from what it holds.
#include "journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fsevents {
namespace {

// The id also serves as the time, the path and the inode number, so an entry can be checked from
// its id alone and 8.5 is a time between changes 8 and 9.
void recordIds(Journal &journal, FSEventStreamEventId first, FSEventStreamEventId last) {
  for (FSEventStreamEventId id = first; id <= last; ++id)
    journal.record(1, id, static_cast<CFAbsoluteTime>(id), "/" + std::to_string(id), kFSEventStreamEventFlagItemCreated, id);
}

// The filter accepts every path. Each entry is checked on the way for fields that still belong
// together after the ring has reused its slots.
std::vector<FSEventStreamEventId> idsSince(const Journal &journal, FSEventStreamEventId after) {
  std::vector<FSEventStreamEventId> ids;
  for (const JournalEntry &entry : journal.since(after, [](const std::string &) { return true; })) {
    EXPECT_EQ(entry.path, "/" + std::to_string(entry.id));
    EXPECT_EQ(entry.inode, entry.id);
    ids.push_back(entry.id);
  }
  return ids;
}

TEST(Journal, KeepsTheNewestInOrderAndSaysWhatItLetGo) {
  Journal journal(4);
  recordIds(journal, 1, 10);
  EXPECT_EQ(idsSince(journal, 0), (std::vector<FSEventStreamEventId>{7, 8, 9, 10}));
  EXPECT_EQ(idsSince(journal, 8), (std::vector<FSEventStreamEventId>{9, 10}));
  // Change 6 is the newest let go of: a client at 5 has missed it, while one at 6 needs only 7
  // onwards.
  EXPECT_TRUE(journal.lostSince(1, 5));
  EXPECT_FALSE(journal.lostSince(1, 6));
  EXPECT_EQ(journal.lastIdBefore(1, 8.5), 8u);
  EXPECT_EQ(journal.lastIdBefore(1, 6.5), 6u) << "the newest entry let go of still answers";
  EXPECT_EQ(journal.lastIdBefore(1, 3.0), 0u);
}

TEST(Journal, ChangesAfterAPurgeKeepTheirOrderAsTheRingFillsAndWraps) {
  Journal journal(4);
  recordIds(journal, 1, 2);
  // Drops ids up to 1 and leaves 2, so the ring fills up from a start that is no longer its first
  // entry.
  journal.purge(1, 1);
  recordIds(journal, 3, 4);
  EXPECT_EQ(idsSince(journal, 0), (std::vector<FSEventStreamEventId>{2, 3, 4}));
  recordIds(journal, 5, 6);
  EXPECT_EQ(idsSince(journal, 0), (std::vector<FSEventStreamEventId>{3, 4, 5, 6}));
  // Leaves 5 and 6. Adding 7, 8 and 9 makes five entries for four places, so 5 goes too and
  // becomes the newest one lost.
  journal.purge(1, 4);
  recordIds(journal, 7, 9);
  EXPECT_EQ(idsSince(journal, 0), (std::vector<FSEventStreamEventId>{6, 7, 8, 9}));
  EXPECT_TRUE(journal.lostSince(1, 4));
  EXPECT_FALSE(journal.lostSince(1, 5));
}

}  // namespace
}  // namespace fsevents
