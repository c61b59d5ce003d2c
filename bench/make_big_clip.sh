#!/usr/bin/env bash
# make_big_clip.sh OUTPUT.mp4 [GIGABYTES]
#
# A full-HD H.264 clip with a key frame every 250 frames (10 s at 25 fps) and a sound track, as a
# camera records, made about GIGABYTES big (2.2 unless told) for timing the open of a big file:
# one minute of grainy moving picture at a camera's bit rate, repeated without re-encoding.
set -euo pipefail
output=${1:?usage: make_big_clip.sh OUTPUT.mp4 [GIGABYTES]}
gigabytes=${2:-2.2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -y -nostdin -loglevel error \
    -f lavfi -i "testsrc2=size=1920x1080:rate=25,noise=alls=10:allf=t+u" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 60 \
    -c:v libx264 -preset ultrafast -b:v 40M -maxrate 40M -bufsize 80M \
    -g 250 -keyint_min 250 -sc_threshold 0 -pix_fmt yuv420p -c:a aac -ac 2 "$work/minute.mp4"

minute_bytes=$(stat -c %s "$work/minute.mp4")
repeats=$(python3 -c "import math; print(max(1, math.ceil($gigabytes * 1e9 / $minute_bytes)))")
ffmpeg -y -nostdin -loglevel error -stream_loop $((repeats - 1)) -i "$work/minute.mp4" \
    -c copy "$output"
ls -l "$output"
