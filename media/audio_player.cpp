#include "media/audio_player.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "media/audio_clock.h"
#include "media/audio_decoder.h"
#include "media/audio_ring.h"
#include "media/audio_sdl.h"

namespace {

// About 20 ms per device buffer: short enough for a smooth clock and a quick pause, long
// enough that the callback is not woken needlessly often.
constexpr int device_buffers_per_second = 50;

// Sound decoded ahead of the device: rides out a busy machine without holding much memory.
constexpr double queued_seconds = 0.5;

// How often the decoder looks again for room in a full queue; far below queued_seconds.
constexpr auto refill_interval = std::chrono::milliseconds(10);

constexpr int fallback_rate = 48000;

Uint16 device_buffer_frames(int rate) {
    Uint16 frames = 64;
    while (frames < rate / device_buffers_per_second && frames < 8192) frames *= 2;
    return frames;
}

}  // namespace

struct AudioPlayer::Impl {
    explicit Impl(const std::filesystem::path& video);
    ~Impl() { close(); }

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void pause();
    void resume();
    std::optional<double> position();
    void seek(double seconds);
    void close();

private:
    static void sound_callback(void* userdata, Uint8* stream, int length);
    void fill(float* out, std::size_t frames);
    void open_device(SoundFormat source);
    std::unique_lock<std::mutex> take_over_decoder();
    void decode_loop();
    bool refill();
    bool decode_more();
    std::size_t decoded_frames() const { return decoded.samples.size() / channels; }

    std::unique_ptr<AudioDecoder> decoder;  // none: the file has no sound track
    int rate = 0;
    std::size_t channels = 0;
    bool closed = false;

    // Guards decoder, stopping, decoder_done, decoded and decoded_queued: the decoder thread's
    // while it runs; seek() and close() take them over in between.
    std::mutex decoder_mutex;
    std::atomic<int> callers_waiting{0};
    std::condition_variable decoder_wake;
    bool stopping = false;
    bool decoder_done = false;
    SoundChunk decoded;              // decoded sound not yet queued in full
    std::size_t decoded_queued = 0;  // frames of `decoded` already queued

    // Guards ring, clock and track_ended, shared with the sound callback; held only for a copy or
    // a few assignments.
    std::mutex ring_mutex;
    std::optional<SampleRing> ring;
    std::optional<AudioClock> clock;
    bool track_ended = false;  // the ring holds the last of the track

    // Declared after everything the callback touches, so that the device is closed first.
    std::unique_ptr<SdlAudioDevice> device;
    std::thread decoder_thread;
};

AudioPlayer::Impl::Impl(const std::filesystem::path& video) : decoder(AudioDecoder::open(video)) {
    if (!decoder) return;
    open_device(decoder->source_format());
    decoder->set_output({rate, static_cast<int>(channels)});
    ring.emplace(static_cast<std::size_t>(rate * queued_seconds), static_cast<int>(channels), rate);
    clock.emplace(rate);
    // Decoding the first stretch here reports a track that cannot be decoded at once, to
    // the one who opens the file, instead of a player that stays silent. The clock starts at the
    // picture's first frame whatever the sound's first timestamp: the ring puts silence before
    // sound that starts later and leaves out sound from before.
    if (decoder->next(decoded)) {
        clock->hold_at(0.0);
    } else {
        decoder_done = true;
        track_ended = true;
        clock->hold_at(std::nullopt);
    }
    decoder_thread = std::thread(&Impl::decode_loop, this);
    device->set_paused(false);
}

void AudioPlayer::Impl::open_device(SoundFormat source) {
    ensure_sdl_audio();
    SDL_AudioSpec wanted{};
    wanted.freq = source.rate > 0 ? source.rate : fallback_rate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = static_cast<Uint8>(source.channels == 1 ? 1 : 2);
    wanted.samples = device_buffer_frames(wanted.freq);
    wanted.callback = &Impl::sound_callback;
    wanted.userdata = this;
    // A device that prefers another rate gets it, converted by the decoder's resampler;
    // the sample format and channel count stay ours and SDL converts them where needed.
    device = std::make_unique<SdlAudioDevice>(
        wanted, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    rate = device->granted_format().freq;
    channels = device->granted_format().channels;
}

void AudioPlayer::Impl::sound_callback(void* userdata, Uint8* stream, int length) {
    auto* self = static_cast<Impl*>(userdata);
    const std::size_t frames = static_cast<std::size_t>(length) / (sizeof(float) * self->channels);
    self->fill(reinterpret_cast<float*>(stream), frames);
}

void AudioPlayer::Impl::fill(float* out, std::size_t frames) {
    const auto now = AudioClock::Clock::now();
    std::size_t taken_frames = 0;
    {
        const std::lock_guard lock(ring_mutex);
        const SampleRing::Taken taken = ring->take(out, frames);
        taken_frames = taken.frames;
        clock->delivered(now, taken.start_seconds, taken.frames,
                         taken.frames < frames && track_ended);
    }
    // Whatever the decoder has not delivered in time is played as silence.
    std::fill(out + taken_frames * channels, out + frames * channels, 0.0f);
}

// The decoder thread gives way between two steps, so that a slow file, whose decoding never
// gets ahead of the device, cannot keep a seek or a close waiting.
std::unique_lock<std::mutex> AudioPlayer::Impl::take_over_decoder() {
    ++callers_waiting;
    std::unique_lock lock(decoder_mutex);
    --callers_waiting;
    return lock;
}

void AudioPlayer::Impl::decode_loop() {
    std::unique_lock lock(decoder_mutex);
    while (!stopping) {
        if (callers_waiting > 0) {
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
        } else if (decoder_done) {
            decoder_wake.wait(lock);
        } else if (!refill()) {
            decoder_wake.wait_for(lock, refill_interval);
        }
    }
}

// Queues decoded sound, decoding more once all of it is used; false when the queue is full.
bool AudioPlayer::Impl::refill() {
    if (decoded_queued == decoded_frames() && !decode_more()) return true;
    const std::lock_guard lock(ring_mutex);
    decoded_queued += ring->put(decoded.samples.data() + decoded_queued * channels,
                                decoded_frames() - decoded_queued,
                                decoded.start_seconds + static_cast<double>(decoded_queued) / rate);
    return !ring->full();
}

bool AudioPlayer::Impl::decode_more() {
    decoded_queued = 0;
    try {
        if (decoder->next(decoded)) return true;
    } catch (const std::exception&) {
        // A track that breaks off in the middle ends there: what was heard stays heard and
        // the picture goes on at its own pace.
    }
    decoded.samples.clear();
    decoder_done = true;
    const std::lock_guard lock(ring_mutex);
    track_ended = true;
    return false;
}

void AudioPlayer::Impl::pause() {
    if (!device) return;
    device->set_paused(true);
    const std::lock_guard lock(ring_mutex);
    clock->stop(AudioClock::Clock::now());
}

void AudioPlayer::Impl::resume() {
    if (device) device->set_paused(false);
}

std::optional<double> AudioPlayer::Impl::position() {
    if (!clock) return std::nullopt;
    const std::lock_guard lock(ring_mutex);
    return clock->position(AudioClock::Clock::now());
}

void AudioPlayer::Impl::seek(double seconds) {
    if (closed) throw std::runtime_error("the sound player is already closed");
    if (!decoder) return;
    const double target = std::max(0.0, seconds);
    const auto lock = take_over_decoder();
    decoder->seek(target);
    decoded.samples.clear();
    decoded_queued = 0;
    decoder_done = false;
    {
        const std::lock_guard ring_lock(ring_mutex);
        ring->restart_at(target);
        track_ended = false;
        clock->hold_at(target);
    }
    decoder_wake.notify_one();
}

void AudioPlayer::Impl::close() {
    if (closed) return;
    closed = true;
    // Once the device is closed the callback never runs again, so nothing below races it.
    if (device) device->close();
    if (decoder_thread.joinable()) {
        {
            const auto lock = take_over_decoder();
            stopping = true;
        }
        decoder_wake.notify_all();
        decoder_thread.join();
    }
    device.reset();
    decoder.reset();
    ring.reset();
    clock.reset();
    decoded = {};
}

AudioPlayer::AudioPlayer(const std::filesystem::path& video)
    : impl(std::make_unique<Impl>(video)) {}

AudioPlayer::~AudioPlayer() = default;

void AudioPlayer::pause() {
    impl->pause();
}

void AudioPlayer::resume() {
    impl->resume();
}

std::optional<double> AudioPlayer::get_position() const {
    return impl->position();
}

void AudioPlayer::seek(double seconds) {
    impl->seek(seconds);
}

void AudioPlayer::close() {
    impl->close();
}
