// The fanotify event parser over buffers as the kernel writes them, cut anywhere, and broken in
// each of its lengths and records: a bad event is dropped and counted, its neighbours are kept
// where the framing allows, and nothing is read outside the buffer (each buffer is allocated at
// its exact size, so the address sanitizer sees any read past it).
#include <gtest/gtest.h>
#include <linux/fanotify.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "fanotify_events.h"

namespace fsevents_tests {
namespace {

using fsevents::FanotifyEvent;
using fsevents::FileHandle;
using fsevents::ParsedEvents;

// Both handles are eight bytes long, which the fixed offsets in kBreakages count on, and they
// differ in every byte, so a handle read from the wrong record shows up in a comparison.
const std::string kFolderBytes("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
const std::string kItemBytes("\x11\x12\x13\x14\x15\x16\x17\x18", 8);

// File system id and type are the same for every handle made here; only the bytes tell two of them
// apart.
FileHandle handle(const std::string &bytes) {
  FileHandle h;
  h.fsid = {9, 8, 7, 6, 5, 4, 3, 2};
  h.type = 1;
  h.bytes = bytes;
  return h;
}

// A creation: metadata (24 bytes), a folder-and-name record at 24 (32 bytes: header 4, fsid 8,
// handle header 8, handle 8, "abc" and its NUL), the item's record at 56 (28 bytes).
std::string creation(int32_t pid) {
  FanotifyEvent event;
  event.mask = FAN_CREATE;
  // The pid doubles as the event's tag: with 1, 2 and 3 in one buffer, a test can tell which
  // events survived.
  event.pid = pid;
  event.entry = fsevents::NamedEntry{handle(kFolderBytes), "abc"};
  event.item = handle(kItemBytes);
  std::string bytes;
  fsevents::appendFanotifyEvent(bytes, event);
  return bytes;
}

std::string renaming() {
  FanotifyEvent event;
  event.mask = FAN_RENAME | FAN_ONDIR;
  event.pid = 7;
  // The two halves differ in folder as well as in name, so an exchange of old and new place cannot
  // go unnoticed.
  event.from = fsevents::NamedEntry{handle(kFolderBytes), "old"};
  event.to = fsevents::NamedEntry{handle(kItemBytes), "new"};
  event.item = handle(kItemBytes);
  std::string bytes;
  fsevents::appendFanotifyEvent(bytes, event);
  return bytes;
}

// The events parsed from a copy of exactly `size` bytes, which they point into.
struct Parsed {
  // Owns the storage behind the parsed events. Moving a Parsed hands over the same heap block, so
  // pointers into it stay good, but they must not outlive this object.
  std::unique_ptr<char[]> bytes;
  ParsedEvents parsed;
  const ParsedEvents *operator->() const { return &parsed; }
};

Parsed parse(const std::string &bytes, size_t size) {
  // `size` must not exceed bytes.size(), as that many bytes are copied. A size of 0 still gets one
  // byte of storage, while the parser is told 0.
  Parsed result{std::unique_ptr<char[]>(new char[size == 0 ? 1 : size]), {}};
  std::memcpy(result.bytes.get(), bytes.data(), size);
  result.parsed = fsevents::parseFanotifyEvents(result.bytes.get(), size);
  return result;
}

Parsed parse(const std::string &bytes) { return parse(bytes, bytes.size()); }

// Overwrites in place and never extends, so `at` plus the width of T must lie within the string.
// Callers name T because it sets the width: a plain 0 would be an int and wipe four bytes where a
// length field has two. memcpy allows any alignment.
template <typename T>
void put(std::string &bytes, size_t at, T value) {
  std::memcpy(&bytes[at], &value, sizeof value);
}

TEST(FanotifyEvents, WhatIsLaidOutIsReadBackWithEveryRecord) {
  const Parsed parsed = parse(creation(41) + renaming());
  ASSERT_EQ(parsed->events.size(), 2u);
  EXPECT_EQ(parsed->malformed, 0u);
  const FanotifyEvent &made = parsed->events[0];
  EXPECT_EQ(made.mask, static_cast<uint64_t>(FAN_CREATE));
  EXPECT_EQ(made.pid, 41);
  // Stops the test here if a record is missing, before the optionals are dereferenced below.
  ASSERT_TRUE(made.entry && made.item);
  EXPECT_EQ(made.entry->name, "abc");
  EXPECT_EQ(made.entry->folder.bytes, kFolderBytes);
  EXPECT_EQ(made.entry->folder.type, 1);
  EXPECT_EQ(made.entry->folder.fsid, (fsevents::Fsid{9, 8, 7, 6, 5, 4, 3, 2}));
  EXPECT_EQ(made.item->bytes, kItemBytes);
  // A creation's place is in `entry` alone, a rename's in `from` and `to`; neither may fill the
  // other's fields.
  EXPECT_FALSE(made.from || made.to);
  const FanotifyEvent &moved = parsed->events[1];
  ASSERT_TRUE(moved.from && moved.to && moved.item);
  EXPECT_EQ(moved.from->name, "old");
  EXPECT_EQ(moved.to->name, "new");
  EXPECT_EQ(moved.to->folder.bytes, kItemBytes);
  EXPECT_FALSE(moved.entry);
}

TEST(FanotifyEvents, ABufferCutAnywhereGivesItsWholeEventsAndCountsTheRest) {
  const std::string one = creation(1), two = renaming(), three = creation(3);
  const std::string bytes = one + two + three;
  for (size_t size = 0; size <= bytes.size(); ++size) {
    SCOPED_TRACE(size);
    const Parsed parsed = parse(bytes, size);
    // Each comparison adds one for an event that fits entirely. With a first event of 84 bytes, a
    // cut at 83 gives no event and one malformed, 84 gives one and none, 100 gives one and one.
    const size_t whole = (size >= one.size()) + (size >= one.size() + two.size()) + (size == bytes.size());
    const bool atBoundary = size == 0 || size == one.size() || size == one.size() + two.size() || size == bytes.size();
    EXPECT_EQ(parsed->events.size(), whole);
    EXPECT_EQ(parsed->malformed, atBoundary ? 0u : 1u);
  }
}

struct Breakage {
  const char *name;
  std::function<void(std::string &)> apply;  // to the middle event, a creation(2)
  // kDropped leaves the event's own length intact, so the next event is still found. In
  // kFramingLost that length is wrong, so the following event is lost too.
  enum { kKept, kDropped, kFramingLost } outcome;
};

// Offsets into creation(): event length at 0, version 4, metadata length 6; folder record's kind
// 24, length 26, handle length 36, name 52 to 55; item record's kind 56, length 58. A record needs
// 20 bytes before its handle, so 16 is too short. A handle length of 0xffffffff plus those 20
// comes to 19 in 32 bits and would seem to fit.
const Breakage kBreakages[] = {
    {"a version it does not know", [](std::string &e) { e[4] = 2; }, Breakage::kDropped},
    {"metadata shorter than its header", [](std::string &e) { put<uint16_t>(e, 6, 8); }, Breakage::kDropped},
    {"metadata longer than its event", [](std::string &e) { put<uint16_t>(e, 6, 200); }, Breakage::kDropped},
    {"a record of length zero", [](std::string &e) { put<uint16_t>(e, 26, 0); }, Breakage::kDropped},
    {"a record shorter than its header", [](std::string &e) { put<uint16_t>(e, 26, 2); }, Breakage::kDropped},
    {"a record longer than its event", [](std::string &e) { put<uint16_t>(e, 26, 200); }, Breakage::kDropped},
    {"a record too short for its handle header", [](std::string &e) { put<uint16_t>(e, 56 + 2, 16); },
     Breakage::kDropped},
    {"a handle longer than its record", [](std::string &e) { put<uint32_t>(e, 36, 100); }, Breakage::kDropped},
    {"a handle of no bytes", [](std::string &e) { put<uint32_t>(e, 36, 0); }, Breakage::kDropped},
    {"a handle length that wraps", [](std::string &e) { put<uint32_t>(e, 36, 0xffffffffu); }, Breakage::kDropped},
    {"a name without its end", [](std::string &e) { e[55] = 'd'; }, Breakage::kDropped},
    {"an empty name", [](std::string &e) { e[52] = '\0'; }, Breakage::kDropped},
    {"a name with a slash", [](std::string &e) { e[53] = '/'; }, Breakage::kDropped},
    {"the name ..", [](std::string &e) { e[52] = '.', e[53] = '.', e[54] = '\0'; }, Breakage::kDropped},
    {"two records of one kind", [](std::string &e) { e[24] = FAN_EVENT_INFO_TYPE_FID; }, Breakage::kDropped},
    {"a record of a kind it does not ask for", [](std::string &e) { e[56] = FAN_EVENT_INFO_TYPE_PIDFD; },
     Breakage::kKept},
    {"an event shorter than its metadata", [](std::string &e) { put<uint32_t>(e, 0, 16); }, Breakage::kFramingLost},
    {"an event longer than the buffer", [](std::string &e) { put<uint32_t>(e, 0, 100000); }, Breakage::kFramingLost},
};

TEST(FanotifyEvents, ABrokenEventIsDroppedAndCountedAndItsNeighboursKeptWhereTheyCanBeFound) {
  for (const Breakage &b : kBreakages) {
    SCOPED_TRACE(b.name);
    std::string middle = creation(2);
    // Guards the fixed offsets: if the layout changes size, the test stops before patching the
    // wrong bytes.
    ASSERT_EQ(middle.size(), 84u);
    b.apply(middle);
    const Parsed parsed = parse(creation(1) + middle + creation(3));
    switch (b.outcome) {
      case Breakage::kKept:
        EXPECT_EQ(parsed->events.size(), 3u);
        EXPECT_EQ(parsed->malformed, 0u);
        break;
      case Breakage::kDropped:
        ASSERT_EQ(parsed->events.size(), 2u);
        EXPECT_EQ(parsed->events[0].pid, 1);
        EXPECT_EQ(parsed->events[1].pid, 3);
        EXPECT_EQ(parsed->malformed, 1u);
        break;
      case Breakage::kFramingLost:
        ASSERT_EQ(parsed->events.size(), 1u);
        EXPECT_EQ(parsed->events[0].pid, 1);
        // One is counted although two events are missing: the count is of the break, not of what
        // lay behind it.
        EXPECT_EQ(parsed->malformed, 1u);
        break;
    }
  }
}

// With no entry or item set, only metadata is laid out; an event without records must still come
// back as an event.
TEST(FanotifyEvents, AnOverflowHasNoRecords) {
  FanotifyEvent overflow;
  overflow.mask = FAN_Q_OVERFLOW;
  std::string bytes;
  fsevents::appendFanotifyEvent(bytes, overflow);
  const Parsed parsed = parse(bytes);
  ASSERT_EQ(parsed->events.size(), 1u);
  EXPECT_EQ(parsed->events[0].mask, static_cast<uint64_t>(FAN_Q_OVERFLOW));
  EXPECT_FALSE(parsed->events[0].entry || parsed->events[0].item);
}

}  // namespace
}  // namespace fsevents_tests
