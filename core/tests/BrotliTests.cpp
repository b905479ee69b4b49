// The Brotli decoder: streams made by Debian's brotli tool (data/brotli, remade by make-data.py
// there) decoded whole and in every kind of piece, hand-made streams for the edge cases and each
// kind of damage, and a seeded fuzz run over random and mutated streams.
#include "core/brotli/BrotliData.h"
#include "core/brotli/BrotliDecoder.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace brotli_tests
{
namespace
{
    using Bytes = std::vector<uint8_t>;
    using core::brotli::BrotliDecoder;

    // The path is relative to the working directory, so the tests have to run from the directory
    // that holds data/brotli. A file that can't be opened is reported as a test failure and yields
    // an empty vector, so the calling test goes on and fails its own checks too.
    Bytes ReadData(const std::string& name)
    {
        Bytes bytes;
        FILE* file = std::fopen(("data/brotli/" + name).c_str(), "rb");
        if (file == nullptr)
        {
            ADD_FAILURE() << "missing test data " << name;
            return bytes;
        }
        uint8_t buffer[4096];
        size_t n;
        // Reads until fread returns 0, so the last, shorter block is appended with its actual
        // length n and not the whole buffer.
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(file);
        return bytes;
    }

    std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

    std::string MessageOf(const core::Exception& e) { return std::string(e.Message().Data(), e.Message().Length()); }

    // What one run of Decode gives: the output of its calls joined together, the input bytes the
    // decoder reported as used, and whether it reached the end of the stream.
    struct Result
    {
        Bytes output;
        uint64_t consumed = 0;
        bool finished = false;
    };

    // Feeds the stream in pieces of at most inputStep bytes with at most
    // outputStep bytes of room per call (0: everything), until the end or
    // until a call makes no progress.
    Result Decode(BrotliDecoder& decoder, const Bytes& input, uint64_t inputStep = 0, uint64_t outputStep = 0)
    {
        Result result;
        // With outputStep 0 each call gets 128 KiB of room, so a larger output still takes several
        // calls.
        std::vector<uint8_t> buffer(outputStep != 0 ? outputStep : 1 << 17);
        while (!decoder.IsFinished())
        {
            // Both lengths go in as what is offered and come back as what was used: taken as input
            // bytes consumed, written as output bytes produced. They must therefore be set again
            // before each call.
            uint64_t taken = input.size() - result.consumed;
            if (inputStep != 0 && taken > inputStep)
                taken = inputStep;
            uint64_t written = buffer.size();
            decoder.Decompress(input.data() + result.consumed, taken, buffer.data(), written);
            result.consumed += taken;
            result.output.insert(result.output.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(written));
            // Nothing taken and nothing written counts as the end only once all the input has been
            // consumed. This is how a truncated stream leaves the loop, with finished still false.
            if (taken == 0 && written == 0 && !decoder.IsFinished() && result.consumed == input.size())
                break;
        }
        result.finished = decoder.IsFinished();
        return result;
    }

    // Least significant bit first, as the format reads them.
    class BitWriter
    {
    public:
        // Appends the low count bits of value, lowest bit first, each to the next higher free bit
        // of the last byte. Put(1, 2).Put(1, 1) on an empty writer sets bits 0 and 2 and gives the
        // byte 0x05.
        BitWriter& Put(uint32_t value, int count)
        {
            for (int i = 0; i < count; ++i, ++m_bits)
            {
                // A new byte is started only when a bit is about to go into it, so m_bytes holds
                // just the bytes that have been begun.
                if (m_bits % 8 == 0)
                    m_bytes.push_back(0);
                m_bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << (m_bits % 8));
            }
            return *this;
        }
        // Moves to the next byte boundary by rounding the bit count up, for example from 13 to 16.
        // No byte is added, because the second one already exists and its unused bits are still
        // zero from when it was pushed.
        BitWriter& Align()
        {
            m_bits = (m_bits + 7) / 8 * 8;
            return *this;
        }
        // Appends whole bytes at a byte boundary. The count has to grow by 8 for each byte, or the
        // next Put would OR its bits into the last byte of the text.
        BitWriter& Raw(const std::string& text)
        {
            Align();
            m_bytes.insert(m_bytes.end(), text.begin(), text.end());
            m_bits += 8 * text.size();
            return *this;
        }
        // Zero bytes after the stream so that no step waits for input.
        Bytes Padded() const
        {
            Bytes bytes = m_bytes;
            bytes.resize(bytes.size() + 16, 0);
            return bytes;
        }
        Bytes Done() const { return m_bytes; }

    private:
        Bytes m_bytes;
        // Bits written so far, fill bits included. Between calls m_bytes has exactly this many
        // bits rounded up to whole bytes.
        uint64_t m_bits = 0;
    };

    // A compressed meta-block header with one block type per category, no
    // postfix or direct distance codes and one tree for literals and distances.
    void CompressedHeader(BitWriter& w, bool last, uint32_t length, uint32_t literalTrees = 1)
    {
        // The caller must have written the window size bit already. The next bit marks the last
        // meta-block, and only a last one carries the extra bit that says whether it is empty.
        w.Put(last, 1);
        if (last)
            w.Put(0, 1);
        // A nibble count field of 0 means four nibbles, and the length is stored less one, so
        // length must lie between 1 and 65536.
        w.Put(0, 2).Put(length - 1, 16);
        // The uncompressed flag exists only in a meta-block that isn't the last. Writing it for a
        // last one would shift every field after it by a bit.
        if (!last)
            w.Put(0, 1);
        w.Put(0, 1).Put(0, 1).Put(0, 1); // NBLTYPESL, NBLTYPESI, NBLTYPESD
        w.Put(0, 2).Put(0, 4);            // NPOSTFIX, NDIRECT
        w.Put(0, 2);                      // context mode of the literal block type
        // One tree is the single bit 0 and needs no context map. For two trees the caller must
        // write the literal context map next, before the count of distance trees.
        if (literalTrees == 1)
            w.Put(0, 1);
        else
            w.Put(1, 1).Put(0, 3); // NTREESL = 2
    }
    // Goes after CompressedHeader. With a single tree no distance context map follows, so the next
    // thing in the stream is the literal prefix code, then the command code and then the distance
    // code.
    void TreesOfDistance(BitWriter& w) { w.Put(0, 1); } // NTREESD = 1

    // Writes a simple prefix code of one to four symbols. alphabetBits is the width of a symbol in
    // the alphabet concerned: 8 for literals, 10 for commands, and 6 for the 64 distance codes
    // that exist without postfix or direct codes. A code of a single symbol takes no bits when it
    // is used, which is why many of the streams below need hardly any data after their headers.
    void SimpleCode(BitWriter& w, std::vector<uint32_t> symbols, int alphabetBits)
    {
        w.Put(1, 2).Put(static_cast<uint32_t>(symbols.size() - 1), 2);
        for (uint32_t symbol : symbols)
            w.Put(symbol, alphabetBits);
        // Four symbols can have two tree shapes, and the bit 0 picks the one where all the lengths
        // are 2.
        if (symbols.size() == 4)
            w.Put(0, 1);
    }

    // The insert-and-copy symbol for these lengths (without extra bits).
    uint32_t CommandSymbol(uint32_t insert, uint32_t copy, bool implied)
    {
        for (uint32_t s = 0; s < 704; ++s)
        {
            const core::brotli::data::Command& c = core::brotli::data::kCommands[s];
            // Only symbols without extra bits match, so callers can go straight on to the literals
            // or the distance. The implied flag tells symbols that reuse the last distance from
            // those followed by a distance code.
            if (c.insertBase == insert && c.insertExtra == 0 && c.copyBase == copy && c.copyExtra == 0 &&
                (c.impliedDistance != 0) == implied)
                return s;
        }
        ADD_FAILURE() << "no command symbol";
        return 0;
    }

    // A complex code's code-length code: the lengths of the 18 code-length
    // symbols, written in the format's order until the code space is full.
    void CodeLengthCode(BitWriter& w, const std::vector<std::pair<uint32_t, uint32_t>>& lengths)
    {
        // Symbols that aren't listed keep length 0, which means unused.
        uint32_t bySymbol[18] = {};
        for (const auto& [symbol, length] : lengths)
            bySymbol[symbol] = length;
        w.Put(0, 2); // HSKIP 0
        // The code space is counted in units of 1/32, since the lengths go up to 5. A length v
        // uses 32 >> v of them: two symbols of length 1 use 16 + 16 and end the loop. The decoder
        // stops reading at the same point, so writing further lengths would put the rest of the
        // stream out of step.
        int space = 32;
        for (int i = 0; i < 18 && space > 0; ++i)
        {
            const uint32_t value = bySymbol[core::brotli::data::kCodeLengthOrder[i]];
            // Searches the decoder's own lookup table backwards, from the wanted length to bits
            // that decode to it. The first match will do, because Put writes only as many low bits
            // as the code is long.
            for (uint32_t index = 0; index < 16; ++index)
                if (core::brotli::data::kCodeLengthCodeSymbol[index] == value)
                {
                    w.Put(index, core::brotli::data::kCodeLengthCodeLength[index]);
                    break;
                }
            if (value != 0)
                space -= 32 >> value;
        }
    }

    // A stream of one dictionary reference: word 0 of length 4 under the given
    // transform, in a meta-block of the given length.
    Bytes DictionaryReference(uint32_t transform, uint32_t length)
    {
        BitWriter w;
        w.Put(0, 1);
        CompressedHeader(w, true, length);
        TreesOfDistance(w);
        SimpleCode(w, {'a'}, 8);
        // Inserts no literal and copies 4 bytes with an explicit distance, so the literal 'a'
        // above is never used. It is there because the format requires all three prefix codes.
        SimpleCode(w, {CommandSymbol(0, 4, false)}, 10);
        // At the start nothing has been produced, so the distance is the word id + 1.
        const uint32_t distance = (transform << core::brotli::data::kDictionaryBits[4]) + 1;
        // Looks for the distance code whose range holds the distance. Codes below 16 refer to
        // recent distances and can't be used here. For distance 122881 the search ends at code 45:
        // 15 extra bits, offset (3 << 15) - 4 = 98300, and extra value 122880 - 98300 = 24580.
        for (uint32_t code = 16; code < 64; ++code)
        {
            const uint32_t bits = 1 + ((code - 16) >> 1);
            const uint32_t offset = ((2 + ((code - 16) & 1)) << bits) - 4;
            if (distance - 1 >= offset && distance - 1 < offset + (1u << bits))
            {
                // As the only symbol of its code, the distance code itself takes no bits. The
                // extra bits directly after the prefix codes are thus the whole of the compressed
                // data.
                SimpleCode(w, {code}, 6);
                w.Put(distance - 1 - offset, static_cast<int>(bits));
                break;
            }
        }
        return w.Padded();
    }

    // Asserts that decoding fails with the message, and that the decoder then
    // stays failed without one.
    void ExpectDamage(const Bytes& stream, const std::string& message)
    {
        BrotliDecoder decoder;
        uint8_t output[256];
        uint64_t taken = stream.size(), written = sizeof output;
        try
        {
            decoder.Decompress(stream.data(), taken, output, written);
            ADD_FAILURE() << "no damage found, expected: " << message;
            return;
        }
        catch (const core::brotli::BadFormat& e)
        {
            EXPECT_STREQ(e.Kind(), "BadFormat");
            EXPECT_EQ(MessageOf(e), message);
        }
        EXPECT_TRUE(decoder.IsFailed());
        // The lengths are set again because the failed call may have changed them.
        taken = stream.size();
        written = sizeof output;
        try
        {
            decoder.Decompress(stream.data(), taken, output, written);
            ADD_FAILURE() << "a failed decoder decoded again";
        }
        catch (const core::brotli::BadFormat& e)
        {
            // The missing message tells this repeated exception from the first report of the
            // damage.
            EXPECT_FALSE(e.HasMessage()) << message;
        }
    }

    struct Sample
    {
        const char* compressed;
        const char* original;
    };
    // InputLengthStopsAfterTheStreamsLastByte picks entries 4, 6 and 12 by index, so new samples
    // belong at the end unless those indexes are changed too.
    const Sample kSamples[] = {
        {"english.q0w16.br", "english.txt"},  {"english.q1w10.br", "english.txt"},
        {"english.q5w16.br", "english.txt"},  {"english.q9w18.br", "english.txt"},
        {"english.q11w22.br", "english.txt"}, {"english.q11w24.br", "english.txt"},
        {"mixed.q2w12.br", "mixed.bin"},      {"mixed.q6w10.br", "mixed.bin"},
        {"mixed.q11w10.br", "mixed.bin"},     {"mixed.q11w20.br", "mixed.bin"},
        {"large.q4w16.br", "large.bin"},      {"large.q11w10.br", "large.bin"},
        {"random.q11w16.br", "random.bin"},   {"empty.q11w22.br", "empty.bin"},
    };
}

TEST(BrotliTests, DecodesEncoderStreamsInAnyPieces)
{
    // The fixed seed makes the random pieces repeat from run to run. The generator is shared by
    // all samples, so adding or moving one changes the pieces that later samples get.
    std::mt19937_64 random(7);
    for (const Sample& sample : kSamples)
    {
        SCOPED_TRACE(sample.compressed);
        const Bytes compressed = ReadData(sample.compressed), original = ReadData(sample.original);
        // Whole; one input byte per call; one output byte per call; random pieces of both.
        const uint64_t steps[][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 0}};
        for (int mode = 0; mode < 4; ++mode)
        {
            SCOPED_TRACE(mode);
            BrotliDecoder decoder;
            Result result;
            if (mode < 3)
                result = Decode(decoder, compressed, steps[mode][0], steps[mode][1]);
            else
            {
                std::vector<uint8_t> buffer(300);
                while (!decoder.IsFinished() && result.consumed <= compressed.size())
                {
                    // Pieces of 0 to 39 input bytes and 0 to 299 bytes of room, so calls without
                    // input, without room, or without either occur as well.
                    uint64_t taken = std::min<uint64_t>(random() % 40, compressed.size() - result.consumed);
                    uint64_t written = random() % 300;
                    decoder.Decompress(compressed.data() + result.consumed, taken, buffer.data(), written);
                    result.consumed += taken;
                    result.output.insert(result.output.end(), buffer.begin(),
                                         buffer.begin() + static_cast<ptrdiff_t>(written));
                    // With no input left, a call that does nothing may just have drawn a room of
                    // 0. Leaving on only one such call in eight gives a healthy stream further
                    // chances to finish, yet still ends the loop when the decoder is stuck.
                    if (result.consumed == compressed.size() && taken == 0 && written == 0 && !decoder.IsFinished() &&
                        random() % 8 == 0)
                        break;
                }
                result.finished = decoder.IsFinished();
            }
            EXPECT_TRUE(result.finished);
            EXPECT_EQ(result.consumed, compressed.size());
            // The vectors are compared inside EXPECT_TRUE so that a mismatch prints the two sizes
            // and not the whole contents.
            EXPECT_TRUE(result.output == original) << result.output.size() << " bytes of " << original.size();
        }
    }
}

TEST(BrotliTests, OneByteStreamEndsAndLaterCallsRaiseStreamEnded)
{
    BrotliDecoder decoder;
    // The bits of 0x06 from the lowest up are 0 for the window size, 1 for last and 1 for empty,
    // then zero fill. The stream is complete after this byte, and the other two must be left to
    // the caller.
    const uint8_t stream[] = {0x06, 0x55, 0x66};
    uint8_t output[16];
    uint64_t taken = sizeof stream, written = sizeof output;
    decoder.Decompress(stream, taken, output, written);
    EXPECT_TRUE(decoder.IsFinished());
    EXPECT_EQ(taken, 1u);
    EXPECT_EQ(written, 0u);
    taken = 1;
    written = sizeof output;
    EXPECT_THROW(decoder.Decompress(stream, taken, output, written), core::brotli::StreamEnded);
    EXPECT_TRUE(decoder.IsFinished());
}

TEST(BrotliTests, InputLengthStopsAfterTheStreamsLastByte)
{
    for (const Sample& sample : {kSamples[4], kSamples[6], kSamples[12]})
    {
        SCOPED_TRACE(sample.compressed);
        const Bytes stream = ReadData(sample.compressed);
        Bytes input = stream;
        // Bytes that don't belong to the stream. However far the decoder looks ahead, it must not
        // count any of them as consumed.
        input.insert(input.end(), 40, 0xA5);
        for (uint64_t step : {uint64_t{0}, uint64_t{1}, uint64_t{13}})
        {
            BrotliDecoder decoder;
            const Result result = Decode(decoder, input, step);
            EXPECT_TRUE(result.finished);
            EXPECT_EQ(result.consumed, stream.size()) << step;
        }
        // Output room that runs out just at the end: the stream still ends.
        BrotliDecoder decoder;
        // The room is exactly the size of the original, so the output is full before the closing
        // bits of the stream have necessarily been handled. The one call must still finish.
        Bytes output(ReadData(sample.original).size());
        uint64_t taken = input.size(), written = output.size();
        decoder.Decompress(input.data(), taken, output.data(), written);
        EXPECT_TRUE(decoder.IsFinished());
        EXPECT_EQ(taken, stream.size());
        EXPECT_EQ(written, output.size());
    }
}

TEST(BrotliTests, StopsForOutputRoomAndHandsBackWholeBytes)
{
    const Bytes stream = ReadData("english.q5w16.br"), original = ReadData("english.txt");
    BrotliDecoder decoder;
    Bytes output(100);
    uint64_t taken = stream.size(), written = output.size();
    decoder.Decompress(stream.data(), taken, output.data(), written);
    EXPECT_EQ(written, 100u);
    // Tells the two reasons for stopping apart: here the room ran out, not the input.
    EXPECT_FALSE(decoder.NeededInput());
    EXPECT_LT(taken, stream.size());
    EXPECT_TRUE(Bytes(original.begin(), original.begin() + 100) == output);
    // The rest, from where the first call said it stopped.
    const Result rest = Decode(decoder, Bytes(stream.begin() + static_cast<ptrdiff_t>(taken), stream.end()));
    // Joining up without a gap shows that the decoder kept its partly used byte and pending
    // output, while taken counted only whole bytes that need not be offered again.
    EXPECT_TRUE(rest.finished);
    EXPECT_TRUE(Bytes(original.begin() + 100, original.end()) == rest.output);
}

TEST(BrotliTests, TruncatedStreamsWaitForInputWithoutError)
{
    const Bytes stream = ReadData("mixed.q11w10.br"), original = ReadData("mixed.bin");
    // Tries every seventh prefix, starting with the empty one. The full length is excluded by the
    // loop condition, so none of them may finish.
    for (uint64_t length = 0; length < stream.size(); length += 7)
    {
        BrotliDecoder decoder;
        const Result result = Decode(decoder, Bytes(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(length)));
        EXPECT_FALSE(result.finished) << length;
        EXPECT_TRUE(decoder.NeededInput()) << length;
        EXPECT_EQ(result.consumed, length);
        // This has to be an ASSERT: std::equal below reads as many bytes of original as there is
        // output, and would run past its end if the output were longer.
        ASSERT_LE(result.output.size(), original.size());
        EXPECT_TRUE(std::equal(result.output.begin(), result.output.end(), original.begin())) << length;
    }
}

TEST(BrotliTests, MetadataBeforeTheDataIsSkipped)
{
    BitWriter w;
    w.Put(0, 1);                                             // WBITS 16
    // In order: not last, nibble count 3 for metadata, reserved bit 0, one length byte, and the
    // length less one. With the window bit that makes 15 bits, so Raw leaves one fill bit before
    // "xyz".
    w.Put(0, 1).Put(3, 2).Put(0, 1).Put(1, 2).Put(2, 8);     // metadata of 3 bytes
    w.Raw("xyz");                                            // (after zero fill bits)
    w.Put(0, 1).Put(0, 2).Put(4, 16).Put(1, 1).Raw("hello"); // uncompressed, 5 bytes
    w.Put(1, 1).Put(1, 1);                                   // last and empty
    // Taken without padding, so that consumed can be compared with the exact size and the decoder
    // has to finish without any byte beyond the end.
    const Bytes stream = w.Done();
    for (uint64_t step : {uint64_t{0}, uint64_t{1}})
    {
        BrotliDecoder decoder;
        const Result result = Decode(decoder, stream, step, step);
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(Text(result.output), "hello");
        EXPECT_EQ(result.consumed, stream.size());
    }
}

TEST(BrotliTests, DictionaryReferenceWithTheLastTransform)
{
    // Transform 120: a space, the word with its first letter upper-cased, and "='".
    const Bytes stream = DictionaryReference(120, 7);
    for (uint64_t step : {uint64_t{0}, uint64_t{1}})
    {
        BrotliDecoder decoder;
        const Result result = Decode(decoder, stream, step, step);
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(Text(result.output), " Time='");
    }
    // Brotli numbers its transforms from 0 to 120, so 121 is the first one out of range.
    ExpectDamage(DictionaryReference(121, 7), "static dictionary reference to a transform past the last one");
}

TEST(BrotliTests, DamageGivesItsMessage)
{
    struct Case
    {
        // Must equal the decoder's message exactly. It also serves as the trace that names the
        // failing case.
        const char* message;
        // A function and not a finished stream, so that it runs under the case's trace and a
        // failure inside CommandSymbol is reported with the right case.
        std::function<Bytes()> stream;
    };
    // The cases follow the order in which a stream is parsed, and each one is valid up to the
    // field it damages, since an earlier error would give another message. In the second case, for
    // example, the length takes five nibbles but 0x0FFFF leaves the top one zero. The byte 0x86 is
    // the complete stream 0x06 with its highest fill bit set.
    const Case cases[] = {
        {"invalid window size", [] { return Bytes{0x11, 0, 0}; }},
        {"meta-block length has a zero last nibble",
         [] { return BitWriter().Put(0, 1).Put(0, 1).Put(1, 2).Put(0x0FFFF, 20).Padded(); }},
        {"nonzero fill bits before uncompressed data",
         [] { return BitWriter().Put(0, 1).Put(0, 1).Put(0, 2).Put(0, 16).Put(1, 1).Put(1, 1).Padded(); }},
        {"reserved bit set", [] { return BitWriter().Put(0, 1).Put(0, 1).Put(3, 2).Put(1, 1).Padded(); }},
        {"metadata length has a zero last byte",
         [] { return BitWriter().Put(0, 1).Put(0, 1).Put(3, 2).Put(0, 1).Put(2, 2).Put(0xFF, 16).Padded(); }},
        {"nonzero fill bits before metadata",
         [] { return BitWriter().Put(0, 1).Put(0, 1).Put(3, 2).Put(0, 1).Put(1, 2).Put(0, 8).Put(1, 1).Padded(); }},
        {"nonzero bits after the end of the stream", [] { return Bytes{0x86}; }},
        {"simple prefix code has a symbol twice",
         []
         {
             BitWriter w;
             CompressedHeader(w.Put(0, 1), true, 1);
             TreesOfDistance(w);
             SimpleCode(w, {5, 5}, 8);
             return w.Padded();
         }},
        {"simple prefix code symbol outside the alphabet",
         []
         {
             BitWriter w;
             CompressedHeader(w.Put(0, 1), true, 1);
             TreesOfDistance(w);
             SimpleCode(w, {'a'}, 8);
             // 1000 fits into the 10 bits of the field, but there are only 704 command symbols.
             SimpleCode(w, {1000}, 10);
             return w.Padded();
         }},
        {"code length code is not a complete prefix code",
         []
         {
             BitWriter w;
             CompressedHeader(w.Put(0, 1), true, 1);
             TreesOfDistance(w);
             // No symbol has a length, so all 18 are written as 0 and none of the code space is
             // used.
             CodeLengthCode(w, {});
             return w.Padded();
         }},
        {"code length repeat past the end of the alphabet",
         []
         {
             BitWriter w;
             CompressedHeader(w.Put(0, 1), true, 1);
             TreesOfDistance(w);
             // Two lengths of 1 give symbol 1 the bit 0 and symbol 17 the bit 1. Repeats of 17 in
             // a row enlarge one run instead of adding separate ones: 3 + 7 = 10, then 8 * (10 -
             // 2) + 10 = 74, then 8 * (74 - 2) + 10 = 586, which is more than the 256 literals.
             CodeLengthCode(w, {{1, 1}, {17, 1}});
             // Code 17 (bit 1) three times with 7 extra: 10, then 74, then 586 zeros.
             for (int i = 0; i < 3; ++i)
                 w.Put(1, 1).Put(7, 3);
             return w.Padded();
         }},
        {"code lengths do not make a complete prefix code",
         []
         {
             BitWriter w;
             CompressedHeader(w.Put(0, 1), true, 1);
             TreesOfDistance(w);
             // Length 0 gets the bit 0 and length 1 the bit 1. The 256 lengths below fill the
             // literal alphabet exactly, yet the single literal of length 1 covers only half of
             // the code space.
             CodeLengthCode(w, {{0, 1}, {1, 1}});
             w.Put(1, 1); // one literal of length 1, then 255 of length 0
             for (int i = 0; i < 255; ++i)
                 w.Put(0, 1);
             return w.Padded();
         }},
        {"context map run past the end of the map",
         []
         {
             BitWriter w;
             CompressedHeader(w.Put(0, 1), true, 1, 2);
             w.Put(1, 1).Put(5, 4); // RLEMAX 6
             // The map's alphabet is 2 trees plus 6 run lengths, 8 symbols, hence 3 bits each. As
             // the only symbol, 6 takes no bits, so the run's extra bits come next. One block type
             // has 64 literal contexts.
             SimpleCode(w, {6}, 3); // every symbol is a run of 2^6 + extra zeros
             w.Put(1, 6);           // 65 zeros in a map of 64
             return w.Padded();
         }},
        {"insert length past the end of the meta-block",
         []
         {
             BitWriter w;
             CompressedHeader(w.Put(0, 1), true, 1);
             TreesOfDistance(w);
             SimpleCode(w, {'a'}, 8);
             // Two literals don't fit into a meta-block of length 1. The command takes no bits, so
             // the error comes up without any data after the prefix codes.
             SimpleCode(w, {CommandSymbol(2, 4, false)}, 10);
             SimpleCode(w, {16}, 6);
             return w.Padded();
         }},
        {"copy length past the end of the meta-block",
         []
         {
             BitWriter w;
             CompressedHeader(w.Put(0, 1), true, 2);
             TreesOfDistance(w);
             SimpleCode(w, {'a'}, 8);
             // The literal uses one of the two bytes, leaving room for one where the copy wants 2.
             // Distance 1 is valid after that literal, so the length is the only damage.
             SimpleCode(w, {CommandSymbol(1, 2, false)}, 10);
             SimpleCode(w, {16}, 6); // distance 1 with extra bit 0
             w.Put(0, 1);
             return w.Padded();
         }},
        {"distance code resolves to a distance of zero or less",
         []
         {
             BitWriter w;
             CompressedHeader(w.Put(0, 1), true, 10);
             TreesOfDistance(w);
             SimpleCode(w, {'a'}, 8);
             const uint32_t first = CommandSymbol(1, 2, false), second = CommandSymbol(0, 2, false);
             // In a simple code of two symbols the smaller one gets the bit 0, whatever order they
             // are written in. The comparisons below work out the bit for each command, and
             // likewise distance code 4 is 0 and code 16 is 1.
             SimpleCode(w, {first, second}, 10);
             SimpleCode(w, {4, 16}, 6);
             // "a" then distance 1 (code 16, bit 1, extra bit 0); then code 4: the last distance less 1.
             w.Put(first < second ? 0 : 1, 1).Put(1, 1).Put(0, 1);
             w.Put(second < first ? 0 : 1, 1).Put(0, 1);
             return w.Padded();
         }},
        {"static dictionary reference of a length outside 4 to 24",
         []
         {
             BitWriter w;
             CompressedHeader(w.Put(0, 1), true, 10);
             TreesOfDistance(w);
             SimpleCode(w, {'a'}, 8);
             // The symbol implies the last distance, so no distance code is read. Nothing has been
             // produced yet, which makes any distance a dictionary reference, and there are no
             // words of length 2.
             SimpleCode(w, {CommandSymbol(0, 2, true)}, 10); // the last distance, 4, is beyond the start
             SimpleCode(w, {16}, 6);
             return w.Padded();
         }},
        {"static dictionary word past the end of the meta-block", [] { return DictionaryReference(0, 3); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        ExpectDamage(c.stream(), c.message);
    }
}

TEST(BrotliTests, MovedDecoderCarriesOn)
{
    const Bytes stream = ReadData("mixed.q6w10.br"), original = ReadData("mixed.bin");
    BrotliDecoder first;
    Bytes output(3000);
    // Stops partway, at half the input or after 3000 bytes of output, so that the decoder has a
    // window and unfinished state to hand over.
    uint64_t taken = stream.size() / 2, written = output.size();
    first.Decompress(stream.data(), taken, output.data(), written);
    output.resize(written);
    BrotliDecoder second(std::move(first));
    BrotliDecoder third;
    third = std::move(second);
    // The state has now passed through a move construction and a move assignment. Later copies
    // reach back into output made before the moves, so a lost window would show up in the
    // comparison.
    const Result rest = Decode(third, Bytes(stream.begin() + static_cast<ptrdiff_t>(taken), stream.end()));
    output.insert(output.end(), rest.output.begin(), rest.output.end());
    EXPECT_TRUE(rest.finished);
    EXPECT_TRUE(output == original);
    // The moved-from decoders start afresh.
    const Result again = Decode(first, ReadData("empty.q11w22.br"));
    EXPECT_TRUE(again.finished);
}

// Random and mutated streams in random pieces: every call returns or raises
// one of the decoder's own exceptions, and a failed decoder stays failed.
TEST(BrotliTests, FuzzedStreamsOnlyRaiseTheDecodersExceptions)
{
    // A fixed seed makes failures repeatable by round number. The piece sizes come from the same
    // generator, so a change in how many calls the decoder needs also changes the input of every
    // later round.
    std::mt19937_64 random(20240531);
    std::vector<Bytes> seeds;
    for (const char* name : {"english.q0w16.br", "english.q11w22.br", "mixed.q2w12.br", "mixed.q11w10.br",
                             "random.q11w16.br", "empty.q11w22.br"})
        seeds.push_back(ReadData(name));
    int failures = 0, endings = 0, waits = 0;
    Bytes buffer(1 << 16);
    for (int round = 0; round < 20000; ++round)
    {
        Bytes input;
        // One round in five uses purely random bytes, and the others damage a real stream, which
        // gets the decoder further in before it meets the damage.
        const int kind = static_cast<int>(random() % 5);
        if (kind == 0)
        {
            input.resize(random() % 200);
            for (uint8_t& b : input)
                b = static_cast<uint8_t>(random());
        }
        else
        {
            input = seeds[random() % seeds.size()];
            const int changes = 1 + static_cast<int>(random() % 6);
            // Truncation at position 0 empties the input, and the remainder by its size below
            // would then divide by zero.
            for (int i = 0; i < changes && !input.empty(); ++i)
            {
                const size_t at = random() % input.size();
                switch (random() % 4)
                {
                case 0: input[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
                case 1: input[at] = static_cast<uint8_t>(random()); break;
                case 2: input.resize(at); break;
                default: input.insert(input.begin() + static_cast<ptrdiff_t>(at), static_cast<uint8_t>(random())); break;
                }
            }
        }
        BrotliDecoder decoder;
        uint64_t consumed = 0, produced = 0;
        bool failed = false;
        for (int call = 0; call < 1000000; ++call)
        {
            // Small pieces, or everything at once so that the decoder's fast form meets the damage too.
            const bool whole = random() % 4 == 0;
            uint64_t taken = std::min<uint64_t>(whole ? input.size() : random() % 64, input.size() - consumed);
            // Room is never 0 here, so a call that neither reads nor writes once the input is used
            // up really is waiting for more.
            uint64_t written = whole ? buffer.size() : 1 + random() % 512;
            try
            {
                decoder.Decompress(input.data() + consumed, taken, buffer.data(), written);
            }
            catch (const core::brotli::Exception&)
            {
                failed = true;
                break;
            }
            catch (...)
            {
                // Leaves the whole test, since an exception of a foreign kind is the very thing it
                // looks for.
                ADD_FAILURE() << "round " << round << ": an exception of another kind";
                return;
            }
            consumed += taken;
            produced += written;
            // A few damaged bytes can ask for a huge output, so a round ends after 8 MiB. It then
            // counts as a wait, being neither finished nor failed.
            if (decoder.IsFinished() || produced > (8u << 20))
                break;
            if (consumed == input.size() && taken == 0 && written == 0)
                break;
        }
        if (failed)
        {
            ++failures;
            EXPECT_TRUE(decoder.IsFailed());
            // No input is offered: a failed decoder has to raise its exception even then, and not
            // report that it needs more.
            uint64_t taken = 0, written = buffer.size();
            try
            {
                decoder.Decompress(input.data(), taken, buffer.data(), written);
                ADD_FAILURE() << "round " << round << ": a failed decoder decoded again";
            }
            catch (const core::brotli::BadFormat& e)
            {
                EXPECT_FALSE(e.HasMessage());
            }
        }
        else if (decoder.IsFinished())
            ++endings;
        else
            ++waits;
    }
    // The run covers all three outcomes.
    EXPECT_GT(failures, 0);
    // Without these checks the run could pass while, say, every stream failed in its header and
    // the rest of the decoder was never reached.
    EXPECT_GT(endings, 0);
    EXPECT_GT(waits, 0);
}
}
