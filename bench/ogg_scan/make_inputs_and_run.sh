#!/usr/bin/env bash
# Makes the large inputs of the scan benchmark in a scratch folder (never committed) and runs it: the scan
# inside one process (sequential and parallel, against the bare libogg loop and ffprobe -count_packets), then
# whole processes (`ogmfile info` against ffprobe; open + seek + one frame against ffmpeg), all on every core
# and again on two (taskset -c 0,1).
# Usage: make_inputs_and_run.sh BENCH_BINARY OGMFILE_BINARY [SCRATCH_DIR]
# The inputs: a Theora + Vorbis file of about 680 MB and an OGM file (MPEG-4 part 2 + MP3, from ogmmerge) of
# about 2.2 GB. A tmpfs scratch folder (/dev/shm/...) keeps the disk out of the figures.
set -euo pipefail
bench="$1"
ogmfile="$2"
scratch="${3:-${TMPDIR:-/tmp}/krell-ogg-scan-bench}"
mkdir -p "$scratch"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

theora="$scratch/theora_vorbis_600.ogg"
ogm="$scratch/xvid_mp3_2g.ogm"
# Theora: libtheora encodes slowly, so 5 s are encoded once and joined 24 times (2 minutes) by stream copy.
if [ ! -s "$theora" ]; then
  ff -f lavfi -i "testsrc2=size=960x540:rate=25,noise=alls=30:allf=t+u" \
     -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 5 \
     -c:v libtheora -q:v 8 -c:a libvorbis -q:a 8 -ac 2 "$scratch/seg.ogg"
  for i in $(seq 24); do echo "file 'seg.ogg'"; done > "$scratch/list.txt"
  ff -f concat -safe 0 -i "$scratch/list.txt" -map 0 -c copy "$theora"
  rm -f "$scratch/seg.ogg" "$scratch/list.txt"
fi
# OGM: 20 s of MPEG-4 looped six times by stream copy, with two minutes of MP3, through ogmmerge.
if [ ! -s "$ogm" ]; then
  ff -f lavfi -i "testsrc2=size=1280x720:rate=25,noise=alls=40:allf=t+u" -t 20 \
     -c:v mpeg4 -vtag XVID -q:v 1 -bf 0 -g 250 -an "$scratch/seg.avi"
  ff -stream_loop 5 -i "$scratch/seg.avi" -c copy "$scratch/video.avi"
  ff -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 125 -c:a libmp3lame -b:a 192k "$scratch/audio.mp3"
  ogmmerge -q -o "$ogm" "$scratch/video.avi" "$scratch/audio.mp3"
  rm -f "$scratch/seg.avi" "$scratch/video.avi" "$scratch/audio.mp3"
fi
ls -l "$theora" "$ogm"
cat "$theora" "$ogm" > /dev/null

# Best of five whole-process runs: "seconds peak-MB".
best_of() {
  local best="" line
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f "%e %M" -o "$scratch/time.txt" "$@" > /dev/null 2>&1 || true
    line=$(awk '{printf "%s %.0f\n", $1, $2 / 1024}' "$scratch/time.txt")
    if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then best="$line"; fi
  done
  echo "$best"
}

for cores in all "0,1"; do
  run=()
  [ "$cores" != all ] && run=(taskset -c "$cores")
  echo "== cores: $cores"
  "${run[@]}" "$bench" "$theora" "$ogm"
  for f in "$theora" "$ogm"; do
    echo "$(basename "$f") whole processes (seconds, peak MB):"
    echo "  ogmfile info                $(best_of "${run[@]}" "$ogmfile" info "$f")"
    echo "  ffprobe -count_packets      $(best_of "${run[@]}" ffprobe -v error -count_packets -show_entries stream=nb_read_packets "$f")"
  done
  echo "open + seek to 33 s + one frame (seconds, peak MB):"
  echo "  ogmfile framemd5 --seek 33000 --frames 1  $(best_of "${run[@]}" "$ogmfile" framemd5 "$theora" --seek 33000 --frames 1)"
  echo "  ffmpeg -ss 33 -frames:v 1 -f framemd5     $(best_of "${run[@]}" ffmpeg -v error -ss 33 -i "$theora" -frames:v 1 -f framemd5 -)"
done
