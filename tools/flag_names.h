// Names for the bits of an event's flags word, taken from the class's own constants, so that the
// watcher prints what a program of the host language would write.
#ifndef FSEVENTS_WATCH_FLAG_NAMES_H
#define FSEVENTS_WATCH_FLAG_NAMES_H

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace watch {

class FlagNames {
 public:
  // From (constant name, value) pairs: every "kFSEventStreamEventFlag..." constant gives its
  // name without that prefix and without "Item" ("kFSEventStreamEventFlagItemIsFile" -> "IsFile").
  explicit FlagNames(const std::vector<std::pair<std::string, std::int64_t>> &constants);

  // The names of the bits set, lowest bit first; a bit without a constant reads as hex ("0x800000").
  // A flags word of 0 gives the name of the zero constant ("None").
  std::vector<std::string> names(std::uint32_t flags) const;
  // The same, joined with commas: "Created,IsFile".
  std::string joined(std::uint32_t flags) const;
  void appendJoined(std::string &out, std::uint32_t flags) const;

 private:
  std::array<std::string, 32> bitNames_;  // by bit number; hex for a bit without a constant
  std::string zeroName_;
};

}  // namespace watch

#endif
