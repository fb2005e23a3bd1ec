// The floor every watcher is measured against: raw inotify, one watch per folder, nothing else.
// It does what any recursive watcher must (watch each new folder, then list it, so files made
// in it before the watch are not missed) and prints one line per kernel event, "PATH\tMASK".
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

class Floor {
 public:
  explicit Floor(int fd) : fd_(fd) {}

  // Watch first, then list: what appears in between shows up either as an event or in the list.
  void watchTree(const std::string &folder, bool reportEntries) {
    const int wd = inotify_add_watch(fd_, folder.c_str(), kMask);
    if (wd < 0) {
      std::fprintf(stderr, "inotify_floor: %s: %s\n", folder.c_str(), std::strerror(errno));
      return;
    }
    folders_[wd] = folder;
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> subfolders;
    while (dirent *entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      const std::string path = folder + '/' + entry->d_name;
      if (reportEntries) print(path, IN_CREATE);
      if (entry->d_type == DT_DIR) subfolders.push_back(path);
    }
    closedir(dir);
    for (const std::string &sub : subfolders) watchTree(sub, reportEntries);
  }

  void drainEvents() {
    alignas(inotify_event) static char buffer[1 << 18];
    for (;;) {
      const ssize_t length = read(fd_, buffer, sizeof buffer);
      if (length < 0 && errno == EINTR) continue;
      if (length <= 0) return;
      handleBatch(buffer, length);
    }
  }

  // Everything done for the events of one read; the benchmark counts its instructions, so it
  // stays a function of its own.
  __attribute__((noinline)) void handleBatch(const char *buffer, ssize_t length) {
    for (const char *at = buffer; at < buffer + length;) {
      const auto *event = reinterpret_cast<const inotify_event *>(at);
      handle(*event);
      at += sizeof(inotify_event) + event->len;
    }
    std::fflush(stdout);
  }

 private:
  void handle(const inotify_event &event) {
    if (event.mask & IN_Q_OVERFLOW) {
      std::fputs("OVERFLOW\n", stdout);
      return;
    }
    auto folder = folders_.find(event.wd);
    if (folder == folders_.end()) return;
    if (event.mask & IN_IGNORED) {
      folders_.erase(folder);
      return;
    }
    const std::string path = event.len ? folder->second + '/' + event.name : folder->second;
    print(path, event.mask);
    if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO))) watchTree(path, true);
  }

  static void print(const std::string &path, std::uint32_t mask) { std::printf("%s\t%x\n", path.c_str(), mask); }

  int fd_;
  std::unordered_map<int, std::string> folders_;
};

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: inotify_floor FOLDER\n");
    return 2;
  }
  const int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0) {
    std::perror("inotify_init1");
    return 1;
  }
  static char out[1 << 16];
  std::setvbuf(stdout, out, _IOFBF, sizeof out);
  Floor floor(fd);
  floor.watchTree(argv[1], false);
  std::fputs("ready\n", stderr);
  floor.drainEvents();
  return 0;
}
