#pragma once

// The motion of earlier frames as temporal candidates for later ones: every
// parsed inter frame saves one motion vector per 8x8 luma unit with the
// reference frame it points to (SaveMotionVectors); before a frame that uses
// reference motion vectors is parsed, the saved motion of up to three of its
// references is projected onto its own 8x8 motion field
// (ListProjectionSources, ProjectMotionField). The field keeps, per entry,
// the source's unscaled vector and the source's distance to its own
// reference; the motion vector search scales it to each block's reference
// when it reads the entry.
//
// Sizes: a frame of MiRows x MiCols 4x4 units (both even) has (MiRows / 2)
// rows of (MiCols / 2) entries, counted in 64 bits. A source is read only
// when its slot's RefMiRows and RefMiCols equal the frame's, so its saved
// arrays have the frame's entry count. Nothing here throws except
// SaveMotionVectors, which may raise core::OutOfMemory while sizing its
// arrays.

#include "core/Array.h"

#include <cstdint>

namespace vyr::video::av1
{
    struct FrameState;

    // One saved vector in 1/8 luma sample; each component within
    // [-4095, 4095].
    struct SavedMv
    {
        int16_t row;
        int16_t col;
    };

    // The saved reference type of an entry without usable motion.
    inline constexpr uint8_t SavedRefNone = 255;

    // The motion field entry of a source vector: row in the low half, column
    // in the high half.
    inline int32_t PackFieldMv(int32_t row, int32_t col) noexcept
    {
        return int32_t(uint32_t(uint16_t(int16_t(row))) | (uint32_t(uint16_t(int16_t(col))) << 16));
    }
    inline int32_t FieldMvRow(int32_t packed) noexcept { return int16_t(uint16_t(uint32_t(packed) & 0xFFFF)); }
    inline int32_t FieldMvCol(int32_t packed) noexcept { return int16_t(uint16_t(uint32_t(packed) >> 16)); }

    // Which references the frame projects, in processing order: LAST
    // (sign -1) unless its ALTREF is the frame's GOLDEN, then BWDREF,
    // ALTREF2 and ALTREF (sign +1) when they lie ahead, and LAST2 (sign -1),
    // the last two only while the budget of one future source is not
    // overspent. A reference is usable when its slot has the frame's size in
    // 4x4 units and is not an intra frame; a usable future reference spends
    // budget even when it lies more than 31 frames away and so is not
    // listed. Writes at most three entries and returns their count; 0 for
    // intra frames and frames without reference slots.
    uint32_t ListProjectionSources(const FrameState& frame, uint8_t types[3], int8_t signs[3]) noexcept;

    // Projects the saved motion of reference frame source (1..7) with sign
    // -1 or +1 onto frame.MotionFieldMvs and frame.MotionFieldDistances,
    // which the caller sized and whose distances it cleared before the first
    // source. An entry lands only inside the frame, inside its own band of
    // eight 8x8 rows and within 8 columns before or 16 after its own group
    // of eight; a later source overwrites what an earlier one left. A source
    // that is not usable, has no saved motion or lies more than 31 frames
    // away changes nothing.
    void ProjectMotionField(const FrameState& frame, uint32_t source, int32_t sign) noexcept;

    // The per-source constants of the projection: for each saved reference
    // type 1..7 the multiplier of its vectors and its distance (0 when the
    // type's entries are skipped).
    struct ProjectionSetup
    {
        int32_t multiplier[8];
        uint8_t distance[8];
        int32_t sign;
        int32_t rows8;
        int32_t cols8;
    };
    // One row of 8x8 source entries with the rules of ProjectMotionField:
    // eight columns a step in vector lanes where the processor has AVX2
    // (vyr::video::SetVectorKernelsEnabled), the rest one at a time; both
    // paths give the same field for saved vectors within [-4095, 4095].
    void ProjectRow(const ProjectionSetup& setup, int32_t row8, const uint8_t* savedTypes, const SavedMv* savedMvs,
                    int32_t* fieldMvs, uint8_t* fieldDistances) noexcept;

    // Stores the parsed frame's motion: per 8x8 entry the block covering
    // 4x4 unit (2 row8 + 1, 2 col8 + 1) gives, of its two references in
    // order, the last inter reference that lies before the frame in display
    // order and whose vector stays within [-4095, 4095]; else type
    // SavedRefNone and vector 0. Units without a block record save nothing
    // usable either.
    void SaveMotionVectors(const FrameState& frame, core::Array<uint8_t>& savedRefFrames,
                           core::Array<SavedMv>& savedMvs);
    // The same into a reference frame record's SavedRefFrames and SavedMvs.
    template <class Record>
    void SaveMotionVectors(const FrameState& frame, Record& record)
    {
        SaveMotionVectors(frame, record.SavedRefFrames, record.SavedMvs);
    }
}
