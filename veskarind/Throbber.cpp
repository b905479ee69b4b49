/*
 * Draws an animated night landscape in three layers: an opaque sky with stars, an aurora that
 * fades in while active is set and out afterwards, and hills with trees in front. The pixels are
 * computed on the CPU from fixed tables and sine waves, so equal sizes and scales give equal
 * images. Draw advances the time, has MakeImages rebuild the sky and landscape when the pixel size
 * or scale changes, and shows the aurora by cross-fading two neighbouring frames. A rebuild also
 * empties the frame list, and AuroraFrame refills it one frame at a time as Blend picks them.
 */
#include "veskarind/Throbber.h"
#include "veskarind/ChromeArt.h"

#include "vyr/g3d/Graphics3D.h"
#include "vyr/ui/Canvas.h"

#include <algorithm>
#include <cmath>

namespace veskarind
{
    namespace
    {
        constexpr float TwoPi = 6.28318530717958647692f;

        struct Star
        {
            // The position is a fraction of the image: (0.30, 0.26) lies at pixel (60, 13) of a
            // 200 by 50 image. The brightness says how far the sky is pulled towards the star
            // colour.
            float x, y, brightness;
        };
        constexpr Star Stars[12] = {{0.06f, 0.12f, 0.9f}, {0.14f, 0.34f, 0.6f}, {0.22f, 0.08f, 0.7f},
                                    {0.30f, 0.26f, 1.0f}, {0.39f, 0.10f, 0.5f}, {0.47f, 0.38f, 0.6f},
                                    {0.55f, 0.06f, 0.8f}, {0.63f, 0.22f, 0.9f}, {0.71f, 0.11f, 0.5f},
                                    {0.79f, 0.30f, 0.7f}, {0.87f, 0.15f, 1.0f}, {0.94f, 0.33f, 0.6f}};

        struct Clump
        {
            // Neighbours with the same group number have the gap between them filled in by
            // ClumpLine, so a group's entries must be adjacent and sorted by x. An x outside 0 to
            // 1 is a tree cut by the image's edge.
            int group;
            float x, height;
        };
        constexpr Clump Clumps[8] = {{0, -0.06f, 0.24f}, {0, 0.02f, 0.27f}, {0, 0.10f, 0.31f}, {0, 0.19f, 0.23f},
                                     {1, 0.81f, 0.24f},  {1, 0.90f, 0.30f}, {1, 0.98f, 0.26f}, {1, 1.06f, 0.25f}};

        struct Curtain
        {
            // The lower edge lies around y0 and swings by amp, with kx waves across the width and
            // kt per loop. Brightness halves every hd above the edge; rx and rt do for the rays
            // what kx and kt do for the edge; xs and xe bound the curtain sideways.
            float y0, amp, kx, kt, hd, rx, rt, xs, xe;
            float bottom[3];
            float top[3];
            // The curtain's strength, and the shift of its brightness pulse as a fraction of the
            // loop.
            float st, ph;
        };
        // The kt and rt values must stay whole numbers, or the animation jumps where the last
        // frame meets the first.
        constexpr Curtain Curtains[3] = {
            {0.44f, 0.06f, 1.1f, 1, 0.15f, 9, 2, 0, 0.66f, {0.10f, 1, 0.45f}, {0.05f, 0.70f, 0.90f}, 1, 0},
            {0.36f, 0.05f, 0.8f, -1, 0.18f, 7, -1, 0.34f, 1, {0.20f, 1, 0.55f}, {0.60f, 0.25f, 1}, 0.85f, 0.35f},
            {0.27f, 0.04f, 1.5f, 2, 0.12f, 12, 3, 0.12f, 0.8f, {0.15f, 0.85f, 1}, {0.25f, 0.65f, 1}, 0.55f, 0.65f},
        };

        // Eases from 0 to 1 with flat ends; 0.25 gives about 0.16. It is meant for 0 to 1 only, so
        // callers clamp first.
        float Smoothstep(float u) { return u * u * (3 - 2 * u); }
        float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
        // Clamped before the conversion, because a float outside the byte's range has no defined
        // result. 0.5 becomes 128.
        uint8_t Byte(float v) { return uint8_t(std::floor(255.0f * Clamp01(v) + 0.5f)); }

        float LinearToSRGB(float v)
        {
            v = Clamp01(v);
            // The standard sRGB curve, linear near black and a power above; 0.5 in linear light
            // becomes about 0.74.
            return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
        }

        float FarHill(float x)
        {
            // Heights are fractions of the image measured downwards. This line stays between 0.52
            // and 0.68 and NearHill between 0.73 and 0.87, so the near hill is below the far one
            // everywhere.
            return 0.6f + 0.05f * std::sin(TwoPi * (0.9f * x + 0.15f)) + 0.03f * std::sin(TwoPi * (2.3f * x + 0.6f));
        }

        float NearHill(float x)
        {
            return 0.8f + 0.05f * std::sin(TwoPi * (0.7f * x + 0.55f)) + 0.02f * std::sin(TwoPi * (1.9f * x + 0.1f));
        }

        float ClumpLine(float x)
        {
            // A line at 2 is below the picture and means no tree here. Smaller values are higher
            // up, so taking the minimum keeps the tallest outline.
            float result = 2.0f;
            for (int k = 0; k < 8; ++k)
            {
                // The foot is sunk 0.02 below the hill line so no gap shows under the tree. The
                // sides fall by 3.2 per unit of x, so a tree 0.24 high reaches 0.075 to either
                // side.
                const float apex = NearHill(Clumps[k].x) + 0.02f - Clumps[k].height;
                const float d = std::fabs(x - Clumps[k].x);
                if (Clumps[k].height - 3.2f * d > 0)
                    result = std::min(result, apex + 3.2f * d);
                if (k + 1 < 8 && Clumps[k + 1].group == Clumps[k].group && Clumps[k].x <= x && x <= Clumps[k + 1].x)
                {
                    const float nextApex = NearHill(Clumps[k + 1].x) + 0.02f - Clumps[k + 1].height;
                    // The filling between two trees stops 0.06 below the shorter one's top or 0.03
                    // above the far hill, whichever is lower.
                    result = std::min(result, std::max(FarHill(x) - 0.03f, std::max(apex, nextApex) + 0.06f));
                }
            }
            return result;
        }

        float Hash(uint32_t n)
        {
            // Mixes the bits with wrapping unsigned arithmetic. The last step leaves at most 24
            // bits, which a float holds exactly, so the result is at least 0 and below 1.
            uint32_t z = (n ^ 61u) * 9u;
            z = z ^ (z >> 4);
            z = z * 668265261u;
            return float((z >> 8) ^ (z >> 23)) * (1.0f / 16777216.0f);
        }

        // The far forest's tree positions and heights depend on nothing but j.
        struct Forest
        {
            float at[32];
            float height[32];

            Forest()
            {
                for (uint32_t j = 0; j < 32; ++j)
                {
                    // Trees stand at even steps, each moved by at most 0.4 of a step, so they look
                    // irregular but keep their order. Even hash inputs place the trees and odd
                    // ones set their heights, so the two do not follow each other.
                    const float m = (float(j) + 0.8f * (Hash(2 * j) - 0.5f)) / 31.0f;
                    at[j] = m;
                    height[j] = 0.15f * (0.8f + 0.2f * std::sin(TwoPi * (1.4f * m + 0.15f))) *
                                (0.55f + 0.45f * Hash(2 * j + 1));
                }
            }

            float Line(float x) const
            {
                // A low canopy 0.03 to 0.05 high closes the gaps between trees. The result is
                // subtracted because up means a smaller y.
                float tallest = 0.05f * (0.8f + 0.2f * std::sin(TwoPi * (1.4f * x + 0.15f)));
                for (int j = 0; j < 32; ++j)
                    tallest = std::max(tallest, height[j] - 3.2f * std::fabs(x - at[j]));
                return FarHill(x) - tallest;
            }
        };

        core::Array<uint8_t> Pixels(int32_t width, int32_t height)
        {
            core::Array<uint8_t> pixels;
            // Widened before multiplying so a large image cannot overflow 32 bits. The sizes must
            // not be negative; Draw passes at least 8.
            pixels.Resize(uint64_t(width) * uint64_t(height) * 4);
            return pixels;
        }
    }

    Throbber::Throbber(vyr::g3d::IGraphics3D* graphics) : device(graphics) {}

    Throbber::~Throbber()
    {
        overlay.Reset();
        frames.Clear();
        base.Reset();
    }

    core::Array<uint8_t> Throbber::MakeSky(int32_t width, int32_t height, float s)
    {
        core::Array<uint8_t> pixels = Pixels(width, height);
        // A star's radius in pixels. No point is more than about 0.71 from the nearest pixel
        // centre, so with at least 0.8 even a tiny star lights one pixel.
        const float reach = std::max(0.8f, 0.9f * s);
        for (int32_t r = 0; r < height; ++r)
        {
            const float Y = (float(r) + 0.5f) / float(height);
            float sky[3];
            // Two gradients that meet at 0.4 in the same colour (0.05, 0.10, 0.22); below 0.75 the
            // sky stays even.
            if (Y < 0.4f)
            {
                const float t = Y / 0.4f;
                sky[0] = 0.02f + 0.03f * t, sky[1] = 0.04f + 0.06f * t, sky[2] = 0.11f + 0.11f * t;
            }
            else
            {
                const float t = std::min(1.0f, (Y - 0.4f) / 0.35f);
                sky[0] = 0.05f + 0.08f * t, sky[1] = 0.10f + 0.12f * t, sky[2] = 0.22f + 0.16f * t;
            }
            for (int32_t q = 0; q < width; ++q)
            {
                float light = 0;
                for (const Star& star : Stars)
                {
                    const float dx = float(q) + 0.5f - float(width) * star.x;
                    const float dy = float(r) + 0.5f - float(height) * star.y;
                    light += Clamp01(1 - std::sqrt(dx * dx + dy * dy) / reach) * star.brightness;
                }
                // Light from overlapping stars adds up and is capped, so a pixel never passes the
                // star colour.
                const float a = std::min(1.0f, light);
                const float starColour[3] = {0.85f, 0.90f, 1.0f};
                uint8_t* p = &pixels[(uint64_t(r) * uint64_t(width) + uint64_t(q)) * 4];
                for (int c = 0; c < 3; ++c)
                    p[c] = Byte(sky[c] + (starColour[c] - sky[c]) * a);
                p[3] = 255;
            }
        }
        return pixels;
    }

    core::Array<uint8_t> Throbber::MakeLandscape(int32_t width, int32_t height, float s)
    {
        core::Array<uint8_t> pixels = Pixels(width, height);
        const Forest forest;
        // The width in pixels over which tree edges are softened, growing with the scale. At s = 1
        // it is 2.8 and the six offsets run from about -1.17 to 1.17, reaching into neighbouring
        // pixels; the hills are sampled within the pixel only.
        const float k = 1 + 1.8f * s;
        float offsets[6];
        for (int i = 0; i < 6; ++i)
            offsets[i] = k * float(2 * i - 5) / 12.0f;

        // Per column, the hill and tree lines at every sub-position.
        core::Array<float> far, near, clumpHill, forestTree, clumpTree;
        // The outlines depend on x alone, so they are worked out once per column instead of once
        // per pixel. The loops below find them at q * 4 + i and q * 6 + i, which relies on this
        // order of appending.
        for (int32_t q = 0; q < width; ++q)
        {
            for (int i = 0; i < 4; ++i)
            {
                const float x = (float(q) + (float(i) + 0.5f) / 4) / float(width);
                far.PushBack(FarHill(x));
                near.PushBack(NearHill(x));
                clumpHill.PushBack(ClumpLine(x));
            }
            for (int i = 0; i < 6; ++i)
            {
                const float x = (float(q) + 0.5f + offsets[i]) / float(width);
                forestTree.PushBack(forest.Line(x));
                clumpTree.PushBack(ClumpLine(x));
            }
        }

        const float farTop[3] = {0.66f, 0.75f, 0.88f}, farStep[3] = {0.14f, 0.13f, 0.09f};
        const float nearTop[3] = {0.94f, 0.97f, 1.0f}, nearStep[3] = {0.14f, 0.10f, 0.04f};
        const float cK[3] = {0.05f, 0.085f, 0.16f}, cL[3] = {0.02f, 0.035f, 0.07f};
        for (int32_t r = 0; r < height; ++r)
        {
            for (int32_t q = 0; q < width; ++q)
            {
                // Of 16 samples, e counts those on the near hill and f those on the far hill not
                // hidden by a tree clump. The sums add colour for counted samples only, so they
                // already include the coverage.
                int e = 0, f = 0;
                float sumNear[3] = {0, 0, 0}, sumFar[3] = {0, 0, 0};
                for (int i = 0; i < 4; ++i)
                {
                    const uint64_t at = uint64_t(q) * 4 + uint64_t(i);
                    for (int n = 0; n < 4; ++n)
                    {
                        const float y = (float(r) + (float(n) + 0.5f) / 4) / float(height);
                        if (clumpHill[at] > y && y >= far[at])
                        {
                            ++f;
                            const float u = Smoothstep(Clamp01((y - far[at]) / 0.2f));
                            for (int c = 0; c < 3; ++c)
                                sumFar[c] += farTop[c] - u * farStep[c];
                        }
                        if (y >= near[at])
                        {
                            ++e;
                            const float u = Smoothstep(Clamp01((y - near[at]) / 0.2f));
                            for (int c = 0; c < 3; ++c)
                                sumNear[c] += nearTop[c] - u * nearStep[c];
                        }
                    }
                }
                // Of 36 samples, C counts those inside the far forest and B those inside the
                // clumps.
                int C = 0, B = 0;
                for (int i = 0; i < 6; ++i)
                {
                    const uint64_t at = uint64_t(q) * 6 + uint64_t(i);
                    for (int n = 0; n < 6; ++n)
                    {
                        const float y = (float(r) + 0.5f + offsets[n]) / float(height);
                        C += y >= forestTree[at] ? 1 : 0;
                        B += y >= clumpTree[at] ? 1 : 0;
                    }
                }
                const float K = float(C) / 36, L = float(B) / 36, ae = float(e) / 16, af = float(f) / 16;
                // Coverage is stacked from back to front: far forest, far hill, clumps, near hill.
                // With forest and clumps at one half and no hill, it is 0.5 * 0.5 + 0.5 = 0.75.
                const float alpha = (1 - ae) * ((1 - L) * ((1 - af) * K + af) + L) + ae;
                uint8_t* p = &pixels[(uint64_t(r) * uint64_t(width) + uint64_t(q)) * 4];
                // Open sky stays fully transparent, and the division below never sees zero.
                if (alpha <= 0)
                {
                    p[0] = p[1] = p[2] = p[3] = 0;
                    continue;
                }
                for (int c = 0; c < 3; ++c)
                {
                    // Dividing by alpha stores the plain colour rather than one already weighted
                    // by it. In the example above, red is (0.25 * 0.05 + 0.5 * 0.02) / 0.75 =
                    // 0.03.
                    const float value =
                        ((1 - ae) * ((1 - L) * ((1 - af) * K * cK[c] + sumFar[c] / 16) + L * cL[c]) + sumNear[c] / 16) /
                        alpha;
                    p[c] = Byte(value);
                }
                p[3] = Byte(alpha);
            }
        }
        return pixels;
    }

    core::Array<uint8_t> Throbber::MakeAurora(int32_t width, int32_t height, uint32_t frame)
    {
        core::Array<uint8_t> pixels = Pixels(width, height);
        // The time within one loop, from 0 to just below 1. Every wave below takes a whole number
        // of turns in it, so the last frame leads back into the first.
        const float t = float(frame) / float(FrameCount);
        for (int32_t r = 0; r < height; ++r)
        {
            const float Y = (float(r) + 0.5f) / float(height);
            for (int32_t q = 0; q < width; ++q)
            {
                const float X = (float(q) + 0.5f) / float(width);
                float sum[3] = {0, 0, 0};
                float intensity = 0;
                for (const Curtain& c : Curtains)
                {
                    const float edge = c.y0 + c.amp * std::sin(TwoPi * (c.kx * X + c.kt * t)) +
                                       0.4f * c.amp * std::sin(TwoPi * (2.3f * c.kx * X - 2 * c.kt * t + 0.3f));
                    // The height above the curtain's lower edge, negative below it. The light
                    // starts 0.04 under the edge and is at full softness on it.
                    const float g = edge - Y;
                    if (g < -0.04f)
                        continue;
                    const float soft = Smoothstep(Clamp01((g + 0.04f) / 0.04f));
                    // With hd 0.15, a point 0.30 above the edge keeps a quarter of the brightness.
                    const float decay = std::pow(0.5f, std::max(g, 0.0f) / c.hd);
                    const float u = std::sin(TwoPi * (0.8f * X + t));
                    const float rays = 0.55f + 0.45f * std::sin(TwoPi * (0.3f * u + c.rx * X + c.rt * t));
                    // Both ends fade over 0.15 of the width: the first curtain rises from 0 to
                    // 0.15 and falls from 0.51 to 0.66.
                    const float in = Smoothstep(Clamp01((X - c.xs) / 0.15f));
                    const float out = 1 - Smoothstep(Clamp01((X - c.xe + 0.15f) / 0.15f));
                    const float pulse = 0.8f + 0.2f * std::sin(TwoPi * (t + c.ph));
                    const float I = pulse * out * in * decay * soft * c.st * rays;
                    const float mix = Smoothstep(Clamp01(g / (2 * c.hd)));
                    for (int k = 0; k < 3; ++k)
                        sum[k] += (c.bottom[k] + (c.top[k] - c.bottom[k]) * mix) * I;
                    intensity += I;
                }
                uint8_t* p = &pixels[(uint64_t(r) * uint64_t(width) + uint64_t(q)) * 4];
                for (int k = 0; k < 3; ++k)
                    p[k] = Byte(LinearToSRGB(std::min(1.0f, 1.4f * sum[k])));
                // Alpha stops at one half, reached at an intensity of 2.5.
                p[3] = Byte(std::min(0.5f, 0.2f * intensity));
            }
        }
        return pixels;
    }

    core::Ptr<vyr::g3d::ITexture> Throbber::MakeTexture(const core::Array<uint8_t>& pixels) const
    {
        const void* levels[1] = {pixels.Data()};
        const uint64_t pitches[1] = {uint64_t(pixelWidth) * 4};
        return core::Ptr<vyr::g3d::ITexture>(device->CreateTexture(
            core::Vector2<unsigned>{unsigned(pixelWidth), unsigned(pixelHeight)}, vyr::g3d::TextureFormat::R8G8B8A8,
            vyr::g3d::ColourSpace::SRGB, vyr::g3d::TextureFlags::None, 1, 1, levels, pitches));
    }

    void Throbber::MakeImages(int32_t width, int32_t height, float s)
    {
        // Set first, because MakeTexture and later AuroraFrame take the image size from these
        // members.
        pixelWidth = width;
        pixelHeight = height;
        scale = s;
        core::Ptr<vyr::g3d::ITexture> newBase = MakeTexture(MakeSky(width, height, s));
        // The aurora's frames are made the first time each is drawn (AuroraFrame): a load that
        // ends within a second shows a handful of the 48, and making them all took the window's
        // thread about a quarter of a second while the first page loaded.
        core::Array<core::Ptr<vyr::g3d::ITexture>> newFrames;
        newFrames.Resize(FrameCount);
        core::Ptr<vyr::g3d::ITexture> newOverlay = MakeTexture(MakeLandscape(width, height, s));
        base = std::move(newBase);
        frames = std::move(newFrames);
        overlay = std::move(newOverlay);
        ++imageBuilds;
    }

    vyr::g3d::ITexture* Throbber::AuroraFrame(uint32_t index)
    {
        // A reference, so the new texture is stored in the list and later calls find it.
        // MakeImages must have run, and the index must be below FrameCount.
        core::Ptr<vyr::g3d::ITexture>& frame = frames[index];
        if (!frame)
        {
            frame = MakeTexture(MakeAurora(pixelWidth, pixelHeight, index));
            ++auroraFramesMade;
        }
        return frame.Get();
    }

    void Throbber::DrawWeighted(vyr::g3d::ITexture* texture, float weight, int32_t x, int32_t y)
    {
        if (weight <= 0)
            return;
        // The canvas takes sRGB colours and tints in linear light, so the
        // weight goes in sRGB-encoded for the colour channels.
        const float encoded = LinearToSRGB(weight);
        m_canvas->DrawImage(texture, vyr::ui::Float2{float(x), float(y)},
                            vyr::ui::Float2{float(pixelWidth), float(pixelHeight)}, true,
                            vyr::ui::Colour{encoded, encoded, encoded, weight});
    }

    Throbber::FrameBlend Throbber::Blend(float phase, float fade)
    {
        const float A = Smoothstep(Clamp01(fade));
        // Phase runs from 0 to 6 seconds. With 48 frames, 1.55 gives 12.4: frame 12 at weight 0.6
        // and frame 13 at 0.4, both scaled by the eased fade. At 5.95 the pair is 47 and 0.
        const float v = phase / 6.0f * float(FrameCount);
        // The remainder of a negative number is negative in C++, so the count is added before the
        // second one.
        const int32_t i = ((FloorToInt(v) % int32_t(FrameCount)) + int32_t(FrameCount)) % int32_t(FrameCount);
        const float f = v - std::floor(v);
        return {uint32_t(i), (1 - f) * A, uint32_t((i + 1) % int32_t(FrameCount)), f * A};
    }

    void Throbber::Draw()
    {
        if (m_canvas == nullptr)
            return;
        const float dt = m_canvas->GetTimeStep();
        // A full fade takes 0.6 seconds in and 0.9 out; a change of active midway carries on from
        // the level reached.
        fade = active ? fade + dt / 0.6f : fade - dt / 0.9f;
        fade = Clamp01(fade);
        if (fade > 0)
        {
            // The phase moves only while the aurora is visible, so it resumes where it stopped.
            // fmod keeps the sign of its input, hence the correction for a negative time step.
            phase = std::fmod(phase + dt, 6.0f);
            if (phase < 0)
                phase += 6.0f;
        }
        const vyr::ui::Float2 s = GetAbsoluteScale();
        const vyr::ui::Float2 pos = GetAbsolutePosition();
        const int32_t W = FloorToInt(s.x * m_size.x + 0.5f);
        const int32_t H = FloorToInt(s.y * m_size.y + 0.5f);
        // The fade and phase have already advanced here, so they keep time even while the area is
        // too small to draw.
        if (W < 8 || H < 8 || device == nullptr)
            return;
        // The scale is checked as well because star size and tree softness depend on it even when
        // the pixel size is unchanged.
        if (W != pixelWidth || H != pixelHeight || s.y != scale)
            MakeImages(W, H, s.y);
        const int32_t x = FloorToInt(pos.x + 0.5f), y = FloorToInt(pos.y + 0.5f);
        const vyr::ui::Float2 at{float(x), float(y)}, size{float(W), float(H)};
        const vyr::ui::Colour white{1, 1, 1, 1};
        m_canvas->DrawImage(base.Get(), at, size, true, white);
        if (fade > 0)
        {
            const FrameBlend blend = Blend(phase, fade);
            // Asking for the weight first avoids computing a frame that would not be seen, such as
            // the second one when the phase falls exactly on a frame.
            if (blend.firstWeight > 0)
                DrawWeighted(AuroraFrame(blend.first), blend.firstWeight, x, y);
            if (blend.secondWeight > 0)
                DrawWeighted(AuroraFrame(blend.second), blend.secondWeight, x, y);
        }
        // Drawn last so the hills and trees cover the aurora.
        m_canvas->DrawImage(overlay.Get(), at, size, true, white);
    }
}
