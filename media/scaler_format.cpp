/*
 * Gets a scaler for frames of a given format: full-range J formats are mapped to their plain
 * equivalents, the context is reused or made for the mapped format, and the range is set on it
 * last.
 */
#include "media/scaler_format.h"

#include <stdexcept>
#include <string>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

struct ScalerSource {
    AVPixelFormat format;
    bool full_range;
};

ScalerSource scaler_source(AVPixelFormat format) {
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
            return {AV_PIX_FMT_YUV420P, true};
        case AV_PIX_FMT_YUVJ422P:
            return {AV_PIX_FMT_YUV422P, true};
        case AV_PIX_FMT_YUVJ444P:
            return {AV_PIX_FMT_YUV444P, true};
        case AV_PIX_FMT_YUVJ440P:
            return {AV_PIX_FMT_YUV440P, true};
        case AV_PIX_FMT_YUVJ411P:
            return {AV_PIX_FMT_YUV411P, true};
        default:
            return {format, false};
    }
}

// A cached context keeps the range it was given, whatever format is asked of it next; the
// range is set wherever it differs from the one the frames have.
void set_source_range(SwsContext& scaler, bool full_range) {
    // The setter takes all the settings at once, so the current ones are read first and handed
    // back unchanged beside the range.
    int* inverse_table = nullptr;
    int* table = nullptr;
    int source_range = 0;
    int target_range = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    sws_getColorspaceDetails(&scaler, &inverse_table, &source_range, &table, &target_range,
                             &brightness, &contrast, &saturation);
    // A J format asks for 1 and any other for 0: a context reused for YUV420P after YUVJ420P goes
    // from 1 back to 0.
    if (source_range == int(full_range)) return;
    sws_setColorspaceDetails(&scaler, inverse_table, int(full_range), table, target_range,
                             brightness, contrast, saturation);
}

}  // namespace

SwsContext* cached_scaler(SwsContext* cached, cv::Size source, AVPixelFormat format,
                          cv::Size target, AVPixelFormat target_format, int flags) {
    const ScalerSource input = scaler_source(format);
    // FFmpeg frees the cached context when its parameters differ, so the caller must go on with
    // the returned pointer, not the old one.
    SwsContext* scaler =
        sws_getCachedContext(cached, source.width, source.height, input.format, target.width,
                             target.height, target_format, flags, nullptr, nullptr, nullptr);
    if (!scaler) {
        const char* name = av_get_pix_fmt_name(format);
        throw std::runtime_error(std::string("cannot convert frames of pixel format ") +
                                 (name ? name : "unknown"));
    }
    set_source_range(*scaler, input.full_range);
    return scaler;
}
