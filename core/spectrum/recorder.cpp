#include "core/spectrum/recorder.hpp"

#include <algorithm>

#include "core/spectrum/pzx.hpp"

namespace tovrel::spectrum::tape {
namespace {

bool is_pilot(std::uint32_t pulse) {
    return pulse >= PILOT_MIN && pulse <= PILOT_MAX;
}

// Where the block's pilot tone starts: at once when the first pulse is one;
// otherwise (a key click, noise, a long high level came first) at the first
// PILOT_RUN pulses of pilot length in a row. Without such a run, the block
// starts at the beginning.
std::size_t pilot_start(const std::vector<std::uint32_t>& p) {
    if (!p.empty() && is_pilot(p[0])) {
        return 0;  // a short pilot is no less a pilot, and data may hold such runs
    }
    std::size_t run = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        run = is_pilot(p[i]) ? run + 1 : 0;
        if (run == PILOT_RUN) {
            return i + 1 - run;
        }
    }
    return 0;
}

// The bytes of one saved block: pilot skipped, sync pulses passed, then one
// bit per pulse pair measured by its first pulse; a cut-off last byte is lost.
std::vector<std::uint8_t> decode_pulses(const std::vector<std::uint32_t>& p) {
    const std::size_t n = p.size();
    std::size_t g = pilot_start(p);
    while (g < n && is_pilot(p[g])) {
        ++g;
    }
    if (g < n && p[g] <= SYNC_MAX) {
        ++g;
        if (g < n && p[g] < BIT_ONE_MIN) {
            ++g;
        }
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t byte = 0;
    unsigned bits = 0;
    for (; g + 1 < n && p[g] <= DATA_PULSE_MAX; g += 2) {
        byte = static_cast<std::uint8_t>(byte << 1 | (p[g] >= BIT_ONE_MIN ? 1 : 0));
        if (++bits == 8) {
            bytes.push_back(byte);
            byte = 0;
            bits = 0;
        }
    }
    return bytes;
}

void put_u16(std::vector<std::uint8_t>& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
}

}  // namespace

void Recorder::advance(std::uint32_t tstates, std::uint8_t mic) {
    if (mic != level) {
        if (run != 0) {
            pulses.push_back(run);
        }
        run = tstates;
        level = mic;
        return;
    }
    if (run == 0) {
        return;  // idle: the silence before a block is not timed
    }
    const std::uint32_t before = run;
    run += tstates;
    // 0.1 s without an edge ends the block at either level: a click that
    // leaves MIC high is not the start of a block that never ends.
    if (run < BLOCK_END_SILENCE) {
        return;
    }
    if (before < BLOCK_END_SILENCE) {
        pulses.push_back(before);
    }
    run = 0;
    auto bytes = decode_pulses(pulses);
    pulses.clear();
    if (!bytes.empty()) {
        blocks.push_back(std::move(bytes));
        finished = true;
    }
}

bool Recorder::fits_tap() const {
    return std::ranges::all_of(blocks, [](const auto& block) { return block.size() <= 0xFFFF; });
}

std::optional<std::vector<std::uint8_t>> Recorder::tap_bytes() const {
    if (blocks.empty() || !fits_tap()) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    for (const auto& block : blocks) {
        put_u16(out, block.size());
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> Recorder::pzx_bytes() const {
    if (blocks.empty()) {
        return std::nullopt;
    }
    return pzx::write(blocks);
}

std::optional<std::vector<std::uint8_t>> Recorder::tzx_bytes() const {
    if (blocks.empty()) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out(TZX_SIGNATURE.begin(), TZX_SIGNATURE.end());
    out.insert(out.end(), {0x1A, 1, 20});
    for (const auto& block : blocks) {
        if (block.size() <= 0xFFFF) {
            out.push_back(0x10);
            put_u16(out, TAP_PAUSE_MS);
            put_u16(out, block.size());
        } else {
            // Too long for a standard block's length: the turbo block with the
            // ROM's own timings, whose length has 24 bits, says the same.
            out.push_back(0x11);
            for (const std::size_t value :
                 {std::size_t{PILOT_PULSE}, std::size_t{SYNC1_PULSE}, std::size_t{SYNC2_PULSE},
                  std::size_t{ZERO_PULSE}, std::size_t{ONE_PULSE},
                  std::size_t{pilot_pulses(block)}}) {
                put_u16(out, value);
            }
            out.push_back(8);  // every bit of the last byte
            put_u16(out, TAP_PAUSE_MS);
            put_u16(out, block.size());
            out.push_back(static_cast<std::uint8_t>(block.size() >> 16));
        }
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

}  // namespace tovrel::spectrum::tape
