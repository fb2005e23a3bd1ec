"""The workloads: each sets up its tree, starts the watchers, works for about `seconds` and logs
every operation. Writers working at once keep to folders of their own."""

import multiprocessing
import os
import random
import signal
import subprocess
import threading
import time

from writer_log import WriterLog


def until(seconds):
    deadline = time.monotonic() + seconds
    return lambda: time.monotonic() < deadline


def chain(run, seconds):
    """Random levels of c0/.../c49 renamed cK <-> cKx, while files are made at the bottom and the
    one made 20 steps earlier is removed; then, after a pause, one more file at the bottom."""
    log, rnd = run.log, random.Random(1)
    names = [b"c%d" % k for k in range(50)]
    bottom = lambda: run.root + b"".join(b"/" + n for n in names)
    for k in range(50):
        log.mkdir(run.root + b"".join(b"/" + n for n in names[:k + 1]))
    run.start()
    made, step, going = [], 0, until(seconds)
    while going():
        k = rnd.randrange(50)
        above = run.root + b"".join(b"/" + n for n in names[:k])
        new = names[k][:-1] if names[k].endswith(b"x") else names[k] + b"x"
        log.rename(above + b"/" + names[k], above + b"/" + new)
        names[k] = new
        made.append(b"f%d" % step)
        log.create(bottom() + b"/" + made[-1])
        if len(made) > 20:
            log.unlink(bottom() + b"/" + made.pop(0))
        step += 1
    time.sleep(0.5)
    log.create(bottom() + b"/after")


def movein(run, seconds):
    """A 3-level chain moved into the root from beside it, then ten renames of its levels 1-2 at
    once, then a file at its bottom; again and again; then, a moment later, one more file at the
    bottom of each."""
    log = run.log
    run.start()
    trial, going, bottoms = 0, until(seconds), []
    while going() and trial < 300:
        outside = run.out + b"/m%d" % trial
        log.mkdir(outside)
        log.mkdir(outside + b"/a")
        log.mkdir(outside + b"/a/b")
        top = run.root + b"/m%d" % trial
        log.rename(outside, top)
        names = [b"a", b"b"]
        for step in range(10):
            level = step % 2
            above = top + b"".join(b"/" + n for n in names[:level])
            new = names[level] + b"x" if not names[level].endswith(b"x") else names[level][:-1]
            log.rename(above + b"/" + names[level], above + b"/" + new)
            names[level] = new
        bottoms.append(top + b"/" + names[0] + b"/" + names[1])
        log.create(bottoms[-1] + b"/made")
        trial += 1
    time.sleep(0.3)
    for bottom in bottoms:
        log.create(bottom + b"/made-later")


def _blinking_writer(folder, seconds, queue):
    """Files made and removed at once, in the folder and in new folders."""
    log, n, going = WriterLog(), 0, until(seconds)
    while going():
        sub = folder + b"/d%d" % n
        log.mkdir(sub)
        for i in range(4):
            for where in (sub, folder):
                path = where + b"/f%d-%d" % (n, i)
                log.create(path)
                log.unlink(path)
        n += 1
        time.sleep(0.005)
    queue.put(log.ops)


def _in_processes(run, seconds, writers):
    """Runs each (target, args) in a process of its own, the target putting its log's operations
    on the queue passed last, and adds them all to the run's log."""
    context = multiprocessing.get_context("fork")
    queue = context.Queue()
    processes = [context.Process(target=target, args=args + (queue,)) for target, args in writers]
    for p in processes:
        p.start()
    for _ in processes:
        run.log.ops.extend(queue.get(timeout=seconds + 120))
    for p in processes:
        p.join()


def writers8(run, seconds):
    """Eight processes at once, each making files and removing them at once."""
    folders = [run.root + b"/w%d" % i for i in range(8)]
    for folder in folders:
        run.log.mkdir(folder)
    run.start()
    _in_processes(run, seconds, [(_blinking_writer, (f, seconds)) for f in folders])


def longpath(run, seconds):
    """Thirty folders of 200-byte names made at once, each opened and the next made inside it,
    then a file at the bottom: paths past 4096 bytes."""
    log = run.log
    run.start()
    trial, going = 0, until(seconds)
    while going() and trial < 20:
        path = run.root + b"/L%d" % trial
        log.mkdir(path)
        fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
        for level in range(30):
            name = (b"%02d" % level) * 100
            path += b"/" + name
            log.mkdir(path, dir_fd=fd, name=name)
            inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = inner
        log.create(path + b"/bottom", dir_fd=fd, name=b"bottom")
        os.close(fd)
        trial += 1


def outback(run, seconds):
    """Folders moved out of the root and back, with a file made and another made and removed in
    their subfolder while outside; then a file made inside."""
    log, trials = run.log, 30
    for i in range(trials):
        log.mkdir(run.root + b"/m%d" % i)
        log.mkdir(run.root + b"/m%d/sub" % i)
    run.start()
    going = until(seconds)
    for i in range(trials):
        if not going():
            break
        inside, outside = run.root + b"/m%d" % i, run.out + b"/m%d" % i
        log.rename(inside, outside)
        log.create(outside + b"/sub/made-outside")
        log.create(outside + b"/sub/gone-outside")
        log.unlink(outside + b"/sub/gone-outside")
        log.rename(outside, inside)
        log.create(inside + b"/sub/after")


def _mount_beside(point, going):
    while going():
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "stress", point], check=True)
        time.sleep(0.15)
        subprocess.run(["umount", point], check=True)
        time.sleep(0.15)


def mounts(run, seconds):
    """A storm of renames among 300 folders, with files made in them, while a tmpfs is mounted
    and unmounted beside the root every 0.3 s (in a mount namespace of the run's own)."""
    log, rnd = run.log, random.Random(2)
    names = [b"s%d" % i for i in range(300)]
    for name in names:
        log.mkdir(run.root + b"/" + name)
    point = run.top + b"/mnt"
    os.mkdir(point)
    run.start()
    going = until(seconds)
    mounter = threading.Thread(target=_mount_beside, args=(point, going))
    mounter.start()
    step = 0
    while going():
        i = rnd.randrange(300)
        new = names[i][:-1] if names[i].endswith(b"x") else names[i] + b"x"
        log.rename(run.root + b"/" + names[i], run.root + b"/" + new)
        names[i] = new
        log.create(run.root + b"/" + new + b"/f%d" % step)
        step += 1
        time.sleep(0.001)
    mounter.join()


class Mixer:
    """Random creates, writes, renames, removals and folders below one folder, `rate` a second."""

    def __init__(self, log, folder, seed):
        self.log, self.folder, self.rnd = log, folder, random.Random(seed)
        self.files, self.dirs, self.n = [], [folder], 0

    def run(self, seconds, rate):
        going = until(seconds)
        while going():
            self.step()
            time.sleep(1 / rate)

    def step(self):
        log, rnd, files, dirs = self.log, self.rnd, self.files, self.dirs
        self.n += 1
        choice = rnd.random()
        if choice < 0.3 or not files:
            files.append(rnd.choice(dirs) + b"/f%d" % self.n)
            log.create(files[-1])
        elif choice < 0.5:
            log.write(rnd.choice(files))
        elif choice < 0.65:
            old = files.pop(rnd.randrange(len(files)))
            files.append(rnd.choice(dirs) + b"/r%d" % self.n)
            log.rename(old, files[-1])
        elif choice < 0.8:
            log.unlink(files.pop(rnd.randrange(len(files))))
        elif choice < 0.9 or len(dirs) < 3:
            dirs.append(self.folder + b"/d%d" % self.n)
            log.mkdir(dirs[-1])
        else:
            gone = dirs.pop(rnd.randrange(1, len(dirs)))
            for f in [f for f in files if f.startswith(gone + b"/")]:
                files.remove(f)
                log.unlink(f)
            log.rmdir(gone)


def _mixed_writer(folder, seconds, rate, seed, queue):
    log = WriterLog()
    Mixer(log, folder, seed).run(seconds, rate)
    queue.put(log.ops)


def soak(run, seconds):
    """Four processes of mixed creates, writes, renames, removals and folders, 300 a second."""
    folders = [run.root + b"/p%d" % i for i in range(4)]
    for folder in folders:
        run.log.mkdir(folder)
    run.start()
    _in_processes(run, seconds, [(_mixed_writer, (f, seconds, 75, i)) for i, f in enumerate(folders)])


def sigstop(run, seconds):
    """Mixed changes while the watchers are stopped by SIGSTOP for a third of the time."""
    run.start()
    mixer = Mixer(run.log, run.root, 3)
    mixer.run(seconds / 3, 1000)
    run.pause()
    mixer.run(seconds / 3, 1000)
    run.resume()
    mixer.run(seconds / 3, 1000)


def history(run, seconds):
    """History across a stopped and a killed run (`--since`): changes while a run watched, while
    none did after a SIGTERM, and after a SIGKILL; a file removed and another made meanwhile."""
    log, h = run.log, run.root + b"/h"
    log.mkdir(h)
    for name in (b"report.txt", b"keep.txt", b"old-name.txt"):
        log.create(h + b"/" + name)
    run.start(ids=False)
    log.mkdir(h + b"/live")
    mixer = Mixer(log, h + b"/live", 4)
    mixer.run(seconds / 3, 300)
    run.probe()
    last = run.observers[0].last_id()
    run.stop(signal.SIGTERM)
    log.unlink(h + b"/report.txt")
    log.create(h + b"/unrelated.txt")
    log.write(h + b"/keep.txt")
    log.rename(h + b"/old-name.txt", h + b"/new-name.txt")
    log.mkdir(h + b"/made-meanwhile")
    run.start(since=last, ids=False)
    mixer.run(seconds / 3, 300)
    run.probe()
    last = run.observers[0].last_id()
    run.stop(signal.SIGKILL)
    log.create(h + b"/after-kill.txt")
    log.write(h + b"/keep.txt")
    run.start(since=last, ids=False)
    mixer.run(seconds / 3, 300)


WORKLOADS = {"chain": chain, "movein": movein, "writers8": writers8, "longpath": longpath, "outback": outback,
             "mounts": mounts, "sigstop": sigstop, "soak": soak, "history": history}
