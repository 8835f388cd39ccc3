"""Open files: video by frame number or time, audio by sample, subtitles as cues, the info object."""
import bisect
import json
import threading
from collections import namedtuple

import numpy as np

from . import _ogmfile
from ._damage import Damage
from ._errors import Error

Cue = namedtuple("Cue", "start duration text")
Cue.__doc__ = "A subtitle: start and duration in seconds, and its text."

# Frame times from the frame table and from a read agree to the microsecond (both are the component's).
_TIME_TOLERANCE_MS = 1e-3
# Audio further ahead than this is reached by a seek rather than by reading forward.
_AUDIO_READ_AHEAD_SECONDS = 2.0


class Frame(np.ndarray):
    """A picture (H x W x 3 uint8 RGB) or, from a file opened with packets=True, a stored packet (uint8 bytes).

    index: the frame number; time and duration: seconds; key: the packet is a key frame (always True for
    pictures)."""

    def __array_finalize__(self, source):
        for name in ("index", "time", "duration", "key"):
            setattr(self, name, getattr(source, name, None))


class I420Frame(tuple):
    """The planes (y, u, v) of a 4:2:0 picture, each an array of uint8 rows; index, time and duration."""

    def __new__(cls, planes, index, time, duration):
        frame = super().__new__(cls, planes)
        frame.index, frame.time, frame.duration, frame.key = index, time, duration, True
        return frame

    y = property(lambda self: self[0])
    u = property(lambda self: self[1])
    v = property(lambda self: self[2])


def _frame(data, index, time_ms, duration_ms, key):
    if isinstance(data, tuple):
        return I420Frame(data, index, time_ms / 1000.0, duration_ms / 1000.0)
    if isinstance(data, bytes):
        data = np.frombuffer(data, dtype=np.uint8)
    frame = np.asarray(data).view(Frame)
    frame.index, frame.time, frame.duration, frame.key = index, time_ms / 1000.0, duration_ms / 1000.0, key
    return frame


class File:
    """An Ogg or OGM file open for reading, through one component object.

    packets: the video gives the stored packets instead of pictures.
    format: "rgb" (H x W x 3 arrays, the default) or "i420" ((y, u, v) planes of 4:2:0 video).
    A File pickles as its path and options: unpickled, it opens the file again (taking the scan from the
    index cache)."""

    def __init__(self, path, *, packets=False, format="rgb"):
        if format not in ("rgb", "i420"):
            raise ValueError(f'format is "rgb" or "i420", not {format!r}')
        self.path = str(path)
        self.packets = bool(packets)
        self.format = format
        self._lock = threading.RLock()
        self._handle = _ogmfile.FileHandle(self.path, self.packets)
        summary = self._handle.summary()
        self._video_tracks = summary["video_tracks"]
        self._info = None
        self._cues = {}
        # Where the read positions stand: the number of the frame the next ReadVideo gives, the selected audio
        # track and the sample its next read starts at; None when a seek has moved them elsewhere.
        self._video_next = 0
        self._audio_track = 0
        self._audio_next = 0
        self.video = Video(self) if self._video_tracks else None
        self.audio = [AudioTrack(self, n) for n in range(summary["audio_tracks"])]
        self.subtitles = _Subtitles(self, summary["text_tracks"])

    def __reduce__(self):
        return (_reopen, (self.path, self.packets, self.format))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        return f"<ogmfile.File {self.path!r}>"

    def close(self):
        with self._lock:
            self._handle.close()

    @property
    def info(self):
        """The file's streams as `ogmfile info --json` gives them (version 2), as a dict."""
        with self._lock:
            if self._info is None:
                self._info = json.loads(self._handle.info_json())
            return self._info

    @property
    def damage(self):
        """The damage report of the file (a Damage: a list of DamageEntry with `summary` and `totals`), as the
        "damage" object of `ogmfile info --json` gives it; an empty list for a sound file."""
        return Damage(self.info["damage"])

    def _seek(self, ms):
        self._handle.seek(ms)
        self._video_next = None
        self._audio_next = None


def _reopen(path, packets, format):
    return File(path, packets=packets, format=format)


def open(path, *, packets=False, format="rgb"):  # noqa: A001 - the package's entry point, as io.open
    """Opens an Ogg or OGM file; use it as a context manager. Raises ogmfile.Error when it cannot be read."""
    return File(path, packets=packets, format=format)


class Video:
    """The main video: frames by number (video[k], get_batch), by time (at), and in order (iteration).

    Frame k is the k-th picture a read from the start gives. The first access by number takes every frame's
    start time from the stored packets (one read of the video packets without decoding them; uncompressed
    video, whose packets may hold several pictures, reads its pictures instead)."""

    def __init__(self, file):
        self._file = file
        self._times = None
        self._keys_before = None

    def _table(self):
        if self._times is None:
            decode = not self._file.packets and self._codec() == "rawvideo"
            times, durations, keys = _ogmfile.scan_frames(self._file.path, decode)
            self._times, self._durations = times, durations
            # Key frames up to each frame, so that "a key frame between" is one subtraction.
            self._keys_before = np.concatenate(([0], np.cumsum(keys, dtype=np.int64)))
        return self._times

    def _codec(self):
        for stream in self._file.info.get("streams", []):
            if stream.get("codec_type") == "video":
                return stream.get("codec_name")
        return None

    @property
    def times(self):
        """Every frame's start in seconds, a float array."""
        return self._table() / 1000.0

    def __len__(self):
        return len(self._table())

    def __iter__(self):
        for k in range(len(self)):
            yield self[k]

    def __getitem__(self, k):
        if isinstance(k, slice):
            return self.get_batch(range(*k.indices(len(self))))
        return self._read(self._index(k))

    def _index(self, k):
        n = len(self)
        k = int(k)
        if k < 0:
            k += n
        if not 0 <= k < n:
            raise IndexError(f"frame {k} is out of range (the video has {n})")
        return k

    def at(self, t):
        """The frame shown at `t` seconds."""
        times = self._table()
        k = bisect.bisect_right(times, t * 1000.0 + _TIME_TOLERANCE_MS) - 1
        if k < 0 or t * 1000.0 >= times[-1] + self._durations[-1]:
            raise IndexError(f"no frame is shown at {t} s")
        return self._read(k)

    def get_batch(self, indices):
        """Frames by number, in the order asked. They are read in file order, forward where no key frame lies
        between one and the next (cheaper than a seek), by a seek otherwise."""
        wanted = [self._index(k) for k in indices]
        read = {k: self._read(k) for k in sorted(set(wanted))}
        return [read[k] for k in wanted]

    def _read(self, k):
        times = self._table()
        f = self._file
        fmt = f.format
        with f._lock:
            next_frame = f._video_next
            # Reading forward decodes k - next pictures; a seek decodes from the key frame at or before k,
            # which is fewer when a key frame lies after the next one.
            if next_frame is None or k < next_frame or self._keys_before[k + 1] > self._keys_before[next_frame + 1]:
                f._seek(times[k])
                next_frame = k
            try:
                while next_frame < k:
                    if f._handle.read_video("none") is None:
                        break
                    next_frame += 1
                item = f._handle.read_video(fmt)
            except BaseException:
                f._video_next = None  # where a failed read leaves the video is not known
                raise
            f._video_next = next_frame + 1
        if item is None:
            raise Error(f.path, None, f"frame {k} cannot be read: the video ends before it")
        time_ms, duration_ms, key, data = item
        if abs(time_ms - times[k]) > _TIME_TOLERANCE_MS:
            raise Error(f.path, None, f"frame {k} was read at {time_ms:.3f} ms, not at {times[k]:.3f} ms")
        return _frame(data, k, time_ms, duration_ms, key)


class AudioTrack:
    """Audio track `number`: 16-bit samples as int16 arrays of (frames, channels), by sample index from the
    track's first sample (read) or by seconds (read_time)."""

    def __init__(self, file, number):
        self._file = file
        self.number = number
        self._start_ms = None
        self.sample_rate = None
        self.channels = None

    def read_time(self, t0, t1):
        """The samples from t0 to t1 seconds after the track's first sample."""
        self._learn_format()
        return self.read(round(t0 * self.sample_rate), round(t1 * self.sample_rate))

    def read(self, start, stop=None):
        """Samples start (included) to stop (excluded, None: to the end of the track)."""
        if start < 0 or (stop is not None and stop < start):
            raise ValueError(f"no samples from {start} to {stop}")
        self._learn_format()
        f = self._file
        chunks = []
        with f._lock:
            try:
                pos = self._read_into(chunks, start, stop)
            except BaseException:
                f._audio_next = None  # where a failed read leaves the audio is not known
                raise
            f._audio_next = pos
        if not chunks:
            return np.zeros((0, self.channels), dtype=np.int16)
        out = np.concatenate(chunks)
        return out if stop is None else out[: stop - start]

    def _read_into(self, chunks, start, stop):
        """Appends the samples from `start` to `stop` to `chunks`; returns the sample the next read gives."""
        f = self._file
        self._select()
        pos, pending = f._audio_next, None
        if pos is None or start < pos or start - pos > _AUDIO_READ_AHEAD_SECONDS * self.sample_rate:
            pos, pending = self._position(start)
        while stop is None or pos < stop:
            if pending is not None:
                samples, pending = pending, None
            else:
                got = f._handle.read_audio_samples(1 << 16 if stop is None else max(1, min(1 << 16, stop - pos)))
                if got is None:
                    break
                samples = got[1]
            if pos < start:
                skip = min(start - pos, len(samples))
                samples = samples[skip:]
                pos += skip
            if len(samples):
                chunks.append(samples)
                pos += len(samples)
        return pos

    def _select(self):
        f = self._file
        if f._audio_track != self.number:
            f._handle.select_audio(self.number)
            f._audio_track = self.number
            f._audio_next = None

    def _learn_format(self):
        if self.sample_rate is not None:
            return
        f = self._file
        with f._lock:
            self._select()
            self._rewind()
            got = f._handle.read_audio_samples(4096)
            if got is None:
                raise Error(f.path, None, f"audio track {self.number} delivers nothing")
            self._start_ms, samples, self.sample_rate = got[0], got[1], got[2]
            self.channels = samples.shape[1]
            f._audio_next = len(samples)

    def _rewind(self):
        """Puts the track's read position at its first sample."""
        f = self._file
        if f._video_tracks:
            f._seek(0.0)
        else:
            # Without video nothing seeks back: open the file again (the scan comes from the index cache).
            f._handle.close()
            f._handle = _ogmfile.FileHandle(f.path, f.packets)
            f._video_next = 0
            f._audio_track = 0
            if self.number:
                f._handle.select_audio(self.number)
                f._audio_track = self.number
        f._audio_next = 0

    def _position(self, start):
        """Moves the read position to sample `start` or before it and reads a buffer there; returns the index
        of the buffer's first sample and its samples (None at the end). The component stamps each buffer with
        its start, which names its first sample."""
        f = self._file
        rate = self.sample_rate
        back = 0.0
        while True:
            target_ms = self._start_ms + start * 1000.0 / rate - back
            if target_ms <= self._start_ms:
                self._rewind()
                return 0, None
            if f._video_tracks:
                f._seek(target_ms)
            else:
                self._rewind()
                f._handle.skip_audio(target_ms - self._start_ms)
            got = f._handle.read_audio_samples(4096)
            if got is None:
                return start, None
            first = round((got[0] - self._start_ms) * rate / 1000.0)
            if first <= start:
                return first, got[1]
            back += 50.0


class _Subtitles:
    """subtitles[n]: the cues of text track n, as a list of Cue(start, duration, text) in seconds."""

    def __init__(self, file, count):
        self._file = file
        self._count = count

    def __len__(self):
        return self._count

    def __getitem__(self, n):
        if not 0 <= n < self._count:
            raise IndexError(f"there is no text track {n} (the file has {self._count})")
        f = self._file
        with f._lock:
            if n not in f._cues:
                f._cues[n] = [Cue(s / 1000.0, d / 1000.0, t) for s, d, t in f._handle.cues(n)]
            return list(f._cues[n])
