"""Pictures by number and by time against the tool's framemd5, batches against sequential reading, packets."""
import hashlib
import random

import numpy as np
import pytest

import ogmfile
from conftest import fixture, framemd5

# Theora, MPEG-4 with B-frames, H.264 with B-frames, OGM with a dropped frame, a file cut before its first
# key frame, uncompressed RGB whose packets hold several pictures.
VIDEO_FIXTURES = [
    "theora_vorbis.ogg",
    "ogm_xvid_bframes_mp3.ogm",
    "ogm_h264_bframes.ogm",
    "ogm_xvid_dropped.ogm",
    "theora_vorbis_cut3s.ogg",
    "ogm_raw_rgb24.ogm",
]


def digest(frame):
    """The MD5 framemd5 gives a picture: I420 planes in turn, or the stored B, G, R bytes of an RGB picture."""
    if isinstance(frame, ogmfile.I420Frame):
        return hashlib.md5(b"".join(np.ascontiguousarray(p).tobytes() for p in frame)).hexdigest()
    return hashlib.md5(np.ascontiguousarray(frame[..., ::-1]).tobytes()).hexdigest()


def native_format(name):
    return "rgb" if "rgb" in name else "i420"


@pytest.mark.parametrize("name", VIDEO_FIXTURES)
def test_every_frame_by_index_and_by_time_is_the_tools_picture(name):
    truth = framemd5(name)
    with ogmfile.open(fixture(name), format=native_format(name)) as f:
        assert len(f.video) == len(truth)
        assert np.allclose(f.video.times * 1000.0, [t for t, _, _ in truth], atol=5e-4)
        sequential = [(round(p.time * 1000, 3), round(p.duration * 1000, 3), digest(p)) for p in f.video]
        assert sequential == truth
        # Backwards, each frame alone: every one is reached by a seek.
        for k in reversed(range(len(truth))):
            frame = f.video[k]
            assert (frame.index, round(frame.time * 1000, 3), digest(frame)) == (k, truth[k][0], truth[k][2])
        # By time: the frame's start and a moment inside it.
        for k, (time_ms, duration_ms, md5) in enumerate(truth):
            for t in (time_ms, time_ms + duration_ms / 2):
                frame = f.video.at(t / 1000.0)
                assert (frame.index, digest(frame)) == (k, md5), (k, t)


@pytest.mark.parametrize("name", ["ogm_xvid_bframes_mp3.ogm", "ogm_h264_bframes.ogm", "theora_vorbis_cut3s.ogg"])
def test_get_batch_in_any_order_equals_sequential_reading(name):
    with ogmfile.open(fixture(name)) as f:
        sequential = list(f.video)
        rng = random.Random(27)
        for _ in range(4):
            wanted = [rng.randrange(len(sequential)) for _ in range(15)]
            batch = f.video.get_batch(wanted)
            assert [p.index for p in batch] == wanted
            for k, picture in zip(wanted, batch):
                assert picture.shape == sequential[k].shape and np.array_equal(picture, sequential[k])
                assert picture.time == sequential[k].time


def test_rgb_pictures_are_the_swscale_conversion_of_the_planes():
    with ogmfile.open(fixture("theora_vorbis.ogg")) as f:
        rgb = f.video[7]
    assert rgb.dtype == np.uint8 and rgb.shape == (120, 160, 3) and rgb.time == pytest.approx(0.28)
    # A plain BT.601 limited-range conversion of the same planes (chroma repeated, not interpolated as
    # libswscale does) lands within a few steps; the same with red and blue swapped does not.
    with ogmfile.open(fixture("theora_vorbis.ogg"), format="i420") as f:
        y, u, v = f.video[7]
    y = y.astype(float) - 16
    u = np.repeat(np.repeat(u, 2, 0), 2, 1).astype(float) - 128
    v = np.repeat(np.repeat(v, 2, 0), 2, 1).astype(float) - 128
    r = 1.164 * y + 1.596 * v
    g = 1.164 * y - 0.392 * u - 0.813 * v
    b = 1.164 * y + 2.017 * u
    expected = np.clip(np.stack([r, g, b], -1), 0, 255)
    error = np.abs(expected - rgb).mean()
    assert error < 6 and np.abs(expected[..., ::-1] - rgb).mean() > 3 * error


def test_packets_are_the_tools_compressed_frames():
    from conftest import run_tool

    lines = [l for l in run_tool("framemd5", "--compressed", fixture("ogm_xvid_bframes_mp3.ogm")).decode().splitlines() if not l.startswith("#")]
    with ogmfile.open(fixture("ogm_xvid_bframes_mp3.ogm"), packets=True) as f:
        assert len(f.video) == len(lines)
        for k in (len(lines) - 1, 0, 17, 18):
            packet = f.video[k]
            fields = lines[k].split(",")
            assert hashlib.md5(packet.tobytes()).hexdigest() == fields[6]
            assert round(packet.time * 1000, 3) == float(fields[1])
        assert f.video[0].key


def test_i420_of_rgb_video_is_refused_and_frames_out_of_range_raise():
    with ogmfile.open(fixture("ogm_raw_rgb24.ogm"), format="i420") as f:
        with pytest.raises(ValueError, match="RGB"):
            f.video[0]
    with ogmfile.open(fixture("theora_vorbis.ogg")) as f:
        with pytest.raises(IndexError):
            f.video[len(f.video)]
        assert f.video[-1].index == len(f.video) - 1
        with pytest.raises(IndexError):
            f.video.at(f.video.times[-1] + 10.0)
