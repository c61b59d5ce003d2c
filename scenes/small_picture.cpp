#include "scenes/small_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <opencv2/core/utility.hpp>

#include "media/colour_scaler.h"
#include "scenes/row_prefetch.h"

#ifdef __SSE2__
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace {

// Formats whose every component is an 8-bit plane of its own, as the YUV pictures most decoders
// give are; these are shrunk plane by plane before the colour conversion.
bool has_own_8bit_planes(const AVPixFmtDescriptor& format) {
    constexpr auto unsuitable = AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                                AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BE;
    if ((format.flags & unsuitable) || !(format.flags & AV_PIX_FMT_FLAG_PLANAR)) return false;
    for (int index = 0; index < format.nb_components; ++index) {
        const AVComponentDescriptor& component = format.comp[index];
        if (component.plane != index || component.step != 1 || component.offset != 0 ||
            component.shift != 0 || component.depth != 8) {
            return false;
        }
    }
    return true;
}

#ifdef __SSE2__
// kLeadingBytes[n] keeps the first n of 16 bytes.
constexpr auto kLeadingBytes = [] {
    std::array<std::array<std::uint8_t, 16>, 17> masks{};
    for (std::size_t length = 0; length <= 16; ++length) {
        for (std::size_t index = 0; index < length; ++index) masks[length][index] = 0xff;
    }
    return masks;
}();

__m128i load(const std::uint8_t* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}
#endif

// The sum of row[start] ... row[end - 1]. Spans of up to 16 bytes, the usual case, are summed with
// one masked 16-byte load where the row has room for it.
std::uint32_t span_sum(const std::uint8_t* row, int start, int end, int row_width) {
    std::uint32_t sum = 0;
#ifdef __SSE2__
    while (start < end && start + 16 <= row_width) {
        const int length = std::min(16, end - start);
        const __m128i bytes =
            _mm_and_si128(load(row + start), load(kLeadingBytes[std::size_t(length)].data()));
        const __m128i halves = _mm_sad_epu8(bytes, _mm_setzero_si128());
        sum += static_cast<std::uint32_t>(_mm_cvtsi128_si32(halves) +
                                          _mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
        start += length;
    }
#endif
    for (; start < end; ++start) sum += row[start];
    return sum;
}

// Fills each row of `plane` beyond its first `width` bytes with the row's last pixel.
void repeat_last_column(cv::Mat& plane, int width) {
    const auto spare = static_cast<std::size_t>(plane.cols - width);
    if (spare == 0) return;
    for (int y = 0; y < plane.rows; ++y) {
        std::uint8_t* row = plane.ptr<std::uint8_t>(y);
        std::memset(row + width, row[width - 1], spare);
    }
}

}  // namespace

cv::Size plane_size(const AVPixFmtDescriptor& format, int plane, cv::Size picture) {
    const bool chroma = (plane == 1 || plane == 2) && !(format.flags & AV_PIX_FMT_FLAG_RGB);
    if (!chroma) return picture;
    return {AV_CEIL_RSHIFT(picture.width, format.log2_chroma_w),
            AV_CEIL_RSHIFT(picture.height, format.log2_chroma_h)};
}

cv::Size small_picture_size(int width, int height) {
    if (width <= kSmallPictureWidth) return {width, height};
    const auto small_height = std::lround(double(height) * kSmallPictureWidth / width);
    return {kSmallPictureWidth, std::max(1, static_cast<int>(small_height))};
}

void PlaneShrinker::plan(cv::Size source, cv::Size target) {
    const auto width = static_cast<std::size_t>(target.width);
    column_start.resize(width);
    column_end.resize(width);
    column_scale.resize(width);
    for (std::size_t x = 0; x < width; ++x) {
        // A frame narrower than the target still gives every target column one source column.
        const auto start = static_cast<int>(std::int64_t(x) * source.width / target.width);
        const auto end = static_cast<int>(std::int64_t(x + 1) * source.width / target.width);
        column_start[x] = std::min(start, source.width - 1);
        column_end[x] = std::max(end, column_start[x] + 1);
        const auto span = static_cast<std::uint32_t>(column_end[x] - column_start[x]);
        column_scale[x] = (65536u + span / 2) / span;
    }
    plan_pairs(source.width);
    source_row.resize(static_cast<std::size_t>(target.height));
    for (int y = 0; y < target.height; ++y) {
        source_row[std::size_t(y)] = sampled_row(y, source.height, target.height);
    }
    planned_source = source;
    planned_target = target;
}

void PlaneShrinker::plan_pairs(int source_width) {
    pairs.clear();
#ifdef __SSE2__
    static const bool has_byte_shuffle = __builtin_cpu_supports("ssse3");
    if (!has_byte_shuffle) return;
    for (std::size_t x = 0; x + 1 < column_start.size(); x += 2) {
        const int start = column_start[x];
        const int first = column_end[x] - start;
        const int second = column_end[x + 1] - column_start[x + 1];
        // Pairs go as far as each span is at most eight bytes, the two follow each other (a
        // frame no wider than the target repeats its columns), and the sixteen bytes read lie in
        // the row; the columns beyond take the plain sums.
        if (column_start[x + 1] != column_end[x] || first > 8 || second > 8 ||
            start + 16 > source_width) {
            break;
        }
        ColumnPair pair;
        pair.start = start;
        pair.gather.fill(0x80);  // a byte the shuffle sets to zero
        for (int index = 0; index < first; ++index) {
            pair.gather[std::size_t(index)] = std::uint8_t(index);
        }
        for (int index = 0; index < second; ++index) {
            pair.gather[std::size_t(8 + index)] = std::uint8_t(first + index);
        }
        pairs.push_back(pair);
    }
#else
    (void)source_width;
#endif
}

#ifdef __SSE2__
__attribute__((target("ssse3")))
#endif
std::size_t
PlaneShrinker::shrink_pairs(const std::uint8_t* row, std::uint8_t* out) const {
#ifdef __SSE2__
    for (std::size_t index = 0; index < pairs.size(); ++index) {
        const ColumnPair& pair = pairs[index];
        const __m128i bytes = _mm_shuffle_epi8(load(row + pair.start), load(pair.gather.data()));
        const __m128i sums = _mm_sad_epu8(bytes, _mm_setzero_si128());
        const auto first = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums));
        const auto second = static_cast<std::uint32_t>(_mm_extract_epi16(sums, 4));
        const std::size_t x = 2 * index;
        out[x] = static_cast<std::uint8_t>((first * column_scale[x] + 32768) >> 16);
        out[x + 1] = static_cast<std::uint8_t>((second * column_scale[x + 1] + 32768) >> 16);
    }
#else
    (void)row;
    (void)out;
#endif
    return 2 * pairs.size();
}

void PlaneShrinker::shrink(const std::uint8_t* source, int source_stride, cv::Size source_size,
                           cv::Mat& target, FrameDigestBuilder* digest) {
    if (source_size != planned_source || target.size() != planned_target) {
        plan(source_size, target.size());
    }
    const auto row_at = [&](int y) {
        return source + std::ptrdiff_t(source_row[std::size_t(y)]) * source_stride;
    };
    for (int y = 0; y < target.rows; ++y) {
        const std::uint8_t* row = row_at(y);
        std::uint8_t* out = target.ptr<std::uint8_t>(y);
        if (y + kRowsAhead < target.rows) prefetch_row(row_at(y + kRowsAhead), source_size.width);
        for (std::size_t x = shrink_pairs(row, out); x < std::size_t(target.cols); ++x) {
            const std::uint32_t sum =
                span_sum(row, column_start[x], column_end[x], source_size.width);
            out[x] = static_cast<std::uint8_t>((sum * column_scale[x] + 32768) >> 16);
        }
        if (digest) digest->add_row(row, source_size.width);
    }
}

void SmallPictureMaker::make(const AVFrame& frame, cv::Mat& bgr, std::uint64_t* digest) {
    const cv::Size small = small_picture_size(frame.width, frame.height);
    if (bgr.empty()) bgr.create(small, CV_8UC3);
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(format);
    if (!description) throw std::runtime_error("the frames have an unknown pixel format");
    // The rows shrunk are those the digest reads where the picture has the frame's small size.
    const bool digest_while_shrinking =
        digest && has_own_8bit_planes(*description) && bgr.size() == small;
    if (digest && !digest_while_shrinking) *digest = frame_digest(frame);
    if (!has_own_8bit_planes(*description)) {
        // Rare formats go through the general scaler, slower but exact about their layout.
        convert(frame.data, frame.linesize, {frame.width, frame.height}, format, SWS_AREA, bgr);
        return;
    }
    FrameDigestBuilder builder(frame.width, frame.height);
    shrink_planes(frame, *description, bgr.size(), digest_while_shrinking ? &builder : nullptr);
    if (digest_while_shrinking) *digest = builder.digest();
    const std::uint8_t* planes[4] = {};
    int strides[4] = {};
    for (std::size_t plane = 0; plane < small_planes.size(); ++plane) {
        planes[plane] = small_planes[plane].data;
        strides[plane] = static_cast<int>(small_planes[plane].step);
    }
    convert(planes, strides, bgr.size(), format, SWS_POINT, bgr);
}

void SmallPictureMaker::shrink_planes(const AVFrame& frame, const AVPixFmtDescriptor& format,
                                      cv::Size size, FrameDigestBuilder* digest) {
    const auto count = static_cast<std::size_t>(format.nb_components);
    shrinkers.resize(count);
    small_planes.resize(count);
    for (std::size_t plane = 0; plane < count; ++plane) {
        const int index = static_cast<int>(plane);
        // The converter reads whole blocks of pixels as well: each row has room to spare, and
        // what lies beyond the picture repeats its edge, so that nothing read there is unknown.
        const cv::Size small = plane_size(format, index, size);
        small_planes[plane].create(small.height, cv::alignSize(small.width, kConverterRowAlignment),
                                   CV_8UC1);
        cv::Mat picture = small_planes[plane](cv::Rect(cv::Point(0, 0), small));
        shrinkers[plane].shrink(frame.data[plane], frame.linesize[plane],
                                plane_size(format, index, {frame.width, frame.height}), picture,
                                digest);
        repeat_last_column(small_planes[plane], small.width);
    }
}

void SmallPictureMaker::convert(const std::uint8_t* const planes[], const int strides[],
                                cv::Size source, AVPixelFormat format, int flags, cv::Mat& bgr) {
    // The colours are read the same way for every file, whatever it declares: the detector
    // compares them only with each other, and its settings keep the meaning they have had.
    SwsContext& sws =
        scaler.prepare(source, format, fixed_colours(), bgr.size(), AV_PIX_FMT_BGR24, flags);
    // The converter writes whole blocks of pixels, past the end of a row that is not a whole
    // number of blocks wide, as FFmpeg's own padded pictures allow; a picture of exactly the
    // small size has no room for that, so the conversion goes through one that has.
    converted.create(bgr.rows, cv::alignSize(bgr.cols, kConverterRowAlignment), CV_8UC3);
    // The converter looks at all four plane slots of its target, used or not.
    std::uint8_t* const target[4] = {converted.data};
    const int target_stride[4] = {static_cast<int>(converted.step)};
    sws_scale(&sws, planes, strides, 0, source.height, target, target_stride);
    converted(cv::Rect(0, 0, bgr.cols, bgr.rows)).copyTo(bgr);
}
