"""The long run of the ground-truth stress harness (tests/stress): every workload on both back ends,
on the shared disk, and its table for the benchmark report."""

import json
import os
import signal
import subprocess

BACKENDS = ("inotify", "fanotify")
STRESS_WORKLOADS = ("chain", "movein", "writers8", "longpath", "outback", "mounts", "sigstop", "soak", "history")
COLUMNS = (("changes", "changes"), ("records", "records"), ("phantoms", "phantoms"), ("losses", "silent losses"),
           ("blinks", "made and removed in a new folder, unseen"), ("wrong_flags", "wrong flags"),
           ("rescans_for_nothing", "rescans for nothing"), ("overflow_rescans", "overflow rescans"))


def stress_workload(script, watch, id_stream, work, seconds, workloads):
    """{backend: [result lines]}: one stress.py run per workload, so that one that fails to finish
    leaves the others' figures."""
    results = {}
    for backend in BACKENDS:
        for workload in workloads:
            argv = ["python3", script, workload, "--backend", backend, "--seconds", str(seconds), "--watch", watch,
                    "--id-stream", id_stream, "--work", work]
            results.setdefault(backend, []).extend(run_one(argv, workload, backend, seconds * 40 + 300))
    return results


def run_one(argv, workload, backend, bound):
    """The result lines of one workload, or one line that says why there are none."""
    # A group of its own, so that a run past its bound is ended with the watchers it started.
    run = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        out, err = run.communicate(timeout=bound)
    except subprocess.TimeoutExpired:
        os.killpg(run.pid, signal.SIGKILL)
        run.communicate()
        return [{"workload": workload, "backend": backend, "observer": "fsevents-watch",
                 "error": f"did not finish within {bound:g} s"}]
    lines = [json.loads(line) for line in out.splitlines() if line.startswith("{")]
    if lines:
        return lines
    return [{"workload": workload, "backend": backend, "observer": "fsevents-watch",
             "error": (err.strip().splitlines() or ["no output"])[-1]}]


def pairs_cell(watch, ids):
    if not watch.get("renames"):
        return "—"
    shown = f"{watch['pairs_complete']:,} of {watch['renames']:,}"
    if ids and ids.get("pairs_complete"):
        shown += f"; ids on both halves {100 * ids['pairs_with_ids'] / ids['pairs_complete']:.0f}%"
    return shown


def stress_section(results, seconds):
    md = [f"## Ground truth under stress: every workload {seconds:g} s, each back end, on the shared disk", "",
          "Writers log every operation with its begin and end; the records of fsevents-watch are judged against the log "
          "(tests/stress/judge.py). Rename pairs: both halves told; file ids from a stream of the C functions run "
          "beside it. Over inotify a change in a folder before it was watched counts as told when the listing reports "
          "the item.", "",
          "| workload | back end | " + " | ".join(title for _, title in COLUMNS) + " | rename pairs |",
          "|---|---|" + "---|" * (len(COLUMNS) + 1)]
    for backend, lines in results.items():
        watch = [line for line in lines if line["observer"] == "fsevents-watch"]
        ids = {line["workload"]: line for line in lines if line["observer"] == "stress_id_stream"}
        for line in watch:
            if "error" in line:
                md.append(f"| {line['workload']} | {backend} | did not finish: {line['error']} |")
                continue
            cells = [f"{line[key]:,}" if line[key] else "0" for key, _ in COLUMNS]
            md.append(f"| {line['workload']} | {backend} | " + " | ".join(cells) + " | "
                      + pairs_cell(line, ids.get(line["workload"])) + " |")
    return md
