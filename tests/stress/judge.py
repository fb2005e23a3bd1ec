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

import bisect
import collections
import dataclasses

from ground_truth import KINDS, REMOVED_ONCE, RENAMED_ONCE, is_below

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
        self.last_seen = _latest((r.path, r) for r in self.records)  # path -> the latest arrival of a record on it
        self.created_seen = _latest((r.path, r) for r in self.records if r.flags & CREATED)
        self.rescans = [r for r in self.records if r.flags & MUST_SCAN]
        self.rescan_nodes = [tree.timeline(r.path).nodes for r in self.rescans]
        self.latest_rescan = {}  # node -> the latest arrival of a MustScanSubDirs naming it
        for r, nodes in zip(self.rescans, self.rescan_nodes):
            for n in nodes:
                self.latest_rescan[n] = max(r.t, self.latest_rescan.get(n, r.t))
        self._created_by_node = None

    def verdict(self):
        v = Verdict(records=len(self.records), changes=len(self.owed))
        for r in self.records:
            self._judge_record(r, v)
        needed, excused, lost = {}, set(), set()  # needed: node -> the earliest change lost below it
        rescanned = {}  # id(chain) -> the latest MustScanSubDirs on a folder of it: changes share chains
        for c in self.owed:  # in the order they began
            if self.last_seen.get(c.path, -1) >= c.t0:
                continue
            excused.add(id(c.op))
            needed.setdefault(c.node, c.t0)
            if id(c.above) not in rescanned:
                rescanned[id(c.above)] = max(self.latest_rescan.get(n, -1) for n in c.above)
                for n in c.above:
                    needed.setdefault(n, c.t0)
            if max(self.latest_rescan.get(c.node, -1), rescanned[id(c.above)]) >= c.t0:
                continue
            if self.listing and self._listed(c):
                v.listed.append(c)
            elif self._blink(c):
                v.blinks.append(c)
            else:
                v.losses.append(c)
                lost.add(id(c.op))
        for r, nodes in zip(self.rescans, self.rescan_nodes):
            if r.flags & (USER_DROPPED | KERNEL_DROPPED):
                v.overflow_rescans.append(r)
            elif not any(needed.get(n, r.t + 1) <= r.t for n in nodes):
                v.rescans_for_nothing.append(r)
        self._judge_pairs(v, excused - lost)
        return v

    def _listed(self, c):
        """Whether the item was reported as created, under one of its names, after the change:
        a folder listed once it is watched tells what it holds, not how it came to hold it."""
        if self._created_by_node is None:
            self._created_by_node = collections.defaultdict(list)  # node -> [(arrival, end of that tenure)]
            for path, seen in self.created_seen.items():
                for t in self.tree.tenures(path):
                    self._created_by_node[t.node].append((seen, t.end))
        return any(seen >= c.t0 and (end is None or end > c.op.t1) for seen, end in self._created_by_node[c.node])

    def _judge_record(self, r, v):
        """Held against the items that had its path before it arrived."""
        timeline = self.tree.timeline(r.path)
        began = bisect.bisect_right(timeline.starts, r.t)
        if not is_below(r.path, self.tree.root) or not began:
            v.phantoms.append(r)
            return
        seen = timeline.seen[began - 1]
        wrong = [name for bit, name in TYPES.items() if r.flags & bit and not seen & KINDS[name]]
        if r.flags & REMOVED and not seen & REMOVED_ONCE:
            wrong.append("Removed")
        if r.flags & CREATED and timeline.starts[began - 1] < self.watch_start:
            wrong.append("Created")
        if r.flags & RENAMED and not seen & RENAMED_ONCE:
            wrong.append("Renamed")
        if wrong:
            v.wrong_flags.append((r, wrong))

    def _blink(self, c):
        if c.node.kind != "f":
            return False
        folder_made = c.above[0].born
        made = [t for t in self.tree.tenures(c.path) if t.node is c.node]
        return (made and made[0].ended == "removed" and folder_made is not None
                and made[0].end - folder_made <= BLINK_NS)

    def _judge_pairs(self, v, excused):
        """Renames whose halves were told one by one: a Renamed record on both paths, with the
        item's file id on both when records carry file ids."""
        halves = _latest((r.path, r) for r in self.records if r.flags & RENAMED)
        with_id = _latest(((r.path, r.file_id), r) for r in self.records if r.flags & RENAMED)
        for o, node in self.tree.renames:
            if o.t0 < self.ready or id(o) in excused:
                continue
            v.renames += 1
            if not (halves.get(o.path, -1) >= o.t0 and halves.get(o.to, -1) >= o.t0):
                v.split_pairs.append(o)
                continue
            v.pairs_complete += 1
            if self.file_ids and node.ino is not None and with_id.get((o.path, node.ino), -1) >= o.t0 \
                    and with_id.get((o.to, node.ino), -1) >= o.t0:
                v.pairs_with_ids += 1


def _latest(keyed):
    """{key: the latest arrival among the records under it}."""
    latest = {}
    for key, r in keyed:
        latest[key] = max(r.t, latest.get(key, r.t))
    return latest
