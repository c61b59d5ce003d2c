#pragma once

// An ensemble of decision trees fitted offline (bench/fit_cut_decision.py) and evaluated here: the
// sum of one leaf of each tree, plus a base, is the ensemble's margin (log-odds).

#include <cstdint>
#include <span>
#include <vector>

struct TreeNode {
    std::int16_t cue = -1;  // the cue a split reads; -1 for a leaf
    double threshold = 0;   // a split goes left when the cue is at most this
    std::int32_t left = 0;  // node indices within the ensemble
    std::int32_t right = 0;
    float value =
        0;  // a leaf's share of the margin; for a split, what its subtree gives on average
};

struct FittedTrees {
    float base = 0;
    std::vector<TreeNode> nodes;
    std::vector<std::int32_t> roots;
};

float margin(const FittedTrees& trees, std::span<const float> cues);

// Adds to contributions[c] what each split on cue c moved the margin by, along the paths `cues`
// take: the cues that decided the margin, largest first once sorted.
void add_contributions(const FittedTrees& trees, std::span<const float> cues,
                       std::span<float> contributions);
