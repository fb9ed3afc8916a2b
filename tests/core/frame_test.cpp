/*
 * Checks how a frame is built, either from plain palette indexes or from one-bit cells with ink
 * and paper and sprites on top. Both builders put the picture inside a border and return a frame
 * or the first error found, so the error tables fix the order of the checks. The base picture and
 * the sprites go to separate planes of one size, addressed as y × width + x with the border
 * included. Most pictures are a single row of 8 pixels, so that whole planes can be written out by
 * hand.
 */
#include "core/frame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrel::frame {
namespace {

using Planes = std::vector<std::uint8_t>;

// An 8 × 1 picture from one bitmap byte, without border.
Content one_cell(std::uint8_t bits, Attribute attribute, std::uint8_t flash_phase = 0) {
    // The values are positional, so reordering the members of Content would change their meaning.
    // One border line is given even without a border, as the count is height + 2 × border size =
    // 1.
    return Content{{bits}, {attribute}, {0}, {}, 8, 1, 0, flash_phase, 0};
}

// Turns success into a text as well, so one table can hold cases that fail and cases that pass.
std::string error_of(const std::expected<Frame, CoreError>& result) {
    return result ? std::string("no error") : to_string(result.error());
}

TEST(EmptyFrame, HoldsTheNewFrameValues) {
    const Frame frame = empty_frame(3, 2, 1);
    EXPECT_EQ(frame.width, 3);
    EXPECT_EQ(frame.height, 2);
    EXPECT_EQ(frame.palette_id, 1);
    for (const Planes* zero : {&frame.index, &frame.luma, &frame.sprite_on, &frame.sprite_luma,
                               &frame.blend, &frame.previous}) {
        EXPECT_EQ(*zero, Planes(6, 0));
    }
    // Unlike the other planes this one can't start at 0, which is a real colour; 255 marks a pixel
    // without a sprite.
    EXPECT_EQ(frame.sprite, Planes(6, 255));
}

TEST(EmptyFrame, ZeroWidthGivesEmptyPlanes) {
    const Frame frame = empty_frame(0, 5, 0);
    EXPECT_EQ(frame.width, 0);
    EXPECT_EQ(frame.height, 5);
    EXPECT_TRUE(frame.index.empty());
    EXPECT_TRUE(frame.sprite.empty());
    EXPECT_TRUE(frame.previous.empty());
}

TEST(FrameFromIndexes, PlacesPictureInsideBorder) {
    const Planes border{2, 3, 4};
    const Planes picture{0, 0, 5, 0, 0, 0, 0, 0};
    const auto frame = frame_from_indexes(8, 1, 1, border, picture, 1);
    ASSERT_TRUE(frame) << error_of(frame);
    EXPECT_EQ(frame->width, 10);
    EXPECT_EQ(frame->height, 3);
    EXPECT_EQ(frame->palette_id, 1);
    Planes index(10, 2);
    const Planes middle{3, 0, 0, 5, 0, 0, 0, 0, 0, 3};
    index.insert(index.end(), middle.begin(), middle.end());
    index.insert(index.end(), 10, 4);
    EXPECT_EQ(frame->index, index);
    Planes luma(30, 0);
    // The 5 is at picture column 2, so with the border it lands at 1 × 10 + 1 + 2 = 13. Luma marks
    // the non-zero pixels of the picture; the border stays 0 whatever its colour.
    luma[13] = 1;
    EXPECT_EQ(frame->luma, luma);
    EXPECT_EQ(frame->previous, frame->index);
    EXPECT_EQ(frame->sprite, Planes(30, 255));
    EXPECT_EQ(frame->sprite_on, Planes(30, 0));
    EXPECT_EQ(frame->blend, Planes(30, 0));
}

// Size comes first, then width, picture length, picture values, border length and border values.
// Several cases break two rules at once, and the message shows which is tested first. Among
// several bad values the first is reported, here 16 and not 17.
TEST(FrameFromIndexes, ChecksInOrder) {
    struct Case {
        std::uint16_t width, height, border;
        Planes border_lines, indexes;
        const char* message;
    };
    const Planes sixteen_wrong{0, 16, 17};
    const std::vector<Case> cases{
        {0, 1, 0, {0}, {}, "frame width and height must be non-zero"},
        {8, 0, 0, {}, {}, "frame width and height must be non-zero"},
        {12, 1, 0, {0}, Planes(12, 0), "width 12 is not a multiple of 8"},
        {8, 1, 0, {0}, Planes(7, 0), "bitmap length 7, expected 8"},
        // A bad index is reported before a wrong border length.
        {8, 1, 0, {0, 0}, {0, 0, 0, 16, 0, 0, 0, 17}, "palette index 16 is above 15"},
        {8, 1, 1, {0, 0}, Planes(8, 0), "border length 2, expected 3"},
        {8, 1, 1, sixteen_wrong, Planes(8, 0), "palette index 16 is above 15"},
        // The border count wraps in 16 bits: 1 + 2 × 32768 = 1.
        {8, 1, 32768, {0}, Planes(8, 0), "no error"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            error_of(frame_from_indexes(c.width, c.height, c.border, c.border_lines, c.indexes, 0)),
            c.message)
            << c.message;
    }
}

TEST(Compose, DecodesBitmapWithBrightInkAndPaper) {
    // The attribute's values are bright, flash, ink and paper. Bright adds 8, so the set bit gives
    // 2 + 8 = 10 and the clear ones 7 + 8 = 15.
    const auto frame = compose(one_cell(0x80, Attribute{1, 0, 2, 7}));
    ASSERT_TRUE(frame) << error_of(frame);
    EXPECT_EQ(frame->index, (Planes{10, 15, 15, 15, 15, 15, 15, 15}));
    EXPECT_EQ(frame->luma, (Planes{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(frame->previous, frame->index);
}

// The colours swap only when both the cell's flash bit and the phase are set. Luma follows the
// bitmap bit alone, so a shape keeps its luma while its colours alternate.
TEST(Compose, FlashPhaseSwapsInkAndPaperButNotLuma) {
    const auto flashing = compose(one_cell(0x80, Attribute{1, 1, 2, 7}, 1));
    ASSERT_TRUE(flashing) << error_of(flashing);
    EXPECT_EQ(flashing->index, (Planes{15, 10, 10, 10, 10, 10, 10, 10}));
    EXPECT_EQ(flashing->luma, (Planes{1, 0, 0, 0, 0, 0, 0, 0}));
    // Flash off in the phase, or not a flashing cell: no swap.
    EXPECT_EQ(compose(one_cell(0x80, Attribute{1, 1, 2, 7}, 0))->index[0], 10);
    EXPECT_EQ(compose(one_cell(0x80, Attribute{1, 0, 2, 7}, 1))->index[0], 10);
}

TEST(Compose, SpectrumSizedScreenWithBorder) {
    Content content;
    content.width = 256;
    content.height = 192;
    content.border_size = 16;
    content.bitmap.assign(6144, 0);
    // Rows lie one after another here, 32 bytes each, and not interleaved as in Spectrum memory;
    // byte 32 starts row 1.
    content.bitmap[32] = 0x01;  // row 1, last pixel of the first cell
    // One attribute for each bitmap byte, 32 × 192 = 6144, so a cell's colours may differ from row
    // to row.
    content.attributes.assign(6144, Attribute{0, 0, 4, 1});
    content.border_lines.assign(224, 6);
    const auto frame = compose(content);
    ASSERT_TRUE(frame) << error_of(frame);
    EXPECT_EQ(frame->width, 288);
    EXPECT_EQ(frame->height, 224);
    EXPECT_EQ(frame->index[0], 6);
    // Picture row 1 is frame row 17. Column 15 is the last of the left border, and 16 + 256 = 272
    // is the first of the right one.
    EXPECT_EQ(frame->index[17 * 288 + 15], 6);
    EXPECT_EQ(frame->luma[17 * 288 + 15], 0);
    EXPECT_EQ(frame->index[17 * 288 + 16 + 7], 4);
    EXPECT_EQ(frame->luma[17 * 288 + 16 + 7], 1);
    EXPECT_EQ(frame->index[17 * 288 + 16 + 6], 1);
    EXPECT_EQ(frame->index[17 * 288 + 16 + 256], 6);
}

// The order is size, width, bitmap, attribute and border lengths, border values, sprite lengths
// and last sprite pixel values. Unlike with plain indexes, a wrong border length is reported
// before any bad colour.
TEST(Compose, ChecksInOrder) {
    const Sprite good{{1}, {1}, 0, 0, 1, 1};
    struct Case {
        Content content;
        const char* message;
    };
    Content base = one_cell(0, Attribute{});
    // Each case changes its own copy of `base`, so no change reaches the next case.
    auto with = [&](auto change) {
        Content c = base;
        change(c);
        return c;
    };
    const std::vector<Case> cases{
        {with([](Content& c) { c.height = 0; }), "frame width and height must be non-zero"},
        {with([](Content& c) { c.width = 12; }), "width 12 is not a multiple of 8"},
        {with([](Content& c) {
             c.bitmap = {};
             c.attributes = {};
         }),
         "bitmap length 0, expected 1"},
        {with([](Content& c) {
             c.attributes = {};
             c.border_lines = {};
         }),
         "attribute length 0, expected 1"},
        {with([](Content& c) {
             c.border_lines = {16, 0};
         }),
         "border length 2, expected 1"},
        {with([&](Content& c) {
             // The sprite's planes are empty and would fail too, which shows that border values
             // are checked before sprites.
             c.border_lines = {16};
             c.sprites = {Sprite{{}, {}, 0, 0, 1, 1}};
         }),
         "palette index 16 is above 15"},
        {with([&](Content& c) {
             c.sprites = {good, Sprite{{1, 2}, {}, 0, 0, 1, 1}};
         }),
         "sprite pixels length 2, expected 1"},
        {with([&](Content& c) {
             c.sprites = {Sprite{{1}, {1, 1}, 0, 0, 1, 1}};
         }),
         "sprite luma length 2, expected 1"},
        // Lengths of every sprite come before any sprite's pixel values.
        {with([&](Content& c) {
             c.sprites = {Sprite{{200}, {0}, 0, 0, 1, 1}, Sprite{{1}, {}, 0, 0, 1, 1}};
         }),
         "sprite luma length 0, expected 1"},
        // Rows below the frame still fail on a bad value.
        {with([&](Content& c) {
             c.sprites = {good, Sprite{{200}, {0}, 0, 50, 1, 1}};
         }),
         "palette index 200 is above 15"},
        {with([&](Content& c) {
             // 255 passes as a transparent pixel, so the error names the 16 after it.
             c.sprites = {Sprite{{255, 16}, {0, 0}, 0, 0, 2, 1}};
         }),
         "palette index 16 is above 15"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of(compose(c.content)), c.message) << c.message;
    }
}

// A 4 × 1 sprite at x = -2 on an 8 × 1 picture.
Content sprite_scene(std::uint16_t border_size) {
    Content content{{0}, {Attribute{}}, Planes(1u + 2u * border_size, 0), {}, 8, 1, border_size, 0,
                    0};
    // The position counts from the picture's corner, not the frame's. At x = -2 the first two
    // pixels are cut off without a border, but fall in columns 14 and 15 of a 16-pixel one.
    content.sprites.push_back(Sprite{{1, 2, 3, 4}, {1, 0, 1, 0}, -2, 0, 4, 1});
    return content;
}

TEST(Compose, SpriteClippedAtFrameEdge) {
    const auto frame = compose(sprite_scene(0));
    ASSERT_TRUE(frame) << error_of(frame);
    // Clipping has to skip the same two pixels in the colours and in the luma, or the remaining 3
    // and 4 would get the luma of 1 and 2.
    EXPECT_EQ(frame->sprite, (Planes{3, 4, 255, 255, 255, 255, 255, 255}));
    EXPECT_EQ(frame->sprite_on, (Planes{1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(frame->sprite_luma, (Planes{1, 0, 0, 0, 0, 0, 0, 0}));
    // Sprites never touch the base picture.
    EXPECT_EQ(frame->index, Planes(8, 0));
    EXPECT_EQ(frame->previous, Planes(8, 0));
}

TEST(Compose, SpriteDrawsIntoBorder) {
    const auto frame = compose(sprite_scene(16));
    ASSERT_TRUE(frame) << error_of(frame);
    // The frame is 8 + 2 × 16 = 40 wide, and its row 16 is the picture's only row.
    const std::size_t row = 16 * 40;
    EXPECT_EQ(frame->sprite[row + 14], 1);
    EXPECT_EQ(frame->sprite[row + 15], 2);
    EXPECT_EQ(frame->sprite[row + 16], 3);
    EXPECT_EQ(frame->sprite[row + 17], 4);
    EXPECT_EQ(frame->sprite[row + 13], 255);
    EXPECT_EQ(frame->sprite_luma[row + 14], 1);
}

TEST(Compose, LaterSpriteCoversEarlierExceptWhereTransparent) {
    Content content = one_cell(0, Attribute{});
    // The second sprite starts at column 1, so its transparent middle falls on column 2 and leaves
    // the first sprite's 5 and luma 1 there. Its drawn pixels replace the luma too, even with 0:
    // column 1 goes from 1 to 0.
    content.sprites = {Sprite{{5, 5, 5}, {1, 1, 1}, 0, 0, 3, 1},
                       Sprite{{9, 255, 9}, {0, 0, 0}, 1, 0, 3, 1}};
    const auto frame = compose(content);
    ASSERT_TRUE(frame) << error_of(frame);
    EXPECT_EQ(frame->sprite, (Planes{5, 9, 5, 9, 255, 255, 255, 255}));
    EXPECT_EQ(frame->sprite_luma, (Planes{1, 0, 1, 0, 0, 0, 0, 0}));
}

TEST(Compose, SpriteBelowFrameDrawsNothing) {
    Content content = one_cell(0, Attribute{});
    // On a frame of one row, y = 1 is just below and y = -1 just above; both are accepted and
    // skipped without an error.
    content.sprites = {Sprite{{7}, {1}, 0, 1, 1, 1}, Sprite{{7}, {1}, 0, -1, 1, 1}};
    const auto frame = compose(content);
    ASSERT_TRUE(frame) << error_of(frame);
    EXPECT_EQ(frame->sprite_on, Planes(8, 0));
}

TEST(Palettes, SelectedByLowestBit) {
    // Addresses are compared, so the function has to return a reference to the shared table and
    // not a copy.
    EXPECT_EQ(&palette_for(0), &SPECTRUM_PALETTE);
    EXPECT_EQ(&palette_for(3), &C64_PALETTE);
    EXPECT_EQ(&palette_for(2), &SPECTRUM_PALETTE);
    EXPECT_EQ(SPECTRUM_PALETTE[7], (Rgb{215, 215, 215}));
    EXPECT_EQ(SPECTRUM_PALETTE[8], (Rgb{0, 0, 0}));
    EXPECT_EQ(SPECTRUM_PALETTE[9], (Rgb{0, 0, 255}));
    EXPECT_EQ(C64_PALETTE[6], (Rgb{39, 36, 196}));
    EXPECT_EQ(C64_PALETTE[15], (Rgb{174, 174, 174}));
}

// Cropping takes the same rows and columns from every plane that has pixels.
TEST(Cropped, TrimsEachSideOfEveryPlane) {
    Frame frame = empty_frame(6, 5, 1);
    for (std::size_t i = 0; i < frame.index.size(); ++i) {
        // Each pixel holds its own position, so the result shows where it came from: the first one
        // kept is row 1, column 1, 1 × 6 + 1 = 7. The values of `previous` are offset by 100 to
        // tell the planes apart.
        frame.index[i] = static_cast<std::uint8_t>(i);
        frame.previous[i] = static_cast<std::uint8_t>(100 + i);
    }
    frame.blend.clear();  // an empty plane stays empty
    const Frame trimmed = cropped(frame, 1);
    EXPECT_EQ(trimmed.width, 4);
    EXPECT_EQ(trimmed.height, 3);
    EXPECT_EQ(trimmed.palette_id, 1);
    EXPECT_EQ(trimmed.index, (Bytes{7, 8, 9, 10, 13, 14, 15, 16, 19, 20, 21, 22}));
    EXPECT_EQ(trimmed.previous[0], 107);
    EXPECT_EQ(trimmed.sprite, Bytes(12, NO_SPRITE));
    EXPECT_TRUE(trimmed.blend.empty());
    EXPECT_EQ(cropped(frame, 0), frame);
    // Taking 3 from both sides of 6 columns leaves none, and 5 rows would go below zero, so the
    // frame comes back whole.
    EXPECT_EQ(cropped(frame, 3), frame);  // nothing would be left
}

}  // namespace
}  // namespace tovrel::frame
