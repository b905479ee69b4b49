/*
 * Tests the SBR payload parser by writing payloads bit by bit and comparing the parsed frame with
 * what was put in. The Write helpers append fields to a BitWriter in stream order, and
 * ParsePayload packs the bits, runs ReadSbrExtension and keeps the result, the frame and the count
 * of bits read. Writers and parser need the same frequency tables, since band counts decide how
 * many code words follow. A field of the wrong width shifts what comes after it, so many tests
 * compare bits consumed with bits written. The last two tests turn to CommitSbrFrame and the
 * shared Huffman tables.
 */
#include "vyr/audio/aac/Sbr.h"
#include "vyr/audio/aac/SbrData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace sbr_payload_tests
{
namespace
{
    using namespace vyr::audio::aac;

    // Used both to derive tables for writing and to parse. With two different rates the band
    // counts of writer and parser could differ.
    constexpr uint32_t Rate = 44100;

    // Writes bits most significant first; the bits also stay as a list for the CRC check.
    struct BitWriter
    {
        // One entry per bit, 0 or 1, so a test can append, cut or flip single bits before Bytes
        // packs them.
        std::vector<uint8_t> bits;

        // Appends the low n bits of value and drops higher ones: Put(5, 3) appends 1, 0, 1. With n
        // of 0 nothing is added.
        void Put(uint32_t value, uint32_t n)
        {
            // The test comes before the decrement, so i runs from n - 1 down to 0 and is not used
            // once it wraps.
            for (uint32_t i = n; i-- > 0;)
                bits.push_back(uint8_t((value >> i) & 1));
        }
        // The code word of difference d in code.
        void Code(int code, int32_t d)
        {
            // Symbols count from the smallest difference: -lav is symbol 0 and 0 is symbol lav.
            // The caller must keep d within -lav to lav, as the index is not checked here.
            const SbrHuffmanCode& c = SbrHuffmanCodes[code];
            const uint32_t symbol = uint32_t(d + c.lav);
            Put(c.words[symbol], c.lengths[symbol]);
        }
        std::vector<uint8_t> Bytes() const
        {
            // Rounds up to whole bytes and adds 8 zero bytes, so 9 bits give 2 + 8 bytes. A read a
            // little past the written bits still lands in the buffer, which leaves the payload
            // length as the limit under test.
            std::vector<uint8_t> out((bits.size() + 7) / 8 + 8, 0);
            for (size_t i = 0; i < bits.size(); ++i)
                out[i / 8] |= uint8_t(bits[i] << (7 - i % 8));
            return out;
        }
        uint32_t Size() const { return uint32_t(bits.size()); }
    };

    // Fields not set here keep SbrHeader's defaults. ampRes of 1 asks for coarse steps, so a test
    // can see when the parser overrides it.
    SbrHeader TestHeader()
    {
        SbrHeader h;
        h.ampRes = 1;
        h.startFreq = 5;
        h.stopFreq = 9;
        h.xoverBand = 0;
        return h;
    }

    // A header with both extra groups, so every field is sent.
    void WriteHeader(BitWriter& w, const SbrHeader& h)
    {
        // The fields take 27 bits. The stream has no markers to find the place again, so order and
        // widths must match the parser exactly.
        w.Put(h.ampRes, 1);
        w.Put(h.startFreq, 4);
        w.Put(h.stopFreq, 4);
        w.Put(h.xoverBand, 3);
        w.Put(0, 2);
        // Two flags, one per extra group: the first announces freqScale, alterScale and
        // noiseBands, the second the four fields from limiterBands on. A flag of 0 would mean that
        // its group is left out.
        w.Put(1, 1);
        w.Put(1, 1);
        w.Put(h.freqScale, 2);
        w.Put(h.alterScale, 1);
        w.Put(h.noiseBands, 2);
        w.Put(h.limiterBands, 2);
        w.Put(h.limiterGains, 2);
        w.Put(h.interpolFreq, 1);
        w.Put(h.smoothingMode, 1);
    }

    SbrFrequencyTables TablesOf(const SbrHeader& h)
    {
        // EXPECT is used because a fatal assertion cannot stand in a function that returns a
        // value. After a failure the caller still gets t as the derivation left it.
        SbrFrequencyTables t;
        EXPECT_TRUE(DeriveSbrFrequencyTables(h, Rate, t));
        return t;
    }

    // Envelopes coded in frequency: start value then differences of 1; noise floors the same.
    void WriteLevels(BitWriter& w, const SbrFrequencyTables& t, const uint8_t* freqRes, int envelopes, int floors,
                     bool coarse, bool balance, uint32_t start)
    {
        // Index into SbrHuffmanCodes for differences in frequency: 1 and 3 for fine steps, 5 and 7
        // for coarse, the higher of each for balance. The direction flags, written earlier by the
        // caller, must therefore be 0.
        const int frequencyCode = coarse ? (balance ? 7 : 5) : (balance ? 3 : 1);
        for (int e = 0; e < envelopes; ++e)
        {
            // The resolution decides the band count, so freqRes must agree with the grid already
            // written and hold at least as many entries as there are envelopes.
            const int n = freqRes[e] ? t.highCount : t.lowCount;
            // Band 0 is sent as a plain value: 7 bits for fine steps, 6 for coarse, one less for
            // balance. The differences therefore begin at band 1.
            w.Put(start, (coarse ? 6 : 7) - (balance ? 1 : 0));
            for (int k = 1; k < n; ++k)
                w.Code(frequencyCode, 1);
        }
        for (int j = 0; j < floors; ++j)
        {
            // A noise floor starts with 5 bits whatever the step size, so start is cut to fit: 20
            // stays 20, 40 becomes 8.
            w.Put(start & 31, 5);
            // Noise uses codes 5 and 7 even when the envelopes are fine. Its differences are -1
            // against 1 for envelopes, which tells the two apart in a parsed frame.
            for (int k = 1; k < t.noiseCount; ++k)
                w.Code(balance ? 7 : 5, -1);
        }
    }

    struct Parse
    {
        bool result;
        SbrFrame frame;
        uint64_t consumed;
    };

    // payloadBits of 0 stands for the number of bits written; another value claims a payload
    // longer or shorter than its data. With crc set, the first 10 bits of the payload are its CRC.
    Parse ParsePayload(const BitWriter& w, const SbrElementState& element, bool pair = false, bool crc = false,
              uint32_t payloadBits = 0)
    {
        const std::vector<uint8_t> bytes = w.Bytes();
        BitReader reader(bytes.data(), bytes.size());
        Parse p{};
        p.result = ReadSbrExtension(reader, payloadBits != 0 ? payloadBits : w.Size(), crc, pair, Rate, element, p.frame);
        p.consumed = reader.BitsConsumed();
        return p;
    }

    // Stands for an element that has already accepted h, so a payload may begin with header flag
    // 0. Header and tables must belong together, because the parser reads by these tables when no
    // new header comes.
    SbrElementState ValidElement(const SbrHeader& h)
    {
        SbrElementState e;
        e.valid = 1;
        e.header = h;
        e.tables = TablesOf(h);
        return e;
    }

    // A single channel element's data after the header flag (and header):
    // FIXFIX with envelopes 2^tmp, every envelope high resolution.
    void WriteFixFixChannel(BitWriter& w, const SbrFrequencyTables& t, uint32_t tmp, bool coarse)
    {
        // Gives 1, 2 or 4 envelopes. tmp must not exceed 2: a value of 3 would mean 8 envelopes,
        // more than the 5 entries of res.
        const int envelopes = 1 << tmp;
        w.Put(0, 2);
        w.Put(tmp, 2);
        w.Put(1, 1);
        // Direction flags, first for the envelopes and then for the noise floors; 0 means coded in
        // frequency, as WriteLevels does it. One envelope has one noise floor, several have two.
        w.Put(0, envelopes);
        w.Put(0, envelopes == 1 ? 1 : 2);
        for (int i = 0; i < t.noiseCount; ++i)
            w.Put(2, 2);
        const uint8_t res[5] = {1, 1, 1, 1, 1};
        WriteLevels(w, t, res, envelopes, envelopes == 1 ? 1 : 2, coarse, false, 20);
        // No added sinusoids. The caller still has to write the extended data flag that ends the
        // element.
        w.Put(0, 1);
    }

    TEST(SbrPayload, NothingIsReadBeforeTheFirstHeader)
    {
        // Header flag 0 and no earlier header: there are no tables to read by, which is no error
        // but gives a frame that is not valid. The 16 set bits behind the flag must stay unread.
        BitWriter w;
        w.Put(0, 1);
        w.Put(0xFFFF, 16);
        const Parse p = ParsePayload(w, SbrElementState{});
        EXPECT_TRUE(p.result);
        EXPECT_EQ(p.frame.valid, 0);
        EXPECT_EQ(p.frame.headerPresent, 0);
        EXPECT_EQ(p.consumed, 1u);
    }

    TEST(SbrPayload, ASingleChannelElementWithItsFirstHeader)
    {
        const SbrHeader h = TestHeader();
        const SbrFrequencyTables t = TablesOf(h);
        BitWriter w;
        w.Put(1, 1);
        WriteHeader(w, h);
        // The extra data flag is set, and for a single channel 4 reserved bits follow that the
        // parser has to step over.
        w.Put(1, 1);
        w.Put(0xF, 4);
        // With two envelopes the header's ampRes of 1 holds, hence coarse steps.
        WriteFixFixChannel(w, t, 1, true);
        w.Put(0, 1);
        const Parse p = ParsePayload(w, SbrElementState{});
        ASSERT_TRUE(p.result);
        EXPECT_EQ(p.consumed, w.Size());
        const SbrFrame& f = p.frame;
        EXPECT_EQ(f.valid, 1);
        EXPECT_EQ(f.headerPresent, 1);
        // With no earlier header to compare against, the first one brings both new tables and a
        // reset.
        EXPECT_EQ(f.tablesRecomputed, 1);
        EXPECT_EQ(f.reset, 1);
        EXPECT_EQ(f.tables.kx, t.kx);
        const SbrChannelFrame& c = f.channel[0];
        EXPECT_EQ(c.envelopeCount, 2);
        EXPECT_EQ(c.noiseFloorCount, 2);
        // Two envelopes split the 16 slots evenly at 8, and the middle noise border falls on the
        // same slot.
        EXPECT_EQ(c.envelopeBorders[0], 0);
        EXPECT_EQ(c.envelopeBorders[1], 8);
        EXPECT_EQ(c.envelopeBorders[2], 16);
        EXPECT_EQ(c.noiseBorders[1], 8);
        EXPECT_EQ(c.transientEnvelope, -1);
        EXPECT_EQ(c.ampRes, 1);
        EXPECT_EQ(c.invfMode[t.noiseCount - 1], 2);
        EXPECT_EQ(c.envelope[1][0], 20);
        // The frame keeps differences as sent: the last band holds 1, not the running sum 20 +
        // highCount - 1.
        EXPECT_EQ(c.envelope[1][t.highCount - 1], 1);
        EXPECT_EQ(c.noise[1][0], 20);
        EXPECT_EQ(c.noise[1][1], -1);
        EXPECT_EQ(c.addHarmonicFlag, 0);
    }

    TEST(SbrPayload, HeaderChangesAndWhatTheyRecompute)
    {
        const SbrHeader h = TestHeader();
        const SbrElementState element = ValidElement(h);
        // The two answers are separate: a change of limiterBands alone needs new tables but no
        // reset, while the fields that move the bands need both.
        struct Case
        {
            const char* what;
            void (*change)(SbrHeader&);
            uint8_t recomputed;
            uint8_t reset;
        };
        // Setting limiterBands or noiseBands to 1 is a change just as long as SbrHeader's default
        // is another value.
        const Case cases[] = {
            {"the same header", [](SbrHeader&) {}, 0, 0},
            {"limiterBands only", [](SbrHeader& x) { x.limiterBands = 1; }, 1, 0},
            {"ampRes, limiterGains, interpolFreq, smoothingMode",
             [](SbrHeader& x) {
                 x.ampRes = 0;
                 x.limiterGains = 0;
                 x.interpolFreq = 0;
                 x.smoothingMode = 0;
             },
             0, 0},
            {"stopFreq", [](SbrHeader& x) { x.stopFreq = 8; }, 1, 1},
            {"noiseBands", [](SbrHeader& x) { x.noiseBands = 1; }, 1, 1},
            {"xoverBand", [](SbrHeader& x) { x.xoverBand = 1; }, 1, 1},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            SbrHeader changed = h;
            c.change(changed);
            BitWriter w;
            w.Put(1, 1);
            WriteHeader(w, changed);
            // No extra data. The channel that follows must be written with the changed header's
            // tables, since new band counts alter how many code words the parser expects.
            w.Put(0, 1);
            // FIXFIX with two envelopes: the header's ampRes applies.
            WriteFixFixChannel(w, c.recomputed ? TablesOf(changed) : element.tables, 1, changed.ampRes != 0);
            w.Put(0, 1);
            const Parse p = ParsePayload(w, element);
            ASSERT_TRUE(p.result);
            EXPECT_EQ(p.frame.valid, 1);
            EXPECT_EQ(p.frame.tablesRecomputed, c.recomputed);
            EXPECT_EQ(p.frame.reset, c.reset);
            EXPECT_EQ(p.frame.channel[0].ampRes, changed.ampRes);
            EXPECT_EQ(p.consumed, w.Size());
        }
    }

    TEST(SbrPayload, OneEnvelopeOfFixFixTakesFineSteps)
    {
        // The header says 3 dB steps; FIXFIX with one envelope still reads a
        // 7-bit start value and the 1.5 dB codes.
        const SbrHeader h = TestHeader();
        const SbrElementState element = ValidElement(h);
        BitWriter w;
        w.Put(0, 1);
        w.Put(0, 1);
        // tmp of 0 gives one envelope, written fine against the header. A parser that kept coarse
        // steps would take 6 bits for the start value and fall out of step with the data.
        WriteFixFixChannel(w, element.tables, 0, false);
        w.Put(0, 1);
        const Parse p = ParsePayload(w, element);
        ASSERT_TRUE(p.result);
        EXPECT_EQ(p.frame.channel[0].ampRes, 0);
        EXPECT_EQ(p.frame.channel[0].noiseFloorCount, 1);
        EXPECT_EQ(p.consumed, w.Size());
    }

    TEST(SbrPayload, VariableGrids)
    {
        const SbrHeader h = TestHeader();
        const SbrElementState element = ValidElement(h);
        struct Case
        {
            const char* what;
            uint32_t frameClass;
            // The grid's bits after the class, as (value, bits) pairs.
            std::vector<std::pair<uint32_t, uint32_t>> grid;
            int envelopes;
            std::vector<int> borders;
            // FIXVAR counts the pointer back from the end, 3 + 1 - 1 = 3, and VARFIX counts it
            // forward, 2 - 1 = 1. Pointer 0, as in the VARVAR case, means no transient, or -1.
            int transient;
            // Where the two noise floors meet. It falls on an inner envelope border, so it moves
            // with the grid.
            int middleNoiseBorder;
            std::vector<int> freqRes;
        };
        // A relative border sent as v spans 2v + 2 slots. FIXVAR goes back from the end, 18 - 4 =
        // 14 and 14 - 6 = 8; VARFIX goes forward, 1 + 4 = 5; VARVAR does both, 2 + 2 = 4 and 17 -
        // 4 = 13.
        const Case cases[] = {
            // FIXVAR: trailing 16 + 2, relative borders 4 and 6 back from it,
            // pointer 1 (2 bits), freqRes bits last envelope first: 1, 0, 0.
            {"FIXVAR",
             1,
             {{2, 2}, {2, 2}, {1, 2}, {2, 2}, {1, 2}, {1, 1}, {0, 1}, {0, 1}},
             3,
             {0, 8, 14, 18},
             3,
             14,
             {0, 0, 1}},
            // VARFIX: leading 1, one relative border of 4, pointer 2 (2 bits).
            {"VARFIX", 2, {{1, 2}, {1, 2}, {1, 2}, {2, 2}, {1, 1}, {0, 1}}, 2, {1, 5, 16}, 1, 5, {1, 0}},
            // VARVAR: leading 2, trailing 17, one border forward (+2), one
            // back (-4), pointer 0 (2 bits).
            {"VARVAR",
             3,
             {{2, 2}, {1, 2}, {1, 2}, {1, 2}, {0, 2}, {1, 2}, {0, 2}, {1, 1}, {1, 1}, {0, 1}},
             3,
             {2, 4, 13, 17},
             -1,
             13,
             {1, 1, 0}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            BitWriter w;
            w.Put(0, 1);
            w.Put(0, 1);
            w.Put(c.frameClass, 2);
            for (const auto& [value, bits] : c.grid)
                w.Put(value, bits);
            const int floors = c.envelopes == 1 ? 1 : 2;
            w.Put(0, c.envelopes);
            w.Put(0, floors);
            for (int i = 0; i < element.tables.noiseCount; ++i)
                w.Put(0, 2);
            // Resolutions in time order, not in the order of the bits: FIXVAR sends 1, 0, 0 for
            // envelopes that are 0, 0, 1. In the wrong order the band counts of the levels would
            // not match.
            uint8_t res[5] = {};
            for (int i = 0; i < c.envelopes; ++i)
                res[i] = uint8_t(c.freqRes[i]);
            // Coarse, because outside FIXFIX the header's ampRes stands.
            WriteLevels(w, element.tables, res, c.envelopes, floors, true, false, 30);
            w.Put(0, 1);
            w.Put(0, 1);
            const Parse p = ParsePayload(w, element);
            ASSERT_TRUE(p.result);
            // Fatal, since the fields compared below mean little once the bit position is off.
            ASSERT_EQ(p.consumed, w.Size());
            const SbrChannelFrame& f = p.frame.channel[0];
            EXPECT_EQ(f.frameClass, int(c.frameClass));
            ASSERT_EQ(f.envelopeCount, c.envelopes);
            for (int i = 0; i <= c.envelopes; ++i)
                EXPECT_EQ(f.envelopeBorders[i], c.borders[i]) << i;
            for (int i = 0; i < c.envelopes; ++i)
                EXPECT_EQ(f.freqRes[i], c.freqRes[i]) << i;
            EXPECT_EQ(f.transientEnvelope, c.transient);
            // The noise floors cover the same span as the envelopes, so their outer borders are
            // the first and last envelope borders.
            EXPECT_EQ(f.noiseBorders[0], c.borders[0]);
            EXPECT_EQ(f.noiseBorders[1], c.middleNoiseBorder);
            EXPECT_EQ(f.noiseBorders[2], c.borders[c.envelopes]);
        }
    }

    TEST(SbrPayload, GridsThatBreakTheirRulesAreRefused)
    {
        const SbrElementState element = ValidElement(TestHeader());
        struct Case
        {
            const char* what;
            // The grid's bits from the class on, as (value, bits) pairs.
            std::vector<std::pair<uint32_t, uint32_t>> bits;
        };
        // Relative borders on both sides add up: 3 + 3 + 1 = 7 and 3 + 2 + 1 = 6 envelopes. The
        // negative border is 16 - 8 - 8 - 8 = -8, and the last case runs 3, 11, 19, 27.
        // VariableGrids accepts pointer 2 with two envelopes, so 3 is the first value refused.
        const Case cases[] = {
            {"FIXFIX with 8 envelopes", {{0, 2}, {3, 2}, {0, 1}}},
            {"VARVAR with 7 envelopes", {{3, 2}, {0, 2}, {0, 2}, {3, 2}, {3, 2}}},
            {"VARVAR with 6 envelopes", {{3, 2}, {0, 2}, {0, 2}, {3, 2}, {2, 2}}},
            // VARFIX with two envelopes and a 2-bit pointer of 3.
            {"a pointer above L_E", {{2, 2}, {0, 2}, {1, 2}, {1, 2}, {3, 2}, {0, 2}}},
            // FIXVAR: trailing 16, three borders of 8 slots back from it.
            {"a negative border", {{1, 2}, {0, 2}, {3, 2}, {3, 2}, {3, 2}, {3, 2}, {0, 3}, {0, 4}}},
            // FIXVAR: trailing 16, two borders of 8 back: 0, 0, 8, 16.
            {"two equal borders", {{1, 2}, {0, 2}, {2, 2}, {3, 2}, {3, 2}, {0, 2}, {0, 3}}},
            // VARFIX: leading 3, borders of 8 forward pass the trailing 16.
            {"borders past the trailing one", {{2, 2}, {3, 2}, {3, 2}, {3, 2}, {3, 2}, {3, 2}, {0, 3}, {0, 4}}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            BitWriter w;
            w.Put(0, 1);
            w.Put(0, 1);
            for (const auto& [value, bits] : c.bits)
                w.Put(value, bits);
            w.Put(0, 64);
            EXPECT_FALSE(ParsePayload(w, element).result);
            // The same in a channel pair, coupled and not.
            for (uint32_t coupling = 0; coupling < 2; ++coupling)
            {
                BitWriter pair;
                pair.Put(0, 1);
                pair.Put(0, 1);
                // The first grid comes right after the coupling flag whether it is set or not, so
                // the same bits serve both kinds of pair.
                pair.Put(coupling, 1);
                for (const auto& [value, bits] : c.bits)
                    pair.Put(value, bits);
                pair.Put(0, 64);
                EXPECT_FALSE(ParsePayload(pair, element, true).result);
            }
        }
    }

    // A single channel payload that parses, for the checks of its frame.
    BitWriter PlainPayload(const SbrElementState& element)
    {
        // Two coarse envelopes without a header, extra data, sinusoids or extended data. The last
        // bit is the extended data flag, which ThePayloadMustHoldItsData cuts off.
        BitWriter w;
        w.Put(0, 1);
        w.Put(0, 1);
        WriteFixFixChannel(w, element.tables, 1, true);
        w.Put(0, 1);
        return w;
    }

    TEST(SbrPayload, ThePayloadMustHoldItsData)
    {
        const SbrElementState element = ValidElement(TestHeader());
        const BitWriter w = PlainPayload(element);
        EXPECT_TRUE(ParsePayload(w, element, false, false, w.Size()).result);
        // Bits after the data are left for the caller to skip.
        EXPECT_TRUE(ParsePayload(w, element, false, false, w.Size() + 13).result);
        // The bit cut off is still in the buffer, so the refusal has to come from payloadBits. The
        // frame must not stay marked valid after it.
        const Parse shorter = ParsePayload(w, element, false, false, w.Size() - 1);
        EXPECT_FALSE(shorter.result);
        EXPECT_EQ(shorter.frame.valid, 0);
    }

    TEST(SbrPayload, AHeaderWithoutUsableTablesIsRefused)
    {
        // 44.1 kHz, start 13 and stop 0: k0 25 above k2 23. The element's
        // earlier header and tables stay in force (the caller commits nothing).
        const SbrElementState element = ValidElement(TestHeader());
        SbrHeader bad = TestHeader();
        bad.startFreq = 13;
        bad.stopFreq = 0;
        BitWriter w;
        w.Put(1, 1);
        WriteHeader(w, bad);
        w.Put(0, 1);
        // No tables exist for the bad header, so the channel is written with the old ones. The
        // refusal has to come from the header, not from the data behind it.
        WriteFixFixChannel(w, element.tables, 1, true);
        w.Put(0, 1);
        const Parse p = ParsePayload(w, element);
        EXPECT_FALSE(p.result);
        // No new tables may be reported. The check after this one uses an empty element: a missing
        // first header is no error, but an unusable one is.
        EXPECT_EQ(p.frame.tablesRecomputed, 0);
        // Without an earlier header as well.
        EXPECT_FALSE(ParsePayload(w, SbrElementState{}).result);
    }

    // The CRC as the remainder of the message times x^10 divided by
    // x^10 + x^9 + x^5 + x^4 + x + 1, by long division.
    uint32_t DivisionCrc(const std::vector<uint8_t>& message)
    {
        // One entry per bit, highest power first. The ten zeros added are the factor x^10 and make
        // room for the remainder.
        std::vector<uint8_t> r = message;
        r.resize(r.size() + 10, 0);
        const uint8_t g[11] = {1, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1};
        // g begins with 1, so adding it at a set bit clears that bit, and in the end just the last
        // ten entries can be set. A message of the single bit 1 leaves 1000110011, or 0x233.
        for (size_t i = 0; i + 10 < r.size(); ++i)
            if (r[i])
                for (int j = 0; j < 11; ++j)
                    r[i + j] ^= g[j];
        uint32_t crc = 0;
        for (size_t i = r.size() - 10; i < r.size(); ++i)
            crc = crc << 1 | r[i];
        return crc;
    }

    TEST(SbrPayload, TheCrcCoversTheRestOfThePayload)
    {
        const SbrElementState element = ValidElement(TestHeader());
        const BitWriter data = PlainPayload(element);
        // The CRC runs to the payload's end, padding included.
        BitWriter padded = data;
        // Six bits after the end of the parsed data. A CRC taken over the parsed bits alone would
        // not cover them.
        padded.Put(0x5, 6);
        const uint32_t crc = DivisionCrc(padded.bits);
        // Pass 0 carries the right CRC. Pass 1 flips its lowest bit, which must fail the parse and
        // leave the frame not valid.
        for (uint32_t flip = 0; flip < 2; ++flip)
        {
            BitWriter w;
            w.Put(crc ^ flip, 10);
            w.bits.insert(w.bits.end(), padded.bits.begin(), padded.bits.end());
            // The payload length includes the 10 CRC bits, as w.Size() counts them too.
            const Parse p = ParsePayload(w, element, false, true);
            EXPECT_EQ(p.result, flip == 0) << flip;
            EXPECT_EQ(p.frame.valid, flip == 0 ? 1 : 0);
        }
        // A flipped data bit fails as well, though the payload would parse.
        BitWriter w;
        w.Put(crc, 10);
        w.bits.insert(w.bits.end(), padded.bits.begin(), padded.bits.end());
        // The last bit lies in the padding, so the parsed fields are unchanged and the CRC is what
        // must notice it.
        w.bits.back() ^= 1;
        EXPECT_FALSE(ParsePayload(w, element, false, true).result);
        EXPECT_TRUE(ParsePayload(padded, element, false, false).result);
        // Under 10 bits there is no room for the CRC.
        BitWriter tiny;
        tiny.Put(0, 9);
        EXPECT_FALSE(ParsePayload(tiny, element, false, true, 9).result);
    }

    TEST(SbrPayload, ExtendedDataIsSkippedWhole)
    {
        const SbrElementState element = ValidElement(TestHeader());
        // 0 is a set flag with no bytes behind it, 14 the largest count the 4-bit field holds by
        // itself, 15 the smallest that needs the second field, and 270 = 15 + 255 the largest
        // possible.
        for (uint32_t count : {0u, 1u, 14u, 15u, 200u, 270u})
        {
            SCOPED_TRACE(count);
            BitWriter w;
            w.Put(0, 1);
            w.Put(0, 1);
            WriteFixFixChannel(w, element.tables, 1, true);
            w.Put(1, 1);
            // A field of 15 means that 8 more bits are added to it: 200 goes out as 15 and 185,
            // and 15 as 15 and 0.
            w.Put(count < 15 ? count : 15, 4);
            if (count >= 15)
                w.Put(count - 15, 8);
            // Parametric stereo would start with its identifier 2 here; all of it is skipped.
            for (uint32_t i = 0; i < count; ++i)
                w.Put(0xA5, 8);
            const Parse p = ParsePayload(w, element);
            EXPECT_TRUE(p.result);
            EXPECT_EQ(p.consumed, w.Size());
        }
    }

    TEST(SbrPayload, ACoupledPairSharesItsGrid)
    {
        const SbrHeader h = TestHeader();
        const SbrElementState element = ValidElement(h);
        const SbrFrequencyTables& t = element.tables;
        BitWriter w;
        w.Put(0, 1);
        w.Put(0, 1);
        // Coupling is on, so the grid and the inverse filtering modes below are written once for
        // both channels.
        w.Put(1, 1);
        // VARFIX, leading 1, no relative border, 1-bit pointer 0, high resolution.
        w.Put(2, 2);
        w.Put(1, 2);
        w.Put(0, 2);
        w.Put(0, 1);
        w.Put(1, 1);
        // Delta directions of both channels: channel 1 in time.
        w.Put(0, 1);
        w.Put(0, 1);
        w.Put(1, 1);
        w.Put(1, 1);
        for (int i = 0; i < t.noiseCount; ++i)
            w.Put(3, 2);
        const uint8_t res[1] = {1};
        // A coupled pair sends one channel after the other, envelopes before noise, which is the
        // order WriteLevels gives. Steps are coarse even with one envelope, because the exception
        // for a single envelope belongs to FIXFIX and this grid is VARFIX.
        WriteLevels(w, t, res, 1, 1, true, false, 40);
        // Balance values in time: differences of 2 and then 1 step.
        for (int k = 0; k < t.highCount; ++k)
            w.Code(6, k == 0 ? 2 : 1);
        // Coding in time has no start value, so this loop and the one above begin at band 0. Code
        // 6 serves the envelope balance and code 9 the noise balance.
        for (int k = 0; k < t.noiseCount; ++k)
            w.Code(9, -1);
        // Sinusoids: none on channel 0, the second band on channel 1.
        w.Put(0, 1);
        w.Put(1, 1);
        for (int k = 0; k < t.highCount; ++k)
            w.Put(k == 1, 1);
        w.Put(0, 1);
        const Parse p = ParsePayload(w, element, true);
        ASSERT_TRUE(p.result);
        EXPECT_EQ(p.consumed, w.Size());
        const SbrFrame& f = p.frame;
        EXPECT_EQ(f.coupling, 1);
        // The grid was sent once but must show up in both channel frames.
        for (const SbrChannelFrame& c : f.channel)
        {
            EXPECT_EQ(c.frameClass, 2);
            EXPECT_EQ(c.envelopeCount, 1);
            EXPECT_EQ(c.envelopeBorders[0], 1);
            EXPECT_EQ(c.envelopeBorders[1], 16);
            EXPECT_EQ(c.ampRes, 1);
            EXPECT_EQ(c.invfMode[0], 3);
        }
        EXPECT_EQ(f.channel[0].envelopeTimeDelta[0], 0);
        EXPECT_EQ(f.channel[1].envelopeTimeDelta[0], 1);
        EXPECT_EQ(f.channel[0].envelope[0][0], 40);
        EXPECT_EQ(f.channel[1].envelope[0][0], 4) << "balance steps count twice";
        // The difference 1 is stored as 2, and the noise difference -1 as -2. They stay
        // differences: no level of an earlier frame is added while parsing.
        EXPECT_EQ(f.channel[1].envelope[0][1], 2);
        EXPECT_EQ(f.channel[1].noise[0][0], -2);
        EXPECT_EQ(f.channel[0].addHarmonicFlag, 0);
        EXPECT_EQ(f.channel[1].addHarmonic[1], 1);
        EXPECT_EQ(f.channel[1].addHarmonic[0], 0);
    }

    TEST(SbrPayload, AnIndependentPairReadsTwoGrids)
    {
        const SbrElementState element = ValidElement(TestHeader());
        const SbrFrequencyTables& t = element.tables;
        BitWriter w;
        w.Put(0, 1);
        w.Put(1, 1);
        // A pair has 8 reserved bits here, where a single channel has 4.
        w.Put(0xAB, 8);
        w.Put(0, 1);
        // Channel 0 FIXFIX with 1 envelope (low resolution), channel 1 FIXFIX with 4 (high).
        w.Put(0, 2);
        w.Put(0, 2);
        w.Put(0, 1);
        w.Put(0, 2);
        w.Put(2, 2);
        w.Put(1, 1);
        // Direction flags of channel 0 for one envelope and one floor, then of channel 1 for four
        // envelopes and two floors.
        w.Put(0, 1 + 1);
        w.Put(0, 4 + 2);
        for (int i = 0; i < 2 * t.noiseCount; ++i)
            w.Put(1, 2);
        const uint8_t low[1] = {0};
        const uint8_t high[4] = {1, 1, 1, 1};
        // Envelopes of 0 and 1, then noise floors of 0 and 1.
        BitWriter levels0, levels1;
        WriteLevels(levels0, t, low, 1, 1, false, false, 50);
        WriteLevels(levels1, t, high, 4, 2, true, false, 10);
        // Without coupling, the envelopes of both channels come before the noise of both, while
        // WriteLevels puts noise right behind its envelopes. This returns the envelope bits by
        // cutting off the noise, which takes a 5-bit start and noiseCount - 1 code words per
        // floor.
        auto envelopePart = [&](const BitWriter& l, int floors) {
            // Length of the word for -1 in code 5, which WriteLevels uses for these noise floors.
            // If it changes its code or difference, this must follow, or the cut falls in the
            // wrong place.
            const int differenceBits = SbrHuffmanCodes[5].lengths[SbrHuffmanCodes[5].lav - 1];
            return std::vector<uint8_t>(l.bits.begin(), l.bits.end() - floors * (5 + (t.noiseCount - 1) * differenceBits));
        };
        const std::vector<uint8_t> e0 = envelopePart(levels0, 1);
        const std::vector<uint8_t> e1 = envelopePart(levels1, 2);
        w.bits.insert(w.bits.end(), e0.begin(), e0.end());
        w.bits.insert(w.bits.end(), e1.begin(), e1.end());
        w.bits.insert(w.bits.end(), levels0.bits.begin() + long(e0.size()), levels0.bits.end());
        w.bits.insert(w.bits.end(), levels1.bits.begin() + long(e1.size()), levels1.bits.end());
        // Sinusoid flags of channels 0 and 1, then the extended data flag.
        w.Put(0, 1);
        w.Put(0, 1);
        w.Put(0, 1);
        const Parse p = ParsePayload(w, element, true);
        ASSERT_TRUE(p.result);
        EXPECT_EQ(p.consumed, w.Size());
        EXPECT_EQ(p.frame.coupling, 0);
        EXPECT_EQ(p.frame.channel[0].envelopeCount, 1);
        // The step size is settled per channel: the single FIXFIX envelope makes channel 0 fine,
        // while the four envelopes of channel 1 were written coarse.
        EXPECT_EQ(p.frame.channel[0].ampRes, 0);
        EXPECT_EQ(p.frame.channel[0].envelope[0][0], 50);
        EXPECT_EQ(p.frame.channel[1].envelopeCount, 4);
        EXPECT_EQ(p.frame.channel[1].envelopeBorders[3], 12);
        EXPECT_EQ(p.frame.channel[1].envelope[3][0], 10);
        EXPECT_EQ(p.frame.channel[1].noise[1][0], 10);
        EXPECT_EQ(p.frame.channel[0].invfMode[0], 1);
    }

    TEST(SbrPayload, TheCommitTakesOnlyAcceptedHeaders)
    {
        const SbrHeader h = TestHeader();
        SbrChannelState a, b;
        ResetSbrChannelState(a);
        ResetSbrChannelState(b);
        // Values that a restart clears, so the checks below can tell whether one took place.
        a.noiseIndex = b.noiseIndex = 77;
        a.historyInitialised = b.historyInitialised = 1;
        SbrChannelState* states[2] = {&a, &b};

        SbrFrame frame{};
        frame.headerPresent = 1;
        frame.header = h;
        frame.tablesRecomputed = 1;
        frame.tables = TablesOf(h);
        SbrElementState element;
        // After a refused parse nothing may be taken over, even though the frame holds a header
        // and tables.
        CommitSbrFrame(false, frame, element, states, 2);
        EXPECT_EQ(element.valid, 0);
        EXPECT_EQ(a.noiseIndex, 77);

        // The first header restarts the channels even without a reset.
        CommitSbrFrame(true, frame, element, states, 2);
        EXPECT_EQ(element.valid, 1);
        EXPECT_EQ(element.tables.kx, frame.tables.kx);
        EXPECT_EQ(a.noiseIndex, 0);
        EXPECT_EQ(b.historyInitialised, 0);

        // A later header without a reset leaves them alone.
        a.noiseIndex = 5;
        frame.header.limiterBands = 3;
        CommitSbrFrame(true, frame, element, states, 2);
        EXPECT_EQ(element.header.limiterBands, 3);
        EXPECT_EQ(a.noiseIndex, 5);
        frame.reset = 1;
        // Now the reset flag is set, and it restarts a channel of an element that was already
        // valid. The count of 1 hands over just the first state.
        CommitSbrFrame(true, frame, element, states, 1);
        EXPECT_EQ(a.noiseIndex, 0);
    }

    TEST(SbrPayload, EveryCodeDecodesThroughTheSharedTables)
    {
        const SbrStaticTables& tables = GetSbrStaticTables();
        for (int code = 0; code < 10; ++code)
        {
            const SbrHuffmanCode& c = SbrHuffmanCodes[code];
            // A complete prefix code: the lengths fill the code space exactly.
            uint64_t space = 0;
            // A word of length n takes 2^(20 - n) of the 2^20 places, so a 1-bit word takes half.
            // The shift needs lengths of at most 20.
            for (uint32_t s = 0; s < c.count; ++s)
                space += uint64_t(1) << (20 - c.lengths[s]);
            EXPECT_EQ(space, uint64_t(1) << 20) << code;
            // One symbol for each difference from -lav to lav, which BitWriter::Code relies on
            // when it adds lav.
            EXPECT_EQ(c.count, uint32_t(2 * c.lav + 1));
            // The words are written back to back in symbol order, so a word decoded with the wrong
            // length also upsets the symbols after it and the final bit count.
            BitWriter w;
            for (uint32_t s = 0; s < c.count; ++s)
                w.Put(c.words[s], c.lengths[s]);
            const std::vector<uint8_t> bytes = w.Bytes();
            BitReader reader(bytes.data(), bytes.size());
            for (uint32_t s = 0; s < c.count; ++s)
            {
                // The codes share one array, so rootOffset and rootWidth must come from the same
                // entry to decode with the right part of it.
                const HuffmanTable& t = tables.codes[code];
                ASSERT_EQ(ReadHuffmanSymbol(reader, tables.huffman.Data() + t.rootOffset, t.rootWidth), s) << code;
            }
            EXPECT_EQ(reader.BitsConsumed(), w.Size());
        }
    }
}
}
