#!/usr/bin/env python3
"""Makes a corpus of labelled clips for fitting the scene-cut decision:

    bench/make_training_corpus.py FOLDER [--seed N] [--clips N] [--jobs N]
    bench/make_training_corpus.py --list-packages

The footage is real: videos, image sequences and photographs that Debian packages ship (the list
is bench/corpus_packages.txt; the script says which are missing and how to install them). Photos
become moving shots (pans, push-ins, pull-outs, rotation, hand-held drift, parallax-like crops;
some set off or stop, smoothly or dead, some swing to and fro or zoom in and out again), with grain
and compression; a fifth of the clips are small (180p to 270p). Shots are joined by hard cuts, fast
cutting, cuts back to the same place (the same photo reframed, or the same video seconds later with
its camera as it was: fixed, or hand-held and shaking), dissolves, fades through black and white,
morphs and xfade's other families; distractors that are no cut (flashes of white, black or a
colour, strobes, titles, subtitles, logos, picture-in-picture, letterbox, lights going on, whip
pans, crash zooms, shake, a camera knocked aside, something walking into the lens, noise bursts,
key-frame pulses, old film) are laid into the shots, and some clips are old film from start to end.

Every source frame becomes exactly one frame of the clip: frames are numbered (settb/setpts=N),
cut on exact frame numbers, joined with xfade at offsets on frame boundaries, and encoded with
timestamps passed through. Where each transition starts and ends is measured, not assumed: the
same xfade (transition, length, rate and size) is run once on two plain colours, and the first
frame that is no longer the old colour and the first that is wholly the new one give the offsets
(so a wipe that leaves the old shot in one column for a frame longer is counted right). Each
clip's decoded frame count is checked against its truth; a clip that does not match is made again
once, and if it still does not, the run fails and names it. --check-truth K renders the first K
clips uncompressed, their shots alone and joined, with and without what is laid over them, and
checks every cut, transition and distractor span against the frames.

FOLDER/truth.txt has one line per clip:
    NAME.EXT fold F source S frames N fps R codec C size WxH cuts c:kind ... transitions a-b:kind
    ... distractors a-b:kind ...
with 0-based frame numbers in presentation order. A cut is the first frame of the new shot. A
transition runs from its first frame that differs from the old shot (for a dissolve, the first
with any of the new shot in it; for a fade through black or white, the first darkened or lightened
frame) to the first frame that shows the new shot whole. A distractor span gives the first and the
last frame it affects; every one lies inside a shot, except `watermark`, `ticker` and `film_look`,
which run over the whole clip and its cuts on purpose. FOLDER/sources.txt lists the footage: fold, package, path,
photo or video. Folds split the footage by source: every clip takes all its footage from one fold.

The same seed makes the same clips and truth. A clip whose file and truth exist and whose frame
count checks is not made again, so a run that was stopped resumes.
"""

import argparse
import collections
import concurrent.futures
import hashlib
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGES_FILE = os.path.join(HERE, "corpus_packages.txt")

OPENCV = "/usr/share/doc/opencv-doc/examples/data"
VISP = "/usr/share/visp-images-data/ViSP-images"
SKIMAGE = "/usr/lib/python3/dist-packages/skimage/data"
GIMP = "/usr/share/gimp/2.0/help/en/images/filters/examples"
BACKGROUNDS = "/usr/share/backgrounds"
PLASMA = "/usr/share/wallpapers"
FONT_LATIN = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
FONT_LATIN_PLAIN = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FONT_JAPANESE = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"


class Source:
    """One piece of footage. A video lists the frame ranges it may be cut from (none of them holds
    a cut of its own) and, for an image sequence, the demuxer to read it with."""

    def __init__(self, fold, package, path, kind, ident, spans=None, image2=False):
        self.fold, self.package, self.path, self.kind, self.ident = fold, package, path, kind, ident
        self.spans = spans or []
        self.image2 = image2


def _photos(fold, package, prefix, paths):
    out = []
    for p in paths:
        base = os.path.splitext(os.path.basename(p))[0]
        if "/contents/images/" in p:  # a Plasma wallpaper is named by its folder
            base = p.split("/contents/images/")[0].rsplit("/", 1)[1]
        out.append(Source(fold, package, p, "photo", f"{prefix}-{base}"))
    return out


def footage():
    s = []
    # Fold 0: the street camera and the tree from opencv-doc, half of its photos; planet maps.
    s.append(Source(0, "opencv-doc", f"{OPENCV}/vtest.avi", "video", "opencv-vtest", [(0, 795)]))
    s.append(Source(0, "opencv-doc", f"{OPENCV}/tree.avi", "video", "opencv-tree", [(0, 68)]))
    s += _photos(0, "opencv-doc", "opencv", [f"{OPENCV}/{n}" for n in (
        "baboon.jpg", "building.jpg", "home.jpg", "aero1.jpg", "aero3.jpg", "leuvenA.jpg",
        "basketball1.png", "squirrel_cls.jpg", "board.jpg", "licenseplate_motion.jpg",
        "graf1.png", "aloeL.jpg")])
    s += _photos(0, "xplanet-images", "xplanet", ["/usr/share/xplanet/images/earth.jpg"])
    s += _photos(0, "openuniverse-common", "openuniverse", [
        f"/usr/share/openuniverse/textures/{n}.jpg" for n in ("earth", "mars", "moon")])
    # Fold 1: the film trailer (its four shots apart) and the other opencv-doc photos; GIMP's
    # example photos; a Lomiri wallpaper.
    s.append(Source(1, "opencv-doc", f"{OPENCV}/Megamind.avi", "video", "opencv-megamind",
                    [(1, 98), (98, 154), (154, 200), (200, 270)]))
    s += _photos(1, "opencv-doc", "opencv", [f"{OPENCV}/{n}" for n in (
        "fruits.jpg", "messi5.jpg", "apple.jpg", "butterfly.jpg", "orange.jpg", "left01.jpg",
        "rubberwhale1.png", "stuff.jpg", "box_in_scene.png", "ela_original.jpg", "smarties.png")])
    s += _photos(1, "gimp-help-en", "gimp", [f"{GIMP}/{n}" for n in (
        "taj_orig.png", "2zinnias.png", "enhance/high-pass-origin.png",
        "enhance/noise-reduction-ex1.png", "colors-retinex1.png", "enhance/wavelet-ex-1.png")])
    s += _photos(1, "lomiri-wallpapers-20.04", "lomiri", [
        f"{BACKGROUNDS}/Kleiber_by_Lukas_Baubkus.jpg"])
    # Fold 2: ViSP's hand-held camera over a target, its photos; MATE's nature photos.
    s.append(Source(2, "visp-images-data", f"{VISP}/mire-2/image.%04d.pgm", "video", "visp-mire2",
                    [(0, 501)], image2=True))
    s += _photos(2, "visp-images-data", "visp", [
        f"{VISP}/Klimt/Klimt.ppm", f"{VISP}/Solvay/Solvay_conference_1927_Version2_2126x1463.png"])
    s += _photos(2, "mate-backgrounds", "mate", [f"{BACKGROUNDS}/mate/nature/{n}.jpg" for n in (
        "Aqua", "Blinds", "Dune", "FreshFlower", "Garden", "GreenMeadow", "LadyBird", "RainDrops",
        "Storm", "TwoWings", "Wood", "YellowFlower")])
    # Fold 3: ViSP's cube, as a video and as an image sequence; scikit-image's photos; Lomiri's.
    s.append(Source(3, "visp-images-data", f"{VISP}/video/cube.mpeg", "video", "visp-cubempeg",
                    [(0, 79)]))
    s.append(Source(3, "visp-images-data", f"{VISP}/cube/image.%04d.pgm", "video", "visp-cube",
                    [(0, 80)], image2=True))
    s += _photos(3, "python3-skimage", "skimage", [f"{SKIMAGE}/{n}" for n in (
        "astronaut.png", "chelsea.png", "coffee.png", "grass.png", "gravel.png",
        "motorcycle_left.png", "camera.png", "coins.png", "moon.png", "rocket.jpg", "retina.jpg",
        "hubble_deep_field.jpg", "brick.png", "ihc.png")])
    s += _photos(3, "lomiri-wallpapers-16.04", "lomiri", [f"{BACKGROUNDS}/{n}.jpg" for n in (
        "Bridge_by_Sander_Klootwijk", "Dragonfly_by_Bolly", "Picture_0B_by_freespace",
        "Picture_1A_by_freespace", "Wine_by_Jakkub_Mede", "aitzgorri_by_Aitzol_Berasategi",
        "free_by_Peter_Nerlich", "friends_by_Aitzol_Berasategi", "life_by_Aitzol_Berasategi",
        "picosdeeuropa_by_Aitzol_Berasategi", "seeding_by_Clements_Engelhardt",
        "sunset_by_Aitzol_Berasategi")])
    # Fold 4: ViSP's model-tracking camera round a cube; Plasma's photographic wallpapers.
    s.append(Source(4, "visp-images-data", f"{VISP}/mbt/cube/image%04d.pgm", "video", "visp-mbtcube",
                    [(0, 218)], image2=True))
    s += _photos(4, "plasma-workspace-wallpapers", "plasma", [f"{PLASMA}/{n}" for n in (
        "BytheWater/contents/images/1280x1024.jpg", "ColdRipple/contents/images/1280x1024.jpg",
        "ColorfulCups/contents/images/2560x1600.jpg", "DarkestHour/contents/images/1280x1024.jpg",
        "EveningGlow/contents/images/1280x1024.jpg", "FallenLeaf/contents/images/1280x1024.jpg",
        "Grey/contents/images/1280x1024.jpg", "Kite/contents/images/1280x1024.jpg",
        "OneStandsOut/contents/images/1280x1024.jpg", "Path/contents/images/1280x1024.jpg",
        "Volna/contents/images/5120x2880.jpg", "summer_1am/contents/images/1280x1024.jpg")])
    return s


# Drawings that serve as logos and watermarks (no footage).
LOGOS = [
    "/usr/share/desktop-base/debian-logos/logo-256.png",
    f"{OPENCV}/opencv-logo.png",
    f"{OPENCV}/opencv-logo-white.png",
    f"{OPENCV}/LinuxLogo.jpg",
    f"{SKIMAGE}/logo.png",
]

TITLES_LATIN = ["Chapter One", "The Long Road", "Nordic Light", "Part II", "Autumn Diary",
                "Coming Soon", "A Quiet Morning", "Made by Hand", "Episode 4", "Into the Blue",
                "Field Notes", "The City Sleeps", "Summer 2026", "Final Cut", "Behind the Lens"]
TITLES_JAPANESE = ["夏の記憶", "東京の夜", "新しい朝", "第一章", "旅の終わり", "静かな海", "春の風"]
SUBTITLES = ["Where are we going", "I told you it would rain", "Look over there",
             "We should have left earlier", "It was never about the money", "Follow me",
             "Can you hear that", "This is where it all began", "Not yet", "Keep walking",
             "今日はいい天気ですね", "ちょっと待って", "また明日", "どこへ行くの"]

SIZES = [  # (width, height, weight)
    (640, 360, 12), (854, 480, 20), (960, 540, 14), (1024, 576, 8), (1280, 720, 22),
    (1920, 1080, 13), (540, 960, 6), (720, 1280, 3), (480, 854, 2)]
RATES = [(24, 18), (25, 22), (30, 30), (50, 12), (60, 18)]
CODECS = [("h264", 60), ("hevc", 15), ("vp9", 12), ("mpeg4", 13)]

# xfade transitions by the kind truth.txt gives them. Not "distance": which pixels it blends first
# depends on the two pictures, so its first blended frame cannot be measured on a pattern.
XFADE = {
    "dissolve": ["fade", "fade", "fade", "dissolve", "fadefast", "fadeslow"],
    "fade_black": ["fadeblack"],
    "fade_white": ["fadewhite"],
    "fade_grey": ["fadegrays"],
    "wipe": ["wipeleft", "wiperight", "wipeup", "wipedown", "wipetl", "wipetr", "wipebl", "wipebr",
             "smoothleft", "smoothright", "smoothup", "smoothdown", "diagtl", "diagtr", "diagbl",
             "diagbr"],
    "slide": ["slideleft", "slideright", "slideup", "slidedown"],
    "circle": ["circleopen", "circleclose", "circlecrop"],
    "rect": ["rectcrop", "vertopen", "vertclose", "horzopen", "horzclose"],
    "slice": ["hlslice", "hrslice", "vuslice", "vdslice"],
    "squeeze": ["squeezeh", "squeezev"],
    "pixelize": ["pixelize"],
    "radial": ["radial"],
    "blur": ["hblur"],
    "zoom": ["zoomin"],
    "morph": ["fade", "fade", "dissolve", "fadeslow"],
}
TRANSITION_WEIGHTS = [("dissolve", 22), ("fade_black", 9), ("fade_white", 5), ("fade_grey", 2),
                      ("wipe", 9), ("slide", 7), ("circle", 5), ("rect", 3), ("slice", 3),
                      ("squeeze", 2), ("pixelize", 4), ("radial", 4), ("blur", 4), ("zoom", 3),
                      ("morph", 13)]
DISTRACTOR_WEIGHTS = [("flash", 8), ("strobe", 4), ("title", 7), ("subtitle", 7), ("logo", 6),
                      ("pip", 6), ("letterbox", 4), ("light", 7), ("whip", 8), ("crash_zoom", 6),
                      ("shake", 7), ("walk_in", 6), ("noise", 5), ("keyframe_pulse", 4),
                      ("old_film", 5)]
SHOT_LOCAL = {"whip", "crash_zoom", "shake"}


def pick(rng, weighted):
    items, weights = zip(*weighted)
    return rng.choices(items, weights)[0]


def even(v):
    return max(2, int(round(v / 2.0)) * 2)


# ---------------------------------------------------------------------------------------------
# Planning: a clip is a list of shots and the joins between them, fixed by the seed.

class Shot:
    def __init__(self, source, start, length):
        self.source = source
        self.start = start        # global frame that shows local frame 0 (or would, for xfade)
        self.length = length      # frames from start to the next join
        self.tail = 0             # frames made past the next join, for the transition to use
        self.first = 0            # first frame of the source (videos)
        self.motion = "drift"
        self.params = {}
        self.local = []           # (kind, local a, local b) done inside the shot


class Join:
    def __init__(self, at, kind, transition=None, frames=0):
        self.at, self.kind, self.transition, self.frames = at, kind, transition, frames
        self.time_jump = False    # the same place later with the camera as it was
        self.a = self.b = at      # filled in once the transition is measured


def plan_clip(seed, index, sources_by_fold):
    rng = random.Random(f"zelvoro-corpus:{seed}:{index}")
    fold = index % 5
    pool = sources_by_fold[fold]
    videos = [s for s in pool if s.kind == "video"]
    w, h = pick(rng, [((w, h), wt) for w, h, wt in SIZES])
    rate = pick(rng, RATES)
    vfr = rng.random() < 0.12
    codec = pick(rng, CODECS)
    big = w * h >= 1920 * 1080 or (w * h >= 1280 * 720 and rate >= 50)
    seconds = rng.uniform(5, 11 if big else 20)
    target = int(seconds * rate)

    def new_source(prev=None):
        if videos and rng.random() < 0.3:
            src = rng.choice(videos)
        else:
            src = rng.choice(pool)
        if prev is not None and src is prev and rng.random() < 0.8:
            return new_source(prev)
        return src

    shots = [Shot(new_source(), 0, 0)]
    joins = []
    pos = 0
    fast_left = 0
    while True:
        cur = shots[-1]
        prev_join = joins[-1] if joins else None
        clean_from = (prev_join.b - cur.start) if prev_join and prev_join.kind == "xfade" else 0
        if fast_left > 0:
            length = rng.randint(15, 20) if rng.random() < 0.8 else rng.randint(10, 14)
            if clean_from:
                length = max(length, clean_from + 15)
        else:
            length = clean_from + max(15, int(rate * (rng.uniform(0.6, 1.8) if rng.random() < 0.7
                                                      else rng.uniform(1.8, 4.0))))
        if pos + length + int(rate * 0.8) > target and len(joins) >= 3:
            cur.length = max(target - pos, length if fast_left else clean_from + 15)
            break
        if len(joins) >= 12:
            cur.length = max(target - pos, clean_from + 15)
            break
        cur.length = length
        at = pos + length
        # The next join.
        if fast_left > 0:
            fast_left -= 1
            join = Join(at, "fast")
            src = new_source(cur.source)
        else:
            r = rng.random()
            if r < 0.09 and len(joins) <= 8:
                fast_left = rng.randint(2, 5)
                join = Join(at, "fast")
                src = new_source(cur.source)
            elif r < 0.30:
                join = Join(at, "hard")
                src = new_source(cur.source)
            elif r < 0.40:
                join = Join(at, "same_place")
                back = shots[-2] if len(shots) >= 2 and rng.random() < 0.5 else cur
                src = back.source
            else:
                kind = pick(rng, TRANSITION_WEIGHTS)
                seconds_d = rng.uniform(0.2, 3.0) if kind != "morph" else rng.uniform(0.6, 2.5)
                if rng.random() < 0.5:
                    seconds_d = min(seconds_d, rng.uniform(0.3, 1.2))
                frames = max(4, int(round(seconds_d * rate)))
                join = Join(at, "xfade", kind, frames)
                join.b = at + frames + 2  # at most; measured once the clip is planned
                src = new_source(cur.source)
        joins.append(join)
        nxt = Shot(src, at, 0)
        shots.append(nxt)
        pos = at
        # Shots after a transition must outlast it; the planner gives lengths from its start.
    total = pos + shots[-1].length
    for i, j in enumerate(joins):
        if j.kind == "xfade":
            shots[i].tail = j.frames + 3
    return dict(rng=rng, fold=fold, w=w, h=h, rate=rate, vfr=vfr, codec=codec, shots=shots,
                joins=joins, total=total)


def plan_footage(clip):
    """Picks the part of each video, each shot's motion and the distractors."""
    rng, shots, joins, rate = clip["rng"], clip["shots"], clip["joins"], clip["rate"]
    looks = clip["looks"]
    for i, j in enumerate(joins):
        # Half the cuts to the same video later keep its camera as it was: a fixed camera seen
        # again seconds later, where only what moved in front of it differs.
        beside_morph = any(k.transition == "morph" for k in joins[max(0, i - 1):i + 2])
        if (j.kind in ("hard", "fast") and shots[i].source.kind == "video" and not beside_morph
                and looks.random() < 0.4):
            # Some hard cuts out of a video go to the same video later instead.
            j.kind = "same_place"
            shots[i + 1].source = shots[i].source
        j.time_jump = (j.kind == "same_place" and shots[i + 1].source is shots[i].source and
                       shots[i].source.kind == "video" and not beside_morph and
                       looks.random() < 0.5)
    for i, shot in enumerate(shots):
        need = shot.length + shot.tail
        src = shot.source
        if src.kind == "video":
            spans = [s for s in src.spans if s[1] - s[0] >= need]
            if not spans:
                # Too long for this video: the shot holds a photo of the same fold instead.
                photos = [s for s in clip["pool"] if s.kind == "photo"]
                shot.source = rng.choice(photos)
            else:
                a, b = rng.choice(spans)
                first = rng.randint(a, b - need)
                if i >= 1 and joins[i - 1].kind == "same_place" and shots[i - 1].source is src:
                    # The same place later: as far from the last shot's frames as the video allows.
                    prev = shots[i - 1]
                    later = prev.first + prev.length + rng.randint(20, 200)
                    earlier = -1
                    if joins[i - 1].time_jump:
                        # Seconds later or earlier as shot, so that people have moved on.
                        gap = looks.randint(60, 400)
                        later = prev.first + prev.length + gap
                        earlier = prev.first - need - gap
                    if later + need <= b:
                        first = later
                    elif earlier >= a:
                        first = earlier
                    else:
                        joins[i - 1].time_jump = False
                shot.first = first
        if i >= 1 and shots[i - 1].source is not shot.source:
            joins[i - 1].time_jump = False
        kinds = ["drift", "drift", "pan", "pan", "pushin", "pullout", "rotate", "parallax", "still"]
        if shot.source.kind == "video":
            kinds = ["plain", "plain", "plain", "drift", "pushin", "pan"]
        shot.motion = rng.choice(kinds)
    for i, j in enumerate(joins):
        if j.kind == "xfade" and j.transition == "morph":
            shots[i].motion = "morph_out"
            shots[i + 1].motion = "morph_in"
        if j.time_jump:
            # The camera as it was: fixed, or held by hand and shaking alike in both shots.
            shaken = looks.random() < 0.3
            shots[i].motion = shots[i + 1].motion = "shaken" if shaken else "plain"
        elif j.kind == "same_place" and shots[i].motion in ("still", "plain"):
            shots[i + 1].motion = "pushin" if shots[i + 1].source.kind == "photo" else "drift"
    for shot in shots:
        shot.params = motion_params(rng, shot, clip)
    for i, j in enumerate(joins):
        if j.kind == "same_place" and not j.time_jump:
            reframe(rng, shots[i], shots[i + 1])


def reframe(rng, before, after):
    """The same place again, framed clearly otherwise: another zoom and another part of it."""
    pb, p = before.params, after.params
    if after.source is not before.source:
        return
    if after.motion in ("plain", "still"):
        after.motion = "drift"
    zb = pb["z1"]
    z = zb * rng.uniform(1.35, 1.7) if zb < 1.45 or rng.random() < 0.3 else zb / rng.uniform(1.35, 1.6)
    z = min(max(z, 1.0), 2.6)
    px = 0.9 if pb["px1"] < 0.5 else 0.1
    py = rng.uniform(0.2, 0.8)
    p.update(z0=z, z1=z * rng.uniform(0.97, 1.05), px0=px, px1=px + rng.uniform(-0.1, 0.1),
             py0=py, py1=py, r0=0.0, r1=0.0, rot=False)
    if after.motion in ("rotate", "parallax", "morph_in", "morph_out"):
        after.motion = "drift"


def motion_params(rng, shot, clip):
    rate = clip["rate"]
    n = shot.length + shot.tail
    m = shot.motion
    p = dict(z0=1.12, z1=1.12, px0=0.5, px1=0.5, py0=0.5, py1=0.5, r0=0.0, r1=0.0,
             drift=rng.uniform(0.002, 0.008), f1=rng.uniform(0.3, 0.9) * 2 * math.pi / rate,
             f2=rng.uniform(1.1, 2.6) * 2 * math.pi / rate, ph1=rng.uniform(0, 6.28),
             ph2=rng.uniform(0, 6.28))
    if m == "still":
        p["drift"] = 0.0
    elif m == "shaken":
        # Held by hand: framed a little tighter, shaking by up to a few percent of the width.
        p.update(z0=1.25, z1=1.25, drift=0.0, shake=rng.uniform(0.01, 0.03))
    elif m == "plain":
        p.update(z0=1.0, z1=1.0, drift=0.0)
    elif m == "pan":
        z = rng.uniform(1.25, 1.6)
        a, b = rng.uniform(0.0, 0.3), rng.uniform(0.7, 1.0)
        if rng.random() < 0.5:
            a, b = b, a
        if rng.random() < 0.7:
            p.update(z0=z, z1=z, px0=a, px1=b, py0=rng.uniform(0.3, 0.7), py1=rng.uniform(0.3, 0.7))
        else:
            p.update(z0=z, z1=z, py0=a, py1=b, px0=rng.uniform(0.3, 0.7), px1=rng.uniform(0.3, 0.7))
    elif m == "pushin":
        p.update(z0=rng.uniform(1.0, 1.15), z1=rng.uniform(1.35, 1.9),
                 px1=rng.uniform(0.2, 0.8), py1=rng.uniform(0.2, 0.8))
    elif m == "pullout":
        p.update(z0=rng.uniform(1.4, 1.9), z1=rng.uniform(1.0, 1.15),
                 px0=rng.uniform(0.2, 0.8), py0=rng.uniform(0.2, 0.8))
    elif m == "rotate":
        p.update(z0=rng.uniform(1.05, 1.2), z1=rng.uniform(1.1, 1.4),
                 r0=rng.uniform(-5, 5), r1=rng.uniform(-5, 5))
    elif m == "parallax":
        p.update(z0=1.2, z1=1.25, px0=rng.uniform(0.2, 0.4), px1=rng.uniform(0.6, 0.8),
                 fg=rng.uniform(1.3, 1.6), band=rng.uniform(0.45, 0.65), up=rng.random() < 0.5)
    elif m == "morph_out":
        p.update(z0=rng.uniform(1.0, 1.15), z1=rng.uniform(1.5, 2.2), r0=0.0,
                 r1=rng.choice([-1, 1]) * rng.uniform(3, 6), px1=rng.uniform(0.3, 0.7))
    elif m == "morph_in":
        p.update(z0=rng.uniform(1.5, 2.2), z1=rng.uniform(1.0, 1.15),
                 r0=rng.choice([-1, 1]) * rng.uniform(3, 6), r1=0.0, px0=rng.uniform(0.3, 0.7))
    # Rotation wants room to hide the corners.
    p["rot"] = max(abs(p["r0"]), abs(p["r1"])) > 0.01
    p["n"] = n
    p["progress"] = lambda frame: f"{frame}/{n}"
    # A third of the moves start from rest or come to rest inside the shot, as a camera does that
    # sets off or stops: the picture that stops moving is no new scene. Drawn from a generator of
    # their own, so that every other choice of the clip stays as it was.
    rest = random.Random(f"zelvoro-corpus-rest:{clip['seed']}:{clip['index']}:{shot.first}:"
                         f"{shot.length}:{m}")
    if m in ("pan", "pushin", "pullout", "rotate") and n > 40 and rest.random() < 0.35:
        start = rest.randrange(0, n // 3) if rest.random() < 0.5 else 0
        end = rest.randrange(max(start + 12, n // 2), n) if start == 0 else n
        u = f"clip(({{0}}-{start})/{end - start},0,1)"
        if rest.random() < 0.4:
            # Dead starts and stops, as a scrolled screen or a camera on a motor makes them.
            p["progress"] = lambda frame, u=u: f"({u.format(frame)})"
        else:
            p["progress"] = lambda frame, u=u: f"({u.format(frame)}*{u.format(frame)}*(3-2*{u.format(frame)}))"
    elif m in ("pan", "pushin", "pullout") and n > 40 and rest.random() < 0.3:
        # A camera that swings to and fro or zooms in and out again, resting a moment at each end.
        period = max(16.0, rate * rest.uniform(0.8, 3.5))
        phase = rest.uniform(0, 2 * math.pi)
        if m != "pan" and rest.random() < 0.4:
            # A strong zoom in and out, to three times and back.
            p.update(z0=1.0, z1=rest.uniform(1.8, 3.0))
        p["progress"] = (lambda frame, period=period, phase=phase:
                         f"(0.5-0.5*cos(2*PI*{frame}/{period:.2f}+{phase:.3f}))")
    return p


def plan_distractors(clip):
    """Lays distractors inside the shots, clear of every join; returns them as global spans."""
    rng, shots, joins, rate, total = (clip["rng"], clip["shots"], clip["joins"], clip["rate"],
                                      clip["total"])
    spans = []
    overlays = []
    for i, shot in enumerate(shots):
        lo = shot.start
        if i >= 1 and joins[i - 1].kind == "xfade":
            lo = joins[i - 1].b
        hi = shot.start + shot.length - 1
        if i < len(joins) and joins[i].kind == "xfade":
            hi = joins[i].a - 1
        lo, hi = lo + 3, hi - 3
        if shot.motion in ("pan", "pushin", "pullout", "rotate", "parallax", "morph_out",
                           "morph_in", "shaken") and hi - lo >= 6:
            spans.append((lo, hi, "camera_motion"))
        room = hi - lo
        count = 0
        if room >= int(rate * 1.2):
            count = 1 + (rng.random() < 0.35 and room >= int(rate * 3))
        elif room >= int(rate * 0.6):
            count = int(rng.random() < 0.5)
        cursor = lo
        for k in range(count):
            end = lo + (hi - lo) * (k + 1) // count
            kind = pick(rng, DISTRACTOR_WEIGHTS)
            if kind == "keyframe_pulse" and clip["codec"] != "h264":
                kind = "noise"
            if kind in SHOT_LOCAL and shot.motion in ("morph_out", "morph_in", "rotate",
                                                       "parallax"):
                kind = "flash"
            length = distractor_length(rng, kind, rate)
            if kind == "light":
                length = max(length, end - cursor - int(rate * 0.5))
            if length > end - cursor:
                length = end - cursor
                if length < 1:
                    continue
            a = rng.randint(cursor, end - length)
            b = a + length - 1 if length > 0 else a
            if kind == "light":
                b = end
            if kind == "strobe":
                period = rng.randint(3, 6)
                b = a + max(1, (b - a) // period) * period
            if kind in SHOT_LOCAL:
                shot.local.append((kind, a - shot.start, b - shot.start))
                if shot.motion in ("plain", "still"):
                    shot.motion = "drift"
                    shot.params.update(z0=1.3, z1=1.3, drift=0.003)
                if kind == "whip":
                    side = rng.choice([0.1, 0.9])
                    shot.params.update(z0=max(shot.params["z0"], 2.0),
                                       z1=max(shot.params["z1"], 2.0), px0=side, px1=side)
            else:
                overlays.append((kind, a, b))
            spans.append((a, b, kind))
            cursor = b + 2
    plan_knocks(clip, spans)
    clip["overlays"] = overlays
    clip["watermark"] = rng.random() < 0.25
    clip["ticker"] = rng.random() < 0.08
    if clip["film_look"]:
        spans.append((0, total - 1, "film_look"))
    if clip["watermark"]:
        spans.append((0, total - 1, "watermark"))
    if clip["ticker"]:
        spans.append((0, total - 1, "ticker"))
    clip["spans"] = sorted(spans)


def plan_knocks(clip, spans):
    """Knocks a camera held still, in a shot with room for it: the picture jumps by a few pixels
    from one frame to the next and holds still again. Drawn from a generator of their own, so that
    every other choice of the clip stays as it was."""
    looks, shots, joins = clip["looks"], clip["shots"], clip["joins"]
    for i, shot in enumerate(shots):
        if shot.motion not in ("plain", "still", "drift") or looks.random() >= 0.15:
            continue
        lo = shot.start + 8
        if i >= 1 and joins[i - 1].kind == "xfade":
            lo = joins[i - 1].b + 8
        hi = shot.start + shot.length - 8
        if i < len(joins) and joins[i].kind == "xfade":
            hi = joins[i].a - 8
        taken = [(a, b) for a, b, _ in spans if b >= lo and a <= hi]
        free = [f for f in range(lo, hi) if all(f < a - 4 or f > b + 4 for a, b in taken)]
        if not free:
            continue
        at = looks.choice(free)
        if shot.motion in ("plain", "still"):
            shot.motion = "drift"
            shot.params.update(z0=1.3, z1=1.3, drift=0.0)
        shot.params.update(knock_x=looks.choice([-1, 1]) * looks.uniform(0.006, 0.025),
                           knock_y=looks.choice([-1, 1]) * looks.uniform(0.0, 0.015))
        shot.local.append(("knock", at - shot.start, at - shot.start))
        spans.append((at, at, "knock"))


def distractor_length(rng, kind, rate):
    sec = {
        "flash": (0, 0), "strobe": (0.4, 1.2), "title": (1.0, 2.5), "subtitle": (1.0, 2.5),
        "logo": (1.0, 3.0), "pip": (1.0, 2.5), "letterbox": (1.0, 3.0), "light": (0.5, 1.0),
        "whip": (0.15, 0.35), "crash_zoom": (0.15, 0.4), "shake": (0.5, 1.5),
        "walk_in": (0.8, 2.0), "noise": (0.2, 0.8), "keyframe_pulse": (1.0, 3.0),
        "old_film": (1.0, 3.0)}[kind]
    if kind == "flash":
        return rng.randint(1, 3)
    return max(3, int(rate * rng.uniform(*sec)))


# ---------------------------------------------------------------------------------------------
# Measuring where xfade's transitions start and end.

_calibration = {}
_calibration_lock = threading.Lock()


def measure_transition(transition, frames, rate, w, h):
    """Offsets from the xfade offset of the first frame that differs from the old shot and of the
    first frame wholly the new one, measured on two still patterns of the clip's size and rate."""
    key = (transition, frames, rate, w, h)
    with _calibration_lock:
        if key in _calibration:
            return _calibration[key]
    before = 10
    num = numbered(rate)
    length = before + frames + 8

    # A pattern that repeats nowhere, so that any move of the old shot shows, and its negative
    # as the new shot, which differs from it in every pixel of every plane.
    e = ("lum='mod(X*X*3+Y*Y*5+X*Y*7,251)':cb='mod(X*17+Y*Y*3,241)':"
         "cr='mod(X*X*11+Y*29+X*Y,239)'")
    still = f"color=c=black:s={w}x{h}:r={rate},format=yuv444p,trim=end_frame=1,geq={e}"
    negative = "lutyuv=y=negval:u=negval:v=negval"
    graph = (f"{still},loop=loop={length - 1}:size=1,{num},split[a][a2];"
             f"[a2]{negative},{num}[b];"
             f"[a][b]xfade=transition={transition}:duration={frames / rate}:offset={before / rate},"
             f"{num}[out]")
    ends = f"{still},{num},split[oa][a2];[a2]{negative},{num}[ob];[oa][ob]concat=n=2:v=1:a=0[out]"
    with tempfile.TemporaryDirectory(prefix="zelvoro-xfade-") as work:
        sig = frame_hashes(graph, "out", work, "g")
        old, new = frame_hashes(ends, "out", work, "e")
    first_changed = next(i for i, s in enumerate(sig) if s != old)
    first_new = next(i for i in range(first_changed, len(sig))
                     if all(x == new for x in sig[i:]))
    if first_changed <= before - 1 or sig[before - 1] != old:
        raise RuntimeError(f"{transition}: the old shot changes before the transition")
    result = (first_changed - before, first_new - before)
    with _calibration_lock:
        _calibration[key] = result
    return result


# ---------------------------------------------------------------------------------------------
# Filter graphs.

def q(s):
    return "'" + s.replace("'", "") + "'"


def fesc(path):
    if any(c in path for c in "'\\:,;[]"):
        raise ValueError(f"a path the filter graph cannot quote: {path}")
    return path


class Graph:
    def __init__(self):
        self.chains = []
        self.count = 0

    def label(self, stem):
        self.count += 1
        return f"{stem}{self.count}"

    def add(self, chain):
        self.chains.append(chain)

    def text(self):
        return ";\n".join(self.chains)


def numbered(rate):
    # Frames numbered 0, 1, 2... at the clip's rate, in one pixel format from end to end: 4:4:4,
    # which xfade takes as it is (4:2:0 would go to 4:4:4 and back around every transition).
    return f"settb=1/{rate},setpts=N,fps={rate},format=yuv444p"


def shot_chain(g, shot, clip, seed_base):
    """Adds the chain for one shot; returns its output label."""
    w, h, rate = clip["w"], clip["h"], clip["rate"]
    p = shot.params
    n = p["n"]
    src = shot.source
    num = numbered(rate)
    rot = p["rot"]
    # Zoompan's output: larger than the clip when rotating, so no corner is ever empty.
    k = 1.0
    if rot:
        th = math.radians(max(abs(p["r0"]), abs(p["r1"])) + 0.6)
        k = math.cos(th) + max(w / h, h / w) * math.sin(th) + 0.02
    ow, oh = even(w * k), even(h * k)
    cover = 1.5
    sw, sh = even(w * cover), even(h * cover)
    base = g.label("src")
    if src.kind == "photo":
        g.add(f"movie=filename={q(fesc(src.path))},format=yuv444p,"
              f"scale={sw}:{sh}:force_original_aspect_ratio=increase:flags=bicubic,"
              f"crop={sw}:{sh},setsar=1,loop=loop={n - 1}:size=1,{num}[{base}]")
    else:
        fmt = ":format_name=image2" if src.image2 else ""
        g.add(f"movie=filename={q(fesc(src.path))}{fmt},"
              f"trim=start_frame={shot.first}:end_frame={shot.first + n},{num},"
              f"scale={sw}:{sh}:force_original_aspect_ratio=increase:flags=bicubic,"
              f"crop={sw}:{sh},setsar=1[{base}]")
    zexpr, xexpr, yexpr = motion_exprs(p, shot.local, rate, n)
    out = g.label("shot")
    if shot.motion == "parallax":
        bg, fg, fgz, mask, m2 = (g.label("bg"), g.label("fg"), g.label("fgz"), g.label("mask"),
                                 g.label("mk"))
        g.add(f"[{base}]split[{bg}][{fg}]")
        z2 = f"({zexpr})*{p['fg']:.4f}"
        x2 = (f"(iw-iw/zoom)*({p['px1']:.4f}+({p['px0']:.4f}-{p['px1']:.4f})*{p['progress']('on')})")
        g.add(f"[{fg}]zoompan=z={q(z2)}:x={q(x2)}:y={q('(ih-ih/zoom)*0.6')}:d=1:s={w}x{h}:"
              f"fps={rate},setsar=1,{num}[{fgz}]")
        bgz = g.label("bgz")
        g.add(f"[{bg}]zoompan=z={q(zexpr)}:x={q(xexpr)}:y={q(yexpr)}:d=1:s={w}x{h}:fps={rate},"
              f"setsar=1,{num}[{bgz}]")
        band = p["band"]
        sgn = "" if p["up"] else "-"
        mexpr = f"255*clip(({sgn}(Y/H-{band:.3f}))*7+0.5,0,1)"
        g.add(f"color=c=black:s={w}x{h}:r={rate},format=yuv444p,trim=end_frame=1,"
              f"geq=lum={q(mexpr)}:cb={q(mexpr)}:cr={q(mexpr)},loop=loop={n - 1}:size=1,"
              f"{num}[{mask}]")
        g.add(f"[{bgz}][{fgz}][{mask}]maskedmerge,{num}[{m2}]")
        last = m2
    elif shot.motion == "plain":
        last = g.label("pl")
        g.add(f"[{base}]scale={w}:{h},setsar=1,{num}[{last}]")
    else:
        last = g.label("zp")
        g.add(f"[{base}]zoompan=z={q(zexpr)}:x={q(xexpr)}:y={q(yexpr)}:d=1:s={ow}x{oh}:"
              f"fps={rate},setsar=1,{num}[{last}]")
    chain = []
    if rot:
        r0, r1 = math.radians(p["r0"]), math.radians(p["r1"])
        aexpr = f"{r0:.5f}+({r1 - r0:.5f})*{p['progress']('n')}+0.004*sin(n*{p['f1']:.4f})"
        chain.append(f"rotate=a={q(aexpr)}:ow={w}:oh={h}:c=black")
    for kind, a, b in shot.local:
        if kind == "whip":
            chain.append(f"gblur=sigma={max(4, w // 90)}:sigmaV=0.01:"
                         f"enable={q(f'between(n,{a + 1},{b - 1})')}")
    chain.append(f"setsar=1,{num}")
    g.add(f"[{last}]" + ",".join(chain) + f"[{out}]")
    return out


def motion_exprs(p, local, rate, n):
    prog = p.get("progress", lambda frame: f"{frame}/{n}")("on")
    zexpr = f"{p['z0']:.4f}+({p['z1'] - p['z0']:.4f})*{prog}"
    px = f"{p['px0']:.4f}+({p['px1'] - p['px0']:.4f})*{prog}"
    py = f"{p['py0']:.4f}+({p['py1'] - p['py0']:.4f})*{prog}"
    dx = (f"iw*{p['drift']:.5f}*(sin(on*{p['f1']:.5f}+{p['ph1']:.3f})"
          f"+0.5*sin(on*{p['f2']:.5f}+{p['ph2']:.3f}))")
    dy = (f"ih*{p['drift']:.5f}*(sin(on*{p['f1'] * 1.3:.5f}+{p['ph2']:.3f})"
          f"+0.5*sin(on*{p['f2'] * 0.8:.5f}+{p['ph1']:.3f}))")
    extra_x, extra_y = "", ""
    if "shake" in p:
        amp = p["shake"]
        extra_x += (f"+iw*{amp:.4f}*(sin(on*{2 * math.pi * 3.7 / rate:.4f})"
                    f"+0.5*sin(on*{2 * math.pi * 9.1 / rate:.4f}+1))")
        extra_y += (f"+ih*{amp:.4f}*(sin(on*{2 * math.pi * 4.3 / rate:.4f}+2)"
                    f"+0.5*sin(on*{2 * math.pi * 11.3 / rate:.4f}))")
    for kind, a, b in local:
        # The move starts at frame a and is over at frame b.
        d = b - a + 1
        u = f"clip((on-{a}+1)/{d},0,1)"
        s = f"({u}*{u}*(3-2*{u}))"
        if kind == "whip":
            # A fast pan over most of the photo's width, one way or the other.
            px = f"({px}){'-' if p['px0'] > 0.5 else '+'}0.8*{s}"
        elif kind == "crash_zoom":
            zexpr = f"({zexpr})*(1+1.2*{s})"
        elif kind == "knock":
            extra_x += f"+iw*{p['knock_x']:.4f}*gte(on,{a})"
            extra_y += f"+ih*{p['knock_y']:.4f}*gte(on,{a})"
            continue
        elif kind == "shake":
            amp = 0.025
            env = f"between(on,{a},{b})"
            extra_x += (f"+iw*{amp}*{env}*(sin(on*{2 * math.pi * 7.3 / rate:.4f})"
                        f"+0.6*sin(on*{2 * math.pi * 11.1 / rate:.4f}))")
            extra_y += (f"+ih*{amp}*{env}*(sin(on*{2 * math.pi * 8.7 / rate:.4f}+1)"
                        f"+0.6*sin(on*{2 * math.pi * 13.9 / rate:.4f}))")
    xexpr = f"(iw-iw/zoom)*clip({px},0,1)+{dx}{extra_x}"
    yexpr = f"(ih-ih/zoom)*clip({py},0,1)+{dy}{extra_y}"
    return zexpr, xexpr, yexpr


def overlay_chain(g, cur, clip, kind, a, b, rng):
    """Lays one distractor over the joined clip (frames numbered globally); returns the label."""
    w, h, rate = clip["w"], clip["h"], clip["rate"]
    num = numbered(rate)
    out = g.label("ov")
    en = q(f"between(n,{a},{b})")
    span = b - a + 1
    if kind == "flash":
        lvl = rng.uniform(0.6, 0.95)
        # White mostly, as a camera flash or lightning; now and then black or a colour, as an
        # explosion, a dropped frame or a stage light gives. Drawn from a generator of its own.
        tone = random.Random(f"zelvoro-corpus-flash:{clip['seed']}:{clip['index']}:{a}")
        colour = tone.choices(["white", "black", "red", "orange", "yellow", "blue", "magenta"],
                              [10, 3, 2, 1, 1, 1, 1])[0]
        if colour != "white":
            lvl = tone.uniform(0.7, 1.0)
        g.add(f"[{cur}]drawbox=x=0:y=0:w=iw:h=ih:color={colour}@{lvl:.2f}:t=fill:enable={en}[{out}]")
    elif kind == "strobe":
        on = rng.randint(1, 2)
        period = None
        for pp in range(3, 7):
            if (b - a) % pp == 0:
                period = pp
                break
        period = period or 3
        e = q(f"between(n,{a},{b})*lt(mod(n-{a},{period}),{on})")
        g.add(f"[{cur}]drawbox=x=0:y=0:w=iw:h=ih:color=white@0.85:t=fill:enable={e}[{out}]")
    elif kind in ("title", "subtitle"):
        fade = max(1, min(span // 4, int(rate * 0.4)))
        parts = []
        if kind == "title":
            jap = rng.random() < 0.3
            text = rng.choice(TITLES_JAPANESE if jap else TITLES_LATIN)
            font = FONT_JAPANESE if jap else FONT_LATIN
            alpha = f"clip(min((n-{a}+1)/{fade},({b}-n+1)/{fade}),0,1)"
            box = ":box=1:boxcolor=black@0.45:boxborderw=20" if rng.random() < 0.4 else ""
            parts.append(f"drawtext=fontfile={font}:text={q(text)}:fontsize={fitting(text, w, h / 9)}:"
                         f"fontcolor=white:x=(w-text_w)/2:y=(h-text_h)/2:alpha={q(alpha)}"
                         f"{box}:enable={en}")
        else:
            lines = rng.randint(1, 3)
            step = span // lines
            for li in range(lines):
                la, lb = a + li * step, (a + (li + 1) * step - 1) if li < lines - 1 else b
                text = rng.choice(SUBTITLES)
                font = FONT_JAPANESE if any(ord(c) > 127 for c in text) else FONT_LATIN_PLAIN
                parts.append(f"drawtext=fontfile={font}:text={q(text)}:"
                             f"fontsize={fitting(text, w, h / 20)}:"
                             f"fontcolor=white:borderw=2:bordercolor=black:x=(w-text_w)/2:"
                             f"y=h-text_h-h/12:enable={q(f'between(n,{la},{lb})')}")
        g.add(f"[{cur}]" + ",".join(parts) + f"[{out}]")
    elif kind == "logo":
        logo = rng.choice(LOGOS)
        lw = even(min(w, h) * rng.uniform(0.15, 0.3))
        lg = g.label("logo")
        g.add(f"movie=filename={q(fesc(logo))},scale={lw}:-2,format=rgba,"
              f"colorchannelmixer=aa={rng.uniform(0.6, 1.0):.2f},loop=loop={span - 1}:size=1,"
              f"settb=1/{rate},setpts=N+{a}[{lg}]")
        x1, y1 = rng.choice([(f"{w // 20}", f"{h // 20}"), (f"W-w-{w // 20}", f"{h // 20}"),
                             (f"{w // 20}", f"H-h-{h // 20}"), (f"W-w-{w // 20}", f"H-h-{h // 20}")])
        x2, y2 = rng.choice([("(W-w)/2", "(H-h)/2"), (f"W-w-{w // 20}", f"H-h-{h // 20}"),
                             (f"{w // 20}", f"{h // 20}")])
        jump = a + span // 2 if rng.random() < 0.5 else b + 1
        # A laid-over stream covers its span only; outside it overlay passes the clip through.
        # (Overlay's own frame number goes wrong once it is enabled by the timeline; the time is
        # exact here, the frames being numbered at a constant rate.)
        fn = f"round(t*{rate})"
        g.add(f"[{cur}][{lg}]overlay=format=yuv444:x={q(f'if(lt({fn},{jump}),{x1},{x2})')}:"
              f"y={q(f'if(lt({fn},{jump}),{y1},{y2})')}:eval=frame:eof_action=pass[{out}]")
    elif kind == "pip":
        src = rng.choice([s for s in clip["pool"] if s.kind == "photo"])
        pw, ph = even(w * 0.32), even(h * 0.32)
        pp = g.label("pip")
        zx = f"(iw-iw/zoom)*(0.2+0.6*on/{span})"
        g.add(f"movie=filename={q(fesc(src.path))},format=yuv420p,"
              f"scale={pw * 3 // 2}:{ph * 3 // 2}:force_original_aspect_ratio=increase,"
              f"crop={pw * 3 // 2}:{ph * 3 // 2},setsar=1,loop=loop={span - 1}:size=1,"
              f"{numbered(rate)},zoompan=z=1.3:x={q(zx)}:y={q('(ih-ih/zoom)/2')}:d=1:"
              f"s={pw}x{ph}:fps={rate},pad=w=iw+8:h=ih+8:x=4:y=4:color=white,setsar=1,"
              f"settb=1/{rate},setpts=N+{a}[{pp}]")
        x, y = rng.choice([(f"W-w-{w // 24}", f"{h // 24}"), (f"{w // 24}", f"{h // 24}"),
                           (f"W-w-{w // 24}", f"H-h-{h // 24}")])
        g.add(f"[{cur}][{pp}]overlay=format=yuv444:x={x}:y={y}:eof_action=pass[{out}]")
    elif kind == "letterbox":
        bar = even(h * rng.uniform(0.08, 0.14))
        g.add(f"[{cur}]drawbox=x=0:y=0:w=iw:h={bar}:color=black:t=fill:enable={en},"
              f"drawbox=x=0:y=ih-{bar}:w=iw:h={bar}:color=black:t=fill:enable={en}[{out}]")
    elif kind == "light":
        ramp = rng.randint(1, 5)
        br = rng.uniform(0.08, 0.18) * rng.choice([1, 1, -1])
        bexpr = f"{br:.3f}*clip((n-{a}+1)/{ramp},0,1)"
        g.add(f"[{cur}]eq=brightness={q(bexpr)}:contrast={rng.uniform(0.95, 1.15):.3f}:"
              f"eval=frame:enable={en}[{out}]")
    elif kind == "walk_in":
        bw, bh = even(w * 1.2), even(h * 1.5)
        blob = g.label("blob")
        aexpr = "255*clip((1-hypot(2*X/W-1,2*Y/H-1))*3,0,1)"
        g.add(f"color=c=0x141210:s={bw}x{bh}:r={rate},trim=end_frame=1,format=rgba,"
              f"geq=r=20:g=18:b=16:a={q(aexpr)},gblur=sigma={max(4, w // 60)},"
              f"loop=loop={span - 1}:size=1,settb=1/{rate},setpts=N+{a}[{blob}]")
        d = max(1, b - a)
        left = rng.random() < 0.5
        u = f"sin(PI*(round(t*{rate})-{a})/{d})"
        if left:
            xexpr = f"-0.9*{bw}+(0.9*{bw}+{0.2 * w:.1f})*{u}"
        else:
            xexpr = f"W-0.1*{bw}-({0.2 * w:.1f})*{u}-0.8*{bw}*{u}"
        yexpr = f"{-0.2 * bh:.1f}+{0.05 * h:.1f}*{u}"
        g.add(f"[{cur}][{blob}]overlay=format=yuv444:x={q(xexpr)}:y={q(yexpr)}:eval=frame:"
              f"eof_action=pass[{out}]")
    elif kind == "noise":
        g.add(f"[{cur}]noise=alls={rng.randint(40, 80)}:allf=t+u:all_seed={rng.randint(1, 99999)}:"
              f"enable={en}[{out}]")
    elif kind == "old_film":
        fl = f"0.07*sin(n*2.1)+0.05*sin(n*5.3)-0.04"
        sx1, sx2 = rng.randint(w // 8, w // 2), rng.randint(w // 2, 7 * w // 8)
        g.add(f"[{cur}]hue=s=0:enable={en},"
              f"eq=brightness={q(fl)}:contrast=1.25:eval=frame:enable={en},"
              f"noise=alls=24:allf=t:all_seed={rng.randint(1, 99999)}:enable={en},"
              f"drawbox=x={sx1}:y=0:w=2:h=ih:color=white@0.6:t=fill:"
              f"enable={q(f'between(n,{a},{b})*lt(mod(n,5),2)')},"
              f"drawbox=x={sx2}:y=0:w=1:h=ih:color=black@0.6:t=fill:"
              f"enable={q(f'between(n,{a},{b})*lt(mod(n+2,7),3)')},"
              f"vignette=enable={en}[{out}]")
    elif kind == "keyframe_pulse":
        # Done by the encoder (short GOP and a coarse quantiser over the span); nothing to draw.
        return cur
    else:
        raise ValueError(kind)
    return out


def film_look(g, cur, clip):
    """Old film over the whole clip, its cuts and transitions included: grey or sepia, flicker
    on a beat or two, grain, a frame that jitters in the gate, scratches and darker corners."""
    w, h = clip["w"], clip["h"]
    look = random.Random(f"zelvoro-corpus-film:{clip['seed']}:{clip['index']}")
    a, b = look.uniform(0.02, 0.08), look.uniform(0.0, 0.03)
    f1, f2, f3 = look.uniform(4, 9), look.uniform(10, 16), look.uniform(1.5, 3)
    flicker = (f"{a:.3f}*(0.5*sin(2*PI*t*{f1:.2f})+0.3*sin(2*PI*t*{f2:.2f}+1))"
               f"+{b:.3f}*sin(2*PI*t*{f3:.2f})")
    jx, jy = even(w * look.uniform(0.01, 0.03)), even(h * look.uniform(0.01, 0.03))
    tone = ("hue=s=0" if look.random() < 0.6 else
            "colorchannelmixer=.393:.769:.189:0:.349:.686:.168:0:.272:.534:.131")
    chain = [tone, f"eq=brightness={q(flicker)}:contrast={look.uniform(1.05, 1.3):.2f}:eval=frame",
             f"noise=alls={look.randrange(12, 30)}:allf=t+u:all_seed={look.randrange(1, 99999)}",
             f"crop={w - 2 * jx}:{h - 2 * jy}:x={q(f'{jx}+{jx / 2:.1f}*sin(n*1.7)+{jx / 4:.1f}*sin(n*4.1)')}:"
             f"y={q(f'{jy}+{jy / 2:.1f}*sin(n*2.3)')}",
             f"scale={w}:{h}"]
    if look.random() < 0.6:
        x = look.randrange(w // 8, 7 * w // 8)
        chain.append(f"drawbox=x={x}:y=0:w=2:h=ih:color=white@0.5:t=fill:"
                     f"enable={q(f'lt(mod(n,{look.randrange(4, 9)}),2)')}")
    if look.random() < 0.6:
        chain.append(f"vignette=PI/{look.choice([4, 5, 6])}")
    out = g.label("film")
    g.add(f"[{cur}]" + ",".join(chain) + f",setsar=1[{out}]")
    return out


def fitting(text, w, size):
    """The font size, at most SIZE, at which TEXT fits within 85 % of the width (a Japanese
    character is about one em wide, a Latin one about 0.62 em in bold)."""
    ems = sum(1.0 if ord(c) > 127 else 0.62 for c in text)
    return even(min(size, 0.85 * w / max(ems, 1)))


def build_graph(clip, overlays=True, finish=True):
    """The clip's filter graph; without overlays (the distractors laid over the joined shots) or
    without the finish (watermark, ticker, grain, timestamps) for checking the truth."""
    rng = random.Random(f"zelvoro-corpus-graph:{clip['seed']}:{clip['index']}")
    g = Graph()
    w, h, rate = clip["w"], clip["h"], clip["rate"]
    num = numbered(rate)
    shots, joins = clip["shots"], clip["joins"]
    cur = shot_chain(g, shots[0], clip, 0)
    for i, j in enumerate(joins):
        nxt = shot_chain(g, shots[i + 1], clip, i + 1)
        out = g.label("j")
        if j.kind == "xfade":
            # The stream so far holds at..at+frames+2 beyond the join; xfade drops what it does
            # not blend.
            g.add(f"[{cur}][{nxt}]xfade=transition={j.xfade}:duration={j.frames / rate}:"
                  f"offset={j.at / rate},{num}[{out}]")
        else:
            trimmed = g.label("t")
            g.add(f"[{cur}]trim=end_frame={j.at},{num}[{trimmed}]")
            g.add(f"[{trimmed}][{nxt}]concat=n=2:v=1:a=0,{num}[{out}]")
        cur = out
    # Trim the last shot exactly (it is made to its length, but be sure).
    out = g.label("all")
    g.add(f"[{cur}]trim=end_frame={clip['total']},{num}[{out}]")
    cur = out
    for kind, a, b in (clip["overlays"] if overlays else []):
        cur = overlay_chain(g, cur, clip, kind, a, b, rng)
    if not finish:
        return g.text(), cur
    if clip["film_look"]:
        cur = film_look(g, cur, clip)
    if clip["watermark"]:
        logo = rng.choice(LOGOS)
        lw = even(min(w, h) * rng.uniform(0.1, 0.18))
        lg, out = g.label("wm"), g.label("wmo")
        g.add(f"movie=filename={q(fesc(logo))},scale={lw}:-2,format=rgba,"
              f"colorchannelmixer=aa={rng.uniform(0.35, 0.7):.2f},"
              f"loop=loop={clip['total'] - 1}:size=1,settb=1/{rate},setpts=N[{lg}]")
        g.add(f"[{cur}][{lg}]overlay=format=yuv444:x=W-w-{w // 30}:y=H-h-{h // 30}[{out}]")
        cur = out
    if clip["ticker"]:
        out = g.label("tk")
        text = "   +++   ".join(rng.sample(SUBTITLES, 3))
        font = FONT_JAPANESE
        speed = w / (rate * rng.uniform(4, 8))
        g.add(f"[{cur}]drawbox=x=0:y=ih-{even(h / 12)}:w=iw:h={even(h / 12)}:color=black@0.5:"
              f"t=fill,drawtext=fontfile={font}:text={q(text)}:fontsize={even(h / 22)}:"
              f"fontcolor=white:x={q(f'w-mod(n*{speed:.3f},w+text_w)')}:"
              f"y=h-{even(h / 12)}+({even(h / 12)}-text_h)/2[{out}]")
        cur = out
    grain = clip["grain"]
    out = g.label("out")
    tail = []
    if grain:
        tail.append(f"noise=alls={grain}:allf=t:all_seed={clip['index'] + 17}")
    tail.append("format=yuv420p")
    if clip["vfr"]:
        a1, f1, a2, f2 = clip["jitter"]
        j = f"({a1}*sin(N*{f1})+{a2}*sin(N*{f2}))"
        tail.append(f"settb=1/{rate * 100},setpts={q(f'floor(100*(N+{j}))')}")
    else:
        tail.append(f"settb=1/{rate},setpts=N")
    g.add(f"[{cur}]" + ",".join(tail) + f"[{out}]")
    return g.text(), out


# ---------------------------------------------------------------------------------------------
# Making one clip.

def run(cmd, check=True):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if check and p.returncode != 0:
        raise RuntimeError(f"{cmd[0]} failed ({p.returncode}): {p.stderr[-3000:]}")
    return p.stdout


def count_frames(path):
    out = run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
               "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path], check=False)
    try:
        return int(out.strip().split(",")[0])
    except ValueError:
        return -1


def encoder_args(clip):
    rng = random.Random(f"zelvoro-corpus-enc:{clip['seed']}:{clip['index']}")
    codec, rate = clip["codec"], clip["rate"]
    vfr = clip["vfr"]
    args = ["-fps_mode", "passthrough", "-threads", "3"]
    if vfr:
        # The encoder's clock must be as fine as the jittered timestamps, not one frame's time.
        args += ["-enc_time_base", f"1/{rate * 100}"]
    if codec == "h264":
        args += ["-c:v", "libx264", "-preset", rng.choice(["veryfast", "faster", "superfast"]),
                 "-pix_fmt", "yuv420p", "-bf", str(rng.choice([2, 3, 3]))]
        pulses = [(a, b) for k, a, b in clip["overlays"] if k == "keyframe_pulse"]
        if pulses:
            args += ["-crf", str(rng.randint(20, 28))]
            zones = "/".join(f"{a},{b},q={rng.randint(38, 46)}" for a, b in pulses)
            forced = "+".join(f"between(n,{a},{b})*eq(mod(n-{a},{rng.randint(5, 9)}),0)"
                              for a, b in pulses)
            args += ["-x264-params", f"zones={zones}", "-force_key_frames", f"expr:{forced}"]
        elif rng.random() < 0.25:
            kbps = int(clip["w"] * clip["h"] * rate * rng.uniform(0.02, 0.05) / 1000)
            args += ["-b:v", f"{kbps}k", "-g", str(rng.choice([12, 24, 48, 250]))]
        else:
            args += ["-crf", str(rng.randint(19, 30))]
        ext = ".mp4"
    elif codec == "hevc":
        args += ["-c:v", "libx265", "-preset", "ultrafast", "-crf", str(rng.randint(22, 32)),
                 "-pix_fmt", "yuv420p", "-tag:v", "hvc1",
                 "-x265-params", f"log-level=error:bframes={rng.choice([3, 4])}:pools=3"]
        ext = ".mp4"
    elif codec == "vp9":
        kbps = int(clip["w"] * clip["h"] * rate * rng.uniform(0.04, 0.09) / 1000)
        args += ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1",
                 "-b:v", f"{kbps}k", "-pix_fmt", "yuv420p"]
        ext = ".webm"
    else:
        args += ["-c:v", "mpeg4", "-q:v", str(rng.randint(4, 11)), "-bf", "2",
                 "-pix_fmt", "yuv420p"]
        ext = ".mp4" if rng.random() < 0.6 else ".avi"
        if vfr:
            ext = ".mp4"
    return args, ext


def prepare_clip(seed, index, sources_by_fold):
    clip = plan_clip(seed, index, sources_by_fold)
    clip["seed"], clip["index"] = seed, index
    # Choices drawn from a generator of their own, so that every other choice stays as it was.
    looks = random.Random(f"zelvoro-corpus-looks:{seed}:{index}")
    clip["looks"] = looks
    if looks.random() < 0.2:
        # Small clips, as web video and old captures come.
        clip["w"], clip["h"] = looks.choice([(320, 180), (384, 216), (426, 240), (480, 270),
                                             (270, 480), (320, 240)])
    clip["pool"] = sources_by_fold[clip["fold"]]
    plan_footage(clip)
    # Old film over a twelfth of the clips, and over more of those that see a place again, where
    # the flicker hides what changed.
    jumps = any(j.time_jump for j in clip["joins"])
    clip["film_look"] = looks.random() < (0.4 if jumps else 0.12)
    rng = clip["rng"]
    for j in clip["joins"]:
        if j.kind == "xfade":
            j.xfade = rng.choice(XFADE[j.transition])
            a_off, b_off = measure_transition(j.xfade, j.frames, clip["rate"], clip["w"], clip["h"])
            j.a, j.b = j.at + a_off, j.at + b_off
    # A shot after a transition must hold its new shot whole for a while before its next join.
    for i, j in enumerate(clip["joins"]):
        if j.kind == "xfade":
            nxt_at = clip["joins"][i + 1].at if i + 1 < len(clip["joins"]) else clip["total"]
            nxt_a = clip["joins"][i + 1].a if i + 1 < len(clip["joins"]) else clip["total"]
            if nxt_a - j.b < 15 or nxt_at - j.b < 15:
                raise PlanError
    plan_distractors(clip)
    clip["grain"] = rng.choice([0, 0, 3, 5, 7, 10, 14])
    clip["jitter"] = (round(rng.uniform(0.1, 0.3), 3), round(rng.uniform(0.2, 0.9), 3),
                      round(rng.uniform(0.05, 0.2), 3), round(rng.uniform(1.3, 2.9), 3))
    return clip


class PlanError(Exception):
    pass


def plan(seed, index, sources_by_fold):
    """The clip's plan; a plan whose shots are too short for their transitions is drawn again."""
    for attempt in range(50):
        try:
            return prepare_clip(seed + 7919 * attempt if attempt else seed, index, sources_by_fold)
        except PlanError:
            continue
    raise RuntimeError(f"no plan for clip {index}")


def truth_line(clip, name):
    cuts = [f"{j.at}:{j.kind}" for j in clip["joins"] if j.kind != "xfade"]
    trans = [f"{j.a}-{j.b}:{j.transition}" for j in clip["joins"] if j.kind == "xfade"]
    dis = [f"{a}-{b}:{k}" for a, b, k in clip["spans"]]
    fps = "vfr" if clip["vfr"] else str(clip["rate"])
    return " ".join([name, "fold", str(clip["fold"]), "source", clip["shots"][0].source.ident,
                     "frames", str(clip["total"]), "fps", fps, "codec", clip["codec"], "size",
                     f"{clip['w']}x{clip['h']}", "cuts"] + cuts + ["transitions"] + trans +
                    ["distractors"] + dis)


def make_clip(folder, seed, index, sources_by_fold, log):
    clip = plan(seed, index, sources_by_fold)
    enc, ext = encoder_args(clip)
    name = f"z{index:04d}{ext}"
    path = os.path.join(folder, name)
    tdir = os.path.join(folder, ".truth")
    tpath = os.path.join(tdir, f"z{index:04d}.txt")
    line = truth_line(clip, name)
    graph, out = build_graph(clip)
    # What made the clip, so that a clip made otherwise (by an older version of this script) is
    # made again rather than kept.
    stamp = hashlib.sha256((graph + "\n" + " ".join(enc)).encode()).hexdigest()
    if os.path.exists(path) and os.path.exists(tpath):
        with open(tpath, encoding="utf-8") as f:
            old = f.read().split("\n")
        if old[:2] == [line, stamp] and count_frames(path) == clip["total"]:
            return line, False
    for attempt in range(2):
        with tempfile.TemporaryDirectory(dir=folder, prefix=".work-") as work:
            gpath = os.path.join(work, "graph.txt")
            with open(gpath, "w", encoding="utf-8") as f:
                f.write(graph)
            tmp = os.path.join(work, "clip" + ext)
            cmd = ["ffmpeg", "-v", "error", "-nostdin", "-y", "-filter_complex_threads", "2",
                   "-filter_complex_script", gpath, "-map", f"[{out}]", "-an"] + enc + [tmp]
            run(cmd)
            got = count_frames(tmp)
            if got == clip["total"]:
                os.replace(tmp, path)
                with open(tpath + ".tmp", "w", encoding="utf-8") as f:
                    f.write(line + "\n" + stamp + "\n")
                os.replace(tpath + ".tmp", tpath)
                with open(os.path.join(tdir, f"z{index:04d}.graph"), "w", encoding="utf-8") as f:
                    f.write(graph)
                return line, True
            log(f"{name}: decoded {got} frames, truth says {clip['total']}; "
                f"{'making it again' if attempt == 0 else 'giving up'}")
    raise RuntimeError(f"{name}: frame count does not match its truth")


# ---------------------------------------------------------------------------------------------
# Checking the truth of a clip on its frames before compression.

def frame_hashes(graph, out, work, tag):
    gpath = os.path.join(work, tag + ".txt")
    with open(gpath, "w", encoding="utf-8") as f:
        f.write(graph)
    text = run(["ffmpeg", "-v", "error", "-nostdin", "-filter_complex_script", gpath, "-map",
                f"[{out}]", "-fps_mode", "passthrough", "-f", "framemd5", "-"])
    return [line.rsplit(",", 1)[1].strip() for line in text.splitlines()
            if line and not line.startswith("#")]


def check_clip(seed, index, sources_by_fold, work):
    """Renders the clip's shots alone and joined, with and without what is laid over them, and
    checks every cut, transition and distractor span of its truth against the frames."""
    clip = plan(seed, index, sources_by_fold)
    bad = []
    joined_graph, joined_out = build_graph(clip, overlays=False, finish=False)
    joined = frame_hashes(joined_graph, joined_out, work, "joined")
    dressed_graph, dressed_out = build_graph(clip, overlays=True, finish=False)
    dressed = frame_hashes(dressed_graph, dressed_out, work, "dressed")
    if len(joined) != clip["total"] or len(dressed) != clip["total"]:
        bad.append(f"{len(joined)}/{len(dressed)} frames made, truth says {clip['total']}")
        return bad
    alone = []
    without = {}  # (shot, effect): the shot made without that one effect of its own
    for i, shot in enumerate(clip["shots"]):
        alone.append(frame_hashes(_shot_graph(shot, clip), "s", work, "s"))
        saved = shot.local
        for k in range(len(saved)):
            shot.local = saved[:k] + saved[k + 1:]
            without[i, k] = frame_hashes(_shot_graph(shot, clip), "s", work, "p")
        shot.local = saved
    shots = clip["shots"]

    def shot_frame(i, global_frame):
        return alone[i][global_frame - shots[i].start]

    for i, j in enumerate(clip["joins"]):
        if j.kind != "xfade":
            c = j.at
            if joined[c] != shot_frame(i + 1, c) or joined[c - 1] != shot_frame(i, c - 1):
                bad.append(f"cut {c}: not the first frame of the new shot")
            if joined[c] == joined[c - 1]:
                bad.append(f"cut {c}: the frame before it is the same")
        else:
            a, b = j.a, j.b
            if joined[a - 1] != shot_frame(i, a - 1) or joined[a] == shot_frame(i, a):
                bad.append(f"transition {a}-{b}: {a} is not its first changed frame")
            if joined[b] != shot_frame(i + 1, b) or joined[b - 1] == shot_frame(i + 1, b - 1):
                bad.append(f"transition {a}-{b}: {b} is not its first frame of the new shot")
    covered = collections.Counter()
    for kind, a, b in clip["overlays"]:
        for n in range(a - 1, b + 2):
            covered[n] += 1
    for kind, a, b in clip["overlays"]:
        if kind == "keyframe_pulse":
            continue
        if dressed[a] == joined[a] or dressed[b] == joined[b]:
            bad.append(f"{kind} {a}-{b}: its first or last frame is untouched")
        if covered[a - 1] == 1 and dressed[a - 1] != joined[a - 1]:
            bad.append(f"{kind} {a}-{b}: starts before {a}")
        if covered[b + 1] == 1 and b + 1 < clip["total"] and dressed[b + 1] != joined[b + 1]:
            bad.append(f"{kind} {a}-{b}: lasts past {b}")
    for i, shot in enumerate(shots):
        for k, (kind, a, b) in enumerate(shot.local):
            plain = without[i, k]
            if alone[i][a] == plain[a] or alone[i][b] == plain[b]:
                bad.append(f"{kind} {shot.start + a}-{shot.start + b}: first or last frame untouched")
            if alone[i][a - 1] != plain[a - 1]:
                bad.append(f"{kind} {shot.start + a}-{shot.start + b}: starts early")
            if kind == "shake" and b + 1 < len(alone[i]) and alone[i][b + 1] != plain[b + 1]:
                bad.append(f"{kind} {shot.start + a}-{shot.start + b}: lasts past its span")
    return bad


def _shot_graph(shot, clip):
    g = Graph()
    out = shot_chain(g, shot, clip, 0)
    g.add(f"[{out}]null[s]")
    return g.text()


# ---------------------------------------------------------------------------------------------

def read_packages():
    pk = []
    with open(PACKAGES_FILE, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                name, role = line.split(None, 1)
                pk.append((name, role.strip()))
    return pk


def missing_packages(names):
    miss = []
    for n in names:
        p = subprocess.run(["dpkg-query", "-W", "-f=${Status}", n], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
        if "install ok installed" not in p.stdout:
            miss.append(n)
    return miss


def summary(lines, elapsed):
    per_kind = collections.Counter()
    per_fold = collections.defaultdict(collections.Counter)
    frames = 0
    for line in lines:
        w = line.split()
        fold = w[w.index("fold") + 1]
        frames += int(w[w.index("frames") + 1])
        per_fold[fold]["clips"] += 1
        section = None
        for tok in w[w.index("cuts"):]:
            if tok in ("cuts", "transitions", "distractors"):
                section = tok
                continue
            kind = tok.split(":", 1)[1]
            per_kind[(section, kind)] += 1
            per_fold[fold][section] += 1
    print(f"clips {len(lines)}, frames {frames}, {elapsed:.0f} s")
    for section in ("cuts", "transitions", "distractors"):
        kinds = sorted((k, v) for (s, k), v in per_kind.items() if s == section)
        total = sum(v for _, v in kinds)
        print(f"{section} {total}: " + ", ".join(f"{k} {v}" for k, v in kinds))
    for fold in sorted(per_fold):
        c = per_fold[fold]
        print(f"fold {fold}: clips {c['clips']}, cuts {c['cuts']}, transitions {c['transitions']},"
              f" distractors {c['distractors']}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("folder", nargs="?")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--clips", type=int, default=550)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--list-packages", action="store_true")
    ap.add_argument("--check-truth", type=int, metavar="K", default=0,
                    help="check the truth of the first K clips on their frames and stop")
    args = ap.parse_args()
    packages = read_packages()
    if args.list_packages:
        for name, role in packages:
            print(f"{name:30s} {role}")
        return 0
    if not args.folder:
        ap.error("FOLDER is required")
    for tool in ("ffmpeg", "ffprobe"):
        if not shutil.which(tool):
            print(f"make_training_corpus.py: {tool} is missing: apt-get install -y ffmpeg",
                  file=sys.stderr)
            return 2
    miss = missing_packages([n for n, _ in packages])
    if miss:
        print("make_training_corpus.py: missing packages: " + " ".join(miss), file=sys.stderr)
        print("  apt-get install -y --no-install-recommends " + " ".join(miss), file=sys.stderr)
        return 2
    sources = footage()
    lost = [s.path for s in sources if not (os.path.exists(s.path) or s.image2)]
    lost += [s.path for s in sources if s.image2 and not os.path.exists(s.path % 1)
             and not os.path.exists(s.path % 0)]
    lost += [p for p in LOGOS + [FONT_LATIN, FONT_LATIN_PLAIN, FONT_JAPANESE]
             if not os.path.exists(p)]
    if lost:
        print("make_training_corpus.py: footage missing although its package is installed:\n  "
              + "\n  ".join(lost), file=sys.stderr)
        return 2
    by_fold = collections.defaultdict(list)
    for s in sources:
        by_fold[s.fold].append(s)
    folder = args.folder
    os.makedirs(os.path.join(folder, ".truth"), exist_ok=True)
    if args.check_truth:
        def one(i):
            with tempfile.TemporaryDirectory(dir=folder, prefix=".check-") as work:
                return i, check_clip(args.seed, i, by_fold, work)
        failures = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            for i, bad in pool.map(one, range(args.check_truth)):
                failures += bool(bad)
                print(f"z{i:04d}: " + ("; ".join(bad) if bad else "truth holds"), flush=True)
        return 1 if failures else 0
    with open(os.path.join(folder, "sources.txt"), "w", encoding="utf-8") as f:
        for s in sources:
            f.write(f"{s.fold} {s.package} {s.path} {s.kind}\n")
    lock = threading.Lock()

    def log(msg):
        with lock:
            print(msg, flush=True)

    start = time.time()
    lines = [None] * args.clips
    made = 0
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futs = {pool.submit(make_clip, folder, args.seed, i, by_fold, log): i
                for i in range(args.clips)}
        done = 0
        for fut in concurrent.futures.as_completed(futs):
            i = futs[fut]
            done += 1
            try:
                line, new = fut.result()
            except Exception as e:  # noqa: BLE001 - reported, and the run fails at the end
                failed.append(i)
                log(f"clip {i} failed: {e}")
                continue
            lines[i] = line
            made += new
            if done % 20 == 0 or done == args.clips:
                log(f"{done}/{args.clips} clips ({made} made, {time.time() - start:.0f} s)")
    if failed:
        print(f"make_training_corpus.py: {len(failed)} clips failed: {sorted(failed)}",
              file=sys.stderr)
        return 1
    with open(os.path.join(folder, "truth.txt"), "w", encoding="utf-8") as f:
        for line in lines:
            f.write(line + "\n")
    summary(lines, time.time() - start)
    return 0


if __name__ == "__main__":
    sys.exit(main())
