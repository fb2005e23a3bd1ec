// Element reads for host string and object arrays: the same steps, differing only in how a
// reference is added and which host service reads an element the plug-in cannot see.
#include <cstring>

#include "convert/string_arrays.h"
#include "diag/exceptions.h"

namespace {

// Where the host keeps the pointer to an array's element storage, when it exposes one.
const size_t kElementStorageOffset = 56;

void *const *ElementStorage(const void *array) {
  void *const *storage;
  memcpy(&storage, static_cast<const char *>(array) + kElementStorageOffset, sizeof storage);
  return storage;
}

template <class Element, class Array>
struct ElementAccess {
  HostService referenceService;
  void (*addReference)(Element);
  HostService hostReadService;
  Element (*readThroughHost)(Array, RBInteger);
};

// An element from the storage gets the caller's reference from the host; without that service the
// host's own read hands one out; without either, the storage is read as it stands and the element
// comes with no reference of the caller's.
template <class Element, class Array>
bool ElementsComeWithAReference(const ElementAccess<Element, Array> &access) {
  return HostServiceEntry(access.referenceService) || HostServiceEntry(access.hostReadService);
}

template <class Element, class Array>
Element ReadElement(Array array, RBInteger index, const ElementAccess<Element, Array> &access) {
  if (!array) return nullptr;
  // Without "RuntimeUBound" the bound reads 0, which says nothing about the storage's real end:
  // then only the host itself, which knows the array, is asked for the element.
  if (!HostServiceEntry(kServiceArrayUBound)) return access.readThroughHost(array, index);
  RBInteger upperBound = REALGetArrayUBound(array);
  if (index < 0 || index > upperBound) {
    RaiseOutOfBoundsException(index, upperBound + 1);
    return nullptr;
  }
  void *const *storage = ElementStorage(array);
  if (!storage) return access.readThroughHost(array, index);
  Element element = static_cast<Element>(storage[index]);
  if (HostServiceEntry(access.referenceService)) {
    if (element) access.addReference(element);
    return element;
  }
  return ElementsComeWithAReference(access) ? access.readThroughHost(array, index) : element;
}

REALstring ReadStringThroughHost(REALarrayString array, RBInteger index) {
  auto read = HostServiceFunction<REALstring (*)(REALarrayString, RBInteger)>(kServiceDirectReadStringArray);
  return read ? read(array, index) : nullptr;
}

REALobject ReadObjectThroughHost(REALarrayFolderitem array, RBInteger index) {
  typedef REALobject (*Getter)(REALarrayFolderitem, RBInteger);
  auto getterFor = HostServiceFunction<Getter (*)(REALarrayFolderitem)>(kServiceObjectArrayGetProc);
  Getter getter = getterFor ? getterFor(array) : nullptr;
  return getter ? getter(array, index) : nullptr;
}

const ElementAccess<REALstring, REALarrayString> kStringElements = {
    kServiceLockString, REALLockString, kServiceDirectReadStringArray, ReadStringThroughHost};
const ElementAccess<REALobject, REALarrayFolderitem> kObjectElements = {
    kServiceLockObject, REALLockObject, kServiceObjectArrayGetProc, ReadObjectThroughHost};

}  // namespace

REALstring REALGetArrayString(REALarrayString array, RBInteger index) {
  return ReadElement(array, index, kStringElements);
}

REALobject REALGetArrayValueObject(REALarrayFolderitem array, RBInteger index) {
  return ReadElement(array, index, kObjectElements);
}

void ReleaseArrayString(REALstring element) {
  if (element && ElementsComeWithAReference(kStringElements)) REALUnlockString(element);
}

void ReleaseArrayObject(REALobject element) {
  if (element && ElementsComeWithAReference(kObjectElements)) REALUnlockObject(element);
}
