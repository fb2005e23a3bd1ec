#include "host/loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "host/runtime.h"

namespace host {
namespace {

using PluginMain = void (*)(Resolver);

struct Loaded {
  std::mutex mutex;
  std::map<void *, LoadedPlugin> byLibrary;  // by dlopen handle: one start per library
};

Loaded &loaded() {
  static Loaded &l = *new Loaded;
  return l;
}

std::string lastError() {
  const char *error = dlerror();
  return error != nullptr ? error : "unknown error";
}

}  // namespace

LoadedPlugin loadPlugin(const std::string &path, Resolver resolver) {
  // The library is never closed: the host keeps the addresses of its class records.
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) throw LoadError("cannot load plug-in " + path + ": " + lastError());

  Loaded &l = loaded();
  std::lock_guard lock(l.mutex);
  auto known = l.byLibrary.find(library);
  if (known != l.byLibrary.end()) {
    dlclose(library);  // drops only the reference this call added
    return known->second;
  }

  auto main = reinterpret_cast<PluginMain>(dlsym(library, "REALPluginMain"));
  if (main == nullptr) {
    std::string error = "plug-in " + path + " exports no REALPluginMain: " + lastError();
    dlclose(library);
    throw LoadError(error);
  }

  std::vector<const ClassInfo *> before = runtime().classes();
  main(resolver);
  LoadedPlugin plugin{path, {}};
  for (const ClassInfo *registered : runtime().classes()) {
    if (std::find(before.begin(), before.end(), registered) == before.end()) plugin.classes.push_back(registered);
  }
  l.byLibrary.emplace(library, plugin);
  return plugin;
}

}  // namespace host
