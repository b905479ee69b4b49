#pragma once

// The four-byte header of an MPEG audio frame (MPEG-1, MPEG-2 at the lower
// sampling frequencies, and MPEG-2.5), the frame's length and sample count,
// and the MPEG audio CRC-16.
//
// ParseFrameHeader never throws: a false answer is how callers search for
// frames. Free format (bitrate index 0) is accepted with a frame length of 0.

#include <cstddef>
#include <cstdint>

namespace vyr::audio::mp3
{
    struct FrameHeader
    {
        // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5; 1 and 2 are the lower-sampling-frequency versions.
        uint8_t version = 0;
        uint32_t layer = 3;
        bool hasCRC = false;
        // Bits per second; 0 for free format.
        uint32_t bitrate = 0;
        uint32_t sampleRate = 0;
        uint8_t padding = 0;
        uint8_t privateBit = 0;
        // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel.
        uint8_t channelMode = 0;
        // Layer III: bit 0 intensity stereo, bit 1 middle/side stereo.
        uint8_t modeExtension = 0;
        uint8_t rightsBit = 0;
        uint8_t masterBit = 0;
        uint8_t emphasis = 0;
        uint8_t reserved = 0;
        uint32_t channels = 0;
        // 384, 1152 or 576.
        uint32_t samplesPerFrame = 0;
        // Bytes of the whole frame from its first header byte; 0 for free format.
        uint32_t frameLength = 0;
    };

    // Reads the 4 bytes at bytes (the caller guarantees them). On false, out
    // is left as it was.
    bool ParseFrameHeader(const uint8_t* bytes, FrameHeader& out) noexcept;

    // Continues the MPEG audio CRC (polynomial 0x8005, most significant bit
    // first, no reflection, no final XOR) over length bytes. A frame's check
    // starts at 0xFFFF and runs over header bytes 2 and 3, then the side
    // information.
    uint16_t ComputeCRC16(uint16_t crc, const uint8_t* bytes, size_t length) noexcept;

    // The decoder's own delay in samples, which the encoder delay of a LAME-style tag leaves out.
    inline constexpr uint32_t DecoderDelay = 529;

    // What the info frame of an encoder (Xing, Info or VBRI: a first frame without sound) says.
    struct InfoFrame
    {
        // Frames of sound after it when the frame counts them, else 0.
        uint32_t frameCount = 0;
        // A LAME-style extension's samples of the encoder's delay at the start and padding at the end.
        bool hasEncoderTag = false;
        uint32_t encoderDelay = 0;
        uint32_t encoderPadding = 0;
    };

    // True when the frame of length bytes at frame (header: its parsed header) is an info frame, whose
    // fields then fill out; fields the bytes do not reach stay unset. Reads only the bytes given.
    bool ReadInfoFrame(const uint8_t* frame, uint64_t length, const FrameHeader& header, InfoFrame& out) noexcept;

    // 0 44100, 1 48000, 2 32000, 3 22050, 4 24000, 5 16000, 6 11025,
    // 7 12000, 8 8000 Hz; any other rate gives 8.
    uint32_t SampleRateIndex(uint32_t rate) noexcept;
}
