#include "temp_dir.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace testing_support {
namespace {

std::string privateFileSystem;
pid_t mountedBy = 0;

// Only by the process that mounted it: a forked child that exits runs the same handlers.
void unmountPrivateFileSystem() {
  if (getpid() != mountedBy) return;
  umount2(privateFileSystem.c_str(), MNT_DETACH);
  rmdir(privateFileSystem.c_str());
}

// A tmpfs of the process's own, mounted at first use (one for the process, so that its folders can
// be moved into each other); the shared folder where this process may not mount.
std::filesystem::path ownFileSystem() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path shared = std::filesystem::temp_directory_path();
    std::string pattern = (shared / "fsevents-fs-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return shared;
    if (mount("tmpfs", pattern.c_str(), "tmpfs", 0, "size=512m,mode=0700") != 0) {
      rmdir(pattern.c_str());
      return shared;
    }
    privateFileSystem = pattern;
    mountedBy = getpid();
    std::atexit(unmountPrivateFileSystem);
    return std::filesystem::path(pattern);
  }();
  return folder;
}

// Where a test's folders are made. Over fanotify a mark sees every change on its file system, and
// the changes of tests running beside this one on a shared disk bring timing of their own: a
// process that may mount makes its folders on a file system of its own.
std::filesystem::path folderOfTempDirs(TempDir::Where where) {
  const char *backend = std::getenv("FSEVENTS_BACKEND");
  const bool overFanotify = backend != nullptr && std::string(backend) == "fanotify";
  if (where == TempDir::Where::kOwnFileSystem || overFanotify) return ownFileSystem();
  return std::filesystem::temp_directory_path();
}

}  // namespace

TempDir::TempDir(Where where) {
  std::string pattern = (folderOfTempDirs(where) / "fsevents-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = std::filesystem::canonical(pattern);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests take permissions away; give them back so the removal reaches everything.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Links are left out because permissions() follows them and would change a folder outside the
    // tree. Access is restored before the increment tries to enter the folder.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(const std::string &relative, const std::string &contents) const {
  std::filesystem::path file = path_ / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
  return file;
}

void TempDir::lay(const std::vector<const char *> &items) const {
  for (const char *item : items) {
    const std::string name = item;
    if (name.back() == '/')
      std::filesystem::create_directories(path_ / name);
    else
      write(name);
  }
}

}  // namespace testing_support
