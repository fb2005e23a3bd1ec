"""The judge on small hand-made logs and record lists: each verdict, and each trap where a
legitimate record looks wrong."""

import unittest

from ground_truth import op, replay
from judge import Judge, Record

TOP, ROOT = b"/w", b"/w/r"
F = dict(Created=0x100, Removed=0x200, InodeMetaMod=0x400, Renamed=0x800, Modified=0x1000,
         IsFile=0x10000, IsDir=0x20000, MustScanSubDirs=0x1, KernelDropped=0x4, HistoryDone=0x10)


def rec(t, path, *flags, file_id=None):
    bits = 0
    for name in flags:
        bits |= F[name]
    return Record(t, bits, path if path.startswith(TOP) else ROOT + path, t, file_id)


def at(path):
    return ROOT + path


SETUP = [op("mkdir", ROOT, 0)]  # the root is made before the watcher starts at 10 and is ready at 20

CASES = {
    # name: (ops after setup, records, expected counts)
    "a file made and reported": (
        [op("create", at(b"/f"), 30, 31)], [rec(40, b"/f", "Created", "IsFile")], {}),
    "a file made and never reported": (
        [op("create", at(b"/f"), 30, 31)], [], {"losses": 1}),
    "a record from before the change does not cover it": (
        [op("create", at(b"/f"), 30, 31), op("write", at(b"/f"), 50, 51)],
        [rec(40, b"/f", "Created", "IsFile")], {"losses": 1}),
    "a change covered by a rescan of the root": (
        [op("create", at(b"/f"), 30, 31)], [rec(40, ROOT, "MustScanSubDirs")], {}),
    "a rescan where everything was reported": (
        [op("create", at(b"/f"), 30, 31)],
        [rec(40, b"/f", "Created", "IsFile"), rec(41, ROOT, "MustScanSubDirs")], {"rescans_for_nothing": 1}),
    "a rescan for a queue overflow is counted apart": (
        [op("create", at(b"/f"), 30, 31)],
        [rec(40, b"/f", "Created", "IsFile"), rec(41, ROOT, "MustScanSubDirs", "KernelDropped")],
        {"overflow_rescans": 1}),
    "a rescan before the change does not cover it": (
        [op("create", at(b"/f"), 30, 31)], [rec(25, ROOT, "MustScanSubDirs")],
        {"losses": 1, "rescans_for_nothing": 1}),
    "a path that never existed": (
        [op("create", at(b"/f"), 30, 31)], [rec(40, b"/f", "Created", "IsFile"), rec(41, b"/g", "Created", "IsFile")],
        {"phantoms": 1}),
    "a path outside the root": (
        [op("mkdir", TOP + b"/out", 30)], [rec(40, TOP + b"/out", "Created", "IsDir")], {"phantoms": 1}),
    "a record on a path before it existed": (
        [op("create", at(b"/f"), 50, 51)], [rec(40, b"/f", "Created", "IsFile"), rec(60, b"/f", "Created", "IsFile")],
        {"phantoms": 1}),
    "trap: one record for a file made, written and removed at once": (
        [op("create", at(b"/f"), 30), op("write", at(b"/f"), 31), op("unlink", at(b"/f"), 32)],
        [rec(40, b"/f", "Created", "Modified", "Removed", "IsFile")], {}),
    "trap: a path reused by a file then a folder": (
        [op("create", at(b"/x"), 30), op("unlink", at(b"/x"), 31), op("mkdir", at(b"/x"), 32)],
        [rec(40, b"/x", "Created", "Removed", "IsFile", "IsDir")], {}),
    "a type the item never had": (
        [op("create", at(b"/f"), 30)], [rec(40, b"/f", "Created", "IsDir")], {"wrong_flags": 1}),
    "a removal of what was never removed": (
        [op("create", at(b"/f"), 30)], [rec(40, b"/f", "Created", "Removed", "IsFile")], {"wrong_flags": 1}),
    "a creation of what was there before the watch": (
        [op("write", at(b"/old"), 30)], [rec(40, b"/old", "Created", "Modified", "IsFile")], {"wrong_flags": 1}),
    "a rename of an item whose folder was renamed": (
        [op("mkdir", at(b"/d"), 30), op("create", at(b"/d/f"), 31), op("rename", at(b"/d"), 32, to=at(b"/e"))],
        [rec(40, b"/d", "Created", "Renamed", "IsDir"), rec(41, b"/d/f", "Created", "IsFile"),
         rec(42, b"/e", "Renamed", "IsDir"), rec(43, b"/e/f", "Renamed", "IsFile")],
        {"wrong_flags": 1, "renames": 1, "pairs_complete": 1}),
    "trap: a rename's old half names the old path, after the rename": (
        [op("create", at(b"/a"), 30, ino=7), op("rename", at(b"/a"), 32, to=at(b"/b"))],
        [rec(40, b"/a", "Created", "Renamed", "IsFile", file_id=7), rec(41, b"/b", "Renamed", "IsFile", file_id=7)],
        {"renames": 1, "pairs_complete": 1, "pairs_with_ids": 1}),
    "a rename with one half": (
        [op("create", at(b"/a"), 30, ino=7), op("rename", at(b"/a"), 32, to=at(b"/b"))],
        [rec(40, b"/a", "Created", "Renamed", "IsFile", file_id=7)], {"renames": 1, "losses": 1}),
    "a rename pair without the file id on its new half": (
        [op("create", at(b"/a"), 30, ino=7), op("rename", at(b"/a"), 32, to=at(b"/b"))],
        [rec(40, b"/a", "Created", "Renamed", "IsFile", file_id=7), rec(41, b"/b", "Renamed", "IsFile")],
        {"renames": 1, "pairs_complete": 1}),
    "names of two moments mixed (renamed levels of a chain)": (
        [op("mkdir", at(b"/c1"), 30), op("mkdir", at(b"/c1/c2"), 31), op("rename", at(b"/c1"), 32, to=at(b"/c1x")),
         op("rename", at(b"/c1x/c2"), 33, to=at(b"/c1x/c2x")), op("create", at(b"/c1x/c2x/f"), 34)],
        [rec(40, b"/c1", "Created", "Renamed", "IsDir"), rec(41, b"/c1/c2", "Created", "IsDir"),
         rec(42, b"/c1x", "Renamed", "IsDir"), rec(43, b"/c1x/c2", "Renamed", "IsDir"),
         rec(44, b"/c1x/c2x", "Renamed", "IsDir"), rec(45, b"/c1/c2x/f", "Created", "IsFile")],
        {"phantoms": 1, "losses": 1, "renames": 2, "pairs_complete": 2}),
    "trap: a rescan under a name its folder had before": (
        [op("mkdir", at(b"/d"), 30), op("create", at(b"/d/f"), 31), op("rename", at(b"/d"), 32, to=at(b"/e"))],
        [rec(40, b"/d", "Created", "Renamed", "IsDir"), rec(41, b"/e", "Renamed", "IsDir"),
         rec(42, b"/e", "MustScanSubDirs")], {"renames": 1, "pairs_complete": 1}),
    "trap: a rescan under a name its folder no longer has": (
        [op("mkdir", at(b"/d"), 30), op("rename", at(b"/d"), 32, to=at(b"/e")), op("create", at(b"/e/f"), 33)],
        [rec(40, b"/d", "Created", "Renamed", "IsDir"), rec(41, b"/e", "Renamed", "IsDir"),
         rec(42, b"/d", "MustScanSubDirs")], {"renames": 1, "pairs_complete": 1}),
    "trap: a rescan of the folder a lost change's folder was moved under": (
        [op("mkdir", at(b"/a"), 30), op("mkdir", at(b"/b"), 30), op("create", at(b"/a/x"), 31),
         op("rename", at(b"/a"), 32, to=at(b"/b/a")), op("create", at(b"/b/a/f"), 33)],
        [rec(31, b"/a/x", "Created", "IsFile"), rec(40, b"/a", "Created", "Renamed", "IsDir"),
         rec(41, b"/b", "Created", "IsDir"), rec(42, b"/b/a", "Renamed", "IsDir"), rec(44, b"/b", "MustScanSubDirs")],
        {"renames": 1, "pairs_complete": 1}),
    "a rescan of a folder beside the one that lost": (
        [op("mkdir", at(b"/d"), 30), op("mkdir", at(b"/e"), 30), op("create", at(b"/d/f"), 31)],
        [rec(40, b"/d", "Created", "IsDir"), rec(41, b"/e", "Created", "IsDir"), rec(42, b"/e", "MustScanSubDirs")],
        {"losses": 1, "rescans_for_nothing": 1}),
    "trap: a file made and removed at once in a new folder": (
        [op("mkdir", at(b"/n"), 30), op("create", at(b"/n/f"), 31), op("unlink", at(b"/n/f"), 32)],
        [rec(40, b"/n", "Created", "IsDir")], {"blinks": 2}),
    "a file made and removed long after its folder": (
        [op("mkdir", at(b"/n"), 30), op("create", at(b"/n/f"), 100_000_000), op("unlink", at(b"/n/f"), 100_000_001)],
        [rec(40, b"/n", "Created", "IsDir")], {"losses": 2}),
    "trap: a folder moved in from outside, listed as created": (
        [op("mkdir", TOP + b"/out", 30), op("create", TOP + b"/out/f", 31),
         op("rename", TOP + b"/out", 32, to=at(b"/in"))],
        [rec(40, b"/in", "Renamed", "IsDir"), rec(41, b"/in/f", "Created", "IsFile")], {}),
    "a file made and removed outside, reported under the later inside path": (
        [op("mkdir", at(b"/m"), 30), op("rename", at(b"/m"), 31, to=TOP + b"/m"), op("create", TOP + b"/m/gone", 32),
         op("unlink", TOP + b"/m/gone", 33), op("rename", TOP + b"/m", 34, to=at(b"/m"))],
        [rec(40, b"/m", "Created", "Renamed", "IsDir"), rec(41, b"/m/gone", "Created", "Removed", "IsFile")],
        {"phantoms": 1}),
    "trap: paths past 4096 bytes are compared whole": (
        [op("mkdir", at(b"/" + b"a" * 5000), 30), op("create", at(b"/" + b"a" * 5000 + b"/f"), 31)],
        [rec(40, b"/" + b"a" * 5000, "Created", "IsDir"), rec(41, b"/" + b"a" * 5000 + b"/f", "Created", "IsFile"),
         rec(42, b"/" + b"a" * 4090, "Created", "IsDir")], {"phantoms": 1}),
    "trap: renames in a folder moved in before it was watched, told by its listing": (
        [op("mkdir", TOP + b"/out", 30), op("mkdir", TOP + b"/out/a", 31), op("rename", TOP + b"/out", 32, to=at(b"/in")),
         op("rename", at(b"/in/a"), 33, to=at(b"/in/ax")), op("create", at(b"/in/ax/f"), 34)],
        [rec(40, b"/in", "Renamed", "IsDir"), rec(41, b"/in/ax", "Created", "IsDir"),
         rec(42, b"/in/ax/f", "Created", "IsFile")], {"listed": 1}),
    "a rename told neither way is a loss, and its pair split": (
        [op("mkdir", at(b"/a"), 30), op("rename", at(b"/a"), 33, to=at(b"/ax"))],
        [rec(40, b"/a", "Created", "IsDir")], {"losses": 1, "renames": 1}),
    "a rename covered by a rescan is no split pair": (
        [op("mkdir", at(b"/a"), 30), op("rename", at(b"/a"), 33, to=at(b"/ax"))],
        [rec(40, b"/a", "Created", "IsDir"), rec(41, ROOT, "MustScanSubDirs")], {}),
    "trap: a rename over another file (an editor's save)": (
        [op("create", at(b"/doc"), 30, ino=5), op("create", at(b"/doc.tmp"), 31, ino=6),
         op("rename", at(b"/doc.tmp"), 32, to=at(b"/doc"))],
        [rec(40, b"/doc", "Created", "Renamed", "Removed", "IsFile", file_id=6),
         rec(41, b"/doc.tmp", "Created", "Renamed", "IsFile", file_id=6)],
        {"renames": 1, "pairs_complete": 1, "pairs_with_ids": 1}),
    "trap: a record on the root itself": (
        [op("create", at(b"/f"), 30)], [rec(40, b"/f", "Created", "IsFile"), rec(41, ROOT, "InodeMetaMod", "IsDir")], {}),
    "trap: a move out told once the rename's grace has passed": (
        [op("create", at(b"/a"), 30), op("rename", at(b"/a"), 32, to=TOP + b"/out-a")],
        [rec(40, b"/a", "Created", "IsFile"), rec(150_000_000, b"/a", "Renamed", "IsFile")], {}),
    "trap: HistoryDone is no record of a change": (
        [op("create", at(b"/f"), 30)], [rec(40, b"/f", "Created", "IsFile"), rec(41, ROOT, "HistoryDone")], {}),
}

ZERO = dict(phantoms=0, losses=0, blinks=0, wrong_flags=0, rescans_for_nothing=0, overflow_rescans=0,
            renames=0, pairs_complete=0, pairs_with_ids=0, listed=0)


class JudgeCases(unittest.TestCase):
    def test_each_case(self):
        for name, (ops, records, expected) in CASES.items():
            with self.subTest(name):
                ops = SETUP + ([op("create", at(b"/old"), 1)] if "before the watch" in name else []) + ops
                tree = replay(ROOT, TOP, ops)
                counts = Judge(tree, records, watch_start=10, ready=20, file_ids=True, listing=True).verdict().counts()
                got = {k: counts[k] for k in ZERO}
                self.assertEqual(got, {**ZERO, **expected})


if __name__ == "__main__":
    unittest.main()
