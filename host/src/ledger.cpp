/*
 * Hands out handles for values, counts the references on each and turns the use of an unknown
 * handle into a recorded fault. issue() puts an entry with one reference into the live map,
 * leaseValue() and retain() add references, and release() takes them off until the last one
 * finalizes the value and its block moves to the held-back queue. One non-recursive mutex guards
 * this shared state, so finalizers and the fault observer run only after it is unlocked.
 */
#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "host/ledger.h"
#include "ledger_state.h"

namespace host {
namespace detail {
namespace {

// Freed handles are held back this long before their memory may be reused, so that a late
// release of one is caught as a double release instead of landing on a newer value.
constexpr std::size_t kHeldBackHandles = 4096;

// A live handle is the address of its entry's block, which is also its key in the live map. The
// count is at least 1 while the entry is in the map.
struct Entry {
  std::unique_ptr<Value> value;
  std::unique_ptr<std::byte[]> block;
  std::int64_t references = 0;
};

struct Retired {
  std::unique_ptr<std::byte[]> block;
  std::string description;
};

struct LedgerState {
  mutable std::mutex mutex;
  std::unordered_map<const void *, Entry> live;
  // Oldest first. Searched only when a fault is reported, so releasing costs no index upkeep.
  std::deque<Retired> heldBack;
  std::vector<std::string> faults;
  std::function<void(const std::string &)> observer;
  std::atomic<bool> holdingBack{true};
};

LedgerState &state() {
  // Allocated once and never destroyed, so a release that runs while other statics are torn down
  // at exit still finds the ledger.
  static LedgerState &s = *new LedgerState;
  return s;
}

std::string addressText(const void *handle) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", handle);
  return text;
}

// Called with the lock held; the caller reports the fault after unlocking.
std::string describeMissing(const LedgerState &s, const void *handle) {
  for (auto retired = s.heldBack.rbegin(); retired != s.heldBack.rend(); ++retired)
    if (retired->block.get() == handle) return "already released " + retired->description;
  return "never issued handle " + addressText(handle);
}

void retire(Entry entry, std::string description) {
  LedgerState &s = state();
  std::lock_guard lock(s.mutex);
  s.heldBack.push_back(Retired{std::move(entry.block), std::move(description)});
  // With 4096 blocks held, the next one makes 4097 and the oldest is freed; from then on its
  // address can be issued again.
  if (s.heldBack.size() > kHeldBackHandles) s.heldBack.pop_front();
}

}  // namespace

void *issue(std::unique_ptr<Value> value, std::size_t extraBytes) {
  Entry entry;
  entry.block.reset(new std::byte[sizeof(HandleHeader) + extraBytes]());
  entry.references = 1;
  void *handle = entry.block.get();
  value->handle_ = handle;
  // The header inside the block points back at the value. The value stays where it is when its
  // unique_ptr moves into the entry and the map, so this pointer remains right.
  value->header().owner = value.get();
  entry.value = std::move(value);

  LedgerState &s = state();
  std::lock_guard lock(s.mutex);
  s.live.emplace(handle, std::move(entry));
  return handle;
}

void recordFault(const std::string &fault) {
  LedgerState &s = state();
  std::function<void(const std::string &)> observer;
  {
    std::lock_guard lock(s.mutex);
    s.faults.push_back(fault);
    // Copied so that it can be called without the lock; an observer that asks the ledger for its
    // faults would otherwise lock the mutex a second time.
    observer = s.observer;
  }
  if (observer) observer(fault);
}

Value *leaseValue(const void *handle, const char *who) {
  LedgerState &s = state();
  std::string fault;
  {
    std::lock_guard lock(s.mutex);
    auto found = s.live.find(handle);
    if (found != s.live.end()) {
      // Raised under the same lock as the look-up, so another thread's release cannot destroy the
      // value before the caller uses the returned pointer.
      ++found->second.references;
      return found->second.value.get();
    }
    fault = std::string(who) + ": " + describeMissing(s, handle);
  }
  recordFault(fault);
  return nullptr;
}

bool retain(const void *handle, const char *who) {
  Value *value = leaseValue(handle, who);
  return value != nullptr;
}

void release(const void *handle, const char *who) {
  LedgerState &s = state();
  Entry last;
  std::string fault;
  {
    std::lock_guard lock(s.mutex);
    auto found = s.live.find(handle);
    if (found == s.live.end()) {
      fault = std::string(who) + ": release of " + describeMissing(s, handle);
    } else if (--found->second.references == 0) {
      // Taken out of the map under the lock but finalized after it, because a finalizer may
      // release other handles and so come back here.
      last = std::move(found->second);
      s.live.erase(found);
    }
  }
  if (!fault.empty()) {
    recordFault(fault);
    return;
  }
  // Still empty when references remain, for example after a count went from 2 to 1.
  if (!last.value) return;
  if (!s.holdingBack.load(std::memory_order_relaxed)) {
    last.value->finalize();
    return;
  }
  // Described before finalize() and reset(), since a later double release is reported with this
  // text when the value itself is gone. Only the block and the text are held back.
  std::string description = last.value->describe();
  last.value->finalize();
  last.value.reset();
  retire(std::move(last), std::move(description));
}

}  // namespace detail

std::size_t Ledger::liveCount() const {
  auto &s = detail::state();
  std::lock_guard lock(s.mutex);
  return s.live.size();
}

std::vector<std::string> Ledger::live() const {
  auto &s = detail::state();
  std::lock_guard lock(s.mutex);
  std::vector<std::string> lines;
  for (const auto &[handle, entry] : s.live) {
    // Runs with the lock held, so describe() must not call back into the ledger.
    lines.push_back(entry.value->describe() + " with " + std::to_string(entry.references) +
                    (entry.references == 1 ? " reference" : " references"));
  }
  return lines;
}

std::vector<std::string> Ledger::faults() const {
  auto &s = detail::state();
  std::lock_guard lock(s.mutex);
  return s.faults;
}

void Ledger::clearFaults() {
  auto &s = detail::state();
  std::lock_guard lock(s.mutex);
  s.faults.clear();
}

std::string Ledger::problems() const {
  std::string text;
  for (const std::string &line : live()) text += "still alive: " + line + "\n";
  for (const std::string &line : faults()) text += "fault: " + line + "\n";
  return text;
}

void Ledger::setFaultObserver(std::function<void(const std::string &)> observer) {
  auto &s = detail::state();
  std::lock_guard lock(s.mutex);
  s.observer = std::move(observer);
}

void Ledger::holdBackReleasedHandles(bool holdBack) {
  // Affects later last releases only; blocks already held back stay in the queue. Relaxed order is
  // enough because the flag publishes no other data.
  detail::state().holdingBack.store(holdBack, std::memory_order_relaxed);
}

Ledger &ledger() {
  static Ledger &l = *new Ledger;
  return l;
}

}  // namespace host
