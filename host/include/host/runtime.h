// The process-wide host runtime: the service table the resolver answers from, what the host says
// about itself, the faults a test can switch on, and the classes plug-ins registered.
#ifndef HOST_RUNTIME_H
#define HOST_RUNTIME_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/handles.h"

namespace host {

class ClassInfo;

// What a service made to throw throws. With a description, what() returns it (also for
// bad_alloc and exception); NonStandard throws a value of no standard exception type.
enum class ThrowKind { BadAlloc, RangeError, OutOfRange, OverflowError, UnderflowError, Exception, NonStandard };

inline constexpr double kDefaultHostVersion = 2023.03;

class Runtime {
 public:
  // "REALGetRBVersion" answers this; nothing removes the service, as a host that does not report
  // its version.
  void setHostVersion(std::optional<double> version);
  std::optional<double> hostVersion() const;
  void setInRuntime(bool inRuntime);  // the answer of "REALinRuntime" (default false: the IDE)
  // What the plug-in announced through "RegisterPluginVersion", if it did.
  std::optional<std::int32_t> announcedControlVersion() const;

  // The service table, by exact service name. Besides the resolver's names, the entries reached
  // through other services are named too: "LenB( s as string ) as integer" (REALLoadGlobalMethod),
  // "Constructor(bytes as Integer)" (the MemoryBlock constructor, REALLoadObjectMethod),
  // "ObjectArrayGetter" (PluginObjectArrayGetProc) and "StringArrayInserter"
  // (PluginStringArrayInsertProc). An unknown name throws std::logic_error.
  void removeService(std::string_view name);  // looked up, it answers null
  void restoreService(std::string_view name);
  void failService(std::string_view name);  // still offered, but answers its failure value
  void throwFromService(std::string_view name, ThrowKind kind, std::string description = {});
  std::size_t lookupCount(std::string_view name) const;  // resolver look-ups, any name
  std::size_t callCount(std::string_view name) const;
  std::vector<std::string> serviceNames() const;

  // Reads of this property ("Year", "NativePath", ...) answer false on every object.
  void failPropertyRead(std::string propertyName);
  // The MemoryBlock constructor makes blocks this many bytes smaller than asked.
  void setMemoryBlockShortfall(std::int64_t bytes);
  // "PluginCallFunctionWithExceptionHandler" returns a new RuntimeException object, which the
  // caller must give up, instead of null.
  void setExceptionHandlerReturnsObject(bool returnsObject);

  // Back to the defaults: every service offered and well-behaved, version kDefaultHostVersion,
  // not in the runtime, no fault, all counts 0. Classes and the ledger are kept.
  void reset();

  const ClassInfo *findClass(std::string_view name) const;
  const ClassInfo &requireClass(std::string_view name) const;  // std::logic_error if unknown
  std::vector<const ClassInfo *> classes() const;
};

Runtime &runtime();

// The resolver that plug-ins get: the entry point of a service by name, or null.
void *resolve(const char *entryName);

}  // namespace host

#endif
