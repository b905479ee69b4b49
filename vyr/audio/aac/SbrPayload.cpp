/*
 * Parses the spectral band replication payload of a channel or channel pair into an SbrFrame and
 * carries accepted headers over into the element's lasting state. ReadSbrExtension drives the
 * parse: optional CRC, optional header with its frequency tables, then grid, delta directions,
 * filter modes, envelopes, noise floors and sinusoids, in the order of the bitstream. The grid
 * must come first because it sets the counts and resolutions that the later readers loop over.
 * ReadSbrExtension leaves the element untouched, and CommitSbrFrame applies the header once the
 * caller accepts the frame. Envelope and noise values stay differences here, to be summed later by
 * DecodeSbrEnvelopes.
 */
#include "vyr/audio/aac/Sbr.h"
#include "vyr/audio/aac/SbrData.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace vyr::audio::aac
{
    namespace
    {
        // The first half of each name tells of the leading border and the second of the trailing
        // one. Fixed borders lie at 0 and 16; variable ones are up to 3 units later.
        enum FrameClass : int32_t
        {
            FixFix = 0,
            FixVar = 1,
            VarFix = 2,
            VarVar = 3,
        };

        // Indices into SbrHuffmanCodes.
        enum Code : int
        {
            TimeEnvelope15 = 0,
            FrequencyEnvelope15 = 1,
            TimeBalance15 = 2,
            FrequencyBalance15 = 3,
            TimeEnvelope30 = 4,
            FrequencyEnvelope30 = 5,
            TimeBalance30 = 6,
            FrequencyBalance30 = 7,
            // Noise floors have codes of their own just for time differences; frequency
            // differences borrow the 3 dB envelope codes.
            TimeNoise = 8,
            TimeNoiseBalance = 9,
        };

        // The difference that the next code word of code stands for.
        int32_t ReadDifference(BitReader& reader, const SbrStaticTables& tables, int code)
        {
            const HuffmanTable& table = tables.codes[code];
            const uint16_t symbol = ReadHuffmanSymbol(reader, tables.huffman.Data() + table.rootOffset, table.rootWidth);
            // Symbols start at 0, so subtracting lav restores the sign: with a lav of 12, symbol
            // 10 means -2.
            return int32_t(symbol) - SbrHuffmanCodes[code].lav;
        }

        // Bits of a pointer into n + 1 envelopes: ceil(log2(n + 2)).
        uint32_t PointerBits(int32_t relativeBorders)
        {
            uint32_t bits = 0;
            // No relative border gives 1 bit, one gives 2 and three give 3. The spare codes this
            // allows are caught by the pointer check in ReadSbrGrid.
            while ((1 << bits) < relativeBorders + 2)
                ++bits;
            return bits;
        }

        // Runs the CRC of the payload's bits from the reader's position to
        // end without consuming them.
        uint32_t PayloadCrc(const BitReader& reader, uint64_t end)
        {
            BitReader copy = reader;
            // The end must not lie before the reader's position, or the unsigned difference wraps.
            // ReadSbrExtension ensures this by asking for at least 10 bits.
            uint64_t left = end - copy.BitsConsumed();
            uint32_t crc = 0;
            while (left > 0)
            {
                const uint32_t n = left < 32 ? uint32_t(left) : 32;
                const uint32_t bits = copy.ReadBits(n);
                // Bits enter from the highest down, in stream order, also when the last chunk is
                // shorter than 32.
                for (uint32_t i = n; i-- > 0;)
                {
                    // A 10 bit register: its top bit is compared with the incoming one before the
                    // shift drops it, and a difference applies the polynomial.
                    const uint32_t feedback = ((bits >> i) & 1) ^ ((crc >> 9) & 1);
                    crc = (crc << 1) & 1023;
                    if (feedback != 0)
                        crc ^= 0x233;
                }
                left -= n;
            }
            return crc;
        }

        // Compares the fields whose change also restarts the channels. limiterBands is left out
        // because ReadSbrExtension treats it separately: new tables, but no restart.
        bool TablesChange(const SbrHeader& a, const SbrHeader& b)
        {
            return a.startFreq != b.startFreq || a.stopFreq != b.stopFreq || a.xoverBand != b.xoverBand ||
                   a.freqScale != b.freqScale || a.alterScale != b.alterScale || a.noiseBands != b.noiseBands;
        }

        void ReadInverseFiltering(BitReader& reader, const SbrFrequencyTables& tables, SbrChannelFrame& channel)
        {
            for (int32_t i = 0; i < tables.noiseCount; ++i)
                channel.invfMode[i] = uint8_t(reader.ReadBits(2));
        }
    }

    void BuildSbrStaticTables(SbrStaticTables& tables)
    {
        tables.huffman = core::Array<uint32_t>();
        try
        {
            for (int i = 0; i < 10; ++i)
            {
                const SbrHuffmanCode& code = SbrHuffmanCodes[i];
                // Symbols are simply their own indices. The buffer allows for a lav of up to 60,
                // which makes 2 * 60 + 1 entries.
                uint16_t symbols[121];
                for (uint32_t s = 0; s < code.count; ++s)
                    symbols[s] = uint16_t(s);
                // The ten codes share one array, and each table remembers its root's offset in it.
                tables.codes[i] = BuildHuffmanTable(code.words, code.lengths, symbols, code.count, tables.huffman);
            }
        }
        catch (...)
        {
            // Out of memory: nothing built stays, and the next call starts again.
            tables.huffman = core::Array<uint32_t>();
            throw;
        }

        const double pi = std::numbers::pi;
        for (int k = 0; k < 32; ++k)
            for (int n = 0; n < 64; ++n)
            {
                const double angle = pi * (k + 0.5) * (2 * n - 0.5) / 64;
                // The matrices hold the window-independent part of the filter banks, with the
                // scale already included: 2 for analysis and 1/64 for synthesis.
                tables.analysisCos[k][n] = float(2 * std::cos(angle));
                tables.analysisSin[k][n] = float(2 * std::sin(angle));
            }
        for (int n = 0; n < 128; ++n)
            for (int k = 0; k < 64; ++k)
            {
                const double angle = pi * (2 * n - 255) * (k + 0.5) / 128;
                tables.synthesisCos[n][k] = float(std::cos(angle) / 64);
                tables.synthesisSin[n][k] = float(std::sin(angle) / 64);
            }
    }

    const SbrStaticTables& GetSbrStaticTables()
    {
        // Static storage rather than the stack: the tables take 80 KB.
        static SbrStaticTables tables;
        // Initialising a local static runs once, even with several threads calling. If the build
        // throws, the flag counts as not initialised and the next call tries again.
        static const bool built = (BuildSbrStaticTables(tables), true);
        (void)built;
        return tables;
    }

    // Reads where envelopes and noise floors begin and end, in units of two QMF slots, so that a
    // nominal frame runs from 0 to 16. A false result means an impossible grid; the channel may
    // then be partly filled and must not be used.
    bool ReadSbrGrid(BitReader& reader, const SbrHeader& header, SbrChannelFrame& channel)
    {
        const int32_t frameClass = int32_t(reader.ReadBits(2));
        channel.frameClass = frameClass;
        // Five envelopes at most have six borders, and the count is checked before an index could
        // go beyond them.
        int32_t borders[6] = {};
        int32_t count = 0;
        int32_t pointer = 0;
        int32_t transient = -1;
        switch (frameClass)
        {
        case FixFix:
        {
            // The two bits give 1, 2, 4 or 8 envelopes, of which 8 is refused.
            count = 1 << reader.ReadBits(2);
            if (count > 4)
                return false;
            const uint8_t resolution = uint8_t(reader.ReadBits(1));
            for (int32_t i = 0; i < count; ++i)
            {
                channel.freqRes[i] = resolution;
                // Equal parts of the frame: four envelopes start at 0, 4, 8 and 12.
                borders[i] = i * 16 / count;
            }
            borders[count] = 16;
            break;
        }
        case FixVar:
        {
            const int32_t trailing = 16 + int32_t(reader.ReadBits(2));
            const int32_t relative = int32_t(reader.ReadBits(2));
            count = relative + 1;
            borders[0] = 0;
            borders[count] = trailing;
            for (int32_t i = 0; i < relative; ++i)
                borders[count - 1 - i] = borders[count - i] - (2 * int32_t(reader.ReadBits(2)) + 2);
            pointer = int32_t(reader.ReadBits(PointerBits(relative)));
            // In this class the resolutions arrive from the last envelope to the first, unlike in
            // the two classes below.
            for (int32_t i = count; i-- > 0;)
                channel.freqRes[i] = uint8_t(reader.ReadBits(1));
            // The pointer counts from the end: 1 is the frame's end, 2 the last envelope. 0 means
            // no transient.
            transient = pointer == 0 ? -1 : count + 1 - pointer;
            break;
        }
        case VarFix:
        {
            borders[0] = int32_t(reader.ReadBits(2));
            const int32_t relative = int32_t(reader.ReadBits(2));
            count = relative + 1;
            for (int32_t i = 0; i < relative; ++i)
                borders[i + 1] = borders[i] + (2 * int32_t(reader.ReadBits(2)) + 2);
            borders[count] = 16;
            pointer = int32_t(reader.ReadBits(PointerBits(relative)));
            for (int32_t i = 0; i < count; ++i)
                channel.freqRes[i] = uint8_t(reader.ReadBits(1));
            // Here the pointer counts from the front, and both 0 and 1 mean no transient; 2 is
            // envelope 1.
            transient = pointer > 1 ? pointer - 1 : -1;
            break;
        }
        default:
        {
            const int32_t leading = int32_t(reader.ReadBits(2));
            const int32_t trailing = 16 + int32_t(reader.ReadBits(2));
            const int32_t forward = int32_t(reader.ReadBits(2));
            const int32_t backward = int32_t(reader.ReadBits(2));
            // Up to 3 borders from either side would make 7 envelopes, more than the arrays hold.
            count = forward + backward + 1;
            if (count > 5)
                return false;
            borders[0] = leading;
            for (int32_t i = 0; i < forward; ++i)
                borders[i + 1] = borders[i] + (2 * int32_t(reader.ReadBits(2)) + 2);
            borders[count] = trailing;
            // Fills the borders from the end down to forward + 1, just where the forward loop
            // stopped, so the two do not overwrite one another.
            for (int32_t i = 0; i < backward; ++i)
                borders[count - 1 - i] = borders[count - i] - (2 * int32_t(reader.ReadBits(2)) + 2);
            pointer = int32_t(reader.ReadBits(PointerBits(forward + backward)));
            for (int32_t i = 0; i < count; ++i)
                channel.freqRes[i] = uint8_t(reader.ReadBits(1));
            transient = pointer == 0 ? -1 : count + 1 - pointer;
            break;
        }
        }

        // The pointer's bit width allows values past the count: one relative border makes 2
        // envelopes, but 2 bits reach 3.
        if (pointer > count)
            return false;
        // Steps back from the end can pass the leading border or go below 0. Borders must rise
        // strictly, since they are narrowed to bytes next and envelope lengths later serve as
        // divisors.
        for (int32_t i = 0; i < count; ++i)
            if (borders[i] < 0 || borders[i] >= borders[i + 1])
                return false;
        channel.envelopeCount = count;
        for (int32_t i = 0; i <= count; ++i)
            channel.envelopeBorders[i] = uint8_t(borders[i]);
        channel.transientEnvelope = transient;
        // A single envelope in a fixed frame uses the fine resolution whatever the header says.
        // The envelope reader and the dequantizer therefore look at the channel's value, not at
        // the header's.
        channel.ampRes = frameClass == FixFix && count == 1 ? 0 : header.ampRes;

        channel.noiseFloorCount = count == 1 ? 1 : 2;
        channel.noiseBorders[0] = uint8_t(borders[0]);
        channel.noiseBorders[channel.noiseFloorCount] = uint8_t(borders[count]);
        if (count > 1)
        {
            // The envelope border at which the second noise floor begins. With a transient pointer
            // of 2 or more it is the start of the transient envelope; a fixed frame is halved, so
            // 4 envelopes split at border 2.
            int32_t middle;
            if (frameClass == FixFix)
                middle = count / 2;
            else if (frameClass == VarFix)
                middle = pointer == 0 ? 1 : pointer == 1 ? count - 1 : pointer - 1;
            else
                middle = pointer <= 1 ? count - 1 : count + 1 - pointer;
            if (middle <= 0 || middle >= count)
                return false;
            channel.noiseBorders[1] = uint8_t(borders[middle]);
        }
        return true;
    }

    // One bit per envelope, then one per noise floor: 1 for differences in time, 0 for differences
    // across bands. Needs the counts that ReadSbrGrid has set.
    void ReadSbrDeltaDirections(BitReader& reader, SbrChannelFrame& channel)
    {
        for (int32_t i = 0; i < channel.envelopeCount; ++i)
            channel.envelopeTimeDelta[i] = uint8_t(reader.ReadBits(1));
        for (int32_t i = 0; i < channel.noiseFloorCount; ++i)
            channel.noiseTimeDelta[i] = uint8_t(reader.ReadBits(1));
    }

    void ReadSbrEnvelope(BitReader& reader, const SbrFrequencyTables& tables, bool balance, SbrChannelFrame& channel)
    {
        const SbrStaticTables& statics = GetSbrStaticTables();
        // Balance values are sent in double steps, so their differences and start values are
        // scaled here and need one start bit less.
        const int32_t delta = balance ? 2 : 1;
        const bool coarse = channel.ampRes != 0;
        const int timeCode = coarse ? (balance ? TimeBalance30 : TimeEnvelope30) : (balance ? TimeBalance15 : TimeEnvelope15);
        const int frequencyCode =
            coarse ? (balance ? FrequencyBalance30 : FrequencyEnvelope30) : (balance ? FrequencyBalance15 : FrequencyEnvelope15);
        const uint32_t startBits = (coarse ? 6 : 7) - (balance ? 1 : 0);
        for (int32_t i = 0; i < channel.envelopeCount; ++i)
        {
            const int32_t n = channel.freqRes[i] != 0 ? tables.highCount : tables.lowCount;
            int16_t* values = channel.envelope[i];
            // In the time direction even the first band is a difference, so there is no start
            // value to read.
            if (channel.envelopeTimeDelta[i] != 0)
                for (int32_t k = 0; k < n; ++k)
                    values[k] = int16_t(delta * ReadDifference(reader, statics, timeCode));
            else
            {
                // The start value is absolute and takes 7 bits at the fine resolution or 6 at the
                // coarse one, since coarse steps cover the same range with fewer values.
                values[0] = int16_t(delta * int32_t(reader.ReadBits(startBits)));
                for (int32_t k = 1; k < n; ++k)
                    values[k] = int16_t(delta * ReadDifference(reader, statics, frequencyCode));
            }
        }
    }

    void ReadSbrNoiseFloor(BitReader& reader, const SbrFrequencyTables& tables, bool balance, SbrChannelFrame& channel)
    {
        const SbrStaticTables& statics = GetSbrStaticTables();
        const int32_t delta = balance ? 2 : 1;
        for (int32_t j = 0; j < channel.noiseFloorCount; ++j)
        {
            int16_t* values = channel.noise[j];
            if (channel.noiseTimeDelta[j] != 0)
                for (int32_t k = 0; k < tables.noiseCount; ++k)
                    values[k] = int16_t(delta * ReadDifference(reader, statics, balance ? TimeNoiseBalance : TimeNoise));
            else
            {
                // Follows the pattern of the envelopes but with a 5 bit start value at either
                // amplitude resolution.
                values[0] = int16_t(delta * int32_t(reader.ReadBits(5)));
                for (int32_t k = 1; k < tables.noiseCount; ++k)
                    values[k] =
                        int16_t(delta * ReadDifference(reader, statics, balance ? FrequencyBalance30 : FrequencyEnvelope30));
            }
        }
    }

    void ReadSbrSinusoids(BitReader& reader, const SbrFrequencyTables& tables, SbrChannelFrame& channel)
    {
        // Cleared first, so that a flag of 0 leaves no sinusoids from an earlier frame.
        std::memset(channel.addHarmonic, 0, sizeof channel.addHarmonic);
        channel.addHarmonicFlag = uint8_t(reader.ReadBits(1));
        if (channel.addHarmonicFlag != 0)
            for (int32_t k = 0; k < tables.highCount; ++k)
                channel.addHarmonic[k] = uint8_t(reader.ReadBits(1));
    }

    void SkipSbrExtendedData(BitReader& reader)
    {
        if (!reader.ReadBit())
            return;
        uint32_t count = reader.ReadBits(4);
        // 15 announces a further byte: 15 followed by 20 makes 35 bytes to skip.
        if (count == 15)
            count += reader.ReadBits(8);
        // Parametric stereo travels here; it is not decoded, so the stream
        // plays as its mono SBR channel.
        reader.SkipBits(uint64_t(count) * 8);
    }

    // A false result rejects the payload. True with valid still 0 means that no header has arrived
    // yet, so there was nothing that could be parsed. The element is read for the header and
    // tables in force but not changed.
    bool ReadSbrExtension(BitReader& reader, uint32_t payloadBits, bool withCrc, bool channelPair,
                          uint32_t outputRate, const SbrElementState& element, SbrFrame& frame)
    {
        frame.headerPresent = 0;
        frame.tablesRecomputed = 0;
        frame.reset = 0;
        frame.valid = 0;
        frame.coupling = 0;
        const uint64_t end = reader.BitsConsumed() + payloadBits;

        if (withCrc)
        {
            // Besides the missing checksum itself, a shorter payload would put the end before the
            // reader and upset PayloadCrc's bit count.
            if (payloadBits < 10)
                return false;
            const uint32_t crc = reader.ReadBits(10);
            if (PayloadCrc(reader, end) != crc)
                return false;
        }

        if (reader.ReadBit())
        {
            frame.headerPresent = 1;
            ReadSbrHeader(reader, frame.header);
            // The first header of an element counts as a change, since there are no tables to
            // keep.
            const bool changed = element.valid == 0 || TablesChange(frame.header, element.header);
            // The limiter bands are part of the tables but do not move the SBR range, so a change
            // there recomputes the tables without a reset.
            if (changed || frame.header.limiterBands != element.header.limiterBands)
            {
                if (!DeriveSbrFrequencyTables(frame.header, outputRate, frame.tables))
                    return false;
                frame.tablesRecomputed = 1;
                frame.reset = changed ? 1 : 0;
            }
        }
        // Without any header the band counts are unknown and the rest of the payload cannot be
        // read.
        if (frame.headerPresent == 0 && element.valid == 0)
            return true;
        // A new header applies to the very frame that carries it, though the element receives it
        // only later. The tables come from the frame only if they were derived anew, as
        // frame.tables is otherwise stale.
        const SbrHeader& header = frame.headerPresent != 0 ? frame.header : element.header;
        const SbrFrequencyTables& tables = frame.tablesRecomputed != 0 ? frame.tables : element.tables;

        SbrChannelFrame& first = frame.channel[0];
        SbrChannelFrame& second = frame.channel[1];
        if (!channelPair)
        {
            // A flag announces reserved bits, 4 for a single channel and 8 for a pair; they are
            // skipped to keep the reader in step.
            if (reader.ReadBit())
                reader.SkipBits(4);
            if (!ReadSbrGrid(reader, header, first))
                return false;
            ReadSbrDeltaDirections(reader, first);
            ReadInverseFiltering(reader, tables, first);
            ReadSbrEnvelope(reader, tables, false, first);
            ReadSbrNoiseFloor(reader, tables, false, first);
            ReadSbrSinusoids(reader, tables, first);
        }
        else
        {
            if (reader.ReadBit())
                reader.SkipBits(8);
            frame.coupling = uint8_t(reader.ReadBits(1));
            if (frame.coupling != 0)
            {
                if (!ReadSbrGrid(reader, header, first))
                    return false;
                // Coupled channels share one grid. The copy is made before the second channel's
                // own directions and values are read, which then replace the copied ones.
                second = first;
                ReadSbrDeltaDirections(reader, first);
                ReadSbrDeltaDirections(reader, second);
                ReadInverseFiltering(reader, tables, first);
                std::memcpy(second.invfMode, first.invfMode, sizeof first.invfMode);
                ReadSbrEnvelope(reader, tables, false, first);
                ReadSbrNoiseFloor(reader, tables, false, first);
                // In a coupled pair the second channel carries balance instead of level. The order
                // is also different: both parts of the first channel, then both of the second,
                // while uncoupled pairs send the two envelopes before the two noise floors.
                ReadSbrEnvelope(reader, tables, true, second);
                ReadSbrNoiseFloor(reader, tables, true, second);
            }
            else
            {
                // The second grid is not read when the first has failed, as the reader's position
                // then means nothing.
                if (!ReadSbrGrid(reader, header, first) || !ReadSbrGrid(reader, header, second))
                    return false;
                ReadSbrDeltaDirections(reader, first);
                ReadSbrDeltaDirections(reader, second);
                ReadInverseFiltering(reader, tables, first);
                ReadInverseFiltering(reader, tables, second);
                ReadSbrEnvelope(reader, tables, false, first);
                ReadSbrEnvelope(reader, tables, false, second);
                ReadSbrNoiseFloor(reader, tables, false, first);
                ReadSbrNoiseFloor(reader, tables, false, second);
            }
            ReadSbrSinusoids(reader, tables, first);
            ReadSbrSinusoids(reader, tables, second);
        }
        SkipSbrExtendedData(reader);
        // The readers do not watch the payload's end, so a parse that ran past it is found out
        // here and its values are discarded.
        if (reader.BitsConsumed() > end)
            return false;
        frame.valid = 1;
        return true;
    }

    // Must follow ReadSbrExtension for the same frame. A frame that was rejected or had no header
    // changes nothing, so the element keeps its last good header and tables.
    void CommitSbrFrame(bool accepted, const SbrFrame& frame, SbrElementState& element,
                        SbrChannelState* const* states, uint32_t channelCount)
    {
        if (!accepted || frame.headerPresent == 0)
            return;
        // Worked out before valid is set below, which would hide a first header.
        const bool restart = element.valid == 0 || frame.reset != 0;
        element.header = frame.header;
        // A repeated header without changes leaves frame.tables unfilled, so the element's own
        // tables stay.
        if (frame.tablesRecomputed != 0)
            element.tables = frame.tables;
        if (restart)
            for (uint32_t i = 0; i < channelCount; ++i)
            {
                // Makes AdjustSbrHighBand refill its gain history, as the old gains belong to a
                // different band layout.
                states[i]->historyInitialised = 0;
                states[i]->noiseIndex = 0;
            }
        element.valid = 1;
    }
}
