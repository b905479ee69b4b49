/*
 * Decodes the lossless WebP bitstream into ARGB words. DecodeImageStream drives the work: it reads
 * the transforms, the colour cache size, the entropy image and the prefix codes, lets DecodePixels
 * produce the coded pixels, and then undoes the transforms. Transform data and the entropy image
 * are themselves small images read by the same method with mainImage false, which stops the
 * recursion after one level. All reading goes through one bit buffer held by the decoder, so the
 * order of the calls is the order of the bitstream and cannot be changed.
 */
#include "vyr/graphics/webp/Lossless.h"

#include "vyr/graphics/webp/Exception.h"

#include <cstring>

namespace vyr::graphics::webp
{
    namespace
    {
        [[noreturn]] void ThrowLosslessError(const char* message) { throw BadFormat(core::StringView(message)); }

        constexpr uint32_t LosslessMaxCodeLength = 15;
        constexpr uint32_t LosslessCodeLengthCodes = 19;
        constexpr uint8_t LosslessCodeLengthOrder[LosslessCodeLengthCodes] = {17, 18, 0, 1,  2,  3,  4,  5,  16, 6,
                                                                              7,  8,  9, 10, 11, 12, 13, 14, 15};
        constexpr uint32_t LosslessDistanceCodes = 40;
        constexpr uint32_t LosslessLengthCodes = 24;
        // The largest memory the prefix code groups of one image may take.
        constexpr uint64_t LosslessMaxGroupBytes = uint64_t(1) << 30;

        // (dx, dy) of the short distance codes 1 to 120.
        constexpr int8_t LosslessDistanceMap[120][2] = {
            {0, 1},  {1, 0},  {1, 1},  {-1, 1}, {0, 2},  {2, 0},  {1, 2},  {-1, 2}, {2, 1},  {-2, 1}, {2, 2},  {-2, 2},
            {0, 3},  {3, 0},  {1, 3},  {-1, 3}, {3, 1},  {-3, 1}, {2, 3},  {-2, 3}, {3, 2},  {-3, 2}, {0, 4},  {4, 0},
            {1, 4},  {-1, 4}, {4, 1},  {-4, 1}, {3, 3},  {-3, 3}, {2, 4},  {-2, 4}, {4, 2},  {-4, 2}, {0, 5},  {3, 4},
            {-3, 4}, {4, 3},  {-4, 3}, {5, 0},  {1, 5},  {-1, 5}, {5, 1},  {-5, 1}, {2, 5},  {-2, 5}, {5, 2},  {-5, 2},
            {4, 4},  {-4, 4}, {3, 5},  {-3, 5}, {5, 3},  {-5, 3}, {0, 6},  {6, 0},  {1, 6},  {-1, 6}, {6, 1},  {-6, 1},
            {2, 6},  {-2, 6}, {6, 2},  {-6, 2}, {4, 5},  {-4, 5}, {5, 4},  {-5, 4}, {3, 6},  {-3, 6}, {6, 3},  {-6, 3},
            {0, 7},  {7, 0},  {1, 7},  {-1, 7}, {5, 5},  {-5, 5}, {7, 1},  {-7, 1}, {4, 6},  {-4, 6}, {6, 4},  {-6, 4},
            {2, 7},  {-2, 7}, {7, 2},  {-7, 2}, {3, 7},  {-3, 7}, {7, 3},  {-7, 3}, {5, 6},  {-5, 6}, {6, 5},  {-6, 5},
            {8, 0},  {4, 7},  {-4, 7}, {7, 4},  {-7, 4}, {8, 1},  {8, 2},  {6, 6},  {-6, 6}, {8, 3},  {5, 7},  {-5, 7},
            {7, 5},  {-7, 5}, {8, 4},  {6, 7},  {-6, 7}, {7, 6},  {-7, 6}, {8, 5},  {7, 7},  {-7, 7}, {8, 6},  {8, 7},
        };

        // Divides by a power of two, rounding up, to count the blocks that cover a length: 17
        // pixels in blocks of 8 (bits = 3) need (17 + 7) >> 3 = 3.
        uint32_t LosslessCeilShift(uint32_t value, uint32_t bits) { return (value + (1u << bits) - 1) >> bits; }

        // Canonical codes are built from their first bit downwards, while the bit buffer delivers
        // the first bit lowest. Reversing turns the code 110 into the table index 011.
        uint32_t ReverseLosslessBits(uint32_t code, uint32_t length)
        {
            uint32_t reversed = 0;
            for (uint32_t i = 0; i < length; ++i)
                reversed |= ((code >> i) & 1) << (length - 1 - i);
            return reversed;
        }

        // Per-channel byte arithmetic on ARGB words.
        uint32_t LosslessAddPixels(uint32_t a, uint32_t b)
        {
            // Adding alternate channels leaves a gap of 8 bits above each. A carry falls into the
            // gap, or off the top of the word, and is masked away, so each channel wraps modulo
            // 256 on its own.
            const uint32_t alphaGreen = (a & 0xFF00FF00u) + (b & 0xFF00FF00u);
            const uint32_t redBlue = (a & 0x00FF00FFu) + (b & 0x00FF00FFu);
            return (alphaGreen & 0xFF00FF00u) | (redBlue & 0x00FF00FFu);
        }

        uint32_t LosslessAveragePixels(uint32_t a, uint32_t b)
        {
            // Adds half of the differing bits to the common bits, so no carry is needed. The mask
            // keeps a channel's lowest bit from sliding into its neighbour. The result rounds
            // down: 5 and 8 give (12 >> 1) + 0 = 6.
            return (((a ^ b) & 0xFEFEFEFEu) >> 1) + (a & b);
        }

        uint32_t LosslessChannel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }

        int LosslessAbs(int v) { return v < 0 ? -v : v; }

        // Chooses the neighbour closer to left + top - topLeft, summed over the four channels.
        // That estimate differs from top by left - topLeft, so a small predictLeft speaks for top,
        // and a tie returns top as well.
        uint32_t LosslessSelectPredictor(uint32_t left, uint32_t top, uint32_t topLeft)
        {
            int predictLeft = 0;
            int predictTop = 0;
            for (int shift = 0; shift < 32; shift += 8)
            {
                const int l = int(LosslessChannel(left, shift));
                const int t = int(LosslessChannel(top, shift));
                const int tl = int(LosslessChannel(topLeft, shift));
                predictLeft += LosslessAbs(l - tl);
                predictTop += LosslessAbs(t - tl);
            }
            return predictLeft <= predictTop ? top : left;
        }

        uint32_t LosslessClampByte(int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); }

        // Computes left + top - topLeft for each channel, clamped and not wrapped. It works in int
        // because the sum ranges from -255 to 510.
        uint32_t ClampAddSubtractFull(uint32_t left, uint32_t top, uint32_t topLeft)
        {
            uint32_t result = 0;
            for (int shift = 0; shift < 32; shift += 8)
                result |= LosslessClampByte(int(LosslessChannel(left, shift)) + int(LosslessChannel(top, shift)) -
                                    int(LosslessChannel(topLeft, shift)))
                          << shift;
            return result;
        }

        uint32_t ClampAddSubtractHalf(uint32_t left, uint32_t top, uint32_t topLeft)
        {
            const uint32_t average = LosslessAveragePixels(left, top);
            uint32_t result = 0;
            for (int shift = 0; shift < 32; shift += 8)
            {
                const int a = int(LosslessChannel(average, shift));
                // The division truncates towards zero, which a shift would not do for negative
                // differences: with average 100 and top left 103, -3 / 2 is -1 and the result is
                // 99, not 98.
                result |= LosslessClampByte(a + (a - int(LosslessChannel(topLeft, shift))) / 2) << shift;
            }
            return result;
        }

        uint32_t PredictLosslessPixel(uint32_t mode, uint32_t left, uint32_t top, uint32_t topRight,
                                      uint32_t topLeft)
        {
            switch (mode)
            {
            case 1: return left;
            case 2: return top;
            case 3: return topRight;
            case 4: return topLeft;
            // The averages must be nested in just this order, since each of them rounds down.
            case 5: return LosslessAveragePixels(LosslessAveragePixels(left, topRight), top);
            case 6: return LosslessAveragePixels(left, topLeft);
            case 7: return LosslessAveragePixels(left, top);
            case 8: return LosslessAveragePixels(topLeft, top);
            case 9: return LosslessAveragePixels(top, topRight);
            case 10: return LosslessAveragePixels(LosslessAveragePixels(left, topLeft), LosslessAveragePixels(top, topRight));
            case 11: return LosslessSelectPredictor(left, top, topLeft);
            case 12: return ClampAddSubtractFull(left, top, topLeft);
            case 13: return ClampAddSubtractHalf(left, top, topLeft);
            // Mode 0 predicts opaque black, and so do 14 and 15, which the 4-bit mode field can
            // also hold.
            default: return 0xFF000000u;
            }
        }

        // Both bytes count as signed, and the product is scaled down by 32. For t = 0xF0 (-16) and
        // c = 64 the delta is -1024 >> 5 = -32.
        int ColourTransformDelta(uint32_t t, uint32_t c) { return (int(int8_t(t)) * int(int8_t(c))) >> 5; }
    }

    // A code with a single symbol uses only single and isSingle. Otherwise the two tables resolve
    // codes of up to 8 bits with one look-up, while counts and sorted describe the whole canonical
    // code for the longer ones.
    struct PrefixCode
    {
        uint16_t single = 0;
        uint16_t isSingle = 0;
        uint16_t tableSymbol[256];
        // 0 marks an index whose code is longer than 8 bits, which sends ReadSymbol to the bitwise
        // walk.
        uint8_t tableLength[256];
        uint16_t counts[LosslessMaxCodeLength + 1];
        // The symbols ordered by code length, then by value.
        core::Array<uint16_t> sorted;
    };

    struct PrefixCodeGroup
    {
        // In reading order: green with the length and cache symbols, red, blue, alpha, distance.
        PrefixCode codes[5];
    };

    // The data depends on the type: one word per block for types 0 and 1, nothing for type 2, the
    // palette for type 3. The width is that of the image once this transform has been undone.
    struct LosslessDecoder::Transform
    {
        uint8_t type = 0;
        uint32_t bits = 0;
        uint32_t width = 0;
        core::Array<uint32_t> data;
    };

    LosslessHeader ReadLosslessHeader(const uint8_t* data, uint64_t size)
    {
        if (size < 5 || data[0] != 0x2F)
            ThrowLosslessError("invalid lossless bitstream signature");
        // The four bytes form a little-endian word: 14 bits of width less one, 14 bits of height
        // less one, the alpha hint and 3 bits of version. Both dimensions thus range from 1 to
        // 16384.
        const uint32_t bits = uint32_t(data[1]) | (uint32_t(data[2]) << 8) | (uint32_t(data[3]) << 16) |
                              (uint32_t(data[4]) << 24);
        if ((bits >> 29) != 0)
            ThrowLosslessError("unknown lossless bitstream version");
        LosslessHeader header;
        header.width = (bits & 0x3FFF) + 1;
        header.height = ((bits >> 14) & 0x3FFF) + 1;
        header.alphaHint = ((bits >> 28) & 1) != 0;
        return header;
    }

    // The position is the byte at which bit reading starts; DecodeAlpha passes 1 to skip its own
    // header byte.
    LosslessDecoder::LosslessDecoder(const uint8_t* data, uint64_t size, uint64_t position) noexcept
        : m_data(data), m_size(size), m_position(position)
    {
    }

    // Tops the buffer up to at least 57 bits, new bytes going above the unread ones. At 56 bits or
    // fewer another byte still fits into the 64-bit word. Beyond the end of the data zeros are
    // supplied and counted as phantom bits, so that looking ahead near the end does no harm.
    void LosslessDecoder::Refill()
    {
        while (m_bitCount <= 56)
        {
            uint64_t byte = 0;
            if (m_position < m_size)
                byte = m_data[m_position++];
            else
                m_phantomBits += 8;
            m_bits |= byte << m_bitCount;
            m_bitCount += 8;
        }
    }

    // Phantom bits always lie above the real ones, so fewer bits left than phantom bits means that
    // some were consumed. With 60 bits buffered, 56 of them phantom, reading 4 is fine, while
    // reading 5 leaves 55 and throws.
    void LosslessDecoder::CheckNotPastEnd() const
    {
        if (m_bitCount < m_phantomBits)
            ThrowLosslessError("premature end of lossless bitstream");
    }

    // Takes the lowest bits first. The result is 32 bits wide, so count must not exceed 32.
    uint32_t LosslessDecoder::ReadBits(uint32_t count)
    {
        if (count == 0)
            return 0;
        if (m_bitCount < count)
            Refill();
        const uint32_t value = static_cast<uint32_t>(m_bits & ((uint64_t(1) << count) - 1));
        m_bits >>= count;
        m_bitCount -= count;
        CheckNotPastEnd();
        return value;
    }

    uint32_t LosslessDecoder::ReadSymbol(const PrefixCode& code)
    {
        // The only symbol of a code takes no bits from the stream.
        if (code.isSingle)
            return code.single;
        // Enough bits for the longest code are buffered up front, so the walk below needs no check
        // of its own.
        if (m_bitCount < LosslessMaxCodeLength)
            Refill();
        const uint32_t peek = static_cast<uint32_t>(m_bits);
        uint32_t length = code.tableLength[peek & 0xFF];
        uint32_t symbol = code.tableSymbol[peek & 0xFF];
        if (length == 0)
        {
            // Canonical walk, one bit at a time.
            int32_t codeValue = 0;
            int32_t first = 0;
            int32_t index = 0;
            bool found = false;
            // Here first is the lowest code of the current length and index the number of symbols
            // with shorter codes. With lengths 1, 2, 2 and the bits 1, 1: length 1 does not match,
            // then codeValue is 3, first is 2 and index is 1, which selects sorted[2].
            for (length = 1; length <= LosslessMaxCodeLength; ++length)
            {
                codeValue |= int32_t((peek >> (length - 1)) & 1);
                const int32_t count = code.counts[length];
                if (codeValue - count < first)
                {
                    symbol = code.sorted[uint64_t(index + (codeValue - first))];
                    found = true;
                    break;
                }
                index += count;
                first += count;
                first <<= 1;
                codeValue <<= 1;
            }
            if (!found)
                ThrowLosslessError("invalid prefix code");
        }
        // Only the length of the code is consumed; the further bits that were peeked at stay in
        // the buffer.
        m_bits >>= length;
        m_bitCount -= length;
        CheckNotPastEnd();
        return symbol;
    }

    namespace
    {
        // Builds the code from its lengths (Kraft check, canonical order,
        // 8-bit look-up table).
        void BuildLosslessPrefixCode(const uint8_t* lengths, uint32_t alphabetSize, PrefixCode& code)
        {
            // The lengths index this array, so none may exceed LosslessMaxCodeLength.
            // ReadPrefixCode passes on values up to 15 only.
            std::memset(code.counts, 0, sizeof code.counts);
            uint32_t nonZero = 0;
            uint32_t lastSymbol = 0;
            for (uint32_t s = 0; s < alphabetSize; ++s)
                if (lengths[s] != 0)
                {
                    ++code.counts[lengths[s]];
                    ++nonZero;
                    lastSymbol = s;
                }
            if (nonZero == 0)
                ThrowLosslessError("empty prefix code");
            code.sorted.Clear();
            // A lone symbol is accepted whatever its length. It has to leave before the Kraft
            // check, which would call such a code incomplete.
            if (nonZero == 1)
            {
                code.isSingle = 1;
                code.single = static_cast<uint16_t>(lastSymbol);
                return;
            }
            code.isSingle = 0;
            // Counts the codes still free at each length. Lengths 1, 2, 2 give 2 - 1 = 1, then 2 -
            // 2 = 0, and it stays 0. A negative count means too many codes, a remainder means bit
            // patterns without a symbol.
            int64_t left = 1;
            for (uint32_t length = 1; length <= LosslessMaxCodeLength; ++length)
            {
                left <<= 1;
                left -= code.counts[length];
                if (left < 0)
                    ThrowLosslessError("oversubscribed prefix code");
            }
            if (left > 0)
                ThrowLosslessError("incomplete prefix code");

            // The two extra elements make room for index 0, which is not used, and for
            // offsets[16], which the last round writes.
            uint32_t offsets[LosslessMaxCodeLength + 2];
            offsets[1] = 0;
            for (uint32_t length = 1; length <= LosslessMaxCodeLength; ++length)
                offsets[length + 1] = offsets[length] + code.counts[length];
            code.sorted.Resize(nonZero);
            // Going through the symbols in ascending order sorts those of equal length by value,
            // as the canonical order demands.
            for (uint32_t s = 0; s < alphabetSize; ++s)
                if (lengths[s] != 0)
                    code.sorted[offsets[lengths[s]]++] = static_cast<uint16_t>(s);

            std::memset(code.tableLength, 0, sizeof code.tableLength);
            uint32_t canonical = 0;
            uint32_t index = 0;
            for (uint32_t length = 1; length <= LosslessMaxCodeLength; ++length)
            {
                // Both counters advance for the long codes too, which get no table entry, so that
                // code and symbol stay in step.
                for (uint32_t i = 0; i < code.counts[length]; ++i, ++canonical, ++index)
                {
                    if (length > 8)
                        continue;
                    const uint32_t reversed = ReverseLosslessBits(canonical, length);
                    // The bits above the code belong to whatever follows, so each of their
                    // combinations gets the same entry. A 3-bit code reversed to 3 fills 3, 11, 19
                    // and so on up to 251, 32 entries in all.
                    for (uint32_t fill = reversed; fill < 256; fill += 1u << length)
                    {
                        code.tableLength[fill] = static_cast<uint8_t>(length);
                        code.tableSymbol[fill] = code.sorted[index];
                    }
                }
                canonical <<= 1;
            }
        }
    }

    // Reads the code lengths of one alphabet, either as a short list of one or two symbols or as a
    // sequence that is itself prefix coded, and builds the code from them.
    void LosslessDecoder::ReadPrefixCode(uint32_t alphabetSize, PrefixCode& code)
    {
        core::Array<uint8_t> lengths;
        lengths.Resize(alphabetSize);
        if (ReadBits(1))
        {
            const uint32_t count = ReadBits(1) + 1;
            // The inner bit chooses between a 1-bit and an 8-bit symbol. Even 8 bits can exceed
            // the 40 distance symbols, hence the range checks.
            const uint32_t first = ReadBits(ReadBits(1) ? 8 : 1);
            if (first >= alphabetSize)
                ThrowLosslessError("prefix code symbol out of range");
            lengths[first] = 1;
            if (count == 2)
            {
                const uint32_t second = ReadBits(8);
                if (second >= alphabetSize)
                    ThrowLosslessError("prefix code symbol out of range");
                // If both symbols are the same, only one length is set and the result is a code
                // that takes no bits.
                lengths[second] = 1;
            }
            BuildLosslessPrefixCode(lengths.Data(), alphabetSize, code);
            return;
        }

        uint8_t codeLengthLengths[LosslessCodeLengthCodes] = {};
        const uint32_t given = ReadBits(4) + 4;
        // Between 4 and 19 lengths are given, and those left out stay zero. With 4, only the
        // symbols 17, 18, 0 and 1 can have a code.
        for (uint32_t i = 0; i < given; ++i)
            codeLengthLengths[LosslessCodeLengthOrder[i]] = static_cast<uint8_t>(ReadBits(3));
        PrefixCode lengthCode;
        BuildLosslessPrefixCode(codeLengthLengths, LosslessCodeLengthCodes, lengthCode);

        uint32_t toRead = alphabetSize;
        if (ReadBits(1))
        {
            const uint32_t bits = 2 + 2 * ReadBits(3);
            // Limits the number of symbols read, not of lengths set: a repeat counts once. When it
            // runs out, the remaining lengths are left alone.
            toRead = 2 + ReadBits(bits);
            if (toRead > alphabetSize)
                ThrowLosslessError("too many code lengths");
        }
        uint32_t symbol = 0;
        // The length that symbol 16 repeats if no length other than zero has come before it.
        uint32_t previous = 8;
        while (symbol < alphabetSize && toRead > 0)
        {
            --toRead;
            const uint32_t c = ReadSymbol(lengthCode);
            if (c < 16)
            {
                lengths[symbol++] = static_cast<uint8_t>(c);
                if (c != 0)
                    previous = c;
                continue;
            }
            uint32_t repeat;
            uint32_t value = 0;
            if (c == 16)
            {
                // Symbol 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros, and
                // 18 writes 11 to 138 zeros.
                repeat = 3 + ReadBits(2);
                value = previous;
            }
            else if (c == 17)
                repeat = 3 + ReadBits(3);
            else
                repeat = 11 + ReadBits(7);
            // Tested before anything is written, so a repeat cannot run past the end of lengths.
            if (symbol + repeat > alphabetSize)
                ThrowLosslessError("code lengths run past the alphabet");
            for (uint32_t i = 0; i < repeat; ++i)
                lengths[symbol++] = static_cast<uint8_t>(value);
        }
        BuildLosslessPrefixCode(lengths.Data(), alphabetSize, code);
    }

    // Reads one transform and the image it needs. The width is both input and output: the palette
    // transform can shrink it for whatever is read afterwards.
    void LosslessDecoder::ReadTransform(uint32_t& width, uint32_t height, Transform& transform)
    {
        transform.type = static_cast<uint8_t>(ReadBits(2));
        if (m_transformsSeen & (1u << transform.type))
            ThrowLosslessError("transform used more than once");
        m_transformsSeen |= 1u << transform.type;
        // Stored before the palette case changes width, because undoing the transform needs the
        // wider value.
        transform.width = width;
        switch (transform.type)
        {
        case 0:
        case 1:
            transform.bits = ReadBits(3) + 2;
            // One word for each block of 2^bits by 2^bits pixels, with partial blocks at the right
            // and bottom edges counted.
            DecodeImageStream(LosslessCeilShift(width, transform.bits), LosslessCeilShift(height, transform.bits),
                              false, transform.data);
            break;
        case 2:
            break;
        default:
        {
            const uint32_t count = ReadBits(8) + 1;
            // The bits tell how many indices share one coded pixel: 8 for up to 2 colours, 4 for
            // up to 4, 2 for up to 16, otherwise 1.
            transform.bits = count <= 2 ? 3 : count <= 4 ? 2 : count <= 16 ? 1 : 0;
            core::Array<uint32_t> palette;
            DecodeImageStream(count, 1, false, palette);
            // Each colour is stored as its difference from the one before, so the sums must run
            // upwards.
            for (uint32_t i = 1; i < count; ++i)
                palette[i] = LosslessAddPixels(palette[i], palette[i - 1]);
            // Gives every index that the packed bits can form an entry. With 3 colours an index
            // has 2 bits, so the palette grows to 4 and index 3 stays in range.
            palette.Resize(uint64_t(1) << (8 >> transform.bits));
            transform.data = std::move(palette);
            width = LosslessCeilShift(width, transform.bits);
            break;
        }
        }
    }

    void LosslessDecoder::DecodeImageStream(uint32_t width, uint32_t height, bool mainImage,
                                            core::Array<uint32_t>& output)
    {
        Transform transforms[4];
        uint32_t transformCount = 0;
        // The width of the pixels in the stream, which a palette transform can make smaller than
        // width.
        uint32_t codedWidth = width;
        if (mainImage)
        {
            while (ReadBits(1))
            {
                // Keeps the index inside transforms. There are only four types and none may
                // repeat, so a fifth transform is bound to be a repetition.
                if (transformCount == 4)
                    ThrowLosslessError("transform used more than once");
                ReadTransform(codedWidth, height, transforms[transformCount++]);
            }
        }

        uint32_t cacheBits = 0;
        if (ReadBits(1))
        {
            cacheBits = ReadBits(4);
            if (cacheBits < 1 || cacheBits > 11)
                ThrowLosslessError("invalid colour cache size");
        }

        core::Array<uint32_t> entropyImage;
        uint32_t prefixBits = 0;
        uint32_t entropyWidth = 0;
        uint64_t groupCount = 1;
        if (mainImage && ReadBits(1))
        {
            prefixBits = ReadBits(3) + 2;
            entropyWidth = LosslessCeilShift(codedWidth, prefixBits);
            DecodeImageStream(entropyWidth, LosslessCeilShift(height, prefixBits), false, entropyImage);
            // The stream does not give the number of groups; it follows from the largest number in
            // the entropy image. Groups that no block uses are still in the stream and have to be
            // read.
            uint32_t largest = 0;
            for (uint32_t pixel : entropyImage)
            {
                const uint32_t group = (pixel >> 8) & 0xFFFF;
                largest = group > largest ? group : largest;
            }
            groupCount = uint64_t(largest) + 1;
        }
        // Group numbers reach 65535, so the memory is bounded before anything is allocated.
        if (groupCount * sizeof(PrefixCodeGroup) > LosslessMaxGroupBytes)
            ThrowLosslessError("too many prefix code groups");

        core::Array<PrefixCodeGroup> groups;
        groups.Resize(groupCount);
        const uint32_t cacheSize = cacheBits ? 1u << cacheBits : 0;
        // Green shares its alphabet with the 24 length symbols and the cache entries: 280 symbols
        // without a cache, 280 + 1024 with 10 cache bits.
        const uint32_t alphabets[5] = {256 + LosslessLengthCodes + cacheSize, 256, 256, 256, LosslessDistanceCodes};
        for (PrefixCodeGroup& group : groups)
            for (uint32_t i = 0; i < 5; ++i)
                ReadPrefixCode(alphabets[i], group.codes[i]);

        // With an entropy image prefixBits is at least 2, so 0 can stand for its absence.
        DecodePixels(codedWidth, height, cacheBits, groups.Data(), prefixBits ? &entropyImage : nullptr, prefixBits,
                     entropyWidth, output);

        // The transform read last is undone first, each one working on the result of the one
        // before.
        for (uint32_t t = transformCount; t-- > 0;)
        {
            const Transform& transform = transforms[t];
            const uint32_t w = transform.width;
            switch (transform.type)
            {
            case 0:
            {
                uint32_t* p = output.Data();
                const uint32_t blockWidth = LosslessCeilShift(w, transform.bits);
                for (uint32_t y = 0; y < height; ++y)
                {
                    uint32_t* row = p + uint64_t(y) * w;
                    const uint32_t* above = row - w;
                    for (uint32_t x = 0; x < w; ++x)
                    {
                        uint32_t prediction;
                        // Modes apply only off the top and left edges. The first pixel is
                        // predicted as opaque black, the rest of the first row from the left, and
                        // the first column from above.
                        if (y == 0)
                            prediction = x == 0 ? 0xFF000000u : row[x - 1];
                        else if (x == 0)
                            prediction = above[0];
                        else
                        {
                            const uint32_t mode =
                                (transform.data[uint64_t(y >> transform.bits) * blockWidth + (x >> transform.bits)] >>
                                 8) &
                                15;
                            // In the last column the pixel after above[x] in memory is the first
                            // one of the current row, which is already reconstructed.
                            const uint32_t topRight = x + 1 < w ? above[x + 1] : row[0];
                            prediction = PredictLosslessPixel(mode, row[x - 1], above[x], topRight, above[x - 1]);
                        }
                        // The prediction reads finished pixels to the left and above, so the rows
                        // must be worked through in this order.
                        row[x] = LosslessAddPixels(row[x], prediction);
                    }
                }
                break;
            }
            case 1:
            {
                uint32_t* p = output.Data();
                const uint32_t blockWidth = LosslessCeilShift(w, transform.bits);
                for (uint32_t y = 0; y < height; ++y)
                    for (uint32_t x = 0; x < w; ++x)
                    {
                        const uint32_t element =
                            transform.data[uint64_t(y >> transform.bits) * blockWidth + (x >> transform.bits)];
                        uint32_t& pixel = p[uint64_t(y) * w + x];
                        const uint32_t green = LosslessChannel(pixel, 8);
                        uint32_t red = LosslessChannel(pixel, 16);
                        uint32_t blue = LosslessChannel(pixel, 0);
                        red = (red + uint32_t(ColourTransformDelta(LosslessChannel(element, 0), green))) & 0xFF;
                        blue = (blue + uint32_t(ColourTransformDelta(LosslessChannel(element, 8), green))) & 0xFF;
                        // Uses the red value restored two lines above, not the coded one, so red
                        // has to come first.
                        blue = (blue + uint32_t(ColourTransformDelta(LosslessChannel(element, 16), red))) & 0xFF;
                        pixel = (pixel & 0xFF00FF00u) | (red << 16) | blue;
                    }
                break;
            }
            case 2:
                for (uint32_t& pixel : output)
                {
                    const uint32_t green = LosslessChannel(pixel, 8);
                    // The green value is added to red and blue in one step, and the mask drops the
                    // carries of both.
                    const uint32_t redBlue = ((pixel & 0x00FF00FFu) + ((green << 16) | green)) & 0x00FF00FFu;
                    pixel = (pixel & 0xFF00FF00u) | redBlue;
                }
                break;
            default:
            {
                const uint32_t bits = transform.bits;
                const uint32_t packedWidth = LosslessCeilShift(w, bits);
                const uint32_t bitsPerIndex = 8 >> bits;
                const uint32_t mask = (1u << bitsPerIndex) - 1;
                // A separate array, because several pixels come from one packed word and writing
                // in place would overwrite words still to be read.
                core::Array<uint32_t> expanded;
                expanded.Resize(uint64_t(w) * height);
                for (uint32_t y = 0; y < height; ++y)
                    for (uint32_t x = 0; x < w; ++x)
                    {
                        const uint32_t packed = LosslessChannel(output[uint64_t(y) * packedWidth + (x >> bits)], 8);
                        // The leftmost pixel sits in the lowest bits. With bits = 2, pixel 5 is in
                        // packed word 1, shifted by 2 * 1 = 2.
                        const uint32_t index = (packed >> (bitsPerIndex * (x & ((1u << bits) - 1)))) & mask;
                        expanded[uint64_t(y) * w + x] = transform.data[index];
                    }
                output = std::move(expanded);
                break;
            }
            }
        }
    }

    // Fills the output with literal pixels, cache hits and copies of earlier pixels until width *
    // height pixels are there. Each pixel written also goes into the cache, whichever way it came,
    // since later cache symbols depend on it.
    void LosslessDecoder::DecodePixels(uint32_t width, uint32_t height, uint32_t cacheBits,
                                       const PrefixCodeGroup* groups, const core::Array<uint32_t>* entropyImage,
                                       uint32_t prefixBits, uint32_t entropyWidth, core::Array<uint32_t>& output)
    {
        const uint64_t total = uint64_t(width) * height;
        output.Resize(total);
        uint32_t* pixels = output.Data();
        core::Array<uint32_t> cache;
        if (cacheBits)
            cache.Resize(uint64_t(1) << cacheBits);
        auto insert = [&](uint32_t pixel) {
            // The upper bits of the wrapped product form the slot, and a new pixel replaces the
            // old one there. Without a cache the shift would be by 32, which is undefined, hence
            // the test.
            if (cacheBits)
                cache[(pixel * 0x1E35A7BDu) >> (32 - cacheBits)] = pixel;
        };
        auto lengthOrDistance = [&](uint32_t symbol) {
            if (symbol < 4)
                return symbol + 1;
            // Larger symbols stand for ranges refined by extra bits. Symbol 5 has 1 extra bit and
            // offset 3 << 1 = 6, so it yields 7 or 8. The last length symbol, 23, reaches 4096.
            const uint32_t extra = (symbol - 2) >> 1;
            const uint32_t offset = (2 + (symbol & 1)) << extra;
            return offset + ReadBits(extra) + 1;
        };

        uint64_t position = 0;
        uint32_t x = 0;
        uint32_t y = 0;
        while (position < total)
        {
            const PrefixCodeGroup* group = groups;
            // The group belongs to the block in which the symbol starts; a copy may run on into
            // other blocks without changing it.
            if (entropyImage != nullptr)
                group = groups + (((*entropyImage)[uint64_t(y >> prefixBits) * entropyWidth + (x >> prefixBits)] >>
                                   8) &
                                  0xFFFF);
            const uint32_t green = ReadSymbol(group->codes[0]);
            if (green < 256)
            {
                const uint32_t red = ReadSymbol(group->codes[1]);
                const uint32_t blue = ReadSymbol(group->codes[2]);
                const uint32_t alpha = ReadSymbol(group->codes[3]);
                const uint32_t pixel = (alpha << 24) | (red << 16) | (green << 8) | blue;
                pixels[position++] = pixel;
                insert(pixel);
                if (++x == width)
                {
                    x = 0;
                    ++y;
                }
                continue;
            }
            // Without a cache the alphabet ends before these symbols, so the empty cache is never
            // indexed.
            if (green >= 256 + LosslessLengthCodes)
            {
                const uint32_t pixel = cache[green - 256 - LosslessLengthCodes];
                pixels[position++] = pixel;
                insert(pixel);
                if (++x == width)
                {
                    x = 0;
                    ++y;
                }
                continue;
            }
            const uint32_t length = lengthOrDistance(green - 256);
            const uint32_t distanceSymbol = ReadSymbol(group->codes[4]);
            const uint32_t distanceCode = lengthOrDistance(distanceSymbol);
            int64_t distance;
            if (distanceCode > 120)
                distance = int64_t(distanceCode) - 120;
            else
            {
                const int8_t* d = LosslessDistanceMap[distanceCode - 1];
                // Short codes name a neighbour by rows up and columns to the left. Code 4 is {-1,
                // 1}: at width 100 the distance is 99, the pixel above and one to the right. In
                // very narrow images the result can fall below 1 and is raised to 1.
                distance = int64_t(d[1]) * width + d[0];
                if (distance < 1)
                    distance = 1;
            }
            // Checked before copying: the source must not start before the first pixel, and the
            // copy must fit into what is left. The subtraction cannot wrap, since position is
            // below total.
            if (uint64_t(distance) > position || length > total - position)
                ThrowLosslessError("backward reference out of range");
            // Copies pixel by pixel because the source may overlap the target. Distance 1 repeats
            // the last pixel length times, which a block copy would not do.
            for (uint32_t i = 0; i < length; ++i)
            {
                const uint32_t pixel = pixels[position - uint64_t(distance)];
                pixels[position++] = pixel;
                insert(pixel);
            }
            // One correction is enough, as x and the remainder are both below width. At width 10
            // and x = 7, a length of 25 gives x = 12 and two rows, then x = 2 and a third.
            x += length % width;
            y += length / width;
            if (x >= width)
            {
                x -= width;
                ++y;
            }
        }
    }
}
