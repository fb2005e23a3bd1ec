/*
 * Pairs each option with a flag's short name, then ORs together the constants found under those
 * names, so no numeric value is written here.
 */
#include "create_flags.h"

namespace watch {

std::vector<std::string_view> chosenCreateFlags(const WatchOptions &options) {
  const std::pair<bool, std::string_view> chosen[] = {
      {options.noDefer, "NoDefer"},       {options.watchRoot, "WatchRoot"}, {options.ignoreSelf, "IgnoreSelf"},
      {options.fileEvents, "FileEvents"}, {options.markSelf, "MarkSelf"},   {options.extendedData, "UseExtendedData"},
  };
  // The views point at string literals, so they stay valid after the table is gone.
  std::vector<std::string_view> names;
  for (const auto &[wanted, name] : chosen)
    if (wanted) names.push_back(name);
  return names;
}

std::int64_t createFlags(const WatchOptions &options, const std::function<std::int64_t(std::string_view)> &constant) {
  std::int64_t flags = constant("kFSEventStreamCreateFlagNone");
  for (std::string_view name : chosenCreateFlags(options))
    flags |= constant("kFSEventStreamCreateFlag" + std::string(name));
  return flags;
}

}  // namespace watch
