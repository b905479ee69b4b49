// Picture output of the AV1 decoder: 16-bit frames converted to the media
// pipeline's 8-bit or 16-bit 4:2:0 planes, monochrome chroma filled with
// the middle value, film grain added to a pooled copy and never to the
// reference, and a failed reconstruction reaching the reader.

#include "vyr/tests/av1/Av1DecoderSupport.h"
#include "vyr/video/VectorKernels.h"
#include "vyr/video/VideoException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace av1_picture_output_tests
{
namespace
{
    using namespace vyr::video::av1;
    using namespace vyr::video::av1::test;
    using vyr::video::DecodedPicture;
    using vyr::video::av1::Picture;

    // The decoder is constructed with the address of packets, so packets must stay declared before
    // it: members are built in this order and destroyed in reverse.
    struct OutputFixture
    {
        vyr::test::PacketList packets;
        AV1Decoder decoder{&packets, &SharedAv1Scheduler()};

        // A reconstructed picture of width x height whose samples are
        // value(plane, x, y).
        template <typename Value>
        core::RCPtr<Picture> Reconstructed(int32_t width, int32_t height, int32_t bitDepth, int32_t planes,
                                           Value value, bool failed = false)
        {
            // value gets coordinates of the plane being filled, not luma ones, and the loops cover
            // the padded buffer. A 70 x 21 picture is stored as 128 x 64 luma samples, so the
            // padding holds value's pattern too and not a fixed border.
            core::RCPtr<Picture> picture(new Picture);
            picture->width = width;
            picture->height = height;
            picture->bitDepth = bitDepth;
            // Padded as reconstruction pads, to whole 64-sample superblocks.
            picture->buffer.Allocate((width + 63) & ~63, (height + 63) & ~63, bitDepth, 1, 1, planes,
                                     decoder.FramePool());
            for (int32_t p = 0; p < planes; ++p)
                for (int32_t y = 0; y < picture->buffer.height[p]; ++y)
                    for (int32_t x = 0; x < picture->buffer.width[p]; ++x)
                        picture->buffer.planes[p][uint64_t(y) * uint64_t(picture->buffer.stride[p]) + x] =
                            value(p, x, y);
            // The failure is set before Finish, so it is already there once the picture counts as
            // finished. Finish is called in both cases because the output waits for the
            // reconstruction to end, well or badly.
            if (failed)
                picture->reconstructed.MarkFailed();
            picture->reconstructed.Finish();
            return picture;
        }

        // The output picture once its task has run, or the refusal.
        std::string Output(const core::RCPtr<Picture>& picture, const FilmGrainParams& grain,
                           const SequenceHeader& sequence, core::RCPtr<DecodedPicture>& out)
        {
            // WaitForFrame needs the yielder that a scheduler task is given, hence the task. The
            // lambda captures locals by reference, which holds only because Wait keeps this
            // function from returning before the task has ended. Refusal turns an exception into
            // text, and an empty string means none was thrown. out is assigned before the wait, so
            // the caller still has the picture when the wait throws.
            std::string refusal;
            SharedAv1Scheduler()
                .EnqueueTask([&](core::AsyncYielder& yielder) {
                    refusal = Refusal([&] {
                        out = decoder.OutputPicture(picture, grain, sequence);
                        out->WaitForFrame(yielder, SharedAv1Scheduler(), 1);
                    });
                })
                .Wait();
            return refusal;
        }
    };

    uint16_t Sample16(const DecodedPicture& picture, uint32_t plane, uint64_t x, uint64_t y)
    {
        // Planes are byte arrays while strides count samples, so the index is doubled: with a
        // stride of 37, sample (3, 2) starts at byte 2 * (2 * 37 + 3) = 154. memcpy reads it
        // without asking for alignment.
        uint16_t value;
        std::memcpy(&value, picture.planes[plane].Data() + 2 * (y * picture.strides[plane] + x), 2);
        return value;
    }

    TEST(Av1PictureOutput, SamplesAreClampedToBytesOrCopiedAsSixteenBits)
    {
        OutputFixture fixture;
        SequenceHeader sequence;
        const FilmGrainParams noGrain = {};
        // The modulus keeps values within 10 bits, and the plane term makes a mixed-up plane show:
        // sample (5, 0) is 35 in plane 0 and 1035 % 1024 = 11 in plane 1.
        auto ramp = [](int32_t p, int32_t x, int32_t y) { return uint16_t((p * 1000 + x * 7 + y * 3) % 1024); };
        // Any 16-bit value, so that the vector narrowing meets values that
        // are negative as signed ones; 70 wide: two vector steps and a rest.
        auto scatter = [](int32_t p, int32_t x, int32_t y) {
            // The product wraps as unsigned 32-bit, then bits 4 to 19 are kept. For x = 1 in plane
            // 0, row 0: 2311 * 40503 = 93602433, shifted 5850152, low 16 bits 17448, which the
            // 8-bit output must clamp to 255.
            return uint16_t(uint32_t(x * 2311 + y * 977 + p * 131) * 40503u >> 4);
        };
        // The same picture goes through the vector and the scalar path against one expectation, so
        // the two must agree sample for sample.
        for (bool vector : {true, false})
        {
            vyr::video::SetVectorKernelsEnabled(vector);
            core::RCPtr<DecodedPicture> eight;
            ASSERT_EQ(fixture.Output(fixture.Reconstructed(70, 21, 8, 3, scatter), noGrain, sequence, eight), "");
            // Chroma sizes round up, (21 + 1) / 2 = 11 rows. The stride is the visible width,
            // without the source's padding, so the loops below may run x up to the stride.
            EXPECT_EQ(eight->planeRows[1], 11u);
            EXPECT_EQ(eight->strides[1], 35u);
            for (uint32_t p = 0; p < 3; ++p)
                for (uint64_t y = 0; y < eight->planeRows[p]; ++y)
                    for (uint64_t x = 0; x < eight->strides[p]; ++x)
                        ASSERT_EQ(eight->planes[p][y * eight->strides[p] + x],
                                  std::min<uint16_t>(scatter(int32_t(p), int32_t(x), int32_t(y)), 255))
                            << p << " " << x << " " << y << (vector ? "" : ", scalar");
        }
        vyr::video::SetVectorKernelsEnabled(true);

        // The sequence's depth has to match the depth the picture is built with.
        sequence.BitDepth = 10;
        core::RCPtr<DecodedPicture> ten;
        ASSERT_EQ(fixture.Output(fixture.Reconstructed(37, 21, 10, 3, ramp), noGrain, sequence, ten), "");
        // The count is in bytes: 37 * 21 samples of two bytes, 1554 in all.
        EXPECT_EQ(ten->planes[0].Count(), 37u * 21u * 2u);
        for (uint32_t p = 0; p < 3; ++p)
            for (uint64_t y = 0; y < ten->planeRows[p]; ++y)
                for (uint64_t x = 0; x < ten->strides[p]; ++x)
                    ASSERT_EQ(Sample16(*ten, p, x, y), ramp(int32_t(p), int32_t(x), int32_t(y)));
        EXPECT_TRUE(ten->done);
        EXPECT_TRUE(ten->tasks.IsEmpty());
    }

    TEST(Av1PictureOutput, MonochromeChromaHoldsTheMiddleValueAndOddSizesRoundUp)
    {
        OutputFixture fixture;
        const FilmGrainParams noGrain = {};
        auto flat = [](int32_t, int32_t, int32_t) { return uint16_t(77); };
        for (int32_t depth : {8, 10})
        {
            SequenceHeader sequence;
            sequence.BitDepth = uint32_t(depth);
            sequence.mono_chrome = 1;
            sequence.NumPlanes = 1;
            core::RCPtr<DecodedPicture> out;
            ASSERT_EQ(fixture.Output(fixture.Reconstructed(1919, 1079, depth, 1, flat), noGrain, sequence, out), "");
            EXPECT_EQ(out->strides[1], 960u);
            EXPECT_EQ(out->planeRows[2], 540u);
            // A step of 997 samples 520 positions per plane. It moves the column by 37 each time,
            // so the checks spread over the rows and columns instead of staying in one column.
            for (uint32_t p = 1; p < 3; ++p)
                for (uint64_t i = 0; i < 960u * 540u; i += 997)
                {
                    // The middle value is half the range: 1 << 7 = 128 at 8 bits, 1 << 9 = 512 at
                    // 10 bits.
                    if (depth == 8)
                        ASSERT_EQ(out->planes[p][i], 128) << p;
                    else
                        ASSERT_EQ(Sample16(*out, p, i % 960, i / 960), 512) << p;
                }
            // Column 1918 and row 1078 are the last visible ones of the odd-sized luma plane.
            if (depth == 8)
                EXPECT_EQ(out->planes[0][1918], 77);
            else
                EXPECT_EQ(Sample16(*out, 0, 1918, 1078), 77);
        }
    }

    TEST(Av1PictureOutput, GrainGoesOnAPooledCopyOfEachShowing)
    {
        OutputFixture fixture;
        SequenceHeader sequence;
        sequence.film_grain_params_present = 1;
        FilmGrainParams grain = {};
        grain.apply_grain = 1;
        grain.grain_seed = 1234;
        // Two points, (0, 120) and (255, 120), give a constant scaling over all luma values; the
        // first point's value stays 0 from the initializer.
        grain.num_y_points = 2;
        grain.point_y_value[1] = 255;
        grain.point_y_scaling[0] = 120;
        grain.point_y_scaling[1] = 120;
        grain.grain_scaling_minus_8 = 0;
        grain.ar_coeff_shift_minus_6 = 0;
        // Coefficients are stored with 128 added, so 128 means zero and the autoregressive filter
        // leaves the noise as generated. Left at 0 they would mean -128.
        for (uint8_t& c : grain.ar_coeffs_y_plus_128)
            c = 128;
        auto flat = [](int32_t, int32_t, int32_t) { return uint16_t(128); };
        core::RCPtr<Picture> picture = fixture.Reconstructed(64, 48, 8, 3, flat);
        BufferPool& pool = *fixture.decoder.FramePool();

        core::RCPtr<DecodedPicture> first;
        // Read after the source picture has taken its planes, so that only the output's own use of
        // the pool changes the count.
        const uint64_t idle = pool.IdleCount();
        ASSERT_EQ(fixture.Output(picture, grain, sequence, first), "");
        // The copy's three planes went back to the pool.
        EXPECT_EQ(pool.IdleCount(), idle + 3);
        grain.grain_seed = 999;
        core::RCPtr<DecodedPicture> second;
        ASSERT_EQ(fixture.Output(picture, grain, sequence, second), "");
        // Still three, not six: the second showing took the idle planes of the first and gave them
        // back.
        EXPECT_EQ(pool.IdleCount(), idle + 3);
        EXPECT_NE(std::memcmp(first->planes[0].Data(), second->planes[0].Data(), 64 * 48), 0);
        bool grained = false;
        for (uint64_t i = 0; i < 64 * 48; ++i)
            grained = grained || first->planes[0][i] != 128;
        EXPECT_TRUE(grained);
        // The whole stored plane is compared, including the padding rows below row 48.
        for (uint64_t i = 0; i < picture->buffer.planes[0].Count(); ++i)
            ASSERT_EQ(picture->buffer.planes[0][i], 128);

        // apply_grain clear, or grain absent from the sequence: no copy, the
        // samples as they are.
        for (int absent = 0; absent < 2; ++absent)
        {
            // Copies, so that each pass switches off just one of the two conditions while the
            // other still asks for grain.
            FilmGrainParams off = grain;
            SequenceHeader plain = sequence;
            if (absent)
                plain.film_grain_params_present = 0;
            else
                off.apply_grain = 0;
            core::RCPtr<Picture> other = fixture.Reconstructed(32, 16, 8, 3, flat);
            // Counted after Reconstructed, which may itself take idle planes from the pool.
            const uint64_t before = pool.IdleCount();
            core::RCPtr<DecodedPicture> out;
            ASSERT_EQ(fixture.Output(other, off, plain, out), "");
            EXPECT_EQ(pool.IdleCount(), before);
            for (uint64_t i = 0; i < 32 * 16; ++i)
                ASSERT_EQ(out->planes[0][i], 128);
        }
    }

    TEST(Av1PictureOutput, AFailedReconstructionFailsThePicture)
    {
        OutputFixture fixture;
        SequenceHeader sequence;
        core::RCPtr<DecodedPicture> out;
        const std::string refusal = fixture.Output(
            fixture.Reconstructed(16, 16, 8, 3, [](int32_t, int32_t, int32_t) { return uint16_t(0); }, true), {},
            sequence, out);
        EXPECT_EQ(refusal, "VideoException: a frame this one depends on could not be decoded");
        // The picture exists despite the refusal, since the exception comes from the wait and not
        // from OutputPicture. It is both failed and done: done says that the work has ended, not
        // that the samples are usable.
        ASSERT_FALSE(out.IsNull());
        EXPECT_TRUE(out->failed);
        EXPECT_TRUE(out->done);
    }
}
}
