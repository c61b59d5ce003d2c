#include "decoded_frames.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

std::atomic<std::int64_t> decoded{0};

using ReceiveFrame = int (*)(AVCodecContext*, AVFrame*);

ReceiveFrame ffmpeg_receive_frame() {
    static const ReceiveFrame real = [] {
        void* found = dlsym(RTLD_NEXT, "avcodec_receive_frame");
        if (!found) {
            std::fprintf(stderr, "avcodec_receive_frame not found: %s\n", dlerror());
            std::abort();
        }
        return reinterpret_cast<ReceiveFrame>(found);
    }();
    return real;
}

}  // namespace

// Called by the video reader's library and by ours alike, since a program's own definition of a
// shared library's function comes first.
extern "C" int avcodec_receive_frame(AVCodecContext* context, AVFrame* frame) {
    const int status = ffmpeg_receive_frame()(context, frame);
    if (status >= 0 && context->codec_type == AVMEDIA_TYPE_VIDEO) ++decoded;
    return status;
}

std::int64_t video_frames_decoded() {
    return decoded.load();
}
