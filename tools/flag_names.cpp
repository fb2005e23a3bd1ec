/*
 * Builds a table of 32 names, one for each bit number, from the constants passed in, and turns a
 * flags word into names by walking the table from bit 0 up. A word of 0 has no bit to look up, so
 * it has a name of its own.
 */
#include "flag_names.h"

#include <cstdio>
#include <string_view>

namespace watch {

namespace {

constexpr std::string_view kEventFlagPrefix = "kFSEventStreamEventFlag";
constexpr std::string_view kItemPrefix = "Item";

// A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4. The upper
// bound makes the later cast to 32 bits lossless.
bool isSingleBit(std::int64_t value) { return value > 0 && value <= 0xFFFFFFFF && (value & (value - 1)) == 0; }

int bitNumber(std::uint32_t bit) {
  int number = 0;
  while (bit >>= 1) ++number;
  return number;
}

std::string shortName(std::string_view constantName) {
  // The caller must have checked the prefix: substr throws when the name is shorter.
  std::string_view name = constantName.substr(kEventFlagPrefix.size());
  if (name.substr(0, kItemPrefix.size()) == kItemPrefix) name.remove_prefix(kItemPrefix.size());
  return std::string(name);
}

std::string hexBit(std::uint32_t bit) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", bit);
  return text;
}

}  // namespace

FlagNames::FlagNames(const std::vector<std::pair<std::string, std::int64_t>> &constants) {
  // Hex names go in first, so a bit that no constant overwrites still has one. If two constants
  // share a bit, the later one wins.
  for (int i = 0; i < 32; ++i) bitNames_[i] = hexBit(std::uint32_t{1} << i);
  for (const auto &[name, value] : constants) {
    if (name.compare(0, kEventFlagPrefix.size(), kEventFlagPrefix) != 0) continue;
    if (value == 0) zeroName_ = shortName(name);
    if (isSingleBit(value)) bitNames_[bitNumber(static_cast<std::uint32_t>(value))] = shortName(name);
  }
  if (zeroName_.empty()) zeroName_ = "0";
}

std::vector<std::string> FlagNames::names(std::uint32_t flags) const {
  if (flags == 0) return {zeroName_};
  std::vector<std::string> result;
  for (int i = 0; i < 32; ++i)
    if (flags & (std::uint32_t{1} << i)) result.push_back(bitNames_[i]);
  return result;
}

void FlagNames::appendJoined(std::string &out, std::uint32_t flags) const {
  if (flags == 0) {
    out += zeroName_;
    return;
  }
  bool first = true;
  for (int i = 0; i < 32; ++i) {
    if ((flags & (std::uint32_t{1} << i)) == 0) continue;
    if (!first) out += ',';
    out += bitNames_[i];
    first = false;
  }
}

std::string FlagNames::joined(std::uint32_t flags) const {
  std::string text;
  appendJoined(text, flags);
  return text;
}

}  // namespace watch
