#include "core/deflate/Inflater.h"

#include "core/Exception.h"

#include <cstring>

// How the decoder is built:
// - Bits come from a 64-bit buffer, least significant first, refilled with
//   whole bytes (eight at once when the input has them).
// - Every step peeks the bits it needs and consumes them only when they are
//   all there, so a step that lacks bits simply returns and is repeated by
//   the next call. A Huffman symbol is decoded as soon as the buffered bits
//   determine it, however few there are (the end-of-block code at the end of
//   the input, for instance).
// - Symbols are decoded through a first-level table indexed by the next 11
//   (literal/length), 8 (distance) or 7 (code-length code) bits, with
//   second-level tables for longer codes.
// - While at least 16 input bytes remain, a fast loop decodes whole literals
//   and matches without going through the state machine, and copies matches
//   in words (possibly writing up to 15 bytes past the match inside the
//   caller's room, which later output overwrites); near the end of the room
//   it copies exactly and leaves the rest of a match to the state machine.
// - Output goes straight to the caller's buffer; matches that reach further
//   back than this call's output read the window, a ring of the bytes
//   produced before the call, which is brought up to date when the call
//   returns.

namespace core::deflate
{
    namespace
    {
        enum State : uint8_t
        {
            ZlibHeader = 0,
            ZlibFlags = 1,
            BlockHeader = 2,
            StoredLengths = 3,
            StoredBytes = 4,
            DynamicHeader = 5,
            CodeLengthLengths = 6,
            CodeLengths = 7,
            RepeatBits = 8,
            LiteralSymbol = 9,
            LengthBits = 10,
            DistanceSymbol = 11,
            DistanceBits = 12,
            CopyMatch = 13,
            PendingLiteral = 14,
            End = 15,
            FailedFormat = 16,
            FailedDictionary = 17,
        };

        // Table entries, 32 bits:
        //   bits 0-4   bits to consume: code length plus extra bits
        //   bits 8-11  code length (for a second-level pointer: that table's index width)
        //   bits 12-15 kind flags below (none: a length, distance or code-length symbol)
        //   bits 16-30 value: literal byte, length or distance base, code-length
        //              symbol, or the offset of a second-level table
        //   bit 31     literal
        constexpr uint32_t LiteralFlag = 0x80000000u;
        constexpr uint32_t SubtableFlag = 0x1000;
        constexpr uint32_t EndOfBlockFlag = 0x2000;
        // A symbol that has a code but no meaning (literal/length 286 and 287,
        // distance 30 and 31).
        constexpr uint32_t BadSymbolFlag = 0x4000;
        // No code begins with these bits.
        constexpr uint32_t NoCodeFlag = 0x8000;
        constexpr uint32_t SpecialFlags = EndOfBlockFlag | BadSymbolFlag | NoCodeFlag;

        // Longest Huffman code.
        constexpr uint32_t MaxCodeBits = 15;

        constexpr uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        constexpr uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        constexpr uint16_t DistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                               33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        constexpr uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        constexpr uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

        // Inputs and outputs longer than this are taken as this long, so that
        // pointer sums cannot wrap.
        constexpr uint64_t MaxLength = uint64_t(1) << 55;

        // The fast loop runs while at least this much input remains (two
        // eight-byte refills per round) and room for three literals; a match
        // is copied in whole pieces when 16 bytes of room remain past it,
        // else exactly.
        constexpr uint64_t FastInput = 16;
        constexpr uint64_t FastOutput = 4;

        enum class Alphabet
        {
            CodeLength,
            LiteralLength,
            Distance
        };

        inline uint64_t Load64(const uint8_t* p) noexcept
        {
            uint64_t v;
            std::memcpy(&v, p, 8);
            return v;
        }

        inline void Store64(uint8_t* p, uint64_t v) noexcept { std::memcpy(p, &v, 8); }

        inline uint32_t Mask(uint32_t bits) noexcept { return (uint32_t(1) << bits) - 1; }

        uint32_t MakeEntry(Alphabet alphabet, uint32_t symbol, uint32_t length) noexcept
        {
            const uint32_t code = (length << 8) | length;
            switch (alphabet)
            {
            case Alphabet::CodeLength:
                return (symbol << 16) | code;
            case Alphabet::LiteralLength:
                if (symbol < 256)
                    return LiteralFlag | (symbol << 16) | code;
                if (symbol == 256)
                    return EndOfBlockFlag | code;
                if (symbol <= 285)
                    return (uint32_t(LengthBase[symbol - 257]) << 16) | (code + LengthExtra[symbol - 257]);
                return BadSymbolFlag | code;
            case Alphabet::Distance:
                if (symbol < 30)
                    return (uint32_t(DistanceBase[symbol]) << 16) | (code + DistanceExtra[symbol]);
                return BadSymbolFlag | code;
            }
            return NoCodeFlag;
        }

        uint32_t Reverse(uint32_t code, uint32_t length) noexcept
        {
            uint32_t reversed = 0;
            for (uint32_t i = 0; i < length; ++i)
            {
                reversed = (reversed << 1) | (code & 1);
                code >>= 1;
            }
            return reversed;
        }

        // Builds a decoding table from code lengths (0: the symbol has no
        // code), with canonical codes as deflate defines them. A code that
        // leaves bit patterns unused is accepted (decoding such a pattern is
        // damaged data); an over-subscribed one, which has no prefix-free
        // reading, is refused with false.
        bool BuildTable(const uint8_t* lengths, uint32_t symbolCount, Alphabet alphabet, uint32_t rootBits,
                        uint32_t* table, uint32_t capacity) noexcept
        {
            uint32_t counts[MaxCodeBits + 1] = {};
            for (uint32_t s = 0; s < symbolCount; ++s)
                ++counts[lengths[s]];
            counts[0] = 0;
            int32_t left = 1;
            for (uint32_t len = 1; len <= MaxCodeBits; ++len)
            {
                left = (left << 1) - static_cast<int32_t>(counts[len]);
                if (left < 0)
                    return false;
            }

            // Symbols in canonical order (by length, then symbol), each with
            // its code as it arrives (bit-reversed).
            uint32_t offsets[MaxCodeBits + 2] = {};
            for (uint32_t len = 1; len <= MaxCodeBits; ++len)
                offsets[len + 1] = offsets[len] + counts[len];
            uint32_t nextCode[MaxCodeBits + 1] = {};
            for (uint32_t len = 1, code = 0; len <= MaxCodeBits; ++len)
            {
                code = (code + counts[len - 1]) << 1;
                nextCode[len] = code;
            }
            uint16_t sorted[320];
            uint16_t reversed[320];
            for (uint32_t s = 0; s < symbolCount; ++s)
            {
                const uint32_t len = lengths[s];
                if (len == 0)
                    continue;
                const uint32_t at = offsets[len]++;
                sorted[at] = static_cast<uint16_t>(s);
                reversed[at] = static_cast<uint16_t>(Reverse(nextCode[len]++, len));
            }
            const uint32_t used = offsets[MaxCodeBits];

            const uint32_t rootSize = uint32_t(1) << rootBits;
            for (uint32_t i = 0; i < rootSize; ++i)
                table[i] = NoCodeFlag;

            // Codes longer than the first level share second-level tables by
            // their first rootBits bits; in canonical order the codes of one
            // such group are consecutive and the last is the longest.
            uint32_t nextFree = rootSize;
            uint32_t groupPrefix = 0xFFFFFFFFu;
            uint32_t groupStart = 0;
            uint32_t groupBits = 0;
            for (uint32_t i = 0; i < used; ++i)
            {
                const uint32_t symbol = sorted[i];
                const uint32_t len = lengths[symbol];
                const uint32_t code = reversed[i];
                const uint32_t entry = MakeEntry(alphabet, symbol, len);
                if (len <= rootBits)
                {
                    for (uint32_t at = code; at < rootSize; at += uint32_t(1) << len)
                        table[at] = entry;
                    continue;
                }
                const uint32_t prefix = code & (rootSize - 1);
                if (prefix != groupPrefix)
                {
                    uint32_t last = i;
                    while (last + 1 < used && (reversed[last + 1] & (rootSize - 1)) == prefix &&
                           lengths[sorted[last + 1]] > rootBits)
                        ++last;
                    groupBits = lengths[sorted[last]] - rootBits;
                    const uint32_t size = uint32_t(1) << groupBits;
                    if (nextFree + size > capacity)
                        return false;
                    groupPrefix = prefix;
                    groupStart = nextFree;
                    nextFree += size;
                    for (uint32_t at = 0; at < size; ++at)
                        table[groupStart + at] = NoCodeFlag;
                    table[prefix] = (groupStart << 16) | SubtableFlag | (groupBits << 8);
                }
                for (uint32_t at = code >> rootBits; at < (uint32_t(1) << groupBits); at += uint32_t(1) << (len - rootBits))
                    table[groupStart + at] = entry;
            }
            return true;
        }

        // The entry for the next bits; bits beyond those buffered read as
        // zero or as the input's next bits, which the callers allow for.
        inline uint32_t Lookup(const uint32_t* table, uint32_t rootBits, uint64_t bits) noexcept
        {
            uint32_t entry = table[bits & Mask(rootBits)];
            if ((entry & SubtableFlag) != 0)
                entry = table[(entry >> 16) + (static_cast<uint32_t>(bits >> rootBits) & Mask((entry >> 8) & 15))];
            return entry;
        }

        // Copies count bytes (not overlapping) in 16-byte pieces: may read and
        // write up to 15 bytes past the end.
        inline void CopyPieces(uint8_t* out, const uint8_t* src, uint32_t count) noexcept
        {
            uint8_t* const end = out + count;
            do
            {
                uint8_t piece[16];
                std::memcpy(piece, src, 16);
                std::memcpy(out, piece, 16);
                out += 16;
                src += 16;
            } while (out < end);
        }

        // Copies a match whose source lies in the output, count bytes from
        // out - distance to out, repeating the pattern when they overlap.
        // May write up to 15 bytes beyond out + count.
        inline void CopyMatchFast(uint8_t* out, uint32_t count, uint32_t distance) noexcept
        {
            uint8_t* const end = out + count;
            const uint8_t* src = out - distance;
            if (distance >= 16)
            {
                do
                {
                    uint8_t piece[16];
                    std::memcpy(piece, src, 16);
                    std::memcpy(out, piece, 16);
                    out += 16;
                    src += 16;
                } while (out < end);
                return;
            }
            if (distance >= 8)
            {
                do
                {
                    Store64(out, Load64(src));
                    out += 8;
                    src += 8;
                } while (out < end);
                return;
            }
            if (distance == 1)
            {
                const uint64_t pattern = 0x0101010101010101ull * *src;
                do
                {
                    Store64(out, pattern);
                    out += 8;
                } while (out < end);
                return;
            }
            // Shorter periods: once the pattern has run for a multiple of the
            // distance of at least 8 bytes, whole words can repeat it.
            const uint32_t period = distance * ((8 + distance - 1) / distance);
            for (uint32_t i = distance; i < period && out < end; ++i)
                *out++ = *src++;
            while (out < end)
            {
                Store64(out, Load64(out - period));
                out += 8;
            }
        }

        // The shared tables of fixed-Huffman blocks: built by the first
        // such block any decoder meets, under a spin lock, and then only read.
        struct FixedTables
        {
            uint32_t literal[Inflater::LiteralTableSize];
            uint32_t distance[Inflater::DistanceTableSize];
        };
        FixedTables g_fixed;
        uint32_t g_fixedLock = 0;
        bool g_fixedBuilt = false;

        void BuildFixedTables() noexcept
        {
            if (__atomic_load_n(&g_fixedBuilt, __ATOMIC_ACQUIRE))
                return;
            for (;;)
            {
                uint32_t expected = 0;
                if (__atomic_compare_exchange_n(&g_fixedLock, &expected, 1u, false, __ATOMIC_ACQUIRE,
                                                __ATOMIC_RELAXED))
                    break;
                __builtin_ia32_pause();
            }
            if (!__atomic_load_n(&g_fixedBuilt, __ATOMIC_RELAXED))
            {
                uint8_t lengths[288];
                for (uint32_t s = 0; s < 288; ++s)
                    lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
                BuildTable(lengths, 288, Alphabet::LiteralLength, Inflater::LiteralRootBits, g_fixed.literal,
                           Inflater::LiteralTableSize);
                for (uint32_t s = 0; s < 32; ++s)
                    lengths[s] = 5;
                BuildTable(lengths, 32, Alphabet::Distance, Inflater::DistanceRootBits, g_fixed.distance,
                           Inflater::DistanceTableSize);
                __atomic_store_n(&g_fixedBuilt, true, __ATOMIC_RELEASE);
            }
            __atomic_store_n(&g_fixedLock, 0u, __ATOMIC_RELEASE);
        }
    }

    struct Inflater::Cursor
    {
        const uint8_t* in;
        const uint8_t* inEnd;
        uint8_t* out;
        uint8_t* outStart;
        uint8_t* outEnd;
    };

    Inflater::Inflater(uint32_t windowSize) : m_windowSize(windowSize), m_state(BlockHeader)
    {
        if (windowSize < 256 || windowSize > 32768 || (windowSize & (windowSize - 1)) != 0)
            throw InvalidArgument();
    }

    Inflater::Inflater() noexcept : m_windowSize(0), m_state(ZlibHeader) {}

    void Inflater::Fail()
    {
        m_state = FailedFormat;
        throw BadFormat();
    }

    void Inflater::ThrowForEndState()
    {
        if (m_state == End)
            throw StreamEnded();
        if (m_state == FailedDictionary)
            throw NeedDictionary();
        throw BadFormat();
    }

    void Inflater::Decompress(const uint8_t* input, uint64_t& inputLength, uint8_t* output, uint64_t& outputLength)
    {
        if (m_state >= End)
            ThrowForEndState();
        const uint64_t inLength = inputLength < MaxLength ? inputLength : MaxLength;
        const uint64_t outLength = outputLength < MaxLength ? outputLength : MaxLength;
        Cursor cursor{input, input + inLength, output, output, output + outLength};
        Run(cursor);
        const uint64_t produced = static_cast<uint64_t>(cursor.out - output);
        CopyToWindow(output, produced);
        inputLength = static_cast<uint64_t>(cursor.in - input);
        outputLength = produced;
    }

    bool Inflater::Finish()
    {
        if (m_state == End)
            return true;
        if (m_state > End)
            ThrowForEndState();
        Cursor cursor{nullptr, nullptr, nullptr, nullptr, nullptr};
        Run(cursor);
        return m_state == End;
    }

    void Inflater::CopyToWindow(const uint8_t* produced, uint64_t count) noexcept
    {
        if (count == 0)
            return;
        const uint32_t mask = m_windowSize - 1;
        const uint64_t keep = count < m_windowSize ? count : m_windowSize;
        const uint8_t* source = produced + (count - keep);
        const uint32_t at = static_cast<uint32_t>((m_windowPosition + (count - keep)) & mask);
        const uint64_t first = keep < m_windowSize - at ? keep : m_windowSize - at;
        std::memcpy(m_window + at, source, first);
        std::memcpy(m_window, source + first, keep - first);
        m_windowPosition = static_cast<uint32_t>((m_windowPosition + count) & mask);
        m_produced += count;
    }

    void Inflater::Run(Cursor& cursor)
    {
        uint64_t bits = m_bitBuffer;
        uint32_t count = m_bitCount;
        const uint8_t* in = cursor.in;
        const uint8_t* const inEnd = cursor.inEnd;
        uint8_t* out = cursor.out;
        uint8_t* const outStart = cursor.outStart;
        uint8_t* const outEnd = cursor.outEnd;

        // Adds whole bytes while fewer than 56 bits are buffered, so the
        // buffer never holds more than 63 bits and the bits above the count
        // stay zero.
        auto refill = [&]() {
            if (count >= 56)
                return;
            if (inEnd - in >= 8)
            {
                bits |= Load64(in) << count;
                const uint32_t taken = (63 - count) >> 3;
                in += taken;
                count += taken * 8;
                bits &= (uint64_t(1) << count) - 1;
            }
            else
            {
                while (count < 56 && in != inEnd)
                {
                    bits |= uint64_t(*in++) << count;
                    count += 8;
                }
            }
        };
        auto need = [&](uint32_t n) {
            if (count < n)
                refill();
            return count >= n;
        };
        auto drop = [&](uint32_t n) {
            bits >>= n;
            count -= n;
        };
        // The entry of the next symbol when the buffered bits determine it,
        // else 0 (more bits needed). Bits that match no code are damaged
        // data once a whole code's worth of them has arrived.
        auto decode = [&](const uint32_t* table, uint32_t rootBits) -> uint32_t {
            if (count < MaxCodeBits)
                refill();
            const uint32_t entry = Lookup(table, rootBits, bits);
            if ((entry & NoCodeFlag) != 0)
            {
                if (count >= MaxCodeBits)
                    Fail();
                return 0;
            }
            return ((entry >> 8) & 15) <= count ? entry : 0;
        };
        auto endBlock = [&]() { m_state = m_final != 0 ? End : BlockHeader; };
        // Copies count bytes of a match exactly, from the window and/or from
        // this call's output.
        auto copyMatch = [&](uint32_t n, uint32_t distance) {
            const uint64_t inCall = static_cast<uint64_t>(out - outStart);
            if (distance > inCall)
            {
                const uint32_t back = distance - static_cast<uint32_t>(inCall);
                const uint32_t from = (m_windowPosition - back) & (m_windowSize - 1);
                const uint32_t fromWindow = n < back ? n : back;
                const uint32_t first = fromWindow < m_windowSize - from ? fromWindow : m_windowSize - from;
                std::memcpy(out, m_window + from, first);
                std::memcpy(out + first, m_window, fromWindow - first);
                out += fromWindow;
                n -= fromWindow;
            }
            const uint8_t* src = out - distance;
            if (distance >= n)
                std::memcpy(out, src, n);
            else
                for (uint32_t i = 0; i < n; ++i)
                    out[i] = src[i];
            out += n;
        };

        for (;;)
        {
            switch (m_state)
            {
            case ZlibHeader:
            {
                if (!need(8))
                    goto suspend;
                const uint32_t cmf = static_cast<uint32_t>(bits & 0xFF);
                if ((cmf & 15) != 8 || (cmf >> 4) > 7)
                    Fail();
                m_windowSize = uint32_t(1) << ((cmf >> 4) + 8);
                m_state = ZlibFlags;
                break;
            }
            case ZlibFlags:
            {
                if (!need(16))
                    goto suspend;
                const uint32_t header = static_cast<uint32_t>(((bits & 0xFF) << 8) | ((bits >> 8) & 0xFF));
                drop(16);
                if (header % 31 != 0)
                    Fail();
                if ((header & 0x20) != 0)
                {
                    m_state = FailedDictionary;
                    throw NeedDictionary();
                }
                m_state = BlockHeader;
                break;
            }
            case BlockHeader:
            {
                if (!need(3))
                    goto suspend;
                m_final = static_cast<uint8_t>(bits & 1);
                const uint32_t type = static_cast<uint32_t>(bits >> 1) & 3;
                drop(3);
                if (type == 0)
                {
                    drop(count & 7);
                    m_state = StoredLengths;
                }
                else if (type == 1)
                {
                    BuildFixedTables();
                    m_fixedTables = 1;
                    m_state = LiteralSymbol;
                }
                else if (type == 2)
                    m_state = DynamicHeader;
                else
                    Fail();
                break;
            }
            case StoredLengths:
            {
                if (!need(32))
                    goto suspend;
                const uint32_t length = static_cast<uint32_t>(bits & 0xFFFF);
                const uint32_t complement = static_cast<uint32_t>(bits >> 16) & 0xFFFF;
                if (complement != (length ^ 0xFFFF))
                    Fail();
                drop(32);
                if (length == 0)
                    endBlock();
                else
                {
                    m_progress = static_cast<uint16_t>(length);
                    m_state = StoredBytes;
                }
                break;
            }
            case StoredBytes:
            {
                // Whole bytes already in the bit buffer come first (the count
                // is a multiple of 8 here), then the input itself.
                while (m_progress != 0 && count != 0 && out != outEnd)
                {
                    *out++ = static_cast<uint8_t>(bits);
                    drop(8);
                    --m_progress;
                }
                if (m_progress != 0 && count == 0)
                {
                    uint64_t n = m_progress;
                    if (n > static_cast<uint64_t>(inEnd - in))
                        n = static_cast<uint64_t>(inEnd - in);
                    if (n > static_cast<uint64_t>(outEnd - out))
                        n = static_cast<uint64_t>(outEnd - out);
                    if (n != 0)
                        std::memcpy(out, in, n);
                    in += n;
                    out += n;
                    m_progress = static_cast<uint16_t>(m_progress - n);
                }
                if (m_progress != 0)
                    goto suspend;
                endBlock();
                break;
            }
            case DynamicHeader:
            {
                if (!need(14))
                    goto suspend;
                m_hlit = static_cast<uint8_t>(bits & 31);
                m_hdist = static_cast<uint8_t>((bits >> 5) & 31);
                m_hclen = static_cast<uint8_t>((bits >> 10) & 15);
                drop(14);
                if (m_hlit > 29)
                    Fail();
                std::memset(m_lengths, 0, 19);
                m_progress = 0;
                m_state = CodeLengthLengths;
                break;
            }
            case CodeLengthLengths:
            {
                while (m_progress < m_hclen + 4u)
                {
                    if (!need(3))
                        goto suspend;
                    m_lengths[CodeLengthOrder[m_progress++]] = static_cast<uint8_t>(bits & 7);
                    drop(3);
                }
                if (!BuildTable(m_lengths, 19, Alphabet::CodeLength, CodeLengthRootBits, m_codeLengthTable,
                                CodeLengthTableSize))
                    Fail();
                m_progress = 0;
                m_state = CodeLengths;
                break;
            }
            case CodeLengths:
            {
                const uint32_t literals = m_hlit + 257u;
                const uint32_t total = literals + m_hdist + 1u;
                if (m_progress == total)
                {
                    if (m_lengths[256] == 0)
                        Fail();
                    if (!BuildTable(m_lengths, literals, Alphabet::LiteralLength, LiteralRootBits, m_literalTable,
                                    LiteralTableSize) ||
                        !BuildTable(m_lengths + literals, m_hdist + 1u, Alphabet::Distance, DistanceRootBits,
                                    m_distanceTable, DistanceTableSize))
                        Fail();
                    m_fixedTables = 0;
                    m_state = LiteralSymbol;
                    break;
                }
                const uint32_t entry = decode(m_codeLengthTable, CodeLengthRootBits);
                if (entry == 0)
                    goto suspend;
                drop((entry >> 8) & 15);
                const uint32_t symbol = entry >> 16;
                if (symbol < 16)
                {
                    m_lengths[m_progress++] = static_cast<uint8_t>(symbol);
                    break;
                }
                if (symbol == 16)
                {
                    if (m_progress == 0)
                        Fail();
                    m_distance = m_lengths[m_progress - 1];
                    m_length = 3;
                    m_extraBits = 2;
                }
                else if (symbol == 17)
                {
                    m_distance = 0;
                    m_length = 3;
                    m_extraBits = 3;
                }
                else
                {
                    m_distance = 0;
                    m_length = 11;
                    m_extraBits = 7;
                }
                m_state = RepeatBits;
                break;
            }
            case RepeatBits:
            {
                if (!need(m_extraBits))
                    goto suspend;
                const uint32_t repeat = m_length + (static_cast<uint32_t>(bits) & Mask(m_extraBits));
                drop(m_extraBits);
                if (m_progress + repeat > m_hlit + 257u + m_hdist + 1u)
                    Fail();
                std::memset(m_lengths + m_progress, m_distance, repeat);
                m_progress = static_cast<uint16_t>(m_progress + repeat);
                m_state = CodeLengths;
                break;
            }
            case LiteralSymbol:
            {
                const uint32_t* const literalTable = m_fixedTables != 0 ? g_fixed.literal : m_literalTable;
                if (inEnd - in >= static_cast<int64_t>(FastInput) &&
                    outEnd - out >= static_cast<int64_t>(FastOutput))
                {
                    const uint32_t* const distanceTable = m_fixedTables != 0 ? g_fixed.distance : m_distanceTable;
                    const uint64_t producedBefore = m_produced;
                    const uint32_t windowSize = m_windowSize;
                    // Bits above the count may hold the next input bits here
                    // (refills load whole words); they are cleared on leaving.
                    do
                    {
                        bits |= Load64(in) << count;
                        in += (63 - count) >> 3;
                        count |= 56;
                        uint32_t entry = Lookup(literalTable, LiteralRootBits, bits);
                        if ((entry & LiteralFlag) != 0)
                        {
                            bits >>= entry & 31;
                            count -= entry & 31;
                            *out++ = static_cast<uint8_t>(entry >> 16);
                            entry = Lookup(literalTable, LiteralRootBits, bits);
                            if ((entry & LiteralFlag) != 0)
                            {
                                bits >>= entry & 31;
                                count -= entry & 31;
                                *out++ = static_cast<uint8_t>(entry >> 16);
                                entry = Lookup(literalTable, LiteralRootBits, bits);
                                if ((entry & LiteralFlag) != 0)
                                {
                                    bits >>= entry & 31;
                                    count -= entry & 31;
                                    *out++ = static_cast<uint8_t>(entry >> 16);
                                    continue;
                                }
                            }
                        }
                        // At least 26 bits are buffered here.
                        if ((entry & SpecialFlags) != 0)
                        {
                            if ((entry & EndOfBlockFlag) == 0)
                                Fail();
                            drop((entry >> 8) & 15);
                            endBlock();
                            break;
                        }
                        uint32_t total = entry & 31;
                        uint32_t codeLength = (entry >> 8) & 15;
                        const uint32_t length =
                            (entry >> 16) + ((static_cast<uint32_t>(bits) & Mask(total)) >> codeLength);
                        drop(total);
                        if (count < 28)
                        {
                            bits |= Load64(in) << count;
                            in += (63 - count) >> 3;
                            count |= 56;
                        }
                        entry = Lookup(distanceTable, DistanceRootBits, bits);
                        if ((entry & SpecialFlags) != 0)
                            Fail();
                        total = entry & 31;
                        codeLength = (entry >> 8) & 15;
                        const uint32_t distance =
                            (entry >> 16) + ((static_cast<uint32_t>(bits) & Mask(total)) >> codeLength);
                        drop(total);
                        const uint64_t inCall = static_cast<uint64_t>(out - outStart);
                        if (distance > windowSize || distance > producedBefore + inCall)
                            Fail();
                        if (static_cast<uint64_t>(outEnd - out) < length + 16u)
                        {
                            // Near the end of the room: copy exactly what fits
                            // and keep the rest of the match for later.
                            const uint64_t room = static_cast<uint64_t>(outEnd - out);
                            const uint32_t n = room < length ? static_cast<uint32_t>(room) : length;
                            copyMatch(n, distance);
                            if (n == length)
                                continue;
                            m_length = static_cast<uint16_t>(length - n);
                            m_distance = static_cast<uint16_t>(distance);
                            m_state = CopyMatch;
                            break;
                        }
                        if (distance <= inCall)
                        {
                            CopyMatchFast(out, length, distance);
                            out += length;
                        }
                        else
                        {
                            // The source starts in the window (which has room
                            // to be read in whole pieces past its end).
                            const uint32_t back = distance - static_cast<uint32_t>(inCall);
                            const uint32_t from = (m_windowPosition - back) & (windowSize - 1);
                            const uint32_t fromWindow = length < back ? length : back;
                            const uint32_t first =
                                fromWindow < windowSize - from ? fromWindow : windowSize - from;
                            CopyPieces(out, m_window + from, first);
                            if (fromWindow > first)
                                CopyPieces(out + first, m_window, fromWindow - first);
                            out += fromWindow;
                            if (length > fromWindow)
                            {
                                CopyMatchFast(out, length - fromWindow, distance);
                                out += length - fromWindow;
                            }
                        }
                    } while (inEnd - in >= static_cast<int64_t>(FastInput) &&
                             outEnd - out >= static_cast<int64_t>(FastOutput));
                    bits &= (uint64_t(1) << count) - 1;
                    if (m_state != LiteralSymbol)
                        break;
                }
                const uint32_t entry = decode(literalTable, LiteralRootBits);
                if (entry == 0)
                    goto suspend;
                const uint32_t codeLength = (entry >> 8) & 15;
                drop(codeLength);
                if ((entry & LiteralFlag) != 0)
                {
                    const uint8_t literal = static_cast<uint8_t>(entry >> 16);
                    if (out != outEnd)
                        *out++ = literal;
                    else
                    {
                        m_pendingLiteral = literal;
                        m_state = PendingLiteral;
                    }
                    break;
                }
                if ((entry & EndOfBlockFlag) != 0)
                {
                    endBlock();
                    break;
                }
                if ((entry & BadSymbolFlag) != 0)
                    Fail();
                m_length = static_cast<uint16_t>(entry >> 16);
                m_extraBits = static_cast<uint8_t>((entry & 31) - codeLength);
                m_state = LengthBits;
                break;
            }
            case LengthBits:
            {
                if (!need(m_extraBits))
                    goto suspend;
                m_length = static_cast<uint16_t>(m_length + (static_cast<uint32_t>(bits) & Mask(m_extraBits)));
                drop(m_extraBits);
                m_state = DistanceSymbol;
                break;
            }
            case DistanceSymbol:
            {
                const uint32_t entry = decode(m_fixedTables != 0 ? g_fixed.distance : m_distanceTable, DistanceRootBits);
                if (entry == 0)
                    goto suspend;
                const uint32_t codeLength = (entry >> 8) & 15;
                drop(codeLength);
                if ((entry & BadSymbolFlag) != 0)
                    Fail();
                m_distance = static_cast<uint16_t>(entry >> 16);
                m_extraBits = static_cast<uint8_t>((entry & 31) - codeLength);
                m_state = DistanceBits;
                break;
            }
            case DistanceBits:
            {
                if (!need(m_extraBits))
                    goto suspend;
                const uint32_t distance = m_distance + (static_cast<uint32_t>(bits) & Mask(m_extraBits));
                drop(m_extraBits);
                if (distance > m_windowSize || distance > m_produced + static_cast<uint64_t>(out - outStart))
                    Fail();
                m_distance = static_cast<uint16_t>(distance);
                m_state = CopyMatch;
                break;
            }
            case CopyMatch:
            {
                const uint64_t room = static_cast<uint64_t>(outEnd - out);
                const uint32_t n = room < m_length ? static_cast<uint32_t>(room) : m_length;
                if (n != 0)
                    copyMatch(n, m_distance);
                m_length = static_cast<uint16_t>(m_length - n);
                if (m_length != 0)
                    goto suspend;
                m_state = LiteralSymbol;
                break;
            }
            case PendingLiteral:
            {
                if (out == outEnd)
                    goto suspend;
                *out++ = m_pendingLiteral;
                m_state = LiteralSymbol;
                break;
            }
            default:
                goto suspend;
            }
        }

    suspend:
        m_bitBuffer = bits;
        m_bitCount = count;
        cursor.in = in;
        cursor.out = out;
    }
}
