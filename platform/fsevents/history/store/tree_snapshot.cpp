#include "tree_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "paths.h"

namespace fsevents {
namespace {

int64_t nanoseconds(const statx_timestamp &time) { return time.tv_sec * 1000000000 + time.tv_nsec; }

struct FoundItem {
  TreeEntry entry;
  dev_t device;
};

// The item at `name` in the folder `dir` (AT_FDCWD: `name` is a path), not followed.
std::optional<FoundItem> itemAt(int dir, const char *name, std::string path) {
  struct statx status {};
  if (statx(dir, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &status) != 0)
    return std::nullopt;
  const ItemType type = S_ISDIR(status.stx_mode)   ? ItemType::kFolder
                        : S_ISLNK(status.stx_mode) ? ItemType::kSymlink
                                                   : ItemType::kFile;
  return FoundItem{{std::move(path), type, static_cast<uint64_t>(status.stx_ino), static_cast<int64_t>(status.stx_size),
                    nanoseconds(status.stx_mtime), nanoseconds(status.stx_ctime),
                    (status.stx_mask & STATX_BTIME) ? nanoseconds(status.stx_btime) : 0},
                   makedev(status.stx_dev_major, status.stx_dev_minor)};
}

struct PendingFolder {
  std::string absolute;
  std::string named;
};

// Lists one folder into `entries` and its subfolders into `pending`.
void listFolder(const PendingFolder &folder, dev_t device, std::vector<TreeEntry> &entries,
                std::vector<PendingFolder> &pending) {
  const int fd = open(folder.absolute.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR *dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  while (const dirent *item = readdir(dir)) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    std::optional<FoundItem> found = itemAt(dirfd(dir), item->d_name, join(folder.named, name));
    if (!found || found->device != device) continue;
    if (found->entry.type == ItemType::kFolder) pending.push_back({join(folder.absolute, name), found->entry.path});
    entries.push_back(std::move(found->entry));
  }
  closedir(dir);
}

// The first byte of a chunk that holds birth times.
constexpr char kChunkWithBirth = 1;

void putVarint(std::string &out, uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7f) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

uint64_t zigzag(int64_t value) { return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63); }
int64_t unzigzag(uint64_t value) { return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1); }

class Reader {
 public:
  explicit Reader(const std::string &bytes) : bytes_(bytes) {}
  bool done() const { return at_ == bytes_.size(); }
  uint64_t varint() {
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at_ == bytes_.size()) break;
      const auto byte = static_cast<unsigned char>(bytes_[at_++]);
      value |= static_cast<uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    throw std::runtime_error("snapshot chunk: bad number");
  }
  std::string bytes(uint64_t count) {
    if (count > bytes_.size() - at_) throw std::runtime_error("snapshot chunk: cut short");
    std::string text = bytes_.substr(at_, count);
    at_ += count;
    return text;
  }

 private:
  const std::string &bytes_;
  size_t at_ = 0;
};

FSEventStreamEventFlags typeFlag(ItemType type) {
  switch (type) {
    case ItemType::kFolder:
      return kFSEventStreamEventFlagItemIsDir;
    case ItemType::kSymlink:
      return kFSEventStreamEventFlagItemIsSymlink;
    case ItemType::kFile:
      break;
  }
  return kFSEventStreamEventFlagItemIsFile;
}

// Folders' times move with every entry made or removed in them, which their entries report;
// only a change of the folder's own metadata alone says something of the folder itself.
FSEventStreamEventFlags contentFlags(const TreeEntry &before, const TreeEntry &now) {
  const bool contents = before.size != now.size || before.modifiedNs != now.modifiedNs;
  if (now.type == ItemType::kFolder)
    return !contents && before.changedNs != now.changedNs ? kFSEventStreamEventFlagItemInodeMetaMod : 0;
  if (contents) return kFSEventStreamEventFlagItemModified;
  return before.changedNs != now.changedNs ? kFSEventStreamEventFlagItemInodeMetaMod : 0;
}

using Index = std::unordered_map<std::string_view, const TreeEntry *>;

Index indexOf(const std::vector<TreeEntry> &entries) {
  Index index;
  index.reserve(entries.size());
  for (const TreeEntry &entry : entries) index.emplace(entry.path, &entry);
  return index;
}

// What tells an item from another: its inode, and its birth where the file system keeps one
// (an inode number is given again to a file made after one was removed).
using Identity = std::pair<uint64_t, int64_t>;
struct IdentityHash {
  size_t operator()(const Identity &identity) const {
    return std::hash<uint64_t>()(identity.first * 0x9e3779b97f4a7c15ULL ^ static_cast<uint64_t>(identity.second));
  }
};
Identity identityOf(const TreeEntry &entry) { return {entry.inode, entry.bornNs}; }

bool sameItem(const TreeEntry &a, const TreeEntry &b) {
  return a.inode == b.inode && a.type == b.type && (a.bornNs == 0 || b.bornNs == 0 || a.bornNs == b.bornNs);
}

// Items that appear exactly once in the list.
std::unordered_map<Identity, const TreeEntry *, IdentityHash> singleItems(
    const std::vector<const TreeEntry *> &entries) {
  std::unordered_map<Identity, const TreeEntry *, IdentityHash> once;
  std::unordered_map<Identity, int, IdentityHash> seen;
  for (const TreeEntry *entry : entries)
    if (++seen[identityOf(*entry)] == 1) once[identityOf(*entry)] = entry;
  for (const auto &count : seen)
    if (count.second > 1) once.erase(count.first);
  return once;
}

bool byPath(const TreeEntry *a, const TreeEntry *b) { return a->path < b->path; }

}  // namespace

std::vector<TreeEntry> walkTree(const std::string &folder, const std::string &nameOfFolder) {
  std::vector<TreeEntry> entries;
  std::optional<FoundItem> top = itemAt(AT_FDCWD, folder.c_str(), nameOfFolder);
  if (!top) return entries;
  entries.push_back(top->entry);
  if (top->entry.type != ItemType::kFolder) return entries;
  // Depth first: what waits is the depth times the width of a level, as names, not open folders.
  std::vector<PendingFolder> pending{{folder, nameOfFolder}};
  while (!pending.empty()) {
    PendingFolder next = std::move(pending.back());
    pending.pop_back();
    listFolder(next, top->device, entries, pending);
  }
  return entries;
}

void encodeTree(const std::vector<TreeEntry> &entries, size_t chunkBytes,
                const std::function<void(const std::string &chunk)> &write) {
  std::string chunk(1, kChunkWithBirth);
  const std::string *previous = nullptr;
  size_t pathBytes = 0;
  for (const TreeEntry &entry : entries) {
    // Paths share most of their start with the one before: keep only what differs.
    size_t shared = 0;
    if (previous) {
      const size_t most = std::min(previous->size(), entry.path.size());
      while (shared < most && (*previous)[shared] == entry.path[shared]) ++shared;
    }
    putVarint(chunk, shared);
    putVarint(chunk, entry.path.size() - shared);
    chunk.append(entry.path, shared, std::string::npos);
    chunk += static_cast<char>(entry.type);
    putVarint(chunk, entry.inode);
    putVarint(chunk, zigzag(entry.size));
    putVarint(chunk, zigzag(entry.modifiedNs));
    putVarint(chunk, zigzag(entry.changedNs));
    putVarint(chunk, zigzag(entry.bornNs));
    previous = &entry.path;
    pathBytes += entry.path.size();
    // Deep paths share much: a chunk also ends well before its paths reach what a reader accepts.
    if (chunk.size() >= chunkBytes || pathBytes >= kMaxChunkPathBytes / 2) {
      write(chunk);
      chunk.assign(1, kChunkWithBirth);
      previous = nullptr;
      pathBytes = 0;
    }
  }
  if (chunk.size() > 1) write(chunk);
}

void decodeChunk(const std::string &chunk, std::vector<TreeEntry> &entries) {
  Reader reader(chunk);
  // The first layout had no birth times; its chunks begin with the first entry's 0.
  const bool withBirth = !chunk.empty() && chunk[0] == kChunkWithBirth;
  if (withBirth)
    reader.bytes(1);
  else if (!chunk.empty() && chunk[0] != 0)
    throw std::runtime_error("snapshot chunk: unknown layout");
  std::string path;
  size_t pathBytes = 0;
  while (!reader.done()) {
    const uint64_t shared = reader.varint();
    if (shared > path.size()) throw std::runtime_error("snapshot chunk: bad path");
    path.resize(shared);
    path += reader.bytes(reader.varint());
    // Each entry repeats its shared start: bytes that claim more than a writer puts in a chunk
    // are no chunk of ours, and would take memory without end.
    pathBytes += path.size();
    if (pathBytes > kMaxChunkPathBytes) throw std::runtime_error("snapshot chunk: more paths than a chunk holds");
    const uint64_t type = reader.bytes(1)[0];
    if (type > static_cast<uint64_t>(ItemType::kSymlink)) throw std::runtime_error("snapshot chunk: bad type");
    TreeEntry entry{path, static_cast<ItemType>(type), reader.varint(), 0, 0, 0};
    entry.size = unzigzag(reader.varint());
    entry.modifiedNs = unzigzag(reader.varint());
    entry.changedNs = unzigzag(reader.varint());
    if (withBirth) entry.bornNs = unzigzag(reader.varint());
    entries.push_back(std::move(entry));
  }
}

namespace {

using EntryPair = std::pair<const TreeEntry *, const TreeEntry *>;

// The two trees side by side: what left its path or is another item there now, what arrived,
// and what kept its path.
struct Sides {
  std::vector<const TreeEntry *> gone, made;
  std::vector<EntryPair> kept;
};

Sides sidesOf(const std::vector<TreeEntry> &before, const std::vector<TreeEntry> &now) {
  const Index old = indexOf(before), current = indexOf(now);
  Sides sides;
  for (const TreeEntry &entry : before) {
    auto found = current.find(entry.path);
    if (found != current.end() && sameItem(entry, *found->second))
      sides.kept.emplace_back(&entry, found->second);
    else
      sides.gone.push_back(&entry);
  }
  for (const TreeEntry &entry : now) {
    auto found = old.find(entry.path);
    if (found == old.end() || !sameItem(*found->second, entry)) sides.made.push_back(&entry);
  }
  return sides;
}

// An item that left exactly one path and arrived at exactly one other moved there; by old path.
std::vector<EntryPair> movesOf(const Sides &sides) {
  const auto goneOnce = singleItems(sides.gone), madeOnce = singleItems(sides.made);
  std::vector<EntryPair> moves;
  for (const auto &left : goneOnce) {
    auto arrived = madeOnce.find(left.first);
    if (arrived != madeOnce.end() && arrived->second->type == left.second->type)
      moves.emplace_back(left.second, arrived->second);
  }
  std::sort(moves.begin(), moves.end(), [](const auto &a, const auto &b) { return a.first->path < b.first->path; });
  return moves;
}

// Inside a folder reported as moved, an item that kept its place in it moved with it.
bool carriedAlong(const EntryPair &move, const std::map<std::string, std::string> &movedFolders) {
  for (std::string above = move.first->path; above != "/";) {
    above = parentOf(above);
    auto folder = movedFolders.find(above);
    if (folder != movedFolders.end() && rebase(move.first->path, above, folder->second) == move.second->path)
      return true;
  }
  return false;
}

void addRename(const EntryPair &move, std::vector<TreeChange> &changes) {
  const FSEventStreamEventFlags flags = kFSEventStreamEventFlagItemRenamed | typeFlag(move.first->type);
  changes.push_back({move.first->path, flags, move.first->inode});
  // A move changes the item's change time; only a change of contents is news.
  const bool contents = move.first->type != ItemType::kFolder &&
                        (move.first->size != move.second->size || move.first->modifiedNs != move.second->modifiedNs);
  changes.push_back({move.second->path,
                     flags | (contents ? FSEventStreamEventFlags{kFSEventStreamEventFlagItemModified} : 0u),
                     move.second->inode});
}

// The renames, as pairs; the moves carried along inside a moved folder join `kept`.
void addRenames(const std::vector<EntryPair> &moves, Sides &sides, std::vector<TreeChange> &changes) {
  std::map<std::string, std::string> movedFolders;  // old path -> new path, of the moves reported
  for (const EntryPair &move : moves) {
    if (carriedAlong(move, movedFolders)) {
      sides.kept.push_back(move);
      continue;
    }
    if (move.first->type == ItemType::kFolder) movedFolders[move.first->path] = move.second->path;
    addRename(move, changes);
  }
}

// What left or arrived without moving: removals deepest first, then creations outermost first.
void addRemovalsAndCreations(const Sides &sides, const std::vector<EntryPair> &moves,
                             std::vector<TreeChange> &changes) {
  std::unordered_map<const TreeEntry *, bool> paired;
  for (const EntryPair &move : moves) paired[move.first] = paired[move.second] = true;
  std::vector<const TreeEntry *> removed, created;
  for (const TreeEntry *entry : sides.gone)
    if (!paired.count(entry)) removed.push_back(entry);
  for (const TreeEntry *entry : sides.made)
    if (!paired.count(entry)) created.push_back(entry);
  std::sort(removed.begin(), removed.end(), [](const TreeEntry *a, const TreeEntry *b) { return b->path < a->path; });
  std::sort(created.begin(), created.end(), byPath);
  for (const TreeEntry *entry : removed)
    changes.push_back({entry->path, kFSEventStreamEventFlagItemRemoved | typeFlag(entry->type), entry->inode});
  for (const TreeEntry *entry : created)
    changes.push_back({entry->path, kFSEventStreamEventFlagItemCreated | typeFlag(entry->type), entry->inode});
}

void addContentChanges(std::vector<EntryPair> kept, std::vector<TreeChange> &changes) {
  std::sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.second->path < b.second->path; });
  for (const auto &pair : kept) {
    const FSEventStreamEventFlags flags = contentFlags(*pair.first, *pair.second);
    if (flags != 0) changes.push_back({pair.second->path, flags | typeFlag(pair.second->type), pair.second->inode});
  }
}

}  // namespace

std::vector<TreeChange> diffTrees(const std::vector<TreeEntry> &before, const std::vector<TreeEntry> &now) {
  Sides sides = sidesOf(before, now);
  const std::vector<EntryPair> moves = movesOf(sides);
  std::vector<TreeChange> changes;
  addRenames(moves, sides, changes);
  addRemovalsAndCreations(sides, moves, changes);
  addContentChanges(std::move(sides.kept), changes);
  return changes;
}

}  // namespace fsevents
