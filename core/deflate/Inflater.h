#pragma once

// core::deflate::Inflater: the decoder for deflate data, raw or inside the
// zlib wrapper. It is a resumable state machine in one fixed-size, copyable
// object (the window included): each call takes whatever input and output
// room it is given and keeps everything it needs between calls, so input may
// arrive one byte at a time and output may leave one byte at a time.
// Decoding allocates nothing.
//
//   core::deflate::Inflater inflater(32768);       // raw deflate
//   uint64_t taken = size, produced = room;
//   inflater.Decompress(input, taken, output, produced);
//   ...                                            // more input, more room
//   if (!inflater.Finish()) { /* truncated, or output still pending */ }
//
// Calling pattern: call Decompress with fresh input or fresh output room as
// long as either is available; when the input is exhausted, ask Finish.
// Running short of input or room is no error.
//
// Errors (all derive core::deflate::Exception, the one type to catch for
// damaged data):
// - core::deflate::BadFormat: damaged data. The decoder is failed for good:
//   every later Decompress or Finish raises BadFormat again.
// - core::deflate::NeedDictionary: a zlib header that asks for a preset
//   dictionary, which nothing supplies; sticky in the same way.
// - core::deflate::StreamEnded: Decompress after the end of the stream.
//
// The zlib trailer (Adler-32) is neither read nor checked: the stream ends
// after its final block.
//
// One inflater belongs to one thread at a time. All inflaters share the
// tables of fixed-Huffman blocks, built once per process on first use.

#include <cstdint>

namespace core::deflate
{
    class Inflater
    {
    public:
        // A raw deflate decoder with the given window: a power of two from
        // 256 to 32768, else core::InvalidArgument. Distances beyond the
        // window are damaged data.
        explicit Inflater(uint32_t windowSize);
        // A zlib-wrapped decoder; the window size comes from the header.
        Inflater() noexcept;

        // Decodes from input (inputLength bytes; values above 2^55 count as
        // 2^55) into output (outputLength bytes of room) until the input
        // runs out, the room runs out or the stream ends. On return
        // inputLength holds the bytes taken and outputLength the bytes
        // written. Bytes taken may sit in the decoder's bit buffer, up to 8
        // beyond the last bit used; they are not to be offered again.
        // Room past the bytes written may have been used as scratch.
        // When an exception leaves, both lengths are unchanged.
        void Decompress(const uint8_t* input, uint64_t& inputLength, uint8_t* output, uint64_t& outputLength);

        // True when the stream has ended. Otherwise completes what the
        // bits already taken allow (typically the final end-of-block code),
        // without writing output, and tells whether that reached the end.
        // False means truncated data, or output still waiting for room that
        // a further Decompress delivers. Repeatable.
        bool Finish();

        // Sizes of the decoding tables: a first level indexed by the next
        // bits of the input, then second-level tables for longer codes.
        static constexpr uint32_t LiteralRootBits = 11;
        static constexpr uint32_t DistanceRootBits = 8;
        static constexpr uint32_t CodeLengthRootBits = 7;
        static constexpr uint32_t LiteralTableSize = (1u << LiteralRootBits) + 1024;
        static constexpr uint32_t DistanceTableSize = (1u << DistanceRootBits) + 768;
        static constexpr uint32_t CodeLengthTableSize = 1u << CodeLengthRootBits;

    private:
        struct Cursor;

        void Run(Cursor& cursor);
        void CopyToWindow(const uint8_t* produced, uint64_t count) noexcept;
        [[noreturn]] void Fail();
        [[noreturn]] void ThrowForEndState();

        // Tables of the current dynamic block (the fixed ones are shared).
        uint32_t m_codeLengthTable[CodeLengthTableSize];
        uint32_t m_literalTable[LiteralTableSize];
        uint32_t m_distanceTable[DistanceTableSize];
        // The last m_windowSize bytes produced before the current call, as a
        // ring; m_windowPosition is where the next byte goes. The 16 bytes
        // past the ring let copies read whole pieces.
        uint8_t m_window[32768 + 16];
        uint32_t m_windowSize;
        uint32_t m_windowPosition = 0;
        // Bytes produced since the start of the stream, for the distance check.
        uint64_t m_produced = 0;
        // Bits taken from the input and not used yet, least significant first.
        uint64_t m_bitBuffer = 0;
        uint32_t m_bitCount = 0;
        uint8_t m_state;
        // Whether the current block uses the shared fixed tables.
        uint8_t m_fixedTables = 0;
        // Set by a block header with BFINAL.
        uint8_t m_final = 0;
        uint8_t m_hlit = 0;
        uint8_t m_hdist = 0;
        uint8_t m_hclen = 0;
        // Extra bits still to read for the pending length, distance or repeat.
        uint8_t m_extraBits = 0;
        // The literal waiting for output room.
        uint8_t m_pendingLiteral = 0;
        // Code lengths stored so far, or stored-block bytes still to copy.
        uint16_t m_progress = 0;
        // Match length (bytes still to copy while copying), or the number
        // of times a code length repeats.
        uint16_t m_length = 0;
        // Match distance, or the code length that repeats.
        uint16_t m_distance = 0;
        // Code lengths of the dynamic block: 286 literal/length and 32
        // distance codes; the first 19 also hold the code-length code.
        uint8_t m_lengths[320];
    };
}
