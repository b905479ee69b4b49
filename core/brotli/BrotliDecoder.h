#pragma once

// core::brotli::BrotliDecoder: a resumable decoder of Brotli data (RFC 7932).
//
// Each Decompress call takes whatever input and output room it is given and
// stops cleanly when either runs out, even in the middle of a prefix code or
// a run of extra bits; the next call carries on from there. Back-references
// are served from the decoder's own history ring, so every call may hand over
// a different output buffer.
//
//   core::brotli::BrotliDecoder decoder;
//   while (!decoder.IsFinished())
//   {
//       uint64_t taken = available, written = room;
//       decoder.Decompress(input, taken, output, written);
//       // consume `taken` input bytes, deliver `written` output bytes;
//       // when a call took and wrote nothing, the data is truncated.
//   }
//
// Damaged data raises core::brotli::BadFormat with a message naming the
// damage; the decoder is then failed for good and every later call raises
// BadFormat without a message. A call after the end raises
// core::brotli::StreamEnded. Both derive core::brotli::Exception, the one
// type a caller needs to catch for bad data. A failed allocation raises
// core::OutOfMemory and also leaves the decoder failed.

#include <cstdint>

namespace core::brotli
{
    namespace detail
    {
        // One entry of a prefix code table.
        struct HuffmanEntry
        {
            uint16_t value; // the symbol, or a second-level table's offset from its root
            uint16_t bits;  // the code length, or 8 + the second-level table's index width
        };
        struct BitReader;
    }

    class BrotliDecoder
    {
    public:
        BrotliDecoder() noexcept;
        ~BrotliDecoder();

        // The moved-from decoder is left as a newly constructed one.
        BrotliDecoder(BrotliDecoder&& other) noexcept;
        BrotliDecoder& operator=(BrotliDecoder&& other) noexcept;
        BrotliDecoder(const BrotliDecoder&) = delete;
        BrotliDecoder& operator=(const BrotliDecoder&) = delete;

        // Decodes from inputLength bytes at input into at most outputLength
        // bytes at output. On return inputLength holds the input bytes taken
        // and outputLength the bytes written. When the call stops because the
        // input ran out, every byte offered was taken (bits of a partly read
        // item wait inside the decoder). When it stops because the output is
        // full or the stream ended, whole bytes that it read ahead are handed
        // back, so after the end inputLength stops exactly after the stream's
        // last byte. When damage is found, the lengths are still set before
        // the exception leaves: the bytes written before the damage, and at
        // most the input bytes taken.
        void Decompress(const uint8_t* input, uint64_t& inputLength, uint8_t* output, uint64_t& outputLength);

        // True once the stream has ended properly.
        bool IsFinished() const noexcept { return m.state == kEnded; }
        // True after damaged data or a failed allocation.
        bool IsFailed() const noexcept { return m.state == kFailed; }
        // Whether the last call stopped because it needed more input (rather
        // than more output room, or the end).
        bool NeededInput() const noexcept { return m.stoppedForInput != 0; }

    private:
        using HuffmanEntry = detail::HuffmanEntry;

        static constexpr uint8_t kEnded = 26;
        static constexpr uint8_t kFailed = 27;

        // Table-start slots: 256 literal, 256 insert-and-copy and 256 distance
        // trees, then the block-type and block-count codes of the three
        // categories, then the context-map code.
        static constexpr uint32_t kLiteralSlots = 0;
        static constexpr uint32_t kCommandSlots = 256;
        static constexpr uint32_t kDistanceSlots = 512;
        static constexpr uint32_t kBlockTypeSlots = 768;
        static constexpr uint32_t kBlockCountSlots = 771;
        static constexpr uint32_t kContextMapSlot = 774;
        static constexpr uint32_t kSlotCount = 775;

        // Transformed dictionary words are at most 37 bytes; the upper-casing
        // of a word that ends inside a multi-byte sequence may touch two more.
        static constexpr int kWordCapacity = 38 + 3;

        using BitReader = detail::BitReader;
        enum class Stop : uint8_t;

        Stop Run(BitReader& reader);
        Stop RunCommands(BitReader& reader);
        void RunCommandsFast(BitReader& reader);
        Stop ReadPrefixCodeHeader(BitReader& reader);
        Stop ReadCodeLengthCodeLengths(BitReader& reader);
        Stop ReadCodeLengths(BitReader& reader);
        Stop ReadContextMap(BitReader& reader);
        bool SwitchBlock(BitReader& reader, int category);
        void StartPrefixCode(uint32_t alphabetSize, uint32_t slot, uint8_t returnState);
        void FinishPrefixCode(uint32_t start);
        uint32_t BuildTable(const uint8_t* lengths, uint32_t alphabetSize);
        uint32_t BuildSingleSymbolTable(uint32_t symbol);
        void ReserveTables(uint64_t entries);
        void EndMetaBlock() noexcept;
        void PrepareDictionaryWord(uint32_t distance, uint64_t maxDistance);
        uint8_t PreviousByte(uint32_t back) const noexcept;
        bool MakeRingRoom();
        void GrowRingFor(uint64_t total);
        void Flush() noexcept;
        void Release() noexcept;

        struct Fields
        {
            uint8_t state = 0;
            uint8_t stoppedForInput = 0;
            uint64_t bits = 0;
            int32_t bitCount = 0;

            // History ring: everything produced while it grows, the last
            // 2^windowBits bytes once it has reached that size.
            uint8_t* ring = nullptr;
            uint64_t ringSize = 0;
            uint64_t ringPosition = 0;
            uint32_t windowBits = 0;
            uint64_t produced = 0;

            uint8_t isLast = 0;
            uint32_t metaBlockLeft = 0;

            // Categories: 0 literal, 1 insert-and-copy, 2 distance.
            uint32_t blockTypes[3] = {};
            uint32_t blockType[3] = {};
            uint32_t previousBlockType[3] = {};
            uint32_t blockCount[3] = {};
            uint32_t postfixBits = 0;
            uint32_t directCodes = 0;
            uint32_t distanceAlphabet = 0;

            uint8_t contextModes[256] = {};
            uint32_t literalTrees = 0;
            uint32_t distanceTrees = 0;
            uint8_t* literalContextMap = nullptr;
            uint32_t literalContextMapCapacity = 0;
            uint8_t* distanceContextMap = nullptr;
            uint32_t distanceContextMapCapacity = 0;

            HuffmanEntry* tables = nullptr;
            uint64_t tablesCapacity = 0;
            uint64_t tablesUsed = 0;
            uint32_t tableStarts[kSlotCount] = {};

            // For each literal context map entry the start of its tree; and
            // per literal block type whether all its 64 entries agree.
            uint32_t* literalTreeMap = nullptr;
            uint32_t literalTreeMapCapacity = 0;
            uint8_t literalSingleTree[256] = {};

            // Headers and context maps.
            uint32_t loopIndex = 0;
            uint8_t readingDistanceMap = 0;
            uint32_t contextMapSize = 0;
            int32_t contextMapTrees = 0;
            uint32_t rleMax = 0;

            // The prefix code reader.
            uint8_t readerReturnState = 0;
            uint32_t readerSlot = 0;
            uint32_t alphabetSize = 0;
            uint32_t lengthsRead = 0;
            int32_t space = 0;
            int32_t nonZeroLengths = 0;
            uint32_t repeat = 0;
            uint8_t previousLength = 8;
            uint8_t repeatLength = 0;
            uint8_t codeLengthLengths[18] = {};
            HuffmanEntry codeLengthTable[32] = {};
            uint8_t codeLengths[704] = {};

            // The command being decoded.
            uint32_t insertLength = 0;
            uint32_t commandSymbol = 0;
            uint32_t copyLength = 0;
            uint32_t copyLeft = 0;
            uint32_t distance = 0;
            uint8_t impliedDistance = 0;
            int32_t lastDistances[4] = {4, 11, 15, 16};

            uint8_t word[kWordCapacity] = {};
            uint8_t wordLength = 0;
            uint8_t wordWritten = 0;

            // Valid during a call only: the output cursor, the room left and
            // the start of the ring bytes not yet copied to the output.
            uint8_t* output = nullptr;
            uint64_t room = 0;
            uint64_t flushPosition = 0;
        };
        Fields m;
    };
}
