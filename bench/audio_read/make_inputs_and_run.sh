#!/usr/bin/env bash
# Reading Opus, FLAC and Speex tracks through the component, beside the reference decoders and ffmpeg: each
# whole process decoding a whole file to 16-bit PCM thrown away. `ogmfile audio --raw` opens the file (the
# scan), reads the track with ReadAudio in 500 ms steps (reader, decoder, trims) and writes the samples;
# opusdec --no-dither, flac -d and speexdec --no-enh are the reference decoders, `ffmpeg -f s16le` the
# field's demuxer and decoders. Inputs are made in a scratch folder (never committed) from one generated
# source: a stereo chord with noise, 1 and 10 minutes long (the cost should grow with the length and no
# faster), as Opus (opusenc, 96 kbit/s), FLAC 16-bit at 44.1 kHz and 24-bit at 48 kHz (flac --ogg) and wide
# band Speex (speexenc -w, mono 16 kHz). Runs on all cores and on two (taskset -c 8,9).
# Usage: make_inputs_and_run.sh OGMFILE [SCRATCH_DIR]
set -euo pipefail
ogmfile="$(realpath "$1")"
scratch="${2:-${TMPDIR:-/tmp}/krell-audio-read-bench}"
mkdir -p "$scratch"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
tone="aevalsrc=0.3*sin(2*PI*440*t)+0.1*sin(2*PI*3000*t)+0.05*random(0)|0.3*sin(2*PI*550*t)+0.05*random(1)"
for minutes in 1 10; do
  s=$((minutes * 60))
  p="$scratch/${minutes}min"
  [ -s "$p.opus" ] || {
    ff -f lavfi -i "$tone:s=48000:d=$s" -bitexact -c:a pcm_s16le "$p.s48.wav"
    opusenc --quiet --bitrate 96 "$p.s48.wav" "$p.opus"
  }
  [ -s "$p.16bit.oga" ] || {
    ff -f lavfi -i "$tone:s=44100:d=$s" -bitexact -c:a pcm_s16le "$p.s44.wav"
    flac --silent --ogg -f -o "$p.16bit.oga" "$p.s44.wav"
  }
  [ -s "$p.24bit.oga" ] || {
    ff -f lavfi -i "$tone:s=48000:d=$s" -bitexact -c:a pcm_s24le "$p.s48_24.wav"
    flac --silent --ogg -f -o "$p.24bit.oga" "$p.s48_24.wav"
  }
  [ -s "$p.spx" ] || {
    ff -f lavfi -i "$tone:s=16000:d=$s" -bitexact -ac 1 -c:a pcm_s16le "$p.m16.wav"
    speexenc --quiet -w "$p.m16.wav" "$p.spx" 2>/dev/null
  }
  rm -f "$p".*.wav
done
ls -l "$scratch"

# Median of five whole-process runs, after one that is not counted: "seconds peak-MB".
median_of() {
  local lines=()
  "$@" > /dev/null 2>&1 || true
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f "%e %M" -o "$scratch/time.txt" "$@" > /dev/null 2>&1 || true
    lines+=("$(awk '{printf "%s %.0f\n", $1, $2 / 1024}' "$scratch/time.txt")")
  done
  printf '%s\n' "${lines[@]}" | sort -n | sed -n 3p
}

reference() {
  case "$1" in
    *.opus) echo opusdec --quiet --no-dither --force-wav "$1" - ;;
    *.oga) echo flac --silent -d -c "$1" ;;
    *.spx) echo speexdec --quiet --no-enh "$1" - ;;
  esac
}

for cores in all "8,9"; do
  run=()
  [ "$cores" != all ] && run=(taskset -c "$cores")
  echo "== cores: $cores (seconds, peak MB; median of 5)"
  for minutes in 1 10; do
    for ext in opus 16bit.oga 24bit.oga spx; do
      f="$scratch/${minutes}min.$ext"
      read -r -a ref <<< "$(reference "$f")"
      echo "$(basename "$f"):"
      echo "  ogmfile audio --raw   $(median_of "${run[@]}" "$ogmfile" -q audio "$f" --raw -o -)"
      echo "  ${ref[0]}$(printf '%*s' $((20 - ${#ref[0]})) '') $(median_of "${run[@]}" "${ref[@]}")"
      echo "  ffmpeg -f s16le       $(median_of "${run[@]}" ffmpeg -v error -nostdin -i "$f" -f s16le -)"
    done
  done
done
