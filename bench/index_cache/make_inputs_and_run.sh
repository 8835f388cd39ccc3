#!/usr/bin/env bash
# Makes the inputs of the index-cache benchmark in a scratch folder (never committed) and runs it: open + seek
# to 55 % + the first picture there, as `ogmfile framemd5 --seek T --frames 1`, on a first open (an empty
# index cache: the file is read through and its entry written) and on a reopen (the entry taken), side by
# side with `ffmpeg -ss T -i FILE -frames:v 1 -f null -`; page cache warm, and cold (the input and the cache
# entries dropped from the page cache before each run, `dd iflag=nocache count=0`, which leaves the rest of
# the machine's cache alone); on every core and again on two (taskset -c 0,1).
# Usage: make_inputs_and_run.sh OGMFILE_BINARY [SCRATCH_DIR]
# The inputs, as long as the files users have: an OGM file (MPEG-4 part 2 + MP3 through ogmmerge) of about
# 1.5 GB and an hour, and a Theora + Vorbis file of about 700 MB and forty minutes, each made from one short
# encoded segment joined by stream copy.
set -euo pipefail
ogmfile="$1"
scratch="${2:-${TMPDIR:-/tmp}/krell-index-cache-bench}"
mkdir -p "$scratch"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

ogm="$scratch/xvid_mp3_hour.ogm"
theora="$scratch/theora_vorbis_40min.ogg"
if [ ! -s "$ogm" ]; then
  ff -f lavfi -i "testsrc2=size=1280x720:rate=25,noise=alls=12:allf=t+u" -t 60 \
     -c:v mpeg4 -vtag XVID -b:v 3200k -bf 0 -g 250 -an "$scratch/seg.avi"
  ff -stream_loop 59 -i "$scratch/seg.avi" -c copy "$scratch/video.avi"
  ff -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 60 -c:a libmp3lame -b:a 128k "$scratch/seg.mp3"
  ff -stream_loop 59 -i "$scratch/seg.mp3" -c copy "$scratch/audio.mp3"
  ogmmerge -q -o "$ogm" "$scratch/video.avi" "$scratch/audio.mp3"
  rm -f "$scratch/seg.avi" "$scratch/video.avi" "$scratch/seg.mp3" "$scratch/audio.mp3"
fi
if [ ! -s "$theora" ]; then
  ff -f lavfi -i "testsrc2=size=960x540:rate=25,noise=alls=12:allf=t+u" \
     -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 30 \
     -c:v libtheora -b:v 2200k -c:a libvorbis -q:a 4 -ac 2 "$scratch/seg.ogg"
  for i in $(seq 80); do echo "file 'seg.ogg'"; done > "$scratch/list.txt"
  ff -f concat -safe 0 -i "$scratch/list.txt" -map 0 -c copy "$theora"
  rm -f "$scratch/seg.ogg" "$scratch/list.txt"
fi
# Modified long enough ago for the component to keep their indexes.
touch -d '-1 hour' "$ogm" "$theora"
ls -l "$ogm" "$theora"

# Median of five whole-process runs: "seconds peak-MB". `prepare` runs before each (not timed).
median_of() {
  local prepare="$1"
  shift
  for _ in 1 2 3 4 5; do
    eval "$prepare"
    /usr/bin/time -f "%e %M" -o "$scratch/time.txt" "$@" > /dev/null 2>&1 || true
    awk '{printf "%s %.0f\n", $1, $2 / 1024}' "$scratch/time.txt"
  done | sort -n | sed -n 3p
}

cache="$scratch/cache"
export XDG_CACHE_HOME="$cache"
# Drops the file named by $1 and the cache entries from the page cache.
drop() {
  dd if="$1" iflag=nocache count=0 status=none
  for e in "$cache"/krell-ogmfile3/*; do [ -f "$e" ] && dd if="$e" iflag=nocache count=0 status=none; done
  return 0
}
for cores in all "0,1"; do
  run=()
  [ "$cores" != all ] && run=(taskset -c "$cores")
  for f in "$ogm" "$theora"; do
    ms=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f" | awk '{printf "%d", $1 * 550}')
    s=$(awk -v m="$ms" 'BEGIN { printf "%.3f", m / 1000 }')
    echo "== $(basename "$f"), cores $cores, seek to $ms ms (seconds, peak MB; median of 5)"
    for cache_state in warm cold; do
      page=":"
      [ "$cache_state" = cold ] && page="drop '$f'"
      echo "  page cache $cache_state:"
      echo "    ogmfile, first open       $(median_of "rm -rf '$cache'; $page" "${run[@]}" "$ogmfile" framemd5 "$f" --seek "$ms" --frames 1)"
      "$ogmfile" info "$f" > /dev/null
      echo "    ogmfile, reopen           $(median_of "$page" "${run[@]}" "$ogmfile" framemd5 "$f" --seek "$ms" --frames 1)"
      echo "    ffmpeg -ss                $(median_of "$page" "${run[@]}" ffmpeg -v error -ss "$s" -i "$f" -frames:v 1 -f null -)"
    done
  done
done
echo "index cache: $(du -sh "$cache" | cut -f1) for the last file"
