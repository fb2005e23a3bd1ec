// Folders gone before they could be named, with events in them: their removal is queued and will
// say where they were, and their events wait for it. Kept from one drain to the next.
#ifndef FSEVENTS_STANDIN_AWAITED_FOLDERS_H
#define FSEVENTS_STANDIN_AWAITED_FOLDERS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "fanotify_marks.h"
#include "fanotify_state.h"

namespace fsevents {

class AwaitedFolders {
 public:
  AwaitedFolders(FanotifyState &state, FanotifyMarks &marks) : state_(state), marks_(marks) {}

  bool empty() const { return awaited_.empty(); }
  bool has(const std::string &key) const { return awaited_.count(key) != 0; }
  // `key` cannot be named: it waits for its removal, which lies within the `unread` bytes still
  // queued. `lastPath`: where the kernel last put it, if anywhere.
  void await(const std::string &key, const Fsid &fsid, const std::string &lastPath, size_t unread, uint64_t round);
  // A folder made inside an unplaced one: whatever becomes of the outer one covers it.
  void madeInside(const std::string &key) { madeInUnplaced_.insert(key); }
  // Keeps an event of the awaited folder `key` until its removal is seen.
  void hold(const std::string &key, const FanotifyEvent &event);
  void holdAll(const std::string &key, const std::string &events);
  // Its events no longer tell all: its place is to be scanned once known.
  void letGoOfHeld(const std::string &key);
  // An awaited folder removed inside another unplaced one: its events, to go with the outer one's.
  std::string takeInner(const std::string &key);
  // The removal or move of an awaited folder, seen in `parent` (nothing when that is not known).
  void seen(const std::string &key, const std::optional<std::string> &parent);
  // Its removal from `parent` under `name` was seen: the events to be told there, the folder
  // placed there until its own removal forgets it. Nothing when its place is to be scanned.
  std::string removed(const std::string &key, std::string parent, std::string_view name);
  void erase(const std::string &key) { awaited_.erase(key); }
  // A round read `read` bytes: awaited folders whose removal did not come within what was queued
  // for them are flagged after all.
  void after(size_t read, uint64_t round);
  void clear();

 private:
  struct Awaited {
    Fsid fsid;
    std::string lastPath;
    // The bytes the kernel still held when it began to be awaited: its removal is among them.
    size_t unread;
    uint64_t round;
    // Its events, laid out as the kernel did, to be told once its removal says where it was;
    // past a bound they are let go and its place is to be scanned instead.
    std::string held;
    bool overflowed = false;
  };

  void flagNear(const Awaited &awaited);

  FanotifyState &state_;
  FanotifyMarks &marks_;
  std::unordered_map<std::string, Awaited> awaited_;
  // Folders made inside an unplaced one.
  std::unordered_set<std::string> madeInUnplaced_;
  // Events in such folders were let go: an awaited folder's own events no longer tell all.
  bool lostUnderUnplaced_ = false;
  size_t heldBytes_ = 0;
};

}  // namespace fsevents

#endif
