/*
 * Rebuilds an intra-coded macroblock in place: pixels are predicted from already decoded
 * neighbours, then the residual is added. Rows above the macroblock come from the target's
 * savedRows, while left neighbours and rows inside the macroblock are read from the picture
 * itself. Macroblocks to the left must therefore be reconstructed first, and savedRows must
 * already hold the row above. Luma is predicted either as one 16x16 block or as sixteen 4x4
 * sub-blocks, chroma as one 8x8 block per plane. Neighbours outside the picture read as 127 above
 * and 129 to the left.
 */
#include "vyr/video/vp8/Macroblock.h"

#include "vyr/video/DecodedPicture.h"
#include "vyr/video/vp8/Reconstruction.h"

#include <cstring>

namespace vyr::video::vp8
{
    namespace
    {
        // Fills above[-1..N-1] (top-left first) and left[0..N-1] of a whole
        // block at pixel (x, y) of one plane. N is a constant so that the
        // copies are a few stores, not calls.
        template <uint32_t N>
        void GatherIntraBlockEdges(const IntraTarget& target, uint32_t plane, uint32_t x, uint32_t y, uint8_t* above,
                                   uint8_t* left) noexcept
        {
            DecodedPicture& picture = *target.picture;
            const int64_t stride = int64_t(picture.strides[plane]);
            // The top row is tested first, so at (0, 0) the corner is 127; at x == 0 further down
            // it is 129.
            if (y == 0)
                std::memset(above - 1, 127, N + 1);
            else
            {
                std::memcpy(above, target.savedRows[plane] + x, N);
                above[-1] = x == 0 ? 129 : target.savedRows[plane][x - 1];
            }
            if (x == 0)
                std::memset(left, 129, N);
            else
            {
                // Points at column x - 1, so the loop walks down the last pixel column of the
                // block to the left.
                const uint8_t* source = picture.planes[plane].Data() + stride * y + x - 1;
                for (uint32_t i = 0; i < N; ++i)
                    left[i] = source[stride * i];
            }
        }
    }

    // The destination must be the address of sub-block index in this macroblock, because
    // neighbours are read relative to it while x, computed from column, only decides the border
    // cases and the place in the saved row.
    void PredictSubblockInPicture(const IntraTarget& target, const MacroblockInfo& info, uint32_t column,
                                  bool hasRowAbove, uint32_t index, uint8_t* destination) noexcept
    {
        DecodedPicture& picture = *target.picture;
        const int64_t stride = int64_t(picture.strides[DecodedPicture::Y]);
        const uint32_t subColumn = index % 4;
        const uint32_t subRow = index / 4;
        const uint32_t x = column * 16 + subColumn * 4;
        const uint8_t* saved = target.savedRows[DecodedPicture::Y];

        // Corner in edge[0], four pixels above in edge[1..4], four above-right in edge[5..8].
        uint8_t edge[9];
        uint8_t* above = edge + 1;
        if (subRow == 0)
        {
            if (!hasRowAbove)
                std::memset(edge, 127, 9);
            else
            {
                if (subColumn == 3)
                    std::memcpy(above, saved + x, 4);
                else
                    std::memcpy(above, saved + x, 8);
                edge[0] = x == 0 ? 129 : saved[x - 1];
            }
        }
        else
        {
            // The row above now lies inside this macroblock. Sub-block 5, for example, takes its
            // eight pixels from the bottom rows of sub-blocks 1 and 2, which must already include
            // their residual.
            const uint8_t* source = destination - stride;
            if (subColumn == 3)
                std::memcpy(above, source, 4);
            else
                std::memcpy(above, source, 8);
            edge[0] = x == 0 ? 129 : source[-1];
        }
        // The right column always takes its above-right pixels from the row
        // above the macroblock, even for the lower sub-blocks.
        if (subColumn == 3)
        {
            // Sub-blocks 3, 7, 11 and 15 thus share the same four pixels. In the last macroblock
            // column no pixels lie further right, so the saved row's final pixel is repeated.
            if (!hasRowAbove)
                std::memset(above + 4, 127, 4);
            else if (column + 1 >= target.macroblockColumns)
                std::memset(above + 4, saved[column * 16 + 15], 4);
            else
                std::memcpy(above + 4, saved + column * 16 + 16, 4);
        }
        uint8_t left[4];
        for (int i = 0; i < 4; ++i)
            left[i] = x == 0 ? 129 : destination[stride * i - 1];
        PredictSubblock(info.subblockModes[index], above, left, destination, stride);
    }

    void ReconstructIntra(const IntraTarget& target, const MacroblockInfo& info, uint32_t column, uint32_t row,
                          const int16_t* coefficients, bool hasCoefficients) noexcept
    {
        DecodedPicture& picture = *target.picture;
        const int64_t lumaStride = int64_t(picture.strides[DecodedPicture::Y]);
        uint8_t* luma = picture.planes[DecodedPicture::Y].Data() + lumaStride * 16 * row + 16 * column;
        const bool subblocks = info.lumaMode == SubblockPredictionMode;
        uint8_t aboveEdge[17];
        uint8_t leftEdge[16];
        if (subblocks)
        {
            // Prediction and residual alternate in raster order, since later sub-blocks predict
            // from the finished pixels of earlier ones. Sub-block 5 starts 4 rows down and 4
            // pixels across, with its coefficients at offset 80.
            for (uint32_t b = 0; b < 16; ++b)
            {
                uint8_t* destination = luma + lumaStride * 4 * (b / 4) + 4 * (b % 4);
                PredictSubblockInPicture(target, info, column, row > 0, b, destination);
                if (hasCoefficients)
                    InverseDctAdd(coefficients + b * 16, destination, lumaStride);
            }
        }
        else
        {
            GatherIntraBlockEdges<16>(target, DecodedPicture::Y, column * 16, row * 16, aboveEdge + 1, leftEdge);
            // The edge arrays hold plain fill values at a picture border, so the two flags tell
            // the predictor which neighbours really exist.
            PredictBlock(info.lumaMode, aboveEdge + 1, leftEdge, row > 0, column > 0, 16, luma, lumaStride);
        }
        for (uint32_t plane = DecodedPicture::U; plane <= DecodedPicture::V; ++plane)
        {
            const int64_t stride = int64_t(picture.strides[plane]);
            uint8_t* chroma = picture.planes[plane].Data() + stride * 8 * row + 8 * column;
            GatherIntraBlockEdges<8>(target, plane, column * 8, row * 8, aboveEdge + 1, leftEdge);
            PredictBlock(info.chromaMode, aboveEdge + 1, leftEdge, row > 0, column > 0, 8, chroma, stride);
        }
        // With sub-block prediction the luma residual was added in the loop above; the last
        // argument is then false so that it isn't applied twice.
        if (hasCoefficients)
            AddResidual(picture, column, row, coefficients, !subblocks);
    }
}
