#!/usr/bin/env bash
# Makes the inputs of the delivery benchmark in a scratch folder (never committed) and runs it:
# - 20 s of 720p Theora with a key frame every 64 frames (ffmpeg), and 20 s of 720p MPEG-4 video in an OGM
#   file (ogmmerge): the per-frame cost of ReadVideo and seeks on large pictures;
# - 20 s of 720p noise in MPEG-4 (ogmmerge) with every frame a key frame (about 0.7 MB a frame): a seek there
#   decodes one picture, so that what the seek itself costs beside the decoding shows against libavformat
#   (run with KRELL_BENCH_LIBAV_THREADS=1 for its single-threaded decode);
# - 30 minutes of 320x240 Theora/Vorbis and 30 minutes of 320x240 XviD/MP3 in an OGM file: seeks spread over
#   a file as long as a film, small pictures and fast settings so that they are made in a few minutes; and
#   the same Theora without its audio (a copy of the video stream), which shows what the audio's repositioning
#   adds to each seek;
# - 30 minutes of 720p Theora/Vorbis at 2 frames a second, whose frames (50-100 KB) span pages: where a seek
#   has to find the page a key frame begins on;
# - 30 minutes of 720p noise in Theora at 1 frame a second (about 800 KB a frame, 13 pages each, 1.4 GB) with
#   Vorbis: no page before the header pages begins with a whole packet, and the audio pages lie between
#   large video pages.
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
if [ ! -s "$scratch/xvid_720p_intra.ogm" ]; then
  ff -f lavfi -i "$src,noise=alls=20:allf=t" -c:v mpeg4 -vtag XVID -bf 0 -g 1 -q:v 2 "$scratch/xvid_720p_intra.avi"
  ogmmerge -q -o "$scratch/xvid_720p_intra.ogm" "$scratch/xvid_720p_intra.avi" >/dev/null 2>&1
  rm -f "$scratch/xvid_720p_intra.avi"
fi
long=1800
small="testsrc2=size=320x240:rate=25:duration=$long"
tone="sine=frequency=440:sample_rate=44100:duration=$long"
if [ ! -s "$scratch/theora_320x240_30min.ogg" ]; then
  ff -f lavfi -i "$small" -f lavfi -i "$tone" -c:v libtheora -q:v 5 -g 64 -c:a libvorbis -q:a 1 \
    "$scratch/theora_320x240_30min.ogg" &
fi
if [ ! -s "$scratch/xvid_320x240_30min.ogm" ]; then
  (ff -f lavfi -i "$small" -f lavfi -i "$tone" -c:v mpeg4 -vtag XVID -bf 0 -g 64 -q:v 5 -c:a libmp3lame \
     -b:a 96k "$scratch/xvid_320x240_30min.avi" &&
     ogmmerge -q -o "$scratch/xvid_320x240_30min.ogm" "$scratch/xvid_320x240_30min.avi" >/dev/null 2>&1 &&
     rm -f "$scratch/xvid_320x240_30min.avi") &
fi
if [ ! -s "$scratch/theora_720p_2fps_30min.ogg" ]; then
  ff -f lavfi -i "testsrc2=size=1280x720:rate=2:duration=$long" -f lavfi -i "$tone" -c:v libtheora -q:v 10 \
    -g 64 -c:a libvorbis -q:a 1 "$scratch/theora_720p_2fps_30min.ogg" &
fi
if [ ! -s "$scratch/theora_720p_1fps_noise_30min.ogg" ]; then
  ff -f lavfi -i "testsrc2=size=1280x720:rate=1:duration=$long,noise=alls=30:allf=t" -f lavfi -i "$tone" \
    -c:v libtheora -q:v 10 -g 64 -c:a libvorbis -q:a 1 "$scratch/theora_720p_1fps_noise_30min.ogg" &
fi
wait
if [ ! -s "$scratch/theora_320x240_30min_video.ogg" ]; then
  ff -i "$scratch/theora_320x240_30min.ogg" -map 0:v -c copy "$scratch/theora_320x240_30min_video.ogg"
fi
ls -l "$scratch"
"$bench" "$scratch/theora_720p.ogg" "$scratch/xvid_720p.ogm" "$scratch/xvid_720p_intra.ogm" \
  "$scratch/theora_320x240_30min.ogg" \
  "$scratch/theora_320x240_30min_video.ogg" "$scratch/xvid_320x240_30min.ogm" \
  "$scratch/theora_720p_2fps_30min.ogg" "$scratch/theora_720p_1fps_noise_30min.ogg"
