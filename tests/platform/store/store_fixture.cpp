/*
 * Test support that turns the event store's callback interface into plain calls. Replay pages and
 * snapshots are each awaited through a promise the callback fulfils, and a wait past the bound
 * marks the test failed instead of hanging it. A replay is gathered page by page into one plan,
 * which can then be reduced to path and flag pairs for comparison. Child processes report their
 * result through their exit status alone.
 */
#include "store_fixture.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>

#include "event_ids.h"
#include "shared_ids.h"
#include "wait_for.h"

namespace store_testing {

StoreTest::~StoreTest() = default;

std::string StoreTest::tree(const std::string &relative) const {
  // Joining an empty path would append a trailing slash, so the root is returned by itself.
  return relative.empty() ? treeDir_.path().string() : (treeDir_.path() / relative).string();
}

std::unique_ptr<EventStore> StoreTest::open(EventStore::Limits limits) const {
  return std::make_unique<EventStore>(storeFolder(), limits);
}

std::string StoreTest::storeFile() const {
  for (const auto &entry : std::filesystem::directory_iterator(storeDir_.path()))
    if (entry.path().extension() == ".sqlite") return entry.path().string();
  return {};
}

fsevents::StoredChange changeOf(const std::string &path, FSEventStreamEventFlags flags) {
  struct stat status {};
  // lstat describes a link itself, not its target. For a removed item the parent folder supplies
  // the device and the inode is 0.
  const bool exists = lstat(path.c_str(), &status) == 0;
  struct stat folder {};
  stat(std::filesystem::path(path).parent_path().c_str(), &folder);
  return {fsevents::nextEventId(), exists ? status.st_dev : folder.st_dev, path, flags, CFAbsoluteTimeGetCurrent(),
          exists ? static_cast<uint64_t>(status.st_ino) : 0};
}

namespace {

// One page, waited for with a bound; `ask` hands the store the callback.
std::optional<fsevents::ReplayPlan> pageOf(const std::function<void(std::function<void(fsevents::ReplayPlan)>)> &ask) {
  // Shared ownership keeps the promise alive for a callback that arrives after the wait has given
  // up.
  auto promise = std::make_shared<std::promise<fsevents::ReplayPlan>>();
  std::future<fsevents::ReplayPlan> planned = promise->get_future();
  ask([promise](fsevents::ReplayPlan plan) { promise->set_value(std::move(plan)); });
  if (planned.wait_for(testing_support::kEventBound) != std::future_status::ready) {
    ADD_FAILURE() << "no replay page within the bound";
    return std::nullopt;
  }
  return planned.get();
}

}  // namespace

fsevents::ReplayPlan planOf(EventStore &store, std::vector<std::string> roots, FSEventStreamEventId since,
                            std::vector<std::string> exclusions, size_t *pages) {
  std::optional<fsevents::ReplayPlan> page = pageOf([&](auto done) {
    store.planReplay({std::move(roots), std::move(exclusions), since}, std::move(done));
  });
  if (!page) return {};
  // The id bound comes from the first page; later pages add only their events.
  fsevents::ReplayPlan whole{page->upTo, std::move(page->events), nullptr};
  if (pages != nullptr) *pages = 1;
  while (page && page->rest) {
    page = pageOf([&](auto done) { store.continueReplay(std::move(page->rest), std::move(done)); });
    // A later page that times out leaves the events gathered so far in the result.
    if (!page) break;
    whole.events.insert(whole.events.end(), std::make_move_iterator(page->events.begin()),
                        std::make_move_iterator(page->events.end()));
    if (pages != nullptr) ++*pages;
  }
  return whole;
}

void snapshotNow(EventStore &store, const std::string &root) {
  auto promise = std::make_shared<std::promise<void>>();
  std::future<void> taken = promise->get_future();
  store.snapshot(root, [promise] { promise->set_value(); });
  if (taken.wait_for(testing_support::kEventBound) != std::future_status::ready) ADD_FAILURE() << "no snapshot within the bound";
}

Events pathsAndFlags(const fsevents::ReplayPlan &plan) {
  Events seen;
  for (const fsevents::ReplayEvent &event : plan.events) seen.emplace_back(event.path, event.flags);
  return seen;
}

pid_t runChild(const std::function<void()> &body) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    // _exit skips the exit handlers and static destructors inherited from the parent; failed
    // expectations become status 1.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  return pid;
}

bool childSucceeded(pid_t pid) {
  int status = 0;
  // A child killed by a signal counts as failed.
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace store_testing
