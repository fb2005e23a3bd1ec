#include "soak_worker.h"

#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <thread>

namespace soak {

namespace fs = std::filesystem;

namespace {

// A small set of names, so that changes keep landing on paths that exist.
constexpr int kNames = 24;

class Worker {
 public:
  Worker(const fs::path &folder, const fs::path &log, unsigned seed) : folder_(folder), log_(log), random_(seed) {}

  void step() {
    fs::path path = pick();
    bool exists = fs::exists(path);
    switch (random_() % 5) {
      case 0:
        if (!exists) write(path, "created");
        break;
      case 1:
        if (exists && !fs::is_directory(path)) write(path, "modified");
        break;
      case 2:
        // Within its folder, so that the tree stays two levels deep.
        if (exists) rename(path, path.parent_path() / name());
        break;
      case 3:
        if (exists) remove(path);
        break;
      case 4:
        if (!exists && path.parent_path() == folder_) makeFolder(path);
        break;
    }
  }

 private:
  fs::path name() { return "n" + std::to_string(random_() % kNames); }

  // A name in the folder or in one of its subfolders, which come and go like the files.
  fs::path pick() {
    fs::path sub = folder_ / name();
    if (random_() % 3 == 0 && fs::is_directory(sub)) return sub / name();
    return folder_ / name();
  }

  void write(const fs::path &path, const char *change) {
    std::ofstream(path, std::ios::app) << random_();
    log_ << change << ' ' << path.string() << '\n';
  }

  void makeFolder(const fs::path &path) {
    std::error_code error;
    if (fs::create_directory(path, error)) log_ << "created " << path.string() << '\n';
  }

  void rename(const fs::path &from, const fs::path &to) {
    std::error_code error;
    if (fs::exists(to)) return;
    fs::rename(from, to, error);
    if (!error) log_ << "renamed " << from.string() << ' ' << to.string() << '\n';
  }

  void remove(const fs::path &path) {
    std::error_code error;
    if (fs::is_directory(path) && !fs::is_empty(path)) return;
    if (fs::remove(path, error)) log_ << "removed " << path.string() << '\n';
  }

  const fs::path folder_;
  std::ofstream log_;
  std::mt19937 random_;
};

}  // namespace

void runWorker(const fs::path &folder, const fs::path &log, std::chrono::seconds duration, unsigned seed) {
  fs::create_directories(folder);
  Worker worker(folder, log, seed);
  const auto end = std::chrono::steady_clock::now() + duration;
  // The pace of a busy program, not a wait: bursts of ten steps a millisecond apart, so that
  // minutes of changes stay countable.
  for (int step = 1; std::chrono::steady_clock::now() < end; ++step) {
    worker.step();
    if (step % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace soak
