#!/usr/bin/env bash
# Makes the clips that scene_eval scores the cut rule on, with their true cuts, into FOLDER:
#   bench/make_scene_eval_clips.sh FOLDER
# Each kind of motion alone, and with a cut from a calm scene into it, between two scenes of it and
# out of it into a calm one; dissolves and fades through black; slow pans and zooms. 320x180 at
# 25 frames a second, H.264. FOLDER/truth.txt lists each clip's cuts and transitions.
set -euo pipefail
folder=${1:?usage: make_scene_eval_clips.sh FOLDER}
mkdir -p "$folder"
truth="$folder/truth.txt"
: >"$truth"

# An edge of the Mandelbrot set rendered once at 640x360 and held, for crops to move over.
picture() {
    local place
    case $1 in
    A) place="start_x=-0.75:start_y=0.1:start_scale=2.2:end_scale=2.2" ;;
    B) place="start_x=-0.1011:start_y=0.9563:start_scale=0.08:end_scale=0.08" ;;
    C) place="start_x=-1.25066:start_y=0.02012:start_scale=0.02:end_scale=0.02" ;;
    esac
    echo "mandelbrot=s=640x360:r=25:maxiter=100:$place,trim=end_frame=1,loop=loop=-1:size=1"
}
still() { echo "$(picture "$1"),crop=320:180:x=160:y=90"; }
pan() { echo "$(picture "$1"),crop=320:180:x='min(t*$2,320)':y=90"; }
whip() { echo "$(picture "$1"),crop=320:180:x='160+150*sin(2*PI*t/1.6)':y='90+40*sin(2*PI*t/2.3)'"; }
zoom() { echo "$(picture "$1"),zoompan=z='1+$2*on':d=1:s=320x180:fps=25:x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2'"; }
rotation() { echo "$(picture "$1"),rotate=a='0.6*t':ow=320:oh=180"; }
shake() { echo "$(picture "$1"),crop=280:158:x='180+14*sin(t*11)+9*sin(t*27+1)':y='100+10*sin(t*13+2)+7*sin(t*31)',scale=320:180"; }
grain() { echo "$(still "$1"),noise=alls=24:allf=t+u"; }
flicker() { echo "$(still "$1"),eq=brightness='0.07*sin(2*PI*t*5)+0.04*sin(2*PI*t*13)':eval=frame"; }
burst_zoom() { echo "mandelbrot=s=320x180:r=25:maxiter=150:start_x=$1:start_y=$2:start_scale=2:end_scale=0.02:end_pts=8"; }
scroll_a="cellauto=s=320x180:r=25:rule=30:random_fill_ratio=0.5:random_seed=3"
scroll_b="cellauto=s=320x180:r=25:rule=110:random_fill_ratio=0.5:random_seed=7,format=rgb24,colorchannelmixer=rr=0.8:gg=0.4:bb=0.2"
life_a="life=s=320x180:r=25:ratio=0.3:random_seed=5:mold=8:life_color=#e0e040:death_color=#202080:mold_color=#603020"
life_b="life=s=320x180:r=25:ratio=0.5:random_seed=9:life_color=#ffffff:death_color=#106010"
# Colours and ends given: left to chance they differ from run to run.
gradients_a="gradients=s=320x180:r=25:speed=0.02:n=4:c0=0x3050a0:c1=0xe0a040:c2=0x40a060:c3=0xa03070:x0=40:y0=20:x1=280:y1=160"
gradients_b="gradients=s=320x180:r=25:speed=0.02:n=3:c0=0x20a0c0:c1=0xc04020:c2=0xf0e0b0:x0=300:y0=10:x1=30:y1=170"

# encode OUTPUT INPUT_AND_GRAPH_ARGUMENTS...
encode() {
    local output=$1
    shift
    ffmpeg -nostdin -y -loglevel error "$@" -map "[v]" -c:v libx264 -preset veryfast -g 50 "$output"
}

# segments NAME SOURCE FRAMES [SOURCE FRAMES ...]: joined end to end, a cut where each begins.
segments() {
    local name=$1 inputs=() graph="" joined="" index=0 start=0 cuts=()
    shift
    while [ $# -gt 0 ]; do
        inputs+=(-f lavfi -i "$1")
        graph+="[$index:v]trim=end_frame=$2,setpts=PTS-STARTPTS,format=yuv420p,setsar=1[s$index];"
        joined+="[s$index]"
        [ $index -gt 0 ] && cuts+=("$start")
        start=$((start + $2))
        index=$((index + 1))
        shift 2
    done
    encode "$folder/$name.mp4" "${inputs[@]}" -filter_complex "${graph}${joined}concat=n=$index:v=1:a=0[v]"
    echo "$name.mp4 cuts ${cuts[*]:-} transitions" >>"$truth"
}

# transition NAME FROM TO KIND SECONDS: 75 frames of FROM, the xfade, 75 frames of TO.
transition() {
    local frames
    frames=$(awk "BEGIN { printf \"%d\", $5 * 25 + 0.5 }")
    encode "$folder/$1.mp4" -f lavfi -i "$2" -f lavfi -i "$3" -filter_complex \
        "[0:v]trim=end_frame=$((75 + frames)),setpts=PTS-STARTPTS,format=yuv420p,setsar=1[a];[1:v]trim=end_frame=$((75 + frames)),setpts=PTS-STARTPTS,format=yuv420p,setsar=1[b];[a][b]xfade=transition=$4:duration=$5:offset=3[v]"
    echo "$1.mp4 cuts transitions 75-$((75 + frames))" >>"$truth"
}

motion() {
    local name=$1 first=$2 second=$3 calm=$4
    segments "$name-alone" "$first" 150
    segments "$name-cuts" "$calm" 40 "$first" 60 "$second" 60 "$calm" 40
}

motion pan "$(pan A 120)" "$(pan B 120)" "$(still C)"
motion whip-pan "$(whip A)" "$(whip B)" "$(still C)"
motion zoom "$(zoom A 0.02)" "$(zoom B 0.02)" "$(still C)"
motion burst-zoom "$(burst_zoom -0.743644 -0.131826)" "$(burst_zoom -0.1011 0.9563)" "$(still C)"
motion rotation "$(rotation A)" "$(rotation B)" "$(still C)"
motion scroll "$scroll_a" "$scroll_b" "$(still C)"
motion life "$life_a" "$life_b" "$(still C)"
motion shake "$(shake A)" "$(shake B)" "$(still C)"
motion grain "$(grain A)" "$(grain B)" "$(still C)"
motion flicker "$(flicker A)" "$(flicker C)" "$(still B)"
motion gradients "$gradients_a" "$gradients_b" "$(still C)"
segments whip-into-scroll "$(whip A)" 75 "$scroll_a" 75
segments calm-cuts "$(still A)" 30 "$(still B)" 30 "$(still C)" 30
segments slow-pan "$(pan B 110)" 150
segments slow-pan-over-another "$(pan A 110)" 150
segments slow-zoom "$(zoom C 0.012)" 150
transition dissolve-2s "$(still A)" "$(still B)" fade 2
transition dissolve-2s-grain "$(grain A)" "$(grain C)" fade 2
transition dissolve-2s-into-pan "$(burst_zoom -0.743644 -0.131826)" "$(pan B 80)" fade 2
transition dissolve-1s-out-of-motion "$life_a" "$(still C)" fade 1
transition dissolve-4s "$(still B)" "$(still C)" fade 4
transition fade-through-black "$(still A)" "$(still C)" fadeblack 1.6
transition fade-through-black-moving "$(pan A 120)" "$(zoom B 0.01)" fadeblack 1.6
