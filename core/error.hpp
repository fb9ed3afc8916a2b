// Core errors: the one error value of the emulation library.
//
// A CoreError is a kind plus a small payload; its display text (to_string) is
// what the user sees after "tovrel: ".
//
//   auto err = CoreError::bitmap_length(64000, 63999);
//   to_string(err);  // "bitmap length 63999, expected 64000"
//
// Deliberately plain: copyable, no owned memory (`what` and `reason` are always
// static text).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovrel {

enum class ErrorKind : std::uint8_t {
    ZeroSize,
    WidthNotMultipleOf8,
    BitmapLength,
    AttributeLength,
    BorderLength,
    SpritePixelsLength,
    SpriteLumaLength,
    PaletteIndex,
    HistoryLength,
    NoFrame,
    UnimplementedOpcode,
    StepLimit,
    UnsupportedImage,
    Unsupported,
    Damaged,
    NotRunning,
};

struct CoreError {
    ErrorKind kind = ErrorKind::NoFrame;
    // Lengths: the required one and the one found. UnsupportedImage keeps its
    // length in `actual`.
    std::uint64_t expected = 0;
    std::uint64_t actual = 0;
    // Width (WidthNotMultipleOf8), palette index, opcode or code, by kind.
    std::uint16_t number = 0;
    std::string_view what;
    // Damaged: what is wrong, with "#" standing for `number`.
    std::string_view reason;

    static CoreError of(ErrorKind kind, std::uint64_t expected = 0, std::uint64_t actual = 0,
                        std::uint16_t number = 0, std::string_view what = {}) {
        CoreError error;
        error.kind = kind;
        error.expected = expected;
        error.actual = actual;
        error.number = number;
        error.what = what;
        return error;
    }

    static CoreError zero_size() { return of(ErrorKind::ZeroSize); }
    static CoreError width_not_multiple_of_8(std::uint16_t width) {
        return of(ErrorKind::WidthNotMultipleOf8, 0, 0, width);
    }
    static CoreError length(ErrorKind kind, std::uint64_t expected, std::uint64_t actual) {
        return of(kind, expected, actual);
    }
    static CoreError bitmap_length(std::uint64_t expected, std::uint64_t actual) {
        return length(ErrorKind::BitmapLength, expected, actual);
    }
    static CoreError attribute_length(std::uint64_t expected, std::uint64_t actual) {
        return length(ErrorKind::AttributeLength, expected, actual);
    }
    static CoreError border_length(std::uint64_t expected, std::uint64_t actual) {
        return length(ErrorKind::BorderLength, expected, actual);
    }
    static CoreError sprite_pixels_length(std::uint64_t expected, std::uint64_t actual) {
        return length(ErrorKind::SpritePixelsLength, expected, actual);
    }
    static CoreError sprite_luma_length(std::uint64_t expected, std::uint64_t actual) {
        return length(ErrorKind::SpriteLumaLength, expected, actual);
    }
    static CoreError history_length(std::uint64_t expected, std::uint64_t actual) {
        return length(ErrorKind::HistoryLength, expected, actual);
    }
    static CoreError palette_index(std::uint8_t index) {
        return of(ErrorKind::PaletteIndex, 0, 0, index);
    }
    static CoreError no_frame() { return of(ErrorKind::NoFrame); }
    static CoreError unimplemented_opcode(std::uint8_t opcode) {
        return of(ErrorKind::UnimplementedOpcode, 0, 0, opcode);
    }
    static CoreError step_limit() { return of(ErrorKind::StepLimit); }
    // `what` must be a string literal: the error keeps only a view of it.
    static CoreError unsupported_image(std::string_view what, std::uint64_t length) {
        return of(ErrorKind::UnsupportedImage, 0, length, 0, what);
    }
    static CoreError unsupported(std::string_view what, std::uint8_t code) {
        return of(ErrorKind::Unsupported, 0, 0, code, what);
    }
    // A file that says what it is but breaks its own rules: "<what>: <reason>".
    // Both must be string literals.
    static CoreError damaged(std::string_view what, std::string_view reason,
                             std::uint16_t number = 0) {
        CoreError error = of(ErrorKind::Damaged, 0, 0, number, what);
        error.reason = reason;
        return error;
    }

    // Asked of a machine that is not the one running: "no <machine> is
    // running". `machine` must be a string literal.
    static CoreError not_running(std::string_view machine) {
        return of(ErrorKind::NotRunning, 0, 0, 0, machine);
    }

    friend bool operator==(const CoreError&, const CoreError&) = default;
};

// The display text, exactly as the user sees it (no prefix, no line break).
std::string to_string(const CoreError& error);

}  // namespace tovrel
