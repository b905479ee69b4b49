#include "browser/media/SpeakerMixing.h"

namespace browser::media
{
    namespace
    {
        constexpr float HalfPower = 0.70710677f;
        constexpr float Half = 0.5f;
    }

    bool StereoDownMixWeights(const vyr::audio::ChannelLayout& layout, float* weights) noexcept
    {
        using vyr::audio::SpeakerPosition;
        // Plain stereo and a centre alone keep the count's rules, which copy them to the speakers;
        // any other two channels, AC-3's centre and LFE or a back or side pair, have positions the
        // count would misplace.
        const uint32_t channels = layout.Channels();
        if (channels == 0 || (channels == 1 && layout.Position(0) == SpeakerPosition::FrontCentre) ||
            (channels == 2 && layout.Position(0) == SpeakerPosition::FrontLeft &&
             layout.Position(1) == SpeakerPosition::FrontRight))
            return false;
        for (uint32_t j = 0; j < layout.Channels(); ++j)
        {
            float left = 0, right = 0;
            switch (layout.Position(j))
            {
            case SpeakerPosition::FrontLeft:
            case SpeakerPosition::FrontLeftOfCentre:
                left = 1;
                break;
            case SpeakerPosition::FrontRight:
            case SpeakerPosition::FrontRightOfCentre:
                right = 1;
                break;
            case SpeakerPosition::FrontCentre:
                left = right = HalfPower;
                break;
            case SpeakerPosition::BackLeft:
            case SpeakerPosition::SideLeft:
                left = HalfPower;
                break;
            case SpeakerPosition::BackRight:
            case SpeakerPosition::SideRight:
                right = HalfPower;
                break;
            case SpeakerPosition::BackCentre:
                left = right = Half;
                break;
            default:
                // The LFE and the height channels.
                break;
            }
            weights[2 * j] = left;
            weights[2 * j + 1] = right;
        }
        return true;
    }

    bool CountStereoDownMixWeights(uint32_t channels, float* weights) noexcept
    {
        // Mono and stereo keep Web Audio's rules. Four channels are quad, whose front pair Web
        // Audio's rule would halve with its back pair (6 dB low); 5.1 comes out as its rule gives.
        return channels > 2 && StereoDownMixWeights(vyr::audio::ChannelLayout::EngineOrder(channels), weights);
    }

    bool IsSpeakerLayout(uint32_t channels) noexcept
    {
        return channels == 1 || channels == 2 || channels == 4 || channels == 6;
    }

    // Rows of output channels i, columns of input channels j (L R C LFE SL SR).
    float SpeakerWeight(uint32_t in, uint32_t out, uint32_t j, uint32_t i) noexcept
    {
        if (in == 1)
        {
            if (out == 6)
                return i == 2 ? 1.0f : 0.0f;
            return i < 2 ? 1.0f : 0.0f;
        }
        if (in == 2)
        {
            if (out == 1)
                return 0.5f;
            return i == j ? 1.0f : 0.0f;
        }
        if (in == 4)
        {
            if (out == 1)
                return 0.25f;
            if (out == 2)
                return (j == i || j == i + 2) ? 0.5f : 0.0f;
            // 4 -> 6: L R to L R, SL SR to SL SR.
            static const int target[4] = {0, 1, 4, 5};
            return uint32_t(target[j]) == i ? 1.0f : 0.0f;
        }
        // in == 6
        if (out == 1)
        {
            static const float weights[6] = {HalfPower, HalfPower, 1.0f, 0.0f, 0.5f, 0.5f};
            return weights[j];
        }
        if (out == 2)
        {
            if (j == 3)
                return 0.0f;
            if (j == i)
                return 1.0f;
            if (j == 2)
                return HalfPower;
            return j == 4 + i ? HalfPower : 0.0f;
        }
        // 6 -> 4
        if (j == 3)
            return 0.0f;
        if (i < 2)
            return j == i ? 1.0f : j == 2 ? HalfPower : 0.0f;
        return j == i + 2 ? 1.0f : 0.0f;
    }
}
