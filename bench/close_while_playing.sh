#!/usr/bin/env bash
# close_while_playing.sh PROGRAM VIDEO [RUNS]
#
# Starts PROGRAM (the built zelvoro) RUNS times (default 100) on a private Xvfb server under the
# openbox window manager with SDL's dummy sound driver. Each run opens VIDEO through the file
# dialog and starts playback with the keyboard, as a user would, checks that the picture moves,
# waits a random moment (every tenth run 15 s) and asks the window manager to close the window
# (wmctrl -c, which openbox turns into WM_DELETE_WINDOW). A run whose keys missed, so that the
# picture is not seen moving in the preview with no dialog open, is ended and counted apart. A run
# still alive 10 s after the close request is a hang: all its threads' stacks go to hang-N.txt in
# the working directory before it is ended.
# Prints one JSON line. Needs xvfb, openbox, xdotool, wmctrl, imagemagick and gdb.
set -u

program=$(realpath "$1")
video=$(realpath "$2")
runs=${3:-100}
title=Zelvoro
dialog_title=動画ファイルを選択

for tool in Xvfb openbox xdotool wmctrl import gdb; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

display_number=$((200 + $$ % 500))
export DISPLAY=:$display_number
Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
openbox >/dev/null 2>&1 &
openbox_pid=$!
sleep 1
trap 'kill "$openbox_pid" "$xvfb_pid" 2>/dev/null' EXIT
export SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb

# Succeeds once a visible window with exactly this name exists; prints its id.
wait_for_window() {
    timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1
}

dialog_is_open() {
    xdotool search --onlyvisible --name "^$dialog_title\$" >/dev/null 2>&1
}

# Keys go to the active window: wait until the window manager has given it the focus.
wait_until_active() {
    for _ in $(seq 100); do
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

# The pixels of the preview area alone, so that no other window's coming or going counts as the
# picture moving.
preview_picture() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    import -window root -crop "400x200+$((X + 40))+$((Y + 40))" rgb:- 2>/dev/null | md5sum
}

# Opens the video through the dialog and starts playback with the keyboard; fails unless the
# picture moves with no dialog open.
open_and_play() {
    local window=$1
    xdotool windowactivate "$window" >/dev/null 2>&1
    wait_until_active "$window" || return 1
    xdotool key --clearmodifiers space  # "動画を選択" has the focus in a new window
    wait_for_window "$dialog_title" >/dev/null || return 1
    xdotool type --delay 2 "$video"
    xdotool key Return
    for _ in $(seq 100); do
        dialog_is_open || break
        sleep 0.1
    done
    wait_until_active "$window" || return 1
    xdotool key shift+Tab shift+Tab space  # back from "動画を選択" to "▶ 再生"
    sleep 0.3
    local before
    before=$(preview_picture "$window")
    sleep 0.4
    ! dialog_is_open && [ "$(preview_picture "$window")" != "$before" ]
}

closed=0 hung=0 keys_missed=0 failed_start=0 bad_exit=0
longest_close_ms=0
for run in $(seq "$runs"); do
    "$program" >>"close-run.log" 2>&1 &
    pid=$!
    window=$(wait_for_window "$title")
    if [ -z "$window" ]; then
        failed_start=$((failed_start + 1))
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        continue
    fi
    if ! open_and_play "$window"; then
        # The keys missed (a busy machine, focus still moving): not the case under test.
        keys_missed=$((keys_missed + 1))
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        continue
    fi
    # Mostly short, every tenth run long.
    if [ $((run % 10)) -eq 0 ]; then sleep 15; else sleep "$((RANDOM % 3)).$((RANDOM % 10))"; fi

    started=$(date +%s%N)
    wmctrl -F -c "$title"
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        hung=$((hung + 1))
        gdb -p "$pid" -batch -ex "thread apply all bt" >"hang-$run.txt" 2>&1
        kill -9 "$pid"
        wait "$pid" 2>/dev/null
        continue
    fi
    wait "$pid"
    status=$?
    close_ms=$((($(date +%s%N) - started) / 1000000))
    [ "$close_ms" -gt "$longest_close_ms" ] && longest_close_ms=$close_ms
    if [ "$status" -eq 0 ]; then closed=$((closed + 1)); else bad_exit=$((bad_exit + 1)); fi
done

printf '{"runs": %d, "closed": %d, "hung": %d, "bad_exit": %d, "keys_missed": %d, ' \
    "$runs" "$closed" "$hung" "$bad_exit" "$keys_missed"
printf '"failed_start": %d, "longest_close_ms": %d}\n' "$failed_start" "$longest_close_ms"
