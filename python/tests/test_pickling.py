"""Handles pickle by path and options, so worker processes reopen them."""
import hashlib
import multiprocessing
import pickle

import numpy as np
import pytest

import ogmfile
from conftest import fixture


def frame_digest(job):
    handle, k = job
    frame = handle.video[k]
    return frame.index, frame.time, hashlib.md5(np.ascontiguousarray(frame).tobytes()).hexdigest()


def test_a_pickled_handle_reopens_with_its_options():
    with ogmfile.open(fixture("ogm_xvid_bframes_mp3.ogm"), format="i420") as f:
        copy = pickle.loads(pickle.dumps(f))
        assert (copy.path, copy.format, copy.packets) == (f.path, "i420", False)
        assert all(np.array_equal(a, b) for a, b in zip(copy.video[11], f.video[11]))
        copy.close()


@pytest.mark.parametrize("method", ["fork", "spawn"])
def test_pool_workers_read_the_frames_the_parent_reads(method):
    with ogmfile.open(fixture("ogm_h264_bframes.ogm")) as f:
        wanted = [31, 2, 47, 2, 18]
        here = [frame_digest((f, k)) for k in wanted]
        with multiprocessing.get_context(method).Pool(2) as pool:
            there = pool.map(frame_digest, [(f, k) for k in wanted], chunksize=1)
    assert there == here


def test_errors_pickle_with_their_fields(tmp_path):
    with pytest.raises(ogmfile.Error) as raised:
        ogmfile.open(tmp_path / "missing.ogg")
    copy = pickle.loads(pickle.dumps(raised.value))
    assert (copy.hresult, copy.message, copy.reason, str(copy)) == (
        raised.value.hresult, raised.value.message, raised.value.reason, str(raised.value))


def test_threads_reading_files_side_by_side_get_what_one_thread_gets():
    from concurrent.futures import ThreadPoolExecutor

    names = ["ogm_h264_bframes.ogm", "theora_vorbis.ogg", "ogm_xvid_bframes_mp3.ogm"]
    wanted = [40, 3, 27, 3, 11]

    def digests(name):
        with ogmfile.open(fixture(name)) as f:
            return [frame_digest((f, k)) for k in wanted]

    alone = [digests(name) for name in names]
    with ThreadPoolExecutor(len(names) * 2) as pool:
        together = list(pool.map(digests, names * 2))
    assert together == alone * 2
