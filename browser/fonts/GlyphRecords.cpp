/*
 * Converts between the packed bytes of a glyph description and a GlyphRecord, and flattens records
 * into plain point lists. ReadGlyph takes the header and hands the rest to the simple or the
 * composite reader, depending on the sign of the contour count. Both readers move one shared
 * TableReader forward and test Overrun after a group of reads, so fields must be read in file
 * order. The packers and CollectOutlinePoints prefer finalX and finalY where these have an entry
 * for the index, and fall back to the coordinates or arguments that were read.
 */
#include "browser/fonts/GlyphRecords.h"

namespace browser::fonts
{
    namespace
    {
        // A glyph at depth 16 is still collected and one at 17 is not. The limit also ends the
        // recursion when a composite names itself, directly or through others.
        constexpr uint32_t GlyphRecordMaxDepth = 16;

        // One coordinate of a simple glyph in the compact encoding.
        void EncodeGlyphCoordinate(int32_t delta, uint32_t shortFlag, uint32_t sameFlag, uint32_t& flag,
                                   core::Array<uint8_t>& bytes)
        {
            // An unchanged coordinate costs no bytes: sameFlag without shortFlag says so. A delta
            // of -5 sets shortFlag alone and stores 5, +5 sets both flags and stores 5, and 300
            // sets neither and takes two bytes.
            if (delta == 0)
                flag |= sameFlag;
            else if (delta >= -255 && delta <= 255)
            {
                // With shortFlag set, sameFlag changes its meaning to the sign, because the stored
                // byte holds only the magnitude.
                flag |= shortFlag | (delta > 0 ? sameFlag : 0);
                bytes.PushBack(uint8_t(delta > 0 ? delta : -delta));
            }
            else
                AppendU16(bytes, uint32_t(delta));
        }
    }

    // Expects a count of zero or more, which ReadGlyph ensures by sending negative counts
    // elsewhere. On failure the record keeps what was read so far; ReadGlyph is what clears it.
    bool ReadSimpleGlyph(TableReader& reader, int32_t numberOfContours, GlyphRecord& record)
    {
        record.composite = false;
        // Tested before the reservation, so that a large contour count cannot ask for memory the
        // data does not back up.
        if (!reader.Has(2 * uint64_t(numberOfContours)))
            return false;
        record.endPoints.Reserve(uint64_t(numberOfContours));
        // Starting at -1 lets the first contour end at point 0, and makes the point count 0 when
        // there are no contours.
        int64_t previous = -1;
        for (int32_t c = 0; c < numberOfContours; ++c)
        {
            const int64_t end = reader.U16();
            // End points must strictly rise, so each contour has at least one point and the last
            // end is the highest point index.
            if (end <= previous)
                return false;
            record.endPoints.PushBack(uint16_t(end));
            previous = end;
        }
        const uint32_t instructionLength = reader.U16();
        // The copy below goes through a raw pointer, past the reader's own bounds handling, so the
        // length must be checked first.
        if (!reader.Has(instructionLength))
            return false;
        AppendBytes(record.instructions, reader.Data() + reader.Position(), instructionLength);
        reader.Skip(instructionLength);

        // End points are indices: ends of 3 and 7 mean 8 points, and the largest possible count is
        // 65536. A flag byte with its repeat byte yields up to 256 flags, which is where the 128
        // per remaining byte below comes from.
        const uint64_t count = uint64_t(previous + 1);
        // Each point needs at least its flag byte (repeats aside, which save at most 255 per two bytes).
        if (count > 128 * (reader.Length() - reader.Position()) + 1)
            return false;
        core::Array<uint8_t> flags;
        flags.Reserve(count);
        while (flags.Count() < count && !reader.Overrun())
        {
            const uint32_t flag = reader.U8();
            flags.PushBack(uint8_t(flag));
            if (flag & GlyphRepeat)
            {
                const uint32_t repeat = reader.U8();
                // The repeat byte counts further copies, not the total. A run that goes past the
                // last point is cut, so there is exactly one flag per point.
                for (uint32_t r = 0; r < repeat && flags.Count() < count; ++r)
                    flags.PushBack(uint8_t(flag));
            }
        }
        if (reader.Overrun())
            return false;
        record.x.Reserve(count + 4);
        record.y.Reserve(count + 4);
        record.onCurve.Reserve(count);
        // All x deltas are stored before the first y delta, hence two passes over the same flags.
        // With at most 65536 points and steps of at most 32768 in size, the running sum fits
        // int32_t.
        int32_t value = 0;
        for (uint64_t i = 0; i < count; ++i)
        {
            const uint32_t flag = flags[i];
            // For a short delta the second bit is the sign, so byte 5 without it means -5. For a
            // long one the bit means that no bytes are stored and the coordinate repeats.
            if (flag & GlyphXShort)
                value += (flag & GlyphXSameOrPositive) ? int32_t(reader.U8()) : -int32_t(reader.U8());
            else if (!(flag & GlyphXSameOrPositive))
                value += reader.I16();
            record.x.PushBack(value);
            record.onCurve.PushBack((flag & GlyphOnCurve) ? 1 : 0);
        }
        value = 0;
        for (uint64_t i = 0; i < count; ++i)
        {
            const uint32_t flag = flags[i];
            if (flag & GlyphYShort)
                value += (flag & GlyphYSameOrPositive) ? int32_t(reader.U8()) : -int32_t(reader.U8());
            else if (!(flag & GlyphYSameOrPositive))
                value += reader.I16();
            record.y.PushBack(value);
        }
        // The overlap bit counts only on the first flag, and a glyph without points has no first
        // flag to look at.
        record.overlapSimple = count > 0 && (flags[0] & GlyphOverlapSimple) != 0;
        return !reader.Overrun();
    }

    bool ReadCompositeGlyph(TableReader& reader, GlyphRecord& record)
    {
        record.composite = true;
        uint32_t flags = 0;
        // The body runs before its condition because a composite has at least one component;
        // ComponentMore announces each further one.
        do
        {
            ComponentRecord component;
            flags = reader.U16();
            component.flags = uint16_t(flags);
            component.glyphIndex = uint16_t(reader.U16());
            // Offsets are signed but point numbers are not: the byte 0xFF is -1 as an offset and
            // 255 as a point number.
            const bool xy = (flags & ComponentArgsAreXY) != 0;
            if (flags & ComponentArgsAreWords)
            {
                component.argument1 = xy ? reader.I16() : int32_t(reader.U16());
                component.argument2 = xy ? reader.I16() : int32_t(reader.U16());
            }
            else
            {
                component.argument1 = xy ? reader.I8() : int32_t(reader.U8());
                component.argument2 = xy ? reader.I8() : int32_t(reader.U8());
            }
            // Remembers where the scale begins, so its raw bytes can be kept beside the decoded
            // numbers and written back without rounding.
            const uint64_t scaleStart = reader.Position();
            // Scales are 2.14 fixed point: 0x4000 is 1.0 and 0x2000 is 0.5. If several scale flags
            // are set the first one tested decides how many bytes are read, and entries not read
            // keep their identity defaults.
            if (flags & ComponentHaveScale)
                component.a = component.d = reader.I16() / 16384.0;
            else if (flags & ComponentHaveXYScale)
            {
                component.a = reader.I16() / 16384.0;
                component.d = reader.I16() / 16384.0;
            }
            else if (flags & ComponentHaveTwoByTwo)
            {
                component.a = reader.I16() / 16384.0;
                component.b = reader.I16() / 16384.0;
                component.c = reader.I16() / 16384.0;
                component.d = reader.I16() / 16384.0;
            }
            // Must come before the copy, whose source and length are taken from the reader's
            // position.
            if (reader.Overrun())
                return false;
            AppendBytes(component.transform, reader.Data() + scaleStart, reader.Position() - scaleStart);
            record.components.PushBack(std::move(component));
        } while ((flags & ComponentMore) && !reader.Overrun());
        // Here flags holds the bits of the last component, the only one whose instruction bit is
        // looked at.
        if (flags & ComponentHaveInstructions)
        {
            const uint32_t instructionLength = reader.U16();
            if (!reader.Has(instructionLength))
                return false;
            AppendBytes(record.instructions, reader.Data() + reader.Position(), instructionLength);
            reader.Skip(instructionLength);
        }
        return !reader.Overrun();
    }

    bool ReadGlyph(const uint8_t* data, uint64_t length, GlyphRecord& record)
    {
        record = GlyphRecord();
        TableReader reader(data, length);
        const int32_t contours = reader.I16();
        const int32_t xMin = reader.I16();
        // Skips yMin, xMax and yMax, which the record does not keep.
        reader.Skip(6);
        if (reader.Overrun())
            return false;
        const bool read = contours < 0 ? ReadCompositeGlyph(reader, record) : ReadSimpleGlyph(reader, contours, record);
        if (!read)
        {
            // Drops whatever a reader stored before it failed, so callers see either a full record
            // or an empty one.
            record = GlyphRecord();
            return false;
        }
        record.empty = false;
        record.xMin = int16_t(xMin);
        return true;
    }

    // Writes end points, instructions, flags, x bytes and y bytes in that order. A point's flag
    // depends on both of its deltas and all flags precede the coordinates, so the two coordinate
    // streams are gathered separately and appended last.
    void PackSimpleGlyph(const GlyphRecord& record, core::Array<uint8_t>& out)
    {
        for (uint16_t end : record.endPoints)
            AppendU16(out, end);
        AppendU16(out, uint32_t(record.instructions.Count()));
        AppendBytes(out, record.instructions.Data(), record.instructions.Count());
        const uint64_t count = record.x.Count();
        core::Array<uint8_t> flags;
        core::Array<uint8_t> xBytes;
        core::Array<uint8_t> yBytes;
        flags.Reserve(count);
        int32_t lastX = 0;
        int32_t lastY = 0;
        for (uint64_t i = 0; i < count; ++i)
        {
            uint32_t flag = record.onCurve[i] ? GlyphOnCurve : 0;
            // This bit usually makes the first flag differ from the second, so the first point
            // then starts a run of its own.
            if (i == 0 && record.overlapSimple)
                flag |= GlyphOverlapSimple;
            const int32_t x = i < record.finalX.Count() ? record.finalX[i] : int32_t(record.x[i]);
            const int32_t y = i < record.finalY.Count() ? record.finalY[i] : int32_t(record.y[i]);
            // Deltas are taken between whole final coordinates, so rounding does not add up along
            // the outline.
            EncodeGlyphCoordinate(x - lastX, GlyphXShort, GlyphXSameOrPositive, flag, xBytes);
            EncodeGlyphCoordinate(y - lastY, GlyphYShort, GlyphYSameOrPositive, flag, yBytes);
            lastX = x;
            lastY = y;
            flags.PushBack(uint8_t(flag));
        }
        // Runs of three or more equal flags are written once with a repeat count.
        for (uint64_t i = 0; i < count;)
        {
            uint64_t run = 1;
            // The repeat byte holds at most 255 further copies, so a run ends at 256 flags. 300
            // equal flags become a run of 256 and one of 44, four bytes in all.
            while (i + run < count && run < 256 && flags[i + run] == flags[i])
                ++run;
            // Two equal flags take two bytes either way, so a repeat gains only from three on. A
            // run of 5 is written as the flag with GlyphRepeat, then 4.
            if (run >= 3)
            {
                out.PushBack(uint8_t(flags[i] | GlyphRepeat));
                out.PushBack(uint8_t(run - 1));
                i += run;
            }
            else
            {
                out.PushBack(flags[i]);
                ++i;
            }
        }
        AppendBytes(out, xBytes.Data(), xBytes.Count());
        AppendBytes(out, yBytes.Data(), yBytes.Count());
    }

    void PackCompositeGlyph(const GlyphRecord& record, core::Array<uint8_t>& out)
    {
        const uint64_t count = record.components.Count();
        for (uint64_t i = 0; i < count; ++i)
        {
            const ComponentRecord& component = record.components[i];
            // These three bits depend on the values and the position being written, so they are
            // worked out afresh. The scale bits stay, because they must match the transform bytes
            // copied below.
            uint32_t flags = component.flags & ~(ComponentArgsAreWords | ComponentMore | ComponentHaveInstructions);
            if (i + 1 < count)
                flags |= ComponentMore;
            else if (!record.instructions.IsEmpty())
                flags |= ComponentHaveInstructions;
            int32_t argument1 = component.argument1;
            int32_t argument2 = component.argument2;
            bool bytes;
            if (component.flags & ComponentArgsAreXY)
            {
                // Only finalX is measured, so finalY must reach at least as far. Point numbers are
                // not coordinates and are written as read.
                if (i < record.finalX.Count())
                {
                    argument1 = record.finalX[i];
                    argument2 = record.finalY[i];
                }
                bytes = argument1 >= -128 && argument1 <= 127 && argument2 >= -128 && argument2 <= 127;
            }
            else
                bytes = argument1 < 256 && argument2 < 256;
            // The width follows the current values: an offset that moved from 100 to 130 no longer
            // fits a signed byte and turns both arguments into words.
            if (!bytes)
                flags |= ComponentArgsAreWords;
            AppendU16(out, flags);
            AppendU16(out, component.glyphIndex);
            if (bytes)
            {
                out.PushBack(uint8_t(argument1));
                out.PushBack(uint8_t(argument2));
            }
            else
            {
                AppendU16(out, uint32_t(argument1));
                AppendU16(out, uint32_t(argument2));
            }
            AppendBytes(out, component.transform.Data(), component.transform.Count());
        }
        if (!record.instructions.IsEmpty())
        {
            AppendU16(out, uint32_t(record.instructions.Count()));
            AppendBytes(out, record.instructions.Data(), record.instructions.Count());
        }
    }

    // Children are appended to the shared arrays in their own coordinates, then scaled and moved
    // in place by the parent. With nesting, the innermost transform is therefore applied first.
    void CollectOutlinePoints(const core::Array<GlyphRecord>& records, uint32_t glyphIndex, uint32_t depth,
                              core::Array<double>& xs, core::Array<double>& ys, uint64_t& budget)
    {
        if (glyphIndex >= records.Count() || depth > GlyphRecordMaxDepth || budget == 0)
            return;
        const GlyphRecord& record = records[glyphIndex];
        if (record.empty)
            return;
        if (!record.composite)
        {
            const uint64_t count = record.x.Count();
            if (count > budget)
            {
                // A glyph that does not fit uses up the whole budget, which ends the entire
                // collection instead of leaving out just this glyph.
                budget = 0;
                return;
            }
            budget -= count;
            for (uint64_t i = 0; i < count; ++i)
            {
                xs.PushBack(i < record.finalX.Count() ? double(record.finalX[i]) : record.x[i]);
                ys.PushBack(i < record.finalY.Count() ? double(record.finalY[i]) : record.y[i]);
            }
            return;
        }
        // Parent point numbers count from the first point of this composite, not from the start of
        // the arrays, which may already hold points of outer glyphs.
        const uint64_t base = xs.Count();
        for (uint64_t i = 0; i < record.components.Count(); ++i)
        {
            if (budget == 0)
                return;
            // Charged even if the component turns out empty, so that trees of empty glyphs are
            // bounded too.
            --budget;
            const ComponentRecord& component = record.components[i];
            const uint64_t first = xs.Count();
            CollectOutlinePoints(records, component.glyphIndex, depth + 1, xs, ys, budget);
            const uint64_t last = xs.Count();
            for (uint64_t p = first; p < last; ++p)
            {
                // Both old values are needed for both results, so they are copied before the first
                // is overwritten.
                const double x = xs[p];
                const double y = ys[p];
                xs[p] = component.a * x + component.c * y;
                ys[p] = component.b * x + component.d * y;
            }
            double offsetX = 0.0;
            double offsetY = 0.0;
            if (component.flags & ComponentArgsAreXY)
            {
                offsetX = i < record.finalX.Count() ? record.finalX[i] : component.argument1;
                offsetY = i < record.finalY.Count() ? record.finalY[i] : component.argument2;
                // The offset goes through the component's matrix only if asked for, and the
                // unscaled bit wins when both are set. With a = d = 0.5 and b = c = 0, a scaled
                // offset of 100 moves by 50.
                if ((component.flags & ComponentScaledOffset) && !(component.flags & ComponentUnscaledOffset))
                {
                    const double x = offsetX;
                    offsetX = component.a * x + component.c * offsetY;
                    offsetY = component.b * x + component.d * offsetY;
                }
            }
            else
            {
                // Point matching: parent must be a point this composite already placed, child one
                // of those just added. A number out of range leaves the offset at 0.
                const uint64_t parent = uint64_t(component.argument1);
                const uint64_t child = uint64_t(component.argument2);
                if (parent < first - base && child < last - first)
                {
                    // The child point is already scaled here. With the parent at x = 100 and the
                    // child at 30, the component moves by 70 and the two points coincide.
                    offsetX = xs[base + parent] - xs[first + child];
                    offsetY = ys[base + parent] - ys[first + child];
                }
            }
            for (uint64_t p = first; p < last; ++p)
            {
                xs[p] += offsetX;
                ys[p] += offsetY;
            }
        }
    }
}
