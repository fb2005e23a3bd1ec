"""The watchers under test, as separate processes whose records are stamped as they are read:
fsevents-watch (the plug-in through its entry point) and stress_id_stream (the C functions, with
file ids)."""

import base64
import bisect
import json
import os
import signal
import subprocess
import threading
import time

from judge import Record

# A watcher's stop may walk its tree for the store's snapshot, and a busy machine or a sanitizer
# slows that many times over: a bound, not an expectation.
STOP_BOUND = 120


def now():
    return time.monotonic_ns()


def _arrival(record):
    return record.t


class Observer:
    def __init__(self, argv, env, ready_mark):
        self.records = []  # in the order they came, each stamped as it came
        self._read_up_to = {}  # path -> how many records has() read for it (-1: it found one)
        self.stderr = []
        self._ready = threading.Event()
        self._ready_mark = ready_mark
        self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self._threads = [threading.Thread(target=self._read_out, daemon=True),
                         threading.Thread(target=self._read_err, daemon=True)]
        for t in self._threads:
            t.start()

    def _read_out(self):
        for line in self.proc.stdout:
            record = self.parse(line, now())
            if record is not None:
                self.records.append(record)

    def _read_err(self):
        for line in self.proc.stderr:
            self.stderr.append(line)
            if self._ready_mark in line:
                self._ready.set()

    def wait_started(self, bound=30):
        if not self._ready.wait(bound):
            raise RuntimeError(f"{self.name} did not start: {b''.join(self.stderr)[-2000:]!r}")

    def has(self, path, since=0):
        """Whether a record on `path` came at or after `since`. Asked again and again while a
        watcher catches up, so each call reads only what came since the last one for that path."""
        read = self._read_up_to.get(path)
        if read is None:
            read = bisect.bisect_left(self.records, since, key=_arrival)
        elif read < 0:  # found before
            return True
        records, end = self.records, len(self.records)
        found = any(records[k].path == path for k in range(read, end))
        self._read_up_to[path] = -1 if found else end
        return found

    def last_id(self):
        return max((r.id for r in self.records), default=0)

    def pause(self):
        self.proc.send_signal(signal.SIGSTOP)

    def resume(self):
        self.proc.send_signal(signal.SIGCONT)

    def stop(self, sig=signal.SIGTERM):
        """Stops it; `clean` says whether it exited as that signal asks (status 0 on SIGTERM, or
        killed by SIGKILL)."""
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            self.proc.wait(STOP_BOUND)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        for t in self._threads:
            t.join(10)
        self.clean = self.proc.returncode == (-signal.SIGKILL if sig == signal.SIGKILL else 0)


class FseventsWatch(Observer):
    """Its exit status counts: on SIGTERM it stops its stream and exits 0 (under the sanitizers,
    not 0 when it leaked)."""
    name = "fsevents-watch"

    def __init__(self, watch, root, backend, latency, env, since=None):
        argv = [watch, "--json", "--file-events", "--describe", "--backend", backend, "--latency", str(latency)]
        if since is not None:
            argv += ["--since", str(since)]
        super().__init__(argv + [os.fsdecode(root)], env, b"backend")

    @staticmethod
    def parse(line, t):
        event = json.loads(line)
        path = event.get("path")
        if "pathBytes" in event:
            path = base64.b64decode(event["pathBytes"])
        elif path is not None:
            path = os.fsencode(path)
        return Record(event["id"], event["flags"], path, t)


class IdStream(Observer):
    name = "stress_id_stream"

    def __init__(self, program, root, backend, latency, env):
        super().__init__([program, os.fsdecode(root), str(latency)], {**env, "FSEVENTS_BACKEND": backend}, b"ready")

    @staticmethod
    def parse(line, t):
        event_id, flags, file_id, hex_path = (line.split() + [b""])[:4]
        file_id = int(file_id)
        return Record(int(event_id), int(flags), bytes.fromhex(hex_path.decode()), t,
                      None if file_id < 0 else file_id)
