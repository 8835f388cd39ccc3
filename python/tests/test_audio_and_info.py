"""Audio slices against the tool's audio --raw, the info object against info --json, cues, errors."""
import json
import random

import numpy as np
import pytest

import ogmfile
from conftest import fixture, run_tool

# Vorbis beside Theora, MP3 in OGM, the Vorbis track (1) of a file with MP3 first, Vorbis alone (no video to
# seek by), PCM in OGM.
AUDIO_CASES = [
    ("theora_vorbis.ogg", 0),
    ("ogm_xvid_mp3_srt.ogm", 0),
    ("ogm_xvid_mp3_vorbis_two_srt.ogm", 1),
    ("vorbis_only.ogg", 0),
    ("ogm_xvid_pcm.ogm", 0),
]


def tool_samples(name, track, channels):
    raw = run_tool("audio", "--raw", "--track", str(track), "-o", "-", fixture(name))
    return np.frombuffer(raw, dtype="<i2").reshape(-1, channels)


@pytest.mark.parametrize("name,track", AUDIO_CASES)
def test_audio_slices_equal_the_tools_samples(name, track):
    with ogmfile.open(fixture(name)) as f:
        audio = f.audio[track]
        whole = audio.read(0)
        truth = tool_samples(name, track, audio.channels)
        assert np.array_equal(whole, truth)
        rng = random.Random(track + len(name))
        for _ in range(12):
            start = rng.randrange(len(truth))
            stop = min(len(truth), start + rng.randrange(1, 30000))
            assert np.array_equal(audio.read(start, stop), truth[start:stop]), (start, stop)
        rate = audio.sample_rate
        assert np.array_equal(audio.read_time(0.5, 0.75), truth[round(0.5 * rate) : round(0.75 * rate)])
        assert audio.read(len(truth) + 10, len(truth) + 20).shape == (0, audio.channels)


@pytest.mark.parametrize("name", ["ogm_xvid_mp3_vorbis_two_srt.ogm", "theora_vorbis.ogg", "vorbis_chapters.ogg"])
def test_info_is_the_tools_info_json(name):
    tool = json.loads(run_tool("info", "--json", fixture(name)))
    with ogmfile.open(fixture(name)) as f:
        assert f.info == tool


@pytest.mark.parametrize("name", ["theora_three_copies.ogg", "theora_vorbis.ogg"])
def test_damage_is_the_report_info_json_gives(name):
    block = json.loads(run_tool("info", "--json", fixture(name)))["damage"]
    with ogmfile.open(fixture(name)) as f:
        damage = f.damage
    assert damage == [ogmfile.DamageEntry(**entry) for entry in block["entries"]]
    assert damage.summary == block["summary"]
    assert damage.totals == {kind: (t["count"], t.get("bytes", t.get("pages"))) for kind, t in block["totals"].items()}
    if name == "theora_three_copies.ogg":  # the first copy is read; the two after it are damage
        assert not damage.sound
        assert damage == [ogmfile.DamageEntry("serial_reused", 12448, 0, None, damage[0].description)]
        assert damage.totals["serial_reused"] == ogmfile.DamageTotal(1, 24896)
        assert damage.summary == "24896 bytes not read after a stream begins again"
    else:
        assert damage.sound and damage == [] and damage.summary == ""


def test_cues_of_a_text_track():
    srt = run_tool("extract", "--track", "text:0", "-o", "-", fixture("ogm_xvid_mp3_srt.ogm")).decode()
    with ogmfile.open(fixture("ogm_xvid_mp3_srt.ogm")) as f:
        cues = f.subtitles[0]
        assert len(f.subtitles) == 1 and cues
        for cue in cues:
            assert cue.text.strip().splitlines()[0] in srt
            assert cue.duration > 0
        assert [c.start for c in cues] == sorted(c.start for c in cues)
        with pytest.raises(IndexError):
            f.subtitles[1]


def test_errors_carry_the_code_the_message_and_the_reason(tmp_path):
    with pytest.raises(ogmfile.Error) as missing:
        ogmfile.open(tmp_path / "missing.ogg")
    assert missing.value.hresult == 0x80040304
    assert missing.value.message == "File format error."
    assert missing.value.reason == "No such file or directory"
    assert str(missing.value).endswith("missing.ogg: No such file or directory (File format error.)")

    text = tmp_path / "not-ogg.ogg"
    text.write_text("not an Ogg file\n" * 100)
    with pytest.raises(ogmfile.Error) as wrong:
        ogmfile.open(text)
    assert wrong.value.hresult is not None and wrong.value.message and wrong.value.reason == ""

    # The remux refuses a file that is not Theora/Vorbis with the tool's reason, and writes nothing.
    target = tmp_path / "out.ogg"
    with pytest.raises(ogmfile.Error) as refused:
        ogmfile.remux(fixture("ogm_xvid_mp3_srt.ogm"), target)
    assert refused.value.message and not target.exists()


def test_remux_and_extract_write_what_the_tool_writes(tmp_path):
    ogmfile.remux(fixture("theora_vorbis.ogg"), tmp_path / "copy.ogg")
    with ogmfile.open(fixture("theora_vorbis.ogg"), format="i420") as a, ogmfile.open(tmp_path / "copy.ogg", format="i420") as b:
        assert len(a.video) == len(b.video)
        assert all(np.array_equal(p, q) for x, y in zip(a.video, b.video) for p, q in zip(x, y))
    ogmfile.extract(fixture("ogm_xvid_mp3_srt.ogm"), tmp_path / "cues.srt", track="text:0")
    tool = run_tool("extract", "--track", "text:0", "-o", "-", fixture("ogm_xvid_mp3_srt.ogm"))
    assert (tmp_path / "cues.srt").read_bytes() == tool
