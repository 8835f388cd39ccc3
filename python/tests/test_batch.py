"""The batch: the same rows on a two-process LocalCluster as in this process, error rows for bad files."""
import json
import os
import shutil
import subprocess
import sys

import pytest

from conftest import TOOL, fixture

FILES = ["theora_vorbis.ogg", "ogm_xvid_mp3_srt.ogm", "ogm_raw_rgb24.ogm", "vorbis_only.ogg"]
JOBS = ("info", "check", "md5", "sheet")


@pytest.fixture
def folder(tmp_path):
    files = tmp_path / "files"
    files.mkdir()
    for name in FILES:
        shutil.copy(fixture(name), files / name)
    # Damaged past reading: a real file cut short with every byte scrambled.
    data = bytearray((files / "theora_vorbis.ogg").read_bytes()[:6000])
    data[:] = bytes(b ^ 0x5A for b in data)
    (files / "damaged.ogg").write_bytes(bytes(data))
    (files / "notes.txt").write_text("not a media file; the folder scan leaves it out\n")
    return files


def comparable(rows):
    """Rows with the sheets named by their file name only (each run writes to a folder of its own)."""
    return [dict(row, sheet=os.path.basename(row["sheet"])) if row.get("sheet") else row for row in rows]


def test_a_local_cluster_gives_the_serial_rows(folder, tmp_path):
    from distributed import Client, LocalCluster

    from ogmfile import batch

    files = batch.expand([str(folder)])
    assert [os.path.basename(f) for f in files] == sorted(FILES + ["damaged.ogg"])
    serial = list(batch.run(files, JOBS, str(tmp_path / "serial")))
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        with Client(cluster, timeout=30) as client:
            clustered = list(batch.run(files, JOBS, str(tmp_path / "cluster"), client, timeout=60))
    assert comparable(clustered) == comparable(serial)

    rows = {os.path.basename(r["file"]): r for r in serial}
    assert rows["damaged.ogg"]["error"] and rows["damaged.ogg"]["hresult"] is not None
    good = [r for name, r in rows.items() if name != "damaged.ogg"]
    assert all("error" not in r and r["check"]["ok"] for r in good)
    assert rows["ogm_raw_rgb24.ogm"]["check"]["frames"] == 15 and len(rows["ogm_raw_rgb24.ogm"]["frame_md5"]) == 15
    assert rows["vorbis_only.ogg"]["sheet"] is None and rows["vorbis_only.ogg"]["check"]["frames"] == 0
    for row in good:
        if row["sheet"]:
            sheet = tmp_path / "cluster" / os.path.basename(row["sheet"])
            assert sheet.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
            assert sheet.read_bytes() == (tmp_path / "serial" / os.path.basename(row["sheet"])).read_bytes()


def test_the_command_prints_json_lines_and_fails_when_a_row_is_an_error(folder, tmp_path):
    listed = tmp_path / "list.txt"
    listed.write_text(f"{folder / 'theora_vorbis.ogg'}\n{folder / 'damaged.ogg'}\n{tmp_path / 'missing.ogg'}\n")
    done = subprocess.run([sys.executable, "-m", "ogmfile.batch", "--workers", "0", "--jobs", "info,md5", "--list",
                           str(listed)], capture_output=True, text=True, timeout=60)
    rows = [json.loads(line) for line in done.stdout.splitlines()]
    assert done.returncode == 1
    assert [("error" in r) for r in rows] == [False, True, True]
    assert rows[2]["reason"] == "No such file or directory"
    assert rows[0]["info"]["schema_version"] == 2 and len(rows[0]["frame_md5"]) == 50
    ok = subprocess.run([sys.executable, "-m", "ogmfile.batch", "--workers", "0", str(folder / "theora_vorbis.ogg")],
                        capture_output=True, text=True, timeout=60)
    assert ok.returncode == 0 and json.loads(ok.stdout)["check"]["ok"]


def flipped_checksum(tmp_path):
    """theora_vorbis.ogg with the last byte of a page in its middle flipped: that page fails its checksum."""
    data = bytearray(open(fixture("theora_vorbis.ogg"), "rb").read())
    next_page = data.index(b"OggS", len(data) // 2)
    data[next_page - 1] ^= 0x5A
    path = tmp_path / "flipped.ogg"
    path.write_bytes(bytes(data))
    return str(path)


def test_check_fails_a_damaged_file_as_the_tool_does_and_says_what_it_found(tmp_path):
    from ogmfile._jobs import process_file

    # A stream beginning again under its serial (three copies of one file joined), a page failing its checksum.
    damaged = [fixture("theora_three_copies.ogg"), flipped_checksum(tmp_path)]
    sound = fixture("theora_vorbis.ogg")
    for path, kind in zip(damaged, ["serial_reused", "checksum"]):
        row = process_file(path, ("check",))
        assert "error" not in row
        tool = subprocess.run([TOOL, "check", path], capture_output=True, text=True)
        assert tool.returncode == 1
        assert row["check"]["ok"] is False
        assert tool.stdout == f"{path}: damage: {row['check']['damage']['summary']}\n"
        assert row["check"]["damage"] == json.loads(subprocess.run([TOOL, "info", "--json", path], check=True,
                                                                   capture_output=True).stdout)["damage"]
        assert [e["kind"] for e in row["check"]["damage"]["entries"]] == [kind]
        assert row["check"]["frames"] > 0  # what is sound still decodes
    row = process_file(sound, ("check",))
    assert row["check"]["ok"] is True and row["check"]["damage"]["summary"] == ""
    assert row["check"]["damage"]["entries"] == [] and row["check"]["frames"] == 50

    done = subprocess.run([sys.executable, "-m", "ogmfile.batch", "--workers", "0", "--jobs", "check", *damaged, sound],
                          capture_output=True, text=True, timeout=60)
    rows = [json.loads(line) for line in done.stdout.splitlines()]
    assert done.returncode == 1
    assert [r["check"]["ok"] for r in rows] == [False, False, True]
    assert rows[0]["check"]["damage"]["summary"] == "24896 bytes not read after a stream begins again"
