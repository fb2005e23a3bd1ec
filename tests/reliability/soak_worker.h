// One process of the soak: random creates, writes, renames and removals in its own folder for a
// given time, each change written to a log as it is made ("created", "modified", "renamed",
// "removed", then the path; a rename gives its old path, then its new one).
#ifndef FSEVENTS_TESTS_RELIABILITY_SOAK_WORKER_H
#define FSEVENTS_TESTS_RELIABILITY_SOAK_WORKER_H

#include <chrono>
#include <filesystem>

namespace soak {

void runWorker(const std::filesystem::path &folder, const std::filesystem::path &log, std::chrono::seconds duration,
               unsigned seed);

}  // namespace soak

#endif
