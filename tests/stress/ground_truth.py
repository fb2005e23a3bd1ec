"""The writers' log replayed as a tree: which path each item had, from when to when, and the
changes the watcher owes a record for.

An operation is atomic somewhere between its begin (t0) and its end (t1), so a path counts as
existing from the begin of the operation that gave it to the end of the one that took it away.
Writers that work at once keep to folders of their own, so replaying in order of begin is one
order the kernel could have seen.

The replay keeps only where each item was placed (under which folder, by which name, between
which steps of the replay); the items below a renamed folder are not moved one by one. A path's
tenures are worked out when asked for, from its folder's tenures, and kept for a while: a
rename of a folder near the top of a deep tree then costs one step, not one per item below."""

import bisect
import dataclasses
import functools

REMOVALS = ("unlink", "rmdir")
MAKERS = {"mkdir": "d", "create": "f"}
# Resolved paths kept: the folders the records of a stretch of the run name, not the whole run;
# and, for good, those whose folder had this many items at its path (near the top of a tree
# renamed again and again, where working one out costs the most).
RESOLVED_KEPT = 65536
COSTLY = 8


@dataclasses.dataclass(slots=True)
class Op:
    kind: str  # mkdir create write unlink rmdir rename
    path: bytes
    t0: int
    t1: int
    to: bytes = None  # the new path of a rename
    ino: int = None  # the inode of what was made


def op(kind, path, t0, t1=None, to=None, ino=None):
    return Op(kind, path, t0, t0 if t1 is None else t1, to, ino)


@dataclasses.dataclass(eq=False, slots=True)
class Node:
    kind: str
    ino: int = None
    children: dict = dataclasses.field(default_factory=dict)  # name -> Node, as the replay stands
    place: "Placement" = None  # where it is as the replay stands
    born: int = None  # when it was made (None: there from the start)


@dataclasses.dataclass(eq=False, slots=True)
class Placement:
    """An item under one folder by one name, from replay step `opened` to `closed` (None: still)."""
    node: Node
    parent: Node
    name: bytes
    start: int
    opened: int
    began: str
    end: int = None
    closed: int = None
    ended: str = None


@dataclasses.dataclass(slots=True)
class Tenure:
    """One item at one path: from `start` (began by `began`) to `end` (ended by `ended`)."""
    node: Node
    start: int
    began: str
    end: int = None
    ended: str = None


@dataclasses.dataclass(slots=True)
class Change:
    """Something the watcher owes a record for, on `path`, at or after t0."""
    path: bytes
    t0: int
    node: Node
    above: tuple  # the folders above it then, nearest first
    op: Op


@dataclasses.dataclass(slots=True)
class Timeline:
    """What the items that had one path were, in the order they began there: `starts[i]` is when
    the i-th began, `seen[i]` what the first i+1 of them were between them (KINDS bits, REMOVED_ONCE
    and RENAMED_ONCE), `nodes` every one of them."""
    starts: list
    seen: list
    nodes: set


KINDS = {"f": 0x1, "d": 0x2, "l": 0x4}
REMOVED_ONCE, RENAMED_ONCE = 0x8, 0x10


def parent_of(path):
    return path.rsplit(b"/", 1)[0] or b"/"


def is_below(path, folder):
    return path == folder or path.startswith(folder.rstrip(b"/") + b"/")


@dataclasses.dataclass(slots=True)
class Piece:
    """A stretch of replay steps [lo, hi) over which `place`'s item had a given path, with the
    placements on its way up that began (`first`) and ended (`last`) that stretch."""
    place: Placement
    lo: int
    hi: int  # None: to the end
    first: Placement
    last: Placement  # None: to the end


class Tree:
    def __init__(self, root, top):
        """`root` is the watched folder; `top` the folder all the writers work in (it holds the
        root and whatever lies beside it), taken as existing from the start."""
        self.root, self.top_path = root, top
        self.changes = []
        self.renames = []  # (Op, Node) of renames with both ends in the root
        self.top = Node("d")
        self.step = 0
        self.history = {}  # (folder, name) -> ([Placement] in replay order, [the step each began at])
        self._chains = {}  # folder -> it and the folders above it, nearest first, as the replay stands
        self._place(self.top, None, top, -1, "setup")
        self._costly = {}  # path -> its pieces, for good
        self._recent = functools.lru_cache(maxsize=RESOLVED_KEPT)(self._pieces)
        # Every path a record names, once: no more of them than records, and every observer's
        # records name mostly the same.
        self.timeline = functools.cache(self._timeline)

    def _place(self, node, parent, name, t, began):
        place = Placement(node, parent, name, t, self.step, began)
        node.place = place
        if parent is not None:
            parent.children[name] = node
            places, opened = self.history.setdefault((parent, name), ([], []))
            places.append(place)
            opened.append(self.step)

    def _unplace(self, node, t, ended):
        place = node.place
        place.end, place.closed, place.ended = t, self.step, ended
        del place.parent.children[place.name]

    def node_at(self, path):
        """The item at `path` as the replay stands."""
        node = self.top
        if path == self.top_path:
            return node
        for name in path[len(self.top_path) + 1:].split(b"/"):
            node = node.children[name]
        return node

    def _chain(self, folder):
        """`folder` and the folders above it, nearest first, as the replay stands; kept until a
        folder on it is renamed, so that the changes in one folder share one."""
        chain = self._chains.get(folder)
        if chain is None:
            parent = folder.place.parent
            chain = (folder,) + (self._chain(parent) if parent is not None else ())
            self._chains[folder] = chain
        return chain

    def _moved(self, folder):
        self._chains = {kept: chain for kept, chain in self._chains.items() if folder not in chain}

    def _owe(self, path, node, o):
        if is_below(path, self.root):
            self.changes.append(Change(path, o.t0, node, self._chain(node.place.parent), o))

    def apply(self, o):
        self.step += 1
        if o.kind in MAKERS:
            folder, name = o.path.rsplit(b"/", 1)
            node = Node(MAKERS[o.kind], o.ino, born=o.t0)
            self._place(node, self.node_at(folder), name, o.t0, "made")
            self._owe(o.path, node, o)
        elif o.kind in REMOVALS:
            node = self.node_at(o.path)
            self._owe(o.path, node, o)
            self._unplace(node, o.t1, "removed")
            self._chains.pop(node, None)
        elif o.kind == "rename":
            self._rename(o)
        else:  # write
            self._owe(o.path, self.node_at(o.path), o)

    def _rename(self, o):
        node = self.node_at(o.path)
        self._owe(o.path, node, o)
        folder, name = o.to.rsplit(b"/", 1)
        parent = self.node_at(folder)
        replaced = parent.children.get(name)
        self._unplace(node, o.t1, "renamed")
        if replaced is not None:  # a rename over an item removes it
            self._unplace(replaced, o.t1, "removed")
        self._place(node, parent, name, o.t0, "renamed")
        if node.kind == "d":
            self._moved(node)
        self._owe(o.to, node, o)
        if is_below(o.path, self.root) and is_below(o.to, self.root):
            self.renames.append((o, node))

    def pieces(self, path):
        kept = self._costly.get(path)
        return kept if kept is not None else self._recent(path)

    def _pieces(self, path):
        """The stretches of the replay over which some item had `path`, in replay order."""
        if path == self.top_path:
            place = self.top.place
            return (Piece(place, -1, None, place, None),)
        if not path.startswith(self.top_path + b"/"):
            return ()
        folder, name = path.rsplit(b"/", 1)
        found, folders = [], self.pieces(folder)
        for above in folders:
            places, opened = self.history.get((above.place.node, name), ((), ()))
            # Placements under one folder by one name follow one another: the first that ends
            # after the stretch begins, then on while they begin before it ends.
            end = len(places) if above.hi is None else bisect.bisect_left(opened, above.hi)
            for i in range(max(bisect.bisect_right(opened, above.lo) - 1, 0), end):
                piece = _within(above, places[i])
                if piece is not None:
                    found.append(piece)
        if len(folders) >= COSTLY:
            self._costly[path] = tuple(found)
        return tuple(found)

    def tenures(self, path):
        """[Tenure] of every item that had `path`, in the order they began."""
        return [_tenure(p) for p in self.pieces(path)]

    def _timeline(self, path):
        starts, seen, nodes, so_far = [], [], set(), 0
        for t in self.tenures(path):
            so_far |= KINDS[t.node.kind]
            if t.ended == "removed":
                so_far |= REMOVED_ONCE
            if "renamed" in (t.began, t.ended):
                so_far |= RENAMED_ONCE
            starts.append(t.start)
            seen.append(so_far)
            nodes.add(t.node)
        return Timeline(starts, seen, nodes)


def _within(above, place):
    """The stretch over which `place` holds under `above`'s path, or None if they never meet."""
    first = place if place.opened > above.lo else above.first
    lo = max(place.opened, above.lo)
    if place.closed is not None and (above.hi is None or place.closed < above.hi):
        hi, last = place.closed, place
    else:
        hi, last = above.hi, above.last
    if hi is not None and lo >= hi:
        return None
    return Piece(place, lo, hi, first, last)


def _tenure(piece):
    own = piece.place
    began = own.began if piece.first is own else "moved"
    if piece.last is None:
        return Tenure(own.node, piece.first.start, began)
    ended = own.ended if piece.last is own else "moved"
    return Tenure(own.node, piece.first.start, began, piece.last.end, ended)


def replay(root, top, ops):
    tree = Tree(root, top)
    for o in sorted(ops, key=lambda o: o.t0):
        tree.apply(o)
    return tree
