#!/usr/bin/env bash
# Makes the inputs of the delivery benchmark in a scratch folder (never committed) and runs it: 20 s of 720p
# Theora with a key frame every 64 frames (ffmpeg), and 20 s of 720p MPEG-4 video in an OGM file (ogmmerge).
# Usage: make_inputs_and_run.sh BENCH_BINARY [SCRATCH_DIR]
set -euo pipefail
bench="$1"
scratch="${2:-${TMPDIR:-/tmp}/krell-delivery-bench}"
mkdir -p "$scratch"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
src="testsrc2=size=1280x720:rate=25:duration=20"
if [ ! -s "$scratch/theora_720p.ogg" ]; then
  ff -f lavfi -i "$src" -c:v libtheora -q:v 6 -g 64 -page_duration 250000 "$scratch/theora_720p.ogg"
fi
if [ ! -s "$scratch/xvid_720p.ogm" ]; then
  ff -f lavfi -i "$src" -c:v mpeg4 -vtag XVID -bf 0 -g 64 -q:v 4 "$scratch/xvid_720p.avi"
  ogmmerge -q -o "$scratch/xvid_720p.ogm" "$scratch/xvid_720p.avi" >/dev/null 2>&1
  rm -f "$scratch/xvid_720p.avi"
fi
ls -l "$scratch"
"$bench" "$scratch/theora_720p.ogg" "$scratch/xvid_720p.ogm"
