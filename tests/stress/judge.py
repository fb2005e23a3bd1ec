"""The watcher's records held against the writers' log (see ground_truth.py).

- phantom: a record on a path that no item had at any moment before the record arrived (a path
  outside the root included);
- loss: a change with no record on its path arriving after it began, and no MustScanSubDirs on
  it or on a folder above it, under any name that folder had; a file made and removed at once in
  a folder made just before is counted apart ("blink": no inotify program can see it);
- wrong flag: a type no item at that path had, a removal where none was removed, a creation where
  none appeared after the watch began, a rename where nothing was renamed;
- rescan for nothing: a MustScanSubDirs that no loss under it explains (one from a queue overflow,
  KernelDropped or UserDropped, is counted apart);
- rename pairs: renames within the root with a Renamed record on both paths, and of those, with
  the renamed item's file id on both halves (when the records carry file ids)."""

import collections
import dataclasses

from ground_truth import is_below

MUST_SCAN, USER_DROPPED, KERNEL_DROPPED, HISTORY_DONE, ROOT_CHANGED = 0x1, 0x2, 0x4, 0x10, 0x20
CREATED, REMOVED, RENAMED = 0x100, 0x200, 0x800
IS_FILE, IS_DIR, IS_SYMLINK = 0x10000, 0x20000, 0x40000
TYPES = {IS_FILE: "f", IS_DIR: "d", IS_SYMLINK: "l"}
# A file whose whole life lies this close after its folder's mkdir may be gone before any watch
# of that folder exists.
BLINK_NS = 50_000_000


@dataclasses.dataclass
class Record:
    id: int
    flags: int
    path: bytes
    t: int  # when the harness read it
    file_id: int = None


@dataclasses.dataclass
class Verdict:
    phantoms: list = dataclasses.field(default_factory=list)
    losses: list = dataclasses.field(default_factory=list)
    blinks: list = dataclasses.field(default_factory=list)
    listed: list = dataclasses.field(default_factory=list)
    split_pairs: list = dataclasses.field(default_factory=list)
    wrong_flags: list = dataclasses.field(default_factory=list)
    rescans_for_nothing: list = dataclasses.field(default_factory=list)
    overflow_rescans: list = dataclasses.field(default_factory=list)
    renames: int = 0
    pairs_complete: int = 0
    pairs_with_ids: int = 0
    records: int = 0
    changes: int = 0

    def counts(self):
        return {"records": self.records, "changes": self.changes, "phantoms": len(self.phantoms),
                "losses": len(self.losses), "blinks": len(self.blinks), "listed": len(self.listed), "wrong_flags": len(self.wrong_flags),
                "rescans_for_nothing": len(self.rescans_for_nothing), "overflow_rescans": len(self.overflow_rescans),
                "renames": self.renames, "pairs_complete": self.pairs_complete, "pairs_with_ids": self.pairs_with_ids}


class Judge:
    def __init__(self, tree, records, watch_start, ready, file_ids=False, listing=False):
        """`watch_start`: when the first watcher was launched; `ready`: from when every change
        is owed a record; `listing`: the back end lists each folder it begins to watch (inotify),
        so what changed in it before is told by the items it holds then."""
        self.tree, self.watch_start, self.ready = tree, watch_start, ready
        self.file_ids, self.listing = file_ids, listing
        self.records = [r for r in records if r.path is not None and not r.flags & (HISTORY_DONE | ROOT_CHANGED)]
        self.owed = [c for c in tree.changes if c.t0 >= ready]
        self.last_seen = {}  # path -> the latest arrival of a record on it
        for r in self.records:
            self.last_seen[r.path] = max(r.t, self.last_seen.get(r.path, r.t))
        self.rescans = [r for r in self.records if r.flags & MUST_SCAN]
        self.rescan_nodes = [(r, {id(t.node) for t in tree.tenures.get(r.path, ())}) for r in self.rescans]
        self.created_seen = {}  # path -> the latest arrival of a Created record on it
        for r in self.records:
            if r.flags & CREATED:
                self.created_seen[r.path] = max(r.t, self.created_seen.get(r.path, r.t))

    def verdict(self):
        v = Verdict(records=len(self.records), changes=len(self.owed))
        for r in self.records:
            self._judge_record(r, v)
        justified, excused, lost = set(), set(), set()
        for c in self.owed:
            if self.last_seen.get(c.path, -1) >= c.t0:
                continue
            excused.add(id(c.op))
            covering = self._rescans_covering(c)
            justified.update(covering)
            if covering:
                continue
            if self.listing and self._listed(c):
                v.listed.append(c)
            elif self._blink(c):
                v.blinks.append(c)
            else:
                v.losses.append(c)
                lost.add(id(c.op))
        for r in self.rescans:
            if r.flags & (USER_DROPPED | KERNEL_DROPPED):
                v.overflow_rescans.append(r)
            elif id(r) not in justified:
                v.rescans_for_nothing.append(r)
        self._judge_pairs(v, excused - lost)
        return v

    def _rescans_covering(self, c):
        """The MustScanSubDirs records after the change that name its item or a folder above it,
        under any name."""
        chain = {id(n) for n in [c.node] + c.above}
        return [id(r) for r, nodes in self.rescan_nodes if r.t >= c.t0 and any(n in chain for n in nodes)]

    def _listed(self, c):
        """Whether the item was reported as created, under one of its names, after the change:
        a folder listed once it is watched tells what it holds, not how it came to hold it."""
        return any(self.created_seen.get(name, -1) >= c.t0 and
                   any(t.node is c.node and (t.end is None or t.end > c.op.t1) for t in self.tree.tenures[name])
                   for name in c.node.names)

    def _judge_record(self, r, v):
        tenures = [t for t in self.tree.tenures.get(r.path, ()) if t.start <= r.t]
        if not is_below(r.path, self.tree.root) or not tenures:
            v.phantoms.append(r)
            return
        wrong = [name for bit, name in TYPES.items() if r.flags & bit and all(t.node.kind != name for t in tenures)]
        if r.flags & REMOVED and all(t.ended != "removed" for t in tenures):
            wrong.append("Removed")
        if r.flags & CREATED and all(t.start < self.watch_start for t in tenures):
            wrong.append("Created")
        if r.flags & RENAMED and all(t.began != "renamed" and t.ended != "renamed" for t in tenures):
            wrong.append("Renamed")
        if wrong:
            v.wrong_flags.append((r, wrong))

    def _covers(self, rescan, change):
        """Whether a MustScanSubDirs names the changed item or a folder above it, under any name."""
        if rescan.t < change.t0:
            return False
        return any(rescan.path in node.names for node in [change.node] + change.above)

    def _blink(self, c):
        parent = c.above[0]
        made = [t for t in self.tree.tenures.get(c.path, ()) if t.node is c.node]
        folder = [t for p in parent.names for t in self.tree.tenures.get(p, ()) if t.node is parent and t.began == "made"]
        return (c.node.kind == "f" and made and made[0].ended == "removed" and folder
                and made[0].end - folder[0].start <= BLINK_NS)

    def _judge_pairs(self, v, excused):
        """Renames whose halves were told one by one: a Renamed record on both paths, with the
        item's file id on both when records carry file ids."""
        halves = collections.defaultdict(list)
        for r in self.records:
            if r.flags & RENAMED:
                halves[r.path].append(r)
        for o, node in self.tree.renames:
            if o.t0 < self.ready or id(o) in excused:
                continue
            v.renames += 1
            old = [r for r in halves.get(o.path, ()) if r.t >= o.t0]
            new = [r for r in halves.get(o.to, ()) if r.t >= o.t0]
            if not (old and new):
                v.split_pairs.append(o)
                continue
            v.pairs_complete += 1
            if self.file_ids and node.ino is not None and any(r.file_id == node.ino for r in old) \
                    and any(r.file_id == node.ino for r in new):
                v.pairs_with_ids += 1
