// Linked into every test program that may start a stream: its event store lives in a folder of
// its own, made before main and removed at exit, with the folder's shared id counter. No test
// writes to the user's ~/.local/state, and no two test processes share history by accident.
// Child processes (the watcher under test) inherit the folder.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>


namespace {

class PrivateStore {
 public:
  PrivateStore() {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "fsevents-store-XXXXXX").string();
    if (error || mkdtemp(pattern.data()) == nullptr) {
      // Better no history than the user's.
      setenv("FSEVENTS_STORE", "off", 1);
      return;
    }
    folder_ = std::filesystem::canonical(pattern, error).string();
    owner_ = getpid();
    setenv("FSEVENTS_STORE", folder_.c_str(), 1);
  }
  // Runs after every test; a child that exits leaves the folder to its parent.
  ~PrivateStore() {
    if (folder_.empty() || getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::string folder_;
  pid_t owner_ = 0;
};

PrivateStore privateStore;

}  // namespace
