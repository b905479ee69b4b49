// The decoder is checked against zlib's own compressor (every block type,
// raw and zlib-wrapped, many levels and strategies) and against hand-made
// streams for the damaged cases. Input pieces and output room are placed
// right before an inaccessible page, so a read or write past what the
// decoder was given crashes the test instead of passing unnoticed.

#include "core/Exception.h"
#include "core/deflate/Inflater.h"

#include <gtest/gtest.h>
#include <zlib.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace inflate_tests
{
using core::deflate::BadFormat;
using core::deflate::Inflater;
using core::deflate::NeedDictionary;
using core::deflate::StreamEnded;

namespace
{
    using Bytes = std::vector<uint8_t>;

    // Advances the caller's state by one xorshift step and returns the new value, so a seed fixes
    // the whole sequence. The state must not be zero: zero shifted and xored with itself stays
    // zero for good. From a nonzero state zero is never reached, so a result can itself serve as a
    // seed.
    uint64_t Next(uint64_t& state)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }

    // ---- sample data ----------------------------------------------------

    Bytes Text(size_t size, uint64_t seed)
    {
        // A small vocabulary makes the same strings come back often, which gives the compressor
        // plenty of matches at varied distances.
        static const char* const words[] = {"the ",      "inflate ", "window ",   "of ",     "bytes ",  "and ",
                                            "a ",        "block ",   "huffman ",  "code ",   "stream ", "distance ",
                                            "length, ",  "literal ", "table. ",   "\n",      "<div>",   "</div>\n",
                                            "function ", "return ",  "value; ",   "{ ",      "} ",      "0x1F "};
        Bytes out;
        while (out.size() < size)
        {
            const char* w = words[Next(seed) % (sizeof words / sizeof words[0])];
            out.insert(out.end(), w, w + std::strlen(w));
        }
        // The last word may run past size, so the tail is cut and the sample can end in the middle
        // of a word.
        out.resize(size);
        return out;
    }

    // Rows of a filtered RGBA picture: a filter byte per row, smooth
    // gradients with some noise, as a PNG's IDAT data holds before deflate.
    Bytes Picture(size_t size, uint64_t seed)
    {
        // An odd width makes a row 1 + 317 * 4 = 1269 bytes, so rows do not line up with powers of
        // two.
        const size_t width = 317;
        Bytes out;
        Bytes previous(width * 4, 0);
        for (size_t y = 0; out.size() < size; ++y)
        {
            Bytes row(width * 4);
            for (size_t x = 0; x < width; ++x)
            {
                const uint64_t r = Next(seed);
                // Tiles of 40 by 30 pixels alternate between one flat colour and a noisy gradient.
                // At x = 40, y = 0 the sum is 1 + 0, which is odd, so that tile is flat. Flat
                // tiles give long matches, gradients mostly literals.
                const bool flat = ((x / 40 + y / 30) & 1) != 0;
                // The sums are meant to wrap: the cast keeps the low eight bits, also where x * 2
                // - y below goes under zero in unsigned arithmetic.
                row[x * 4 + 0] = static_cast<uint8_t>(flat ? 200 : x + y + (r & 3));
                row[x * 4 + 1] = static_cast<uint8_t>(flat ? 120 : x * 2 - y + ((r >> 8) & 3));
                row[x * 4 + 2] = static_cast<uint8_t>(flat ? 40 : y * 3 + ((r >> 16) & 7));
                row[x * 4 + 3] = 255;
            }
            const uint8_t filter = static_cast<uint8_t>(y % 3); // none, sub, up
            out.push_back(filter);
            for (size_t i = 0; i < row.size(); ++i)
            {
                uint8_t v = row[i];
                // The first pixel has no left neighbour, so its four bytes are stored as they are
                // under the sub filter.
                if (filter == 1 && i >= 4)
                    v = static_cast<uint8_t>(v - row[i - 4]);
                else if (filter == 2)
                    v = static_cast<uint8_t>(v - previous[i]);
                out.push_back(v);
            }
            // The unfiltered row is kept, because the up filter subtracts original pixel bytes and
            // not the filtered ones just written.
            previous = row;
        }
        out.resize(size);
        return out;
    }

    // Records of counters and small numbers mixed with noise and zero runs.
    Bytes Binary(size_t size, uint64_t seed)
    {
        Bytes out;
        uint32_t counter = 1000;
        while (out.size() < size)
        {
            const uint64_t r = Next(seed);
            // One draw in five gives 16 noise bytes, one gives a zero run and three give a counter
            // record, so incompressible, very compressible and nearly regular stretches follow
            // each other.
            switch (r % 5)
            {
            case 0:
                for (int i = 0; i < 16; ++i)
                    out.push_back(static_cast<uint8_t>(Next(seed)));
                break;
            case 1:
                // The run is 20 to 319 zeros, so some runs are longer than 258, the longest match
                // deflate can express.
                out.insert(out.end(), 20 + (r >> 8) % 300, 0);
                break;
            default:
                // The counter grows by 0 to 6 and is stored low byte first. Neighbouring records
                // therefore differ mostly in their first byte, which favours short matches at
                // small distances.
                counter += static_cast<uint32_t>((r >> 8) % 7);
                for (int i = 0; i < 4; ++i)
                    out.push_back(static_cast<uint8_t>(counter >> (8 * i)));
                out.push_back(static_cast<uint8_t>((r >> 16) % 4));
                out.push_back(0);
                break;
            }
        }
        out.resize(size);
        return out;
    }

    Bytes Noise(size_t size, uint64_t seed)
    {
        // Takes bits 32 to 39 of each draw, which leaves the compressor next to nothing to match.
        // A size of zero gives an empty vector.
        Bytes out(size);
        for (auto& b : out)
            b = static_cast<uint8_t>(Next(seed) >> 32);
        return out;
    }

    // ---- zlib's compressor ----------------------------------------------

    struct Settings
    {
        // The tests fill this struct by position, as in Settings{9, Z_DEFAULT_STRATEGY, 15}, so
        // the order of the fields must stay as it is.
        int level = 6;
        int strategy = Z_DEFAULT_STRATEGY;
        // The magnitude is the base-two logarithm of the window: -9 means raw deflate with a
        // 512-byte window, 15 a zlib-wrapped stream with a 32768-byte one.
        int windowBits = -15; // negative: raw deflate
        int memLevel = 8;
        // With a value here each piece of that many bytes is followed by the flush mode below; the
        // last piece gets Z_FINISH instead.
        size_t flushEvery = 0; // 0: the whole input at once
        int flush = Z_NO_FLUSH;
    };

    // Runs deflate over the data in pieces and collects everything it writes. zlib errors are
    // reported through EXPECT, so the function still returns whatever was gathered.
    Bytes Compress(const Bytes& data, const Settings& s)
    {
        z_stream z{};
        EXPECT_EQ(deflateInit2(&z, s.level, Z_DEFLATED, s.windowBits, s.memLevel, s.strategy), Z_OK);
        Bytes out;
        Bytes buffer(1 << 16);
        size_t pos = 0;
        // The body runs at least once, so empty data still gets its Z_FINISH call and yields a
        // valid, empty stream.
        do
        {
            const size_t n = s.flushEvery != 0 ? std::min(s.flushEvery, data.size() - pos) : data.size() - pos;
            // The cast is there because zlib's next_in is by default a pointer to non-const;
            // deflate does not write through it.
            z.next_in = const_cast<Bytef*>(data.data() + pos);
            z.avail_in = static_cast<uInt>(n);
            pos += n;
            // pos has already moved past this piece, so equality means that it is the last one and
            // the stream must be closed with it.
            const int flush = pos == data.size() ? Z_FINISH : s.flush;
            // A full buffer means that more output may be pending, so deflate is called again
            // until it leaves some room. If the output happened to fit exactly, the extra call has
            // nothing to do and may answer Z_BUF_ERROR, which is why that result is accepted.
            do
            {
                z.next_out = buffer.data();
                z.avail_out = static_cast<uInt>(buffer.size());
                const int result = deflate(&z, flush);
                EXPECT_TRUE(result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR) << result;
                out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
            } while (z.avail_out == 0);
        } while (pos < data.size());
        deflateEnd(&z);
        return out;
    }

    // zlib's own verdict: true with the output when it decodes the whole
    // stream (checksum included for the zlib form) within the cap.
    bool ZlibInflate(const Bytes& stream, int windowBits, size_t cap, Bytes& output)
    {
        z_stream z{};
        // Window bits that zlib refuses count as a stream it does not decode.
        if (inflateInit2(&z, windowBits) != Z_OK)
            return false;
        output.clear();
        Bytes buffer(1 << 16);
        z.next_in = const_cast<Bytef*>(stream.data());
        z.avail_in = static_cast<uInt>(stream.size());
        int result = Z_OK;
        // The cap is tested between calls, so the output can pass it by up to one 64 KiB buffer.
        // When the cap stops the loop, result is still Z_OK and the function returns false.
        while (result == Z_OK && output.size() <= cap)
        {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            result = inflate(&z, Z_NO_FLUSH);
            output.insert(output.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
            // With input gone and room left over, inflate has nothing more to give. If the buffer
            // was full instead, output may still be pending, so the loop goes on.
            if (result == Z_OK && z.avail_out != 0 && z.avail_in == 0)
                break; // truncated
        }
        inflateEnd(&z);
        return result == Z_STREAM_END;
    }

    // ---- guarded memory --------------------------------------------------

    // Read-write memory followed by an inaccessible page: a region that ends
    // at the guard catches any access beyond it.
    class Guarded
    {
    public:
        // Rounds the capacity up to whole pages and adds one more for the guard, since protection
        // works only on whole pages. With 4096-byte pages a capacity of 5000 becomes 8192 usable
        // bytes and an allocation of 12288.
        explicit Guarded(size_t capacity)
        {
            SYSTEM_INFO info;
            GetSystemInfo(&info);
            m_page = info.dwPageSize;
            m_size = (capacity + m_page - 1) / m_page * m_page;
            m_base = static_cast<uint8_t*>(VirtualAlloc(nullptr, m_size + m_page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
            // VirtualProtect fails without a place to store the old protection, so the variable is
            // needed although its value is not used.
            DWORD old;
            VirtualProtect(m_base + m_size, m_page, PAGE_NOACCESS, &old);
        }
        // MEM_RELEASE requires a size of zero and the address VirtualAlloc returned; it frees the
        // guard page along with the rest.
        ~Guarded() { VirtualFree(m_base, 0, MEM_RELEASE); }
        // A copy would hold the same address and release the region twice.
        Guarded(const Guarded&) = delete;
        Guarded& operator=(const Guarded&) = delete;

        // size bytes that end at the guard page.
        uint8_t* Tail(size_t size) { return m_base + m_size - size; }
        // May be larger than the capacity asked for, because of the rounding to pages.
        size_t Capacity() const { return m_size; }

    private:
        uint8_t* m_base;
        size_t m_page;
        // Usable bytes without the guard page; m_base + m_size is the first address that faults.
        size_t m_size;
    };

    // ---- driving the decoder ---------------------------------------------

    struct Outcome
    {
        // Holds only what the decoder reported as written; the unused part of the room is not
        // included.
        Bytes output;
        // True only when Finish() said so. False covers truncated input and a run stopped by its
        // output limit.
        bool ended = false;
        // Input bytes the decoder reported as consumed, summed over the calls.
        uint64_t taken = 0;
    };

    using Piece = std::function<size_t()>;

    // Follows the calling pattern of a reader that asks whether the stream
    // has ended before each step (the stream may end before the input does,
    // as with a zlib trailer): Decompress with the next piece of input and
    // the next amount of room, until Finish says the end was reached or no
    // progress is made with the input exhausted.
    Outcome Drive(Inflater& inflater, const Bytes& input, const Piece& inPiece, const Piece& outPiece,
                  size_t outputLimit = size_t(1) << 30)
    {
        // Both areas are allocated once and reused by later calls, which saves thousands of
        // allocations. Drive must therefore not run on two threads at the same time; the test with
        // threads calls the decoder directly.
        static Guarded inArea(1 << 20);
        static Guarded outArea(1 << 20);
        Outcome result;
        size_t pos = 0;
        // One step without progress proves little, as random pieces can be empty on both sides.
        // With pieces of 0 or 1 byte half of the draws are zero, yet 64 in a row are practically
        // impossible. A truncated stream leaves the loop this way, with ended still false.
        for (int idle = 0; idle < 64;)
        {
            if (inflater.Finish())
            {
                result.ended = true;
                break;
            }
            // Each piece is copied into the same area and overwrites the one before, so the
            // decoder must keep for itself whatever bits it still needs from earlier calls.
            const size_t inN = std::min({inPiece(), input.size() - pos, inArea.Capacity()});
            const size_t outN = std::min(outPiece(), outArea.Capacity());
            uint8_t* in = inArea.Tail(inN);
            // data() of an empty vector may be null, and memcpy must not be given a null pointer
            // even for zero bytes.
            if (inN != 0)
                std::memcpy(in, input.data() + pos, inN);
            uint8_t* out = outArea.Tail(outN);
            // Both lengths go in as what is available and come back as what was used, so pos moves
            // on only by the consumed part and the rest is offered again.
            uint64_t inLength = inN;
            uint64_t outLength = outN;
            // Errors pass straight through to the caller, and the output gathered so far is lost
            // with them.
            inflater.Decompress(in, inLength, out, outLength);
            EXPECT_LE(inLength, inN);
            EXPECT_LE(outLength, outN);
            pos += inLength;
            result.output.insert(result.output.end(), out, out + outLength);
            idle = inLength == 0 && outLength == 0 ? idle + 1 : 0;
            // Checked after the piece is added, so the output can pass the limit by up to one
            // area. The stream then counts as not ended.
            if (result.output.size() > outputLimit)
                break;
        }
        result.taken = pos;
        return result;
    }

    // Drive limits the value to the input that is left and to its areas, so a large n simply means
    // as much as possible.
    Piece Fixed(size_t n)
    {
        return [n] { return n; };
    }

    // Yields sizes from 0 to most, both included, so steps without input or without room occur
    // too.
    Piece Random(uint64_t seed, size_t most)
    {
        // Setting the lowest bit keeps the state from being zero, but it also makes seeds 2k and
        // 2k + 1 the same sequence. The state is shared because std::function copies its closure,
        // and all copies must move the same sequence on.
        auto state = std::make_shared<uint64_t>(seed | 1);
        return [state, most] { return static_cast<size_t>(Next(*state) % (most + 1)); };
    }

    // Gives the decoder the whole input and all the room in a single call, then asks Finish once.
    // Exceptions from either call reach the caller.
    Outcome OneCall(Inflater& inflater, const Bytes& input, size_t room)
    {
        Outcome result;
        Bytes in = input;
        in.resize(input.size() + 1); // keeps data() valid for empty input
        result.output.resize(room);
        // The real size is passed; the extra byte added above is not offered as input.
        uint64_t inLength = input.size();
        uint64_t outLength = room;
        inflater.Decompress(in.data(), inLength, result.output.data(), outLength);
        result.output.resize(outLength);
        result.taken = inLength;
        result.ended = inflater.Finish();
        return result;
    }

    // Negative bits select raw deflate with an explicit window, -15 giving 1 << 15 = 32768; the
    // default constructor is used for zlib streams, whatever their window bits. The window
    // constructor accepts 256 to 32768, so -8 to -15 are the usable negative values.
    Inflater Make(int windowBits) { return windowBits < 0 ? Inflater(1u << -windowBits) : Inflater(); }

    // ---- hand-made streams -------------------------------------------------

    class BitWriter
    {
    public:
        // Fields are written least significant bit first.
        void Bits(uint32_t value, uint32_t count)
        {
            // count may be at most 32, since shifting a 32-bit value by 32 is undefined. Bits(2,
            // 2) writes 0 and then 1.
            for (uint32_t i = 0; i < count; ++i)
                Bit((value >> i) & 1);
        }
        // Huffman codes are written most significant bit first.
        void Code(uint32_t code, uint32_t length)
        {
            // The decrement in the condition makes i run from length - 1 down to 0, and a length
            // of 0 writes nothing. Code(2, 2) writes 1 and then 0, the reverse of Bits.
            for (uint32_t i = length; i-- > 0;)
                Bit((code >> i) & 1);
        }
        void Align()
        {
            // Pads with zero bits up to the next byte boundary and adds nothing when already
            // there.
            while (m_bit != 0)
                Bit(0);
        }
        Bytes Take()
        {
            // The last byte is padded first, so a stream may end in up to seven zero bits that
            // belong to no field.
            Align();
            return m_bytes;
        }

        // Fixed-Huffman codes.
        void FixedLiteral(uint32_t symbol)
        {
            // 'a' is 97, so its code is 0x30 + 97 = 0x91 in eight bits; end-of-block, 256, is
            // seven zero bits. Symbols 286 and 287 get codes here as well, which the damaged-block
            // test relies on.
            if (symbol < 144)
                Code(0x30 + symbol, 8);
            else if (symbol < 256)
                Code(0x190 + symbol - 144, 9);
            else if (symbol < 280)
                Code(symbol - 256, 7);
            else
                Code(0xC0 + symbol - 280, 8);
        }
        // Fixed distance codes are the plain five-bit symbol numbers, so 30 and 31, which stand
        // for no distance, can be written too.
        void FixedDistance(uint32_t symbol) { Code(symbol, 5); }

    private:
        void Bit(uint32_t bit)
        {
            // Position 0 means that no byte is open, so a zero byte is appended before a bit is
            // put in.
            if (m_bit == 0)
                m_bytes.push_back(0);
            m_bytes.back() = static_cast<uint8_t>(m_bytes.back() | (bit << m_bit));
            m_bit = (m_bit + 1) & 7;
        }
        Bytes m_bytes;
        // Position of the next bit in the last byte, from 0 to 7; 0 means that the bytes written
        // so far are full.
        uint32_t m_bit = 0;
    };

    // Canonical codes for lengths, as deflate assigns them.
    std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths)
    {
        // The tables are indexed by length, so no length may exceed 15, deflate's limit.
        uint32_t counts[16] = {};
        for (uint8_t l : lengths)
            ++counts[l];
        // Symbols of length 0 have no code; counting them would shift the first code of every
        // length.
        counts[0] = 0;
        uint32_t next[16] = {};
        for (uint32_t len = 1, code = 0; len < 16; ++len)
        {
            // The first code of a length follows the last one of the shorter length, with a zero
            // bit appended. Lengths 1 and 2 for two symbols give code 0, then (0 + 1) << 1 = 2,
            // binary 10.
            code = (code + counts[len - 1]) << 1;
            next[len] = code;
        }
        std::vector<uint32_t> codes(lengths.size());
        // Symbols of equal length get consecutive codes in symbol order. Those without a code keep
        // the value 0, so the length has to be checked along with the code.
        for (size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] != 0)
                codes[s] = next[lengths[s]]++;
        return codes;
    }

    // A dynamic block header with a complete code-length code: symbols 0 to
    // 12 have 4-bit codes, 13 to 18 5-bit codes. items are code-length
    // symbols with the value of their extra bits.
    struct LengthItem
    {
        // 0 to 15 state a length directly. 16 repeats the previous length 3 to 6 times, 17 writes
        // 3 to 10 zeros and 18 writes 11 to 138.
        uint32_t symbol;
        // The repeat count minus the smallest one the symbol allows, so {18, 127} means 11 + 127 =
        // 138 zeros. Symbols below 16 ignore it.
        uint32_t extra = 0;
    };

    void DynamicHeader(BitWriter& w, bool final, uint32_t hlit, uint32_t hdist, const std::vector<LengthItem>& items)
    {
        // Deflate sends the code-length code lengths in this order, while the codes themselves are
        // assigned by symbol number.
        static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        std::vector<uint8_t> lengths(19);
        // Thirteen 4-bit and six 5-bit codes fill the code space exactly: 13/16 + 6/32 = 1. The
        // 5-bit codes start at (0 + 13) << 1 = 26 and end at 31.
        for (uint32_t s = 0; s < 19; ++s)
            lengths[s] = s < 13 ? 4 : 5;
        const auto codes = CanonicalCodes(lengths);
        w.Bits(final ? 1 : 0, 1);
        w.Bits(2, 2);
        // The field counts from 257 and the next one from 1, so 0 and 0 announce 258 lengths.
        // Nothing here compares that number with the items, which lets the tests build headers
        // that do not add up.
        w.Bits(hlit, 5);
        w.Bits(hdist, 5);
        w.Bits(15, 4); // all 19 code-length code lengths follow
        for (uint8_t s : order)
            w.Bits(lengths[s], 3);
        for (const auto& item : items)
        {
            w.Code(codes[item.symbol], lengths[item.symbol]);
            if (item.symbol == 16)
                w.Bits(item.extra, 2);
            else if (item.symbol == 17)
                w.Bits(item.extra, 3);
            else if (item.symbol == 18)
                w.Bits(item.extra, 7);
        }
    }

    // Items that write the given lengths one by one, zeros in runs.
    std::vector<LengthItem> Items(const std::vector<uint8_t>& lengths)
    {
        // Literal and distance lengths are treated as one sequence, so a zero run may cross from
        // one table into the other, as deflate allows. The caller's vector must hold exactly as
        // many lengths as the header announces.
        std::vector<LengthItem> items;
        for (size_t i = 0; i < lengths.size();)
        {
            size_t run = 1;
            // 138 is the longest run symbol 18 can state; a longer one is split. 300 zeros become
            // 138, 138 and 24, with extra bits 127, 127 and 13.
            while (i + run < lengths.size() && lengths[i + run] == lengths[i] && run < 138)
                ++run;
            if (lengths[i] == 0 && run >= 11)
                items.push_back({18, static_cast<uint32_t>(run - 11)});
            else if (lengths[i] == 0 && run >= 3)
                items.push_back({17, static_cast<uint32_t>(run - 3)});
            else
            {
                // Nonzero lengths and zero runs of one or two are written singly, so run goes back
                // to 1 to make i advance by just one.
                run = 1;
                items.push_back({lengths[i]});
            }
            i += run;
        }
        return items;
    }

    // Bad covers a stream that raised BadFormat as well as one that merely did not reach its end.
    enum class Expect
    {
        Ok,
        Bad,
        Dictionary
    };

    // Decodes a whole stream in one call and tells how it went.
    Expect Classify(Inflater inflater, const Bytes& stream, Bytes* output = nullptr)
    {
        // The decoder came in by value, so this run does not change the caller's object. A
        // StreamEnded error is not caught and would fail the test.
        try
        {
            // The room is 64 KiB; a stream that holds more does not reach its end in this call and
            // is reported as Bad.
            Outcome o = OneCall(inflater, stream, 1 << 16);
            // Filled only when no exception was raised; otherwise the caller's vector keeps its
            // contents.
            if (output != nullptr)
                *output = o.output;
            return o.ended ? Expect::Ok : Expect::Bad;
        }
        catch (const BadFormat&)
        {
            return Expect::Bad;
        }
        catch (const NeedDictionary&)
        {
            return Expect::Dictionary;
        }
    }

    Bytes Join(Bytes a, const Bytes& b)
    {
        // a is the function's own copy, so the caller's vector stays unchanged.
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
}

// ---- construction and headers -----------------------------------------------

TEST(InflaterTest, WindowSizeMustBeAPowerOfTwoFrom256To32768)
{
    for (uint32_t good : {256u, 512u, 1024u, 4096u, 32768u})
        EXPECT_NO_THROW(Inflater{good}) << good;
    // Covers neighbours of a valid size, a multiple of 128 that is no power of two (384), and
    // powers of two outside the range, up to the top bit of the parameter.
    for (uint32_t bad : {0u, 1u, 128u, 255u, 257u, 384u, 65536u, 0x80000000u})
        EXPECT_THROW(Inflater{bad}, core::InvalidArgument) << bad;
}

TEST(InflaterTest, ZlibHeaders)
{
    const Bytes text = ToBytes("header checks, header checks, header checks");
    // The default settings write raw deflate, so each header below can be put in front of the same
    // body. No trailer follows.
    Settings raw;
    const Bytes body = Compress(text, raw);
    struct Case
    {
        // The two bytes, read as cmf * 256 + flg, must be a multiple of 31: 0x789C is 30876 = 31 *
        // 996, while 0x789D leaves 1. 0x8898 passes that test, so there only the window size is at
        // fault. Bit 5 of flg asks for a dictionary, as in 0xBB and 0xF9.
        uint8_t cmf, flg;
        Expect expect;
    } cases[] = {
        {0x78, 0x01, Expect::Ok},  {0x78, 0x9C, Expect::Ok},  {0x78, 0xDA, Expect::Ok},
        {0x78, 0x5E, Expect::Ok},  {0x08, 0x1D, Expect::Ok},  // CINFO 0: a 256-byte window
        {0x78, 0x9D, Expect::Bad}, {0x88, 0x98, Expect::Bad}, // CINFO 8
        {0x79, 0x9C, Expect::Bad},                           // CM 9
        {0x78, 0xBB, Expect::Dictionary}, {0x78, 0xF9, Expect::Dictionary},
    };
    for (const Case& c : cases)
    {
        Bytes output;
        EXPECT_EQ(Classify(Inflater(), Join({c.cmf, c.flg}, body), &output), c.expect)
            << std::hex << int(c.cmf) << " " << int(c.flg);
        if (c.expect == Expect::Ok)
        {
            EXPECT_EQ(output, text);
        }
    }
}

TEST(InflaterTest, DictionaryRequestIsStickyNeedDictionary)
{
    Inflater inflater;
    // 03 00 is a valid, empty fixed block, so only the dictionary bit in the header can cause the
    // error.
    const uint8_t header[] = {0x78, 0xBB, 0x03, 0x00};
    uint8_t out[8];
    uint64_t inLength = 4, outLength = 8;
    EXPECT_THROW(inflater.Decompress(header, inLength, out, outLength), NeedDictionary);
    // Finish has to raise as well: if it answered false, a reader that asks it before each step
    // would take the stream for one that needs more input.
    EXPECT_THROW(inflater.Finish(), NeedDictionary);
    inLength = 4;
    outLength = 8;
    EXPECT_THROW(inflater.Decompress(header, inLength, out, outLength), NeedDictionary);
}

TEST(InflaterTest, ZlibHeaderArrivingOneByteAtATime)
{
    const Bytes text = Text(5000, 1);
    const Bytes stream = Compress(text, Settings{9, Z_DEFAULT_STRATEGY, 15});
    Inflater inflater;
    uint8_t out[1];
    // There is no room for output, yet the header byte must be consumed, because header bytes
    // produce none.
    uint64_t inLength = 1, outLength = 0;
    inflater.Decompress(stream.data(), inLength, out, outLength);
    EXPECT_EQ(inLength, 1u);
    EXPECT_FALSE(inflater.Finish());
    // Decoding goes on from the second header byte, so the first must have been remembered between
    // the calls.
    Outcome rest = Drive(inflater, Bytes(stream.begin() + 1, stream.end()), Fixed(1), Fixed(1));
    EXPECT_TRUE(rest.ended);
    EXPECT_EQ(rest.output, text);
}

// ---- agreement with zlib ------------------------------------------------------

TEST(InflaterTest, DecodesWhatZlibWritesWithEveryLevelAndStrategy)
{
    // 70000 zeros exceed both the 32768-byte window and the 65535 bytes one stored block can hold,
    // so level 0 has to split them. The empty sample checks streams that end without any output.
    const std::vector<std::pair<const char*, Bytes>> samples = {
        {"text", Text(40000, 2)},
        {"picture", Picture(40000, 3)},
        {"binary", Binary(40000, 4)},
        {"noise", Noise(9000, 5)},
        {"zeros", Bytes(70000, 0)},
        {"empty", Bytes()},
        {"one byte", Bytes{'a'}},
    };
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    uint64_t seed = 77;
    for (const auto& [name, data] : samples)
        for (int level : {0, 1, 6, 9})
            for (int strategy : strategies)
                for (int windowBits : {-15, 15})
                {
                    const Settings settings{level, strategy, windowBits};
                    const Bytes stream = Compress(data, settings);
                    SCOPED_TRACE(std::string(name) + " level " + std::to_string(level) + " strategy " +
                                 std::to_string(strategy) + " window bits " + std::to_string(windowBits));
                    Inflater whole = Make(windowBits);
                    // Sixteen spare bytes keep the room from running out just where the data ends,
                    // and a decoder that wrote too much would show it in the comparison.
                    Outcome one = OneCall(whole, stream, data.size() + 16);
                    EXPECT_TRUE(one.ended);
                    ASSERT_EQ(one.output, data);
                    Inflater pieces = Make(windowBits);
                    // The step of 2 from an odd start keeps seed odd. Random sets the lowest bit,
                    // so 79 and 80 become the states 79 and 81; from an even seed both size
                    // sequences would be identical.
                    seed += 2;
                    Outcome chunked = Drive(pieces, stream, Random(seed, 700), Random(seed + 1, 3000));
                    EXPECT_TRUE(chunked.ended);
                    ASSERT_EQ(chunked.output, data);
                }
}

TEST(InflaterTest, OneByteOfInputOrOfRoomPerCallGivesTheSameOutput)
{
    const std::vector<Bytes> samples = {Text(12000, 8), Picture(12000, 9), Binary(12000, 10)};
    // Level 0 forces stored blocks and Z_FIXED rules out dynamic ones, so interruptions at each
    // byte are tried in different block types.
    const Settings settings[] = {
        {0, Z_DEFAULT_STRATEGY, -15}, {1, Z_DEFAULT_STRATEGY, -15}, {9, Z_DEFAULT_STRATEGY, 15},
        {6, Z_FIXED, -15},            {6, Z_HUFFMAN_ONLY, 15},      {6, Z_RLE, -15},
        {9, Z_DEFAULT_STRATEGY, -9}, // a 512-byte window
    };
    for (size_t d = 0; d < samples.size(); ++d)
        for (const Settings& s : settings)
        {
            SCOPED_TRACE("sample " + std::to_string(d) + " level " + std::to_string(s.level) + " strategy " +
                         std::to_string(s.strategy) + " window bits " + std::to_string(s.windowBits));
            const Bytes stream = Compress(samples[d], s);
            struct Mode
            {
                // 1 << 20 is the size of Drive's areas, far more than these samples need, so in
                // the first two modes only one side is the bottleneck.
                const char* name;
                size_t in, out;
            } modes[] = {{"byte in", 1, 1 << 20}, {"byte out", 1 << 20, 1}, {"byte in and out", 1, 1}};
            for (const Mode& m : modes)
            {
                SCOPED_TRACE(m.name);
                // Each mode needs a new decoder, as one that has reached its end accepts no
                // further Decompress call.
                Inflater inflater = Make(s.windowBits);
                Outcome o = Drive(inflater, stream, Fixed(m.in), Fixed(m.out));
                EXPECT_TRUE(o.ended);
                ASSERT_EQ(o.output, samples[d]);
            }
        }
}

TEST(InflaterTest, FlushesAndChangingBlocksAcrossALongStream)
{
    // Long enough for the window to wrap many times; flushes put empty
    // stored blocks and byte alignment between the compressed pieces.
    Bytes data;
    // Each pass adds 153000 bytes, 918000 in all, which is about 28 full windows of 32768.
    for (int i = 0; i < 6; ++i)
    {
        const Bytes parts[] = {Text(50000, 20 + i), Picture(60000, 30 + i), Binary(40000, 40 + i), Noise(3000, 50 + i)};
        for (const Bytes& p : parts)
            data.insert(data.end(), p.begin(), p.end());
    }
    // The last two fields are the piece size and the flush mode. Sizes such as 7001 and 12345 make
    // the flushes fall at places unrelated to rows or words in the data.
    const Settings settings[] = {
        {6, Z_DEFAULT_STRATEGY, -15, 8, 7001, Z_SYNC_FLUSH},
        {9, Z_DEFAULT_STRATEGY, 15, 1, 30000, Z_FULL_FLUSH}, // memory level 1: many small blocks
        {1, Z_DEFAULT_STRATEGY, -15, 8, 4096, Z_BLOCK},
        {5, Z_FILTERED, -12, 8, 12345, Z_PARTIAL_FLUSH},
    };
    uint64_t seed = 5;
    for (const Settings& s : settings)
    {
        SCOPED_TRACE("flush " + std::to_string(s.flush));
        const Bytes stream = Compress(data, s);
        Inflater whole = Make(s.windowBits);
        // The room is exactly the size of the data, so the final end-of-block code has to be
        // processed with no room left.
        Outcome one = OneCall(whole, stream, data.size());
        EXPECT_TRUE(one.ended);
        ASSERT_EQ(one.output, data);
        // Each pair is the largest input piece and the largest room. 5000 and 37 keep the decoder
        // waiting for room, 3 and 100000 for input, and the last pair mixes both.
        for (auto [in, out] : {std::pair<size_t, size_t>{5000, 37}, {3, 100000}, {65536, 4096}})
        {
            Inflater inflater = Make(s.windowBits);
            seed += 2;
            Outcome o = Drive(inflater, stream, Random(seed, in), Random(seed + 1, out));
            EXPECT_TRUE(o.ended);
            ASSERT_EQ(o.output, data);
        }
    }
}

TEST(InflaterTest, ACopyCarriesOnIndependently)
{
    const Bytes data = Join(Text(30000, 61), Picture(30000, 62));
    // The default strategy makes the copy carry tables built from the stream, Z_FIXED the fixed
    // ones, and the copy must work with either.
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED})
    {
        const Bytes stream = Compress(data, Settings{6, strategy, -15});
        // The decoder is on the heap so that it can be destroyed halfway, which leaves any pointer
        // the copy kept into it dangling.
        auto original = std::make_unique<Inflater>(32768);
        Bytes output(data.size());
        // Half of the stream is given, and inLength then tells how much was really taken. The rest
        // starts there and not at the middle.
        uint64_t inLength = stream.size() / 2, outLength = output.size();
        original->Decompress(stream.data(), inLength, output.data(), outLength);
        const uint64_t firstOut = outLength;
        auto copy = std::make_unique<Inflater>(*original);
        const Bytes rest(stream.begin() + static_cast<ptrdiff_t>(inLength), stream.end());
        original.reset(); // the copy must not lean on the original's tables or window
        Bytes tail(data.size() - firstOut + 16);
        uint64_t restIn = rest.size(), restOut = tail.size();
        copy->Decompress(rest.data(), restIn, tail.data(), restOut);
        EXPECT_TRUE(copy->Finish());
        // Drops the unused room behind the first part before the copy's output is appended.
        output.resize(firstOut);
        output.insert(output.end(), tail.begin(), tail.begin() + static_cast<ptrdiff_t>(restOut));
        EXPECT_EQ(output, data);
    }
}

TEST(InflaterTest, DecodersOnSeveralThreadsShareTheFixedTables)
{
    const Bytes data = Text(20000, 70);
    const Bytes stream = Compress(data, Settings{6, Z_FIXED, -15});
    std::vector<std::thread> threads;
    // Each thread writes only its own int. A vector<bool> would pack the flags into shared bytes,
    // and the writes would collide.
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // A new decoder in each round makes the threads set up and use the fixed codes again
            // and again while the others do the same.
            for (int round = 0; round < 20; ++round)
            {
                Inflater inflater(32768);
                Bytes out(data.size());
                uint64_t inLength = stream.size(), outLength = out.size();
                inflater.Decompress(stream.data(), inLength, out.data(), outLength);
                if (inflater.Finish() && outLength == data.size() && out == data)
                    ++good[t];
            }
        });
    // The counts may be read only after the join, which also makes the threads' writes visible
    // here.
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(good[t], 20);
}

// ---- the end of the stream ----------------------------------------------------

TEST(InflaterTest, EmptyFinalStoredBlockEndsTheStream)
{
    Inflater inflater(32768);
    // 01 marks a final stored block, followed by the length 0 and its complement FFFF, both low
    // byte first.
    const uint8_t stream[] = {0x01, 0x00, 0x00, 0xFF, 0xFF};
    uint8_t out[4];
    uint64_t inLength = 5, outLength = 4;
    inflater.Decompress(stream, inLength, out, outLength);
    EXPECT_EQ(inLength, 5u);
    EXPECT_EQ(outLength, 0u);
    EXPECT_TRUE(inflater.Finish());
    EXPECT_TRUE(inflater.Finish());
    inLength = 5;
    outLength = 4;
    // Past the end Decompress raises instead of reporting zero progress, so a reader has to ask
    // Finish before each call, as Drive does.
    EXPECT_THROW(inflater.Decompress(stream, inLength, out, outLength), StreamEnded);
    EXPECT_TRUE(inflater.Finish()); // still at the end
}

TEST(InflaterTest, LastSymbolsInAFewBitsAreDecodedFromWhatIsBuffered)
{
    // "a" in a fixed block: 4B 04 00, the end-of-block code in the last bits.
    const Bytes stream = Compress(ToBytes("a"), Settings{6, Z_FIXED, -15});
    // The stream is 3 header bits, 8 for the literal and 7 for end-of-block, 18 in all, so the
    // third byte carries only two bits that matter. The cases below count on this layout.
    ASSERT_EQ(stream, (Bytes{0x4B, 0x04, 0x00}));

    {
        Inflater inflater(32768);
        Outcome o = OneCall(inflater, stream, 16);
        EXPECT_EQ(o.output, ToBytes("a"));
        EXPECT_EQ(o.taken, 3u);
        EXPECT_TRUE(o.ended);
    }
    {
        // Without room the literal waits; Finish says not yet, and writes nothing.
        Inflater inflater(32768);
        uint8_t out[4] = {0};
        uint64_t inLength = 3, outLength = 0;
        inflater.Decompress(stream.data(), inLength, out, outLength);
        EXPECT_EQ(inLength, 3u);
        EXPECT_EQ(outLength, 0u);
        // The end-of-block code is already in the decoder, but the literal ahead of it has not
        // been written, so the stream is not at its end. Asking again must not change that.
        EXPECT_FALSE(inflater.Finish());
        EXPECT_FALSE(inflater.Finish());
        inLength = 0;
        outLength = 4;
        // A null pointer is accepted with a length of zero; the literal comes from the bits taken
        // in earlier.
        inflater.Decompress(nullptr, inLength, out, outLength);
        EXPECT_EQ(outLength, 1u);
        EXPECT_EQ(out[0], 'a');
        EXPECT_TRUE(inflater.Finish());
    }
    {
        // Truncated: Finish is false until the last byte comes.
        Inflater inflater(32768);
        uint8_t out[4];
        // Two bytes hold 16 of the 18 bits, the literal and five bits of end-of-block, so two bits
        // are still missing.
        uint64_t inLength = 2, outLength = 4;
        inflater.Decompress(stream.data(), inLength, out, outLength);
        EXPECT_FALSE(inflater.Finish());
        inLength = 1;
        outLength = 4;
        inflater.Decompress(stream.data() + 2, inLength, out, outLength);
        EXPECT_TRUE(inflater.Finish());
    }
}

TEST(InflaterTest, ZlibTrailerIsNotChecked)
{
    const Bytes text = Text(3000, 90);
    Bytes stream = Compress(text, Settings{9, Z_DEFAULT_STRATEGY, 15});
    // A zlib stream ends with a four-byte checksum; both changes fall inside it and leave the
    // compressed data alone.
    stream[stream.size() - 1] ^= 0xFF;
    stream[stream.size() - 3] ^= 0x55;
    Inflater inflater;
    Outcome o = Drive(inflater, stream, Fixed(100), Fixed(1000));
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.output, text);
    // Without the trailer at all the stream still ends.
    stream.resize(stream.size() - 4);
    Inflater second;
    EXPECT_EQ(Classify(second, stream), Expect::Ok);
}

TEST(InflaterTest, InputLengthIsCappedAndTakesAtMostEightBytesPastTheEnd)
{
    const Bytes text = Text(10000, 91);
    Bytes stream = Compress(text, Settings{6, Z_DEFAULT_STRATEGY, -15});
    const size_t size = stream.size();
    // Real bytes follow the stream, so reading ahead stays inside the vector, and their pattern
    // would show in the output if it were decoded.
    stream.resize(size + 64, 0xAA);
    Inflater inflater(32768);
    Bytes out(text.size());
    // The length claims far more than the vector holds, so only the end of the stream can stop the
    // decoder here.
    uint64_t inLength = ~uint64_t(0), outLength = out.size();
    inflater.Decompress(stream.data(), inLength, out.data(), outLength);
    EXPECT_TRUE(inflater.Finish());
    EXPECT_EQ(out, text);
    // Input may be taken a little ahead of what is decoded, so the count is not the exact end of
    // the stream. A caller with other data behind it cannot use the count to find where that data
    // starts.
    EXPECT_GE(inLength, size);
    EXPECT_LE(inLength, size + 8);
}

// ---- damaged data ------------------------------------------------------------

TEST(InflaterTest, StoredBlockLengthsMustBeComplements)
{
    // The length 0003 and its complement FFFC come low byte first; in the bad variant one bit of
    // the complement's high byte differs.
    const uint8_t good[] = {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'};
    Bytes output;
    EXPECT_EQ(Classify(Inflater(32768), Bytes(good, good + 8), &output), Expect::Ok);
    EXPECT_EQ(output, ToBytes("abc"));
    const uint8_t bad[] = {0x01, 0x03, 0x00, 0xFC, 0xFE, 'a', 'b', 'c'};
    EXPECT_EQ(Classify(Inflater(32768), Bytes(bad, bad + 8)), Expect::Bad);
    const uint8_t reserved[] = {0x07, 0x00}; // block type 3
    EXPECT_EQ(Classify(Inflater(32768), Bytes(reserved, reserved + 2)), Expect::Bad);
}

TEST(InflaterTest, DamagedDynamicHeaders)
{
    struct Case
    {
        const char* name;
        Bytes stream;
    };
    std::vector<Case> cases;
    {
        BitWriter w; // code 16 before any length
        // Symbol 16 repeats the previous length, and at the very start there is none.
        DynamicHeader(w, true, 0, 0, {{16, 0}});
        cases.push_back({"repeat first", w.Take()});
    }
    {
        BitWriter w; // 138 + 138 zeros where 258 lengths are announced
        // Each item stands for 11 + 127 = 138 zeros, 276 in total.
        DynamicHeader(w, true, 0, 0, {{18, 127}, {18, 127}});
        cases.push_back({"repeat past the count", w.Take()});
    }
    {
        BitWriter w; // a length 16 repeat crossing the end
        // 138 + 118 zeros and one length of 8 fill 257 places. The repeat then asks for 3 + 3 = 6
        // copies where one place is left.
        std::vector<LengthItem> items = {{18, 127}, {18, 107}, {8}, {16, 3}};
        DynamicHeader(w, true, 0, 0, items);
        cases.push_back({"copy past the count", w.Take()});
    }
    {
        BitWriter w; // end-of-block without a code
        std::vector<uint8_t> lengths(258, 0);
        // With HLIT 0 the literal table ends at 256, so index 257 is the first distance length.
        // The literal table thus holds only 'A', and 256 has no code.
        lengths['A'] = 1;
        lengths[257] = 1;
        DynamicHeader(w, true, 0, 0, Items(lengths));
        cases.push_back({"no end-of-block code", w.Take()});
    }
    for (uint32_t hlit : {30u, 31u})
    {
        BitWriter w;
        w.Bits(1, 1);
        w.Bits(2, 2);
        w.Bits(hlit, 5);
        w.Bits(0, 5);
        w.Bits(0, 4);
        // Zero bits follow so that the verdict cannot be put down to missing input.
        w.Bits(0, 32);
        cases.push_back({"HLIT above 29", w.Take()});
    }
    {
        BitWriter w; // three literal codes of length 1
        std::vector<uint8_t> lengths(258, 0);
        lengths['A'] = 1;
        lengths['B'] = 1;
        lengths[256] = 1;
        lengths[257] = 1;
        DynamicHeader(w, true, 0, 0, Items(lengths));
        w.Bits(0, 16);
        cases.push_back({"over-subscribed literal code", w.Take()});
    }
    {
        BitWriter w; // the code-length code itself over-subscribed
        // 5 is binary 101: the lowest bit marks the final block and the other two give type 2, a
        // dynamic block.
        w.Bits(5, 3);
        w.Bits(0, 5);
        w.Bits(0, 5);
        w.Bits(0, 4);
        // HCLEN 0 announces four lengths. All four are 1, but only two codes of one bit exist.
        for (int i = 0; i < 4; ++i)
            w.Bits(1, 3);
        w.Bits(0, 32);
        cases.push_back({"over-subscribed code-length code", w.Take()});
    }
    for (const Case& c : cases)
    {
        EXPECT_EQ(Classify(Inflater(32768), c.stream), Expect::Bad) << c.name;
        // Whatever the pieces, the same verdict.
        Inflater inflater(32768);
        // Classify also answers Bad for a stream that merely stops early, so this check makes sure
        // that BadFormat is really raised, even when the data arrives byte by byte.
        EXPECT_THROW(Drive(inflater, c.stream, Fixed(1), Fixed(1)), BadFormat) << c.name;
    }
}

TEST(InflaterTest, IncompleteCodesDecodeUntilAnUnusedPatternArrives)
{
    // Literal 'A' has code 0, end-of-block 10; 11 is no code. One distance
    // code of length 1.
    std::vector<uint8_t> lengths(258, 0);
    lengths['A'] = 1;
    lengths[256] = 2;
    lengths[257] = 1;
    // Only the first 257 lengths belong to the literal code; with the distance length included,
    // the codes would come out differently. 'A' gets 0 and end-of-block gets binary 10.
    const auto codes = CanonicalCodes(std::vector<uint8_t>(lengths.begin(), lengths.begin() + 257));
    auto stream = [&](bool unusedPattern) {
        BitWriter w;
        DynamicHeader(w, true, 0, 0, Items(lengths));
        w.Code(codes['A'], 1);
        w.Code(codes['A'], 1);
        if (unusedPattern)
            w.Code(3, 2);
        w.Code(codes[256], 2);
        return w.Take();
    };
    Bytes output;
    EXPECT_EQ(Classify(Inflater(32768), stream(false), &output), Expect::Ok);
    EXPECT_EQ(output, ToBytes("AA"));
    // Near the end of the input too few bits may follow the pattern to call it
    // damaged: then the data is merely truncated.
    {
        Inflater inflater(32768);
        Outcome o = OneCall(inflater, stream(true), 64);
        EXPECT_FALSE(o.ended);
        EXPECT_EQ(o.output, ToBytes("AA"));
    }
    Bytes bad = stream(true);
    // 24 more bits exceed the 15 of the longest possible code, so the pattern can no longer be the
    // start of something unfinished.
    bad.insert(bad.end(), {0xFF, 0xFF, 0xFF});
    EXPECT_EQ(Classify(Inflater(32768), bad), Expect::Bad);
}

TEST(InflaterTest, CodesOfUpToFifteenBitsInBothTables)
{
    // Literal/length lengths 1 to 14 for 'a' to 'n', 15 for end-of-block and
    // length 3; distance lengths 1 to 14 for symbols 0 to 13, 15 for 14 and 15.
    std::vector<uint8_t> literal(258, 0), distance(16, 0);
    // Lengths 1 to 14 plus two of 15 fill the code space exactly, so both codes are complete
    // although they use every length.
    for (int i = 0; i < 14; ++i)
    {
        literal['a' + i] = static_cast<uint8_t>(i + 1);
        distance[i] = static_cast<uint8_t>(i + 1);
    }
    literal[256] = literal[257] = 15;
    distance[14] = distance[15] = 15;
    const auto literalCodes = CanonicalCodes(literal);
    const auto distanceCodes = CanonicalCodes(distance);
    std::vector<uint8_t> lengths = literal;
    lengths.insert(lengths.end(), distance.begin(), distance.end());

    BitWriter w;
    // 1 and 15 announce 258 literal and 16 distance lengths, the 274 entries of the joined vector.
    DynamicHeader(w, true, 1, 15, Items(lengths));
    Bytes expected;
    // The matches below reach back up to 193 + 63 = 256 bytes, so at least that many must have
    // been produced first.
    for (int i = 0; i < 300; ++i)
    {
        const int symbol = 'a' + (i * 7) % 14;
        w.Code(literalCodes[symbol], literal[symbol]);
        expected.push_back(static_cast<uint8_t>(symbol));
    }
    // Writes a match of length 3 and applies it to expected as well. Distance symbols 14 and 15
    // start at 129 and 193 and take six extra bits, so (14, 5, 129) means distance 134.
    auto match = [&](uint32_t distanceSymbol, uint32_t extra, uint32_t base) {
        w.Code(literalCodes[257], 15);
        w.Code(distanceCodes[distanceSymbol], distance[distanceSymbol]);
        w.Bits(extra, 6);
        // The index is worked out anew for each byte, as expected grows with every step and the
        // distance must stay the same.
        for (int k = 0; k < 3; ++k)
            expected.push_back(expected[expected.size() - (base + extra)]);
    };
    match(15, 0, 193);
    match(14, 5, 129);
    match(15, 63, 193);
    w.Code(literalCodes['n'], 14);
    expected.push_back('n');
    w.Code(literalCodes[256], 15);
    const Bytes stream = w.Take();

    Bytes output;
    EXPECT_EQ(Classify(Inflater(32768), stream, &output), Expect::Ok);
    EXPECT_EQ(output, expected);
    Inflater inflater(32768);
    Outcome o = Drive(inflater, stream, Fixed(1), Fixed(1));
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.output, expected);
    // zlib reads it the same way.
    Bytes zlibOutput;
    // Confirms that the hand-made stream is valid deflate, so a mistake in BitWriter or Items
    // cannot hide behind an agreeing decoder.
    EXPECT_TRUE(ZlibInflate(stream, -15, 1 << 20, zlibOutput));
    EXPECT_EQ(zlibOutput, expected);
}

TEST(InflaterTest, DamagedFixedBlocks)
{
    struct Case
    {
        const char* name;
        Bytes stream;
        uint32_t window;
    };
    std::vector<Case> cases;
    // Both symbols have a code in the fixed table but stand for no length, so the error must come
    // from the symbol and not from a missing code.
    for (uint32_t symbol : {286u, 287u})
    {
        BitWriter w;
        // 3 sets the final bit and block type 1, fixed codes.
        w.Bits(3, 3);
        w.FixedLiteral('x');
        w.FixedLiteral(symbol);
        // The zeros give the decoder enough bits to reach the bad symbol instead of waiting for
        // more input.
        w.Bits(0, 24);
        cases.push_back({"literal/length 286 or 287", w.Take(), 32768});
    }
    for (uint32_t symbol : {30u, 31u})
    {
        BitWriter w;
        w.Bits(3, 3);
        w.FixedLiteral('x');
        w.FixedLiteral(257);
        w.FixedDistance(symbol);
        w.Bits(0, 24);
        cases.push_back({"distance 30 or 31", w.Take(), 32768});
    }
    {
        BitWriter w; // a match before any byte was produced
        w.Bits(3, 3);
        w.FixedLiteral(257);
        w.FixedDistance(0);
        w.FixedLiteral(256);
        cases.push_back({"distance before any output", w.Take(), 32768});
    }
    {
        BitWriter w; // distance 5 after four literals
        w.Bits(3, 3);
        for (int i = 0; i < 4; ++i)
            w.FixedLiteral('a' + i);
        w.FixedLiteral(257);
        // Symbol 4 covers the distances 5 and 6 with one extra bit; the zero written next selects
        // 5, one more than the four bytes produced.
        w.FixedDistance(4); // base 5
        w.Bits(0, 1);
        w.FixedLiteral(256);
        cases.push_back({"distance beyond the bytes produced", w.Take(), 32768});
    }
    {
        BitWriter w; // distance 257 in a 256-byte window, after 300 bytes
        w.Bits(3, 3);
        // Masking keeps the literals below 128, and 300 of them are more than the distance of 257,
        // so only the window size can make the match invalid.
        for (int i = 0; i < 300; ++i)
            w.FixedLiteral(i & 0x7F);
        w.FixedLiteral(257);
        w.FixedDistance(16); // base 257, 7 extra bits
        w.Bits(0, 7);
        w.FixedLiteral(256);
        // This case must stay last, as the closing check takes its stream from cases.back().
        cases.push_back({"distance beyond the window", w.Take(), 256});
    }
    for (const Case& c : cases)
    {
        EXPECT_EQ(Classify(Inflater(c.window), c.stream), Expect::Bad) << c.name;
        Inflater inflater(c.window);
        // Demands the exception itself, since Classify alone would also accept a stream that just
        // does not end.
        EXPECT_THROW(Drive(inflater, c.stream, Fixed(1), Fixed(1)), BadFormat) << c.name;
    }
    // The same distance is fine with a larger window.
    EXPECT_EQ(Classify(Inflater(512), cases.back().stream), Expect::Ok);
}

TEST(InflaterTest, FailureIsStickyForDecompressAndFinish)
{
    const uint8_t bad[] = {0x01, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'};
    Inflater inflater(32768);
    uint8_t out[16];
    uint64_t inLength = sizeof bad, outLength = sizeof out;
    EXPECT_THROW(inflater.Decompress(bad, inLength, out, outLength), BadFormat);
    EXPECT_EQ(inLength, sizeof bad); // unchanged when an exception leaves
    EXPECT_THROW(inflater.Finish(), BadFormat);
    EXPECT_THROW(inflater.Finish(), BadFormat);
    // A valid stream, so the error that follows can only come from the failure the decoder
    // remembers.
    const uint8_t good[] = {0x01, 0x00, 0x00, 0xFF, 0xFF};
    inLength = sizeof good;
    EXPECT_THROW(inflater.Decompress(good, inLength, out, outLength), BadFormat);
    // Every error is a core::deflate::Exception.
    Inflater other(32768);
    inLength = sizeof bad;
    EXPECT_THROW(other.Decompress(bad, inLength, out, outLength), core::deflate::Exception);
}

// ---- hostile input -----------------------------------------------------------

// Random and mutated streams fed in random pieces with random room: every
// call must return or raise one of the decoder's own errors, never read or
// write outside what it was given, and never stall; and every stream that
// zlib decodes must decode to the same bytes.
TEST(InflaterTest, FuzzedStreamsOnlyEverRaiseTheDecodersErrors)
{
    std::vector<std::pair<int, Bytes>> seeds; // window bits, stream
    {
        const Bytes samples[] = {Text(3000, 1), Picture(2500, 2), Binary(2000, 3), Noise(300, 4), Bytes(500, 'z')};
        const Settings settings[] = {{0, Z_DEFAULT_STRATEGY, -15}, {1, Z_DEFAULT_STRATEGY, -15},
                                     {9, Z_DEFAULT_STRATEGY, 15},  {6, Z_FIXED, -15},
                                     {6, Z_HUFFMAN_ONLY, 15},      {6, Z_RLE, -9},
                                     {9, Z_DEFAULT_STRATEGY, 9, 1, 700, Z_SYNC_FLUSH}};
        for (const Bytes& sample : samples)
            for (const Settings& s : settings)
                seeds.push_back({s.windowBits, Compress(sample, s)});
    }

    // The fixed start makes the rounds repeatable, so the round number in a failure message leads
    // back to the same stream.
    uint64_t rng = 0x5EED5EED12345ull;
    // Gives 0 to n - 1, and 0 for n = 0, where the remainder would divide by zero.
    auto below = [&](uint64_t n) { return n == 0 ? 0 : Next(rng) % n; };
    int ended = 0, bad = 0, dictionary = 0, truncated = 0, compared = 0;
    for (int round = 0; round < 10000; ++round)
    {
        Bytes stream;
        int windowBits;
        if (round % 4 == 0)
        {
            stream = Noise(below(400), Next(rng));
            // Half of the noise rounds use the zlib form; the others are raw with windows from 256
            // to 32768 bytes.
            windowBits = below(2) == 0 ? 15 : -static_cast<int>(8 + below(8));
            if (windowBits == 15 && below(2) == 0 && stream.size() >= 2)
            {
                // Get past the header more often, now and then with a
                // dictionary request.
                stream[0] = 0x78;
                // Both bytes complete a header that passes the checksum. Pure noise would do so
                // only about once in a thousand tries, and the decoder would seldom get to the
                // data behind it.
                stream[1] = below(8) == 0 ? 0xBB : 0x9C;
            }
        }
        else
        {
            const auto& seed = seeds[below(seeds.size())];
            windowBits = seed.first;
            stream = seed.second;
            // Applies one to four changes, each working on the result of the one before.
            for (uint64_t m = 1 + below(4); m-- > 0;)
            {
                // at may equal the size, which suits truncating and inserting; the two cases that
                // overwrite a byte must rule it out first.
                const size_t at = below(stream.size() + 1);
                switch (below(6))
                {
                case 0:
                    if (at < stream.size())
                        stream[at] ^= static_cast<uint8_t>(1u << below(8));
                    break;
                case 1:
                    if (at < stream.size())
                        stream[at] = static_cast<uint8_t>(Next(rng));
                    break;
                case 2:
                    stream.resize(at);
                    break;
                case 3:
                {
                    // Limited to the bytes behind at, so the erased range ends at the latest with
                    // the stream; an empty range changes nothing.
                    const size_t n = std::min<size_t>(below(40), stream.size() - at);
                    stream.erase(stream.begin() + static_cast<ptrdiff_t>(at),
                                 stream.begin() + static_cast<ptrdiff_t>(at + n));
                    break;
                }
                case 4:
                {
                    const Bytes noise = Noise(below(40), Next(rng));
                    stream.insert(stream.begin() + static_cast<ptrdiff_t>(at), noise.begin(), noise.end());
                    break;
                }
                default:
                {
                    const size_t n = std::min<size_t>(below(200), stream.size() - at);
                    // The slice is copied out first, because a vector must not insert a range of
                    // its own elements into itself.
                    const Bytes slice(stream.begin() + static_cast<ptrdiff_t>(at),
                                      stream.begin() + static_cast<ptrdiff_t>(at + n));
                    const size_t to = below(stream.size() + 1);
                    stream.insert(stream.begin() + static_cast<ptrdiff_t>(to), slice.begin(), slice.end());
                    break;
                }
                }
            }
        }
        if (windowBits < 0 && windowBits > -8)
            windowBits = -8;
        // Whatever zlib decodes completely, this decoder must decode the same
        // way. (With a small window zlib lets a single call reach further
        // back than the window, so only full windows are compared.)
        Bytes zlibOutput;
        const bool zlibDecodes = (windowBits == 15 || windowBits == -15) &&
                                 ZlibInflate(stream, windowBits, 1 << 20, zlibOutput);
        Inflater inflater = Make(windowBits);
        const uint64_t inSeed = Next(rng), outSeed = Next(rng);
        // At least 1, so the input can always move on. Half of the rounds use tiny pieces of up to
        // 8 bytes, which split headers and codes in many places.
        const size_t inMost = 1 + below(below(2) == 0 ? 8 : 600);
        // May be 0, so that there is never any room. Such a round checks that the decoder does not
        // write or stall, and its output is not compared.
        const size_t outMost = below(2) == 0 ? below(16) : below(5000);
        try
        {
            // Output is capped: damaged data may describe far more than it holds.
            Outcome o = Drive(inflater, stream, Random(inSeed, inMost), Random(outSeed, outMost), 2 << 20);
            if (zlibDecodes && outMost != 0)
            {
                ++compared;
                EXPECT_TRUE(o.ended) << "round " << round;
                // A plain comparison keeps a failure from printing the contents of two large
                // vectors.
                EXPECT_TRUE(o.output == zlibOutput) << "round " << round;
            }
            // The other branch counts real truncation along with rounds stopped by the cap or left
            // without room.
            if (o.ended)
            {
                ++ended;
                uint8_t out[4];
                uint64_t inLength = 0, outLength = 4;
                EXPECT_THROW(inflater.Decompress(out, inLength, out, outLength), StreamEnded);
            }
            else
                ++truncated;
        }
        catch (const BadFormat&)
        {
            // An error is allowed only for data that zlib did not decode completely, or that was
            // not compared because of its window.
            EXPECT_FALSE(zlibDecodes) << "round " << round;
            ++bad;
            EXPECT_THROW(inflater.Finish(), BadFormat);
        }
        catch (const NeedDictionary&)
        {
            ++dictionary;
            EXPECT_THROW(inflater.Finish(), NeedDictionary);
        }
        catch (const StreamEnded&)
        {
            // Drive asks Finish before each step, so this error would mean that Finish and
            // Decompress disagree about the end.
            ADD_FAILURE() << "StreamEnded while following the calling pattern, round " << round;
        }
        catch (const core::Exception& e)
        {
            // Handlers are tried in order, so this general one stands last and sees only errors
            // that none of the others took.
            ADD_FAILURE() << "unexpected " << e.Kind() << " in round " << round;
        }
    }
    // The mix must have reached every outcome, or it tests too little.
    EXPECT_GT(ended, 100);
    EXPECT_GT(bad, 100);
    EXPECT_GT(truncated, 100);
    EXPECT_GT(dictionary, 0);
    // Counted separately because a comparison needs a full window, a stream zlib accepts and some
    // room, and few mutated streams might meet all three.
    EXPECT_GT(compared, 500);
}
}
