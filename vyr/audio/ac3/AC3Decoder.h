#pragma once

// vyr::audio::ac3: the AC-3 (ATSC A/52) syncframe decoder for the media pipeline and the file
// reader. Syncframes of bsid 0 to 8 decode into 1536 frames of 32-bit floats (full scale near
// 1.0, not clipped), one channel per coded channel, LFE included, in ascending output position
// (front left, front right, centre, LFE, left surround, right surround); nothing is downmixed and
// dialogue normalisation is read but not applied. E-AC-3 is not decoded.
//
// Failures: DecodeSyncframe raises ac3::BadFormat for a syncframe it refuses (no header, short,
// a CRC that fails, side information out of range, blocks that run past the syncframe's end) and
// core::NotImplemented for a bsid above 8. Reading never passes the bytes it is given: bits past
// them read as 0 and every block's end is checked against the syncframe's size. A failed
// syncframe is replaced by ConcealSyncframe. Nothing throws anything else but core::OutOfMemory.
// A Decoder belongs to one thread at a time; the computed tables are shared once made.

#include "vyr/audio/AudioException.h"
#include "vyr/audio/ChannelLayout.h"

#include <cstdint>
#include <memory>

namespace vyr::audio::ac3
{
    CORE_EXCEPTION_ALWAYS_MESSAGE(BadFormat, ::vyr::audio::AudioException, "BadFormat");

    [[noreturn]] void ThrowBadFormat(const char* message);

    // Output positions: 0 front left, 1 front right, 2 centre, 3 LFE, 4 left (or the single)
    // surround, 5 right surround.
    inline constexpr uint32_t PositionCount = 6;
    inline constexpr uint32_t FramesPerSyncframe = 1536;

    struct SyncframeHeader
    {
        uint32_t sampleRate = 0;
        uint32_t bitRate = 0;
        uint32_t frameBytes = 0;
        uint8_t bsid = 0;
        uint8_t bsmod = 0;
        uint8_t acmod = 2;
        uint8_t lfeon = 0;
        uint8_t dialnorm = 31;
        // Full-bandwidth channels plus LFE.
        uint32_t channels = 0;

        // The positions of the coded channels in ascending order (channels entries); the
        // position count.
        uint32_t Layout(uint8_t positions[PositionCount]) const noexcept;

        // Copies 1536 frames of this header's layout into count channels of the given layout:
        // channel j gets the source channel at position layout[j], or zeros.
        void MapToLayout(const float* source, const uint8_t* layout, uint32_t count, float* destination) const noexcept;
    };

    // The speaker positions of output positions in ascending order (a Layout's, or the union of
    // several): a surround position 4 without 5 is the single surround of 2/1 and 3/1, the back
    // centre; with 5 the pair is the surround pair, named as the side pair; the two channels of
    // 1+1 play as front left and right.
    ChannelLayout NamedLayout(const uint8_t* positions, uint32_t count) noexcept;

    // True, with every field filled, when a valid AC-3 syncframe header (bsid up to 8) starts at
    // bytes; false with out untouched otherwise. Checks neither CRC nor that frameBytes are there.
    bool ParseSyncframeHeader(const uint8_t* bytes, uint64_t available, SyncframeHeader& out) noexcept;

    // The size of an E-AC-3 syncframe (bsid 11 to 16) at bytes, or 0 when none starts there.
    uint32_t EAC3SyncframeBytes(const uint8_t* bytes, uint64_t available) noexcept;

    // The CRC of AC-3 (polynomial 0x8005, initial 0, most significant bit first), continued from
    // crc; a syncframe's two checks each come out 0.
    uint16_t CRC16(const uint8_t* bytes, uint64_t length, uint16_t crc = 0) noexcept;

    struct BlockState;

    // A most-significant-bit-first reader; bytes at or past the length read as 0, so reading
    // never fails while the position keeps advancing. Callers check Position afterwards.
    class BitReader
    {
    public:
        BitReader(const uint8_t* data, uint64_t length) noexcept : m_data(data), m_length(length) {}

        // n bits, 0 to 32.
        uint32_t ReadBits(uint32_t n) noexcept
        {
            if (n == 0)
                return 0;
            if (m_cachedBits < n)
                Refill();
            const uint32_t value = uint32_t(m_cache >> (64 - n));
            m_cache <<= n;
            m_cachedBits -= n;
            return value;
        }
        bool ReadBit() noexcept { return ReadBits(1) != 0; }
        void SkipBits(uint64_t n) noexcept;
        // The BSI from the start of the syncframe: keeps acmod, lfeon, fscod (and nfchans) and
        // leaves the reader at the first audio block.
        void ReadBSI(BlockState& state) noexcept;
        // Grouped differential exponents: groups of 7 bits, each three differences written
        // groupSize times from destination; a code above 124 or an exponent leaving 0 to 24
        // raises BadFormat.
        void ReadExponentGroups(int32_t exponent, uint32_t groups, uint32_t groupSize, uint8_t* destination);
        uint64_t Position() const noexcept { return m_next * 8 - m_cachedBits; }
        uint64_t Length() const noexcept { return m_length; }

    private:
        void Refill() noexcept
        {
            // Whole bytes at once while 8 of them lie within the range.
            if (m_next + 8 <= m_length)
            {
                uint64_t word = 0;
                for (int i = 0; i < 8; ++i)
                    word = (word << 8) | m_data[m_next + i];
                const uint32_t take = (64 - m_cachedBits) / 8;
                m_cache |= (word >> m_cachedBits) & (~uint64_t(0) << (64 - m_cachedBits - 8 * take));
                m_next += take;
                m_cachedBits += 8 * take;
                return;
            }
            while (m_cachedBits <= 56)
            {
                const uint64_t byte = m_next < m_length ? m_data[m_next] : 0;
                ++m_next;
                m_cache |= byte << (56 - m_cachedBits);
                m_cachedBits += 8;
            }
        }

        const uint8_t* m_data;
        uint64_t m_length;
        uint64_t m_next = 0;
        uint64_t m_cache = 0;
        uint32_t m_cachedBits = 0;
    };

    // The tables computed on first use (window, twiddles, bit reversals, quantiser levels,
    // powers of two, dynamic range gains).
    struct Tables
    {
        float window[256];
        // The window backwards: reversedWindow[k] = window[255 - k].
        float reversedWindow[256];
        float xcos1[128], xsin1[128];
        float xcos2[64], xsin2[64];
        float fftCos[64], fftSin[64];
        // The same factors laid out stage by stage (sizes 8 to 128: 4, 8, 16, 32, 64 of them), so
        // that a stage reads its factors in order.
        float stageCos[124], stageSin[124];
        uint8_t reverse7[128];
        uint8_t reverse6[64];
        float negativePowers[25];
        float bap1[3], bap2[5], bap3[8], bap4[11], bap5[16];
        float dynamicRange[256];
    };
    const Tables& InitTables();

    // Slots of the block state: full-bandwidth channels 0 to 4, LFE 5, coupling 6.
    inline constexpr uint32_t LfeSlot = 5;
    inline constexpr uint32_t CouplingSlot = 6;

    struct DeltaAllocation
    {
        bool active;
        uint8_t segments;
        uint8_t offsets[8];
        uint8_t lengths[8];
        uint8_t codes[8];
    };

    // A plain record, cleared with zeros at the start of every syncframe.
    struct BlockState
    {
        // BSI.
        uint8_t acmod;
        uint8_t lfeon;
        uint8_t fscod;
        uint8_t nfchans;

        uint8_t blksw[5];
        uint8_t dithflag[5];
        uint8_t chincpl[5];
        uint8_t chbwcod[5];
        uint8_t chexpstr[5];
        uint8_t fsnroffst[7];
        uint8_t fgaincod[7];
        float dynrng;
        float dynrng2;

        // Coupling.
        uint8_t cplinu;
        uint8_t phsflginu;
        uint8_t cplbegf;
        uint8_t cplendf;
        uint8_t ncplsubnd;
        uint8_t ncplbnd;
        uint8_t subbandToBand[18];
        uint8_t bandStructure[18];
        float cplco[5][18];
        uint8_t phsflg[18];
        uint8_t cplfleak;
        uint8_t cplsleak;
        uint8_t previousCplinu;
        uint8_t previousChincpl[5];

        // Rematrixing.
        uint8_t nrematbd;
        uint8_t rematflg[4];

        // Bit allocation parameters.
        uint8_t sdcycod, fdcycod, sgaincod, dbpbcod, floorcod;
        uint8_t csnroffst;

        // Per slot.
        uint16_t start[7];
        uint16_t end[7];
        uint8_t exponents[7][256];
        uint8_t bap[7][256];
        uint8_t allocationNeeded[7];
        DeltaAllocation delta[7];
        float coefficients[7][256];
    };

    // The shared state of grouped mantissas (bap 1, 2 and 4) within one block.
    struct MantissaGroups
    {
        float values1[3], values2[3], values4[2];
        uint32_t left1 = 0, left2 = 0, left4 = 0;
    };

    struct Decoder
    {
        float overlap[7][256];
        int32_t ditherSeed = 1;
        float drcScale = 1.0f;
        BlockState blockState;
        float output[FramesPerSyncframe * PositionCount];

        // A fresh start: overlap zero, dither seed 1.
        void Reset() noexcept;
    };

    struct DecoderDeleter
    {
        void operator()(Decoder* decoder) const noexcept;
    };
    using DecoderPointer = std::unique_ptr<Decoder, DecoderDeleter>;

    // overlap zero, ditherSeed 1, drcScale 1, everything else zero.
    DecoderPointer NewDecoder();
    void DeleteDecoder(DecoderPointer& decoder) noexcept;

    // Decodes one syncframe (available: at most its size) into 1536 frames of the header's
    // channels at destination (usually the decoder's output); returns 1536.
    uint32_t DecodeSyncframe(Decoder& decoder, const uint8_t* bytes, uint64_t available, float* destination);

    // 1536 frames in the lost syncframe's layout: the tail of the last good one, then silence;
    // the rows of its positions start clean. Returns 1536.
    uint32_t ConcealSyncframe(Decoder& decoder, const SyncframeHeader& header, float* destination) noexcept;

    // The side information of one audio block, up to the mantissas.
    void ReadAudioBlock(BitReader& reader, uint32_t block, BlockState& state);
    // The slot's bap for its start to end bins.
    void AllocateBits(BlockState& state, uint32_t slot, int32_t fastGain, int32_t snrOffset) noexcept;
    // One coefficient per bin of start to end.
    void ReadMantissas(const Tables& tables, BitReader& reader, const uint8_t* exponents, const uint8_t* bap,
                       uint32_t start, uint32_t end, bool dither, MantissaGroups& groups, int32_t& seed,
                       float* coefficients) noexcept;

    // 256 coefficients (blksw 0: one 512-sample transform, 1: two 256-sample ones) into 256
    // samples, windowed and overlapped with row, which then holds the new second half.
    void InverseTransform(const Tables& tables, const float* coefficients, bool blksw, float* row,
                          float* destination) noexcept;
}
