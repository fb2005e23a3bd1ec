/*
 * Keeps a source in step with the run loops it is on: places_ records, from the source's side,
 * where it is listed. schedule adds a place, while unschedule and invalidate take places out under
 * the mutex and hand them to leave, which undoes the rest. Callbacks run with that mutex free, so
 * they may call back into the source.
 */
#include "run_loop_source.h"

#include <algorithm>

#include "mode_name.h"
#include "run_loop.h"

namespace cf {

RunLoopSource::RunLoopSource(CFIndex order, const CFRunLoopSourceContext &context, DescriptorWatch *watch)
    : Object(kRunLoopSourceTypeId), order_(order), context_(context), watch_(watch) {
  if (context_.retain != nullptr) context_.retain(context_.info);
}

RunLoopSource::~RunLoopSource() {
  // Comes before the context's release, which may drop the last reference to the watch itself.
  if (watch_ != nullptr) watch_->sourceGone(*this);
  if (context_.release != nullptr) context_.release(context_.info);
}

void RunLoopSource::perform() {
  // A source already claimed by a loop can be invalidated before its turn comes, and is then
  // skipped.
  if (isValid() && context_.perform != nullptr) context_.perform(context_.info);
}

void RunLoopSource::schedule(RunLoop &loop, CFRunLoopMode mode) {
  if (!isValid()) return;
  std::string name = modeName(mode, "CFRunLoopAddSource");
  // A repeat in the same mode stops here, with no second place, loop reference or schedule
  // callback.
  if (!loop.add(*this, name)) return;
  // Held while the source is on it, as the real framework does.
  loop.retain();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    places_.push_back({&loop, name, static_cast<CFRunLoopMode>(CFRetain(mode))});
  }
  if (context_.schedule != nullptr) context_.schedule(context_.info, runLoopRef(&loop), mode);
}

void RunLoopSource::unschedule(RunLoop &loop, const std::string &modeName) {
  Place place;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = std::find_if(places_.begin(), places_.end(),
                              [&](const Place &p) { return p.loop == &loop && p.modeName == modeName; });
    if (found == places_.end()) return;
    place = *found;
    places_.erase(found);
  }
  leave(place);
}

void RunLoopSource::invalidate() {
  std::vector<Place> places;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first call gets past the exchange, so later ones cancel nothing twice.
    if (!valid_.exchange(false)) return;
    places.swap(places_);
  }
  for (const Place &place : places) leave(place);
}

void RunLoopSource::wakeLoops() {
  std::vector<RunLoop *> loops;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Place &place : places_) {
      // Keeps the loop alive after the mutex is released, when another thread may unschedule the
      // source and drop the place's reference.
      place.loop->retain();
      loops.push_back(place.loop);
    }
  }
  for (RunLoop *loop : loops) {
    loop->wakeUp();
    loop->release();
  }
}

void RunLoopSource::leave(const Place &place) {
  // The run loop's reference may be the last one; the cancel callback still needs the source.
  retain();
  place.loop->remove(*this, place.modeName);
  if (context_.cancel != nullptr) context_.cancel(context_.info, runLoopRef(place.loop), place.mode);
  CFRelease(place.mode);
  place.loop->release();
  release();
}

RunLoopSource *runLoopSource(CFRunLoopSourceRef ref, const char *caller) {
  return as<RunLoopSource>(ref, kRunLoopSourceTypeId, caller);
}

CFRunLoopSourceRef runLoopSourceRef(RunLoopSource *source) {
  return static_cast<CFRunLoopSourceRef>(const_cast<void *>(ref(source)));
}

}  // namespace cf
