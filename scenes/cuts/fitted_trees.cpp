/*
 * Walks each tree from its root to a leaf by the cue values, either to sum the leaves into a
 * margin or to credit each step of the walk to the cue that chose it.
 */
#include "scenes/cuts/fitted_trees.h"

namespace {

std::int32_t child(const TreeNode& node, std::span<const float> cues) {
    return double(cues[std::size_t(node.cue)]) <= node.threshold ? node.left : node.right;
}

}  // namespace

float margin(const FittedTrees& trees, std::span<const float> cues) {
    float total = trees.base;
    for (std::int32_t at : trees.roots) {
        while (trees.nodes[std::size_t(at)].cue >= 0)
            at = child(trees.nodes[std::size_t(at)], cues);
        total += trees.nodes[std::size_t(at)].value;
    }
    return total;
}

void add_contributions(const FittedTrees& trees, std::span<const float> cues,
                       std::span<float> contributions) {
    for (std::int32_t at : trees.roots) {
        while (trees.nodes[std::size_t(at)].cue >= 0) {
            const TreeNode& split = trees.nodes[std::size_t(at)];
            at = child(split, cues);
            // The steps of one path add up to its leaf's value less its root's. They are added to
            // what the span already holds, so the caller has to start it at zero.
            contributions[std::size_t(split.cue)] +=
                trees.nodes[std::size_t(at)].value - split.value;
        }
    }
}
