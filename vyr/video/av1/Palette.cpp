// Palette blocks: palette sizes and colours with the above and left
// palettes as a cache, and the colour index maps read in wavefront order
// into the tile's map store.

#include "vyr/video/av1/TileDecoder.h"

#include "vyr/video/av1/BadFormat.h"
#include "vyr/video/av1/Tables.h"

#include <algorithm>

using namespace core::literals;

namespace vyr::video::av1
{
    namespace palette_detail
    {
        // Smallest i with 2^i >= x, and 0 for x below 2. For x = 5, p goes 2, 4, 8 and the result
        // is 3. ReadPaletteColors passes 0 or 1 once a colour has reached the top of the range,
        // which gives a width of 0 bits.
        uint32_t CeilLog2(int32_t x) noexcept
        {
            if (x < 2)
                return 0;
            uint32_t i = 1;
            // 64 bits wide, so the doubling cannot overflow for an x close to the int32_t maximum.
            int64_t p = 2;
            while (p < x)
            {
                ++i;
                p <<= 1;
            }
            return i;
        }

        // Indexed by the palette size. Entries 0 and 1 only fill the places of sizes that are not
        // coded: a palette that is read has 2 to 8 colours.
        constexpr uint32_t ColorCdfY[9] = {0,
                                           0,
                                           cdf::PaletteSize2YColorCdf,
                                           cdf::PaletteSize3YColorCdf,
                                           cdf::PaletteSize4YColorCdf,
                                           cdf::PaletteSize5YColorCdf,
                                           cdf::PaletteSize6YColorCdf,
                                           cdf::PaletteSize7YColorCdf,
                                           cdf::PaletteSize8YColorCdf};
        constexpr uint32_t ColorCdfUV[9] = {0,
                                            0,
                                            cdf::PaletteSize2UVColorCdf,
                                            cdf::PaletteSize3UVColorCdf,
                                            cdf::PaletteSize4UVColorCdf,
                                            cdf::PaletteSize5UVColorCdf,
                                            cdf::PaletteSize6UVColorCdf,
                                            cdf::PaletteSize7UVColorCdf,
                                            cdf::PaletteSize8UVColorCdf};

        // Grows a byte store by n, at least doubling its capacity.
        uint8_t* GrowMapStore(core::Array<uint8_t>& store, uint64_t n)
        {
            // Appends n bytes and returns their start. The pointer holds only until the store next
            // grows, which is why blocks keep an offset instead. With 90 bytes used of 100 and n =
            // 64, 154 are needed and 200 are reserved.
            const uint64_t needed = store.Count() + n;
            if (needed > store.Capacity())
                store.Reserve(std::max(needed, store.Capacity() * 2));
            const uint64_t start = store.Count();
            store.Resize(needed);
            return store.Data() + start;
        }
    }

    using namespace palette_detail;

    // Luma has to be read first, because the context of the chroma flag depends on the luma size
    // just stored. A size whose flag is absent or 0 is not written, so the caller must have
    // cleared it.
    void TileDecoder::PaletteModeInfo(BlockInfo& block)
    {
        const uint32_t size = block.MiSize;
        // The logs count 4-sample units: 8x8 gives 1 + 1 - 2 = 0, 64x64 gives 6. The arithmetic is
        // unsigned, so a block whose logs sum to less than 2 would wrap and must not get here.
        const uint32_t bsizeCtx = tables::Mi_Width_Log2[size] + tables::Mi_Height_Log2[size] - 2;
        if (block.YMode == 0)
        {
            // Counts the available neighbours with a luma palette, 0 to 2. Each block size has
            // three such contexts of three entries: bsizeCtx 2 with ctx 1 starts at entry 21.
            const uint32_t ctx =
                uint32_t(AvailU && above->PaletteSizeY > 0) + uint32_t(AvailL && left->PaletteSizeY > 0);
            if (Bool(cdf::PaletteYModeCdf + (bsizeCtx * 3 + ctx) * 3))
            {
                block.PaletteSizeY = uint8_t(Symbol(cdf::PaletteYSizeCdf + bsizeCtx * 8, 7) + 2);
                ReadPaletteColors(block, 0, block.PaletteSizeY);
            }
        }
        if (block.HasChroma && block.UVMode == 0)
        {
            // The context is 1 when this block has a luma palette, else 0.
            if (Bool(cdf::PaletteUVModeCdf + uint32_t(block.PaletteSizeY > 0) * 3))
            {
                const uint32_t n = Symbol(cdf::PaletteUVSizeCdf + bsizeCtx * 8, 7) + 2;
                block.PaletteSizeUV = uint8_t(n);
                // Only the U colours go through the cache and the sort. The V colours below stay
                // in coded order, so that an index still names the U and V values that belong
                // together.
                ReadPaletteColors(block, 1, n);
                const uint32_t bitDepth = sequence.BitDepth;
                const int32_t maxVal = 1 << bitDepth;
                uint16_t* v = block.PaletteColors[2];
                if (Literal(1))
                {
                    // 4 to 7 bits per delta at 8-bit depth.
                    const uint32_t bits = bitDepth - 4 + Literal(2);
                    v[0] = uint16_t(Literal(bitDepth));
                    for (uint32_t idx = 1; idx < n; ++idx)
                    {
                        // The sign bit exists only for a nonzero delta. Reading it after a zero
                        // would put every later read out of step.
                        int32_t delta = int32_t(Literal(bits));
                        if (delta && Literal(1))
                            delta = -delta;
                        // The sum wraps around the sample range instead of saturating: at 8 bits,
                        // 250 + 10 becomes 4 and 3 - 5 becomes 254.
                        int32_t value = int32_t(v[idx - 1]) + delta;
                        if (value < 0)
                            value += maxVal;
                        if (value >= maxVal)
                            value -= maxVal;
                        v[idx] = uint16_t(std::clamp(value, 0, maxVal - 1));
                    }
                }
                else
                    for (uint32_t idx = 0; idx < n; ++idx)
                        v[idx] = uint16_t(Literal(bitDepth));
            }
        }
    }

    // Merges the neighbours' ascending palettes into one ascending list without repeats and
    // returns its length. Above {10, 20, 30} and left {10, 25} give 10, 20, 25, 30. It relies on
    // ReadPaletteColors leaving its colours sorted, and cache needs room for 16 entries, two full
    // palettes.
    uint32_t TileDecoder::PaletteCache(const BlockInfo& block, uint32_t plane, uint16_t* cache) const noexcept
    {
        const BlockInfo* aboveBlock = nullptr;
        // At a row that is a multiple of 16 units (64 luma samples) the above palette is left out;
        // the left one has no such limit.
        if (block.MiRow % 16 != 0 && block.MiRow > 0)
            aboveBlock = GridAt(block.MiRow - 1, block.MiCol);
        const uint32_t aboveN = aboveBlock ? (plane ? aboveBlock->PaletteSizeUV : aboveBlock->PaletteSizeY) : 0;
        const uint32_t leftN = AvailL ? (plane ? left->PaletteSizeUV : left->PaletteSizeY) : 0;
        const uint16_t* aboveColors = aboveBlock ? aboveBlock->PaletteColors[plane] : nullptr;
        const uint16_t* leftColors = AvailL ? left->PaletteColors[plane] : nullptr;
        uint32_t aboveIdx = 0;
        uint32_t leftIdx = 0;
        uint32_t n = 0;
        while (aboveIdx < aboveN && leftIdx < leftN)
        {
            const uint16_t aboveC = aboveColors[aboveIdx];
            const uint16_t leftC = leftColors[leftIdx];
            if (leftC < aboveC)
            {
                if (n == 0 || leftC != cache[n - 1])
                    cache[n++] = leftC;
                ++leftIdx;
            }
            else
            {
                if (n == 0 || aboveC != cache[n - 1])
                    cache[n++] = aboveC;
                ++aboveIdx;
                // A colour found on both sides is consumed on both, so it enters once.
                if (leftC == aboveC)
                    ++leftIdx;
            }
        }
        // At most one of the two tails has entries left. The comparison is still needed, since a
        // chroma palette may repeat a colour.
        for (; aboveIdx < aboveN; ++aboveIdx)
            if (n == 0 || aboveColors[aboveIdx] != cache[n - 1])
                cache[n++] = aboveColors[aboveIdx];
        for (; leftIdx < leftN; ++leftIdx)
            if (n == 0 || leftColors[leftIdx] != cache[n - 1])
                cache[n++] = leftColors[leftIdx];
        return n;
    }

    // Fills the palette in three steps: cached colours picked by flags, one colour at full depth,
    // then deltas upwards from it. n must be 2 to 8.
    void TileDecoder::ReadPaletteColors(BlockInfo& block, uint32_t plane, uint32_t n)
    {
        uint16_t cache[16];
        const uint32_t cacheN = PaletteCache(block, plane, cache);
        uint16_t* colors = block.PaletteColors[plane];
        const uint32_t bitDepth = sequence.BitDepth;
        const int32_t maxVal = 1 << bitDepth;
        uint32_t idx = 0;
        // The flags stop as soon as the palette is full; the remaining cache entries have no bits
        // in the stream.
        for (uint32_t i = 0; i < cacheN && idx < n; ++i)
            if (Literal(1))
                colors[idx++] = cache[i];
        if (idx < n)
            colors[idx++] = uint16_t(Literal(bitDepth));
        uint32_t bits = 0;
        // The width is coded only when at least one delta follows.
        if (idx < n)
            bits = bitDepth - 3 + Literal(2);
        for (; idx < n; ++idx)
        {
            int32_t delta = int32_t(Literal(bits));
            // Luma colours coded this way differ by at least 1, so the stream carries the delta
            // less one. Chroma deltas may be 0.
            if (plane == 0)
                ++delta;
            const int32_t color = std::min(int32_t(colors[idx - 1]) + delta, maxVal - 1);
            colors[idx] = uint16_t(color);
            // The width shrinks with the room left above the colour. At 8 bits a luma colour of
            // 250 leaves 256 - 250 - 1 = 5, so later deltas take at most 3 bits. Those can still
            // overshoot, hence the minimum above.
            const int32_t range = maxVal - color - (plane == 0 ? 1 : 0);
            bits = std::min(bits, CeilLog2(range));
        }
        // Insertion sort: equal colours keep their order.
        for (uint32_t i = 1; i < n; ++i)
        {
            // The cached and the newly read colours are two ascending runs; PaletteCache needs
            // them as one when a later block merges this palette.
            const uint16_t value = colors[i];
            uint32_t j = i;
            for (; j > 0 && colors[j - 1] > value; --j)
                colors[j] = colors[j - 1];
            colors[j] = value;
        }
    }

    // Stores the luma map and then the chroma map. When both exist, the chroma map starts bw * bh
    // bytes (luma size) after PaletteMapOffset.
    void TileDecoder::PaletteTokens(BlockInfo& block)
    {
        if (!block.PaletteSizeY && !block.PaletteSizeUV)
            return;
        block.PaletteMapOffset = uint32_t(tile.paletteMaps.Count());
        int32_t bw = 4 * tables::Num_4x4_Blocks_Wide[block.MiSize];
        int32_t bh = 4 * tables::Num_4x4_Blocks_High[block.MiSize];
        // The part of the block inside the frame; only its indices are coded. A 64-wide block with
        // 5 units left before the frame's edge has ow = 20.
        int32_t oh = std::min(bh, (int32_t(header.MiRows) - block.MiRow) * 4);
        int32_t ow = std::min(bw, (int32_t(header.MiCols) - block.MiCol) * 4);
        if (block.PaletteSizeY)
        {
            uint8_t* map = GrowMapStore(tile.paletteMaps, uint64_t(bw) * uint64_t(bh));
            ReadColorMap(map, bw, bh, ow, oh, block.PaletteSizeY, 0);
        }
        if (block.PaletteSizeUV)
        {
            bw >>= sequence.subsampling_x;
            bh >>= sequence.subsampling_y;
            ow >>= sequence.subsampling_x;
            oh >>= sequence.subsampling_y;
            // A chroma side of 2 samples is widened to 4: a 4x16 block at 4:2:0 has 2x8 chroma and
            // its map becomes 4x8.
            if (bw < 4)
            {
                bw += 2;
                ow += 2;
            }
            if (bh < 4)
            {
                bh += 2;
                oh += 2;
            }
            uint8_t* map = GrowMapStore(tile.paletteMaps, uint64_t(bw) * uint64_t(bh));
            ReadColorMap(map, bw, bh, ow, oh, block.PaletteSizeUV, 1);
        }
    }

    // Reads the visible ow x oh indices diagonal by diagonal, so that the left, above and
    // above-left indices are known before each one, then pads the map to w x h.
    void TileDecoder::ReadColorMap(uint8_t* map, int32_t w, int32_t h, int32_t ow, int32_t oh, uint32_t n,
                                   uint32_t plane)
    {
        const uint32_t cdfBase = plane ? ColorCdfUV[n] : ColorCdfY[n];
        // The first index has no neighbours to form a context from, so it is read as a uniform
        // value below n.
        map[0] = uint8_t(ReadUniform(n));
        for (int32_t i = 1; i < oh + ow - 1; ++i)
        {
            // Walks diagonal i from its upper right end down to the left, within the visible area.
            // With ow = 4, oh = 3 and i = 4, j runs 3, 2: positions (row 1, column 3) and (2, 2).
            for (int32_t j = std::min(i, ow - 1); j >= std::max(0, i - oh + 1); --j)
            {
                const int32_t r = i - j;
                const int32_t c = j;
                uint32_t scores[8] = {};
                uint8_t order[8] = {0, 1, 2, 3, 4, 5, 6, 7};
                if (c > 0)
                    scores[map[r * w + c - 1]] += 2;
                if (r > 0 && c > 0)
                    scores[map[(r - 1) * w + c - 1]] += 1;
                if (r > 0)
                    scores[map[(r - 1) * w + c]] += 2;
                // Three neighbours give at most three nonzero scores, so three rounds of selection
                // are enough. The winner moves to the front and the others shift by one, which
                // keeps ties in index order: scores 0, 0, 3, 2 give the order 2, 3, 0, 1.
                for (uint32_t k = 0; k < 3; ++k)
                {
                    uint32_t maxScore = scores[k];
                    uint32_t maxIdx = k;
                    for (uint32_t m = k + 1; m < n; ++m)
                        if (scores[m] > maxScore)
                        {
                            maxScore = scores[m];
                            maxIdx = m;
                        }
                    if (maxIdx != k)
                    {
                        const uint8_t maxOrder = order[maxIdx];
                        for (uint32_t m = maxIdx; m > k; --m)
                        {
                            scores[m] = scores[m - 1];
                            order[m] = order[m - 1];
                        }
                        scores[k] = maxScore;
                        order[k] = maxOrder;
                    }
                }
                // Tells the neighbour patterns apart: one neighbour alone gives 2, three equal
                // ones 5, and three different ones 2 + 4 + 2 = 8.
                const uint32_t hash = scores[0] + 2 * scores[1] + 2 * scores[2];
                const int32_t ctx = hash < 9 ? tables::Palette_Color_Context[hash] : -1;
                if (ctx < 0)
                    throw BadFormat("a palette color of no context"_sv);
                // The symbol is a rank in the order just built, not a colour index; order turns it
                // back into one.
                const uint32_t symbol = Symbol(cdfBase + uint32_t(ctx) * (n + 1), n);
                map[r * w + c] = order[symbol];
            }
        }
        for (int32_t i = 0; i < oh; ++i)
            for (int32_t j = ow; j < w; ++j)
                map[i * w + j] = map[i * w + ow - 1];
        // Has to follow the column padding: the last visible row is then complete over w, and its
        // copies are too.
        for (int32_t i = oh; i < h; ++i)
            for (int32_t j = 0; j < w; ++j)
                map[i * w + j] = map[(oh - 1) * w + j];
    }
}
