#!/usr/bin/env python3
"""Fits the scene-cut decision on a training corpus and writes it where the detector reads it.

    bench/fit_cut_decision.py CORPUS CUES [CORPUS CUES ...] [--held-out 4] [--write scenes/cuts]
                              [--report FILE] [--check]

Each CORPUS holds truth.txt as bench/make_training_corpus.py (real footage) or
bench/make_graphics_clips.py (drawn pictures) writes it; its CUES the window cues of every clip, as
bench/cue_dump writes them (build/bench/cue_dump CORPUS CUES). For full colour and for
brightness alone it fits gradient-boosted trees (scikit-learn, fixed seeds: the same corpus gives
the same files) on every fold but the held-out one:

- a frame is a positive where a scene starts: the first frame of a hard cut, and the first three
  frames that show a transition's new shot whole; the frames just around a transition's end are
  left out of the fit, every other frame (distractors included) is a negative;
- the threshold is the one that gives the best F1 across the training folds, each fold scored by
  trees fitted on the others, cuts picked as the detector picks them (a peak within four frames on
  either side, fifteen frames at least between two cuts); it becomes "感度" 27, and the scale's
  steps are set so that 100 keeps only the surest tenth of true cuts;
- a second set of trees, fitted on the positives alone, names each cut's kind.

Then it scores the held-out fold with the fitted decision and writes scenes/cuts/decision_*.inc.
Only the training folds are ever fitted on.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

# Processes beside this one (decoding the corpus, say) make OpenMP's busy threads crawl.
os.environ.setdefault("OMP_NUM_THREADS", "8")

import numpy as np  # noqa: E402
from sklearn.ensemble import HistGradientBoostingClassifier  # noqa: E402

CUE_COUNT = 153
PEAK_RADIUS = 4
MIN_SCENE_LEN = 15
DEFAULT_THRESHOLD = 27.0
HIGHEST_SCORE = 100.0
# A transition counts as found when its cut falls inside it or up to this many frames after.
TRANSITION_GRACE = 8
KINDS = ["hard", "blend", "wipe", "fade"]
KIND_OF = {
    "hard": "hard", "same_place": "hard", "fast": "hard",
    "dissolve": "blend", "morph": "blend", "blur": "blend", "pixelize": "blend",
    "fade_black": "fade", "fade_white": "fade", "fade_grey": "fade",
    "wipe": "wipe", "slide": "wipe", "circle": "wipe", "radial": "wipe", "rect": "wipe",
    "slice": "wipe", "squeeze": "wipe", "zoom": "wipe",
}
SEED = 20270105
# A shot's own pan, zoom or drift: its false cuts are told by kind, but it is not counted among
# the distractors.
SHOTS_OWN_MOTION = "camera_motion"
# Overlays that run over a whole clip and its cuts: a condition of the clip, not a distractor.
WHOLE_CLIP_OVERLAYS = {"watermark", "ticker"}
NOT_DISTRACTORS = WHOLE_CLIP_OVERLAYS | {SHOTS_OWN_MOTION}


def kind_family(kind):
    return KIND_OF.get(kind, "wipe" if kind not in ("", None) else "hard")


def parse_truth(path):
    """Each clip as a dict: name, fold, frames, cuts [(frame, kind)], transitions and distractors
    [(first, last, kind)]."""
    clips = []
    for line in Path(path).read_text().splitlines():
        words = line.split()
        if not words:
            continue
        clip = {"name": words[0], "fold": 0, "frames": None, "source": "",
                "cuts": [], "transitions": [], "distractors": []}
        section = None
        i = 1
        while i < len(words):
            word = words[i]
            if word in ("fold", "source", "frames", "fps", "codec", "size") and section is None:
                value = words[i + 1]
                clip[word] = int(value) if word in ("fold", "frames") else value
                i += 2
                continue
            if word in ("cuts", "transitions", "distractors"):
                section = word
            elif section == "cuts":
                frame, _, kind = word.partition(":")
                clip["cuts"].append((int(frame), kind or "hard"))
            else:
                span, _, kind = word.partition(":")
                first, last = span.split("-")
                clip[section].append((int(first), int(last), kind or "dissolve"))
            i += 1
        clips.append(clip)
    return clips


def labels_of(clip, frames):
    """+1 where a scene starts, 0 elsewhere, -1 for frames left out of the fit; and the kind
    family of each positive."""
    labels = np.zeros(frames, dtype=np.int8)
    kinds = np.full(frames, -1, dtype=np.int8)
    for first, last, kind in clip["transitions"]:
        labels[max(first, last - 2):min(frames, last + TRANSITION_GRACE + 1)] = -1
        labels[last:min(frames, last + 3)] = 1
        kinds[last:min(frames, last + 3)] = KINDS.index(kind_family(kind))
    for frame, kind in clip["cuts"]:
        if frame < frames:
            labels[frame] = 1
            kinds[frame] = KINDS.index(kind_family(kind))
    labels[0] = -1
    return labels, kinds


def load(clips, mode):
    data = []
    for clip in clips:
        stem = Path(clip["name"]).stem
        file = Path(clip["cues"]) / f"{stem}.{mode}.f32"
        if not file.exists():
            print(f"fit_cut_decision: no cues for {clip['name']}", file=sys.stderr)
            continue
        x = np.fromfile(file, dtype=np.float32).reshape(-1, CUE_COUNT)
        if clip["frames"] is not None and clip["frames"] != len(x):
            print(f"fit_cut_decision: {clip['name']}: {len(x)} frames decoded, truth says "
                  f"{clip['frames']}", file=sys.stderr)
        labels, kinds = labels_of(clip, len(x))
        data.append({"clip": clip, "x": x, "labels": labels, "kinds": kinds})
    return data


def cut_model():
    return HistGradientBoostingClassifier(
        max_iter=250, learning_rate=0.1, max_leaf_nodes=15, min_samples_leaf=40,
        l2_regularization=1.0, early_stopping=False, random_state=SEED)


def kind_model():
    return HistGradientBoostingClassifier(
        max_iter=40, learning_rate=0.15, max_leaf_nodes=8, min_samples_leaf=20,
        early_stopping=False, random_state=SEED)


def fit_cuts(data):
    x = np.concatenate([d["x"] for d in data])
    y = np.concatenate([d["labels"] for d in data])
    keep = y >= 0
    weights = np.where(y[keep] == 1, 5.0, 1.0)
    model = cut_model()
    model.fit(x[keep], y[keep], sample_weight=weights)
    return model


def fit_kinds(data):
    x = np.concatenate([d["x"] for d in data])
    y = np.concatenate([d["labels"] for d in data])
    k = np.concatenate([d["kinds"] for d in data])
    positive = (y == 1) & (k >= 0)
    model = kind_model()
    model.fit(x[positive], k[positive])
    return model


def margins(model, x):
    return model.decision_function(x).astype(np.float64)


def peaks(scores):
    """The frames whose score peaks within PEAK_RADIUS frames: above those before (from frame 1
    on), at least those after; whether a peak is a cut depends on the threshold alone."""
    n = len(scores)
    found = []
    for i in range(1, n):
        s = scores[i]
        if (scores[max(1, i - PEAK_RADIUS):i] >= s).any():
            continue
        if (scores[i + 1:min(n, i + PEAK_RADIUS + 1)] > s).any():
            continue
        found.append(i)
    return np.array(found, dtype=np.int64)


def pick(scores, threshold, min_scene_len=MIN_SCENE_LEN, peaked=None):
    """The detector's picking: a peak whose score reaches the threshold, min_scene_len after the
    last cut."""
    peaked = peaks(scores) if peaked is None else peaked
    cuts = []
    last = 0
    for i in peaked[scores[peaked] >= threshold]:
        if i - last >= min_scene_len:
            cuts.append(int(i))
            last = i
    return cuts


def match(clip, found):
    """Scores one clip's found cuts against its truth; a dict of counts and the errors."""
    events = [("cut", f, f, k) for f, k in clip["cuts"]]
    events += [("transition", a, b, k) for a, b, k in clip["transitions"]]
    events.sort(key=lambda e: e[1])
    used = set()
    result = {"right": 0, "false": 0, "missed": 0, "exact": 0, "hard": 0,
              "by_kind": {}, "distractor_false": 0, "errors": []}
    for kind_type, a, b, kind in events:
        lo, hi = (a - 1, a + 1) if kind_type == "cut" else (a, b + TRANSITION_GRACE)
        hit = next((f for f in found if lo <= f <= hi and f not in used), None)
        tally = result["by_kind"].setdefault(kind, [0, 0])
        tally[1] += 1
        if kind_type == "cut":
            result["hard"] += 1
        if hit is None:
            result["missed"] += 1
            result["errors"].append(("missed", kind, a, b))
            continue
        used.add(hit)
        tally[0] += 1
        result["right"] += 1
        if kind_type == "cut" and hit == a:
            result["exact"] += 1
    for f in found:
        if f in used:
            continue
        result["false"] += 1
        inside = [d for d in clip["distractors"] if d[0] - 2 <= f <= d[1] + TRANSITION_GRACE]
        # A distractor laid over a moving shot answers for a false cut before the motion does.
        inside.sort(key=lambda d: d[2] in NOT_DISTRACTORS)
        if inside and inside[0][2] not in NOT_DISTRACTORS:
            result["distractor_false"] += 1
        result["errors"].append(("false", inside[0][2] if inside else "", f, f))
    return result


def f1(right, false, missed):
    total = 2 * right + false + missed
    return 2 * right / total if total else 1.0


def score_set(data, scores_of, threshold, peaked_of=None):
    totals = {"right": 0, "false": 0, "missed": 0, "exact": 0, "hard": 0,
              "distractor_false": 0, "distractors": 0, "by_kind": {},
              "transitions": 0, "transitions_found": 0, "by_distractor": {}}
    peaked_of = peaked_of or [None] * len(data)
    for d, scores, peaked in zip(data, scores_of, peaked_of):
        result = match(d["clip"], pick(scores, threshold, peaked=peaked))
        for key in ("right", "false", "missed", "exact", "hard", "distractor_false"):
            totals[key] += result[key]
        totals["distractors"] += sum(
            1 for span in d["clip"]["distractors"] if span[2] not in NOT_DISTRACTORS)
        for kind, (got, out_of) in result["by_kind"].items():
            tally = totals["by_kind"].setdefault(kind, [0, 0])
            tally[0] += got
            tally[1] += out_of
        for error in result["errors"]:
            if error[0] == "false" and error[1]:
                totals["by_distractor"][error[1]] = totals["by_distractor"].get(error[1], 0) + 1
        totals["transitions"] += len(d["clip"]["transitions"])
    totals["transitions_found"] = sum(
        got for kind, (got, _) in totals["by_kind"].items()
        if kind_family(kind) != "hard")
    totals["f1"] = f1(totals["right"], totals["false"], totals["missed"])
    return totals


def best_threshold(data, scores_of):
    candidates = np.quantile(np.concatenate(scores_of), np.linspace(0.95, 0.9999, 150))
    peaked_of = [peaks(scores) for scores in scores_of]
    best = max(candidates, key=lambda t: (score_set(data, scores_of, t, peaked_of)["f1"], -t))
    return float(best)


def export_trees(model, tree_index=0):
    """The trees of one output of a model (of a binary one, its only output) as (base, nodes,
    roots)."""
    base = float(np.ravel(model._baseline_prediction)[tree_index])
    learning_rate = model.learning_rate
    nodes, roots = [], []
    for iteration in model._predictors:
        tree = iteration[tree_index]
        offset = len(nodes)
        roots.append(offset)
        for record in tree.nodes:
            leaf = bool(record["is_leaf"])
            value = float(record["value"]) * (1.0 if leaf else learning_rate)
            if leaf:
                nodes.append((-1, 0.0, 0, 0, value))
            else:
                nodes.append((int(record["feature_idx"]), float(record["num_threshold"]),
                              offset + int(record["left"]), offset + int(record["right"]), value))
    return base, nodes, roots


def trees_text(base, nodes, roots):
    rows = ",\n".join(
        "{%d, %r, %d, %d, %sf}" % (cue, threshold, left, right, repr(float(np.float32(value))))
        for cue, threshold, left, right, value in nodes)
    return "{%sf,\n {%s},\n {%s}}" % (repr(float(np.float32(base))), rows,
                                      ", ".join(str(r) for r in roots))


def kind_trees(kinds):
    """One set of trees per kind, in KINDS order, whose largest margin names the kind: a kind the
    corpus did not have never wins; of a model of two kinds, the first stands at margin 0."""
    never = (-1e30, [], [])
    fitted = [int(k) for k in kinds.classes_]
    out = [never] * len(KINDS)
    if len(fitted) == 1:
        out[fitted[0]] = (0.0, [], [])
    elif len(fitted) == 2:
        out[fitted[0]] = (0.0, [], [])
        out[fitted[1]] = export_trees(kinds)
    else:
        for tree_index, kind in enumerate(fitted):
            out[kind] = export_trees(kinds, tree_index)
    return out


def write_model(path, cut, kinds, centre, steps, note):
    text = ["// Made by bench/fit_cut_decision.py: do not edit. " + note,
            "{.cut = " + trees_text(*export_trees(cut)) + ",",
            " .kinds = {" + ",\n".join(trees_text(*trees) for trees in kind_trees(kinds)) + "},",
            " .margin_at_default = %rf," % float(np.float32(centre)),
            " .steps_per_margin = %rf}" % float(np.float32(steps)), ""]
    Path(path).write_text("\n".join(text))
    # Laid out as every source file of the project is.
    if shutil.which("clang-format"):
        subprocess.run(["clang-format", "-i", str(path)], check=True)
    else:
        print("fit_cut_decision: clang-format is missing; the file is not laid out",
              file=sys.stderr)


def to_scale(margin, centre, steps):
    return np.maximum(DEFAULT_THRESHOLD + steps * (margin - centre), 0).astype(
        np.float32)


def summary(name, totals):
    kinds = {k: f"{got}/{n}" for k, (got, n) in sorted(totals["by_kind"].items())}
    per_100 = 100.0 * totals["distractor_false"] / max(1, totals["distractors"])
    return {"set": name, "f1": round(totals["f1"], 4), "right": totals["right"],
            "false": totals["false"], "missed": totals["missed"],
            "hard_exact": f"{totals['exact']}/{totals['hard']}",
            "transitions_found": f"{totals['transitions_found']}/{totals['transitions']}",
            "distractor_false_per_100": round(per_100, 2),
            "distractor_false_by_kind": totals["by_distractor"], "found_by_kind": kinds}


def check_scores(data, mode, cut, centre, steps):
    """How far the detector's own scores (cue_dump --scores, built with the files written) lie
    from this fit's: printed, and fatal beyond rounding."""
    worst = 0.0
    for d in data:
        file = Path(d["clip"]["cues"]) / f"{Path(d['clip']['name']).stem}.{mode}.score"
        theirs = np.fromfile(file, dtype=np.float32)
        ours = to_scale(margins(cut, d["x"]), centre, steps)
        ours[0] = 0
        worst = max(worst, float(np.max(np.abs(theirs - ours))))
    print(f"{mode}: the detector's scores differ from the fit's by {worst:.5f} at most")
    if worst > 0.01:
        sys.exit("fit_cut_decision: the detector does not evaluate the decision as fitted")


def fit_mode(clips, mode, held_out, write_to, report, check, checks=()):
    data = load(clips, mode)
    train = [d for d in data if d["clip"]["fold"] != held_out]
    test = [d for d in data if d["clip"]["fold"] == held_out]
    folds = sorted({d["clip"]["fold"] for d in train})
    # Each training fold scored by trees fitted on the other training folds.
    out_of_fold = {}
    for fold in folds:
        model = fit_cuts([d for d in train if d["clip"]["fold"] != fold])
        for index, d in enumerate(train):
            if d["clip"]["fold"] == fold:
                out_of_fold[index] = margins(model, d["x"])
    oof = [out_of_fold[i] for i in range(len(train))]
    centre = best_threshold(train, oof)
    cut = fit_cuts(train)
    kinds = fit_kinds(train)
    true_margins = np.concatenate([
        m[d["labels"] == 1] for d, m in zip(train, oof) if (d["labels"] == 1).any()])
    surest = float(np.quantile(true_margins, 0.9))
    steps = (HIGHEST_SCORE - DEFAULT_THRESHOLD) / max(surest - centre, 1e-3)
    lines = []
    for fold in folds:
        part = [(d, m) for d, m in zip(train, oof) if d["clip"]["fold"] == fold]
        scaled = [to_scale(m, centre, steps) for _, m in part]
        lines.append(summary(f"{mode} fold {fold} (fitted on the other training folds)",
                             score_set([d for d, _ in part], scaled, DEFAULT_THRESHOLD)))
    if test:
        scaled = [to_scale(margins(cut, d["x"]), centre, steps) for d in test]
        lines.append(summary(f"{mode} held-out fold {held_out}",
                             score_set(test, scaled, DEFAULT_THRESHOLD)))
    # Sets never fitted on, scored with the fitted decision alone.
    for name, check_clips in checks:
        part = load(check_clips, mode)
        scaled = [to_scale(margins(cut, d["x"]), centre, steps) for d in part]
        lines.append(summary(f"{mode} {name} (never fitted on)",
                             score_set(part, scaled, DEFAULT_THRESHOLD)))
    note = f"Fitted on folds {folds}, {len(train)} clips; fold {held_out} held out."
    if write_to:
        Path(write_to).mkdir(parents=True, exist_ok=True)
        name = "decision_full_colour.inc" if mode == "full" else "decision_brightness.inc"
        write_model(Path(write_to) / name, cut, kinds, centre, steps, note)
    if check:
        check_scores(data, mode, cut, centre, steps)
    for line in lines:
        print(json.dumps(line, ensure_ascii=False))
        if report:
            report.write(json.dumps(line, ensure_ascii=False) + "\n")
    return cut, centre, steps


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folders", nargs="+", metavar="CORPUS CUES")
    parser.add_argument("--held-out", type=int, default=4)
    parser.add_argument("--write", default="", help="folder of the decision_*.inc files")
    parser.add_argument("--report", default="")
    parser.add_argument("--modes", default="full,luma")
    parser.add_argument("--score", nargs=2, action="append", default=[], metavar=("SET", "CUES"),
                        help="also score a set never fitted on, such as make_real_eval_clips.sh's")
    parser.add_argument("--check", action="store_true",
                        help="compare with the scores cue_dump --scores wrote")
    args = parser.parse_args()
    if len(args.folders) % 2:
        parser.error("give each corpus with the folder of its cues")
    clips = []
    for corpus, cues in zip(args.folders[::2], args.folders[1::2]):
        for clip in parse_truth(Path(corpus) / "truth.txt"):
            clip["cues"] = cues
            clips.append(clip)
    report = open(args.report, "w") if args.report else None
    for mode in args.modes.split(","):
        checks = []
        for corpus, cues in args.score:
            check_clips = parse_truth(Path(corpus) / "truth.txt")
            for clip in check_clips:
                clip["cues"] = cues
            checks.append((Path(corpus).name, check_clips))
        fit_mode(clips, mode, args.held_out, args.write, report, args.check, checks)
    if report:
        report.close()


if __name__ == "__main__":
    main()
