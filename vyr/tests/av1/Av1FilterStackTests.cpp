// The AV1 inverse transform and in-loop filters keep their scratch off the
// stack: each runs on a coroutine whose stack is a quarter of the media
// scheduler's 128 KiB, with the vector kernels and with their scalar
// twins. An overflow would hit the stack's guard page.

#include "core/Coroutine.h"
#include "vyr/tests/av1/Av1TestSupport.h"
#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/Cdef.h"
#include "vyr/video/av1/Deblock.h"
#include "vyr/video/av1/FilmGrain.h"
#include "vyr/video/av1/InverseTransform.h"
#include "vyr/video/av1/LoopRestoration.h"
#include "vyr/video/av1/SuperResolution.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace av1_filter_stack_tests
{
namespace
{
    using namespace vyr::video::av1;

    constexpr uint64_t SmallStack = 32 * 1024;

    using vyr::video::av1::test::KernelChoice;

    // A 128 x 128 4:2:0 frame of one 128x128 block with 64x64 transforms.
    struct Frame
    {
        // Size is in luma samples and Units in 4x4 units, 128 / 4 = 32. The block grid, MiCols and
        // MiRows all rest on Units.
        static constexpr int Size = 128, Units = 32;
        std::vector<uint16_t> samples[3], second[3], third[3];
        // Views onto the three sets of vectors above; they own nothing. These pointers, and those
        // in grid to block, tie a Frame to its own storage, so a copy would still point into the
        // source.
        SamplePlanes planes, cdefOut, upscaled;
        BlockInfo block{};
        std::vector<const BlockInfo*> grid;
        std::vector<uint8_t> tx[3];
        std::vector<uint8_t> cdefIndex;
        std::vector<RestorationUnit> units[3];

        Frame()
        {
            // A fixed seed gives the vector and the scalar pass the same samples.
            std::mt19937 random(9);
            block.MiSize = 15; // 128x128
            block.RefFrame[0] = 0;
            grid.assign(Units * Units, &block);
            // One entry per 64x64 area, 2 x 2 of them. Index 1 picks the strengths the test puts
            // at [1] in the header.
            cdefIndex.assign(4, 1);
            for (int p = 0; p < 3; ++p)
            {
                const int size = p ? Size / 2 : Size;
                samples[p].resize(size_t(size) * size);
                // Values 100 to 115, well inside the 10-bit range the test sets.
                for (uint16_t& v : samples[p])
                    v = uint16_t(100 + random() % 16);
                second[p].assign(samples[p].size(), 0);
                third[p].assign(samples[p].size(), 0);
                for (SamplePlanes* view : {&planes, &cdefOut, &upscaled})
                {
                    view->stride[p] = view->width[p] = view->height[p] = size;
                }
                planes.samples[p] = samples[p].data();
                cdefOut.samples[p] = second[p].data();
                upscaled.samples[p] = third[p].data();
                const int units4 = size / 4;
                tx[p].assign(size_t(units4) * units4, p ? 3 : 4); // 32x32 chroma, 64x64 luma
                // Two units a side in every plane: 128 / 64 in luma and 64 / 32 in chroma,
                // matching LoopRestorationSize in the test.
                const int unitCount = p ? 2 : 2;
                units[p].resize(size_t(unitCount) * unitCount);
                for (size_t k = 0; k < units[p].size(); ++k)
                {
                    RestorationUnit& u = units[p][k];
                    u = RestorationUnit{};
                    // Types alternate 1, 2, 1, 2 over the four units, so each plane exercises
                    // both, while sgrSet runs through 0, 5, 10 and 15.
                    u.type = uint8_t(1 + k % 2);
                    u.sgrSet = uint8_t(k * 5 % 16);
                    u.wiener[0][1] = u.wiener[1][1] = -3;
                    u.wiener[0][2] = u.wiener[1][2] = 10;
                    u.xqd[0] = -20;
                    u.xqd[1] = 40;
                }
            }
        }
    };

    // Resumes the body a single time. A body that yields is left unfinished and one that fails is
    // marked so; both come back as false.
    bool RunOnSmallStack(core::Function<void(core::Yielder&)> body)
    {
        core::Coroutine coroutine = core::Coroutine::Create(std::move(body), SmallStack);
        coroutine.Resume();
        return coroutine.IsFinished() && !coroutine.IsFailed();
    }

    TEST(Av1FilterStack, EveryStageRunsOnAQuarterOfATaskStack)
    {
        KernelChoice restore;
        for (bool vector : {true, false})
        {
            vyr::video::SetVectorKernelsEnabled(vector);
            // The frame, headers and coefficient buffers live outside the coroutine, so its 32 KiB
            // goes to the stages and to the locals of the body below.
            Frame f;
            SequenceHeader sequence;
            sequence.BitDepth = 10;
            FrameHeader header;
            header.FrameWidth = header.UpscaledWidth = header.FrameHeight = Frame::Size;
            header.MiCols = header.MiRows = Frame::Units;
            // Non-zero levels for both luma directions and both chroma planes, so that deblocking
            // has edges to filter rather than being switched off.
            header.loop_filter_level[0] = header.loop_filter_level[1] = 30;
            header.loop_filter_level[2] = header.loop_filter_level[3] = 20;
            header.cdef_y_pri_strength[1] = 8;
            header.cdef_y_sec_strength[1] = 2;
            header.cdef_uv_pri_strength[1] = 4;
            header.FrameRestorationType[0] = header.FrameRestorationType[1] = header.FrameRestorationType[2] = 3;
            header.LoopRestorationSize[0] = 64;
            header.LoopRestorationSize[1] = header.LoopRestorationSize[2] = 32;
            FilmGrainParams grain{};
            // Two points, (0, 64) and (255, 64), make a flat luma scaling curve, which chroma
            // shares through chroma_scaling_from_luma.
            grain.num_y_points = 2;
            grain.point_y_value[1] = 255;
            grain.point_y_scaling[0] = grain.point_y_scaling[1] = 64;
            grain.chroma_scaling_from_luma = 1;
            grain.ar_coeff_lag = 3;
            grain.overlap_flag = 1;
            // A 64x64 transform codes just its 32x32 low-frequency corner, hence fewer
            // coefficients than residuals. Index 33 is row 1, column 1.
            std::vector<int32_t> coefficients(32 * 32, 0), residual(64 * 64, 0);
            coefficients[0] = 4000;
            coefficients[33] = -900;
            // Carries a result out of the coroutine. It starts at 0, so the check at the end also
            // fails if the body never gets that far.
            int32_t corner = 0;
            const bool finished = RunOnSmallStack([&](core::Yielder&) {
                for (uint32_t type = 0; type < 16; ++type)
                    InverseTransform2D(coefficients.data(), 4, type, false, 10, residual.data());
                DeblockFrame deblock = MakeDeblockFrame(sequence, header);
                deblock.blocks = f.grid.data();
                for (int p = 0; p < 3; ++p)
                {
                    deblock.txSizes[p] = f.tx[p].data();
                    deblock.txSizeStride[p] = p ? Frame::Units / 2 : Frame::Units;
                }
                // Pass 0 covers all 32 unit rows before pass 1 starts, since the second direction
                // filters what the first one left in the same planes.
                DeblockRange(deblock, f.planes, 0, 0, Frame::Units);
                DeblockRange(deblock, f.planes, 1, 0, Frame::Units);
                CdefFrame cdef = MakeCdefFrame(sequence, header);
                cdef.blocks = f.grid.data();
                cdef.cdefIndex = f.cdefIndex.data();
                cdef.cdefIndexStride = 2;
                CdefRange(cdef, f.planes, f.cdefOut, 0, Frame::Units);
                for (uint32_t p = 0; p < 3; ++p)
                    UpscaleRows(sequence, header, f.cdefOut, f.upscaled, p, 0, p ? 64 : 128);
                RestorationUnits units[3];
                for (int p = 0; p < 3; ++p)
                    units[p] = {2, 2, f.units[p].data()};
                // A local of the body on purpose to note: whatever the scratch holds inline counts
                // against the small stack.
                RestorationScratch scratch;
                // Stripes are 64 luma rows high but shifted up by 8, so the count is (128 + 8 +
                // 63) / 64 = 3: rows 0-55, 56-119 and 120-127.
                for (int stripe = 0; stripe < (Frame::Size + 71) / 64; ++stripe)
                    RestoreStripe(sequence, header, units, f.cdefOut, f.planes, f.upscaled, stripe, scratch);
                core::Ptr<FilmGrainSynthesis> synthesis = FilmGrainSynthesis::Create(grain, sequence);
                // The grain blocks and the scaling table must exist before AddNoise draws on them.
                synthesis->GenerateGrain();
                synthesis->InitScalingLut();
                synthesis->AddNoise(f.upscaled, Frame::Size, Frame::Size);
                corner = residual[0];
            });
            EXPECT_TRUE(finished) << (vector ? "vector" : "scalar");
            EXPECT_NE(corner, 0);
        }
    }
} // namespace
}
