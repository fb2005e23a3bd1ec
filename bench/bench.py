#!/usr/bin/env python3
"""fsevents-watch beside the watchers people use, on the same workloads, in one run.

Started by bench/run.sh, which installs the peers and builds what is measured. Every tool runs
alone, one after the other, on the same trees; ratios are to the raw inotify floor of this run.
Writes RESULTS.md and results.png into --out, the raw numbers (results.json) into --work.
"""
import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import threading
import sys
import time

sys.dont_write_bytecode = True  # no byte code beside the sources
from stress_section import STRESS_WORKLOADS, stress_section, stress_workload  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


# ---------------------------------------------------------------------------------------------
# The tools, each as a command line and the marks of a reported loss in its output.

class Tool:
    def __init__(self, name, command, loss_mark, phases, note="", overflow_mark=None, env=None, workloads=None):
        self.name = name
        self.command = command        # (root, workload) -> argv
        self.loss_mark = loss_mark    # line -> True when the line reports lost events
        self.phases = phases          # line -> [(file named, {"create", "modify", "remove"} it reports)]
        self.note = note
        self.overflow_mark = overflow_mark or loss_mark  # line -> True when it reports a kernel queue overflow
        self.env = env or {}          # set for the tool's processes
        self.workloads = workloads    # the workloads it runs in; None: all

    def start(self, root, workload):
        return Running(self, self.command(root, workload))

    def runs_in(self, workload):
        return self.workloads is None or workload in self.workloads


class WatchmanTool(Tool):
    """watchman is a server: one private server per run, its events through a subscription."""

    def __init__(self, work):
        super().__init__("watchman", None, lambda line: '"is_fresh_instance":true' in line or "recrawl" in line.lower(),
                         watchman_phases, "server + subscription client; settle 1 ms")
        self.work = work

    def start(self, root, workload):
        with open(os.path.join(root, ".watchmanconfig"), "w") as config:
            config.write('{"settle": 1}')
        state = os.path.join(self.work, "watchman-state")
        shutil.rmtree(state, ignore_errors=True)
        os.makedirs(state)
        sock = os.path.join(state, "sock")
        base = ["watchman", "--sockname=" + sock, "--no-spawn"]
        started = time.monotonic()
        server = subprocess.Popen(["watchman", "--sockname=" + sock, "--statefile=" + os.path.join(state, "state"),
                                   "--logfile=" + os.path.join(state, "log"), "--pidfile=" + os.path.join(state, "pid"),
                                   "--no-save-state", "--foreground"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while not os.path.exists(sock) and server.poll() is None:
            time.sleep(0.005)
        subprocess.run(base + ["watch", root], stdout=subprocess.DEVNULL, check=True)
        # Which change a name stands for only matters to the phases of the churn workloads.
        fields = ["name", "exists", "new"] if workload in ("throughput", "parallel") else ["name"]
        request = json.dumps(["subscribe", root, "bench", {"fields": fields, "expression": ["type", "f"]}])
        run = Running(self, base + ["-j", "-p", "--no-pretty"], stdin_text=request + "\n", started=started)
        run.extra_pids.append(server.pid)
        run.server = server
        return run


# The phases a line reports, per tool, from the words each tool prints for a change.

IN_MODIFY, IN_MOVED_TO, IN_CREATE, IN_DELETE = 0x2, 0x80, 0x100, 0x200


def files_with(line, phases):
    return [(name, phases) for name in FILE_ID.findall(line)] if phases else []


def floor_phases(line):
    path, _, mask = line.rpartition("\t")
    mask = int(mask, 16) if re.fullmatch(r"[0-9a-f]+", mask) else 0
    return files_with(path, {phase for phase, bits in (("create", IN_CREATE | IN_MOVED_TO), ("modify", IN_MODIFY),
                                                      ("remove", IN_DELETE)) if mask & bits})


def named_phases(words, names):
    return {phase for word, phase in names.items() if word in words}


def fsevents_phases(line):
    fields = line.split(" ", 2)
    if len(fields) < 3:
        return []
    return files_with(fields[2], named_phases(fields[1].split(","), {"Created": "create", "Modified": "modify", "Removed": "remove"}))


def inotifywait_phases(line):
    events, _, path = line.partition(" ")
    return files_with(path, named_phases(events.split(","), {"CREATE": "create", "MODIFY": "modify", "DELETE": "remove"}))


def fswatch_phases(line):
    path, *flags = line.split(" ")
    return files_with(path, named_phases(flags, {"Created": "create", "Updated": "modify", "Removed": "remove"}))


def parcel_phases(line):
    kind, _, path = line.partition(" ")
    return files_with(path, named_phases([kind], {"create": "create", "update": "modify", "delete": "remove"}))


def watchman_phases(line):
    """A new name was created, a name that no longer exists removed (both when it came and went since
    the last update), and one that is neither modified; a modification between is not told."""
    try:
        files = json.loads(line).get("files", [])
    except ValueError:
        return []
    found = []
    for entry in files:
        if isinstance(entry, dict):
            new, exists = entry.get("new"), entry.get("exists")
            phases = ({"create"} if new else set()) | ({"remove"} if not exists else set()) | (
                {"modify"} if exists and not new else set())
            found += files_with(entry.get("name", ""), phases)
    return found


FANOTIFY = "fsevents-watch fanotify"


def fanotify_usable(watch, work):
    """Whether fsevents-watch can watch a folder of the work area through fanotify."""
    folder = fresh_folder(os.path.join(work, "fanotify-probe"))
    done = subprocess.run([watch, "--backend", "fanotify", "--timeout", "0.01", folder], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    shutil.rmtree(folder, ignore_errors=True)
    # A watch that started and saw nothing before its timeout ends with status 2.
    return done.returncode in (0, 2)


def make_tools(args):
    latency_now = ["--latency", "0", "--no-defer"]
    batched = ("throughput", "parallel")
    # The event store in the work folder, not in the user's.
    store = {"FSEVENTS_STORE": os.path.join(args.work, "store")}
    tools = [
        Tool("floor", lambda root, w: [args.floor, root], lambda line: line.startswith("OVERFLOW"), floor_phases,
             "raw inotify: one watch per folder, one line per kernel event"),
        Tool("fsevents-watch",
             lambda root, w: [args.watch, "--backend", "inotify", "--file-events"] + ([] if w in batched else latency_now)
             + [root],
             lambda line: "MustScanSubDirs" in line, fsevents_phases,
             "--backend inotify --file-events; --latency 0 --no-defer except throughput and parallel writers (default "
             "latency 0.1 s); event store on",
             overflow_mark=lambda line: "MustScanSubDirs" in line and "KernelDropped" in line, env=store),
        Tool(STORE_OFF,
             lambda root, w: [args.watch, "--backend", "inotify", "--file-events"] + ([] if w in batched else latency_now)
             + [root],
             lambda line: "MustScanSubDirs" in line, fsevents_phases,
             "the same with FSEVENTS_STORE=off (history for the process's life only), in the workloads the store's "
             "targets compare", overflow_mark=lambda line: "MustScanSubDirs" in line and "KernelDropped" in line,
             env={"FSEVENTS_STORE": "off"}, workloads=("throughput", "latency")),
        # Item events are the watcher's default: the same run without the flag must cost the same.
        Tool(DEFAULT_FLAGS,
             lambda root, w: [args.watch, "--backend", "inotify"] + ([] if w in batched else latency_now) + [root],
             lambda line: "MustScanSubDirs" in line, fsevents_phases,
             "the same without --file-events, the watcher's default", env=store, workloads=("throughput", "latency"),
             overflow_mark=lambda line: "MustScanSubDirs" in line and "KernelDropped" in line),
    ]
    if fanotify_usable(args.watch, args.work):
        tools.append(Tool(FANOTIFY,
                          lambda root, w: [args.watch, "--backend", "fanotify", "--file-events"]
                          + ([] if w in batched else latency_now) + [root],
                          lambda line: "MustScanSubDirs" in line, fsevents_phases,
                          "the same with --backend fanotify: one mark per file system, no watch per folder",
                          overflow_mark=lambda line: "MustScanSubDirs" in line and "KernelDropped" in line, env=store))
    else:
        log("fsevents-watch --backend fanotify cannot run here (it needs CAP_SYS_ADMIN); the run leaves it out")
    if shutil.which("inotifywait"):
        tools.append(Tool("inotifywait", lambda root, w: ["inotifywait", "-m", "-r", "-q", "--format", "%e %w%f", root],
                          lambda line: "Q_OVERFLOW" in line, inotifywait_phases, "-m -r"))
    if shutil.which("fswatch"):
        events = ["--event", "Created", "--event", "Updated", "--event", "Removed", "--event", "Renamed", "--event", "Overflow"]
        tools.append(Tool("fswatch", lambda root, w: ["fswatch", "-r", "-x", "--allow-overflow", "-l", "0.001"] + events + [root],
                          lambda line: "Overflow" in line, fswatch_phases, "-r -l 0.001, item events only"))
    if shutil.which("watchman"):
        tools.append(WatchmanTool(args.work))
    if args.parcel_modules and shutil.which("node"):
        tools.append(Tool("@parcel/watcher", lambda root, w: ["node", args.parcel_script, root],
                          lambda line: line.startswith("ERROR"), parcel_phases,
                          "subscribe() with its inotify back end, in a node process"))
    return tools


# ---------------------------------------------------------------------------------------------
# One running watcher: its output lines with their arrival times, its CPU time and memory.

class Running:
    def __init__(self, tool, argv, stdin_text=None, started=None):
        self.tool = tool
        self.lines = []
        self.arrived = threading.Condition()
        self.started = started or time.monotonic()
        env = dict(os.environ)
        env["NODE_PATH"] = ARGS.parcel_modules or ""
        env.update(tool.env)
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE if stdin_text else subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        if stdin_text:
            self.process.stdin.write(stdin_text.encode())
            self.process.stdin.close()
        self.extra_pids = []
        self.server = None
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        # Read as it comes and stamp each read: every line of one read had arrived by then, and a
        # flood of lines (a moved-in tree listed) is not slowed by a wake-up per line.
        fd, rest = self.process.stdout.fileno(), b""
        while True:
            chunk = os.read(fd, 1 << 16)
            if not chunk:
                return
            at = time.monotonic()
            *complete, rest = (rest + chunk).split(b"\n")
            if complete:
                with self.arrived:
                    self.lines.extend((at, raw.decode("utf-8", "replace")) for raw in complete)
                    self.arrived.notify_all()

    def pids(self):
        return [self.process.pid] + self.extra_pids

    def watcher_pid(self):
        """The process that holds the inotify queue."""
        return self.extra_pids[0] if self.server else self.process.pid

    def cpu_seconds(self):
        total = 0
        for pid in self.pids():
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        return total / CLOCK_TICKS

    def peak_rss_mib(self):
        total = 0
        for pid in self.pids():
            with open(f"/proc/{pid}/status") as status:
                for line in status:
                    if line.startswith("VmHWM:"):
                        total += int(line.split()[1])
        return total / 1024

    def wait_line(self, matches, start, bound):
        """The first line from index `start` on for which matches(line) holds: (index, time), or None."""
        deadline = time.monotonic() + bound
        index = start
        with self.arrived:
            while True:
                while index < len(self.lines):
                    if matches(self.lines[index][1]):
                        return index, self.lines[index][0]
                    index += 1
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.arrived.wait(left)

    def wait_quiet(self, quiet, bound):
        """Until, for `quiet` seconds from now on, no line came and the tool took at most a tenth of
        a CPU: a tool still working through a flood (watchman crawling again) may say nothing for a
        while, and one that polls (fswatch every millisecond) is never quite idle."""
        deadline = time.monotonic() + bound
        since, lines, cpu = time.monotonic(), len(self.lines), self.cpu_seconds()
        while time.monotonic() < deadline and time.monotonic() - since < quiet:
            time.sleep(0.05)
            now_lines, now_cpu = len(self.lines), self.cpu_seconds()
            if now_lines != lines or now_cpu - cpu > 0.02 + 0.1 * (time.monotonic() - since):
                since, lines, cpu = time.monotonic(), now_lines, now_cpu
        return self.lines[-1][0] if self.lines else None

    def stop(self):
        for process in [self.process] + ([self.server] if self.server else []):
            if process.poll() is None:
                process.send_signal(signal.SIGINT)
        for process in [self.process] + ([self.server] if self.server else []):
            try:
                process.wait(60)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


# ---------------------------------------------------------------------------------------------
# Helpers shared by the workloads.

def write_file(path):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    os.write(fd, b"x")
    os.close(fd)


RUN_NUMBER = [0]


def wait_ready(run, probe_folders, bound):
    """Seconds from start until a file written in each probe folder was reported, or None."""
    RUN_NUMBER[0] += 1
    tag = f"zprobe{RUN_NUMBER[0]}x"
    pattern = re.compile(tag + r"(\d+)-")
    pending = set(range(len(probe_folders)))
    deadline = time.monotonic() + bound
    index, attempt, ready_at = 0, 0, None
    while pending and time.monotonic() < deadline:
        for k in pending:
            write_file(os.path.join(probe_folders[k], f"{tag}{k}-{attempt}"))
        attempt += 1
        step_end = time.monotonic() + 0.02
        while pending and time.monotonic() < step_end:
            found = run.wait_line(lambda line: tag in line, index, max(0.0, step_end - time.monotonic()))
            if not found:
                break
            index, at = found
            for k in pattern.findall(run.lines[index][1]):
                if int(k) in pending:
                    pending.discard(int(k))
                    ready_at = at
            index += 1
    return None if pending else ready_at - run.started


def fresh_folder(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))] if ordered else None


def log(text):
    print(time.strftime("%H:%M:%S"), text, flush=True)


# ---------------------------------------------------------------------------------------------
# Workloads.

def make_tree(root, folders):
    """`folders` folders: tops of 99 subfolders each. Returns ten probe folders spread over it."""
    fresh_folder(root)
    tops = max(1, folders // 100)
    leaves = []
    for t in range(tops):
        for leaf in range(99):
            path = os.path.join(root, f"t{t:03d}", f"d{leaf:02d}")
            os.makedirs(path)
            leaves.append(path)
    return [leaves[i * (len(leaves) - 1) // 9] for i in range(10)]


def setup_workload(tools, sizes, runs):
    results = {}
    for size in sizes:
        root = os.path.join(ARGS.work, f"tree-{size}")
        probes = make_tree(root, size)
        for tool in tools:
            ready, memory = [], []
            for _ in range(runs):
                run = tool.start(root, "setup")
                seconds = wait_ready(run, probes, 120)
                ready.append(seconds)
                memory.append(run.peak_rss_mib())
                run.stop()
            results.setdefault(tool.name, {})[size] = {"ready_s": median(ready), "peak_mib": median(memory),
                                                        "failed": sum(r is None for r in ready)}
            log(f"setup {size} {tool.name}: {results[tool.name][size]}")
        shutil.rmtree(root, ignore_errors=True)
    return results


FILE_ID = re.compile(r"(?:^|[/\"\s])s\d+/f(\d+)\b")


PHASES = ("create", "modify", "remove")


def churn_sample(tool, workload, files, writers, r):
    """`writers` processes at once share `files` files over 100 folders: each creates its part,
    then modifies it, then removes it. What the tool reported, or None if it never got ready."""
    spread = 100
    root = fresh_folder(os.path.join(ARGS.work, f"{workload}-{files}-{r}"))
    for s in range(spread):
        os.makedirs(os.path.join(root, f"s{s}"))
    run = tool.start(root, workload)
    if wait_ready(run, [root, os.path.join(root, f"s{spread - 1}")], 60) is None:
        run.stop()
        return None
    first = len(run.lines)
    cpu_before = run.cpu_seconds()
    began = time.monotonic()
    parts = [subprocess.Popen([ARGS.writer, "churn-range", root, str(k * files // writers), str((k + 1) * files // writers),
                               str(spread)]) for k in range(writers)]
    if any(part.wait() != 0 for part in parts):
        raise RuntimeError(f"a writer of the {workload} workload failed")
    run.wait_quiet(1.0, 300)
    cpu = run.cpu_seconds() - cpu_before
    seen, phases, events, last, losses = set(), {phase: set() for phase in PHASES}, 0, None, []
    for at, line in run.lines[first:]:
        ids = FILE_ID.findall(line)
        if ids:
            events += len(ids)
            seen.update(ids)
            last = at
        for name, said in tool.phases(line):
            for phase in said:
                phases[phase].add(name)
        if tool.loss_mark(line):
            losses.append(line)
    run.stop()
    shutil.rmtree(root, ignore_errors=True)
    return {"files_seen": len(seen), "events": events, "phases_seen": {phase: len(phases[phase]) for phase in PHASES},
            "cpu_s": cpu, "last_s": (last - began) if last else None, "losses": losses}


def churn_summary(samples, files):
    good = [s for s in samples if s]
    return {"files_expected": files, "events_expected": 3 * files, "runs": len(good),
            "files_seen": median([s["files_seen"] for s in good]),
            "files_seen_min": min((s["files_seen"] for s in good), default=None),
            "phases_seen_min": {phase: min((s["phases_seen"][phase] for s in good), default=None) for phase in PHASES},
            "events": median([s["events"] for s in good]), "cpu_s": median([s["cpu_s"] for s in good]),
            "last_s": median([s["last_s"] for s in good]), "loss_reported_runs": sum(bool(s["losses"]) for s in good),
            "loss_example": next((s["losses"][0] for s in good if s["losses"]), None)}


def throughput_workload(tools, sizes, runs):
    results = {}
    for size in sizes:
        for tool in tools:
            samples = [churn_sample(tool, "throughput", size, 1, r) for r in range(runs)]
            results.setdefault(tool.name, {})[size] = churn_summary(samples, size)
            log(f"throughput {size} {tool.name}: {results[tool.name][size]}")
    return results


def parallel_workload(tools, files, writers, runs):
    results = {}
    for tool in tools:
        results[tool.name] = churn_summary([churn_sample(tool, "parallel", files, writers, r) for r in range(runs)], files)
        log(f"parallel {tool.name}: {results[tool.name]}")
    return results


def latency_workload(tools, trials):
    results = {}
    for tool in tools:
        root = fresh_folder(os.path.join(ARGS.work, "latency"))
        run = tool.start(root, "latency")
        samples, lost = [], 0
        if wait_ready(run, [root], 60) is not None:
            for i in range(trials):
                name = f"lat{i}x"
                index = len(run.lines)
                began = time.monotonic()
                write_file(os.path.join(root, name))
                found = run.wait_line(lambda line: name in line, index, 5)
                if found:
                    samples.append(found[1] - began)
                else:
                    lost += 1
                time.sleep(0.01)  # bench pacing: lets batching tools close the batch before the next write
        run.stop()
        results[tool.name] = {"median_ms": median(samples) * 1000 if samples else None,
                              "p99_ms": percentile(samples, 0.99) * 1000 if samples else None,
                              "trials": trials, "lost": lost}
        log(f"latency {tool.name}: {results[tool.name]}")
    return results


def race_workload(tools, trials, files):
    results = {}
    for tool in tools:
        root = fresh_folder(os.path.join(ARGS.work, "race"))
        run = tool.start(root, "race")
        counts = []
        if wait_ready(run, [root], 60) is not None:
            for k in range(trials):
                first = len(run.lines)
                subprocess.run([ARGS.writer, "race", os.path.join(root, f"race{k}"), str(files)], check=True)
                run.wait_quiet(1.0, 60)
                pattern = re.compile(rf"(?<![0-9])race{k}/x((?:/y(?:/z)?)?)/r(\d+)\b")
                counts.append(len({m for _, line in run.lines[first:] for m in pattern.findall(line)}))
        run.stop()
        results[tool.name] = {"expected": 3 * files, "min": min(counts) if counts else None,
                              "median": median(counts), "trials": trials}
        log(f"race {tool.name}: {results[tool.name]}")
    return results


def overflow_workload(tools, runs, files):
    results = {}
    for tool in tools:
        marked, seen_counts = 0, []
        for r in range(runs):
            root = fresh_folder(os.path.join(ARGS.work, f"overflow-{r}"))
            os.makedirs(os.path.join(root, "d", "s0"))
            run = tool.start(root, "overflow")
            if wait_ready(run, [root], 60) is None:
                run.stop()
                continue
            first = len(run.lines)
            os.kill(run.watcher_pid(), signal.SIGSTOP)
            # Into a folder already watched, so that every change must pass the kernel queue.
            subprocess.run([ARGS.writer, "create", os.path.join(root, "d"), str(files)], check=True)
            os.kill(run.watcher_pid(), signal.SIGCONT)
            run.wait_quiet(1.5, 120)
            lines = [line for _, line in run.lines[first:]]
            marked += any(tool.overflow_mark(line) for line in lines)
            seen_counts.append(len({m for line in lines for m in FILE_ID.findall(line)}))
            run.stop()
            shutil.rmtree(root, ignore_errors=True)
        results[tool.name] = {"runs": runs, "loss_reported_runs": marked, "files": files,
                              "files_seen_median": median(seen_counts)}
        log(f"overflow {tool.name}: {results[tool.name]}")
    return results


MOVED_FILE = re.compile(r"(?:^|[/\"\s])mv/t\d+(?:/d\d\d)?/m(\d+)\b")


def movein_workload(tools, runs, folders, files, train):
    """A tree made outside the root is moved in with one rename; at once a file is written elsewhere
    in the root, then one every 25 ms: how long each waits for its record while the tree is taken in."""
    results = {}
    stage = fresh_folder(os.path.join(ARGS.work, "movein-stage"))
    outside = os.path.join(stage, "mv")
    subprocess.run([ARGS.writer, "tree", outside, str(folders), str(files)], check=True)
    for tool in tools:
        first_ms, worst_ms, moved_seen, lost = [], [], [], 0
        for r in range(runs):
            root = fresh_folder(os.path.join(ARGS.work, "movein-root"))
            elsewhere = os.path.join(root, "elsewhere")
            os.makedirs(elsewhere)
            run = tool.start(root, "movein")
            if wait_ready(run, [root, elsewhere], 60) is None:
                run.stop()
                continue
            first = len(run.lines)
            inside = os.path.join(root, "mv")
            os.rename(outside, inside)
            written = []
            for k in range(train):
                written.append(time.monotonic())
                write_file(os.path.join(elsewhere, f"moveinmark{r}x{k}y"))
                time.sleep(max(0.0, written[0] + 0.025 * (k + 1) - time.monotonic()))
            # The lines carry the time they arrived; they are looked at only once all are in, so
            # that looking takes nothing from the reading.
            marks = re.compile(rf"moveinmark{r}x(\d+)y")
            deadline, arrived = time.monotonic() + 60, {}
            while len(arrived) < train and time.monotonic() < deadline:
                run.wait_quiet(1.0, 60)
                for at, line in run.lines[first:]:
                    for k in marks.findall(line):
                        arrived.setdefault(int(k), at)
            waits = [(arrived[k] - at) * 1000 for k, at in enumerate(written) if k in arrived]
            lost += train - len(waits)
            moved_seen.append(len({m for _, line in run.lines[first:] for m in MOVED_FILE.findall(line)}))
            run.stop()
            os.rename(inside, outside)
            shutil.rmtree(root, ignore_errors=True)
            if len(waits) == train:
                first_ms.append(waits[0])
                worst_ms.append(max(waits))
        results[tool.name] = {"folders": folders, "files": files, "runs": len(first_ms), "lost": lost,
                              "first_ms_median": median(first_ms), "first_ms_max": max(first_ms, default=None),
                              "train_worst_ms_median": median(worst_ms), "moved_files_seen_median": median(moved_seen)}
        log(f"movein {tool.name}: {results[tool.name]}")
    shutil.rmtree(stage, ignore_errors=True)
    return results


def outside_workload(tools, runs, files):
    """A writer churns `files` files in a folder beside the watched one, on the same file system, then
    the same files inside it: what reached the watcher from outside, and what each cost it."""
    results = {}
    spread = 100
    for tool in tools:
        if tool.name not in ("floor", "fsevents-watch", FANOTIFY):
            continue
        samples = []
        for r in range(runs):
            root = fresh_folder(os.path.join(ARGS.work, "outside-root"))
            beside = fresh_folder(os.path.join(ARGS.work, "outside-beside"))
            run = tool.start(root, "outside")
            if wait_ready(run, [root], 60) is None:
                run.stop()
                continue
            sample = {}
            for place, folder in (("outside", beside), ("inside", root)):
                first, cpu_before = len(run.lines), run.cpu_seconds()
                subprocess.run([ARGS.writer, "churn", folder, str(files), str(spread)], check=True)
                run.wait_quiet(1.0, 300)
                sample[place + "_cpu_s"] = run.cpu_seconds() - cpu_before
                sample[place + "_lines"] = len(run.lines) - first
                sample[place + "_files_seen"] = len({m for _, line in run.lines[first:] for m in FILE_ID.findall(line)})
            run.stop()
            shutil.rmtree(root, ignore_errors=True)
            shutil.rmtree(beside, ignore_errors=True)
            samples.append(sample)
        results[tool.name] = {key: median([s[key] for s in samples]) for key in samples[0]} if samples else {}
        results[tool.name].update({"files": files, "runs": len(samples),
                                   "outside_lines_max": max((s["outside_lines"] for s in samples), default=None)})
        log(f"outside {tool.name}: {results[tool.name]}")
    return results


STORE_MEASURES = {
    "record": (r"record (\d+) changes: (\d+) changes/s written \(([\d.]+) s\); handing them over: (\d+) ns",
               ("changes", "changes_per_s", "write_s", "hand_over_ns")),
    "plan": (r"replay plan of (\d+) stored events: ([\d.]+) s", ("events", "plan_s")),
    "replay": (r"a stream replaying them: (\d+) events delivered, then HistoryDone, ([\d.]+) s",
               ("delivered", "replay_s")),
    "snapshot": (r"snapshot of (\d+) folders: ([\d.]+) s \(walk alone ([\d.]+) s\); inotify watching the same tree: "
                 r"([\d.]+) s", ("folders", "snapshot_s", "walk_s", "watch_s")),
    "stream": (r"Start \(watching\) ([\d.]+) s; Stop, Invalidate, Release \(the snapshot\) ([\d.]+) s",
               ("start_s", "stop_s")),
}


def store_workload(runs):
    """The event store's own costs (bench/store_bench.cpp), medians of `runs` processes."""
    samples = {}
    for _ in range(runs):
        work = fresh_folder(os.path.join(ARGS.work, "store-bench"))
        # Its stream watches through inotify, whose set-up is the time the snapshot is held to.
        output = subprocess.run([ARGS.store_bench, work], capture_output=True, text=True, check=True, timeout=900,
                                env=dict(os.environ, FSEVENTS_BACKEND="inotify")).stdout
        for pattern, names in STORE_MEASURES.values():
            found = re.search(pattern, output)
            if not found:
                raise RuntimeError(f"store_bench printed no line for {names[0]}: {output}")
            for name, value in zip(names, found.groups()):
                samples.setdefault(name, []).append(float(value))
    results = {name: statistics.median(values) for name, values in samples.items()}
    log(f"store: {results}")
    return results


def control_workload(floor, runs, folders, rounds):
    """Two streams in one process (bench/control_cost.cpp): a one-folder stream's start and
    invalidation while another watches `folders` folders, against that other stream's own start."""
    tree = os.path.realpath(os.path.join(ARGS.work, "control-tree"))
    probes = make_tree(tree, folders)
    empty = os.path.realpath(fresh_folder(os.path.join(ARGS.work, "control-empty")))
    samples = {}
    for _ in range(runs):
        output = subprocess.run([ARGS.control, str(rounds), empty, tree] + probes, capture_output=True,
                                text=True, check=True, timeout=600,
                                env=dict(os.environ, FSEVENTS_BACKEND="inotify")).stdout
        for line in output.splitlines():
            name, *values = line.split()
            samples.setdefault(name, []).extend(float(v) for v in values)
    # The floor on the same tree, for scale: the time a bare watcher needs to be ready on it.
    ready = []
    for _ in range(runs):
        run = floor.start(tree, "control")
        ready.append(wait_ready(run, probes, 120))
        run.stop()
    shutil.rmtree(tree, ignore_errors=True)
    result = {name: median(values) for name, values in samples.items()}
    result.update({"b_start_ms_max": max(samples.get("b_start_ms", []), default=None),
                   "b_invalidate_ms_max": max(samples.get("b_invalidate_ms", []), default=None),
                   "floor_ready_ms": median(ready) * 1000 if median(ready) else None,
                   "folders": folders, "runs": runs, "rounds": rounds})
    a_start = result.get("a_start_ms")
    for name in ("b_start_ms", "b_invalidate_ms"):
        result[name.replace("_ms", "_pct")] = 100 * result[name] / a_start if a_start and name in result else None
    log(f"control: {result}")
    return result


# ---------------------------------------------------------------------------------------------
# Instructions per event under callgrind, counted only while the workload runs.

def callgrind_inclusive(out_file, names):
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", out_file],
                          capture_output=True, text=True).stdout
    totals = {}
    for line in text.splitlines():
        match = re.match(r"\s*([\d,]+)\s", line)
        if not match:
            continue
        count = int(match.group(1).replace(",", ""))
        if "PROGRAM TOTALS" in line:
            totals["total"] = count
        for key, name in names.items():
            if name in line and key not in totals:
                totals[key] = count
    return totals


def callgrind_workload(files):
    results = {}
    # Only what runs inside the named function is counted: the floor's handling of one read, and
    # the plug-in's stream callback, with the program's Callback handler inside it counted apart.
    cases = [("floor", [ARGS.floor], "*handleBatch*", {}),
             ("fsevents-watch", [ARGS.watch, "--backend", "inotify", "--file-events", "--latency", "0.05"],
              "FSEventsTQW_Callback(*",
              {"handler": "printTo(", "unlock": "REALUnlockString("})]
    for name, argv, collected, functions in cases:
        root = fresh_folder(os.path.join(ARGS.work, "callgrind"))
        for s in range(10):
            os.makedirs(os.path.join(root, f"s{s}"))
        out_file = os.path.join(ARGS.work, f"callgrind.{name}.out")
        run = Running(Tool(name, None, None, None, env={"FSEVENTS_STORE": os.path.join(ARGS.work, "store")}),
                      ["valgrind", "--tool=callgrind", "--toggle-collect=" + collected,
                       "--callgrind-out-file=" + out_file] + argv + [root])
        if wait_ready(run, [root], 300) is None:
            run.stop()
            continue
        first = len(run.lines)
        subprocess.run([ARGS.writer, "churn", root, str(files), "10"], check=True)
        run.wait_quiet(3.0, 300)
        # Probes are records too, and their instructions are counted with the others.
        records = sum(1 for _, line in run.lines if FILE_ID.search(line) or "zprobe" in line)
        run.stop()
        counts = callgrind_inclusive(out_file, functions)
        entry = {"records": records, "ir_per_record": counts.get("total", 0) / max(records, 1)}
        if "handler" in functions:
            entry["handler_ir_per_record"] = counts.get("handler", 0) / max(records, 1)
            entry["unlock_ir_per_record"] = counts.get("unlock", 0) / max(records, 1)
            entry["plugin_path_ir_per_record"] = entry["ir_per_record"] - entry["handler_ir_per_record"]
        results[name] = entry
        log(f"callgrind {name}: {entry}")
    return results


# ---------------------------------------------------------------------------------------------
# The report: a section for each workload that ran, then the targets.

def ratio(value, floor):
    return value / floor if value is not None and floor else None


def fmt(value, digits=2):
    if value is None:
        return "—"
    if isinstance(value, float):
        return f"{value:.{digits}f}"
    return str(value)


def percent(part, whole):
    return 100 * part / whole if part is not None and whole else None


def setup_section(setup, names):
    md = ["## Set-up: time until the tree is watched, and peak memory", "",
          "Ready = until a file written in each of ten folders spread over the tree has been reported. "
          "Memory = the whole process's peak resident set (all processes of a server tool).", "",
          "| tool | " + " | ".join(f"{s:,} folders: ready s (×floor) | peak MiB (×floor)" for s in ARGS.sizes) + " |",
          "|---|" + "---|---|" * len(ARGS.sizes)]
    for n in names:
        cells = []
        for s in ARGS.sizes:
            e, f = setup[n][s], setup["floor"][s]
            cells.append(f"{fmt(e['ready_s'], 3)} ({fmt(ratio(e['ready_s'], f['ready_s']))})")
            cells.append(f"{fmt(e['peak_mib'], 1)} ({fmt(ratio(e['peak_mib'], f['peak_mib']))})")
        md.append(f"| {n} | " + " | ".join(cells) + " |")
    return md


def throughput_section(tp, names):
    md = ["## Throughput: files created, modified and removed by one writer process", "",
          "Files seen = distinct files named in the output (all should be); events = records naming a file "
          "(the writer made 3 changes per file; coalescing tools merge them); phases = " + PHASES_TOLD + "; "
          "time = writer start to the last record.", "",
          "| tool | files | files seen (min) | events / made | created / modified / removed % | time to last s | "
          "CPU s (×floor) | loss reported |", "|---|---|---|---|---|---|---|---|"]
    for s in ARGS.files:
        for n in names:
            e, f = tp[n][s], tp["floor"][s]
            md.append(f"| {n} | {s:,} | {fmt(e['files_seen'])} ({fmt(e['files_seen_min'])}) | {fmt(e['events'])} / {3 * s:,} | "
                      f"{phase_percents(e)} | {fmt(e['last_s'])} | {fmt(e['cpu_s'])} ({fmt(ratio(e['cpu_s'], f['cpu_s']))}) | "
                      f"{e['loss_reported_runs']} of {e['runs']} runs |")
    return md


PHASES_TOLD = ("per phase, the files whose records say that change (a merged record counts for each change it names, "
               "as `Created,Modified,Removed`), worst run")


def phase_percents(entry):
    return " / ".join(fmt(percent(entry["phases_seen_min"][phase], entry["files_expected"]), 1) for phase in PHASES)


def parallel_section(par, names):
    files, writers = ARGS.parallel_files, ARGS.writers
    md = [f"## Parallel writers: {writers} processes at once create, modify and remove {files:,} files, "
          f"{files // writers:,} each, in the same 100 folders", "",
          f"Phases = {PHASES_TOLD}; loss = a record that tells the client to rescan (the first one is shown, less "
          "its id and path).", "",
          "| tool | created / modified / removed % | time to last s | CPU s (×floor) | loss reported | a loss record |",
          "|---|---|---|---|---|---|"]
    for n in names:
        e = par[n]
        example = f"`{loss_words(e['loss_example'])}`" if e["loss_example"] else ""
        md.append(f"| {n} | {phase_percents(e)} | {fmt(e['last_s'])} | {fmt(e['cpu_s'])} "
                  f"({fmt(ratio(e['cpu_s'], par['floor']['cpu_s']))}) | {e['loss_reported_runs']} of {e['runs']} runs | {example} |")
    return md


def loss_words(line):
    """What a loss record says, without the long parts: ids, paths, lists of names."""
    if line.startswith("{"):
        return "recrawl" if "recrawl" in line.lower() else '"is_fresh_instance":true'
    return " ".join(w for w in line.split() if not w.isdigit() and not w.startswith("/"))[:60]


def latency_section(lat, names):
    md = [f"## Latency: one write to its record, {ARGS.trials} trials at the lowest latency setting", "",
          "| tool | median ms (×floor) | p99 ms | lost |", "|---|---|---|---|"]
    for n in names:
        e = lat[n]
        md.append(f"| {n} | {fmt(e['median_ms'])} ({fmt(ratio(e['median_ms'], lat['floor']['median_ms']))}) | "
                  f"{fmt(e['p99_ms'])} | {e['lost']} |")
    return md


def movein_section(mv, names):
    md = [f"## A change elsewhere while {ARGS.movein_files:,} files in {ARGS.movein_folders:,} folders are moved in", "",
          "The tree is made outside the watched folder and moved in with one rename; at once a file is written in "
          f"another folder of the watched one, then one every 25 ms ({ARGS.movein_train} in all). Wait = from a write "
          "to its record; moved-in files = those of the tree that were reported (a watcher that lists a moved-in "
          "folder reports what it finds).", "",
          "| tool | wait for the first write, ms: median (×floor) | worst run | worst wait of any write, ms (median run) | "
          "moved-in files reported | lost |", "|---|---|---|---|---|---|"]
    for n in names:
        e = mv[n]
        md.append(f"| {n} | {fmt(e['first_ms_median'])} ({fmt(ratio(e['first_ms_median'], mv['floor']['first_ms_median']))}) | "
                  f"{fmt(e['first_ms_max'])} | {fmt(e['train_worst_ms_median'])} | {fmt(e['moved_files_seen_median'])} | {e['lost']} |")
    return md


def control_section(c, names):
    return [f"## Control calls beside a large stream: one process, stream A on {c['folders']:,} folders, stream B on "
            "one empty folder elsewhere", "",
            f"bench/control_cost.cpp, a plain client of the C functions; {c['runs']} processes, {c['rounds']} rounds "
            "of B in each; medians (worst in brackets). A is ready once a file written in each of ten folders spread "
            "over its tree has been reported.", "",
            "| A: start ms | A: ready ms | floor: ready on the same tree, ms | B: start ms | B: stop + invalidate + release ms "
            "| B start, % of A start | B invalidation, % of A start | A: stop + invalidate + release ms |",
            "|---|---|---|---|---|---|---|---|",
            f"| {fmt(c.get('a_start_ms'))} | {fmt(c.get('a_ready_ms'))} | {fmt(c['floor_ready_ms'])} | "
            f"{fmt(c.get('b_start_ms'), 3)} ({fmt(c['b_start_ms_max'], 3)}) | "
            f"{fmt(c.get('b_invalidate_ms'), 3)} ({fmt(c['b_invalidate_ms_max'], 3)}) | {fmt(c['b_start_pct'])} | "
            f"{fmt(c['b_invalidate_pct'])} | {fmt(c.get('a_invalidate_ms'))} |"]


def store_section(st, names):
    return ["## The event store: bench/store_bench.cpp, a store of its own; medians of "
            f"{ARGS.runs} processes", "",
            "| records written per s | hand-over on the service thread, ns per change | replay plan of "
            f"{int(st['events']):,} stored events, s | a stream given them until HistoryDone, s | snapshot of "
            f"{int(st['folders']):,} folders, s (walk alone) | inotify watching that tree, s | a stream's Start on it, s | "
            "its Stop + invalidate + release (the snapshot), s |",
            "|---|---|---|---|---|---|---|---|",
            f"| {int(st['changes_per_s']):,} | {fmt(st['hand_over_ns'], 0)} | {fmt(st['plan_s'], 3)} | {fmt(st['replay_s'], 3)} | "
            f"{fmt(st['snapshot_s'], 3)} ({fmt(st['walk_s'], 3)}) | {fmt(st['watch_s'], 3)} | {fmt(st['start_s'], 3)} | "
            f"{fmt(st['stop_s'], 3)} |"]


def race_section(race, names):
    md = [f"## The new-folder race: `mkdir -p x/y/z`, then at once {ARGS.race_files} files in each of x, y and z", "",
          "| tool | files reported, worst run | median | of |", "|---|---|---|---|"]
    for n in names:
        e = race[n]
        md.append(f"| {n} | {fmt(e['min'])} | {fmt(e['median'])} | {e['expected']} |")
    return md


def overflow_section(ovf, names):
    md = [f"## Kernel queue overflow: watcher stopped (SIGSTOP) while {ARGS.overflow_files:,} files are made, then resumed", "",
          "| tool | runs with the loss reported | files seen afterwards (median) |", "|---|---|---|"]
    for n in names:
        e = ovf[n]
        md.append(f"| {n} | {e['loss_reported_runs']} of {e['runs']} | {fmt(e['files_seen_median'])} |")
    return md


def outside_section(out, names):
    md = [f"## Changes outside every root: a writer churns {ARGS.outside_files:,} files (create, modify, remove) in a folder "
          "beside the watched one on the same file system, then the same inside it", "",
          "A file-system mark sees every change on the file system; the watcher must drop those outside its roots "
          "cheaply. Lines = records printed while the writer worked.", "",
          "| tool | outside: lines (worst run) | outside: CPU s | inside: files seen | inside: CPU s | outside / inside CPU |",
          "|---|---|---|---|---|---|"]
    for n in names:
        e = out.get(n)
        if not e:
            continue
        md.append(f"| {n} | {fmt(e.get('outside_lines_max'))} | {fmt(e.get('outside_cpu_s'))} | "
                  f"{fmt(e.get('inside_files_seen'))} | {fmt(e.get('inside_cpu_s'))} | "
                  f"{fmt(ratio(e.get('outside_cpu_s'), e.get('inside_cpu_s')))} |")
    return md


def callgrind_section(cg, names):
    md = [f"## Instructions per record under callgrind ({ARGS.callgrind_files:,} files churned, workload only)", ""]
    if "fsevents-watch" not in cg or "floor" not in cg:
        return md + ["callgrind could not be run."]
    w, f = cg["fsevents-watch"], cg["floor"]
    return md + ["| | records | Ir per record | what is counted |", "|---|---|---|---|",
                 f"| floor | {f['records']} | {f['ir_per_record']:,.0f} | handling each read: parse, path, print |",
                 f"| fsevents-watch | {w['records']} | {w['ir_per_record']:,.0f} | FSEventsTQW_Callback, with the program's handler |",
                 f"| fsevents-watch, plug-in path | | **{w['plugin_path_ir_per_record']:,.0f}** | the callback less the handler "
                 f"({w['handler_ir_per_record']:,.0f}): handler look-up, path conversion, host string; of it "
                 f"{w['unlock_ir_per_record']:,.0f} in REALUnlockString (the host runtime stand-in's release) |"]


SECTIONS = {"setup": setup_section, "throughput": throughput_section, "parallel": parallel_section,
            "latency": latency_section, "movein": movein_section, "control": control_section, "race": race_section,
            "overflow": overflow_section, "outside": outside_section, "store": store_section,
            "callgrind": callgrind_section, "stress": lambda results, _: stress_section(results, ARGS.stress_seconds)}


def write_report(results, tools, out):
    names = [t.name for t in tools]
    md = ["# Benchmark results", "",
          f"Run at {results['date']} on {results['machine']}; every tool alone, one after the other, on the same "
          "workloads; medians; ratios are to the raw inotify floor of this run (lower is better).", ""]
    if ARGS.only:
        md += [f"Only these workloads ran: {', '.join(ARGS.only)}.", ""]
    md += ["Tools: " + "; ".join(f"**{t.name}** ({t.note})" for t in tools if t.note) + ".", ""]
    for workload, section in SECTIONS.items():
        if workload in results:
            ran = [t.name for t in tools if t.runs_in(workload)]
            md += section(results[workload], ran) + [""]
    md += ["## Against the targets (fsevents-watch, in the same run as the floor)", "", "| target | measured | met |",
           "|---|---|---|"]
    for label, shown, met in targets(results):
        md.append(f"| {label} | {shown} | {'—' if met is None else 'yes' if met else '**no**'} |")
    if FANOTIFY in names:
        md += ["", f"## Against the targets ({FANOTIFY}, in the same run as the floor)", "", "| target | measured | met |",
               "|---|---|---|"]
        for label, shown, met in fanotify_targets(results):
            md.append(f"| {label} | {shown} | {'—' if met is None else 'yes' if met else '**no**'} |")
    md += ["", "![results](results.png)", ""]
    with open(os.path.join(out, "RESULTS.md"), "w") as report:
        report.write("\n".join(md))


def target(label, value, limit, shown=None):
    """A row of the targets: what was measured, and whether it is within the limit (None: not run)."""
    return label, shown if shown is not None and value is not None else fmt(value), None if value is None else limit(value)


def targets(results):
    """The targets of the events service, in the order they are set; a workload that did not run leaves its rows open."""
    w, f = "fsevents-watch", "floor"
    rows = []
    c = results.get("control")
    folders = f"{c['folders']:,}" if c else f"{ARGS.control_folders:,}"
    rows.append(target(f"start of a one-folder stream while another watches {folders} folders, % of that stream's own start, "
                       "at most 5%", c and c["b_start_pct"], lambda v: v <= 5, c and f"{fmt(c['b_start_pct'])}%"))
    rows.append(target("stop + invalidate of that stream, % of the other's start, at most 5%",
                       c and c["b_invalidate_pct"], lambda v: v <= 5, c and f"{fmt(c['b_invalidate_pct'])}%"))
    lat = results.get("latency")
    rows.append(target("latency median within 1.5× the floor", lat and ratio(lat[w]["median_ms"], lat[f]["median_ms"]),
                       lambda v: v <= 1.5))
    rows.append(target("latency p99 within 2 ms", lat and lat[w]["p99_ms"], lambda v: v <= 2, lat and f"{fmt(lat[w]['p99_ms'])} ms"))
    par = results.get("parallel")
    writers = f"{ARGS.writers} writers × {ARGS.parallel_files:,} files"
    phases = par and [percent(par[w]["phases_seen_min"][p], par[w]["files_expected"]) for p in PHASES]
    rows.append(target(f"{writers}: created / modified / removed all reported (worst run)",
                       phases, lambda v: all(p == 100 for p in v), phases and " / ".join(f"{fmt(p, 1)}%" for p in phases)))
    rows.append(target(f"{writers}: no loss flag", par and par[w]["loss_reported_runs"], lambda v: v == 0,
                       par and f"flagged in {par[w]['loss_reported_runs']} of {par[w]['runs']} runs"))
    rows.append(target(f"{writers}: CPU within 1.5× the floor", par and ratio(par[w]["cpu_s"], par[f]["cpu_s"]),
                       lambda v: v <= 1.5))
    mv = results.get("movein")
    rows.append(target(f"a change elsewhere while {ARGS.movein_files:,} files are moved in: reported within 50 ms (worst run)",
                       mv and mv[w]["first_ms_max"], lambda v: v <= 50, mv and f"{fmt(mv[w]['first_ms_max'])} ms"))
    setup = results.get("setup")
    big = max(ARGS.sizes)
    rows.append(target(f"peak memory on {big:,} folders (whole process) within 2× the floor",
                       setup and ratio(setup[w][big]["peak_mib"], setup[f][big]["peak_mib"]), lambda v: v <= 2))
    rows.append(target(f"ready on {big:,} folders within 1.3× the floor",
                       setup and ratio(setup[w][big]["ready_s"], setup[f][big]["ready_s"]), lambda v: v <= 1.3))
    tp = results.get("throughput")
    many = max(ARGS.files)
    rows.append(target(f"CPU for {many:,} files within 1.0× the floor", tp and ratio(tp[w][many]["cpu_s"], tp[f][many]["cpu_s"]),
                       lambda v: v <= 1.0))
    rows.append(target(f"{many:,} files all reported (worst run)", tp and tp[w][many]["files_seen_min"], lambda v: v == many))
    race = results.get("race")
    rows.append(target("every file of the new-folder race (worst run)", race and race[w]["min"],
                       lambda v: v == race[w]["expected"]))
    ovf = results.get("overflow")
    rows.append(target("overflow: MustScanSubDirs + KernelDropped in every run", ovf and ovf[w]["loss_reported_runs"],
                       lambda v: v == ovf[w]["runs"], ovf and f"{ovf[w]['loss_reported_runs']} of {ovf[w]['runs']} runs"))
    off = STORE_OFF
    rows.append(target(f"CPU for {many:,} files, event store on vs off, within 1.2×",
                       tp and off in tp and ratio(tp[w][many]["cpu_s"], tp[off][many]["cpu_s"]), lambda v: v <= 1.2))
    rows.append(target("latency median, event store on vs off, within 1.1×",
                       lat and off in lat and ratio(lat[w]["median_ms"], lat[off]["median_ms"]), lambda v: v <= 1.1))
    st = results.get("store")
    rows.append(target("snapshot of a 50,000-folder tree at most the time to watch it",
                       st and ratio(st["snapshot_s"], st["watch_s"]), lambda v: v <= 1,
                       st and f"{fmt(st['snapshot_s'], 3)} s vs {fmt(st['watch_s'], 3)} s"))
    rows.append(target("a stream's Stop + release on that tree (inotify) at most its Start", st and ratio(st["stop_s"], st["start_s"]),
                       lambda v: v <= 1, st and f"{fmt(st['stop_s'], 3)} s vs {fmt(st['start_s'], 3)} s"))
    rows.append(target(f"replay of {int(st['events']) if st else 100000:,} stored events at most 2 s",
                       st and st["replay_s"], lambda v: v <= 2, st and f"{fmt(st['replay_s'], 3)} s"))
    return rows


def fanotify_targets(results):
    """The targets of the fanotify back end."""
    w, f = FANOTIFY, "floor"
    rows = []
    setup = results.get("setup")
    big, small = max(ARGS.sizes), min(ARGS.sizes)
    rows.append(target(f"ready on {big:,} folders at most 0.25× the floor",
                       setup and ratio(setup[w][big]["ready_s"], setup[f][big]["ready_s"]), lambda v: v <= 0.25))
    rows.append(target(f"ready on {big:,} folders within 2× its time for {small:,}",
                       setup and ratio(setup[w][big]["ready_s"], setup[w][small]["ready_s"]), lambda v: v <= 2))
    rows.append(target(f"peak memory on {big:,} folders (whole process) at most the floor's",
                       setup and ratio(setup[w][big]["peak_mib"], setup[f][big]["peak_mib"]), lambda v: v <= 1))
    race = results.get("race")
    rows.append(target("every file of the new-folder race (worst run)", race and race[w]["min"],
                       lambda v: v == race[w]["expected"]))
    tp = results.get("throughput")
    many = max(ARGS.files)
    rows.append(target(f"{many:,} files by one writer all reported (worst run)", tp and tp[w][many]["files_seen_min"],
                       lambda v: v == many))
    rows.append(target(f"{many:,} files by one writer: CPU within 1.5× the floor",
                       tp and ratio(tp[w][many]["cpu_s"], tp[f][many]["cpu_s"]), lambda v: v <= 1.5))
    par = results.get("parallel")
    writers = f"{ARGS.writers} writers × {ARGS.parallel_files:,} files"
    phases = par and [percent(par[w]["phases_seen_min"][p], par[w]["files_expected"]) for p in PHASES]
    rows.append(target(f"{writers}: created / modified / removed all reported (worst run)",
                       phases, lambda v: all(p == 100 for p in v), phases and " / ".join(f"{fmt(p, 1)}%" for p in phases)))
    rows.append(target(f"{writers}: CPU within 1.5× the floor", par and ratio(par[w]["cpu_s"], par[f]["cpu_s"]),
                       lambda v: v <= 1.5))
    lat = results.get("latency")
    rows.append(target("latency median within 1.5× the floor", lat and ratio(lat[w]["median_ms"], lat[f]["median_ms"]),
                       lambda v: v <= 1.5))
    out = results.get("outside")
    o = out and out.get(w)
    rows.append(target(f"{ARGS.outside_files:,} files changed outside every root: nothing delivered (worst run)",
                       o and o.get("outside_lines_max"), lambda v: v == 0))
    rows.append(target("... and the watcher's CPU at most a fifth of the same changes inside a root",
                       o and ratio(o.get("outside_cpu_s"), o.get("inside_cpu_s")), lambda v: v <= 0.2))
    return rows


def chart_measures(results):
    """The measures of the chart that this run has: (label, name -> ratio to the floor)."""
    measures = []
    setup, tp, par, lat, mv = (results.get(k) for k in ("setup", "throughput", "parallel", "latency", "movein"))
    big, many = max(ARGS.sizes), max(ARGS.files)
    if setup:
        measures += [(f"ready {big // 1000}k", lambda n: ratio(setup[n][big]["ready_s"], setup["floor"][big]["ready_s"])),
                     (f"memory {big // 1000}k", lambda n: ratio(setup[n][big]["peak_mib"], setup["floor"][big]["peak_mib"]))]
    if tp:
        measures.append((f"CPU {many // 1000}k", lambda n: ratio(tp[n][many]["cpu_s"], tp["floor"][many]["cpu_s"])))
    if par:
        measures.append((f"CPU {ARGS.writers} writers", lambda n: ratio(par[n]["cpu_s"], par["floor"]["cpu_s"])))
    if lat:
        measures.append(("latency", lambda n: ratio(lat[n]["median_ms"], lat["floor"]["median_ms"])))
    if mv:
        measures.append(("move-in wait", lambda n: ratio(mv[n]["first_ms_median"], mv["floor"]["first_ms_median"])))
    return measures


def write_chart(results, tools, out):
    """Grouped bars, one group per measure, one bar per tool: ratio to the floor, log scale."""
    measures = chart_measures(results)
    if not measures:
        return
    # A tool in a few workloads only is left out of the chart.
    tools = [t for t in tools if t.workloads is None]
    data = os.path.join(ARGS.work, "chart.dat")
    with open(data, "w") as chart:
        chart.write("measure " + " ".join(f'"{t.name}"' for t in tools) + "\n")
        for label, value in measures:
            chart.write(f'"{label}" ' + " ".join(fmt(value(t.name), 3).replace("—", "NaN") for t in tools) + "\n")
    script = f"""
set terminal pngcairo size 1200,560 font ",11" noenhanced
set output "{os.path.join(out, 'results.png')}"
set title "fsevents-watch and its peers, ratio to the raw inotify floor (lower is better)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set logscale y 4
set yrange [1.0/1024:*]
set format y "%.3g"
set ylabel "× floor"
set grid ytics
set key outside right top
set xtics nomirror
plot for [i=2:{len(tools) + 1}] "{data}" using i:xtic(1) title columnhead(i)
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=False)


# ---------------------------------------------------------------------------------------------

WORKLOADS = ("setup", "throughput", "parallel", "latency", "movein", "control", "race", "overflow", "outside",
             "store", "callgrind", "stress")


def run_workloads(tools, results):
    floor = tools[0]
    steps = {
        "setup": lambda chosen: setup_workload(chosen, ARGS.sizes, ARGS.runs),
        "throughput": lambda chosen: throughput_workload(chosen, ARGS.files, ARGS.runs),
        "parallel": lambda chosen: parallel_workload(chosen, ARGS.parallel_files, ARGS.writers, ARGS.runs),
        "latency": lambda chosen: latency_workload(chosen, ARGS.trials),
        "movein": lambda chosen: movein_workload(chosen, ARGS.runs, ARGS.movein_folders, ARGS.movein_files, ARGS.movein_train),
        "control": lambda chosen: control_workload(floor, ARGS.runs, ARGS.control_folders, ARGS.control_rounds),
        "race": lambda chosen: race_workload(chosen, ARGS.race_trials, ARGS.race_files),
        "overflow": lambda chosen: overflow_workload(chosen, ARGS.overflow_runs, ARGS.overflow_files),
        "outside": lambda chosen: outside_workload(chosen, ARGS.runs, ARGS.outside_files),
        "store": lambda chosen: store_workload(ARGS.runs),
        "callgrind": lambda chosen: callgrind_workload(ARGS.callgrind_files) if shutil.which("valgrind") else {},
        "stress": lambda chosen: stress_workload(ARGS.stress_script, ARGS.watch, ARGS.id_stream,
                                                 os.path.join(ARGS.work, "stress"), ARGS.stress_seconds, STRESS_WORKLOADS),
    }
    for workload in WORKLOADS:
        if not ARGS.only or workload in ARGS.only:
            chosen = [t for t in tools if t.runs_in(workload)]
            results[workload] = steps[workload](chosen)


def workload_list(text):
    chosen = [w for w in text.split(",") if w]
    unknown = [w for w in chosen if w not in WORKLOADS]
    if unknown:
        raise argparse.ArgumentTypeError(f"unknown workload {', '.join(unknown)}; known: {', '.join(WORKLOADS)}")
    return chosen


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--watch", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--writer", required=True)
    parser.add_argument("--control", required=True, help="the two-stream program, bench/control_cost.cpp")
    parser.add_argument("--store-bench", required=True, help="the event store's program, bench/store_bench.cpp")
    parser.add_argument("--parcel-script")
    parser.add_argument("--parcel-modules", help="node_modules holding @parcel/watcher")
    parser.add_argument("--work", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--only", type=workload_list, help="a comma-separated list of the workloads to run: "
                        + ",".join(WORKLOADS) + "; the report of such a run goes to --work, not --out")
    parser.add_argument("--tools", type=lambda text: [t for t in text.split(",") if t],
                        help="a comma-separated list of the tools to run (the floor always runs); the report of such a "
                        "run goes to --work, not --out")
    parser.add_argument("--sizes", type=int, nargs="+", default=[1000, 10000, 50000])
    parser.add_argument("--files", type=int, nargs="+", default=[10000, 100000])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--trials", type=int, default=200)
    parser.add_argument("--parallel-files", type=int, default=100000)
    parser.add_argument("--writers", type=int, default=8)
    parser.add_argument("--movein-folders", type=int, default=5000)
    parser.add_argument("--movein-files", type=int, default=100000)
    parser.add_argument("--movein-train", type=int, default=40)
    parser.add_argument("--control-folders", type=int, default=20000)
    parser.add_argument("--control-rounds", type=int, default=20)
    parser.add_argument("--race-trials", type=int, default=5)
    parser.add_argument("--race-files", type=int, default=100)
    parser.add_argument("--overflow-runs", type=int, default=3)
    parser.add_argument("--overflow-files", type=int, default=20000)
    parser.add_argument("--callgrind-files", type=int, default=2000)
    parser.add_argument("--outside-files", type=int, default=100000)
    parser.add_argument("--stress-script", help="tests/stress/stress.py, the ground-truth stress harness")
    parser.add_argument("--id-stream", help="stress_id_stream, the harness's stream with file ids")
    parser.add_argument("--stress-seconds", type=float, default=30, help="length of each stress workload")
    ARGS = parser.parse_args()
    # Started from a script in the background, we may have inherited an ignored SIGINT, which the
    # watchers would inherit too; a handler of ours is reset to the default in every child.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    os.makedirs(ARGS.work, exist_ok=True)
    tools = make_tools(ARGS)
    if ARGS.tools:
        tools = [t for t in tools if t.name == "floor" or t.name in ARGS.tools]
    log("tools: " + ", ".join(t.name for t in tools))
    # Other work on the machine shows in the numbers; the load says how much there was.
    results = {"machine": f"{os.uname().machine}, {os.cpu_count()} CPUs, Linux {os.uname().release}, "
                          f"load average {os.getloadavg()[0]:.1f} at the start",
               "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
               "tools": [t.name for t in tools]}
    run_workloads(tools, results)
    with open(os.path.join(ARGS.work, "results.json"), "w") as out:
        json.dump(results, out, indent=1, default=str)
    # A run of some workloads or tools only leaves the committed report of a full run alone.
    out = ARGS.work if ARGS.only or ARGS.tools else ARGS.out
    write_report(results, tools, out)
    write_chart(results, tools, out)
    log("wrote " + os.path.join(out, "RESULTS.md"))


ARGS = None
STORE_OFF = "fsevents-watch, store off"
DEFAULT_FLAGS = "fsevents-watch (default flags)"

if __name__ == "__main__":
    main()
