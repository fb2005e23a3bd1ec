/*
 * Picks the library by precedence, then loads it and looks up the class it registered. The order
 * in the loader matters: the ledger's policy is set before the load, and the lookup can succeed
 * only after it, because loading is what registers the class.
 */
#include "plugin_loading.h"

#include "host/ledger.h"
#include "host/loader.h"
#include "host/runtime.h"
#include "watch_failure.h"

namespace watch {

std::string choosePluginPath(const std::optional<std::string> &option, const char *environment,
                             const std::string &builtDefault) {
  if (option) return *option;
  if (environment != nullptr && *environment != '\0') return environment;
  return builtDefault;
}

const host::ClassInfo &loadWatcherClass(const std::string &path, ReleasedHandles released) {
  // Before the plug-in issues its first handle.
  host::ledger().holdBackReleasedHandles(released == ReleasedHandles::kHeldBack);
  host::loadPlugin(path);
  const host::ClassInfo *watcherClass = host::runtime().findClass("FSEventsTQW");
  if (watcherClass == nullptr) throw WatchFailure("the library " + path + " registered no class FSEventsTQW");
  return *watcherClass;
}

}  // namespace watch
