/*
 * Builds the host objects that tests pass to plug-ins and reads arrays and MemoryBlocks back out.
 * Each builder creates a value and gives it to the ledger through issue, which returns the handle;
 * an Object then adopts that handle's first reference. Reading goes the other way: a lease reaches
 * the value behind an Object, and a dead handle or one of the wrong kind throws std::logic_error.
 * newInstance picks the kind of value by class name.
 */
#include "host/values.h"

#include <cstdio>
#include <stdexcept>

#include "array_value.h"
#include "host/class_info.h"
#include "host/runtime.h"
#include "host_objects.h"
#include "instance_value.h"
#include "ledger_state.h"

namespace host {
namespace {

// For host code, where a wrong object is a mistake in the test: it throws where the services would
// answer a failure value.
template <class T>
detail::Lease<T> leaseOrThrow(const Object &object, const char *what) {
  detail::Lease<T> lease(object.handle(), what);
  if (!lease) throw std::logic_error(std::string(what) + " needs a live object of the right kind");
  return lease;
}

Object newArray(std::string elementClass, const std::vector<ObjectHandle> &elements, ArrayStorage storage) {
  auto array = std::make_unique<detail::ArrayValue>(std::move(elementClass), storage);
  detail::ArrayValue &value = *array;
  // Adopted before the elements go in, so the array is released again if an insertion throws. The
  // reference above stays valid because the ledger now owns the same value.
  Object result = Object::adopt(static_cast<ObjectHandle>(detail::issue(std::move(array))));
  // Needs the handle's header, which exists only once issue has run.
  value.publishStorage();
  // The array starts empty, so index i is always the current end and each insertion appends.
  for (std::size_t i = 0; i < elements.size(); ++i) value.insert(static_cast<std::int64_t>(i), elements[i]);
  return result;
}

// Covers ASCII only, whatever the locale, so each byte of a non-ASCII character gets escaped. The
// slash counts as unreserved to keep the path's separators.
bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

std::string fileUrl(std::string_view path) {
  std::string url = "file://";
  for (char c : path) {
    auto byte = static_cast<unsigned char>(c);
    if (isUnreserved(byte)) {
      url += c;
    } else {
      // Room for the percent sign, two digits and the closing zero. The value printed is the
      // unsigned byte; a negative char would print as eight digits and be cut off.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      url += escaped;
    }
  }
  return url;
}

Object adoptNew(std::unique_ptr<detail::Value> value) {
  return Object::adopt(static_cast<ObjectHandle>(detail::issue(std::move(value))));
}

}  // namespace

Object newStringArray(const std::vector<String> &elements, ArrayStorage storage) {
  std::vector<ObjectHandle> handles;
  // newArray takes one handle type for both kinds of array, so string handles travel as object
  // handles.
  for (const String &element : elements) handles.push_back(reinterpret_cast<ObjectHandle>(element.handle()));
  return newArray("String", handles, storage);
}

Object newObjectArray(std::string_view elementClass, const std::vector<Object> &elements, ArrayStorage storage) {
  std::vector<ObjectHandle> handles;
  for (const Object &element : elements) handles.push_back(element.handle());
  return newArray(std::string(elementClass), handles, storage);
}

std::vector<String> arrayStrings(const Object &array) {
  auto value = leaseOrThrow<detail::ArrayValue>(array, "arrayStrings");
  if (!value->holdsStrings()) throw std::logic_error("arrayStrings of an array of " + value->elementClass());
  std::vector<String> elements;
  // The bound is inclusive and -1 for an empty array, which skips the loop. adopt takes over the
  // reference that element() hands out; retaining it would leave one too many.
  for (std::int64_t i = 0; i <= value->upperBound(); ++i)
    elements.push_back(String::adopt(static_cast<StringHandle>(value->element(i))));
  return elements;
}

// Refuses string arrays, so that no string handle ends up inside an Object.
std::vector<Object> arrayObjects(const Object &array) {
  auto value = leaseOrThrow<detail::ArrayValue>(array, "arrayObjects");
  if (value->holdsStrings()) throw std::logic_error("arrayObjects of an array of strings");
  std::vector<Object> elements;
  for (std::int64_t i = 0; i <= value->upperBound(); ++i)
    elements.push_back(Object::adopt(static_cast<ObjectHandle>(value->element(i))));
  return elements;
}

// Derives the URL from the path; the other overload lets a test give a URL that does not match it.
Object newFolderItem(std::string_view nativePath) { return newFolderItem(nativePath, fileUrl(nativePath)); }

Object newFolderItem(std::string_view nativePath, std::string_view urlPath) {
  return adoptNew(std::make_unique<detail::FolderItemValue>(std::string(nativePath), std::string(urlPath)));
}

Object newDate(const DateFields &fields) { return adoptNew(std::make_unique<detail::DateValue>("Date", fields)); }

Object newDateTime(const DateFields &fields) {
  return adoptNew(std::make_unique<detail::DateValue>("DateTime", fields));
}

Object newMemoryBlock(std::int64_t size) {
  auto block = std::make_unique<detail::MemoryBlockValue>();
  block->allocate(size);
  return adoptNew(std::move(block));
}

std::vector<std::uint8_t> memoryBlockBytes(const Object &memoryBlock) {
  // The temporary lease lasts until the result has been made, so the block cannot go away while it
  // is read.
  return leaseOrThrow<detail::MemoryBlockValue>(memoryBlock, "memoryBlockBytes")->bytes();
}

// The built-in names are tried before the registered classes, so a plug-in class registered as
// MemoryBlock is not reached here. A MemoryBlock made this way has no memory allocated yet, and an
// unknown name gives a nil Object.
Object newInstance(std::string_view className) {
  if (detail::ExceptionValue::isExceptionClass(className))
    return adoptNew(std::make_unique<detail::ExceptionValue>(std::string(className)));
  if (equalsIgnoringCase(className, "MemoryBlock")) return adoptNew(std::make_unique<detail::MemoryBlockValue>());
  if (const ClassInfo *registered = runtime().findClass(className)) return registered->newInstance();
  return Object();
}

}  // namespace host
