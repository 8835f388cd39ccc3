"""The per-file jobs of the batch. Each file gives one row, a dict ready for JSON; a file that fails gives an
error row instead, so one bad file never stops the others."""
import hashlib
import os

import numpy as np

from . import _ogmfile
from ._errors import Error
from ._file import I420Frame, open as open_file

JOBS = ("info", "check", "md5", "sheet")

def _picture_md5(frame):
    """The MD5 `ogmfile framemd5` gives the picture: the I420 planes in turn, or the stored B, G, R rows."""
    if isinstance(frame, I420Frame):
        return hashlib.md5(b"".join(np.ascontiguousarray(p).tobytes() for p in frame)).hexdigest()
    return hashlib.md5(np.ascontiguousarray(frame[..., ::-1]).tobytes()).hexdigest()


def _frames(f):
    """Every frame from the start in the format framemd5 digests: I420 for 4:2:0 video, RGB otherwise."""
    if len(f.video) == 0:
        return
    f.format = "i420"
    try:
        first = f.video[0]
    except ValueError:  # RGB video
        f.format = "rgb"
        first = f.video[0]
    yield first
    for k in range(1, len(f.video)):
        yield f.video[k]


def process_file(path, jobs=("info", "check"), sheet_path=None, sheet_count=12, sheet_width=320):
    """Runs `jobs` on one file: its row."""
    row = {"file": path}
    try:
        with open_file(path) as f:
            has_video = f.video is not None
            if "info" in jobs:
                row["info"] = f.info
            if "md5" in jobs or "check" in jobs:
                digests = []
                audio_samples = []
                if f.video is not None:
                    for frame in _frames(f):
                        digests.append(_picture_md5(frame) if "md5" in jobs else None)
                if "check" in jobs:
                    audio_samples = [len(track.read(0)) for track in f.audio]
                    # A damaged file still decodes as far as it is sound; as `ogmfile check`, it fails.
                    row["check"] = {"ok": f.damage.sound, "frames": len(digests), "audio_samples": audio_samples,
                                    "damage": f.info["damage"]}
                if "md5" in jobs:
                    row["frame_md5"] = digests
        if "sheet" in jobs:
            if sheet_path is None:
                raise ValueError("the sheet job needs a folder for the sheets")
            # A file without video has no sheet; that is no failure.
            row["sheet"] = None
            if has_video:
                _ogmfile.contact_sheet(path, sheet_path, sheet_count, sheet_width)
                row["sheet"] = sheet_path
    except Error as error:
        return error_row(path, error)
    except Exception as error:  # anything else one file runs into is its row too, not the batch's end
        return {"file": path, "error": f"{path}: {error}", "hresult": None, "message": str(error), "reason": ""}
    return row


def failed(row):
    """Whether a row fails the batch: the file could not be processed, or its check found damage."""
    return "error" in row or not row.get("check", {"ok": True})["ok"]


def error_row(path, error):
    return {"file": path, "error": str(error), "hresult": error.hresult, "message": error.message,
            "reason": error.reason}


def sheet_name(number, path):
    """A sheet's file name: the input's place in the list keeps names of files alike in different folders apart."""
    stem = os.path.splitext(os.path.basename(path))[0]
    return f"{number:05d}-{stem}.png"
