"""File-system operations that log themselves: what was done, to which path, and the moment it
began and ended. Paths are bytes; an operation given a folder descriptor works below it by name,
so paths past the kernel's 4096 bytes can be made."""

import os
import time

from ground_truth import op


class WriterLog:
    def __init__(self):
        self.ops = []

    def _run(self, kind, path, action, to=None, ino_of=None):
        t0 = time.monotonic_ns()
        result = action()
        t1 = time.monotonic_ns()
        self.ops.append(op(kind, path, t0, t1, to=to, ino=ino_of(result) if ino_of else None))
        return result

    def mkdir(self, path, dir_fd=None, name=None):
        def make():
            os.mkdir(name if dir_fd is not None else path, dir_fd=dir_fd)
            return os.stat(name if dir_fd is not None else path, dir_fd=dir_fd, follow_symlinks=False)
        self._run("mkdir", path, make, ino_of=lambda st: st.st_ino)

    def create(self, path, data=b"x", dir_fd=None, name=None):
        def make():
            fd = os.open(name if dir_fd is not None else path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644,
                         dir_fd=dir_fd)
            try:
                os.write(fd, data)
                return os.fstat(fd)
            finally:
                os.close(fd)
        self._run("create", path, make, ino_of=lambda st: st.st_ino)

    def write(self, path, data=b"more"):
        def append():
            fd = os.open(path, os.O_WRONLY | os.O_APPEND)
            try:
                os.write(fd, data)
            finally:
                os.close(fd)
        self._run("write", path, append)

    def unlink(self, path):
        self._run("unlink", path, lambda: os.unlink(path))

    def rmdir(self, path):
        self._run("rmdir", path, lambda: os.rmdir(path))

    def rename(self, path, to):
        self._run("rename", path, lambda: os.rename(path, to), to=to)
