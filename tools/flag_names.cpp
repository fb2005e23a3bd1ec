#include "flag_names.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace watch {

namespace {

constexpr std::string_view kEventFlagPrefix = "kFSEventStreamEventFlag";
constexpr std::string_view kItemPrefix = "Item";

bool isSingleBit(std::int64_t value) { return value > 0 && value <= 0xFFFFFFFF && (value & (value - 1)) == 0; }

std::string shortName(std::string_view constantName) {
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
  for (const auto &[name, value] : constants) {
    if (name.compare(0, kEventFlagPrefix.size(), kEventFlagPrefix) != 0) continue;
    if (value == 0) zeroName_ = shortName(name);
    if (isSingleBit(value)) bits_.emplace_back(static_cast<std::uint32_t>(value), shortName(name));
  }
  std::sort(bits_.begin(), bits_.end());
  if (zeroName_.empty()) zeroName_ = "0";
}

std::vector<std::string> FlagNames::names(std::uint32_t flags) const {
  if (flags == 0) return {zeroName_};
  std::vector<std::string> result;
  for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
    if ((flags & bit) == 0) continue;
    auto known = std::lower_bound(bits_.begin(), bits_.end(), std::make_pair(bit, std::string()));
    result.push_back(known != bits_.end() && known->first == bit ? known->second : hexBit(bit));
  }
  return result;
}

std::string FlagNames::joined(std::uint32_t flags) const {
  std::string text;
  for (const std::string &name : names(flags)) {
    if (!text.empty()) text += ',';
    text += name;
  }
  return text;
}

}  // namespace watch
