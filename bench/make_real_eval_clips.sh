#!/usr/bin/env bash
# Makes clips cut from real footage, with their true cuts, into FOLDER, for scene_eval to score:
#   bench/make_real_eval_clips.sh FOLDER
# The footage comes from two Debian packages: opencv-doc (a fixed street camera, a film trailer, a
# tree shot by hand, and photos) and visp-images-data (a hand-held camera over a target, a cube,
# and photos). Hard cuts between shots, videos and photos held, panned and zoomed; cuts that change
# little (the same street 20-40 s later, the same camera seconds later, the same photo from another
# place); dissolves (between still shots, moving ones, and one of each), wipes and fades; and clips
# with no cut at all, only flashes, shake, whip pans, zooms, a still shot that starts to pan, grain
# that pulses with the key frames, flickering old film and shaking cameras. 480x270 at 25 frames a
# second, H.264. FOLDER/truth.txt lists each clip's cuts and transitions as make_scene_eval_clips.sh
# does; a transition runs from its first blended frame to the first frame showing the new shot
# whole.
#
# Every source frame becomes one frame of the clip (its timestamps are renumbered, none is dropped
# or repeated), so that the frame numbers in truth.txt are exact; each clip's frame count is
# checked against them.
set -euo pipefail
folder=${1:?usage: make_real_eval_clips.sh FOLDER}
opencv=/usr/share/doc/opencv-doc/examples/data
visp=/usr/share/visp-images-data/ViSP-images
for needed in "$opencv/vtest.avi" "$visp/video/cube.mpeg"; do
    if [ ! -r "$needed" ]; then
        echo "make_real_eval_clips.sh: $needed is missing; install opencv-doc and visp-images-data" >&2
        exit 1
    fi
done
mkdir -p "$folder"
truth="$folder/truth.txt"
: >"$truth"

# Sources: filter chains that give 480x270 frames, numbered 0, 1, 2... at 25 a second.
fit="scale=480:270:force_original_aspect_ratio=increase,crop=480:270,setsar=1,format=yuv420p"
numbered="settb=1/25,setpts=N,fps=25"

# video FILE FIRST: the footage from its frame FIRST on.
video() { echo "movie=$1,trim=start_frame=$2,$numbered,$fit"; }
# The fixed camera over a street and a lawn, pedestrians walking: 795 frames, 10 a second as shot.
street() { video "$opencv/vtest.avi" "$1"; }
# The film trailer's four shots: frames 1-97, 98-153, 154-199 and 200-269 (0 is black).
film() { video "$opencv/Megamind.avi" "$1"; }
# A tree shot by hand; a hand comes into the picture from frame 54 (68 frames).
tree() { video "$opencv/tree.avi" "$1"; }
# A hand-held grey camera circling a cube on a cluttered table (79 frames).
cube() { video "$visp/video/cube.mpeg" "$1"; }
# A hand-held grey camera over a target on a box, a street behind it (501 frames).
target() { echo "movie=$visp/mire-2/image.%04d.pgm:f=image2,trim=start_frame=$1,$numbered,$fit"; }

# canvas PHOTO WIDTH HEIGHT: the photo filling a picture of that size.
canvas() {
    echo "movie=$1,scale=$2:$3:force_original_aspect_ratio=increase,crop=$2:$3,setsar=1,format=yuv420p"
}
photo() { echo "$opencv/$1"; }
solvay="$visp/Solvay/Solvay_conference_1927_Version2_2126x1463.jpg"
klimt="$visp/Klimt/Klimt.jpeg"
# held PHOTO: the photo still.
held() { echo "$(canvas "$1" 480 270),loop=loop=-1:size=1,$numbered"; }
# ken_burns PHOTO ZOOM PER_FRAME X Y: zooming from ZOOM by PER_FRAME a frame (out when negative),
# about the point at fractions X and Y of the photo's width and height.
ken_burns() {
    echo "$(canvas "$1" 960 540),zoompan=z='$2+$3*on':x='(iw-iw/zoom)*$4':y='(ih-ih/zoom)*$5':d=4000:s=480x270:fps=25,$numbered"
}
# pan PHOTO X Y DX DY: a 480x270 window over the photo filling 960x540, from X,Y, moving DX,DY
# pixels a frame.
pan() {
    echo "$(canvas "$1" 960 540),loop=loop=-1:size=1,$numbered,crop=480:270:x='$2+$4*n':y='$3+$5*n'"
}
# setting_off PHOTO [SPEED]: the same window held for two seconds, then setting off to the right,
# faster each frame for 33 frames, and going on at SPEED (4 unless given) pixels a frame.
setting_off() {
    local speed=${2:-4}
    local pull
    pull=$(awk "BEGIN{print $speed * 0.015}")
    echo "$(canvas "$1" 960 540),loop=loop=-1:size=1,$numbered,crop=480:270:x='if(lt(n,50),0,if(lt(n,83),$pull*(n-50)*(n-50),$pull*1089+$speed*(n-83)))':y=135"
}
# whip PHOTO: swinging fast to and fro across the photo, blurred by the speed.
whip() {
    echo "$(canvas "$1" 1280 720),loop=loop=-1:size=1,$numbered,crop=480:270:x='400+390*sin(2*PI*t/1.4)':y='225+210*sin(2*PI*t/2.1)',tmix=frames=3"
}
# zooms PHOTO: zooming fast in to three times and back out, every second and a half.
zooms() {
    echo "$(canvas "$1" 960 540),zoompan=z='2-cos(2*PI*on/38)':x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2':d=4000:s=480x270:fps=25,$numbered"
}
# Effects on a source.
grain() { echo "$1,noise=alls=$2:allf=t+u"; }
# A hand-held camera: small quick shifts of the picture in both directions.
shake() {
    echo "$1,crop=432:243:x='24+14*sin(n*0.9)+8*sin(n*2.3+1)':y='13+8*sin(n*1.1+2)+5*sin(n*2.9)',scale=480:270"
}
# old_film SOURCE FLICKER: grey, flickering by up to FLICKER of full brightness, grainy, the
# picture jittering in the gate and darker at the corners.
old_film() {
    echo "$1,hue=s=0,eq=brightness='$2*(0.5*sin(2*PI*t*6.3)+0.3*sin(2*PI*t*13.7+1)+0.2*sin(2*PI*t*2.1))':contrast=1.15:eval=frame,noise=alls=22:allf=t+u,crop=456:256:x='12+5*sin(n*1.7)+3*sin(n*4.1)':y='7+3*sin(n*2.3)+2*sin(n*5.9)',scale=480:270,vignette=PI/5"
}

# A clip is built piece by piece: begin with one source, then join each next one with a cut, a
# crossfade or a fade through black. Each piece is cut to its number of frames.
name="" graph="" label="" length=0 pieces=0 piece_start=0 cuts=() transitions=()

# piece SOURCE FRAMES: adds the source to the graph as [pN].
piece() {
    pieces=$((pieces + 1))
    graph+="$1,setsar=1,trim=end_frame=$2,setpts=PTS-STARTPTS[p$pieces];"
}

# join FILTER: joins the clip so far and the last piece into the clip so far. concat counts time
# in microseconds: its output is renumbered, as xfade needs both its inputs in frames of 1/25 s.
join() {
    graph+="[$label][p$pieces]$1[c$pieces];"
    label="c$pieces"
}

# The part of the last piece seen alone must outlast the shortest scene.
check_alone() {
    if [ $(($1 - piece_start)) -lt 20 ]; then
        echo "make_real_eval_clips.sh: $name: a piece shows alone for $(($1 - piece_start)) frames" >&2
        exit 1
    fi
}

# begin NAME SOURCE FRAMES
begin() {
    name=$1 graph="" length=$3 pieces=0 piece_start=0 cuts=() transitions=()
    piece "$2" "$3"
    label=p1
}

# cut_to SOURCE FRAMES
cut_to() {
    check_alone "$length"
    piece "$1" "$2"
    join "concat=n=2:v=1:a=0,$numbered"
    cuts+=("$length")
    piece_start=$length
    length=$((length + $2))
}

# crossfade_to KIND FRAMES SOURCE SOURCE_FRAMES: an xfade of FRAMES frames into the source, over
# the end of the clip so far. The first of those frames still shows the old picture whole, and the
# new one is whole from the frame after them. The clip so far goes on one frame past them: xfade
# drops what its first input has beyond the transition, but when that input ends with it, xfade
# shows the new picture whole on the transition's last frame and then that picture again.
crossfade_to() {
    local offset=$((length - $2 - 1))
    check_alone "$offset"
    piece "$3" "$4"
    join "xfade=transition=$1:duration=$(awk "BEGIN { print $2 / 25 }"):offset=$(awk "BEGIN { print $offset / 25 }")"
    transitions+=("$((offset + 1))-$((offset + $2))")
    piece_start=$((offset + $2))
    length=$((offset + $4))
}

# through_black_to SOURCE FRAMES: the clip so far fades out over its last 12 frames (the first of
# them still whole), the source fades in over its first 12 (the first of them black).
through_black_to() {
    check_alone "$((length - 11))"
    graph+="[$label]fade=t=out:start_frame=$((length - 12)):nb_frames=12[f$pieces];"
    label="f$pieces"
    piece "$1,fade=t=in:nb_frames=12" "$2"
    join "concat=n=2:v=1:a=0,$numbered"
    transitions+=("$((length - 11))-$((length + 12))")
    piece_start=$((length + 12))
    length=$((length + $2))
}

# finish [ENCODER_OPTIONS...]: encodes the clip and notes its cuts.
finish() {
    local output="$folder/$name.mp4" frames
    ffmpeg -nostdin -y -loglevel error -filter_complex "${graph}[$label]null[v]" -map "[v]" \
        -fps_mode passthrough -c:v libx264 -preset veryfast -g 50 "$@" "$output"
    frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets \
        -of csv=p=0 "$output")
    if [ "$frames" != "$length" ]; then
        echo "make_real_eval_clips.sh: $name.mp4 has $frames frames, not $length" >&2
        exit 1
    fi
    echo "$name.mp4 cuts ${cuts[*]:-} transitions ${transitions[*]:-}" >>"$truth"
}

# Hard cuts between different shots.
begin film-and-street "$(film 5)" 50
cut_to "$(street 100)" 40
cut_to "$(film 100)" 45
cut_to "$(street 500)" 40
cut_to "$(film 205)" 60
cut_to "$(tree 0)" 45
finish

begin film-shots-reordered "$(film 210)" 40
cut_to "$(film 30)" 40
cut_to "$(film 156)" 40
cut_to "$(film 100)" 40
cut_to "$(film 72)" 25
cut_to "$(cube 0)" 50
finish

begin hand-held-cameras "$(cube 0)" 60
cut_to "$(target 0)" 50
cut_to "$(tree 0)" 50
cut_to "$(target 300)" 50
cut_to "$(cube 20)" 40
finish

begin photos-held "$(grain "$(held "$(photo fruits.jpg)")" 6)" 30
cut_to "$(held "$(photo baboon.jpg)")" 30
cut_to "$(grain "$(held "$(photo building.jpg)")" 6)" 30
cut_to "$(held "$(photo starry_night.jpg)")" 30
cut_to "$(grain "$(held "$(photo messi5.jpg)")" 6)" 30
cut_to "$(held "$klimt")" 30
finish

begin photos-ken-burns "$(ken_burns "$(photo leuvenA.jpg)" 1 0.006 0.3 0.4)" 50
cut_to "$(ken_burns "$(photo aloeL.jpg)" 1.5 -0.008 0.5 0.6)" 50
cut_to "$(ken_burns "$solvay" 1.2 0.004 0.2 0.3)" 50
cut_to "$(ken_burns "$(photo graf1.png)" 1 0.01 0.6 0.5)" 50
cut_to "$(ken_burns "$(photo ela_original.jpg)" 1.3 0.005 0.4 0.5)" 50
finish

begin photos-panned "$(pan "$(photo starry_night.jpg)" 0 100 3 0)" 45
cut_to "$(pan "$(photo building.jpg)" 400 0 -2 2)" 45
cut_to "$(pan "$(photo board.jpg)" 100 250 4 -1)" 45
cut_to "$(pan "$(photo squirrel_cls.jpg)" 300 100 0 3)" 45
cut_to "$(pan "$(photo home.jpg)" 450 200 -3 -1)" 45
finish

begin old-film-cuts "$(old_film "$(street 50)" 0.06)" 50
cut_to "$(old_film "$(film 10)" 0.06)" 45
cut_to "$(old_film "$(cube 0)" 0.06)" 45
cut_to "$(old_film "$(ken_burns "$solvay" 1.1 0.004 0.5 0.5)" 0.06)" 50
cut_to "$(old_film "$(target 100)" 0.06)" 45
finish

begin photos-into-footage "$(ken_burns "$(photo fruits.jpg)" 1 0.006 0.5 0.5)" 40
cut_to "$(street 300)" 40
cut_to "$(held "$(photo smarties.png)")" 30
cut_to "$(film 160)" 35
cut_to "$(pan "$(photo leuvenB.jpg)" 0 120 4 0)" 45
cut_to "$(tree 10)" 40
finish

begin footage-into-photos "$(target 50)" 40
cut_to "$(grain "$(held "$(photo rubberwhale1.png)")" 8)" 30
cut_to "$(cube 10)" 40
cut_to "$(ken_burns "$(photo butterfly.jpg)" 1.4 -0.006 0.5 0.5)" 40
cut_to "$(film 105)" 40
cut_to "$(held "$(photo orange.jpg)")" 30
finish

begin old-film-and-colour "$(old_film "$(street 0)" 0.06)" 40
cut_to "$(street 600)" 40
cut_to "$(old_film "$(tree 0)" 0.06)" 40
cut_to "$(ken_burns "$klimt" 1 0.006 0.5 0.3)" 40
cut_to "$(old_film "$(held "$(photo messi5.jpg)")" 0.06)" 40
finish

begin quick-cuts "$(film 20)" 20
cut_to "$(held "$(photo baboon.jpg)")" 20
cut_to "$(street 200)" 20
cut_to "$(cube 30)" 20
cut_to "$(ken_burns "$(photo apple.jpg)" 1 0.01 0.5 0.5)" 20
cut_to "$(target 400)" 20
cut_to "$(film 170)" 20
cut_to "$(held "$(photo aero1.jpg)")" 20
finish

# Cuts that change little.
# The street 25 s and then 30 s later (250 and 300 frames as shot), as a fixed camera recorded.
begin street-same-place "$(grain "$(street 20)" 5)" 60
cut_to "$(grain "$(street 329)" 5)" 60
cut_to "$(grain "$(street 688)" 5)" 60
finish

# The street in old film, 8 s and then 6 s later.
begin old-film-same-camera "$(old_film "$(street 100)" 0.05)" 50
cut_to "$(old_film "$(street 229)" 0.05)" 50
cut_to "$(old_film "$(street 338)" 0.05)" 50
finish

# The camera over the target in old film, 4 s and 4 s later.
begin old-film-same-target "$(old_film "$(target 0)" 0.05)" 50
cut_to "$(old_film "$(target 150)" 0.05)" 45
cut_to "$(old_film "$(target 294)" 0.05)" 50
finish

# A photo panned, then the same photo panned from elsewhere; then another photo, twice.
begin photo-pans-same-photo "$(pan "$(photo starry_night.jpg)" 0 50 3 0)" 50
cut_to "$(pan "$(photo starry_night.jpg)" 300 250 2 -1)" 50
cut_to "$(pan "$solvay" 0 100 3 0)" 50
cut_to "$(pan "$solvay" 400 150 -3 1)" 50
finish

# Gradual transitions.
begin dissolve-street-into-film "$(street 0)" 60
crossfade_to fade 25 "$(film 5)" 60
cut_to "$(film 100)" 45
finish

begin dissolve-photo-into-street "$(grain "$(held "$(photo building.jpg)")" 6)" 60
crossfade_to dissolve 38 "$(street 300)" 70
finish

begin fade-black-between-film-shots "$(film 100)" 54
crossfade_to fadeblack 30 "$(film 205)" 60
finish

begin fade-white-between-photos "$(pan "$(photo leuvenA.jpg)" 100 100 3 0)" 50
crossfade_to fadewhite 25 "$(ken_burns "$(photo graf1.png)" 1 0.006 0.5 0.5)" 60
finish

begin wipe-cube-into-photo "$(cube 0)" 50
crossfade_to wipeleft 20 "$(ken_burns "$(photo fruits.jpg)" 1.2 0.004 0.4 0.5)" 50
cut_to "$(target 50)" 40
finish

begin dissolve-out-of-old-film "$(old_film "$(street 100)" 0.07)" 75
crossfade_to fade 50 "$(film 202)" 68
finish

begin through-black-street-into-film "$(street 200)" 60
through_black_to "$(film 10)" 60
finish

begin through-black-photo-camera-photo "$(ken_burns "$(photo aloeL.jpg)" 1 0.005 0.5 0.5)" 60
through_black_to "$(target 0)" 60
through_black_to "$(grain "$(held "$klimt")" 6)" 50
finish

begin through-black-out-of-old-film "$(old_film "$(street 400)" 0.07)" 60
through_black_to "$(ken_burns "$(photo starry_night.jpg)" 1 0.004 0.5 0.5)" 60
finish

begin still-into-moving-into-still "$(held "$(photo messi5.jpg)")" 40
crossfade_to fade 13 "$(tree 0)" 68
crossfade_to dissolve 25 "$(held "$(photo baboon.jpg)")" 45
finish

# Blends between a shot that holds still and one that moves, either way: the hand-held tree, a
# pan over a photo.
begin dissolve-tree-into-street "$(tree 0)" 60
crossfade_to fade 25 "$(street 300)" 60
finish

begin dissolve-photo-into-tree "$(held "$(photo building.jpg)")" 60
crossfade_to fade 38 "$(tree 0)" 68
finish

begin dissolve-street-into-tree "$(street 300)" 60
crossfade_to dissolve 25 "$(tree 0)" 60
finish

begin dissolve-photo-into-pan "$(held "$(photo building.jpg)")" 75
crossfade_to fade 50 "$(pan "$(photo leuvenA.jpg)" 40 120 4 0)" 80
finish

begin dissolve-pan-into-street "$(pan "$(photo leuvenA.jpg)" 40 120 4 0)" 60
crossfade_to fade 38 "$(street 300)" 70
finish

begin transitions-among-cuts "$(film 205)" 45
cut_to "$(street 600)" 70
crossfade_to fade 38 "$(cube 0)" 60
cut_to "$(ken_burns "$(photo building.jpg)" 1 0.004 0.5 0.5)" 80
crossfade_to fadeblack 50 "$(target 200)" 70
finish

# Cameras that shake or jitter, cut to the same place later: the street 12 and 10 s later by a
# shaking hand-held camera, 7 and 9 s later in strongly flickering old film, the target 5 s later in
# old film, and the street 20 s later in heavy grain.
begin shaky-street-same-place "$(shake "$(street 100)")" 60
cut_to "$(shake "$(street 400)")" 60
cut_to "$(shake "$(street 650)")" 60
finish

begin old-film-street-later "$(old_film "$(street 300)" 0.09)" 60
cut_to "$(old_film "$(street 480)" 0.09)" 60
cut_to "$(old_film "$(street 700)" 0.09)" 60
finish

begin old-film-target-later "$(old_film "$(target 210)" 0.05)" 60
cut_to "$(old_film "$(target 330)" 0.05)" 60
finish

begin grainy-street-later "$(grain "$(street 50)" 12)" 70
cut_to "$(grain "$(street 250)" 12)" 70
finish

# No cut at all.
begin white-flashes-street "$(street 100)" 200
graph+="[$label]drawbox=c=white:t=fill:enable='eq(n,40)+between(n,90,91)+between(n,150,152)'[w];"
label=w
finish

# A camera's flash going off twice, the picture burnt out and recovering over a few frames.
begin camera-flash-film "$(film 3)" 90
graph+="[$label]eq=brightness='0.7*eq(n,30)+0.35*eq(n,31)+0.12*eq(n,32)+0.6*eq(n,65)+0.25*eq(n,66)':eval=frame[w];"
label=w
finish

begin hand-held-street "$(shake "$(street 250)")" 150
finish

begin hand-held-film "$(shake "$(film 2)")" 95
finish

begin whip-pans-over-photo "$(whip "$(photo aloeL.jpg)")" 150
finish

begin zooms-over-photo "$(zooms "$(photo building.jpg)")" 150
finish

# A still shot that starts to pan: its change from the still picture grows gradually, as a blend's
# does, over a detailed photo and a smoother one.
begin pan-setting-off-over-photo "$(grain "$(setting_off "$(photo building.jpg)")" 3)" 150
finish

begin pan-setting-off-over-fish "$(grain "$(setting_off "$(photo HappyFish.jpg)")" 3)" 150
finish

# Faster, from a sky with a few clouds onto a building: the contrast, low and steady while the
# camera holds still, rises faster and faster as it sets off.
begin pan-setting-off-from-sky "$(grain "$(setting_off "$(photo home.jpg)" 6)" 3)" 150
finish

# Grain over a still photo, each key frame (every 12th) coded much more coarsely than the frames
# that follow it, so that the picture blurs and sharpens again twice a second.
begin grain-key-frame-pulses "$(grain "$(held "$(photo aero1.jpg)")" 16)" 150
finish -g 12 -keyint_min 12 -sc_threshold 0 -bf 0 -qp 26 -x264-params ipratio=0.15

begin old-film-flicker-street "$(old_film "$(street 0)" 0.1)" 150
finish

begin old-film-flicker-photo "$(old_film "$(held "$solvay")" 0.1)" 150
finish

begin flashes-over-pan "$(pan "$(photo squirrel_cls.jpg)" 0 100 3 1)" 120
graph+="[$label]drawbox=c=white:t=fill:enable='eq(n,35)+between(n,80,81)'[w];"
label=w
finish

begin hand-in-front-of-tree "$(tree 0)" 68
finish

begin hand-held-target "$(target 0)" 190
finish

begin shaky-street "$(shake "$(street 300)")" 200
finish

begin old-film-cube "$(old_film "$(cube 0)" 0.06)" 79
finish

begin old-film-photo "$(old_film "$(held "$(photo building.jpg)")" 0.08)" 150
finish
