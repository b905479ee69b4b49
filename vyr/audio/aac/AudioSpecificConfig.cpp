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
        using P = SpeakerPosition;

        constexpr uint8_t Code(P position) noexcept { return uint8_t(position); }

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

            // The channels in the order of their position codes, which is WAVE's (FL FR FC LFE BL BR
            // FLC FRC BC SL SR, then the top front pair), the order the FLAC, Vorbis and Opus
            // decoders and the common decoder give too; channels without a position last, in element
            // order, so that none takes the slot of a position the layout has. In element order
            // instead where the layout names no positions the common decoder would place.
            void Order(bool elementOrder)
            {
                uint32_t slot = 0;
                for (uint32_t code = 0; code <= NoPosition; ++code)
                    for (uint32_t i = 0; i < layout.elementCount; ++i)
                    {
                        const LayoutElement& e = layout.elements[i];
                        const uint32_t n = e.type == ElementCpe ? 2 : 1;
                        for (uint32_t c = 0; c < n; ++c)
                            if (elementOrder ? code == 0 : e.position[c] == code)
                            {
                                layout.outputIndex[e.firstChannel + c] = int32_t(slot);
                                layout.outputPositions[slot++] = e.position[c];
                            }
                    }
            }
        };

        // The channels of a program configuration's front, side or back list, or -1 where its
        // elements do not pair up as speakers do: a pair may follow a lone SCE only as the front's
        // first pair after its centre, and a lone SCE may end the back list, or a front list that
        // has no pair, but not the side list. The common decoder places no channel of such a
        // configuration and plays it in element order.
        int32_t PairedChannels(const uint8_t (*entries)[2], uint32_t count, bool front, bool side) noexcept
        {
            int32_t channels = 0;
            bool pairSeen = false, lone = false;
            for (uint32_t i = 0; i < count; ++i)
                if (entries[i][0])
                {
                    if (lone)
                    {
                        if (!front || pairSeen)
                            return -1;
                        lone = false;
                    }
                    channels += 2;
                    pairSeen = true;
                }
                else
                {
                    ++channels;
                    lone = !lone;
                }
            if (lone && ((front && pairSeen) || side))
                return -1;
            return channels;
        }

        // Places a program configuration's channels by how many each list holds, as the common
        // decoder does, so that its files play as they do there: the front's odd channel is the
        // centre, then the pair beside the centre when four or more channels remain, then the front
        // pair; the side's first pair is the side pair, or, without side channels, the first of
        // two back pairs; the back's last pair is the back pair and its odd channel the back
        // centre. A pair is a CPE or two SCEs in a row. Pairs beyond these have no position.
        struct ProgramPlacer
        {
            LayoutBuilder& builder;
            uint32_t next = 0;

            void Pair(uint8_t left, uint8_t right)
            {
                ChannelLayout& l = builder.layout;
                if (next >= l.elementCount)
                    return;
                LayoutElement& e = l.elements[next++];
                e.position[0] = left;
                if (e.type == ElementCpe)
                    e.position[1] = right;
                else if (next < l.elementCount && l.elements[next].type == ElementSce)
                    l.elements[next++].position[0] = right;
            }

            void Single(uint8_t position)
            {
                if (next < builder.layout.elementCount)
                    builder.layout.elements[next++].position[0] = position;
            }
        };

        bool PlaceProgramChannels(const ProgramConfig& config, LayoutBuilder& b)
        {
            int32_t front = PairedChannels(config.front, config.frontCount, true, false);
            int32_t side = PairedChannels(config.side, config.sideCount, false, true);
            int32_t back = PairedChannels(config.back, config.backCount, false, false);
            if (front < 0 || side < 0 || back < 0)
                return false;
            const auto add = [&](const uint8_t (*entries)[2], uint32_t count) {
                for (uint32_t i = 0; i < count; ++i)
                    b.Add(entries[i][0] ? ElementCpe : ElementSce, entries[i][1], NoPosition, NoPosition);
            };
            add(config.front, config.frontCount);
            add(config.side, config.sideCount);
            add(config.back, config.backCount);
            ProgramPlacer p{b};
            if (front % 2 != 0)
            {
                p.Single(Code(P::FrontCentre));
                --front;
            }
            if (front >= 4)
            {
                p.Pair(Code(P::FrontLeftOfCentre), Code(P::FrontRightOfCentre));
                front -= 2;
            }
            for (uint8_t left = Code(P::FrontLeft), right = Code(P::FrontRight); front >= 2; front -= 2, left = right = NoPosition)
                p.Pair(left, right);
            if (side == 0 && back >= 4)
            {
                side = 2;
                back -= 2;
            }
            for (uint8_t left = Code(P::SideLeft), right = Code(P::SideRight); side >= 2; side -= 2, left = right = NoPosition)
                p.Pair(left, right);
            for (; back >= 4; back -= 2)
                p.Pair(NoPosition, NoPosition);
            if (back >= 2)
                p.Pair(Code(P::BackLeft), Code(P::BackRight));
            if (back % 2 != 0)
                p.Single(Code(P::BackCentre));
            for (uint32_t i = 0; i < config.lfeCount; ++i)
                b.Add(ElementLfe, config.lfe[i], i == 0 ? Code(P::LowFrequency) : NoPosition, NoPosition);
            return true;
        }

        // The positions of a program configuration whose lists do not pair up, in element order as
        // the common decoder plays them; its encoder writes such configurations, its input's
        // channels in order.
        void AddUnpairedProgramChannels(const ProgramConfig& config, LayoutBuilder& b)
        {
            const uint32_t frontCpes = [&] {
                uint32_t n = 0;
                for (uint32_t i = 0; i < config.frontCount; ++i)
                    n += config.front[i][0];
                return n;
            }();
            uint32_t cpes = 0;
            bool frontSce = false;
            for (uint32_t i = 0; i < config.frontCount; ++i)
            {
                const uint8_t tag = config.front[i][1];
                if (config.front[i][0])
                {
                    ++cpes;
                    if (frontCpes >= 2)
                    {
                        if (cpes == 1)
                            b.Add(ElementCpe, tag, Code(P::FrontLeftOfCentre), Code(P::FrontRightOfCentre));
                        else if (cpes == 2)
                            b.Add(ElementCpe, tag, Code(P::FrontLeft), Code(P::FrontRight));
                        else
                            b.Add(ElementCpe, tag, NoPosition, NoPosition);
                    }
                    else
                        b.Add(ElementCpe, tag, Code(P::FrontLeft), Code(P::FrontRight));
                }
                else
                {
                    // A front has one centre: the first front SCE, whether listed before the pairs
                    // (centre outwards) or after them, as a common encoder writes it and other decoders
                    // play it.
                    b.Add(ElementSce, tag, frontSce ? NoPosition : Code(P::FrontCentre), NoPosition);
                    frontSce = true;
                }
            }
            bool sideCpe = false;
            for (uint32_t i = 0; i < config.sideCount; ++i)
            {
                const uint8_t tag = config.side[i][1];
                if (config.side[i][0] && !sideCpe)
                {
                    sideCpe = true;
                    b.Add(ElementCpe, tag, Code(P::SideLeft), Code(P::SideRight));
                }
                else if (config.sideCount == 1 && config.lfeCount == 0)
                {
                    // Side channels come in pairs: a lone side SCE in a configuration without an LFE
                    // element is the LFE channel that a common encoder writes as a full-band SCE,
                    // and other decoders play it in the LFE slot.
                    b.Add(ElementSce, tag, Code(P::LowFrequency), NoPosition);
                }
                else
                    b.Add(config.side[i][0] ? ElementCpe : ElementSce, tag, NoPosition, NoPosition);
            }
            uint32_t backCpes = 0;
            for (uint32_t i = 0; i < config.backCount; ++i)
                backCpes += config.back[i][0];
            uint32_t cpe = 0;
            bool backSce = false;
            for (uint32_t i = 0; i < config.backCount; ++i)
            {
                const uint8_t tag = config.back[i][1];
                if (config.back[i][0])
                {
                    ++cpe;
                    if (backCpes >= 2 && !sideCpe)
                    {
                        if (cpe == 1)
                            b.Add(ElementCpe, tag, Code(P::SideLeft), Code(P::SideRight));
                        else if (cpe == 2)
                            b.Add(ElementCpe, tag, Code(P::BackLeft), Code(P::BackRight));
                        else
                            b.Add(ElementCpe, tag, NoPosition, NoPosition);
                    }
                    else
                        b.Add(ElementCpe, tag, cpe == 1 ? Code(P::BackLeft) : NoPosition, cpe == 1 ? Code(P::BackRight) : NoPosition);
                }
                else
                {
                    b.Add(ElementSce, tag, backSce ? NoPosition : Code(P::BackCentre), NoPosition);
                    backSce = true;
                }
            }
            for (uint32_t i = 0; i < config.lfeCount; ++i)
                b.Add(ElementLfe, config.lfe[i], i == 0 ? Code(P::LowFrequency) : NoPosition, NoPosition);
        }
    }

    bool BuildChannelLayout(uint32_t channelConfiguration, const ProgramConfig* config, ChannelLayout& out)
    {
        out = ChannelLayout{};
        LayoutBuilder b{out};
        if (config != nullptr)
        {
            out.fromProgramConfig = 1;
            const bool placed = PlaceProgramChannels(*config, b);
            if (!placed)
            {
                AddUnpairedProgramChannels(*config, b);
                out.elementOrder = 1;
            }
            if (out.channelCount == 0)
                return false;
            b.Order(!placed);
            return true;
        }

        if (channelConfiguration == 13)
            throw core::NotImplemented("the channel configuration of 22.2"_sv);
        if (channelConfiguration == 0 || (channelConfiguration >= 8 && channelConfiguration <= 10) || channelConfiguration > 14)
            return false;
        // The elements of each configuration: the centre (or, for 2, the front pair), the front pair,
        // then the pairs behind it. 5.1's Ls/Rs pair plays in Web Audio's surround slots, after the
        // LFE; 6.1's is the back pair, as the common decoder names it, so the back centre follows it.
        // Configuration 7 is read as the common encoder writes 7.1 and the common decoder reads it
        // by default, which is how browsers play it: centre, front, side and back pairs, as 12. The
        // standard has it as the wide 7.1 (the pair beside the centre, the front pair, the surround
        // pair), whose files then play their inner pair at the front; such files are rare, and the
        // common encoder's are most of the 7.1 AAC there is.
        const uint32_t c = channelConfiguration;
        if (c == 2)
            b.Add(ElementCpe, 0, Code(P::FrontLeft), Code(P::FrontRight));
        else
            b.Add(ElementSce, 0, Code(P::FrontCentre), NoPosition);
        if (c >= 3)
            b.Add(ElementCpe, 0, Code(P::FrontLeft), Code(P::FrontRight));
        if (c == 4)
            b.Add(ElementSce, 0, Code(P::BackCentre), NoPosition);
        if (c == 5 || c == 6 || c == 14)
            b.Add(ElementCpe, 0, Code(P::SideLeft), Code(P::SideRight));
        if (c == 7 || c == 12)
        {
            b.Add(ElementCpe, 0, Code(P::SideLeft), Code(P::SideRight));
            b.Add(ElementCpe, 0, Code(P::BackLeft), Code(P::BackRight));
        }
        if (c == 11)
        {
            b.Add(ElementCpe, 0, Code(P::BackLeft), Code(P::BackRight));
            b.Add(ElementSce, 0, Code(P::BackCentre), NoPosition);
        }
        if (c == 6 || c == 7 || c >= 11)
            b.Add(ElementLfe, 0, Code(P::LowFrequency), NoPosition);
        if (c == 14)
            b.Add(ElementCpe, 0, Code(P::TopFrontLeft), Code(P::TopFrontRight));
        b.Order(false);
        return true;
    }

    bool BuildFrameLayout(uint32_t channelConfiguration, int32_t elementType, ChannelLayout& out)
    {
        if (channelConfiguration != MonoConfiguration && channelConfiguration != StereoConfiguration)
            return false;
        if (elementType == ElementCpe)
            return BuildChannelLayout(StereoConfiguration, nullptr, out);
        if (elementType != ElementSce)
            return false;
        if (channelConfiguration == MonoConfiguration)
            return BuildChannelLayout(MonoConfiguration, nullptr, out);
        // Stereo's two channels, the single channel element in the left one.
        BuildChannelLayout(StereoConfiguration, nullptr, out);
        LayoutElement& e = out.elements[0];
        e.type = ElementSce;
        e.position[1] = NoPosition;
        return true;
    }

    ::vyr::audio::ChannelLayout NamedLayout(const ChannelLayout& layout) noexcept
    {
        using vyr::audio::SpeakerPosition;
        // The common encoder fills such a configuration's elements in its input's order whatever the
        // lists say, so the lists name no positions; the common decoder names none for it either.
        if (layout.channelCount == 0 || layout.channelCount > vyr::audio::SpeakerPositionCount || layout.elementOrder)
            return {};
        SpeakerPosition positions[vyr::audio::SpeakerPositionCount];
        for (uint32_t slot = 0; slot < layout.channelCount; ++slot)
        {
            const uint8_t code = layout.outputPositions[slot];
            if (code == NoPosition)
                return {};
            positions[slot] = SpeakerPosition(code);
        }
        return vyr::audio::ChannelLayout::FromPositions(positions, layout.channelCount);
    }
}
