#!/usr/bin/env python3
"""Makes labelled clips of drawn pictures, for fitting the scene-cut decision beside the real
footage of make_training_corpus.py:

    bench/make_graphics_clips.py FOLDER [--seed N] [--clips N] [--jobs N]

Screen recordings, slide shows, animated explainers and title sequences show flat colours, test
cards and lettering rather than photographed scenes: pictures with little texture, whose cuts change
every pixel at once and whose still shots change nothing at all. The pictures are drawn by ffmpeg's
own sources: plain colour cards with a shape moving over them, slides of lettering on a plain or
graded ground, the test cards (testsrc, testsrc2, SMPTE bars, colour spectra) and computer-drawn
animation (fractals, cellular automata, gradients, grain fields, colour plasma), held or seen
through a window that pans, swings to and fro, shakes, or sets off or stops dead. Shots are joined by
hard cuts, dissolves and fades through black; some shots hold a flash of one to three frames, or a
step of a few levels in the tone of the whole picture. The kind of picture decides the fold, so that a fold
held out holds pictures of kinds never fitted on.

FOLDER/truth.txt has the lines make_training_corpus.py writes, with the same meaning; every clip's
decoded frame count is checked against it, and where each transition starts and ends is measured
as make_training_corpus.py measures it.
"""

import argparse
import concurrent.futures
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_training_corpus import count_frames, measure_transition, numbered, run  # noqa: E402

FONT = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"
WORDS = ["Zelvoro", "第一章", "Chapter 2", "まとめ", "Results", "ありがとう", "Q & A", "2027",
         "お知らせ", "Summary", "次のステップ", "Intro"]
# The kind of picture, and the fold it is in.
KINDS = {"card": 0, "slide": 1, "testsrc": 2, "testsrc2": 3, "bars": 4, "fractal": 0,
         "cells": 1, "gradients": 2, "noise_field": 3, "plasma": 4}
SIZES = [(160, 120), (320, 180), (320, 240), (480, 270), (640, 360), (854, 480), (1280, 720)]
RATES = [24, 25, 30, 50]


def colour(rng):
    return "0x%02x%02x%02x" % (rng.randrange(256), rng.randrange(256), rng.randrange(256))


def picture(rng, kind, w, h, rate):
    """A filter chain that gives the pictures of one shot of `kind`, numbered at `rate`."""
    num = numbered(rate)
    if kind == "card":
        # A shape drawn on a card twice as wide, which a window of the card's size crosses: the
        # ground is one colour, so only the shape moves.
        box = rng.randrange(4, max(5, w // 8))
        speed = rng.uniform(0.5, 4) if rng.random() < 0.7 else 0
        return (f"color=c={colour(rng)}:s={2 * w}x{h}:r={rate},{num},"
                f"drawbox=x={w + w // 2}:y={rng.randrange(h - box)}:w={box}:h={box}:"
                f"c={colour(rng)}:t=fill,crop={w}:{h}:x='mod(n*{speed:.2f},{w})':y=0")
    if kind == "slide":
        size = max(10, h // rng.choice([6, 8, 10]))
        band = rng.randrange(h // 8, h // 3)
        ground = (f"color=c={colour(rng)}:s={w}x{h}:r={rate},"
                  f"drawbox=x=0:y={h - band}:w={w}:h={band}:c={colour(rng)}:t=fill")
        text = rng.choice(WORDS)
        return (f"{ground},{num},drawtext=fontfile={FONT}:text='{text}':fontsize={size}:"
                f"fontcolor={colour(rng)}:x=(w-text_w)/2:y=(h-text_h)/{rng.choice([2, 3])}")
    if kind in PROCEDURAL:
        return PROCEDURAL[kind](rng, w, h, rate) + f",{num}"
    source = {"testsrc": "testsrc", "testsrc2": "testsrc2",
              "bars": rng.choice(["smptebars", "smptehdbars", "rgbtestsrc", "pal75bars"])}[kind]
    # Each shot of a test card shows another part of it, in other colours, so that two shots one
    # after the other never look alike.
    big_w, big_h = w * 2, h * 2
    return (f"{source}=s={big_w}x{big_h}:r={rate},{num},hue=h={rng.randrange(360)},"
            f"{moving_crop(rng, w, h, big_w, big_h)}")


def moving_crop(rng, w, h, big_w, big_h):
    """A window of w x h over a picture of big_w x big_h: held, panned, whipped to and fro or
    shaken, as a camera over computer-drawn animation moves; a pan may set off or stop dead, as a
    scrolled screen does."""
    how = rng.choice(["held", "pan", "whip", "shake", "pan_stop"])
    cx, cy = (big_w - w) // 2, (big_h - h) // 2
    if how == "held":
        x, y = str(cx), str(cy)
    elif how == "pan_stop":
        v = rng.choice([-1, 1]) * rng.uniform(2, 8)
        start, stop = (0, rng.randrange(15, 60)) if rng.random() < 0.6 else (rng.randrange(10, 40), 10**6)
        x = f"{cx}+clip({v:.2f}*(clip(n,{start},{stop})-{start}),{-cx},{cx})"
        y = str(cy)
    elif how == "pan":
        vx, vy = rng.uniform(-4, 4), rng.uniform(-2, 2)
        x, y = f"{cx}+{vx:.2f}*n", f"{cy}+{vy:.2f}*n"
    elif how == "whip":
        period = rng.uniform(1.2, 3)
        x = f"{cx}+{cx * 0.9:.1f}*sin(2*PI*t/{period:.2f})"
        y = f"{cy}+{cy * 0.5:.1f}*sin(2*PI*t/{period * 1.4:.2f})"
    else:
        x = f"{cx}+{w * 0.04:.1f}*sin(t*11)+{w * 0.03:.1f}*sin(t*27+1)"
        y = f"{cy}+{h * 0.04:.1f}*sin(t*13+2)"
    return f"crop={w}:{h}:x='{x}':y='{y}'"


def fractal(rng, w, h, rate):
    # Edges of the Mandelbrot set, held for crops to move over, or zooming in.
    places = [(-0.75, 0.1, 2.2), (-0.1011, 0.9563, 0.08), (-1.25066, 0.02012, 0.02),
              (-0.743644, -0.131826, 0.3), (0.285, 0.01, 0.05), (-0.8, 0.156, 0.2)]
    x, y, scale = rng.choice(places)
    scale *= rng.uniform(0.5, 2)
    big_w, big_h = w * 2, h * 2
    if rng.random() < 0.3:
        return (f"mandelbrot=s={w}x{h}:r={rate}:maxiter=150:start_x={x}:start_y={y}:"
                f"start_scale={scale:.4f}:end_scale={scale / 20:.5f}:end_pts={rng.randrange(4, 20)}")
    return (f"mandelbrot=s={big_w}x{big_h}:r={rate}:maxiter=100:start_x={x}:start_y={y}:"
            f"start_scale={scale:.4f}:end_scale={scale:.4f},trim=end_frame=1,"
            f"loop=loop=-1:size=1,{numbered(rate)},{moving_crop(rng, w, h, big_w, big_h)}")


def cells(rng, w, h, rate):
    # Cellular automata: a rule's rows scrolling up, or Life swarming, in colours of their own.
    if rng.random() < 0.5:
        return (f"cellauto=s={w}x{h}:r={rate}:rule={rng.choice([18, 30, 45, 90, 110, 150])}:"
                f"random_fill_ratio={rng.uniform(0.2, 0.7):.2f}:random_seed={rng.randrange(1000)},"
                f"format=rgb24,colorchannelmixer=rr={rng.uniform(0.2, 1):.2f}:"
                f"gg={rng.uniform(0.2, 1):.2f}:bb={rng.uniform(0.2, 1):.2f}")
    return (f"life=s={w}x{h}:r={rate}:ratio={rng.uniform(0.1, 0.6):.2f}:"
            f"random_seed={rng.randrange(1000)}:mold={rng.choice([0, 8, 16])}:"
            f"life_color={colour(rng)}:death_color={colour(rng)}:mold_color={colour(rng)}")


def gradients(rng, w, h, rate):
    n = rng.randrange(2, 6)
    colours = ":".join(f"c{k}={colour(rng)}" for k in range(n))
    return (f"gradients=s={w}x{h}:r={rate}:speed={rng.uniform(0.005, 0.05):.3f}:n={n}:{colours}:"
            f"x0={rng.randrange(w)}:y0={rng.randrange(h)}:x1={rng.randrange(w)}:"
            f"y1={rng.randrange(h)}:seed={rng.randrange(1 << 20)}")


def noise_field(rng, w, h, rate):
    # A plain picture under heavy moving grain, as dim footage compressed hard looks.
    return (f"color=c={colour(rng)}:s={w}x{h}:r={rate},format=yuv444p,"
            f"noise=alls={rng.randrange(10, 40)}:allf=t+u,"
            f"boxblur={rng.randrange(1, 4)}")


def plasma(rng, w, h, rate):
    # Smooth colour fields drifting, as backgrounds of animation do.
    a, b, c = rng.uniform(5, 40), rng.uniform(5, 40), rng.uniform(0.5, 3)
    return (f"color=c=black:s={w}x{h}:r={rate},format=yuv444p,"
            f"geq=lum='128+100*sin(X/{a:.1f}+T*{c:.2f})*cos(Y/{b:.1f}-T*{c / 2:.2f})':"
            f"cb='128+60*sin((X+Y)/{b:.1f}+T)':cr='128+60*cos((X-Y)/{a:.1f}-T)'")


PROCEDURAL = {"fractal": fractal, "cells": cells, "gradients": gradients,
              "noise_field": noise_field, "plasma": plasma}


def plan(seed, index):
    rng = random.Random(f"zelvoro-graphics:{seed}:{index}")
    kind = list(KINDS)[index % len(KINDS)]
    w, h = rng.choice(SIZES)
    rate = rng.choice(RATES)
    shots = [rng.randrange(20, 70) for _ in range(rng.randrange(3, 8))]
    joins = [rng.choices(["cut", "fade", "fadeblack"], [7, 2, 1])[0] for _ in shots[1:]]
    # A transition takes frames from the end of the shot before it: it leaves that shot, and the
    # new one, some frames of their own.
    lengths = [max(3, min(int(rate * rng.uniform(0.3, 1.6)), shots[k] - 10, shots[k + 1] - 10))
               if join != "cut" else 0 for k, join in enumerate(joins)]
    flashes = [rng.random() < 0.2 for _ in shots]
    return {"rng": rng, "kind": kind, "w": w, "h": h, "rate": rate, "shots": shots,
            "joins": joins, "lengths": lengths, "flashes": flashes, "index": index}


def build(clip):
    """The filter graph of a clip and its truth: cuts, transitions and distractors."""
    rng, w, h, rate = clip["rng"], clip["w"], clip["h"], clip["rate"]
    graph, cuts, transitions, distractors = [], [], [], []
    start = 0  # the first frame of the shot being joined, in the clip
    for number, frames in enumerate(clip["shots"]):
        length = clip["lengths"][number - 1] if number else 0
        total = frames + length
        chain = f"{picture(rng, clip['kind'], w, h, rate)},trim=end_frame={total}"
        if clip["flashes"][number] and frames > 20:
            at = rng.randrange(length + 5, length + frames - 10)
            flash = rng.randrange(1, 4)
            tone = rng.choice(["white", "white", "black", "red", "blue", "yellow"])
            chain += (f",drawbox=enable='between(n,{at},{at + flash - 1})':c={tone}:t=fill")
            distractors.append((start + at - length, start + at - length + flash - 1, "flash"))
        elif rng.random() < 0.15 and frames > 20:
            # The whole picture a few levels lighter or darker from one frame on, as a screen
            # recorder's or a camera's tone settles: the same picture, no new scene.
            at = rng.randrange(length + 5, length + frames - 10)
            step = rng.choice([-1, 1]) * rng.uniform(0.004, 0.02)
            chain += f",eq=brightness={step:.4f}:enable='gte(n,{at})'"
            distractors.append((start + at - length, start + at - length, "tone_step"))
        graph.append(f"{chain},{numbered(rate)}[s{number}]")
        if number == 0:
            joined, start = "s0", frames
            continue
        join = clip["joins"][number - 1]
        if join == "cut":
            graph.append(f"[{joined}][s{number}]concat=n=2:v=1:a=0,{numbered(rate)}[j{number}]")
            cuts.append((start, "hard"))
        else:
            # The transition takes the last `length` frames of what came before and the first
            # `length` of the new shot.
            offset = start - length
            first, whole = measure_transition(join, length, rate, w, h)
            graph.append(f"[{joined}][s{number}]xfade=transition={join}:duration={length / rate}:"
                         f"offset={offset / rate},{numbered(rate)}[j{number}]")
            transitions.append((offset + first, offset + whole,
                                "dissolve" if join == "fade" else "fade_black"))
            start = offset
        joined = f"j{number}"
        start += total
    graph.append(f"[{joined}]format=yuv420p[out]")
    return ";".join(graph), start, cuts, transitions, distractors


def truth_line(name, clip, frames, codec, cuts, transitions, distractors):
    words = [name, "fold", str(KINDS[clip["kind"]]), "source", f"graphics-{clip['kind']}",
             "frames", str(frames), "fps", str(clip["rate"]), "codec", codec, "size",
             f"{clip['w']}x{clip['h']}", "cuts"]
    words += [f"{frame}:{kind}" for frame, kind in cuts]
    words.append("transitions")
    words += [f"{a}-{b}:{kind}" for a, b, kind in transitions]
    words.append("distractors")
    words += [f"{a}-{b}:{kind}" for a, b, kind in distractors]
    return " ".join(words)


def make(folder, seed, index):
    clip = plan(seed, index)
    graph, frames, cuts, transitions, distractors = build(clip)
    codec = clip["rng"].choices(["h264", "mpeg4", "vp9"], [6, 2, 2])[0]
    extension = {"h264": "mp4", "mpeg4": "avi", "vp9": "webm"}[codec]
    encoder = {"h264": ["-c:v", "libx264", "-preset", "veryfast", "-crf", "23"],
               "mpeg4": ["-c:v", "mpeg4", "-q:v", "4"],
               "vp9": ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8",
                       "-b:v", "0", "-crf", "36"]}[codec]
    name = f"g{index:04d}.{extension}"
    path = os.path.join(folder, name)
    script = path + ".graph"
    with open(script, "w", encoding="utf-8") as out:
        out.write(graph)
    try:
        run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-filter_complex_script", script, "-map",
             "[out]", "-fps_mode", "passthrough"] + encoder + [path])
    finally:
        os.remove(script)
    decoded = count_frames(path)
    if decoded != frames:
        raise RuntimeError(f"{name}: {decoded} frames decoded, {frames} made")
    return truth_line(name, clip, frames, codec, cuts, transitions, distractors)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--clips", type=int, default=150)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        lines = list(pool.map(lambda index: make(args.folder, args.seed, index),
                              range(args.clips)))
    with open(os.path.join(args.folder, "truth.txt"), "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
    print(f"{len(lines)} clips in {args.folder}")


if __name__ == "__main__":
    main()
