/*
 * Maps each host service to its name, its entry point and the switches that make it vanish, fail
 * or throw. A plug-in gets a function from resolve(), or from another service that asks
 * entryIfOffered(); when called, the function goes through enter(), which counts the call and
 * applies the failing and throwing switches. The Runtime methods set those switches by name, and
 * resetServiceTable() clears them together with the counts. The switches and call counts are
 * atomic, while the look-up counts and the details of what to throw need the table's mutex.
 */
#include "service_table.h"

#include <array>
#include <atomic>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_map>

#include "host/runtime.h"
#include "runtime_state.h"
#include "services.h"

namespace host {
namespace detail {
namespace {

// The name, function and reachedByResolver have no defaults, so an entry is usable only after
// define() has filled it. The removed flag acts when a pointer is handed out; failing and throwing
// act when the service is called.
struct Entry {
  const char *name;
  void *function;
  bool reachedByResolver;
  std::atomic<bool> removed{false};
  std::atomic<bool> failing{false};
  std::atomic<bool> throwing{false};
  ThrowKind throwKind = ThrowKind::Exception;  // guarded by the table's mutex
  std::string description;                     // guarded by the table's mutex
  std::atomic<std::size_t> calls{0};
};

// Erases the signature so that functions of different types fit one table. Nothing checks the cast
// back, so the caller must use exactly the signature declared in services.h.
template <class F>
void *entryPoint(F *function) {
  return reinterpret_cast<void *>(function);
}

struct Table {
  std::mutex mutex;
  std::unordered_map<std::string, std::size_t> lookups;
  // Indexed by the Service value. An enumerator added before Count needs its own define() in the
  // constructor, or named() and resolve() would compare against an uninitialized name.
  std::array<Entry, static_cast<std::size_t>(Service::Count)> entries;

  Table();
  Entry &at(Service service) { return entries[static_cast<std::size_t>(service)]; }
  void define(Service service, const char *name, void *function, bool reachedByResolver = true) {
    Entry &entry = at(service);
    entry.name = name;
    entry.function = function;
    entry.reachedByResolver = reachedByResolver;
  }
  Entry &named(std::string_view name) {
    for (Entry &entry : entries) {
      if (name == entry.name) return entry;
    }
    // A misspelt name throws instead of being ignored: "LockString" does not match
    // "REALLockString", so switching it to fail raises this error.
    throw std::logic_error("the host offers no service named \"" + std::string(name) + "\"");
  }
};

Table::Table() {
  using namespace services;
  define(Service::GetRBVersion, "REALGetRBVersion", entryPoint(&getRBVersion));
  define(Service::RegisterPluginVersion, "RegisterPluginVersion", entryPoint(&registerPluginVersion));
  define(Service::InRuntime, "REALinRuntime", entryPoint(&inRuntime));
  define(Service::RegisterClass, "PluginRegisterClass", entryPoint(&registerClass));
  define(Service::GetEventInstance, "GetEventInstance", entryPoint(&getEventInstance));
  define(Service::LockString, "REALLockString", entryPoint(&lockString));
  define(Service::UnlockString, "REALUnlockString", entryPoint(&unlockString));
  define(Service::GetStringEncoding, "REALGetStringEncoding", entryPoint(&getStringEncoding));
  define(Service::StringGetCString, "StringGetCString", entryPoint(&stringGetCString));
  define(Service::GetStringCFString, "REALGetStringCFString", entryPoint(&getStringCFString));
  define(Service::BuildString, "REALBuildString", entryPoint(&buildString));
  define(Service::BuildStringWithEncoding, "REALBuildStringWithEncoding", entryPoint(&buildStringWithEncoding));
  define(Service::ConvertString, "REALConvertString", entryPoint(&convertString));
  define(Service::SetStringEncoding, "REALSetStringEncoding", entryPoint(&setStringEncoding));
  define(Service::LoadGlobalMethod, "REALLoadGlobalMethod", entryPoint(&loadGlobalMethod));
  // The false keeps resolve() from handing this entry out, although it can still be removed,
  // failed or counted by its name like the others.
  define(Service::LenB, "LenB( s as string ) as integer", entryPoint(&lenB), false);
  define(Service::LockObject, "REALLockObject", entryPoint(&lockObject));
  define(Service::UnlockObject, "REALUnlockObject", entryPoint(&unlockObject));
  define(Service::NewInstance, "PluginNewInstance", entryPoint(&newInstance));
  define(Service::LoadObjectMethod, "REALLoadObjectMethod", entryPoint(&loadObjectMethod));
  define(Service::GetPropValueString, "REALGetPropValueString", entryPoint(&getPropValueString));
  define(Service::GetPropValueInteger, "REALGetPropValueInteger", entryPoint(&getPropValueInteger));
  define(Service::SetPropValueString, "REALSetPropValueString", entryPoint(&setPropValueString));
  define(Service::SetPropValueInteger, "REALSetPropValueInteger", entryPoint(&setPropValueInteger));
  define(Service::RaiseException, "RuntimeRaiseException", entryPoint(&raiseException));
  define(Service::CallFunctionWithExceptionHandler, "PluginCallFunctionWithExceptionHandler",
         entryPoint(&callFunctionWithExceptionHandler));
  define(Service::MemoryBlockGetPtr, "memoryBlockGetPtr", entryPoint(&memoryBlockGetPtr));
  define(Service::MemoryBlockGetSize, "memoryBlockGetSize", entryPoint(&memoryBlockGetSize));
  define(Service::MemoryBlockConstructor, "Constructor(bytes as Integer)", entryPoint(&memoryBlockConstructor), false);
  define(Service::ArrayUBound, "RuntimeUBound", entryPoint(&arrayUBound));
  define(Service::DirectReadStringArray, "RuntimeDirectReadStringArray", entryPoint(&directReadStringArray));
  define(Service::ObjectArrayGetProc, "PluginObjectArrayGetProc", entryPoint(&objectArrayGetProc));
  define(Service::StringArrayInsertProc, "PluginStringArrayInsertProc", entryPoint(&stringArrayInsertProc));
  define(Service::CreateArray, "RuntimeArrayCreateSingleDimBoundedArray", entryPoint(&createArray));
  define(Service::ObjectArrayGetter, "ObjectArrayGetter", entryPoint(&objectArrayGet), false);
  define(Service::StringArrayInserter, "StringArrayInserter", entryPoint(&stringArrayInsert), false);
}

Table &table() {
  static Table &t = *new Table;
  return t;
}

// Standard exceptions whose what() is the description the test gave, empty included.
struct DescribedBadAlloc : std::bad_alloc {
  // std::bad_alloc has no standard constructor that takes a text, so the description is kept here
  // and what() points into it for as long as the exception object lives.
  explicit DescribedBadAlloc(std::string text) : text(std::move(text)) {}
  const char *what() const noexcept override { return text.c_str(); }
  std::string text;
};

struct DescribedException : std::exception {
  explicit DescribedException(std::string text) : text(std::move(text)) {}
  const char *what() const noexcept override { return text.c_str(); }
  std::string text;
};

// Thrown for ThrowKind::NonStandard: belongs to no standard exception family.
struct UnnamedHostFailure {
  int code = 1;
};

[[noreturn]] void throwAs(ThrowKind kind, const std::string &description) {
  switch (kind) {
    case ThrowKind::BadAlloc:
      throw DescribedBadAlloc(description);
    case ThrowKind::RangeError:
      throw std::range_error(description);
    case ThrowKind::OutOfRange:
      throw std::out_of_range(description);
    case ThrowKind::OverflowError:
      throw std::overflow_error(description);
    case ThrowKind::UnderflowError:
      throw std::underflow_error(description);
    case ThrowKind::Exception:
      throw DescribedException(description);
    case ThrowKind::NonStandard:
      throw UnnamedHostFailure{};
  }
  // Reached only when kind holds a value outside the enumeration; a [[noreturn]] function must not
  // fall off its end.
  throw UnnamedHostFailure{};
}

}  // namespace

bool enter(Service service) {
  Table &t = table();
  Entry &entry = t.at(service);
  // Counted before the switches are looked at, so calls that throw or fail are included in
  // callCount().
  ++entry.calls;
  // Throwing is tested before failing, so a service with both switches on throws.
  if (entry.throwing) {
    ThrowKind kind;
    std::string description;
    {
      // Kind and description are copied under one lock, so a throwFromService() on another thread
      // cannot leave this call with the kind of one request and the text of another.
      std::lock_guard lock(t.mutex);
      kind = entry.throwKind;
      description = entry.description;
    }
    throwAs(kind, description);
  }
  // The removed flag plays no part here: a plug-in that fetched the pointer before the removal can
  // go on calling the service.
  return !entry.failing;
}

bool offered(Service service) { return !table().at(service).removed; }

void *entryIfOffered(Service service) {
  Entry &entry = table().at(service);
  return entry.removed ? nullptr : entry.function;
}

void resetServiceTable() {
  Table &t = table();
  std::lock_guard lock(t.mutex);
  t.lookups.clear();
  for (Entry &entry : t.entries) {
    entry.removed = false;
    entry.failing = false;
    // The throwKind may keep its old value, because it is read only while throwing is set and
    // throwFromService() writes it before setting that flag.
    entry.throwing = false;
    entry.description.clear();
    entry.calls = 0;
  }
}

}  // namespace detail

void *resolve(const char *entryName) {
  // A null name is answered without being counted, and could not be turned into a std::string key
  // for the look-up counts.
  if (entryName == nullptr) return nullptr;
  detail::Table &t = detail::table();
  {
    std::lock_guard lock(t.mutex);
    // Counts the name as asked for, whether or not it leads to a service. Two requests for an
    // unknown name give null twice and a lookupCount() of 2.
    ++t.lookups[entryName];
  }
  for (detail::Entry &entry : t.entries) {
    if (entry.reachedByResolver && std::string_view(entryName) == entry.name)
      return entry.removed ? nullptr : entry.function;
  }
  return nullptr;
}

void Runtime::removeService(std::string_view name) { detail::table().named(name).removed = true; }

// Undoes a removal only; a failing or throwing switch stays on until resetServiceTable().
void Runtime::restoreService(std::string_view name) { detail::table().named(name).removed = false; }

void Runtime::failService(std::string_view name) { detail::table().named(name).failing = true; }

void Runtime::throwFromService(std::string_view name, ThrowKind kind, std::string description) {
  detail::Table &t = detail::table();
  detail::Entry &entry = t.named(name);
  std::lock_guard lock(t.mutex);
  entry.throwKind = kind;
  entry.description = std::move(description);
  // Set last, so a call that sees the flag and then takes the mutex finds the kind and description
  // already written.
  entry.throwing = true;
}

std::size_t Runtime::lookupCount(std::string_view name) const {
  detail::Table &t = detail::table();
  std::lock_guard lock(t.mutex);
  auto found = t.lookups.find(std::string(name));
  // An unknown name counts as 0 here, whereas callCount() throws for it, since look-ups are
  // recorded for names that belong to no service too.
  return found == t.lookups.end() ? 0 : found->second;
}

std::size_t Runtime::callCount(std::string_view name) const { return detail::table().named(name).calls; }

std::vector<std::string> Runtime::serviceNames() const {
  std::vector<std::string> names;
  // Lists the names in the order of the Service enumeration, including removed services and those
  // the resolver does not hand out.
  for (const detail::Entry &entry : detail::table().entries) names.emplace_back(entry.name);
  return names;
}

}  // namespace host
