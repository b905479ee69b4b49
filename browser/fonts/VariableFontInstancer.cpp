/*
 * Turns a variable TrueType font into a static one, fixed at the requested axis settings. The
 * settings become one normalized coordinate per axis, which avar may bend. Those coordinates then
 * drive the deltas for outlines and advances, and afterwards MVAR and cvar. Glyphs travel through
 * one array of records indexed by glyph number: read, given metrics, varied, bounded, then packed
 * into new glyf, loca and hmtx tables. The passes must keep that order, since bounds of composites
 * need the final points of other glyphs, and the summary fields of head, hhea and OS/2 need the
 * final bounds and advances.
 */
#include "browser/fonts/VariableFontInstancer.h"

#include "browser/fonts/GlyphRecords.h"

#include <cmath>

namespace browser::fonts
{
    namespace
    {
        // Tables that describe variation, or hinting data of the default instance only.
        constexpr uint32_t InstancerDroppedTags[] = {
            FontTag("avar"), FontTag("cvar"), FontTag("fvar"), FontTag("gvar"), FontTag("MVAR"), FontTag("HVAR"),
            FontTag("VVAR"), FontTag("STAT"), FontTag("hdmx"), FontTag("LTSH"), FontTag("VDMX")};

        // The total work of one font's outline collection (see OutlinePointBudget).
        constexpr uint64_t InstancerOutlineBudget = uint64_t(1) << 26;
        // The total work of one font's glyph variations (tuples times axes and
        // points): glyphs sharing one block of thousands of tuples could
        // otherwise take hours. Glyphs past it keep their default outlines.
        constexpr uint64_t InstancerVariationBudget = uint64_t(1) << 28;
        // The points (and components) of all glyphs together. A few hundred
        // bytes of repeated flags make a glyph of 65536 points and over a
        // megabyte of records; real fonts hold well under a million
        // points. Glyphs past it are read as empty.
        constexpr uint64_t InstancerPointBudget = uint64_t(1) << 22;

        // The limits are tested before the conversion because converting a double that does not
        // fit an int32_t is undefined in C++. Inside the limits the fraction is cut off, so
        // callers that want rounding go through RoundClampI16.
        int32_t ClampToI16(double v) noexcept { return v < -32768 ? -32768 : v > 32767 ? 32767 : int32_t(v); }
        // Halves go up, not away from zero: 2.5 becomes 3 and -2.5 becomes -2. Positive and
        // negative coordinates are thus rounded in the same direction.
        int32_t RoundClampI16(double v) noexcept { return ClampToI16(std::floor(v + 0.5)); }

        bool IsDroppedTag(uint32_t tag) noexcept
        {
            for (uint32_t dropped : InstancerDroppedTags)
                if (dropped == tag)
                    return true;
            return false;
        }

        // The usable parts of gvar, or nothing.
        struct GvarView
        {
            // Null marks the whole view as unusable. The pointers here borrow the gvar table's
            // bytes, so the view must not outlive the font table it was read from.
            const uint8_t* data = nullptr;
            uint64_t length = 0;
            const uint8_t* sharedTuples = nullptr;
            uint32_t sharedTupleCount = 0;
            uint32_t glyphCount = 0;
            bool longOffsets = false;
            // The per-glyph offsets count from this position, not from the start of the table.
            uint64_t arrayOffset = 0;

            bool Usable() const noexcept { return data != nullptr; }

            // The variation data of glyph g, or false when it has none in bounds.
            bool GlyphData(uint32_t g, const uint8_t*& start, uint64_t& size) const noexcept
            {
                // The offset array holds one entry more than there are glyphs, so reading entry g
                // + 1 below stays inside it for the last glyph too.
                if (g >= glyphCount)
                    return false;
                const uint8_t* offsets = data + 20;
                // Short offsets are stored halved: a stored 30 means byte 60. Long offsets are
                // stored as they are.
                const uint64_t from = longOffsets ? PeekU32(offsets + 4 * uint64_t(g)) : 2 * uint64_t(PeekU16(offsets + 2 * uint64_t(g)));
                const uint64_t to =
                    longOffsets ? PeekU32(offsets + 4 * uint64_t(g + 1)) : 2 * uint64_t(PeekU16(offsets + 2 * uint64_t(g + 1)));
                // Two equal offsets are the normal way to say that a glyph does not vary. The sum
                // is made in 64 bits, so two large 32-bit offsets cannot wrap around and pass the
                // check.
                if (to <= from || arrayOffset + to > length)
                    return false;
                start = data + arrayOffset + from;
                size = to - from;
                return true;
            }
        };

        GvarView ReadGvarView(const FontTable* gvar, uint64_t axisCount, uint32_t numGlyphs)
        {
            GvarView view;
            if (gvar == nullptr || gvar->bytes.Count() < 20)
                return view;
            const uint8_t* p = gvar->bytes.Data();
            const uint64_t length = gvar->bytes.Count();
            const uint32_t major = PeekU16(p);
            const uint32_t axes = PeekU16(p + 4);
            const uint32_t sharedCount = PeekU16(p + 6);
            const uint64_t sharedOffset = PeekU32(p + 8);
            uint32_t glyphCount = PeekU16(p + 12);
            const uint32_t flags = PeekU16(p + 14);
            const uint64_t arrayOffset = PeekU32(p + 16);
            // Each tuple holds one coordinate per axis, so a count that differs from fvar's would
            // make every tuple be read at the wrong size.
            if (major != 1 || axes != axisCount)
                return view;
            const uint64_t sharedBytes = uint64_t(axes) * sharedCount * 2;
            // The size is compared with what remains after the offset, which cannot go below zero
            // because the offset was tested first.
            if (sharedOffset > length || sharedBytes > length - sharedOffset)
                return view;
            const bool longOffsets = (flags & 1) != 0;
            // The header takes 20 bytes and the offsets follow it: 100 glyphs with short offsets
            // need 20 + 101 * 2 = 222 bytes. GlyphData relies on this check and does not repeat
            // it.
            if (20 + (uint64_t(glyphCount) + 1) * (longOffsets ? 4 : 2) > length || arrayOffset > length)
                return view;
            // Glyphs beyond maxp's count have no record to vary. The array was checked with the
            // table's own larger count, so the lowered one is covered as well.
            if (glyphCount > numGlyphs)
                glyphCount = numGlyphs;
            view.data = p;
            view.length = length;
            view.sharedTuples = sharedCount ? p + sharedOffset : nullptr;
            view.sharedTupleCount = sharedCount;
            view.glyphCount = glyphCount;
            view.longOffsets = longOffsets;
            view.arrayOffset = arrayOffset;
            return view;
        }

        // The width class (1 to 9) nearest to a width in percent; the smaller wins a tie.
        uint32_t NearestWidthClass(float width)
        {
            // Entry i is the width of class i + 1. For 118.75, which is 6.25 away from both 112.5
            // and 125, the strict comparison keeps index 5, giving class 6.
            static const double widths[9] = {50, 62.5, 75, 87.5, 100, 112.5, 125, 150, 200};
            uint32_t best = 0;
            for (uint32_t i = 1; i < 9; ++i)
                if (std::fabs(widths[i] - width) < std::fabs(widths[best] - width))
                    best = i;
            return best + 1;
        }
    }

    // On failure the list is left empty. A font without fvar, or with no axes in it, counts as a
    // failure, which is how VariableFontInstancer turns away static fonts.
    bool ReadAxes(const FontTable* fvar, core::Array<FontAxis>& axes)
    {
        axes.Clear();
        if (fvar == nullptr || fvar->bytes.Count() < 16)
            return false;
        const uint8_t* p = fvar->bytes.Data();
        const uint64_t length = fvar->bytes.Count();
        const uint64_t arrayOffset = PeekU16(p + 4);
        const uint32_t axisCount = PeekU16(p + 8);
        const uint32_t axisSize = PeekU16(p + 10);
        // Records may be longer than the 20 bytes known here. The loop steps by the table's own
        // record size, so extra fields are passed over.
        if (PeekU16(p) != 1 || axisCount == 0 || axisSize < 20 || arrayOffset > length ||
            uint64_t(axisSize) * axisCount > length - arrayOffset)
            return false;
        axes.Reserve(axisCount);
        for (uint32_t i = 0; i < axisCount; ++i)
        {
            const uint8_t* record = p + arrayOffset + uint64_t(i) * axisSize;
            FontAxis axis;
            axis.tag = PeekU32(record);
            // Axis values are signed 16.16 fixed point: 0x00018000 is 98304 / 65536 = 1.5.
            axis.minimum = float(int32_t(PeekU32(record + 4)) / 65536.0);
            axis.def = float(int32_t(PeekU32(record + 8)) / 65536.0);
            axis.maximum = float(int32_t(PeekU32(record + 12)) / 65536.0);
            // A range that is out of order is reduced to its default value. NormalizeSettings then
            // clamps any setting to that value and gives the axis coordinate 0.
            if (axis.minimum > axis.def || axis.def > axis.maximum)
                axis.minimum = axis.maximum = axis.def;
            axes.PushBack(axis);
        }
        return true;
    }

    // Both results get one entry per axis, in the order of the axes, so an index means the same
    // axis in all three arrays. The user values stay in the axis's own units, while the
    // coordinates are in 2.14 fixed point, where 16384 is 1.0.
    void NormalizeSettings(const core::Array<FontAxis>& axes, const core::Array<AxisSetting>& settings,
                           NormalizedCoordinates& coordinates, core::Array<float>& user)
    {
        coordinates.Clear();
        user.Clear();
        for (const FontAxis& axis : axes)
        {
            // An axis that no setting names stays at its default. When several settings name the
            // same axis, the last finite one wins.
            float value = axis.def;
            // A value that is not a number (NaN, infinities) is no setting.
            for (const AxisSetting& setting : settings)
                if (setting.tag == axis.tag && std::isfinite(setting.value))
                    value = setting.value;
            if (value < axis.minimum)
                value = axis.minimum;
            else if (value > axis.maximum)
                value = axis.maximum;
            user.PushBack(value);
            double normal = 0.0;
            // Each side of the default has its own scale. With a range of 100, 400, 900, the value
            // 650 gives 250 / 500 = 0.5, stored as 8192, and 250 gives -150 / 300 = -0.5, stored
            // as -8192. The divisors cannot be zero: after clamping, a value can only differ from
            // the default on a side that has some extent.
            if (value < axis.def)
                normal = (double(value) - axis.def) / (double(axis.def) - axis.minimum);
            else if (value > axis.def)
                normal = (double(value) - axis.def) / (double(axis.maximum) - axis.def);
            coordinates.PushBack(int32_t(std::round(normal * 16384.0)));
        }
    }

    // The mapped coordinates are built apart and assigned only at the end, so a table that is
    // missing, damaged or made for another number of axes leaves all coordinates as they were,
    // never a mix of mapped and unmapped ones.
    void ApplyAvar(const FontTable* avar, NormalizedCoordinates& coordinates)
    {
        if (avar == nullptr)
            return;
        TableReader reader(avar->bytes.Data(), avar->bytes.Count());
        const uint32_t major = reader.U16();
        reader.U16();
        reader.U16();
        const uint32_t axisCount = reader.U16();
        if (reader.Overrun() || (major != 1 && major != 2) || axisCount != coordinates.Count())
            return;
        NormalizedCoordinates mapped;
        mapped.Reserve(axisCount);
        core::Array<int32_t> from, to;
        for (uint32_t a = 0; a < axisCount; ++a)
        {
            const uint32_t count = reader.U16();
            // Testing the whole map first keeps a false count from filling the lists with pairs
            // that the table does not hold.
            if (!reader.Has(4 * uint64_t(count)))
                return;
            from.Clear();
            to.Clear();
            for (uint32_t k = 0; k < count; ++k)
            {
                from.PushBack(reader.I16());
                to.PushBack(reader.I16());
            }
            if (reader.Overrun())
                return;
            const int32_t v = coordinates[a];
            int64_t result = v;
            if (count == 0)
                result = v;
            else if (count == 1 || v <= from[0])
                result = int64_t(v) + to[0] - from[0];
            else
            {
                // Stops at the first pair whose input is not below v, or at the last pair when v
                // lies beyond them all.
                uint32_t j = 1;
                while (j < count - 1 && v > from[j])
                    ++j;
                // With pairs (0, 0), (8192, 4096) and (16384, 16384), v = 12288 stops at the third
                // pair and gives 12288 * 4096 / 8192 + 4096 = 10240. A v equal to a pair's input
                // takes the other branch, where the shift lands exactly on that pair's output.
                if (v < from[j])
                {
                    if (from[j] == from[j - 1])
                        result = to[j - 1];
                    else
                        result = int64_t(std::round(double(to[j] - to[j - 1]) * (v - from[j - 1]) /
                                                        double(from[j] - from[j - 1]) +
                                                    to[j - 1]));
                }
                else
                    result = int64_t(v) + to[j] - from[j];
            }
            // Shifting past the ends can leave the normalized range, so the result is held between
            // -1.0 and 1.0.
            mapped.PushBack(int32_t(result < -16384 ? -16384 : result > 16384 ? 16384 : result));
        }
        coordinates = std::move(mapped);
    }

    // Returns false for data that is not a variable font with glyf outlines, or that lacks a table
    // needed here. The output is first touched by WriteSfnt at the very end, so a false answer
    // leaves it as it was.
    bool VariableFontInstancer(const uint8_t* data, uint64_t length, const core::Array<AxisSetting>& settings,
                               core::Array<uint8_t>& out)
    {
        uint32_t sfntVersion = 0;
        FontTableList source;
        if (!ReadSfnt(data, length, sfntVersion, source))
            return false;
        core::Array<FontAxis> axes;
        if (!ReadAxes(FindTable(source, FontTag("fvar")), axes))
            return false;
        const FontTable* glyf = FindTable(source, FontTag("glyf"));
        const FontTable* loca = FindTable(source, FontTag("loca"));
        const FontTable* head = FindTable(source, FontTag("head"));
        const FontTable* hhea = FindTable(source, FontTag("hhea"));
        const FontTable* hmtx = FindTable(source, FontTag("hmtx"));
        const FontTable* maxp = FindTable(source, FontTag("maxp"));
        // The sizes cover the fixed offsets used further down without more checks: head up to byte
        // 52, hhea up to 36 and maxp up to 6.
        if (!glyf || !loca || !hmtx || !head || head->bytes.Count() < 54 || !hhea || hhea->bytes.Count() < 36 ||
            !maxp || maxp->bytes.Count() < 6)
            return false;

        NormalizedCoordinates coordinates;
        core::Array<float> user;
        // The coordinates go on through avar to every variation step, while the user values are
        // kept unmapped for the OS/2 weight and width.
        NormalizeSettings(axes, settings, coordinates, user);
        ApplyAvar(FindTable(source, FontTag("avar")), coordinates);

        const uint32_t numGlyphs = PeekU16(maxp->bytes.Data() + 4);
        const bool shortLoca = PeekU16(head->bytes.Data() + 50) == 0;
        // There is one offset more than there are glyphs, because the end of a glyph is the start
        // of the next. The loop below reads entry g + 1 on the strength of this.
        if (loca->bytes.Count() < (uint64_t(numGlyphs) + 1) * (shortLoca ? 2 : 4))
            return false;

        // Glyphs.
        core::Array<GlyphRecord> records;
        records.Resize(numGlyphs);
        const uint8_t* l = loca->bytes.Data();
        uint64_t pointBudget = InstancerPointBudget;
        for (uint32_t g = 0; g < numGlyphs; ++g)
        {
            const uint64_t start = shortLoca ? 2 * uint64_t(PeekU16(l + 2 * g)) : PeekU32(l + 4 * uint64_t(g));
            const uint64_t end = shortLoca ? 2 * uint64_t(PeekU16(l + 2 * g + 2)) : PeekU32(l + 4 * uint64_t(g) + 4);
            // Equal offsets are the usual form of a glyph without an outline, such as a space. It
            // keeps a default record, as does a glyph whose range runs past the table.
            if (end <= start || end > glyf->bytes.Count())
                continue;
            GlyphRecord& record = records[g];
            ReadGlyph(glyf->bytes.Data() + start, end - start, record);
            const uint64_t points = record.PointCount();
            if (points > pointBudget)
            {
                record = GlyphRecord();
                // Emptying the budget makes every later glyph that has points empty as well,
                // instead of letting small ones through after a large one was refused.
                pointBudget = 0;
            }
            else
                pointBudget -= points;
        }

        // Source metrics.
        const uint32_t longMetrics = PeekU16(hhea->bytes.Data() + 34);
        const uint8_t* m = hmtx->bytes.Data();
        const uint64_t hmtxSize = hmtx->bytes.Count();
        // Glyphs past the long metrics share the last advance that was read. The same value
        // carries on when hmtx ends too early.
        int32_t lastAdvance = 0;
        for (uint32_t g = 0; g < numGlyphs; ++g)
        {
            GlyphRecord& record = records[g];
            if (g < longMetrics)
            {
                if (4 * uint64_t(g) + 4 <= hmtxSize)
                {
                    lastAdvance = int32_t(PeekU16(m + 4 * uint64_t(g)));
                    record.leftSideBearing = int16_t(uint16_t(PeekU16(m + 4 * uint64_t(g) + 2)));
                }
                record.advance = lastAdvance;
            }
            else
            {
                // The bare bearings of 2 bytes follow the long entries of 4: 4 * longMetrics + 2 *
                // (g - longMetrics) is 2 * (g + longMetrics). With 3 long entries, glyph 5 is at
                // byte 16.
                const uint64_t at = 2 * (uint64_t(g) + longMetrics);
                if (at + 2 <= hmtxSize)
                    record.leftSideBearing = int16_t(uint16_t(PeekU16(m + at)));
                record.advance = lastAdvance;
            }
        }

        // Variation of outlines and advances.
        const GvarView gvar = ReadGvarView(FindTable(source, FontTag("gvar")), axes.Count(), numGlyphs);
        core::Array<double> dx, dy;
        uint64_t variationBudget = InstancerVariationBudget;
        for (uint32_t g = 0; g < numGlyphs; ++g)
        {
            GlyphRecord& record = records[g];
            const uint64_t n = record.PointCount();
            dx.Clear();
            dy.Clear();
            // The four extra entries are the phantom points that TrueType places after the
            // outline. Entry n moves the left side of the glyph and n + 1 the right side, which is
            // how gvar changes an advance.
            dx.Resize(n + 4);
            dy.Resize(n + 4);
            const uint8_t* variation = nullptr;
            uint64_t variationSize = 0;
            bool vary = gvar.Usable() && gvar.GlyphData(g, variation, variationSize) && variationSize >= 4;
            if (vary)
            {
                // The low 12 bits are the tuple count, the others are flags. Ten tuples on 2 axes
                // and 50 points cost 10 * (2 + 50 + 4) = 560. A glyph that costs too much is
                // passed over without using the budget, so cheaper ones after it can still vary.
                const uint64_t cost = uint64_t(PeekU16(variation) & 0x0FFF) * (axes.Count() + n + 4);
                vary = cost <= variationBudget;
                if (vary)
                    variationBudget -= cost;
            }
            // On failure all deltas are set back to zero, so the glyph keeps its default shape and
            // advance instead of a partly moved one.
            if (vary &&
                !ApplyGlyphVariations(variation, variationSize, coordinates, gvar.sharedTuples, gvar.sharedTupleCount,
                                      record, dx, dy))
            {
                for (uint64_t i = 0; i < n + 4; ++i)
                    dx[i] = dy[i] = 0.0;
            }
            // The left phantom point lies at xMin minus the bearing, and the outline is shifted so
            // that its moved position becomes 0. With xMin 50, bearing 40, advance 500 and deltas
            // of 4 and 24 for the two sides, origin is 10, left is 14 and the advance becomes 500
            // + 10 + 24 - 14 = 520.
            const double origin = double(record.xMin) - record.leftSideBearing;
            const double left = origin + dx[n];
            double advance = std::floor(record.advance + origin + dx[n + 1] - left + 0.5);
            // hmtx stores advances as unsigned 16-bit numbers, so this range differs from that of
            // the coordinates.
            record.advance = advance < 0 ? 0 : advance > 65535 ? 65535 : int32_t(advance);
            record.finalX.Clear();
            record.finalY.Clear();
            if (!record.composite)
            {
                record.finalX.Reserve(n);
                record.finalY.Reserve(n);
                for (uint64_t i = 0; i < n; ++i)
                {
                    record.finalX.PushBack(RoundClampI16(record.x[i] + dx[i] - left));
                    record.finalY.PushBack(RoundClampI16(record.y[i] + dy[i]));
                }
            }
            else
            {
                for (uint64_t i = 0; i < n; ++i)
                {
                    const ComponentRecord& component = record.components[i];
                    // For a composite, each entry is a component, and its delta moves the
                    // component's offset. Where the arguments are point numbers instead, they must
                    // stay unchanged, as a delta would make them name other points.
                    if (component.flags & ComponentArgsAreXY)
                    {
                        record.finalX.PushBack(RoundClampI16(component.argument1 + dx[i] - left));
                        record.finalY.PushBack(RoundClampI16(component.argument2 + dy[i]));
                    }
                    else
                    {
                        record.finalX.PushBack(component.argument1);
                        record.finalY.PushBack(component.argument2);
                    }
                }
            }
        }

        // Bounds from the final outlines, components resolved.
        uint64_t budget = InstancerOutlineBudget;
        core::Array<double> xs, ys;
        // This needs its own pass: a composite may refer to a glyph with a higher number, whose
        // final points did not exist yet during the loop above.
        for (uint32_t g = 0; g < numGlyphs; ++g)
        {
            GlyphRecord& record = records[g];
            xs.Clear();
            ys.Clear();
            // A glyph may use its own limit or what the font has left, whichever is smaller, so
            // the subtraction below cannot take more than remains.
            uint64_t glyphBudget = budget < OutlinePointBudget ? budget : OutlinePointBudget;
            const uint64_t before = glyphBudget;
            CollectOutlinePoints(records, g, 0, xs, ys, glyphBudget);
            budget -= before - glyphBudget;
            // Without points the box and bearing are zero, but the advance stays, so a space keeps
            // its width.
            if (xs.IsEmpty())
            {
                record.hasBounds = false;
                record.boundsXMin = record.boundsYMin = record.boundsXMax = record.boundsYMax = 0;
                record.leftSideBearing = 0;
                continue;
            }
            double minX = xs[0], maxX = xs[0], minY = ys[0], maxY = ys[0];
            for (uint64_t i = 1; i < xs.Count(); ++i)
            {
                minX = xs[i] < minX ? xs[i] : minX;
                maxX = xs[i] > maxX ? xs[i] : maxX;
                minY = ys[i] < minY ? ys[i] : minY;
                maxY = ys[i] > maxY ? ys[i] : maxY;
            }
            record.hasBounds = true;
            record.boundsXMin = RoundClampI16(minX);
            record.boundsYMin = RoundClampI16(minY);
            record.boundsXMax = RoundClampI16(maxX);
            record.boundsYMax = RoundClampI16(maxY);
            // The shift above put the glyph's origin at x = 0, so the bearing is simply the left
            // edge of the box.
            record.leftSideBearing = record.boundsXMin;
        }

        // New glyf, loca and hmtx.
        FontTable newGlyf{FontTag("glyf"), {}};
        FontTable newLoca{FontTag("loca"), {}};
        FontTable newHmtx{FontTag("hmtx"), {}};
        newGlyf.bytes.Reserve(glyf->bytes.Count() + glyf->bytes.Count() / 4);
        newLoca.bytes.Reserve(4 * (uint64_t(numGlyphs) + 1));
        newHmtx.bytes.Reserve(4 * uint64_t(numGlyphs));
        static const uint8_t zeros[3] = {0, 0, 0};
        for (uint32_t g = 0; g < numGlyphs; ++g)
        {
            const GlyphRecord& record = records[g];
            // The offset is noted before the glyph is written. An empty glyph adds no bytes, so
            // the next entry repeats the offset and its length reads as 0.
            AppendU32(newLoca.bytes, uint32_t(newGlyf.bytes.Count()));
            // Every glyph gets a full pair of advance and bearing, as variation can make advances
            // differ that were shared before. The metric count in hhea is set to match further
            // down.
            AppendU16(newHmtx.bytes, uint32_t(record.advance));
            AppendU16(newHmtx.bytes, uint32_t(record.leftSideBearing));
            if (record.empty)
                continue;
            // A contour count of -1, here 0xFFFF, marks a composite glyph.
            AppendU16(newGlyf.bytes, record.composite ? 0xFFFF : uint32_t(record.endPoints.Count()));
            AppendU16(newGlyf.bytes, uint32_t(record.boundsXMin));
            AppendU16(newGlyf.bytes, uint32_t(record.boundsYMin));
            AppendU16(newGlyf.bytes, uint32_t(record.boundsXMax));
            AppendU16(newGlyf.bytes, uint32_t(record.boundsYMax));
            if (record.composite)
                PackCompositeGlyph(record, newGlyf.bytes);
            else
                PackSimpleGlyph(record, newGlyf.bytes);
            // Pads to a multiple of 4: a length of 10 gets (4 - 2) & 3 = 2 bytes, and a length of
            // 12 gets 4 & 3 = 0.
            AppendBytes(newGlyf.bytes, zeros, (4 - (newGlyf.bytes.Count() & 3)) & 3);
        }
        // A font whose glyphs grow past 4 GiB cannot be addressed by loca.
        if (newGlyf.bytes.Count() > 0xFFFFFFFF)
            return false;
        // The closing entry gives the last glyph its end.
        AppendU32(newLoca.bytes, uint32_t(newGlyf.bytes.Count()));

        FontTableList output;
        output.Reserve(source.Count() + 3);
        for (FontTable& table : source)
        {
            // The dropped tables remain in source, which is where MVAR and cvar are read from
            // below.
            if (IsDroppedTag(table.tag) || table.tag == FontTag("glyf") || table.tag == FontTag("loca") ||
                table.tag == FontTag("hmtx"))
                continue;
            FontTable copy;
            copy.tag = table.tag;
            copy.bytes = table.bytes;
            output.PushBack(std::move(copy));
        }
        output.PushBack(std::move(newGlyf));
        output.PushBack(std::move(newLoca));
        output.PushBack(std::move(newHmtx));

        // Both change the copies in output, so they run after those are in place and before the
        // fields below are written, which then have the last word.
        ApplyMvar(FindTable(source, FontTag("MVAR")), coordinates, output);
        ApplyCvar(FindTable(source, FontTag("cvar")), coordinates, FindTable(output, FontTag("cvt ")));

        // head, hhea and OS/2.
        bool anyBounds = false;
        int32_t fontXMin = 0, fontYMin = 0, fontXMax = 0, fontYMax = 0;
        int32_t advanceMax = 0;
        int32_t minLsb = 0, minRsb = 0, maxExtent = 0;
        double advanceSum = 0;
        uint64_t advanceCount = 0;
        for (const GlyphRecord& record : records)
        {
            advanceMax = record.advance > advanceMax ? record.advance : advanceMax;
            if (record.advance > 0)
            {
                advanceSum += record.advance;
                ++advanceCount;
            }
            if (!record.hasBounds)
                continue;
            // With bearing 40, a box from 40 to 460 and advance 500, the extent is 460 and the
            // right side bearing is 40.
            const int32_t extent = record.leftSideBearing + record.boundsXMax - record.boundsXMin;
            const int32_t rsb = record.advance - extent;
            // The first glyph with an outline sets the starting values. Starting from 0 would hide
            // a smallest bearing or edge that is above zero.
            if (!anyBounds)
            {
                fontXMin = record.boundsXMin;
                fontYMin = record.boundsYMin;
                fontXMax = record.boundsXMax;
                fontYMax = record.boundsYMax;
                minLsb = record.leftSideBearing;
                minRsb = rsb;
                maxExtent = extent;
                anyBounds = true;
                continue;
            }
            fontXMin = record.boundsXMin < fontXMin ? record.boundsXMin : fontXMin;
            fontYMin = record.boundsYMin < fontYMin ? record.boundsYMin : fontYMin;
            fontXMax = record.boundsXMax > fontXMax ? record.boundsXMax : fontXMax;
            fontYMax = record.boundsYMax > fontYMax ? record.boundsYMax : fontYMax;
            minLsb = record.leftSideBearing < minLsb ? record.leftSideBearing : minLsb;
            minRsb = rsb < minRsb ? rsb : minRsb;
            maxExtent = extent > maxExtent ? extent : maxExtent;
        }
        // head and hhea were required at the start and are neither dropped nor replaced, so both
        // lookups find their copy.
        FontTable* newHead = FindTable(output, FontTag("head"));
        PokeU16(newHead->bytes.Data() + 36, uint32_t(fontXMin));
        PokeU16(newHead->bytes.Data() + 38, uint32_t(fontYMin));
        PokeU16(newHead->bytes.Data() + 40, uint32_t(fontXMax));
        PokeU16(newHead->bytes.Data() + 42, uint32_t(fontYMax));
        // Declares 32-bit loca offsets, the form written above, whatever the source font used.
        PokeU16(newHead->bytes.Data() + 50, 1);
        FontTable* newHhea = FindTable(output, FontTag("hhea"));
        PokeU16(newHhea->bytes.Data() + 10, uint32_t(advanceMax));
        PokeU16(newHhea->bytes.Data() + 12, uint32_t(ClampToI16(minLsb)));
        PokeU16(newHhea->bytes.Data() + 14, uint32_t(ClampToI16(minRsb)));
        PokeU16(newHhea->bytes.Data() + 16, uint32_t(ClampToI16(maxExtent)));
        PokeU16(newHhea->bytes.Data() + 34, numGlyphs);

        FontTable* os2 = FindTable(output, FontTag("OS/2"));
        if (os2 != nullptr && os2->bytes.Count() >= 8)
        {
            for (uint64_t a = 0; a < axes.Count(); ++a)
            {
                if (axes[a].tag == FontTag("wght"))
                {
                    // Taken from the user value, since the normalized coordinate is no longer on
                    // the weight scale. The limits 1 and 1000 are the range OS/2 allows.
                    double weight = std::floor(double(user[a]) + 0.5);
                    weight = weight < 1 ? 1 : weight > 1000 ? 1000 : weight;
                    PokeU16(os2->bytes.Data() + 4, uint32_t(weight));
                }
                else if (axes[a].tag == FontTag("wdth"))
                    PokeU16(os2->bytes.Data() + 6, NearestWidthClass(user[a]));
            }
            // From version 3 on, OS/2 defines this field as the average over glyphs whose width is
            // not zero, which is why only positive advances were summed. Older versions define it
            // differently and keep their value.
            if (PeekU16(os2->bytes.Data()) >= 3 && advanceCount > 0)
                PokeU16(os2->bytes.Data() + 2, uint32_t(RoundClampI16(advanceSum / double(advanceCount))));
        }

        WriteSfnt(output, out);
        return true;
    }
}
