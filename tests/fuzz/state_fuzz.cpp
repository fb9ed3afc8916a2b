// State files: a good file of each machine, changed where the input says and
// sealed with a good digest again, so that the fields inside are reached, not
// just the digest's check; then loaded. Input: the first byte's bit 0 picks
// the C64, bit 1 takes the rest as a whole file instead; otherwise each four
// bytes after it are an offset (three bytes, low first, modulo the file's
// length) and the byte to put there. A refused file leaves the session as
// it was; an accepted one runs a frame.
#include <cstring>
#include <vector>

#include "core/digest.hpp"
#include "core/state.hpp"
#include "core/state_file.hpp"
#include "tests/fuzz/fuzz.hpp"

namespace {

using namespace tovrel;
using Bytes = std::vector<std::uint8_t>;

session::Session running_spectrum() {
    session::Session session = session::Session::create(false);
    Bytes rom(16384, 0x00);  // NOPs, interrupts on: the frame runs through it
    rom[0] = 0xFB;
    if (!session.load_rom(rom, false)) {
        fuzz::broken();
    }
    for (int i = 0; i < 3; ++i) {
        (void)session.on_display_tick();
    }
    return session;
}

session::Session running_c64() {
    session::Session session = session::Session::create(false);
    const Bytes kernal(c64::board::KERNAL_SIZE, 0xEA);
    const Bytes basic(c64::board::BASIC_SIZE, 0x00);
    const Bytes chargen(c64::board::CHARGEN_SIZE, 0x55);
    if (!session.load_c64_roms(kernal, basic, chargen)) {
        fuzz::broken();
    }
    for (int i = 0; i < 2; ++i) {
        (void)session.on_display_tick();
    }
    return session;
}

constexpr std::size_t DIGEST_SIZE = sizeof(std::uint64_t);

void seal(Bytes& file) {
    if (file.size() < DIGEST_SIZE) {
        return;
    }
    const std::uint64_t sum = digest::of(std::span(file).first(file.size() - DIGEST_SIZE));
    std::memcpy(file.data() + file.size() - DIGEST_SIZE, &sum, DIGEST_SIZE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const session::Session spectrum = running_spectrum();
    static const session::Session c64 = running_c64();
    static const Bytes spectrum_file = state::to_file(spectrum);
    static const Bytes c64_file = state::to_file(c64);
    if (size == 0) {
        return 0;
    }
    const bool is_c64 = (data[0] & 1) != 0;
    session::Session session = is_c64 ? c64 : spectrum;
    Bytes file;
    if ((data[0] & 2) != 0) {
        file.assign(data + 1, data + size);
    } else {
        file = is_c64 ? c64_file : spectrum_file;
        const std::size_t body = file.size() - DIGEST_SIZE;
        for (std::size_t i = 1; i + 4 <= size; i += 4) {
            const std::size_t at = (data[i] | (data[i + 1] << 8) | (data[i + 2] << 16)) % body;
            file[at] = data[i + 3];
        }
        seal(file);
    }
    const state::Record before = state::capture(session);
    if (!state::load_file(session, file)) {
        if (state::capture(session).bytes != before.bytes) {
            fuzz::broken();  // a refused file changes nothing
        }
        return 0;
    }
    (void)session.on_display_tick();
    return 0;
}
