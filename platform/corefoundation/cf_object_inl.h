/*
 * Downcasts a reference only after its type id matches, because static_cast checks nothing at run
 * time.
 */
#ifndef FSEVENTS_STANDIN_CF_OBJECT_INL_H
#define FSEVENTS_STANDIN_CF_OBJECT_INL_H

namespace cf {

template <class T>
T *as(CFTypeRef ref, CFTypeID expected, const char *caller) {
  Object *o = object(ref, caller);
  if (o->type() != expected) fatal(caller, "object of the wrong type");
  return static_cast<T *>(o);
}

}  // namespace cf

#endif
