/*
 * Parses a raw data block into the decoder's element, channel and coupling records and refuses
 * malformed ones by throwing BadFormat. ParseRawDataBlock walks the elements up to the end marker,
 * matches each to the channel layout and hands it to the parser for its kind. Channel and coupling
 * elements share ParseChannelStream, which reads window info, sections, scalefactors, pulses, TNS
 * and spectrum in stream order, since each part sets how the next is read. Fill elements attach
 * SBR payloads to the channel element before them. Prediction, stereo tools and filtering are left
 * to the later reconstruction.
 */
#include "vyr/audio/aac/AACDecoder.h"
#include "vyr/audio/aac/AacTables.h"

#include "core/String.h"

#include <cmath>
#include <cstring>

namespace vyr::audio::aac
{
    using namespace core::literals;

    namespace
    {
        [[noreturn]] void RefuseBlock(core::TStringView<core::UTF8> message) { throw BadFormat(message); }

        // Symbols are stored with a bias of 60, so 60 means no change, 62 means 2 up and 59 means
        // 1 down.
        int32_t ReadScalefactorDifference(const SharedTables& t, BitReader& reader) noexcept
        {
            return int32_t(ReadHuffmanSymbol(reader, t.huffman.Data() + t.scalefactorRoot, t.scalefactorWidth)) - 60;
        }

        void ParseLtpData(BitReader& reader, uint32_t maxSfb, LtpData& ltp) noexcept
        {
            ltp.present = 1;
            ltp.lag = uint16_t(reader.ReadBits(11));
            ltp.coef = uint8_t(reader.ReadBits(3));
            // At most 40 bands carry a flag in the stream, so reading more would shift everything
            // after them; bands without a flag stay at 0 from the clearing above.
            const uint32_t bands = maxSfb < 40 ? maxSfb : 40;
            std::memset(ltp.longUsed, 0, sizeof ltp.longUsed);
            for (uint32_t b = 0; b < bands; ++b)
                ltp.longUsed[b] = uint8_t(reader.ReadBits(1));
        }

        // Gives each band of each window group its codebook. Sections are runs of bands that must
        // end exactly at maxSfb; one that would run past it is refused before anything is written.
        void ParseSectionData(BitReader& reader, ChannelStream& s)
        {
            const IcsInfo& ics = s.ics;
            const uint32_t bits = ics.windowSequence == EightShort ? 3 : 5;
            // A length field of all ones means that another field follows: with 5 bits, 31 and
            // then 9 make a section of 40 bands.
            const uint32_t escape = (1u << bits) - 1;
            for (uint32_t g = 0; g < ics.groupCount; ++g)
            {
                uint32_t k = 0;
                while (k < ics.maxSfb)
                {
                    const uint32_t cb = reader.ReadBits(4);
                    if (cb == 12)
                        RefuseBlock("a section of the reserved codebook"_sv);
                    uint32_t length = 0;
                    uint32_t increment = reader.ReadBits(bits);
                    while (increment == escape)
                    {
                        length += escape;
                        if (reader.Overrun())
                            RefuseBlock("a frame shorter than its section data"_sv);
                        increment = reader.ReadBits(bits);
                    }
                    length += increment;
                    if (k + length > ics.maxSfb)
                        RefuseBlock("a section past max_sfb"_sv);
                    for (uint32_t b = k; b < k + length; ++b)
                        s.codebooks[g][b] = uint8_t(cb);
                    k += length;
                    // A section may have length zero and leaves k where it was. Past the end of
                    // the data the reader supplies zeros, so without this check the loop would
                    // never finish.
                    if (reader.Overrun())
                        RefuseBlock("a frame shorter than its section data"_sv);
                }
                // Bands above maxSfb and, below, the unused groups get codebook 0, so nothing from
                // an earlier frame is left in the table.
                for (uint32_t b = ics.maxSfb; b < 51; ++b)
                    s.codebooks[g][b] = 0;
            }
            for (uint32_t g = ics.groupCount; g < 8; ++g)
                std::memset(s.codebooks[g], 0, 51);
        }

        void ParseScalefactors(const SharedTables& t, BitReader& reader, bool intensityAllowed, ChannelStream& s)
        {
            // Three running values advance independently, each by the differences of its own
            // bands: spectral scalefactors from the global gain, noise energies from the gain less
            // 90, and intensity positions from zero.
            int32_t scalefactor = s.globalGain;
            int32_t noise = int32_t(s.globalGain) - 90;
            int32_t position = 0;
            bool firstNoise = true;
            for (uint32_t g = 0; g < s.ics.groupCount; ++g)
                for (uint32_t b = 0; b < s.ics.maxSfb; ++b)
                {
                    const uint32_t cb = s.codebooks[g][b];
                    if (cb == 0)
                        s.scalefactors[g][b] = 0;
                    else if (cb == 13)
                    {
                        if (firstNoise)
                        {
                            // The first noise band carries a plain 9-bit number with a bias of
                            // 256, giving -256 to 255; later ones are Huffman-coded differences.
                            // With a gain of 100 and a raw 260, the first energy is 10 + 4 = 14.
                            noise += int32_t(reader.ReadBits(9)) - 256;
                            firstNoise = false;
                        }
                        else
                            noise += ReadScalefactorDifference(t, reader);
                        s.scalefactors[g][b] = int16_t(noise);
                    }
                    else if (cb == 14 || cb == 15)
                    {
                        // Intensity bands are rebuilt from the first channel of a pair, so they
                        // make sense only in the second. ParseChannelElement grants this for that
                        // one alone.
                        if (!intensityAllowed)
                            RefuseBlock("intensity stereo in a channel that is not the second of a pair"_sv);
                        position += ReadScalefactorDifference(t, reader);
                        s.scalefactors[g][b] = int16_t(position);
                    }
                    else
                    {
                        scalefactor += ReadScalefactorDifference(t, reader);
                        // The running value is checked at each step, not just at the end, since
                        // every intermediate value is stored and used later.
                        if (scalefactor < 0 || scalefactor > 255)
                            RefuseBlock("a scalefactor outside 0 to 255"_sv);
                        s.scalefactors[g][b] = int16_t(scalefactor);
                    }
                }
            // One check after the loops is enough, because their length depends on the band counts
            // and not on the data read.
            if (reader.Overrun())
                RefuseBlock("a frame shorter than its scalefactors"_sv);
        }

        void ParsePulseData(BitReader& reader, ChannelStream& s)
        {
            PulseData& p = s.pulse;
            // The two bits hold one less than the count, so a frame has 1 to 4 pulses.
            p.count = uint8_t(reader.ReadBits(2) + 1);
            p.startBand = uint8_t(reader.ReadBits(6));
            for (uint32_t i = 0; i < p.count; ++i)
            {
                p.offset[i] = uint8_t(reader.ReadBits(5));
                p.amplitude[i] = uint8_t(reader.ReadBits(4));
            }
            if (s.ics.windowSequence == EightShort)
                RefuseBlock("pulses in short windows"_sv);
            // The start band is used to look up a band offset, so it must be a real band; its 6
            // bits could name up to 63.
            if (p.startBand >= s.ics.bandCount)
                RefuseBlock("pulses past the scalefactor bands"_sv);
        }

        void ParseTnsData(const Decoder& d, BitReader& reader, ChannelStream& s)
        {
            const bool isShort = s.ics.windowSequence == EightShort;
            // The highest filter order is 7 in short windows. In long ones it is 20 for object
            // type 1 and 12 for the others.
            const uint32_t limit = isShort ? 7 : (d.config.objectType == 1 ? 20 : 12);
            TnsData& tns = s.tns;
            for (uint32_t w = 0; w < s.ics.windowCount; ++w)
            {
                tns.filterCount[w] = uint8_t(reader.ReadBits(isShort ? 1 : 2));
                if (tns.filterCount[w] == 0)
                    continue;
                const uint32_t coefRes = reader.ReadBits(1);
                for (uint32_t f = 0; f < tns.filterCount[w]; ++f)
                {
                    TnsFilter& filter = tns.filters[w][f];
                    filter.coefRes = uint8_t(coefRes);
                    filter.length = uint8_t(reader.ReadBits(isShort ? 4 : 6));
                    filter.order = uint8_t(reader.ReadBits(isShort ? 3 : 5));
                    // The order is checked before the loop below uses it as a bound for writing
                    // coefficients; 5 bits could ask for 31.
                    if (filter.order > limit)
                        RefuseBlock("a TNS filter of a higher order than the object type has"_sv);
                    // A filter of order zero has no direction or coefficients in the stream, but
                    // its length has been read and still takes up a span of bands.
                    if (filter.order == 0)
                        continue;
                    filter.direction = uint8_t(reader.ReadBits(1));
                    const uint32_t compress = reader.ReadBits(1);
                    // Coefficients are 3 or 4 bits wide by resolution, less one bit when
                    // compressed, so the width is 2 to 4.
                    const uint32_t width = coefRes + 3 - compress;
                    for (uint32_t i = 0; i < filter.order; ++i)
                    {
                        const uint32_t raw = reader.ReadBits(width);
                        // Shifting up to the top and back extends the sign: 110 in 3 bits becomes
                        // -2.
                        filter.coef[i] = int8_t(int32_t(raw << (32 - width)) >> (32 - width));
                    }
                }
            }
            // The filter count is the only field cleared for unused windows, as the filters behind
            // a count of zero are not in use.
            for (uint32_t w = s.ics.windowCount; w < 8; ++w)
                tns.filterCount[w] = 0;
        }

        // The sign bit of a nonzero value of an unsigned codebook, taken straight from the cache:
        // two lookups after a refill leave at least 21 bits there, enough for a symbol's signs.
        inline void TakeSign(BitReader& r, int32_t& value) noexcept
        {
            const uint32_t present = value != 0;
            // This is -1 when the value is nonzero and the next bit is set, else 0. Exclusive-or
            // with -1 and subtracting -1 negates without a branch: 5 becomes -6 and then -5. A
            // zero value has no sign bit, so nothing is taken from the cache for it.
            const int32_t negative = -int32_t(uint32_t(r.cache >> 63) & present);
            value = (value ^ negative) - negative;
            r.cache <<= present;
            r.count -= present;
        }

        void ParseSpectralData(const SharedTables& t, BitReader& reader, const ChannelStream& s, int32_t* q)
        {
            // Bands without coded lines are skipped below, so they rely on this clearing for their
            // zeros.
            std::memset(q, 0, 1024 * sizeof(int32_t));
            const IcsInfo& ics = s.ics;
            const uint32_t* entries = t.huffman.Data();
            // Reading goes through a local copy, so the caller's reader stands still until the
            // copy is stored back, on success and before the escape refusal alike.
            BitReader r = reader;
            // The first window of the current group, moved on by each group's length at the end of
            // the loop.
            uint32_t window = 0;
            for (uint32_t g = 0; g < ics.groupCount; ++g)
            {
                for (uint32_t b = 0; b < ics.maxSfb; ++b)
                {
                    const uint32_t cb = s.codebooks[g][b];
                    // Codebook 0 marks an empty band, 13 noise and 14 and 15 intensity; none has
                    // lines in the stream. Codebook 12 was already refused in ParseSectionData.
                    if (cb == 0 || cb > 11)
                        continue;
                    const uint32_t* root = entries + t.spectrumRoot[cb - 1];
                    const uint32_t width = t.spectrumWidth[cb - 1];
                    const bool isUnsigned = tables::SpectrumParameters[(cb - 1) * 3] != 0;
                    const uint32_t lo = ics.bandOffsets[b], hi = ics.bandOffsets[b + 1];
                    for (uint32_t w = window; w < window + ics.groupLength[g]; ++w)
                    {
                        // Short windows take 128 lines each, one after another. A long block has
                        // only window 0, so its line runs over all 1024 values.
                        int32_t* line = q + 128 * w;
                        if (cb <= 4)
                        {
                            // A refill leaves more than 56 bits: two symbols of at most 16 bits
                            // with their four signs each. Every other symbol goes without one.
                            for (uint32_t k = lo, i = 0; k + 4 <= hi; k += 4, ++i)
                            {
                                if ((i & 1) == 0)
                                    r.Refill();
                                const uint32_t v = LookUpHuffmanSymbol(r, root, width);
                                // A symbol packs four values of 4 bits, each with a bias of 8:
                                // 0x8978 gives 0, 1, -1 and 0.
                                int32_t x0 = int32_t(v >> 12) - 8, x1 = int32_t((v >> 8) & 15) - 8;
                                int32_t x2 = int32_t((v >> 4) & 15) - 8, x3 = int32_t(v & 15) - 8;
                                if (isUnsigned)
                                {
                                    TakeSign(r, x0);
                                    TakeSign(r, x1);
                                    TakeSign(r, x2);
                                    TakeSign(r, x3);
                                }
                                line[k] = x0, line[k + 1] = x1, line[k + 2] = x2, line[k + 3] = x3;
                            }
                        }
                        else
                        {
                            // As above: two symbols of at most 15 bits and two signs each, an
                            // escape refilling before it reads.
                            for (uint32_t k = lo, i = 0; k + 2 <= hi; k += 2, ++i)
                            {
                                if ((i & 1) == 0)
                                    r.Refill();
                                const uint32_t v = LookUpHuffmanSymbol(r, root, width);
                                // Here two values are packed into bytes with a bias of 32, so
                                // 0x2120 gives 1 and 0.
                                int32_t x[2] = {int32_t(v >> 8) - 32, int32_t(v & 255) - 32};
                                if (isUnsigned)
                                {
                                    TakeSign(r, x[0]);
                                    TakeSign(r, x[1]);
                                }
                                // In codebook 11 a magnitude of 16 announces an escape. The
                                // escapes come after the signs of both values, which is why they
                                // wait for this separate pass.
                                if (cb == 11)
                                    for (int32_t& value : x)
                                        if (value == 16 || value == -16)
                                        {
                                            uint32_t n = 0;
                                            // The count of leading ones sets the size of the
                                            // number: after 10, n is 1 and 5 more bits follow, so
                                            // 00011 gives 32 + 3 = 35. The limit of 8 ones keeps
                                            // magnitudes at 8191 or less.
                                            while (r.ReadBits(1) != 0)
                                                if (++n > 8)
                                                {
                                                    reader = r;
                                                    RefuseBlock("an escape of more than 13 bits"_sv);
                                                }
                                            const int32_t magnitude = int32_t((1u << (n + 4)) + r.ReadBits(n + 4));
                                            value = value < 0 ? -magnitude : magnitude;
                                        }
                                line[k] = x[0], line[k + 1] = x[1];
                            }
                        }
                    }
                }
                window += ics.groupLength[g];
            }
            reader = r;
            // Overrun is tested once here, since the loops above are bounded by the band layout
            // and the prefix limit even when the data has run out.
            if (reader.Overrun())
                RefuseBlock("a frame shorter than its spectral data"_sv);
        }

        uint32_t TypeCounter(int32_t type) noexcept { return type == ElementSce ? 0 : type == ElementCpe ? 1 : 2; }

        // The layout's element of the type that comes order-th among those of its type, or -1.
        int32_t LayoutIndexInOrder(const ChannelLayout& layout, int32_t type, uint32_t order) noexcept
        {
            // The order is counted down only on elements of the right type, because the type
            // comparison comes first. With order 1, the first match is passed over and the second
            // returned.
            for (uint32_t i = 0; i < layout.elementCount; ++i)
                if (layout.elements[i].type == type && order-- == 0)
                    return int32_t(i);
            return -1;
        }
    }

    // Reads the window layout that the other parsers depend on: groups, band offsets and maxSfb.
    // On return maxSfb is at most bandCount, so reading bandOffsets[b + 1] for any band below
    // maxSfb stays within the table.
    void ParseIcsInfo(Decoder& d, BitReader& reader, bool readSecondLtp, IcsInfo& ics)
    {
        const uint32_t row = TableRow(d.samplingIndex);
        if (reader.ReadBit())
            RefuseBlock("ics_reserved_bit is set"_sv);
        ics.windowSequence = uint8_t(reader.ReadBits(2));
        ics.windowShape = uint8_t(reader.ReadBits(1));
        // The record is reused from frame to frame, and short windows carry no prediction data, so
        // old flags have to be cleared here.
        ics.predictorDataPresent = 0;
        ics.predictorResetGroup = 0;
        ics.ltp[0].present = 0;
        ics.ltp[1].present = 0;
        std::memset(ics.predictionUsed, 0, sizeof ics.predictionUsed);
        if (ics.windowSequence == EightShort)
        {
            ics.maxSfb = uint8_t(reader.ReadBits(4));
            const uint32_t grouping = reader.ReadBits(7);
            ics.windowCount = 8;
            ics.groupCount = 1;
            ics.groupLength[0] = 1;
            // Each grouping bit, from the highest down, tells whether a window joins the group
            // before it. The bits 1100101 give groups of 3, 1, 2 and 2 windows. The lengths add up
            // to 8 in any case.
            for (uint32_t w = 1; w < 8; ++w)
            {
                if ((grouping >> (7 - w)) & 1)
                    ++ics.groupLength[ics.groupCount - 1];
                else
                    ics.groupLength[ics.groupCount++] = 1;
            }
            ics.bandOffsets = tables::SwbOffsetShort[row];
            ics.bandCount = tables::SwbCountShort[row];
            ics.tnsMaxBands = tables::TnsMaxBands[row * 2 + 1];
        }
        else
        {
            ics.maxSfb = uint8_t(reader.ReadBits(6));
            ics.windowCount = 1;
            ics.groupCount = 1;
            ics.groupLength[0] = 1;
            ics.bandOffsets = tables::SwbOffsetLong[row];
            ics.bandCount = tables::SwbCountLong[row];
            ics.tnsMaxBands = tables::TnsMaxBands[row * 2];
            ics.predictorDataPresent = uint8_t(reader.ReadBits(1));
            if (ics.predictorDataPresent)
            {
                // The same check as at the end, made early because the prediction flags that
                // follow are counted by maxSfb.
                if (ics.maxSfb > ics.bandCount)
                    RefuseBlock("max_sfb is past the scalefactor bands"_sv);
                const int32_t type = d.config.objectType;
                if (type == 1)
                {
                    if (reader.ReadBit())
                    {
                        ics.predictorResetGroup = uint8_t(reader.ReadBits(5));
                        if (ics.predictorResetGroup == 0 || ics.predictorResetGroup == 31)
                            RefuseBlock("a predictor_reset_group_number that is reserved"_sv);
                    }
                    // Flags exist only for bands that prediction can reach at this sampling rate;
                    // bands above the limit keep the 0 set earlier.
                    const uint32_t limit = tables::PredSfbMax[row];
                    const uint32_t bands = ics.maxSfb < limit ? ics.maxSfb : limit;
                    for (uint32_t b = 0; b < bands; ++b)
                        ics.predictionUsed[b] = uint8_t(reader.ReadBits(1));
                }
                else if (type == 4)
                {
                    if (reader.ReadBit())
                        ParseLtpData(reader, ics.maxSfb, ics.ltp[0]);
                    // The second set belongs to the other channel of a pair with a common window,
                    // so no bit is read for it in any other case.
                    if (readSecondLtp && reader.ReadBit())
                        ParseLtpData(reader, ics.maxSfb, ics.ltp[1]);
                }
                else
                    RefuseBlock("predictor_data_present in an object type without prediction"_sv);
            }
        }
        if (ics.maxSfb > ics.bandCount)
            RefuseBlock("max_sfb is past the scalefactor bands"_sv);
    }

    // Reads one channel's data and leaves its dequantized spectrum in the stream record. With a
    // common window, the caller must have filled in s.ics and s.ltp already, as only the gain
    // precedes the section data then.
    void ParseChannelStream(Decoder& d, BitReader& reader, bool commonWindow, bool intensityAllowed, ChannelStream& s)
    {
        const SharedTables& t = *d.tables;
        s.globalGain = uint8_t(reader.ReadBits(8));
        if (!commonWindow)
        {
            ParseIcsInfo(d, reader, false, s.ics);
            s.ltp = s.ics.ltp[0];
        }
        ParseSectionData(reader, s);
        ParseScalefactors(t, reader, intensityAllowed, s);
        s.pulse.present = uint8_t(reader.ReadBits(1));
        if (s.pulse.present)
            ParsePulseData(reader, s);
        s.tns.present = uint8_t(reader.ReadBits(1));
        if (s.tns.present)
            ParseTnsData(d, reader, s);
        if (reader.ReadBit())
            RefuseBlock("gain_control_data_present in an object type without gain control"_sv);
        // The quantized lines live in a buffer shared by all channels, so they are dequantized at
        // once, before the next channel overwrites them.
        ParseSpectralData(t, reader, s, d.quantized);
        DequantizeSpectrum(t, s, d.quantized);
    }

    void ParseChannelElement(Decoder& d, BitReader& reader, ElementState& e)
    {
        e.commonWindow = 0;
        e.msMaskPresent = 0;
        // Flags from the last frame are cleared, since only the bands and groups of a common
        // window are written below.
        std::memset(e.msUsed, 0, sizeof e.msUsed);
        const LayoutElement& le = d.layout.elements[e.layoutIndex];
        ChannelStream& first = *d.streams[uint64_t(le.firstChannel)];
        if (e.type != ElementCpe)
        {
            ParseChannelStream(d, reader, false, false, first);
            SubstituteNoise(d, first, nullptr, nullptr);
            return;
        }
        ChannelStream& second = *d.streams[uint64_t(le.firstChannel) + 1];
        e.commonWindow = uint8_t(reader.ReadBits(1));
        if (e.commonWindow)
        {
            ParseIcsInfo(d, reader, true, first.ics);
            // Both channels share the window info, while each gets its own long-term prediction
            // data: set 0 for the first and set 1 for the second.
            second.ics = first.ics;
            first.ltp = first.ics.ltp[0];
            second.ltp = first.ics.ltp[1];
            e.msMaskPresent = uint8_t(reader.ReadBits(2));
            if (e.msMaskPresent == 3)
                RefuseBlock("ms_mask_present is reserved"_sv);
            // A mask value of 0 leaves every band off, 1 reads a flag for each band, and 2 turns
            // them all on without reading any.
            for (uint32_t g = 0; g < first.ics.groupCount; ++g)
                for (uint32_t b = 0; b < first.ics.maxSfb; ++b)
                    e.msUsed[g][b] = e.msMaskPresent == 1 ? uint8_t(reader.ReadBits(1)) : uint8_t(e.msMaskPresent == 2);
        }
        ParseChannelStream(d, reader, e.commonWindow, false, first);
        ParseChannelStream(d, reader, e.commonWindow, true, second);
        // Noise is filled in after both channels are parsed. The second call is given the first
        // channel only under a common window, as their bands do not line up otherwise.
        SubstituteNoise(d, first, nullptr, &e);
        SubstituteNoise(d, second, e.commonWindow ? &first : nullptr, &e);
    }

    void ParseCouplingElement(Decoder& d, BitReader& reader, uint32_t tag)
    {
        if (d.couplingSeen[tag])
            RefuseBlock("a coupling channel twice in a frame"_sv);
        // A coupling channel is created when its tag first appears and kept from then on, because
        // its overlap and predictors have to last from frame to frame. It is reset before the
        // decoder takes ownership.
        if (!d.coupling[tag])
        {
            core::Ptr<CouplingState> fresh = core::MakePtr<CouplingState>();
            ResetChannelState(d, fresh->state);
            d.coupling[tag] = static_cast<core::Ptr<CouplingState>&&>(fresh);
        }
        CouplingState& c = *d.coupling[tag];
        const bool independent = reader.ReadBit();
        // The field holds one less than the number of targets, so there are 1 to 8 of them and,
        // with at most two lists each, up to 16 gain lists.
        c.targetCount = reader.ReadBits(3) + 1;
        c.gainListCount = 0;
        for (uint32_t i = 0; i < c.targetCount; ++i)
        {
            CouplingTarget& target = c.targets[i];
            target.isCpe = uint8_t(reader.ReadBits(1));
            target.tag = uint8_t(reader.ReadBits(4));
            target.ccL = target.ccR = 0;
            if (target.isCpe)
            {
                target.ccL = uint8_t(reader.ReadBits(1));
                target.ccR = uint8_t(reader.ReadBits(1));
            }
            // Each target takes the next gain list; a pair with both flags set takes two, one for
            // each channel. Such a pair followed by a single channel uses lists 0 and 1, then list
            // 2.
            target.list[0] = c.gainListCount++;
            target.list[1] = target.list[0];
            if (target.isCpe && target.ccL && target.ccR)
                target.list[1] = c.gainListCount++;
        }
        const uint32_t domain = reader.ReadBits(1);
        // Independent coupling always happens in the time domain, as point 2, but the domain bit
        // is still read to keep the position in the stream.
        c.couplingPoint = uint8_t(independent ? 2 : domain);
        const bool signMode = reader.ReadBit();
        // Two bits choose a gain step of 1/8, 1/4, 1/2 or 1 in powers of two.
        const float step = float(1u << reader.ReadBits(2)) / 8.0f;
        ParseChannelStream(d, reader, false, false, c.stream);
        const SharedTables& t = *d.tables;
        const IcsInfo& ics = c.stream.ics;
        // The first list is not transmitted and has unity gain, so reading starts at list 1.
        for (uint32_t g = 0; g < 8; ++g)
            for (uint32_t b = 0; b < 51; ++b)
                c.gains[0][g][b] = 1.0f;
        for (uint32_t list = 1; list < c.gainListCount; ++list)
        {
            // An independent channel has one gain for the whole list and no flag bit to say so.
            const bool common = independent ? true : reader.ReadBit();
            if (common)
            {
                const int32_t g = ReadScalefactorDifference(t, reader);
                // A positive symbol lowers the gain: with a step of 1/4, a difference of 4 gives a
                // gain of 0.5.
                const float gain = std::exp2(-float(g) * step);
                for (uint32_t gr = 0; gr < 8; ++gr)
                    for (uint32_t b = 0; b < 51; ++b)
                        c.gains[list][gr][b] = gain;
                continue;
            }
            // The sum runs on through all groups of a list, because each gain is coded as a
            // difference from the last coded one.
            int32_t a = 0;
            for (uint32_t g = 0; g < ics.groupCount; ++g)
                for (uint32_t b = 0; b < ics.maxSfb; ++b)
                {
                    if (c.stream.codebooks[g][b] == 0)
                        continue;
                    a += ReadScalefactorDifference(t, reader);
                    float gain;
                    if (signMode)
                    {
                        // In sign mode the lowest bit of the sum is the sign and the rest the
                        // size: 5 means size 2 and negative, so a step of 1/2 gives -0.5.
                        gain = std::exp2(-float(a >> 1) * step);
                        if (a & 1)
                            gain = -gain;
                    }
                    else
                        gain = std::exp2(-float(a) * step);
                    c.gains[list][g][b] = gain;
                }
        }
        SubstituteNoise(d, c.stream, nullptr, nullptr);
        // Only tags marked here are reconstructed and mixed in this frame; a coupling channel that
        // is merely left over from earlier ones is not.
        d.couplingSeen[tag] = 1;
    }

    // Reads past the dynamic range data and returns its size in bytes for ParseFillElement to
    // subtract.
    uint32_t SkipDynamicRangeInfo(BitReader& reader) noexcept
    {
        const uint64_t start = reader.BitsConsumed();
        uint32_t bands = 1;
        if (reader.ReadBit())
            reader.ReadBits(8);
        if (reader.ReadBit())
        {
            // Groups of seven channel mask bits, each followed by a continuation bit; zeros
            // past the end stop it.
            do
                reader.ReadBits(7);
            while (reader.ReadBit() && !reader.Overrun());
        }
        if (reader.ReadBit())
        {
            // The band count grows by up to 15 and each band then has a border byte here. Without
            // this part a single band remains, so one gain byte still follows at the end.
            bands += reader.ReadBits(4);
            reader.ReadBits(4);
            for (uint32_t i = 0; i < bands; ++i)
                reader.ReadBits(8);
        }
        if (reader.ReadBit())
            reader.ReadBits(8);
        for (uint32_t i = 0; i < bands; ++i)
            reader.ReadBits(8);
        // The 4 type bits read by the caller belong to the same bytes, hence the 4: with no
        // optional part, 12 bits are read here and the result is 2.
        return uint32_t((reader.BitsConsumed() - start + 4) / 8);
    }

    void SkipDataStreamElement(BitReader& reader) noexcept
    {
        reader.ReadBits(4);
        const bool align = reader.ReadBit();
        uint32_t count = reader.ReadBits(8);
        // A count of 255 is extended by a second byte, up to 510 bytes. Alignment comes after the
        // count, just before the data.
        if (count == 255)
            count += reader.ReadBits(8);
        if (align)
            reader.ByteAlign();
        reader.SkipBits(uint64_t(count) * 8);
    }

    void ParseFillElement(Decoder& d, BitReader& reader, ElementState* last)
    {
        uint32_t count = reader.ReadBits(4);
        // A count of 15 is extended by a byte less one, so the payload may be up to 269 bytes
        // long.
        if (count == 15)
            count += reader.ReadBits(8) - 1;
        // The end is fixed before any payload is read, so the reader lands there whatever the
        // payload parsers consume.
        const uint64_t end = reader.BitsConsumed() + uint64_t(count) * 8;
        while (count > 0)
        {
            const uint32_t type = reader.ReadBits(4);
            if (type == 13 || type == 14)
            {
                // A payload counts only directly for a channel element that can have one, once per
                // element, while SBR is not ruled out, and when it lies wholly inside the block.
                const bool eligible = SbrDecoding && last != nullptr && !last->sbrPayloadSeen &&
                                      d.config.sbrSignalling != 1 && (!d.sbrDecided || d.sbrPresent) &&
                                      end <= reader.size * 8;
                if (eligible)
                {
                    // The payload's reader position is left to the fill element's end below.
                    last->sbrPayloadSeen = 1;
                    // The size leaves out the 4 type bits already read, and count has shrunk by
                    // any dynamic range data before it. A payload that fails to parse does not
                    // refuse the block: RunSbrElement then only resamples the channel.
                    last->sbrPayloadParsed = ReadSbrExtension(reader, count * 8 - 4, type == 14, last->type == ElementCpe,
                                                              2 * uint32_t(d.config.samplingFrequency),
                                                              d.sbrElements[last->layoutIndex], last->sbrFrame);
                }
                break;
            }
            if (type == 11)
            {
                const uint32_t length = SkipDynamicRangeInfo(reader);
                // Checked before the subtraction, as count is unsigned and would wrap around to a
                // huge value.
                if (length > count)
                    RefuseBlock("a dynamic_range_info longer than its fill element"_sv);
                count -= length;
                continue;
            }
            break;
        }
        reader.SeekToBit(end);
    }

    void ParseRawDataBlock(Decoder& d, BitReader& reader)
    {
        d.elementCount = 0;
        std::memset(d.elementSeen, 0, sizeof d.elementSeen);
        std::memset(d.couplingSeen, 0, sizeof d.couplingSeen);
        uint32_t counters[3] = {};
        // The channel element to which a following fill element belongs. It is null after
        // low-frequency and coupling elements, so that an SBR payload there is not credited to an
        // earlier channel.
        ElementState* last = nullptr;
        const uint64_t limit = reader.size * 8;
        for (;;)
        {
            const uint32_t id = reader.ReadBits(3);
            switch (id)
            {
            case ElementSce:
            case ElementCpe:
            case ElementLfe:
            {
                if (!d.layoutKnown)
                    RefuseBlock("channels before a program configuration"_sv);
                const uint32_t tag = reader.ReadBits(4);
                const int32_t type = int32_t(id);
                int32_t index = -1;
                // With a program configuration, elements are found by type and tag and may come in
                // any order. Otherwise the tag is ignored and the n-th element of a type takes the
                // n-th place of that type.
                if (d.layout.fromProgramConfig)
                {
                    for (uint32_t i = 0; i < d.layout.elementCount; ++i)
                        if (d.layout.elements[i].type == type && d.layout.elements[i].tag == tag)
                        {
                            index = int32_t(i);
                            break;
                        }
                    if (index < 0)
                        RefuseBlock("an element that the program configuration does not have"_sv);
                    if (d.elementSeen[index])
                        RefuseBlock("an element twice in a frame"_sv);
                }
                else
                {
                    const uint32_t order = counters[TypeCounter(type)]++;
                    index = LayoutIndexInOrder(d.layout, type, order);
                    // A mono configuration over a channel pair or a stereo one over a single channel
                    // element plays as the blocks say, decided by the first element of the blocks
                    // before one decodes; a second element that the new layout lacks still refuses
                    // the block.
                    ChannelLayout adopted;
                    // Swapping the layout is allowed only for the very first element, before any
                    // block has decoded, and not when a program configuration has set the
                    // channels.
                    if (index < 0 && !d.blockDecoded && d.elementCount == 0 && !d.config.programConfigPresent &&
                        BuildFrameLayout(d.config.channelConfiguration, type, adopted))
                    {
                        ApplyChannelLayout(d, adopted);
                        index = LayoutIndexInOrder(d.layout, type, order);
                    }
                    if (index < 0)
                        RefuseBlock("an element that the channel configuration does not have"_sv);
                }
                // No layout element is used twice in a block, so this count cannot pass the
                // layout's. The type and index are set before the call below, which reads them.
                ElementState& e = d.elements[d.elementCount++];
                e.type = type;
                e.tag = uint8_t(tag);
                e.layoutIndex = index;
                e.sbrPayloadSeen = 0;
                e.sbrPayloadParsed = 0;
                ParseChannelElement(d, reader, e);
                d.elementSeen[index] = 1;
                last = type == ElementLfe ? nullptr : &e;
                break;
            }
            case ElementCce:
            {
                if (!d.layoutKnown)
                    RefuseBlock("channels before a program configuration"_sv);
                ParseCouplingElement(d, reader, reader.ReadBits(4));
                last = nullptr;
                break;
            }
            case 4:
                SkipDataStreamElement(reader);
                break;
            case 5:
            {
                ProgramConfig config;
                // The configuration is parsed in any case to move the reader past it. It takes
                // effect only when the channels are still unknown, so later copies in the stream
                // change nothing.
                ParseProgramConfig(reader, config);
                if (!d.layoutKnown && !d.config.programConfigPresent && d.config.channelConfiguration == 0 &&
                    !reader.Overrun())
                {
                    ChannelLayout layout;
                    if (!BuildChannelLayout(0, &config, layout))
                        RefuseBlock("a program configuration without channels"_sv);
                    ApplyChannelLayout(d, layout);
                    d.config.programConfig = config;
                    d.config.programConfigPresent = 1;
                }
                break;
            }
            case 6:
                ParseFillElement(d, reader, last);
                break;
            default:
                if (!d.layoutKnown)
                    RefuseBlock("a frame before a program configuration"_sv);
                // The output takes samples from every channel of the layout, so one missing
                // element would let an earlier frame's samples through.
                for (uint32_t i = 0; i < d.layout.elementCount; ++i)
                    if (!d.elementSeen[i])
                        RefuseBlock("a frame without all the channels of the configuration"_sv);
                return;
            }
            // Checked after each element, so a block that runs out is refused before the zeros
            // beyond its end are read as further elements.
            if (reader.BitsConsumed() > limit)
                RefuseBlock("a frame shorter than its syntax"_sv);
        }
    }
}
