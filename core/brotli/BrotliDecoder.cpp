/*
 * Decodes a Brotli stream piecemeal: Decompress takes whatever input and output room the caller
 * has, runs a state machine kept in m and reports how much of each it used. Run handles the stream
 * header, meta-block headers, context maps and prefix codes, and passes the command states to
 * RunCommands, which writes literals, matches and dictionary words into the ring. All prefix codes
 * of a meta-block share one table store, m.tables, and are found by offset because the store may
 * move while it grows. RunCommandsFast repeats the command states on local variables and must
 * agree with them, since either may finish what the other began.
 */
#include "core/brotli/BrotliDecoder.h"

#include "core/Allocator.h"
#include "core/Exception.h"
#include "core/brotli/BrotliData.h"

#include <cstring>

// How the decoder stops and resumes: every item of the format (a header
// field, a prefix code symbol together with its extra bits, a block switch)
// is read whole or not at all. A step first looks at the buffered bits
// without taking them, works out how many bits the item needs, and takes
// them only when all have arrived; otherwise it returns asking for input and
// the saved state starts the same step again on the next call. Bits that are
// looked at beyond the buffered count are either zero or the true next bits
// of the input, so a code whose length fits in the buffered count is always
// decoded right.
//
// Output goes to the history ring first and is copied to the caller's buffer
// before the ring wraps and when the call returns; a call never decodes more
// bytes than the caller has room for.

namespace core::brotli
{
    // The unread bits, the next one lowest, and the input that has not been buffered yet.
    // Decompress loads bits and count from m and stores them back at the end, so a partly read
    // byte survives between calls. Only the low count bits are valid; those above may already
    // mirror bytes that in still points at.
    struct detail::BitReader
    {
        uint64_t bits;
        int32_t count;
        const uint8_t* in;
        const uint8_t* end;
    };

    // Why a step came back. Continue means the state has moved on and must be dispatched again;
    // the other three end the call, and NeedInput alone keeps every buffered bit in the decoder
    // instead of handing whole bytes back.
    enum class BrotliDecoder::Stop : uint8_t
    {
        Continue,
        NeedInput,
        NeedOutput,
        Ended,
    };

    namespace
    {
        using HuffmanEntry = detail::HuffmanEntry;
        using detail::BitReader;

        // Bytes beyond the ring's end that match copies may write over and
        // read from: they move whole 16- or 8-byte pieces.
        constexpr uint64_t kRingSlack = 64;

        // Input that a command's fields other than its literals can never
        // exceed (at most 15 + 24 + 24 + 54 + 15 + 24 bits), with room to spare.
        constexpr ptrdiff_t kFastInput = 64;

        // Fills the bit buffer: 8 bytes at once while that many remain, else
        // single bytes while the count is at most 56. Called only with a count
        // below 57.
        [[gnu::always_inline]] inline void Refill(BitReader& r)
        {
            if (r.end - r.in >= 8)
            {
                uint64_t word;
                std::memcpy(&word, r.in, 8);
                r.bits |= word << r.count;
                // Only whole bytes are counted as taken. With count 13, 51 bits are free, so 6
                // bytes are taken and count becomes 61; the top 3 bits already hold the start of
                // the seventh byte, uncounted. The next refill ORs the same values onto them,
                // which changes nothing as long as in has not been moved by other means.
                const int32_t take = (64 - r.count) >> 3;
                r.in += take;
                r.count += take * 8;
            }
            else
            {
                // With fewer than 8 bytes left an 8-byte load would read past the end. Stopping
                // above 56 leaves space for the whole byte being added, so count reaches 64 at
                // most.
                while (r.count <= 56 && r.in < r.end)
                {
                    r.bits |= static_cast<uint64_t>(*r.in++) << r.count;
                    r.count += 8;
                }
            }
        }

        // True when at least n bits (n at most 57) are buffered.
        [[gnu::always_inline]] inline bool Ensure(BitReader& r, int32_t n)
        {
            if (r.count < n)
                Refill(r);
            return r.count >= n;
        }

        // Takes n bits, n below 64.
        [[gnu::always_inline]] inline void Drop(BitReader& r, uint32_t n)
        {
            r.bits >>= n;
            r.count -= static_cast<int32_t>(n);
        }

        // n may be 0: the mask is then 0, the value 0 and nothing is taken, so callers can pass an
        // item's number of extra bits without testing it first. The caller has to make sure that n
        // bits are buffered.
        [[gnu::always_inline]] inline uint32_t TakeBits(BitReader& r, uint32_t n)
        {
            const uint32_t value = static_cast<uint32_t>(r.bits & ((uint64_t{1} << n) - 1));
            Drop(r, n);
            return value;
        }

        // The entry for the code at the low end of bits; its length may exceed
        // the buffered count, which the caller checks.
        [[gnu::always_inline]] inline HuffmanEntry Lookup(const HuffmanEntry* table, uint64_t bits)
        {
            // The first level is indexed by 8 bits. An entry with more than 8 bits is a link: its
            // value is the offset of a second table from the start of this one, and bits less 8 is
            // that table's index width. An entry {256, 10} thus sends bits 8 and 9 to entries 256
            // to 259. The entry found there carries the full code length, the first 8 bits
            // included, so one Drop takes the whole code.
            HuffmanEntry e = table[bits & 0xFF];
            if (e.bits > 8)
                e = table[e.value + ((bits >> 8) & ((1u << (e.bits - 8)) - 1))];
            return e;
        }

        // Each byte with its bits in the opposite order.
        constexpr auto kReversedBytes = []
        {
            struct Table
            {
                uint8_t at[256];
                constexpr uint8_t operator[](uint32_t i) const { return at[i]; }
            } table{};
            for (uint32_t i = 0; i < 256; ++i)
            {
                uint32_t reversed = 0;
                for (uint32_t bit = 0; bit < 8; ++bit)
                    reversed |= ((i >> bit) & 1) << (7 - bit);
                table.at[i] = static_cast<uint8_t>(reversed);
            }
            return table;
        }();

        // Prefix codes are defined from their first bit down but arrive lowest bit first, so table
        // indexes need them reversed. The code is aligned to the top of a byte and the byte
        // reversed: 110 of length 3 becomes 11000000 and then 00000011. length must be 1 to 8.
        uint32_t Reverse(uint32_t code, uint32_t length) { return kReversedBytes[code << (8 - length)]; }

        // NBLTYPES and NTREES: 1 to 256 in 1 to 11 bits.
        bool ReadVarLenUint8(BitReader& r, uint32_t& value)
        {
            if (!Ensure(r, 1))
                return false;
            if ((r.bits & 1) == 0)
            {
                Drop(r, 1);
                value = 1;
                return true;
            }
            if (!Ensure(r, 4))
                return false;
            const uint32_t n = static_cast<uint32_t>(r.bits >> 1) & 7;
            if (n == 0)
            {
                Drop(r, 4);
                value = 2;
                return true;
            }
            if (!Ensure(r, 4 + static_cast<int32_t>(n)))
                return false;
            // Until here the bits were only looked at, so each return of false above leaves the
            // reader at the start of the field. With n = 3 and extra bits 5 the value is 8 + 5 + 1
            // = 14; the largest is 128 + 127 + 1 = 256.
            Drop(r, 4);
            value = (1u << n) + TakeBits(r, n) + 1;
            return true;
        }

        // A block count: its symbol and extra bits, whole or not at all.
        bool ReadBlockCount(BitReader& r, const HuffmanEntry* table, uint32_t& count)
        {
            // A code takes up to 15 bits and the extra bits up to 24, so 39 buffered bits are
            // enough for any block count.
            if (r.count < 39)
                Refill(r);
            const HuffmanEntry e = Lookup(table, r.bits);
            const data::BlockCountRange& range = data::kBlockCounts[e.value];
            // Close to the end of the input the lookup may have used bits that have not arrived.
            // Testing the sum before anything is dropped rejects such an entry and lets the caller
            // repeat the whole read later.
            if (static_cast<int32_t>(e.bits + range.extra) > r.count)
                return false;
            Drop(r, e.bits);
            count = range.base + TakeBits(r, range.extra);
            return true;
        }

        // Each map value is a position in a list of tree numbers; the number found there replaces
        // it and moves to the front. The values 2, 0, 1 become 2, 2, 0: position 2 holds 2, which
        // moves to the front, position 0 then holds 2, and position 1 holds 0. Positions below the
        // tree count only reorder that many leading entries, so the results stay below the tree
        // count too.
        void InverseMoveToFront(uint8_t* map, uint32_t size)
        {
            uint8_t order[256];
            for (uint32_t i = 0; i < 256; ++i)
                order[i] = static_cast<uint8_t>(i);
            for (uint32_t i = 0; i < size; ++i)
            {
                const uint8_t index = map[i];
                const uint8_t value = order[index];
                map[i] = value;
                std::memmove(order + 1, order, index);
                order[0] = value;
            }
        }

        // Upper-cases the character at p by the format's rule for UTF-8 and
        // returns how many bytes it spans.
        int ToUpper(uint8_t* p)
        {
            // This is arithmetic on bytes, not Unicode case mapping. Bytes 0x80 to 0xBF count as
            // one-byte characters and stay as they are; for a two-byte character bit 5 of the
            // second byte flips, so C3 A9 becomes C3 89; any lead byte from 0xE0 up is treated as
            // a three-byte character.
            if (p[0] < 0xC0)
            {
                if (p[0] >= 'a' && p[0] <= 'z')
                    p[0] ^= 32;
                return 1;
            }
            if (p[0] < 0xE0)
            {
                p[1] ^= 32;
                return 2;
            }
            p[2] ^= 5;
            return 3;
        }

        // Copies a match of n bytes to dst from distance bytes before it,
        // overlapping copies repeating their pattern. Writes up to 15 bytes
        // past the end: the ring's slack, or ring bytes further back than any
        // distance can reach (the largest distance is the window less 16).
        [[gnu::always_inline]] inline void CopyMatch(uint8_t* dst, uint32_t n, uint32_t distance)
        {
            // n must be at least 1, because both piece loops copy before they test. Passing each
            // piece through a local array reads the source completely before the destination is
            // written.
            const uint8_t* src = dst - distance;
            if (distance >= 16)
            {
                // At a distance of 16 or more a piece's source ends before its destination begins,
                // so the bytes it reads are final. A match of 20 bytes takes two pieces and writes
                // 32 bytes, 12 past its end.
                do
                {
                    uint8_t piece[16];
                    std::memcpy(piece, src, 16);
                    std::memcpy(dst, piece, 16);
                    src += 16;
                    dst += 16;
                } while (n > 16 && (n -= 16, true));
                return;
            }
            if (distance < 8)
            {
                if (distance == 1)
                {
                    std::memset(dst, *src, n);
                    return;
                }
                // Single bytes until the pattern repeats at a distance of 8 or more.
                uint32_t period = distance;
                // Distance 3 gives period 9 and 6 single bytes. After those, the pattern also
                // repeats 9 bytes back, far enough for 8-byte pieces that do not overlap their own
                // source. Setting src to dst - period then points at the same byte the match
                // started from.
                while (period < 8)
                    period += distance;
                uint32_t single = period - distance;
                if (single > n)
                    single = n;
                for (uint32_t i = 0; i < single; ++i)
                    dst[i] = src[i];
                dst += single;
                n -= single;
                if (n == 0)
                    return;
                src = dst - period;
            }
            do
            {
                uint8_t piece[8];
                std::memcpy(piece, src, 8);
                std::memcpy(dst, piece, 8);
                src += 8;
                dst += 8;
            } while (n > 8 && (n -= 8, true));
        }

        // Raises the format error for every check in the decoder. Decompress catches it on its way
        // out, marks the decoder failed and passes it on.
        [[noreturn]] void Damaged(const char* message)
        {
            throw BadFormat(TStringView<UTF8>(message));
        }

        // count is in elements, not bytes. Callers store the returned pointer, and after it the
        // new capacity, only once this has returned, so a raise leaves the fields with the old
        // pair of values.
        template <typename T>
        T* Grow(T* block, uint64_t count)
        {
            void* grown = SystemDefaultAllocator::Reallocate(block, count * sizeof(T));
            if (grown == nullptr)
                core::detail::ThrowOutOfMemory();
            return static_cast<T*>(grown);
        }
    }

    BrotliDecoder::BrotliDecoder() noexcept = default;

    BrotliDecoder::~BrotliDecoder() { Release(); }

    // The fields are copied as they are and the source is reset to default ones, so each of the
    // five heap blocks keeps exactly one owner.
    BrotliDecoder::BrotliDecoder(BrotliDecoder&& other) noexcept : m(other.m) { other.m = Fields{}; }

    BrotliDecoder& BrotliDecoder::operator=(BrotliDecoder&& other) noexcept
    {
        // Without this test a self-move would free the blocks and then copy the pointers to them.
        if (this != &other)
        {
            Release();
            m = other.m;
            other.m = Fields{};
        }
        return *this;
    }

    // Clears the pointers but not the recorded sizes and capacities. It therefore fits only where
    // the fields are replaced right after or the object ends, as in its two callers; a decoder
    // left in between would believe it still had room in blocks that are gone.
    void BrotliDecoder::Release() noexcept
    {
        SystemDefaultAllocator::Free(m.ring);
        SystemDefaultAllocator::Free(m.literalContextMap);
        SystemDefaultAllocator::Free(m.distanceContextMap);
        SystemDefaultAllocator::Free(m.tables);
        SystemDefaultAllocator::Free(m.literalTreeMap);
        m.ring = nullptr;
        m.literalContextMap = m.distanceContextMap = nullptr;
        m.tables = nullptr;
        m.literalTreeMap = nullptr;
    }

    // On entry the two lengths are the bytes available and the room for output; on return, and
    // also when decoding raises, they are the bytes consumed and written. A call after the end
    // raises StreamEnded, and a call after a failure raises BadFormat without looking at the
    // input; in both cases the lengths keep their entry values.
    void BrotliDecoder::Decompress(const uint8_t* input, uint64_t& inputLength, uint8_t* output, uint64_t& outputLength)
    {
        if (m.state == kEnded)
            throw StreamEnded();
        if (m.state == kFailed)
            throw BadFormat();
        BitReader r{m.bits, m.bitCount, input, input + inputLength};
        m.output = output;
        m.room = outputLength;
        // Everything in the ring before this position was delivered by earlier calls.
        m.flushPosition = m.ringPosition;
        Stop stop;
        try
        {
            stop = Run(r);
        }
        catch (...)
        {
            // Output up to the saved ring position is still handed over and both lengths are set
            // before the exception continues, so the caller can see how far decoding came.
            m.state = kFailed;
            Flush();
            m.bits = r.bits;
            m.bitCount = r.count;
            inputLength = static_cast<uint64_t>(r.in - input);
            outputLength = static_cast<uint64_t>(m.output - output);
            m.output = nullptr;
            throw;
        }
        Flush();
        // NeedInput is returned only with the input used up, so there is nothing to hand back in
        // that case. For the other results the caller may have data after the stream, or may pass
        // the rest of this input again.
        if (stop != Stop::NeedInput)
        {
            // Whole bytes read ahead during this call go back to the caller.
            uint64_t back = static_cast<uint64_t>(r.count >> 3);
            // Bytes buffered by an earlier call belong to that call's input and cannot be returned
            // as part of this one. With 21 bits buffered, 2 bytes go back and 5 bits stay; had
            // only 1 byte been taken in this call, 1 goes back and 13 bits stay.
            const uint64_t taken = static_cast<uint64_t>(r.in - input);
            if (back > taken)
                back = taken;
            r.in -= back;
            r.count -= static_cast<int32_t>(back * 8);
        }
        // Bits above the count may mirror bytes that were not consumed. The next call brings its
        // own input, and Refill would OR it onto them, so they are cleared. A count of 0 is
        // handled apart because shifting a 64-bit value by 64 is undefined.
        m.bits = r.count == 0 ? 0 : r.bits & (~uint64_t{0} >> (64 - r.count));
        m.bitCount = r.count;
        m.stoppedForInput = stop == Stop::NeedInput ? 1 : 0;
        inputLength = static_cast<uint64_t>(r.in - input);
        outputLength = static_cast<uint64_t>(m.output - output);
        m.output = nullptr;
    }

    // Copies the ring bytes written since the last flush. They lie in one stretch because
    // MakeRingRoom flushes before it wraps, and they fit in the output because every byte put in
    // the ring was first charged to m.room.
    void BrotliDecoder::Flush() noexcept
    {
        const uint64_t n = m.ringPosition - m.flushPosition;
        if (n != 0)
        {
            std::memcpy(m.output, m.ring + m.flushPosition, n);
            m.output += n;
        }
        m.flushPosition = m.ringPosition;
    }

    // Called when the write position has reached the ring's end: grows the
    // ring while it is below the window size, else hands the ring's pending
    // bytes to the output and wraps.
    bool BrotliDecoder::MakeRingRoom()
    {
        if (m.ringPosition < m.ringSize)
            return false;
        const uint64_t window = uint64_t{1} << m.windowBits;
        // A ring smaller than the window has not wrapped yet, so its bytes lie in stream order
        // from offset 0 and stay valid at the same offsets in the larger block.
        if (m.ringSize < window)
        {
            m.ring = Grow(m.ring, m.ringSize * 2 + kRingSlack);
            m.ringSize *= 2;
            return true;
        }
        // The flush has to come before the reset: it delivers the bytes that are about to be
        // overwritten, and Flush relies on the flush position not being ahead of the write
        // position.
        Flush();
        m.ringPosition = 0;
        m.flushPosition = 0;
        return true;
    }

    // While the ring still grows, doubles it at once as often as the coming
    // meta-block needs, instead of once each time its end is reached.
    void BrotliDecoder::GrowRingFor(uint64_t total)
    {
        const uint64_t window = uint64_t{1} << m.windowBits;
        uint64_t size = m.ringSize;
        // Both sizes are powers of two, so doubling stops at the window at the latest. With a ring
        // of 4096, a window of 65536 and a total of 10000 the ring goes straight to 16384.
        while (size < window && size < total)
            size *= 2;
        if (size == m.ringSize)
            return;
        m.ring = Grow(m.ring, size + kRingSlack);
        m.ringSize = size;
    }

    // The byte written back positions ago, for choosing a literal's context. Before that many
    // bytes exist the answer is 0. When the write position is too close to the start the byte is
    // at the ring's end: position 1, back 2 and a ring of 65536 read offset 65535.
    uint8_t BrotliDecoder::PreviousByte(uint32_t back) const noexcept
    {
        if (m.produced < back)
            return 0;
        const uint64_t at = m.ringPosition >= back ? m.ringPosition - back : m.ringPosition + m.ringSize - back;
        return m.ring[at];
    }

    // After the last meta-block the machine goes to state 2, not straight to the end, because that
    // state checks the fill bits and reports the end. With no bytes left to skip it does nothing
    // else there.
    void BrotliDecoder::EndMetaBlock() noexcept
    {
        m.metaBlockLeft = 0;
        m.state = m.isLast ? 2 : 1;
    }

    // Works like a subroutine call inside the state machine: states 17 to 19 read one prefix code,
    // and FinishPrefixCode then records where its table starts and jumps to returnState. There is
    // only one set of reader fields, so one code has to be finished before the next is started.
    void BrotliDecoder::StartPrefixCode(uint32_t alphabetSize, uint32_t slot, uint8_t returnState)
    {
        m.alphabetSize = alphabetSize;
        m.readerSlot = slot;
        m.readerReturnState = returnState;
        m.state = 17;
    }

    void BrotliDecoder::FinishPrefixCode(uint32_t start)
    {
        m.tableStarts[m.readerSlot] = start;
        m.state = m.readerReturnState;
    }

    // Growing may move the store, so a pointer into m.tables must be taken after this call and not
    // kept across it. At least doubling keeps the number of moves small; a request beyond that is
    // met exactly, so 9000 entries asked of a store of 4096 give 9000.
    void BrotliDecoder::ReserveTables(uint64_t entries)
    {
        if (entries <= m.tablesCapacity)
            return;
        uint64_t capacity = m.tablesCapacity < 4096 ? 4096 : m.tablesCapacity * 2;
        if (capacity < entries)
            capacity = entries;
        m.tables = Grow(m.tables, capacity);
        m.tablesCapacity = capacity;
    }

    // A code of one symbol takes no bits: all 256 first-level entries hold the symbol with length
    // 0. Lookup and Drop then work on it as on any other table.
    uint32_t BrotliDecoder::BuildSingleSymbolTable(uint32_t symbol)
    {
        const uint64_t start = m.tablesUsed;
        ReserveTables(start + 256);
        for (uint32_t i = 0; i < 256; ++i)
            m.tables[start + i] = HuffmanEntry{static_cast<uint16_t>(symbol), 0};
        m.tablesUsed = start + 256;
        return static_cast<uint32_t>(start);
    }

    // Builds the two-level table of a complete prefix code from its code
    // lengths (canonical codes, read least significant bit first) at the end
    // of the table store.
    uint32_t BrotliDecoder::BuildTable(const uint8_t* lengths, uint32_t alphabetSize)
    {
        // Counted in four sets: runs of equal lengths would otherwise wait on one counter.
        uint32_t counts[4][16] = {};
        uint32_t i = 0;
        for (; i + 4 <= alphabetSize; i += 4)
        {
            ++counts[0][lengths[i]];
            ++counts[1][lengths[i + 1]];
            ++counts[2][lengths[i + 2]];
            ++counts[3][lengths[i + 3]];
        }
        for (; i < alphabetSize; ++i)
            ++counts[0][lengths[i]];
        uint32_t count[16];
        for (uint32_t length = 0; length < 16; ++length)
            count[length] = counts[0][length] + counts[1][length] + counts[2][length] + counts[3][length];
        // next[L] is the index in canonical order of the first symbol of length L. Lengths 2, 1,
        // 0, 2 give next[1] = 0 and next[2] = 1, and the symbols come out as 1, 0, 3. The loop
        // that places the symbols advances each next[L], so that afterwards it is the end of
        // length L; all the walks below depend on that.
        uint32_t next[16];
        next[1] = 0;
        for (uint32_t length = 1; length < 15; ++length)
            next[length + 1] = next[length] + count[length];
        // The number of symbols in use. It has to be taken now, before next[15] advances. Unused
        // symbols are counted in count[0], which no sum includes.
        const uint32_t total = next[15] + count[15];
        // Symbols in canonical order, passing over unused stretches 8 at a time.
        uint16_t symbols[704];
        for (i = 0; i < alphabetSize;)
        {
            if (i + 8 <= alphabetSize)
            {
                uint64_t eight;
                // A whole group of zeros is skipped with one comparison; any other group is gone
                // through byte by byte below.
                std::memcpy(&eight, lengths + i, 8);
                if (eight == 0)
                {
                    i += 8;
                    continue;
                }
            }
            const uint32_t stop = i + 8 < alphabetSize ? i + 8 : alphabetSize;
            for (; i < stop; ++i)
                if (lengths[i] != 0)
                    symbols[next[lengths[i]]++] = static_cast<uint16_t>(i);
        }
        // Codes longer than 8 bits share second-level tables by their first
        // 8 bits; each table is as wide as the longest code it holds. Their
        // sizes first, walking the long codes in canonical order.
        uint32_t firstLong = next[8], longCode = 0;
        // Computes the first canonical code of length 9. With one code of each length from 1 to 8
        // the value runs 2, 6, 14 and so on up to 510, which is 111111110.
        for (uint32_t length = 1; length <= 8; ++length)
            longCode = (longCode + count[length]) << 1;
        uint64_t size = 256;
        {
            // Canonical order puts codes with the same first 8 bits next to each other, shorter
            // ones first. The last length seen before the prefix changes is therefore the group's
            // longest, and it sets the size of the group's table. Two 9-bit codes with prefix 255
            // add 2 entries, 258 in all.
            uint32_t length = 9, code = longCode, previousPrefix = ~0u, previousLength = 0;
            for (uint32_t j = firstLong; j < total; ++j, ++code)
            {
                // Moving on to the next length appends a zero bit to the running code. The loop
                // ends because j is below total, which is where next[15] stands now.
                while (j >= next[length])
                    ++length, code <<= 1;
                const uint32_t prefix = code >> (length - 8);
                if (prefix != previousPrefix)
                {
                    if (previousLength != 0)
                        size += uint64_t{1} << (previousLength - 8);
                    previousPrefix = prefix;
                }
                previousLength = length;
            }
            // The last group has no following prefix that would close it, so its table is added
            // here.
            if (previousLength != 0)
                size += uint64_t{1} << (previousLength - 8);
        }
        const uint64_t start = m.tablesUsed;
        ReserveTables(start + size);
        // Taken only after the store has been grown. The entries are not cleared first: the code
        // has to be complete, so that the loops below write every one of them. ReadCodeLengths
        // checks this, and the simple codes have complete sets of lengths.
        HuffmanEntry* const root = m.tables + start;
        // Codes of up to 8 bits fill every root entry that begins with them.
        uint32_t code = 0, k = 0;
        // A code of length L fills the 256 >> L entries whose low L bits are the reversed code.
        // The code 10 has the reversed value 1 and fills 1, 5, 9 and so on up to 253.
        for (uint32_t length = 1; length <= 8; ++length, code <<= 1)
            for (uint32_t end = k + count[length]; k < end; ++k, ++code)
            {
                const HuffmanEntry entry{symbols[k], static_cast<uint16_t>(length)};
                for (uint32_t i = kReversedBytes[code << (8 - length)]; i < 256; i += 1u << length)
                    root[i] = entry;
            }
        // Second-level tables follow the 256 root entries, with offsets counted from the root. The
        // loop above also shifted the code after length 8, so it already stands at the first 9-bit
        // value.
        uint32_t offset = 256;
        uint32_t length = 9;
        while (k < total)
        {
            while (count[length] == 0 || k >= next[length])
                ++length, code <<= 1;
            const uint32_t prefix = code >> (length - 8);
            // The last code with this prefix: walk the canonical order ahead.
            uint32_t lastLength = length, scanCode = code, scanLength = length;
            // Looks ahead without moving k or code, because the link entry needs the width of the
            // table before that table is filled.
            for (uint32_t j = k; j < total; ++j)
            {
                while (j >= next[scanLength])
                    ++scanLength, scanCode <<= 1;
                if ((scanCode >> (scanLength - 8)) != prefix)
                    break;
                lastLength = scanLength;
                ++scanCode;
            }
            const uint32_t width = lastLength - 8;
            // The link that Lookup follows: the value is the offset of the second table and the
            // length, always above 8 here, tells it apart from a symbol.
            root[kReversedBytes[prefix]] = HuffmanEntry{static_cast<uint16_t>(offset), static_cast<uint16_t>(8 + width)};
            HuffmanEntry* const sub = root + offset;
            while (k < total)
            {
                while (k >= next[length])
                    ++length, code <<= 1;
                if ((code >> (length - 8)) != prefix)
                    break;
                // Only the bits after the first 8 index the second table, and a code shorter than
                // the widest one is repeated. In a table of width 2, a 9-bit code ending in 1
                // fills entries 1 and 3. The entry keeps the full length, so dropping it takes the
                // prefix as well.
                const uint32_t rest = length - 8;
                const uint32_t low = code & ((1u << rest) - 1);
                const uint32_t reversed = kReversedBytes[low << (8 - rest)];
                const HuffmanEntry entry{symbols[k], static_cast<uint16_t>(length)};
                for (uint32_t i = reversed; i < (1u << width); i += 1u << rest)
                    sub[i] = entry;
                ++k;
                ++code;
            }
            offset += 1u << width;
        }
        // The tables just filled are the same groups whose sizes were added up before, so start +
        // size is the first free entry for the next code.
        m.tablesUsed = start + size;
        return static_cast<uint32_t>(start);
    }

    // Dispatches on m.state until a step wants to stop. State 0 is the stream header, 1 a
    // meta-block header, 2 skipped metadata and the stream's end, 3 uncompressed data, 4 to 6
    // block types and counts, 7 the distance parameters, 8 the context modes, 9 to 13 the context
    // maps, 14 to 16 the lists of prefix codes, 17 to 19 one prefix code, and 20 to 25 the
    // commands. A step short of input leaves m.state alone and is entered again.
    BrotliDecoder::Stop BrotliDecoder::Run(BitReader& r)
    {
        for (;;)
        {
            switch (m.state)
            {
            case 0:
            {
                // WBITS: 0 -> 16; 1 + 3 bits n -> 17 + n; 1000 + 3 bits m -> 8 + m (m = 1 reserved), 1000000 -> 17.
                if (!Ensure(r, 1))
                    return Stop::NeedInput;
                uint32_t windowBits, used;
                if ((r.bits & 1) == 0)
                    windowBits = 16, used = 1;
                else
                {
                    if (!Ensure(r, 4))
                        return Stop::NeedInput;
                    const uint32_t n = static_cast<uint32_t>(r.bits >> 1) & 7;
                    if (n != 0)
                        windowBits = 17 + n, used = 4;
                    else
                    {
                        if (!Ensure(r, 7))
                            return Stop::NeedInput;
                        const uint32_t small = static_cast<uint32_t>(r.bits >> 4) & 7;
                        if (small == 1)
                            Damaged("invalid window size");
                        windowBits = small == 0 ? 17 : 8 + small;
                        used = 7;
                    }
                }
                // The ring starts at no more than 4096 bytes and grows with the output, so a short
                // stream with a large window does not pay for the whole window. A window of 10
                // bits starts at its full 1024 bytes.
                const uint64_t ringSize = uint64_t{1} << (windowBits < 12 ? windowBits : 12);
                m.ring = Grow(m.ring, ringSize + kRingSlack);
                m.ringSize = ringSize;
                m.windowBits = windowBits;
                Drop(r, used);
                m.state = 1;
                break;
            }
            case 1:
            {
                if (!Ensure(r, 1))
                    return Stop::NeedInput;
                const uint8_t isLast = static_cast<uint8_t>(r.bits & 1);
                uint32_t used = 1;
                if (isLast)
                {
                    if (!Ensure(r, 2))
                        return Stop::NeedInput;
                    // A last meta-block that is also empty has no length field; only the closing
                    // fill bits follow, and state 2 checks them.
                    if (r.bits & 2)
                    {
                        Drop(r, 2);
                        m.isLast = 1;
                        m.metaBlockLeft = 0;
                        m.state = 2;
                        break;
                    }
                    used = 2;
                }
                if (!Ensure(r, static_cast<int32_t>(used + 2)))
                    return Stop::NeedInput;
                const uint32_t nibbleCode = static_cast<uint32_t>(r.bits >> used) & 3;
                used += 2;
                if (nibbleCode == 3)
                {
                    // Metadata: reserved bit, MSKIPBYTES, MSKIPLEN - 1, fill bits.
                    if (!Ensure(r, static_cast<int32_t>(used + 1)))
                        return Stop::NeedInput;
                    if ((r.bits >> used) & 1)
                        Damaged("reserved bit set");
                    if (!Ensure(r, static_cast<int32_t>(used + 3)))
                        return Stop::NeedInput;
                    const uint32_t skipBytes = static_cast<uint32_t>(r.bits >> (used + 1)) & 3;
                    used += 3;
                    if (!Ensure(r, static_cast<int32_t>(used + 8 * skipBytes)))
                        return Stop::NeedInput;
                    // With no length bytes the mask is 0 and so is the value, and nothing is
                    // skipped. Otherwise the field holds the length less 1. A length of several
                    // bytes must need its last one, so a zero there is refused.
                    const uint32_t value = static_cast<uint32_t>(r.bits >> used) & ((1u << (8 * skipBytes)) - 1);
                    if (skipBytes > 1 && (value >> (8 * (skipBytes - 1))) == 0)
                        Damaged("metadata length has a zero last byte");
                    Drop(r, used + 8 * skipBytes);
                    // Input enters the buffer in whole bytes, so the count modulo 8 is the number
                    // of bits left in the byte being read. With 21 bits buffered, 5 fill bits have
                    // to be zero before the next byte boundary.
                    const uint32_t fill = static_cast<uint32_t>(r.count) & 7;
                    if (r.bits & ((1u << fill) - 1))
                        Damaged("nonzero fill bits before metadata");
                    Drop(r, fill);
                    m.isLast = isLast;
                    m.metaBlockLeft = skipBytes == 0 ? 0 : value + 1;
                    m.state = 2;
                    break;
                }
                // The length less 1 is stored in 4 to 6 nibbles: code 1 means 5 nibbles, and the
                // value 0x12345 then stands for 74566 bytes. The extra bit counted in need says
                // whether the data is uncompressed; a last meta-block does not have it.
                const uint32_t nibbles = 4 + nibbleCode;
                uint32_t need = used + 4 * nibbles + (isLast ? 0 : 1);
                if (!Ensure(r, static_cast<int32_t>(need)))
                    return Stop::NeedInput;
                const uint32_t value = static_cast<uint32_t>(r.bits >> used) & ((1u << (4 * nibbles)) - 1);
                if (nibbles > 4 && (value >> (4 * (nibbles - 1))) == 0)
                    Damaged("meta-block length has a zero last nibble");
                const bool uncompressed = !isLast && ((r.bits >> (used + 4 * nibbles)) & 1) != 0;
                Drop(r, need);
                m.isLast = isLast;
                m.metaBlockLeft = value + 1;
                GrowRingFor(m.produced + value + 1);
                if (uncompressed)
                {
                    const uint32_t fill = static_cast<uint32_t>(r.count) & 7;
                    if (r.bits & ((1u << fill) - 1))
                        Damaged("nonzero fill bits before uncompressed data");
                    Drop(r, fill);
                    m.state = 3;
                    break;
                }
                // The tables of the previous meta-block are no longer needed, so the store is
                // filled again from the start without being freed.
                m.tablesUsed = 0;
                m.loopIndex = 0;
                m.state = 4;
                break;
            }
            // Entered for metadata and also after the last meta-block of any kind; in the second
            // case nothing is left to skip and only the closing checks remain.
            case 2:
            {
                // Metadata bytes: whole bytes left in the bit buffer first, then the input.
                while (m.metaBlockLeft > 0 && r.count >= 8)
                {
                    Drop(r, 8);
                    --m.metaBlockLeft;
                }
                if (m.metaBlockLeft > 0)
                {
                    // The count is 0 at this point, but bits above it may mirror the bytes skipped
                    // next. They must go, or the following Refill would OR different input onto
                    // them.
                    r.bits = 0;
                    uint64_t n = static_cast<uint64_t>(r.end - r.in);
                    if (n > m.metaBlockLeft)
                        n = m.metaBlockLeft;
                    r.in += n;
                    m.metaBlockLeft -= static_cast<uint32_t>(n);
                    if (m.metaBlockLeft > 0)
                        return Stop::NeedInput;
                }
                if (!m.isLast)
                {
                    m.state = 1;
                    break;
                }
                const uint32_t fill = static_cast<uint32_t>(r.count) & 7;
                if (r.bits & ((1u << fill) - 1))
                    Damaged("nonzero bits after the end of the stream");
                Drop(r, fill);
                m.state = kEnded;
                return Stop::Ended;
            }
            case 3:
            {
                while (m.metaBlockLeft > 0)
                {
                    // The room is tested before the ring, so the ring is grown or wrapped only
                    // when a byte will really be written.
                    if (m.room == 0)
                        return Stop::NeedOutput;
                    MakeRingRoom();
                    // Whole bytes in the bit buffer come before r.in in the stream, so they have
                    // to go out first, one at a time, before the rest can be copied in bulk.
                    if (r.count >= 8)
                    {
                        m.ring[m.ringPosition++] = static_cast<uint8_t>(r.bits);
                        Drop(r, 8);
                        --m.metaBlockLeft;
                        --m.room;
                        ++m.produced;
                        continue;
                    }
                    // The reader is at a byte boundary with a count of 0. Clearing the buffer
                    // drops look-ahead copies of the bytes that are now taken directly from the
                    // input.
                    r.bits = 0;
                    uint64_t n = static_cast<uint64_t>(r.end - r.in);
                    if (n == 0)
                        return Stop::NeedInput;
                    if (n > m.metaBlockLeft)
                        n = m.metaBlockLeft;
                    if (n > m.room)
                        n = m.room;
                    if (n > m.ringSize - m.ringPosition)
                        n = m.ringSize - m.ringPosition;
                    std::memcpy(m.ring + m.ringPosition, r.in, n);
                    r.in += n;
                    m.ringPosition += n;
                    m.metaBlockLeft -= static_cast<uint32_t>(n);
                    m.room -= n;
                    m.produced += n;
                }
                EndMetaBlock();
                break;
            }
            case 4:
            {
                // States 4 to 6 run once for each category: 0 for literals, 1 for commands, 2 for
                // distances. The current type starts at 0 and the previous one at 1, which is what
                // a first switch with symbol 0 will select.
                uint32_t types;
                if (!ReadVarLenUint8(r, types))
                    return Stop::NeedInput;
                const uint32_t category = m.loopIndex;
                m.blockTypes[category] = types;
                m.blockType[category] = 0;
                m.previousBlockType[category] = 1;
                if (types >= 2)
                {
                    // Two symbols more than there are types: 0 stands for the previous type, 1 for
                    // the next one, and the others name a type directly, 2 higher than its number.
                    StartPrefixCode(types + 2, kBlockTypeSlots + category, 5);
                    break;
                }
                // A category with one type has no switches. A meta-block holds at most 2^24 bytes,
                // so this count covers all of its literals, commands or distances.
                m.blockCount[category] = 1u << 24;
                if (++m.loopIndex == 3)
                    m.state = 7;
                break;
            }
            case 5:
                StartPrefixCode(26, kBlockCountSlots + m.loopIndex, 6);
                break;
            case 6:
            {
                uint32_t count;
                if (!ReadBlockCount(r, m.tables + m.tableStarts[kBlockCountSlots + m.loopIndex], count))
                    return Stop::NeedInput;
                m.blockCount[m.loopIndex] = count;
                m.state = ++m.loopIndex == 3 ? 7 : 4;
                break;
            }
            case 7:
            {
                if (!Ensure(r, 6))
                    return Stop::NeedInput;
                // The number of direct codes is scaled by the postfix bits. With 1 postfix bit and
                // a field of 3 there are 6 direct codes, and the distance alphabet has 16 + 6 + 96
                // = 118 symbols.
                m.postfixBits = static_cast<uint32_t>(r.bits) & 3;
                m.directCodes = (static_cast<uint32_t>(r.bits >> 2) & 15) << m.postfixBits;
                Drop(r, 6);
                m.distanceAlphabet = 16 + m.directCodes + (48u << m.postfixBits);
                m.loopIndex = 0;
                m.state = 8;
                break;
            }
            case 8:
            {
                // loopIndex stays in m, so after a stop for input the loop goes on with the next
                // block type and does not read the earlier modes again.
                while (m.loopIndex < m.blockTypes[0])
                {
                    if (!Ensure(r, 2))
                        return Stop::NeedInput;
                    m.contextModes[m.loopIndex++] = static_cast<uint8_t>(TakeBits(r, 2));
                }
                m.state = 9;
                break;
            }
            case 9:
            case 10:
            {
                // State 9 reads the literal map, with 64 contexts for each block type, and state
                // 10 the distance map, with 4 for each. Their handling is the same but for the
                // target fields and the state that follows.
                uint32_t trees;
                if (!ReadVarLenUint8(r, trees))
                    return Stop::NeedInput;
                const bool distance = m.state == 10;
                const uint32_t size = distance ? 4 * m.blockTypes[2] : 64 * m.blockTypes[0];
                uint8_t*& map = distance ? m.distanceContextMap : m.literalContextMap;
                uint32_t& capacity = distance ? m.distanceContextMapCapacity : m.literalContextMapCapacity;
                if (capacity < size)
                {
                    map = Grow(map, size);
                    capacity = size;
                }
                (distance ? m.distanceTrees : m.literalTrees) = trees;
                m.readingDistanceMap = distance ? 1 : 0;
                m.contextMapSize = size;
                m.contextMapTrees = static_cast<int32_t>(trees);
                if (trees >= 2)
                {
                    m.state = 11;
                    break;
                }
                // With a single tree no map is stored in the stream: every context uses tree 0.
                std::memset(map, 0, size);
                m.loopIndex = 0;
                m.state = distance ? 14 : 10;
                break;
            }
            case 11:
            {
                if (!Ensure(r, 1))
                    return Stop::NeedInput;
                // rleMax is 0 to 16 and widens the alphabet of the map's code. Symbol 0 is one
                // zero, 1 to rleMax are runs of zeros, and the rest are tree numbers raised by
                // rleMax.
                uint32_t rleMax = 0;
                if (r.bits & 1)
                {
                    if (!Ensure(r, 5))
                        return Stop::NeedInput;
                    rleMax = (static_cast<uint32_t>(r.bits >> 1) & 15) + 1;
                    Drop(r, 5);
                }
                else
                    Drop(r, 1);
                m.rleMax = rleMax;
                m.loopIndex = 0;
                StartPrefixCode(static_cast<uint32_t>(m.contextMapTrees) + rleMax, kContextMapSlot, 12);
                break;
            }
            case 12:
            {
                const Stop stop = ReadContextMap(r);
                if (stop != Stop::Continue)
                    return stop;
                break;
            }
            case 13:
            {
                if (!Ensure(r, 1))
                    return Stop::NeedInput;
                const bool distance = m.readingDistanceMap != 0;
                if (TakeBits(r, 1))
                    InverseMoveToFront(distance ? m.distanceContextMap : m.literalContextMap, m.contextMapSize);
                m.loopIndex = 0;
                m.state = distance ? 14 : 10;
                break;
            }
            case 14:
            {
                // Each pass starts the code of one tree and comes back to this state when it is
                // finished. The index is raised before the reader runs, so the return finds the
                // next tree, or goes on below once all are built.
                if (m.loopIndex < m.literalTrees)
                {
                    StartPrefixCode(256, kLiteralSlots + m.loopIndex, 14);
                    ++m.loopIndex;
                    break;
                }
                const uint32_t size = 64 * m.blockTypes[0];
                if (m.literalTreeMapCapacity < size)
                {
                    m.literalTreeMap = Grow(m.literalTreeMap, size);
                    m.literalTreeMapCapacity = size;
                }
                // Joins two lookups into one, so that block type and context lead directly to a
                // table's start. This has to wait until every literal code is built. The results
                // are offsets, because the command and distance codes still to come may move the
                // store.
                for (uint32_t i = 0; i < size; ++i)
                    m.literalTreeMap[i] = m.tableStarts[kLiteralSlots + m.literalContextMap[i]];
                for (uint32_t type = 0; type < m.blockTypes[0]; ++type)
                {
                    // Notes for each block type whether all 64 contexts lead to the same tree. Its
                    // literals can then be decoded without working out a context from the two
                    // bytes before them.
                    const uint8_t* map = m.literalContextMap + 64 * type;
                    uint8_t single = 1;
                    for (uint32_t i = 1; i < 64; ++i)
                        if (map[i] != map[0])
                            single = 0;
                    m.literalSingleTree[type] = single;
                }
                m.loopIndex = 0;
                m.state = 15;
                break;
            }
            // One command code for each command block type, and in state 16 one distance code for
            // each distance tree. Both return to their own state until the index runs out; then
            // the commands begin at state 20.
            case 15:
                if (m.loopIndex < m.blockTypes[1])
                {
                    StartPrefixCode(704, kCommandSlots + m.loopIndex, 15);
                    ++m.loopIndex;
                    break;
                }
                m.loopIndex = 0;
                m.state = 16;
                break;
            case 16:
                if (m.loopIndex < m.distanceTrees)
                {
                    StartPrefixCode(m.distanceAlphabet, kDistanceSlots + m.loopIndex, 16);
                    ++m.loopIndex;
                    break;
                }
                m.state = 20;
                break;
            case 17:
            {
                const Stop stop = ReadPrefixCodeHeader(r);
                if (stop != Stop::Continue)
                    return stop;
                break;
            }
            case 18:
            {
                const Stop stop = ReadCodeLengthCodeLengths(r);
                if (stop != Stop::Continue)
                    return stop;
                break;
            }
            case 19:
            {
                const Stop stop = ReadCodeLengths(r);
                if (stop != Stop::Continue)
                    return stop;
                break;
            }
            case 20:
            case 21:
            case 22:
            case 23:
            case 24:
            case 25:
            {
                const Stop stop = RunCommands(r);
                if (stop != Stop::Continue)
                    return stop;
                break;
            }
            // Decompress refuses a call in this state before it gets here, so this case only
            // answers if the loop itself comes round to an ended stream.
            case kEnded:
                return Stop::Ended;
            default:
                Damaged("decoder state is corrupt");
            }
        }
    }

    BrotliDecoder::Stop BrotliDecoder::ReadContextMap(BitReader& r)
    {
        uint8_t* map = m.readingDistanceMap ? m.distanceContextMap : m.literalContextMap;
        const HuffmanEntry* table = m.tables + m.tableStarts[kContextMapSlot];
        const uint32_t size = m.contextMapSize, rleMax = m.rleMax;
        while (m.loopIndex < size)
        {
            // A code of up to 15 bits and up to 16 bits of run length make 31, so one refill
            // covers any symbol.
            if (r.count < 31)
                Refill(r);
            const HuffmanEntry e = Lookup(table, r.bits);
            const uint32_t symbol = e.value;
            const uint32_t extra = symbol >= 1 && symbol <= rleMax ? symbol : 0;
            if (static_cast<int32_t>(e.bits + extra) > r.count)
                return Stop::NeedInput;
            Drop(r, e.bits);
            if (symbol == 0)
                map[m.loopIndex++] = 0;
            else if (symbol <= rleMax)
            {
                // A symbol s stands for 2^s zeros plus the value of s extra bits: symbol 3 with
                // extra bits 5 writes 13 zeros. The length is compared with what is left of the
                // map before anything is written.
                const uint32_t run = (1u << symbol) + TakeBits(r, extra);
                if (run > size - m.loopIndex)
                    Damaged("context map run past the end of the map");
                std::memset(map + m.loopIndex, 0, run);
                m.loopIndex += run;
            }
            else
                map[m.loopIndex++] = static_cast<uint8_t>(symbol - rleMax);
        }
        m.state = 13;
        return Stop::Continue;
    }

    // Two bits tell the forms apart. The value 1 is a simple code that lists its one to four
    // symbols; 0, 2 or 3 is a full code and gives the number of leading code-length lengths that
    // are left out and stay 0. States 18 and 19 read the full form.
    BrotliDecoder::Stop BrotliDecoder::ReadPrefixCodeHeader(BitReader& r)
    {
        if (!Ensure(r, 2))
            return Stop::NeedInput;
        const uint32_t skip = static_cast<uint32_t>(r.bits) & 3;
        if (skip != 1)
        {
            Drop(r, 2);
            m.lengthsRead = skip;
            // The code space in units of 1/32: a code of length L uses 32 >> L of it, and a
            // complete code uses it up exactly.
            m.space = 32;
            m.nonZeroLengths = 0;
            std::memset(m.codeLengthLengths, 0, sizeof m.codeLengthLengths);
            m.state = 18;
            return Stop::Continue;
        }
        // A simple code: NSYM - 1, the symbols, and for four symbols the tree-select bit.
        if (!Ensure(r, 4))
            return Stop::NeedInput;
        const uint32_t symbolCount = (static_cast<uint32_t>(r.bits >> 2) & 3) + 1;
        uint32_t alphabetBits = 0;
        // The fewest bits that can number the alphabet: 8 for 256 symbols, 10 for 704. Since 704
        // is not a power of two, 10 bits can also give values outside it, which is why each symbol
        // is compared with the alphabet size below.
        while ((1u << alphabetBits) < m.alphabetSize)
            ++alphabetBits;
        const uint32_t need = 4 + symbolCount * alphabetBits + (symbolCount == 4 ? 1 : 0);
        if (!Ensure(r, static_cast<int32_t>(need)))
            return Stop::NeedInput;
        uint32_t symbols[4];
        for (uint32_t i = 0; i < symbolCount; ++i)
        {
            symbols[i] = static_cast<uint32_t>(r.bits >> (4 + i * alphabetBits)) & ((1u << alphabetBits) - 1);
            if (symbols[i] >= m.alphabetSize)
                Damaged("simple prefix code symbol outside the alphabet");
        }
        // A repeated symbol would keep only the last length given to it, the code would be
        // incomplete, and BuildTable would leave entries unwritten.
        for (uint32_t i = 0; i < symbolCount; ++i)
            for (uint32_t j = i + 1; j < symbolCount; ++j)
                if (symbols[i] == symbols[j])
                    Damaged("simple prefix code has a symbol twice");
        const bool treeSelect = symbolCount == 4 && ((r.bits >> (need - 1)) & 1) != 0;
        Drop(r, need);
        if (symbolCount == 1)
        {
            FinishPrefixCode(BuildSingleSymbolTable(symbols[0]));
            return Stop::Continue;
        }
        // Lengths by the order in which the symbols were read. Row 0 stays empty because a single
        // symbol has been dealt with above. Four symbols with the tree-select bit set get 1, 2, 3,
        // 3. Symbols of equal length need no sorting here, since BuildTable goes through the
        // alphabet in ascending order.
        static constexpr uint8_t kSimpleLengths[4][4] = {{}, {1, 1}, {1, 2, 2}, {2, 2, 2, 2}};
        std::memset(m.codeLengths, 0, m.alphabetSize);
        for (uint32_t i = 0; i < symbolCount; ++i)
            m.codeLengths[symbols[i]] = treeSelect ? static_cast<uint8_t>(i < 2 ? i + 1 : 3) : kSimpleLengths[symbolCount - 1][i];
        FinishPrefixCode(BuildTable(m.codeLengths, m.alphabetSize));
        return Stop::Continue;
    }

    BrotliDecoder::Stop BrotliDecoder::ReadCodeLengthCodeLengths(BitReader& r)
    {
        while (m.lengthsRead < 18)
        {
            if (r.count < 4)
                Refill(r);
            // These lengths have a fixed code of at most 4 bits, so 4 bits index it directly. Near
            // the end of the input some of them may be missing, and the length test that follows
            // catches that.
            const uint32_t index = static_cast<uint32_t>(r.bits) & 15;
            const uint32_t length = data::kCodeLengthCodeLength[index];
            if (static_cast<int32_t>(length) > r.count)
                return Stop::NeedInput;
            Drop(r, length);
            const uint8_t value = data::kCodeLengthCodeSymbol[index];
            m.codeLengthLengths[data::kCodeLengthOrder[m.lengthsRead++]] = value;
            if (value != 0)
            {
                // Reading stops as soon as the space is used up: after lengths 1, 2, 2 the sum 16
                // + 8 + 8 reaches 32, and all remaining lengths stay 0.
                m.space -= 32 >> value;
                ++m.nonZeroLengths;
                if (m.space <= 0)
                    break;
            }
        }
        // One length alone is accepted although it leaves space unused. No length at all leaves 32
        // and is refused, as is a set of lengths that overruns the space and makes it negative.
        if (m.nonZeroLengths != 1 && m.space != 0)
            Damaged("code length code is not a complete prefix code");
        // The 5-bit table of the code-length code.
        if (m.nonZeroLengths == 1)
        {
            // The only symbol takes no bits, so every entry of the table holds it with length 0.
            for (uint32_t symbol = 0; symbol < 18; ++symbol)
                if (m.codeLengthLengths[symbol] != 0)
                    for (HuffmanEntry& e : m.codeLengthTable)
                        e = HuffmanEntry{static_cast<uint16_t>(symbol), 0};
        }
        else
        {
            uint32_t code = 0;
            // Canonical codes in order of length and then symbol, each repeated through the 32
            // entries by its own stride. Five bits are the longest code here, so one level is
            // enough.
            for (uint32_t length = 1; length <= 5; ++length)
            {
                for (uint32_t symbol = 0; symbol < 18; ++symbol)
                {
                    if (m.codeLengthLengths[symbol] != length)
                        continue;
                    const HuffmanEntry entry{static_cast<uint16_t>(symbol), static_cast<uint16_t>(length)};
                    for (uint32_t i = Reverse(code, length); i < 32; i += 1u << length)
                        m.codeLengthTable[i] = entry;
                    ++code;
                }
                code <<= 1;
            }
        }
        // lengthsRead now counts symbols of the real alphabet and space is measured in units of
        // 1/32768, for lengths up to 15. Until a nonzero length has been read, a repeat of the
        // previous length means 8.
        m.lengthsRead = 0;
        m.space = 32768;
        m.previousLength = 8;
        m.repeat = 0;
        m.repeatLength = 0;
        // Reading may stop before the end of the alphabet; the symbols that are not reached must
        // then have length 0.
        std::memset(m.codeLengths, 0, m.alphabetSize);
        m.state = 19;
        return Stop::Continue;
    }

    BrotliDecoder::Stop BrotliDecoder::ReadCodeLengths(BitReader& r)
    {
        const uint32_t alphabetSize = m.alphabetSize;
        // The loop ends at the alphabet's end or once the code space is gone. Its position and all
        // repeat data are in m, so a stop for input resumes at the next symbol.
        while (m.lengthsRead < alphabetSize && m.space > 0)
        {
            if (r.count < 8)
                Refill(r);
            const HuffmanEntry e = m.codeLengthTable[r.bits & 31];
            const uint32_t symbol = e.value;
            // Symbol 16 repeats the last nonzero length and has 2 extra bits; 17 repeats length 0
            // and has 3. With at most 5 bits for the code, 8 buffered bits cover either one.
            const uint32_t extra = symbol == 16 ? 2 : symbol == 17 ? 3 : 0;
            if (static_cast<int32_t>(e.bits + extra) > r.count)
                return Stop::NeedInput;
            Drop(r, e.bits);
            if (symbol < 16)
            {
                m.codeLengths[m.lengthsRead++] = static_cast<uint8_t>(symbol);
                // A length given outright ends the current run, so the next repeat starts counting
                // afresh.
                m.repeat = 0;
                if (symbol != 0)
                {
                    m.previousLength = static_cast<uint8_t>(symbol);
                    m.space -= 32768 >> symbol;
                }
                continue;
            }
            const uint32_t value = TakeBits(r, extra);
            const uint8_t length = symbol == 16 ? m.previousLength : 0;
            if (m.repeatLength != length)
            {
                m.repeat = 0;
                m.repeatLength = length;
            }
            // Directly following repeats of one length combine into a larger total, and only the
            // increase is written. A symbol 16 with value 1 gives 1 + 3 = 4 lengths; a second one
            // with value 2 raises the total to ((4 - 2) << 2) + 2 + 3 = 13 and so writes 9 more.
            const uint32_t before = m.repeat;
            if (m.repeat > 0)
                m.repeat = (m.repeat - 2) << extra;
            m.repeat += value + 3;
            const uint32_t delta = m.repeat - before;
            // Tested before the fill. lengthsRead is below the alphabet size inside the loop, so
            // the unsigned difference cannot wrap.
            if (delta > alphabetSize - m.lengthsRead)
                Damaged("code length repeat past the end of the alphabet");
            std::memset(m.codeLengths + m.lengthsRead, length, delta);
            m.lengthsRead += delta;
            if (length != 0)
                m.space -= static_cast<int32_t>(delta * (32768u >> length));
        }
        // A positive rest means codes are missing, a negative one that there are too many.
        // BuildTable depends on neither getting through.
        if (m.space != 0)
            Damaged("code lengths do not make a complete prefix code");
        FinishPrefixCode(BuildTable(m.codeLengths, alphabetSize));
        return Stop::Continue;
    }

    // A block switch of a category: block type symbol, block count symbol and
    // its extra bits, whole or not at all.
    bool BrotliDecoder::SwitchBlock(BitReader& r, int category)
    {
        if (m.blockTypes[category] < 2)
            Damaged("block count used up in a category of one block type");
        // Two codes of up to 15 bits and up to 24 extra bits make 54, so a switch can be judged
        // after a single refill.
        if (r.count < 54)
            Refill(r);
        const HuffmanEntry type = Lookup(m.tables + m.tableStarts[kBlockTypeSlots + category], r.bits);
        if (type.bits > r.count)
            return false;
        // The count's code is looked up behind the type's code while both are still in the buffer.
        // If any part is missing, nothing has been dropped or changed and the same switch is tried
        // again later.
        const HuffmanEntry count = Lookup(m.tables + m.tableStarts[kBlockCountSlots + category], r.bits >> type.bits);
        const data::BlockCountRange& range = data::kBlockCounts[count.value];
        if (static_cast<int32_t>(type.bits + count.bits + range.extra) > r.count)
            return false;
        Drop(r, type.bits + count.bits);
        m.blockCount[category] = range.base + TakeBits(r, range.extra);
        const uint32_t types = m.blockTypes[category];
        uint32_t next;
        // Symbol 1 goes round in a circle: with 3 types and type 2 current, the next is 0. The new
        // type must be worked out before the previous one is overwritten below, because symbol 0
        // swaps the two.
        if (type.value == 0)
            next = m.previousBlockType[category];
        else if (type.value == 1)
            next = m.blockType[category] + 1 == types ? 0 : m.blockType[category] + 1;
        else
            next = type.value - 2u;
        m.previousBlockType[category] = m.blockType[category];
        m.blockType[category] = next;
        return true;
    }

    // Turns a distance beyond the reachable output into a dictionary word in m.word, with
    // wordLength and wordWritten set for state 25 to copy it out. m.copyLength selects words of
    // that length and is not the length of the output.
    void BrotliDecoder::PrepareDictionaryWord(uint32_t distance, uint64_t maxDistance)
    {
        const uint32_t length = m.copyLength;
        if (length < 4 || length > 24)
            Damaged("static dictionary reference of a length outside 4 to 24");
        const uint32_t bits = data::kDictionaryBits[length];
        // The excess over the maximum distance, counted from 0, packs two numbers: the low bits
        // are the word's index and the rest is the transform. With 10 bits, an id of 2053 is word
        // 5 with transform 2.
        const uint64_t id = distance - maxDistance - 1;
        const uint64_t transformIndex = id >> bits;
        if (transformIndex > 120)
            Damaged("static dictionary reference to a transform past the last one");
        const uint8_t* word = data::kDictionary + data::kDictionaryOffsets[length] + (id & ((1u << bits) - 1)) * length;
        const data::Transform& t = data::kTransforms[transformIndex];
        uint8_t* out = m.word;
        std::memcpy(out, t.prefix, t.prefixLength);
        out += t.prefixLength;
        // Both omissions are limited to the word's length, so an amount larger than the word
        // leaves nothing between prefix and suffix and no count drops below zero.
        uint32_t skip = t.kind == data::TransformKind::OmitFirst ? t.amount : 0;
        if (skip > length)
            skip = length;
        uint32_t keep = length - skip;
        if (t.kind == data::TransformKind::OmitLast)
            keep = keep > t.amount ? keep - t.amount : 0;
        std::memcpy(out, word + skip, keep);
        if (t.kind == data::TransformKind::UppercaseFirst)
            ToUpper(out);
        else if (t.kind == data::TransformKind::UppercaseAll)
            for (uint32_t i = 0; i < keep;)
                i += static_cast<uint32_t>(ToUpper(out + i));
        out += keep;
        std::memcpy(out, t.suffix, t.suffixLength);
        out += t.suffixLength;
        const uint32_t total = static_cast<uint32_t>(out - m.word);
        // The prefix, suffix and omissions make the result longer or shorter than copyLength, so
        // the remaining length can be checked only now.
        if (total > m.metaBlockLeft)
            Damaged("static dictionary word past the end of the meta-block");
        m.wordLength = static_cast<uint8_t>(total);
        m.wordWritten = 0;
    }

    // Whole commands while at least kFastInput bytes of input remain at the
    // start of each, with the decoder's state in locals. Anything out of the
    // ordinary (a match that does not fit the output room or the ring before
    // its end, input running short within a command) saves the state of the
    // step it has reached, which the careful form then resumes.
    void BrotliDecoder::RunCommandsFast(BitReader& r)
    {
        BitReader b = r;
        uint8_t* const ring = m.ring;
        const uint64_t ringSize = m.ringSize;
        uint64_t position = m.ringPosition, room = m.room, produced = m.produced;
        uint32_t metaLeft = m.metaBlockLeft;
        uint32_t literalCount = m.blockCount[0], commandCount = m.blockCount[1], distanceCount = m.blockCount[2];
        int32_t last0 = m.lastDistances[0], last1 = m.lastDistances[1], last2 = m.lastDistances[2],
                last3 = m.lastDistances[3];
        // No prefix code is built while commands run, so the store stays where it is and pointers
        // into it remain valid for the whole call.
        const HuffmanEntry* const tables = m.tables;
        const uint64_t windowLimit = (uint64_t{1} << m.windowBits) - 16;
        const uint32_t directEnd = 16 + m.directCodes, postfixBits = m.postfixBits;

        const uint32_t* treeMap;
        const uint8_t* lookup;
        const HuffmanEntry* singleTable;
        // Loads what depends on the literal block type. It must run again after each literal block
        // switch; singleTable is null when the contexts of the type use different trees.
        auto literalType = [&]
        {
            const uint32_t type = m.blockType[0];
            treeMap = m.literalTreeMap + 64 * type;
            lookup = data::kContextLookup + 512 * m.contextModes[type];
            singleTable = m.literalSingleTree[type] ? tables + treeMap[0] : nullptr;
        };
        literalType();
        const HuffmanEntry* commandTable = tables + m.tableStarts[kCommandSlots + m.blockType[1]];
        // The distance trees of the current distance block type, by context.
        const HuffmanEntry* distanceTables[4];
        // Looks up the four tables of the current distance block type once, so that each distance
        // only has to pick one by its context. It has to be repeated after each distance block
        // switch.
        auto distanceType = [&]
        {
            const uint8_t* const map = m.distanceContextMap + 4 * m.blockType[2];
            for (int i = 0; i < 4; ++i)
                distanceTables[i] = tables + m.tableStarts[kDistanceSlots + map[i]];
        };
        distanceType();
        const uint32_t directCodes = m.directCodes;

        // Writes every local back to the decoder. It must run before this function returns
        // normally, and before a step that reads these fields or raises, or the ring position and
        // counts in m would be those from the start of the call.
        auto save = [&](uint8_t state)
        {
            r = b;
            m.ringPosition = position;
            m.room = room;
            m.produced = produced;
            m.metaBlockLeft = metaLeft;
            m.blockCount[0] = literalCount;
            m.blockCount[1] = commandCount;
            m.blockCount[2] = distanceCount;
            m.lastDistances[0] = last0;
            m.lastDistances[1] = last1;
            m.lastDistances[2] = last2;
            m.lastDistances[3] = last3;
            m.state = state;
        };
        // A block switch reads its fields from the decoder's own; false when
        // the input ran short.
        auto switchBlock = [&](int category) -> bool
        {
            m.blockCount[category] = 0;
            // SwitchBlock works on a copy of the reader, so a switch that is short of bits leaves
            // b where it was. The new count arrives in m.blockCount, and the caller has to load it
            // into the matching local.
            BitReader t = b;
            if (!SwitchBlock(t, category))
                return false;
            b = t;
            return true;
        };

        try
        {
            while (b.end - b.in >= kFastInput)
            {
                // A failed switch leaves the loop with nothing of this command consumed, and the
                // save after the loop resumes at its start.
                if (commandCount == 0)
                {
                    if (!switchBlock(1))
                        break;
                    commandCount = m.blockCount[1];
                    commandTable = tables + m.tableStarts[kCommandSlots + m.blockType[1]];
                }
                // With 48 bits buffered, a code of up to 15 and an insert length of up to 24 extra
                // bits need no further test. The second refill covers the copy length's extra
                // bits. The loop condition promises enough input for both.
                if (b.count < 48)
                    Refill(b);
                const HuffmanEntry e = Lookup(commandTable, b.bits);
                const data::Command& command = data::kCommands[e.value];
                Drop(b, e.bits);
                uint32_t insert = command.insertBase + TakeBits(b, command.insertExtra);
                if (b.count < 24)
                    Refill(b);
                const uint32_t copy = command.copyBase + TakeBits(b, command.copyExtra);
                --commandCount;
                // Stored in m at once, because the careful states 21 to 23 and
                // PrepareDictionaryWord read them from there if this command cannot be finished
                // here.
                m.commandSymbol = e.value;
                m.copyLength = copy;
                m.impliedDistance = command.impliedDistance;
                if (insert > metaLeft)
                {
                    save(21);
                    Damaged("insert length past the end of the meta-block");
                }

                // Literals, up to a block switch at a time.
                if (insert > room || insert > ringSize - position)
                {
                    m.insertLength = insert;
                    save(22);
                    return;
                }
                // From here the promise of 64 input bytes no longer holds, since a run of literals
                // can use up any amount. Each literal therefore checks that its code lies within
                // the buffered bits.
                while (insert > 0)
                {
                    if (literalCount == 0)
                    {
                        if (!switchBlock(0))
                        {
                            m.insertLength = insert;
                            save(22);
                            return;
                        }
                        literalCount = m.blockCount[0];
                        literalType();
                    }
                    const uint32_t n = insert < literalCount ? insert : literalCount;
                    uint8_t* out = ring + position;
                    uint8_t* const stop = out + n;
                    if (singleTable != nullptr)
                    {
                        while (out < stop)
                        {
                            if (b.count < 15)
                                Refill(b);
                            const HuffmanEntry literal = Lookup(singleTable, b.bits);
                            if (literal.bits > b.count)
                                break;
                            Drop(b, literal.bits);
                            *out++ = static_cast<uint8_t>(literal.value);
                        }
                    }
                    else
                    {
                        uint8_t p1 = 0, p2 = 0;
                        // Right after a wrap the two bytes before the write position are at the
                        // ring's end: at position 1, the second one back is at ringSize - 1. With
                        // fewer than two bytes produced, the missing ones count as 0.
                        if (produced >= 2)
                        {
                            p1 = ring[position >= 1 ? position - 1 : ringSize - 1];
                            p2 = ring[position >= 2 ? position - 2 : position + ringSize - 2];
                        }
                        else if (produced == 1)
                            p1 = ring[position >= 1 ? position - 1 : ringSize - 1];
                        while (out < stop)
                        {
                            if (b.count < 15)
                                Refill(b);
                            const HuffmanEntry* const table = tables + treeMap[lookup[p1] | lookup[256 + p2]];
                            const HuffmanEntry literal = Lookup(table, b.bits);
                            if (literal.bits > b.count)
                                break;
                            Drop(b, literal.bits);
                            p2 = p1;
                            p1 = static_cast<uint8_t>(literal.value);
                            *out++ = p1;
                        }
                    }
                    // Progress is entered in all counters even when the input ran out partway.
                    // State 22 then continues with the remaining insert length and the same
                    // literal block.
                    const uint32_t done = static_cast<uint32_t>(out - (ring + position));
                    position += done;
                    produced += done;
                    room -= done;
                    metaLeft -= done;
                    literalCount -= done;
                    insert -= done;
                    if (done < n)
                    {
                        m.insertLength = insert;
                        save(22);
                        return;
                    }
                }
                // A meta-block may end after a command's literals, and then that command has no
                // distance and no copy. save has to come first because EndMetaBlock sets the state
                // that follows.
                if (metaLeft == 0)
                {
                    save(20);
                    EndMetaBlock();
                    return;
                }

                // Distance.
                uint32_t code = 0;
                int64_t distance;
                // An implied distance is the last one used. The code stays 0, and further down
                // that keeps the list of last distances unchanged.
                if (command.impliedDistance)
                    distance = last0;
                else
                {
                    if (distanceCount == 0)
                    {
                        // distanceCount is still 0 when it is saved, so state 23 tries the switch
                        // again once more input has arrived.
                        if (!switchBlock(2))
                        {
                            save(23);
                            return;
                        }
                        distanceCount = m.blockCount[2];
                        distanceType();
                    }
                    // The literals may have used the input up, so the 39 bits for a distance code
                    // and its extra bits are tested again. Nothing of the distance has been taken
                    // yet, and state 23 can read it from the start.
                    if (b.count < 39)
                    {
                        Refill(b);
                        if (b.count < 39)
                        {
                            save(23);
                            return;
                        }
                    }
                    // Copy lengths 2, 3 and 4 have contexts 0, 1 and 2; every longer copy shares
                    // context 3.
                    const uint32_t context = copy > 4 ? 3 : copy - 2;
                    const HuffmanEntry d = Lookup(distanceTables[context], b.bits);
                    Drop(b, d.bits);
                    code = d.value;
                    --distanceCount;
                    if (code < 16)
                    {
                        if (code < 4)
                            distance = code == 0 ? last0 : code == 1 ? last1 : code == 2 ? last2 : last3;
                        else
                        {
                            // Code 7 gives k = 3 and step 2, and being odd means the last distance
                            // plus 2. Code 10 gives k = 6 and step 1, so it is the second-to-last
                            // distance minus 1.
                            const uint32_t k = code - 4;
                            const int64_t base = k < 6 ? last0 : last1;
                            const int64_t step = (k % 6) / 2 + 1;
                            distance = (k & 1) ? base + step : base - step;
                            if (distance <= 0)
                            {
                                save(23);
                                Damaged("distance code resolves to a distance of zero or less");
                            }
                        }
                    }
                    else if (code < directEnd)
                        distance = code - 15;
                    else
                    {
                        // Without postfix bits or direct codes, code 18 has rest 2, so 2 extra
                        // bits and offset (2 << 2) - 4 = 4, and covers the distances 5 to 8. Codes
                        // 16 and 17 cover 1 to 2 and 3 to 4, so the ranges join without a gap.
                        const uint32_t rest = code - directEnd;
                        const uint32_t extraBits = 1 + (rest >> (postfixBits + 1));
                        const uint32_t extra = TakeBits(b, extraBits);
                        const uint64_t offset = ((2 + ((rest >> postfixBits) & 1)) << extraBits) - 4;
                        distance = static_cast<int64_t>(((offset + extra) << postfixBits) +
                                                        (rest & ((1u << postfixBits) - 1)) + directCodes + 1);
                    }
                }
                // A distance can reach back over what has been produced, but no further than the
                // window less 16. Anything larger refers to the static dictionary.
                const uint64_t maxDistance = produced < windowLimit ? produced : windowLimit;
                if (static_cast<uint64_t>(distance) > maxDistance)
                {
                    m.metaBlockLeft = metaLeft;
                    // Saved as state 25 before the word is built, because PrepareDictionaryWord
                    // checks its length against the decoder's own field. If the word does not fit
                    // below, returning is enough: the word is ready in m and state 25 copies it.
                    // If it fits, a later save replaces this state.
                    save(25);
                    PrepareDictionaryWord(static_cast<uint32_t>(distance), maxDistance);
                    const uint32_t length = m.wordLength;
                    if (length > room || length > ringSize - position)
                        return;
                    std::memcpy(ring + position, m.word, length);
                    position += length;
                    produced += length;
                    room -= length;
                    metaLeft -= length;
                }
                else
                {
                    if (copy > metaLeft)
                    {
                        save(23);
                        Damaged("copy length past the end of the meta-block");
                    }
                    // Code 0 repeats the last distance and must not enter it a second time.
                    // Dictionary references took the other branch and are not recorded either.
                    if (code != 0)
                    {
                        last3 = last2;
                        last2 = last1;
                        last1 = last0;
                        last0 = static_cast<int32_t>(distance);
                    }
                    // The last condition catches a source that begins before offset 0, at the far
                    // end of a wrapped ring; CopyMatch can only read directly backwards. The list
                    // of distances has already been updated, and state 24 does not touch it again.
                    if (copy > room || copy > ringSize - position || position < static_cast<uint64_t>(distance))
                    {
                        m.distance = static_cast<uint32_t>(distance);
                        m.copyLeft = copy;
                        save(24);
                        return;
                    }
                    CopyMatch(ring + position, copy, static_cast<uint32_t>(distance));
                    position += copy;
                    produced += copy;
                    room -= copy;
                    metaLeft -= copy;
                }
                // A copy that ends exactly with the meta-block closes it here; the next loop pass
                // would otherwise read a command that does not exist.
                if (metaLeft == 0)
                {
                    save(20);
                    EndMetaBlock();
                    return;
                }
            }
        }
        catch (...)
        {
            // Whatever raised may have left m and the locals at different points, so the decoder
            // must not be resumed.
            m.state = kFailed;
            throw;
        }
        // Fewer than 64 bytes are left, or a command block switch is short of bits. Either way the
        // decoder stands at the start of a command, and RunCommands goes on from there with a
        // check on every read.
        save(20);
    }

    // Runs the command states one step at a time, falling through from one to the next when
    // nothing interrupts. Each stop leaves m.state and the remaining counts such that the next
    // call continues inside the same command. Continue is returned once the meta-block is finished
    // and Run has to take over.
    BrotliDecoder::Stop BrotliDecoder::RunCommands(BitReader& r)
    {
        for (;;)
        {
            switch (m.state)
            {
            case 20:
            {
                if (r.end - r.in >= kFastInput)
                {
                    RunCommandsFast(r);
                    // A changed state means the fast form stopped inside a command or finished the
                    // meta-block, so it has to be dispatched afresh. If it is still 20, the input
                    // is low and a single command is read carefully below.
                    if (m.state != 20)
                        break;
                }
                // Insert-and-copy symbol with the insert length's extra bits.
                if (m.blockCount[1] == 0 && !SwitchBlock(r, 1))
                    return Stop::NeedInput;
                if (r.count < 39)
                    Refill(r);
                const HuffmanEntry e = Lookup(m.tables + m.tableStarts[kCommandSlots + m.blockType[1]], r.bits);
                const data::Command& command = data::kCommands[e.value];
                // The symbol and the insert length's extra bits are taken together. A block switch
                // done just before is kept if they are not all there: its count is already loaded,
                // so it is not read again.
                if (static_cast<int32_t>(e.bits + command.insertExtra) > r.count)
                    return Stop::NeedInput;
                Drop(r, e.bits);
                m.insertLength = command.insertBase + TakeBits(r, command.insertExtra);
                m.commandSymbol = e.value;
                --m.blockCount[1];
                m.state = 21;
                [[fallthrough]];
            }
            case 21:
            {
                // The copy length has a state of its own, so that an input break after the insert
                // length needs only the saved symbol to find the base and the number of extra
                // bits.
                const data::Command& command = data::kCommands[m.commandSymbol];
                if (!Ensure(r, command.copyExtra))
                    return Stop::NeedInput;
                m.copyLength = command.copyBase + TakeBits(r, command.copyExtra);
                m.impliedDistance = command.impliedDistance;
                if (m.insertLength > m.metaBlockLeft)
                    Damaged("insert length past the end of the meta-block");
                m.state = 22;
                [[fallthrough]];
            }
            case 22:
            {
                while (m.insertLength > 0)
                {
                    // The order matters: without room nothing may change, then the ring needs a
                    // free position, and a block switch is read only when a literal really
                    // follows.
                    if (m.room == 0)
                        return Stop::NeedOutput;
                    MakeRingRoom();
                    if (m.blockCount[0] == 0 && !SwitchBlock(r, 0))
                        return Stop::NeedInput;
                    // The run is cut to the smallest of insert length, output room, space to the
                    // ring's end and literals left in the block, so the loop below needs no limit
                    // but stop.
                    uint64_t n = m.insertLength;
                    if (n > m.room)
                        n = m.room;
                    if (n > m.ringSize - m.ringPosition)
                        n = m.ringSize - m.ringPosition;
                    if (n > m.blockCount[0])
                        n = m.blockCount[0];
                    // The hot loop works on locals only: stores into the ring
                    // could otherwise alias the decoder's fields.
                    BitReader b = r;
                    uint8_t* out = m.ring + m.ringPosition;
                    uint8_t* const stop = out + n;
                    const HuffmanEntry* const tables = m.tables;
                    const uint32_t type = m.blockType[0];
                    const uint32_t* const treeMap = m.literalTreeMap + 64 * type;
                    if (m.literalSingleTree[type])
                    {
                        const HuffmanEntry* const table = tables + treeMap[0];
                        while (out < stop)
                        {
                            if (b.count < 15)
                                Refill(b);
                            const HuffmanEntry e = Lookup(table, b.bits);
                            if (e.bits > b.count)
                                break;
                            Drop(b, e.bits);
                            *out++ = static_cast<uint8_t>(e.value);
                        }
                    }
                    else
                    {
                        const uint8_t* const lookup = data::kContextLookup + 512 * m.contextModes[type];
                        // Read again from the ring on every pass, because the previous pass may
                        // have ended at a wrap, a block switch or the end of a call.
                        uint8_t p1 = PreviousByte(1), p2 = PreviousByte(2);
                        while (out < stop)
                        {
                            if (b.count < 15)
                                Refill(b);
                            const HuffmanEntry* const table = tables + treeMap[lookup[p1] | lookup[256 + p2]];
                            const HuffmanEntry e = Lookup(table, b.bits);
                            if (e.bits > b.count)
                                break;
                            Drop(b, e.bits);
                            p2 = p1;
                            p1 = static_cast<uint8_t>(e.value);
                            *out++ = p1;
                        }
                    }
                    r = b;
                    const uint32_t done = static_cast<uint32_t>(out - (m.ring + m.ringPosition));
                    m.ringPosition += done;
                    m.insertLength -= done;
                    m.metaBlockLeft -= done;
                    m.blockCount[0] -= done;
                    m.room -= done;
                    m.produced += done;
                    // Only missing input ends the literal loop early. insertLength already holds
                    // what is left, so the next call carries on in the middle of the run.
                    if (done < n)
                        return Stop::NeedInput;
                }
                if (m.metaBlockLeft == 0)
                {
                    EndMetaBlock();
                    return Stop::Continue;
                }
                m.state = 23;
                [[fallthrough]];
            }
            case 23:
            {
                uint32_t code = 0;
                int64_t distance;
                if (m.impliedDistance)
                    distance = m.lastDistances[0];
                else
                {
                    if (m.blockCount[2] == 0 && !SwitchBlock(r, 2))
                        return Stop::NeedInput;
                    const uint32_t context = m.copyLength > 4 ? 3 : m.copyLength - 2;
                    const uint32_t tree = m.distanceContextMap[4 * m.blockType[2] + context];
                    if (r.count < 39)
                        Refill(r);
                    const HuffmanEntry e = Lookup(m.tables + m.tableStarts[kDistanceSlots + tree], r.bits);
                    code = e.value;
                    const uint32_t direct = 16 + m.directCodes;
                    uint32_t extraBits = 0;
                    if (code >= direct)
                        extraBits = 1 + ((code - direct) >> (m.postfixBits + 1));
                    // Code and extra bits are judged together before either is dropped, so state
                    // 23 can be repeated as a whole. The block count goes down only after this
                    // test, once for each distance actually read.
                    if (static_cast<int32_t>(e.bits + extraBits) > r.count)
                        return Stop::NeedInput;
                    Drop(r, e.bits);
                    const uint32_t extra = TakeBits(r, extraBits);
                    --m.blockCount[2];
                    if (code < 4)
                        distance = m.lastDistances[code];
                    else if (code < 16)
                    {
                        // Codes 4 to 9 and 10 to 15: the last and the second-to-last
                        // distance, less or more 1, 2, 3 in turn.
                        const uint32_t k = code - 4;
                        const int64_t base = m.lastDistances[k < 6 ? 0 : 1];
                        const int64_t step = (k % 6) / 2 + 1;
                        distance = (k & 1) ? base + step : base - step;
                        if (distance <= 0)
                            Damaged("distance code resolves to a distance of zero or less");
                    }
                    else if (code < direct)
                        distance = code - 15;
                    else
                    {
                        // The lowest postfix bits of the code become the lowest bits of the
                        // distance. With 1 postfix bit and no direct codes, code 19 has rest 3,
                        // high 1, low 1, 1 extra bit and offset (3 << 1) - 4 = 2: extra 0 gives (2
                        // << 1) + 1 + 1 = 6 and extra 1 gives 8.
                        const uint32_t rest = code - direct;
                        const uint32_t high = rest >> m.postfixBits;
                        const uint32_t low = rest & ((1u << m.postfixBits) - 1);
                        const uint64_t offset = ((2 + (high & 1)) << extraBits) - 4;
                        distance = static_cast<int64_t>(((offset + extra) << m.postfixBits) + low + m.directCodes + 1);
                    }
                }
                const uint64_t windowLimit = (uint64_t{1} << m.windowBits) - 16;
                const uint64_t maxDistance = m.produced < windowLimit ? m.produced : windowLimit;
                if (static_cast<uint64_t>(distance) > maxDistance)
                {
                    // The word is built once, before the state changes. Stops during the copy
                    // re-enter state 25, which uses the stored word and never comes back through
                    // this step.
                    PrepareDictionaryWord(static_cast<uint32_t>(distance), maxDistance);
                    m.state = 25;
                    break;
                }
                if (m.copyLength > m.metaBlockLeft)
                    Damaged("copy length past the end of the meta-block");
                if (code != 0)
                {
                    m.lastDistances[3] = m.lastDistances[2];
                    m.lastDistances[2] = m.lastDistances[1];
                    m.lastDistances[1] = m.lastDistances[0];
                    m.lastDistances[0] = static_cast<int32_t>(distance);
                }
                // The distance and the remaining length are kept apart from copyLength, so a match
                // can be spread over several calls and ring wraps.
                m.distance = static_cast<uint32_t>(distance);
                m.copyLeft = m.copyLength;
                m.state = 24;
                [[fallthrough]];
            }
            case 24:
            {
                // Each pass copies what fits in the output and before the ring's end. The write
                // position and the source move on together, so the distance stays right for the
                // next pass, even for a match that overlaps itself.
                while (m.copyLeft > 0)
                {
                    if (m.room == 0)
                        return Stop::NeedOutput;
                    MakeRingRoom();
                    uint64_t n = m.copyLeft;
                    if (n > m.room)
                        n = m.room;
                    const uint64_t position = m.ringPosition, distance = m.distance;
                    if (n > m.ringSize - position)
                        n = m.ringSize - position;
                    uint8_t* const ring = m.ring;
                    if (position >= distance)
                        CopyMatch(ring + position, static_cast<uint32_t>(n), static_cast<uint32_t>(distance));
                    else
                    {
                        // The source lies before the ring's end: forward, wrapping once.
                        uint64_t from = position + m.ringSize - distance;
                        // With a ring of 65536, position 10 and distance 100, the source starts at
                        // 65446, and after 90 bytes it goes on at 0. Copying single bytes keeps
                        // matches longer than their distance right. Only a full-size ring gets
                        // here, since a growing one has all its output before the write position.
                        for (uint64_t i = 0; i < n; ++i)
                        {
                            ring[position + i] = ring[from++];
                            if (from == m.ringSize)
                                from = 0;
                        }
                    }
                    m.ringPosition = position + n;
                    m.copyLeft -= static_cast<uint32_t>(n);
                    m.metaBlockLeft -= static_cast<uint32_t>(n);
                    m.room -= n;
                    m.produced += n;
                }
                if (m.metaBlockLeft == 0)
                {
                    EndMetaBlock();
                    return Stop::Continue;
                }
                m.state = 20;
                break;
            }
            case 25:
            {
                // wordWritten says how much of m.word has gone out, so running out of room or
                // reaching the ring's end partway loses nothing.
                while (m.wordWritten < m.wordLength)
                {
                    if (m.room == 0)
                        return Stop::NeedOutput;
                    MakeRingRoom();
                    uint64_t n = static_cast<uint64_t>(m.wordLength - m.wordWritten);
                    if (n > m.room)
                        n = m.room;
                    if (n > m.ringSize - m.ringPosition)
                        n = m.ringSize - m.ringPosition;
                    std::memcpy(m.ring + m.ringPosition, m.word + m.wordWritten, n);
                    m.ringPosition += n;
                    m.wordWritten = static_cast<uint8_t>(m.wordWritten + n);
                    m.metaBlockLeft -= static_cast<uint32_t>(n);
                    m.room -= n;
                    m.produced += n;
                }
                if (m.metaBlockLeft == 0)
                {
                    EndMetaBlock();
                    return Stop::Continue;
                }
                m.state = 20;
                break;
            }
            // States outside 20 to 25 belong to Run, which dispatches them when it gets Continue.
            default:
                return Stop::Continue;
            }
        }
    }
}
