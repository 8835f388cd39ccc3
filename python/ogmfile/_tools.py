"""The tool's jobs that write files: remux through the tool's own code in this process, extract through the
tool itself."""
import os
import shutil
import subprocess

from . import _ogmfile
from ._errors import Error


def remux(source, target, *, video=True, audio_track=0):
    """Copies the Theora video and one Vorbis track (audio_track; None for none) of `source` into a new Ogg
    file `target` without decoding them, as `ogmfile remux` does. Raises Error when the file cannot be copied
    or written; nothing is written then."""
    _ogmfile.remux(os.fspath(source), os.fspath(target), bool(video), -1 if audio_track is None else int(audio_track))


def _tool():
    tool = os.environ.get("OGMFILE_TOOL") or shutil.which("ogmfile")
    if not tool:
        raise Error("extract", None, "the ogmfile tool is not installed (set OGMFILE_TOOL to its path)")
    return tool


def extract(source, target, track="audio:0"):
    """Writes one track of `source` as it is stored ("audio:N" or "text:N") to `target`, as `ogmfile extract`
    does: OGM audio as its stream file (PCM as WAV), Vorbis as an Ogg Vorbis file, text as SRT."""
    command = [_tool(), "extract", "--track", str(track), "-o", os.fspath(target), "--", os.fspath(source)]
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if done.returncode != 0:
        message = done.stderr.strip().removeprefix("ogmfile extract: ") or f"exit status {done.returncode}"
        raise Error(os.fspath(source), None, message)
