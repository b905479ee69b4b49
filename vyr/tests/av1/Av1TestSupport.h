/*
 * Turns records of header fields into AV1 bitstream bytes and runs the parsers over such bytes, so
 * that a test can compare what it asked for with what was parsed. A SequenceFields record goes
 * through WriteSequenceHeader and ParseSequence to become a SequenceHeader; that header and a
 * FrameFields record then drive WriteFrameHeader, whose bytes go to ParseFrame. The parsed
 * sequence header decides which frame fields exist and how wide they are, so it must come first
 * and the same one must serve writing and parsing. Both writers append to a BitWriter in strict
 * syntax order, where one bit too many or too few shifts everything behind it.
 */
#pragma once

// Test support of the AV1 tests: a writer of most-significant-first bit
// fields with the AV1 descriptors (leb128, su, ns), OBU framing, and writers
// of sequence headers and frame headers from a record of the fields to code,
// each following the bitstream syntax element by element; KernelChoice, which
// turns the vector kernels back on when a test that compares them ends.

#include "vyr/tests/support/BitFieldWriter.h"
#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/BitReader.h"
#include "vyr/video/av1/FrameHeader.h"
#include "vyr/video/av1/SequenceHeader.h"

#include "core/Exception.h"
#include "core/tests/TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vyr::video::av1::test
{
    using Bytes = std::vector<uint8_t>;

    // The destructor also runs when a test leaves by an exception, so a failed comparison cannot
    // leave the kernels off for later tests. It sets them on whatever the state was before.
    struct KernelChoice
    {
        ~KernelChoice() { vyr::video::SetVectorKernelsEnabled(true); }
    };

    // The base takes this type as its parameter so that Put hands back a BitWriter, which lets
    // Put, Flag and the descriptor writers be chained in one expression.
    struct BitWriter : vyr::test::BitFieldWriter<BitWriter>
    {
        BitWriter& Flag(bool value) { return Put(value ? 1 : 0, 1); }
        // su(n): two's complement in n bits.
        BitWriter& PutSigned(int32_t value, uint32_t n) { return Put(uint64_t(uint32_t(value)) & ((1ull << n) - 1), n); }
        // leb128 in at least minBytes bytes.
        BitWriter& PutLeb128(uint64_t value, uint32_t minBytes = 1)
        {
            // Counts the bytes so that a short value can be stretched: 5 with minBytes 2 becomes
            // 0x85 0x00, a longer coding of the same number.
            uint32_t written = 0;
            do
            {
                uint32_t byte = uint32_t(value & 0x7F);
                value >>= 7;
                ++written;
                // The same test as the loop condition, so the continuation bit is set exactly when
                // another byte follows: 300 gives 0xAC, then 0x02.
                if (value != 0 || written < minBytes)
                    byte |= 0x80;
                Put(byte, 8);
            } while (value != 0 || written < minBytes);
            return *this;
        }
        // ns(n) of v.
        BitWriter& PutUniform(uint32_t n, uint32_t v)
        {
            // With at most one possible value there is nothing to tell apart, so no bit is
            // written.
            if (n <= 1)
                return *this;
            // w is the bit length of n, and the m smallest values get codes one bit shorter than
            // the rest. For n = 5, w is 3 and m is 3: 0 to 2 take two bits, 3 and 4 take three. v
            // must be below n.
            uint32_t w = 0;
            for (uint32_t x = n; x; x >>= 1)
                ++w;
            const uint32_t m = (1u << w) - n;
            if (v < m)
                return Put(v, w - 1);
            // The offset keeps the first w - 1 bits of a long code at m or above, which tells the
            // reader that one more bit follows. For n = 5, value 3 becomes 6, written as 11 and
            // then 0.
            const uint32_t code = v + m;
            return Put(code >> 1, w - 1).Put(code & 1, 1);
        }
        // A read_delta_q value.
        BitWriter& PutDeltaQ(int32_t value)
        {
            // Zero costs a single 0 bit; any other value is a 1 followed by seven bits of two's
            // complement, so it must lie in -64 to 63.
            Flag(value != 0);
            if (value != 0)
                PutSigned(value, 7);
            return *this;
        }
        // trailing_bits: a one, then zeros to the byte end.
        BitWriter& Trailing()
        {
            // The one is written unconditionally, so a payload that already ends on a byte
            // boundary gains a whole byte 0x80.
            Put(1, 1);
            while (bitCount & 7)
                Put(0, 1);
            return *this;
        }
        // Unlike Trailing this puts no marker bit, and an aligned writer is left as it is.
        BitWriter& ByteAlign()
        {
            while (bitCount & 7)
                Put(0, 1);
            return *this;
        }
    };

    // An OBU of the type around payload.
    inline Bytes Obu(uint32_t type, const Bytes& payload, bool sizeField = true, bool extension = false,
                     uint32_t temporalId = 0, uint32_t spatialId = 0)
    {
        // The header byte is a zero bit, four bits of type, the extension and size flags and a
        // reserved zero. Type 1 with a size field and no extension gives 0x0A.
        BitWriter bits;
        bits.Put(0, 1).Put(type, 4).Flag(extension).Flag(sizeField).Put(0, 1);
        if (extension)
            bits.Put(temporalId, 3).Put(spatialId, 2).Put(0, 3);
        // The size counts the payload alone, without the header and extension bytes. When the
        // field is left out, the reader has to learn the length of the OBU from elsewhere.
        if (sizeField)
            bits.PutLeb128(payload.size());
        // The payload can be appended as bytes because everything before it fills whole bytes.
        // This bypasses the bit count, so no more bits may be put afterwards.
        bits.bytes.insert(bits.bytes.end(), payload.begin(), payload.end());
        return bits.bytes;
    }

    // The message a call raises, as "Kind: message"; "" when it returns.
    inline std::string Refusal(const std::function<void()>& call)
    {
        // Only core::Exception becomes text; other exception types pass through to the caller. A
        // raised error yields at least the separator, so it cannot be mistaken for the empty
        // result of a normal return.
        try
        {
            call();
            return "";
        }
        catch (const core::Exception& error)
        {
            return std::string(error.Kind()) + ": " + core::test::Std(error.Message());
        }
    }

    // ---- Sequence headers.

    struct OperatingPoint
    {
        uint32_t idc = 0;
        // Above 7, so by default the tier bit is written as well.
        uint32_t levelIdx = 8;
        uint32_t tier = 0;
        bool decoderModelPresent = false;
        bool initialDisplayDelayPresent = false;
    };

    // Values are held as they are coded, hence the Minus1 and Minus2 names. A field whose syntax
    // condition does not hold is left out by the writer, whatever it contains. The defaults
    // describe a 64x64 stream of profile 0 with 8-bit 4:2:0 samples.
    struct SequenceFields
    {
        uint32_t profile = 0;
        bool stillPicture = false;
        bool reducedStillPictureHeader = false;
        bool timingInfo = false;
        bool equalPictureInterval = false;
        uint32_t ticksPerPictureMinus1 = 0;
        // To be set together with timingInfo: the flag is coded inside the timing block, while the
        // fields of each operating point look at this value alone.
        bool decoderModelInfo = false;
        uint32_t bufferDelayLengthMinus1 = 9;
        uint32_t bufferRemovalTimeLengthMinus1 = 4;
        uint32_t framePresentationTimeLengthMinus1 = 6;
        bool initialDisplayDelay = false;
        // Must hold 1 to 32 entries: the count is coded less one in five bits, and the reduced
        // header takes its level from the first entry.
        std::vector<OperatingPoint> operatingPoints = {OperatingPoint()};
        uint32_t widthBitsMinus1 = 15;
        uint32_t heightBitsMinus1 = 15;
        uint32_t maxWidthMinus1 = 63;
        uint32_t maxHeightMinus1 = 63;
        bool frameIds = false;
        uint32_t deltaFrameIdLengthMinus2 = 5;
        uint32_t additionalFrameIdLengthMinus1 = 2;
        bool sb128 = false;
        bool filterIntra = true;
        bool intraEdgeFilter = true;
        bool interintraCompound = true;
        bool maskedCompound = true;
        bool warpedMotion = false;
        bool dualFilter = true;
        bool orderHint = true;
        bool jntComp = true;
        bool refFrameMvs = true;
        // 2 writes seq_choose_*, else the forced value.
        uint32_t screenContentTools = 2;
        // Follows the same convention as screenContentTools, and is written only when that one is
        // not 0.
        uint32_t integerMv = 2;
        // The default gives order hints of 7 bits, so they wrap at 128.
        uint32_t orderHintBitsMinus1 = 6;
        bool superres = false;
        bool cdef = false;
        bool restoration = false;
        // color_config.
        bool highBitdepth = false;
        bool twelveBit = false;
        bool monochrome = false;
        bool colorDescription = false;
        uint32_t primaries = 1;
        uint32_t transfer = 1;
        uint32_t matrix = 1;
        bool colorRange = false;
        // Both subsampling values are written only for 12-bit streams of profile 2. Elsewhere the
        // profile and bit depth imply the layout, and changing them here alters no bit.
        uint32_t subsamplingX = 1;
        uint32_t subsamplingY = 1;
        uint32_t chromaSamplePosition = 0;
        bool separateUvDeltaQ = false;
        bool filmGrain = false;
    };

    // The payload of a sequence header OBU, trailing bits included.
    inline Bytes WriteSequenceHeader(const SequenceFields& s)
    {
        BitWriter b;
        b.Put(s.profile, 3).Flag(s.stillPicture).Flag(s.reducedStillPictureHeader);
        // The reduced form carries just one level index: no timing, no operating point list and no
        // tier, even for a level above 7.
        if (s.reducedStillPictureHeader)
        {
            b.Put(s.operatingPoints[0].levelIdx, 5);
        }
        else
        {
            b.Flag(s.timingInfo);
            if (s.timingInfo)
            {
                b.Put(1001, 32).Put(60000, 32).Flag(s.equalPictureInterval);
                if (s.equalPictureInterval)
                {
                    // uvlc of the value.
                    const uint64_t v = uint64_t(s.ticksPerPictureMinus1) + 1;
                    // The code is the value plus one, preceded by one zero fewer than it has bits.
                    // A field of 4 gives v = 5, three bits long, written as 00 101; a field of 0
                    // gives a single 1.
                    uint32_t bitsInV = 0;
                    for (uint64_t x = v; x; x >>= 1)
                        ++bitsInV;
                    b.Put(0, bitsInV - 1).Put(v, bitsInV);
                }
                b.Flag(s.decoderModelInfo);
                if (s.decoderModelInfo)
                    b.Put(s.bufferDelayLengthMinus1, 5)
                        .Put(90000, 32)
                        .Put(s.bufferRemovalTimeLengthMinus1, 5)
                        .Put(s.framePresentationTimeLengthMinus1, 5);
            }
            b.Flag(s.initialDisplayDelay).Put(s.operatingPoints.size() - 1, 5);
            for (const OperatingPoint& op : s.operatingPoints)
            {
                b.Put(op.idc, 12).Put(op.levelIdx, 5);
                if (op.levelIdx > 7)
                    b.Put(op.tier, 1);
                if (s.decoderModelInfo)
                {
                    b.Flag(op.decoderModelPresent);
                    if (op.decoderModelPresent)
                    {
                        // Both delay values share this width, which the decoder model block above
                        // has announced; the reader cannot split them without it.
                        const uint32_t n = s.bufferDelayLengthMinus1 + 1;
                        b.Put(1, n).Put(2, n).Put(0, 1);
                    }
                }
                if (s.initialDisplayDelay)
                {
                    b.Flag(op.initialDisplayDelayPresent);
                    if (op.initialDisplayDelayPresent)
                        b.Put(9, 4);
                }
            }
        }
        // The two widths come first because they set how many bits the maximum sizes take: by
        // default 63 is written in 16 bits for a width of 64.
        b.Put(s.widthBitsMinus1, 4).Put(s.heightBitsMinus1, 4);
        b.Put(s.maxWidthMinus1, s.widthBitsMinus1 + 1).Put(s.maxHeightMinus1, s.heightBitsMinus1 + 1);
        if (!s.reducedStillPictureHeader)
        {
            b.Flag(s.frameIds);
            if (s.frameIds)
                b.Put(s.deltaFrameIdLengthMinus2, 4).Put(s.additionalFrameIdLengthMinus1, 3);
        }
        b.Flag(s.sb128).Flag(s.filterIntra).Flag(s.intraEdgeFilter);
        if (!s.reducedStillPictureHeader)
        {
            b.Flag(s.interintraCompound).Flag(s.maskedCompound).Flag(s.warpedMotion).Flag(s.dualFilter);
            b.Flag(s.orderHint);
            if (s.orderHint)
                b.Flag(s.jntComp).Flag(s.refFrameMvs);
            // A 1 leaves the choice to each frame header and no value follows; a 0 is followed by
            // the one-bit forced value.
            b.Flag(s.screenContentTools == 2);
            if (s.screenContentTools != 2)
                b.Put(s.screenContentTools, 1);
            // With screen content tools forced off, nothing about integer vectors is coded and the
            // decoder infers its setting.
            if (s.screenContentTools > 0)
            {
                b.Flag(s.integerMv == 2);
                if (s.integerMv != 2)
                    b.Put(s.integerMv, 1);
            }
            // Belongs to the order hint flag above, but the syntax places it after the screen
            // content fields, so it cannot be merged into that earlier block.
            if (s.orderHint)
                b.Put(s.orderHintBitsMinus1, 3);
        }
        b.Flag(s.superres).Flag(s.cdef).Flag(s.restoration);
        // color_config.
        b.Flag(s.highBitdepth);
        if (s.profile == 2 && s.highBitdepth)
            b.Flag(s.twelveBit);
        // Profile 1 has no monochrome bit, so monochrome must stay false there: the branch below
        // looks at the field alone.
        if (s.profile != 1)
            b.Flag(s.monochrome);
        b.Flag(s.colorDescription);
        if (s.colorDescription)
            b.Put(s.primaries, 8).Put(s.transfer, 8).Put(s.matrix, 8);
        // This triple of BT.709 primaries, sRGB transfer and identity matrix implies full range
        // 4:4:4, so range, subsampling and sample position are all left out for it.
        const bool srgb = s.colorDescription && s.primaries == 1 && s.transfer == 13 && s.matrix == 0;
        if (s.monochrome)
        {
            b.Flag(s.colorRange);
        }
        else
        {
            if (!srgb)
            {
                b.Flag(s.colorRange);
                if (s.profile == 2 && s.highBitdepth && s.twelveBit)
                {
                    b.Put(s.subsamplingX, 1);
                    if (s.subsamplingX)
                        b.Put(s.subsamplingY, 1);
                }
                // The sample position has a meaning only for 4:2:0. Profile 0 has that layout
                // whenever it has chroma; profile 2 has it only at 12 bits with both subsampling
                // bits set.
                const bool both = s.profile == 0 || (s.profile == 2 && s.highBitdepth && s.twelveBit &&
                                                     s.subsamplingX && s.subsamplingY);
                if (both)
                    b.Put(s.chromaSamplePosition, 2);
            }
            b.Flag(s.separateUvDeltaQ);
        }
        b.Flag(s.filmGrain);
        b.Trailing();
        return b.bytes;
    }

    // Starts at bit 0 of the payload without an OBU header. An exception from the parser reaches
    // the caller, so the call can be wrapped in Refusal.
    inline SequenceHeader ParseSequence(const Bytes& payload)
    {
        SequenceHeader header;
        BitReader bits{payload.data(), payload.size(), 0};
        ParseSequenceHeader(bits, header);
        return header;
    }

    inline SequenceHeader ParseSequence(const SequenceFields& fields)
    {
        return ParseSequence(WriteSequenceHeader(fields));
    }

    // The sequence header of the default fields, with change made to them.
    inline SequenceHeader SequenceWith(const std::function<void(SequenceFields&)>& change = {})
    {
        // An empty change gives the plain defaults. Since the result comes out of the parser,
        // derived members such as NumPlanes and OrderHintBits are filled in for the frame writer.
        SequenceFields s;
        if (change)
            change(s);
        return ParseSequence(s);
    }

    // ---- Frame headers.

    struct FilmGrainFields
    {
        // Takes effect only if the sequence header announces film grain and the frame is shown or
        // showable; otherwise none of this record is written.
        bool apply = true;
        uint32_t seed = 0x1234;
        // Inter frames only; without it refIdx names the slot to copy.
        bool update = true;
        uint32_t refIdx = 0;
        // Pairs of sample value and scaling, eight bits each. The count is coded in four bits, and
        // an empty list also removes the luma coefficients.
        std::vector<std::pair<uint32_t, uint32_t>> yPoints = {{0, 20}, {128, 40}, {255, 60}};
        bool chromaFromLuma = false;
        std::vector<std::pair<uint32_t, uint32_t>> cbPoints = {{0, 10}, {255, 30}};
        std::vector<std::pair<uint32_t, uint32_t>> crPoints = {{16, 12}};
        uint32_t scalingMinus8 = 2;
        uint32_t lag = 1;
        uint32_t shiftMinus6 = 1;
        uint32_t scaleShift = 0;
        uint32_t cbMult = 128, cbLumaMult = 192, cbOffset = 256;
        uint32_t crMult = 100, crLumaMult = 150, crOffset = 300;
        bool overlap = true;
        bool clip = false;
    };

    // What a test asks of one frame. Fields that the frame type or the sequence header implies are
    // overruled by the writer: a shown key frame, for instance, is error resilient and refreshes
    // all slots whatever the record says.
    struct FrameFields
    {
        bool showExisting = false;
        uint32_t showIdx = 0;
        uint32_t displayFrameId = 0;
        uint32_t frameType = KeyFrame;
        bool show = true;
        bool showable = false;
        bool errorResilient = false;
        bool disableCdfUpdate = false;
        bool screenContent = false;
        bool integerMv = false;
        uint32_t frameId = 0;
        bool sizeOverride = false;
        uint32_t orderHint = 0;
        uint32_t primaryRef = PrimaryRefNone;
        uint32_t presentationTime = 5;
        // When empty, a 0 flag says that no times follow. Otherwise each entry is written, so
        // there must be one for every operating point for which the parser expects a time.
        std::vector<uint32_t> bufferRemovalTimes;
        uint32_t refresh = 0;
        uint32_t refOrderHints[8] = {};
        uint32_t width = 64;
        uint32_t height = 64;
        bool superres = false;
        // Added to 9 to form the denominator over 8: 0 to 7 stand for 9 to 16, the last of which
        // halves the coded width.
        uint32_t codedDenom = 0;
        bool renderSize = false;
        uint32_t renderWidth = 0;
        uint32_t renderHeight = 0;
        bool allowIntrabc = false;
        bool shortSignaling = false;
        uint32_t lastIdx = 0;
        uint32_t goldIdx = 0;
        uint32_t refIdx[7] = {0, 1, 2, 3, 4, 5, 6};
        uint32_t deltaFrameIdMinus1 = 0;
        // The reference whose size the frame takes (found_ref), -1 none.
        int32_t foundRef = -1;
        bool highPrecisionMv = false;
        bool switchableFilter = true;
        uint32_t filter = 0;
        bool motionModeSwitchable = false;
        bool useRefFrameMvs = false;
        bool disableFrameEndUpdateCdf = false;
        // From tile_info on: when given it writes everything up to
        // global_motion_params; the film grain follows.
        std::function<void(BitWriter&)> tools;
        // 0 makes the frame lossless, as the plain tools code no quantiser deltas; the loop
        // filter, CDEF and transform mode fields then disappear.
        uint32_t baseQIdx = 100;
        uint32_t loopFilter[2] = {10, 12};
        bool txModeSelect = true;
        bool referenceSelect = false;
        bool allowWarpedMotion = false;
        bool reducedTxSet = false;
        FilmGrainFields grain;
    };

    // The smallest k for which blkSize << k reaches target: 1 and 5 give 3, 64 and 64 give 0. The
    // shift is done in 64 bits so that it does not wrap before the comparison. blkSize must not be
    // 0, or the loop would find no end.
    inline uint32_t TestTileLog2(uint32_t blkSize, uint32_t target)
    {
        uint32_t k = 0;
        while ((uint64_t(blkSize) << k) < target)
            ++k;
        return k;
    }

    // The film grain section as the syntax codes it.
    inline void WriteFilmGrain(BitWriter& b, const SequenceHeader& seq, const FrameFields& f)
    {
        const FilmGrainFields& g = f.grain;
        b.Flag(g.apply);
        if (!g.apply)
            return;
        b.Put(g.seed, 16);
        // Only an inter frame may reuse grain parameters; for other types there is no flag and the
        // full set follows.
        if (f.frameType == InterFrame)
            b.Flag(g.update);
        // The parameters come from the named reference slot, so the section ends after its index.
        // The seed is already written and stays this frame's own.
        if (f.frameType == InterFrame && !g.update)
        {
            b.Put(g.refIdx, 3);
            return;
        }
        b.Put(g.yPoints.size(), 4);
        for (auto [value, scaling] : g.yPoints)
            b.Put(value, 8).Put(scaling, 8);
        if (!seq.mono_chrome)
            b.Flag(g.chromaFromLuma);
        // When this holds, not even the point counts are written. A 4:2:0 stream without luma
        // points is such a case, so the default cbPoints and crPoints are then ignored.
        const bool noChroma = seq.mono_chrome || g.chromaFromLuma ||
                              (seq.subsampling_x == 1 && seq.subsampling_y == 1 && g.yPoints.empty());
        if (!noChroma)
        {
            b.Put(g.cbPoints.size(), 4);
            for (auto [value, scaling] : g.cbPoints)
                b.Put(value, 8).Put(scaling, 8);
            b.Put(g.crPoints.size(), 4);
            for (auto [value, scaling] : g.crPoints)
                b.Put(value, 8).Put(scaling, 8);
        }
        b.Put(g.scalingMinus8, 2).Put(g.lag, 2);
        // The number of autoregressive coefficients grows with the lag: 1 gives 4 and 3 gives 24.
        // Chroma has one more, for the luma contribution, but only if there are luma points.
        const uint32_t numPosLuma = 2 * g.lag * (g.lag + 1);
        const uint32_t numPosChroma = g.yPoints.empty() ? numPosLuma : numPosLuma + 1;
        if (!g.yPoints.empty())
            for (uint32_t i = 0; i < numPosLuma; ++i)
                b.Put(100 + i, 8);
        // Chroma taken from luma sets noChroma, so both are false then: the coefficients below are
        // still written for it, the multipliers and offsets are not. Even at lag 3 the coefficient
        // values run 100 to 123, 50 to 74 and 200 down to 176, so a value read into the wrong
        // plane stands out.
        const bool cb = !noChroma && !g.cbPoints.empty();
        const bool cr = !noChroma && !g.crPoints.empty();
        if (g.chromaFromLuma || cb)
            for (uint32_t i = 0; i < numPosChroma; ++i)
                b.Put(50 + i, 8);
        if (g.chromaFromLuma || cr)
            for (uint32_t i = 0; i < numPosChroma; ++i)
                b.Put(200 - i, 8);
        b.Put(g.shiftMinus6, 2).Put(g.scaleShift, 2);
        if (cb)
            b.Put(g.cbMult, 8).Put(g.cbLumaMult, 8).Put(g.cbOffset, 9);
        if (cr)
            b.Put(g.crMult, 8).Put(g.crLumaMult, 8).Put(g.crOffset, 9);
        b.Flag(g.overlap).Flag(g.clip);
    }

    // The coding tools of a plain frame: one tile (uniform spacing at the
    // fewest tiles), baseQIdx without deltas, no segmentation, no delta
    // parameters, the loop filter levels without deltas, CDEF, restoration,
    // transform and reference mode, warped motion and reduced transform set
    // as the fields say, no global motion.
    inline void WritePlainTools(BitWriter& b, const SequenceHeader& seq, const FrameFields& f, uint32_t miCols,
                                uint32_t miRows, bool notScaled)
    {
        const bool intra = f.frameType == KeyFrame || f.frameType == IntraOnlyFrame;
        const bool large = seq.use_128x128_superblock;
        // Sizes come in units of 4 samples, 16 or 32 of them to a superblock, rounded up. A width
        // of 130 gives miCols 34 and, with 64x64 superblocks, 3 columns.
        const uint32_t sbCols = large ? (miCols + 31) >> 5 : (miCols + 15) >> 4;
        const uint32_t sbRows = large ? (miRows + 31) >> 5 : (miRows + 15) >> 4;
        const uint32_t sbSize = (large ? 5 : 4) + 2;
        // The lower limits follow from the largest tile, 4096 samples wide and 4096 * 2304 in
        // area; the upper ones from the limit of 64 columns and 64 rows. A frame of 64x64 has 0
        // for all of them.
        const uint32_t minLog2Cols = TestTileLog2(4096 >> sbSize, sbCols);
        const uint32_t maxLog2Cols = TestTileLog2(1, std::min(sbCols, 64u));
        const uint32_t maxLog2Rows = TestTileLog2(1, std::min(sbRows, 64u));
        const uint32_t minLog2Tiles =
            std::max(minLog2Cols, TestTileLog2((4096 * 2304) >> (2 * sbSize), sbRows * sbCols));
        b.Flag(true);
        // A 0 stops the column count at its minimum. The bit exists only where there is room to
        // grow: 4 superblock columns allow up to 2 doublings and need it, a single column does
        // not.
        if (minLog2Cols < maxLog2Cols)
            b.Flag(false);
        // Columns already contribute to the required number of tiles, so rows make up only the
        // rest. The comparison keeps the unsigned subtraction from wrapping.
        const uint32_t minLog2Rows = minLog2Tiles > minLog2Cols ? minLog2Tiles - minLog2Cols : 0;
        if (minLog2Rows < maxLog2Rows)
            b.Flag(false);
        // Present only when the minimum layout has more than one tile: the tile whose CDFs are
        // kept, then the size of the tile length fields less one, here four bytes.
        if (minLog2Cols + minLog2Rows > 0)
            b.Put(0, minLog2Cols + minLog2Rows).Put(3, 2);
        // Quantisation.
        b.Put(f.baseQIdx, 8).PutDeltaQ(0);
        // The two deltas are DC and AC of the first chroma plane. The 0 flag before them says that
        // the second plane shares them, so no further pair follows.
        if (seq.NumPlanes > 1)
        {
            if (seq.separate_uv_delta_q)
                b.Flag(false);
            b.PutDeltaQ(0).PutDeltaQ(0);
        }
        b.Flag(false);
        // Segmentation, delta q.
        b.Flag(false);
        if (f.baseQIdx > 0)
            b.Flag(false);
        // The index alone decides this because the deltas above are all zero and segmentation is
        // off.
        const bool lossless = f.baseQIdx == 0;
        if (!lossless && !f.allowIntrabc)
        {
            b.Put(f.loopFilter[0], 6).Put(f.loopFilter[1], 6);
            // The chroma levels are coded only if some luma level is not zero, so setting both
            // luma levels to 0 also shortens the header by 12 bits.
            if (seq.NumPlanes > 1 && (f.loopFilter[0] || f.loopFilter[1]))
                b.Put(3, 6).Put(4, 6);
            b.Put(2, 3).Flag(false);
        }
        if (!lossless && !f.allowIntrabc && seq.enable_cdef)
        {
            // The second value, 0, declares a single set of strengths, so exactly one luma pair
            // and, with chroma, one chroma pair may follow.
            b.Put(1, 2).Put(0, 2).Put(5, 4).Put(3, 2);
            if (seq.NumPlanes > 1)
                b.Put(2, 4).Put(1, 2);
        }
        // A lossless frame with superres is still upscaled, so its restoration types remain in the
        // header. Type 0 on every plane means that no unit sizes follow.
        const bool allLossless = lossless && notScaled;
        if (!allLossless && !f.allowIntrabc && seq.enable_restoration)
            for (uint32_t i = 0; i < seq.NumPlanes; ++i)
                b.Put(0, 2);
        if (!lossless)
            b.Flag(f.txModeSelect);
        if (!intra)
            b.Flag(f.referenceSelect);
        if (!intra && !f.errorResilient && seq.enable_warped_motion)
            b.Flag(f.allowWarpedMotion);
        b.Flag(f.reducedTxSet);
        // One 0 for each of the seven references: no global motion, hence no parameters.
        if (!intra)
            for (uint32_t i = 0; i < 7; ++i)
                b.Flag(false);
    }

    // The uncompressed header as the syntax codes it, with trailing bits.
    // Reference sizes are not known here: a frame that takes its size from a
    // reference (foundRef) gives that size in width and height for the tile
    // layout.
    inline Bytes WriteFrameHeader(const SequenceHeader& seq, const FrameFields& f)
    {
        BitWriter b;
        // The two lengths are stored less 2 and less 1, hence the 3: the default 5 and 2 give ids
        // of 10 bits. Without frame ids the width is 0.
        const uint32_t idLen = seq.frame_id_numbers_present_flag
                                   ? seq.delta_frame_id_length_minus_2 + seq.additional_frame_id_length_minus_1 + 3
                                   : 0;
        const bool temporalPointInfo = seq.decoder_model_info_present_flag && !seq.equal_picture_interval;
        uint32_t frameType = f.frameType;
        bool show = f.show;
        bool errorResilient = f.errorResilient;
        // The reduced form codes none of these flags; type and visibility are fixed, and what the
        // record says about them is ignored.
        if (seq.reduced_still_picture_header)
        {
            frameType = KeyFrame;
            show = true;
        }
        else
        {
            b.Flag(f.showExisting);
            // Showing a stored frame needs no more than its slot, time and id, so the header ends
            // here and the rest of the record is unused.
            if (f.showExisting)
            {
                b.Put(f.showIdx, 3);
                if (temporalPointInfo)
                    b.Put(f.presentationTime, seq.frame_presentation_time_length_minus_1 + 1);
                b.Put(f.displayFrameId, idLen);
                b.Trailing();
                return b.bytes;
            }
            b.Put(frameType, 2).Flag(show);
            if (show && temporalPointInfo)
                b.Put(f.presentationTime, seq.frame_presentation_time_length_minus_1 + 1);
            if (!show)
                b.Flag(f.showable);
            // For these frames error resilience is implied and has no bit, but the local value
            // must still be set, since later conditions depend on it.
            if (frameType == SwitchFrame || (frameType == KeyFrame && show))
                errorResilient = true;
            else
                b.Flag(errorResilient);
        }
        const bool intra = frameType == KeyFrame || frameType == IntraOnlyFrame;
        b.Flag(f.disableCdfUpdate);
        // 0 and 1 in the sequence header settle the matter for all frames; only 2 puts a bit in
        // each frame header.
        bool screenContent = seq.seq_force_screen_content_tools != 0;
        if (seq.seq_force_screen_content_tools == 2)
        {
            b.Flag(f.screenContent);
            screenContent = f.screenContent;
        }
        bool integerMv = false;
        if (screenContent)
        {
            integerMv = seq.seq_force_integer_mv != 0;
            if (seq.seq_force_integer_mv == 2)
            {
                b.Flag(f.integerMv);
                integerMv = f.integerMv;
            }
        }
        if (seq.frame_id_numbers_present_flag)
            b.Put(f.frameId, idLen);
        bool sizeOverride = f.sizeOverride;
        if (frameType == SwitchFrame)
            sizeOverride = true;
        else if (seq.reduced_still_picture_header)
            sizeOverride = false;
        else
            b.Flag(sizeOverride);
        b.Put(f.orderHint, seq.OrderHintBits);
        if (!intra && !errorResilient)
            b.Put(f.primaryRef, 3);
        if (seq.decoder_model_info_present_flag)
        {
            b.Flag(!f.bufferRemovalTimes.empty());
            for (uint32_t t : f.bufferRemovalTimes)
                b.Put(t, seq.buffer_removal_time_length_minus_1 + 1);
        }
        uint32_t refresh = f.refresh;
        if (frameType == SwitchFrame || (frameType == KeyFrame && show))
            refresh = 0xFF;
        else
            b.Put(refresh, 8);
        // A resilient frame lists the order hints of all eight slots so that a decoder can notice
        // missing references. An intra frame that refreshes every slot has no use for them.
        if ((!intra || refresh != 0xFF) && errorResilient && seq.enable_order_hint)
            for (uint32_t i = 0; i < 8; ++i)
                b.Put(f.refOrderHints[i], seq.OrderHintBits);
        // Without the override the sequence maximum counts, and width and height of the record are
        // ignored.
        const uint32_t width = sizeOverride ? f.width : seq.max_frame_width_minus_1 + 1;
        const uint32_t height = sizeOverride ? f.height : seq.max_frame_height_minus_1 + 1;
        // The width before upscaling, rounded to nearest: 64 with codedDenom 0 gives (512 + 4) / 9
        // = 57, with 7 it gives 32. Denominator 8 leaves the width unchanged.
        const uint32_t denom = f.superres ? f.codedDenom + 9 : 8;
        const uint32_t codedWidth = (width * 8 + denom / 2) / denom;
        auto frameSize = [&] {
            if (sizeOverride)
                b.Put(f.width - 1, seq.frame_width_bits_minus_1 + 1).Put(f.height - 1, seq.frame_height_bits_minus_1 + 1);
        };
        auto superres = [&] {
            if (seq.enable_superres)
            {
                b.Flag(f.superres);
                if (f.superres)
                    b.Put(f.codedDenom, 3);
            }
        };
        auto renderSize = [&] {
            b.Flag(f.renderSize);
            if (f.renderSize)
                b.Put(f.renderWidth - 1, 16).Put(f.renderHeight - 1, 16);
        };
        if (intra)
        {
            frameSize();
            superres();
            renderSize();
            // Intra block copy is offered only at unscaled width, so a frame that superres really
            // narrows has no bit here.
            if (screenContent && codedWidth == width)
                b.Flag(f.allowIntrabc);
        }
        else
        {
            bool shortSignaling = false;
            if (seq.enable_order_hint)
            {
                // With short signaling only the last and golden slots are coded and the decoder
                // derives the other five. The id deltas in the loop below are written for all
                // seven either way.
                b.Flag(f.shortSignaling);
                shortSignaling = f.shortSignaling;
                if (shortSignaling)
                    b.Put(f.lastIdx, 3).Put(f.goldIdx, 3);
            }
            for (uint32_t i = 0; i < 7; ++i)
            {
                if (!shortSignaling)
                    b.Put(f.refIdx[i], 3);
                if (seq.frame_id_numbers_present_flag)
                    b.Put(f.deltaFrameIdMinus1, seq.delta_frame_id_length_minus_2 + 2);
            }
            // One flag per reference up to the first that matches: foundRef 2 gives 0, 0, 1. With
            // -1 all seven are 0 and the explicit size follows.
            if (sizeOverride && !errorResilient)
            {
                for (int32_t i = 0; i < 7; ++i)
                {
                    b.Flag(i == f.foundRef);
                    if (i == f.foundRef)
                        break;
                }
                if (f.foundRef < 0)
                {
                    frameSize();
                    superres();
                    renderSize();
                }
                else
                {
                    // The reference supplies the frame and render sizes but not the scaling, so
                    // superres is still coded.
                    superres();
                }
            }
            else
            {
                frameSize();
                superres();
                renderSize();
            }
            // Whole-sample vectors leave no precision to choose, so the bit is absent for them.
            if (!integerMv)
                b.Flag(f.highPrecisionMv);
            b.Flag(f.switchableFilter);
            if (!f.switchableFilter)
                b.Put(f.filter, 2);
            b.Flag(f.motionModeSwitchable);
            if (!errorResilient && seq.enable_ref_frame_mvs)
                b.Flag(f.useRefFrameMvs);
        }
        if (!seq.reduced_still_picture_header && !f.disableCdfUpdate)
            b.Flag(f.disableFrameEndUpdateCdf);
        // Units of 4 samples, rounded up to a multiple of 8 samples: 57 gives 16 and 65 gives 18.
        // Columns use the width before upscaling, because the tiles are laid out on the coded
        // frame.
        const uint32_t miCols = 2 * ((codedWidth + 7) >> 3);
        const uint32_t miRows = 2 * ((height + 7) >> 3);
        // A custom writer must produce every bit from tile_info to the global motion parameters
        // itself, as nothing of the plain tools is added to it.
        if (f.tools)
            f.tools(b);
        else
            WritePlainTools(b, seq, f, miCols, miRows, codedWidth == width);
        // A hidden frame that may be shown later carries its grain too; one that can never be
        // shown has none.
        if (seq.film_grain_params_present && (show || f.showable))
            WriteFilmGrain(b, seq, f);
        b.Trailing();
        return b.bytes;
    }

    // Parses bytes as a frame header over the slots, with the OBU's layer ids.
    inline FrameHeader ParseFrame(const SequenceHeader& seq, RefSlotInfo slots[8], const Bytes& bytes,
                                  bool sizesOnly = false, uint64_t* bitsRead = nullptr)
    {
        FrameHeader header;
        BitReader bits{bytes.data(), bytes.size(), 0};
        ParseFrameHeader(bits, seq, slots, header, sizesOnly);
        // Lets a test check that the parser stopped at the position PayloadBits gives. It stays
        // untouched if the parser raises.
        if (bitsRead)
            *bitsRead = bits.position;
        return header;
    }

    // The bits of a header without its trailing bits: the position its
    // parse must end at.
    inline uint64_t PayloadBits(const Bytes& bytes)
    {
        // Walks back over the padding zeros to the last set bit, which is the trailing one, and
        // returns the number of bits before it. The byte 10111000 gives 4. The bytes must contain
        // a set bit, which Trailing ensures for both header writers.
        uint64_t bits = bytes.size() * 8;
        while (bits > 0 && !((bytes[(bits - 1) >> 3] >> (7 - ((bits - 1) & 7))) & 1))
            --bits;
        return bits - 1;
    }
}
