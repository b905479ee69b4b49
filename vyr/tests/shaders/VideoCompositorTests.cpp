/*
 * Checks the video compositor by drawing small planar pictures on the shared device and comparing
 * the pixels read back with colours worked out on the CPU. MakePicture and Uniform build the
 * pictures, Quad places them, and Draw clears the target to Marker before the compositor runs, so
 * Marker left in the result shows where nothing was drawn. Expected and Bytes give the colour a
 * sample should have, and Near compares with a tolerance. MakeTarget and MakePage have to come
 * before Draw. The VideoConstants tests call the functions behind the shader constants directly,
 * without drawing.
 */
#include "vyr/tests/shaders/ShaderTestSupport.h"

#include "core/Exception.h"
#include "vyr/video/VideoCompositor.h"
#include "vyr/video/YuvToRgba.h"

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace video_compositor_tests
{
namespace
{
    using namespace vyr;
    using namespace vyr::test;
    using g2d::VideoCompositor;
    using g2d::VideoFrameRef;
    using g2d::VideoQuad;
    using video::DecodedPicture;

    using Pixel = std::array<int, 4>;
    using Sample = std::function<uint32_t(uint32_t x, uint32_t y)>;

    // A picture whose planes are exactly as large as they must be, so that a
    // read past them would show; samples from the three functions.
    core::RCPtr<DecodedPicture> MakePicture(int32_t width, int32_t height, int32_t bitDepth, Sample y, Sample u,
                                            Sample v)
    {
        // Chroma is halved in both directions and rounded up, so a 5 x 3 picture has 3 x 2 chroma
        // samples. Strides are counted in samples and not bytes, and rows have no padding: a plane
        // is exactly w * h * bytes long. Tests that need a smaller shown area or a short plane
        // change the fields afterwards.
        core::RCPtr<DecodedPicture> picture(new DecodedPicture);
        picture->width = width;
        picture->height = height;
        picture->bitDepth = bitDepth;
        const uint32_t bytes = bitDepth > 8 ? 2 : 1;
        const uint32_t chromaWidth = (width + 1) / 2;
        const uint32_t chromaHeight = (height + 1) / 2;
        const Sample* samples[3] = {&y, &u, &v};
        for (uint32_t plane = 0; plane < 3; ++plane)
        {
            const uint32_t w = plane == 0 ? width : chromaWidth;
            const uint32_t h = plane == 0 ? height : chromaHeight;
            picture->strides[plane] = w;
            picture->planes[plane].Resize(uint64_t(w) * h * bytes);
            for (uint32_t row = 0; row < h; ++row)
            {
                for (uint32_t column = 0; column < w; ++column)
                {
                    const uint32_t value = (*samples[plane])(column, row);
                    uint8_t* at = picture->planes[plane].Data() + (uint64_t(row) * w + column) * bytes;
                    // Low byte first: the 10-bit sample 502 is stored as 246, 1.
                    at[0] = uint8_t(value);
                    if (bytes == 2)
                        at[1] = uint8_t(value >> 8);
                }
            }
        }
        return picture;
    }

    // Each position gives the same sample, so the expected colour of a pixel doesn't depend on
    // filtering or chroma placement.
    core::RCPtr<DecodedPicture> Uniform(int32_t width, int32_t height, int32_t bitDepth, uint32_t y, uint32_t u,
                                        uint32_t v)
    {
        return MakePicture(
            width, height, bitDepth, [y](uint32_t, uint32_t) { return y; }, [u](uint32_t, uint32_t) { return u; },
            [v](uint32_t, uint32_t) { return v; });
    }

    // The conversion written the textbook way: Y' from its range, the colour
    // differences, then green from the luma equation.
    std::array<double, 3> Expected(uint8_t matrix, bool fullRange, int32_t bitDepth, double y, double u, double v)
    {
        double kr = 0.299, kb = 0.114;
        if (matrix == 1)
            kr = 0.2126, kb = 0.0722;
        else if (matrix == 2)
            kr = 0.2627, kb = 0.0593;
        const double kg = 1 - kr - kb;
        // Brings deeper samples to 8-bit steps: at 10 bits the scale is 4, and 502 becomes 125.5.
        const double scale = std::ldexp(1.0, bitDepth - 8);
        y /= scale;
        u /= scale;
        v /= scale;
        const double luma = fullRange ? y / 255 : (y - 16) / 219;
        const double cb = fullRange ? (u - 128) / 255 : (u - 128) / 224;
        const double cr = fullRange ? (v - 128) / 255 : (v - 128) / 224;
        const double r = luma + 2 * (1 - kr) * cr;
        const double b = luma + 2 * (1 - kb) * cb;
        // Takes r and b before clamping; clamped values would shift green. For 81, 90, 240 in
        // limited BT.601, luma is 65 / 219 = 0.297, cr 0.5 and r 0.998, which gives 254, while g
        // and b come out just below 0 and clamp to 0.
        const double g = (luma - kr * r - kb * b) / kg;
        auto clamp = [](double c) { return c < 0 ? 0.0 : c > 1 ? 1.0 : c; };
        return {clamp(r), clamp(g), clamp(b)};
    }

    bool Near(const Pixel& actual, const Pixel& expected, int tolerance = 2)
    {
        for (int i = 0; i < 4; ++i)
        {
            if (std::abs(actual[i] - expected[i]) > tolerance)
                return false;
        }
        return true;
    }

    Pixel Bytes(const std::array<double, 3>& rgb)
    {
        return {int(std::lround(rgb[0] * 255)), int(std::lround(rgb[1] * 255)), int(std::lround(rgb[2] * 255)), 255};
    }

    // Equals the clear colour in Draw. Its channels are 0 or 1, which sRGB encoding leaves as they
    // are, so the clear gives these bytes exactly.
    const Pixel Marker = {255, 0, 255, 255};

    // A target and a page picture, both sRGB, and the compositor under test.
    class VideoCompositorTest : public ::testing::Test
    {
    protected:
        // A new compositor for each test, so none inherits cached pictures; the device behind it
        // is shared.
        void SetUp() override { compositor = core::MakePtr<VideoCompositor>(&Graphics()); }

        void MakeTarget(unsigned width, unsigned height)
        {
            targetWidth = width;
            target.Reset(Graphics().CreateTexture({width, height}, g3d::TextureFormat::R8G8B8A8, g3d::ColourSpace::SRGB,
                                                  g3d::TextureFlags::RenderTarget, 1, 1,
                                                  static_cast<const void* const*>(nullptr), nullptr));
        }

        // The page picture from premultiplied sRGB bytes (transparent when empty).
        void MakePage(unsigned width, unsigned height, std::vector<uint8_t> bytes = {})
        {
            // Zero bytes are transparent in premultiplied form, so the video shows unchanged under
            // a page made without bytes. Bytes that are given have to fill width * height * 4.
            if (bytes.empty())
                bytes.assign(size_t(width) * height * 4, 0);
            const void* level[1] = {bytes.data()};
            const uint64_t pitch[1] = {uint64_t(width) * 4};
            page.Reset(Graphics().CreateTexture({width, height}, g3d::TextureFormat::R8G8B8A8, g3d::ColourSpace::SRGB,
                                                g3d::TextureFlags::None, 1, 1, level, pitch));
        }

        // Clears the target to the marker colour and draws the quads.
        std::vector<uint8_t> Draw(const std::vector<VideoQuad>& quads, core::Vector2<int32_t> origin = {0, 0})
        {
            // The clear is executed before the compositor draws, in the same Render call, so
            // Marker survives just where the compositor leaves the target alone. origin is where
            // the page's top left pixel lies in the target. An empty list of quads is still passed
            // on, which the cache test needs.
            Graphics().Render([&](g3d::IRenderContext* context) {
                const core::Ptr<g3d::ICommandList> list(context->CreateCommandList());
                g3d::ITexture* targets[1] = {target.Get()};
                list->SetRenderTargets(targets, 1, nullptr);
                const float magenta[4] = {1, 0, 1, 1};
                list->ClearRenderTarget(magenta);
                context->Execute(list.Get());
                compositor->Draw(context, target.Get(), page.Get(), origin, quads.data(), quads.size());
            });
            return ReadPixels(target.Get());
        }

        // Works with the target of the last MakeTarget(), so pixels drawn before another width was
        // chosen can't be read with it.
        Pixel At(const std::vector<uint8_t>& pixels, unsigned x, unsigned y) const
        {
            const uint8_t* p = pixels.data() + (size_t(y) * targetWidth + x) * 4;
            return {p[0], p[1], p[2], p[3]};
        }

        // Lays the whole picture over an upright rectangle, corners clockwise from the top left,
        // and clips to that rectangle. source and clip hold x, y, width and height. Without a
        // picture there is no size to take, so source keeps its defaults and a test that needs it
        // fills it in. The frame is kept as a pointer, so it must outlive the drawing.
        static VideoQuad Quad(const void* key, const VideoFrameRef* frame, float x, float y, float width, float height)
        {
            VideoQuad quad;
            quad.key = key;
            quad.frame = frame;
            const float corners[4][2] = {{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}};
            for (int i = 0; i < 4; ++i)
            {
                quad.corners[i][0] = corners[i][0];
                quad.corners[i][1] = corners[i][1];
            }
            if (frame != nullptr && frame->picture)
            {
                quad.source[2] = float(frame->picture->width);
                quad.source[3] = float(frame->picture->height);
            }
            quad.clip[0] = int32_t(x);
            quad.clip[1] = int32_t(y);
            quad.clip[2] = int32_t(width);
            quad.clip[3] = int32_t(height);
            return quad;
        }

        core::Ptr<VideoCompositor> compositor;
        core::Ptr<g3d::ITexture> target;
        core::Ptr<g3d::ITexture> page;
        unsigned targetWidth = 0;
        // Just the addresses of the two serve as keys, so their equal values don't matter.
        const int keyA = 0;
        const int keyB = 0;
    };

    TEST_F(VideoCompositorTest, UniformPicturesConvertWithTheirColourDescription)
    {
        struct Case
        {
            const char* what;
            uint8_t matrix;
            uint8_t fullRange;
            int32_t bitDepth;
            uint32_t y, u, v;
        };
        // Samples are given at their own bit depth: 502, 300, 700 at 10 bits are 125.5, 75, 175 in
        // 8-bit steps.
        const Case cases[] = {
            {"BT.601 limited black", 0, 0, 8, 16, 128, 128},
            {"BT.601 limited white", 0, 0, 8, 235, 128, 128},
            {"BT.601 limited red", 0, 0, 8, 81, 90, 240},
            {"BT.601 limited mid", 0, 0, 8, 120, 100, 160},
            {"BT.709 full", 1, 1, 8, 128, 64, 192},
            {"BT.709 limited", 1, 0, 8, 90, 160, 100},
            {"BT.2020 limited", 2, 0, 8, 100, 150, 110},
            {"BT.709 limited 10-bit", 1, 0, 10, 502, 300, 700},
            {"BT.601 full 12-bit", 0, 1, 12, 2000, 1500, 2600},
        };
        // An odd size, so the chroma planes are rounded up to 3 x 2 and their last column covers a
        // single luma column.
        MakeTarget(5, 3);
        MakePage(5, 3);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            VideoFrameRef frame;
            frame.picture = Uniform(5, 3, c.bitDepth, c.y, c.u, c.v);
            frame.matrix = c.matrix;
            frame.fullRange = c.fullRange;
            const std::vector<uint8_t> pixels = Draw({Quad(&keyA, &frame, 0, 0, 5, 3)});
            const Pixel expected = Bytes(Expected(c.matrix, c.fullRange != 0, c.bitDepth, c.y, c.u, c.v));
            for (unsigned y = 0; y < 3; ++y)
            {
                for (unsigned x = 0; x < 5; ++x)
                    EXPECT_TRUE(Near(At(pixels, x, y), expected))
                        << x << "," << y << ": " << ::testing::PrintToString(At(pixels, x, y)) << " not "
                        << ::testing::PrintToString(expected);
            }

            // The program's own converter agrees for 8-bit samples.
            if (c.bitDepth == 8)
            {
                const uint8_t yPlane = uint8_t(c.y), uPlane = uint8_t(c.u), vPlane = uint8_t(c.v);
                uint8_t rgba[4];
                graphics::ConvertYUV420ToRGBA(&yPlane, &uPlane, &vPlane, 0, 0, 0, 1, 1,
                                              {c.matrix, c.fullRange, 0, 0}, rgba, 4);
                EXPECT_TRUE(Near(At(pixels, 2, 1), {rgba[0], rgba[1], rgba[2], rgba[3]}, 3))
                    << ::testing::PrintToString(At(pixels, 2, 1));
            }
        }
    }

    TEST_F(VideoCompositorTest, LumaLandsOnItsPixelsTheRightWayUp)
    {
        // Luma rises to the right and downwards; chroma is neutral. Sizes
        // whose rows are no multiple of 4 bytes included.
        for (const auto& size : {std::array<unsigned, 3>{8, 8, 8}, std::array<unsigned, 3>{5, 3, 8},
                                 std::array<unsigned, 3>{7, 2, 10}})
        {
            const unsigned width = size[0], height = size[1];
            const int32_t depth = int32_t(size[2]);
            SCOPED_TRACE(::testing::PrintToString(size));
            const uint32_t scale = depth > 8 ? 4 : 1;
            MakeTarget(width, height);
            MakePage(width, height);
            VideoFrameRef sized;
            // The steps are large enough to tell neighbours apart: one column changes the result
            // by 20 * 255 / 219 = 23 and one row by about 6, both above the tolerance of 2. The
            // largest sample, 16 + 140 + 35 = 191 before scaling, stays below the white level of
            // 235.
            sized.picture = MakePicture(
                int32_t(width), int32_t(height), depth, [scale](uint32_t x, uint32_t y) { return (16 + 20 * x + 5 * y) * scale; },
                [scale](uint32_t, uint32_t) { return 128u * scale; }, [scale](uint32_t, uint32_t) { return 128u * scale; });
            const std::vector<uint8_t> pixels = Draw({Quad(&keyA, &sized, 0, 0, float(width), float(height))});
            for (unsigned y = 0; y < height; ++y)
            {
                for (unsigned x = 0; x < width; ++x)
                {
                    const Pixel expected = Bytes(Expected(0, false, 8, 16 + 20 * x + 5 * y, 128, 128));
                    EXPECT_TRUE(Near(At(pixels, x, y), expected)) << x << "," << y;
                }
            }
        }

        MakeTarget(8, 8);
        MakePage(8, 8);
        VideoFrameRef frame;
        frame.picture = MakePicture(
            8, 8, 8, [](uint32_t x, uint32_t y) { return 16 + 20 * x + 5 * y; }, [](uint32_t, uint32_t) { return 128u; },
            [](uint32_t, uint32_t) { return 128u; });

        // A quad whose x axis runs leftwards shows the picture mirrored.
        VideoQuad mirrored = Quad(&keyA, &frame, 0, 0, 8, 8);
        // Corner 0 goes to the right edge, corner 1 to the left and corner 3 below corner 0, so x
        // runs left while y still runs down. Corner 2 keeps its place: the axes run from corner 0
        // to corners 1 and 3.
        mirrored.corners[0][0] = 8;
        mirrored.corners[1][0] = 0;
        mirrored.corners[3][0] = 8;
        const std::vector<uint8_t> flipped = Draw({mirrored});
        EXPECT_TRUE(Near(At(flipped, 7, 0), Bytes(Expected(0, false, 8, 16, 128, 128))));
        // The leftmost pixel now shows column 7, with luma 16 + 20 * 7 = 156.
        EXPECT_TRUE(Near(At(flipped, 0, 0), Bytes(Expected(0, false, 8, 16 + 140, 128, 128))));
    }

    TEST_F(VideoCompositorTest, OnlyTheShownAreaOfThePlanesIsUsed)
    {
        // Planes of 8 x 6 whose shown area of 4 x 4 starts at column 2, row 2
        // (chroma 1, 1); everything around it is white with strong colour.
        core::RCPtr<DecodedPicture> picture = MakePicture(
            8, 6, 8, [](uint32_t x, uint32_t y) { return x >= 2 && x < 6 && y >= 2 ? 16 + 30 * (x - 2) : 235; },
            [](uint32_t x, uint32_t y) { return x >= 1 && x < 3 && y >= 1 ? 128u : 0u; },
            [](uint32_t x, uint32_t y) { return x >= 1 && x < 3 && y >= 1 ? 128u : 255u; });
        // Narrowed after the planes are filled, so the strides stay 8 and 4, and the shown rows 2
        // to 5 end with the plane. Column 2 and row 2 of luma are column 1 and row 1 of chroma.
        picture->width = 4;
        picture->height = 4;
        picture->firstColumn = 2;
        picture->firstRow = 2;
        MakeTarget(4, 4);
        MakePage(4, 4);
        VideoFrameRef frame;
        frame.picture = picture;
        const std::vector<uint8_t> pixels = Draw({Quad(&keyA, &frame, 0, 0, 4, 4)});
        // Target column x shows plane column x + 2. A filter reaching over the edge of the shown
        // area would mix in chroma of 0 and 255 and tint the outer pixels.
        for (unsigned y = 0; y < 4; ++y)
        {
            for (unsigned x = 0; x < 4; ++x)
                EXPECT_TRUE(Near(At(pixels, x, y), Bytes(Expected(0, false, 8, 16 + 30 * x, 128, 128)))) << x << "," << y;
        }
    }

    TEST_F(VideoCompositorTest, ThePagePictureLiesOverTheVideo)
    {
        MakeTarget(4, 1);
        // Opaque red, half-covering dark red (premultiplied), transparent, opaque white.
        MakePage(4, 1, {255, 0, 0, 255, 100, 0, 0, 128, 0, 0, 0, 0, 255, 255, 255, 255});
        VideoFrameRef frame;
        frame.picture = Uniform(4, 1, 8, 120, 100, 160);
        const std::vector<uint8_t> pixels = Draw({Quad(&keyA, &frame, 0, 0, 4, 1)});
        const std::array<double, 3> video = Expected(0, false, 8, 120, 100, 160);

        EXPECT_TRUE(Near(At(pixels, 0, 0), {255, 0, 0, 255})) << ::testing::PrintToString(At(pixels, 0, 0));
        // Premultiplied blending: page + video * (1 - 128 / 255). It is worked out on the sRGB
        // values and not in linear light, although both textures are sRGB. For red that is 0.392 +
        // 0.675 * 127 / 255 = 0.728, or 186.
        const Pixel mixed = Bytes({100 / 255.0 + video[0] * 127 / 255, video[1] * 127 / 255, video[2] * 127 / 255});
        EXPECT_TRUE(Near(At(pixels, 1, 0), mixed)) << ::testing::PrintToString(At(pixels, 1, 0));
        EXPECT_TRUE(Near(At(pixels, 2, 0), Bytes(video))) << ::testing::PrintToString(At(pixels, 2, 0));
        EXPECT_TRUE(Near(At(pixels, 3, 0), {255, 255, 255, 255}));
    }

    TEST_F(VideoCompositorTest, DrawingStaysInsideTheClipThePictureAndTheTarget)
    {
        MakeTarget(8, 8);
        MakePage(4, 4);
        VideoFrameRef frame;
        frame.picture = Uniform(4, 4, 8, 235, 128, 128);
        const Pixel white = {255, 255, 255, 255};

        // The page picture at (2, 2): the video covers target pixels 2 to 5.
        const std::vector<uint8_t> placed = Draw({Quad(&keyA, &frame, 0, 0, 4, 4)}, {2, 2});
        for (unsigned y = 0; y < 8; ++y)
        {
            for (unsigned x = 0; x < 8; ++x)
            {
                const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
                EXPECT_TRUE(Near(At(placed, x, y), inside ? white : Marker)) << x << "," << y;
            }
        }

        // A clip reaching beyond the page picture and the target is cut to both.
        VideoQuad wide = Quad(&keyA, &frame, -10, -10, 100, 100);
        // The page at (6, 6) covers pixels 6 to 9 and the target ends at 7, which leaves 6 and 7
        // in both directions.
        const std::vector<uint8_t> cut = Draw({wide}, {6, 6});
        for (unsigned y = 0; y < 8; ++y)
        {
            for (unsigned x = 0; x < 8; ++x)
                EXPECT_TRUE(Near(At(cut, x, y), x >= 6 && y >= 6 ? white : Marker)) << x << "," << y;
        }

        // A clip of one pixel inside the video.
        VideoQuad small = Quad(&keyA, &frame, 0, 0, 4, 4);
        // The clip counts in page pixels; with the origin at (0, 0) these are target pixels too.
        small.clip[0] = 1;
        small.clip[1] = 2;
        small.clip[2] = 1;
        small.clip[3] = 1;
        const std::vector<uint8_t> one = Draw({small});
        for (unsigned y = 0; y < 8; ++y)
        {
            for (unsigned x = 0; x < 8; ++x)
                EXPECT_TRUE(Near(At(one, x, y), x == 1 && y == 2 ? white : Marker)) << x << "," << y;
        }
    }

    TEST_F(VideoCompositorTest, QuadsThatShowNothingArePassedOver)
    {
        MakeTarget(4, 4);
        MakePage(4, 4);
        VideoFrameRef frame;
        frame.picture = Uniform(4, 4, 8, 235, 128, 128);
        VideoFrameRef empty;

        VideoQuad flat = Quad(&keyA, &frame, 0, 0, 4, 4);
        // Corners 0, 1 and 3 on one line.
        flat.corners[3][0] = 2;
        flat.corners[3][1] = 0;
        VideoQuad noSource = Quad(&keyA, &frame, 0, 0, 4, 4);
        noSource.source[2] = 0;
        VideoQuad noClip = Quad(&keyA, &frame, 0, 0, 4, 4);
        noClip.clip[2] = 0;
        // One quad to a case, drawn alone, so each has to leave the whole target as cleared. keyB
        // has had no frame in this test, so the last case has no earlier picture to show.
        const std::vector<VideoQuad> cases[] = {
            {flat}, {noSource}, {noClip}, {Quad(&keyA, &empty, 0, 0, 4, 4)}, {Quad(&keyB, nullptr, 0, 0, 4, 4)}};
        for (const std::vector<VideoQuad>& quads : cases)
        {
            const std::vector<uint8_t> pixels = Draw(quads);
            for (unsigned y = 0; y < 4; ++y)
            {
                for (unsigned x = 0; x < 4; ++x)
                    EXPECT_TRUE(Near(At(pixels, x, y), Marker)) << x << "," << y;
            }
        }

        // A picture whose planes are smaller than it says is never read.
        VideoFrameRef broken;
        broken.picture = Uniform(4, 4, 8, 235, 128, 128);
        // A 4 x 4 picture has 2 * 2 = 4 samples of V, so 3 bytes is one short.
        broken.picture->planes[DecodedPicture::V].Resize(3);
        const std::vector<uint8_t> pixels = Draw({Quad(&keyA, &broken, 0, 0, 4, 4)});
        EXPECT_TRUE(Near(At(pixels, 1, 1), Marker));
        EXPECT_EQ(compositor->CachedSourceCount(), 0u);
    }

    TEST_F(VideoCompositorTest, TheCacheKeepsEachSourcesLastPicture)
    {
        MakeTarget(4, 4);
        MakePage(4, 4);
        VideoFrameRef white;
        white.picture = Uniform(4, 4, 8, 235, 128, 128);
        VideoFrameRef red;
        red.picture = Uniform(6, 2, 8, 81, 90, 240);
        const Pixel redBytes = Bytes(Expected(0, false, 8, 81, 90, 240));

        Draw({Quad(&keyA, &white, 0, 0, 4, 4)});
        EXPECT_EQ(compositor->CachedSourceCount(), 1u);
        EXPECT_EQ(compositor->HeldPicture(&keyA), white.picture.Get());
        // One reference is held by the frame here and one by the compositor, which keeps the
        // picture after the call that drew it.
        EXPECT_EQ(white.picture->RefCount(), 2u);

        // Without a frame the key's last picture shows again.
        VideoQuad again = Quad(&keyA, nullptr, 0, 0, 4, 4);
        // Quad() had no picture to take the size from, so the source area is given by hand.
        again.source[2] = 4;
        again.source[3] = 4;
        EXPECT_TRUE(Near(At(Draw({again}), 2, 2), {255, 255, 255, 255}));
        EXPECT_EQ(compositor->HeldPicture(&keyA), white.picture.Get());

        // A new picture of another size replaces it.
        EXPECT_TRUE(Near(At(Draw({Quad(&keyA, &red, 0, 0, 4, 4)}), 1, 1), redBytes));
        EXPECT_EQ(compositor->HeldPicture(&keyA), red.picture.Get());
        // Back to the frame's own reference: replacing the picture let the old one go.
        EXPECT_EQ(white.picture->RefCount(), 1u);

        // Two keys side by side, each with its own textures.
        Draw({Quad(&keyA, &red, 0, 0, 2, 4), Quad(&keyB, &white, 2, 0, 2, 4)});
        EXPECT_EQ(compositor->CachedSourceCount(), 2u);

        // A call without a key drops its entry and its picture.
        Draw({Quad(&keyB, &white, 0, 0, 4, 4)});
        EXPECT_EQ(compositor->CachedSourceCount(), 1u);
        EXPECT_EQ(compositor->HeldPicture(&keyA), nullptr);
        EXPECT_EQ(red.picture->RefCount(), 1u);
        // A call without quads names no key, so it empties the cache.
        Draw({});
        EXPECT_EQ(compositor->CachedSourceCount(), 0u);
        EXPECT_EQ(white.picture->RefCount(), 1u);

        // Drawn again, it uploads anew; without a frame it shows nothing.
        EXPECT_TRUE(Near(At(Draw({again}), 2, 2), Marker));
        EXPECT_TRUE(Near(At(Draw({Quad(&keyA, &red, 0, 0, 4, 4)}), 1, 1), redBytes));
        // Destroying the compositor has to release the picture it still holds, which the count
        // then shows.
        compositor.Reset();
        EXPECT_EQ(red.picture->RefCount(), 1u);
    }

    TEST(VideoConstants, ColourRows)
    {
        // Each row gives one colour channel as row[0] * Y + row[1] * U + row[2] * V + row[3], with
        // the samples as a texture returns them, from 0 to 1.
        float r[4], g[4], b[4];
        // Limited-range BT.601 black and white, in 8-bit samples.
        g2d::detail::MakeColourRows(0, false, 8, r, g, b);
        for (const float* row : {r, g, b})
        {
            const double black = row[0] * 16 / 255.0 + row[1] * 128 / 255.0 + row[2] * 128 / 255.0 + row[3];
            const double white = row[0] * 235 / 255.0 + row[1] * 128 / 255.0 + row[2] * 128 / 255.0 + row[3];
            EXPECT_NEAR(black, 0.0, 1e-6);
            EXPECT_NEAR(white, 1.0, 1e-6);
        }
        EXPECT_EQ(r[1], 0.0f);
        EXPECT_EQ(b[2], 0.0f);

        // 10-bit samples in 16-bit textures count in 8-bit steps: 65535 / (255 * 4).
        g2d::detail::MakeColourRows(1, true, 10, r, g, b);
        // A sample s reads as s / 65535 from the texture; times 64.25 that is s / 1020, so 1020,
        // four times 255, gives 1.
        EXPECT_FLOAT_EQ(r[0], 64.25f);
        EXPECT_FLOAT_EQ(r[2], float(2 * (1 - 0.2126) * 64.25));
    }

    TEST(VideoConstants, GeometryAndChroma)
    {
        VideoFrameRef frame;
        frame.picture = Uniform(5, 3, 8, 16, 128, 128);
        frame.horizontalSiting = 1;
        VideoQuad quad;
        const float corners[4][2] = {{10, 20}, {30, 20}, {30, 60}, {10, 60}};
        std::memcpy(quad.corners, corners, sizeof(corners));
        const float source[4] = {1, 0, 4, 3};
        std::memcpy(quad.source, source, sizeof(source));
        const int32_t bounds[4] = {12, 24, 40, 64};
        g2d::VideoConstants c;
        // The braces hold the target's size and the page's origin in it; 5 and 3 are the widths of
        // the luma and chroma textures, here without padding.
        ASSERT_TRUE(g2d::detail::MakeVideoConstants(quad, frame, bounds, {100, 80}, {2, 4}, 5, 3, c));

        EXPECT_EQ(c.bounds[0], 12.0f);
        EXPECT_EQ(c.bounds[3], 64.0f);
        EXPECT_EQ(c.target[0], 100.0f);
        EXPECT_EQ(c.target[1], 80.0f);
        EXPECT_EQ(c.target[2], 2.0f);
        EXPECT_EQ(c.target[3], 4.0f);
        // c.source holds edges and not a size: left 1 / 5, right (1 + 4) / 5, bottom 3 / 3.
        EXPECT_FLOAT_EQ(c.source[0], 1.0f / 5);
        EXPECT_FLOAT_EQ(c.source[2], 5.0f / 5);
        EXPECT_FLOAT_EQ(c.source[3], 3.0f / 3);
        // Width 5: chroma of 3 columns.
        EXPECT_FLOAT_EQ(c.chroma[0], 2.5f / 3);
        // Three luma rows span 1.5 of the 2 chroma rows, as five columns span 2.5 of 3.
        EXPECT_FLOAT_EQ(c.chroma[1], 1.5f / 2);
        // This siting moves chroma by a quarter of a chroma sample across, and not at all down.
        EXPECT_FLOAT_EQ(c.chroma[2], 0.25f / 3);
        EXPECT_EQ(c.chroma[3], 0.0f);

        // The across rows take a target pixel to its place in the parallelogram:
        // the target position of corner 0 is (12, 24), of corner 1 (32, 24) and
        // of corner 3 (12, 64).
        auto across = [&c](double x, double y) {
            // The results run along the edges from corner 0 to corner 1 and from corner 0 to
            // corner 3: (22, 44) would give (0.5, 0.5).
            return std::array<double, 2>{c.acrossX[0] * x + c.acrossX[1] * y + c.acrossX[2],
                                         c.acrossY[0] * x + c.acrossY[1] * y + c.acrossY[2]};
        };
        EXPECT_NEAR(across(12, 24)[0], 0.0, 1e-6);
        EXPECT_NEAR(across(12, 24)[1], 0.0, 1e-6);
        EXPECT_NEAR(across(32, 24)[0], 1.0, 1e-6);
        EXPECT_NEAR(across(32, 24)[1], 0.0, 1e-6);
        EXPECT_NEAR(across(12, 64)[0], 0.0, 1e-6);
        EXPECT_NEAR(across(12, 64)[1], 1.0, 1e-6);

        // Collinear corners span nothing.
        quad.corners[3][0] = 50;
        quad.corners[3][1] = 20;
        // With both axes along y = 20 the mapping from target to picture has no inverse, so the
        // call returns false.
        EXPECT_FALSE(g2d::detail::MakeVideoConstants(quad, frame, bounds, {100, 80}, {2, 4}, 5, 3, c));
    }

    TEST(VideoConstants, PaddedTexturesKeepTheSamplePositions)
    {
        // Rows of 4-byte multiples: 5 samples of 8 bits take a texture of 8,
        // 3 of 16 bits one of 4.
        EXPECT_EQ(g2d::detail::PlaneTextureWidth(5, 8), 8u);
        EXPECT_EQ(g2d::detail::PlaneTextureWidth(3, 8), 4u);
        EXPECT_EQ(g2d::detail::PlaneTextureWidth(8, 8), 8u);
        // Five 16-bit samples are 10 bytes, padded to 12, or 6 samples.
        EXPECT_EQ(g2d::detail::PlaneTextureWidth(5, 10), 6u);
        EXPECT_EQ(g2d::detail::PlaneTextureWidth(3, 10), 4u);

        VideoFrameRef frame;
        frame.picture = Uniform(5, 3, 8, 16, 128, 128);
        frame.horizontalSiting = 1;
        VideoQuad quad;
        const float corners[4][2] = {{0, 0}, {5, 0}, {5, 3}, {0, 3}};
        std::memcpy(quad.corners, corners, sizeof(corners));
        const float source[4] = {1, 0, 4, 3};
        std::memcpy(quad.source, source, sizeof(source));
        const int32_t bounds[4] = {0, 0, 5, 3};
        g2d::VideoConstants c;
        // The texture widths are now 8 and 4, as PlaneTextureWidth gives for 5 and 3 samples of 8
        // bits.
        ASSERT_TRUE(g2d::detail::MakeVideoConstants(quad, frame, bounds, {5, 3}, {0, 0}, 8, 4, c));
        // Luma column x lies at x / 8 of the texture; its chroma at (x / 2 + 0.25) / 4.
        EXPECT_FLOAT_EQ(c.source[0], 1.0f / 8);
        EXPECT_FLOAT_EQ(c.source[2], 5.0f / 8);
        // Luma column 3 lies 1.5 chroma columns along; with the siting shift that is 1.75 / 4 =
        // 0.4375.
        const double u = 3.0 / 8;
        EXPECT_NEAR(u * c.chroma[0] + c.chroma[2], (3.0 / 2 + 0.25) / 4, 1e-7);
    }
}
}
