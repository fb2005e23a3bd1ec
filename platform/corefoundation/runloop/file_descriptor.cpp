#include "file_descriptor.h"

#include <unistd.h>

#include "run_loop_source.h"

namespace cf {
namespace {

constexpr CFOptionFlags kEveryCallBack = kCFFileDescriptorReadCallBack | kCFFileDescriptorWriteCallBack;

// The source's info is the descriptor as a CF object.
FileDescriptor *descriptorOf(const void *info) {
  return static_cast<FileDescriptor *>(const_cast<Object *>(static_cast<const Object *>(info)));
}

// As documented, the context's retain gives the info pointer to keep.
CFFileDescriptorContext retainedContext(const CFFileDescriptorContext &context) {
  CFFileDescriptorContext held = context;
  if (held.retain != nullptr) held.info = held.retain(held.info);
  return held;
}

}  // namespace

FileDescriptor::FileDescriptor(int fd, bool closeOnInvalidate, CFFileDescriptorCallBack callout,
                               const CFFileDescriptorContext &context)
    : Object(kFileDescriptorTypeId),
      fd_(fd),
      closeOnInvalidate_(closeOnInvalidate),
      callout_(callout),
      context_(retainedContext(context)) {}

// No source is left by now: each held a reference.
FileDescriptor::~FileDescriptor() { invalidate(); }

bool FileDescriptor::isValid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return valid_;
}

void FileDescriptor::enable(CFOptionFlags types) {
  RunLoopSource *source = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const CFOptionFlags added = types & kEveryCallBack & ~enabled_;
    if (!valid_ || added == 0) return;
    enabled_ |= added;
    source = retainedSource();
  }
  // A run loop asleep in poll learns of the new interest only when woken.
  if (source == nullptr) return;
  source->wakeLoops();
  source->release();
}

void FileDescriptor::disable(CFOptionFlags types) {
  std::lock_guard<std::mutex> lock(mutex_);
  enabled_ &= ~types;
  due_ &= ~types;
}

void FileDescriptor::invalidate() {
  RunLoopSource *source = nullptr;
  bool releaseInfo = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!valid_) return;
    valid_ = false;
    enabled_ = due_ = 0;
    source = retainedSource();
    releaseInfo = takeInfoRelease();
  }
  if (source != nullptr) source->invalidate();
  // Closed only once no run loop polls it any more for this descriptor.
  if (closeOnInvalidate_) close(fd_);
  if (releaseInfo) context_.release(context_.info);
  // Last: the source may hold the only reference to this descriptor.
  if (source != nullptr) source->release();
}

RunLoopSource *FileDescriptor::copySource(CFIndex order) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!valid_) return nullptr;
  if (RunLoopSource *current = retainedSource()) return current;
  CFRunLoopSourceContext context{};
  context.info = const_cast<void *>(ref(this));
  context.retain = [](const void *info) -> const void * {
    descriptorOf(info)->retain();
    return info;
  };
  context.release = [](const void *info) { descriptorOf(info)->release(); };
  context.perform = [](void *info) { descriptorOf(info)->perform(); };
  source_ = new RunLoopSource(order, context, this);
  return source_;
}

pollfd FileDescriptor::interest() {
  std::lock_guard<std::mutex> lock(mutex_);
  short events = 0;
  if (enabled_ & kCFFileDescriptorReadCallBack) events |= POLLIN;
  if (enabled_ & kCFFileDescriptorWriteCallBack) events |= POLLOUT;
  return {fd_, events, 0};
}

bool FileDescriptor::ready(short revents) {
  // After a hang-up or an error a read or a write returns at once: whatever is enabled is due.
  const bool failed = (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  std::lock_guard<std::mutex> lock(mutex_);
  CFOptionFlags due = 0;
  if ((enabled_ & kCFFileDescriptorReadCallBack) && ((revents & POLLIN) || failed))
    due |= kCFFileDescriptorReadCallBack;
  if ((enabled_ & kCFFileDescriptorWriteCallBack) && ((revents & POLLOUT) || failed))
    due |= kCFFileDescriptorWriteCallBack;
  // One callback per enable: a type stays off until the client enables it again.
  enabled_ &= ~due;
  due_ |= due;
  return due != 0;
}

void FileDescriptor::sourceGone(const RunLoopSource &source) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (source_ == &source) source_ = nullptr;
}

void FileDescriptor::perform() {
  CFOptionFlags types = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!valid_ || due_ == 0) return;
    types = due_;
    due_ = 0;
    ++callbacksRunning_;
  }
  if (callout_ != nullptr) callout_(fileDescriptorRef(this), types, context_.info);
  bool releaseInfo = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --callbacksRunning_;
    releaseInfo = takeInfoRelease();
  }
  if (releaseInfo) context_.release(context_.info);
}

RunLoopSource *FileDescriptor::retainedSource() {
  return source_ != nullptr && source_->tryRetain() ? source_ : nullptr;
}

// Invalidation does not wait for a callback running on another thread (it may wait for a lock
// the invalidating thread holds); the info it uses is released when it returns instead.
bool FileDescriptor::takeInfoRelease() {
  if (valid_ || callbacksRunning_ > 0 || infoReleased_) return false;
  infoReleased_ = true;
  return context_.release != nullptr;
}

FileDescriptor *fileDescriptor(CFFileDescriptorRef ref, const char *caller) {
  return as<FileDescriptor>(ref, kFileDescriptorTypeId, caller);
}

CFFileDescriptorRef fileDescriptorRef(FileDescriptor *descriptor) {
  return static_cast<CFFileDescriptorRef>(const_cast<void *>(ref(descriptor)));
}

}  // namespace cf
