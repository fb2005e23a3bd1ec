#include "volumes.h"

#include <fcntl.h>
#include <linux/ioctl.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string_view>

#include "paths.h"

namespace fsevents {
namespace {

// The superblock's UUID (Linux 6.5 and later); Debian's kernel headers may predate it.
struct SuperblockUuid {
  unsigned char length;
  unsigned char bytes[16];
};
#define FSEVENTS_IOC_GETFSUUID _IOR(0x15, 0, struct SuperblockUuid)

// Plain text, not a set: the store's threads may still ask while an exiting process runs its
// static destructors.
bool isKernelFileSystem(const std::string &type) {
  static constexpr std::string_view kinds[] = {"proc",       "sysfs",   "devtmpfs", "devpts", "cgroup",      "cgroup2",
                                               "securityfs", "debugfs", "tracefs",  "pstore", "bpf",         "mqueue",
                                               "hugetlbfs",  "fusectl", "configfs", "autofs", "binfmt_misc", "efivarfs",
                                               "rpc_pipefs", "nsfs",    "selinuxfs"};
  return std::find(std::begin(kinds), std::end(kinds), type) != std::end(kinds);
}

std::string hex(const unsigned char *bytes, size_t size) {
  std::string text;
  char pair[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

std::string bootId() {
  std::ifstream file("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(file, id);
  id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
  return id.empty() ? "unknown" : id;
}

// A file system type as part of a file name.
std::string plain(const std::string &type) {
  std::string name;
  for (char c : type) name += (isalnum(static_cast<unsigned char>(c)) || c == '.') ? c : '_';
  return name;
}

// The superblock UUID is the file system's own name where the file system has one (ext4, xfs,
// btrfs; tmpfs makes a fresh one at each mount, as it should). Without one, statfs's f_fsid,
// which ext4 and btrfs derive from their UUID and others from the device. A file system with
// neither is known only for this boot.
std::string identityOf(const Mount &mount) {
  const int folder = open(mount.point.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    SuperblockUuid uuid{};
    const bool hasUuid = ioctl(folder, FSEVENTS_IOC_GETFSUUID, &uuid) == 0 && uuid.length > 0 && uuid.length <= 16 &&
                         std::any_of(uuid.bytes, uuid.bytes + uuid.length, [](unsigned char b) { return b != 0; });
    struct statfs status {};
    const bool hasFsid = fstatfs(folder, &status) == 0 && (status.f_fsid.__val[0] != 0 || status.f_fsid.__val[1] != 0);
    close(folder);
    if (hasUuid) return "uuid-" + hex(uuid.bytes, uuid.length);
    if (hasFsid)
      return plain(mount.type) + "-fsid-" +
             hex(reinterpret_cast<const unsigned char *>(&status.f_fsid), sizeof status.f_fsid);
  }
  char device[32];
  std::snprintf(device, sizeof device, "%u.%u", major(mount.device), minor(mount.device));
  return plain(mount.type) + "-boot-" + bootId() + "-" + device;
}

}  // namespace

std::optional<Volume> volumeOf(dev_t device, const std::vector<Mount> &table) {
  Volume volume{device, {}, {}};
  for (const Mount &mount : table)
    if (sameDevice(mount.device, device)) volume.mounts.push_back(mount);
  if (volume.mounts.empty() || isKernelFileSystem(volume.mounts.front().type)) return std::nullopt;
  // The whole file system's mount answers best; a bind mount of a part answers too.
  auto whole = std::find_if(volume.mounts.begin(), volume.mounts.end(), [](const Mount &m) { return m.root == "/"; });
  volume.identity = identityOf(whole != volume.mounts.end() ? *whole : volume.mounts.front());
  // The deepest mount point first: the first that holds a path is the one it is reached by.
  std::stable_sort(volume.mounts.begin(), volume.mounts.end(),
                   [](const Mount &a, const Mount &b) { return a.point.size() > b.point.size(); });
  return volume;
}

std::optional<std::string> volumePath(const Volume &volume, std::string absolute) {
  for (const Mount &mount : volume.mounts)
    if (isAtOrUnder(absolute, mount.point))
      return mount.point == mount.root ? std::move(absolute) : rebase(absolute, mount.point, mount.root);
  return std::nullopt;
}

std::optional<std::string> mountedPath(const Volume &volume, const std::string &relative) {
  const Mount *best = nullptr;
  for (const Mount &mount : volume.mounts)
    if (isAtOrUnder(relative, mount.root) && (!best || mount.root.size() > best->root.size())) best = &mount;
  if (!best) return std::nullopt;
  return rebase(relative, best->root, best->point);
}

std::vector<RootPiece> rootPieces(const std::string &root, const std::vector<Mount> &table) {
  std::vector<RootPiece> pieces{{deviceOf(root), root}};
  std::set<std::string> seen;
  for (const Mount &mount : table)
    if (isStrictlyUnder(mount.point, root) && seen.insert(mount.point).second)
      pieces.push_back({mount.device, mount.point});
  return pieces;
}

}  // namespace fsevents
