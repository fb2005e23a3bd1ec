"""The writers' log replayed as a tree: which path each item had, from when to when, and the
changes the watcher owes a record for.

An operation is atomic somewhere between its begin (t0) and its end (t1), so a path counts as
existing from the begin of the operation that gave it to the end of the one that took it away.
Writers that work at once keep to folders of their own, so replaying in order of begin is one
order the kernel could have seen."""

import dataclasses

REMOVALS = ("unlink", "rmdir")
MAKERS = {"mkdir": "d", "create": "f"}


@dataclasses.dataclass
class Op:
    kind: str  # mkdir create write unlink rmdir rename
    path: bytes
    t0: int
    t1: int
    to: bytes = None  # the new path of a rename
    ino: int = None  # the inode of what was made


def op(kind, path, t0, t1=None, to=None, ino=None):
    return Op(kind, path, t0, t0 if t1 is None else t1, to, ino)


@dataclasses.dataclass(eq=False)
class Node:
    kind: str
    name: bytes
    parent: "Node"
    ino: int = None
    children: dict = dataclasses.field(default_factory=dict)
    names: set = dataclasses.field(default_factory=set)  # every path it had


@dataclasses.dataclass
class Tenure:
    """One item at one path: from `start` (began by `began`) to `end` (ended by `ended`)."""
    node: Node
    start: int
    began: str
    end: int = None
    ended: str = None


@dataclasses.dataclass
class Change:
    """Something the watcher owes a record for, on `path`, at or after t0."""
    path: bytes
    t0: int
    node: Node
    above: list  # the folders above it then, nearest first
    op: Op


def parent_of(path):
    return path.rsplit(b"/", 1)[0] or b"/"


def is_below(path, folder):
    return path == folder or path.startswith(folder.rstrip(b"/") + b"/")


class Tree:
    def __init__(self, root, top):
        """`root` is the watched folder; `top` the folder all the writers work in (it holds the
        root and whatever lies beside it), taken as existing from the start."""
        self.root = root
        self.tenures = {}  # path -> [Tenure]
        self.changes = []
        self.renames = []  # (Op, Node) of renames with both ends in the root
        self.top = Node("d", top, None)
        self.by_path = {top: self.top}
        self._open(self.top, top, -1, "setup")

    def _open(self, node, path, t, began):
        node.names.add(path)
        self.by_path[path] = node
        self.tenures.setdefault(path, []).append(Tenure(node, t, began))

    def _close(self, path, t, ended):
        self.by_path.pop(path)
        tenure = self.tenures[path][-1]
        tenure.end, tenure.ended = t, ended

    def _subtree(self, node, path):
        yield node, path
        for name, child in node.children.items():
            yield from self._subtree(child, path + b"/" + name)

    def _chain(self, node):
        above, up = [], node.parent
        while up is not None:
            above.append(up)
            up = up.parent
        return above

    def _owe(self, path, node, o):
        if is_below(path, self.root):
            self.changes.append(Change(path, o.t0, node, self._chain(node), o))

    def apply(self, o):
        if o.kind in MAKERS:
            parent = self.by_path[parent_of(o.path)]
            node = Node(MAKERS[o.kind], o.path.rsplit(b"/", 1)[1], parent, o.ino)
            parent.children[node.name] = node
            self._open(node, o.path, o.t0, "made")
            self._owe(o.path, node, o)
        elif o.kind in REMOVALS:
            node = self.by_path[o.path]
            self._owe(o.path, node, o)
            del node.parent.children[node.name]
            self._close(o.path, o.t1, "removed")
        elif o.kind == "rename":
            self._rename(o)
        else:  # write
            node = self.by_path[o.path]
            self._owe(o.path, node, o)

    def _rename(self, o):
        node = self.by_path[o.path]
        self._owe(o.path, node, o)
        moved = list(self._subtree(node, o.path))
        for _, path in moved:
            self._close(path, o.t1, "renamed" if path == o.path else "moved")
        replaced = self.by_path.get(o.to)
        if replaced is not None:  # a rename over an item removes it
            self._close(o.to, o.t1, "removed")
            del replaced.parent.children[replaced.name]
        del node.parent.children[node.name]
        node.parent = self.by_path[parent_of(o.to)]
        node.name = o.to.rsplit(b"/", 1)[1]
        node.parent.children[node.name] = node
        for item, path in moved:
            new_path = o.to + path[len(o.path):]
            self._open(item, new_path, o.t0, "renamed" if item is node else "moved")
        self._owe(o.to, node, o)
        if is_below(o.path, self.root) and is_below(o.to, self.root):
            self.renames.append((o, node))


def replay(root, top, ops):
    tree = Tree(root, top)
    for o in sorted(ops, key=lambda o: o.t0):
        tree.apply(o)
    return tree
