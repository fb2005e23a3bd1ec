/*
 * Renders a stream's setup and current state as indented lines of text, one value to a line.
 * describe takes the fixed part from the setup and asks the stream for its places, latest id,
 * queue and back ends; the small helpers format addresses and back end names. It changes nothing
 * in the stream.
 */
#include "stream_description.h"

#include <cstdio>
#include <optional>
#include <sstream>

#include "cf_text.h"

namespace fsevents {
namespace {

std::string pointer(const void *address) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", address);
  return text;
}

// A function pointer does not convert to const void * by itself, so it is cast here; the template
// takes callbacks of any signature.
template <class Function>
std::string functionPointer(Function function) {
  return pointer(reinterpret_cast<const void *>(function));
}

// One name when every path has the same back end, else one per path in their order.
std::string backendsText(const std::vector<Backend> &backends) {
  // Also guards the front() calls below, which need at least one element.
  if (backends.empty()) return "(not started)";
  bool mixed = false;
  for (Backend backend : backends) mixed |= backend != backends.front();
  if (!mixed) return nameOf(backends.front());
  std::string text;
  for (Backend backend : backends) text += std::string(text.empty() ? "" : ", ") + nameOf(backend);
  return text;
}

}  // namespace

std::string describe(const Stream &stream) {
  const StreamSetup &setup = stream.setup();
  const FSEventStreamContext &context = setup.context;
  // Taken once, so the run loop and mode lines below describe the same place.
  std::vector<RunLoopPlace> places = stream.places();
  char flags[16];
  // "0x" and eight digits plus the terminator take 11 of the 16 bytes; flags 0x12 print as
  // 0x00000012.
  std::snprintf(flags, sizeof flags, "0x%08x", setup.flags);
  std::ostringstream text;
  text << "FSEventStreamRef @ " << pointer(&stream) << ":\n";
  text << "   allocator = " << pointer(setup.allocator) << "\n";
  text << "   callback = " << functionPointer(setup.callback) << "\n";
  text << "   context = {" << context.version << ", " << pointer(context.info) << ", "
       << functionPointer(context.retain) << ", " << functionPointer(context.release) << ", "
       << functionPointer(context.copyDescription) << "}\n";
  text << "   numPathsToWatch = " << setup.paths.size() << "\n";
  text << "   pathsToWatch = " << pointer(setup.paths.data()) << "\n";
  for (size_t i = 0; i < setup.paths.size(); ++i)
    text << "        pathsToWatch[" << i << "] = '" << setup.paths[i] << "'\n";
  // Printed as signed, so an id with all 64 bits set shows as -1.
  text << "   latestEventId = " << static_cast<long long>(stream.latestEventId()) << "\n";
  // Seconds to whole microseconds: 0.5 prints as 500000.
  text << "   latency = " << static_cast<long long>(setup.latency * 1e6) << " (microseconds)\n";
  text << "   flags = " << flags << "\n";
  text << "   runLoop = " << pointer(places.empty() ? nullptr : places.front().loop) << "\n";
  // "(null)" means no run loop is scheduled, "?" a mode whose text could not be read. Of several
  // places just the first is shown.
  text << "   runLoopMode = " << (places.empty() ? std::string("(null)") : bytesOf(places.front().mode).value_or("?"))
       << "\n";
  if (std::optional<QueuePlace> queue = stream.queuePlace())
    text << "   dispatchQueue = " << pointer(queue->queue) << " ('" << queue->label << "')\n";
  if (setup.relativeToDevice) text << "   device = " << static_cast<long long>(setup.device) << "\n";
  text << "   backend = " << backendsText(stream.backends()) << "\n";
  return text.str();
}

}  // namespace fsevents
