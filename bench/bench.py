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
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


# ---------------------------------------------------------------------------------------------
# The tools, each as a command line and the marks of a reported loss in its output.

class Tool:
    def __init__(self, name, command, loss_mark, note="", env=None):
        self.name = name
        self.command = command        # (root, workload) -> argv
        self.loss_mark = loss_mark    # line -> True when the line reports lost events
        self.note = note
        self.env = env or {}          # set for the tool's processes

    def start(self, root, workload):
        return Running(self, self.command(root, workload))


class WatchmanTool(Tool):
    """watchman is a server: one private server per run, its events through a subscription."""

    def __init__(self, work):
        super().__init__("watchman", None, lambda line: '"is_fresh_instance":true' in line or "recrawl" in line.lower(),
                         "server + subscription client; settle 1 ms")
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
        request = json.dumps(["subscribe", root, "bench", {"fields": ["name"], "expression": ["type", "f"]}])
        run = Running(self, base + ["-j", "-p", "--no-pretty"], stdin_text=request + "\n", started=started)
        run.extra_pids.append(server.pid)
        run.server = server
        return run


def make_tools(args):
    latency_now = ["--latency", "0", "--no-defer"]
    watch = lambda root, w: [args.watch, "--file-events"] + ([] if w == "throughput" else latency_now) + [root]
    dropped = lambda line: "MustScanSubDirs" in line and "KernelDropped" in line
    tools = [
        Tool("floor", lambda root, w: [args.floor, root], lambda line: line.startswith("OVERFLOW"),
             "raw inotify: one watch per folder, one line per kernel event"),
        # Its event store in the work folder, not in the user's.
        Tool("fsevents-watch", watch, dropped,
             "--file-events; --latency 0 --no-defer except throughput (default latency 0.1 s); event store on",
             {"FSEVENTS_STORE": os.path.join(args.work, "store")}),
        Tool(STORE_OFF, watch, dropped, "the same with FSEVENTS_STORE=off: history for the process's life only",
             {"FSEVENTS_STORE": "off"}),
    ]
    if shutil.which("inotifywait"):
        tools.append(Tool("inotifywait", lambda root, w: ["inotifywait", "-m", "-r", "-q", "--format", "%e %w%f", root],
                          lambda line: "Q_OVERFLOW" in line, "-m -r"))
    if shutil.which("fswatch"):
        events = ["--event", "Created", "--event", "Updated", "--event", "Removed", "--event", "Renamed", "--event", "Overflow"]
        tools.append(Tool("fswatch", lambda root, w: ["fswatch", "-r", "-x", "--allow-overflow", "-l", "0.001"] + events + [root],
                          lambda line: "Overflow" in line, "-r -l 0.001, item events only"))
    if shutil.which("watchman"):
        tools.append(WatchmanTool(args.work))
    if args.parcel_modules and shutil.which("node"):
        tools.append(Tool("@parcel/watcher", lambda root, w: ["node", args.parcel_script, root],
                          lambda line: line.startswith("ERROR"),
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
        for raw in self.process.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self.arrived:
                self.lines.append((time.monotonic(), line))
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
        """Until no line came for `quiet` seconds from now on; the time of the last line."""
        now = time.monotonic()
        deadline = now + bound
        while time.monotonic() < deadline:
            last = max(self.lines[-1][0] if self.lines else now, now)
            if time.monotonic() - last >= quiet:
                break
            time.sleep(0.05)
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


def throughput_workload(tools, sizes, runs):
    results = {}
    for size in sizes:
        for tool in tools:
            samples = []
            for r in range(runs):
                root = fresh_folder(os.path.join(ARGS.work, f"tp-{size}-{r}"))
                spread = 100
                for s in range(spread):
                    os.makedirs(os.path.join(root, f"s{s}"))
                run = tool.start(root, "throughput")
                if wait_ready(run, [root, os.path.join(root, f"s{spread - 1}")], 60) is None:
                    run.stop()
                    samples.append(None)
                    continue
                first = len(run.lines)
                cpu_before = run.cpu_seconds()
                began = time.monotonic()
                subprocess.run([ARGS.writer, "churn", root, str(size), str(spread)], check=True)
                run.wait_quiet(1.0, 300)
                cpu = run.cpu_seconds() - cpu_before
                seen, events, last, lost = set(), 0, None, False
                for at, line in run.lines[first:]:
                    ids = FILE_ID.findall(line)
                    if ids:
                        events += len(ids)
                        seen.update(ids)
                        last = at
                    lost = lost or tool.loss_mark(line)
                run.stop()
                shutil.rmtree(root, ignore_errors=True)
                samples.append({"files_seen": len(seen), "events": events, "cpu_s": cpu,
                                "last_s": (last - began) if last else None, "loss_reported": lost})
            good = [s for s in samples if s]
            results.setdefault(tool.name, {})[size] = {
                "files_expected": size, "events_expected": 3 * size,
                "files_seen": median([s["files_seen"] for s in good]), "files_seen_min": min((s["files_seen"] for s in good), default=None),
                "events": median([s["events"] for s in good]), "cpu_s": median([s["cpu_s"] for s in good]),
                "last_s": median([s["last_s"] for s in good]), "loss_reported_runs": sum(s["loss_reported"] for s in good),
                "runs": len(good)}
            log(f"throughput {size} {tool.name}: {results[tool.name][size]}")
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
            marked += any(tool.loss_mark(line) for line in lines)
            seen_counts.append(len({m for line in lines for m in FILE_ID.findall(line)}))
            run.stop()
            shutil.rmtree(root, ignore_errors=True)
        results[tool.name] = {"runs": runs, "loss_reported_runs": marked, "files": files,
                              "files_seen_median": median(seen_counts)}
        log(f"overflow {tool.name}: {results[tool.name]}")
    return results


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
             ("fsevents-watch", [ARGS.watch, "--file-events", "--latency", "0.05"], "FSEventsTQW_Callback(*",
              {"handler": "printTo(", "unlock": "REALUnlockString("})]
    for name, argv, collected, functions in cases:
        root = fresh_folder(os.path.join(ARGS.work, "callgrind"))
        for s in range(10):
            os.makedirs(os.path.join(root, f"s{s}"))
        out_file = os.path.join(ARGS.work, f"callgrind.{name}.out")
        run = Running(Tool(name, None, None, env={"FSEVENTS_STORE": os.path.join(ARGS.work, "store")}),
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
# The report.

def ratio(value, floor):
    return value / floor if value is not None and floor else None


def fmt(value, digits=2):
    if value is None:
        return "—"
    if isinstance(value, float):
        return f"{value:.{digits}f}"
    return str(value)


def write_report(results, tools):
    names = [t.name for t in tools]
    setup, tp, lat, race, ovf, cg = (results[k] for k in ("setup", "throughput", "latency", "race", "overflow", "callgrind"))
    big, many = max(ARGS.sizes), max(ARGS.files)
    md = ["# Benchmark results", "",
          f"Run at {results['date']} on {results['machine']}; every tool alone, one after the other, on the same "
          "workloads; medians; ratios are to the raw inotify floor of this run (lower is better).", "",
          "Tools: " + "; ".join(f"**{t.name}** ({t.note})" for t in tools if t.note) + ".", ""]
    md += ["## Set-up: time until the tree is watched, and peak memory", "",
           "Ready = until a file written in each of ten folders spread over the tree has been reported.", "",
           "| tool | " + " | ".join(f"{s:,} folders: ready s (×floor) | peak MiB (×floor)" for s in ARGS.sizes) + " |",
           "|---|" + "---|---|" * len(ARGS.sizes)]
    for n in names:
        cells = []
        for s in ARGS.sizes:
            e, f = setup[n][s], setup["floor"][s]
            cells.append(f"{fmt(e['ready_s'], 3)} ({fmt(ratio(e['ready_s'], f['ready_s']))})")
            cells.append(f"{fmt(e['peak_mib'], 1)} ({fmt(ratio(e['peak_mib'], f['peak_mib']))})")
        md.append(f"| {n} | " + " | ".join(cells) + " |")
    md += ["", "## Throughput: files created, modified and removed by one writer process", "",
           "Files seen = distinct files named in the output (all should be); events = records naming a file "
           "(the writer made 3 changes per file; coalescing tools merge them); time = writer start to the last record.", "",
           "| tool | files | files seen (min) | events / made | time to last s | CPU s (×floor) | loss reported |",
           "|---|---|---|---|---|---|---|"]
    for s in ARGS.files:
        for n in names:
            e, f = tp[n][s], tp["floor"][s]
            md.append(f"| {n} | {s:,} | {fmt(e['files_seen'])} ({fmt(e['files_seen_min'])}) | {fmt(e['events'])} / {3 * s:,} | "
                      f"{fmt(e['last_s'])} | {fmt(e['cpu_s'])} ({fmt(ratio(e['cpu_s'], f['cpu_s']))}) | "
                      f"{e['loss_reported_runs']} of {e['runs']} runs |")
    md += ["", f"## Latency: one write to its record, {ARGS.trials} trials at the lowest latency setting", "",
           "| tool | median ms (×floor) | p99 ms | lost |", "|---|---|---|---|"]
    for n in names:
        e = lat[n]
        md.append(f"| {n} | {fmt(e['median_ms'])} ({fmt(ratio(e['median_ms'], lat['floor']['median_ms']))}) | "
                  f"{fmt(e['p99_ms'])} | {e['lost']} |")
    md += ["", f"## The new-folder race: `mkdir -p x/y/z`, then at once {ARGS.race_files} files in each of x, y and z", "",
           "| tool | files reported, worst run | median | of |", "|---|---|---|---|"]
    for n in names:
        e = race[n]
        md.append(f"| {n} | {fmt(e['min'])} | {fmt(e['median'])} | {e['expected']} |")
    md += ["", f"## Kernel queue overflow: watcher stopped (SIGSTOP) while {ARGS.overflow_files:,} files are made, then resumed", "",
           "| tool | runs with the loss reported | files seen afterwards (median) |", "|---|---|---|"]
    for n in names:
        e = ovf[n]
        md.append(f"| {n} | {e['loss_reported_runs']} of {e['runs']} | {fmt(e['files_seen_median'])} |")
    md += ["", f"## Instructions per record under callgrind ({ARGS.callgrind_files:,} files churned, workload only)", ""]
    if "fsevents-watch" in cg and "floor" in cg:
        w, f = cg["fsevents-watch"], cg["floor"]
        md += ["| | records | Ir per record | what is counted |", "|---|---|---|---|",
               f"| floor | {f['records']} | {f['ir_per_record']:,.0f} | handling each read: parse, path, print |",
               f"| fsevents-watch | {w['records']} | {w['ir_per_record']:,.0f} | FSEventsTQW_Callback, with the program's handler |",
               f"| fsevents-watch, plug-in path | | **{w['plugin_path_ir_per_record']:,.0f}** | the callback less the handler "
               f"({w['handler_ir_per_record']:,.0f}): handler look-up, path conversion, host string; of it "
               f"{w['unlock_ir_per_record']:,.0f} in REALUnlockString (the host runtime stand-in's release) |"]
    else:
        md.append("callgrind could not be run.")
    md += ["", "## Against the targets (fsevents-watch; ratios to the floor unless said)", "", "| target | measured | met |",
           "|---|---|---|"]
    for label, value, limit in targets(results, big, many):
        met = "—" if value is None else ("yes" if value_ok(value, limit) else "**no**")
        md.append(f"| {label} | {fmt(value) if not isinstance(value, str) else value} | {met} |")
    md += ["", "![results](results.png)", ""]
    with open(os.path.join(ARGS.out, "RESULTS.md"), "w") as out:
        out.write("\n".join(md))


def value_ok(value, limit):
    return limit(value)


def targets(results, big, many):
    setup, tp, lat, race, ovf = (results[k] for k in ("setup", "throughput", "latency", "race", "overflow"))
    w, f = "fsevents-watch", "floor"
    return [
        (f"ready on {big:,} folders within 1.3× the floor", ratio(setup[w][big]["ready_s"], setup[f][big]["ready_s"]), lambda v: v <= 1.3),
        (f"peak memory on {big:,} folders within 2× the floor", ratio(setup[w][big]["peak_mib"], setup[f][big]["peak_mib"]), lambda v: v <= 2),
        (f"{many:,} files all reported (worst run)", tp[w][many]["files_seen_min"], lambda v: v == many),
        (f"CPU for {many:,} files within 1.5× the floor", ratio(tp[w][many]["cpu_s"], tp[f][many]["cpu_s"]), lambda v: v <= 1.5),
        ("latency median within 1.5× the floor", ratio(lat[w]["median_ms"], lat[f]["median_ms"]), lambda v: v <= 1.5),
        ("every file of the new-folder race (worst run)", race[w]["min"], lambda v: v == race[w]["expected"]),
        ("overflow: MustScanSubDirs + KernelDropped in every run", ovf[w]["loss_reported_runs"], lambda v: v == ovf[w]["runs"]),
        (f"CPU for {many:,} files, store on vs off, within 1.2×", ratio(tp[w][many]["cpu_s"], tp[STORE_OFF][many]["cpu_s"]), lambda v: v <= 1.2),
        ("latency median, store on vs off, within 1.1×", ratio(lat[w]["median_ms"], lat[STORE_OFF]["median_ms"]), lambda v: v <= 1.1),
    ]


def write_chart(results, tools):
    """Grouped bars, one group per measure, one bar per tool: ratio to the floor, log scale."""
    setup, tp, lat = results["setup"], results["throughput"], results["latency"]
    big, many = max(ARGS.sizes), max(ARGS.files)
    measures = [(f"ready {big // 1000}k", lambda n: ratio(setup[n][big]["ready_s"], setup["floor"][big]["ready_s"])),
                (f"memory {big // 1000}k", lambda n: ratio(setup[n][big]["peak_mib"], setup["floor"][big]["peak_mib"])),
                (f"CPU {many // 1000}k files", lambda n: ratio(tp[n][many]["cpu_s"], tp["floor"][many]["cpu_s"])),
                ("latency median", lambda n: ratio(lat[n]["median_ms"], lat["floor"]["median_ms"]))]
    data = os.path.join(ARGS.work, "chart.dat")
    with open(data, "w") as out:
        out.write("measure " + " ".join(f'"{t.name}"' for t in tools) + "\n")
        for label, value in measures:
            out.write(f'"{label}" ' + " ".join(fmt(value(t.name), 3).replace("—", "NaN") for t in tools) + "\n")
    script = f"""
set terminal pngcairo size 1100,560 font ",11" noenhanced
set output "{os.path.join(ARGS.out, 'results.png')}"
set title "fsevents-watch and its peers, ratio to the raw inotify floor (lower is better)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set logscale y 2
set yrange [0.0625:*]
set ylabel "× floor"
set grid ytics
set key outside right top
set xtics nomirror
plot for [i=2:{len(tools) + 1}] "{data}" using i:xtic(1) title columnhead(i)
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=False)


# ---------------------------------------------------------------------------------------------

def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--watch", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--writer", required=True)
    parser.add_argument("--parcel-script")
    parser.add_argument("--parcel-modules", help="node_modules holding @parcel/watcher")
    parser.add_argument("--work", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--sizes", type=int, nargs="+", default=[1000, 10000, 50000])
    parser.add_argument("--files", type=int, nargs="+", default=[10000, 100000])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--trials", type=int, default=200)
    parser.add_argument("--race-trials", type=int, default=5)
    parser.add_argument("--race-files", type=int, default=100)
    parser.add_argument("--overflow-runs", type=int, default=3)
    parser.add_argument("--overflow-files", type=int, default=20000)
    parser.add_argument("--callgrind-files", type=int, default=2000)
    ARGS = parser.parse_args()
    # Started from a script in the background, we may have inherited an ignored SIGINT, which the
    # watchers would inherit too; a handler of ours is reset to the default in every child.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    os.makedirs(ARGS.work, exist_ok=True)
    tools = make_tools(ARGS)
    log("tools: " + ", ".join(t.name for t in tools))
    # Other work on the machine shows in the numbers; the load says how much there was.
    results = {"machine": f"{os.uname().machine}, {os.cpu_count()} CPUs, Linux {os.uname().release}, "
                          f"load average {os.getloadavg()[0]:.1f} at the start",
               "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
               "tools": [t.name for t in tools]}
    results["setup"] = setup_workload(tools, ARGS.sizes, ARGS.runs)
    results["throughput"] = throughput_workload(tools, ARGS.files, ARGS.runs)
    results["latency"] = latency_workload(tools, ARGS.trials)
    results["race"] = race_workload(tools, ARGS.race_trials, ARGS.race_files)
    results["overflow"] = overflow_workload(tools, ARGS.overflow_runs, ARGS.overflow_files)
    results["callgrind"] = callgrind_workload(ARGS.callgrind_files) if shutil.which("valgrind") else {}
    with open(os.path.join(ARGS.work, "results.json"), "w") as out:
        json.dump(results, out, indent=1, default=str)
    write_report(results, tools)
    write_chart(results, tools)
    log("wrote " + os.path.join(ARGS.out, "RESULTS.md"))


ARGS = None
STORE_OFF = "fsevents-watch, store off"

if __name__ == "__main__":
    main()
