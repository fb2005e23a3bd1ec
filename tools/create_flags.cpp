/*
 * Combines the creation flags with bitwise OR, asking for each value by name through `constant`.
 */
#include "create_flags.h"

namespace watch {

std::int64_t createFlags(const WatchOptions &options, const std::function<std::int64_t(std::string_view)> &constant) {
  const std::pair<bool, std::string_view> chosen[] = {
      {options.noDefer, "kFSEventStreamCreateFlagNoDefer"},
      {options.watchRoot, "kFSEventStreamCreateFlagWatchRoot"},
      {options.ignoreSelf, "kFSEventStreamCreateFlagIgnoreSelf"},
      {options.fileEvents, "kFSEventStreamCreateFlagFileEvents"},
      {options.markSelf, "kFSEventStreamCreateFlagMarkSelf"},
      {options.extendedData, "kFSEventStreamCreateFlagUseExtendedData"},
  };
  // Only chosen options are looked up: with noDefer and fileEvents set, `constant` is called three
  // times, this call included.
  std::int64_t flags = constant("kFSEventStreamCreateFlagNone");
  for (const auto &[wanted, name] : chosen)
    if (wanted) flags |= constant(name);
  return flags;
}

}  // namespace watch
