/*
 * Builds FLAC streams bit by bit with a small encoder and checks what the reader makes of them.
 * Samples go through PutSubframe and PutResidual into FrameBytes, which adds header and checksums,
 * and Stream puts the metadata in front. DecodeBytes then runs the whole reader, and Expected
 * gives the PCM bytes it has to deliver. Faults are made by writing a frame body by hand, by
 * patching finished bytes or by cutting files short, and are matched by exception text or by the
 * silence and gaps they leave. Fixture files from another encoder check that the reader does not
 * merely agree with this one.
 */
#include "vyr/audio/PcmBuffer.h"
#include "vyr/audio/flac/FLACReader.h"

#include "core/Exception.h"
#include "core/MemoryStream.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace flac_reader_tests
{
namespace
{
    using namespace vyr::audio::flac;
    using vyr::audio::PcmBuffer;
    using Bytes = std::vector<uint8_t>;
    using Samples = std::vector<int64_t>;

    // Most significant bit first.
    class BitWriter
    {
    public:
        // Writes the low bits of the value and ignores higher ones, so a value too wide for its
        // field is cut without notice. Zero bits write nothing, which PutResidual relies on for a
        // Rice parameter of 0.
        void Put(uint64_t value, uint32_t bits)
        {
            for (uint32_t i = bits; i-- > 0;)
                PutBit(((value >> i) & 1) != 0);
        }
        // Two's complement in the given width: -1 in 5 bits becomes 11111. A width of 64 has its
        // own mask because shifting a 64-bit value by 64 is undefined.
        void PutSigned(int64_t value, uint32_t bits) { Put(uint64_t(value) & (bits == 64 ? ~0ull : (1ull << bits) - 1), bits); }
        // A count is coded as that many zeros and a closing one, so 3 becomes 0001 and 0 is a
        // single 1.
        void PutUnary(uint64_t zeros)
        {
            for (uint64_t i = 0; i < zeros; ++i)
                PutBit(false);
            PutBit(true);
        }
        // Pads with zeros to the next whole byte and adds nothing when already there.
        void Align()
        {
            while (m_bits % 8 != 0)
                PutBit(false);
        }
        // Gives out the live buffer. Bytes appended through it are not counted in m_bits, so this
        // is meant for when the writer stands on a byte boundary.
        Bytes& Data() { return m_bytes; }

    private:
        void PutBit(bool bit)
        {
            // A new byte starts as zero at each boundary, so a zero bit needs no store and just
            // moves the count on.
            if (m_bits % 8 == 0)
                m_bytes.push_back(0);
            if (bit)
                m_bytes.back() |= uint8_t(0x80 >> (m_bits % 8));
            ++m_bits;
        }
        Bytes m_bytes;
        uint64_t m_bits = 0;
    };

    // CRC-8 with polynomial 0x07, start value 0 and the highest bit first, over the first n bytes.
    // It closes a frame header.
    uint8_t Crc8(const Bytes& b, size_t n)
    {
        uint8_t crc = 0;
        for (size_t i = 0; i < n; ++i)
        {
            crc ^= b[i];
            for (int k = 0; k < 8; ++k)
                crc = (crc & 0x80) ? uint8_t((crc << 1) ^ 0x07) : uint8_t(crc << 1);
        }
        return crc;
    }

    // CRC-16 with polynomial 0x8005, start value 0 and the highest bit first. It covers the whole
    // frame, the header and its CRC-8 included.
    uint16_t Crc16(const Bytes& b, size_t n)
    {
        uint16_t crc = 0;
        for (size_t i = 0; i < n; ++i)
        {
            crc ^= uint16_t(b[i] << 8);
            for (int k = 0; k < 8; ++k)
                crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x8005) : uint16_t(crc << 1);
        }
        return crc;
    }

    // How one channel is coded.
    struct Coding
    {
        // A default Coding is a fixed predictor of order 2 with one Rice partition, which suits
        // any block of at least two samples.
        enum Kind { Constant, Verbatim, Fixed, Lpc } kind = Fixed;
        // Also the number of warm-up samples stored plainly before the residual. For Lpc it has to
        // equal the number of coefficients.
        uint32_t order = 2;
        std::vector<int64_t> coefficients;  // Lpc
        // Width in bits of each stored coefficient, sign included, so 13 bits hold -4096 to 4095.
        uint32_t precision = 12;
        // The weighted sum is shifted right by this, which makes the coefficients fractions: 2048
        // with a shift of 11 weighs 1.0.
        uint32_t shift = 0;
        // The block is split into 2 to this power partitions, and its size has to divide evenly by
        // that number.
        uint32_t partitionOrder = 0;
        // Low bits that are zero in every sample of the block. They are dropped before coding and
        // counted in the subframe header.
        uint32_t wasted = 0;
        // Stores the residuals as plain signed numbers in place of Rice codes.
        bool escape = false;
        // Takes 5-bit Rice parameters, up to 30, where the other method has 4 bits and stops at
        // 14.
        bool method1 = false;
    };

    // Extends the polynomial through the last samples by one step. Order 3 after 1, 4, 9 gives 3 *
    // (9 - 4) + 1 = 16, the next square. The caller has to start at i = order, since smaller
    // indices would reach before the block.
    int64_t FixedPrediction(const Samples& s, size_t i, uint32_t order)
    {
        switch (order)
        {
        case 0: return 0;
        case 1: return s[i - 1];
        case 2: return 2 * s[i - 1] - s[i - 2];
        case 3: return 3 * (s[i - 1] - s[i - 2]) + s[i - 3];
        default: return 4 * (s[i - 1] + s[i - 3]) - 6 * s[i - 2] - s[i - 4];
        }
    }

    // Writes the residuals that follow the warm-up samples, each partition with its own parameter.
    // The list holds blockSize - order values, and one running index goes through it across all
    // partitions.
    void PutResidual(BitWriter& w, const Samples& residual, uint32_t blockSize, const Coding& c)
    {
        w.Put(c.method1 ? 1 : 0, 2);
        w.Put(c.partitionOrder, 4);
        const uint32_t parts = 1u << c.partitionOrder;
        const uint32_t partSize = blockSize >> c.partitionOrder;
        size_t index = 0;
        for (uint32_t p = 0; p < parts; ++p)
        {
            // The warm-up samples count towards the first partition, so it holds fewer residuals.
            // With 4096 samples, partition order 3 and predictor order 4 it has 508 and the others
            // 512. A partition smaller than the order would wrap this unsigned difference.
            const uint32_t count = p == 0 ? partSize - c.order : partSize;
            if (c.escape)
            {
                // The narrowest width that holds the partition's values.
                uint32_t width = 1;
                for (uint32_t i = 0; i < count; ++i)
                    while (residual[index + i] < -(int64_t(1) << (width - 1)) || residual[index + i] >= (int64_t(1) << (width - 1)))
                        ++width;
                // The highest parameter value marks an escaped partition, and the width follows in
                // 5 bits. The width only grows during the search, so one pass is enough: values
                // from -4 to 3 fit 3 bits, and a 4 asks for 4.
                w.Put(c.method1 ? 31 : 15, c.method1 ? 5 : 4);
                w.Put(width, 5);
                for (uint32_t i = 0; i < count; ++i)
                    w.PutSigned(residual[index++], width);
                continue;
            }
            // A parameter near the mean magnitude.
            uint64_t sum = 0;
            for (uint32_t i = 0; i < count; ++i)
                sum += uint64_t(residual[index + i] < 0 ? -residual[index + i] : residual[index + i]);
            // Raises k while the mean is above 2 to the power k + 1. Four values with a sum of 100
            // pass 8, 16, 32 and 64 and stop at 128, so k = 4. The limits of 14 and 30 keep k off
            // the escape marker, and an empty partition gets 0.
            uint32_t k = 0;
            while (count > 0 && (uint64_t(count) << (k + 1)) < sum && k < (c.method1 ? 30u : 14u))
                ++k;
            w.Put(k, c.method1 ? 5 : 4);
            for (uint32_t i = 0; i < count; ++i)
            {
                const int64_t v = residual[index++];
                // Folds the sign into the lowest bit so that small magnitudes stay small: 3
                // becomes 6 and -3 becomes 5. With k = 1, 5 is then written as quotient 2 and
                // remainder 1, the bits 001 and 1.
                const uint64_t u = v < 0 ? uint64_t(-v) * 2 - 1 : uint64_t(v) * 2;
                w.PutUnary(u >> k);
                w.Put(u & ((1ull << k) - 1), k);
            }
        }
    }

    // Writes one channel: header, then either the samples themselves or warm-up samples, predictor
    // and residual. The bits argument is the depth of this channel, one more than the stream's for
    // a side channel.
    void PutSubframe(BitWriter& w, const Samples& input, uint32_t bits, const Coding& c)
    {
        // All coding below works on the samples without their wasted bits, the prediction too, so
        // the decoder has to shift back after predicting and not before.
        Samples s(input.size());
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = input[i] >> c.wasted;
        const uint32_t n = bits - c.wasted;
        const uint32_t blockSize = uint32_t(s.size());
        w.Put(0, 1);
        // Type codes carry the order: a fixed predictor of order 0 to 4 is 8 to 12, and LPC of
        // order 1 to 32 is 32 to 63.
        const uint32_t type = c.kind == Coding::Constant ? 0 : c.kind == Coding::Verbatim ? 1 : c.kind == Coding::Fixed ? 8 + c.order : 31 + c.order;
        w.Put(type, 6);
        // A flag says whether wasted bits exist, so their count is stored less one: 3 wasted bits
        // become a set flag and 001.
        w.Put(c.wasted > 0, 1);
        if (c.wasted > 0)
            w.PutUnary(c.wasted - 1);
        if (c.kind == Coding::Constant)
        {
            // One value stands for the block. The other samples are not looked at, so the input
            // has to be constant already.
            w.PutSigned(s[0], n);
            return;
        }
        if (c.kind == Coding::Verbatim)
        {
            for (int64_t v : s)
                w.PutSigned(v, n);
            return;
        }
        // Warm-up samples are stored at full depth, because the predictor has no history for them.
        for (uint32_t i = 0; i < c.order; ++i)
            w.PutSigned(s[i], n);
        Samples residual;
        if (c.kind == Coding::Lpc)
        {
            // Stored less one in 4 bits. A precision of 16 would give 0b1111, the value the
            // decoder refuses.
            w.Put(c.precision - 1, 4);
            w.PutSigned(c.shift, 5);
            for (int64_t q : c.coefficients)
                w.PutSigned(q, c.precision);
        }
        for (uint32_t i = c.order; i < blockSize; ++i)
        {
            int64_t prediction;
            if (c.kind == Coding::Fixed)
                prediction = FixedPrediction(s, i, c.order);
            else
            {
                // Coefficient 0 weighs the newest sample. The sum is kept in 64 bits, and the
                // right shift rounds down, so -3 >> 1 is -2. A decoder that rounded towards zero
                // would drift from these residuals.
                int64_t sum = 0;
                for (uint32_t j = 0; j < c.order; ++j)
                    sum += c.coefficients[j] * s[i - j - 1];
                prediction = sum >> c.shift;
            }
            residual.push_back(s[i] - prediction);
        }
        PutResidual(w, residual, blockSize, c);
    }

    // What FrameBytes writes as one frame. The lists channels and codings run in parallel, one
    // coding for each coded channel.
    struct Frame
    {
        // The depth of the stream. FrameBytes adds the extra bit of a side channel itself.
        uint32_t bits = 16;
        uint32_t assignment = 1;  // channels - 1, or 8 to 10
        // Put into the header as it stands. The reader uses it to tell whether a damaged frame is
        // the next one expected.
        uint64_t number = 0;
        bool variable = false;
        bool depthFromStream = false;
        std::vector<Samples> channels;  // the coded channels (side already formed)
        std::vector<Coding> codings;
    };

    // Assembles a complete frame: header with CRC-8, subframes, padding, CRC-16. The block size is
    // taken from the first channel, so all channels need the same length.
    Bytes FrameBytes(const Frame& f)
    {
        BitWriter w;
        // Fourteen sync bits and a zero, then the last bit says whether the block size varies:
        // 0xFFF8 or 0xFFF9.
        w.Put(0xFFF8 | (f.variable ? 1 : 0), 16);
        const uint32_t blockSize = uint32_t(f.channels[0].size());
        w.Put(7, 4);  // 16-bit block size after the number
        w.Put(0, 4);  // the stream's rate
        w.Put(f.assignment, 4);
        // Code 7 is 32 bits and also the fallback, so a depth outside this list would be announced
        // as 32.
        const uint32_t depthCode = f.depthFromStream ? 0 : f.bits == 8 ? 1 : f.bits == 12 ? 2 : f.bits == 16 ? 4 : f.bits == 20 ? 5 : f.bits == 24 ? 6 : 7;
        w.Put(depthCode, 3);
        w.Put(0, 1);
        // The number in the extended UTF-8 form.
        const uint64_t v = f.number;
        if (v < 0x80)
            w.Put(v, 8);
        else
        {
            uint32_t more = 1;
            while (v >= (1ull << (6 * more + 6 - more)) && more < 6)
                ++more;
            const uint32_t leadBits = more == 6 ? 0 : 6 - more;
            w.Put((0xFF00u >> (more + 1)) & 0xFF, more + 1);
            w.Put(v >> (6 * more), leadBits);
            for (uint32_t i = more; i-- > 0;)
                w.Put(0x80 | ((v >> (6 * i)) & 0x3F), 8);
        }
        // Stored less one, so 16 bits reach past the largest block of 65535, which is written as
        // 0xFFFE.
        w.Put(blockSize - 1, 16);
        // The header is whole bytes at this point, so its checksum can be appended to the buffer
        // directly. A reader searching for frames tells a real header from chance sync bits by it.
        w.Data().push_back(Crc8(w.Data(), w.Data().size()));
        BitWriter body;
        for (size_t ch = 0; ch < f.channels.size(); ++ch)
        {
            // The difference of two samples needs one more bit than they do: 127 - (-128) = 255
            // does not fit 8 signed bits. The side channel is second in assignments 8 and 10 and
            // first in 9.
            const bool side = (f.assignment == 8 || f.assignment == 10) ? ch == 1 : f.assignment == 9 && ch == 0;
            PutSubframe(body, f.channels[ch], f.bits + (side ? 1 : 0), f.codings[ch]);
        }
        // Subframes follow each other without padding. Only the end of the last one is filled up,
        // because the CRC-16 starts on a whole byte.
        body.Align();
        Bytes out = w.Data();
        out.insert(out.end(), body.Data().begin(), body.Data().end());
        const uint16_t crc = Crc16(out, out.size());
        out.push_back(uint8_t(crc >> 8));
        out.push_back(uint8_t(crc));
        return out;
    }

    // A metadata block of type 0 with its 4-byte header. The fields fill 18 bytes and the digest
    // 16, which makes the standard length of 34. Another length cuts or extends the block and is
    // announced truthfully in the header.
    Bytes StreamInfoBlock(uint32_t channels, uint32_t bits, uint32_t maxBlock, uint32_t rate = 44100, bool last = false,
                          uint32_t length = 34)
    {
        Bytes b = {uint8_t(last ? 0x80 : 0), 0, 0, uint8_t(length)};
        BitWriter w;
        w.Put(16, 16);
        w.Put(maxBlock, 16);
        // Zero for the smallest and largest frame size means that they are not known.
        w.Put(0, 24);
        w.Put(0, 24);
        w.Put(rate, 20);
        w.Put(channels - 1, 3);
        w.Put(bits - 1, 5);
        // A total of 0 samples means unknown, so the reader has to find the end from the frames.
        w.Put(0, 36);
        // The digest is the bytes 0 to 15 and has nothing to do with the samples, so these tests
        // need a reader that does not reject a stream over it.
        for (int i = 0; i < 16; ++i)
            w.Put(i, 8);
        b.insert(b.end(), w.Data().begin(), w.Data().end());
        b.resize(4 + length, 0);
        return b;
    }

    // The streaminfo takes bytes 4 to 41, the padding block starts at 42 and the frames at 51.
    // Other tests patch and cut at these offsets, so a change of the layout has to be carried over
    // to them.
    Bytes Stream(uint32_t channels, uint32_t bits, uint32_t maxBlock, const std::vector<Bytes>& frames)
    {
        Bytes out = {'f', 'L', 'a', 'C'};
        const Bytes info = StreamInfoBlock(channels, bits, maxBlock);
        out.insert(out.end(), info.begin(), info.end());
        // A padding block ends the metadata.
        const Bytes padding = {0x81, 0, 0, 5, 0, 0, 0, 0, 0};
        out.insert(out.end(), padding.begin(), padding.end());
        for (const Bytes& f : frames)
            out.insert(out.end(), f.begin(), f.end());
        return out;
    }

    // Opens and decodes in one go. A refusal comes out as an exception, from the constructor for
    // metadata and from DecodeAll for the output budget.
    PcmBuffer DecodeBytes(const Bytes& file, uint64_t budget = vyr::audio::OutputBudgetBytes)
    {
        core::MemoryStream stream(file.data(), file.size());
        FLACReader reader(stream, budget);
        PcmBuffer out;
        reader.DecodeAll(out);
        return out;
    }

    std::string Text(const core::Exception& e)
    {
        const core::String text = e.Text();
        return std::string(text.Data(), text.Data() + text.Length());
    }

    // Only constructs the reader, so it sees faults of the metadata and none of the frames. An
    // empty result means that the file opened.
    std::string OpenRefusal(const Bytes& file)
    {
        core::MemoryStream stream(file.data(), file.size());
        try
        {
            FLACReader reader(stream);
        }
        catch (const core::Exception& e)
        {
            return Text(e);
        }
        return "";
    }

    // The bytes the reader delivers for interleaved samples of the depth.
    Bytes Expected(const std::vector<Samples>& interleavedChannels, uint32_t bits)
    {
        // Depths that are no whole number of bytes are moved to the top of the next larger size. A
        // 12-bit 5 is shifted by 4 to 80 and comes out as 50 00, low byte first.
        const uint32_t bytes = (bits + 7) / 8;
        const uint32_t shift = 8 * bytes - bits;
        Bytes out;
        for (size_t i = 0; i < interleavedChannels[0].size(); ++i)
            for (const Samples& ch : interleavedChannels)
            {
                // One-byte samples are unsigned with silence at 128, so -77 becomes 51. The shift
                // is done on an unsigned value, where a negative sample wraps and keeps its low
                // bits right.
                const uint32_t v = uint32_t(uint64_t(ch[i]) << shift) + (bytes == 1 ? 128 : 0);
                for (uint32_t b = 0; b < bytes; ++b)
                    out.push_back(uint8_t(v >> (8 * b)));
            }
        return out;
    }

    // A smooth signal of the depth: a sine with some noise, full of the low bits.
    Samples Signal(size_t n, uint32_t bits, std::mt19937& random, uint32_t wasted = 0)
    {
        // Half of full scale, 64 for 8 bits, which leaves room for the noise of -3 to 3 and keeps
        // prediction residuals small.
        const double amplitude = std::ldexp(1.0, int(bits) - 2);
        const double phase = double(random() % 1000);
        Samples s(n);
        for (size_t i = 0; i < n; ++i)
        {
            int64_t v = int64_t(amplitude * std::sin(phase + double(i) * 0.05)) + int64_t(random() % 7) - 3;
            // Clears the low bits so that PutSubframe can drop them without loss: with 3 wasted
            // bits, 13 becomes 8.
            v = v >> wasted << wasted;
            s[i] = v;
        }
        return s;
    }

    // Runs a table of codings at six depths through encoder and reader and compares every output
    // byte. Each case decodes a stream of the same frame twice, so a reader that leaves the bit
    // position wrong after one frame fails on the second.
    TEST(FLACReader, DecodesEveryCodingBitForBit)
    {
        std::mt19937 random(41);
        struct Case
        {
            const char* name;
            uint32_t bits;
            uint32_t blockSize;
            Coding coding;
        };
        Coding constant;
        constant.kind = Coding::Constant;
        Coding verbatim;
        verbatim.kind = Coding::Verbatim;
        std::vector<Case> cases;
        for (uint32_t bits : {8u, 12u, 16u, 20u, 24u, 32u})
        {
            cases.push_back({"verbatim", bits, 192, verbatim});
            for (uint32_t order = 0; order <= 4; ++order)
            {
                Coding fixed;
                fixed.order = order;
                // The highest order is also the one with eight partitions, which tests the shorter
                // first partition.
                fixed.partitionOrder = order == 4 ? 3 : 0;
                // Deep samples leave residuals whose parameter can go above 14, the limit of the
                // 4-bit method.
                fixed.method1 = bits > 16;
                cases.push_back({"fixed", bits, 4096, fixed});
            }
            Coding lpc;
            lpc.kind = Coding::Lpc;
            lpc.order = 3;
            // Weights of 1.0, -0.5 and about 0.05 after the shift of 11. The largest, 2048, fits
            // the signed range of 13 bits.
            lpc.coefficients = {2 << 10, -(1 << 10), 100};
            lpc.precision = 13;
            lpc.shift = 11;
            lpc.partitionOrder = 2;
            lpc.method1 = true;
            cases.push_back({"LPC", bits, 1000, lpc});
            Coding wide = lpc;
            wide.order = 32;
            wide.coefficients.assign(32, 0);
            // The largest value of 15 signed bits, just under 1.0 after the shift of 14. The other
            // 31 coefficients are zero, so the case tests 32 warm-up samples and the long
            // coefficient list while the residuals stay small.
            wide.coefficients[0] = (1 << 14) - 1;
            wide.precision = 15;
            wide.shift = 14;
            wide.partitionOrder = 0;
            cases.push_back({"LPC of order 32", bits, 300, wide});
            Coding escaped;
            escaped.order = 1;
            escaped.escape = true;
            escaped.partitionOrder = 1;
            cases.push_back({"escaped partitions", bits, 64, escaped});
            // Takes over the three LPC coefficients and partitions, so wasted bits are tested
            // together with prediction. At 8 bits, 5 are left to code.
            Coding wasted = lpc;
            wasted.wasted = 3;
            cases.push_back({"wasted bits", bits, 500, wasted});
        }
        cases.push_back({"constant", 16, 16, constant});
        // The index picks the fixed predictor of order 1 at 8 bits, which has a single partition,
        // as the odd block size needs. Cases put in front of it would change which coding this
        // takes.
        cases.push_back({"a block of 65535", 16, 65535, cases[2].coding});

        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.name << ", " << c.bits << " bits, block " << c.blockSize);
            Frame f;
            f.bits = c.bits;
            f.assignment = 0;
            Samples s = c.coding.kind == Coding::Constant ? Samples(c.blockSize, -77)
                                                           : Signal(c.blockSize, c.bits, random, c.coding.wasted);
            f.channels = {s};
            f.codings = {c.coding};
            // Both copies carry the number 0. That passes because numbers of intact frames are not
            // compared.
            const Bytes file = Stream(1, c.bits, 65535, {FrameBytes(f), FrameBytes(f)});
            const PcmBuffer out = DecodeBytes(file);
            ASSERT_EQ(out.Frames(), 2u * c.blockSize);
            // The buffer reports the delivered size, so 12 bits become 16 and 20 become 24.
            ASSERT_EQ(out.BitsPerSample(), (c.bits + 7) / 8 * 8);
            Bytes expected = Expected({s}, c.bits);
            const Bytes once = expected;
            expected.insert(expected.end(), once.begin(), once.end());
            ASSERT_EQ(Bytes(out.Data(), out.Data() + out.Bytes().Count()), expected);
        }
    }

    // FLAC's channel assignment names the engine's order of its channel count, and a Vorbis comment's
    // WAVEFORMATEXTENSIBLE_CHANNEL_MASK (as ffmpeg's encoder writes 4.0, which FLAC names no order
    // for) names its own positions; a mask that does not fit the channels, or a damaged comment, is
    // passed over and the stream still decodes.
    TEST(FLACReader, AVorbisCommentsChannelMaskNamesThePositions)
    {
        const auto layoutOf = [](const Bytes& file) {
            core::MemoryStream stream(file.data(), file.size());
            FLACReader reader(stream);
            PcmBuffer out;
            reader.DecodeAll(out);
            // A non-fatal check, because a fatal one returns nothing and cannot stand in a lambda
            // that returns the mask.
            EXPECT_GT(out.Frames(), 0u);
            return out.Layout().Mask();
        };
        EXPECT_EQ(layoutOf(core::test::ReadDataFile("data/audio/flac-order-quad.flac")), 0x33u);
        EXPECT_EQ(layoutOf(core::test::ReadDataFile("data/audio/flac-order-6.1.flac")), 0x70Fu);
        const Bytes masked = core::test::ReadDataFile("data/audio/flac-order-4.0-mask.flac");
        ASSERT_FALSE(masked.empty());
        EXPECT_EQ(layoutOf(masked), 0x107u);
        const std::string key = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x107";
        const auto at = std::search(masked.begin(), masked.end(), key.begin(), key.end());
        ASSERT_NE(at, masked.end());
        // The position of the first of the three hex digits, 107, at the end of the key. It counts
        // from the start of the file and so holds for the patched copies, which keep their length.
        const size_t value = size_t(at - masked.begin()) + key.size() - 3;
        // The first patch makes the mask 0x007, three positions for four channels. The last one
        // changes the third byte of the little-endian length in front of the entry, which adds
        // millions of bytes. After each patch the layout has to fall back to 0x33, the default for
        // four channels.
        const struct
        {
            const char* name;
            std::function<void(Bytes&)> patch;
        } cases[] = {
            {"a mask of three channels", [&](Bytes& f) { f[value] = '0'; }},
            {"a digit that is no hex digit", [&](Bytes& f) { f[value + 2] = 'g'; }},
            {"an entry longer than its block", [&](Bytes& f) { f[size_t(at - masked.begin()) - 2] = 0x7F; }},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            Bytes file = masked;
            c.patch(file);
            EXPECT_EQ(layoutOf(file), 0x33u);
        }
    }

    TEST(FLACReader, StereoDecorrelationIsExact)
    {
        std::mt19937 random(8);
        for (uint32_t bits : {8u, 16u, 24u, 32u})
        {
            for (uint32_t assignment : {1u, 8u, 9u, 10u})
            {
                SCOPED_TRACE(testing::Message() << bits << " bits, assignment " << assignment);
                const uint32_t n = 777;
                // Odd differences everywhere, full-scale extremes at the start.
                Samples left = Signal(n, bits, random);
                Samples right = Signal(n, bits, random);
                const int64_t top = (int64_t(1) << (bits - 1)) - 1;
                // Opposite extremes give the largest differences of both signs. At 8 bits, 127 and
                // -128 make a side of 255, and the next pair makes -255.
                left[0] = top, right[0] = -top - 1;
                left[1] = -top - 1, right[1] = top;
                Samples side(n), mid(n);
                for (uint32_t i = 0; i < n; ++i)
                {
                    // Halving the sum drops its lowest bit, but sum and difference are odd
                    // together, so the side still holds it. Left 5 and right 2 give mid 3 and side
                    // 3. The decoder rebuilds 3 * 2 + 1 = 7, then (7 + 3) / 2 = 5 and (7 - 3) / 2
                    // = 2.
                    side[i] = left[i] - right[i];
                    mid[i] = (left[i] + right[i]) >> 1;
                }
                Frame f;
                f.bits = bits;
                f.assignment = assignment;
                f.channels = assignment == 1 ? std::vector<Samples>{left, right}
                             : assignment == 8 ? std::vector<Samples>{left, side}
                             : assignment == 9 ? std::vector<Samples>{side, right}
                                               : std::vector<Samples>{mid, side};
                // Residuals of full-scale jumps need more than 32 bits: verbatim then.
                Coding coding;
                // The 5-bit method is taken because the jumps at the start leave residuals far
                // above the rest of the block.
                coding.order = 2;
                coding.method1 = true;
                if (bits == 32)
                    coding.kind = Coding::Verbatim;
                f.codings = {coding, coding};
                const PcmBuffer out = DecodeBytes(Stream(2, bits, 4096, {FrameBytes(f)}));
                ASSERT_EQ(out.Channels(), 2u);
                ASSERT_EQ(Bytes(out.Data(), out.Data() + out.Bytes().Count()), Expected({left, right}, bits));
            }
        }
    }

    // First checks that a tag in front is stepped over, then that each kind of bad metadata is
    // refused with its own text while the reader is constructed.
    TEST(FLACReader, OpensBehindOneID3TagAndChecksItsMetadata)
    {
        std::mt19937 random(2);
        Frame f;
        f.assignment = 0;
        f.channels = {Signal(100, 16, random)};
        f.codings = {Coding()};
        const Bytes plain = Stream(1, 16, 4096, {FrameBytes(f)});
        // The tag size has 7 bits to a byte, so 1, 5 means 128 + 5 = 133 bytes after the 10-byte
        // header. Read as plain bytes it would be 261 and the signature would be missed.
        Bytes tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 1, 5};
        tagged.resize(10 + 133, 0x55);
        tagged.insert(tagged.end(), plain.begin(), plain.end());
        EXPECT_EQ(DecodeBytes(tagged).Frames(), 100u);
        // A footer flag adds 10 bytes.
        Bytes footer = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 2};
        footer.resize(10 + 2 + 10, 0);
        footer.insert(footer.end(), plain.begin(), plain.end());
        EXPECT_EQ(DecodeBytes(footer).Frames(), 100u);

        // An empty tag followed by a file that has one already. One tag is skipped, and the second
        // then stands where the signature should be.
        Bytes twoTags = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
        twoTags.insert(twoTags.end(), tagged.begin(), tagged.end());
        Bytes shortInfo = {'f', 'L', 'a', 'C'};
        const Bytes info33 = StreamInfoBlock(1, 16, 4096, 44100, true, 33);
        shortInfo.insert(shortInfo.end(), info33.begin(), info33.end());
        Bytes forbidden = plain;
        // Overwrites the first byte of the padding block, 4 + 38 bytes in, with the last-block
        // flag and type 127.
        forbidden[4 + 38] = 0xFF;
        Bytes firstPadding = {'f', 'L', 'a', 'C', 0x01, 0, 0, 0};
        Bytes cutMetadata(plain.begin(), plain.begin() + 30);
        // Ends right after the streaminfo, which is not flagged as the last block, so another
        // header is expected and missing.
        Bytes noLast(plain.begin(), plain.begin() + 4 + 38);
        // Flags the streaminfo as the last block and adds no frames. With good values such a file
        // still opens, as the last case shows.
        auto withInfo = [](uint32_t bits, uint32_t maxBlock, uint32_t rate) {
            Bytes b = {'f', 'L', 'a', 'C'};
            const Bytes info = StreamInfoBlock(1, bits, maxBlock, rate, true);
            b.insert(b.end(), info.begin(), info.end());
            return b;
        };

        struct Case
        {
            const char* name;
            Bytes file;
            std::string text;
        };
        const Case cases[] = {
            {"a second tag", twoTags, "BadFormat: no fLaC signature"},
            {"nothing", {}, "BadFormat: no fLaC signature"},
            {"another signature", {'f', 'L', 'a', 'X', 0, 0, 0, 0}, "BadFormat: no fLaC signature"},
            {"a streaminfo of 33 bytes", shortInfo, "BadFormat: metadata blocks that do not start with streaminfo"},
            {"padding first", firstPadding, "BadFormat: metadata blocks that do not start with streaminfo"},
            {"type 127", forbidden, "BadFormat: a metadata block of the forbidden type 127"},
            {"cut inside streaminfo", cutMetadata, "BadFormat: metadata blocks shorter than they say"},
            {"no last block", noLast, "BadFormat: metadata blocks shorter than they say"},
            {"rate 0", withInfo(16, 4096, 0), "BadFormat: a stream of no sampling frequency"},
            {"3 bits", withInfo(3, 4096, 8000), "BadFormat: a stream of fewer than 4 bits per sample"},
            {"largest block 0", withInfo(16, 0, 8000), "BadFormat: a stream whose largest block has no samples"},
            {"metadata only", withInfo(16, 16, 8000), ""},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(OpenRefusal(c.file), c.text);
        }
    }

    // A frame whose bit stream is written by hand after a valid header.
    Bytes HandFrame(uint32_t blockSize, uint32_t assignment, const std::function<void(BitWriter&)>& body, uint32_t bits = 16)
    {
        // The block of zeros serves only to get a valid header from FrameBytes. Its body is thrown
        // away, so it does not matter that an assignment of two channels comes with one.
        Frame f;
        f.bits = bits;
        f.assignment = assignment;
        f.channels = {Samples(blockSize, 0)};
        Coding constant;
        constant.kind = Coding::Constant;
        f.codings = {constant};
        Bytes frame = FrameBytes(f);
        // Header: sync 2, codes 2, number 1, block size 2, CRC-8 1.
        frame.resize(8);
        BitWriter w;
        body(w);
        w.Align();
        frame.insert(frame.end(), w.Data().begin(), w.Data().end());
        // The checksum is taken over the body as written, so a decoder that checks it first still
        // gets to the fault under test.
        const uint16_t crc = Crc16(frame, frame.size());
        frame.push_back(uint8_t(crc >> 8));
        frame.push_back(uint8_t(crc));
        return frame;
    }

    // Gives one frame straight to DecodeFrame, without the reader, which would hide the fault by
    // skipping the frame or putting silence in its place. The stream is set to 16 bits, so a
    // header of another depth is a fault.
    std::string FrameRefusal(const Bytes& frame, uint32_t channels = 1, uint32_t maxBlock = 4096)
    {
        FrameDecoder decoder;
        decoder.info.channels = channels;
        decoder.info.bitsPerSample = 16;
        decoder.info.maxBlockSize = maxBlock;
        // Workspace and output are sized for the largest block of the stream, so a frame that
        // announces more has to be refused before anything is written.
        decoder.workspace.Resize(uint64_t(channels) * maxBlock);
        std::vector<int32_t> out(channels * maxBlock);
        try
        {
            uint64_t consumed = 0;
            DecodeFrame(decoder, frame.data(), frame.size(), out.data(), nullptr, &consumed);
            // An accepted frame must also use up its bytes exactly. Otherwise the returned count
            // differs from every expected text and the case fails.
            if (consumed != frame.size())
                return "consumed " + std::to_string(consumed);
        }
        catch (const BadFormat& e)
        {
            return Text(e);
        }
        return "";
    }

    // Each case breaks one rule of the frame syntax and expects the message for it. An empty text
    // marks the cases that have to decode.
    TEST(FLACReader, FrameFaultsHaveTheirMessages)
    {
        // Writes a subframe header without wasted bits and then the rest, if there is one. The
        // inner lambda captures by copy because it runs after the outer one has returned.
        auto subframe = [](uint32_t type, std::function<void(BitWriter&)> rest = nullptr) {
            return [=](BitWriter& w) {
                w.Put(0, 1);
                w.Put(type, 6);
                w.Put(0, 1);
                if (rest)
                    rest(w);
            };
        };
        // Type 9 is the fixed predictor of order 1, here with a warm-up sample of 5. The caller
        // writes the residual, coding method included.
        auto fixed1 = [](std::function<void(BitWriter&)> residual) {
            return [=](BitWriter& w) {
                w.Put(0, 1);
                w.Put(9, 6);
                w.Put(0, 1);
                w.PutSigned(5, 16);
                residual(w);
            };
        };
        Bytes badCrc = HandFrame(16, 0, subframe(0, [](BitWriter& w) { w.PutSigned(3, 16); }));
        badCrc.back() ^= 1;
        Bytes cut = HandFrame(16, 0, subframe(0, [](BitWriter& w) { w.PutSigned(3, 16); }));
        cut.resize(cut.size() - 1);
        // Byte 7 is the CRC-8, so flipping a bit there spoils the header alone. The missing last
        // byte has no effect, because the header is refused before it matters.
        Bytes notAHeader = cut;
        notAHeader[7] ^= 0x40;

        struct Case
        {
            const char* name;
            Bytes frame;
            std::string text;
        };
        // Some cases sit right at a limit. A unary 15 means 16 wasted bits, all that a 16-bit
        // sample has. Four zeros with parameter 30 make 4 * 2^30 = 2^32. Sixteen escaped
        // partitions of width 0 are valid: the first is empty after the warm-up sample, and the
        // rest hold zeros without storing bits. A residual of 300000 fits 20 bits, but 5 + 300000
        // is past 32767.
        const Case cases[] = {
            {"a constant", HandFrame(16, 0, subframe(0, [](BitWriter& w) { w.PutSigned(3, 16); })), ""},
            {"no header", notAHeader, "BadFormat: no header of a frame"},
            {"two channels in a mono stream", HandFrame(16, 1, subframe(0)), "BadFormat: a frame of other channels or bits per sample than its stream"},
            {"24 bits in a 16-bit stream", HandFrame(16, 0, subframe(0), 24), "BadFormat: a frame of other channels or bits per sample than its stream"},
            {"a block above the largest", HandFrame(4097, 0, subframe(0)), "BadFormat: a frame of a larger block than its stream's largest"},
            {"cut before the CRC", cut, "BadFormat: a frame shorter than its syntax"},
            {"a CRC that differs", badCrc, "BadFormat: a frame whose CRC-16 does not match"},
            {"first bit 1", HandFrame(16, 0, [](BitWriter& w) { w.Put(0x80, 8); }), "BadFormat: a subframe whose first bit is not zero"},
            {"16 wasted bits", HandFrame(16, 0, [](BitWriter& w) { w.Put(1, 8); w.PutUnary(15); }), "BadFormat: a subframe of as many wasted bits as it has"},
            {"33 zeros of wasted bits", HandFrame(16, 0, [](BitWriter& w) { w.Put(1, 8); w.PutUnary(33); }), "BadFormat: a unary number too large"},
            {"reserved type 2", HandFrame(16, 0, subframe(2)), "BadFormat: a subframe type that is reserved"},
            {"reserved type 13", HandFrame(16, 0, subframe(13)), "BadFormat: a subframe type that is reserved"},
            {"order 4 in a block of 3", HandFrame(3, 0, subframe(12)), "BadFormat: a predictor of a larger order than its block"},
            {"precision 0b1111", HandFrame(16, 0, subframe(32, [](BitWriter& w) { w.PutSigned(1, 16); w.Put(15, 4); })), "BadFormat: a coefficient precision of 0b1111"},
            {"a negative shift", HandFrame(16, 0, subframe(32, [](BitWriter& w) { w.PutSigned(1, 16); w.Put(3, 4); w.PutSigned(-1, 5); })), "BadFormat: a negative prediction shift"},
            {"residual method 2", HandFrame(16, 0, fixed1([](BitWriter& w) { w.Put(2, 2); })), "BadFormat: a residual coding method that is reserved"},
            {"partition order 4 in 4095", HandFrame(4095, 0, fixed1([](BitWriter& w) { w.Put(0, 2); w.Put(4, 4); })), "BadFormat: a partition order the block does not divide into"},
            {"escaped partitions of width 0", HandFrame(16, 0, fixed1([](BitWriter& w) { w.Put(0, 2); w.Put(4, 4); for (int p = 0; p < 16; ++p) { w.Put(15, 4); w.Put(0, 5); } })), ""},
            {"partitions below the order", HandFrame(16, 0, subframe(10, [](BitWriter& w) { w.PutSigned(1, 16); w.PutSigned(1, 16); w.Put(0, 2); w.Put(4, 4); })), "BadFormat: partitions smaller than the predictor's order"},
            {"a quotient of 2^32", HandFrame(16, 0, fixed1([](BitWriter& w) { w.Put(1, 2); w.Put(0, 4); w.Put(30, 5); w.PutUnary(4); })), "BadFormat: a residual too large for 32 bits"},
            {"a residual into the end", HandFrame(16, 0, fixed1([](BitWriter& w) { w.Put(0, 2); w.Put(0, 4); w.Put(0, 4); w.Put(0, 24); })), "BadFormat: a frame that ends in a residual"},
            {"a prediction outside 16 bits", HandFrame(16, 0, fixed1([](BitWriter& w) { w.Put(0, 2); w.Put(0, 4); w.Put(15, 4); w.Put(20, 5); for (int i = 0; i < 15; ++i) w.PutSigned(300000, 20); })), "BadFormat: a predicted sample outside its bit depth"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(FrameRefusal(c.frame), c.text);
        }
    }

    TEST(FLACReader, FrameHeaderForms)
    {
        // Block size code 7 with 0xFFFF would be 65536 samples.
        Bytes h = {0xFF, 0xF8, 0x70, 0x08, 0x00, 0xFF, 0xFF, 0};
        // The checksum is computed anew after every change of a byte, so the refusal comes from
        // the field under test and not from the CRC.
        h[7] = Crc8(h, 7);
        FrameHeader out;
        EXPECT_FALSE(ParseFrameHeader(h.data(), h.size(), out));
        h[6] = 0xFE;
        h[7] = Crc8(h, 7);
        ASSERT_TRUE(ParseFrameHeader(h.data(), h.size(), out));
        EXPECT_EQ(out.blockSize, 65535u);
        EXPECT_EQ(out.headerLength, 8u);
        EXPECT_EQ(out.channels, 1u);
        EXPECT_EQ(out.bitsPerSample, 16u);

        // A 36-bit sample number needs the variable block size.
        Bytes big = {0xFF, 0xF9, 0xC9, 0xA8, 0xFE, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0};
        // Byte 2 has block size code 12 and rate code 9, which are 4096 samples and 44100 Hz. Byte
        // 3 has assignment 10 and depth code 4. The lead byte 0xFE carries no value bits, and six
        // continuation bytes of 6 bits give the 36 ones of 2^36 - 1.
        big[11] = Crc8(big, 11);
        ASSERT_TRUE(ParseFrameHeader(big.data(), big.size(), out));
        EXPECT_EQ(out.codedNumber, (uint64_t(1) << 36) - 1);
        EXPECT_TRUE(out.variableBlockSize);
        EXPECT_EQ(out.blockSize, 4096u);
        EXPECT_EQ(out.sampleRate, 44100u);
        EXPECT_EQ(out.decorrelation, 3);
        EXPECT_EQ(out.bitsPerSample, 16u);
        // A fixed block size counts frames and not samples, and that number ends at 31 bits, one
        // continuation byte less.
        big[1] = 0xF8;
        big[11] = Crc8(big, 11);
        EXPECT_FALSE(ParseFrameHeader(big.data(), big.size(), out)) << "6 continuation bytes with a fixed block size";

        // The block size and rate codes in 0x19 need no extra bytes, so a header with a one-byte
        // number takes 6 bytes. The last row is one short of that.
        const Bytes refused[] = {
            {0xFF, 0xF8, 0x09, 0x08, 0x00, 0x00},  // block size code 0
            {0xFF, 0xF8, 0x1F, 0x08, 0x00, 0x00},  // rate code 15
            {0xFF, 0xF8, 0x19, 0xB8, 0x00, 0x00},  // assignment 11
            {0xFF, 0xF8, 0x19, 0x06, 0x00, 0x00},  // depth code 3
            {0xFF, 0xF8, 0x19, 0x09, 0x00, 0x00},  // reserved bit
            {0xFF, 0xF8, 0x19, 0x08, 0x80, 0x00},  // a continuation byte first
            {0xFF, 0xF8, 0x19, 0x08, 0xC2, 0x40},  // a bad continuation byte
            {0xFF, 0xFA, 0x19, 0x08, 0x00, 0x00},  // no sync
            {0xFF, 0xF8, 0x19, 0x08, 0x00},        // too short
        };
        for (const Bytes& r : refused)
            EXPECT_FALSE(ParseFrameHeader(r.data(), r.size(), out)) << int(r[2]) << " " << int(r[3]) << " " << int(r[4]);
    }

    // A damaged frame with an intact header is replaced by silence if its number is the one
    // expected next, which keeps later audio in time. With any other number it leaves no output.
    TEST(FLACReader, DamagedFramesBecomeSilenceOrAreSkipped)
    {
        std::mt19937 random(9);
        auto frame = [&](uint64_t number, const Samples& s) {
            Frame f;
            f.bits = 8;
            f.assignment = 0;
            f.number = number;
            f.channels = {s};
            f.codings = {Coding()};
            return FrameBytes(f);
        };
        const Samples a = Signal(100, 8, random), b = Signal(100, 8, random), c = Signal(100, 8, random);
        Bytes damaged = frame(1, b);
        // The header takes 8 bytes and the subframe header one, so this hits the second 8-bit
        // warm-up sample.
        damaged[10] ^= 0xFF;  // inside the subframe; the header stays intact
        // The next frame expected: its block becomes silence (128 for 8 bits).
        PcmBuffer out = DecodeBytes(Stream(1, 8, 4096, {frame(0, a), damaged, frame(2, c)}));
        Bytes expected = Expected({a}, 8);
        expected.insert(expected.end(), 100, 0x80);
        const Bytes tail = Expected({c}, 8);
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(Bytes(out.Data(), out.Data() + out.Bytes().Count()), expected);

        // Not the next expected: skipped, and the numbers of good frames are not compared.
        Bytes stray = frame(7, b);
        stray[10] ^= 0xFF;
        // After frame 0 the number expected is 1, so the damaged 7 leaves no silence. The intact 5
        // is decoded although it does not follow 0.
        out = DecodeBytes(Stream(1, 8, 4096, {frame(0, a), stray, frame(5, c)}));
        expected = Expected({a}, 8);
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(Bytes(out.Data(), out.Data() + out.Bytes().Count()), expected);

        // Garbage between frames is stepped over.
        Bytes noise = {0xFF, 0xF8, 0x00, 0x12, 0xFF, 0xFF, 0xF9};
        // The noise has sync bits with the invalid block size code 0 and ends in the start of
        // another header, directly before the real frame. The search has to go on at the next byte
        // after a false start and not jump ahead.
        out = DecodeBytes(Stream(1, 8, 4096, {frame(0, a), noise, frame(1, c)}));
        EXPECT_EQ(out.Frames(), 200u);
    }

    TEST(FLACReader, ForgedHeadersCannotPassTheOutputBudget)
    {
        // Headers of 65535-sample blocks, each the next expected, each damaged.
        std::vector<Bytes> frames;
        for (uint64_t number = 0; number < 40; ++number)
        {
            // The byte 0x7E announces eight channels of 32 bits, so 9 bytes of input ask for 65535
            // * 8 * 4 = 2097120 bytes of silence.
            Bytes h = {0xFF, 0xF8, 0x70, 0x7E, uint8_t(number), 0xFF, 0xFE, 0};
            h[7] = Crc8(h, 7);
            h.push_back(0x80);  // a subframe whose first bit is 1
            frames.push_back(h);
        }
        // The file is 411 bytes long and asks for about 84 million bytes of output. The first
        // budget, 2^30, holds that. The second, 2^24, holds eight blocks with 16776960 bytes and
        // is passed by the ninth.
        const Bytes file = Stream(8, 32, 65535, frames);
        EXPECT_EQ(DecodeBytes(file, uint64_t(1) << 30).Frames(), 40u * 65535);
        try
        {
            DecodeBytes(file, uint64_t(1) << 24);
            // Reached only if nothing was thrown. Without it the test would pass when the budget
            // is ignored.
            ADD_FAILURE() << "decoded past the budget";
        }
        catch (const BadFormat& e)
        {
            EXPECT_EQ(Text(e), "BadFormat: a FLAC stream that decodes past the output budget");
        }
    }

    // Feeds the reader every prefix of a file and then many randomly changed copies. The changes
    // come from a fixed seed, so a failing round can be repeated.
    TEST(FLACReader, HostileFilesGetAnAnswer)
    {
        std::mt19937 random(77);
        std::vector<Bytes> frames;
        for (uint64_t number = 0; number < 4; ++number)
        {
            Frame f;
            f.bits = 16;
            f.assignment = 10;
            f.number = number;
            Samples s = Signal(300, 16, random);
            f.channels = {s, Signal(300, 17, random)};
            Coding lpc;
            lpc.kind = Coding::Lpc;
            lpc.order = 2;
            lpc.coefficients = {1 << 11, -(1 << 10)};
            lpc.shift = 10;
            lpc.partitionOrder = 2;
            f.codings = {lpc, Coding()};
            frames.push_back(FrameBytes(f));
        }
        const Bytes file = Stream(2, 16, 4096, frames);
        // The range takes in the empty file and the whole one. A cut frame may be lost or
        // silenced, but no prefix may give more than the 4 * 300 samples of the full file.
        for (size_t length = 0; length <= file.size(); ++length)
        {
            const Bytes cut(file.begin(), file.begin() + length);
            core::MemoryStream stream(cut.data(), cut.size());
            try
            {
                FLACReader reader(stream);
                PcmBuffer out;
                reader.DecodeAll(out);
                ASSERT_LE(out.Frames(), 1200u);
            }
            catch (const BadFormat&)
            {
                // Signature, streaminfo and padding block end at byte 51. From there on the file
                // has to open, and damage to frames must not throw.
                ASSERT_LT(length, 4 + 38 + 9u) << "only the metadata can refuse a file";
            }
        }
        // Overwrites one to six bytes anywhere, metadata included, so channels, depth and block
        // size can change as well.
        for (int round = 0; round < 1500; ++round)
        {
            Bytes mutated = file;
            const int flips = 1 + int(random() % 6);
            for (int i = 0; i < flips; ++i)
                mutated[random() % mutated.size()] = uint8_t(random());
            core::MemoryStream stream(mutated.data(), mutated.size());
            try
            {
                FLACReader reader(stream);
                PcmBuffer out;
                reader.DecodeAll(out);
                // The exact samples are unknown after a change, but the buffer still has to hold
                // whole frames of the layout it reports.
                ASSERT_EQ(out.Bytes().Count(), out.Frames() * out.Channels() * (out.BitsPerSample() / 8));
            }
            catch (const core::Exception&)
            {
            }
        }
    }
}

namespace
{
    // A stream that cannot tell its length, read in pieces.
    class UnmeasuredStream final : public core::Stream
    {
    public:
        // Keeps a reference, so the bytes have to outlive the stream.
        explicit UnmeasuredStream(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
        bool CanRead() const override { return true; }
        bool CanWrite() const override { return false; }
        bool CanSeek() const override { return false; }
        bool HasLength() const override { return false; }
        // Gives at most 5000 bytes a call, however many are asked for, and 0 at the end. A caller
        // that takes a short read for the end of the data would lose most of the file.
        uint64_t ReadSome(void* buffer, uint64_t size) override
        {
            // Short reads, as pipes give them.
            const uint64_t n = std::min<uint64_t>({size, m_bytes.size() - m_position, 5000});
            std::memcpy(buffer, m_bytes.data() + m_position, n);
            m_position += n;
            return n;
        }
        bool AtEnd() override { return m_position == m_bytes.size(); }
        uint64_t Position() override { return m_position; }

    private:
        const std::vector<uint8_t>& m_bytes;
        uint64_t m_position = 0;
    };

    // The length is unknown and seeking is impossible, so the reader has to collect the data in
    // order until the stream ends.
    TEST(FLACReader, ReadsAStreamOfUnknownLengthWhole)
    {
        std::mt19937 random(4);
        std::vector<std::vector<uint8_t>> frames;
        std::vector<uint8_t> expected;
        for (uint64_t number = 0; number < 40; ++number)
        {
            Frame f;
            f.bits = 16;
            f.assignment = 0;
            f.number = number;
            const Samples s = Signal(4096, 16, random);
            f.channels = {s};
            Coding verbatim;
            // Verbatim blocks do not compress, which makes the file size certain: 8203 bytes a
            // frame, about 328000 in all.
            verbatim.kind = Coding::Verbatim;
            f.codings = {verbatim};
            frames.push_back(FrameBytes(f));
            const std::vector<uint8_t> e = Expected({s}, 16);
            expected.insert(expected.end(), e.begin(), e.end());
        }
        const std::vector<uint8_t> file = Stream(1, 16, 4096, frames);
        // Makes sure that the file is well beyond a single read or a small buffer, as otherwise
        // the test would show little.
        ASSERT_GT(file.size(), 3u * 65536);
        UnmeasuredStream stream(file);
        FLACReader reader(stream);
        PcmBuffer out;
        reader.DecodeAll(out);
        EXPECT_EQ(std::vector<uint8_t>(out.Data(), out.Data() + out.Bytes().Count()), expected);
        // A second call delivers the same.
        PcmBuffer again;
        // The stream stands at its end by now and cannot go back, so the second decode has to work
        // from what the reader kept.
        reader.DecodeAll(again);
        EXPECT_EQ(again.Bytes().Count(), expected.size());
    }
}

namespace
{
    // Frames that fail late (after decoding their whole block) at places where
    // no frame is expected cost work without output; once their work passes a
    // budget proportional to the file, the scan stops trying, so damage
    // cannot make a decode quadratic.
    TEST(FLACReader, TheWorkOfFailedFramesIsBounded)
    {
        // Constant subframes make the work out of proportion to the input: about 50 bytes a frame
        // expand to 524280 samples.
        auto frame = [](uint64_t number, bool damaged) {
            Frame f;
            f.bits = 32;
            f.assignment = 7;
            f.number = number;
            Coding constant;
            constant.kind = Coding::Constant;
            for (int ch = 0; ch < 8; ++ch)
            {
                f.channels.push_back(Samples(65535, ch));
                f.codings.push_back(constant);
            }
            Bytes bytes = FrameBytes(f);
            // Flips a bit of the final CRC-16, so the fault shows only after all eight channels
            // have been decoded. Damage in the header would be refused at once and cost nothing.
            if (damaged)
                bytes.back() ^= 1;
            return bytes;
        };
        // Four failures stay within the budget, and the good frame behind them is found. Twelve
        // use it up, and the scan ends before that frame. The damaged ones count from 100 while 1
        // is expected, so they add no silence.
        for (int damagedCount : {4, 12})
        {
            SCOPED_TRACE(damagedCount);
            std::vector<Bytes> frames = {frame(0, false)};
            for (int i = 0; i < damagedCount; ++i)
                frames.push_back(frame(100 + i, true));
            frames.push_back(frame(1, false));
            const PcmBuffer out = DecodeBytes(Stream(8, 32, 65535, frames));
            // Each failed frame decoded 8 x 65535 samples; 12 of them pass the budget of a small file.
            EXPECT_EQ(out.Frames(), damagedCount == 4 ? 2u * 65535 : 65535u);
        }
    }
}

namespace
{
    // Files of the reference encoder (tools/make-audio-fixtures) decode to the bytes its own
    // decoder writes into the data chunk: levels 0 to 8, LPC order 32, blocks of 16 and 65535
    // samples, no mid-side, 8 (unsigned), 16, 24 and 32 bits, six channels.
    TEST(FLACReader, ReferenceEncoderFilesDecodeBitForBit)
    {
        struct Fixture
        {
            const char* name;
            uint32_t channels;
            uint32_t rate;
            uint32_t bits;
        };
        const Fixture fixtures[] = {
            {"flac-16-stereo-0", 2, 44100, 16},         {"flac-16-stereo-8", 2, 44100, 16},
            {"flac-16-stereo-no-mid-side", 2, 48000, 16}, {"flac-16-mono-lpc32", 1, 32000, 16},
            {"flac-16-mono-block16", 1, 22050, 16},     {"flac-16-mono-block65535", 1, 44100, 16},
            {"flac-8-stereo", 2, 8000, 8},              {"flac-24-mono", 1, 96000, 24},
            {"flac-32-stereo", 2, 48000, 32},           {"flac-16-5.1", 6, 48000, 16},
        };
        for (const Fixture& fixture : fixtures)
        {
            SCOPED_TRACE(fixture.name);
            const Bytes file = core::test::ReadDataFile(std::string("data/audio/") + fixture.name + ".flac");
            const Bytes reference = core::test::ReadDataFile(std::string("data/audio/") + fixture.name + ".ref");
            ASSERT_FALSE(file.empty());
            ASSERT_FALSE(reference.empty());
            core::MemoryStream stream;
            stream.WriteAll(file.data(), file.size());
            // Writing leaves the position at the end, so the stream is rewound before the reader
            // looks for the signature.
            stream.Seek(0);
            FLACReader reader(stream);
            // These come from the metadata and are known before anything is decoded.
            EXPECT_EQ(fixture.channels, reader.Channels());
            EXPECT_EQ(fixture.rate, reader.SampleRate());
            EXPECT_EQ(fixture.bits, reader.BitsPerSample());
            PcmBuffer out;
            reader.DecodeAll(out);
            // Fatal on a difference, because the comparison below reads reference.size() bytes
            // from both buffers.
            ASSERT_EQ(reference.size(), out.Bytes().Count());
            EXPECT_EQ(0, std::memcmp(reference.data(), out.Data(), reference.size()));
        }
    }
}
}
