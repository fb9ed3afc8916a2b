/*
 * Checks the OpenGL drawing by rendering small frames offscreen and comparing the pixels read back
 * with exact colours. Most tests build a one-row frame from Px values, draw it at its own size
 * with render_row and look at single pixels. They share one context and one Present, made once for
 * the suite, so sizes and textures carry over from test to test. The later tests cover refused
 * input, a missing context and drawing inside a widget, whose context is its own.
 */
#include "app/gpu.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLWidget>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "core/frame.hpp"

// The widget test brings up Qt's desktop services, whose session-bus client
// keeps a buffer to the end; that is no leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace tovrel::gpu {
namespace {

// Plain ints, so that a failed comparison prints numbers and not characters.
struct Rgb {
    int r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Lives in the namespace of Rgb, where GoogleTest finds it when it prints a failed comparison.
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

Rgb from_palette(std::uint8_t palette_id, std::uint8_t index) {
    // Wraps the index at 16, the same rule that PaletteIndexIsTakenModulo16 expects of the
    // drawing.
    const frame::Rgb c = frame::palette_for(palette_id)[index & 15];
    return Rgb{c.r, c.g, c.b};
}

// One pixel's worth of every plane.
struct Px {
    std::uint8_t index = 0;
    std::uint8_t luma = 0;
    std::uint8_t sprite = frame::NO_SPRITE;
    std::uint8_t sprite_on = 0;
    std::uint8_t sprite_luma = 0;
    std::uint8_t blend = 0;
    std::uint8_t previous = 0;
};

// A frame one pixel high.
frame::Frame row_frame(const std::vector<Px>& row, std::uint8_t palette_id) {
    frame::Frame f = frame::empty_frame(static_cast<std::uint16_t>(row.size()), 1, palette_id);
    for (std::size_t i = 0; i < row.size(); ++i) {
        f.index[i] = row[i].index;
        f.luma[i] = row[i].luma;
        f.sprite[i] = row[i].sprite;
        f.sprite_on[i] = row[i].sprite_on;
        f.sprite_luma[i] = row[i].sprite_luma;
        f.blend[i] = row[i].blend;
        f.previous[i] = row[i].previous;
    }
    return f;
}

// One offscreen GL 3.3 core context for the whole suite, like the window's.
class GpuTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Static because QApplication keeps referring to argc and argv for as long as it lives,
        // which is longer than this function runs.
        static int argc = 1;
        static char name[] = "gpu_test";
        static char* argv[] = {name, nullptr};
        // Never destroyed: tearing the platform plugin down after a software GL
        // context has lived loses a few bytes inside the driver, which the leak
        // checker of the sanitizer build would report as ours.
        if (QApplication::instance() == nullptr) {
            new QApplication(argc, argv);
        }
        context_ = std::make_unique<QOpenGLContext>();
        // The format only takes effect if it is set before create().
        context_->setFormat(surface_format());
        ASSERT_TRUE(context_->create());
        surface_ = std::make_unique<QOffscreenSurface>();
        surface_->setFormat(context_->format());
        surface_->create();
        ASSERT_TRUE(context_->makeCurrent(surface_.get()));
        // Needs the context made current just above; without one, create() fails, as the last test
        // shows.
        auto present = Present::create();
        ASSERT_TRUE(present) << present.error();
        present_ = std::make_unique<Present>(std::move(*present));
    }

    // The order matters: Present frees its GL objects while the context is current, then the
    // context is released and destroyed, and the surface goes last. The null checks cover a set-up
    // that stopped early at a failed ASSERT.
    static void TearDownTestSuite() {
        if (context_ != nullptr) {
            context_->makeCurrent(surface_.get());
        }
        present_.reset();
        if (context_ != nullptr) {
            context_->doneCurrent();
        }
        context_.reset();
        surface_.reset();
    }

    void SetUp() override {
        // A failed suite set-up does not stop the tests from running, so each one stops here and
        // does not use a null pointer.
        ASSERT_NE(present_, nullptr);
        // Repeated for each test, because one test ends with no context current and the widget
        // test brings in another.
        ASSERT_TRUE(context_->makeCurrent(surface_.get()));
    }

    // Draws into a fresh target of the given size and reads it back, top row first.
    static QImage render(const frame::Frame& f, std::uint8_t look, scale::Placement placement,
                         std::uint32_t width, std::uint32_t height) {
        QOpenGLFramebufferObject target(static_cast<int>(width), static_cast<int>(height),
                                        QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D,
                                        GL_RGBA8);
        // draw_to is told only the size and draws into whatever framebuffer is bound.
        target.bind();
        auto drawn = present_->draw_to({width, height}, f, look, placement);
        EXPECT_TRUE(drawn) << (drawn ? "" : drawn.error().message);
        // toImage turns GL's bottom-up rows over, so y = 0 is the top row.
        return target.toImage();
    }

    // The frame drawn 1:1 at the top-left corner; returns one row.
    static std::vector<Rgb> render_row(const frame::Frame& f, std::uint8_t look, int y = 0) {
        const QImage image = render(f, look, {0, 0, f.width, f.height}, f.width, f.height);
        std::vector<Rgb> row;
        for (int x = 0; x < image.width(); ++x) {
            row.push_back(at(image, x, y));
        }
        return row;
    }

    static Rgb at(const QImage& image, int x, int y) {
        const QRgb c = image.pixel(x, y);
        return Rgb{qRed(c), qGreen(c), qBlue(c)};
    }

    static inline std::unique_ptr<QOpenGLContext> context_;
    static inline std::unique_ptr<QOffscreenSurface> surface_;
    static inline std::unique_ptr<Present> present_;
};

constexpr Rgb BLACK{0, 0, 0};

TEST(Uniforms, LayoutAndPalette) {
    frame::Frame f = frame::empty_frame(384, 264, 3);
    const Uniforms u = make_uniforms(f, 2, scale::Placement{0, 30, 960, 660});
    // The palette starts at byte 32 and has sixteen colours of four 32-bit values, so 32 + 16 x 16
    // = 288 bytes.
    EXPECT_EQ(sizeof u, 288u);
    EXPECT_EQ(offsetof(Uniforms, picture_h), 24u);
    EXPECT_EQ(offsetof(Uniforms, palette), 32u);
    EXPECT_EQ(u.width, 384u);
    EXPECT_EQ(u.height, 264u);
    EXPECT_EQ(u.look, 2u);
    EXPECT_EQ(u.picture_w, 960u);
    EXPECT_EQ(u.origin_x, 0u);
    EXPECT_EQ(u.origin_y, 30u);
    EXPECT_EQ(u.picture_h, 660u);
    EXPECT_EQ(u.pad1, 0u);
    // Palette id 3: only the lowest bit counts, so the C64 palette.
    EXPECT_EQ(u.palette[2], (std::array<std::uint32_t, 4>{150, 40, 46, 255}));
    EXPECT_EQ(u.palette[15], (std::array<std::uint32_t, 4>{174, 174, 174, 255}));
}

TEST_F(GpuTest, TemporalLookMixesWithPreviousFrame) {
    const Px flicker{.index = 1, .blend = 1, .previous = 0};
    // The halves are mixed in linear light: 215 is about 0.68 of full light, half of that is 0.34,
    // and 0.34 becomes 158 again. A plain average of the stored values would give about 108.
    EXPECT_EQ(render_row(row_frame({flicker}, 0), TEMPORAL_COLOR)[0], (Rgb{0, 0, 158}));
    const Px c64{.index = 2, .blend = 1, .previous = 3};
    EXPECT_EQ(render_row(row_frame({c64}, 1), TEMPORAL_COLOR)[0], (Rgb{125, 159, 154}));
    // Other looks ignore the blend planes.
    for (std::uint8_t look : {SHARP, SOFT_EDGE}) {
        EXPECT_EQ(render_row(row_frame({flicker}, 0), look)[0], (Rgb{0, 0, 215})) << int(look);
    }
}

TEST_F(GpuTest, TemporalLookMixesWithRightNeighbour) {
    // Blend 2 takes the neighbour's current index, not its own previous.
    const auto f = row_frame({{.index = 1, .blend = 2, .previous = 5}, {.index = 0}}, 0);
    EXPECT_EQ(render_row(f, TEMPORAL_COLOR), (std::vector<Rgb>{{0, 0, 158}, BLACK}));
    // The last column is its own neighbour.
    const auto last = row_frame({{.index = 0}, {.index = 1, .blend = 2}}, 0);
    EXPECT_EQ(render_row(last, TEMPORAL_COLOR)[1], (Rgb{0, 0, 215}));
}

TEST_F(GpuTest, SoftEdgeMixesAQuarterAcrossLumaEdges) {
    const Px lit_white{.index = 7, .luma = 1};
    const Px unlit_black{.index = 0, .luma = 0};
    // The pixel left of an edge takes a quarter of its right neighbour, again in linear light:
    // three quarters of white give 189, and below, a quarter of white over black gives 115. The
    // pixel right of the edge keeps its colour.
    EXPECT_EQ(render_row(row_frame({lit_white, unlit_black}, 0), SOFT_EDGE),
              (std::vector<Rgb>{{189, 189, 189}, BLACK}));
    EXPECT_EQ(render_row(row_frame({unlit_black, unlit_black}, 0), SOFT_EDGE),
              (std::vector<Rgb>{BLACK, BLACK}));
    EXPECT_EQ(render_row(row_frame({unlit_black, lit_white}, 0), SOFT_EDGE),
              (std::vector<Rgb>{{115, 115, 115}, {215, 215, 215}}));
    // Equal luma, different colours: not mixed.
    const Px lit_red{.index = 2, .luma = 1};
    EXPECT_EQ(render_row(row_frame({lit_red, lit_white}, 0), SOFT_EDGE)[0], (Rgb{215, 0, 0}));
    // Sharp leaves the edge alone.
    EXPECT_EQ(render_row(row_frame({lit_white, unlit_black}, 0), SHARP)[0], (Rgb{215, 215, 215}));
}

TEST_F(GpuTest, SoftEdgeOnC64FramesFollowsPictureLuma) {
    // Border 6 (luma 0), picture 0 0 5 0 0 0 0 0, border 6.
    const std::vector<std::uint8_t> border{6, 6, 6};
    const std::vector<std::uint8_t> picture{0, 0, 5, 0, 0, 0, 0, 0};
    // The picture's 8 pixels and a border of one on each side make rows of 10. The three border
    // values belong to the three lines, and row 1 is the picture line, so picture pixel 2 is found
    // at row[3].
    auto f = frame::frame_from_indexes(8, 1, 1, border, picture, 1);
    ASSERT_TRUE(f);
    const std::vector<Rgb> row = render_row(*f, SOFT_EDGE, 1);
    ASSERT_EQ(row.size(), 10u);
    EXPECT_EQ(row[0], from_palette(1, 6));  // border next to black picture: both unlit
    EXPECT_EQ(row[1], BLACK);
    EXPECT_NE(row[2], BLACK);               // black before green: softened
    EXPECT_NE(row[3], from_palette(1, 5));  // green before black: softened
    EXPECT_EQ(row[4], BLACK);
    EXPECT_EQ(row[8], BLACK);  // black picture pixel next to the border: both unlit
    EXPECT_EQ(row[9], from_palette(1, 6));
    EXPECT_EQ(render_row(*f, SOFT_EDGE, 0), std::vector<Rgb>(10, from_palette(1, 6)));
}

TEST_F(GpuTest, SpritesCoverTheBaseInEveryLook) {
    // The base would be mixed with black in the temporal look; pure green in all three looks shows
    // that the sprite is neither mixed nor tinted.
    const Px flickering_under_sprite{
        .index = 1, .luma = 1, .sprite = 4, .sprite_on = 1, .blend = 1, .previous = 0};
    for (std::uint8_t look : {SHARP, SOFT_EDGE, TEMPORAL_COLOR}) {
        EXPECT_EQ(render_row(row_frame({flickering_under_sprite}, 0), look)[0], (Rgb{0, 215, 0}))
            << int(look);
    }
    // sprite_on decides, not the sprite value.
    const Px off{.index = 2, .sprite = 4, .sprite_on = 0};
    EXPECT_EQ(render_row(row_frame({off}, 0), SHARP)[0], (Rgb{215, 0, 0}));
}

TEST_F(GpuTest, SoftEdgeComparesSpriteLuma) {
    const Px unlit_black{.index = 0, .luma = 0};
    // Base lit, but the sprite over it is unlit: no edge with an unlit neighbour.
    const Px unlit_sprite{.index = 7, .luma = 1, .sprite = 2, .sprite_on = 1, .sprite_luma = 0};
    // Judged by the base's luma this would be an edge and the red would be darkened; the sprite's
    // luma of 0 matches the neighbour, so it stays pure.
    EXPECT_EQ(render_row(row_frame({unlit_sprite, unlit_black}, 0), SOFT_EDGE)[0],
              (Rgb{215, 0, 0}));
    // Base unlit, the sprite lit: an edge.
    const Px lit_sprite{.index = 0, .luma = 0, .sprite = 7, .sprite_on = 1, .sprite_luma = 1};
    EXPECT_EQ(render_row(row_frame({lit_sprite, unlit_black}, 0), SOFT_EDGE)[0],
              (Rgb{189, 189, 189}));
    // The neighbour's colour is its sprite's colour.
    const Px lit_white{.index = 7, .luma = 1};
    const Px red_sprite_unlit{.index = 0, .sprite = 2, .sprite_on = 1, .sprite_luma = 0};
    // Three quarters of white and a quarter of red: red is 215 in both and stays, while green and
    // blue fall to 189.
    EXPECT_EQ(render_row(row_frame({lit_white, red_sprite_unlit}, 0), SOFT_EDGE)[0],
              (Rgb{215, 189, 189}));
}

TEST_F(GpuTest, PaletteIndexIsTakenModulo16) {
    // 17, 18 and 31 stand for 1, 2 and 15, one each for the base, sprite and previous planes.
    const auto f = row_frame({{.index = 17},
                              {.index = 0, .sprite = 18, .sprite_on = 1},
                              {.index = 0, .blend = 1, .previous = 31}},
                             0);
    EXPECT_EQ(render_row(f, SHARP)[0], (Rgb{0, 0, 215}));
    EXPECT_EQ(render_row(f, SHARP)[1], (Rgb{215, 0, 0}));
    // Black mixed with previous 31 (white, 15): half of white in linear light.
    const auto white = row_frame({{.index = 0, .blend = 1, .previous = 15}}, 0);
    EXPECT_EQ(render_row(f, TEMPORAL_COLOR)[2], render_row(white, TEMPORAL_COLOR)[0]);
}

TEST_F(GpuTest, UnknownLookDrawsLikeSharp) {
    // Has both a luma edge and a blend, so falling back to either of the other looks would change
    // the first pixel.
    const auto f = row_frame({{.index = 7, .luma = 1, .blend = 1, .previous = 0}, {.index = 0}}, 0);
    for (std::uint8_t look : {3, 200}) {
        EXPECT_EQ(render_row(f, look), render_row(f, SHARP)) << int(look);
    }
}

TEST_F(GpuTest, ExactDoublingOfASpectrumSizedFrame) {
    frame::Frame f = frame::empty_frame(288, 224, 1);
    for (std::size_t p = 0; p < f.index.size(); ++p) {
        const std::size_t x = p % 288;
        const std::size_t y = p / 288;
        // Neighbours differ both across and down, so a picture shifted by a single pixel in either
        // direction is caught.
        f.index[p] = static_cast<std::uint8_t>((x + 3 * y) % 16);
    }
    const QImage image = render(f, SHARP, {0, 0, 576, 448}, 576, 448);
    // Counted and checked once, so that a broken picture does not print up to 258048 failures.
    int wrong = 0;
    for (int y = 0; y < 448; ++y) {
        for (int x = 0; x < 576; ++x) {
            // The division has to come before the multiplication: y / 2 drops the odd line, then
            // times 288 gives the start of the source row.
            const std::uint8_t index = f.index[static_cast<std::size_t>(y / 2 * 288 + x / 2)];
            wrong += at(image, x, y) == from_palette(1, index) ? 0 : 1;
        }
    }
    EXPECT_EQ(wrong, 0);
    // The top right and bottom left corners are named separately: 287 % 16 = 15 and 669 % 16 = 13.
    EXPECT_EQ(at(image, 575, 0), from_palette(1, 287 % 16));
    EXPECT_EQ(at(image, 0, 447), from_palette(1, (3 * 223) % 16));
}

TEST_F(GpuTest, BlackOutsideThePlacementInEveryLook) {
    frame::Frame f = frame::empty_frame(2, 2, 1);
    std::fill(f.index.begin(), f.index.end(), 1);
    std::fill(f.luma.begin(), f.luma.end(), 1);
    for (std::uint8_t look : {SHARP, SOFT_EDGE, TEMPORAL_COLOR}) {
        // Covers columns 3 to 6 and rows 1 to 4. The margins of one row above and three below
        // would show up a picture placed from the bottom.
        const QImage image = render(f, look, {3, 1, 4, 4}, 10, 8);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 10; ++x) {
                const bool inside = x >= 3 && x < 7 && y >= 1 && y < 5;
                EXPECT_EQ(at(image, x, y), inside ? (Rgb{255, 255, 255}) : BLACK)
                    << int(look) << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(GpuTest, ZeroPlacementSizeBehavesLikeOne) {
    frame::Frame f = frame::empty_frame(2, 2, 1);
    std::fill(f.index.begin(), f.index.end(), 1);
    // A width and height of 0 still light exactly one pixel, the one at the origin (1, 1).
    const QImage image = render(f, SHARP, {1, 1, 0, 0}, 4, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(at(image, x, y), x == 1 && y == 1 ? (Rgb{255, 255, 255}) : BLACK)
                << x << "," << y;
        }
    }
}

TEST_F(GpuTest, FrameSizeChangesBetweenDraws) {
    const auto wide = row_frame({{.index = 1}, {.index = 2}, {.index = 3}}, 1);
    const auto narrow = row_frame({{.index = 4}, {.index = 5}}, 1);
    // The sizes go 2, 3 and 2 pixels through the same Present, so planes kept at an old size would
    // show wrong colours after growing or after shrinking.
    EXPECT_EQ(render_row(narrow, SHARP),
              (std::vector<Rgb>{from_palette(1, 4), from_palette(1, 5)}));
    EXPECT_EQ(render_row(wide, SHARP)[2], from_palette(1, 3));
    EXPECT_EQ(render_row(narrow, SHARP)[1], from_palette(1, 5));
}

TEST_F(GpuTest, ClearSurfaceIsOpaqueBlack) {
    QOpenGLFramebufferObject target(3, 2, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D,
                                    GL_RGBA8);
    target.bind();
    // Fills the target with white first, so that the clear has something to remove.
    ASSERT_TRUE(present_->draw_to({3, 2}, row_frame({{.index = 1}}, 1), SHARP, {0, 0, 3, 2}));
    ASSERT_TRUE(present_->clear_surface());
    const QImage image = target.toImage();
    EXPECT_EQ(at(image, 1, 1), BLACK);
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 255);
}

TEST_F(GpuTest, RefusesMalformedFramesAndMissingContext) {
    {
        // The enclosing block destroys the target while the context is still current, before
        // doneCurrent below.
        frame::Frame f = frame::empty_frame(2, 1, 0);
        // One entry short in a plane that the sharp look does not show, yet the frame must be
        // refused: the lengths are checked whatever the look.
        f.previous.pop_back();
        QOpenGLFramebufferObject target(2, 1);
        target.bind();
        auto drawn = present_->draw_to({2, 1}, f, SHARP, {0, 0, 2, 1});
        ASSERT_FALSE(drawn);
        EXPECT_EQ(drawn.error().message, "frame plane length 1, expected 2");
    }
    // Left this way at the end of the test; SetUp makes the context current again for the next
    // one.
    context_->doneCurrent();
    auto drawn = present_->draw_to({2, 1}, frame::empty_frame(2, 1, 0), SHARP, {0, 0, 2, 1});
    ASSERT_FALSE(drawn);
    EXPECT_EQ(drawn.error().message, "surface lost");
    EXPECT_EQ(present_->clear_surface().error().message, "surface lost");
}

// The window's way: a widget's own context and framebuffer, drawn in paintGL.
class PictureWidget : public QOpenGLWidget {
  public:
    frame::Frame frame = frame::empty_frame(0, 0, 0);
    // Holds the latest failure, since initializeGL and paintGL have no way to return one.
    std::optional<GpuError> error;

    // GL objects can only be deleted with their context current.
    ~PictureWidget() override {
        makeCurrent();
        present_.reset();
        doneCurrent();
    }

  protected:
    void initializeGL() override {
        // Qt calls this with the widget's context current, which Present::create needs and the
        // constructor could not offer.
        auto created = Present::create();
        if (created) {
            present_.emplace(std::move(*created));
        } else {
            error = created.error();
        }
    }
    void paintGL() override {
        // Creation failed and error already holds the reason.
        if (!present_) {
            return;
        }
        // width() and height() are in logical pixels while the framebuffer is in device pixels: at
        // a ratio of 2, a 40 x 20 widget has a target of 80 x 40.
        const auto ratio = devicePixelRatio();
        const Target target{static_cast<std::uint32_t>(width() * ratio),
                            static_cast<std::uint32_t>(height() * ratio)};
        auto drawn = present_->draw_to(
            target, frame, SHARP,
            scale::aspect_fit(frame.width, frame.height, target.width, target.height));
        if (!drawn) {
            error = drawn.error();
        }
    }

  private:
    // Empty until initializeGL, because the context does not exist before then.
    std::optional<Present> present_;
};

TEST_F(GpuTest, DrawsIntoAWidgetTopRowFirst) {
    PictureWidget widget;
    widget.setFormat(surface_format());
    // The same 2:1 shape as the 4 x 2 frame, so that the first and last rows checked below belong
    // to the picture and not to a black margin.
    widget.resize(40, 20);
    // Top row red, bottom row blue, on the C64 palette.
    widget.frame = frame::empty_frame(4, 2, 1);
    std::fill(widget.frame.index.begin(), widget.frame.index.begin() + 4, 2);
    std::fill(widget.frame.index.begin() + 4, widget.frame.index.end(), 6);
    widget.show();
    const QImage image = widget.grabFramebuffer();
    EXPECT_FALSE(widget.error) << widget.error->message;
    ASSERT_EQ(image.width(), 40);
    ASSERT_EQ(image.height(), 20);
    EXPECT_EQ(at(image, 20, 0), from_palette(1, 2));
    EXPECT_EQ(at(image, 20, 19), from_palette(1, 6));
}

// Uses no fixture, so nothing makes a context current here, and the GpuTest suite releases its own
// when it ends.
TEST(Present, CreateNeedsACurrentContext) {
    auto present = Present::create();
    ASSERT_FALSE(present);
    EXPECT_EQ(present.error().message, "no current OpenGL context");
    EXPECT_EQ(to_string(present.error()), "no current OpenGL context");
}

}  // namespace
}  // namespace tovrel::gpu
