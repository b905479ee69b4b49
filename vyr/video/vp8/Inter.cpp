/*
 * Reads the motion data of inter macroblocks and builds their predicted pixels from reference
 * pictures. ReadInterModes ranks the neighbours' vectors, reads the mode with probabilities chosen
 * by that ranking, and fills the record's vectors, going through ReadSplitMvs when the macroblock
 * is split. PredictInter later turns such a record into block predictions, which meet in
 * PredictPlaneBlocks: it finds the source region, waits for the reference rows it covers, and then
 * copies or filters. Luma vectors count quarter pixels; the same numbers count eighths of a pixel
 * in the half-size chroma planes. Records must be read in raster order, since each one depends on
 * those above and to the left.
 */
#include "vyr/video/vp8/Inter.h"

#include "vyr/video/DecodedPicture.h"
#include "vyr/video/PixelRows.h"
#include "vyr/video/vp8/BoolDecoder.h"
#include "vyr/video/vp8/Header.h"
#include "vyr/video/vp8/Reconstruction.h"

#include <algorithm>
#include <cstring>

namespace vyr::video::vp8
{
    // Indexed by the fraction in eighths of a pixel, with taps for the pixels at -2 to +3. Each
    // row sums to 128, which the shift by 7 in SixTapPass takes out again, and row 8 - f is row f
    // mirrored. Luma fractions are quarters, so luma uses the even rows only.
    const int32_t SixTapFilters[8][6] = {
        {0, 0, 128, 0, 0, 0},     {0, -6, 123, 12, -1, 0}, {2, -11, 108, 36, -8, 1}, {0, -9, 93, 50, -6, 0},
        {3, -16, 77, 77, -16, 3}, {0, -6, 50, 93, -9, 0},  {1, -8, 36, 108, -11, 2}, {0, -1, 12, 123, -6, 0},
    };

    // Row f is 128 - 16 * f and 16 * f, the weights of a pixel and of the one after it.
    const int32_t BilinearFilters[8][2] = {
        {128, 0}, {112, 16}, {96, 32}, {80, 48}, {64, 64}, {48, 80}, {32, 96}, {16, 112},
    };

    namespace
    {
        // RFC 6386 section 16.3, indexed [count][node].
        const uint8_t InterModeContextProbabilities[6][4] = {
            {7, 1, 1, 143},    {14, 18, 14, 107},   {135, 64, 57, 68},
            {60, 56, 128, 65}, {159, 134, 128, 34}, {234, 188, 128, 28},
        };
        // Leaves are stored negated and ReadTree stops at an entry that is not positive. The pair
        // starting at entry i is decided with probability i / 2, which is why four probabilities
        // serve eight entries.
        const int8_t InterModeTree[8] = {-ZeroMvMode, 2, -NearestMvMode, 4, -NearMvMode, 6, -NewMvMode, -SplitMvMode};

        // Partitions: 0 top-bottom, 1 left-right, 2 quarters, 3 sixteen pieces.
        const int8_t SplitPartitionTree[6] = {-3, 2, -2, 4, -0, -1};
        // One probability for each pair of the tree above. Bits 1 then 0 lead from entry 1 to the
        // pair at 2 and end at -2, the quarters.
        const uint8_t SplitPartitionProbabilities[3] = {110, 111, 150};
        const uint8_t SplitPartitionPieces[4] = {2, 2, 4, 16};
        // The piece of each sub-block, in raster order. Pieces are numbered in the order of their
        // first sub-block, and ReadSplitMvs relies on that: when it reaches a piece, the
        // sub-blocks to the left of and above its first one already have vectors.
        const uint8_t SplitPartitionMaps[4][16] = {
            {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1},
            {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1},
            {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3},
            {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
        };

        // These values serve as negated tree leaves. A leaf of 0 works because no entry leads back
        // to pair 0, so ReadTree can take 0 as an end.
        enum : int8_t
        {
            SubMvLeft = 0,
            SubMvAbove = 1,
            SubMvZero = 2,
            SubMvNew = 3,
        };
        const int8_t SubMvTree[6] = {-SubMvLeft, 2, -SubMvAbove, 4, -SubMvZero, -SubMvNew};
        // The row is the context that ReadSplitMvs works out from the left and above vectors, the
        // column the pair of SubMvTree being decided.
        const uint8_t SubMvProbabilities[5][3] = {
            {147, 136, 18}, {106, 145, 1}, {179, 121, 1}, {223, 1, 34}, {208, 1, 1},
        };

        // Three decisions give a magnitude of 0 to 7, highest bit first: bits 1, 0, 1 go through
        // the pairs at 8 and 10 to the leaf -5.
        const int8_t ShortMvTree[14] = {2, 8, 4, 6, -0, -1, -2, -3, 10, 12, -4, -5, -6, -7};

        // Lets a macroblock lie at most just outside the picture, where it touches the edge. 64 is
        // 16 pixels in quarter units: in column 2 of 10, x is held to -192..512, which puts the
        // block between 16 pixels left of the picture and its right edge.
        MotionVector ClampInterVector(MotionVector vector, uint32_t column, uint32_t row, uint32_t columns,
                                      uint32_t rows) noexcept
        {
            const int32_t left = -64 * (int32_t(column) + 1);
            const int32_t right = 64 * (int32_t(columns) - int32_t(column));
            const int32_t top = -64 * (int32_t(row) + 1);
            const int32_t bottom = 64 * (int32_t(rows) - int32_t(row));
            MotionVector result;
            result.x = int16_t(std::clamp<int32_t>(vector.x, left, right));
            result.y = int16_t(std::clamp<int32_t>(vector.y, top, bottom));
            return result;
        }

        [[gnu::always_inline]] inline int32_t ReadMvComponentOn(BoolDecoder& decoder,
                                                                const uint8_t* probabilities) noexcept
        {
            // The 19 probabilities of a component are the long form flag at 0, the sign at 1, the
            // short tree at 2 to 8 and the ten bits of the long form from 9 on.
            const uint8_t* longBits = probabilities + 9;
            int32_t value = 0;
            // The long form's bits and the sign only go into the value: read
            // without a branch on them.
            if (decoder.ReadBool(probabilities[0]))
            {
                // The order is that of the stream: bits 0 to 2, then 9 down to 4, and bit 3 last,
                // because whether it is present depends on the higher ones. A long value below 16
                // must have bit 3 set, or the short form would have held it: low bits 101 with
                // nothing above give 5 + 8 = 13.
                for (int i = 0; i < 3; ++i)
                    value += int32_t(decoder.ReadBoolSelect(longBits[i])) << i;
                for (int i = 9; i > 3; --i)
                    value += int32_t(decoder.ReadBoolSelect(longBits[i])) << i;
                // Bit 3 is read only when a higher one is set, else it is 1.
                if (value & 0xFFF0)
                    value += int32_t(decoder.ReadBoolSelect(longBits[3])) << 3;
                else
                    value += 8;
            }
            else
                value = decoder.ReadTree(ShortMvTree, probabilities + 2);
            // Zero has no sign in the stream; reading one would put every later symbol out of
            // step.
            if (value != 0)
                value = BoolDecoder::ApplySign(value, decoder.ReadBoolSelect(probabilities[1]));
            return value;
        }

        [[gnu::always_inline]] inline MotionVector ReadInterVectorOffset(BoolDecoder& decoder,
                                                                         const ProbabilityContext& probabilities,
                                                                         MotionVector best) noexcept
        {
            // Row first, then column; the sum is not clamped.
            const int32_t y = ReadMvComponentOn(decoder, probabilities.motionVectors[0]);
            const int32_t x = ReadMvComponentOn(decoder, probabilities.motionVectors[1]);
            MotionVector result;
            result.x = int16_t(best.x + x);
            result.y = int16_t(best.y + y);
            return result;
        }

        // Every block width (4, 8, 16) takes the vector pass when the processor has it.
        void RunInterFilterPass(const uint8_t* source, int64_t sourceStride, int64_t step, uint8_t* destination,
                                int64_t destinationStride, uint32_t width, uint32_t height, const int32_t* taps,
                                uint32_t tapCount) noexcept
        {
            // The processor is asked once, on the first call, while VectorKernelsEnabled is asked
            // on each pass. A step of 1 filters along the row; a step equal to the source stride
            // filters down the column.
            static const bool vectorPath = VectorInterFilterAvailable();
            if (vectorPath && width % 4 == 0 && VectorKernelsEnabled())
                FilterPassVector(source, sourceStride, step, destination, destinationStride, width, height, taps,
                                 tapCount);
            else if (tapCount == 6)
                SixTapPass(source, sourceStride, step, destination, destinationStride, width, height, taps);
            else
                BilinearPass(source, sourceStride, step, destination, destinationStride, width, height, taps);
        }

        int32_t InterChromaAverage(int32_t sum, uint32_t version) noexcept
        {
            // Divides the sum of four vectors by 4, rounding to nearest with halves away from
            // zero: 2 gives 1, -2 gives -1, while 1 and -1 give 0.
            int32_t value = (sum + 2 - (sum < 0 ? 1 : 0)) >> 2;
            // Version 3 has whole-pixel chroma vectors. Clearing the low three bits rounds down,
            // so 13 becomes 8 and -3 becomes -8.
            if (version == 3)
                value &= ~7;
            return value;
        }
    }

    // The same reader for callers outside, as the inline one is local to these functions.
    int32_t ReadMvComponent(BoolDecoder& decoder, const uint8_t* probabilities) noexcept
    {
        return ReadMvComponentOn(decoder, probabilities);
    }

    // The order of reads is fixed by the stream: reference frame, mode, then whatever vectors the
    // mode calls for. The reference frame has to be known before the neighbours are ranked, since
    // its sign bias decides whether their vectors are turned round.
    void ReadInterModes(BoolDecoder& source, const InterModeContext& context, uint32_t column, uint32_t row,
                        MacroblockInfo& info) noexcept
    {
        // The decoder in locals (stored back at the end and around the split
        // reader's call): through the reference every byte load of a
        // probability or record could alias its state.
        BoolDecoder decoder = source;
        // 1 is the last frame, 2 golden, 3 altref; 0 marks a macroblock that is not predicted from
        // a reference.
        info.referenceFrame = 1;
        if (decoder.ReadBool(context.lastProbability))
            info.referenceFrame = decoder.ReadBool(context.goldenProbability) ? 3 : 2;

        // The records have a border row above and a border column at the left. With 10 columns,
        // macroblock (0, 0) is record 12, and its neighbours above, left and above-left are
        // records 1, 11 and 0, so no edge test is needed.
        const uint64_t index = uint64_t(row + 1) * (context.columns + 1) + column + 1;
        const MacroblockInfo* neighbours[3] = {&context.records[index - (context.columns + 1)],
                                               &context.records[index - 1],
                                               &context.records[index - (context.columns + 2)]};
        const int32_t weights[3] = {2, 2, 1};
        MotionVector list[4];
        // counts[i] gathers the weight of the neighbours that use list[i]. Above and left weigh 2
        // and above-left 1, so a total is at most 5, the last row of
        // InterModeContextProbabilities.
        int32_t counts[4] = {};
        uint32_t last = 0; // list[0] and counts[0] stand for the zero vector
        for (int n = 0; n < 3; ++n)
        {
            const MacroblockInfo& neighbour = *neighbours[n];
            if (neighbour.referenceFrame == 0)
                continue;
            if (neighbour.vector.IsZero())
            {
                counts[0] += weights[n];
                continue;
            }
            MotionVector vector = neighbour.vector;
            // References with different sign biases lie on opposite sides in time, so the
            // neighbour's motion is reversed before it is compared or stored.
            if (context.signBias[neighbour.referenceFrame] != context.signBias[info.referenceFrame])
            {
                vector.x = int16_t(-vector.x);
                vector.y = int16_t(-vector.y);
            }
            // Only the latest entry is compared. A third vector that equals the first therefore
            // gets an entry of its own, which the step after the loop makes up for.
            if (last == 0 || list[last] != vector)
                list[++last] = vector;
            counts[last] += weights[n];
        }
        // counts[3] is set only when the neighbours gave three entries in a row. For vectors A, B,
        // A the counts 2, 2, 1 become 3 for A, which keeps it ahead of B.
        if (counts[3] && list[3] == list[1])
            counts[1] += 1;
        // From here on counts[3] is something else: the weight of the split neighbours, the
        // context for choosing between a new vector and a split. The test above needs the old
        // meaning, so it has to come first.
        counts[3] = (neighbours[0]->lumaMode == SplitMvMode ? 2 : 0) +
                    (neighbours[1]->lumaMode == SplitMvMode ? 2 : 0) + (neighbours[2]->lumaMode == SplitMvMode ? 1 : 0);
        // The nearest vector is the one with more weight; on a tie the one found first stays. The
        // swap must follow the extra count above and precede the choice of best.
        if (counts[2] > counts[1])
        {
            std::swap(counts[1], counts[2]);
            std::swap(list[1], list[2]);
        }
        // The zero vector wins only with strictly more weight than the nearest. With no usable
        // neighbour both counts are 0 and list[1] is still an unset entry.
        const MotionVector best = counts[1] >= counts[0] ? list[1] : MotionVector{};

        uint8_t probabilities[4];
        // Each node of the mode tree has its own context. If above and left share one nonzero
        // vector, above-left is zero and none is split, the counts are 1, 4, 0, 0 and the
        // probabilities 14, 134, 1, 143.
        for (int i = 0; i < 4; ++i)
            probabilities[i] = InterModeContextProbabilities[counts[i]][i];
        info.lumaMode = uint8_t(decoder.ReadTree(InterModeTree, probabilities));
        // Clamping waits until here because the ranking compares the vectors as the neighbours
        // hold them.
        const MotionVector clampedBest = ClampInterVector(best, column, row, context.columns, context.rows);
        switch (info.lumaMode)
        {
        case NearestMvMode:
            info.vector = ClampInterVector(list[1], column, row, context.columns, context.rows);
            break;
        case NearMvMode:
            info.vector = ClampInterVector(list[2], column, row, context.columns, context.rows);
            break;
        case NewMvMode:
            info.vector = ReadInterVectorOffset(decoder, *context.probabilities, clampedBest);
            break;
        case SplitMvMode:
            // ReadSplitMvs works on the caller's decoder, so the local state is stored before the
            // call and loaded again after it; without either step, symbols would be read twice.
            source = decoder;
            ReadSplitMvs(source, context, column, row, info, clampedBest);
            decoder = source;
            // Later macroblocks rank this one by a single vector, and for a split that is its
            // bottom right sub-block's.
            info.vector = info.subblockVectors[15];
            break;
        default:
            info.vector = MotionVector{};
            break;
        }
        if (info.lumaMode != SplitMvMode)
        {
            // From a local, in four 16-byte stores: a loop of record stores
            // reloaded the vector at every step (the stores may alias it).
            uint32_t word;
            std::memcpy(&word, &info.vector, sizeof word);
            // The multiplication puts the 4-byte vector in both halves of 64 bits, and eight such
            // pairs fill the sixteen sub-blocks. The assertion holds the record to that layout.
            const uint64_t pair = uint64_t(word) * 0x100000001u;
            const uint64_t all[8] = {pair, pair, pair, pair, pair, pair, pair, pair};
            static_assert(sizeof all == sizeof info.subblockVectors);
            std::memcpy(info.subblockVectors, all, sizeof all);
        }
        // Hands the advanced state back; the caller's next read starts from it.
        source = decoder;
    }

    void ReadSplitMvs(BoolDecoder& decoder, const InterModeContext& context, uint32_t column, uint32_t row,
                      MacroblockInfo& info, MotionVector best) noexcept
    {
        // Bits 0, 10, 110 and 111 select sixteen pieces, quarters, top-bottom and left-right.
        const uint32_t partition = uint32_t(decoder.ReadTree(SplitPartitionTree, SplitPartitionProbabilities));
        const uint8_t* map = SplitPartitionMaps[partition];
        const MacroblockInfo& above = context.At(column, row - 1);
        const MacroblockInfo& left = context.At(column - 1, row);
        for (uint32_t piece = 0; piece < SplitPartitionPieces[partition]; ++piece)
        {
            // The piece's first sub-block in raster order supplies its context. For the right half
            // of a left-right split that is sub-block 2.
            uint32_t first = 0;
            while (map[first] != piece)
                ++first;
            MotionVector leftVector, aboveVector;
            // Inside the macroblock the left vector comes from a piece already read. In the first
            // column it comes from the same row of the left neighbour's last column, hence first +
            // 3; a neighbour that is not split has one vector for all. Unlike in ReadInterModes,
            // no sign bias is applied.
            if (first % 4 != 0)
                leftVector = info.subblockVectors[first - 1];
            else
                leftVector = left.lumaMode == SplitMvMode ? left.subblockVectors[first + 3] : left.vector;
            // Likewise upwards: sub-blocks 0 to 3 look at the bottom row of the macroblock above,
            // sub-blocks 12 to 15 there.
            if (first >= 4)
                aboveVector = info.subblockVectors[first - 4];
            else
                aboveVector = above.lumaMode == SplitMvMode ? above.subblockVectors[first + 12] : above.vector;
            // Equality is tested first, so below it at most one of the two vectors is zero. Two
            // zero vectors give 4, two equal others 3, only above zero 2, only left zero 1, and
            // two different nonzero vectors 0.
            uint32_t subContext = 0;
            if (leftVector == aboveVector)
                subContext = aboveVector.IsZero() ? 4 : 3;
            else if (aboveVector.IsZero())
                subContext = 2;
            else if (leftVector.IsZero())
                subContext = 1;

            MotionVector vector;
            // For the zero choice the vector keeps its initial value. A new vector is an offset
            // from the macroblock's best vector, not from the left or above one.
            switch (decoder.ReadTree(SubMvTree, SubMvProbabilities[subContext]))
            {
            case SubMvLeft:
                vector = leftVector;
                break;
            case SubMvAbove:
                vector = aboveVector;
                break;
            case SubMvZero:
                break;
            default:
                vector = ReadInterVectorOffset(decoder, *context.probabilities, best);
                break;
            }
            // Filled in before the next piece is read, which may take its left or above vector
            // from here. No sub-block before first belongs to the piece.
            for (uint32_t k = first; k < 16; ++k)
                if (map[k] == piece)
                    info.subblockVectors[k] = vector;
        }
    }

    MotionVector AverageChromaVector(const MotionVector* vectors, uint32_t chromaColumn, uint32_t chromaRow,
                                     uint32_t version) noexcept
    {
        // A 4x4 chroma block covers the same picture area as 2x2 luma sub-blocks: chroma column 1,
        // row 1 covers sub-blocks 10, 11, 14 and 15.
        const uint32_t first = chromaRow * 8 + chromaColumn * 2;
        const uint32_t covered[4] = {first, first + 1, first + 4, first + 5};
        int32_t sumX = 0, sumY = 0;
        for (uint32_t k : covered)
        {
            sumX += vectors[k].x;
            sumY += vectors[k].y;
        }
        MotionVector result;
        result.x = int16_t(InterChromaAverage(sumX, version));
        result.y = int16_t(InterChromaAverage(sumY, version));
        return result;
    }

    namespace
    {
        // The region of a block that reaches outside its reference plane,
        // positions outside repeating the edge pixels; out of line, so that
        // the usual block inside the plane pays nothing for it.
        [[gnu::noinline]] void GatherRegion(const uint8_t* planeData, int64_t referenceStride, int32_t planeWidth,
                                            int32_t planeHeight, int32_t left, int32_t top, int32_t regionWidth,
                                            int32_t regionHeight, bool vectorKernels, uint8_t* region) noexcept
        {
            if (vectorKernels && planeWidth >= 32)
            {
                GatherRegionVector(planeData, referenceStride, planeWidth, planeHeight, left, top, regionWidth,
                                   regionHeight, region);
                return;
            }
            // Their clamped positions once, then a gather a row (a call of the
            // C runtime's copy per row costs more than the 21 bytes).
            int32_t columns[21];
            // With left at -3 the columns are 0, 0, 0, 0, 1, 2 and so on, so the edge pixel is
            // repeated. 21 entries suffice: 16 pixels, 2 before them and 3 after them.
            for (int32_t j = 0; j < regionWidth; ++j)
                columns[j] = std::clamp(left + j, 0, planeWidth - 1);
            for (int32_t i = 0; i < regionHeight; ++i)
            {
                const uint8_t* sourceRow = planeData + referenceStride * std::clamp(top + i, 0, planeHeight - 1);
                uint8_t* regionRow = region + i * regionWidth;
                for (int32_t j = 0; j < regionWidth; ++j)
                    regionRow[j] = sourceRow[columns[j]];
            }
        }

        // Waits until the reference rows a region reads, down to its last
        // pixel row, are final; out of line, as most blocks find them so.
        [[gnu::noinline]] void WaitForReferenceRows(const InterTarget& target, uint32_t referenceFrame,
                                                    DecodedPicture& reference, int32_t lastRow, int32_t planeHeight,
                                                    bool luma)
        {
            const uint32_t needed = ReferenceRowsNeeded(lastRow, planeHeight, luma, reference.rowCount);
            // A reference into the target's record of rows known to be final, so one wait also
            // serves later blocks. The count only grows, and it may come back higher than what was
            // asked for.
            uint32_t& known = target.finalRows[referenceFrame];
            if (known < needed)
                known = std::max(known, reference.WaitForFrame(*target.yielder, *target.scheduler, needed));
        }

        // One block's prediction from source (rows sourceStride apart, the
        // filters' margins readable around it) without the vector kernels.
        [[gnu::noinline]] void PredictScalar(const uint8_t* source, int64_t sourceStride, uint8_t* destination,
                                             int64_t destinationStride, uint32_t width, uint32_t height,
                                             uint32_t fractionX, uint32_t fractionY, bool sixTap) noexcept
        {
            if (sixTap)
                SixTapPredict(source, sourceStride, destination, destinationStride, width, height, fractionX,
                              fractionY);
            else if (fractionX && fractionY)
            {
                // The second pass weighs each row with the one below it, so the first pass makes
                // height + 1 rows: 17 for a block of 16.
                uint8_t temporary[16 * 17];
                RunInterFilterPass(source, sourceStride, 1, temporary, width, width, height + 1,
                                   BilinearFilters[fractionX], 2);
                RunInterFilterPass(temporary, width, width, destination, destinationStride, width, height,
                                   BilinearFilters[fractionY], 2);
            }
            else if (fractionX)
                RunInterFilterPass(source, sourceStride, 1, destination, destinationStride, width, height,
                                   BilinearFilters[fractionX], 2);
            else
                RunInterFilterPass(source, sourceStride, sourceStride, destination, destinationStride, width,
                                   height, BilinearFilters[fractionY], 2);
        }

        // One block's prediction from source, by whichever path the
        // fractions and kernels call for.
        [[gnu::always_inline]] inline void PredictFrom(const uint8_t* source, int64_t sourceStride,
                                                       uint8_t* destination, int64_t destinationStride, uint32_t width,
                                                       uint32_t height, uint32_t fractionX, uint32_t fractionY,
                                                       bool sixTap, bool vectorKernels) noexcept
        {
            // A vector of whole pixels needs no filter, whichever kernels are in use.
            if (!fractionX && !fractionY)
                CopyBlock(source, sourceStride, destination, destinationStride, width, height);
            else if (vectorKernels)
                PredictFractionVector(source, sourceStride, destination, destinationStride, width, height, fractionX,
                                      fractionY, sixTap);
            else
                PredictScalar(source, sourceStride, destination, destinationStride, width, height, fractionX,
                              fractionY, sixTap);
        }

        // The blocks of a region that reaches outside its reference plane:
        // each plane's region gathered with the edge pixels repeated, then
        // predicted from there.
        [[gnu::noinline]] void PredictOutsideBlocks(const DecodedPicture& reference, uint32_t firstPlane,
                                                    uint32_t planeCount, int32_t planeWidth, int32_t planeHeight,
                                                    int32_t left, int32_t top, int32_t regionWidth,
                                                    int32_t regionHeight, int32_t beforeX, int32_t beforeY,
                                                    uint32_t width, uint32_t height, uint32_t fractionX,
                                                    uint32_t fractionY, bool sixTap, bool vectorKernels,
                                                    uint8_t* const* destinations, int64_t destinationStride) noexcept
        {
            const int64_t referenceStride = int64_t(reference.strides[firstPlane]);
            // The vector gather stores 32 bytes a row, the last row's past the region.
            uint8_t region[21 * 21 + 32];
            for (uint32_t plane = firstPlane; plane < firstPlane + planeCount; ++plane)
            {
                // One region buffer serves the planes in turn, so each must be predicted before
                // the next is gathered.
                GatherRegion(reference.planes[plane].Data(), referenceStride, planeWidth, planeHeight, left, top,
                             regionWidth, regionHeight, vectorKernels, region);
                // Rows of the region are packed regionWidth apart, and the block starts after the
                // margins: with two six-tap fractions and a 16x16 block, at 21 * 2 + 2 = 44.
                PredictFrom(region + regionWidth * beforeY + beforeX, regionWidth, destinations[plane - firstPlane],
                            destinationStride, width, height, fractionX, fractionY, sixTap, vectorKernels);
            }
        }

        // The blocks at one place of planeCount planes from firstPlane on (1,
        // or 2 for U and V, whose places, sizes and strides agree), with one
        // vector: what they read and wait for is worked out once. The usual
        // block, inside the plane with its rows final, takes no call but its
        // filter's; the rest are out of line.
        void PredictPlaneBlocks(const InterTarget& target, uint32_t referenceFrame, uint32_t firstPlane,
                                uint32_t planeCount, int32_t x, int32_t y, uint32_t width, uint32_t height,
                                MotionVector vector, uint8_t* const* destinations, int64_t destinationStride)
        {
            DecodedPicture& reference = *target.references[referenceFrame];
            const bool luma = firstPlane == DecodedPicture::Y;
            // The shift rounds down, also for negative vectors, and the fraction is then counted
            // forward from there. A luma x of -5 gives -2 whole pixels and a fraction of 3
            // quarters, that is -1.25. Luma fractions are doubled to index the tables, which count
            // in eighths.
            const int32_t sourceX = x + (luma ? vector.x >> 2 : vector.x >> 3);
            const int32_t sourceY = y + (luma ? vector.y >> 2 : vector.y >> 3);
            const uint32_t fractionX = luma ? uint32_t(vector.x & 3) * 2 : uint32_t(vector.x & 7);
            const uint32_t fractionY = luma ? uint32_t(vector.y & 3) * 2 : uint32_t(vector.y & 7);

            const bool sixTap = target.version == 0;
            // Margins the filters read around the block: 2 before and 3 after for six taps, 1
            // after for bilinear. A direction without a fraction has none, so a whole-pixel block
            // at the very edge still counts as inside.
            const int32_t beforeX = sixTap && fractionX ? 2 : 0;
            const int32_t afterX = fractionX ? (sixTap ? 3 : 1) : 0;
            const int32_t beforeY = sixTap && fractionY ? 2 : 0;
            const int32_t afterY = fractionY ? (sixTap ? 3 : 1) : 0;

            // The plane's macroblock-aligned size.
            const int32_t shift = luma ? 4 : 3;
            // Pixels between the visible size and the macroblock boundary are decoded ones and may
            // be read; repetition starts beyond them. A width of 175 gives planes of 176 and 88.
            const int32_t planeWidth = ((reference.width + 15) / 16) << shift;
            const int32_t planeHeight = ((reference.height + 15) / 16) << shift;

            static const bool vectorPath = VectorInterFilterAvailable();
            const bool vectorKernels = vectorPath && VectorKernelsEnabled();
            const int32_t left = sourceX - beforeX;
            const int32_t top = sourceY - beforeY;
            const int32_t regionWidth = beforeX + int32_t(width) + afterX;
            const int32_t regionHeight = beforeY + int32_t(height) + afterY;
            // Once every row of the reference is known final nothing is left to wait for.
            if (target.yielder != nullptr && int64_t(target.finalRows[referenceFrame]) < reference.rowCount)
                WaitForReferenceRows(target, referenceFrame, reference, top + regionHeight - 1, planeHeight, luma);
            // The test covers the margins too, so the direct path below can filter in place
            // without reading outside the plane. It comes after the wait, which both paths need
            // before they read pixels.
            const bool inside =
                left >= 0 && top >= 0 && left + regionWidth <= planeWidth && top + regionHeight <= planeHeight;
            if (!inside)
            {
                PredictOutsideBlocks(reference, firstPlane, planeCount, planeWidth, planeHeight, left, top,
                                     regionWidth, regionHeight, beforeX, beforeY, width, height, fractionX, fractionY,
                                     sixTap, vectorKernels, destinations, destinationStride);
                return;
            }
            const int64_t referenceStride = int64_t(reference.strides[firstPlane]);
            const int64_t offset = referenceStride * sourceY + sourceX;
            for (uint32_t plane = firstPlane; plane < firstPlane + planeCount; ++plane)
                PredictFrom(reference.planes[plane].Data() + offset, referenceStride, destinations[plane - firstPlane],
                            destinationStride, width, height, fractionX, fractionY, sixTap, vectorKernels);
        }
    }

    namespace
    {
        // An 8x8 area of four 4x4 blocks whose vectors start at vectors with
        // rows rowStep apart: one 8x8 prediction when they agree, else each
        // row as one 8x4 or two 4x4 predictions.
        void PredictSplitQuarter(const InterTarget& target, uint32_t referenceFrame, uint32_t plane, int32_t x,
                                 int32_t y, const MotionVector* vectors, uint32_t rowStep, uint8_t* destination,
                                 int64_t stride)
        {
            // rowStep is 4 for the luma sub-block vectors and 2 for the four averaged chroma
            // vectors.
            const MotionVector* const lower = vectors + rowStep;
            if (vectors[0] == vectors[1] && lower[0] == lower[1] && vectors[0] == lower[0])
            {
                PredictInterBlock(target, referenceFrame, plane, x, y, 8, 8, vectors[0], destination, stride);
                return;
            }
            // The rows are judged separately: if only the upper two vectors agree, the area
            // becomes one 8x4 and two 4x4 predictions.
            for (uint32_t half = 0; half < 2; ++half)
            {
                const MotionVector* const pair = half == 0 ? vectors : lower;
                uint8_t* const rowStart = destination + stride * 4 * half;
                const int32_t rowY = y + int32_t(half) * 4;
                if (pair[0] == pair[1])
                    PredictInterBlock(target, referenceFrame, plane, x, rowY, 8, 4, pair[0], rowStart, stride);
                else
                    for (uint32_t k = 0; k < 2; ++k)
                        PredictInterBlock(target, referenceFrame, plane, x + int32_t(k) * 4, rowY, 4, 4, pair[k],
                                          rowStart + 4 * k, stride);
            }
        }
    }

    void PredictInter(const InterTarget& target, const MacroblockInfo& info, uint32_t column, uint32_t row)
    {
        DecodedPicture& picture = *target.picture;
        const int64_t lumaStride = int64_t(picture.strides[DecodedPicture::Y]);
        uint8_t* luma = picture.planes[DecodedPicture::Y].Data() + lumaStride * 16 * row + 16 * column;
        const int32_t x = int32_t(column) * 16;
        const int32_t y = int32_t(row) * 16;
        if (info.lumaMode != SplitMvMode)
        {
            PredictInterBlock(target, info.referenceFrame, DecodedPicture::Y, x, y, 16, 16, info.vector, luma,
                              lumaStride);
            // No averaging is needed: four equal vectors v sum to 4v, and InterChromaAverage would
            // give v back.
            MotionVector chromaVector = info.vector;
            if (target.version == 3)
            {
                chromaVector.x = int16_t(chromaVector.x & ~7);
                chromaVector.y = int16_t(chromaVector.y & ~7);
            }
            const int64_t stride = int64_t(picture.strides[DecodedPicture::U]);
            uint8_t* const chroma[2] = {picture.planes[DecodedPicture::U].Data() + stride * 8 * row + 8 * column,
                                        picture.planes[DecodedPicture::V].Data() + stride * 8 * row + 8 * column};
            PredictPlaneBlocks(target, info.referenceFrame, DecodedPicture::U, 2, x / 2, y / 2, 8, 8, chromaVector,
                               chroma, stride);
            return;
        }
        // A prediction depends on each pixel's vector alone, so sub-blocks
        // sharing one are predicted together: quarters of one vector as 8x8
        // blocks, pairs side by side as 8x4. Most split macroblocks use two
        // or four pieces.
        for (uint32_t quarter = 0; quarter < 4; ++quarter)
        {
            // The quarter's first sub-block: 0, 2, 8 or 10.
            const uint32_t b = (quarter / 2) * 8 + (quarter % 2) * 2;
            const int32_t bx = x + int32_t(quarter % 2) * 8;
            const int32_t by = y + int32_t(quarter / 2) * 8;
            uint8_t* const block = luma + lumaStride * 8 * (quarter / 2) + 8 * (quarter % 2);
            PredictSplitQuarter(target, info.referenceFrame, DecodedPicture::Y, bx, by, &info.subblockVectors[b], 4,
                                block, lumaStride);
        }
        for (uint32_t plane = DecodedPicture::U; plane <= DecodedPicture::V; ++plane)
        {
            const int64_t stride = int64_t(picture.strides[plane]);
            uint8_t* chroma = picture.planes[plane].Data() + stride * 8 * row + 8 * column;
            MotionVector vectors[4];
            // In chroma the four 4x4 blocks of the 8x8 area each have an averaged vector, so the
            // whole area is handled like one luma quarter.
            for (uint32_t b = 0; b < 4; ++b)
                vectors[b] = AverageChromaVector(info.subblockVectors, b % 2, b / 2, target.version);
            PredictSplitQuarter(target, info.referenceFrame, plane, x / 2, y / 2, vectors, 2, chroma, stride);
        }
    }

    void PredictInterBlock(const InterTarget& target, uint32_t referenceFrame, uint32_t plane, int32_t x, int32_t y,
                           uint32_t width, uint32_t height, MotionVector vector, uint8_t* destination,
                           int64_t destinationStride)
    {
        // One plane, so the address of the single pointer serves as the list of destinations.
        PredictPlaneBlocks(target, referenceFrame, plane, 1, x, y, width, height, vector, &destination,
                           destinationStride);
    }

    uint32_t ReferenceRowsNeeded(int32_t lastRow, int32_t planeHeight, bool luma, int32_t rowCount) noexcept
    {
        // Regions wholly above or below the plane read its first or last row through edge
        // repetition, so that row is the one to wait for.
        const int32_t row = std::clamp(lastRow, 0, std::max(planeHeight - 1, 0));
        // The loop filter of the next macroblock row can still change the last three pixel rows
        // above its edge, so those need one row more. Luma row 12 needs 1 macroblock row, row 13
        // needs 2. The clamp below covers the bottom of the picture, where no next row exists.
        const int32_t needed = ((row + 3) >> (luma ? 4 : 3)) + 1;
        return uint32_t(std::clamp(needed, 0, std::max(rowCount, 0)));
    }

    void SixTapPredict(const uint8_t* source, int64_t sourceStride, uint8_t* destination, int64_t destinationStride,
                       uint32_t width, uint32_t height, uint32_t fractionX, uint32_t fractionY) noexcept
    {
        // Horizontal first, then vertical. Each pass rounds and clamps to bytes, so the other
        // order could give different pixels.
        if (fractionX && fractionY)
        {
            // The odd fractions' filters have zero outer taps: the second
            // pass then reads one row above and two below, not two and three.
            const int32_t* vertical = SixTapFilters[fractionY];
            const int64_t above = vertical[0] == 0 && vertical[5] == 0 ? 1 : 2;
            // Up to 21 rows of 16. The block's own first row is row 2 of this buffer in either
            // case, which leaves two rows above it for the second pass.
            uint8_t temporary[16 * 21];
            if (above == 1)
            {
                // Rows the second pass weighs by zero; defined all the same.
                std::memset(temporary, 0, width);
                std::memset(temporary + (height + 4) * width, 0, width);
            }
            // Starts above rows higher in the source and lands at row 2 - above. With above at 1
            // that fills height + 3 rows, from row 1 on, between the two zeroed ones; with 2 it
            // fills all height + 5.
            RunInterFilterPass(source - above * sourceStride, sourceStride, 1, temporary + (2 - above) * width, width,
                               width, height + uint32_t(2 * above + 1), SixTapFilters[fractionX], 6);
            RunInterFilterPass(temporary + 2 * width, width, width, destination, destinationStride, width, height,
                       SixTapFilters[fractionY], 6);
        }
        else if (fractionX)
            RunInterFilterPass(source, sourceStride, 1, destination, destinationStride, width, height,
                               SixTapFilters[fractionX], 6);
        else if (fractionY)
            RunInterFilterPass(source, sourceStride, sourceStride, destination, destinationStride, width, height,
                       SixTapFilters[fractionY], 6);
        else
            CopyBlock(source, sourceStride, destination, destinationStride, width, height);
    }

    void SixTapPass(const uint8_t* source, int64_t sourceStride, int64_t step, uint8_t* destination,
                    int64_t destinationStride, uint32_t width, uint32_t height, const int32_t* taps) noexcept
    {
        for (uint32_t i = 0; i < height; ++i)
        {
            const uint8_t* in = source + sourceStride * i;
            uint8_t* out = destination + destinationStride * i;
            for (uint32_t j = 0; j < width; ++j)
            {
                const uint8_t* p = in + j;
                // 64 is half of 128 and rounds to nearest. The products are read for zero taps
                // too, so all six positions must be readable.
                const int32_t sum = taps[0] * p[-2 * step] + taps[1] * p[-step] + taps[2] * p[0] +
                                    taps[3] * p[step] + taps[4] * p[2 * step] + taps[5] * p[3 * step] + 64;
                // The negative taps can push the result out of a byte's range: with row 4 of the
                // filters and pixels 255, 0, 255, 255, 0, 255 it is 319, which is stored as 255.
                out[j] = uint8_t(std::clamp(sum >> 7, 0, 255));
            }
        }
    }

    void BilinearPass(const uint8_t* source, int64_t sourceStride, int64_t step, uint8_t* destination,
                      int64_t destinationStride, uint32_t width, uint32_t height, const int32_t* taps) noexcept
    {
        for (uint32_t i = 0; i < height; ++i)
        {
            const uint8_t* in = source + sourceStride * i;
            uint8_t* out = destination + destinationStride * i;
            // No clamp is needed: the weights are not negative and sum to 128, so the result is at
            // most 255. The pixel one step on is read in each case, which is why a fraction adds a
            // margin of one.
            for (uint32_t j = 0; j < width; ++j)
                out[j] = uint8_t((in[j] * taps[0] + in[j + step] * taps[1] + 64) >> 7);
        }
    }

    void CopyBlock(const uint8_t* source, int64_t sourceStride, uint8_t* destination, int64_t destinationStride,
                   uint32_t width, uint32_t height) noexcept
    {
        CopyPixelRows(source, sourceStride, destination, destinationStride, width, height);
    }
}
