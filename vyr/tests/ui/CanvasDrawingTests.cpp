// The canvas's render pass, drawn for real (Direct3D 11 through Mesa) and
// read back: the primitives' colours (sRGB in, linear blending, sRGB
// targets), the drawing order, scissor clipping, overlays, text through the
// caches, colour animations and key repeat, which the pass drives.

#include "vyr/tests/ui/RecordingWidget.h"
#include "vyr/tests/support/UiTestSupport.h"

#include "vyr/graphics/Font.h"
#include "vyr/graphics/TextStyle.h"
#include "vyr/ui/TextCaches.h"
#include "vyr/ui/Text.h"

#include <algorithm>
#include <cmath>

using namespace core::literals;

namespace vyr::ui::test
{
    namespace canvas_drawing_tests
    {
    namespace
    {
        namespace Key = input::Key;

        // A widget that draws what the test gives it.
        class Painter : public Widget
        {
        public:
            explicit Painter(core::Function<void(Canvas&, Painter&)> paint) : paint(std::move(paint)) {}
            void Draw() override
            {
                // Draw takes no arguments, so the function gets the canvas to draw on and the
                // painter itself, whose position and size it may ask for.
                if (paint)
                    paint(*m_canvas, *this);
            }
            // Kept with the widget and run again in each pass, so whatever it captures by
            // reference must outlive the last render.
            core::Function<void(Canvas&, Painter&)> paint;
        };

        // The parent takes the painter over; the returned pointer is borrowed and ends with the
        // widget. Position and size are set once it is in the tree.
        Painter* AddPainter(Widget* parent, Float2 position, Float2 size, core::Function<void(Canvas&, Painter&)> paint)
        {
            Painter* painter = parent->Add(core::MakePtr<Painter>(std::move(paint)));
            painter->SetPosition(position);
            painter->SetSize(size);
            return painter;
        }

        // gtest builds a new fixture for each test, so canvas, caches and events start fresh,
        // while the device and the shader programs are shared by the whole run.
        struct Drawing : ::testing::Test
        {
            // Before the canvas: its widgets write here until they are deleted.
            Events events;
            // Declared before the canvas, which is given its address. Members are destroyed in
            // reverse order, so the theme outlives the canvas.
            Theme theme = FullTheme();
            Canvas canvas{&Device(), nullptr, &theme};
        };

        // The standard sRGB encoding, for working out expected bytes: linear 0.5 becomes about
        // 0.735, which Byte turns into 188.
        float LinearToSRGB(float c) { return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f; }
        // Clamps before scaling and rounds to the nearest step: 0.25 * 255 = 63.75 gives 64.
        int Byte(float c) { return int(std::lround(std::clamp(c, 0.0f, 1.0f) * 255)); }

        TEST_F(Drawing, FilledRectanglesKeepTheirSRGBColour)
        {
            // Covers x 2 to 5 and y 2 to 4, so (5, 4) is the last pixel inside, and (6, 2) and (2,
            // 5) are the first ones beyond the right and bottom edges.
            AddPainter(&canvas, {2, 2}, {4, 3}, [](Canvas& c, Painter& p) {
                c.FillRect(Colour{0.5f, 0.25f, 1, 1}, p.GetAbsolutePosition(), p.GetAbsoluteSize());
            });
            const Pixels pixels = RenderCanvas(canvas, 8, 8);
            // 0.5 and 0.25 come back as 128 and 64: the colour is decoded to linear for blending
            // and encoded again by the target. Near's tolerance takes up the rounding on the way.
            EXPECT_TRUE(Near(pixels.Rgba(2, 2), {128, 64, 255, 255}));
            EXPECT_TRUE(Near(pixels.Rgba(5, 4), {128, 64, 255, 255}));
            EXPECT_EQ(pixels.Rgba(6, 2), (std::vector<int>{0, 0, 0, 0}));
            EXPECT_EQ(pixels.Rgba(2, 5), (std::vector<int>{0, 0, 0, 0}));
            EXPECT_EQ(pixels.Rgba(1, 1), (std::vector<int>{0, 0, 0, 0}));
            EXPECT_EQ(canvas.GetFrameCount(), 1u);
        }

        TEST_F(Drawing, BlendingHappensInLinearLight)
        {
            AddPainter(&canvas, {0, 0}, {4, 4}, [](Canvas& c, Painter& p) {
                // Half red over white is (1, 0.5, 0.5) in linear light, stored as 255, 188, 188.
                // Blending the encoded bytes would give 128 instead of 188.
                c.FillRect(Colour{1, 0, 0, 0.5f}, p.GetAbsolutePosition(), p.GetAbsoluteSize());
            });
            const float white[4] = {1, 1, 1, 1};
            const Pixels pixels = RenderCanvas(canvas, 4, 4, 0, white);
            // Red over white at half: linear green 0.5; alpha is the source's.
            EXPECT_TRUE(Near(pixels.Rgba(1, 1), {255, Byte(LinearToSRGB(0.5f)), Byte(LinearToSRGB(0.5f)), 128}));
        }

        TEST_F(Drawing, OutlinesLeaveTheInsideAlone)
        {
            AddPainter(&canvas, {1, 1}, {8, 6}, [](Canvas& c, Painter& p) {
                // The first argument holds band sizes: 2 for the left and right bands, 1 for the
                // top and bottom ones. The frame spans x 1 to 8 and y 1 to 6, which leaves x 3 to
                // 6 and y 2 to 5 empty.
                c.FrameRect({2, 1}, Colour{0, 1, 0, 1}, p.GetAbsolutePosition(), p.GetAbsoluteSize());
            });
            const Pixels pixels = RenderCanvas(canvas, 10, 8);
            // Compared exactly, since 0 and 1 survive the sRGB round trip without rounding.
            const std::vector<int> green{0, 255, 0, 255}, none{0, 0, 0, 0};
            EXPECT_EQ(pixels.Rgba(1, 1), green);  // corner
            EXPECT_EQ(pixels.Rgba(5, 1), green);  // top band, one high
            EXPECT_EQ(pixels.Rgba(5, 2), none);   // inside
            EXPECT_EQ(pixels.Rgba(2, 3), green);  // left band, two wide
            EXPECT_EQ(pixels.Rgba(3, 3), none);
            EXPECT_EQ(pixels.Rgba(7, 3), green);  // right band
            EXPECT_EQ(pixels.Rgba(6, 3), none);
            EXPECT_EQ(pixels.Rgba(5, 6), green);  // bottom band
            EXPECT_EQ(pixels.Rgba(5, 7), none);   // outside
        }

        TEST_F(Drawing, ImagesInStraightAndPremultipliedAlphaWithTint)
        {
            // Linear texels: red at half alpha, stored straight.
            const core::Ptr<g3d::ITexture> texture =
                MakeTexture(1, 1, {255, 0, 0, 128}, g3d::ColourSpace::Linear);
            // The painter is only 2 x 2, yet the images reach x = 5: a widget's size does not clip
            // what it draws.
            AddPainter(&canvas, {0, 0}, {2, 2}, [&](Canvas& c, Painter&) {
                // The flag says that the texel's alpha is straight. This and the next image use
                // the same texel and tint, so a difference between them comes from the flag alone.
                c.DrawImage(texture.Get(), {0, 0}, {2, 2}, true, Colour{1, 1, 1, 1});
                c.DrawImage(texture.Get(), {2, 0}, {2, 2}, false, Colour{1, 1, 1, 1});
                c.DrawImage(texture.Get(), {4, 0}, {2, 2}, true, Colour{1, 1, 1, 0.5f});
            });
            const Pixels pixels = RenderCanvas(canvas, 6, 2);
            // About 0.502, so straight alpha gives linear red 0.502, stored as 188. With the
            // tint's alpha of 0.5 it is 0.251, stored as 137, and the alpha falls from 128 to 64.
            const float a = 128 / 255.0f;
            // Straight: red times alpha. Premultiplied: the texel's red as it is.
            EXPECT_TRUE(Near(pixels.Rgba(0, 0), {Byte(LinearToSRGB(a)), 0, 0, 128}));
            EXPECT_TRUE(Near(pixels.Rgba(2, 0), {255, 0, 0, 128}));
            EXPECT_TRUE(Near(pixels.Rgba(4, 0), {Byte(LinearToSRGB(a * 0.5f)), 0, 0, 64}));
        }

        TEST_F(Drawing, BackgroundColourFillsTheCanvas)
        {
            // The canvas has no children and RenderCanvas clears to transparent black, so the blue
            // in both corners can only come from the canvas itself.
            canvas.SetBackgroundColour(Colour{0, 0, 1, 1});
            const Pixels pixels = RenderCanvas(canvas, 4, 4);
            EXPECT_EQ(pixels.Rgba(0, 0), (std::vector<int>{0, 0, 255, 255}));
            EXPECT_EQ(pixels.Rgba(3, 3), (std::vector<int>{0, 0, 255, 255}));
        }

        TEST_F(Drawing, BreadthFirstOrderHiddenSubtreesAndOverlaysLast)
        {
            RecordingWidget* a = canvas.Add(Recording("a", &events));
            RecordingWidget* b = canvas.Add(Recording("b", &events));
            a->Add(Recording("a1", &events));
            RecordingWidget* hidden = b->Add(Recording("hidden", &events));
            hidden->Add(Recording("under hidden", &events));
            hidden->Hide();
            // A child of a, and so on the same level as a1, but marking it as an overlay moves it
            // with its whole subtree behind b1.
            RecordingWidget* overlay = a->Add(Recording("overlay", &events));
            overlay->SetOverlay(true);
            overlay->Add(Recording("o1", &events))->Add(Recording("o2", &events));
            b->Add(Recording("b1", &events));
            // Drops what the set-up recorded, so that the list holds the render pass alone.
            events.clear();
            RenderCanvas(canvas, 4, 4);
            Events draws;
            for (const std::string& e : events)
            {
                // Keeps the names in front of ":Draw", five characters long: "a1:Draw" becomes
                // "a1". The size check comes first so that the subtraction cannot wrap around.
                if (e.size() > 5 && e.compare(e.size() - 5, 5, ":Draw") == 0)
                    draws.push_back(e.substr(0, e.size() - 5));
            }
            // First level a, b, then their children a1, b1, with hidden and the widget below it
            // left out. The overlay's subtree follows, again level by level.
            EXPECT_EQ(draws, (Events{"a", "b", "a1", "b1", "overlay", "o1", "o2"}));
        }

        // The frame digest stays while a pass draws the same and moves with any change of what
        // it draws: a colour, a place, a scissor, the canvas's size, a new text.
        TEST_F(Drawing, TheFrameDigestFollowsWhatThePassDraws)
        {
            // The painter reads this by reference, so changing a field changes the next pass
            // without touching the widget tree.
            struct State
            {
                float alpha = 1;
                float x = 1;
                uint32_t scissorWidth = 8;
                const char* text = "a";
            } state;
            AddPainter(&canvas, {0, 0}, {8, 8}, [&state](Canvas& c, Painter&) {
                c.PushScissor(ScissorRect{0, 0, state.scissorWidth, 8});
                c.FillRect(Colour{0.5f, 0.25f, 1, state.alpha}, {state.x, 1}, {4, 3});
                c.DrawText(core::StringView(state.text), nullptr, 9, graphics::TextStyle(), {0, 4}, {8, 4},
                           {0, 0});
                c.PopScissor();
            });
            RenderCanvas(canvas, 8, 8);
            const uint64_t first = canvas.GetFrameDigest();
            RenderCanvas(canvas, 8, 8);
            EXPECT_EQ(canvas.GetFrameDigest(), first) << "the same pass again";

            const struct
            {
                const char* what;
                // Lambdas without captures convert to plain function pointers, so each case can
                // carry its own change.
                void (*change)(State&);
                // The last case leaves the state alone and renders nine pixels wide instead of
                // eight, so its digest can move through the canvas's size only.
                unsigned width;
            } cases[] = {
                {"a colour", [](State& s) { s.alpha = 0.5f; }, 8},
                {"a place", [](State& s) { s.x = 2; }, 8},
                {"a scissor", [](State& s) { s.scissorWidth = 7; }, 8},
                {"a new text", [](State& s) { s.text = "b"; }, 8},
                {"the canvas's size", [](State&) {}, 9},
            };
            for (const auto& c : cases)
            {
                SCOPED_TRACE(c.what);
                // Back to the first state (a text evicted meanwhile is made again, and a new
                // texture counts as a change, so the digest is taken once the state has settled).
                state = State();
                RenderCanvas(canvas, 8, 8);
                RenderCanvas(canvas, 8, 8);
                const uint64_t settled = canvas.GetFrameDigest();
                RenderCanvas(canvas, 8, 8);
                // An assertion that ends the test: if the digest moved by itself, the inequality
                // below would prove nothing.
                ASSERT_EQ(canvas.GetFrameDigest(), settled);
                c.change(state);
                RenderCanvas(canvas, c.width, 8);
                EXPECT_NE(canvas.GetFrameDigest(), settled);
            }
        }

        // A pass that changes a little of the one before (a caret that shows or hides, a box that
        // moves) is told where the two may differ, and its deferred draws put into that part alone,
        // over the earlier picture, give the picture the whole pass draws.
        TEST_F(Drawing, APassDrawnOnlyWhereItChangedGivesTheWholePassesPicture)
        {
            // One picture is described by two values, so a case is just a pair of states, one
            // before and one after the change.
            struct State
            {
                bool caret = true;
                float boxX = 20;
            } state;
            const Colour background{0.84f, 0.88f, 0.92f, 1};
            AddPainter(&canvas, {0, 0}, {48, 24}, [&](Canvas& c, Painter&) {
                c.FillRect(Colour{1, 1, 1, 1}, {2, 2}, {44, 20});
                // Half transparent and crossed by the caret at y 8 to 11. Hiding the caret there
                // takes more than one fill: the white and this band have to be drawn again in
                // order.
                c.FillRect(Colour{0, 0.5f, 0, 0.5f}, {0, 8}, {48, 4});
                if (state.caret)
                    c.FillRect(Colour{0, 0, 0, 1}, {6, 4}, {1, 12});
                c.FillRect(Colour{0, 0, 1, 1}, {state.boxX, 14}, {6, 6});
            });
            // Render now collects the draws, and FlushDraws puts them into the command list, whole
            // or limited to a part.
            canvas.SetDeferredDrawing(true);
            canvas.SetSize(Float2{48, 24});
            const float viewport[4] = {0, 0, 48, 24};
            // One target for all passes, unlike RenderCanvas, which makes a new one each time: a
            // partial pass needs the earlier picture underneath.
            const core::Ptr<g3d::ITexture> target = MakeTarget(48, 24);
            // A pass into the target: whole over the background, or only the part given.
            const auto pass = [&](const ScissorRect* part) {
                Device().Render([&](g3d::IRenderContext* context) {
                    core::Ptr<g3d::ICommandList> list(context->CreateCommandList());
                    g3d::ITexture* targets[1] = {target.Get()};
                    list->SetRenderTargets(targets, 1, nullptr);
                    list->SetViewport(viewport, 0, 1);
                    // The clear takes linear values while FlushDraws is given the sRGB colour as
                    // it stands. Without this conversion the two backgrounds would not match.
                    const Colour linear = Colour::SRGBToLinear(background);
                    const float clear[4] = {linear.red, linear.green, linear.blue, 1};
                    // A partial pass must not clear, or the picture around the changed part would
                    // be lost.
                    if (part == nullptr)
                        list->ClearRenderTarget(clear);
                    canvas.Render(list.Get(), viewport, 0);
                    // A null part means everything. The background goes along so that the part can
                    // start from it, as the clear does for a whole pass.
                    canvas.FlushDraws(list.Get(), part, &background);
                    context->Execute(list.Get());
                });
                return ReadPixels(target.Get());
            };

            // The caret covers x 6 and y 4 to 15, and its bounds leave two pixels on each side: x
            // 4 to 8, y 2 to 17. The moved box needs both its places, x 20 to 35, so it may reach
            // from 18 to 37.
            const struct
            {
                const char* what;
                State before, after;
                // Where the change lies, with the pixel of coverage around each draw.
                ScissorRect within;
            } cases[] = {
                {"the caret hidden", {true, 20}, {false, 20}, {4, 2, 5, 16}},
                {"the caret shown", {false, 20}, {true, 20}, {4, 2, 5, 16}},
                {"the box moved", {true, 20}, {true, 30}, {18, 12, 20, 10}},
            };
            for (const auto& c : cases)
            {
                SCOPED_TRACE(c.what);
                // The new state is drawn first, to have its whole picture and its draws for
                // comparison. The old state is drawn after it, so that the target ends up holding
                // the old picture.
                state = c.after;
                const Pixels whole = pass(nullptr);
                // Held in an array of its own, as the canvas's record moves on with the next pass.
                const core::Array<Canvas::DrawRecord> after = canvas.GetFrameDraws();
                state = c.before;
                pass(nullptr);
                const core::Array<Canvas::DrawRecord> before = canvas.GetFrameDraws();
                ScissorRect none{};
                // Repeats the old state: equal draws must give no changed area, and the target
                // still shows the old picture afterwards.
                pass(nullptr);
                EXPECT_FALSE(Canvas::ChangedArea(before, canvas.GetFrameDraws(), none)) << "the same pass again";

                ScissorRect changed{};
                // Has to succeed for the rest to make sense, since the area found here is what the
                // partial pass draws.
                ASSERT_TRUE(Canvas::ChangedArea(before, after, changed));
                // These four bounds catch an area that is too large. One that is too small shows
                // up below as differing pixels.
                EXPECT_GE(changed.x, c.within.x);
                EXPECT_GE(changed.y, c.within.y);
                EXPECT_LE(changed.x + changed.width, c.within.x + c.within.width);
                EXPECT_LE(changed.y + changed.height, c.within.y + c.within.height);
                // Over the picture before the change, only the changed part of the new pass.
                state = c.after;
                const Pixels part = pass(&changed);
                unsigned differing = 0;
                // Each pixel is compared with no tolerance, alpha included, so a seam at the edge
                // of the part or a leftover of the old picture fails.
                for (unsigned y = 0; y < 24; ++y)
                    for (unsigned x = 0; x < 48; ++x)
                        differing += part.Rgba(x, y) != whole.Rgba(x, y) ? 1 : 0;
                EXPECT_EQ(0u, differing);
            }
        }

        TEST_F(Drawing, AScissorPushedInDrawClipsTheChildren)
        {
            Painter* clip = AddPainter(&canvas, {0, 0}, {8, 8}, [](Canvas& c, Painter&) {
                // Left on purpose without a pop: a scissor still open when Draw returns holds for
                // the widget's children, and the canvas drops it by itself.
                c.PushScissor(ScissorRect{2, 2, 3, 3});
            });
            Painter* child = AddPainter(clip, {0, 0}, {8, 8}, [](Canvas& c, Painter&) {
                c.FillRect(Colour{1, 1, 1, 1}, {0, 0}, {8, 8});
            });
            AddPainter(child, {0, 0}, {8, 8}, [](Canvas& c, Painter&) {
                // A grandchild is clipped by the same rectangle.
                c.FillRect(Colour{1, 0, 0, 1}, {3, 0}, {8, 8});
            });
            // A sibling of the clipping widget is not clipped.
            AddPainter(&canvas, {0, 0}, {8, 8}, [](Canvas& c, Painter&) {
                // Drawing goes level by level, so this comes after the clipping widget but before
                // its child. The scissor has to be lifted here and be back in place for the child.
                c.FillRect(Colour{0, 1, 0, 1}, {7, 7}, {1, 1});
            });
            // Catches log messages, to show that the scissor left open does not count as a
            // leftover.
            CaptureSink log;
            ScopedSink scope(log);
            const Pixels pixels = RenderCanvas(canvas, 8, 8);
            // The clip covers x and y 2 to 4. The child's white shows at (2, 2), the grandchild's
            // red starts at x = 3, and (5, 2) is the first pixel past the right edge.
            EXPECT_EQ(pixels.Rgba(2, 2), (std::vector<int>{255, 255, 255, 255}));
            EXPECT_EQ(pixels.Rgba(3, 4), (std::vector<int>{255, 0, 0, 255}));
            EXPECT_EQ(pixels.Rgba(5, 2), (std::vector<int>{0, 0, 0, 0}));
            EXPECT_EQ(pixels.Rgba(1, 1), (std::vector<int>{0, 0, 0, 0}));
            EXPECT_EQ(pixels.Rgba(7, 7), (std::vector<int>{0, 255, 0, 255}));
            EXPECT_TRUE(log.messages.empty());
            EXPECT_EQ(canvas.GetScissorDepth(), 0u);
        }

        TEST_F(Drawing, NestedScissorsIntersectAndEmptyOnesDrawNothing)
        {
            AddPainter(&canvas, {0, 0}, {8, 8}, [](Canvas& c, Painter&) {
                c.PushScissor(ScissorRect{1, 1, 4, 4});
                c.PushScissor(ScissorRect{3, 3, 4, 4});
                // The first rectangle covers 1 to 4 and the second 3 to 6 on both axes, so 3 and 4
                // remain: a 2 x 2 square, the four pixels counted below.
                EXPECT_EQ(c.GetCurrentScissor(), (ScissorRect{3, 3, 2, 2}));
                c.FillRect(Colour{1, 1, 1, 1}, {0, 0}, {8, 8});
                // Starts at 6, beyond the remaining 3 to 4. The result has zero width, and the red
                // fill must leave no trace.
                c.PushScissor(ScissorRect{6, 6, 2, 2});
                EXPECT_EQ(c.GetCurrentScissor().width, 0u);
                c.FillRect(Colour{1, 0, 0, 1}, {0, 0}, {8, 8});
                // One pop for each push, so no scissor is left for the children or for the end of
                // the pass.
                c.PopScissor();
                c.PopScissor();
                c.PopScissor();
            });
            const Pixels pixels = RenderCanvas(canvas, 8, 8);
            EXPECT_EQ(pixels.CountDifferentFrom({0, 0, 0, 0}, 0, 0, 8, 8), 4u);
            EXPECT_EQ(pixels.Rgba(4, 4), (std::vector<int>{255, 255, 255, 255}));
        }

        TEST_F(Drawing, LeftoverScissorsAreWarnedAboutAndDropped)
        {
            AddPainter(&canvas, {0, 0}, {8, 8}, [](Canvas& c, Painter&) {
                // The clipping test above leaves one scissor open and gets no message. Here Draw
                // leaves two, and a single warning is expected for the whole pass.
                c.PushScissor(ScissorRect{0, 0, 2, 2});
                c.PushScissor(ScissorRect{0, 0, 1, 1});
            });
            AddPainter(&canvas, {0, 0}, {8, 8}, [](Canvas& c, Painter&) {
                c.FillRect(Colour{1, 1, 1, 1}, {0, 0}, {8, 8});
            });
            CaptureSink log;
            ScopedSink scope(log);
            RenderCanvas(canvas, 8, 8);
            // Stops the test when the count is wrong, because the next lines read the first
            // message.
            ASSERT_EQ(log.messages.size(), 1u);
            EXPECT_EQ(log.messages[0].level, core::LogLevelWarning);
            EXPECT_EQ(log.messages[0].text, "UI scissor rects were not cleaned during rendering");
            // The stack is emptied after the warning, so the next pass does not begin clipped.
            EXPECT_EQ(canvas.GetScissorDepth(), 0u);
        }

        TEST_F(Drawing, OverlaysDrawOnTop)
        {
            // Added first and on the first level, so in plain breadth-first order the blue
            // grandchild of the canvas would cover it. Red on top comes from the overlay flag
            // alone.
            Painter* top = AddPainter(&canvas, {0, 0}, {4, 4}, [](Canvas& c, Painter&) {
                c.FillRect(Colour{1, 0, 0, 1}, {0, 0}, {4, 4});
            });
            top->SetOverlay(true);
            Painter* parent = AddPainter(&canvas, {0, 0}, {4, 4}, [](Canvas&, Painter&) {});
            AddPainter(parent, {0, 0}, {4, 4}, [](Canvas& c, Painter&) {
                c.FillRect(Colour{0, 0, 1, 1}, {0, 0}, {4, 4});
            });
            const Pixels pixels = RenderCanvas(canvas, 4, 4);
            EXPECT_EQ(pixels.Rgba(1, 1), (std::vector<int>{255, 0, 0, 255}));
        }

        TEST_F(Drawing, AFrameOfThousandsOfPrimitivesFitsInMemory)
        {
            // Each primitive is a map with discard of both buffers, of which
            // a command list keeps a whole copy: with buffers of a megabyte
            // this frame took gigabytes and ten times as long, and a canvas
            // of two thousand widgets ran out of memory.
            AddPainter(&canvas, {0, 0}, {64, 64}, [](Canvas& c, Painter&) {
                // Fills rows of 64 pixels: 4000 primitives make 62 full rows and 32 pixels of row
                // 62. Odd numbers get red as well, so (1, 0) is magenta and (0, 62), number 3968,
                // is blue. Nothing reaches (63, 63).
                for (int i = 0; i < 4000; ++i)
                    c.FillRect(Colour{float(i % 2), 0, 1, 1}, {float(i % 64), float((i / 64) % 64)}, {1, 1});
            });
            const Pixels pixels = RenderCanvas(canvas, 64, 64);
            EXPECT_EQ(pixels.Rgba(1, 0), (std::vector<int>{255, 0, 255, 255}));
            EXPECT_EQ(pixels.Rgba(0, 62), (std::vector<int>{0, 0, 255, 255}));
            EXPECT_EQ(pixels.Rgba(63, 63), (std::vector<int>{0, 0, 0, 0}));
        }

        TEST_F(Drawing, ProjectionMapsTheCanvasOntoClipSpace)
        {
            RenderCanvas(canvas, 200, 100);
            const float* m = canvas.GetProjection();
            // Multiplies the point as a row vector, so the translation sits in elements 12 and 13.
            auto apply = [m](float x, float y) {
                return Float2{x * m[0] + y * m[4] + m[12], x * m[1] + y * m[5] + m[13]};
            };
            // The canvas's y grows downwards and clip space's upwards, so the top left corner maps
            // to (-1, 1) and the bottom right one to (1, -1).
            EXPECT_EQ(apply(0, 0), (Float2{-1, 1}));
            EXPECT_EQ(apply(200, 100), (Float2{1, -1}));
            EXPECT_EQ(m[10], 1.0f);
            EXPECT_EQ(m[15], 1.0f);
        }

        TEST_F(Drawing, AHiddenCanvasDrawsNothing)
        {
            RecordingWidget* a = canvas.Add(Recording("a", &events));
            (void)a;
            canvas.Hide();
            events.clear();
            RenderCanvas(canvas, 4, 4);
            EXPECT_TRUE(events.empty());
            // A hidden canvas does not even count the frame.
            EXPECT_EQ(canvas.GetFrameCount(), 0u);
        }

        TEST_F(Drawing, PrimitivesOutsideThePassAreRefused)
        {
            // No pass is running here, so there is no command list for the rectangle to go to.
            EXPECT_THROW(canvas.FillRect(Colour{1, 1, 1, 1}, {0, 0}, {1, 1}), core::LogicError);
            // A canvas without a device can be made, for input alone, but refuses to render.
            Canvas inputOnly(nullptr, nullptr, &theme);
            const float viewport[4] = {0, 0, 4, 4};
            EXPECT_THROW(inputOnly.Render(nullptr, viewport, 0), core::LogicError);
            Theme noShaders;
            // With a device the theme's shader programs are needed, and their absence is reported
            // by the constructor, not by the first draw.
            EXPECT_THROW(Canvas(&Device(), nullptr, &noShaders), core::InvalidArgument);
        }

        // ---- Text ----------------------------------------------------------------------

        graphics::TextStyle Style(graphics::TextAnchor anchor = graphics::TextAnchor::TopLeft)
        {
            // The braces clear the fields not set here, so a test that wants an outline or a
            // background adds it itself.
            graphics::TextStyle style{};
            style.textColour = {0, 0, 0, 255};
            style.alignment = uint8_t(anchor);
            return style;
        }

        TEST_F(Drawing, TextIsCachedAcrossFramesAndEvictedInTheThirdFrameWithout)
        {
            // Both variables are read by the painter in each pass, so the test switches the text
            // off or changes its box between frames.
            bool draw = true;
            float width = 60;
            AddPainter(&canvas, {0, 0}, {64, 20}, [&](Canvas& c, Painter&) {
                if (draw)
                    c.DrawText("Cached"_sv, nullptr, 12, Style(), {0, 0}, {width, 20}, {0, 0});
            });
            TextTextureCache& cache = canvas.TextTextures();
            RenderCanvas(canvas, 64, 20);
            RenderCanvas(canvas, 64, 20);
            RenderCanvas(canvas, 64, 20);
            // Three passes with the same text, style and box share one texture.
            EXPECT_EQ(cache.TexturesCreated(), 1u);
            EXPECT_EQ(cache.Count(), 1u);

            // Drawn in pass N, skipped in N+1 and N+2, gone when N+3 begins.
            draw = false;
            RenderCanvas(canvas, 64, 20);
            RenderCanvas(canvas, 64, 20);
            EXPECT_EQ(cache.Count(), 1u);
            RenderCanvas(canvas, 64, 20);
            EXPECT_EQ(cache.Count(), 0u);
            // The font was used by this text only, and it leaves the font cache too.
            EXPECT_EQ(canvas.Fonts().Count(), 0u);

            // Skipped for only two passes, it stays.
            draw = true;
            // The first texture is gone, so this pass makes the second. A pass without the text
            // does not evict it, so the total is still 2 once the text is drawn again.
            RenderCanvas(canvas, 64, 20);
            draw = false;
            RenderCanvas(canvas, 64, 20);
            draw = true;
            RenderCanvas(canvas, 64, 20);
            EXPECT_EQ(cache.TexturesCreated(), 2u);

            // Another box width is another texture.
            width = 61;
            // The texture for width 60 was drawn in the pass before and is still cached, hence
            // three made and two held.
            RenderCanvas(canvas, 64, 20);
            EXPECT_EQ(cache.TexturesCreated(), 3u);
            EXPECT_EQ(cache.Count(), 2u);
        }

        TEST_F(Drawing, EmptyOrNegativeBoxesDrawNothingAndCacheNothing)
        {
            AddPainter(&canvas, {0, 0}, {8, 8}, [](Canvas& c, Painter&) {
                c.DrawText("x"_sv, nullptr, 12, Style(), {0, 0}, {0, 10}, {0, 0});
                c.DrawText("x"_sv, nullptr, 12, Style(), {0, 0}, {10, -1}, {0, 0});
                // Comparisons with NaN are false, so a check for width <= 0 alone would let this
                // box through.
                c.DrawText("x"_sv, nullptr, 12, Style(), {0, 0}, {NAN, 10}, {0, 0});
            });
            RenderCanvas(canvas, 8, 8);
            EXPECT_EQ(canvas.TextTextures().TexturesCreated(), 0u);
            // The boxes are turned away before a font is made, not just before the texture.
            EXPECT_EQ(canvas.Fonts().Count(), 0u);
        }

        TEST_F(Drawing, TheOutlineIsPartOfTheTextureKey)
        {
            graphics::TextStyle plain = Style();
            graphics::TextStyle outlined = plain;
            outlined.outlineColour = {255, 0, 0, 255};
            outlined.outlineWidth = 1;
            // Differs from outlined in the width alone, and blue below in the colour alone, so
            // each field is shown to count on its own.
            graphics::TextStyle wider = outlined;
            wider.outlineWidth = 2;
            graphics::TextStyle blue = outlined;
            blue.outlineColour = {0, 0, 255, 255};
            // The text style's own comparison ignores the outline; the cache does not.
            ASSERT_TRUE(plain == outlined);
            core::Array<g3d::ITexture*> seen;
            AddPainter(&canvas, {0, 0}, {40, 20}, [&](Canvas& c, Painter&) {
                for (const graphics::TextStyle* style : {&plain, &outlined, &wider, &blue, &outlined})
                    c.DrawText("Ab"_sv, nullptr, 12, *style, {0, 0}, {40, 20}, {0, 0});
            });
            RenderCanvas(canvas, 40, 20);
            // Five draws and four textures: the second use of outlined finds the first one's.
            EXPECT_EQ(canvas.TextTextures().TexturesCreated(), 4u);

            // And the pixels differ: the red outline shows.
            graphics::Font* font = canvas.SizedFont(nullptr, 12);
            // Asks the cache directly, with the values used by the draws above, and compares the
            // texture bytes rather than the blended picture.
            const Pixels withOutline = ReadPixels(
                canvas.TextTextures().Get("Ab"_sv, font, outlined, {40, 20}, {0, 0}).texture);
            const Pixels without =
                ReadPixels(canvas.TextTextures().Get("Ab"_sv, font, plain, {40, 20}, {0, 0}).texture);
            EXPECT_NE(withOutline.bytes, without.bytes);
        }

        TEST_F(Drawing, TransparentBackgroundLeavesUncoveredPixelsClear)
        {
            // Fonts and text textures can be asked for outside a pass, so nothing is rendered in
            // this test.
            graphics::Font* font = canvas.SizedFont(nullptr, 12);
            ASSERT_NE(font, nullptr);
            const Pixels text = ReadPixels(canvas.TextTextures().Get("i"_sv, font, Style(), {30, 20}, {0, 0}).texture);
            EXPECT_EQ(text.width, 30u);
            EXPECT_EQ(text.height, 20u);
            // The bottom right corner, far from a small "i" at the top left, must be fully clear.
            // The count on the next line makes sure that the texture is not simply empty.
            EXPECT_EQ(text.Rgba(29, 19), (std::vector<int>{0, 0, 0, 0}));
            EXPECT_GT(text.CountDifferentFrom({0, 0, 0, 0}, 0, 0, 30, 20), 0u);

            graphics::TextStyle filled = Style();
            filled.backgroundColour = {10, 20, 30, 255};
            const Pixels background =
                ReadPixels(canvas.TextTextures().Get("i"_sv, font, filled, {30.5f, 20}, {0, 0}).texture);
            // A box 30.5 wide is rounded up to 31 pixels, and the background reaches the last
            // column.
            EXPECT_EQ(background.width, 31u);
            EXPECT_EQ(background.Rgba(30, 19), (std::vector<int>{10, 20, 30, 255}));
        }

        TEST_F(Drawing, UIScaleRasterisesTextAtHigherResolutionIntoTheSameBox)
        {
            // Text size, outline width, box and offset are all doubled for the texture, while the
            // text is still drawn into the 40 x 20 box.
            canvas.SetUIScale(2);
            AddPainter(&canvas, {0, 0}, {40, 20}, [](Canvas& c, Painter&) {
                graphics::TextStyle style = Style();
                style.outlineWidth = 1;
                style.outlineColour = {0, 0, 0, 0};
                c.DrawText("Hi"_sv, nullptr, 10, style, {0, 0}, {40, 20}, {1, 2});
            });
            RenderCanvas(canvas, 40, 20);
            graphics::Font* font = canvas.SizedFont(nullptr, 20);
            graphics::TextStyle scaled = Style();
            scaled.outlineWidth = 2;
            scaled.outlineColour = {0, 0, 0, 0};
            // The doubled values by hand: size 20, outline 2, box 80 x 40, offset {2, 4}. They
            // have to match what the pass asked for exactly.
            const TextTexture texture = canvas.TextTextures().Get("Hi"_sv, font, scaled, {80, 40}, {2, 4});
            // Still one texture, so the lookup above found the one made by the pass. Had any value
            // been scaled differently, it would have made a second.
            EXPECT_EQ(canvas.TextTextures().TexturesCreated(), 1u);
            EXPECT_EQ(texture.texture->GetSize(), (core::Vector2<unsigned>{80, 40}));
        }

        TEST_F(Drawing, TextLabelMatchesItsReference)
        {
            canvas.SetBackgroundColour(Colour{1, 1, 1, 1});
            // Each label gets a band 24 pixels high with a different alignment, so the checks
            // below can look at one band at a time.
            const struct
            {
                uint8_t alignment;
                Float2 position;
            } labels[] = {{Text::LeftTop, {0, 0}}, {Text::CentreMiddle, {0, 24}}, {Text::RightBottom, {0, 48}}};
            for (const auto& label : labels)
            {
                Text* text = canvas.Add(core::MakePtr<Text>());
                text->text = core::String("Veskarind 1.0");
                text->alignment = label.alignment;
                text->SetPosition(label.position);
                text->SetSize({120, 24});
            }
            // The fourth band, from y 72. Like the centred label, it is checked by the reference
            // picture only.
            Text* shadowed = canvas.Add(core::MakePtr<Text>());
            shadowed->text = core::String("Shadow");
            shadowed->textColour = Colour{1, 0.5f, 0, 1};
            shadowed->textFlags = Text::FlagExplicitColour;
            shadowed->shadowColour = Colour{0, 0, 0, 1};
            shadowed->shadowOffset = {1, 1};
            shadowed->SetPosition({0, 72});
            shadowed->SetSize({120, 24});
            const Pixels pixels = RenderCanvas(canvas, 120, 96);
            // Ink in each band, and the bands placed as aligned.
            // (A text quad writes its own alpha, transparent where there is no ink.)
            EXPECT_GT(pixels.CountDifferentFrom({255, 255, 255}, 0, 0, 120, 24), 20u);
            // Left-aligned text ends before x = 100, and the right-aligned label of the third band
            // leaves the first ten columns white.
            EXPECT_EQ(pixels.CountDifferentFrom({255, 255, 255}, 100, 0, 120, 24), 0u);
            EXPECT_EQ(pixels.CountDifferentFrom({255, 255, 255}, 0, 48, 10, 72), 0u);
            EXPECT_GT(pixels.CountDifferentFrom({255, 255, 255}, 60, 48, 120, 72), 20u);
            // Allows for small differences in glyph edges: a channel may be off by 24, and 12
            // pixels by more than that.
            EXPECT_TRUE(MatchesReference(pixels, "text-labels.png", 24, 12));
        }

        // ---- Animations ------------------------------------------------------------------

        TEST_F(Drawing, ColourAnimationsEaseThroughHSLAndEnd)
        {
            RecordingWidget* target = canvas.Add(Recording("target", &events));
            ColourAnimation animation;
            animation.easing = ColourAnimation::Linear;
            animation.property = 7;
            animation.duration = 1;
            animation.target = target;
            // Red to blue tells the two ways of mixing apart: half way through RGB lies a purple,
            // half way through the hues lies green.
            animation.start = Colour{1, 0, 0, 1};   // hue 0
            animation.end = Colour{0, 0, 1, 0};     // hue 2/3
            canvas.AddColourAnimation(animation);
            events.clear();
            RenderCanvas(canvas, 4, 4, 0.5f);
            // The colour reaches the widget as the first event of the pass, ahead of its drawing,
            // together with the property number given above.
            EXPECT_EQ(events.front(), "target:Colour(7)");
            // Half way: hue 1/3 (green), alpha 0.5.
            EXPECT_NEAR(target->lastColour.red, 0, 1e-4);
            EXPECT_NEAR(target->lastColour.green, 1, 1e-4);
            EXPECT_NEAR(target->lastColour.alpha, 0.5f, 1e-6);
            // 1.1 seconds in total against a duration of 1: the widget gets the end colour, not
            // one beyond it, and the animation is removed.
            RenderCanvas(canvas, 4, 4, 0.6f);
            EXPECT_NEAR(target->lastColour.blue, 1, 1e-4);
            EXPECT_EQ(canvas.GetAnimationCount(), 0u);

            const struct
            {
                // The values half way: CubicIn gives 0.5 cubed, which is 0.125, CubicOut gives 1 -
                // 0.125 = 0.875, and CubicInOut meets both in the middle.
                uint8_t easing;
                float expected;
            } easings[] = {{ColourAnimation::CubicIn, 0.125f},
                           {ColourAnimation::CubicOut, 0.875f},
                           {ColourAnimation::CubicInOut, 0.5f}};
            for (const auto& e : easings)
            {
                ColourAnimation grey;
                grey.easing = e.easing;
                grey.duration = 2;
                grey.target = target;
                // Black to white has no hue or saturation, so the red channel is the eased
                // progress itself.
                grey.start = Colour{0, 0, 0, 1};
                grey.end = Colour{1, 1, 1, 1};
                canvas.AddColourAnimation(grey);
                RenderCanvas(canvas, 4, 4, 1);
                EXPECT_NEAR(target->lastColour.red, e.expected, 1e-5) << int(e.easing);
                // Uses up the remaining second, so that this animation is finished before the next
                // one starts on the same widget.
                RenderCanvas(canvas, 4, 4, 1);
            }
            // Not one of the easings, and refused when the animation is added rather than when it
            // runs.
            animation.easing = 4;
            EXPECT_THROW(canvas.AddColourAnimation(animation), core::InvalidArgument);
        }

        TEST_F(Drawing, AnimationsOfAReleasedWidgetStop)
        {
            RecordingWidget* target = canvas.Add(Recording("target", &events));
            ColourAnimation animation;
            animation.duration = 10;
            animation.target = target;
            canvas.AddColourAnimation(animation);
            canvas.RemoveAllChildren();
            // Zero before any further pass: the animation holds a plain pointer to its target, so
            // it has to go together with the widget.
            EXPECT_EQ(canvas.GetAnimationCount(), 0u);
            // Fails if the pass still reaches for the deleted widget.
            RenderCanvas(canvas, 4, 4, 0.1f);
        }

        // ---- Key repeat (stepped by the render pass) --------------------------------------

        struct Repeat : Drawing
        {
            Driver driver{canvas};
            RecordingWidget* field = nullptr;

            Repeat()
            {
                // Interactive, so that the click below can give it the focus; key and character
                // events then go to it.
                field = canvas.Add(Recording("field", &events, Interactive()));
                field->SetSize({10, 10});
                field->wantsRepeat = true;
                // The times behind the sums in these tests: half a second until the first repeat,
                // then one each tenth of a second.
                canvas.SetKeyRepeat(0.5f, 0.1f);
                driver.Click(5, 5);
                // Forgets the click, so that the counts start with the test's own keys.
                events.clear();
            }

            // Repeat time advances by this step and not by the real clock, which keeps the tests
            // exact.
            void Frame(float seconds) { RenderCanvas(canvas, 2, 2, seconds); }

            size_t Count(const std::string& event) const { return size_t(std::count(events.begin(), events.end(), event)); }
        };

        TEST_F(Repeat, KeysRepeatAfterTheDelayAtTheInterval)
        {
            // The press itself delivers the first KeyDown, so each count below is one more than
            // the number of repeats.
            driver.Down(Key::RightArrow);
            EXPECT_EQ(Count("field:KeyDown(39)"), 1u);
            Frame(0.45f);
            EXPECT_EQ(Count("field:KeyDown(39)"), 1u);
            Frame(0.1f); // 0.55 s: the first repeat
            EXPECT_EQ(Count("field:KeyDown(39)"), 2u);
            // 0.65 s after the press, past the second repeat at 0.6 s.
            Frame(0.1f);
            EXPECT_EQ(Count("field:KeyDown(39)"), 3u);
            // A long frame delivers at most four, and the next comes an interval later.
            Frame(2);
            // Two seconds would be worth some twenty repeats, but four are delivered, 3 + 4 = 7,
            // and the rest are dropped rather than carried over.
            EXPECT_EQ(Count("field:KeyDown(39)"), 7u);
            Frame(0.05f);
            EXPECT_EQ(Count("field:KeyDown(39)"), 7u);
            // Together with the frame before, this makes a whole interval of 0.1 s, so the eighth
            // arrives.
            Frame(0.05f);
            EXPECT_EQ(Count("field:KeyDown(39)"), 8u);
            // Releasing the key stops it.
            driver.Up(Key::RightArrow);
            Frame(1);
            EXPECT_EQ(Count("field:KeyDown(39)"), 8u);
            EXPECT_FALSE(canvas.IsRepeating());
        }

        TEST_F(Repeat, ModifiersDoNotStopARepeatOtherKeysDo)
        {
            driver.Down(Key::RightArrow);
            driver.Down(Key::Shift);
            EXPECT_TRUE(canvas.IsRepeating());
            Frame(0.55f);
            EXPECT_EQ(Count("field:KeyDown(39)"), 2u);
            // The new key takes the repeat over from the arrow and starts with a full delay of its
            // own.
            driver.Down('X');
            EXPECT_TRUE(canvas.IsRepeating()); // X itself repeats now
            Frame(0.55f);
            // The arrow is still held down, but its count stays at 2; X has its press and one
            // repeat.
            EXPECT_EQ(Count("field:KeyDown(39)"), 2u);
            EXPECT_EQ(Count("field:KeyDown(88)"), 2u);
            // A widget that does not want repeat gets none.
            field->wantsRepeat = false;
            driver.Down('Y');
            // Y starts no repeat, and its press has also ended the one of X.
            EXPECT_FALSE(canvas.IsRepeating());
        }

        TEST_F(Repeat, CharactersRepeatWhileTheirKeyIsHeldButNotEnter)
        {
            // A character carries no key code, so the canvas asks the source whether its key is
            // still down.
            driver.source.characterHeld = true;
            canvas.OnCharacter(&driver.source, 'a');
            Frame(0.55f);
            EXPECT_EQ(Count("field:Character(97)"), 2u);
            // Enter neither repeats nor stops the running repeat.
            canvas.OnCharacter(&driver.source, 13);
            Frame(0.1f);
            // The a goes on at 0.65 s as if Enter had not come, while Enter itself was delivered
            // once.
            EXPECT_EQ(Count("field:Character(97)"), 3u);
            EXPECT_EQ(Count("field:Character(13)"), 1u);
            // A surrogate stops the repeat and does not start one.
            canvas.OnCharacter(&driver.source, 0xD83D);
            EXPECT_FALSE(canvas.IsRepeating());
            // Letting the key go ends it.
            canvas.OnCharacter(&driver.source, 'b');
            // Read during the next pass, which ends the repeat before the b comes a second time,
            // although a full second goes by.
            driver.source.characterHeld = false;
            Frame(1);
            EXPECT_EQ(Count("field:Character(98)"), 1u);
        }

        TEST_F(Repeat, ZeroIntervalOrAFocusChangeStopsIt)
        {
            // An interval of 0 switches repeat off, for keys and for characters alike.
            canvas.SetKeyRepeat(0.5f, 0);
            driver.Down(Key::LeftArrow);
            EXPECT_FALSE(canvas.IsRepeating());
            driver.source.characterHeld = true;
            canvas.OnCharacter(&driver.source, 'a');
            EXPECT_FALSE(canvas.IsRepeating());
            // Lets both keys go, so that the second half starts with nothing held.
            driver.source.characterHeld = false;
            driver.Up(Key::LeftArrow);

            canvas.SetKeyRepeat(0.5f, 0.1f);
            driver.Down(Key::LeftArrow);
            ASSERT_TRUE(canvas.IsRepeating());
            // Hiding the field takes the focus from it, and the repeat must not follow.
            field->Hide();
            Frame(1);
            EXPECT_FALSE(canvas.IsRepeating());
            // One press from each half of the test and no repeat, though the last frame was long
            // enough for several.
            EXPECT_EQ(Count("field:KeyDown(37)"), 2u);
        }
    }
    }
}
