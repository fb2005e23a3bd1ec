// A real folder under the system's temporary folder, removed with everything in it at the end.
#ifndef FSEVENTS_TESTS_TEMP_DIR_H
#define FSEVENTS_TESTS_TEMP_DIR_H

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

class TempDir {
 public:
  enum class Where {
    kUsual,
    // On a file system of the process's own, whatever the back end: a flood of changes made
    // there costs nothing to the processes whose fanotify marks see the shared disk.
    kOwnFileSystem,
  };
  explicit TempDir(Where where = Where::kUsual);
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  // The folder's canonical path (symbolic links resolved), as a watcher reports it.
  const std::filesystem::path &path() const { return path_; }
  std::filesystem::path operator/(const std::string &relative) const { return path_ / relative; }

  // Writes (or overwrites) a file below the folder, making the folders above it.
  std::filesystem::path write(const std::string &relative, const std::string &contents = "x") const;
  // Makes each item below the folder: a folder where its name ends in '/', else a file.
  void lay(const std::vector<const char *> &items) const;

 private:
  std::filesystem::path path_;
};

}  // namespace testing_support

#endif
