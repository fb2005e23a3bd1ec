// A host object as programs hold it (one reference, given up when the Object goes): instances of
// plug-in classes, arrays, folder items, dates, MemoryBlocks, exceptions.
#ifndef HOST_OBJECT_H
#define HOST_OBJECT_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/declaration.h"
#include "host/detail/counted_reference.h"
#include "host/handles.h"
#include "host/string.h"

namespace host {

namespace detail {
struct ObjectReferenceNames {
  static constexpr const char *kOwner = "host::Object";
  static constexpr const char *kRetainer = "host::Object::retain";
};
}  // namespace detail

class Object {
 public:
  Object() = default;                         // nil
  static Object adopt(ObjectHandle handle);   // takes over one reference
  static Object retain(ObjectHandle handle);  // adds a reference

  bool isNil() const { return handle() == nullptr; }
  explicit operator bool() const { return handle() != nullptr; }
  ObjectHandle handle() const { return reference_.get(); }
  template <class T>
  T handleAs() const {
    return reinterpret_cast<T>(handle());
  }
  ObjectHandle release() { return reference_.release(); }  // gives the reference away; the Object becomes nil

  std::string className() const;
  // Whether the object may stand where `type` is declared ("folderitem", "string()", a class name).
  bool isA(const TypeName &type) const;

  // Calls an instance method or constructor, found by its declaration text (letter case and
  // parameter names do not matter), with arguments and result checked against the declared
  // types: std::int64_t for integer, std::uint64_t for UInt64, double, bool, host::String,
  // host::Object for every object type and array. A mismatch throws std::logic_error; an
  // exception the plug-in raised is thrown as host::HostException after the function returned.
  template <class R = void, class... A>
  R call(std::string_view declaration, const A &...arguments) const;

  // Property reads: an instance's properties through their standard accessor, and the host's own
  // objects' properties ("Message", "Year", "NativePath", ...). std::logic_error when there is
  // no such property of that type.
  std::int64_t integerProperty(std::string_view name) const;
  bool booleanProperty(std::string_view name) const;
  String stringProperty(std::string_view name) const;

  // Installs the program's handler for an event of an instance, found by the event's name; the
  // handler takes the event's declared parameters (types as for call()). It runs on the thread
  // the plug-in raises the event on; an exception escaping it ends the program, as in a host app.
  template <class F>
  void setEventHandler(std::string_view eventName, F handler) const;
  void removeEventHandler(std::string_view eventName) const;

 private:
  using Reference = detail::CountedReference<ObjectHandle, detail::ObjectReferenceNames>;
  explicit Object(Reference reference) : reference_(std::move(reference)) {}
  template <class... A>
  void installEventHandler(std::string_view eventName, std::function<void(A...)> handler) const;

  Reference reference_;
};

}  // namespace host

#include "host/detail/object_calls.h"

#endif
