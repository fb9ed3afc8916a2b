// State flags: where the records a state copies whole keep their bools.
//
// A bool holds 0 or 1 and nothing else; a state file is outside input, so
// the reader looks at each flag's byte before anything reads the flag, and a
// record with any other byte there is damaged (state_io's `plain` and
// `list`). Each record with flags lists their offsets here, those of the
// records inside it included; a record not listed has none.
//
//   static_assert(flags::Of<z80::Z80>::at.size() == 6);
#pragma once

#include <array>
#include <cstddef>

#include "core/c64/cia.hpp"
#include "core/c64/vic.hpp"
#include "core/spectrum/io.hpp"
#include "core/spectrum/motor.hpp"
#include "core/spectrum/tape.hpp"
#include "core/z80/z80.hpp"

namespace tovrel::state::flags {

template <class T>
struct Of {
    static constexpr std::array<std::size_t, 0> at{};
};

template <>
struct Of<bool> {
    static constexpr std::array<std::size_t, 1> at{0};
};

// The offsets of `inner`'s flags `base` bytes in, then those of `more`.
template <std::size_t N, std::size_t... M>
constexpr auto join(std::size_t base, const std::array<std::size_t, N>& inner,
                    const std::array<std::size_t, M>&... more) {
    std::array<std::size_t, (N + ... + M)> all{};
    std::size_t n = 0;
    for (const std::size_t at : inner) {
        all[n++] = base + at;
    }
    (([&] {
         for (const std::size_t at : more) {
             all[n++] = at;
         }
     }()),
     ...);
    return all;
}

template <class... T>
constexpr std::array<std::size_t, sizeof...(T)> fields(T... offsets) {
    return {static_cast<std::size_t>(offsets)...};
}

template <>
struct Of<z80::Z80> {
    using Z = z80::Z80;
    static constexpr auto at =
        fields(offsetof(Z, iff1), offsetof(Z, iff2), offsetof(Z, halted), offsetof(Z, ei_pending),
               offsetof(Z, taken), offsetof(Z, copied_iff2));
};

template <>
struct Of<spectrum::ay::Ay> {
    using A = spectrum::ay::Ay;
    static constexpr auto at = fields(
        offsetof(A, tone_out), offsetof(A, tone_out) + 1, offsetof(A, tone_out) + 2,
        offsetof(A, envelope_holding), offsetof(A, envelope_rising), offsetof(A, shape_attack),
        offsetof(A, shape_continue), offsetof(A, shape_alternate), offsetof(A, shape_hold));
};

template <>
struct Of<spectrum::io::Ports> {
    using P = spectrum::io::Ports;
    static constexpr auto at = join(offsetof(P, ay), Of<spectrum::ay::Ay>::at,
                                    fields(offsetof(P, has_128), offsetof(P, paging_locked),
                                           offsetof(P, ear_active), offsetof(P, issue_2)));
};

template <>
struct Of<spectrum::motor::Watch> {
    using W = spectrum::motor::Watch;
    static constexpr auto sites = fields(offsetof(spectrum::motor::Sites, overflow));
    static constexpr auto place = fields(offsetof(spectrum::motor::Place, paused));
    static constexpr auto at =
        join(offsetof(W, sites), sites, join(offsetof(W, frame_start), place),
             join(offsetof(W, spell_start), place), join(offsetof(W, stopped_at), sites),
             fields(offsetof(W, edge_seen), offsetof(W, loader_called), offsetof(W, trial)));
};

template <>
struct Of<spectrum::tape::Edge> {
    static constexpr auto at = fields(offsetof(spectrum::tape::Edge, stop));
};

template <>
struct Of<c64::cia::Cia> {
    using C = c64::cia::Cia;
    static constexpr auto timer =
        fields(offsetof(c64::cia::Timer, toggle), offsetof(c64::cia::Timer, pulse));
    static constexpr auto at = join(
        offsetof(C, a), timer, join(offsetof(C, b), timer),
        fields(offsetof(C, sdr_waiting), offsetof(C, clock_latched), offsetof(C, clock_stopped),
               offsetof(C, model), offsetof(C, cnt), offsetof(C, irq)));
};

template <>
struct Of<c64::vic::Beam> {
    using B = c64::vic::Beam;
    static constexpr auto at = fields(offsetof(B, display_state), offsetof(B, den_seen),
                                      offsetof(B, main_border), offsetof(B, vertical_border));
};

// Whether every flag of a T whose bytes are `bytes` holds 0 or 1.
template <class T>
bool hold(const unsigned char* bytes) {
    for (const std::size_t at : Of<T>::at) {
        if (bytes[at] > 1) {
            return false;
        }
    }
    return true;
}

}  // namespace tovrel::state::flags
