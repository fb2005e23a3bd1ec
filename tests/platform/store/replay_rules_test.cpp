// The replay's reasoning as tables: which ids no recording covers, which periods count for a
// root, which stored events are one change recorded twice.
#include <gtest/gtest.h>

#include "replay_rules.h"

namespace {

using fsevents::IdRange;

// Ranges that only touch share no id: {0, 10} covers nothing of {10, 20}, so the whole of {10, 20}
// stays a gap.
struct GapCase {
  const char *name;
  IdRange wanted;
  std::vector<IdRange> covered;
  std::vector<IdRange> gaps;
};

TEST(ReplayRules, UncoveredRangesAreWhatNoPeriodCovers) {
  // `covered` may come unsorted, overlapping or nested, and the gaps must still be right. Wanting
  // {10, 40} with {5, 15} and {25, 45} recorded leaves {15, 25}; what the periods hold outside the
  // wanted range does not show.
  const GapCase cases[] = {
      {"nothing recorded", {10, 20}, {}, {{10, 20}}},
      {"one period over all", {10, 20}, {{5, 25}}, {}},
      {"a period that ends exactly at the start", {10, 20}, {{0, 10}}, {{10, 20}}},
      {"a period that begins exactly at the end", {10, 20}, {{20, 30}}, {{10, 20}}},
      {"a hole between two periods", {10, 40}, {{5, 15}, {25, 45}}, {{15, 25}}},
      {"overlapping periods, out of order", {10, 40}, {{20, 40}, {10, 25}}, {}},
      {"the tail after a killed process", {10, 40}, {{10, 30}}, {{30, 40}}},
      {"a period inside another", {10, 40}, {{10, 35}, {15, 20}}, {{35, 40}}},
  };
  for (const GapCase &c : cases) {
    std::vector<IdRange> gaps = fsevents::uncoveredRanges(c.wanted, c.covered);
    // The loop below indexes the expected list by the size of the result, so a size mismatch has
    // to end the test here, before it reads past the end.
    ASSERT_EQ(gaps.size(), c.gaps.size()) << c.name;
    for (size_t i = 0; i < gaps.size(); ++i) {
      EXPECT_EQ(gaps[i].after, c.gaps[i].after) << c.name;
      EXPECT_EQ(gaps[i].upTo, c.gaps[i].upTo) << c.name;
    }
  }
}

struct CoverCase {
  const char *name;
  std::string recordedRoot;
  std::vector<std::string> recordedExclusions;
  std::string root;
  std::vector<std::string> exclusions;
  bool covers;
};

TEST(ReplayRules, APeriodCoversARootWhenItSawEverythingTheReplayWants) {
  // Paths compare by whole components, so "/a" does not cover "/ab". A recorded exclusion spoils
  // coverage only where it hides something the replay wants: "/a/x" matters for root "/a", but not
  // for "/a/b", nor when the replay excludes "/a/x" itself.
  const CoverCase cases[] = {
      {"the same root", "/a", {}, "/a", {}, true},
      {"a root above", "/a", {}, "/a/b", {}, true},
      {"a root below", "/a/b", {}, "/a", {}, false},
      {"a sibling with a common prefix", "/a", {}, "/ab", {}, false},
      {"an exclusion inside the root", "/a", {"/a/x"}, "/a", {}, false},
      {"an exclusion the replay makes too", "/a", {"/a/x"}, "/a", {"/a/x"}, true},
      {"an exclusion inside one the replay makes", "/a", {"/a/x/y"}, "/a", {"/a/x"}, true},
      {"an exclusion elsewhere", "/a", {"/a/x"}, "/a/b", {}, true},
      {"the root inside an exclusion", "/a", {"/a/x"}, "/a/x/y", {}, false},
  };
  for (const CoverCase &c : cases) {
    // The id range is the same in each row, so only the paths can decide the answer.
    const fsevents::RecordingPeriod period{c.recordedRoot, c.recordedExclusions, {0, 1}};
    EXPECT_EQ(fsevents::periodCovers(period, c.root, c.exclusions), c.covers) << c.name;
  }
}

struct DedupeCase {
  const char *name;
  std::vector<fsevents::StoredEvent> events;
  std::vector<FSEventStreamEventId> kept;
};

// The defaults make two calls differ only in id, time and recorder, which is what the same change
// looks like when two processes store it.
fsevents::StoredEvent seen(FSEventStreamEventId id, double time, int64_t recorder, const char *path = "/f",
                           FSEventStreamEventFlags flags = kFSEventStreamEventFlagItemCreated) {
  return {id, time, path, flags, 7, recorder};
}

TEST(ReplayRules, AChangeRecordedByTwoProcessesIsKeptOnce) {
  // An event is dropped only when it pairs with one from another recorder, and each recorder's
  // repeats count as separate changes. In {1, 3} of "made twice, the second time seen by one",
  // event 2 pairs with event 1, while event 3 is recorder 2's second sighting and has no partner
  // left, so it stays.
  const DedupeCase cases[] = {
      {"one change, two recorders", {seen(1, 0, 1), seen(2, 0.1, 2)}, {1}},
      {"one change made twice, both recorded by both", {seen(1, 0, 1), seen(2, 0.1, 2), seen(3, 1, 1), seen(4, 1.1, 2)}, {1, 3}},
      {"in another order", {seen(1, 0, 1), seen(2, 1, 1), seen(3, 1.1, 2), seen(4, 1.2, 2)}, {1, 2}},
      {"one recorder twice", {seen(1, 0, 1), seen(2, 0.1, 1)}, {1, 2}},
      {"made twice, the second time seen by one", {seen(1, 0, 1), seen(2, 0.1, 2), seen(3, 0.2, 2)}, {1, 3}},
      {"too far apart", {seen(1, 0, 1), seen(2, 60, 2)}, {1, 2}},
      {"other paths", {seen(1, 0, 1), seen(2, 0, 2, "/g")}, {1, 2}},
      {"other flags", {seen(1, 0, 1), seen(2, 0, 2, "/f", kFSEventStreamEventFlagItemRemoved)}, {1, 2}},
      {"three recorders", {seen(1, 0, 1), seen(2, 0, 2), seen(3, 0, 3)}, {1}},
  };
  for (const DedupeCase &c : cases) {
    std::vector<FSEventStreamEventId> kept;
    for (const fsevents::StoredEvent &event : fsevents::withoutDuplicates(c.events)) kept.push_back(event.id);
    // Comparing whole vectors checks the order and the number of kept events too.
    EXPECT_EQ(kept, c.kept) << c.name;
  }
}

}  // namespace
