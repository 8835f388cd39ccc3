"""Shared set-up of the package's tests: the tool and fixtures the build names, and a private index cache."""
import os
import pathlib
import subprocess
import tempfile

import pytest

try:
    import ogmfile  # noqa: F401
except ImportError as error:  # a build without the Python binding
    pytest.skip(f"the ogmfile package is not built ({error})", allow_module_level=True)

# The component keeps its index cache under XDG_CACHE_HOME: the tests keep theirs out of the user's.
_cache = tempfile.TemporaryDirectory(prefix="ogmfile-tests-cache-")
os.environ["XDG_CACHE_HOME"] = _cache.name

ROOT = pathlib.Path(__file__).resolve().parents[2]
FIXTURES = pathlib.Path(os.environ.get("OGMFILE_FIXTURES", ROOT / "tests" / "fixtures"))
TOOL = os.environ.setdefault("OGMFILE_TOOL", str(ROOT / "build" / "tools" / "ogmfile" / "ogmfile"))


def fixture(name):
    return str(FIXTURES / name)


def run_tool(*args):
    return subprocess.run([TOOL, *args], check=True, capture_output=True).stdout


def framemd5(name):
    """The tool's frames of a fixture: (time ms, duration ms, md5) per frame."""
    rows = []
    for line in run_tool("framemd5", fixture(name)).decode().splitlines():
        if line.startswith("#"):
            continue
        fields = line.split(",")
        rows.append((float(fields[1]), float(fields[2]), fields[6]))
    return rows
