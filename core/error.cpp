/*
 * Turns a CoreError into its display text by switching on the kind, each case reading just the
 * payload fields that its kind uses. Length mismatches share one wording, and codes are shown as
 * two hex digits.
 */
#include "core/error.hpp"

#include <cstdio>

namespace tovrel {
namespace {

// The mask keeps the result at four characters, so it fits the buffer with its terminator even
// though the error's number has 16 bits.
std::string hex_byte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value & 0xFFu);
    return text;
}

std::string length_text(std::string_view word, const CoreError& error) {
    return std::string(word) + " length " + std::to_string(error.actual) + ", expected " +
           std::to_string(error.expected);
}

}  // namespace

std::string to_string(const CoreError& error) {
    switch (error.kind) {
    case ErrorKind::ZeroSize: return "frame width and height must be non-zero";
    case ErrorKind::WidthNotMultipleOf8:
        return "width " + std::to_string(error.number) + " is not a multiple of 8";
    case ErrorKind::BitmapLength: return length_text("bitmap", error);
    case ErrorKind::AttributeLength: return length_text("attribute", error);
    case ErrorKind::BorderLength: return length_text("border", error);
    case ErrorKind::SpritePixelsLength: return length_text("sprite pixels", error);
    case ErrorKind::SpriteLumaLength: return length_text("sprite luma", error);
    case ErrorKind::PaletteIndex:
        return "palette index " + std::to_string(error.number) + " is above 15";
    case ErrorKind::HistoryLength: return length_text("history", error);
    case ErrorKind::NoFrame: return "session has no frame";
    case ErrorKind::UnimplementedOpcode: return "unimplemented opcode " + hex_byte(error.number);
    case ErrorKind::StepLimit: return "z80 exceeded the frame step limit";
    case ErrorKind::UnsupportedImage:
        return std::string(error.what) + " length " + std::to_string(error.actual) +
               " is not a supported image";
    case ErrorKind::Unsupported:
        return std::string(error.what) + " " + hex_byte(error.number) + " is not supported";
    case ErrorKind::NotRunning: return "no " + std::string(error.what) + " is running";
    case ErrorKind::Damaged: {
        std::string reason(error.reason);
        // Just the first '#' becomes the number, in an owned copy since the reason is a view:
        // "block # is short" with 3 reads "block 3 is short". A reason without the mark stays
        // unchanged.
        if (const auto mark = reason.find('#'); mark != std::string::npos) {
            reason.replace(mark, 1, std::to_string(error.number));
        }
        return std::string(error.what) + ": " + reason;
    }
    }
    // Reached only by a kind outside the enumerators. With no default case, compilers can warn
    // when a new kind lacks its text.
    return {};
}

}  // namespace tovrel
