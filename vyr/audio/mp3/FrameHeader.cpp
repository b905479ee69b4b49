/*
 * Parses the four-byte MPEG audio header and the encoder's info frame, and supplies the CRC and
 * the sample rate index used in decoding. ReadInfoFrame needs a header already filled by
 * ParseFrameHeader, because the tag's place depends on the side information length and the CRC
 * flag. Nothing here keeps state or throws; input that does not match is reported as false.
 */
#include "vyr/audio/mp3/FrameHeader.h"

#include "vyr/audio/mp3/Mp3Tables.h"
#include "vyr/audio/mp3/SideInfo.h"

#include <cstring>

namespace vyr::audio::mp3
{
    namespace
    {
        // Rows follow FrameHeader::version (MPEG-1, 2, 2.5), columns the header's two rate bits.
        constexpr uint32_t SampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    }

    // Reads four bytes without a length check, so the caller must have them. out is written only
    // on success.
    bool ParseFrameHeader(const uint8_t* bytes, FrameHeader& out) noexcept
    {
        // The sync is eleven one bits: the whole first byte and the top three bits of the second.
        if (bytes[0] != 0xFF || bytes[1] < 0xE0)
            return false;
        const uint32_t versionBits = (bytes[1] >> 3) & 3;
        if (versionBits == 1)
            return false;
        const uint8_t version = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
        const uint32_t layerBits = (bytes[1] >> 1) & 3;
        if (layerBits == 0)
            return false;
        const uint32_t layer = 4 - layerBits;
        const uint32_t bitrateIndex = bytes[2] >> 4;
        const uint32_t rateIndex = (bytes[2] >> 2) & 3;
        const uint8_t emphasis = bytes[3] & 3;
        if (bitrateIndex == 15 || rateIndex == 3 || emphasis == 2)
            return false;

        FrameHeader h;
        h.version = version;
        h.layer = layer;
        // The bit is inverted: zero means a CRC word follows the header.
        h.hasCRC = (bytes[1] & 1) == 0;
        const uint32_t row = version == 0 ? layer - 1 : layer == 1 ? 3 : 4;
        const uint32_t kbps = BitrateKbps[row][bitrateIndex];
        h.bitrate = kbps * 1000;
        h.sampleRate = SampleRates[version][rateIndex];
        h.padding = (bytes[2] >> 1) & 1;
        h.privateBit = bytes[2] & 1;
        h.channelMode = bytes[3] >> 6;
        h.modeExtension = (bytes[3] >> 4) & 3;
        h.rightsBit = (bytes[3] >> 3) & 1;
        h.masterBit = (bytes[3] >> 2) & 1;
        h.emphasis = emphasis;
        h.reserved = 0;
        h.channels = h.channelMode == 3 ? 1 : 2;
        h.samplesPerFrame = layer == 1 ? 384 : layer == 2 || version == 0 ? 1152 : 576;
        if (kbps == 0)
            h.frameLength = 0;
        else if (layer == 1)
            h.frameLength = (12000 * kbps / h.sampleRate + h.padding) * 4;
        else if (layer == 2 || version == 0)
            h.frameLength = 144000 * kbps / h.sampleRate + h.padding;
        else
            h.frameLength = 72000 * kbps / h.sampleRate + h.padding;
        out = h;
        return true;
    }

    // Polynomial 0x8005, top bit first, with no final inversion. Taking the running value lets
    // DecodeFrame chain the header bytes and the side information.
    uint16_t ComputeCRC16(uint16_t crc, const uint8_t* bytes, size_t length) noexcept
    {
        for (size_t i = 0; i < length; ++i)
        {
            crc ^= uint16_t(bytes[i] << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x8000) != 0 ? uint16_t((crc << 1) ^ 0x8005) : uint16_t(crc << 1);
        }
        return crc;
    }

    // Equals version * 3 + column in SampleRates, so 24000 gives 4. 8000 and unknown rates both
    // give 8, which keeps the result within 0 to 8.
    uint32_t SampleRateIndex(uint32_t rate) noexcept
    {
        switch (rate)
        {
        case 44100: return 0;
        case 48000: return 1;
        case 32000: return 2;
        case 22050: return 3;
        case 24000: return 4;
        case 16000: return 5;
        case 11025: return 6;
        case 12000: return 7;
        default: return 8;
        }
    }
    namespace
    {
        uint32_t InfoBigEndian32(const uint8_t* p) noexcept
        {
            return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        }

        bool InfoIs(const uint8_t* p, const char* text) noexcept { return std::memcmp(p, text, std::strlen(text)) == 0; }
    }

    // a is the number of bytes readable at frame. True means an info frame was recognised, even if
    // it is cut short; fields that were not reached keep their values.
    bool ReadInfoFrame(const uint8_t* frame, uint64_t a, const FrameHeader& header, InfoFrame& out) noexcept
    {
        if (a >= 40 && InfoIs(frame + 36, "VBRI"))
            return true;
        // The tag follows the side information: for MPEG-1 stereo without a CRC that is 4 + 32 =
        // 36.
        uint64_t t = 4 + SideInfoLength(header) + (header.hasCRC ? 2 : 0);
        // Encoders that protect their frames place the tag as if the CRC word were not there.
        if (header.hasCRC && a >= t + 6 && !InfoIs(frame + t, "Xing") && !InfoIs(frame + t, "Info") &&
            (InfoIs(frame + t - 2, "Xing") || InfoIs(frame + t - 2, "Info")))
            t -= 2;
        if (a < t + 8 || !(InfoIs(frame + t, "Xing") || InfoIs(frame + t, "Info")))
            return false;
        const uint32_t flags = InfoBigEndian32(frame + t + 4);
        if ((flags & 1) != 0)
        {
            if (a < t + 12)
                return true;
            out.frameCount = InfoBigEndian32(frame + t + 8);
        }
        // Skips the optional fields whose flags are set; with all four, x is t + 120.
        const uint64_t x = t + 8 + ((flags & 1) != 0 ? 4 : 0) + ((flags & 2) != 0 ? 4 : 0) + ((flags & 4) != 0 ? 100 : 0) +
                           ((flags & 8) != 0 ? 4 : 0);
        if (a < x + 24)
            return true;
        if (InfoIs(frame + x, "LAME") || InfoIs(frame + x, "Lavc") || InfoIs(frame + x, "Lavf"))
        {
            // Two 12-bit values share three bytes: 0x24 0x04 0x51 gives a delay of 0x240 = 576 and
            // a padding of 0x451 = 1105.
            out.encoderDelay = uint32_t(frame[x + 21]) << 4 | frame[x + 22] >> 4;
            out.encoderPadding = uint32_t(frame[x + 22] & 15) << 8 | frame[x + 23];
            out.hasEncoderTag = true;
        }
        return true;
    }
}
