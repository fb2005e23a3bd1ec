// The inotify back end's memory of files seen: bounded, oldest forgotten first, and a first look
// kept over later ones.
#include "known_files.h"

#include <gtest/gtest.h>

namespace fsevents {
namespace {

TEST(KnownFiles, PastItsBoundTheFileSeenLongestAgoIsForgotten) {
  KnownFiles known(2);
  known.saw(1, 1, "a", 10);
  known.saw(1, 1, "b", 11);
  known.saw(1, 1, "a", 10);  // seen again: now the latest
  known.saw(1, 1, "c", 12);
  EXPECT_EQ(known.size(), 2u);
  EXPECT_EQ(known.find(1, 1, "a"), 10u);
  EXPECT_FALSE(known.find(1, 1, "b"));
  EXPECT_EQ(known.find(1, 1, "c"), 12u);
}

TEST(KnownFiles, AFirstLookIsKeptAndARecordedMoveReplacesIt) {
  KnownFiles known(8);
  known.saw(1, 1, "a", 10);
  known.saw(1, 1, "a", 20);
  EXPECT_EQ(known.find(1, 1, "a"), 10u);
  known.place(1, 1, "a", 20);
  EXPECT_EQ(known.find(1, 1, "a"), 20u);
  known.gone(1, 1, "a");
  EXPECT_FALSE(known.find(1, 1, "a"));
}

TEST(KnownFiles, AFolderUnderAnotherSerialHasNoneOfTheOldOnesFiles) {
  KnownFiles known(8);
  known.saw(1, 1, "a", 10);
  EXPECT_FALSE(known.find(1, 2, "a"));
  EXPECT_FALSE(known.find(2, 1, "a"));
}

}  // namespace
}  // namespace fsevents
