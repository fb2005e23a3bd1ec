#!/usr/bin/env python3
"""`make -C REPO watch` as a person runs it at a terminal from another folder: it watches the folder
they stand in, Ctrl-C ends it with status 0 and no line from make, and a build with nothing to do
says nothing. Usage: make_watch_test.py REPO PRESET"""
import os
import pty
import select
import shutil
import signal
import sys
import tempfile
import time

BOUND = 60  # seconds, for a busy machine


def run_at_terminal(argv, cwd, until_seen, then):
    """Runs argv on a pseudo-terminal; once its output holds `until_seen`, calls then() and waits
    for `then`'s result to show; types Ctrl-C and collects the rest. (status, output)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execvp(argv[0], argv)
    out = b""
    deadline = time.time() + BOUND
    stage = 0
    expected = None
    while time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        if stage == 0 and until_seen in out:
            expected = then()
            stage = 1
        elif stage == 1 and expected in out:
            os.write(fd, b"\x03")
            stage = 2
    else:
        os.kill(pid, signal.SIGKILL)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), out.decode(errors="replace")


def main():
    repo, preset = sys.argv[1], sys.argv[2]
    here = tempfile.mkdtemp(prefix="make-watch-")
    failures = []
    try:
        store = os.path.join(here, ".store")
        env_argv = ["env", "FSEVENTS_STORE=" + store, "FSEVENTS_BACKEND=inotify", "PWD=" + here,
                    "make", "-s", "-C", repo, "watch", "PRESET=" + preset, "ARGS=--describe --latency 0"]

        def touch():
            with open(os.path.join(here, "made-here"), "w"):
                pass
            return (here + "/made-here").encode()

        for attempt in ("first", "second"):
            status, out = run_at_terminal(env_argv, here, b"watching: " + here.encode(), touch)
            if status != 0:
                failures.append(f"{attempt} run: status {status}\n{out}")
            if "Interrupt" in out or "***" in out:
                failures.append(f"{attempt} run: make reported the Ctrl-C\n{out}")
            if "no work to do" in out:
                failures.append(f"{attempt} run: the build spoke with nothing to build\n{out}")
            if (here + "/made-here") not in out:
                failures.append(f"{attempt} run: the change in the caller's folder was not printed\n{out}")
            if os.path.exists(os.path.join(here, "made-here")):
                os.unlink(os.path.join(here, "made-here"))
    finally:
        shutil.rmtree(here, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
