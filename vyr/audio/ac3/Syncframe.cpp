/*
 * Turns one AC-3 syncframe into interleaved float samples, and reads enough of its header to size
 * it and name its channels. DecodeSyncframe checks the header and both CRCs, clears the block
 * state, then takes six blocks through bit allocation, mantissas, decoupling, rematrixing, gain
 * and the inverse transform. The overlap rows and the dither seed carry over from one syncframe to
 * the next, so the syncframes of a stream must pass through one Decoder in order; Reset drops
 * both. ConcealSyncframe can stand in for a syncframe that fails. Decoded channels are interleaved
 * in ascending position order, the order SyncframeHeader::Layout reports.
 */
#include "vyr/audio/ac3/AC3Decoder.h"

#include "vyr/audio/ac3/Ac3Tables.h"

#include "core/Exception.h"

#include <cmath>
#include <cstring>
#include <new>

#include <xmmintrin.h>

namespace vyr::audio::ac3
{
    namespace
    {
        // nfchans of each acmod.
        constexpr uint8_t FullBandwidthChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

        // The output positions of the coded full-bandwidth channels, in stream order.
        constexpr uint8_t CodedPositions[8][5] = {
            {0, 1}, {2}, {0, 1}, {0, 2, 1}, {0, 1, 4}, {0, 2, 1, 4}, {0, 1, 4, 5}, {0, 2, 1, 4, 5},
        };

        constexpr uint32_t SampleRates[3] = {48000, 44100, 32000};

        // For each coded channel (full-bandwidth ones, then LFE): its output index and position.
        struct ChannelPlacement
        {
            uint32_t count = 0;
            uint8_t position[6] = {};
            uint8_t index[6] = {};
        };

        // Ranks each coded channel among the positions present, so the indices are a permutation
        // of 0 to count - 1 and match SyncframeHeader::Layout. With acmod 4 and LFE the positions
        // are 0, 1, 4, 3 and the indices 0, 1, 3, 2.
        ChannelPlacement PlaceChannels(uint8_t acmod, uint8_t lfeon) noexcept
        {
            ChannelPlacement placement;
            const uint32_t n = FullBandwidthChannels[acmod];
            bool present[PositionCount] = {};
            for (uint32_t ch = 0; ch < n; ++ch)
            {
                placement.position[ch] = CodedPositions[acmod][ch];
                present[placement.position[ch]] = true;
            }
            if (lfeon != 0)
            {
                // LFE is coded after the full-bandwidth channels, so it takes slot n here although
                // its position, 3, comes before the surrounds.
                placement.position[n] = 3;
                present[3] = true;
            }
            placement.count = n + lfeon;
            for (uint32_t ch = 0; ch < placement.count; ++ch)
            {
                uint8_t rank = 0;
                for (uint32_t p = 0; p < placement.position[ch]; ++p)
                    rank = uint8_t(rank + (present[p] ? 1 : 0));
                placement.index[ch] = rank;
            }
            return placement;
        }

        // A new dither value: the seed steps as a 32-bit linear congruential generator.
        inline float NextDither(int32_t& seed) noexcept
        {
            // The step is done unsigned because it is meant to wrap, and signed overflow would be
            // undefined. The scale below maps the full 32-bit range to about -0.707 to 0.707.
            seed = int32_t(uint32_t(seed) * 1664525u + 1013904223u);
            return float(seed) * 3.2922254e-10f;
        }

        // Rebuilds the coupled range of each channel in coupling from the shared coupling channel,
        // scaled by that channel's own coordinate. Must run after the coupling mantissas are read
        // and before the inverse transform.
        void Decouple(const Tables& tables, BlockState& state, int32_t& seed) noexcept
        {
            const uint32_t cpl = CouplingSlot;
            for (uint32_t ch = 0; ch < state.nfchans; ++ch)
            {
                if (state.chincpl[ch] == 0)
                    continue;
                for (uint32_t s = 0; s < state.ncplsubnd; ++s)
                {
                    // Neighbouring sub-bands may be merged into one band, and coordinates and
                    // phase flags are stored per band, not per sub-band.
                    const uint32_t band = state.subbandToBand[s];
                    float factor = state.cplco[ch][band];
                    // Phase flags apply only to the right channel of a stereo stream; they flip
                    // the sign of the whole band.
                    if (state.acmod == 2 && ch == 1 && state.phsflginu != 0 && state.phsflg[band] != 0)
                        factor = -factor;
                    // Sub-bands are 12 bins wide and number 0 starts at bin 37: with cplbegf 2 and
                    // s 1 the bins are 73 to 84.
                    const uint32_t first = (state.cplbegf + s) * 12u + 37u;
                    for (uint32_t bin = first; bin < first + 12; ++bin)
                    {
                        // The coupling channel is read without dither, so a bin with no bits is
                        // filled here instead, with a fresh value for each channel. Sharing one
                        // value would make the noise identical across channels.
                        if (state.bap[cpl][bin] != 0)
                            state.coefficients[ch][bin] = state.coefficients[cpl][bin] * factor;
                        else if (state.dithflag[ch] != 0)
                            // The dither stands in for the coupling channel's mantissa, so it takes
                            // the channel's coordinate too: a channel silent in a band stays silent.
                            state.coefficients[ch][bin] =
                                NextDither(seed) * tables.negativePowers[state.exponents[cpl][bin]] * factor;
                        else
                            state.coefficients[ch][bin] = 0.0f;
                    }
                }
            }
        }

        // Undoes sum and difference coding of a stereo pair: where a band's flag is set, the two
        // coded channels hold sum and difference, and adding and subtracting them gives left and
        // right.
        void Rematrix(BlockState& state) noexcept
        {
            static constexpr uint32_t bandStarts[5] = {13, 25, 37, 61, 253};
            // Stops where coupling starts, or at the end of the narrower channel. With a coupling
            // start of 37, bands 2 and 3 come out empty even if their flags are set.
            uint32_t limit = state.cplinu != 0 ? state.start[CouplingSlot]
                                               : (state.end[0] < state.end[1] ? state.end[0] : state.end[1]);
            for (uint32_t k = 0; k < state.nrematbd; ++k)
            {
                if (state.rematflg[k] == 0)
                    continue;
                const uint32_t to = bandStarts[k + 1] < limit ? bandStarts[k + 1] : limit;
                for (uint32_t bin = bandStarts[k]; bin < to; ++bin)
                {
                    // Both values are copied first because the first store overwrites an input of
                    // the second.
                    const float l = state.coefficients[0][bin];
                    const float r = state.coefficients[1][bin];
                    state.coefficients[0][bin] = l + r;
                    state.coefficients[1][bin] = l - r;
                }
            }
        }

        void AllocateSlot(BlockState& state, uint32_t slot)
        {
            // When the coarse offset and all seven fine offsets are zero, the format defines every
            // bap as 0, so no mantissa bits are present. Running the normal allocation could yield
            // nonzero baps and lose the place in the bitstream.
            bool silent = state.csnroffst == 0;
            for (uint32_t i = 0; i < 7 && silent; ++i)
                silent = state.fsnroffst[i] == 0;
            if (silent)
            {
                std::memset(state.bap[slot], 0, sizeof state.bap[slot]);
                return;
            }
            const int32_t fastGain = tables::FastGain[state.fgaincod[slot] & 7];
            // Coarse steps weigh 64 and fine steps 4, centred on a coarse value of 15: csnroffst
            // 15 with fsnroffst 0 gives 0, and 16 with 2 gives 1024 + 8 - 960 = 72.
            const int32_t snrOffset = 64 * int32_t(state.csnroffst) + 4 * int32_t(state.fsnroffst[slot]) - 960;
            AllocateBits(state, slot, fastGain, snrOffset);
        }
    }

    void ThrowBadFormat(const char* message)
    {
        throw BadFormat(core::StringView(message));
    }

    // Computes the CRC of polynomial 0x8005, most significant bit first. Passing an earlier result
    // as crc continues that check over the next bytes, and data followed by its own check word
    // comes out 0. A length of 0 returns crc unchanged.
    uint16_t CRC16(const uint8_t* bytes, uint64_t length, uint16_t crc) noexcept
    {
        // Four bytes a step: slice[k][x] is the check of byte x followed by k zero bytes, so the
        // four lookups of a step do not wait for each other.
        static const auto table = [] {
            struct Table
            {
                uint16_t slice[4][256];
            } t{};
            for (uint32_t i = 0; i < 256; ++i)
            {
                uint16_t c = uint16_t(i << 8);
                for (int bit = 0; bit < 8; ++bit)
                    c = (c & 0x8000) != 0 ? uint16_t((c << 1) ^ 0x8005) : uint16_t(c << 1);
                t.slice[0][i] = c;
            }
            for (int k = 1; k < 4; ++k)
                for (uint32_t i = 0; i < 256; ++i)
                {
                    // Feeds one more zero byte through the check of the previous slice.
                    const uint16_t previous = t.slice[k - 1][i];
                    t.slice[k][i] = uint16_t((previous << 8) ^ t.slice[0][previous >> 8]);
                }
            return t;
        }();
        uint64_t i = 0;
        // The running check is 16 bits wide, so it folds into the first two bytes only; the last
        // two are looked up as they are.
        for (; i + 4 <= length; i += 4)
            crc = uint16_t(table.slice[3][(crc >> 8) ^ bytes[i]] ^ table.slice[2][(crc & 0xFF) ^ bytes[i + 1]] ^
                           table.slice[1][bytes[i + 2]] ^ table.slice[0][bytes[i + 3]]);
        for (; i < length; ++i)
            crc = uint16_t((crc << 8) ^ table.slice[0][(crc >> 8) ^ bytes[i]]);
        return crc;
    }

    // Reads the fields the block decoder needs and steps over the rest, leaving the reader at the
    // first audio block. It checks nothing itself: the sync word, sample rate code and bsid must
    // have passed ParseSyncframeHeader. A wrong width here would shift everything read afterwards.
    void BitReader::ReadBSI(BlockState& state) noexcept
    {
        SkipBits(32);
        state.fscod = uint8_t(ReadBits(2));
        SkipBits(6 + 5 + 3);
        state.acmod = uint8_t(ReadBits(3));
        // The centre mix level is there only with a centre beside left and right (acmod 3, 5, 7),
        // the surround mix level only with surrounds (4 to 7), and the Dolby Surround mode only in
        // stereo.
        if ((state.acmod & 1) != 0 && state.acmod != 1)
            SkipBits(2);
        if ((state.acmod & 4) != 0)
            SkipBits(2);
        if (state.acmod == 2)
            SkipBits(2);
        state.lfeon = uint8_t(ReadBits(1));
        state.nfchans = FullBandwidthChannels[state.acmod];
        // Dual mono carries two independent programmes, and the fields below are repeated for the
        // second.
        const int programs = state.acmod == 0 ? 2 : 1;
        for (int i = 0; i < programs; ++i)
        {
            SkipBits(5);
            if (ReadBit())
                SkipBits(8);
            if (ReadBit())
                SkipBits(8);
            if (ReadBit())
                SkipBits(7);
        }
        SkipBits(2);
        if (ReadBit())
            SkipBits(14);
        if (ReadBit())
            SkipBits(14);
        // The 6-bit length is stored less one, so the additional information takes 1 to 64 bytes.
        if (ReadBit())
            SkipBits((uint64_t(ReadBits(6)) + 1) * 8);
    }

    // Jumps over whole bytes without loading them, which relies on m_next being the first byte not
    // yet in the cache. With 12 bits cached, a skip of 32 drops those 12, moves m_next by 2 bytes
    // and reads away the last 4 bits.
    void BitReader::SkipBits(uint64_t n) noexcept
    {
        // Strictly less, so a skip of exactly the cached bits takes the path below, which empties
        // the cache rather than shifting it by its full width.
        if (n < m_cachedBits)
        {
            m_cache <<= n;
            m_cachedBits -= uint32_t(n);
            return;
        }
        n -= m_cachedBits;
        m_cache = 0;
        m_cachedBits = 0;
        m_next += n / 8;
        ReadBits(uint32_t(n % 8));
    }

    // Returns false and leaves out untouched unless the bytes open with a header this decoder can
    // read. It does not compare available with frameBytes, so a caller can size a syncframe from
    // its first bytes.
    bool ParseSyncframeHeader(const uint8_t* bytes, uint64_t available, SyncframeHeader& out) noexcept
    {
        if (available < 8 || bytes[0] != 0x0B || bytes[1] != 0x77)
            return false;
        const uint32_t fscod = bytes[4] >> 6;
        const uint32_t frmsizecod = bytes[4] & 0x3F;
        // Sample rate code 3 is reserved and the size table has 38 entries per rate, so this test
        // also keeps the lookups below in range.
        if (fscod == 3 || frmsizecod >= 38)
            return false;
        const uint32_t bsid = bytes[5] >> 3;
        if (bsid > 8)
            return false;
        SyncframeHeader header;
        header.sampleRate = SampleRates[fscod];
        header.bitRate = uint32_t(tables::FrameSizeKbps[frmsizecod]) * 1000;
        header.frameBytes = uint32_t(tables::FrameSizeWords[fscod * 38 + frmsizecod]) * 2;
        header.bsid = uint8_t(bsid);
        header.bsmod = uint8_t(bytes[5] & 7);
        // Gathers bytes 6 to 9, with zeros for missing ones. The fields used end by bit 60 at the
        // latest, inside the eight bytes required above, so the padding never reaches the result.
        uint32_t word = 0;
        for (uint32_t i = 6; i < 10; ++i)
            word = (word << 8) | (i < available ? bytes[i] : 0u);
        header.acmod = uint8_t(word >> 29);
        // Bit 51 follows acmod; the optional 2-bit mix and surround fields push lfeon further on.
        // In stereo offset is 53 and shift 21, so lfeon is bit 26 of the word and dialnorm bits 25
        // to 21.
        uint32_t offset = 51;
        if ((header.acmod & 1) != 0 && header.acmod != 1)
            offset += 2;
        if (header.acmod >= 4)
            offset += 2;
        if (header.acmod == 2)
            offset += 2;
        // Bits 48 on of the syncframe are the word's bits from the top.
        const uint32_t shift = 32 - (offset - 48) - 6;
        header.lfeon = uint8_t((word >> (shift + 5)) & 1);
        header.dialnorm = uint8_t((word >> shift) & 31);
        // A dialnorm of 0 is reserved and is treated as 31, which asks for no level change.
        if (header.dialnorm == 0)
            header.dialnorm = 31;
        header.channels = uint32_t(FullBandwidthChannels[header.acmod]) + header.lfeon;
        out = header;
        return true;
    }

    // Gives the size of an E-AC-3 syncframe, or 0 when the bytes do not start one (bsid 11 to 16),
    // so such data can be stepped over without decoding.
    uint32_t EAC3SyncframeBytes(const uint8_t* bytes, uint64_t available) noexcept
    {
        if (available < 6 || bytes[0] != 0x0B || bytes[1] != 0x77)
            return 0;
        const uint32_t bsid = bytes[5] >> 3;
        if (bsid < 11 || bsid > 16)
            return 0;
        // The 11-bit field holds the number of 16-bit words less one: 767 gives 2 * 767 + 2 = 1536
        // bytes.
        return 2 * ((uint32_t(bytes[2] & 7) << 8) + bytes[3]) + 2;
    }

    // Writes the positions present in ascending order and returns how many there are. This is the
    // interleaving order of DecodeSyncframe and ConcealSyncframe, so it tells callers which
    // channel each sample belongs to.
    uint32_t SyncframeHeader::Layout(uint8_t positions[PositionCount]) const noexcept
    {
        bool present[PositionCount] = {};
        const uint32_t n = FullBandwidthChannels[acmod & 7];
        for (uint32_t ch = 0; ch < n; ++ch)
            present[CodedPositions[acmod & 7][ch]] = true;
        if (lfeon != 0)
            present[3] = true;
        uint32_t count = 0;
        for (uint32_t p = 0; p < PositionCount; ++p)
            if (present[p])
                positions[count++] = uint8_t(p);
        return count;
    }

    // Translates output positions to speaker names, keeping their order. Too many positions, or
    // one out of range, give a default ChannelLayout.
    ChannelLayout NamedLayout(const uint8_t* positions, uint32_t count) noexcept
    {
        constexpr uint8_t RightSurround = 5;
        if (count > PositionCount)
            return ChannelLayout();
        bool pair = false;
        for (uint32_t i = 0; i < count; ++i)
            pair = pair || positions[i] == RightSurround;
        // By output position: 4 is the single surround unless its right partner is there.
        const SpeakerPosition named[PositionCount] = {
            SpeakerPosition::FrontLeft,
            SpeakerPosition::FrontRight,
            SpeakerPosition::FrontCentre,
            SpeakerPosition::LowFrequency,
            pair ? SpeakerPosition::SideLeft : SpeakerPosition::BackCentre,
            SpeakerPosition::SideRight,
        };
        SpeakerPosition speakers[PositionCount];
        for (uint32_t i = 0; i < count; ++i)
        {
            if (positions[i] >= PositionCount)
                return ChannelLayout();
            speakers[i] = named[positions[i]];
        }
        return ChannelLayout::FromPositions(speakers, count);
    }

    // Rearranges one syncframe from this header's own layout to another, so that a stream whose
    // acmod changes can keep a constant output layout. Channels absent from the source become
    // silence, and channels absent from the target are dropped, not mixed in. The count may be at
    // most 8, and the buffers must not overlap.
    void SyncframeHeader::MapToLayout(const float* source, const uint8_t* layout, uint32_t count,
                                      float* destination) const noexcept
    {
        uint8_t positions[PositionCount];
        const uint32_t own = Layout(positions);
        int32_t from[8];
        for (uint32_t j = 0; j < count; ++j)
        {
            from[j] = -1;
            for (uint32_t c = 0; c < own; ++c)
                if (positions[c] == layout[j])
                    from[j] = int32_t(c);
        }
        for (uint32_t n = 0; n < FramesPerSyncframe; ++n)
        {
            const float* in = source + uint64_t(n) * own;
            float* out = destination + uint64_t(n) * count;
            for (uint32_t j = 0; j < count; ++j)
                out[j] = from[j] >= 0 ? in[from[j]] : 0.0f;
        }
    }

    // Forgets the signal history, for use when the next syncframe does not follow the last. The
    // block state needs no clearing since DecodeSyncframe does that, and drcScale, being a
    // setting, is kept.
    void Decoder::Reset() noexcept
    {
        std::memset(overlap, 0, sizeof overlap);
        ditherSeed = 1;
    }

    void DecoderDeleter::operator()(Decoder* decoder) const noexcept
    {
        delete decoder;
    }

    DecoderPointer NewDecoder()
    {
        // The non-throwing form lets a failed allocation be reported as core::OutOfMemory instead
        // of std::bad_alloc.
        Decoder* decoder = new (std::nothrow) Decoder;
        if (decoder == nullptr)
            throw core::OutOfMemory();
        std::memset(decoder->overlap, 0, sizeof decoder->overlap);
        std::memset(&decoder->blockState, 0, sizeof decoder->blockState);
        std::memset(decoder->output, 0, sizeof decoder->output);
        decoder->ditherSeed = 1;
        // A scale of 1 applies the stream's dynamic range gains in full; 0 ignores them.
        decoder->drcScale = 1.0f;
        return DecoderPointer(decoder);
    }

    void DeleteDecoder(DecoderPointer& decoder) noexcept
    {
        decoder.reset();
    }

    namespace
    {
        // Frame n of `out` takes sample n of rows 0 to channels - 1; 5.1 and stereo four frames at
        // a time.
        void InterleaveRows(const float (*rows)[256], uint32_t channels, float* out) noexcept
        {
            if (channels == 6)
                for (uint32_t n = 0; n < 256; n += 4)
                {
                    // These aligned loads need rows on a 16-byte boundary; out may have any
                    // alignment. The transpose turns four samples of rows 0 to 3 into the first
                    // four channels of four frames.
                    __m128 f0 = _mm_load_ps(rows[0] + n), f1 = _mm_load_ps(rows[1] + n);
                    __m128 f2 = _mm_load_ps(rows[2] + n), f3 = _mm_load_ps(rows[3] + n);
                    _MM_TRANSPOSE4_PS(f0, f1, f2, f3);
                    const __m128 r4 = _mm_load_ps(rows[4] + n), r5 = _mm_load_ps(rows[5] + n);
                    // low holds channels 4 and 5 of frames n and n + 1, high those of n + 2 and n
                    // + 3. Storing half a register at a time fills the last two places of each
                    // frame and never writes past the final one.
                    const __m128 low = _mm_unpacklo_ps(r4, r5), high = _mm_unpackhi_ps(r4, r5);
                    float* at = out + 6 * n;
                    _mm_storeu_ps(at, f0);
                    _mm_storel_pi(reinterpret_cast<__m64*>(at + 4), low);
                    _mm_storeu_ps(at + 6, f1);
                    _mm_storeh_pi(reinterpret_cast<__m64*>(at + 10), low);
                    _mm_storeu_ps(at + 12, f2);
                    _mm_storel_pi(reinterpret_cast<__m64*>(at + 16), high);
                    _mm_storeu_ps(at + 18, f3);
                    _mm_storeh_pi(reinterpret_cast<__m64*>(at + 22), high);
                }
            else if (channels == 2)
                for (uint32_t n = 0; n < 256; n += 4)
                {
                    const __m128 left = _mm_load_ps(rows[0] + n), right = _mm_load_ps(rows[1] + n);
                    _mm_storeu_ps(out + 2 * n, _mm_unpacklo_ps(left, right));
                    _mm_storeu_ps(out + 2 * n + 4, _mm_unpackhi_ps(left, right));
                }
            else
                for (uint32_t n = 0; n < 256; ++n)
                    for (uint32_t c = 0; c < channels; ++c)
                        out[uint64_t(n) * channels + c] = rows[c][n];
        }
    }

    // Decodes one whole syncframe into destination, which must hold FramesPerSyncframe frames of
    // header.channels floats. Failures in the header or CRC leave the overlap and seed as they
    // were; one found in a later block comes after earlier blocks have been output and have
    // updated the overlap.
    uint32_t DecodeSyncframe(Decoder& decoder, const uint8_t* bytes, uint64_t available, float* destination)
    {
        const Tables& tables = InitTables();
        // 72 is bsid 9 in the top five bits of byte 5. This test comes first because
        // ParseSyncframeHeader also refuses such streams, and they would then be reported as
        // damaged rather than unsupported.
        if (available >= 6 && bytes[0] == 0x0B && bytes[1] == 0x77 && bytes[5] >= 72)
            throw core::NotImplemented(core::StringView("AC-3 of bsid greater than 8, as E-AC-3"));
        SyncframeHeader header;
        if (!ParseSyncframeHeader(bytes, available, header))
            ThrowBadFormat("AC-3 syncframe without a syncframe header");
        const uint32_t size = header.frameBytes;
        if (available < size)
            ThrowBadFormat("AC-3 syncframe shorter than its header says");
        // The first check covers five eighths of the syncframe, rounded down in 16-bit words: for
        // 1792 bytes, 2 * (448 + 112) = 1120. The sync word is outside it, hence the start at byte
        // 2.
        const uint32_t firstPart = 2 * (size / 4 + size / 16);
        // The whole check continues the first one, which must come out 0 on its own.
        const uint16_t first = CRC16(bytes + 2, firstPart - 2);
        if (first != 0 || CRC16(bytes + firstPart, size - firstPart, first) != 0)
            ThrowBadFormat("AC-3 syncframe fails its CRC");

        BlockState& state = decoder.blockState;
        // Blocks may reuse exponents, coupling and allocation from the block before, but never
        // across syncframes, so each one starts from a cleared state.
        std::memset(&state, 0, sizeof state);
        BitReader reader(bytes, size);
        reader.ReadBSI(state);
        if (state.lfeon != 0)
        {
            state.start[LfeSlot] = 0;
            state.end[LfeSlot] = 7;
        }
        const ChannelPlacement placement = PlaceChannels(state.acmod, state.lfeon);
        const uint32_t stride = placement.count;
        const uint64_t limit = uint64_t(size) * 8;

        for (uint32_t block = 0; block < 6; ++block)
        {
            ReadAudioBlock(reader, block, state);
            for (uint32_t slot = 0; slot < 7; ++slot)
            {
                const bool present = slot < state.nfchans || (slot == LfeSlot && state.lfeon != 0) ||
                                     (slot == CouplingSlot && state.cplinu != 0);
                // Allocation is redone only when its inputs have changed; otherwise the bap values
                // of the previous block still hold.
                if (present && state.allocationNeeded[slot] != 0)
                    AllocateSlot(state, slot);
            }

            // Bins past each channel's end stay zero (the coupling range is filled by decoupling).
            for (uint32_t ch = 0; ch < state.nfchans; ++ch)
                std::memset(state.coefficients[ch] + state.end[ch], 0, (256 - state.end[ch]) * sizeof(float));
            if (state.lfeon != 0)
                std::memset(state.coefficients[LfeSlot] + 7, 0, (256 - 7) * sizeof(float));
            // One set of groups serves all channels of a block, because mantissas packed together
            // in one code can straddle two channels. It is made anew for each block since groups
            // do not cross blocks.
            MantissaGroups groups;
            bool couplingRead = false;
            for (uint32_t ch = 0; ch < state.nfchans; ++ch)
            {
                ReadMantissas(tables, reader, state.exponents[ch], state.bap[ch], 0, state.end[ch],
                              state.dithflag[ch] != 0, groups, decoder.ditherSeed, state.coefficients[ch]);
                // The coupling mantissas come once per block, right after those of the first
                // channel in coupling, so reading them anywhere else would misplace all that
                // follows.
                if (state.cplinu != 0 && state.chincpl[ch] != 0 && !couplingRead)
                {
                    ReadMantissas(tables, reader, state.exponents[CouplingSlot], state.bap[CouplingSlot],
                                  state.start[CouplingSlot], state.end[CouplingSlot], false, groups,
                                  decoder.ditherSeed, state.coefficients[CouplingSlot]);
                    couplingRead = true;
                }
            }
            if (state.lfeon != 0)
                ReadMantissas(tables, reader, state.exponents[LfeSlot], state.bap[LfeSlot], 0, 7, false, groups,
                              decoder.ditherSeed, state.coefficients[LfeSlot]);
            // Checked before this block is transformed, so values read past the end reach neither
            // the output nor the overlap.
            if (reader.Position() > limit)
                ThrowBadFormat("AC-3 audio block runs past the end of its syncframe");
            if (state.cplinu != 0)
                Decouple(tables, state, decoder.ditherSeed);
            if (state.acmod == 2)
                Rematrix(state);

            // Each channel's 256 samples go to the row of its output index, then the rows interleave.
            alignas(16) float rows[PositionCount][256];
            for (uint32_t ch = 0; ch < placement.count; ++ch)
            {
                // PlaceChannels puts LFE last, at nfchans, but its coefficients live in LfeSlot,
                // so the two numberings must be translated here.
                const bool lfe = ch == state.nfchans;
                const uint32_t slot = lfe ? LfeSlot : ch;
                // In dual mono the second programme has its own gain; otherwise all channels, LFE
                // included, share dynrng.
                float gain = (state.acmod == 0 && ch == 1) ? state.dynrng2 : state.dynrng;
                // The scale is an exponent, so it acts in proportion on the decibel value: a gain
                // of 0.25 at scale 0.5 becomes 0.5.
                if (decoder.drcScale != 1.0f)
                    gain = decoder.drcScale == 0.0f ? 1.0f : std::pow(gain, decoder.drcScale);
                float* coefficients = state.coefficients[slot];
                if (gain != 1.0f)
                {
                    const __m128 g = _mm_set1_ps(gain);
                    for (uint32_t k = 0; k < 256; k += 4)
                        _mm_storeu_ps(coefficients + k, _mm_mul_ps(_mm_loadu_ps(coefficients + k), g));
                }
                // Overlap is kept by speaker position, not coded order, so that a speaker meets
                // its own tail after acmod changes: right is coded channel 1 in stereo but channel
                // 2 once there is a centre.
                InverseTransform(tables, coefficients, !lfe && state.blksw[ch] != 0,
                                 decoder.overlap[placement.position[ch]], rows[placement.index[ch]]);
            }
            InterleaveRows(rows, stride, destination + uint64_t(block) * 256 * stride);
        }
        return FramesPerSyncframe;
    }

    // Fills the time of a lost syncframe: the tail held in the overlap plays out over the first
    // 256 frames, then silence follows. The header supplies only the channel layout.
    uint32_t ConcealSyncframe(Decoder& decoder, const SyncframeHeader& header, float* destination) noexcept
    {
        uint8_t positions[PositionCount];
        const uint32_t count = header.Layout(positions);
        for (uint32_t j = 0; j < count; ++j)
        {
            float* row = decoder.overlap[positions[j]];
            for (uint32_t n = 0; n < FramesPerSyncframe; ++n)
                destination[uint64_t(n) * count + j] = n < 256 ? 2.0f * row[n] : 0.0f;
            // The tail has now been used; left in place, it would sound again under the next
            // decoded block. Positions outside this header's layout keep theirs.
            std::memset(row, 0, sizeof decoder.overlap[0]);
        }
        return FramesPerSyncframe;
    }
}
