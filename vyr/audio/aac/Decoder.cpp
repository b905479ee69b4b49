/*
 * Creates decoders and puts them into their starting state. CreateDecoder turns away
 * configurations it cannot serve, fills a first holder with the shared tables, the configuration
 * and the sampling index, and passes it to ResetDecoder, which builds a fresh decoder from those
 * three and moves it in. ApplyChannelLayout allocates a state and a stream for each channel of the
 * layout, and ResetChannelState clears the state's history. Failures are reported by exceptions.
 */
#include "vyr/audio/aac/AACDecoder.h"
#include "vyr/audio/aac/AacTables.h"

#include "core/String.h"

#include <algorithm>

namespace vyr::audio::aac
{
    using namespace core::literals;

    ChannelStream::ChannelStream() noexcept : ics{}, ltp{}, globalGain(0), codebooks{}, scalefactors{}, pulse{}, tns{}, spectrum{}
    {
        // One long window forming one group of one, so the counts agree before anything is parsed
        // into the stream.
        ics.windowSequence = OnlyLong;
        ics.windowCount = 1;
        ics.groupCount = 1;
        ics.groupLength[0] = 1;
    }

    uint32_t SamplingFrequencyIndex(int32_t frequency) noexcept
    {
        for (uint32_t i = 0; i < 13; ++i)
            if (SamplingFrequencyOfIndex(i) == frequency)
                return i;
        // Without an exact match, the first pair whose lower bound fits supplies a frequency to
        // look up instead. The second call ends in the loop above as long as that frequency is a
        // listed one.
        for (uint32_t i = 0; i < 12; ++i)
            if (frequency >= tables::SamplingFrequencyMapping[2 * i])
                return SamplingFrequencyIndex(tables::SamplingFrequencyMapping[2 * i + 1]);
        return 11;
    }

    uint32_t PredictionLimit(uint32_t samplingIndex) noexcept
    {
        // The offset of band PredSfbMax equals the number of spectral lines below it, and so the
        // number of predictors to allocate.
        const uint32_t row = TableRow(samplingIndex);
        return tables::SwbOffsetLong[row][tables::PredSfbMax[row]];
    }

    void ResetChannelState(const Decoder& decoder, ChannelState& state)
    {
        std::fill(state.overlap, state.overlap + 1024, 0.0f);
        state.previousShape = 0;
        if (decoder.config.objectType == 1)
        {
            // The size depends on decoder.samplingIndex, which must be set before channels are
            // reset.
            state.predictors.Resize(PredictionLimit(decoder.samplingIndex));
            for (PredictorState& p : state.predictors)
                p = PredictorState{0, 0, 0, 0, 1, 1};
        }
        ResetSbrChannelState(state.sbr);
        if (decoder.config.objectType == 4)
        {
            // FilterbankChannel recognises a channel that keeps this history by a count of exactly
            // 3072, so both places must agree.
            state.ltpHistory.Resize(3072);
            std::fill(state.ltpHistory.begin(), state.ltpHistory.end(), 0.0f);
        }
    }

    void ApplyChannelLayout(Decoder& decoder, const ChannelLayout& layout)
    {
        // Allocating into local arrays first means that running out of memory partway leaves the
        // decoder's former channels untouched.
        core::Array<core::Ptr<ChannelState>> channels;
        core::Array<core::Ptr<ChannelStream>> streams;
        channels.Reserve(layout.channelCount);
        streams.Reserve(layout.channelCount);
        for (uint32_t c = 0; c < layout.channelCount; ++c)
        {
            channels.PushBack(core::MakePtr<ChannelState>());
            ResetChannelState(decoder, *channels[c]);
            streams.PushBack(core::MakePtr<ChannelStream>());
        }
        decoder.layout = layout;
        decoder.layoutKnown = 1;
        decoder.channels.Swap(channels);
        decoder.streams.Swap(streams);
    }

    void ResetDecoder(DecoderHolder& holder)
    {
        // The replacement is completed aside and moved into holder last, so an exception on the
        // way leaves the old decoder in place.
        DecoderHolder fresh = core::MakePtr<Decoder>();
        Decoder& d = *fresh;
        d.tables = holder->tables;
        d.config = holder->config;
        d.samplingIndex = holder->samplingIndex;
        // Signalling 0 leaves the question of SBR open. Only 2, with SbrDecoding on, doubles the
        // output rate: a 24000 Hz core gives 48000 Hz.
        d.sbrDecided = d.config.sbrSignalling != 0;
        d.sbrPresent = SbrDecoding && d.config.sbrSignalling == 2;
        d.outputSampleRate = d.sbrPresent ? 2 * d.config.samplingFrequency : d.config.samplingFrequency;
        ChannelLayout layout;
        const bool built = BuildChannelLayout(d.config.channelConfiguration,
                                              d.config.programConfigPresent ? &d.config.programConfig : nullptr, layout);
        // Configuration 0 without a layout is let through; any other number without one is an
        // error.
        if (built)
            ApplyChannelLayout(d, layout);
        else if (d.config.channelConfiguration != 0)
            throw BadFormat("a channel configuration that is reserved"_sv);
        holder = static_cast<DecoderHolder&&>(fresh);
    }

    void DestroyDecoder(DecoderHolder& holder) noexcept { holder.Reset(); }

    DecoderHolder CreateDecoder(const AudioSpecificConfig& config)
    {
        const int32_t type = config.objectType;
        if (type == 3)
            throw core::NotImplemented("AAC SSR"_sv);
        if (type != 1 && type != 2 && type != 4)
            throw core::NotImplemented("an object type of MPEG-4 Audio other than AAC Main, LC and LTP"_sv);
        if (config.frameLengthFlag)
            throw core::NotImplemented("AAC of frames of 960 samples"_sv);
        if (config.dependsOnCoreCoder)
            throw core::NotImplemented("AAC that depends on a core coder"_sv);
        if (config.samplingFrequency < 1 || config.samplingFrequency > 96000)
            throw BadFormat("a sampling frequency there are no tables for"_sv);
        if (config.sbrSignalling == 2 && config.extensionSamplingFrequency != 0 &&
            config.extensionSamplingFrequency != 2 * config.samplingFrequency)
            throw core::NotImplemented("SBR of other than twice the sampling frequency of the core"_sv);
        const SharedTables& shared = InitSharedTables();
        // Built here, where running out of memory may be reported, before any frame needs them.
        GetSbrStaticTables();
        DecoderHolder holder = core::MakePtr<Decoder>();
        // ResetDecoder copies these three fields from the holder it replaces, so they are set
        // before the call.
        holder->tables = &shared;
        holder->config = config;
        holder->samplingIndex = SamplingFrequencyIndex(config.samplingFrequency);
        // A 48000 Hz core gives exactly 96000 and passes; 64000 would give 128000 and is refused.
        if (config.sbrSignalling == 2 && 2 * config.samplingFrequency > 96000)
            throw core::NotImplemented("SBR above 96 kHz"_sv);
        ResetDecoder(holder);
        return holder;
    }
}
