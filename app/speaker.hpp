// Speaker: plays the emulated sound on the default output device.
//
// The machine makes mono float samples at 48 kHz in bursts of about 960 per
// display tick; the audio thread asks for them through a callback. The two
// meet in Pending, one queue behind one lock: playback waits until
// PRIME_SAMPLES are queued, an underrun holds the last value, and more than
// MAX_QUEUED samples drop the oldest.
//
//   Speaker speaker = Speaker::open();   // never fails; silent without a device
//   speaker.push(machine.samples);       // main thread, after every tick
//
// The stream runs at 48 kHz whatever the device's rate: SDL converts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrel {
namespace speaker {

inline constexpr unsigned SAMPLE_RATE = 48000;  // samples per second, both machines
inline constexpr std::size_t PRIME_SAMPLES = 4096;
inline constexpr std::size_t MAX_QUEUED = 48000;

}  // namespace speaker

// Samples not yet played, oldest first. Always used under SharedPending::lock.
struct Pending {
    std::size_t size() const { return count; }
    void push_back(float sample);
    float front() const { return ring[head]; }
    void pop_front();

    float last_sample = 0.0f;
    bool started = false;
    std::uint64_t frames_out = 0;  // output frames the callbacks have filled

  private:
    // A ring buffer whose capacity is a power of two; it grows on push only, so
    // the audio thread never allocates.
    std::vector<float> ring = std::vector<float>(1);
    std::size_t head = 0;
    std::size_t count = 0;
};

struct SharedPending {
    std::mutex lock;
    Pending pending;
};

namespace speaker {

// The data callbacks: `length` counts interleaved samples; the caller holds the lock.
void fill_f32(float* out, std::size_t length, Pending& pending, unsigned channels);
void fill_i16(std::int16_t* out, std::size_t length, Pending& pending, unsigned channels);

}  // namespace speaker

class Speaker {
  public:
    // Opens the default output device; returns a silent speaker when there is
    // none, with "audio device unavailable" to take as its trouble.
    static Speaker open();
    // A speaker without a stream (tests, or no audio wanted).
    static Speaker silent();

    // Queues the samples, each times `gain`.
    void push(std::span<const float> samples);
    bool has_stream() const { return device != 0; }
    // What went wrong with the device since last taken, for the window to
    // tell: "audio device unavailable" (open) or "audio device lost" (push).
    std::optional<std::string> take_trouble() { return std::exchange(trouble, std::nullopt); }

    float gain = 1.0f;  // the volume, 0 (muted) to 1

    Speaker(Speaker&& other) noexcept;
    Speaker& operator=(Speaker&& other) noexcept;
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;
    ~Speaker();

    std::shared_ptr<SharedPending> pending = std::make_shared<SharedPending>();

  private:
    Speaker() = default;
    void close();

    struct Callback;
    std::uint32_t device = 0;  // SDL audio device id, 0 = no stream
    std::unique_ptr<Callback> callback;
    bool lost_reported = false;
    std::optional<std::string> trouble;
};

}  // namespace tovrel
