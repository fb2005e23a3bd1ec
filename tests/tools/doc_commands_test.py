#!/usr/bin/env python3
"""Every command the README and docs/ show, run, so that none goes stale: each line of their `sh`
blocks, each `$ ` line of their transcripts and each line of the manual page's EXAMPLES, in a folder
of its own (with src/, docs/ and build/ in it) while files there keep changing. A command fails if
it exits non-zero; one still watching after a few seconds is stopped with Ctrl-C and passes. The
few commands that change the machine or take minutes name what runs them instead.
Usage: doc_commands_test.py REPO TOOLS_FOLDER"""
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

STILL_WATCHING = 2  # seconds after which a command that has not failed is stopped

# Commands run elsewhere (prefix: where), or on purpose nowhere (prefix: why not).
ELSEWHERE = {
    "make watch": "tools.MakeWatch.WatchesTheCallersFolderAndStopsCleanlyOnCtrlC",
    "make test": ".ci/run (CI), which runs the suite and its sanitizer presets",
    "make fuzz": ".ci/run (CI)",
    ".ci/run": "CI itself",
    "make install": "tools.Install.* (an install into a temporary prefix, and make's PREFIX)",
    "cc -o watcher": "tools.Install.IntoATemporaryPrefixAndUsedFromThere (a C program by pkg-config)",
    "mandoc -T markdown": "tools.ManualPage.TheMarkdownManualIsMadeFromIt",
    "make bench": "not run by the suite: the benchmark takes most of an hour",
    "bash bench/run.sh": "not run by the suite: even a short benchmark takes minutes and the whole machine",
    "sudo sysctl": "not run by the suite: it changes the machine's settings",
    "echo fs.inotify": "not run by the suite: it changes the machine's settings",
}


def markdown_commands(path):
    commands, block = [], None
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith("```"):
            block = None if block is not None else line[3:].strip()
            continue
        if block == "sh" and line.strip() and not line.lstrip().startswith("#"):
            commands.append(line.strip())
        elif block is not None and line.startswith("$ "):
            commands.append(line[2:].strip())
    return commands


def manual_examples(path):
    text = open(path, encoding="utf-8").read()
    block = text.split(".Sh EXAMPLES", 1)[1].split(".Bd -literal", 1)[1].split(".Ed", 1)[0]
    lines = block.split("\n")[1:]  # past the rest of the .Bd line
    return [line.replace("\\e", "\\") for line in lines if line.strip()]


def keep_changing(folder, stop):
    while not stop.is_set():
        for sub in ("", "src", "docs"):
            with open(os.path.join(folder, sub, "changed"), "w") as f:
                f.write(str(time.time()))
        time.sleep(0.2)


def run(command, folder, env):
    process = subprocess.Popen(["bash", "-c", command], cwd=folder, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, start_new_session=True)
    try:
        out, _ = process.communicate(timeout=STILL_WATCHING)
        return process.returncode, out.decode(errors="replace")
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGINT)
        out, _ = process.communicate(timeout=30)
        return 0, out.decode(errors="replace")


def main():
    repo, tools = sys.argv[1], sys.argv[2]
    sources = [os.path.join(repo, "README.md")] + sorted(glob.glob(os.path.join(repo, "docs", "*.md")))
    commands = [(os.path.relpath(p, repo), c) for p in sources for c in markdown_commands(p)]
    commands += [("docs/fsevents-watch.1", c) for c in manual_examples(os.path.join(repo, "docs", "fsevents-watch.1"))]
    folder = tempfile.mkdtemp(prefix="doc-commands-")
    for sub in ("src", "docs", "build"):
        os.mkdir(os.path.join(folder, sub))
    env = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"], FSEVENTS_STORE=os.path.join(folder, ".store"),
               FSEVENTS_BACKEND=os.environ.get("FSEVENTS_BACKEND", "inotify"))
    stop = threading.Event()
    changer = threading.Thread(target=keep_changing, args=(folder, stop))
    changer.start()
    failures, ran = [], 0
    try:
        for source, command in commands:
            elsewhere = next((where for prefix, where in ELSEWHERE.items() if command.startswith(prefix)), None)
            if elsewhere:
                print(f"{source}: {command}\n    -> {elsewhere}")
                continue
            status, out = run(command, folder, env)
            ran += 1
            print(f"{source}: {command}\n    -> status {status}")
            if status != 0:
                failures.append(f"{source}: `{command}` exited {status}:\n{out}")
    finally:
        stop.set()
        changer.join()
        shutil.rmtree(folder, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    if ran == 0:
        print("FAIL: no command found")
    return 1 if failures or ran == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
