/*
 * Gives each store folder one event id counter in shared memory. The constructor turns the
 * folder's path into a name, opens or creates the object of that name and maps its single word;
 * `counter()` then hands out that word as an atomic. Every process that passes the same folder
 * string under the same user id reaches the same word.
 */
#include "shared_ids.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace fsevents {

static_assert(std::atomic<FSEventStreamEventId>::is_always_lock_free,
              "the counter is shared between processes, so it must be a plain word");

std::string SharedIds::nameFor(const std::string &storeFolder) {
  // FNV-1a: a short, stable name for a folder path of any length.
  uint64_t hash = 1469598103934665603ULL;
  for (unsigned char c : storeFolder) hash = (hash ^ c) * 1099511628211ULL;
  char name[64];
  std::snprintf(name, sizeof name, "/fsevents-ids-%u-%016llx", static_cast<unsigned>(getuid()),
                static_cast<unsigned long long>(hash));
  return name;
}

SharedIds::SharedIds(const std::string &storeFolder) {
  const std::string name = nameFor(storeFolder);
  const int memory = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (memory < 0) throw std::runtime_error("shm_open " + name + ": " + std::strerror(errno));
  // A fresh object is zero-filled; growing an existing one to the same size changes nothing.
  void *mapped = MAP_FAILED;
  if (ftruncate(memory, sizeof(FSEventStreamEventId)) == 0)
    mapped = mmap(nullptr, sizeof(FSEventStreamEventId), PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
  // Saved before `close`, which may overwrite errno. The mapping outlives the descriptor, so
  // closing it here loses nothing.
  const int error = errno;
  close(memory);
  if (mapped == MAP_FAILED) throw std::runtime_error("mapping " + name + ": " + std::strerror(error));
  counter_ = static_cast<std::atomic<FSEventStreamEventId> *>(mapped);
}

// Ends only this process's mapping: the named object and its count stay for other processes.
SharedIds::~SharedIds() { munmap(counter_, sizeof(FSEventStreamEventId)); }

}  // namespace fsevents
