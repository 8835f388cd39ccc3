"""python3 -m ogmfile.batch: per-file jobs over many Ogg/OGM files on Dask, one JSON line per file.

    python3 -m ogmfile.batch --jobs info,check,md5,sheet --sheets sheets/ --workers 4 /archive
    python3 -m ogmfile.batch --scheduler tcp://scheduler:8786 --list files.txt

Jobs: info (the info object), check (the file opens, every frame and sample decodes and the scan found no
damage; the row's "damage" is info's damage object, which says what was found), md5 (every frame's picture
MD5, as framemd5 gives it), sheet (a contact sheet PNG in --sheets). The files are a cluster's given by
--scheduler ADDRESS, or a local cluster of --workers N processes (0: in this process, without Dask). Rows come
in the order of the files; a file that fails gives {"file", "error", "hresult", "message", "reason"} and the
others go on; the exit status is 1 when any row is an error or a check found damage, as `ogmfile check`
exits."""
import argparse
import json
import os
import sys

from ._jobs import JOBS, error_row, failed, process_file, sheet_name
from ._errors import Error

SUFFIXES = (".ogg", ".ogm", ".ogv", ".oga", ".opus", ".spx")


def expand(paths, list_file=None):
    """The files named: folders give their Ogg files (by suffix, all levels down, in name order)."""
    names = list(paths)
    if list_file is not None:
        stream = sys.stdin if list_file == "-" else open(list_file, encoding="utf-8")
        with stream:
            names += [line.rstrip("\n") for line in stream if line.strip()]
    files = []
    for name in names:
        if os.path.isdir(name):
            found = []
            for folder, _dirs, entries in os.walk(name):
                found += [os.path.join(folder, e) for e in entries if e.lower().endswith(SUFFIXES)]
            files += sorted(found)
        else:
            files.append(name)
    return files


def _arguments(files, jobs, sheets):
    for number, path in enumerate(files):
        sheet = os.path.join(sheets, sheet_name(number, path)) if sheets and "sheet" in jobs else None
        yield path, sheet


def run(files, jobs=("info", "check"), sheets=None, client=None, timeout=None):
    """Yields one row per file, in order: on `client` (a distributed.Client) when given, else here. A file
    whose row takes longer than `timeout` seconds from the one before gives an error row."""
    if sheets and "sheet" in jobs:
        os.makedirs(sheets, exist_ok=True)
    arguments = list(_arguments(files, jobs, sheets))
    if client is None:
        for path, sheet in arguments:
            yield process_file(path, tuple(jobs), sheet)
        return
    futures = client.map(process_file, [p for p, _ in arguments], [tuple(jobs)] * len(arguments),
                         [s for _, s in arguments], pure=False)
    for (path, _sheet), future in zip(arguments, futures):
        try:
            yield future.result(timeout=timeout)
        except Exception as error:  # the worker died on this file (KilledWorker), could not run it, or timed out
            yield error_row(path, Error(path, None, f"the worker failed: {error!r}"))
        future.release()


def _client(args):
    if args.workers == 0 and not args.scheduler:
        return None, None
    from distributed import Client, LocalCluster

    if args.scheduler:
        return Client(args.scheduler), None
    cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True, dashboard_address=None)
    return Client(cluster), cluster


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m ogmfile.batch", description=__doc__.split("\n\n")[0])
    parser.add_argument("paths", nargs="*", metavar="PATH", help="files, or folders of Ogg/OGM files")
    parser.add_argument("--list", metavar="FILE", help="a file with one path per line (- for standard input)")
    parser.add_argument("--jobs", default="info,check", help=f"comma-separated, of {', '.join(JOBS)} (default info,check)")
    parser.add_argument("--sheets", metavar="DIR", help="the folder the sheet job writes its PNG files to")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="a running Dask scheduler to send the jobs to")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                        help="local worker processes when there is no --scheduler (0: no Dask)")
    args = parser.parse_args(argv)
    jobs = [j for j in args.jobs.split(",") if j]
    unknown = [j for j in jobs if j not in JOBS]
    if unknown:
        parser.error(f"unknown job {unknown[0]!r} (jobs: {', '.join(JOBS)})")
    if "sheet" in jobs and not args.sheets:
        parser.error("the sheet job needs --sheets DIR")
    if args.workers < 0:
        parser.error("--workers must not be negative")
    files = expand(args.paths, args.list)
    if not files:
        parser.error("no files given")
    client, cluster = _client(args)
    any_failed = False
    try:
        for row in run(files, jobs, args.sheets, client):
            any_failed |= failed(row)
            print(json.dumps(row), flush=True)
    finally:
        if client is not None:
            client.close()
        if cluster is not None:
            cluster.close()
    return 1 if any_failed else 0


if __name__ == "__main__":
    sys.exit(main())
