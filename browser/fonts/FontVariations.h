#pragma once

// browser::fonts variation data of TrueType variable fonts: a bounded
// big-endian reader, tuple variation records (headers, packed point numbers,
// packed deltas, scalars), interpolation of untouched points, one glyph's
// gvar data, cvar on the control values, the item variation store and
// MVAR on the font-wide metrics.
//
// Nothing here throws for bad data: a malformed structure gives false, or
// leaves the table as it was, as each function says. Only
// core::OutOfMemory escapes.

#include "browser/fonts/FontTables.h"

#include "core/Array.h"

#include <cstdint>

namespace browser::fonts
{
    struct GlyphRecord;

    // A reader over table bytes. A read past the end sets the sticky
    // overrun flag, moves to the end and yields 0.
    class TableReader
    {
    public:
        TableReader(const uint8_t* data, uint64_t length) noexcept : m_data(data), m_length(length) {}

        uint32_t U8() noexcept { return Has(1) ? m_data[m_position++] : Fail(); }
        int32_t I8() noexcept { return int8_t(uint8_t(U8())); }
        uint32_t U16() noexcept
        {
            if (!Has(2))
                return Fail();
            const uint32_t v = PeekU16(m_data + m_position);
            m_position += 2;
            return v;
        }
        int32_t I16() noexcept { return int16_t(uint16_t(U16())); }
        uint32_t U32() noexcept
        {
            if (!Has(4))
                return Fail();
            const uint32_t v = PeekU32(m_data + m_position);
            m_position += 4;
            return v;
        }
        int32_t I32() noexcept { return int32_t(U32()); }
        // Moves past n bytes; past the end counts as an overrun.
        void Skip(uint64_t n) noexcept
        {
            if (!Has(n))
                Fail();
            else
                m_position += n;
        }
        // Moves to an absolute position; past the end counts as an overrun.
        void Seek(uint64_t position) noexcept
        {
            if (position > m_length)
                Fail();
            else
                m_position = position;
        }

        bool Has(uint64_t n) const noexcept { return n <= m_length - m_position; }
        bool Overrun() const noexcept { return m_overrun; }
        uint64_t Position() const noexcept { return m_position; }
        uint64_t Length() const noexcept { return m_length; }
        const uint8_t* Data() const noexcept { return m_data; }

    private:
        uint32_t Fail() noexcept
        {
            m_overrun = true;
            m_position = m_length;
            return 0;
        }

        const uint8_t* m_data;
        uint64_t m_length;
        uint64_t m_position = 0;
        bool m_overrun = false;
    };

    // One tuple variation header. start and end are empty when the tuple
    // has no intermediate region.
    struct TupleHeader
    {
        core::Array<int32_t> peak;
        core::Array<int32_t> start;
        core::Array<int32_t> end;
        bool privatePoints = false;
        uint64_t variationDataSize = 0;
    };

    // Normalised coordinates: one per fvar axis, in units of 1/16384.
    using NormalizedCoordinates = core::Array<int32_t>;

    // False also when count x axisCount passes 2^20 values (no font needs that many).
    bool ReadTupleHeaders(TableReader& reader, uint32_t count, uint32_t axisCount, const uint8_t* sharedTuples,
                          uint32_t sharedTupleCount, core::Array<TupleHeader>& headers);

    double TupleScalar(const NormalizedCoordinates& coordinates, const TupleHeader& header);

    // allPoints is set (and points left empty) for the byte 0.
    bool ReadPackedPoints(TableReader& reader, bool& allPoints, core::Array<uint16_t>& points);

    bool ReadPackedDeltas(TableReader& reader, uint64_t count, core::Array<int32_t>& deltas);

    // Fills the deltas of the untouched points of one simple glyph in place.
    void InterpolateUntouched(const core::Array<double>& sourceX, const core::Array<double>& sourceY,
                              const core::Array<uint16_t>& endPoints, const core::Array<uint8_t>& touched,
                              core::Array<double>& deltaX, core::Array<double>& deltaY);

    // Adds one glyph's scaled deltas to the accumulators (point count + 4
    // entries each; a composite glyph's points are its components).
    bool ApplyGlyphVariations(const uint8_t* data, uint64_t length, const NormalizedCoordinates& coordinates,
                              const uint8_t* sharedTuples, uint32_t sharedTupleCount, const GlyphRecord& glyph,
                              core::Array<double>& accumulatorX, core::Array<double>& accumulatorY);

    // Varies the control values of cvt in place; either table may be null.
    // Tables that would take more than 2^28 steps are left as they are.
    void ApplyCvar(const FontTable* cvar, const NormalizedCoordinates& coordinates, FontTable* cvt);

    bool ItemVariationDelta(const uint8_t* store, uint64_t length, uint32_t outer, uint32_t inner,
                            const NormalizedCoordinates& coordinates, double& delta);
    // The same under a work budget (columns times axes), decremented; false once it would run out.
    bool ItemVariationDelta(const uint8_t* store, uint64_t length, uint32_t outer, uint32_t inner,
                            const NormalizedCoordinates& coordinates, double& delta, uint64_t& budget);

    // Varies the font-wide metric fields that MVAR names, in the output tables;
    // records past a work budget of 2^26 steps are not applied.
    void ApplyMvar(const FontTable* mvar, const NormalizedCoordinates& coordinates, FontTableList& tables);
}
