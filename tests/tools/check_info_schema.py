#!/usr/bin/python3
"""info --json of every fixture, all in one run with a missing file among them, validates against
docs/info.schema.json: one line per FILE in the order given, the missing one as an error entry, exit status 1.
A few outputs changed by hand must fail, so the schema is known to hold the tool to its layout."""
import copy
import json
import pathlib
import shutil
import subprocess
import sys
import tempfile

import jsonschema

tool, source = sys.argv[1], pathlib.Path(sys.argv[2])
schema = json.loads((source / "docs/info.schema.json").read_text())
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)

fixtures = sorted(str(p) for p in (source / "tests/fixtures").iterdir() if p.suffix in (".ogg", ".ogm"))
assert len(fixtures) > 10, fixtures
missing = str(source / "tests/fixtures/no-such-file.ogg")
# A fixture with junk put in before its last page and its last page cut short: its damage block is filled.
scratch = pathlib.Path(tempfile.mkdtemp())
clean = (source / "tests/fixtures/ogm_xvid_mp3_srt.ogm").read_bytes()
last = clean.rindex(b"OggS")
damaged = str(scratch / "damaged.ogm")
pathlib.Path(damaged).write_bytes(clean[:last] + b"junk" * 50 + clean[last:last + 40])
files = fixtures[:3] + [missing, damaged] + fixtures[3:]
run = subprocess.run([tool, "-q", "info", "--json", *files], capture_output=True, text=True)
failures = []
if run.returncode != 1:
    failures.append(f"exit status {run.returncode}, expected 1: {run.stderr}")
lines = run.stdout.splitlines()
if len(lines) != len(files):
    failures.append(f"{len(lines)} lines for {len(files)} files")
good = None
for path, line in zip(files, lines):
    entry = json.loads(line)
    errors = sorted(validator.iter_errors(entry), key=str)
    if errors:
        failures.append(f"{path}: {errors[0].message} at {list(errors[0].absolute_path)}")
    if entry.get("file") != path:
        failures.append(f"{path}: entry names {entry.get('file')!r}")
    if ("error" in entry) != (path == missing):
        failures.append(f"{path}: error entry {'missing' if path == missing else 'unexpected'}")
    if path.endswith("ogm_xvid_mp3_vorbis_two_srt.ogm"):
        good = entry
    kinds = [e["kind"] for e in entry.get("damage", {}).get("entries", [])]
    if path.endswith("theora_three_copies.ogg"):
        # Damaged as joined copies are: its streams begin again under their serials.
        if kinds != ["serial_reused"]:
            failures.append(f"{path}: damage entries {kinds}, expected serial_reused")
    elif path in fixtures and entry.get("damage", {}).get("summary") != "":
        failures.append(f"{path}: damage reported in a sound fixture: {entry.get('damage')}")
    if path == damaged:
        if kinds != ["junk", "cut_short"]:
            failures.append(f"{path}: damage entries {kinds}, expected junk and cut_short")
if "no-such-file.ogg" not in run.stderr:
    failures.append("no message on stderr for the missing file: " + run.stderr)

# Outputs the schema must refuse: a float frame rate, a camelCase key, a stream of no known kind.
assert good is not None
bad = []
wrong_rate = copy.deepcopy(good)
wrong_rate["streams"][0]["frame_rate"] = 25.0
bad.append(("float frame rate", wrong_rate))
camel = copy.deepcopy(good)
camel["streams"][1]["sampleRate"] = camel["streams"][1].pop("sample_rate")
bad.append(("camelCase key", camel))
mp3_bits = copy.deepcopy(good)
mp3_bits["streams"][1]["codec_type"] = "data"
bad.append(("unknown codec type", mp3_bits))
unknown_damage = copy.deepcopy(good)
unknown_damage["damage"]["entries"] = [{"kind": "crc", "offset": 0, "serial": None, "time": None,
                                         "description": ""}]
bad.append(("damage of no known kind", unknown_damage))
for what, entry in bad:
    if validator.is_valid(entry):
        failures.append(f"the schema takes an output with a {what}")

shutil.rmtree(scratch)
for failure in failures:
    print(failure)
print(f"{len(files)} files checked")
sys.exit(1 if failures else 0)
