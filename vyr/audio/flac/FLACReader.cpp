/*
 * Reads a FLAC stream whole into memory and decodes it to interleaved PCM bytes. The FLACReader
 * constructor walks the metadata blocks and records the stream's format, a channel mask and where
 * the frames start; DecodeAll then scans from there for frame headers. Each candidate goes through
 * AppendFrame to DecodeFrame, which checks the header, decodes one subframe per channel through
 * BitReader, verifies the CRC-16 and undoes the stereo decorrelation. Damage is signalled by
 * BadFormat: AppendFrame catches it for a single frame and may put silence in its place, while
 * damaged metadata or an exhausted output budget ends the whole read.
 */
#include "vyr/audio/flac/FLACReader.h"
#include "vyr/audio/FileBytes.h"

#include "vyr/audio/PcmBuffer.h"

#include "core/Exception.h"
#include "core/Stream.h"

#include <cstring>

using namespace core::literals;

namespace vyr::audio::flac
{
    // ---- bit reader ----------------------------------------------------------

    void BitReader::Refill() noexcept
    {
        // Fast path while eight whole bytes remain. The cache is left-aligned: the next unread bit
        // is the top bit, and the bits below the cached ones are zero.
        if (m_cachedBits <= 56 && m_next + 8 <= m_length)
        {
            uint64_t word = 0;
            for (int i = 0; i < 8; ++i)
                word = word << 8 | m_data[m_next + i];
            // Whole bytes only: as many as fit beside the cached bits.
            const uint32_t take = (64 - m_cachedBits) / 8;
            // With 13 bits cached, take is 51 / 8 = 6: the word drops its last 16 bits and moves
            // up 3, so its 48 bits sit right below the 13. That makes 61 cached bits and leaves 3
            // zero bits at the bottom.
            m_cache |= (take == 8 ? word : word >> (64 - 8 * take)) << (64 - m_cachedBits - 8 * take);
            m_next += take;
            m_cachedBits += 8 * take;
            return;
        }
        while (m_cachedBits <= 56)
        {
            // Past the end the reader supplies zero bytes and m_next goes on counting them. Reads
            // therefore cannot fail here; DecodeFrame compares the final position with the length
            // instead.
            const uint64_t byte = m_next < m_length ? m_data[m_next] : 0;
            ++m_next;
            m_cache |= byte << (56 - m_cachedBits);
            m_cachedBits += 8;
        }
    }

    uint32_t BitReader::ReadBits(uint32_t n) noexcept
    {
        // Without this return the shift below would be by 64, which is undefined. Rice parameters
        // of 0 make this a common case.
        if (n == 0)
            return 0;
        // A refill leaves at least 57 cached bits, enough for the 32 that the result can hold.
        if (m_cachedBits < n)
            Refill();
        const uint32_t value = uint32_t(m_cache >> (64 - n));
        m_cache = n == 64 ? 0 : m_cache << n;
        m_cachedBits -= n;
        return value;
    }

    int64_t BitReader::ReadSigned(uint32_t n) noexcept
    {
        // A width of zero reads nothing and means 0, as in an escaped residual partition of width
        // 0.
        if (n == 0)
            return 0;
        uint64_t value;
        if (n <= 32)
            value = ReadBits(n);
        else
        {
            // Widths above 32 occur for the side channel of a 32-bit stream, which has 33 bits.
            // The high part comes first in the stream and must be read first.
            const uint64_t high = ReadBits(n - 32);
            value = high << 32 | ReadBits(32);
        }
        // Sign-extends the n-bit value.
        const uint64_t sign = uint64_t(1) << (n - 1);
        // Flipping the sign bit and subtracting it again extends the sign: for n = 4, the bits
        // 1101 are 13, 13 ^ 8 = 5 and 5 - 8 = -3.
        return int64_t((value ^ sign) - sign);
    }

    // Counts the zeros before the next one bit and consumes that bit too. True does not mean the
    // count is below limit: a long run of zeros ends the search early with its one bit unread, so
    // callers must compare count with limit themselves.
    bool BitReader::ReadUnary(uint64_t limit, uint64_t& count) noexcept
    {
        count = 0;
        for (;;)
        {
            if (m_cachedBits == 0 || m_cache == 0)
            {
                // Only zeros beyond the end remain: no one will come.
                if (m_next >= m_length)
                    return false;
                // The cached bits are zeros without exception, so they count as a whole and the
                // cache is emptied before the refill.
                count += m_cachedBits;
                m_cache = 0;
                m_cachedBits = 0;
                if (count >= limit)
                    return true;
                Refill();
                continue;
            }
            // m_cache is not zero here, which the builtin requires, and the one bit it finds lies
            // within the cached bits because the bits below them are zero.
            const uint32_t zeros = uint32_t(__builtin_clzll(m_cache));
            count += zeros;
            // Two shifts, since zeros can be 63 and a single shift by 64 would be undefined.
            m_cache <<= zeros;
            m_cache <<= 1;
            m_cachedBits -= zeros + 1;
            return true;
        }
    }

    // ---- CRCs -------------------------------------------------------------------

    const CRCTables& GetCRCTables()
    {
        // Each entry is the remainder of one byte, most significant bit first, for the polynomials
        // 0x07 and 0x8005. For b = 1 the bit reaches the top after seven shifts and the eighth
        // leaves the polynomial itself, so crc8[1] is 0x07 and crc16[1] is 0x8005.
        static const CRCTables tables = [] {
            CRCTables t{};
            for (uint32_t b = 0; b < 256; ++b)
            {
                uint32_t c8 = b;
                uint32_t c16 = b << 8;
                for (int i = 0; i < 8; ++i)
                {
                    c8 = (c8 & 0x80) != 0 ? (c8 << 1) ^ 0x07 : c8 << 1;
                    c16 = (c16 & 0x8000) != 0 ? (c16 << 1) ^ 0x8005 : c16 << 1;
                }
                // Bits shifted out above the register's width were left in place; the casts drop
                // them.
                t.crc8[b] = uint8_t(c8);
                t.crc16[b] = uint16_t(c16);
            }
            return t;
        }();
        return tables;
    }

    namespace
    {
        // Starts from zero and covers a frame header up to its check byte.
        uint8_t Crc8(const uint8_t* bytes, uint64_t length)
        {
            const CRCTables& t = GetCRCTables();
            uint8_t crc = 0;
            for (uint64_t i = 0; i < length; ++i)
                crc = t.crc8[crc ^ bytes[i]];
            return crc;
        }

        uint16_t Crc16(const uint8_t* bytes, uint64_t length)
        {
            const CRCTables& t = GetCRCTables();
            uint16_t crc = 0;
            // The top byte of the register meets the next input byte and picks the entry; the low
            // byte moves up.
            for (uint64_t i = 0; i < length; ++i)
                crc = uint16_t(crc << 8) ^ t.crc16[(crc >> 8) ^ bytes[i]];
            return crc;
        }

        // Takes at most 4 bytes; the caller must know that they are there.
        uint32_t BigEndian(const uint8_t* p, int bytes)
        {
            uint32_t v = 0;
            for (int i = 0; i < bytes; ++i)
                v = v << 8 | p[i];
            return v;
        }

        // Whether value can be stored in bits bits of two's complement: 16 bits allow -32768 to
        // 32767. bits must be at least 1.
        bool FitsIn(int64_t value, uint32_t bits)
        {
            if (bits >= 64)
                return true;
            const int64_t limit = int64_t(1) << (bits - 1);
            return value >= -limit && value < limit;
        }
    }

    // ---- metadata ---------------------------------------------------------------

    void ParseStreamInfo(const uint8_t* bytes, StreamInfo& out)
    {
        // Reads 34 bytes, whose presence the caller has to check. The values are gathered in a
        // local copy, so out stays as it was if a check throws.
        StreamInfo info;
        info.minBlockSize = BigEndian(bytes, 2);
        info.maxBlockSize = BigEndian(bytes + 2, 2);
        info.minFrameSize = BigEndian(bytes + 4, 3);
        info.maxFrameSize = BigEndian(bytes + 7, 3);
        // 20 bits of rate, 3 of channels - 1, 5 of bits - 1, 36 of total samples.
        const uint64_t packed = uint64_t(BigEndian(bytes + 10, 4)) << 32 | BigEndian(bytes + 14, 4);
        // For 44100 Hz, two channels and 16 bits, the packed bytes begin 0A C4 42 F: 0x0AC44 is
        // 44100, then the bits 001 mean 1 + 1 channels and 01111 mean 15 + 1 bits.
        info.sampleRate = uint32_t(packed >> 44);
        info.channels = uint32_t((packed >> 41) & 7) + 1;
        info.bitsPerSample = uint32_t((packed >> 36) & 31) + 1;
        info.totalSamples = packed & ((uint64_t(1) << 36) - 1);
        std::memcpy(info.md5, bytes + 18, 16);
        if (info.sampleRate == 0)
            throw BadFormat("a stream of no sampling frequency"_sv);
        if (info.bitsPerSample < 4)
            throw BadFormat("a stream of fewer than 4 bits per sample"_sv);
        // The largest block sizes the decoding buffers and bounds each frame's block, so zero
        // would leave no frame that can be decoded.
        if (info.maxBlockSize == 0)
            throw BadFormat("a stream whose largest block has no samples"_sv);
        out = info;
    }

    namespace
    {
        constexpr uint32_t VorbisCommentBlock = 4;

        uint32_t LittleEndian32(const uint8_t* bytes) noexcept
        {
            return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
        }

        // The channel mask a Vorbis comment block names for channels that stand otherwise than
        // FLAC's channel assignment says (WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x...), 0 when it names
        // none. A damaged block names none: the comments never refuse a stream.
        uint32_t CommentChannelMask(const uint8_t* block, uint32_t length) noexcept
        {
            static constexpr char Key[] = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=";
            constexpr uint32_t KeyLength = sizeof Key - 1;
            // Two 32-bit fields are needed at least: the vendor string's length and the number of
            // comments. Checking this first also keeps length - 8 from wrapping below.
            if (length < 8)
                return 0;
            const uint32_t vendor = LittleEndian32(block);
            if (vendor > length - 8)
                return 0;
            uint64_t at = 4 + uint64_t(vendor);
            const uint32_t count = LittleEndian32(block + at);
            at += 4;
            // at does not pass length, so the unsigned difference cannot wrap. The count from the
            // block is not trusted alone: the loop also ends when no room is left for another
            // length field.
            for (uint32_t i = 0; i < count && length - at >= 4; ++i)
            {
                const uint32_t size = LittleEndian32(block + at);
                at += 4;
                if (size > length - at)
                    return 0;
                const uint8_t* entry = block + at;
                at += size;
                // An entry must hold the key, the 0x and at least one digit. This check also
                // covers the fixed indexes read below.
                if (size <= KeyLength + 2)
                    continue;
                bool match = true;
                for (uint32_t k = 0; k < KeyLength && match; ++k)
                {
                    const uint8_t c = entry[k];
                    // Comment names are compared without regard to case, by raising the entry's
                    // letters to capitals.
                    match = (c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c) == uint8_t(Key[k]);
                }
                if (!match || entry[KeyLength] != '0' || (entry[KeyLength + 1] | 0x20) != 'x')
                    continue;
                uint32_t mask = 0;
                for (uint32_t k = KeyLength + 2; k < size; ++k)
                {
                    const uint8_t c = entry[k];
                    const uint32_t digit = c >= '0' && c <= '9'   ? uint32_t(c - '0')
                                           : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? uint32_t((c | 0x20) - 'a' + 10)
                                                                                   : 16;
                    // A character that is no hexadecimal digit voids the mask. So does a digit
                    // that would push set bits out of the 32; leading zeros do no harm, and
                    // 0x00000060F still gives 0x60F.
                    if (digit == 16 || mask >> 28 != 0)
                        return 0;
                    mask = mask << 4 | digit;
                }
                // The first well-formed entry decides; later ones in the block are not looked at.
                return mask;
            }
            return 0;
        }
    }

    // After construction m_info is valid and m_audioStart points just behind the last metadata
    // block. No audio is decoded yet, but a stream with bad metadata throws here. outputBudget
    // limits the bytes that DecodeAll may produce.
    FLACReader::FLACReader(core::Stream& stream, uint64_t outputBudget) : m_outputBudget(outputBudget)
    {
        // The stream whole.
        m_fileBytes = ReadRemainingBytes(stream);

        const uint8_t* data = m_fileBytes.Data();
        const uint64_t size = m_fileBytes.Count();
        // One ID3v2 tag in front is stepped over.
        uint64_t position = LeadingID3v2Length(data, size);
        if (size - position <= 3 || std::memcmp(data + position, "fLaC", 4) != 0)
            throw BadFormat("no fLaC signature"_sv);
        position += 4;

        bool first = true;
        for (;;)
        {
            // position stays at or below size through the whole loop, which keeps these unsigned
            // differences from wrapping. Each length is checked before the block's bytes are read
            // or stepped over.
            if (size - position < 4)
                throw BadFormat("metadata blocks shorter than they say"_sv);
            const uint8_t kind = data[position];
            const uint32_t length = BigEndian(data + position + 1, 3);
            position += 4;
            if (length > size - position)
                throw BadFormat("metadata blocks shorter than they say"_sv);
            // The top bit of the kind marks the last metadata block, the other seven give its
            // type.
            const uint32_t type = kind & 0x7F;
            if (type == 127)
                throw BadFormat("a metadata block of the forbidden type 127"_sv);
            if (first)
            {
                // Streaminfo has to come first, and the 34 bytes demanded here are those that
                // ParseStreamInfo reads. Longer blocks are accepted, and the rest is skipped.
                if (type != 0 || length < 34)
                    throw BadFormat("metadata blocks that do not start with streaminfo"_sv);
                ParseStreamInfo(data + position, m_info);
                first = false;
            }
            else if (type == VorbisCommentBlock && m_channelMask == 0)
                m_channelMask = CommentChannelMask(data + position, length);
            position += length;
            if ((kind & 0x80) != 0)
                break;
        }
        m_audioStart = position;
    }

    // ---- frames -----------------------------------------------------------------

    bool ParseFrameHeader(const uint8_t* bytes, uint64_t length, FrameHeader& out) noexcept
    {
        // The shortest header has 6 bytes: four fixed ones, one for the coded number and the
        // CRC-8. The sync pattern is 0xFF followed by 0xF8 or 0xF9, whose last bit tells variable
        // from fixed block size.
        if (length < 6 || bytes[0] != 0xFF || (bytes[1] & 0xFE) != 0xF8)
            return false;
        // Filled aside and copied to out only after the CRC matches, so a false return leaves out
        // untouched.
        FrameHeader h;
        h.variableBlockSize = (bytes[1] & 1) != 0;
        const uint32_t sizeCode = bytes[2] >> 4;
        const uint32_t rateCode = bytes[2] & 15;
        const uint32_t assignment = bytes[3] >> 4;
        const uint32_t depthCode = (bytes[3] >> 1) & 7;
        // Refuses the reserved codes before anything is derived from them, so the table lookups
        // below stay within the defined entries.
        if (sizeCode == 0 || rateCode == 15 || assignment > 10 || depthCode == 3 || (bytes[3] & 1) != 0)
            return false;

        // The coded number in the extended UTF-8 form.
        uint64_t p = 4;
        // The lead byte tells how many bytes follow and holds the top bits of the number. C4 A2
        // gives 4, then 4 << 6 | 0x22 = 290. Bytes 0x80 to 0xBF and 0xFF cannot lead.
        const uint8_t lead = bytes[p++];
        uint32_t more;
        uint64_t number;
        if (lead < 0x80)
            more = 0, number = lead;
        else if (lead >= 0xC0 && lead <= 0xDF)
            more = 1, number = lead & 0x1F;
        else if (lead >= 0xE0 && lead <= 0xEF)
            more = 2, number = lead & 0x0F;
        else if (lead >= 0xF0 && lead <= 0xF7)
            more = 3, number = lead & 0x07;
        else if (lead >= 0xF8 && lead <= 0xFB)
            more = 4, number = lead & 0x03;
        else if (lead >= 0xFC && lead <= 0xFD)
            more = 5, number = lead & 0x01;
        else if (lead == 0xFE)
            more = 6, number = 0;
        else
            return false;
        // A fixed-size stream numbers its frames in at most 31 bits, which is 1 bit in the lead
        // and 5 times 6 after it. A variable one counts samples in up to 36 bits and may need 6
        // following bytes.
        if (!h.variableBlockSize && more > 5)
            return false;
        if (length < p + more)
            return false;
        for (uint32_t i = 0; i < more; ++i)
        {
            const uint8_t b = bytes[p++];
            if (b < 0x80 || b > 0xBF)
                return false;
            number = number << 6 | (b & 0x3F);
        }
        h.codedNumber = number;

        // Reads the optional fields behind the coded number and moves p only on success. The block
        // size field comes before the rate field, so the order of the two branches below matters.
        auto take = [&](uint32_t n, uint32_t& value) {
            if (length < p + n)
                return false;
            value = BigEndian(bytes + p, int(n));
            p += n;
            return true;
        };
        uint32_t value = 0;
        // Codes 2 to 5 give 576, 1152, 2304 and 4608; codes 8 to 15 give 256 to 32768 in powers of
        // two. Codes 6 and 7 store the size less one in 8 or 16 bits.
        if (sizeCode == 1)
            h.blockSize = 192;
        else if (sizeCode <= 5)
            h.blockSize = 576u << (sizeCode - 2);
        else if (sizeCode == 6)
        {
            if (!take(1, value))
                return false;
            h.blockSize = value + 1;
        }
        else if (sizeCode == 7)
        {
            // 0xFFFF would mean a block of 65536 samples, more than streaminfo's 16-bit largest
            // block size can state.
            if (!take(2, value) || value == 0xFFFF)
                return false;
            h.blockSize = value + 1;
        }
        else
            h.blockSize = 256u << (sizeCode - 8);

        // Entry 0 stays 0 for a header that names no rate. Codes 12, 13 and 14 carry it
        // separately, in kHz, Hz and tens of Hz.
        static constexpr uint32_t Rates[12] = {0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
        if (rateCode <= 11)
            h.sampleRate = Rates[rateCode];
        else if (rateCode == 12)
        {
            if (!take(1, value))
                return false;
            h.sampleRate = value * 1000;
        }
        else
        {
            if (!take(2, value))
                return false;
            h.sampleRate = rateCode == 13 ? value : value * 10;
        }

        // Assignments 8, 9 and 10 become decorrelation 1 (left and side), 2 (side and right) and 3
        // (mid and side); 0 means independent channels.
        if (assignment <= 7)
            h.channels = assignment + 1, h.decorrelation = 0;
        else
            h.channels = 2, h.decorrelation = uint8_t(assignment - 7);
        static constexpr uint32_t Depths[8] = {0, 8, 12, 0, 16, 20, 24, 32};
        // 0 means that the header leaves the depth to streaminfo; DecodeFrame fills it in.
        h.bitsPerSample = Depths[depthCode];

        // The CRC-8 covers everything from the sync bytes up to the byte before it. This rejects
        // most chance sync patterns before any subframe is decoded.
        if (length < p + 1 || Crc8(bytes, p) != bytes[p])
            return false;
        h.headerLength = uint32_t(p + 1);
        out = h;
        return true;
    }

    // Writes blockSize - order residuals from out[0] on. The caller passes a pointer just behind
    // the warm-up samples.
    void DecodeResidual(BitReader& reader, uint32_t blockSize, uint32_t order, int64_t* out)
    {
        const uint32_t method = reader.ReadBits(2);
        if (method > 1)
            throw BadFormat("a residual coding method that is reserved"_sv);
        const uint32_t parameterBits = method == 0 ? 4 : 5;
        const uint32_t escape = method == 0 ? 15 : 31;
        const uint32_t partitionOrder = reader.ReadBits(4);
        // A block of 4096 with partition order 3 splits into 8 partitions of 512. A remainder
        // would leave samples without a residual.
        if ((blockSize & ((1u << partitionOrder) - 1)) != 0)
            throw BadFormat("a partition order the block does not divide into"_sv);
        const uint32_t partitionSize = blockSize >> partitionOrder;
        // The first partition is shorter by the warm-up samples; without this check its count
        // would wrap around.
        if (partitionSize < order)
            throw BadFormat("partitions smaller than the predictor's order"_sv);

        uint64_t index = 0;
        for (uint32_t partition = 0; partition < (1u << partitionOrder); ++partition)
        {
            const uint32_t count = partition == 0 ? partitionSize - order : partitionSize;
            const uint32_t k = reader.ReadBits(parameterBits);
            // The highest parameter value is an escape: the partition holds plain signed numbers
            // of a stated width instead of Rice codes.
            if (k == escape)
            {
                const uint32_t width = reader.ReadBits(5);
                for (uint32_t i = 0; i < count; ++i)
                    out[index++] = reader.ReadSigned(width);
                continue;
            }
            // Keeps q << k within 32 bits: with k = 4, q must stay below 2^28. It also stops
            // ReadUnary from scanning a long run of zeros to its end.
            const uint64_t limit = uint64_t(1) << (32 - (k < 32 ? k : 32));
            for (uint32_t i = 0; i < count; ++i)
            {
                uint64_t q;
                if (!reader.ReadUnary(limit, q))
                    throw BadFormat("a frame that ends in a residual"_sv);
                if (q >= limit)
                    throw BadFormat("a residual too large for 32 bits"_sv);
                const uint64_t u = q << k | reader.ReadBits(k);
                // Undoes the folding of signs into the lowest bit: 4 becomes 2 and 5 becomes -3.
                out[index++] = (u & 1) != 0 ? -int64_t((u + 1) >> 1) : int64_t(u >> 1);
            }
        }
    }

    namespace
    {
        // s[i] = residual + prediction, in wrapping unsigned arithmetic, each
        // sample checked against the subframe's depth so that nothing later
        // can overflow.
        void Predict(int64_t* s, uint32_t blockSize, uint32_t order, const int64_t* coefficients, uint32_t shift,
                     uint32_t bits)
        {
            // Works in place: s[i] holds the residual until the sample replaces it, and the
            // samples before it are final. With coefficients 2 and -1, samples 10 and 12 and a
            // residual of 1, the result is 2 * 12 - 10 + 1 = 15.
            for (uint32_t i = order; i < blockSize; ++i)
            {
                uint64_t sum = 0;
                for (uint32_t j = 0; j < order; ++j)
                    sum += uint64_t(coefficients[j]) * uint64_t(s[i - j - 1]);
                // The sum is shifted as a signed number, so it rounds towards minus infinity for
                // negative predictions too.
                const int64_t value = int64_t(uint64_t(s[i]) + uint64_t(int64_t(sum) >> shift));
                if (!FitsIn(value, bits))
                    throw BadFormat("a predicted sample outside its bit depth"_sv);
                s[i] = value;
            }
        }

        // The fixed predictors of orders 0 to 4 as coefficient lists.
        constexpr int64_t FixedCoefficients[5][4] = {{0}, {1}, {2, -1}, {3, -3, 1}, {4, -6, 4, -1}};
    }

    // Decodes one channel's blockSize samples into out. sampleBits is the channel's depth, one
    // more than the stream's for a side channel.
    void DecodeSubframe(BitReader& reader, uint32_t blockSize, uint32_t sampleBits, int64_t* out)
    {
        if (reader.ReadBit())
            throw BadFormat("a subframe whose first bit is not zero"_sv);
        const uint32_t type = reader.ReadBits(6);
        uint32_t wasted = 0;
        if (reader.ReadBit())
        {
            uint64_t zeros;
            // The count is stored as zeros before a one bit, less one: 001 means 3 wasted bits.
            // The limit of 33 lets the check tell 32 zeros, the most allowed, from more.
            if (!reader.ReadUnary(33, zeros) || zeros > 32)
                throw BadFormat("a unary number too large"_sv);
            wasted = uint32_t(zeros) + 1;
            if (wasted >= sampleBits)
                throw BadFormat("a subframe of as many wasted bits as it has"_sv);
        }
        // At least 1, thanks to the check above. The samples are coded and predicted at this
        // reduced depth; the wasted bits return at the end.
        const uint32_t n = sampleBits - wasted;

        if (type == 0)
        {
            const int64_t value = reader.ReadSigned(n);
            for (uint32_t i = 0; i < blockSize; ++i)
                out[i] = value;
        }
        else if (type == 1)
        {
            for (uint32_t i = 0; i < blockSize; ++i)
                out[i] = reader.ReadSigned(n);
        }
        else if ((type >= 8 && type <= 12) || type >= 32)
        {
            // Types 8 to 12 are the fixed predictors of order 0 to 4, types 32 to 63 linear
            // prediction of order 1 to 32. Both share the path of warm-up samples, residual, then
            // prediction.
            const bool lpc = type >= 32;
            const uint32_t order = lpc ? type - 31 : type - 8;
            if (blockSize < order)
                throw BadFormat("a predictor of a larger order than its block"_sv);
            for (uint32_t i = 0; i < order; ++i)
                out[i] = reader.ReadSigned(n);
            int64_t coefficients[32] = {};
            uint32_t shift = 0;
            if (lpc)
            {
                const uint32_t precision = reader.ReadBits(4);
                if (precision == 15)
                    throw BadFormat("a coefficient precision of 0b1111"_sv);
                // Read after the precision and before the coefficients, as the stream stores them.
                // A negative value is refused because Predict shifts by an unsigned amount.
                const int64_t signedShift = reader.ReadSigned(5);
                if (signedShift < 0)
                    throw BadFormat("a negative prediction shift"_sv);
                shift = uint32_t(signedShift);
                for (uint32_t j = 0; j < order; ++j)
                    coefficients[j] = reader.ReadSigned(precision + 1);
            }
            else
                std::memcpy(coefficients, FixedCoefficients[order], sizeof FixedCoefficients[order]);
            // The residual has to be complete before Predict runs, since Predict turns it into
            // samples in the same buffer.
            DecodeResidual(reader, blockSize, order, out + order);
            Predict(out, blockSize, order, coefficients, shift, n);
        }
        else
            throw BadFormat("a subframe type that is reserved"_sv);

        if (wasted > 0)
            for (uint32_t i = 0; i < blockSize; ++i)
                out[i] = int64_t(uint64_t(out[i]) << wasted);
    }

    // Decodes the frame at bytes, which may be followed by other data. decoder.workspace and out
    // must each hold channels times the stream's largest block size. header and consumed are set
    // only on success; on a throw, out may be partly written.
    uint32_t DecodeFrame(FrameDecoder& decoder, const uint8_t* bytes, uint64_t length, int32_t* out,
                         FrameHeader* header, uint64_t* consumed, uint64_t* examined)
    {
        FrameHeader h;
        if (!ParseFrameHeader(bytes, length, h))
            throw BadFormat("no header of a frame"_sv);
        const StreamInfo& info = decoder.info;
        if (h.bitsPerSample == 0)
            h.bitsPerSample = info.bitsPerSample;
        // These checks come before the subframes because the buffers were sized from streaminfo,
        // not from the frame.
        if (h.channels != info.channels || h.bitsPerSample != info.bitsPerSample)
            throw BadFormat("a frame of other channels or bits per sample than its stream"_sv);
        if (h.blockSize > info.maxBlockSize)
            throw BadFormat("a frame of a larger block than its stream's largest"_sv);

        const uint32_t blockSize = h.blockSize;
        BitReader reader(bytes + h.headerLength, length - h.headerLength);
        int64_t* work = decoder.workspace.Data();
        try
        {
            for (uint32_t ch = 0; ch < h.channels; ++ch)
            {
                // The difference of two samples needs one bit more than either: for 16 bits it
                // reaches 65535. The side signal is the second channel, or the first in side and
                // right coding.
                const bool side = (h.decorrelation == 1 || h.decorrelation == 3) ? ch == 1 : h.decorrelation == 2 && ch == 0;
                DecodeSubframe(reader, blockSize, h.bitsPerSample + (side ? 1 : 0), work + uint64_t(ch) * blockSize);
            }
            // The subframes are padded to a whole byte, so the bit position is rounded up. The
            // CRC-16 stands there and covers the whole frame before it, header included.
            const uint64_t end = h.headerLength + (reader.Position() + 7) / 8;
            if (end + 2 > length)
                throw BadFormat("a frame shorter than its syntax"_sv);
            if (Crc16(bytes, end) != BigEndian(bytes + end, 2))
                throw BadFormat("a frame whose CRC-16 does not match"_sv);

            // Decorrelation into interleaved 32-bit samples; a hostile side
            // channel can leave the stream's depth, which fails the frame.
            const int64_t* c0 = work;
            const int64_t* c1 = work + blockSize;
            for (uint32_t i = 0; i < blockSize; ++i)
            {
                if (h.decorrelation == 0)
                {
                    for (uint32_t ch = 0; ch < h.channels; ++ch)
                        out[uint64_t(i) * h.channels + ch] = int32_t(work[uint64_t(ch) * blockSize + i]);
                    continue;
                }
                int64_t left;
                int64_t right;
                if (h.decorrelation == 1)
                    left = c0[i], right = c0[i] - c1[i];
                else if (h.decorrelation == 2)
                    left = c0[i] + c1[i], right = c1[i];
                else
                {
                    // Halving left + right for mid lost its lowest bit, which equals that of side
                    // because sum and difference share parity. For 7 and 4, mid is 5 and side 3: m
                    // is 11, left (11 + 3) / 2 = 7 and right (11 - 3) / 2 = 4.
                    const int64_t m = 2 * c0[i] + (c1[i] & 1);
                    left = (m + c1[i]) >> 1;
                    right = (m - c1[i]) >> 1;
                }
                if (!FitsIn(left, h.bitsPerSample) || !FitsIn(right, h.bitsPerSample))
                    throw BadFormat("a predicted sample outside its bit depth"_sv);
                out[2 * uint64_t(i)] = int32_t(left);
                out[2 * uint64_t(i) + 1] = int32_t(right);
            }
            if (header != nullptr)
                *header = h;
            if (consumed != nullptr)
                *consumed = end + 2;
            return blockSize;
        }
        catch (const BadFormat&)
        {
            // Reports the cost of the failed attempt: bytes read, capped because the position may
            // run past the end, plus the block's samples. Failures before the try block leave
            // examined alone, so a rejected header counts as no work.
            if (examined != nullptr)
            {
                const uint64_t read = reader.Position() / 8;
                *examined = (read < reader.Length() ? read : reader.Length()) + uint64_t(blockSize) * h.channels;
            }
            throw;
        }
    }

    // ---- the whole file -----------------------------------------------------------

    namespace
    {
        // The state of one DecodeAll.
        class Decoder
        {
        public:
            Decoder(const StreamInfo& info, uint64_t outputBudget) : m_outputBudget(outputBudget)
            {
                m_frame.info = info;
                // Room for the largest block in all channels; DecodeFrame refuses frames that
                // would need more.
                const uint64_t samples = uint64_t(info.channels) * info.maxBlockSize;
                m_frame.workspace.Resize(samples);
                m_samples.Resize(samples);
                // Depths are rounded up to whole bytes and the samples shifted to the top of them:
                // 12 bits become 2 bytes with a shift of 4, 20 bits 3 bytes with a shift of 4.
                m_bytesPerSample = (info.bitsPerSample + 7) / 8;
                m_shift = 8 * m_bytesPerSample - info.bitsPerSample;
            }

            uint32_t BytesPerSample() const { return m_bytesPerSample; }
            uint64_t TotalFrames() const { return m_totalFrames; }
            const core::Array<uint8_t>& Output() const { return m_output; }
            // Work spent on frames that failed.
            uint64_t failedWork = 0;

            // Appends the frame at bytes to the output. True sets consumed, and the caller steps
            // over the frame. False means that the caller should search on from the next byte,
            // whether or not silence was appended.
            bool AppendFrame(const uint8_t* bytes, uint64_t length, uint64_t& consumed)
            {
                const StreamInfo& info = m_frame.info;
                FrameHeader h;
                uint64_t examined = 0;
                try
                {
                    DecodeFrame(m_frame, bytes, length, m_samples.Data(), &h, &consumed, &examined);
                }
                catch (const BadFormat&)
                {
                    FrameHeader again;
                    // Parses the header again, since DecodeFrame hands none back when it throws.
                    const bool parsed = ParseFrameHeader(bytes, length, again);
                    const uint32_t bits = again.bitsPerSample == 0 ? info.bitsPerSample : again.bitsPerSample;
                    // Silence is appended only for a header that fits the stream and carries the
                    // expected number. Anything else may be a chance pattern inside other data and
                    // must not lengthen the output. Before the first frame there is no number to
                    // compare.
                    if (!parsed || again.channels != info.channels || bits != info.bitsPerSample ||
                        again.blockSize > info.maxBlockSize || (m_seenFrame && again.codedNumber != m_expectedNumber))
                    {
                        // A concealed block is paid for by its output; this attempt by the resync budget.
                        failedWork += examined;
                        return false;
                    }
                    // Silence of the damaged block's size keeps the timeline.
                    uint8_t* target = Grow(again.blockSize);
                    // One-byte samples are unsigned with their middle at 128, so their silence is
                    // 0x80; wider ones are signed and use 0.
                    std::memset(target, m_bytesPerSample == 1 ? 0x80 : 0, uint64_t(again.blockSize) * info.channels * m_bytesPerSample);
                    Advance(again);
                    return false;
                }

                // Outside the try block, so running out of budget leaves AppendFrame as an error
                // and is not taken for a damaged frame.
                uint8_t* target = Grow(h.blockSize);
                const uint64_t count = uint64_t(h.blockSize) * info.channels;
                const int32_t* samples = m_samples.Data();
                switch (m_bytesPerSample)
                {
                case 1:
                    for (uint64_t i = 0; i < count; ++i)
                        target[i] = uint8_t((samples[i] << m_shift) + 128);
                    break;
                case 2:
                    for (uint64_t i = 0; i < count; ++i)
                    {
                        // Stored with the lowest byte first. A 12-bit -1 shifts to 0xFFFFFFF0 and
                        // is written as F0 FF.
                        const uint32_t v = uint32_t(samples[i]) << m_shift;
                        target[2 * i] = uint8_t(v);
                        target[2 * i + 1] = uint8_t(v >> 8);
                    }
                    break;
                case 3:
                    for (uint64_t i = 0; i < count; ++i)
                    {
                        const uint32_t v = uint32_t(samples[i]) << m_shift;
                        target[3 * i] = uint8_t(v);
                        target[3 * i + 1] = uint8_t(v >> 8);
                        target[3 * i + 2] = uint8_t(v >> 16);
                    }
                    break;
                default:
                    for (uint64_t i = 0; i < count; ++i)
                    {
                        const uint32_t v = uint32_t(samples[i]) << m_shift;
                        std::memcpy(target + 4 * i, &v, 4);
                    }
                    break;
                }
                Advance(h);
                return true;
            }

        private:
            // Room for one more block at the end of the output, within the budget.
            uint8_t* Grow(uint32_t blockSize)
            {
                const uint64_t bytes = uint64_t(blockSize) * m_frame.info.channels * m_bytesPerSample;
                const uint64_t used = m_output.Count();
                // used never exceeds the budget, so the difference cannot wrap; adding bytes first
                // could.
                if (bytes > m_outputBudget - used)
                    throw BadFormat("a FLAC stream that decodes past the output budget"_sv);
                const uint64_t needed = used + bytes;
                if (needed > m_output.Capacity())
                {
                    // Doubling keeps the number of copies small over many frames. The cap at the
                    // budget still leaves enough, since needed was checked against it.
                    uint64_t capacity = m_output.Capacity() * 2;
                    if (capacity < needed)
                        capacity = needed;
                    if (capacity > m_outputBudget)
                        capacity = m_outputBudget;
                    m_output.Reserve(capacity);
                }
                m_output.SetCount(needed);
                // Points at the new block and holds only until the next call, which may move the
                // buffer.
                return m_output.Data() + used;
            }

            void Advance(const FrameHeader& h)
            {
                m_seenFrame = true;
                // A variable-size frame carries the number of its first sample, so the next one is
                // blockSize further on; a fixed-size frame carries a frame count. After frame 7
                // comes 8, but after sample 4096 with a block of 1024 comes 5120.
                m_expectedNumber = h.variableBlockSize ? h.codedNumber + h.blockSize : h.codedNumber + 1;
                m_totalFrames += h.blockSize;
            }

            FrameDecoder m_frame;
            // One decoded frame, interleaved, before it is packed into bytes.
            core::Array<int32_t> m_samples;
            uint32_t m_bytesPerSample = 0;
            uint32_t m_shift = 0;
            core::Array<uint8_t> m_output;
            // Samples per channel, silence included. Grow and Advance are called once each per
            // block, so this stays in step with the size of m_output.
            uint64_t m_totalFrames = 0;
            bool m_seenFrame = false;
            uint64_t m_expectedNumber = 0;
            uint64_t m_outputBudget;
        };
    }

    void FLACReader::DecodeAll(PcmBuffer& out)
    {
        // State is created afresh for each call, so DecodeAll starts again from the first frame
        // every time.
        Decoder decoder(m_info, m_outputBudget);
        const uint8_t* data = m_fileBytes.Data();
        const uint64_t size = m_fileBytes.Count();
        // Resynchronising over damage may try a frame at many positions; the
        // work those attempts may spend is bounded by the file's size.
        const uint64_t resyncBudget = 16 * size + (uint64_t(1) << 22);
        uint64_t position = m_audioStart;
        while (size - position >= 2)
        {
            // Once the failed work exceeds the budget, no further frame is tried and the rest of
            // the file is merely passed over. What was decoded until then is kept.
            if (data[position] == 0xFF && (data[position + 1] & 0xFE) == 0xF8 && decoder.failedWork <= resyncBudget)
            {
                uint64_t consumed = 0;
                if (decoder.AppendFrame(data + position, size - position, consumed))
                {
                    // DecodeFrame has checked that consumed lies within the remaining bytes, so
                    // position stays at or below size.
                    position += consumed;
                    continue;
                }
            }
            ++position;
        }

        out.SetFormatTag(1);
        out.SetChannels(m_info.channels);
        // FLAC's channel assignment names the positions of 1 to 8 channels in the engine's order,
        // unless a comment names a channel mask of the stream's channels.
        const ChannelLayout masked = ChannelLayout::FromMask(m_channelMask, m_info.channels);
        out.SetLayout(masked.IsNamed() ? masked : ChannelLayout::EngineOrder(m_info.channels));
        out.SetSampleRate(m_info.sampleRate);
        out.SetBitsPerSample(uint8_t(8 * decoder.BytesPerSample()));
        // The length comes from the blocks actually appended, not from the total that streaminfo
        // states. It matches the byte count copied below.
        out.Resize(decoder.TotalFrames());
        if (decoder.Output().Count() > 0)
            std::memcpy(out.Data(), decoder.Output().Data(), decoder.Output().Count());
    }
}
