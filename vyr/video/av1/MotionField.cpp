// Motion field projection from the references' saved motion, and the saving
// of a parsed frame's motion for later frames.

#include "vyr/video/av1/MotionField.h"

#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/Tables.h"
#include "vyr/video/av1/TileDecoder.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vyr::video::av1
{
    namespace motion_field_detail
    {
        // Also the highest index used into Div_Mult, and one of the two limits that keep the
        // vector code's products within 32 bits.
        constexpr int32_t FieldMaxDistance = 31;
        // SaveMotionVectors drops larger components. The largest multiplier is 16384 * 31 =
        // 507904, and 4095 times that is about 2.08 billion, just under 2^31, so raising either
        // limit would overflow ProjectColumnsVector.
        constexpr int32_t FieldRefMvsLimit = (1 << 12) - 1;
        constexpr uint32_t FieldLast = 1;
        constexpr uint32_t FieldLast2 = 2;
        constexpr uint32_t FieldGolden = 4;
        constexpr uint32_t FieldBwdref = 5;
        constexpr uint32_t FieldAltref2 = 6;
        constexpr uint32_t FieldAltref = 7;

        // Maps a reference 1..7 through ref_frame_idx to its slot, or returns null when there are
        // no slots or a number is out of range.
        const RefSlotInfo* SourceSlot(const FrameState& frame, uint32_t source) noexcept
        {
            if (!frame.refSlots || source < 1 || source > 7)
                return nullptr;
            const int32_t index = frame.header->ref_frame_idx[source - 1];
            if (index < 0 || index > 7)
                return nullptr;
            return &frame.refSlots[index];
        }

        bool UsableSource(const FrameState& frame, uint32_t source) noexcept
        {
            const RefSlotInfo* slot = SourceSlot(frame, source);
            // The saved arrays are addressed with the current frame's dimensions, so a reference
            // of another size cannot be used. Key and intra-only frames have no motion to project.
            return slot && slot->RefMiRows == frame.header->MiRows && slot->RefMiCols == frame.header->MiCols &&
                   slot->RefFrameType != KeyFrame && slot->RefFrameType != IntraOnlyFrame;
        }

        int32_t DistanceToFrame(const FrameState& frame, uint32_t reference) noexcept
        {
            // Positive when the reference comes later in display order than the current frame,
            // negative when it comes earlier.
            return RelativeDistance(*frame.sequence, frame.header->OrderHints[reference], frame.header->OrderHint);
        }

        // The projected offset of one component in 8x8 units, towards zero.
        int32_t ProjectedOffset8(int32_t component, int32_t multiplier) noexcept
        {
            // Works on the magnitude and restores the sign last, so both directions round alike.
            // Component -200 with multiplier 8192 projects to a magnitude of 100, and 100 >> 6
            // gives 1, hence -1; shifting -100 directly would give -2.
            const int64_t product = int64_t(component) * multiplier;
            const int64_t magnitude = product < 0 ? -product : product;
            int64_t projected = (magnitude + 8192) >> 14;
            if (projected > 16383)
                projected = 16383;
            // Vectors are in eighths of a sample, so 64 units make one 8x8 block. The cap above
            // limits the offset to 255.
            const int32_t offset = int32_t(projected >> 6);
            return product < 0 ? -offset : offset;
        }

        // One source entry onto the field, where it lands inside the bounds.
        inline void ProjectEntry(const ProjectionSetup& setup, int32_t row8, int32_t col8, uint8_t type,
                                 SavedMv mv, int32_t* fieldMvs, uint8_t* fieldDistances) noexcept
        {
            // A distance of 0 marks a reference that ProjectMotionField found unusable, so its
            // vectors are dropped here.
            if (type == 0 || type > 7 || setup.distance[type] == 0)
                return;
            const int32_t multiplier = setup.multiplier[type];
            const int32_t row = row8 + setup.sign * ProjectedOffset8(mv.row, multiplier);
            const int32_t col = col8 + setup.sign * ProjectedOffset8(mv.col, multiplier);
            // A vector has to land in its own band of eight rows but may move into the group of
            // eight columns on either side. From row 13, column 13 the allowed rows are 8..15 and
            // the columns 0..23.
            const int32_t baseRow = row8 & ~7;
            const int32_t baseCol = col8 & ~7;
            if (row < 0 || row >= setup.rows8 || row < baseRow || row >= baseRow + 8)
                return;
            if (col < 0 || col >= setup.cols8 || col < baseCol - 8 || col >= baseCol + 16)
                return;
            const int64_t at = int64_t(row) * setup.cols8 + col;
            // Stores the source vector unscaled, with the distance it spans. A later entry landing
            // on the same spot replaces this one, so the order of entries and sources affects the
            // result.
            fieldMvs[at] = PackFieldMv(mv.row, mv.col);
            fieldDistances[at] = setup.distance[type];
        }
    }

    using namespace motion_field_detail;

    // Fills types and signs with at most three sources and returns how many. The listing order
    // matters, because a later projection overwrites an earlier one.
    uint32_t ListProjectionSources(const FrameState& frame, uint8_t types[3], int8_t signs[3]) noexcept
    {
        const FrameHeader& header = *frame.header;
        if (header.FrameIsIntra || !frame.refSlots)
            return 0;
        uint32_t count = 0;
        auto list = [&](uint32_t type, int8_t sign) {
            // The caller's arrays hold three entries, so further ones are dropped.
            if (count < 3)
            {
                types[count] = uint8_t(type);
                signs[count] = sign;
                ++count;
            }
        };
        const RefSlotInfo* last = SourceSlot(frame, FieldLast);
        // LAST is passed over when its own ALTREF had the same order hint as this frame's GOLDEN.
        if (last && last->SavedOrderHints[FieldAltref] != header.OrderHints[FieldGolden] &&
            UsableSource(frame, FieldLast) && std::abs(DistanceToFrame(frame, FieldLast)) <= FieldMaxDistance)
            list(FieldLast, -1);
        // Counts the future sources still allowed. If BWDREF and ALTREF2 are both usable it falls
        // to -1, and ALTREF and LAST2 are not tried. If only BWDREF and ALTREF are, it reaches -1
        // after ALTREF, which rules out just LAST2.
        int32_t budget = 1;
        auto future = [&](uint32_t type) {
            const int32_t dist = DistanceToFrame(frame, type);
            if (dist <= 0 || !UsableSource(frame, type))
                return;
            // A usable future source beyond the distance limit is not listed, yet it still uses up
            // budget.
            if (dist <= FieldMaxDistance)
                list(type, 1);
            --budget;
        };
        future(FieldBwdref);
        future(FieldAltref2);
        if (budget >= 0)
            future(FieldAltref);
        if (budget >= 0 && UsableSource(frame, FieldLast2) &&
            std::abs(DistanceToFrame(frame, FieldLast2)) <= FieldMaxDistance)
            list(FieldLast2, -1);
        return count;
    }

    // Adds one source's motion on top of what the field already holds and does not clear it first.
    // If an input is absent or unusable, the field is left untouched.
    void ProjectMotionField(const FrameState& frame, uint32_t source, int32_t sign) noexcept
    {
        const FrameHeader& header = *frame.header;
        if (!UsableSource(frame, source) || !frame.savedRefFrames[source] || !frame.savedMvs[source] ||
            !frame.MotionFieldMvs || !frame.MotionFieldDistances)
            return;
        const int32_t srcDist = DistanceToFrame(frame, source);
        if (std::abs(srcDist) > FieldMaxDistance)
            return;
        const RefSlotInfo& slot = *SourceSlot(frame, source);
        // Zeroing matters: a type the loop below does not fill keeps distance 0, which both
        // projection paths treat as nothing to project.
        ProjectionSetup setup = {};
        setup.sign = sign < 0 ? -1 : 1;
        setup.rows8 = int32_t(header.MiRows >> 1);
        setup.cols8 = int32_t(header.MiCols >> 1);
        for (uint32_t k = 1; k <= 7; ++k)
        {
            // How far the source's own reference lies before the source. References at the same
            // time or later, and those more than 31 away, stay at 0.
            const int32_t offset =
                RelativeDistance(*frame.sequence, header.OrderHints[source], slot.SavedOrderHints[k]);
            if (offset >= 1 && offset <= FieldMaxDistance)
            {
                setup.distance[k] = uint8_t(offset);
                // The sign folded in here is applied again to the offset, so the two uses must
                // change together. For LAST one frame back with offset 1, the multiplier is -1 *
                // 16384 * -1 = 16384; a component of 64 then gives offset 1, and the sign moves
                // the entry back by one block.
                setup.multiplier[k] = setup.sign * int32_t(tables::Div_Mult[offset]) * srcDist;
            }
        }
        const uint8_t* types = frame.savedRefFrames[source];
        const SavedMv* mvs = frame.savedMvs[source];
        for (int32_t row8 = 0; row8 < setup.rows8; ++row8)
        {
            const int64_t at = int64_t(row8) * setup.cols8;
            // The saved arrays are passed from the start of this row, but the field is passed
            // whole, since an entry can land in another row.
            ProjectRow(setup, row8, types + at, mvs + at, frame.MotionFieldMvs, frame.MotionFieldDistances);
        }
    }

    namespace motion_field_detail
    {
        // Does a full row when firstCol8 is 0, or just the columns the vector loop left over.
        void ProjectColumnsScalar(const ProjectionSetup& setup, int32_t row8, int32_t firstCol8,
                                  const uint8_t* savedTypes, const SavedMv* savedMvs, int32_t* fieldMvs,
                                  uint8_t* fieldDistances) noexcept
        {
            for (int32_t col8 = firstCol8; col8 < setup.cols8; ++col8)
                ProjectEntry(setup, row8, col8, savedTypes[col8], savedMvs[col8], fieldMvs, fieldDistances);
        }

#pragma GCC push_options
#pragma GCC target("avx2")
        // Eight columns a step in 32-bit lanes: per-type constants looked up
        // by lane, the projected offsets and the bounds as lane masks, then
        // the landing lanes stored in lane order. Exact for the saved range
        // (|component| <= 4095 keeps every product below 2^31). Returns the
        // first column left.
        int32_t ProjectColumnsVector(const ProjectionSetup& setup, int32_t row8, const uint8_t* savedTypes,
                                     const SavedMv* savedMvs, int32_t* fieldMvs, uint8_t* fieldDistances) noexcept
        {
            int32_t distances32[8];
            // Widened to 32 bits so that one permute can look them up by lane. Type 0 has no test
            // of its own in this function and is rejected only because distance[0] is 0.
            for (uint32_t k = 0; k < 8; ++k)
                distances32[k] = setup.distance[k];
            const __m256i multipliers = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(setup.multiplier));
            const __m256i distances = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(distances32));
            const __m256i seven = _mm256_set1_epi32(7);
            const __m256i zero = _mm256_setzero_si256();
            const __m256i rounding = _mm256_set1_epi32(8192);
            const __m256i largest = _mm256_set1_epi32(16383);
            const __m256i sign = _mm256_set1_epi32(setup.sign);
            const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
            const int32_t baseRow = row8 & ~7;
            // There is only a greater-than compare, so lower bounds are held one less. No separate
            // test for negative rows is needed, as baseRow is at least 0.
            const __m256i rowLow = _mm256_set1_epi32(baseRow - 1);
            const __m256i rowHigh = _mm256_set1_epi32(std::min(setup.rows8, baseRow + 8));
            const __m256i targetRowBase = _mm256_set1_epi32(row8);
            // The same arithmetic as ProjectedOffset8, in 32 bits. The two must stay in step, or
            // the result would depend on which path ran.
            auto offset8 = [&](__m256i component, __m256i multiplier) {
                const __m256i product = _mm256_mullo_epi32(component, multiplier);
                const __m256i magnitude = _mm256_abs_epi32(product);
                const __m256i projected =
                    _mm256_min_epi32(_mm256_srli_epi32(_mm256_add_epi32(magnitude, rounding), 14), largest);
                const __m256i offset = _mm256_srli_epi32(projected, 6);
                // sign(product) x offset, then the direction of the source.
                return _mm256_mullo_epi32(_mm256_sign_epi32(offset, product), sign);
            };
            int32_t col8 = 0;
            // col8 is a multiple of 8 in each step, so it serves as the base column for all eight
            // lanes.
            for (; col8 + 8 <= setup.cols8; col8 += 8)
            {
                int64_t typeBytes;
                std::memcpy(&typeBytes, savedTypes + col8, 8);
                const __m256i types = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(typeBytes));
                // The index keeps just the low three bits, so type 9 would look up entry 1. This
                // mask removes such lanes.
                const __m256i known = _mm256_cmpgt_epi32(_mm256_set1_epi32(8), types);
                const __m256i index = _mm256_and_si256(types, seven);
                const __m256i multiplier = _mm256_permutevar8x32_epi32(multipliers, index);
                const __m256i distance = _mm256_permutevar8x32_epi32(distances, index);
                __m256i live = _mm256_andnot_si256(_mm256_cmpeq_epi32(distance, zero), known);
                if (_mm256_testz_si256(live, live))
                    continue;
                // Relies on SavedMv being four bytes with row in the low half and col in the high
                // half. The shifts below sign-extend each half.
                const __m256i packed = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(savedMvs + col8));
                const __m256i rows = _mm256_srai_epi32(_mm256_slli_epi32(packed, 16), 16);
                const __m256i cols = _mm256_srai_epi32(packed, 16);
                const __m256i targetRow = _mm256_add_epi32(targetRowBase, offset8(rows, multiplier));
                const __m256i sourceCol = _mm256_add_epi32(_mm256_set1_epi32(col8), lanes);
                const __m256i targetCol = _mm256_add_epi32(sourceCol, offset8(cols, multiplier));
                const __m256i colLow = _mm256_set1_epi32(std::max(0, col8 - 8) - 1);
                const __m256i colHigh = _mm256_set1_epi32(std::min(setup.cols8, col8 + 16));
                live = _mm256_and_si256(live, _mm256_cmpgt_epi32(targetRow, rowLow));
                live = _mm256_and_si256(live, _mm256_cmpgt_epi32(rowHigh, targetRow));
                live = _mm256_and_si256(live, _mm256_cmpgt_epi32(targetCol, colLow));
                live = _mm256_and_si256(live, _mm256_cmpgt_epi32(colHigh, targetCol));
                uint32_t mask = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(live)));
                if (!mask)
                    continue;
                int32_t targetRows[8];
                int32_t targetCols[8];
                int32_t landing[8];
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(targetRows), targetRow);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(targetCols), targetCol);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(landing), distance);
                // Lanes are written from the lowest column up, so when two land on the same spot
                // the higher column wins, as in the scalar loop.
                for (; mask; mask &= mask - 1)
                {
                    const int32_t lane = __builtin_ctz(mask);
                    const int64_t at = int64_t(targetRows[lane]) * setup.cols8 + targetCols[lane];
                    fieldMvs[at] = PackFieldMv(savedMvs[col8 + lane].row, savedMvs[col8 + lane].col);
                    fieldDistances[at] = uint8_t(landing[lane]);
                }
            }
            // The scalar loop resumes from this column.
            return col8;
        }
#pragma GCC pop_options
    }

    void ProjectRow(const ProjectionSetup& setup, int32_t row8, const uint8_t* savedTypes, const SavedMv* savedMvs,
                    int32_t* fieldMvs, uint8_t* fieldDistances) noexcept
    {
        // The vector steps leave the columns past the last whole eight.
        const int32_t first =
            VectorKernelsEnabled()
                ? ProjectColumnsVector(setup, row8, savedTypes, savedMvs, fieldMvs, fieldDistances)
                : 0;
        // With 100 columns the vector steps cover 0..95 and this call does 96..99. Without vector
        // kernels, first is 0 and it does the whole row.
        ProjectColumnsScalar(setup, row8, first, savedTypes, savedMvs, fieldMvs, fieldDistances);
    }

    // Stores one reference and vector per 8x8 block, in the layout that ProjectMotionField reads
    // back when this frame serves as a source.
    void SaveMotionVectors(const FrameState& frame, core::Array<uint8_t>& savedRefFrames,
                           core::Array<SavedMv>& savedMvs)
    {
        const FrameHeader& header = *frame.header;
        const int64_t rows8 = header.MiRows >> 1;
        const int64_t cols8 = header.MiCols >> 1;
        const uint64_t count = uint64_t(rows8) * uint64_t(cols8);
        savedRefFrames.Resize(count);
        savedMvs.Resize(count);
        for (int64_t row8 = 0; row8 < rows8; ++row8)
            for (int64_t col8 = 0; col8 < cols8; ++col8)
            {
                const int64_t at = row8 * cols8 + col8;
                uint8_t type = SavedRefNone;
                SavedMv mv = {0, 0};
                const BlockInfo* block =
                    frame.blocks ? frame.blocks[(2 * row8 + 1) * int64_t(header.MiCols) + 2 * col8 + 1] : nullptr;
                // Intra block copy sets is_inter as well, so it has to be excluded by its own
                // flag.
                if (block && block->is_inter && !block->use_intrabc)
                    for (uint32_t list = 0; list < 2; ++list)
                    {
                        const int32_t r = block->RefFrame[list];
                        if (r <= 0 || r > 7)
                            continue;
                        // Keeps only references displayed before this frame, which matches the
                        // projection's need for an offset of at least 1.
                        if (DistanceToFrame(frame, uint32_t(r)) >= 0)
                            continue;
                        const int32_t mvRow = block->Mv[list][0];
                        const int32_t mvCol = block->Mv[list][1];
                        if (std::abs(mvRow) > FieldRefMvsLimit || std::abs(mvCol) > FieldRefMvsLimit)
                            continue;
                        // There is no break, so when both references of a compound block qualify,
                        // the second one is kept.
                        type = uint8_t(r);
                        mv = SavedMv{int16_t(mvRow), int16_t(mvCol)};
                    }
                // Written for each block, including those with no usable motion, so nothing from
                // an earlier use of the arrays remains.
                savedRefFrames[at] = type;
                savedMvs[at] = mv;
            }
    }
}
