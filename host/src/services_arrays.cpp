// Array services: bounds, element reads and insertion, new string arrays.
#include "array_value.h"
#include "ledger_state.h"
#include "service_table.h"
#include "services.h"

namespace host::services {
namespace {

using detail::ArrayValue;
using detail::Lease;
using detail::Service;

// The one element type createArray accepts; any other code gets nil.
constexpr std::int32_t kStringElements = 3;

}  // namespace

// Gives the last index rather than the count. The failure answer is 0, which is also the bound of
// an array with one element.
std::int64_t arrayUBound(ObjectHandle array) {
  if (!detail::enter(Service::ArrayUBound)) return 0;
  // The lease tests false when the handle is not a live array, so the value must not be touched
  // before that test.
  Lease<ArrayValue> value(array, "RuntimeUBound");
  return value ? value->upperBound() : 0;
}

// An index outside the array gives nil: the bounds check is the caller's.
StringHandle directReadStringArray(ObjectHandle array, std::int64_t index) {
  if (!detail::enter(Service::DirectReadStringArray)) return nullptr;
  Lease<ArrayValue> value(array, "RuntimeDirectReadStringArray");
  if (!value) return nullptr;
  // The elements of other arrays are object handles, which the cast below would pass off as
  // strings.
  if (!value->holdsStrings()) {
    detail::recordFault("RuntimeDirectReadStringArray: " + value->describe() + " holds no strings");
    return nullptr;
  }
  return static_cast<StringHandle>(value->element(index));
}

// Hands out the getter only for a live array that does not hold strings. The getter is not tied to
// this array: it takes the array again and leases it anew on each call.
ObjectArrayGetter objectArrayGetProc(ObjectHandle array) {
  if (!detail::enter(Service::ObjectArrayGetProc)) return nullptr;
  Lease<ArrayValue> value(array, "PluginObjectArrayGetProc");
  if (!value || value->holdsStrings()) return nullptr;
  return reinterpret_cast<ObjectArrayGetter>(detail::entryIfOffered(Service::ObjectArrayGetter));
}

// The counterpart for string arrays: an array of objects gets null here, without a fault being
// recorded by this function.
StringArrayInserter stringArrayInsertProc(ObjectHandle array) {
  if (!detail::enter(Service::StringArrayInsertProc)) return nullptr;
  Lease<ArrayValue> value(array, "PluginStringArrayInsertProc");
  if (!value || !value->holdsStrings()) return nullptr;
  return reinterpret_cast<StringArrayInserter>(detail::entryIfOffered(Service::StringArrayInserter));
}

ObjectHandle createArray(std::int32_t elementType, std::int64_t upperBound) {
  if (!detail::enter(Service::CreateArray)) return nullptr;
  if (elementType != kStringElements || upperBound < -1) return nullptr;
  // The reference is taken before the move empties the pointer and stays good, because issue takes
  // over the value without moving the object itself. Resizing waits until the value has its
  // handle, whose header has the field for the element storage.
  auto array = std::make_unique<ArrayValue>("String", ArrayStorage::Exposed);
  ArrayValue &value = *array;
  auto handle = static_cast<ObjectHandle>(detail::issue(std::move(array)));
  value.resize(upperBound + 1);
  return handle;
}

ObjectHandle objectArrayGet(ObjectHandle array, std::int64_t index) {
  if (!detail::enter(Service::ObjectArrayGetter)) return nullptr;
  Lease<ArrayValue> value(array, "ObjectArrayGetter");
  return value ? static_cast<ObjectHandle>(value->element(index)) : nullptr;
}

// A refused index is recorded as a fault, since the service has no result through which to report
// it.
void stringArrayInsert(ObjectHandle array, std::int64_t index, StringHandle string) {
  if (!detail::enter(Service::StringArrayInserter)) return;
  Lease<ArrayValue> value(array, "StringArrayInserter");
  if (value && !value->insert(index, string))
    detail::recordFault("StringArrayInserter: index " + std::to_string(index) + " lies outside " + value->describe());
}

}  // namespace host::services
