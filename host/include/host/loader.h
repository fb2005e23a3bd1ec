// Loading a plug-in library: dlopen, then REALPluginMain with the host's resolver.
#ifndef HOST_LOADER_H
#define HOST_LOADER_H

#include <stdexcept>
#include <string>
#include <vector>

#include "host/handles.h"
#include "host/runtime.h"

namespace host {

class ClassInfo;

class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LoadedPlugin {
  std::string path;
  std::vector<const ClassInfo *> classes;  // registered while REALPluginMain ran
};

// Loads the library and runs its REALPluginMain once with `resolver` (null allowed, as a host may
// pass). A library already loaded is not started again; its first result is returned. The library
// stays loaded for the life of the process, since the host keeps the addresses of its records.
// Throws LoadError when the library cannot be loaded or exports no REALPluginMain.
LoadedPlugin loadPlugin(const std::string &path, Resolver resolver = &resolve);

}  // namespace host

#endif
