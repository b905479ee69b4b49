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

    void StreamDecoder::Reset() noexcept
    {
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
        const uint32_t size = uint32_t(std::clamp(frameSize, 120, 5760));
        if (length <= 1)
        {
            Conceal(size, out);
            finalRange = 0;
            return;
        }
        RangeDecoder range;
        range.Init(data, length);
        const uint32_t celtSize = std::min(size, 960u);
        if (mode != CeltOnly)
        {
            // The SILK layer is not decoded here yet: the frame is concealed.
            Conceal(size, out);
            finalRange = range.range;
            prevMode = mode;
            prevRedundancy = false;
            return;
        }

        // A CELT frame after SILK begins with SILK's concealment and cross-fades into CELT.
        float transition[240 * 2];
        bool isTransition = false;
        if ((prevMode == SilkOnly || prevMode == Hybrid) && !prevRedundancy)
        {
            ConcealChunk(std::min(size, 240u), transition);
            isTransition = true;
        }
        if (prevMode != mode && prevMode != 0 && !prevRedundancy)
            celt.Reset();
        celt.DecodeFrame(range, celtSize, uint32_t(streamChannels), 0, EndBand(), out);
        if (range.Tell() > int32_t(8 * length))
        {
            prevMode = mode;
            prevRedundancy = false;
            throw BadFormat("Damaged Opus frame"_sv);
        }
        if (isTransition)
        {
            const int32_t k = channels;
            if (size >= 240)
            {
                std::memcpy(out, transition, sizeof(float) * 120 * size_t(k));
                SmoothFade(transition + 120 * k, out + 120 * k, out + 120 * k, k);
            }
            else
                SmoothFade(transition, out, out, k);
        }
        finalRange = range.range;
        prevMode = mode;
        prevRedundancy = false;
    }

    void StreamDecoder::Conceal(uint32_t n, float* out) noexcept
    {
        while (n >= 120)
        {
            const uint32_t chunk = n >= 960 ? 960 : n >= 480 ? 480 : n >= 240 ? 240 : 120;
            ConcealChunk(chunk, out);
            out += chunk * uint32_t(channels);
            n -= chunk;
        }
    }

    void StreamDecoder::ConcealChunk(uint32_t n, float* out) noexcept
    {
        std::memset(out, 0, sizeof(float) * n * uint32_t(channels));
        if (prevMode == CeltOnly)
        {
            float noise[960 * 2];
            celt.ConcealFrame(n, 0, EndBand(), noise);
            for (uint32_t i = 0; i < n * uint32_t(channels); ++i)
                out[i] += noise[i];
        }
        prevRedundancy = false;
    }
}
