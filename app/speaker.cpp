/*
 * Carries mono samples from the emulation to SDL's audio thread through one ring buffer behind one
 * lock. Speaker::push scales and queues them and trims the excess; Callback::run takes the same
 * lock and fills the stream in the device's sample format, repeating the last value when the ring
 * runs dry. The callback record has to outlive the device that points at it, so opening creates it
 * first and closing releases it last.
 */
#include "app/speaker.hpp"

#include <SDL.h>
#include <alsa/asoundlib.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

namespace tovrel {

// Capacity starts at 1 and only doubles, so it stays a power of two and `& (size - 1)` can stand
// in for a modulo.
void Pending::push_back(float sample) {
    if (count == ring.size()) {
        // Growing unrolls the ring: with capacity 4 and head 3, slots 3, 0, 1, 2 move to 0 to 3,
        // and the new sample lands in slot 4.
        std::vector<float> grown(ring.size() * 2);
        for (std::size_t i = 0; i < count; ++i) {
            grown[i] = ring[(head + i) & (ring.size() - 1)];
        }
        ring = std::move(grown);
        head = 0;
    }
    ring[(head + count) & (ring.size() - 1)] = sample;
    ++count;
}

// Needs a non-empty queue, as count is unsigned and would wrap below zero; both callers check the
// size first.
void Pending::pop_front() {
    head = (head + 1) & (ring.size() - 1);
    --count;
}

namespace speaker {
namespace {

// The value of the next output frame, consuming a sample once playback has started.
float next_value(Pending& pending) {
    // Until 4096 samples are queued, about 85 ms, the front is repeated without being taken, so
    // the reserve builds up.
    if (!pending.started && pending.size() < PRIME_SAMPLES) {
        if (pending.size() > 0) {
            pending.last_sample = pending.front();
        }
        return pending.last_sample;
    }
    // Stays set through an underrun, so later samples play at once without waiting for a new
    // reserve.
    pending.started = true;
    if (pending.size() > 0) {
        pending.last_sample = pending.front();
        pending.pop_front();
    }
    return pending.last_sample;
}

template <class Sample, class Convert>
void fill(Sample* out, std::size_t length, Pending& pending, unsigned channels, Convert convert) {
    channels = channels == 0 ? 1 : channels;
    for (std::size_t frame = 0; frame < length; frame += channels) {
        ++pending.frames_out;
        const Sample value = convert(next_value(pending));
        // Every channel of a frame gets the same sample; the second bound keeps a partial last
        // frame inside the buffer.
        for (std::size_t k = frame; k < frame + channels && k < length; ++k) {
            out[k] = value;
        }
    }
}

std::int16_t to_i16(float value) {
    const float scaled = std::trunc(value * 32767.0f);
    // Written as a negation so that NaN also lands here; casting it, or a value outside the range,
    // to an integer is undefined.
    if (!(scaled >= -32768.0f)) {
        return -32768;
    }
    if (scaled > 32767.0f) {
        return 32767;
    }
    return static_cast<std::int16_t>(scaled);
}

void silent_alsa(const char*, int, const char*, int, const char*, ...) {}

void silent_sdl(void*, int, SDL_LogPriority, const char*) {}

}  // namespace

void fill_f32(float* out, std::size_t length, Pending& pending, unsigned channels) {
    fill(out, length, pending, channels, [](float value) { return value; });
}

void fill_i16(std::int16_t* out, std::size_t length, Pending& pending, unsigned channels) {
    fill(out, length, pending, channels, to_i16);
}

}  // namespace speaker

// Kept on the heap because SDL holds its raw address, which must not change when the Speaker
// moves.
struct Speaker::Callback {
    std::shared_ptr<SharedPending> pending;
    unsigned channels = 1;
    bool as_float = true;

    static void run(void* self, Uint8* stream, int bytes) {
        auto& callback = *static_cast<Callback*>(self);
        std::lock_guard guard(callback.pending->lock);
        if (callback.as_float) {
            speaker::fill_f32(reinterpret_cast<float*>(stream),
                              static_cast<std::size_t>(bytes) / sizeof(float),
                              callback.pending->pending, callback.channels);
        } else {
            speaker::fill_i16(reinterpret_cast<std::int16_t*>(stream),
                              static_cast<std::size_t>(bytes) / sizeof(std::int16_t),
                              callback.pending->pending, callback.channels);
        }
    }
};

Speaker Speaker::silent() {
    return Speaker();
}

Speaker Speaker::open() {
    Speaker speaker;
    // ALSA and SDL print their own complaints to standard error unless told otherwise.
    snd_lib_error_set_handler(speaker::silent_alsa);
    SDL_LogSetOutputFunction(speaker::silent_sdl, nullptr);
    // SDL would otherwise catch SIGINT and SIGTERM and turn them into quit events
    // that nobody reads, leaving the program deaf to both.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        speaker.trouble = "audio device unavailable";
        return speaker;
    }
    // The machines' own rate: SDL converts to whatever rate the device runs at,
    // so a 44.1 kHz device plays at pitch and the queue drains as fast as it fills.
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(speaker::SAMPLE_RATE);
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 0;
    auto callback = std::make_unique<Callback>();
    callback->pending = speaker.pending;
    want.callback = Callback::run;
    want.userdata = callback.get();
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                            SDL_AUDIO_ALLOW_FORMAT_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE |
                                SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device == 0) {
        speaker.trouble = "audio device unavailable";
        return speaker;
    }
    if (have.format != AUDIO_F32SYS && have.format != AUDIO_S16SYS) {
        SDL_CloseAudioDevice(device);
        speaker.trouble = "audio device unavailable";
        return speaker;
    }
    // SDL opens devices paused, so the record can be completed here before the first callback
    // reads it.
    callback->as_float = have.format == AUDIO_F32SYS;
    callback->channels = have.channels == 0 ? 1 : have.channels;
    speaker.callback = std::move(callback);
    speaker.device = device;
    SDL_PauseAudioDevice(device, 0);
    return speaker;
}

void Speaker::push(std::span<const float> samples) {
    if (device != 0 && !lost_reported && SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED) {
        // The device went away; the emulation carries on silently.
        lost_reported = true;
        trouble = "audio device lost";
    }
    std::lock_guard guard(pending->lock);
    Pending& queue = pending->pending;
    for (const float sample : samples) {
        // Gain is applied on queueing, so a volume change is heard only after the samples already
        // waiting.
        queue.push_back(sample * gain);
    }
    // Caps the delay at one second: 47,500 waiting plus 960 new drops the oldest 460.
    while (queue.size() > speaker::MAX_QUEUED) {
        queue.pop_front();
    }
}

void Speaker::close() {
    if (device != 0) {
        SDL_CloseAudioDevice(device);  // waits for a running callback to finish
        device = 0;
    }
    callback.reset();
}

// Leaves the other with device 0, so its destructor closes nothing.
Speaker::Speaker(Speaker&& other) noexcept
    : gain(other.gain),
      pending(std::move(other.pending)),
      device(std::exchange(other.device, 0)),
      callback(std::move(other.callback)),
      lost_reported(other.lost_reported),
      trouble(std::move(other.trouble)) {}

Speaker& Speaker::operator=(Speaker&& other) noexcept {
    if (this != &other) {
        // The old device must stop before its callback record is replaced below.
        close();
        pending = std::move(other.pending);
        device = std::exchange(other.device, 0);
        callback = std::move(other.callback);
        lost_reported = other.lost_reported;
        trouble = std::move(other.trouble);
        gain = other.gain;
    }
    return *this;
}

Speaker::~Speaker() {
    close();
}

}  // namespace tovrel
