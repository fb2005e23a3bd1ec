#include "fsevents/stream_context.h"

#include <condition_variable>
#include <mutex>
#include <new>

#include "fsevents/batch_delivery.h"

namespace {

struct StreamContextRecord {
  REALobject instance;
  FSEventStreamRef stream;
  // The plug-in, and the service between the context's retain and its release.
  int holders;
  std::condition_variable serviceLetGo;
  StreamContextRecord *nextAttached;
};

// Guards the holders of every record and the list of attached records. Taken alone: never while
// calling the service or the host.
std::mutex gRecordsLock;
// The records of the streams the plug-in holds, found by their stream at tear-down.
StreamContextRecord *gAttached = nullptr;

StreamContextRecord *RecordOf(const void *info) {
  return static_cast<StreamContextRecord *>(const_cast<void *>(info));
}

// With gRecordsLock held.
void LetGo(StreamContextRecord *record) {
  if (--record->holders == 0) delete record;
}

const void *ServiceHolds(const void *info) {
  std::lock_guard<std::mutex> lock(gRecordsLock);
  ++RecordOf(info)->holders;
  return info;
}

void ServiceLetsGo(const void *info) {
  std::lock_guard<std::mutex> lock(gRecordsLock);
  StreamContextRecord *record = RecordOf(info);
  // A waiter wakes only once the lock is given back, and then holds the record itself.
  record->serviceLetGo.notify_all();
  LetGo(record);
}

}  // namespace

FSEventStreamContext NewStreamContext(REALobject instance) {
  auto *record = new (std::nothrow) StreamContextRecord{instance, nullptr, 1, {}, nullptr};
  if (!record) return {0, nullptr, nullptr, nullptr, nullptr};
  return {0, record, ServiceHolds, ServiceLetsGo, nullptr};
}

REALobject StreamContextInstance(const void *info) { return RecordOf(info)->instance; }

void AttachStreamContext(void *info, FSEventStreamRef stream) {
  std::lock_guard<std::mutex> lock(gRecordsLock);
  StreamContextRecord *record = RecordOf(info);
  record->stream = stream;
  record->nextAttached = gAttached;
  gAttached = record;
}

void DiscardStreamContext(void *info) {
  std::lock_guard<std::mutex> lock(gRecordsLock);
  LetGo(RecordOf(info));
}

void *DetachStreamContext(FSEventStreamRef stream) {
  std::lock_guard<std::mutex> lock(gRecordsLock);
  for (StreamContextRecord **link = &gAttached; *link; link = &(*link)->nextAttached) {
    StreamContextRecord *record = *link;
    if (record->stream != stream) continue;
    *link = record->nextAttached;
    return record;
  }
  return nullptr;
}

void AwaitStreamDeliveries(void *info) {
  if (!info) return;
  std::unique_lock<std::mutex> lock(gRecordsLock);
  StreamContextRecord *record = RecordOf(info);
  // Each stream is scheduled on one run loop, so its deliveries all run on one thread: when that
  // is this thread, there is none on another to wait for.
  if (!BatchDelivery::UnderWayOnThisThread(info))
    record->serviceLetGo.wait(lock, [&] { return record->holders == 1; });
  LetGo(record);
}
