#include "vyr/audio/opus/StreamDecoder.h"

#include "vyr/audio/opus/CeltTransform.h"
#include "vyr/audio/opus/OpusPacket.h"
#include "vyr/audio/opus/RangeDecoder.h"

#include "core/Exception.h"

#include <algorithm>
#include <cstring>

using namespace core::literals;

namespace vyr::audio::opus
{
    namespace
    {
        constexpr int32_t SilkOnly = 1;
        constexpr int32_t Hybrid = 2;
        constexpr int32_t CeltOnly = 3;
    }

    StreamDecoder::StreamDecoder(int32_t channelCount) : channels(channelCount == 2 ? 2 : 1)
    {
        celt.channels = uint32_t(channels);
        Reset();
    }

    void StreamDecoder::Reset()
    {
        silk.Reset();
        celt.Reset();
        streamChannels = channels;
        mode = prevMode = 0;
        bandwidth = 4;
        frameSize = 120;
        prevRedundancy = false;
        finalRange = 0;
    }

    const float* StreamDecoder::FadeWindow() noexcept
    {
        // The overlap window of CELT is the same curve.
        return celt::GetTables().window;
    }

    void StreamDecoder::SmoothFade(const float* in1, const float* in2, float* out, int32_t channelCount) noexcept
    {
        const float* w = FadeWindow();
        for (int32_t i = 0; i < 120; ++i)
        {
            const float g = w[i] * w[i];
            for (int32_t c = 0; c < channelCount; ++c)
            {
                const int32_t k = i * channelCount + c;
                out[k] = (1.0f - g) * in1[k] + g * in2[k];
            }
        }
    }

    uint32_t StreamDecoder::EndBand() const noexcept
    {
        static constexpr uint32_t Ends[5] = {13, 17, 17, 19, 21};
        return Ends[std::clamp(bandwidth, 0, 4)];
    }

    void StreamDecoder::DecodeFrame(const uint8_t* data, uint32_t length, float* out)
    {
        const uint32_t size = uint32_t(std::clamp(frameSize, 120, 2880));
        const int32_t k = channels;
        if (length <= 1)
        {
            // A frame of at most one byte is a lost one.
            Conceal(size, out);
            finalRange = 0;
            return;
        }
        RangeDecoder range;
        range.Init(data, length);
        int32_t len = int32_t(length);

        float transition[240 * 2];
        bool isTransition = false;
        float silkOutput[2880 * 2];
        if (mode == CeltOnly)
        {
            // SILK's concealment begins a CELT frame that follows SILK without redundancy.
            if ((prevMode == SilkOnly || prevMode == Hybrid) && !prevRedundancy)
            {
                ConcealChunk(std::min(size, 240u), transition);
                isTransition = true;
            }
        }
        else
        {
            if (prevMode == CeltOnly)
            {
                silk.Reset();
                isTransition = true;
            }
            // SILK runs at 8, 12 or 16 kHz by bandwidth; hybrid frames always at 16 kHz.
            const int32_t rate = mode == Hybrid ? 16 : bandwidth <= 0 ? 8 : bandwidth == 1 ? 12 : 16;
            silk.DecodeFrame(range, rate, int32_t(size / 48), streamChannels == 2, k, silkOutput);
        }

        // Redundancy: a 5 ms CELT frame at the end of a SILK or hybrid frame.
        bool redundancy = false;
        bool celtToSilk = false;
        int32_t redundantBytes = 0;
        if (mode != CeltOnly && 8 * len >= range.Tell() + 17 + (mode == Hybrid ? 20 : 0))
        {
            redundancy = mode == Hybrid ? range.DecodeBit(12) != 0 : true;
            if (redundancy)
            {
                celtToSilk = range.DecodeBit(1) != 0;
                redundantBytes = mode == Hybrid ? int32_t(range.DecodeUniform(256)) + 2 : len - ((range.Tell() + 7) >> 3);
                len -= redundantBytes;
                if (8 * len < range.Tell())
                {
                    len = 0;
                    redundantBytes = 0;
                    redundancy = false;
                    celtToSilk = false;
                }
                else
                    range.storage -= uint32_t(redundantBytes);
            }
        }
        if (mode != CeltOnly && isTransition && !redundancy)
            ConcealChunk(std::min(size, 240u), transition);
        else if (mode != CeltOnly)
            isTransition = false;

        const uint32_t endBand = EndBand();
        celt.channels = uint32_t(k);
        float redundant[240 * 2];
        uint32_t redundantRange = 0;
        if (redundancy && celtToSilk)
        {
            RangeDecoder second;
            second.Init(data + len, uint32_t(redundantBytes));
            celt.DecodeFrame(second, 240, uint32_t(streamChannels), 0, endBand, redundant);
            redundantRange = second.range;
        }

        const uint32_t samples = size * uint32_t(k);
        if (mode == SilkOnly)
        {
            std::memset(out, 0, sizeof(float) * samples);
            // The CELT layer of a hybrid frame fades out through a silence frame.
            if (prevMode == Hybrid && !(redundancy && celtToSilk && prevRedundancy))
            {
                static constexpr uint8_t Silence[2] = {0xFF, 0xFF};
                RangeDecoder fade;
                fade.Init(Silence, 2);
                celt.DecodeFrame(fade, 120, uint32_t(streamChannels), 0, endBand, out);
            }
        }
        else
        {
            if (prevMode != mode && prevMode != 0 && !prevRedundancy)
                celt.Reset();
            const uint32_t first = mode == Hybrid ? 17 : 0;
            const uint32_t celtSize = std::min(size, 960u);
            if (len > 1)
            {
                celt.DecodeFrame(range, celtSize, uint32_t(streamChannels), first, endBand, out);
                if (8 * len < range.Tell())
                {
                    prevMode = mode;
                    prevRedundancy = redundancy && !celtToSilk;
                    finalRange = 0;
                    throw BadFormat("Damaged Opus frame"_sv);
                }
            }
            else
                celt.ConcealFrame(celtSize, first, endBand, out);
        }
        if (mode != CeltOnly)
            for (uint32_t i = 0; i < samples; ++i)
                out[i] += silkOutput[i];

        if (redundancy && !celtToSilk)
        {
            // SILK to CELT: the redundant frame's second half fades in over the last 2.5 ms.
            celt.Reset();
            RangeDecoder second;
            second.Init(data + len, uint32_t(redundantBytes));
            celt.DecodeFrame(second, 240, uint32_t(streamChannels), 0, endBand, redundant);
            redundantRange = second.range;
            float* tail = out + (size - 120) * uint32_t(k);
            SmoothFade(tail, redundant + 120 * k, tail, k);
        }
        if (redundancy && celtToSilk)
        {
            std::memcpy(out, redundant, sizeof(float) * 120 * size_t(k));
            SmoothFade(redundant + 120 * k, out + 120 * k, out + 120 * k, k);
        }
        if (isTransition)
        {
            if (size >= 240)
            {
                std::memcpy(out, transition, sizeof(float) * 120 * size_t(k));
                SmoothFade(transition + 120 * k, out + 120 * k, out + 120 * k, k);
            }
            else
                SmoothFade(transition, out, out, k);
        }
        finalRange = len <= 1 ? 0 : range.range ^ redundantRange;
        prevMode = mode;
        prevRedundancy = redundancy && !celtToSilk;
    }

    void StreamDecoder::Conceal(uint32_t n, float* out)
    {
        while (n >= 120)
        {
            const uint32_t chunk = n >= 960 ? 960 : n >= 480 ? 480 : n >= 240 ? 240 : 120;
            ConcealChunk(chunk, out);
            out += chunk * uint32_t(channels);
            n -= chunk;
        }
    }

    void StreamDecoder::ConcealChunk(uint32_t n, float* out)
    {
        const uint32_t samples = n * uint32_t(channels);
        std::memset(out, 0, sizeof(float) * samples);
        if (prevMode == CeltOnly)
        {
            float noise[960 * 2];
            celt.ConcealFrame(n, 0, EndBand(), noise);
            for (uint32_t i = 0; i < samples; ++i)
                out[i] += noise[i];
        }
        else if (prevMode == SilkOnly || prevMode == Hybrid)
        {
            const int32_t rate = silk.channel[0].sampleRate;
            if (silk.decodedAny && (rate == 8 || rate == 12 || rate == 16))
            {
                // In steps of at most 320 samples at the internal rate.
                const bool stereo = silk.prevCodedChannels == 2;
                int32_t left = int32_t(n) * rate / 48;
                float* at = out;
                while (left > 0)
                {
                    const int32_t step = std::min(left, 320);
                    float mid[320];
                    float side[320] = {};
                    silk.channel[0].Conceal(step, mid);
                    if (stereo && !silk.prevMidOnly)
                        silk.channel[1].Conceal(step, side);
                    silk.WriteOutput(mid, stereo ? side : nullptr, step, rate, silk.prevWeights, stereo,
                                            channels, at);
                    at += step * (48 / rate) * channels;
                    left -= step;
                }
            }
            if (prevMode == Hybrid)
            {
                float noise[960 * 2];
                celt.ConcealFrame(n, 17, EndBand(), noise);
                for (uint32_t i = 0; i < samples; ++i)
                    out[i] += noise[i];
            }
        }
        prevRedundancy = false;
    }
}
