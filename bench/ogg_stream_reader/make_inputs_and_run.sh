#!/usr/bin/env bash
# Makes the large inputs of the stream reader benchmark in a scratch folder (never committed) and runs it.
# The benchmark writes its million-page OGM file there itself.
# Usage: make_inputs_and_run.sh BENCH_BINARY [SCRATCH_DIR] [benchmark flags...]
set -euo pipefail
bench="$1"
scratch="${2:-${TMPDIR:-/tmp}/krell-ogg-stream-reader-bench}"
shift $(( $# >= 2 ? 2 : 1 ))
mkdir -p "$scratch"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

# Ten minutes of MP3 in an audio-only OGM (ogmmerge), and of Vorbis (ffmpeg).
if [ ! -s "$scratch/mp3.ogm" ]; then
  ff -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 600 -c:a libmp3lame -b:a 192k "$scratch/audio.mp3"
  ogmmerge -q -o "$scratch/mp3.ogm" "$scratch/audio.mp3" >/dev/null 2>&1
  rm -f "$scratch/audio.mp3"
fi
if [ ! -s "$scratch/vorbis.ogg" ]; then
  ff -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 600 -c:a libvorbis -q:a 6 -ac 2 "$scratch/vorbis.ogg"
fi
ls -l "$scratch"
"$bench" --scratch="$scratch" --ogm-audio="$scratch/mp3.ogm" --vorbis="$scratch/vorbis.ogg" "$@"
