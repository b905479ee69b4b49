/*
 * Tests RangeDecoder against the test RangeEncoder and against small hand-made frames. The round
 * trip draws random operations from a seed, encodes them while noting the bit count after each,
 * then replays the same list through the decoder in the same order, because a symbol can only be
 * read with the model it was written with. The remaining tests fix the edges: empty and one-byte
 * frames, indices outside the alphabet, tables that do not fill their total, and Laplace tails.
 * Frames of all ones recur there because they select the top of the coding interval.
 */
#include "vyr/audio/opus/RangeDecoder.h"
#include "vyr/tests/audio/RangeEncoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace range_decoder_tests
{
namespace
{
    using vyr::audio::opus::RangeDecoder;

    using vyr::audio::opus::test::RangeEncoder;

    // CELT's spreading and allocation trim tables, and a 256-total table like SILK's.
    const uint8_t Spread[] = {7, 2, 21, 2};
    // The entries add up to 128, which is why this table goes with 7 bits. Spread adds up to 32 (5
    // bits) and Silk to 256 (8 bits).
    const uint8_t Trim[] = {2, 2, 5, 10, 22, 46, 22, 10, 5, 2, 2};
    const uint8_t Silk[] = {1, 3, 10, 40, 120, 60, 16, 4, 1, 1};

    TEST(RangeDecoder, InitCountsOneBitOnEveryFrame)
    {
        const uint8_t bytes[] = {0x00, 0x7F, 0x80, 0xFF, 0x12};
        for (uint32_t count = 0; count <= 5; ++count)
        {
            RangeDecoder d;
            // The frame is the last count bytes of the array, so it ends where the array ends. A
            // count of 0 gives a pointer one past the last byte, which may be formed but not read.
            d.Init(bytes + (count == 5 ? 0 : 5 - count), count);
            EXPECT_EQ(d.Tell(), 1) << count;
            EXPECT_EQ(d.TellFraction(), 8) << count;
            EXPECT_LT(d.value, 1u << 31);
        }
    }

    // Seeded runs of every kind of symbol, encoded and decoded back: each
    // value, each bit count after each symbol and the final range agree.
    TEST(RangeDecoder, ReadsBackWhatTheEncoderWrote)
    {
        enum Kind { Symbol, Bit, Uniform, Raw, Laplace };
        struct Op
        {
            Kind kind;
            uint32_t a, b;
            int32_t value;
        };
        for (uint32_t seed = 1; seed <= 300; ++seed)
        {
            std::mt19937 random(seed);
            std::vector<Op> ops;
            const int count = 1 + int(random() % 200);
            for (int i = 0; i < count; ++i)
            {
                Op op{Kind(random() % 5), 0, 0, 0};
                switch (op.kind)
                {
                case Symbol:
                    // For a symbol, a picks the table, and the value must stay below that table's
                    // length: 4, 11 or 10.
                    op.a = random() % 3;
                    op.value = int32_t(random() % (op.a == 0 ? 4 : op.a == 1 ? 11 : 10));
                    break;
                case Bit:
                    // A one has probability 2^-a in the coder, yet is drawn at 2^-min(a, 4). Even
                    // at a = 15 it turns up about once in 16, so the rare branch is exercised.
                    op.a = 1 + random() % 15;
                    // Mostly the likely value, as real streams are.
                    op.value = (random() % (1u << std::min<uint32_t>(op.a, 4))) == 0;
                    break;
                case Uniform:
                {
                    // The sizes lie around the point where raw bits begin: 256 has the largest
                    // index 255, which fits 8 bits, while 257 needs 9. Values from the largest
                    // size may turn negative in int32_t, but they convert back to the same bits.
                    const uint32_t sizes[] = {1, 2, 3, 255, 256, 257, 1000, 65536, 0x7FFFFFFF, 0xFFFFFFFF};
                    op.a = sizes[random() % 10];
                    op.value = int32_t(uint32_t(random()) % op.a);
                    break;
                }
                case Raw:
                    op.a = random() % 25;
                    op.value = int32_t(op.a == 0 ? 0 : random() & ((1u << op.a) - 1));
                    break;
                case Laplace:
                    // The frequency of zero is a multiple of 128 up to 32640, below the 32736 that
                    // EncodeLaplace subtracts it from. The decay is a multiple of 64 up to 16320,
                    // below 16384.
                    op.a = (random() % 256) << 7;
                    op.b = (random() % 256) << 6;
                    // Far tails as well as the usual small magnitudes.
                    op.value = random() % 4 == 0 ? int32_t(random() % 60000) - 30000 : int32_t(random() % 9) - 4;
                    // A frequency of 0 would give the value 0 an empty interval, which cannot be
                    // coded.
                    if (op.a == 0)
                        op.a = 128;
                    break;
                }
                ops.push_back(op);
            }

            const uint8_t* tables[] = {Spread, Trim, Silk};
            const uint32_t ftbs[] = {5, 7, 8};
            const uint32_t sizes[] = {4, 11, 10};
            // Ample room: 200 operations of about 32 bits at most come to some 800 bytes.
            RangeEncoder e(4000);
            std::vector<int32_t> tells;
            for (Op& op : ops)
            {
                switch (op.kind)
                {
                case Symbol: e.EncodeSymbol(uint32_t(op.value), tables[op.a], ftbs[op.a]); break;
                case Bit: e.EncodeBit(uint32_t(op.value), op.a); break;
                case Uniform: e.EncodeUniform(uint32_t(op.value), op.a); break;
                case Raw: e.EncodeRawBits(uint32_t(op.value), op.a); break;
                // The encoder may clamp a far value, so the operation takes over what was really
                // written. Without this the comparison below would fail on clamped tails.
                case Laplace: op.value = e.EncodeLaplace(op.value, op.a, op.b); break;
                }
                tells.push_back(e.Tell());
            }
            const uint32_t finalRange = e.Range();
            const std::vector<uint8_t> frame = e.Done();

            RangeDecoder d;
            d.Init(frame.data(), uint32_t(frame.size()));
            for (size_t i = 0; i < ops.size(); ++i)
            {
                const Op& op = ops[i];
                int32_t got = 0;
                switch (op.kind)
                {
                case Symbol: got = int32_t(d.DecodeSymbol(tables[op.a], sizes[op.a], ftbs[op.a])); break;
                case Bit: got = int32_t(d.DecodeBit(op.a)); break;
                case Uniform: got = int32_t(d.DecodeUniform(op.a)); break;
                case Raw: got = int32_t(d.ReadRawBits(op.a)); break;
                case Laplace: got = d.DecodeLaplace(op.a, op.b); break;
                }
                ASSERT_EQ(got, op.value) << "seed " << seed << ", symbol " << i << ", kind " << op.kind;
                ASSERT_EQ(d.Tell(), tells[i]) << "seed " << seed << ", symbol " << i;
                // Tell is TellFraction, in eighths of a bit, rounded up to whole bits. A Tell of 5
                // therefore allows 33 to 40 eighths.
                ASSERT_LE(d.Tell() * 8 - 7, d.TellFraction());
                ASSERT_GE(d.Tell() * 8, d.TellFraction());
            }
            EXPECT_EQ(d.range, finalRange) << "seed " << seed;
            EXPECT_EQ(d.error, 0);
        }
    }

    TEST(RangeDecoder, UniformTakesRawBitsOnlyAboveEightBits)
    {
        const uint8_t frame[] = {0x3C, 0x99, 0x51, 0xA7};
        RangeDecoder d;
        d.Init(frame, 4);
        const RangeDecoder before = d;
        EXPECT_EQ(d.DecodeUniform(1), 0u);
        // Flattens the decoder's state into one vector, so that a single comparison covers all the
        // listed fields.
        auto fields = [](const RangeDecoder& r) {
            return std::vector<uint64_t>{r.offset, r.endOffset, r.endWindow, uint64_t(r.endBits), uint64_t(r.totalBits),
                                         r.range, r.value, r.scale, r.remainder, r.error};
        };
        EXPECT_EQ(fields(before), fields(d)) << "ft 1 changes nothing";

        d.DecodeUniform(256);
        EXPECT_EQ(d.endOffset, 0u);
        EXPECT_EQ(d.endBits, 0);

        d.DecodeUniform(257);
        // The largest index, 256, has 9 bits: 8 are range coded and one is raw. That one bit pulls
        // a whole byte from the end of the frame and leaves 7 bits waiting.
        EXPECT_EQ(d.endOffset, 1u);
        EXPECT_EQ(d.endBits, 7);
    }

    TEST(RangeDecoder, AnIndexOutsideTheAlphabetIsClampedAndFlagged)
    {
        // All ones: the leading part decodes to its top value, the raw bit is 1.
        const uint8_t frame[] = {0xFF, 0xFF, 0xFF, 0xFF};
        RangeDecoder d;
        d.Init(frame, 4);
        // The leading part has (256 >> 1) + 1 = 129 values, so its top is 128. With the raw bit
        // this makes 128 * 2 + 1 = 257, one past the last valid index.
        EXPECT_EQ(d.DecodeUniform(257), 256u);
        EXPECT_EQ(d.error, 1);
    }

    TEST(RangeDecoder, AOneByteFrameReadsZerosBeyondIt)
    {
        const uint8_t frame[] = {0xB5};
        RangeDecoder d;
        d.Init(frame, 1);
        for (int i = 0; i < 20; ++i)
            d.DecodeSymbol(Trim, 11, 7);
        // The read position stops at the frame's end however many symbols follow.
        EXPECT_EQ(d.offset, 1u);
        EXPECT_GT(d.Tell(), 8) << "the overrun shows in the bit count";

        RangeDecoder raw;
        raw.Init(frame, 1);
        // Raw bits come lowest first: 0xB5 gives 5 for its low three bits, then 22 for the upper
        // five.
        EXPECT_EQ(raw.ReadRawBits(3), 0xB5u & 7);
        EXPECT_EQ(raw.ReadRawBits(5), 0xB5u >> 3);
        EXPECT_EQ(raw.ReadRawBits(24), 0u);
        EXPECT_EQ(raw.endOffset, 1u);
        // The 3, 5 and 24 bits read add up to 32, zeros past the end included, on top of the one
        // bit counted at the start.
        EXPECT_EQ(raw.Tell(), 1 + 32);
    }

    TEST(RangeDecoder, TheSilenceFrameStartsWithALikelyBitOfOne)
    {
        const uint8_t frame[] = {0xFF, 0xFF};
        RangeDecoder d;
        d.Init(frame, 2);
        // A one owns only the top 1/32768 of the range here, and a frame of all ones falls inside
        // it.
        EXPECT_EQ(d.DecodeBit(15), 1u);
    }

    TEST(RangeDecoder, TheSymbolSearchStopsAtTheLastIndex)
    {
        // Frequencies that do not fill their total: the top of the range
        // falls past the last one, which is still the answer.
        const uint8_t shortTable[] = {1, 1};
        const uint8_t frame[] = {0xFF, 0xFF, 0xFF, 0xFF};
        RangeDecoder d;
        d.Init(frame, 4);
        // The total is 4 but the two entries cover only 2 of it. The code point lies in the last
        // quarter, where an unbounded search would run off the table.
        EXPECT_EQ(d.DecodeSymbol(shortTable, 2, 2), 1u);
        EXPECT_GT(d.range, RangeDecoder::BottomOfRange);
    }

    TEST(RangeDecoder, LaplaceTailsStayInsideTheInterval)
    {
        // All ones decode the top of the interval: the largest positive
        // magnitude each model allows, through its flat tail.
        const uint8_t frame[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        // A decay of 0 reaches the flat tail right after magnitude 1, while 16320, close to 16384,
        // lets the frequencies shrink slowly over many steps.
        for (uint32_t decay : {0u, 64u * 6, 16320u})
        {
            RangeDecoder d;
            d.Init(frame, 8);
            const int32_t v = d.DecodeLaplace(72 << 7, decay);
            EXPECT_GT(v, 0) << decay;
            EXPECT_GT(d.range, RangeDecoder::BottomOfRange) << decay;
            // Decoding relies on value staying below range; a symbol whose interval ran past the
            // total would break that.
            EXPECT_LT(d.value, d.range) << decay;
        }
    }
}
}
