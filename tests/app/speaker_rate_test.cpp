// The speaker on a device that runs at 44.1 kHz still plays 48000 samples a
// second. ALSA's "null" device takes any rate and plays as fast as it is fed; this
// executable stands between SDL and ALSA to pin the device's rate and to count
// the frames the device receives, so the check counts samples, never time.
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/speaker.hpp"

// SDL's audio start brings up a session-bus client that keeps a buffer to the
// end; that is no leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace {

constexpr unsigned DEVICE_RATE = 44100;
std::atomic<unsigned> forced_rate{0};
std::atomic<std::uint64_t> device_frames{0};

template <class Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// A device that offers only DEVICE_RATE, as many do at 44.1 kHz.
extern "C" int snd_pcm_hw_params_set_rate_near(snd_pcm_t* pcm, snd_pcm_hw_params_t* params,
                                               unsigned* rate, int* direction) {
    static const auto real =
        next<int (*)(snd_pcm_t*, snd_pcm_hw_params_t*, unsigned*, int*)>(__func__);
    if (const unsigned forced = forced_rate.load(); forced != 0) {
        *rate = forced;
    }
    return real(pcm, params, rate, direction);
}

extern "C" snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t* pcm, const void* buffer,
                                            snd_pcm_uframes_t frames) {
    static const auto real =
        next<snd_pcm_sframes_t (*)(snd_pcm_t*, const void*, snd_pcm_uframes_t)>(__func__);
    const snd_pcm_sframes_t written = real(pcm, buffer, frames);
    if (written > 0) {
        device_frames += static_cast<std::uint64_t>(written);
    }
    return written;
}

namespace tovrel::speaker {
namespace {

TEST(SpeakerRate, ADeviceAtAnotherRateStillTakes48000SamplesASecond) {
    ::setenv("SDL_AUDIODRIVER", "alsa", 1);
    ::setenv("AUDIODEV", "null", 1);
    forced_rate = DEVICE_RATE;
    Speaker speaker = Speaker::open();
    ASSERT_TRUE(speaker.has_stream());
    SharedPending& shared = *speaker.pending;
    // (frames the callbacks filled, frames the device took), read together.
    const auto reading = [&] {
        std::lock_guard guard(shared.lock);
        return std::pair<std::uint64_t, std::uint64_t>(shared.pending.frames_out, device_frames);
    };
    // The null device plays as fast as it is fed; the deadline only guards a hang.
    const auto wait_for = [](std::uint64_t frames) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (device_frames < frames && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return device_frames >= frames;
    };
    // After the first second SDL's buffers are full; the next hundred seconds of
    // the device's time count.
    ASSERT_TRUE(wait_for(DEVICE_RATE));
    const auto [filled0, taken0] = reading();
    ASSERT_TRUE(wait_for(taken0 + 100 * DEVICE_RATE));
    const auto [filled1, taken1] = reading();
    const double per_second = double(filled1 - filled0) * DEVICE_RATE / double(taken1 - taken0);
    EXPECT_NEAR(per_second, double(SAMPLE_RATE), SAMPLE_RATE * 0.005);
}

}  // namespace
}  // namespace tovrel::speaker
