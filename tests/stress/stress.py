#!/usr/bin/env python3
"""The ground-truth stress harness: runs workloads against the watcher and judges its records
against what the writers logged. Prints one JSON line per workload and watcher with the counts
and a few examples of each finding; exits 1 when any workload has a finding."""

import argparse
import json
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # it runs from the source folder
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import saved_run  # noqa: E402
from observers import FseventsWatch, IdStream  # noqa: E402
from stress_run import StressRun  # noqa: E402
from workloads import WORKLOADS  # noqa: E402

EXAMPLES = 3
FAILING = ("phantoms", "losses", "wrong_flags", "rescans_for_nothing")


def shown(path, top):
    return os.fsdecode(path[len(top):] if path.startswith(top) else path)


def examples(verdict, top):
    rec = lambda r: f"{r.id} 0x{r.flags:x} {shown(r.path, top)}"
    change = lambda c: f"{c.op.kind} {shown(c.path, top)}"
    return {"phantoms": [rec(r) for r in verdict.phantoms[:EXAMPLES]],
            "losses": [change(c) for c in verdict.losses[:EXAMPLES]],
            "wrong_flags": [f"{rec(r)} ({','.join(w)})" for r, w in verdict.wrong_flags[:EXAMPLES]],
            "rescans_for_nothing": [rec(r) for r in verdict.rescans_for_nothing[:EXAMPLES]],
            "split_pairs": [f"{shown(o.path, top)} -> {shown(o.to, top)}" for o in verdict.split_pairs[:EXAMPLES]]}


def failures(counts, backend, observer):
    """What fails the run. A file made and removed at once in a new folder is beyond what any
    inotify program can see, so it fails over fanotify only."""
    failed = [k for k in FAILING if counts[k]]
    if backend == "fanotify" and counts["blinks"]:
        failed.append("blinks")
    if counts["pairs_complete"] < counts["renames"]:
        failed.append("pairs")
    if observer == IdStream.name and counts["pairs_with_ids"] < counts["pairs_complete"]:
        failed.append("ids")
    return failed


def run_workload(args, name):
    run = StressRun(args, name)
    try:
        WORKLOADS[name](run, args.seconds)
        run.finish()
        if args.save_log:
            os.makedirs(args.save_log, exist_ok=True)
            saved_run.save(os.path.join(args.save_log, f"{name}-{args.backend}.jsonl"), run, args.backend)
        verdicts = run.verdicts()
    finally:
        run.stop()
    lines = []
    for observer, verdict in verdicts.items():
        counts = verdict.counts()
        failed = failures(counts, args.backend, observer)
        if observer == FseventsWatch.name and not all(o.clean for o in run.finished if o.name == observer):
            failed.append("exit status")
        lines.append({"workload": name, "backend": args.backend, "observer": observer, **counts,
                      "failed": failed, "examples": examples(verdict, run.top)})
    if not args.keep:
        run.cleanup()
    return lines


def in_own_mount_namespace():
    """Mounts (the mount workload's beside its root, --own-filesystem's) are made in a namespace of
    the run's own, so that no other process on the machine sees them."""
    if os.environ.get("STRESS_MOUNT_NAMESPACE") == "1":
        return
    os.environ["STRESS_MOUNT_NAMESPACE"] = "1"
    os.execvp("unshare", ["unshare", "--mount", "--propagation", "private", sys.executable] + sys.argv)


def own_filesystem(work):
    os.makedirs(work, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1g", "stress", work], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("workloads", nargs="+", choices=sorted(WORKLOADS))
    parser.add_argument("--watch", required=True, help="fsevents-watch")
    parser.add_argument("--id-stream", help="stress_id_stream, for the file ids of rename pairs")
    parser.add_argument("--backend", required=True, choices=("inotify", "fanotify"))
    parser.add_argument("--work", required=True, help="a folder for the runs' trees")
    parser.add_argument("--seconds", type=float, default=2)
    parser.add_argument("--keep", action="store_true", help="keep each run's tree and store")
    parser.add_argument("--own-filesystem", action="store_true",
                        help="work on a tmpfs of the run's own: over fanotify, no other process's changes on the "
                        "file system then reach the watcher")
    parser.add_argument("--save-log", help="a folder to keep each run's log in, to judge again with saved_run.py")
    args = parser.parse_args()
    if "mounts" in args.workloads or args.own_filesystem:
        in_own_mount_namespace()
    if args.own_filesystem:
        own_filesystem(args.work)
    failed = False
    for name in args.workloads:
        for line in run_workload(args, name):
            print(json.dumps(line), flush=True)
            failed |= bool(line["failed"])
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
