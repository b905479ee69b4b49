// AV1 dequantisation and residual reconstruction: quantisers by plane,
// clamped indices and bit depths, quantiser matrices and where they stop
// applying, the 24-bit product mask and the range clamp, the DC-only path
// against the full inverse transform at every size, flipped adds, the
// 32 x 32 limit of 64-point transforms, and the scan choice.

#include "Av1ReconstructionSupport.h"

#include "vyr/tests/av1/Av1TestSupport.h"
#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/InverseTransform.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace av1_residual_tests
{
namespace
{
    using namespace vyr::video::av1;
    using namespace vyr::video::av1::test;

    // One 128x128 block at the origin of a frame of the same size, so that a transform of any size
    // fits at (0, 0). The context is declared after the frame whose storage it points into, and so
    // is destroyed before it.
    struct ResidualSetup
    {
        TestFrame frame;
        BlockInfo* block;
        std::unique_ptr<TileReconstructor> context;
        explicit ResidualSetup(int bitDepth = 8) : frame(128, 128, bitDepth)
        {
            block = &frame.AddBlock(0, 0, 15);
            // The context is made before a test sets qindex, deltas or matrix levels. Tests rely
            // on ReconstructResidual reading those through the block and the header pointer at
            // call time.
            context = frame.MakeContext();
        }
    };

    // An independent model of dequantisation. It works on the magnitude and puts the sign back
    // last, because masking or shifting a negative product directly gives another result: -5 x 3
    // with shift 1 is -(15 >> 1) = -7, while -15 >> 1 would be -8. The mask comes before the
    // shift, and the clamp comes last.
    int32_t Expected(int64_t coefficient, int64_t q, uint32_t shift, int bitDepth)
    {
        int64_t dq = coefficient * q;
        int64_t magnitude = ((dq < 0 ? -dq : dq) & 0xFFFFFF) >> shift;
        int64_t v = dq < 0 ? -magnitude : magnitude;
        // The range is that of a signed number of bitDepth + 8 bits: -32768 to 32767 at 8 bits,
        // -131072 to 131071 at 10 bits.
        int64_t high = (int64_t(1) << (bitDepth + 7)) - 1;
        return int32_t(std::clamp(v, -high - 1, high));
    }

    // Checks that each plane adds its own deltas to the block's qindex and that the sum is clamped
    // before the table lookup. DC and AC are checked apart, since their deltas and tables differ.
    TEST(Av1Residual, DequantisesByPlaneWithClampedIndices)
    {
        struct Case
        {
            // The cases reach both ends of the index range: 100 - 120 and 3 - 10 clamp to 0, 250 +
            // 20 and 255 + 63 clamp to 255, while 100 + 5 stays 105. The acDelta of a plane 0 case
            // has to be 0, because no header field below takes a luma AC delta.
            int bitDepth;
            int qindex;
            uint32_t plane;
            int dcDelta, acDelta;
        } cases[] = {{8, 100, 0, 5, 0}, {10, 100, 0, -120, 0}, {8, 250, 1, 20, -3}, {10, 3, 2, -10, 40},
                     {8, 0, 1, -64, -64}, {10, 255, 2, 63, 63}};
        for (const Case& c : cases)
        {
            ResidualSetup s(c.bitDepth);
            s.block->qindex = uint8_t(c.qindex);
            s.frame.header.DeltaQYDc = c.plane == 0 ? c.dcDelta : 0;
            s.frame.header.DeltaQUDc = c.plane == 1 ? c.dcDelta : 0;
            s.frame.header.DeltaQUAc = c.plane == 1 ? c.acDelta : 0;
            s.frame.header.DeltaQVDc = c.plane == 2 ? c.dcDelta : 0;
            s.frame.header.DeltaQVAc = c.plane == 2 ? c.acDelta : 0;
            // Two coefficients so the full path runs: DC and scan position 1.
            const int32_t coefficients[] = {-37, 1000};
            // After the plane come the position, the transform size and type, the number of
            // coefficients and the coefficients themselves in scan order.
            ReconstructResidual(*s.context, *s.block, c.plane, 0, 0, 1, DCT_DCT, 2, coefficients);
            // The quantiser tables have one row per bit depth in steps of two: 8 bits use row 0
            // and 10 bits row 1.
            const int row = (c.bitDepth - 8) >> 1;
            const int dcQ = tables::Dc_Qlookup[row][std::clamp(c.qindex + c.dcDelta, 0, 255)];
            const int acQ = tables::Ac_Qlookup[row][std::clamp(c.qindex + c.acDelta, 0, 255)];
            // Input is in scan order but the dequantised buffer is in position order, so the
            // second coefficient has to be looked up through the scan.
            const uint16_t p1 = GetScan(1, DCT_DCT)[1];
            EXPECT_EQ(s.context->dequantised[0], Expected(-37, dcQ, 0, c.bitDepth));
            EXPECT_EQ(s.context->dequantised[p1], Expected(1000, acQ, 0, c.bitDepth));
        }
    }

    // Uses IDTX with a quantiser of 4 so that the expected values can be written as plain numbers,
    // independent of the Expected helper. The later 10-bit part covers the shifts of the larger
    // transforms.
    TEST(Av1Residual, ProductsKeepTwentyFourBitsThenClamp)
    {
        ResidualSetup s(8);
        s.block->qindex = 0;
        // q = 4 at index 0: 4 x (2^22 + 1) = 2^24 + 4 keeps 4.
        const int32_t q = tables::Ac_Qlookup[0][0];
        // The leading 1 only fills the DC place. The third value gives a product of -(2^24 + 12),
        // of which the mask keeps 12, and the sign is put back to give -12.
        const int32_t coefficients[] = {1, (int32_t(1) << 22) + 1, -((int32_t(1) << 22) + 3), 40000};
        ReconstructResidual(*s.context, *s.block, 0, 0, 0, 1, IDTX, 4, coefficients);
        const uint16_t* scan = GetScan(1, IDTX);
        // The literals below hold only for this quantiser, so a different table entry stops the
        // test here.
        ASSERT_EQ(q, 4);
        EXPECT_EQ(s.context->dequantised[scan[1]], 4);
        EXPECT_EQ(s.context->dequantised[scan[2]], -12);
        // 40000 x 4 = 160000 lies below 2^24, so the mask leaves it whole and the 8-bit range
        // limit brings it to 32767.
        EXPECT_EQ(s.context->dequantised[scan[3]], 32767);
        // A product of 2^24 + 5 is 5 at dqDenom 0.
        EXPECT_EQ(Expected((int64_t(1) << 24) + 5, 1, 0, 8), 5);
        // 32x32 (shift 1) and 64x64 (shift 2).
        ResidualSetup t(10);
        t.block->qindex = 200;
        const int32_t big[] = {5000, -700};
        ReconstructResidual(*t.context, *t.block, 0, 0, 0, 3, DCT_DCT, 2, big);
        EXPECT_EQ(t.context->dequantised[0], Expected(5000, tables::Dc_Qlookup[1][200], 1, 10));
        EXPECT_EQ(t.context->dequantised[GetScan(3, 0)[1]], Expected(-700, tables::Ac_Qlookup[1][200], 1, 10));
        // The same context and input run again with a larger transform. The buffer has to hold the
        // new result with shift 2, with nothing carried over from the call before.
        ReconstructResidual(*t.context, *t.block, 0, 0, 0, 4, DCT_DCT, 2, big);
        EXPECT_EQ(t.context->dequantised[0], Expected(5000, tables::Dc_Qlookup[1][200], 2, 10));
    }

    // Crosses types on both sides of IDTX with levels on both sides of 15, in luma and in one
    // chroma plane, so each of the two conditions is seen to switch the matrix off by itself.
    TEST(Av1Residual, QuantiserMatricesApplyBelowLevelFifteenAndIdtx)
    {
        for (uint32_t txType : {uint32_t(DCT_DCT), uint32_t(FLIPADST_ADST), uint32_t(IDTX), uint32_t(V_DCT)})
            for (uint32_t level : {0u, 7u, 14u, 15u})
                for (uint32_t plane : {0u, 2u})
                {
                    ResidualSetup s(8);
                    s.block->qindex = 120;
                    s.block->segment_id = 3;
                    s.frame.header.using_qmatrix = 1;
                    // The level is stored by plane and segment. The block uses segment 3 rather
                    // than 0, so a lookup that ignored segment_id would read another entry.
                    s.frame.header.SegQMLevel[plane][3] = level;
                    const uint32_t txSize = 8; // 16x8
                    const uint16_t* scan = GetScan(txSize, txType);
                    const int32_t coefficients[] = {11, -13, 17};
                    ReconstructResidual(*s.context, *s.block, plane, 0, 0, txSize, txType, 3, coefficients);
                    for (int i = 0; i < 3; ++i)
                    {
                        const uint16_t p = scan[i];
                        // The DC quantiser belongs to position 0 of the block, so the choice
                        // follows the scanned position, not the index in the list.
                        int64_t q = p == 0 ? tables::Dc_Qlookup[0][120] : tables::Ac_Qlookup[0][120];
                        // The matrix scales the quantiser, not the product, with 32 as the neutral
                        // weight. A quantiser of 100 and weight 40 give (4000 + 16) >> 5 = 125;
                        // weight 32 gives 100 again. The weight is taken at the coefficient's
                        // position, and rounding happens before the coefficient is multiplied in.
                        if (txType < IDTX && level < 15)
                            q = (q * tables::Quantizer_Matrix[level][plane > 0][tables::Qm_Offset[txSize] + p] + 16) >> 5;
                        EXPECT_EQ(s.context->dequantised[p], Expected(coefficients[i], q, 0, 8))
                            << "type " << txType << " level " << level;
                    }
                }
    }

    // The full path, worked out through the inverse transform itself.
    std::vector<uint16_t> FullPath(const std::vector<uint16_t>& prediction, int stride, uint32_t txSize,
                                   uint32_t txType, const std::vector<int32_t>& dequantised, bool lossless,
                                   int bitDepth)
    {
        // The input holds at most 32 values per row and column, even for a 64-point side; the
        // residual and the loops below cover the full transform size.
        const int w = tables::Tx_Width[txSize], h = tables::Tx_Height[txSize];
        std::vector<int32_t> residual(size_t(w * h));
        InverseTransform2D(dequantised.data(), txSize, txType, lossless, bitDepth, residual.data());
        // The first half of a type's name is the vertical transform, so FLIPADST_DCT turns the
        // block upside down and DCT_FLIPADST mirrors it left to right. FLIPADST_FLIPADST is in
        // both lists.
        const bool ud = txType == FLIPADST_DCT || txType == FLIPADST_FLIPADST || txType == FLIPADST_ADST ||
                        txType == V_FLIPADST;
        const bool lr = txType == DCT_FLIPADST || txType == FLIPADST_FLIPADST || txType == ADST_FLIPADST ||
                        txType == H_FLIPADST;
        // Starts from the whole plane, not just the block, so that comparing the result also shows
        // a write outside the transform.
        std::vector<uint16_t> out = prediction;
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j)
            {
                // Only the destination is mirrored; the residual is read in its normal order. In a
                // 4x4 block flipped vertically, residual row 0 is added to picture row 3.
                uint16_t& s = out[size_t((ud ? h - 1 - i : i) * stride + (lr ? w - 1 - j : j))];
                s = uint16_t(std::clamp(s + residual[size_t(i * w + j)], 0, (1 << bitDepth) - 1));
            }
        return out;
    }

    // A single DC coefficient lets the reconstruction use a flat add in place of the inverse
    // transform, and both must agree to the last bit. The values cover both signs, rounding of
    // small inputs and clamping of large ones. With 1 << 20 the 24-bit mask also takes part, since
    // only the low four bits of the quantiser survive in the product.
    TEST(Av1Residual, DcOnlyBlocksMatchTheFullTransformAtEverySize)
    {
        KernelChoice restore;
        for (bool vector : {true, false})
        for (int bitDepth : {8, 10})
            for (uint32_t txSize = 0; txSize < 19; ++txSize)
                for (int32_t dc : {1, -1, 7, -300, 2000, -32768, 32767, 1 << 20, -(1 << 20)})
                {
                    vyr::video::SetVectorKernelsEnabled(vector);
                    ResidualSetup s(bitDepth);
                    s.block->qindex = 90;
                    // The seed leaves out the DC value and the kernel setting, so vector and
                    // scalar runs of a size and depth start from the same picture.
                    std::mt19937 random(txSize * 7 + uint32_t(bitDepth));
                    s.frame.picture.Fill(random, bitDepth);
                    const Plane& plane = s.frame.picture.planes[0];
                    // Has to be a copy: the residual is added in place, and the expected result
                    // needs the samples from before the call.
                    const std::vector<uint16_t> before = plane.samples;
                    const int32_t coefficients[] = {dc};
                    ReconstructResidual(*s.context, *s.block, 0, 0, 0, txSize, DCT_DCT, 1, coefficients);
                    // A 64-point side codes only its 32 lowest frequencies, so a 64x16 transform
                    // has an input of 32x16. The width here is also the row length of that input.
                    const int tw = std::min<int>(tables::Tx_Width[txSize], 32);
                    const int th = std::min<int>(tables::Tx_Height[txSize], 32);
                    std::vector<int32_t> dequantised(size_t(tw * th), 0);
                    // The shift follows the area: 2 above 1024 samples (64x64, 32x64, 64x32), 1
                    // above 256 (such as 16x32 and 16x64), and 0 otherwise, so 8x32 with its 256
                    // samples has none.
                    dequantised[0] = Expected(dc, tables::Dc_Qlookup[(bitDepth - 8) >> 1][90],
                                              (txSize == 4 || txSize == 11 || txSize == 12)   ? 2
                                              : (txSize == 3 || txSize == 9 || txSize == 10 || txSize == 17 ||
                                                 txSize == 18)
                                                  ? 1
                                                  : 0,
                                              bitDepth);
                    const auto expected = FullPath(before, plane.width, txSize, DCT_DCT, dequantised, false, bitDepth);
                    ASSERT_EQ(plane.samples, expected) << "size " << txSize << " dc " << dc << " bits " << bitDepth;
                }
    }

    // Compares picture samples for types that flip neither, one or both directions, and for
    // lossless 4x4 blocks, with the vector kernels on and off.
    TEST(Av1Residual, LosslessAndFlippedBlocksTakeTheFullPath)
    {
        KernelChoice restore;
        for (bool vector : {true, false})
        {
        vyr::video::SetVectorKernelsEnabled(vector);
        // A lossless segment never takes the shortcut: the Walsh-Hadamard
        // transform of a lone DC differs from a flat add.
        for (uint32_t txType : {uint32_t(DCT_DCT), uint32_t(ADST_ADST), uint32_t(DCT_FLIPADST), uint32_t(FLIPADST_DCT),
                                uint32_t(FLIPADST_FLIPADST), uint32_t(H_FLIPADST), uint32_t(V_FLIPADST)})
            for (uint32_t txSize : {0u, 5u, 13u, 1u, 8u, 2u, 15u, 3u})
                for (bool lossless : {false, true})
                {
                    // The lossless transform exists only as 4x4 and is signalled here as DCT_DCT,
                    // so other pairings are left out.
                    if (lossless && (txType != DCT_DCT || txSize != 0))
                        continue;
                    // Types from 10 up transform in one direction only and stop at 16 points, so
                    // sizes with a 32-point side, here 8x32 and 32x32, are skipped.
                    if ((txType >= 10) && tables::Tx_Size_Sqr_Up[txSize] > 2)
                        continue;
                    ResidualSetup s(8);
                    s.block->qindex = lossless ? 0 : 60;
                    s.frame.header.LosslessArray[0] = lossless;
                    std::mt19937 random(txType * 3 + txSize);
                    s.frame.picture.Fill(random, 8);
                    const Plane& plane = s.frame.picture.planes[0];
                    const std::vector<uint16_t> before = plane.samples;
                    const int32_t coefficients[] = {25, -9, 4};
                    // The lossless case passes one coefficient on purpose: a lone DC with DCT_DCT
                    // is just what would select the flat add if the lossless flag were ignored.
                    const uint32_t eob = lossless ? 1 : 3;
                    ReconstructResidual(*s.context, *s.block, 0, 0, 0, txSize, txType, eob, coefficients);
                    const int tw = std::min<int>(tables::Tx_Width[txSize], 32);
                    const int th = std::min<int>(tables::Tx_Height[txSize], 32);
                    std::vector<int32_t> dequantised(size_t(tw * th), 0);
                    const uint16_t* scan = GetScan(txSize, txType);
                    // Of the sizes in this list, only 32x32 has more than 256 samples and so needs
                    // a shift.
                    const uint32_t shift = txSize == 3 ? 1 : 0;
                    // Coefficients past the end-of-block count are not placed, so in the lossless
                    // case -9 and 4 stay out of the expected input.
                    for (uint32_t i = 0; i < eob; ++i)
                        dequantised[scan[i]] = Expected(coefficients[i],
                                                        scan[i] == 0 ? tables::Dc_Qlookup[0][s.block->qindex]
                                                                     : tables::Ac_Qlookup[0][s.block->qindex],
                                                        shift, 8);
                    const auto expected = FullPath(before, plane.width, txSize, txType, dequantised, lossless, 8);
                    ASSERT_EQ(plane.samples, expected) << "type " << txType << " size " << txSize;
                }
        }
    }

    TEST(Av1Residual, SixtyFourPointBlocksUseThirtyTwoByThirtyTwoInputs)
    {
        ResidualSetup s(8);
        s.block->qindex = 40;
        // Stale values outside the 32 x 32 window never matter.
        std::fill(s.context->dequantised.get(), s.context->dequantised.get() + 1024, 12345);
        const Plane& plane = s.frame.picture.planes[0];
        const std::vector<uint16_t> before = plane.samples;
        // The values cycle through -3 to 3, so zeros also occur inside the coded run and still
        // have to use up a scan position.
        std::vector<int32_t> coefficients(40);
        for (size_t i = 0; i < coefficients.size(); ++i)
            coefficients[i] = int32_t(i % 7) - 3;
        ReconstructResidual(*s.context, *s.block, 0, 0, 0, 4, DCT_DCT, 40, coefficients.data());
        // Positions that the 40 coefficients do not reach are zero here. A 12345 left in the
        // context's buffer and read by the transform would therefore change the samples and fail
        // the comparison.
        std::vector<int32_t> dequantised(1024, 0);
        const uint16_t* scan = GetScan(4, DCT_DCT);
        // Compares addresses: 64x64 shares the 32x32 scan, so its positions count rows of 32, not
        // 64.
        EXPECT_EQ(scan, GetScan(3, DCT_DCT));
        for (size_t i = 0; i < coefficients.size(); ++i)
            dequantised[scan[i]] =
                Expected(coefficients[i], scan[i] == 0 ? tables::Dc_Qlookup[0][40] : tables::Ac_Qlookup[0][40], 2, 8);
        const auto expected = FullPath(before, plane.width, 4, DCT_DCT, dequantised, false, 8);
        EXPECT_EQ(plane.samples, expected);
    }

    // GetScan returns pointers into tables, and most checks here compare addresses. Equal means
    // the same table is shared; unequal says only that another table was chosen. The value checks
    // at the end tie the choices to actual orders.
    TEST(Av1Residual, ScansFollowTheSizeAndTheTypeClass)
    {
        EXPECT_EQ(GetScan(17, DCT_DCT), GetScan(9, DCT_DCT));   // 16x64 -> 16x32
        EXPECT_EQ(GetScan(18, DCT_DCT), GetScan(10, DCT_DCT));  // 64x16 -> 32x16
        EXPECT_EQ(GetScan(11, IDTX), GetScan(3, DCT_DCT));      // 32x64 -> 32x32
        EXPECT_EQ(GetScan(12, DCT_DCT), GetScan(3, DCT_DCT));
        // These are the sizes with no side over 16, where the one-directional types have scans of
        // their own.
        for (uint32_t size : {0u, 1u, 2u, 5u, 6u, 7u, 8u, 13u, 14u})
        {
            EXPECT_EQ(GetScan(size, IDTX), GetScan(size, DCT_DCT));
            for (uint32_t type : {10u, 12u, 14u})
                EXPECT_NE(GetScan(size, type), GetScan(size, DCT_DCT));
            // Within a direction the kind of transform makes no difference to the scan, but the
            // vertical and horizontal classes must not share one.
            EXPECT_EQ(GetScan(size, V_DCT), GetScan(size, V_ADST));
            EXPECT_EQ(GetScan(size, H_DCT), GetScan(size, H_FLIPADST));
            EXPECT_NE(GetScan(size, H_DCT), GetScan(size, V_DCT));
        }
        // The published orders, value for value.
        for (int i = 0; i < 16; ++i)
        {
            // Pins which class gets which order: vertical types take the row scan and horizontal
            // types the column scan. Swapping the two would still pass the address checks above.
            EXPECT_EQ(GetScan(0, DCT_DCT)[i], tables::Default_Scan_4x4[i]);
            EXPECT_EQ(GetScan(0, V_DCT)[i], tables::Mrow_Scan_4x4[i]);
            EXPECT_EQ(GetScan(0, H_DCT)[i], tables::Mcol_Scan_4x4[i]);
        }
        // Uses ASSERT so that a wrong table stops at its first difference instead of reporting up
        // to 1024 of them.
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ(GetScan(3, DCT_DCT)[i], tables::Default_Scan_32x32[i]);
    }
}
}
