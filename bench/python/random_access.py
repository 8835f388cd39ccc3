#!/usr/bin/env python3
"""Random access to video frames from Python: ogmfile against PyAV and OpenCV, and the batch's throughput.

Makes (once) a 30-minute Theora file under /tmp with ffmpeg, then, in one run:
- reads 200 frames chosen at random, one at a time in random order, through ogmfile, through PyAV (seek to the
  key frame before, decode up to the frame's time) and through OpenCV's VideoCapture (CAP_PROP_POS_FRAMES);
  also ogmfile's get_batch of the same frames; time of each, and how many of each peer's pictures are the
  exact picture. Ours is the reference: the tests tie its pictures and times to ffmpeg's decode through the
  tool's framemd5. PyAV's decoded planes are compared byte for byte with ours. OpenCV gives BGR only,
  converted with other libswscale settings than ours (about 3 levels apart on average for the same planes),
  so its picture counts as the right one when it is nearest to our frame k among frames k-3..k+3 by a
  clear margin (under half the distance to the next nearest);
- runs the batch (info and check: every frame decoded) over a folder of shorter files on 1, 2 and 4 local
  Dask workers and reports files per second.

    PYTHONPATH=build/python python3 bench/python/random_access.py [--frames 200] [--minutes 30]
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np


def make_file(path, minutes, size="320x240", gop=250):
    if os.path.exists(path):
        return
    part = path + ".part"
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"testsrc2=size={size}:rate=25", "-t", str(minutes * 60), "-c:v", "libtheora", "-q:v", "6",
                    "-g", str(gop), "-f", "ogg", part], check=True)
    os.replace(part, path)


def ours(path, indices):
    import ogmfile

    started = time.perf_counter()
    f = ogmfile.open(path, format="i420")
    opened = time.perf_counter()
    count = len(f.video)  # the frame table
    tabled = time.perf_counter()
    planes = {k: f.video[k] for k in indices}
    one_by_one = time.perf_counter()
    f.close()
    f = ogmfile.open(path, format="i420")
    len(f.video)
    batch_start = time.perf_counter()
    f.video.get_batch(indices)
    batch = time.perf_counter() - batch_start
    rgb_file = ogmfile.open(path)
    rgb = {k: rgb_file.video[k] for k in sorted(set(k2 for k in indices for k2 in range(k - 3, k + 4) if 0 <= k2 < count))}
    return {"open": opened - started, "table": tabled - opened, "random": one_by_one - tabled, "batch": batch,
            "count": count, "planes": planes, "rgb": rgb, "times": f.video.times}


def pyav(path, indices, times, planes):
    import av

    container = av.open(path)
    stream = container.streams.video[0]
    base = stream.time_base
    exact = []
    started = time.perf_counter()
    got = {}
    for k in indices:
        target = int(round(times[k] / base))
        container.seek(target, stream=stream, backward=True, any_frame=False)
        picture = None
        for frame in container.decode(stream):
            if frame.pts is not None and frame.pts >= target:
                picture = frame
                break
        got[k] = picture
    elapsed = time.perf_counter() - started
    for k, frame in got.items():
        if frame is None or frame.format.name != "yuv420p":
            continue
        mine = planes[k]
        theirs = [np.frombuffer(p, np.uint8).reshape(p.height, p.line_size)[:, : p.width] for p in frame.planes]
        if all(np.array_equal(a, b) for a, b in zip(mine, theirs)):
            exact.append(k)
    container.close()
    return elapsed, exact


def opencv(path, indices, rgb):
    import cv2

    capture = cv2.VideoCapture(path)
    started = time.perf_counter()
    got = {}
    for k in indices:
        capture.set(cv2.CAP_PROP_POS_FRAMES, k)
        ok, image = capture.read()
        got[k] = image[..., ::-1].astype(np.int16) if ok else None
    elapsed = time.perf_counter() - started
    capture.release()
    exact = []
    for k, image in got.items():
        if image is None:
            continue
        distance = {j: np.abs(image - rgb[j]).mean() for j in range(k - 3, k + 4) if j in rgb}
        others = [d for j, d in distance.items() if j != k]
        if not others or distance[k] < 0.5 * min(others):
            exact.append(k)
    return elapsed, exact


def batch_rates(folder, workers_list):
    from distributed import Client, LocalCluster

    from ogmfile import batch

    files = batch.expand([folder])
    rates = {}
    for workers in workers_list:
        # A fresh index cache each time: every worker scans its files as on a first visit.
        os.environ["XDG_CACHE_HOME"] = tempfile.mkdtemp(prefix="ogmfile-bench-cache-")
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
            with Client(cluster) as client:
                client.run(lambda: None)
                started = time.perf_counter()
                rows = list(batch.run(files, ("info", "check"), None, client))
                elapsed = time.perf_counter() - started
        errors = sum("error" in r for r in rows)
        rates[workers] = (len(files) / elapsed, elapsed, errors)
        shutil.rmtree(os.environ["XDG_CACHE_HOME"], ignore_errors=True)
    return files, rates


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--frames", type=int, default=200)
    parser.add_argument("--minutes", type=int, default=30)
    parser.add_argument("--work", default="/tmp/ogmfile-python-bench")
    parser.add_argument("--batch-files", type=int, default=16)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    # A fresh index cache: the first open scans the file, the later ones take the scan from the cache.
    os.environ["XDG_CACHE_HOME"] = tempfile.mkdtemp(prefix="ogmfile-bench-cache-")
    long_file = os.path.join(args.work, f"testsrc2-{args.minutes}min.ogg")
    make_file(long_file, args.minutes)

    rng = random.Random(27)
    import ogmfile

    started = time.perf_counter()
    with ogmfile.open(long_file) as f:
        scanned = time.perf_counter() - started
        n = len(f.video)
    indices = [rng.randrange(n) for _ in range(args.frames)]
    mine = ours(long_file, indices)
    av_time, av_exact = pyav(long_file, indices, mine["times"], mine["planes"])
    cv_time, cv_exact = opencv(long_file, indices, mine["rgb"])
    def tally(exact):
        """How many of the frames asked for (repeats included) came right, and the first that did not."""
        wrong = sorted(set(indices) - set(exact))
        right = sum(k in set(exact) for k in indices)
        return f"{right}/{len(indices)}" + (f" (not: {wrong[:10]})" if wrong else "")

    print(f"file: {long_file}, {n} frames, {os.path.getsize(long_file)} bytes; {args.frames} random frames")
    print(f"ogmfile: first open (the scan) {scanned:.3f} s")
    print(f"ogmfile: open {mine['open']:.3f} s, frame table {mine['table']:.3f} s, "
          f"one by one {mine['random']:.3f} s ({mine['random'] / args.frames * 1000:.1f} ms/frame), "
          f"get_batch {mine['batch']:.3f} s; exact {args.frames}/{args.frames} (the reference)")
    print(f"PyAV:    {av_time:.3f} s ({av_time / args.frames * 1000:.1f} ms/frame); exact {tally(av_exact)}")
    print(f"OpenCV:  {cv_time:.3f} s ({cv_time / args.frames * 1000:.1f} ms/frame); "
          f"right frame {tally(cv_exact)} (its RGB is not comparable byte for byte)")

    folder = os.path.join(args.work, "batch")
    os.makedirs(folder, exist_ok=True)
    for i in range(args.batch_files):
        make_file(os.path.join(folder, f"clip{i:02d}.ogg"), 1, gop=50 + i)
    files, rates = batch_rates(folder, [1, 2, 4])
    print(f"batch (info, check) over {len(files)} one-minute files:")
    for workers, (rate, elapsed, errors) in rates.items():
        print(f"  {workers} worker(s): {rate:.2f} files/s ({elapsed:.2f} s, {errors} error rows)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
