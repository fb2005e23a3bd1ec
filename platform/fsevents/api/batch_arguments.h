// A batch in the form the client's callback takes it: paths as C strings, as CFStrings or as
// extended-data dictionaries, beside the flags and ids. Whatever it creates it releases after the
// callback has returned (the Get rule for the client).
#ifndef FSEVENTS_STANDIN_BATCH_ARGUMENTS_H
#define FSEVENTS_STANDIN_BATCH_ARGUMENTS_H

#include <CoreServices/FSEvents.h>

#include <vector>

#include "coalescer.h"

namespace fsevents {

class BatchArguments {
 public:
  BatchArguments(const Batch &batch, FSEventStreamCreateFlags flags);
  ~BatchArguments();
  BatchArguments(const BatchArguments &) = delete;
  BatchArguments &operator=(const BatchArguments &) = delete;

  size_t count() const { return flags_.size(); }
  void *paths();
  const FSEventStreamEventFlags *flags() const { return flags_.data(); }
  const FSEventStreamEventId *ids() const { return ids_.data(); }

 private:
  std::vector<FSEventStreamEventFlags> flags_;
  std::vector<FSEventStreamEventId> ids_;
  std::vector<const char *> cPaths_;
  CFArrayRef cfPaths_ = nullptr;
};

}  // namespace fsevents

#endif
