// The opaque handles a plug-in holds for host values. A plug-in declares its own names for them;
// what passes between us is only the pointer value, so host programs cast with handleAs<T>().
#ifndef HOST_HANDLES_H
#define HOST_HANDLES_H

namespace host {

struct StringStruct;  // a host string
struct ObjectStruct;  // any host object: instances, arrays, folder items, dates, MemoryBlocks, exceptions

using StringHandle = StringStruct *;
using ObjectHandle = ObjectStruct *;

// The resolver handed to REALPluginMain: the entry point of a host service by name, or null.
using Resolver = void *(*)(const char *entryName);

}  // namespace host

#endif
