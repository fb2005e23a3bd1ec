"""A run's log kept on disk, to judge again later (a profile of the judge, or an old judge beside a
new one): the writers' operations and each observer's records, one JSON object a line, paths in
hex. `python3 saved_run.py FILE...` judges saved runs and prints their counts."""

import json
import sys

from ground_truth import Op, replay
from judge import Judge, Record


def _hex(path):
    return None if path is None else path.hex()


def _bytes(text):
    return None if text is None else bytes.fromhex(text)


def save(file, run, backend):
    """Writes the run's header, its operations, then its observers' records, in a stream."""
    with open(file, "w") as out:
        out.write(json.dumps({"root": _hex(run.root), "top": _hex(run.top), "backend": backend,
                              "watch_start": run.watch_start, "ready": run.ready}) + "\n")
        for o in run.log.ops:
            out.write(json.dumps(["op", o.kind, _hex(o.path), o.t0, o.t1, _hex(o.to), o.ino]) + "\n")
        for observer in run.finished:
            for r in observer.records:
                out.write(json.dumps(["rec", observer.name, r.id, r.flags, _hex(r.path), r.t, r.file_id]) + "\n")


def load(file):
    """(header, operations, {observer name: records})."""
    ops, records = [], {}
    with open(file) as saved:
        header = json.loads(next(saved))
        for line in saved:
            item = json.loads(line)
            if item[0] == "op":
                _, kind, path, t0, t1, to, ino = item
                ops.append(Op(kind, _bytes(path), t0, t1, _bytes(to), ino))
            else:
                _, name, event_id, flags, path, t, file_id = item
                records.setdefault(name, []).append(Record(event_id, flags, _bytes(path), t, file_id))
    return header, ops, records


def judge(file):
    """{observer name: counts} for one saved run."""
    header, ops, records = load(file)
    tree = replay(_bytes(header["root"]), _bytes(header["top"]), ops)
    return {name: Judge(tree, recs, header["watch_start"], header["ready"], file_ids=name == "stress_id_stream",
                              listing=header["backend"] == "inotify").verdict().counts()
            for name, recs in records.items()}


if __name__ == "__main__":
    for path in sys.argv[1:]:
        print(json.dumps({"log": path, **judge(path)}), flush=True)
