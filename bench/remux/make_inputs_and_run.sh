#!/usr/bin/env bash
# Makes the 200 MB+ Theora/Vorbis input of the remux benchmark in a scratch folder (never committed), then
# runs the component's remux and ffmpeg's stream copy side by side, three rounds each, and prints the best
# time of each, their ratio and the peak memory of each.
# Usage: make_inputs_and_run.sh BENCH_BINARY [SCRATCH_DIR]
# A scratch folder on tmpfs (/dev/shm) keeps the disk's write-back, which hits both sides at random, out of
# the figures.
set -euo pipefail
bench="$1"
scratch="${2:-${TMPDIR:-/tmp}/krell-remux-bench}"
mkdir -p "$scratch"
in="$scratch/theora_vorbis.ogg"
quality=8
if [ ! -s "$in" ]; then
  ffmpeg -hide_banner -loglevel error -nostdin -y \
    -f lavfi -i "testsrc2=size=1280x720:rate=25,noise=alls=40:allf=t+u" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 40 \
    -c:v libtheora -q:v 10 -c:a libvorbis -q:a "$quality" -ac 2 "$in"
fi
ls -l "$in"
# Warm the page cache so both sides read from memory.
cat "$in" > /dev/null

best() { sort -n | head -1; }
component_times=() ffmpeg_times=()
for round in 1 2 3; do
  # Neither side pays for truncating the copy of the round before.
  rm -f "$scratch/component.ogg" "$scratch/ffmpeg.ogv"
  line=$(/usr/bin/time -f "%e %M" -o "$scratch/time.txt" "$bench" "$in" "$scratch/component.ogg")
  echo "$line"
  component_times+=("$(cut -d' ' -f1 "$scratch/time.txt") $(cut -d' ' -f2 "$scratch/time.txt")")
  /usr/bin/time -f "%e %M" -o "$scratch/time.txt" \
    ffmpeg -hide_banner -loglevel error -nostdin -y -i "$in" -map 0 -c copy "$scratch/ffmpeg.ogv"
  ffmpeg_times+=("$(cut -d' ' -f1 "$scratch/time.txt") $(cut -d' ' -f2 "$scratch/time.txt")")
  echo "round $round: component ${component_times[-1]%% *} s, ffmpeg -c copy ${ffmpeg_times[-1]%% *} s"
done
c=$(printf '%s\n' "${component_times[@]}" | best)
f=$(printf '%s\n' "${ffmpeg_times[@]}" | best)
size=$(stat -c %s "$in")
awk -v c="${c%% *}" -v cm="${c##* }" -v f="${f%% *}" -v fm="${f##* }" -v s="$size" 'BEGIN {
  printf "best component: %.2f s (%.0f MB/s), peak %.1f MiB\n", c, s / 1e6 / c, cm / 1024
  printf "best ffmpeg -c copy: %.2f s (%.0f MB/s), peak %.1f MiB\n", f, s / 1e6 / f, fm / 1024
  printf "ffmpeg time / component time: %.2f\n", f / c
}'
# The copy must be a sound file.
oggz-validate "$scratch/component.ogg" && echo "oggz-validate: component.ogg passes"
test -z "$(ffmpeg -nostdin -v error -i "$scratch/component.ogg" -f null - 2>&1)" && echo "ffmpeg decodes component.ogg without error"
