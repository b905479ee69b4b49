/*
 * Turns parsed block data into the bit masks and threshold tables that steer VP9 deblocking; no
 * sample is touched here. A table built at compile time holds the bit patterns of the 13 block
 * sizes as seen from a superblock's top left corner. Entering a block shifts its pattern to the
 * block's position and ORs it into the mask of its transform size, so a record has to start out
 * zeroed. The adjusting step then folds, moves and clips these masks; it has to follow the last
 * block, because bits entered later would escape the clipping.
 */
#include "vyr/video/vp9/LoopFilter.h"

namespace vyr::video::vp9
{
    void BuildLoopFilterThresholds(int32_t sharpness, LoopFilterThresholds& table) noexcept
    {
        // Sharpness 0 keeps the level as the limit, 1 to 4 halve it and 5 to 7 quarter it. With
        // sharpness 5 and level 32, 32 >> 2 gives 8, the cap 9 - 5 lowers it to 4, blimit becomes
        // 2 * 34 + 4 = 72 and the variance threshold 2.
        const int32_t shift = (sharpness > 0 ? 1 : 0) + (sharpness > 4 ? 1 : 0);
        for (int32_t level = 0; level < 64; ++level)
        {
            int32_t limit = level >> shift;
            if (sharpness > 0 && limit > 9 - sharpness)
                limit = 9 - sharpness;
            if (limit < 1)
                limit = 1;
            table.limit[level] = uint8_t(limit);
            // The largest value, at level 63 and sharpness 0, is 2 * 65 + 63 = 193, so the cast to
            // a byte loses nothing.
            table.blimit[level] = uint8_t(2 * (level + 2) + limit);
            table.hevThreshold[level] = uint8_t(level >> 4);
        }
    }
}

namespace vyr::video::vp9
{
    namespace
    {
        // Width and height of each block size in 8x8 blocks, at least 1.
        constexpr uint8_t BlockWide8[13] = {1, 1, 1, 1, 1, 2, 2, 2, 4, 4, 4, 8, 8};
        constexpr uint8_t BlockHigh8[13] = {1, 1, 1, 1, 2, 1, 2, 4, 2, 4, 8, 4, 8};
        // The largest chroma transform of each block size.
        constexpr uint8_t MaxChromaTx[13] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3};

        // Indexed by transform size, counted from the block's own corner: which 8x8 columns or
        // rows start a transform. 4x4 and 8x8 transforms start at each one, 16x16 at every second
        // and 32x32 at every fourth.
        constexpr uint64_t LumaLeftGrid[4] = {~0ull, ~0ull, 0x5555555555555555ull, 0x1111111111111111ull};
        constexpr uint64_t LumaAboveGrid[4] = {~0ull, ~0ull, 0x00ff00ff00ff00ffull, 0x000000ff000000ffull};
        constexpr uint16_t ChromaLeftGrid[4] = {0xffff, 0xffff, 0x5555, 0x1111};
        constexpr uint16_t ChromaAboveGrid[4] = {0xffff, 0xffff, 0x0f0f, 0x000f};

        struct Shapes
        {
            uint64_t topRow[13];
            uint64_t leftColumn[13];
            uint64_t size[13];
            uint16_t chromaTopRow[13];
            uint16_t chromaLeftColumn[13];
            uint16_t chromaSize[13];
        };

        // Size 9, four by four 8x8 blocks, gets size 0x0f0f0f0f, topRow 0x0f and leftColumn
        // 0x01010101; its two by two chroma blocks give 0x33, 0x3 and 0x11.
        constexpr Shapes MakeShapes()
        {
            Shapes shapes{};
            for (int b = 0; b < 13; ++b)
            {
                const int w = BlockWide8[b], h = BlockHigh8[b];
                const int wc = w / 2 > 1 ? w / 2 : 1, hc = h / 2 > 1 ? h / 2 : 1;
                for (int r = 0; r < h; ++r)
                    for (int c = 0; c < w; ++c)
                    {
                        const uint64_t bit = 1ull << (8 * r + c);
                        shapes.size[b] |= bit;
                        if (r == 0)
                            shapes.topRow[b] |= bit;
                        if (c == 0)
                            shapes.leftColumn[b] |= bit;
                    }
                for (int r = 0; r < hc; ++r)
                    for (int c = 0; c < wc; ++c)
                    {
                        const uint16_t bit = uint16_t(1u << (4 * r + c));
                        shapes.chromaSize[b] = uint16_t(shapes.chromaSize[b] | bit);
                        if (r == 0)
                            shapes.chromaTopRow[b] = uint16_t(shapes.chromaTopRow[b] | bit);
                        if (c == 0)
                            shapes.chromaLeftColumn[b] = uint16_t(shapes.chromaLeftColumn[b] | bit);
                    }
            }
            return shapes;
        }

        constexpr Shapes BlockShapes = MakeShapes();

        // Moves the bits of from that border selects into to.
        template <typename T>
        void MoveBits(T& from, T& to, T border) noexcept
        {
            to = T(to | (from & border));
            from = T(from & ~border);
        }
    }

    void AddBlockToLoopFilterMask(uint8_t blockSize, uint8_t txSize, uint8_t skipInter, uint8_t level,
                                  uint32_t miRow, uint32_t miCol, uint32_t w8, uint32_t h8,
                                  LoopFilterMask& mask) noexcept
    {
        // A block at level 0 enters no edges, not even its borders with filtered blocks to the
        // left and above. Its right and bottom borders belong to the blocks beyond them.
        if (level == 0)
            return;
        const uint32_t rowInSb = miRow & 7, colInSb = miCol & 7;
        // For miRow 10 and miCol 4 the place in the superblock is row 2, column 4, so shiftY is 20
        // and shiftUV 1 * 4 + 2 = 6.
        const uint32_t shiftY = rowInSb * 8 + colInSb;
        const uint32_t shiftUV = (rowInSb >> 1) * 4 + (colInSb >> 1);
        const uint8_t uvTx = txSize < MaxChromaTx[blockSize] ? txSize : MaxChromaTx[blockSize];
        // The chroma 8x8 block of a block at an odd position was entered by
        // the block at the even one.
        const bool chroma = (miRow & 1) == 0 && (miCol & 1) == 0;

        for (uint32_t r = 0; r < h8 && rowInSb + r < 8; ++r)
            for (uint32_t c = 0; c < w8 && colInSb + c < 8; ++c)
                mask.levelY[shiftY + 8 * r + c] = level;

        // The block's outer top and left borders are entered even when skipInter is set, under
        // this block's own transform size, whatever the neighbour uses.
        mask.aboveY[txSize] |= BlockShapes.topRow[blockSize] << shiftY;
        mask.leftY[txSize] |= BlockShapes.leftColumn[blockSize] << shiftY;
        if (chroma)
        {
            mask.aboveUV[uvTx] = uint16_t(mask.aboveUV[uvTx] | (BlockShapes.chromaTopRow[blockSize] << shiftUV));
            mask.leftUV[uvTx] = uint16_t(mask.leftUV[uvTx] | (BlockShapes.chromaLeftColumn[blockSize] << shiftUV));
        }
        if (skipInter)
            return;

        const uint64_t size = BlockShapes.size[blockSize];
        // Adds the transform borders inside the block. Size 9 with 16x16 transforms keeps
        // 0x05050505 of its left edges, columns 0 and 2 of its four rows.
        mask.aboveY[txSize] |= (size & LumaAboveGrid[txSize]) << shiftY;
        mask.leftY[txSize] |= (size & LumaLeftGrid[txSize]) << shiftY;
        const uint16_t chromaSize = BlockShapes.chromaSize[blockSize];
        if (chroma)
        {
            mask.aboveUV[uvTx] = uint16_t(mask.aboveUV[uvTx] | ((chromaSize & ChromaAboveGrid[uvTx]) << shiftUV));
            mask.leftUV[uvTx] = uint16_t(mask.leftUV[uvTx] | ((chromaSize & ChromaLeftGrid[uvTx]) << shiftUV));
        }
        // One mask serves both directions: a set bit asks for the vertical and the horizontal edge
        // four samples into the 8x8 block.
        if (txSize == 0)
            mask.internal4x4Y |= size << shiftY;
        if (chroma && uvTx == 0)
            mask.internal4x4UV = uint16_t(mask.internal4x4UV | (chromaSize << shiftUV));
    }

    void AdjustLoopFilterMask(LoopFilterMask& mask, uint32_t miRow, uint32_t miCol, uint32_t miRows,
                              uint32_t miCols) noexcept
    {
        // The fold has to precede the clipping below, which covers indices 0 to 2 only; folded
        // later, 32x32 bits outside the picture would come back.
        mask.leftY[2] |= mask.leftY[3];
        mask.aboveY[2] |= mask.aboveY[3];
        mask.leftUV[2] = uint16_t(mask.leftUV[2] | mask.leftUV[3]);
        mask.aboveUV[2] = uint16_t(mask.aboveUV[2] | mask.aboveUV[3]);

        // Every 32x32 area gets at least the 8-wide filter on its borders.
        MoveBits<uint64_t>(mask.leftY[0], mask.leftY[1], 0x1111111111111111ull);
        MoveBits<uint64_t>(mask.aboveY[0], mask.aboveY[1], 0x000000ff000000ffull);
        MoveBits<uint16_t>(mask.leftUV[0], mask.leftUV[1], 0x1111);
        MoveBits<uint16_t>(mask.aboveUV[0], mask.aboveUV[1], 0x000f);

        if (miRows > miRow && miRows < miRow + 8)
        {
            const uint32_t rows = miRows - miRow;
            // rows is 1 to 7 here, so the shift stays below 64. With 5 rows left, maskY keeps 40
            // bits and maskUV, rounding up to 3 chroma rows, is 0x0fff.
            const uint64_t maskY = (1ull << (8 * rows)) - 1;
            const uint16_t maskUV = uint16_t((1u << (4 * ((rows + 1) >> 1))) - 1);
            for (int tx = 0; tx < 3; ++tx)
            {
                mask.leftY[tx] &= maskY;
                mask.aboveY[tx] &= maskY;
                mask.leftUV[tx] = uint16_t(mask.leftUV[tx] & maskUV);
                mask.aboveUV[tx] = uint16_t(mask.aboveUV[tx] & maskUV);
            }
            mask.internal4x4Y &= maskY;
            mask.internal4x4UV = uint16_t(mask.internal4x4UV & maskUV);
            // The last chroma row gets no 16-wide filter on its top edges.
            if (rows == 1)
                MoveBits<uint16_t>(mask.aboveUV[2], mask.aboveUV[1], 0xffff);
            else if (rows == 5)
                MoveBits<uint16_t>(mask.aboveUV[2], mask.aboveUV[1], 0xff00);
        }

        if (miCols > miCol && miCols < miCol + 8)
        {
            const uint32_t cols = miCols - miCol;
            const uint64_t maskY = ((1ull << cols) - 1) * 0x0101010101010101ull;
            const uint16_t maskUV = uint16_t(((1u << ((cols + 1) >> 1)) - 1) * 0x1111u);
            // Rounded down where maskUV rounds up: with 5 columns left, maskUV is 0x7777 but this
            // is 0x3333. The third chroma column is only four samples wide inside the picture, so
            // its inner vertical edge would lie on the picture's border.
            const uint16_t maskUVInner = uint16_t(((1u << (cols >> 1)) - 1) * 0x1111u);
            for (int tx = 0; tx < 3; ++tx)
            {
                mask.leftY[tx] &= maskY;
                mask.aboveY[tx] &= maskY;
                mask.leftUV[tx] = uint16_t(mask.leftUV[tx] & maskUV);
                mask.aboveUV[tx] = uint16_t(mask.aboveUV[tx] & maskUV);
            }
            mask.internal4x4Y &= maskY;
            mask.internal4x4UV = uint16_t(mask.internal4x4UV & maskUVInner);
            // The last chroma column gets no 16-wide filter on its left edges.
            if (cols == 1)
                MoveBits<uint16_t>(mask.leftUV[2], mask.leftUV[1], 0xffff);
            else if (cols == 5)
                MoveBits<uint16_t>(mask.leftUV[2], mask.leftUV[1], 0xcccc);
        }

        if (miCol == 0)
        {
            for (int tx = 0; tx < 3; ++tx)
            {
                // Clears column 0 of each row, which has no samples to its left. The inner 4x4
                // masks stay, as those edges lie inside the block.
                mask.leftY[tx] &= 0xfefefefefefefefeull;
                mask.leftUV[tx] = uint16_t(mask.leftUV[tx] & 0xeeee);
            }
        }
    }
}
