#include "media/colour_scaler.h"

#include <stdexcept>
#include <string>
#include <utility>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace {

// FFmpeg's scaler takes the full-range ("J") YUV formats as deprecated: handed one, it converts
// the format to its current equivalent and logs a warning. The scaler here is given the current
// format and the range apart instead, which converts the same pixels.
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

// The matrices the scaler knows; any other, or none, is read as BT.601, as ffmpeg does.
AVColorSpace known_matrix(AVColorSpace matrix) {
    switch (matrix) {
        case AVCOL_SPC_BT709:
        case AVCOL_SPC_FCC:
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
        case AVCOL_SPC_SMPTE240M:
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return matrix;
        default:
            return AVCOL_SPC_BT470BG;
    }
}

void set_option(SwsContext& scaler, const char* name, std::int64_t value) {
    check_ffmpeg(av_opt_set_int(&scaler, name, value, 0),
                 std::string("cannot set the scaler's ") + name);
}

// Where the chroma samples sit, in the scaler's 1/256 of a luma sample, along the directions in
// which the format subsamples them; the scaler's own choice (-513) where the frame does not say or
// the chroma planes are not subsampled, whose samples sit on the luma samples whatever is declared.
std::pair<int, int> chroma_position(AVPixelFormat format, AVChromaLocation siting) {
    constexpr int kScalersChoice = -513;
    int horizontal = kScalersChoice;
    int vertical = kScalersChoice;
    const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(format);
    if (!description || avcodec_enum_to_chroma_pos(&horizontal, &vertical, siting) < 0) {
        return {kScalersChoice, kScalersChoice};
    }
    return {description->log2_chroma_w > 0 ? horizontal : kScalersChoice,
            description->log2_chroma_h > 0 ? vertical : kScalersChoice};
}

std::runtime_error unconvertible(AVPixelFormat format) {
    const char* name = av_get_pix_fmt_name(format);
    return std::runtime_error(std::string("cannot convert frames of pixel format ") +
                              (name ? name : "unknown"));
}

}  // namespace

ColourReading declared_colours(const AVFrame& frame) {
    return {known_matrix(frame.colorspace), frame.color_range == AVCOL_RANGE_JPEG,
            frame.chroma_location};
}

ColourReading fixed_colours() {
    return {};
}

SwsContext& ColourScaler::prepare(cv::Size source, AVPixelFormat format,
                                  const ColourReading& colours, cv::Size target,
                                  AVPixelFormat target_format, int flags) {
    const Settings wanted{source, format, colours, target, target_format, flags};
    if (scaler && wanted == built) return *scaler;
    scaler.reset();
    const ScalerSource input = scaler_source(format);
    const bool full_range = colours.full_range || input.full_range;
    const auto [horizontal, vertical] = chroma_position(input.format, colours.chroma_siting);
    ScalerPtr fresh(sws_alloc_context());
    if (!fresh) throw std::runtime_error("out of memory allocating a scaler");
    set_option(*fresh, "srcw", source.width);
    set_option(*fresh, "srch", source.height);
    set_option(*fresh, "src_format", input.format);
    set_option(*fresh, "dstw", target.width);
    set_option(*fresh, "dsth", target.height);
    set_option(*fresh, "dst_format", target_format);
    set_option(*fresh, "sws_flags", flags);
    set_option(*fresh, "src_range", full_range);
    set_option(*fresh, "src_h_chr_pos", horizontal);
    set_option(*fresh, "src_v_chr_pos", vertical);
    if (sws_init_context(fresh.get(), nullptr, nullptr) < 0) throw unconvertible(format);
    // The matrix has no option of its own: it is set on the built scaler, which keeps its own
    // target table and picture adjustments.
    int* inverse_table = nullptr;
    int* table = nullptr;
    int source_range = 0;
    int target_range = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    sws_getColorspaceDetails(fresh.get(), &inverse_table, &source_range, &table, &target_range,
                             &brightness, &contrast, &saturation);
    sws_setColorspaceDetails(fresh.get(), sws_getCoefficients(colours.matrix), full_range, table,
                             target_range, brightness, contrast, saturation);
    scaler = std::move(fresh);
    built = wanted;
    return *scaler;
}
