/*
 * Finds out whether a path can be watched by trying it: a group is made, the file system of the
 * nearest existing folder is marked, and that folder's handle is taken and opened again. The first
 * step that fails ends the probe, and its errno is turned into the reason. The group serves only
 * the first two steps, so it is closed before the handle is tried.
 */
#include "fanotify_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "devices.h"
#include "fanotify_kernel.h"
#include "file_handles.h"
#include "paths.h"

namespace fsevents {
namespace {

FanotifyFitness refused(std::string reason) { return {false, std::move(reason)}; }

// A link is not a folder here: a device stream's root may be one, and its handle is the link's.
std::string nearestFolder(const std::string &path) {
  struct stat status {};
  return nearestExistingFolder(path, LinksToFolders::kNotFolders, status);
}

}  // namespace

// Takes a positive errno, so callers negate what the kernel wrapper returned. The same value can
// mean something else for a mark, hence the separate fanotifyMarkRefusal.
std::string fanotifyGroupRefusal(int error) {
  switch (error) {
    case EPERM:
      return "fanotify needs CAP_SYS_ADMIN";
    case EINVAL:
      return "the kernel is too old for fanotify with folder handles and names (5.17 or later)";
    case ENOSYS:
      return "the kernel has no fanotify";
    case EMFILE:
      return "too many fanotify groups (fs.fanotify.max_user_groups)";
    default:
      return std::string("fanotify refused a group: ") + std::strerror(error);
  }
}

std::string fanotifyMarkRefusal(int error, const std::string &folder) {
  switch (error) {
    case EPERM:
      return "marking the whole file system of \"" + folder + "\" needs CAP_SYS_ADMIN";
    case EOPNOTSUPP:
    case ENODEV:
      return "the file system of \"" + folder + "\" gives no file handles";
    case EXDEV:
      return "\"" + folder + "\" is on a part of a file system (a subvolume) whose handles do not name the whole";
    case EINVAL:
      return "the kernel is too old for fanotify renames (5.17 or later)";
    case ENOSPC:
      return "too many fanotify marks (fs.fanotify.max_user_marks)";
    default:
      return "fanotify refused to mark the file system of \"" + folder + "\": " + std::strerror(error);
  }
}

// Some file systems give handles they cannot open again; the source needs both ways.
std::optional<std::string> fanotifyHandleRefusal(const std::string &path) {
  // Changes nothing for probeFanotify, which passes an existing folder, but lets other callers ask
  // about a path not yet made.
  const std::string folder = nearestFolder(path);
  std::optional<PathHandle> handle = handleOfPath(folder);
  if (!handle) return "the file system of \"" + folder + "\" gives no file handles";
  // Opening a handle takes a descriptor on the file system it belongs to; this one serves for that
  // alone and is closed right after.
  const int mountFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (mountFd < 0) return "cannot open \"" + folder + "\": " + std::strerror(errno);
  const int opened = openHandle(mountFd, handle->view(), O_RDONLY | O_DIRECTORY);
  close(mountFd);
  // Only the attempt matters, so the folder is closed again at once. A failure comes back as a
  // negative errno in `opened`, which the close() above cannot disturb.
  if (opened >= 0) {
    close(opened);
    return std::nullopt;
  }
  if (opened == -EPERM) return std::string("opening file handles needs CAP_DAC_READ_SEARCH");
  return "the file system of \"" + folder + "\" cannot open its own file handles: " + std::strerror(-opened);
}

FanotifyFitness probeFanotify(const std::string &path) {
  std::unique_ptr<FanotifyKernel> kernel = makeFanotifyKernel();
  const int group = kernel->open();
  if (group < 0) return refused(fanotifyGroupRefusal(-group));
  const std::string folder = nearestFolder(path);
  const int marked = kernel->markFileSystem(folder);
  // Returning here leaves the group to the kernel object's destructor, which closes it.
  if (marked != 0) return refused(fanotifyMarkRefusal(-marked, folder));
  kernel->unmarkFileSystem(folder);
  kernel->close();
  std::optional<std::string> refusal = fanotifyHandleRefusal(folder);
  if (refusal) return refused(std::move(*refusal));
  return {true, ""};
}

}  // namespace fsevents
