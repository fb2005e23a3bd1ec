"""One stress run: a work folder, the watchers on its root, the writers' log, and the verdict."""

import os
import shutil
import signal
import time

from ground_truth import replay
from judge import Judge
from observers import FseventsWatch, IdStream, now
from writer_log import WriterLog

LATENCY = 0.05
# Beyond the latency and the 100 ms a rename's first half waits for its second.
GRACE = 0.5


def wait_for(condition, bound):
    deadline = time.monotonic() + bound
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


class StressRun:
    def __init__(self, args, workload):
        self.args = args
        self.top = os.fsencode(os.path.realpath(os.path.join(args.work, f"{workload}-{args.backend}")))
        shutil.rmtree(self.top, ignore_errors=True)
        self.root, self.out = self.top + b"/root", self.top + b"/out"
        self.log = WriterLog()
        os.makedirs(self.top)
        self.log.mkdir(self.root)
        self.log.mkdir(self.out)
        self.env = {**os.environ, "FSEVENTS_STORE": os.fsdecode(self.top + b"/store")}
        self.observers, self.finished = [], []  # running, and those stopped with their records
        self.watch_start = self.ready = None
        self._probes = 0

    def start(self, since=None, ids=True):
        """Starts the watchers and waits until each has reported a probe file."""
        if self.watch_start is None:
            self.watch_start = now()
        watch = FseventsWatch(self.args.watch, self.root, self.args.backend, LATENCY, self.env, since)
        self.observers = [watch]
        if ids and self.args.id_stream:
            self.observers.append(IdStream(self.args.id_stream, self.root, self.args.backend, LATENCY, self.env))
        for o in self.observers:
            o.wait_started()
        self.probe()
        if self.ready is None:
            self.ready = now()

    def probe(self):
        """A file made, and written again every 0.1 s until each watcher has reported it: a
        watcher may say it started a moment before its stream watches, and may take many times a
        workload's length to catch up with it."""
        self._probes += 1
        path = self.root + b"/.probe%d" % self._probes
        t = now()
        self.log.create(path)
        seen = lambda: all(o.has(path, t) for o in self.observers)
        for _ in range(int(300 + 200 * self.args.seconds)):
            if wait_for(seen, 0.1):
                return
            self.log.write(path)
        raise RuntimeError(f"the watchers never reported the probe {path!r}")

    def pause(self):
        for o in self.observers:
            o.pause()

    def resume(self):
        for o in self.observers:
            o.resume()

    def stop(self, sig=signal.SIGTERM):
        for o in self.observers:
            o.stop(sig)
        self.finished += self.observers
        self.observers = []

    def finish(self):
        """A probe, then another once a rename's grace has passed since every watcher reported the
        first, then every watcher stopped. Whatever a watcher held back when the first probe came
        was due before the second came, so its record is out by then, however slow the machine:
        a time without records would end the run early for a watcher that the machine stalled."""
        self.probe()
        time.sleep(GRACE)
        self.probe()
        self.stop()

    def verdicts(self):
        """{observer name: Verdict} over every run of that observer."""
        tree = replay(self.root, self.top, self.log.ops)
        by_name = {}
        for o in self.finished:
            by_name.setdefault(o.name, []).extend(o.records)
        return {name: Judge(tree, records, self.watch_start, self.ready, file_ids=name == IdStream.name,
                            listing=self.args.backend == "inotify").verdict()
                for name, records in by_name.items()}

    def cleanup(self):
        shutil.rmtree(self.top, ignore_errors=True)
