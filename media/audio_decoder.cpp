/*
 * Turns the sound track of a media file into float chunks stamped with media time. open() sets up
 * the container and the codec; each next() then pulls through one chain: a packet from the
 * container, a frame from the codec, conversion by the resampler, trimming to the seek target. The
 * resampler is built only when a frame arrives, so the output format has to be set before that. At
 * the end of the track the codec is emptied first and the resampler after it. A seek resets the
 * whole chain. Single decoding failures are tolerated up to a limit, while other FFmpeg errors are
 * thrown.
 */
#include "media/audio_decoder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace {

// A track that fails this many packets in a row is taken as undecodable rather than damaged
// in places.
constexpr int failures_before_giving_up = 32;

// Decoders rebuild their state from the sound before the target (overlapping transforms,
// pre-skip), so a seek starts this much earlier and drops what lies before the target.
constexpr double seek_preroll_seconds = 0.25;

FormatContextPtr open_container(const std::filesystem::path& file) {
    const std::string name = "\"" + file.filename().string() + "\"";
    AVFormatContext* raw = nullptr;
    // The "file:" prefix keeps a name such as "http:clip.mp4" from being taken for a URL.
    const std::string url = "file:" + file.string();
    // On failure avformat_open_input frees the context itself, so ownership is taken only after it
    // has succeeded.
    check_ffmpeg(avformat_open_input(&raw, url.c_str(), nullptr, nullptr), "cannot open " + name);
    FormatContextPtr context(raw);
    check_ffmpeg(avformat_find_stream_info(context.get(), nullptr),
                 "cannot read the streams of " + name);
    return context;
}

// The video reader counts time from the first picture, so the sound is measured from there
// too; a file without pictures counts from its own start.
double media_origin(const AVFormatContext& context) {
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVStream& stream = *context.streams[i];
        // Cover art is stored as a video stream too, but its time says nothing about when the
        // picture starts.
        const bool picture = stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                             !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC);
        if (picture && stream.start_time != AV_NOPTS_VALUE) {
            return static_cast<double>(stream.start_time) * av_q2d(stream.time_base);
        }
    }
    // The container's start time counts in AV_TIME_BASE units, not in the time base of a stream.
    if (context.start_time != AV_NOPTS_VALUE) {
        return static_cast<double>(context.start_time) / AV_TIME_BASE;
    }
    return 0;
}

const AVStream* first_sound_track(const AVFormatContext& context) {
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        if (context.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return context.streams[i];
    }
    return nullptr;
}

CodecContextPtr open_codec(const AVStream& stream, const AVCodec& decoder) {
    CodecContextPtr codec(avcodec_alloc_context3(&decoder));
    if (!codec) throw std::runtime_error("out of memory allocating the sound decoder");
    check_ffmpeg(avcodec_parameters_to_context(codec.get(), stream.codecpar),
                 "cannot set up the sound decoder");
    // The decoder needs the unit of the packet timestamps to adjust them, for instance when it
    // skips samples at the start.
    codec->pkt_timebase = stream.time_base;
    check_ffmpeg(avcodec_open2(codec.get(), &decoder, nullptr),
                 std::string("cannot open the sound decoder (") + decoder.name + ")");
    return codec;
}

// An unspecified layout has a channel count but no speaker positions, so the usual layout for that
// count stands in, such as stereo for 2. The copy may allocate, so the caller has to release
// `target`.
void copy_layout_or_default(AVChannelLayout& target, const AVChannelLayout& source) {
    if (source.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&target, source.nb_channels);
    } else {
        check_ffmpeg(av_channel_layout_copy(&target, &source), "cannot read the channel layout");
    }
}

}  // namespace

std::unique_ptr<AudioDecoder> AudioDecoder::open(const std::filesystem::path& file) {
    FormatContextPtr context = open_container(file);
    const int index = av_find_best_stream(context.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index == AVERROR_STREAM_NOT_FOUND) {
        // FFmpeg passes over a sound track whose channels or rate it cannot tell; such a track
        // is there but unplayable, which is not the same as a video without sound.
        if (const AVStream* unplayable = first_sound_track(*context)) {
            throw std::runtime_error(std::string("the sound track cannot be decoded (") +
                                     avcodec_get_name(unplayable->codecpar->codec_id) +
                                     ": no channels or sample rate)");
        }
        return nullptr;
    }
    // Other negative results are real errors and throw here, so from this point `index` is a valid
    // stream number.
    check_ffmpeg(index, "cannot choose the sound track");
    const AVCodecID codec_id = context->streams[index]->codecpar->codec_id;
    const AVCodec* decoder = avcodec_find_decoder(codec_id);
    if (!decoder) {
        throw std::runtime_error(std::string("no decoder for the sound track (") +
                                 avcodec_get_name(codec_id) + ")");
    }
    // Lets the demuxer drop the packets of the other streams, pictures above all, instead of
    // handing them over just to be thrown away.
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        if (static_cast<int>(i) != index) context->streams[i]->discard = AVDISCARD_ALL;
    }
    CodecContextPtr codec = open_codec(*context->streams[index], *decoder);
    // Has to be read before the context is moved into the decoder on the next line.
    const double origin = media_origin(*context);
    return std::make_unique<AudioDecoder>(std::move(context), index, std::move(codec), origin);
}

AudioDecoder::AudioDecoder(FormatContextPtr format, int stream_index, CodecContextPtr codec,
                           double origin)
    : format(std::move(format)),
      stream_index(stream_index),
      codec(std::move(codec)),
      origin(origin) {}

AudioDecoder::~AudioDecoder() {
    // A channel layout may own heap memory and has no destructor of its own, unlike the handles in
    // the other members.
    av_channel_layout_uninit(&resampler_input_layout);
}

SoundFormat AudioDecoder::source_format() const {
    return {codec->sample_rate, codec->ch_layout.nb_channels};
}

void AudioDecoder::set_output(SoundFormat format) {
    output = format;
    // Without a resampler the next frame builds one, and that one is made for the new format.
    resampler.reset();
}

// Loops until a chunk with sound at or after the seek target is ready. EAGAIN means that the codec
// wants another packet, and a failed frame is counted and passed over. At the codec's end the
// resampler gives up its remainder as one last chunk; `finished` is already set then, so later
// calls return false at once.
bool AudioDecoder::next(SoundChunk& chunk) {
    while (!finished) {
        const int code = avcodec_receive_frame(codec.get(), frame.get());
        if (code == AVERROR(EAGAIN)) {
            send_next_packet();
        } else if (code == AVERROR_EOF) {
            finished = true;
            // Failures too few to reach the limit still count as an error when the track ends
            // without a single decoded frame. A track that is merely empty has last_failure at 0
            // and ends quietly.
            if (!decoded_any && last_failure < 0) {
                throw std::runtime_error("cannot decode the sound track: " +
                                         ffmpeg_error_text(last_failure));
            }
            return drain_resampler(chunk) && trim_before_target(chunk);
        } else if (code < 0) {
            note_failure(code);
        } else {
            decoded_any = true;
            failures_in_row = 0;
            convert(frame.get(), chunk);
            av_frame_unref(frame.get());
            // The chunk may be empty or lie wholly before the seek target; the loop then goes on
            // to the next frame.
            if (trim_before_target(chunk)) return true;
        }
    }
    return false;
}

void AudioDecoder::send_next_packet() {
    if (draining) {
        // A decoder that asks for more after the end was announced will give nothing more.
        finished = true;
        return;
    }
    for (;;) {
        const int read = av_read_frame(format.get(), packet.get());
        if (read == AVERROR_EOF) {
            // A null packet tells the codec that the input is over: it hands out the frames it
            // still holds and then reports AVERROR_EOF to next().
            avcodec_send_packet(codec.get(), nullptr);
            draining = true;
            return;
        }
        check_ffmpeg(read, "cannot read the sound track");
        if (packet->stream_index == stream_index) break;
        // Discarding is only a hint to the demuxer, so packets of other streams can still turn up
        // and must be released before the next read.
        av_packet_unref(packet.get());
    }
    const int sent = avcodec_send_packet(codec.get(), packet.get());
    // The codec keeps its own reference to the data, so the packet can be released whatever the
    // result was.
    av_packet_unref(packet.get());
    if (sent < 0 && sent != AVERROR(EAGAIN)) note_failure(sent);
}

void AudioDecoder::note_failure(int code) {
    last_failure = code;
    // The count includes this failure, so the 32nd in a row throws; a single decoded frame in
    // between sets it back to 0.
    if (++failures_in_row >= failures_before_giving_up) {
        throw std::runtime_error("cannot decode the sound track: " + ffmpeg_error_text(code));
    }
}

void AudioDecoder::match_resampler_to(const AVFrame& input) {
    // The sample format, rate or layout may change within a track, so each frame is compared with
    // the input the current resampler was built for.
    const bool same = resampler && input.format == resampler_input_format &&
                      input.sample_rate == resampler_input_rate &&
                      av_channel_layout_compare(&input.ch_layout, &resampler_input_layout) == 0;
    if (same) return;
    resampler.reset();
    av_channel_layout_uninit(&resampler_input_layout);
    // Remembers the layout as the frame gave it, before a default stands in for an unspecified
    // one; otherwise the next frame would not compare equal and the resampler would be rebuilt
    // each time.
    check_ffmpeg(av_channel_layout_copy(&resampler_input_layout, &input.ch_layout),
                 "cannot read the channel layout");
    resampler_input_format = input.format;
    resampler_input_rate = input.sample_rate;

    AVChannelLayout in_layout{};
    AVChannelLayout out_layout{};
    copy_layout_or_default(in_layout, input.ch_layout);
    av_channel_layout_default(&out_layout, output.channels);
    SwrContext* raw = nullptr;
    const int configured = swr_alloc_set_opts2(
        &raw, &out_layout, AV_SAMPLE_FMT_FLT, output.rate, &in_layout,
        static_cast<AVSampleFormat>(input.format), input.sample_rate, 0, nullptr);
    // The resampler has its own copies of both layouts, and releasing them before the checks keeps
    // them from leaking when one throws.
    av_channel_layout_uninit(&in_layout);
    av_channel_layout_uninit(&out_layout);
    // Takes ownership before the checks, so that a failed setup frees the half-made resampler.
    ResamplerPtr created(raw);
    check_ffmpeg(configured, "cannot set up the sound conversion");
    check_ffmpeg(swr_init(created.get()), "cannot set up the sound conversion");
    resampler = std::move(created);
}

std::optional<double> AudioDecoder::frame_seconds(const AVFrame& decoded) const {
    if (decoded.best_effort_timestamp == AV_NOPTS_VALUE) return std::nullopt;
    const AVRational base = format->streams[stream_index]->time_base;
    // A timestamp of 96000 in units of 1/48000 s is 2.0 s on the stream's timeline; with an origin
    // of 0.5 that is media time 1.5.
    return static_cast<double>(decoded.best_effort_timestamp) * av_q2d(base) - origin;
}

void AudioDecoder::convert(const AVFrame* input, SoundChunk& chunk) {
    match_resampler_to(*input);
    // The resampler holds back a few samples; what comes out first belongs before this frame.
    const double held_back =
        static_cast<double>(swr_get_delay(resampler.get(), output.rate)) / output.rate;
    // An upper bound that covers the held-back samples too; the buffer is cut to what was really
    // produced afterwards.
    const int capacity = swr_get_out_samples(resampler.get(), input->nb_samples);
    chunk.samples.resize(static_cast<std::size_t>(std::max(capacity, 0) * output.channels));
    auto* out = reinterpret_cast<uint8_t*>(chunk.samples.data());
    const int produced = check_ffmpeg(
        swr_convert(resampler.get(), &out, capacity,
                    const_cast<const uint8_t**>(input->extended_data), input->nb_samples),
        "cannot convert the sound");
    chunk.samples.resize(static_cast<std::size_t>(produced * output.channels));
    const std::optional<double> start = frame_seconds(*input);
    // A frame without a timestamp is taken to follow directly on the chunk before it, or to start
    // at the seek target when it is the first after a seek.
    chunk.start_seconds = start ? *start - held_back : next_start_seconds;
    next_start_seconds = chunk.start_seconds + static_cast<double>(produced) / output.rate;
}

bool AudioDecoder::drain_resampler(SoundChunk& chunk) {
    // No resampler means that no frame was converted since the start or the last seek, so nothing
    // is held back.
    if (!resampler) return false;
    const int capacity = swr_get_out_samples(resampler.get(), 0);
    if (capacity <= 0) return false;
    chunk.samples.resize(static_cast<std::size_t>(capacity * output.channels));
    auto* out = reinterpret_cast<uint8_t*>(chunk.samples.data());
    // A null input flushes the resampler: it gives out the samples it was keeping for its filter.
    const int produced = swr_convert(resampler.get(), &out, capacity, nullptr, 0);
    if (produced <= 0) return false;
    chunk.samples.resize(static_cast<std::size_t>(produced * output.channels));
    chunk.start_seconds = next_start_seconds;
    next_start_seconds += static_cast<double>(produced) / output.rate;
    return true;
}

bool AudioDecoder::trim_before_target(SoundChunk& chunk) {
    if (chunk.samples.empty()) return false;
    if (!discard_before) return true;
    const auto frames = static_cast<long long>(chunk.samples.size()) / output.channels;
    // With a target of 5.0 s, a chunk starting at 4.99 s and a rate of 48000, 480 frames are
    // skipped; a chunk of 1024 frames keeps 544 and starts at 5.0. A negative result means the
    // chunk starts after the target, and it is kept whole.
    const long long skip = std::llround((*discard_before - chunk.start_seconds) * output.rate);
    // The whole chunk lies before the target, which stays set for the next one.
    if (skip >= frames) return false;
    if (skip > 0) {
        chunk.samples.erase(
            chunk.samples.begin(),
            chunk.samples.begin() + static_cast<std::ptrdiff_t>(skip * output.channels));
        chunk.start_seconds += static_cast<double>(skip) / output.rate;
    }
    // The target is reached, so later chunks pass untouched.
    discard_before.reset();
    return true;
}

void AudioDecoder::seek(double seconds) {
    const double target = std::max(0.0, seconds);
    const AVStream& stream = *format->streams[stream_index];
    const double from = origin + target - seek_preroll_seconds;
    // Adding the origin leads from media time back to the stream's timeline. For a target of 10 s,
    // an origin of 0.5 and a time base of 1/48000 this is 10.25 s, or 492000.
    long long timestamp = std::llround(from / av_q2d(stream.time_base));
    // Near the beginning the preroll would reach back before the first timestamp of the track.
    if (stream.start_time != AV_NOPTS_VALUE)
        timestamp = std::max<long long>(timestamp, stream.start_time);
    // The backward flag asks for a point at or before the timestamp, so that the preroll is
    // decoded; if there is none, a point after it is accepted.
    int code = av_seek_frame(format.get(), stream_index, timestamp, AVSEEK_FLAG_BACKWARD);
    if (code < 0) code = av_seek_frame(format.get(), stream_index, timestamp, 0);
    check_ffmpeg(code, "cannot seek in the sound track");
    // Drops frames from the old position and lets a codec that was already drained take packets
    // again. The resampler goes as well, since its held-back samples belong to the old position.
    avcodec_flush_buffers(codec.get());
    resampler.reset();
    draining = false;
    finished = false;
    failures_in_row = 0;
    discard_before = target;
    next_start_seconds = target;
}
