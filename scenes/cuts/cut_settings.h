#pragma once

// The three settings of a detection.
struct SceneCutSettings {
    int threshold = 27;      // on the scale of the cut decision's score, 1-100: higher is stricter
    int min_scene_len = 15;  // frames between two cuts at least
    bool luma_only = false;  // compare brightness only
};
