/*
 * Keeps folders as slots of one deque, linked by ids, and finds them by path, by name in a parent
 * or by watch descriptor. Attach and detach keep the child list, the places in it and the name
 * index in step. Freed slots are reused under a new serial, so an id held for later needs its
 * serial too.
 */
#include "folder_tree.h"

#include "paths.h"

namespace fsevents {
namespace {

// Folders deeper than this have their paths built in more than one step.
constexpr size_t kMaxDepth = 64;
// Past this many subfolders a folder keeps them by name too, so a wide folder is not searched
// name by name for each of its entries.
constexpr size_t kIndexedChildren = 32;

}  // namespace

FolderTree::FolderTree() { nodes_.emplace_back(); }

std::string FolderTree::pathOf(NodeId id) const {
  if (id == root()) return "/";
  return pathOf(nodes_[id].parent, nodes_[id].name);
}

std::string FolderTree::pathOf(NodeId id, const std::string &name) const {
  const std::string *names[kMaxDepth];
  size_t depth = 0;
  size_t length = name.size() + 1;
  for (NodeId at = id; at != root() && depth < kMaxDepth; at = nodes_[at].parent) {
    names[depth++] = &nodes_[at].name;
    length += nodes_[at].name.size() + 1;
  }
  std::string path;
  // Each call goes up one level until fewer than 64 names remain: from depth 70, seven nested
  // calls, the last at depth 63.
  if (depth == kMaxDepth) {
    // Deeper than the buffer: the slower road.
    path = pathOf(nodes_[id].parent, nodes_[id].name);
  } else {
    path.reserve(length);
    while (depth > 0) {
      path += '/';
      path += *names[--depth];
    }
  }
  path += '/';
  path += name;
  return path;
}

NodeId FolderTree::find(const std::string &path) const {
  NodeId at = root();
  for (PathSteps step(path); at != kNoNode && step.next();) at = child(at, step.name());
  return at;
}

NodeId FolderTree::child(NodeId parent, const std::string &name) const {
  const Folder &folder = nodes_[parent];
  if (folder.byName) return folder.byName->find(name, nameOf());
  for (NodeId id : folder.children)
    if (nodes_[id].name == name) return id;
  return kNoNode;
}

NodeId FolderTree::ensureChild(NodeId parent, const std::string &name) {
  NodeId found = child(parent, name);
  if (found != kNoNode) return found;
  NodeId id;
  if (free_.empty()) {
    id = static_cast<NodeId>(nodes_.size());
    nodes_.emplace_back();
  } else {
    id = free_.back();
    free_.pop_back();
  }
  // Name before attach: the index hashes the name it reads from the node.
  nodes_[id].name = name;
  nodes_[id].serial = nextSerial_++;
  attach(id, parent);
  return id;
}

void FolderTree::move(NodeId id, NodeId newParent, const std::string &newName) {
  // Detach while the old name stands, or the index would look for the node in the wrong slot.
  detach(id);
  nodes_[id].name = newName;
  attach(id, newParent);
}

void FolderTree::attach(NodeId id, NodeId parent) {
  nodes_[id].parent = parent;
  Folder &folder = nodes_[parent];
  nodes_[id].place = static_cast<uint32_t>(folder.children.size());
  folder.children.push_back(id);
  if (folder.byName) {
    folder.byName->insert(id, nameOf());
  } else if (folder.children.size() > kIndexedChildren) {
    // The 33rd child builds the index from the whole list, itself included.
    folder.byName = std::make_unique<ChildIndex>();
    for (NodeId child : folder.children) folder.byName->insert(child, nameOf());
  }
}

std::vector<NodeId> FolderTree::subtree(NodeId id) const {
  std::vector<NodeId> found{id};
  for (size_t i = 0; i < found.size(); ++i)
    for (NodeId child : nodes_[found[i]].children) found.push_back(child);
  return found;
}

NodeId FolderTree::byWd(int wd) const {
  auto found = byWd_.find(wd);
  return found == byWd_.end() ? kNoNode : found->second;
}

void FolderTree::setWd(NodeId id, int wd) {
  clearWd(id);
  nodes_[id].wd = wd;
  byWd_[wd] = id;
}

void FolderTree::clearWd(NodeId id) {
  int wd = nodes_[id].wd;
  if (wd < 0) return;
  auto found = byWd_.find(wd);
  // The number may have passed to another node through setWd; that node's entry must stay.
  if (found != byWd_.end() && found->second == id) byWd_.erase(found);
  nodes_[id].wd = -1;
}

void FolderTree::detach(NodeId id) {
  Folder &parent = nodes_[nodes_[id].parent];
  // Order does not matter: the last child takes the place of the one that goes.
  const NodeId last = parent.children.back();
  // With children a, b, c, removing a puts c at place 0; removing c writes it over itself, then
  // pops it.
  parent.children[nodes_[id].place] = last;
  nodes_[last].place = nodes_[id].place;
  parent.children.pop_back();
  if (parent.byName) parent.byName->erase(id, nameOf());
}

void FolderTree::release(NodeId id) {
  // Must precede the reset, which loses the watch number. The reset also sets the serial to 0, so
  // alive() refuses the serial handed out before.
  clearWd(id);
  nodes_[id] = Folder{};
  free_.push_back(id);
}

}  // namespace fsevents
