#!/usr/bin/env bash
# Makes the large inputs of the scan benchmark in a scratch folder (never committed) and runs it.
# Usage: make_inputs_and_run.sh BENCH_BINARY [SCRATCH_DIR]
set -euo pipefail
bench="$1"
scratch="${2:-${TMPDIR:-/tmp}/krell-ogg-scan-bench}"
mkdir -p "$scratch"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
noisy="testsrc2=size=1280x720:rate=25,noise=alls=40:allf=t+u"

# Theora + Vorbis, at least 200 MB.
if [ ! -s "$scratch/theora_vorbis.ogg" ]; then
  ff -f lavfi -i "$noisy" -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 40 \
     -c:v libtheora -q:v 10 -c:a libvorbis -q:a 8 -ac 2 "$scratch/theora_vorbis.ogg"
fi
# OGM (MPEG-4 part 2 + MP3) from an AVI and an MP3 through ogmmerge.
if [ ! -s "$scratch/xvid_mp3.ogm" ]; then
  ff -f lavfi -i "$noisy" -t 40 -c:v mpeg4 -vtag XVID -q:v 1 -bf 0 -g 250 -an "$scratch/video.avi"
  ff -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 40 -c:a libmp3lame -b:a 192k "$scratch/audio.mp3"
  ogmmerge -q -o "$scratch/xvid_mp3.ogm" "$scratch/video.avi" "$scratch/audio.mp3"
  rm -f "$scratch/video.avi" "$scratch/audio.mp3"
fi
ls -l "$scratch"/*.og*
"$bench" "$scratch/theora_vorbis.ogg" "$scratch/xvid_mp3.ogm"
