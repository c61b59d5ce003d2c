#pragma once

#include <cstdint>
#include <vector>

// Whether reading frame 0 and each scene start (ascending, all above 0) by positioning the video
// reader decodes fewer frames than one forward pass from the first frame. Each positioning decodes
// from the key frame at or before a point a little before its target, and restarting the decoder
// costs a few frames more; the forward pass decodes every frame up to the last start once.
bool positioning_is_cheaper(const std::vector<std::int64_t>& starts,
                            const std::vector<std::int64_t>& key_frames);
