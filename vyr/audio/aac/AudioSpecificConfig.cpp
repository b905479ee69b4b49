#include "vyr/audio/aac/AACDecoder.h"
#include "vyr/audio/aac/AacTables.h"

#include "core/String.h"

#include <cstring>

namespace vyr::audio::aac
{
    using namespace core::literals;

    int32_t SamplingFrequencyOfIndex(uint32_t index) noexcept
    {
        if (index < 12)
            return tables::SamplingFrequencies[index];
        // The one rate of MPEG-4 beyond the MPEG-2 table.
        return index == 12 ? 7350 : 0;
    }

    int32_t ReadAudioObjectType(BitReader& reader) noexcept
    {
        const int32_t type = int32_t(reader.ReadBits(5));
        return type == 31 ? 32 + int32_t(reader.ReadBits(6)) : type;
    }

    int32_t ReadSamplingFrequency(BitReader& reader) noexcept
    {
        const uint32_t index = reader.ReadBits(4);
        if (index == 15)
            return int32_t(reader.ReadBits(24));
        return SamplingFrequencyOfIndex(index);
    }

    void ParseProgramConfig(BitReader& reader, ProgramConfig& out) noexcept
    {
        out = ProgramConfig{};
        out.elementTag = uint8_t(reader.ReadBits(4));
        out.objectType = uint8_t(reader.ReadBits(2));
        out.samplingFrequencyIndex = uint8_t(reader.ReadBits(4));
        out.frontCount = uint8_t(reader.ReadBits(4));
        out.sideCount = uint8_t(reader.ReadBits(4));
        out.backCount = uint8_t(reader.ReadBits(4));
        out.lfeCount = uint8_t(reader.ReadBits(2));
        out.assocDataCount = uint8_t(reader.ReadBits(3));
        out.couplingCount = uint8_t(reader.ReadBits(4));
        if (reader.ReadBit())
            reader.ReadBits(4);
        if (reader.ReadBit())
            reader.ReadBits(4);
        if (reader.ReadBit())
            reader.ReadBits(3);
        for (uint32_t i = 0; i < out.frontCount; ++i)
            out.front[i][0] = uint8_t(reader.ReadBits(1)), out.front[i][1] = uint8_t(reader.ReadBits(4));
        for (uint32_t i = 0; i < out.sideCount; ++i)
            out.side[i][0] = uint8_t(reader.ReadBits(1)), out.side[i][1] = uint8_t(reader.ReadBits(4));
        for (uint32_t i = 0; i < out.backCount; ++i)
            out.back[i][0] = uint8_t(reader.ReadBits(1)), out.back[i][1] = uint8_t(reader.ReadBits(4));
        for (uint32_t i = 0; i < out.lfeCount; ++i)
            out.lfe[i] = uint8_t(reader.ReadBits(4));
        for (uint32_t i = 0; i < out.assocDataCount; ++i)
            reader.ReadBits(4);
        for (uint32_t i = 0; i < out.couplingCount; ++i)
            out.coupling[i][0] = uint8_t(reader.ReadBits(1)), out.coupling[i][1] = uint8_t(reader.ReadBits(4));
        reader.ByteAlign();
        const uint32_t comment = reader.ReadBits(8);
        reader.SkipBits(uint64_t(comment) * 8);
    }

    void ParseAudioSpecificConfig(const uint8_t* bytes, uint64_t length, AudioSpecificConfig& out)
    {
        out = AudioSpecificConfig{};
        BitReader reader(bytes, length);
        int32_t type = ReadAudioObjectType(reader);
        out.samplingFrequency = ReadSamplingFrequency(reader);
        if (out.samplingFrequency == 0)
            throw BadFormat("a reserved sampling frequency index"_sv);
        out.channelConfiguration = uint8_t(reader.ReadBits(4));
        if (type == 5 || type == 29)
        {
            out.sbrSignalling = 2;
            out.parametricStereo = type == 29;
            out.extensionSamplingFrequency = ReadSamplingFrequency(reader);
            if (out.extensionSamplingFrequency == 0)
                throw BadFormat("a reserved sampling frequency index"_sv);
            type = ReadAudioObjectType(reader);
            if (type == 22)
                reader.ReadBits(4);
        }
        out.objectType = type;
        const bool general = (type >= 1 && type <= 4) || type == 6 || type == 7 || type == 17 || (type >= 19 && type <= 23);
        if (general)
        {
            out.frameLengthFlag = uint8_t(reader.ReadBits(1));
            out.dependsOnCoreCoder = uint8_t(reader.ReadBits(1));
            if (out.dependsOnCoreCoder)
                reader.ReadBits(14);
            const bool extension = reader.ReadBit();
            if (out.channelConfiguration == 0)
            {
                ParseProgramConfig(reader, out.programConfig);
                out.programConfigPresent = 1;
            }
            if (type == 6 || type == 20)
                reader.ReadBits(3);
            if (extension)
            {
                if (type == 22)
                    reader.ReadBits(16);
                if (type == 17 || type == 19 || type == 20 || type == 23)
                    reader.ReadBits(3);
                reader.ReadBits(1);
            }
            if (type == 17 || (type >= 19 && type <= 23))
                reader.ReadBits(2);
        }
        if (reader.Overrun())
            throw BadFormat("an AudioSpecificConfig shorter than its syntax"_sv);
        if (!general)
            return;
        if (out.sbrSignalling != 2 && reader.BitsLeft() >= 16)
        {
            if (reader.ReadBits(11) != 0x2B7)
                return;
            const int32_t extensionType = ReadAudioObjectType(reader);
            if (extensionType == 5)
            {
                if (reader.ReadBit())
                {
                    out.sbrSignalling = 2;
                    out.extensionSamplingFrequency = ReadSamplingFrequency(reader);
                    if (reader.BitsLeft() >= 12 && reader.PeekBits(11) == 0x548)
                    {
                        reader.ReadBits(11);
                        out.parametricStereo = uint8_t(reader.ReadBits(1));
                    }
                }
                else
                    out.sbrSignalling = 1;
            }
            if (reader.Overrun())
                throw BadFormat("an AudioSpecificConfig shorter than its syntax"_sv);
        }
    }

    namespace
    {
        // The most channels of a layout Web Audio names (5.1).
        constexpr uint32_t WebAudioOrderMaximumChannels = 6;

        struct LayoutBuilder
        {
            ChannelLayout& layout;

            void Add(int32_t type, uint8_t tag, uint8_t first, uint8_t second)
            {
                LayoutElement& e = layout.elements[layout.elementCount++];
                e.type = type;
                e.tag = tag;
                e.firstChannel = int32_t(layout.channelCount);
                e.position[0] = first;
                e.position[1] = type == ElementCpe ? second : uint8_t(NoPosition);
                layout.channelCount += type == ElementCpe ? 2 : 1;
            }

            // Up to 5.1, Web Audio's order: left, right, centre, LFE, then the surround pair, which is
            // the side pair or, without one, the back pair, so that a 5.1 buffer plays in the right
            // speakers whichever pair the stream has; a back pair beside a side pair follows it, the
            // pair beside the centre comes before both. Beyond six channels of a default
            // configuration, the engine's order, WAVE's (the position codes' own order), as the FLAC,
            // Vorbis and Opus decoders give: 6.1 puts the back centre before the side pair, 7.1 the
            // back pair before it. A program configuration's channels keep Web Audio's order at any
            // count: the common encoder fills its elements in its input's order, which is WAVE's,
            // pairing neighbours whatever their positions (the back pairs of its wide 7.1 hold the back
            // and the wide pair), and the independent decoders play them in element order. Channels without a position come
            // last, so that none takes the slot of a position the layout has.
            void Order()
            {
                static constexpr uint8_t WebAudioOrder[] = {
                    FrontLeft,         FrontRight,         FrontCentre, LowFrequency, FrontLeftOfCentre,
                    FrontRightOfCentre, SideLeft,          SideRight,   BackLeft,     BackRight,
                    BackCentre,        FrontHeightLeft,    FrontHeightRight, NoPosition,
                };
                static constexpr uint8_t WaveOrder[] = {
                    FrontLeft,          FrontRight, FrontCentre, LowFrequency,    BackLeft,         BackRight,
                    FrontLeftOfCentre,  FrontRightOfCentre, BackCentre, SideLeft, SideRight,        FrontHeightLeft,
                    FrontHeightRight,   NoPosition,
                };
                static_assert(sizeof WebAudioOrder == sizeof WaveOrder);
                const bool wave = !layout.fromProgramConfig && layout.channelCount > WebAudioOrderMaximumChannels;
                const uint8_t* order = wave ? WaveOrder : WebAudioOrder;
                uint32_t slot = 0;
                for (uint32_t k = 0; k < sizeof WaveOrder; ++k)
                    for (uint32_t i = 0; i < layout.elementCount; ++i)
                    {
                        const LayoutElement& e = layout.elements[i];
                        const uint32_t n = e.type == ElementCpe ? 2 : 1;
                        for (uint32_t c = 0; c < n; ++c)
                            if (e.position[c] == order[k])
                            {
                                layout.outputIndex[e.firstChannel + c] = int32_t(slot);
                                layout.outputPositions[slot++] = order[k];
                            }
                    }
            }
        };
    }

    bool BuildChannelLayout(uint32_t channelConfiguration, const ProgramConfig* config, ChannelLayout& out)
    {
        out = ChannelLayout{};
        LayoutBuilder b{out};
        if (config != nullptr)
        {
            out.fromProgramConfig = 1;
            const uint32_t frontCpes = [&] {
                uint32_t n = 0;
                for (uint32_t i = 0; i < config->frontCount; ++i)
                    n += config->front[i][0];
                return n;
            }();
            uint32_t cpes = 0;
            bool frontSce = false;
            for (uint32_t i = 0; i < config->frontCount; ++i)
            {
                const uint8_t tag = config->front[i][1];
                if (config->front[i][0])
                {
                    ++cpes;
                    if (frontCpes >= 2)
                    {
                        if (cpes == 1)
                            b.Add(ElementCpe, tag, FrontLeftOfCentre, FrontRightOfCentre);
                        else if (cpes == 2)
                            b.Add(ElementCpe, tag, FrontLeft, FrontRight);
                        else
                            b.Add(ElementCpe, tag, NoPosition, NoPosition);
                    }
                    else
                        b.Add(ElementCpe, tag, FrontLeft, FrontRight);
                }
                else
                {
                    // A front has one centre: the first front SCE, whether listed before the pairs
                    // (centre outwards) or after them, as a common encoder writes it and other decoders
                    // play it.
                    b.Add(ElementSce, tag, uint8_t(frontSce ? NoPosition : FrontCentre), NoPosition);
                    frontSce = true;
                }
            }
            bool sideCpe = false;
            for (uint32_t i = 0; i < config->sideCount; ++i)
            {
                const uint8_t tag = config->side[i][1];
                if (config->side[i][0] && !sideCpe)
                {
                    sideCpe = true;
                    b.Add(ElementCpe, tag, SideLeft, SideRight);
                }
                else if (config->sideCount == 1 && config->lfeCount == 0)
                {
                    // Side channels come in pairs: a lone side SCE in a configuration without an LFE
                    // element is the LFE channel that a common encoder writes as a full-band SCE,
                    // and other decoders play it in the LFE slot.
                    b.Add(ElementSce, tag, LowFrequency, NoPosition);
                }
                else
                    b.Add(config->side[i][0] ? ElementCpe : ElementSce, tag, NoPosition, NoPosition);
            }
            uint32_t backCpes = 0;
            for (uint32_t i = 0; i < config->backCount; ++i)
                backCpes += config->back[i][0];
            uint32_t cpe = 0;
            bool backSce = false;
            for (uint32_t i = 0; i < config->backCount; ++i)
            {
                const uint8_t tag = config->back[i][1];
                if (config->back[i][0])
                {
                    ++cpe;
                    if (backCpes >= 2 && !sideCpe)
                    {
                        if (cpe == 1)
                            b.Add(ElementCpe, tag, SideLeft, SideRight);
                        else if (cpe == 2)
                            b.Add(ElementCpe, tag, BackLeft, BackRight);
                        else
                            b.Add(ElementCpe, tag, NoPosition, NoPosition);
                    }
                    else
                        b.Add(ElementCpe, tag, uint8_t(cpe == 1 ? BackLeft : NoPosition), uint8_t(cpe == 1 ? BackRight : NoPosition));
                }
                else
                {
                    b.Add(ElementSce, tag, uint8_t(backSce ? NoPosition : BackCentre), NoPosition);
                    backSce = true;
                }
            }
            for (uint32_t i = 0; i < config->lfeCount; ++i)
                b.Add(ElementLfe, config->lfe[i], uint8_t(i == 0 ? LowFrequency : NoPosition), NoPosition);
            if (out.channelCount == 0)
                return false;
            b.Order();
            return true;
        }

        if (channelConfiguration == 13)
            throw core::NotImplemented("the channel configuration of 22.2"_sv);
        if (channelConfiguration == 0 || (channelConfiguration >= 8 && channelConfiguration <= 10) || channelConfiguration > 14)
            return false;
        const uint32_t c = channelConfiguration;
        if (c == 2)
            b.Add(ElementCpe, 0, FrontLeft, FrontRight);
        else
            b.Add(ElementSce, 0, FrontCentre, NoPosition);
        if (c == 7)
        {
            b.Add(ElementCpe, 0, FrontLeftOfCentre, FrontRightOfCentre);
            b.Add(ElementCpe, 0, FrontLeft, FrontRight);
            b.Add(ElementCpe, 0, SideLeft, SideRight);
            b.Add(ElementLfe, 0, LowFrequency, NoPosition);
        }
        else if (c >= 3)
        {
            b.Add(ElementCpe, 0, FrontLeft, FrontRight);
            if (c == 4)
                b.Add(ElementSce, 0, BackCentre, NoPosition);
            if (c == 5 || c == 6 || c >= 11)
                b.Add(ElementCpe, 0, SideLeft, SideRight);
            if (c == 6)
                b.Add(ElementLfe, 0, LowFrequency, NoPosition);
            if (c == 11)
            {
                b.Add(ElementSce, 0, BackCentre, NoPosition);
                b.Add(ElementLfe, 0, LowFrequency, NoPosition);
            }
            if (c == 12)
            {
                b.Add(ElementCpe, 0, BackLeft, BackRight);
                b.Add(ElementLfe, 0, LowFrequency, NoPosition);
            }
            if (c == 14)
            {
                b.Add(ElementLfe, 0, LowFrequency, NoPosition);
                b.Add(ElementCpe, 0, FrontHeightLeft, FrontHeightRight);
            }
        }
        b.Order();
        return true;
    }
}
