/*
 * Pins down the exact wording of each listed error and what makes two errors equal. One test walks
 * a table of errors and their texts; the other compares pairs built from the same or different
 * kinds and values.
 */
#include "core/error.hpp"

#include <gtest/gtest.h>

namespace tovrel {
namespace {

TEST(CoreError, DisplayTexts) {
    // The length errors take the expected size first and the actual one second, but their text
    // names the actual one first: bitmap_length(64000, 63999) reads "length 63999, expected
    // 64000". Opcodes print as two lowercase hex digits, so 0x02 keeps its leading zero.
    const std::pair<CoreError, const char*> cases[] = {
        {CoreError::zero_size(), "frame width and height must be non-zero"},
        {CoreError::width_not_multiple_of_8(321), "width 321 is not a multiple of 8"},
        {CoreError::bitmap_length(64000, 63999), "bitmap length 63999, expected 64000"},
        {CoreError::attribute_length(768, 0), "attribute length 0, expected 768"},
        {CoreError::border_length(224, 225), "border length 225, expected 224"},
        {CoreError::sprite_pixels_length(8, 7), "sprite pixels length 7, expected 8"},
        {CoreError::sprite_luma_length(8, 9), "sprite luma length 9, expected 8"},
        {CoreError::palette_index(16), "palette index 16 is above 15"},
        {CoreError::history_length(64512, 1), "history length 1, expected 64512"},
        {CoreError::no_frame(), "session has no frame"},
        {CoreError::unimplemented_opcode(0x02), "unimplemented opcode 0x02"},
        {CoreError::unimplemented_opcode(0xFF), "unimplemented opcode 0xff"},
        {CoreError::step_limit(), "z80 exceeded the frame step limit"},
        {CoreError::unsupported_image("rom", 4000), "rom length 4000 is not a supported image"},
        {CoreError::unsupported_image("prg", 2), "prg length 2 is not a supported image"},
        {CoreError::unsupported("prg", 0x00), "prg 0x00 is not supported"},
        {CoreError::not_running("C64"), "no C64 is running"},
        {CoreError::unsupported("tzx", 0x24), "tzx 0x24 is not supported"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(to_string(error), text);
    }
}

TEST(CoreError, EqualityComparesContent) {
    // A separate string object, so equality has to rest on the characters and not on a shared
    // pointer.
    std::string word = "rom";
    EXPECT_EQ(CoreError::unsupported_image(word, 5), CoreError::unsupported_image("rom", 5));
    EXPECT_NE(CoreError::unsupported_image("rom", 5), CoreError::unsupported_image("rom", 6));
    // Same numbers, different kind: the kind must count too.
    EXPECT_NE(CoreError::bitmap_length(1, 2), CoreError::border_length(1, 2));
}

}  // namespace
}  // namespace tovrel
