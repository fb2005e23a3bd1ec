// References the plug-in holds for the length of one call. The normal road gives each one up where
// its turn comes (reset or release); the destructor covers every road an exception takes.
#ifndef FSEVENTS_CONVERT_HELD_REFERENCES_H
#define FSEVENTS_CONVERT_HELD_REFERENCES_H

#include <CoreFoundation/CoreFoundation.h>

#include "plugin/host_services.h"

template <class Handle, void (*GiveUp)(Handle)>
class Held {
 public:
  explicit Held(Handle handle = nullptr) : handle_(handle) {}
  ~Held() { reset(); }
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

  // Hands the reference on; nothing is given up.
  Handle release() {
    Handle handle = handle_;
    handle_ = nullptr;
    return handle;
  }

  void reset(Handle handle = nullptr) {
    if (handle_) GiveUp(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_;
};

template <class Ref>
void ReleaseCF(Ref object) {
  CFRelease(object);
}

using HeldString = Held<REALstring, REALUnlockString>;
using HeldObject = Held<REALobject, REALUnlockObject>;
template <class Ref>
using HeldCF = Held<Ref, ReleaseCF<Ref>>;

#endif
