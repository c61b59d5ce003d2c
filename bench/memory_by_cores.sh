#!/usr/bin/env bash
# Whether memory stays the same as processors are added: runs extract_bench (open, detect, tick
# all, save, detect again) on two clips, pinned with taskset to the first 2, 4 and 8 processors and
# to all of them, and prints one JSON line per run with "peak_rss_mib" and "detect_seconds":
#   bench/memory_by_cores.sh FOLDER [BUILD]
# The clips are made in FOLDER unless they are there already, from the photos of Debian's
# opencv-doc, panned across and with grain that changes every frame, as a camera's footage has,
# H.264 with a sound track:
#   1080p30-225-scenes.mp4   1920x1080, 120 s, a new photo every 16 frames: 225 scenes;
#   4k30-20-scenes.mp4       3840x2160, 20 s, a new photo every second: 20 scenes.
# BUILD is the build folder (build/ beside this script's folder when omitted).
set -euo pipefail
folder=${1:?usage: memory_by_cores.sh FOLDER [BUILD]}
build=${2:-$(dirname "$0")/../build}
bench=$(realpath "$build/bench/extract_bench")
photos=/usr/share/doc/opencv-doc/examples/data
if [ ! -r "$photos/baboon.jpg" ]; then
    echo "memory_by_cores.sh: $photos is missing; install opencv-doc" >&2
    exit 1
fi
names=(Blender_Suzanne1 aero1 aloeL apple baboon board building ela_original fruits home left01
    leuvenA messi5 orange pca_test1 starry_night stuff squirrel_cls)
mkdir -p "$folder"
folder=$(realpath "$folder")

# clip NAME WIDTH HEIGHT SCENES FRAMES_PER_SCENE, at 30 frames a second
clip() {
    local out="$folder/$1.mp4" width=$2 height=$3 scenes=$4 each=$5
    [ -e "$out" ] && return
    # Each photo filling a tenth more than the picture, so that the picture can pan across it,
    # all of one pixel format: a change of format would start the filters' frame count again.
    local wide=$((width * 11 / 10 / 2 * 2)) high=$((height * 11 / 10 / 2 * 2))
    local shots="$folder/$1-shots"
    rm -rf "$shots" && mkdir -p "$shots"
    for name in "${names[@]}"; do
        ffmpeg -y -nostdin -loglevel error -i "$photos/$name.jpg" \
            -vf "scale=$wide:$high:force_original_aspect_ratio=increase,crop=$wide:$high,setsar=1,format=rgb24" \
            "$shots/$name.png"
    done
    # Every frame is a file of its own, so that each goes through the filters as a frame.
    for ((i = 0; i < scenes * each; i++)); do
        ln -s "${names[$(((i / each * 7) % ${#names[@]}))]}.png" "$shots/$(printf %05d $i).png"
    done
    local seconds=$((scenes * each / 30))
    ffmpeg -y -nostdin -loglevel error -framerate 30 -i "$shots/%05d.png" \
        -f lavfi -t "$seconds" -i sine=frequency=440:sample_rate=48000 \
        -vf "crop=$width:$height:x='($wide-$width)/2*(1+sin(n/9))':y='($high-$height)/2*(1+cos(n/13))',format=yuv420p,noise=c0s=8:c0f=t" \
        -frames:v $((scenes * each)) -c:v libx264 -preset veryfast -crf 21 -c:a aac -ac 1 \
        "$folder/partial-$1.mp4"
    rm -rf "$shots"
    mv "$folder/partial-$1.mp4" "$out"
}
clip 1080p30-225-scenes 1920 1080 225 16
clip 4k30-20-scenes 3840 2160 20 30

all=$(nproc --all)
for video in 1080p30-225-scenes 4k30-20-scenes; do
    for cores in $(printf '%s\n' 2 4 8 "$all" | awk -v all="$all" '$1 <= all' | sort -nu); do
        line=$(cd "$folder" && taskset -c "0-$((cores - 1))" "$bench" "$folder/$video.mp4" 2>/dev/null)
        echo "{\"video\": \"$video\", \"cores\": $cores, $(echo "$line" |
            grep -o '"detect_seconds": [0-9.]*, \|"peak_rss_mib": [0-9]*' | tr -d '\n')}"
    done
done
