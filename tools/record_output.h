// Where the records go: a file descriptor written directly, never through stdio, so that a
// reader that stopped reading cannot keep the watcher from ending: a write waits for the output
// and for a stop at once, and a stop gives up whatever the output does not take at once.
#ifndef FSEVENTS_WATCH_RECORD_OUTPUT_H
#define FSEVENTS_WATCH_RECORD_OUTPUT_H

#include <cstddef>
#include <string_view>

namespace watch {

class RecordOutput {
 public:
  enum class Result { Written, Stopped };

  // `stopDescriptor` becomes readable when the watch is to end (-1: never).
  RecordOutput(int descriptor, int stopDescriptor);

  // Writes all of `bytes`, unless a stop comes while the output takes nothing. Throws WatchFailure
  // when the output fails (with SIGPIPE ignored, a reader that went away is such a failure).
  Result write(std::string_view bytes);
  bool isTerminal() const { return terminal_; }

 private:
  // Until the output takes bytes (true) or a stop came and it takes none now (false).
  bool waitUntilWritable() const;

  int descriptor_;
  int stopDescriptor_;
  bool terminal_;
  std::size_t chunk_;
};

}  // namespace watch

#endif
