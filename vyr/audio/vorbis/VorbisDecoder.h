#pragma once

// vyr::audio::vorbis: the Vorbis I decoder, a handle and a few free functions
// driven by two users: the media pipeline (WebM tracks "A_VORBIS", whose codec
// private data holds the three header packets in Xiph lacing) and the Ogg
// reader (whole Ogg Vorbis files).
//
// ParseVorbisHeaders reads the identification, comment and setup headers into
// an immutable VorbisSetup (codebooks, floors, residues, mappings, modes, both
// inverse-transform contexts) and sizes a DecodeState for the worst case of
// the stream, so that DecodeVorbisPacket allocates only for a packet longer
// than any before it. DecodeVorbisPacket writes interleaved 32-bit float
// frames (unscaled, unclamped) from the centre of the previous block to the
// centre of the current one: the first packet after the headers or a Reset
// writes nothing. Channels come out in the engine's order, not the stream's
// (VorbisChannelOrder.h: 5.1 as FL FR FC LFE BL BR).
//
// Failures: every refusal raises vorbis::BadFormat with a whole-sentence
// message; allocation failures raise core::OutOfMemory. A refused header
// leaves the handle empty; a refused audio packet changes nothing the next
// packet depends on. A packet that ends early is not an error: its block is
// silent (floors cut short) or keeps what its residue decoded. The stream's
// first three audio packets are checked against the header, though: each must
// end in its last byte, as every encoder's do. Where all three run past their
// end or stop a byte or more short of it, the packets hold other channels than
// the identification header names (what a decoder would read for a channel
// they lack is other data, decoded as loud noise): the stream is refused, and
// until then such a packet's block is silent. One thread uses a handle at a
// time.

#include "vyr/audio/AudioException.h"

#include "core/Array.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace vyr::audio::vorbis
{
    CORE_EXCEPTION_ALWAYS_MESSAGE(BadFormat, ::vyr::audio::AudioException, "BadFormat");

    // Reads one packet least significant bit first. The bytes must be followed
    // by 8 zero bytes: a read looks at up to 5 bytes from the current byte.
    // Running out sets the position to size + 1, so the end is sticky.
    class BitReader
    {
    public:
        BitReader(const uint8_t* data, uint64_t bytes) noexcept : m_data(data), m_size(bytes * 8) {}

        // At most 32 bits; raises BadFormat at the end of the packet (headers).
        uint32_t Read(uint32_t count);
        // At most 64 bits; false at the end of the packet (audio packets).
        bool TryRead(uint32_t count, uint64_t& value) noexcept;
        // The next count (at most 32) bits without consuming them; bits past the
        // packet read as its zero padding.
        uint32_t Peek(uint32_t count) const noexcept;
        // The next 57 bits or more without consuming them, the next bit in bit 0.
        uint64_t PeekWord() const noexcept { return WordAt(m_data, m_position); }
        // The same at a bit position of the packet's bytes (followed by the 8 zero bytes).
        static uint64_t WordAt(const uint8_t* data, uint64_t position) noexcept
        {
            uint64_t word;
            std::memcpy(&word, data + (position >> 3), 8);
            return word >> (position & 7);
        }
        void Skip(uint32_t count) noexcept { m_position += count; }
        void SetEnd() noexcept { m_position = m_size + 1; }

        // The packet's bytes (followed by the 8 zero bytes).
        const uint8_t* Bytes() const noexcept { return m_data; }
        uint64_t BitsLeft() const noexcept { return m_position >= m_size ? 0 : m_size - m_position; }
        uint64_t Position() const noexcept { return m_position; }
        uint64_t Size() const noexcept { return m_size; }
        void SetPosition(uint64_t position) noexcept { m_position = position; }

    private:
        const uint8_t* m_data;
        uint64_t m_size;
        uint64_t m_position = 0;
    };

    // The number of bits of the highest set bit (0 for 0).
    uint32_t ILog(uint64_t value) noexcept;

    struct Codebook
    {
        uint32_t dimensions = 0;
        uint32_t entries = 0;
        uint32_t tableBits = 0;
        uint32_t tableMask = 0;
        // Indexed by the next tableBits stream bits (the first in bit 0): a
        // value >= 0 is a whole code (length in bits 24-31, entry in bits 0-23),
        // -1 no code, any other negative value the tree node (low 31 bits) a
        // longer code reaches after tableBits bits.
        core::Array<int32_t> fastTable;
        // Two children per node, node 0 the root: a negative child is a leaf
        // (entry in the low 31 bits), a positive one the next node.
        core::Array<int32_t> tree;
        uint32_t lookupType = 0;
        float minimumValue = 0;
        float deltaValue = 0;
        bool sequenceFlag = false;
        uint32_t lookupValues = 0;
        core::Array<uint16_t> multiplicands;
        // entries x dimensions values when built (lookup types 1 and 2 up to
        // 2^20 values), else empty and vectors are computed on each use.
        core::Array<float> vectorTable;
        const int32_t* fast = nullptr;
        const int32_t* treeNodes = nullptr;
        const float* vectors = nullptr;

        // False when the packet ends inside the code or the book has no code;
        // the reader then stands at the end of the packet.
        bool DecodeEntry(BitReader& reader, uint32_t& entry) const noexcept
        {
            const int32_t value = fast[reader.PeekWord() & tableMask];
            if (value < 0)
                return DecodeLongEntry(reader, value, entry);
            const uint32_t length = uint32_t(value) >> 24;
            if (reader.BitsLeft() < length)
            {
                reader.SetEnd();
                return false;
            }
            reader.Skip(length);
            entry = uint32_t(value) & 0xFFFFFF;
            return true;
        }
        // The rest of DecodeEntry for a fast-table value that is not a whole code.
        bool DecodeLongEntry(BitReader& reader, int32_t value, uint32_t& entry) const noexcept;
        // The entry's vector: into the vector table, or the scratch of
        // dimensions floats filled with the computed values.
        const float* EntryVector(uint32_t entry, float* scratch) const noexcept;
    };

    // What one setup header's codebooks may make: 64 MiB of lengths, codewords, trees and
    // multiplicands (past it BadFormat), and 16 MiB of vector tables (past it vectors are
    // computed on each use).
    struct CodebookBudget
    {
        uint64_t left = uint64_t(64) << 20;
        uint64_t vectorTablesLeft = uint64_t(16) << 20;

        void Charge(uint64_t bytes);
        bool TakeVectorTable(uint64_t bytes) noexcept;
    };

    // Reads one codebook from the setup header and builds its tables, charging the budget when
    // one is given.
    void ReadCodebook(BitReader& reader, Codebook& codebook, CodebookBudget* budget = nullptr);

    struct Floor0
    {
        uint32_t order = 0;
        uint32_t rate = 0;
        uint32_t barkMapSize = 0;
        uint32_t amplitudeBits = 0;
        uint32_t amplitudeOffset = 0;
        uint32_t numberOfBooks = 0;
        uint8_t bookList[16] = {};
        // Half the short and half the long block size long.
        core::Array<int32_t> barkMaps[2];
    };

    struct Floor1
    {
        uint32_t partitions = 0;
        uint8_t partitionClasses[31] = {};
        uint32_t classDimensions[16] = {};
        uint32_t classSubclassBits[16] = {};
        uint32_t classMasterBooks[16] = {};
        int32_t subclassBooks[16][8] = {};
        uint32_t multiplier = 1;
        uint32_t valueCount = 0;
        uint32_t x[65] = {};
        uint32_t lowNeighbours[65] = {};
        uint32_t highNeighbours[65] = {};
        uint32_t sortedOrder[65] = {};
    };

    struct Floor
    {
        uint32_t type = 0;
        Floor0 floor0;
        Floor1 floor1;
    };

    // Result of the floor decoders.
    enum : uint32_t { FloorDecoded = 0, FloorUnused = 1, FloorPacketEnded = 2 };

    void ReadFloor1(BitReader& reader, uint64_t codebookCount, Floor1& floor);
    uint32_t DecodeFloor1(const Floor1& floor, const Codebook* codebooks, BitReader& reader, int32_t* y) noexcept;
    void ApplyFloor1(const Floor1& floor, const int32_t* y, uint32_t n, uint8_t* curve, float* spectrum) noexcept;
    void RenderFloorLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t* curve, uint32_t n) noexcept;

    void ReadFloor0(BitReader& reader, uint64_t codebookCount, uint32_t shortBlock, uint32_t longBlock, Floor0& floor);
    uint32_t DecodeFloor0(const Floor0& floor, const Codebook* codebooks, BitReader& reader, uint64_t& amplitude,
                          float* coefficients, float* scratch);
    void ApplyFloor0(const Floor0& floor, const int32_t* barkMap, uint64_t amplitude, const float* coefficients,
                     uint32_t n, float* spectrum) noexcept;

    struct Residue
    {
        uint32_t type = 0;
        uint32_t begin = 0;
        uint32_t end = 0;
        uint32_t partitionSize = 0;
        uint32_t classifications = 0;
        uint32_t classBook = 0;
        int32_t books[64][8] = {};
    };

    void ReadResidue(BitReader& reader, const core::Array<Codebook>& codebooks, Residue& residue);
    // Adds the decoded values to the vectors (format 0: the interleaved layout
    // within a partition, format 1: consecutive values). Stops at once, keeping
    // what was added, when the packet ends or a code cannot be decoded.
    void DecodeResidue(const Residue& residue, uint32_t format, const Codebook* codebooks, BitReader& reader,
                       float* const* vectors, const uint8_t* doNotDecode, uint32_t vectorCount, uint32_t vectorLength,
                       core::Array<uint8_t>& classifications, float* vectorScratch);

    // The folded inverse transform of one block size N (64 to 8192) through an
    // N/4-point complex FFT, and the rising window slope of N/2 values.
    struct Imdct
    {
        uint32_t n = 0;
        core::Array<float> twiddles;
        core::Array<float> fftTwiddles;
        // The twiddles of the butterfly stages of span 4 and more, stage after stage, each as its
        // real parts and then its imaginary parts, every value twice: two butterflies a step.
        core::Array<float> stageTwiddles;
        core::Array<uint16_t> bitReversal;
        core::Array<float> windowSlope;

        void Prepare(uint32_t blockSize);
        // spectrum: N/2 values, turned into the folded output Z; scratch: N/2 floats.
        void Transform(float* spectrum, float* scratch) const noexcept;
    };

    struct VorbisInfo
    {
        uint32_t channels = 0;
        uint32_t sampleRate = 0;
        int32_t maximumBitRate = 0;
        int32_t nominalBitRate = 0;
        int32_t minimumBitRate = 0;
        uint32_t shortBlockSize = 0;
        uint32_t longBlockSize = 0;
    };

    struct Mapping
    {
        uint32_t submaps = 1;
        uint32_t couplingSteps = 0;
        uint8_t magnitudeChannels[256] = {};
        uint8_t angleChannels[256] = {};
        uint8_t channelMux[255] = {};
        uint8_t submapFloors[16] = {};
        uint8_t submapResidues[16] = {};
    };

    struct Mode
    {
        uint32_t blockFlag = 0;
        uint32_t mapping = 0;
    };

    struct VorbisSetup
    {
        VorbisInfo info;
        core::Array<Codebook> codebooks;
        core::Array<Floor> floors;
        core::Array<Residue> residues;
        core::Array<Mapping> mappings;
        core::Array<Mode> modes;
        uint32_t modeBits = 0;
        Imdct transforms[2];
        uint32_t largestOnTheFlyDimensions = 0;
    };

    struct DecodeState
    {
        core::Array<uint8_t> packet;
        core::Array<int32_t> floor1Y;
        core::Array<uint64_t> floor0Amplitudes;
        core::Array<float> floor0Coefficients;
        core::Array<uint8_t> floorUsed;
        core::Array<uint8_t> doNotDecode;
        core::Array<float> spectra;
        core::Array<float*> submapVectors;
        core::Array<uint8_t> submapDoNotDecode;
        core::Array<float> interleave;
        core::Array<uint8_t> classifications;
        core::Array<float> vectorScratch;
        core::Array<uint8_t> floorCurve;
        core::Array<float> transformScratch;
        bool hasPreviousBlock = false;
        uint32_t previousBlockSize = 0;
        core::Array<float> savedQuarters;
        // The stream's first audio packets checked against the header, how many of them did not
        // end in their last byte, and whether that refused the stream (a Reset keeps these).
        uint32_t packetsChecked = 0;
        uint32_t packetsMisfit = 0;
        bool refused = false;
    };

    // The handle. Both parts are null until ParseVorbisHeaders succeeds and
    // null again after it fails; the state is destroyed before the setup.
    class VorbisDecoder
    {
    public:
        std::unique_ptr<VorbisSetup> setup;
        std::unique_ptr<DecodeState> state;

        // The next packet starts a new overlap chain and writes nothing.
        void Reset() noexcept;
    };

    // The three header packets; the pointers do not own the bytes.
    struct HeaderPackets
    {
        const uint8_t* identification = nullptr;
        const uint8_t* comment = nullptr;
        const uint8_t* setup = nullptr;
        uint64_t identificationLength = 0;
        uint64_t commentLength = 0;
        uint64_t setupLength = 0;
    };

    // Splits codec private data holding three packets in Xiph lacing.
    HeaderPackets SplitXiphLacedHeaders(const uint8_t* bytes, uint64_t length);

    VorbisInfo ParseIdentificationHeader(const uint8_t* packet, uint64_t length);
    void ReadMapping(BitReader& reader, uint32_t channels, uint64_t floorCount, uint64_t residueCount, Mapping& mapping);
    void ParseVorbisHeaders(VorbisDecoder& decoder, const HeaderPackets& packets);

    // Decodes one audio packet into output (room for longBlockSize / 2 x
    // channels floats) and returns the frames written, channels in the
    // engine's order.
    uint32_t DecodeVorbisPacket(VorbisDecoder& decoder, const uint8_t* packet, uint64_t length, float* output);
}
