#include "media/scaler_format.h"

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

SwsContext* cached_scaler(SwsContext* cached, int source_width, int source_height,
                          ScalerSource source, int target_width, int target_height,
                          AVPixelFormat target_format, int flags) {
    SwsContext* scaler =
        sws_getCachedContext(cached, source_width, source_height, source.format, target_width,
                             target_height, target_format, flags, nullptr, nullptr, nullptr);
    if (!scaler || scaler == cached || !source.full_range) return scaler;
    int* inverse_table = nullptr;
    int* table = nullptr;
    int source_range = 0;
    int target_range = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    sws_getColorspaceDetails(scaler, &inverse_table, &source_range, &table, &target_range,
                             &brightness, &contrast, &saturation);
    sws_setColorspaceDetails(scaler, inverse_table, 1, table, target_range, brightness, contrast,
                             saturation);
    return scaler;
}
