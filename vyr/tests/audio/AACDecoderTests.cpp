/*
 * Exercises the AAC decoder from configuration parsing to the final filterbank, mostly on
 * bitstreams written field by field with AacWriter. Configuration tests parse bytes into an
 * AudioSpecificConfig, layout tests turn configurations into speaker slots, and decoder tests
 * create a decoder and feed it blocks. Refusals are compared by exception text, through Refusal
 * and DecodeRefusal. A decoder keeps its layout and overlap between blocks, so within a test the
 * order of the calls matters. The spectral and filterbank tests bypass the bitstream: they fill a
 * ChannelStream or plain arrays by hand and compare with closed formulas.
 */
#include "vyr/audio/aac/AACDecoder.h"
#include "vyr/audio/aac/AacTables.h"
#include "vyr/tests/audio/AACTestSupport.h"

#include "core/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace aac_decoder_tests
{
namespace
{
    using namespace vyr::audio::aac;
    using vyr::test::AacWriter;

    std::string Message(const core::Exception& e) { return std::string(e.Message().Begin(), e.Message().End()); }

    // Starts from a default configuration, so a field the parser does not reach keeps its default.
    // A refusal passes through as an exception, which Refusal can catch.
    AudioSpecificConfig Parse(const std::vector<uint8_t>& bytes)
    {
        AudioSpecificConfig c;
        ParseAudioSpecificConfig(bytes.data(), bytes.size(), c);
        return c;
    }

    // Runs f and gives the text of the core::Exception it throws, or "no refusal" when it returns.
    // Success is thus a string as well, and one EXPECT_EQ covers both outcomes. An exception of
    // another kind is not caught and fails the test.
    template <typename F>
    std::string Refusal(F&& f)
    {
        try
        {
            f();
        }
        catch (const core::Exception& e)
        {
            return Message(e);
        }
        return "no refusal";
    }

    TEST(AACConfig, ParsesAudioSpecificConfigs)
    {
        // The 16 bits are 00010 0100 0010 000: object type 2, frequency index 4 for 44100 Hz, two
        // channels and three clear flags.
        AudioSpecificConfig c = Parse({0x12, 0x10});
        EXPECT_EQ(c.objectType, 2);
        EXPECT_EQ(c.samplingFrequency, 44100);
        EXPECT_EQ(c.channelConfiguration, 2);
        // Three states are told apart in this test: 0 when nothing is said about SBR, 1 when it is
        // signalled absent, 2 when it is signalled present.
        EXPECT_EQ(c.sbrSignalling, 0);

        // Object type 5 at 24 kHz, stereo, extension 48 kHz, core LC.
        c = Parse(AacWriter().Put(5, 5).Put(6, 4).Put(2, 4).Put(3, 4).Put(2, 5).Put(0, 3).Align().bytes);
        EXPECT_EQ(c.sbrSignalling, 2);
        EXPECT_EQ(c.objectType, 2);
        EXPECT_EQ(c.extensionSamplingFrequency, 48000);

        // The backward-compatible sync extension signals SBR and, after 0x548, parametric stereo.
        c = Parse(AacWriter().Put(2, 5).Put(6, 4).Put(1, 4).Put(0, 3).Put(0x2B7, 11).Put(5, 5).Put(1, 1).Put(3, 4)
                      .Put(0x548, 11).Put(1, 1).Align().bytes);
        EXPECT_EQ(c.sbrSignalling, 2);
        EXPECT_EQ(c.extensionSamplingFrequency, 48000);
        EXPECT_EQ(c.parametricStereo, 1);
        // The SBR-present flag clear signals SBR absent.
        c = Parse(AacWriter().Put(2, 5).Put(6, 4).Put(1, 4).Put(0, 3).Put(0x2B7, 11).Put(5, 5).Put(0, 1).Align().bytes);
        EXPECT_EQ(c.sbrSignalling, 1);
        // Fewer than 16 bits left: no sync extension is looked for.
        c = Parse(AacWriter().Put(2, 5).Put(6, 4).Put(1, 4).Put(0, 3).Put(0x2B7 >> 1, 10).Align().bytes);
        EXPECT_EQ(c.sbrSignalling, 0);

        // An escaped object type and an explicit frequency.
        c = Parse(AacWriter().Put(31, 5).Put(0, 6).Put(15, 4).Put(12345, 24).Put(1, 4).Align().bytes);
        // Type 31 is an escape: six more bits are added to 32, here 0. Frequency index 15 likewise
        // means that the frequency itself follows in 24 bits.
        EXPECT_EQ(c.objectType, 32);
        EXPECT_EQ(c.samplingFrequency, 12345);

        // Channel configuration 0 keeps the PCE that follows.
        AacWriter w;
        // The ordinary header: type 2, frequency index 4, channel configuration 0 and three clear
        // flags, 16 bits in all.
        w.Put(2, 5).Put(4, 4).Put(0, 4).Put(0, 3);
        // The PCE in field order: tag, object type, frequency index, the counts of front, side,
        // back, LFE, data and coupling elements, and three clear mixdown flags. The one front
        // element then follows as a CPE flag and tag 7.
        w.Put(0, 4).Put(1, 2).Put(4, 4).Put(1, 4).Put(0, 4).Put(0, 4).Put(0, 2).Put(0, 3).Put(0, 4).Put(0, 3).Put(1, 1).Put(7, 4);
        // The comment length of a PCE starts on a byte boundary. The header and the fields above
        // take 16 + 39 = 55 bits, so Align adds one before the zero length.
        c = Parse(w.Align().Put(0, 8).bytes);
        EXPECT_EQ(c.programConfigPresent, 1);
        EXPECT_EQ(c.programConfig.frontCount, 1);
        EXPECT_EQ(c.programConfig.front[0][0], 1);
        EXPECT_EQ(c.programConfig.front[0][1], 7);
    }

    TEST(AACConfig, RefusesReservedFrequenciesAndShortConfigs)
    {
        // The three ways to a bad frequency: an explicit value of 0, the reserved index 13 for the
        // core, and the reserved index 14 for the SBR extension. They share one message.
        const std::vector<std::vector<uint8_t>> cases = {
            AacWriter().Put(2, 5).Put(15, 4).Put(0, 24).Put(2, 4).Align().bytes,
            AacWriter().Put(2, 5).Put(13, 4).Put(2, 4).Align().bytes,
            AacWriter().Put(5, 5).Put(6, 4).Put(2, 4).Put(14, 4).Put(2, 5).Align().bytes,
        };
        for (const auto& bytes : cases)
            EXPECT_EQ(Refusal([&] { Parse(bytes); }), "a reserved sampling frequency index");
        // Channel configuration 0 without the PCE's bits.
        EXPECT_EQ(Refusal([] { Parse({0x12, 0x00}); }), "an AudioSpecificConfig shorter than its syntax");
    }

    using P = vyr::audio::SpeakerPosition;

    constexpr uint8_t Code(P position) { return uint8_t(position); }

    // Lists the speakers slot by slot in output order, not in the order in which the channels are
    // decoded.
    std::vector<uint8_t> Positions(const ChannelLayout& l)
    {
        return std::vector<uint8_t>(l.outputPositions, l.outputPositions + l.channelCount);
    }

    // Which channel goes to which slot, configuration by configuration, is checked against an
    // independent decoder on real files (AudioFileDecoding.AACLayoutsAsAnIndependentDecoderPlaysThem).
    TEST(AACLayout, RefusesTheReservedConfigurations)
    {
        ChannelLayout l;
        ASSERT_TRUE(BuildChannelLayout(6, nullptr, l));
        // Configuration 6 decodes its centre first but plays it third, after left and right, so
        // decoded channel 0 goes to slot 2.
        EXPECT_EQ(l.outputIndex[0], 2) << "the SCE, channel 0, is the centre";
        // A reserved number is reported by returning false, and so is 0 when there is no program
        // configuration to build from. Number 13 is a defined layout that is not supported, hence
        // the exception below instead.
        for (uint32_t reserved : {0u, 8u, 9u, 10u, 15u})
            EXPECT_FALSE(BuildChannelLayout(reserved, nullptr, l)) << reserved;
        EXPECT_THROW(BuildChannelLayout(13, nullptr, l), core::NotImplemented);
    }

    // (is CPE, tag) lists of a program configuration.
    using Elements = std::vector<std::pair<int, int>>;

    // Builds the program configuration directly, without a bitstream. Each list keeps its order,
    // since the layout rules depend on it, and LFE tags count up from 0.
    ProgramConfig MakeConfig(const Elements& front, const Elements& side, const Elements& back, uint8_t lfeCount)
    {
        ProgramConfig p{};
        const auto fill = [](const Elements& from, uint8_t (*to)[2], uint8_t& count) {
            count = uint8_t(from.size());
            for (size_t i = 0; i < from.size(); ++i)
            {
                to[i][0] = uint8_t(from[i].first);
                to[i][1] = uint8_t(from[i].second);
            }
        };
        fill(front, p.front, p.frontCount);
        fill(side, p.side, p.sideCount);
        fill(back, p.back, p.backCount);
        p.lfeCount = lfeCount;
        for (uint8_t i = 0; i < lfeCount; ++i)
            p.lfe[i] = i;
        return p;
    }

    // Tags are counted apart for the two kinds of element, so Sce0 and Cpe0 can stand in one
    // configuration.
    const std::pair<int, int> Sce0{0, 0}, Sce1{0, 1}, Sce2{0, 2}, Cpe0{1, 0}, Cpe1{1, 1}, Cpe2{1, 2};

    // The program configurations the common encoder writes for each layout it takes (its front pair
    // before the centre, its LFE as a lone side SCE when there is a back element). Both independent
    // decoders play every one in element order, which is the encoder's input order, and so must we:
    // each channel's slot is its channel number.
    TEST(AACLayout, PlaysTheEncodersProgramConfigurationsInTheirSpeakers)
    {
        // The element lists as the stream would carry them, and the speakers expected slot by
        // slot.
        struct Case
        {
            const char* layout;
            Elements front, side, back;
            uint8_t lfe;
            std::vector<uint8_t> positions;
        };
        const uint8_t L = Code(P::FrontLeft), R = Code(P::FrontRight), C = Code(P::FrontCentre),
                      Lfe = Code(P::LowFrequency), Sl = Code(P::SideLeft), Sr = Code(P::SideRight),
                      Bl = Code(P::BackLeft), Br = Code(P::BackRight), Bc = Code(P::BackCentre),
                      Lc = Code(P::FrontLeftOfCentre), Rc = Code(P::FrontRightOfCentre);
        // For 4.1, the front pair gives L and R, the front SCE gives C, the lone side SCE becomes
        // the LFE because the LFE count is 0, and the back SCE gives Bc. With an LFE element in
        // the configuration the side SCE would not be taken that way.
        const Case cases[] = {
            {"mono", {Sce0}, {}, {}, 0, {C}},
            {"stereo", {Cpe0}, {}, {}, 0, {L, R}},
            {"2.1", {Cpe0}, {}, {}, 1, {L, R, Lfe}},
            {"3.0", {Cpe0, Sce0}, {}, {}, 0, {L, R, C}},
            {"3.0(back)", {Cpe0}, {}, {Sce0}, 0, {L, R, Bc}},
            {"4.0", {Cpe0, Sce0}, {}, {Sce1}, 0, {L, R, C, Bc}},
            {"quad", {Cpe0}, {}, {Cpe1}, 0, {L, R, Bl, Br}},
            {"quad(side)", {Cpe0}, {Cpe1}, {}, 0, {L, R, Sl, Sr}},
            {"3.1", {Cpe0, Sce0}, {}, {}, 1, {L, R, C, Lfe}},
            {"5.0", {Cpe0, Sce0}, {}, {Cpe1}, 0, {L, R, C, Bl, Br}},
            {"5.0(side)", {Cpe0, Sce0}, {Cpe1}, {}, 0, {L, R, C, Sl, Sr}},
            {"4.1", {Cpe0, Sce0}, {Sce1}, {Sce2}, 0, {L, R, C, Lfe, Bc}},
            // Also 5.1(side): the encoder writes the same configuration.
            {"5.1", {Cpe0, Sce0}, {Sce1}, {Cpe1}, 0, {L, R, C, Lfe, Bl, Br}},
            {"6.0", {Cpe0, Sce0}, {Cpe1}, {Sce1}, 0, {L, R, C, Sl, Sr, Bc}},
            {"hexagonal", {Cpe0, Sce0}, {}, {Cpe1, Sce1}, 0, {L, R, C, Bl, Br, Bc}},
            // Also 6.1(back) and 6.1(front).
            {"6.1", {Cpe0, Sce0}, {Sce1}, {Cpe1, Sce2}, 0, {L, R, C, Lfe, Bl, Br, Bc}},
            // Also 7.0(front).
            {"7.0", {Cpe0, Sce0}, {Cpe1}, {Cpe2}, 0, {L, R, C, Sl, Sr, Bl, Br}},
            // Also 7.1(wide) and 7.1(wide-side).
            {"7.1", {Cpe0, Sce0}, {Sce1}, {Cpe1, Cpe2}, 0, {L, R, C, Lfe, Sl, Sr, Bl, Br}},
            {"octagonal", {Cpe0, Sce0}, {Cpe1}, {Cpe2, Sce1}, 0, {L, R, C, Sl, Sr, Bl, Br, Bc}},
        };
        ChannelLayout l;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.layout);
            const ProgramConfig p = MakeConfig(c.front, c.side, c.back, c.lfe);
            ASSERT_TRUE(BuildChannelLayout(0, &p, l));
            EXPECT_EQ(Positions(l), c.positions);
            // Checking the positions alone would miss a channel sent to the wrong slot, so the
            // mapping itself must be the identity too.
            for (uint32_t channel = 0; channel < l.channelCount; ++channel)
                EXPECT_EQ(l.outputIndex[channel], int32_t(channel));
        }
        // The one the encoder lists centre outwards: its inner front pair (listed first, tag 1) is
        // the pair beside the centre, and the outer pair plays first.
        ProgramConfig p = MakeConfig({Cpe1, Cpe0}, {Cpe2}, {}, 0);
        ASSERT_TRUE(BuildChannelLayout(0, &p, l));
        EXPECT_EQ(Positions(l), (std::vector<uint8_t>{L, R, Lc, Rc, Sl, Sr}));
        // Channels 0 and 1 are the pair listed first and land in slots 2 and 3 as Lc and Rc.
        // Channels 2 and 3 take slots 0 and 1 as L and R.
        EXPECT_EQ(l.outputIndex[0], 2);
        EXPECT_EQ(l.outputIndex[2], 0);
    }

    TEST(AACLayout, LeavesWhatHasNoPositionLast)
    {
        const uint8_t L = Code(P::FrontLeft), R = Code(P::FrontRight), C = Code(P::FrontCentre),
                      Lfe = Code(P::LowFrequency), Sl = Code(P::SideLeft), Sr = Code(P::SideRight),
                      Bl = Code(P::BackLeft), Br = Code(P::BackRight), Lc = Code(P::FrontLeftOfCentre),
                      Rc = Code(P::FrontRightOfCentre), Unplaced = NoPosition;
        ChannelLayout l;
        // Centre outwards: the centre, the pair beside it, the outer pair.
        ProgramConfig p = MakeConfig({Sce0, Cpe0, Cpe1}, {}, {}, 0);
        ASSERT_TRUE(BuildChannelLayout(0, &p, l));
        // The SCE decodes first but plays third. The pair next to it becomes Lc and Rc, and the
        // last pair listed is the outer one, L and R, which plays first.
        EXPECT_EQ(Positions(l), (std::vector<uint8_t>{L, R, C, Lc, Rc}));
        // Four front pairs and no centre: the first is the pair beside the centre, the second the
        // front pair, the rest (a CPE, then two SCEs in a row) have no position and come last.
        p = MakeConfig({Cpe0, Cpe1, Cpe2, Sce0, Sce1}, {}, {}, 0);
        ASSERT_TRUE(BuildChannelLayout(0, &p, l));
        EXPECT_EQ(Positions(l), (std::vector<uint8_t>{L, R, Lc, Rc, Unplaced, Unplaced, Unplaced, Unplaced}));
        // Channels 0 and 1 go to slots 2 and 3, and channels 2 and 3 to slots 0 and 1. The
        // unplaced channels 4 to 7 keep their own numbers, so the first SCE, channel 6, stays in
        // slot 6.
        EXPECT_EQ(l.outputIndex[0], 2);
        EXPECT_EQ(l.outputIndex[2], 0);
        EXPECT_EQ(l.outputIndex[6], 6);
        // Two back pairs without a side pair: the first is the side pair, played after the back
        // pair; a second LFE has no position.
        p = MakeConfig({}, {}, {Cpe0, Cpe1}, 2);
        ASSERT_TRUE(BuildChannelLayout(0, &p, l));
        EXPECT_EQ(Positions(l), (std::vector<uint8_t>{Lfe, Bl, Br, Sl, Sr, Unplaced}));
        // The first back pair, channels 0 and 1, plays in slots 3 and 4: the LFE takes slot 0 and
        // the second pair slots 1 and 2.
        EXPECT_EQ(l.outputIndex[0], 3);
        // Two side SCEs in a row are the side pair.
        p = MakeConfig({Sce0, Cpe0}, {Sce1, Sce2}, {}, 1);
        ASSERT_TRUE(BuildChannelLayout(0, &p, l));
        EXPECT_EQ(Positions(l), (std::vector<uint8_t>{L, R, C, Lfe, Sl, Sr}));
        // Lists that do not pair up (the front pair before the centre, a lone side SCE) play in
        // element order. A side SCE is the LFE only when it is the only side element and there is
        // no LFE element.
        p = MakeConfig({Cpe0, Sce0}, {Sce1}, {Cpe1}, 1);
        ASSERT_TRUE(BuildChannelLayout(0, &p, l));
        EXPECT_EQ(Positions(l), (std::vector<uint8_t>{L, R, C, Unplaced, Bl, Br, Lfe}));
        // In element order an unplaced channel is not moved to the end: it stays in slot 3,
        // between the centre and the back pair.
        EXPECT_EQ(l.outputIndex[3], 3) << "the side SCE";
        p = MakeConfig({Cpe0}, {Cpe1, Sce0}, {}, 0);
        ASSERT_TRUE(BuildChannelLayout(0, &p, l));
        // The SCE shares the side list with a pair, so it is not taken for the LFE although the
        // configuration has none.
        EXPECT_EQ(Positions(l), (std::vector<uint8_t>{L, R, Sl, Sr, Unplaced}));
        // A configuration without elements gives no layout and is reported by false, not by an
        // exception.
        EXPECT_FALSE(BuildChannelLayout(0, &(p = ProgramConfig{}), l));
    }

    TEST(AACDecoder, MapsSamplingFrequenciesToTableIndices)
    {
        // Frequencies between the standard ones fall into ranges, so 44000 shares index 4 with
        // 44100. The lowest range ends in index 11, even for 100 Hz; index 12 is expected here
        // only for 7350 itself.
        const std::pair<int32_t, uint32_t> cases[] = {{44100, 4}, {44000, 4}, {92017, 0}, {9000, 11}, {7350, 12}, {96000, 0}, {100, 11}};
        for (const auto& [frequency, index] : cases)
            EXPECT_EQ(SamplingFrequencyIndex(frequency), index) << frequency;
    }

    TEST(AACDecoder, RefusesWhatItDoesNotDecodeAtCreation)
    {
        // The fields that creation looks at, with the message expected. Here sbr takes the values
        // of sbrSignalling, so 2 means present.
        struct Case
        {
            int32_t type, frequency;
            uint8_t frameLength, core, sbr;
            int32_t extension;
            uint8_t channels;
            const char* message;
        };
        // The two SBR rows differ in the extension: 44100 is not twice 24000, while an extension
        // of 0 leaves the doubling of the core rate to be judged, and twice 64000 is 128000, above
        // 96000.
        const Case cases[] = {
            {3, 44100, 0, 0, 0, 0, 2, "AAC SSR"},
            {5, 44100, 0, 0, 0, 0, 2, "an object type of MPEG-4 Audio other than AAC Main, LC and LTP"},
            {2, 44100, 1, 0, 0, 0, 2, "AAC of frames of 960 samples"},
            {2, 44100, 0, 1, 0, 0, 2, "AAC that depends on a core coder"},
            {2, 96001, 0, 0, 0, 0, 2, "a sampling frequency there are no tables for"},
            {2, 24000, 0, 0, 2, 44100, 2, "SBR of other than twice the sampling frequency of the core"},
            {2, 64000, 0, 0, 2, 0, 2, "SBR above 96 kHz"},
            {2, 44100, 0, 0, 0, 0, 13, "the channel configuration of 22.2"},
            {2, 44100, 0, 0, 0, 0, 9, "a channel configuration that is reserved"},
            {2, 44100, 0, 0, 0, 0, 15, "a channel configuration that is reserved"},
        };
        for (const Case& c : cases)
        {
            // A fresh configuration for each row keeps a value of one row from causing the refusal
            // of the next.
            AudioSpecificConfig config;
            config.objectType = c.type;
            config.samplingFrequency = c.frequency;
            config.frameLengthFlag = c.frameLength;
            config.dependsOnCoreCoder = c.core;
            config.sbrSignalling = c.sbr;
            config.extensionSamplingFrequency = c.extension;
            config.channelConfiguration = c.channels;
            EXPECT_EQ(Refusal([&] { CreateDecoder(config); }), c.message);
        }
    }

    // Sets just the rate and the channels. The object type stays at its default, and the decoder
    // tests rely on that being LC: their refusals of prediction and of long TNS filters depend on
    // it.
    AudioSpecificConfig Lc(int32_t frequency, uint8_t channels)
    {
        AudioSpecificConfig c;
        c.samplingFrequency = frequency;
        c.channelConfiguration = channels;
        return c;
    }

    // Decodes one block and gives the refusal text, dropping the samples. The buffer has room for
    // 2048 samples of MaxChannels channels, whatever layout the decoder settles on. The decoder is
    // the caller's, so what a block changes in it carries over to the next call.
    std::string DecodeRefusal(DecoderHolder& d, const std::vector<uint8_t>& block)
    {
        std::vector<float> out(MaxChannels * 2048);
        return Refusal([&] { DecodeFrame(d, block.data(), block.size(), out.data(), nullptr); });
    }

    TEST(AACDecoder, MatchesElementsToTheLayout)
    {
        // This decoder is used again further down, after refusals, and must still decode a plain
        // pair then. The refused blocks must therefore not leave it with a changed layout.
        DecoderHolder d = CreateDecoder(Lc(44100, 2));
        // Under a stereo configuration one single channel element alone takes the left of two
        // channels, and under a mono one a pair plays as stereo, until a block decodes; what takes
        // neither layout is refused.
        EXPECT_EQ(DecodeRefusal(d, AacWriter().Sce(0).Sce(1).End().bytes), "an element that the channel configuration does not have");
        EXPECT_EQ(DecodeRefusal(d, AacWriter().Sce(0).Cpe(0).End().bytes), "an element that the channel configuration does not have");
        for (const uint32_t configuration : {1u, 2u})
        {
            SCOPED_TRACE(configuration);
            // Each direction needs its own decoder, because the first block that decodes fixes the
            // layout for good.
            DecoderHolder single = CreateDecoder(Lc(44100, configuration));
            EXPECT_EQ(DecodeRefusal(single, AacWriter().Sce(0).End().bytes), "no refusal");
            // The channel count stays that of the configuration: one SCE under stereo still gives
            // two output channels. A pair under mono, below, raises the count to 2 instead.
            EXPECT_EQ(ChannelCount(*single), configuration);
            EXPECT_EQ(single->layout.elements[0].type, ElementSce);
            EXPECT_EQ(single->layout.elements[0].position[0], configuration == 1 ? Code(P::FrontCentre) : Code(P::FrontLeft));
            // Once a block has decoded the layout stands.
            EXPECT_EQ(DecodeRefusal(single, AacWriter().Cpe(0).End().bytes), "an element that the channel configuration does not have");
            DecoderHolder pair = CreateDecoder(Lc(44100, configuration));
            EXPECT_EQ(DecodeRefusal(pair, AacWriter().Cpe(0).End().bytes), "no refusal");
            EXPECT_EQ(ChannelCount(*pair), 2u);
            EXPECT_EQ(DecodeRefusal(pair, AacWriter().Sce(0).End().bytes), "an element that the channel configuration does not have");
        }
        // Other configurations give way to nothing.
        DecoderHolder surround = CreateDecoder(Lc(44100, 3));
        // Configuration 3 has a centre SCE as well as the pair. The pair finds its place, and the
        // block fails at its end because the centre never came.
        EXPECT_EQ(DecodeRefusal(surround, AacWriter().Cpe(0).End().bytes), "a frame without all the channels of the configuration");
        // Filled with ones, so that the zeros expected below prove that the samples were written.
        std::vector<float> out(2 * 2048, 1.0f);
        // Tag 9 is accepted: under a numbered channel configuration an element is matched by its
        // kind and order, not by its tag.
        const std::vector<uint8_t> block = AacWriter().Cpe(9).End().bytes;
        uint64_t consumed = 0;
        // The result counts samples per channel, so the two channels fill 2048 floats.
        EXPECT_EQ(DecodeFrame(d, block.data(), block.size(), out.data(), &consumed), 1024u);
        EXPECT_EQ(consumed, block.size());
        for (uint32_t i = 0; i < 2048; ++i)
            ASSERT_EQ(out[i], 0.0f);
        EXPECT_EQ(DecodeRefusal(d, AacWriter().Cpe(0).Cpe(0).End().bytes), "an element that the channel configuration does not have");
        EXPECT_EQ(DecodeRefusal(d, AacWriter().End().bytes), "a frame without all the channels of the configuration");
        // The fill element announces 15 + 255 - 1 = 269 bytes, of which two follow.
        EXPECT_EQ(DecodeRefusal(d, AacWriter().Cpe(0).Put(6, 3).Put(15, 4).Put(255, 8).Put(0, 16).bytes),
                  "a frame shorter than its syntax");
        // ics_reserved_bit, a reserved ms_mask_present, and gain control data.
        EXPECT_EQ(DecodeRefusal(d, AacWriter().Put(1, 3).Put(0, 4).Put(0, 1).Put(100, 8).Put(1, 1).Align().bytes),
                  "ics_reserved_bit is set");
        // With a common window the pair has one ics_info, here 11 zero bits, and ms_mask_present
        // comes right after it. Its value 3 is the reserved one.
        EXPECT_EQ(DecodeRefusal(d, AacWriter().Put(1, 3).Put(0, 4).Put(1, 1).Put(0, 1).Put(0, 2).Put(0, 1).Put(0, 6).Put(0, 1)
                                       .Put(3, 2).Align().bytes),
                  "ms_mask_present is reserved");
        // Without a common window the channel has its own gain and ics_info. The 11 zero bits are
        // that ics_info with no bands, so no section or scalefactor data follows, and the next
        // bits are the pulse, TNS and gain control flags.
        EXPECT_EQ(DecodeRefusal(d, AacWriter().Put(1, 3).Put(0, 4).Put(0, 1).Put(100, 8).Put(0, 11).Put(0, 2).Put(1, 1).Align().bytes),
                  "gain_control_data_present in an object type without gain control");
        // predictor_data_present in LC.
        EXPECT_EQ(DecodeRefusal(d, AacWriter().Put(1, 3).Put(0, 4).Put(0, 1).Put(100, 8).Put(0, 10).Put(1, 1).Align().bytes),
                  "predictor_data_present in an object type without prediction");
        // max_sfb past the 49 bands of 44.1 kHz.
        EXPECT_EQ(DecodeRefusal(d, AacWriter().Put(1, 3).Put(0, 4).Put(0, 1).Put(100, 8).Put(0, 4).Put(50, 6).Put(0, 1).Align().bytes),
                  "max_sfb is past the scalefactor bands");

        // A program configuration layout matches by tag, once a frame.
        DecoderHolder p = CreateDecoder(Lc(44100, 0));
        // Configuration 0 leaves the layout open until a PCE arrives. An empty frame and a frame
        // with channels are refused with different messages until then.
        EXPECT_EQ(DecodeRefusal(p, AacWriter().End().bytes), "a frame before a program configuration");
        EXPECT_EQ(DecodeRefusal(p, AacWriter().Sce(0).End().bytes), "channels before a program configuration");
        EXPECT_EQ(DecodeRefusal(p, AacWriter().Pce({{0, 3}}, {}, {}, {}).Sce(3).Sce(3).End().bytes),
                  "an element twice in a frame");
        // The PCE was adopted although its frame was refused for the repeated element, so the
        // blocks below are matched against tag 3 without sending it again.
        ASSERT_TRUE(p->layoutKnown);
        EXPECT_EQ(DecodeRefusal(p, AacWriter().Sce(4).End().bytes), "an element that the program configuration does not have");
        const std::vector<uint8_t> good = AacWriter().Sce(3).End().bytes;
        EXPECT_EQ(DecodeRefusal(p, good), "no refusal");
        // A later PCE is read and ignored; a reset keeps the adopted one.
        const std::vector<uint8_t> other = AacWriter().Pce({{1, 1}}, {}, {}, {}).Sce(3).End().bytes;
        EXPECT_EQ(DecodeRefusal(p, other), "no refusal");
        ResetDecoder(p);
        // Still one channel: neither the later PCE, which describes a pair, nor the reset has
        // replaced the adopted layout.
        EXPECT_EQ(ChannelCount(*p), 1u);
        EXPECT_EQ(p->config.programConfigPresent, 1);
    }

    // An SCE's start with a long window of max_sfb bands: id, tag, global gain, ics_info.
    AacWriter& LongSce(AacWriter& w, uint32_t maxSfb, uint32_t globalGain = 100)
    {
        // The header ends before the section data, which the callers append. In a long window a
        // section is a 4-bit codebook and a 5-bit length, where a length of 31 means that more
        // follows.
        return w.Put(0, 3).Put(0, 4).Put(globalGain, 8).Put(0, 1).Put(0, 2).Put(0, 1).Put(maxSfb, 6).Put(0, 1);
    }

    // Appends the code of a scalefactor difference. The tables start at -60, so a difference of 0
    // is at index 60 and diff must stay within -60 to 60.
    AacWriter& Scalefactor(AacWriter& w, int diff)
    {
        return w.Put(tables::ScalefactorCodes[diff + 60], tables::ScalefactorLengths[diff + 60]);
    }

    TEST(AACDecoder, ChecksSectionsScalefactorsAndTools)
    {
        DecoderHolder d = CreateDecoder(Lc(44100, 1));
        // The helpers append to the writer they are given and return it. The cases below therefore
        // assign a new writer inside the call; without that the bits of the case before would come
        // first.
        AacWriter w;
        // Section lengths 31 + 31 + 2 give 64 bands, past max_sfb.
        EXPECT_EQ(DecodeRefusal(d, LongSce(w, 49).Put(1, 4).Put(31, 5).Put(31, 5).Put(2, 5).End().bytes), "a section past max_sfb");
        // Codebook 12 over both bands; 12 is the one number of the 4-bit field that no tool uses.
        EXPECT_EQ(DecodeRefusal(d, LongSce(w = AacWriter(), 2).Put(12, 4).Put(2, 5).End().bytes), "a section of the reserved codebook");
        // Codebook 1 over one band from global gain 250, then +10.
        EXPECT_EQ(DecodeRefusal(d, Scalefactor(LongSce(w = AacWriter(), 1, 250).Put(1, 4).Put(1, 5), 10).End().bytes),
                  "a scalefactor outside 0 to 255");
        // Codebook 15 scales a copy of the first channel of a pair, and a single channel element
        // has none to copy.
        EXPECT_EQ(DecodeRefusal(d, Scalefactor(LongSce(w = AacWriter(), 1).Put(15, 4).Put(1, 5), 0).End().bytes),
                  "intensity stereo in a channel that is not the second of a pair");
        // TNS of order 13 in a long window of LC.
        EXPECT_EQ(DecodeRefusal(d, LongSce(w = AacWriter(), 0).Put(0, 1).Put(1, 1).Put(1, 2).Put(0, 1).Put(10, 6).Put(13, 5).End().bytes),
                  "a TNS filter of a higher order than the object type has");
        // Pulses in short windows, and past the bands.
        EXPECT_EQ(DecodeRefusal(d, (w = AacWriter()).Put(0, 3).Put(0, 4).Put(100, 8).Put(0, 1).Put(2, 2).Put(0, 1).Put(0, 4).Put(0, 7)
                                       .Put(1, 1).Put(0, 2).Put(0, 6).Put(0, 9).End().bytes),
                  "pulses in short windows");
        // The 44.1 kHz long window has bands 0 to 48, so a pulse start band of 49 is the first one
        // out of range.
        EXPECT_EQ(DecodeRefusal(d, LongSce(w = AacWriter(), 0).Put(1, 1).Put(0, 2).Put(49, 6).Put(0, 9).End().bytes),
                  "pulses past the scalefactor bands");

        // The first noise band reads 9 bits: 256 + 7 gives global gain - 90 + 7.
        LongSce(w = AacWriter(), 2, 120).Put(13, 4).Put(2, 5).Put(256 + 7, 9);
        // Later noise bands use the ordinary difference codes: -3 from 37 gives 34. The three zero
        // bits say that there are no pulses, TNS or gain control data.
        Scalefactor(w, -3).Put(0, 3).End();
        std::vector<float> out(2048);
        EXPECT_EQ(DecodeFrame(d, w.bytes.data(), w.bytes.size(), out.data(), nullptr), 1024u);
        EXPECT_EQ(d->streams[0]->scalefactors[0][0], 120 - 90 + 7);
        EXPECT_EQ(d->streams[0]->scalefactors[0][1], 120 - 90 + 4);

        // An escape of eight one bits reads 12 more bits; nine are refused.
        const uint32_t pair = 16 * 17;
        auto escaped = [&](uint32_t ones) {
            AacWriter e;
            Scalefactor(LongSce(e, 1).Put(11, 4).Put(1, 5), 0).Put(0, 3);
            // The spectrum tables start at codebook 1, so index 10 is codebook 11. The one bit
            // after the code is the sign of the 16, here positive; the zero has no sign bit.
            e.Put(tables::SpectrumCodes[10][pair], tables::SpectrumLengths[10][pair]).Put(0, 1);
            // The prefix of ones and its closing zero set the width of the escape: eight ones mean
            // 8 + 4 = 12 bits and a value of 4096 + 0xABC = 6844. With nine the decoder must stop
            // at the prefix, so the fixed 12 bits do no harm there.
            e.Put((1u << ones) - 1, ones).Put(0, 1).Put(0xABC, 12);
            // The first band is four lines wide and a code covers two, so a second pair, (0, 0),
            // completes it.
            e.Put(tables::SpectrumCodes[10][0], tables::SpectrumLengths[10][0]);
            return e.End().bytes;
        };
        const std::vector<uint8_t> eight = escaped(8);
        EXPECT_EQ(DecodeFrame(d, eight.data(), eight.size(), out.data(), nullptr), 1024u);
        // Global gain 100 with a difference of 0 is a scalefactor of 100, which scales by 1, so
        // what is left is the 4/3 power of 6844.
        EXPECT_FLOAT_EQ(d->streams[0]->spectrum[0], float(std::pow(4096.0 + 0xABC, 4.0 / 3.0)));
        EXPECT_EQ(d->streams[0]->spectrum[1], 0.0f);
        EXPECT_EQ(DecodeRefusal(d, escaped(9)), "an escape of more than 13 bits");
    }

    TEST(AACDecoder, StepsOverFillAndDataStreamElements)
    {
        DecoderHolder d = CreateDecoder(Lc(48000, 1));
        std::vector<float> out(2048);
        // A fill element of count 15 with esc_count 0 holds 14 bytes, here of ones; a data stream
        // element with alignment; a fill element of dynamic range info.
        AacWriter w;
        w.Put(6, 3).Put(15, 4).Put(0, 8);
        for (int i = 0; i < 14; ++i)
            w.Put(0xFF, 8);
        // The writer has to align where the reader does, after the count and before the data. Here
        // 143 bits are written by then, so one padding bit goes in; without the alignment the
        // elements after it would be read a bit off.
        w.Put(4, 3).Put(0, 4).Put(1, 1).Put(2, 8).Align().Put(0xABCD, 16);
        // Type 11 is dynamic range information: four bits of type, four clear flags and one 8-bit
        // gain make up exactly the two bytes announced.
        w.Put(6, 3).Put(2, 4).Put(11, 4).Put(0, 4).Put(0, 8);
        w.Sce(0).End();
        EXPECT_EQ(DecodeFrame(d, w.bytes.data(), w.bytes.size(), out.data(), nullptr), 1024u);
        // A dynamic range info longer than its element.
        AacWriter x;
        // The element is one byte. The type and three flags take seven bits of it, and the band
        // fields that the third flag calls for cannot fit in the one left.
        x.Put(6, 3).Put(1, 4).Put(11, 4).Put(0, 1).Put(0, 1).Put(1, 1).Put(15, 4).Put(0, 4).Sce(0).End();
        EXPECT_EQ(DecodeRefusal(d, x.bytes), "a dynamic_range_info longer than its fill element");
        // SBR payloads are stepped over by their length.
        AacWriter y;
        // Type 13 is an SBR payload: 4 bits of type and 20 of ones fill the three bytes. As SBR
        // data they would make no sense, so the block decodes only if they are not interpreted.
        y.Sce(0).Put(6, 3).Put(3, 4).Put(13, 4).Put(0xFFFFF, 20).End();
        EXPECT_EQ(DecodeFrame(d, y.bytes.data(), y.bytes.size(), out.data(), nullptr), 1024u);
        // The output rate stays that of the core here; meeting the payload has not doubled it.
        EXPECT_EQ(d->outputSampleRate, 48000);
    }

    TEST(AACDecoder, ConcealsWithTheFadedTailAndSilenceAfterCreation)
    {
        DecoderHolder d = CreateDecoder(Lc(44100, 2));
        std::vector<float> out(2 * 2048, 1.0f);
        // A new decoder has an overlap of zeros, so there is nothing to fade and the ones in the
        // buffer must be overwritten with silence.
        EXPECT_EQ(ConcealFrame(d, out.data()), 1024u);
        for (uint32_t i = 0; i < 2048; ++i)
            ASSERT_EQ(out[i], 0.0f);
        // The overlap is kept at 16-bit scale and the output at full scale 1, so 32768 comes out
        // as 1.0. Samples are interleaved, which puts sample 5 of the first of two channels at
        // index 5 * 2.
        d->channels[0]->overlap[5] = 32768.0f;
        EXPECT_EQ(ConcealFrame(d, out.data()), 1024u);
        EXPECT_EQ(out[5 * 2], 1.0f);
        // Concealing uses up the tail, so this sample would not sound again in a second lost
        // frame.
        EXPECT_EQ(d->channels[0]->overlap[5], 0.0f);
        // Without a program configuration there is no layout yet, but concealing must still report
        // the length of a frame and not refuse.
        DecoderHolder none = CreateDecoder(Lc(44100, 0));
        EXPECT_EQ(ConcealFrame(none, out.data()), 1024u);
    }

    TEST(AACDecoder, RefusesFramesWhoseSamplesAreNotFinite)
    {
        DecoderHolder d = CreateDecoder(Lc(44100, 1));
        // The block itself is silent. The infinity comes in through the overlap that is added to
        // it, as one left by an earlier block would.
        d->channels[0]->overlap[100] = INFINITY;
        std::vector<float> out(2048);
        const std::vector<uint8_t> block = AacWriter().Sce(0).End().bytes;
        EXPECT_EQ(DecodeRefusal(d, block), "a frame whose samples are not finite");
        // Left in place, the infinity would make the blocks after it fail too. The refusal clears
        // it, and the same block then decodes.
        EXPECT_EQ(d->channels[0]->overlap[100], 0.0f) << "the decoder starts afresh";
        EXPECT_EQ(DecodeFrame(d, block.data(), block.size(), out.data(), nullptr), 1024u);
    }

    // Gives a stream with a parsed long-window ics_info of 20 bands and the rest at its defaults,
    // for tests that fill in codebooks and scalefactors themselves. The decoder serves the parsing
    // alone and is gone on return, so what ics refers to must not belong to it.
    ChannelStream LongStream(uint32_t samplingIndex)
    {
        ChannelStream s;
        DecoderHolder d = CreateDecoder(Lc(SamplingFrequencyOfIndex(samplingIndex), 1));
        const std::vector<uint8_t> ics = AacWriter().Put(0, 1).Put(0, 2).Put(0, 1).Put(20, 6).Put(0, 1).Align().bytes;
        BitReader r(ics.data(), ics.size());
        ParseIcsInfo(*d, r, false, s.ics);
        return s;
    }

    TEST(AACSpectralTools, AddsPulsesAwayFromZero)
    {
        const SharedTables& t = InitSharedTables();
        ChannelStream s = LongStream(4);
        s.codebooks[0][2] = 11;
        s.scalefactors[0][2] = 100;
        s.codebooks[0][3] = 1;
        s.scalefactors[0][3] = 104;
        std::vector<int32_t> q(1024);
        q[8] = 8191;
        s.pulse = PulseData{1, 4, 2, {0, 0, 0, 4}, {15, 15, 15, 3}};
        DequantizeSpectrum(t, s, q.data());
        EXPECT_FLOAT_EQ(s.spectrum[8], float(std::pow(8236.0, 4.0 / 3.0)));
        EXPECT_FLOAT_EQ(s.spectrum[12], -2.0f * float(std::pow(3.0, 4.0 / 3.0))) << "a pulse on 0 makes it negative";
        s.pulse = PulseData{1, 4, 48, {31, 31, 31, 31}, {1, 1, 1, 1}};
        EXPECT_THROW(DequantizeSpectrum(t, s, q.data()), BadFormat);
    }

    TEST(AACSpectralTools, SubstitutesNoiseOfTheBandEnergy)
    {
        DecoderHolder a = CreateDecoder(Lc(44100, 1));
        DecoderHolder b = CreateDecoder(Lc(44100, 1));
        ChannelStream s = LongStream(4);
        // Codebook 13 marks a noise band, and its scalefactor gives the energy: the squares of the
        // band sum to 2 to the power of half of it. That is 2^18.5 for 37 and 0.125 for -6. The
        // ratio taken below allows one tolerance for both.
        s.codebooks[0][10] = 13;
        s.scalefactors[0][10] = 37;
        s.codebooks[0][19] = 13;
        s.scalefactors[0][19] = -6;
        SubstituteNoise(*a, s, nullptr, nullptr);
        for (uint32_t band : {10u, 19u})
        {
            double sum = 0;
            for (uint32_t k = s.ics.bandOffsets[band]; k < s.ics.bandOffsets[band + 1]; ++k)
                sum += double(s.spectrum[k]) * s.spectrum[k];
            EXPECT_NEAR(sum / std::pow(2.0, s.scalefactors[0][band] / 2.0), 1.0, 1e-5) << band;
        }
        // The second decoder gets the same bands, because the noise depends on the generator state
        // and on which bands have drawn from it before. Comparing the whole spectrum also covers
        // the lines without noise.
        ChannelStream again = LongStream(4);
        std::memcpy(again.codebooks, s.codebooks, sizeof s.codebooks);
        std::memcpy(again.scalefactors, s.scalefactors, sizeof s.scalefactors);
        SubstituteNoise(*b, again, nullptr, nullptr);
        EXPECT_EQ(std::memcmp(again.spectrum, s.spectrum, sizeof s.spectrum), 0) << "every decoder starts the same noise";
    }

    TEST(AACSpectralTools, IntensityTakesItsSignFromTheCodebookAndTheMask)
    {
        const SharedTables& t = InitSharedTables();
        ChannelStream first = LongStream(4), second = LongStream(4);
        for (uint32_t k = 0; k < 1024; ++k)
            first.spectrum[k] = 1.0f;
        second.codebooks[0][0] = 15;
        second.scalefactors[0][0] = 4;
        second.codebooks[0][1] = 14;
        second.scalefactors[0][1] = -8;
        ElementState e{};
        ApplyIntensity(t, e, first, second);
        EXPECT_FLOAT_EQ(second.spectrum[0], 0.5f);
        EXPECT_FLOAT_EQ(second.spectrum[4], -4.0f);
        e.msUsed[0][0] = e.msUsed[0][1] = 1;
        // The second channel is written anew from the first, so the results of the call above do
        // not build up; just the signs differ.
        ApplyIntensity(t, e, first, second);
        EXPECT_FLOAT_EQ(second.spectrum[0], -0.5f) << "the out-of-phase sign with M/S set";
        EXPECT_FLOAT_EQ(second.spectrum[4], 4.0f);
    }

    TEST(AACSpectralTools, TnsFiltersOfNoLengthOrOrderLeaveTheSpectrum)
    {
        const SharedTables& t = InitSharedTables();
        ChannelStream s = LongStream(4);
        // A fixed seed gives the same spectrum in each run, so a failure can be repeated.
        std::mt19937 rng(7);
        for (float& v : s.spectrum)
            v = float(rng() % 1000) - 500.0f;
        const ChannelStream before = s;
        TnsData tns{};
        tns.present = 1;
        tns.filterCount[0] = 2;
        // The first filter has coefficients but spans no bands, and the second spans 10 bands with
        // order 0. Either one must be skipped without touching a line.
        tns.filters[0][0] = TnsFilter{0, 4, 0, 1, {3, -2, 1, 5}};
        tns.filters[0][1] = TnsFilter{10, 0, 0, 1, {}};
        FilterTns(t, s, tns, s.spectrum, false);
        EXPECT_EQ(std::memcmp(before.spectrum, s.spectrum, sizeof s.spectrum), 0);
        // A real filter changes its lines only (from band 29 up to TNS_MAX_BANDS 42 of 44.1 kHz),
        // and analysis undoes synthesis.
        s.ics.maxSfb = 49;
        // Lengths are counted down from the top of the 49 bands, so 20 bands reach from 49 down to
        // 29, and the limit of 42 cuts off the upper part. The second filter lies below and still
        // has order 0.
        tns.filters[0][0].length = 20;
        FilterTns(t, s, tns, s.spectrum, false);
        EXPECT_NE(std::memcmp(before.spectrum, s.spectrum, sizeof s.spectrum), 0);
        EXPECT_EQ(std::memcmp(before.spectrum, s.spectrum, s.ics.bandOffsets[29] * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(before.spectrum + s.ics.bandOffsets[42], s.spectrum + s.ics.bandOffsets[42],
                              (1024 - s.ics.bandOffsets[42]) * sizeof(float)), 0);
        // The last argument selects the analysis direction. It runs over the filtered spectrum in
        // place, so rounding remains and the comparison needs a tolerance.
        FilterTns(t, s, tns, s.spectrum, true);
        for (uint32_t k = 0; k < 1024; ++k)
            ASSERT_NEAR(s.spectrum[k], before.spectrum[k], 1e-2) << k;
    }

    // x[n] = 2/N sum X[k] cos(2 pi / N (n + n0)(k + 1/2)) with N = 2048 (or 256) and n0 = (N/2 + 1)/2.
    std::vector<double> DirectImdct(const float* spectrum, uint32_t lines)
    {
        const uint32_t n = 2 * lines;
        // For 1024 lines n is 2048 and n0 is 512.5; for 128 lines they are 256 and 64.5.
        const double n0 = (n / 2.0 + 1.0) / 2.0;
        std::vector<double> x(n);
        for (uint32_t i = 0; i < n; ++i)
        {
            double sum = 0;
            // The sum is taken literally and in double precision, about two million cosines for a
            // long block, so that it shares neither a fast algorithm nor its rounding with the
            // code under test.
            for (uint32_t k = 0; k < lines; ++k)
                sum += spectrum[k] * std::cos(2.0 * std::numbers::pi / n * (i + n0) * (k + 0.5));
            x[i] = 2.0 / n * sum;
        }
        return x;
    }

    TEST(AACFilterbank, LongAndShortBlocksAreTheWindowedInverseTransform)
    {
        const SharedTables& t = InitSharedTables();
        std::mt19937 rng(3);
        std::vector<float> spectrum(1024);
        for (float& v : spectrum)
            v = float(int(rng() % 2001) - 1000);
        IcsInfo ics{};
        ics.windowSequence = OnlyLong;
        ics.windowShape = 1;
        std::vector<float> overlap(1024, 0.0f), out(1024);
        // The third argument is the window shape of the previous block. The rising half of a block
        // follows that shape and the falling half its own, so 0 here and shape 1 in ics make the
        // two checks below use different windows.
        RunFilterbank(t, ics, 0, spectrum.data(), overlap.data(), out.data());
        const std::vector<double> x = DirectImdct(spectrum.data(), 1024);
        for (uint32_t n = 0; n < 1024; ++n)
        {
            // The overlap was zero before the call, so the output is the first half of the
            // windowed block alone. The second half is kept, with the window reversed, for the
            // next block.
            ASSERT_NEAR(out[n], x[n] * t.longWindow[0][n], 0.02) << n;
            ASSERT_NEAR(overlap[n], x[1024 + n] * t.longWindow[1][1023 - n], 0.02) << n;
        }
        // Eight short blocks leave 0 to 447 as the previous overlap.
        ics.windowSequence = EightShort;
        // A constant 3 as the previous overlap makes it visible where it passes unchanged: the
        // short blocks are centred in the frame and start at (1024 - 128) / 2 = 448.
        std::vector<float> previous(1024, 3.0f);
        RunFilterbank(t, ics, 1, spectrum.data(), previous.data(), out.data());
        for (uint32_t n = 0; n < 448; ++n)
            ASSERT_EQ(out[n], 3.0f) << n;
        // The first 128 lines belong to the first short block. Its rising half covers 448 to 575,
        // before the second block starts at 576, so one transform is enough to predict these
        // samples.
        const std::vector<double> w0 = DirectImdct(spectrum.data(), 128);
        for (uint32_t n = 0; n < 128; ++n)
            ASSERT_NEAR(out[448 + n], 3.0 + w0[n] * t.shortWindow[1][n], 0.02) << n;
        // Zeros in, zeros out.
        std::fill(spectrum.begin(), spectrum.end(), 0.0f);
        // The first call left the tail of its block here, which would sound in the output if it
        // were not cleared.
        std::fill(overlap.begin(), overlap.end(), 0.0f);
        ics.windowSequence = LongStart;
        RunFilterbank(t, ics, 0, spectrum.data(), overlap.data(), out.data());
        for (uint32_t n = 0; n < 1024; ++n)
            ASSERT_EQ(out[n], 0.0f);
    }

    TEST(AACFilterbank, ForwardTransformInvertsTheInverseWithTheirWindows)
    {
        const SharedTables& t = InitSharedTables();
        std::mt19937 rng(5);
        std::vector<float> spectrum(1024), lines(1024), block(2048);
        for (float& v : spectrum)
            v = float(int(rng() % 201) - 100);
        // TDAC: the forward MDCT of one windowed block gives back the spectrum when the block is
        // the sum of its aliasing, which an inverse transform windowed twice provides.
        const std::vector<double> x = DirectImdct(spectrum.data(), 1024);
        for (uint32_t n = 0; n < 2048; ++n)
            block[n] = float(x[n]);
        // The block goes in without a window of its own, so what is compared is the bare pair of
        // transforms.
        ForwardMdct(t, block.data(), lines.data());
        // The factor of 2 belongs to the forward transform: the inverse scales by 2/N and the
        // cosines sum to N/2, which cancel to 1.
        for (uint32_t k = 0; k < 1024; ++k)
            ASSERT_NEAR(lines[k], 2.0f * spectrum[k], 0.05) << k;
    }
}
}
