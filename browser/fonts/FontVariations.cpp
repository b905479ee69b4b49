/*
 * Turns the variation data of a TrueType font and a set of axis coordinates into adjustments of
 * glyph points, control values and font-wide metrics. Glyph and control-value data take the same
 * path: headers are read first, then the reader moves to the packed data, and a tuple whose scalar
 * is not zero has its points and deltas decoded, scaled and summed. Metrics go through the item
 * variation store instead, where a delta is found by an outer and an inner index. Both paths weigh
 * regions with the same per-axis factor. The reader's sticky overrun flag lets several reads share
 * one check.
 */
#include "browser/fonts/FontVariations.h"

#include "browser/fonts/GlyphRecords.h"

#include <cmath>

namespace browser::fonts
{
    namespace
    {
        // This flag and the next three constants belong to the tuple index word of a single
        // header.
        constexpr uint32_t TupleEmbeddedPeak = 0x8000;
        constexpr uint32_t TupleIntermediateRegion = 0x4000;
        constexpr uint32_t TuplePrivatePoints = 0x2000;
        constexpr uint32_t TupleIndexMask = 0x0FFF;
        // Same bit as the embedded-peak flag, but tested in the tuple count word at the head of
        // the data, so the two must not be swapped.
        constexpr uint32_t TupleSharedPointNumbers = 0x8000;
        constexpr uint32_t TupleCountMask = 0x0FFF;

        // Hostile tables can ask for work far beyond their size (thousands of
        // tuples over the same bytes, huge axis counts): these bound it.
        constexpr uint64_t TupleHeaderValueLimit = uint64_t(1) << 20;
        constexpr uint64_t CvarWorkLimit = uint64_t(1) << 28;
        constexpr uint64_t MvarWorkLimit = uint64_t(1) << 26;

        // The scalar of one axis; false when the coordinate lies outside the region.
        bool AxisFactor(int32_t coordinate, int32_t peak, int32_t start, int32_t end, bool intermediate, double& scalar)
        {
            // A peak of 0 means the axis has no say in this region, so the scalar stays as it is.
            // A coordinate right on the peak gives the full factor of 1.
            if (peak == 0 || coordinate == peak)
                return true;
            // Without an explicit region the range runs from 0 to the peak, on the peak's side of
            // zero. With peak 16384, coordinate 8192 gives 8192 / 16384 = 0.5. An explicit region
            // that is out of order, or that spans zero with a nonzero peak, is ignored for this
            // axis rather than refused.
            if (!intermediate)
            {
                start = peak < 0 ? peak : 0;
                end = peak > 0 ? peak : 0;
            }
            else if (start > peak || peak > end || (start < 0 && end > 0))
                return true;
            // Both bounds are inside the region here, so a coordinate equal to start or end goes
            // on to the slopes below. The default coordinate 0 never activates a tuple with a
            // nonzero implied-range peak.
            if (coordinate < start || coordinate > end || (!intermediate && coordinate == 0))
                return false;
            // The factor rises from 0 at start to 1 at peak and falls back to 0 at end. For start
            // 0, peak 8192, end 16384, coordinate 12288 gives 4096 / 8192 = 0.5. The equality
            // tests keep the divisor from being zero.
            if (coordinate < peak)
            {
                if (peak != start)
                    scalar *= double(coordinate - start) / double(peak - start);
            }
            else if (end != peak)
                scalar *= double(end - coordinate) / double(end - peak);
            return true;
        }

        // Reads the point list of a tuple and its x and y deltas; count is
        // the number of deltas in each list.
        bool ReadTupleDeltas(TableReader& reader, bool allPoints, const core::Array<uint16_t>& points,
                             uint64_t allCount, core::Array<int32_t>& xs, core::Array<int32_t>& ys)
        {
            // The x list is stored whole before the y list, so the second call must start where
            // the first one stopped. Both lists get the same length, which lets callers index them
            // with one counter.
            const uint64_t count = allPoints ? allCount : points.Count();
            return ReadPackedDeltas(reader, count, xs) && ReadPackedDeltas(reader, count, ys);
        }

        // Ties a value tag to one 16-bit field: the table that holds it, its byte offset there,
        // and whether it is read and clamped as unsigned.
        struct MvarRow
        {
            uint32_t valueTag;
            uint32_t tableTag;
            uint16_t offset;
            bool isUnsigned;
        };

        // A tag may own several rows: hasc, hdsc and hlgp each change a field in OS/2 and one in
        // hhea. A lookup must therefore go through the whole list and not stop at the first match.
        constexpr MvarRow MvarRows[] = {
            {FontTag("hasc"), FontTag("OS/2"), 68, false}, {FontTag("hasc"), FontTag("hhea"), 4, false},
            {FontTag("hdsc"), FontTag("OS/2"), 70, false}, {FontTag("hdsc"), FontTag("hhea"), 6, false},
            {FontTag("hlgp"), FontTag("OS/2"), 72, false}, {FontTag("hlgp"), FontTag("hhea"), 8, false},
            {FontTag("hcla"), FontTag("OS/2"), 74, true},  {FontTag("hcld"), FontTag("OS/2"), 76, true},
            {FontTag("hcrs"), FontTag("hhea"), 18, false}, {FontTag("hcrn"), FontTag("hhea"), 20, false},
            {FontTag("hcof"), FontTag("hhea"), 22, false}, {FontTag("vasc"), FontTag("vhea"), 4, false},
            {FontTag("vdsc"), FontTag("vhea"), 6, false},  {FontTag("vlgp"), FontTag("vhea"), 8, false},
            {FontTag("vcrs"), FontTag("vhea"), 18, false}, {FontTag("vcrn"), FontTag("vhea"), 20, false},
            {FontTag("vcof"), FontTag("vhea"), 22, false}, {FontTag("xhgt"), FontTag("OS/2"), 86, false},
            {FontTag("cpht"), FontTag("OS/2"), 88, false}, {FontTag("sbxs"), FontTag("OS/2"), 10, false},
            {FontTag("sbys"), FontTag("OS/2"), 12, false}, {FontTag("sbxo"), FontTag("OS/2"), 14, false},
            {FontTag("sbyo"), FontTag("OS/2"), 16, false}, {FontTag("spxs"), FontTag("OS/2"), 18, false},
            {FontTag("spys"), FontTag("OS/2"), 20, false}, {FontTag("spxo"), FontTag("OS/2"), 22, false},
            {FontTag("spyo"), FontTag("OS/2"), 24, false}, {FontTag("strs"), FontTag("OS/2"), 26, false},
            {FontTag("stro"), FontTag("OS/2"), 28, false}, {FontTag("unds"), FontTag("post"), 10, false},
            {FontTag("undo"), FontTag("post"), 8, false},
        };
    }

    // Expects the reader at the first header and leaves it just past the last one. The shared
    // tuples are read without a bounds check, so the caller must supply sharedTupleCount x
    // axisCount x 2 readable bytes. On false, headers may hold the entries read so far.
    bool ReadTupleHeaders(TableReader& reader, uint32_t count, uint32_t axisCount, const uint8_t* sharedTuples,
                          uint32_t sharedTupleCount, core::Array<TupleHeader>& headers)
    {
        headers.Clear();
        // Each header takes at least 4 bytes: a count beyond the data is refused before anything is sized by it.
        if (!reader.Has(4 * uint64_t(count)) || uint64_t(count) * axisCount > TupleHeaderValueLimit)
            return false;
        headers.Reserve(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            TupleHeader header;
            // Size of this tuple's block in the data area, counted from its first byte. Callers
            // use it to step to the next tuple whatever they decoded of this one.
            header.variationDataSize = reader.U16();
            const uint32_t tupleIndex = reader.U16();
            header.peak.Resize(axisCount);
            if (tupleIndex & TupleEmbeddedPeak)
            {
                for (uint32_t a = 0; a < axisCount; ++a)
                    header.peak[a] = reader.I16();
            }
            else
            {
                // The low 12 bits matter only when the peak is not embedded. A caller without
                // shared tuples passes null, and such a header then fails the whole read.
                const uint32_t index = tupleIndex & TupleIndexMask;
                if (sharedTuples == nullptr || index >= sharedTupleCount)
                    return false;
                // Two bytes per axis: with 2 axes, index 3 starts at byte 12.
                const uint8_t* tuple = sharedTuples + uint64_t(index) * axisCount * 2;
                // The narrowing to int16_t restores the sign: 0xC000 becomes -16384.
                for (uint32_t a = 0; a < axisCount; ++a)
                    header.peak[a] = int16_t(uint16_t(PeekU16(tuple + 2 * a)));
            }
            // All start values come before all end values, so the two loops cannot be merged. When
            // the flag is clear both arrays stay empty, which is how TupleScalar recognises the
            // implied range.
            if (tupleIndex & TupleIntermediateRegion)
            {
                header.start.Resize(axisCount);
                header.end.Resize(axisCount);
                for (uint32_t a = 0; a < axisCount; ++a)
                    header.start[a] = reader.I16();
                for (uint32_t a = 0; a < axisCount; ++a)
                    header.end[a] = reader.I16();
            }
            header.privatePoints = (tupleIndex & TuplePrivatePoints) != 0;
            // Reads past the end yield 0, so one test after the last field covers the entire
            // header before it is stored.
            if (reader.Overrun())
                return false;
            headers.PushBack(std::move(header));
        }
        return true;
    }

    // Multiplies the factors of the axes: two axes each halfway to their peaks give 0.5 x 0.5 =
    // 0.25. One axis outside its region makes the result 0, and callers then skip the tuple.
    double TupleScalar(const NormalizedCoordinates& coordinates, const TupleHeader& header)
    {
        double scalar = 1.0;
        const bool intermediate = !header.start.IsEmpty();
        // The shorter list decides, so a length mismatch cannot index past either array.
        const uint64_t axes = header.peak.Count() < coordinates.Count() ? header.peak.Count() : coordinates.Count();
        for (uint64_t a = 0; a < axes; ++a)
        {
            const int32_t start = intermediate ? header.start[a] : 0;
            const int32_t end = intermediate ? header.end[a] : 0;
            if (!AxisFactor(coordinates[a], header.peak[a], start, end, intermediate, scalar))
                return 0.0;
        }
        return scalar;
    }

    // Point numbers are stored as increments over the previous point, in runs that share a control
    // byte. A result of true with allPoints false can still mean an empty list, as the two-byte
    // count 0x80 0x00 shows.
    bool ReadPackedPoints(TableReader& reader, bool& allPoints, core::Array<uint16_t>& points)
    {
        points.Clear();
        allPoints = false;
        uint32_t count = reader.U8();
        if (reader.Overrun())
            return false;
        if (count == 0)
        {
            allPoints = true;
            return true;
        }
        // The high bit announces a second count byte: 0x81 0x2C gives (1 << 8) | 0x2C = 300.
        if (count & 0x80)
            count = ((count & 0x7F) << 8) | reader.U8();
        points.Reserve(count);
        uint32_t point = 0;
        while (points.Count() < count && !reader.Overrun())
        {
            const uint32_t control = reader.U8();
            // The low 7 bits hold the run length less one, and the high bit selects 16-bit
            // increments. Control 0x02 followed by 5, 3, 4 yields points 5, 8, 12.
            const uint32_t run = (control & 0x7F) + 1;
            for (uint32_t i = 0; i < run && points.Count() < count; ++i)
            {
                // The mask keeps the running sum within 16 bits. Numbers are not compared with the
                // glyph's size here, so callers check each one before indexing.
                point = (point + ((control & 0x80) ? reader.U16() : reader.U8())) & 0xFFFF;
                if (reader.Overrun())
                    return false;
                points.PushBack(uint16_t(point));
            }
        }
        return !reader.Overrun();
    }

    // Decodes exactly count deltas on success. A count of 0 consumes no bytes, and a run longer
    // than what is still needed is cut short at count.
    bool ReadPackedDeltas(TableReader& reader, uint64_t count, core::Array<int32_t>& deltas)
    {
        deltas.Clear();
        // Every delta but a zero run's takes at least one byte, and a zero run
        // covers at most 64: a count the data cannot back is refused up front.
        if (count / 64 > reader.Length() - reader.Position())
            return false;
        deltas.Reserve(count);
        while (deltas.Count() < count)
        {
            const uint32_t control = reader.U8();
            if (reader.Overrun())
                return false;
            // The low 6 bits give the run length less one, and the top two bits the width of its
            // values. Control 0x83 stands for four zeros with no further bytes, while 0x41 is
            // followed by two 16-bit values.
            const uint32_t run = (control & 0x3F) + 1;
            for (uint32_t i = 0; i < run && deltas.Count() < count; ++i)
            {
                int32_t value;
                // Both bits together mean 32-bit values, so this test must come before the one for
                // 0x80 alone, which would take them for zeros.
                if ((control & 0xC0) == 0xC0)
                    value = reader.I32();
                else if (control & 0x80)
                    value = 0;
                else if (control & 0x40)
                    value = reader.I16();
                else
                    value = reader.I8();
                if (reader.Overrun())
                    return false;
                deltas.PushBack(value);
            }
        }
        return true;
    }

    // Works contour by contour, with sources holding the original outline and deltas the values of
    // one tuple. Points after the last end point belong to no contour and keep what they have.
    // sourceY must be as long as sourceX, and both delta arrays as long as touched, since only
    // touched and sourceX are measured.
    void InterpolateUntouched(const core::Array<double>& sourceX, const core::Array<double>& sourceY,
                              const core::Array<uint16_t>& endPoints, const core::Array<uint8_t>& touched,
                              core::Array<double>& deltaX, core::Array<double>& deltaY)
    {
        const core::Array<double>* sources[2] = {&sourceX, &sourceY};
        core::Array<double>* deltas[2] = {&deltaX, &deltaY};
        int64_t previousEnd = -1;
        for (uint16_t endPoint : endPoints)
        {
            const int64_t end = endPoint;
            // End points must rise and stay inside the arrays. At the first one that does not, the
            // work stops, and contours already filled stay filled.
            if (end <= previousEnd || uint64_t(end) >= touched.Count() || uint64_t(end) >= sourceX.Count())
                return;
            const int64_t start = previousEnd + 1;
            previousEnd = end;
            int64_t firstTouched = -1;
            int64_t touchedCount = 0;
            for (int64_t i = start; i <= end; ++i)
                if (touched[i])
                {
                    if (firstTouched < 0)
                        firstTouched = i;
                    ++touchedCount;
                }
            const int64_t length = end - start + 1;
            // With nothing touched the contour does not move for this tuple, and with every point
            // touched there is no gap to fill.
            if (touchedCount == 0 || touchedCount == length)
                continue;
            // A lone touched point shifts its whole contour by the same amount.
            if (touchedCount == 1)
            {
                for (int64_t i = start; i <= end; ++i)
                    if (i != firstTouched)
                    {
                        deltaX[i] = deltaX[firstTouched];
                        deltaY[i] = deltaY[firstTouched];
                    }
                continue;
            }
            // Walk the touched points in order; each pairs with the next, the last with the first.
            int64_t reference1 = firstTouched;
            // At least two touched points exist here, so both searches end. In a contour 0 to 4
            // with 1 and 3 touched, the first pass fills 2 and the second fills 4 and 0.
            do
            {
                int64_t reference2 = reference1;
                do
                    reference2 = reference2 == end ? start : reference2 + 1;
                while (!touched[reference2]);
                // Visits just the untouched points strictly between the two references, wrapping
                // at the contour's end. The references are never written, so their deltas stay
                // valid for the next pair.
                for (int64_t p = reference1 == end ? start : reference1 + 1; p != reference2;
                     p = p == end ? start : p + 1)
                {
                    // x and y are interpolated independently, each against its own source
                    // coordinate.
                    for (int k = 0; k < 2; ++k)
                    {
                        const core::Array<double>& source = *sources[k];
                        core::Array<double>& delta = *deltas[k];
                        const double s1 = source[reference1];
                        const double s2 = source[reference2];
                        const double d1 = delta[reference1];
                        const double d2 = delta[reference2];
                        const double s = source[p];
                        // Equal reference coordinates leave no slope and would divide by zero. The
                        // common delta is used if they agree, otherwise the point stays put.
                        if (s1 == s2)
                            delta[p] = d1 == d2 ? d1 : 0.0;
                        else
                        {
                            // Outside the span of the references a point takes the delta of the
                            // nearer one; inside, it is interpolated. With references at 100 and
                            // 200 moving by 10 and 30, a point at 150 gets 20, one at 80 gets 10
                            // and one at 250 gets 30.
                            const bool firstLower = s1 < s2;
                            const double low = firstLower ? s1 : s2;
                            const double high = firstLower ? s2 : s1;
                            if (s <= low)
                                delta[p] = firstLower ? d1 : d2;
                            else if (s >= high)
                                delta[p] = firstLower ? d2 : d1;
                            else
                                delta[p] = (s - s1) / (s2 - s1) * (d2 - d1) + d1;
                        }
                    }
                }
                reference1 = reference2;
            } while (reference1 != firstTouched);
        }
    }

    // The two accumulators must have the same length, since only the x one is measured. Tuples are
    // added as they are decoded, so a false result may leave earlier tuples already added.
    bool ApplyGlyphVariations(const uint8_t* data, uint64_t length, const NormalizedCoordinates& coordinates,
                              const uint8_t* sharedTuples, uint32_t sharedTupleCount, const GlyphRecord& glyph,
                              core::Array<double>& accumulatorX, core::Array<double>& accumulatorY)
    {
        TableReader reader(data, length);
        const uint32_t tupleCount = reader.U16();
        const uint32_t dataOffset = reader.U16();
        core::Array<TupleHeader> headers;
        if (reader.Overrun() || !ReadTupleHeaders(reader, tupleCount & TupleCountMask, uint32_t(coordinates.Count()),
                                                  sharedTuples, sharedTupleCount, headers))
            return false;
        if (dataOffset > length)
            return false;
        reader.Seek(dataOffset);

        const uint64_t total = accumulatorX.Count();
        bool sharedAll = false;
        core::Array<uint16_t> sharedPoints;
        // Shared point numbers sit at the very start of the data area and must be consumed before
        // the first tuple's position is taken.
        if ((tupleCount & TupleSharedPointNumbers) && !ReadPackedPoints(reader, sharedAll, sharedPoints))
            return false;

        core::Array<uint16_t> privatePoints;
        core::Array<int32_t> xs, ys;
        core::Array<double> tupleX, tupleY;
        core::Array<uint8_t> touched;
        for (const TupleHeader& header : headers)
        {
            // Taken before anything is decoded, because the declared size counts from here.
            const uint64_t tupleStart = reader.Position();
            const double scalar = TupleScalar(coordinates, header);
            // A tuple with scalar 0 is stepped over without decoding its points or deltas.
            if (scalar != 0.0)
            {
                bool all = sharedAll;
                const core::Array<uint16_t>* points = &sharedPoints;
                if (header.privatePoints)
                {
                    if (!ReadPackedPoints(reader, all, privatePoints))
                        return false;
                    points = &privatePoints;
                }
                if (!ReadTupleDeltas(reader, all, *points, total, xs, ys))
                    return false;
                // Deltas for all points leave no gaps, so they go straight to the accumulators
                // with no interpolation.
                if (all)
                {
                    for (uint64_t i = 0; i < total; ++i)
                    {
                        accumulatorX[i] += scalar * xs[i];
                        accumulatorY[i] += scalar * ys[i];
                    }
                }
                else
                {
                    // Clearing before resizing drops the previous tuple's values. The additions
                    // below and the touched test count on entries that start at zero.
                    tupleX.Clear();
                    tupleY.Clear();
                    touched.Clear();
                    tupleX.Resize(total);
                    tupleY.Resize(total);
                    touched.Resize(total);
                    for (uint64_t k = 0; k < points->Count(); ++k)
                    {
                        const uint16_t p = (*points)[k];
                        // Numbers beyond the glyph are dropped, but k still advances, so later
                        // points keep their own deltas. A repeated point adds its deltas up.
                        if (p < total)
                        {
                            tupleX[p] += xs[k];
                            tupleY[p] += ys[k];
                            touched[p] = 1;
                        }
                    }
                    // Uses the original outline and this tuple's unscaled deltas, not the
                    // accumulated result, so the order of tuples does not alter the interpolation.
                    // A composite's entries form no contours, and its untouched ones simply stay
                    // at 0.
                    if (!glyph.composite)
                        InterpolateUntouched(glyph.x, glyph.y, glyph.endPoints, touched, tupleX, tupleY);
                    for (uint64_t i = 0; i < total; ++i)
                    {
                        accumulatorX[i] += scalar * tupleX[i];
                        accumulatorY[i] += scalar * tupleY[i];
                    }
                }
            }
            // Lands on the next tuple even if padding or unread bytes remain. A size that reaches
            // past the data sets the overrun flag, which also catches a bad last tuple after the
            // loop.
            reader.Seek(tupleStart + header.variationDataSize);
        }
        return !reader.Overrun();
    }

    // Sums into a separate array of doubles and writes back only after all tuples have been read,
    // so each early return leaves cvt untouched.
    void ApplyCvar(const FontTable* cvar, const NormalizedCoordinates& coordinates, FontTable* cvt)
    {
        if (cvar == nullptr || cvt == nullptr)
            return;
        TableReader reader(cvar->bytes.Data(), cvar->bytes.Count());
        const uint32_t major = reader.U16();
        reader.U16();
        const uint32_t tupleCount = reader.U16();
        const uint32_t dataOffset = reader.U16();
        core::Array<TupleHeader> headers;
        // No shared tuples are passed, so each header has to embed its own peak.
        if (reader.Overrun() || major != 1 ||
            !ReadTupleHeaders(reader, tupleCount & TupleCountMask, uint32_t(coordinates.Count()), nullptr, 0, headers) ||
            dataOffset > cvar->bytes.Count())
            return;
        reader.Seek(dataOffset);

        // Control values are 16 bits wide; an odd last byte is left alone.
        const uint64_t valueCount = cvt->bytes.Count() / 2;
        if (headers.Count() * (valueCount + coordinates.Count()) > CvarWorkLimit)
            return;
        core::Array<double> values;
        values.Resize(valueCount);
        for (uint64_t i = 0; i < valueCount; ++i)
            values[i] = int16_t(uint16_t(PeekU16(cvt->bytes.Data() + 2 * i)));

        bool sharedAll = false;
        core::Array<uint16_t> sharedPoints;
        if ((tupleCount & TupleSharedPointNumbers) && !ReadPackedPoints(reader, sharedAll, sharedPoints))
            return;
        core::Array<uint16_t> privatePoints;
        core::Array<int32_t> deltas;
        for (const TupleHeader& header : headers)
        {
            const uint64_t tupleStart = reader.Position();
            const double scalar = TupleScalar(coordinates, header);
            if (scalar != 0.0)
            {
                bool all = sharedAll;
                const core::Array<uint16_t>* points = &sharedPoints;
                if (header.privatePoints)
                {
                    if (!ReadPackedPoints(reader, all, privatePoints))
                        return;
                    points = &privatePoints;
                }
                // Control values have one delta list instead of an x and y pair, and points here
                // are indexes into the values.
                const uint64_t count = all ? valueCount : points->Count();
                if (!ReadPackedDeltas(reader, count, deltas))
                    return;
                for (uint64_t k = 0; k < count; ++k)
                {
                    const uint64_t index = all ? k : (*points)[k];
                    if (index < valueCount)
                        values[index] += deltas[k] * scalar;
                }
            }
            reader.Seek(tupleStart + header.variationDataSize);
        }
        // Also catches a size in the last header that ran past the end, before any byte of cvt
        // changes.
        if (reader.Overrun())
            return;
        for (uint64_t i = 0; i < valueCount; ++i)
        {
            // Rounds once, after summing, so small contributions are not lost: 0.4 + 0.4 adds 1,
            // not 0. Halves go up, so 2.5 becomes 3 and -2.5 becomes -2.
            double v = std::floor(values[i] + 0.5);
            v = v < -32768 ? -32768 : v > 32767 ? 32767 : v;
            // Goes through int32_t because converting a negative double straight to an unsigned
            // type is undefined.
            PokeU16(cvt->bytes.Data() + 2 * i, uint32_t(int32_t(v)));
        }
    }

    bool ItemVariationDelta(const uint8_t* store, uint64_t length, uint32_t outer, uint32_t inner,
                            const NormalizedCoordinates& coordinates, double& delta)
    {
        // Effectively no limit: one call costs less than 2^32, as both of its factors come from
        // 16-bit counts.
        uint64_t budget = UINT64_MAX;
        return ItemVariationDelta(store, length, outer, inner, coordinates, delta, budget);
    }

    // outer picks a data block and inner a row in it; each column of the row is a delta weighted
    // by the scalar of its region. delta is written only on success, but budget may already be
    // charged when a later check fails.
    bool ItemVariationDelta(const uint8_t* store, uint64_t length, uint32_t outer, uint32_t inner,
                            const NormalizedCoordinates& coordinates, double& delta, uint64_t& budget)
    {
        TableReader reader(store, length);
        const uint32_t format = reader.U16();
        const uint32_t regionListOffset = reader.U32();
        const uint32_t dataCount = reader.U16();
        if (reader.Overrun() || format != 1 || outer >= dataCount)
            return false;
        // The block offsets follow 8 bytes of header, 4 bytes each: outer 3 is at byte 20. Offsets
        // count from the start of the store.
        reader.Seek(8 + 4 * uint64_t(outer));
        const uint32_t dataOffset = reader.U32();

        reader.Seek(regionListOffset);
        const uint32_t axisCount = reader.U16();
        const uint32_t regionCount = reader.U16();
        const uint64_t regionsStart = reader.Position();
        // A region takes 6 bytes per axis for start, peak and end. The full region list is checked
        // here because the loop below reads it without the reader.
        if (reader.Overrun() || axisCount != coordinates.Count() ||
            !reader.Has(uint64_t(regionCount) * axisCount * 6))
            return false;

        reader.Seek(dataOffset);
        const uint32_t itemCount = reader.U16();
        const uint32_t wordDeltaCount = reader.U16();
        const uint32_t regionIndexCount = reader.U16();
        // The high bit doubles the column widths, from 2 and 1 bytes to 4 and 2. The remaining
        // bits count the wider columns, which come first.
        const bool longWords = (wordDeltaCount & 0x8000) != 0;
        const uint32_t wordCount = wordDeltaCount & 0x7FFF;
        if (reader.Overrun() || inner >= itemCount || wordCount > regionIndexCount)
            return false;
        const uint64_t cost = uint64_t(regionIndexCount) * (axisCount + 1);
        if (cost > budget)
            return false;
        budget -= cost;
        const uint64_t indexesStart = reader.Position();
        reader.Skip(2 * uint64_t(regionIndexCount));
        // With 3 columns of which 1 is wide, a row takes 2 + 2 = 4 bytes, or 4 + 4 = 8 with long
        // words. The earlier test of wordCount keeps the subtraction from wrapping.
        const uint64_t rowSize = uint64_t(wordCount) * (longWords ? 4 : 2) +
                                 uint64_t(regionIndexCount - wordCount) * (longWords ? 2 : 1);
        reader.Skip(rowSize * inner);
        if (reader.Overrun() || !reader.Has(rowSize))
            return false;

        double sum = 0.0;
        for (uint32_t column = 0; column < regionIndexCount; ++column)
        {
            // The value is read before the region is judged, since skipping a column unread would
            // shift the columns after it.
            int32_t value;
            if (column < wordCount)
                value = longWords ? reader.I32() : reader.I16();
            else
                value = longWords ? reader.I16() : reader.I8();
            const uint32_t region = PeekU16(store + indexesStart + 2 * column);
            // A region index outside the list adds nothing and does not fail the row.
            if (region >= regionCount || value == 0)
                continue;
            double scalar = 1.0;
            const uint8_t* axes = store + regionsStart + uint64_t(region) * axisCount * 6;
            for (uint32_t a = 0; a < axisCount; ++a)
            {
                const int32_t start = int16_t(uint16_t(PeekU16(axes + 6 * a)));
                const int32_t peak = int16_t(uint16_t(PeekU16(axes + 6 * a + 2)));
                const int32_t end = int16_t(uint16_t(PeekU16(axes + 6 * a + 4)));
                if (!AxisFactor(coordinates[a], peak, start, end, true, scalar))
                {
                    scalar = 0.0;
                    break;
                }
            }
            sum += value * scalar;
        }
        if (reader.Overrun())
            return false;
        delta = sum;
        return true;
    }

    // Fields change in place as records are read, so two records for the same tag both count, each
    // rounded on its own.
    void ApplyMvar(const FontTable* mvar, const NormalizedCoordinates& coordinates, FontTableList& tables)
    {
        if (mvar == nullptr)
            return;
        const uint8_t* data = mvar->bytes.Data();
        const uint64_t length = mvar->bytes.Count();
        if (length < 12 || PeekU16(data) != 1)
            return;
        const uint32_t recordSize = PeekU16(data + 6);
        const uint32_t recordCount = PeekU16(data + 8);
        const uint32_t storeOffset = PeekU16(data + 10);
        // recordSize is the stride between records and may exceed the 8 bytes used here; the extra
        // bytes are stepped over. A store offset of 0 means there are no deltas to apply.
        if (recordSize < 8 || storeOffset == 0 || storeOffset >= length ||
            uint64_t(recordCount) * recordSize > length - 12)
            return;
        // One budget serves all records of the call. A record too costly for the rest is skipped
        // without being charged, so a cheaper one after it can still be applied.
        uint64_t budget = MvarWorkLimit;
        for (uint32_t i = 0; i < recordCount; ++i)
        {
            const uint8_t* record = data + 12 + uint64_t(i) * recordSize;
            const uint32_t valueTag = PeekU32(record);
            double delta = 0.0;
            // A record whose delta cannot be found is passed over and the rest still run.
            if (!ItemVariationDelta(data + storeOffset, length - storeOffset, PeekU16(record + 4), PeekU16(record + 6),
                                    coordinates, delta, budget) ||
                delta == 0.0)
                continue;
            for (const MvarRow& row : MvarRows)
            {
                if (row.valueTag != valueTag)
                    continue;
                FontTable* table = FindTable(tables, row.tableTag);
                // Both bytes of the field must exist: offset 88 needs a table of at least 90
                // bytes. A missing or shorter table skips just this row.
                if (table == nullptr || table->bytes.Count() < uint64_t(row.offset) + 2)
                    continue;
                uint8_t* field = table->bytes.Data() + row.offset;
                // The sign matters for both the sum and the clamp: the same bits read 65000 as
                // unsigned and -536 as signed.
                const double current = row.isUnsigned ? double(PeekU16(field)) : double(int16_t(uint16_t(PeekU16(field))));
                double v = std::floor(current + delta + 0.5);
                const double low = row.isUnsigned ? 0.0 : -32768.0;
                const double high = row.isUnsigned ? 65535.0 : 32767.0;
                v = v < low ? low : v > high ? high : v;
                PokeU16(field, uint32_t(int32_t(v)));
            }
        }
    }
}
