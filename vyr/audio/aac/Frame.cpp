/*
 * Turns a raw AAC block into scaled, interleaved float samples, or fills in for a block that is
 * lost. DecodeFrame parses the block, settles once whether SBR doubles the output rate, then has
 * ReconstructFrame take each spectrum to time samples and WriteOutput interleave them.
 * ConcealFrame replaces the first two steps with the overlap saved by the frame before. Both paths
 * work on the channel states in the decoder, whose overlap, predictors and long-term history carry
 * over, so blocks have to be passed in stream order.
 */
#include "vyr/audio/aac/AACDecoder.h"

#include "core/String.h"

#include <algorithm>
#include <cstring>

#include <emmintrin.h>

namespace vyr::audio::aac
{
    using namespace core::literals;

    namespace
    {
        // No value has an all-ones exponent (infinite or NaN); one pass without early exit, so
        // that it runs on vectors.
        bool AllFinite(const float* values, uint32_t count) noexcept
        {
            // Four at a time: an exponent of all ones marks an infinity or a NaN.
            const __m128i mask = _mm_set1_epi32(0x7F800000);
            // Comparison results gather here and are tested once after the loop, so a bad value in
            // one group cannot be cancelled by a later good one.
            __m128i found = _mm_setzero_si128();
            uint32_t i = 0;
            for (; i + 4 <= count; i += 4)
            {
                const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
                found = _mm_or_si128(found, _mm_cmpeq_epi32(_mm_and_si128(bits, mask), mask));
            }
            bool finite = _mm_movemask_epi8(found) == 0;
            for (; i < count; ++i)
            {
                uint32_t b;
                // Copying the bytes reads the float's bit pattern without breaking the aliasing
                // rules.
                std::memcpy(&b, values + i, 4);
                finite = finite && (b & 0x7F800000u) != 0x7F800000u;
            }
            return finite;
        }

        // One channel through the SBR banks, with the high band rebuilt when data is given. The
        // core output moves to scratch so that the 2048 samples can take its place.
        void SynthesizeChannel(Decoder& d, ChannelState& state, const SbrElementState* element,
                               const SbrChannelFrame* frame, const SbrChannelLevels* levels) noexcept
        {
            std::memcpy(d.sbrInput, state.output, sizeof d.sbrInput);
            SynthesizeSbrChannel(state.sbr, element, frame, levels, d.sbrInput, state.output, d.sbrWork);
        }

        // The SBR step of one element, after its core channels are decoded: the element takes an
        // accepted payload's header, then each channel is rebuilt at twice the core rate, with its
        // high band when this frame's SBR data is usable (never for a low-frequency element), else
        // only resampled.
        void RunSbrElement(Decoder& d, ElementState& e) noexcept
        {
            // A pair's two channels sit next to each other, so the first channel's index and the
            // count address both.
            const uint32_t first = uint32_t(d.layout.elements[e.layoutIndex].firstChannel);
            const uint32_t count = e.type == ElementCpe ? 2 : 1;
            SbrChannelState* states[2] = {&d.channels[first]->sbr, count == 2 ? &d.channels[first + 1]->sbr : nullptr};
            SbrElementState& element = d.sbrElements[e.layoutIndex];
            const bool accepted = e.sbrPayloadSeen && e.sbrPayloadParsed;
            // The commit runs even without an accepted payload and comes before element.valid is
            // read below, since it is handed the element and may change it.
            CommitSbrFrame(accepted, e.sbrFrame, element, states, count);
            const bool use = accepted && e.sbrFrame.valid && element.valid && e.type != ElementLfe;
            if (use)
                DecodeSbrEnvelopes(element.tables, e.sbrFrame, count, states, d.sbrLevels);
            for (uint32_t k = 0; k < count; ++k)
            {
                ChannelState& state = *d.channels[first + k];
                if (use)
                    SynthesizeChannel(d, state, &element, &e.sbrFrame.channel[k], &d.sbrLevels[k]);
                else
                    SynthesizeChannel(d, state, nullptr, nullptr, nullptr);
            }
        }

        // Takes one channel from spectrum to time output. Coupling point 0 is added before the TNS
        // filter, point 1 after it, and point 2 to the finished time samples, so these calls
        // cannot trade places. Low-frequency elements take no coupling.
        void ReconstructChannel(Decoder& d, const ElementState& e, ChannelState& state, ChannelStream& s, uint32_t channel)
        {
            const bool coupled = e.type != ElementLfe;
            if (coupled)
                ApplyCoupling(d, e, channel, 0, s.spectrum);
            if (d.config.objectType == 4)
                PredictLongTerm(*d.tables, state, s);
            if (s.tns.present)
                FilterTns(*d.tables, s, s.tns, s.spectrum, false);
            if (coupled)
                ApplyCoupling(d, e, channel, 1, s.spectrum);
            FilterbankChannel(d, state, s, state.output);
            if (coupled)
                ApplyCoupling(d, e, channel, 2, state.output);
        }
    }

    void ReconstructFrame(Decoder& d) noexcept
    {
        const SharedTables& t = *d.tables;
        // Coupling channels go first, because ReconstructChannel mixes them into their targets
        // through ApplyCoupling and needs their spectra or time samples finished by then.
        for (uint32_t tag = 0; tag < 16; ++tag)
        {
            if (!d.couplingSeen[tag])
                continue;
            CouplingState& c = *d.coupling[tag];
            if (d.config.objectType == 1)
                PredictMain(d, c.state.predictors, c.stream);
            if (d.config.objectType == 4)
                PredictLongTerm(t, c.state, c.stream);
            if (c.stream.tns.present)
                FilterTns(t, c.stream, c.stream.tns, c.stream.spectrum, false);
            // Points 0 and 1 mix in the spectrum, so only a channel coupled in the time domain
            // runs through the filterbank.
            if (c.couplingPoint == 2)
                FilterbankChannel(d, c.state, c.stream, c.timeOutput);
        }
        for (uint32_t i = 0; i < d.elementCount; ++i)
        {
            ElementState& e = d.elements[i];
            const uint32_t first = uint32_t(d.layout.elements[e.layoutIndex].firstChannel);
            ChannelStream& s0 = *d.streams[first];
            ChannelState& c0 = *d.channels[first];
            if (e.type == ElementCpe)
            {
                ChannelStream& s1 = *d.streams[first + 1];
                ChannelState& c1 = *d.channels[first + 1];
                // A pair's stereo tools run in a fixed order: mid/side first, while both spectra
                // are still as transmitted, then main prediction on each channel, then intensity,
                // which needs the finished first channel. Mid/side also requires a common window,
                // as both channels must share one band layout.
                if (e.commonWindow && e.msMaskPresent)
                    ApplyMidSide(e, s0, s1);
                if (d.config.objectType == 1)
                {
                    PredictMain(d, c0.predictors, s0);
                    PredictMain(d, c1.predictors, s1);
                }
                ApplyIntensity(t, e, s0, s1);
                ReconstructChannel(d, e, c0, s0, 0);
                ReconstructChannel(d, e, c1, s1, 1);
            }
            else
            {
                if (d.config.objectType == 1)
                    PredictMain(d, c0.predictors, s0);
                ReconstructChannel(d, e, c0, s0, 0);
            }
            // This follows the core decoding of the whole element, since it reads the core samples
            // in state.output and replaces them with twice as many.
            if (d.sbrPresent)
                RunSbrElement(d, e);
        }
    }

    uint32_t WriteOutput(const Decoder& d, float* output) noexcept
    {
        // Without a layout there are no channels to read, so the sample count is returned and the
        // output stays untouched.
        const uint32_t n = FrameSamples(d);
        if (!d.layoutKnown)
            return n;
        const uint32_t channels = d.layout.channelCount;
        constexpr float scale = 1.0f / 32768.0f;
        // Every channel is checked before the first sample is written, so a return of 0 leaves the
        // output as it was. The overlap is checked too, because it is added into the next frame.
        for (uint32_t c = 0; c < channels; ++c)
        {
            const ChannelState& state = *d.channels[c];
            if (!AllFinite(state.output, n) || !AllFinite(state.overlap, 1024))
                return 0;
        }
        const int32_t* slots = d.layout.outputIndex;
        if (channels == 2 && n % 4 == 0 && ((slots[0] == 0 && slots[1] == 1) || (slots[0] == 1 && slots[1] == 0)))
        {
            // Stereo, the common case: both channels interleaved four frames at a time.
            const uint32_t left = slots[0] == 0 ? 0 : 1;
            const float* l = d.channels[left]->output;
            const float* r = d.channels[1 - left]->output;
            const __m128 factor = _mm_set1_ps(scale);
            for (uint32_t k = 0; k < n; k += 4)
            {
                const __m128 a = _mm_mul_ps(_mm_loadu_ps(l + k), factor);
                const __m128 b = _mm_mul_ps(_mm_loadu_ps(r + k), factor);
                // The two unpacks turn l0 l1 l2 l3 and r0 r1 r2 r3 into l0 r0 l1 r1 and l2 r2 l3
                // r3.
                _mm_storeu_ps(output + 2 * k, _mm_unpacklo_ps(a, b));
                _mm_storeu_ps(output + 2 * k + 4, _mm_unpackhi_ps(a, b));
            }
            return n;
        }
        // Frame after frame, so that the output is written once from front to back; the slots
        // are a permutation of the channels.
        const float* sources[MaxChannels] = {};
        for (uint32_t c = 0; c < channels; ++c)
            if (uint32_t(slots[c]) < channels)
                sources[slots[c]] = d.channels[c]->output;
        // Two channels with the same slot, or a slot beyond the channel count, leave some source
        // null, which rules out the loop by slots below.
        bool permutation = true;
        for (uint32_t slot = 0; slot < channels; ++slot)
            permutation = permutation && sources[slot] != nullptr;
        if (!permutation)
        {
            for (uint32_t c = 0; c < channels; ++c)
                for (uint32_t k = 0; k < n; ++k)
                    output[uint64_t(k) * channels + uint32_t(slots[c])] = d.channels[c]->output[k] * scale;
            return n;
        }
        for (uint32_t k = 0; k < n; ++k)
        {
            float* frame = output + uint64_t(k) * channels;
            for (uint32_t slot = 0; slot < channels; ++slot)
                frame[slot] = sources[slot][k] * scale;
        }
        return n;
    }

    uint32_t DecodeFrame(DecoderHolder& holder, const uint8_t* block, uint64_t length, float* output, uint64_t* consumed)
    {
        Decoder& d = *holder;
        BitReader reader(block, length);
        ParseRawDataBlock(d, reader);
        if (consumed != nullptr)
        {
            // Bits round up to whole bytes, so 1001 bits count as 126 bytes, and the result is
            // held to the block's length.
            const uint64_t bytes = (reader.BitsConsumed() + 7) / 8;
            *consumed = bytes < length ? bytes : length;
        }
        // The first block that parses settles this for the frames after it. A core rate of 48000
        // may double to 96000, while 64000 may not. Setting the signalling to 1 makes
        // ParseFillElement pass over later SBR payloads.
        if (!d.sbrDecided)
        {
            d.sbrDecided = 1;
            bool seen = false;
            for (uint32_t i = 0; i < d.elementCount; ++i)
                seen = seen || d.elements[i].sbrPayloadSeen;
            d.sbrPresent = SbrDecoding && seen && 2 * d.config.samplingFrequency <= 96000;
            d.config.sbrSignalling = d.sbrPresent ? 2 : 1;
            if (d.sbrPresent)
                d.outputSampleRate = 2 * d.config.samplingFrequency;
        }
        ReconstructFrame(d);
        const uint32_t n = WriteOutput(d, output);
        // WriteOutput reports infinite or NaN samples with 0. The decoder is reset before the
        // throw, because the same values may sit in its overlap and history and would spoil the
        // following frames.
        if (n == 0)
        {
            ResetDecoder(holder);
            throw BadFormat("a frame whose samples are not finite"_sv);
        }
        // Set only after a block has come through whole; until then ParseRawDataBlock may still
        // swap a mono and a stereo layout.
        d.blockDecoded = 1;
        return n;
    }

    // The saved overlap, the tail of the frame before, is played as this frame's core output. It
    // is then cleared, so a second concealed frame in a row has a silent core.
    uint32_t ConcealFrame(DecoderHolder& holder, float* output) noexcept
    {
        Decoder& d = *holder;
        const uint32_t n = FrameSamples(d);
        if (!d.layoutKnown)
            return n;
        for (uint32_t c = 0; c < d.layout.channelCount; ++c)
        {
            ChannelState& state = *d.channels[c];
            std::memcpy(state.output, state.overlap, sizeof state.overlap);
            std::memset(state.overlap, 0, sizeof state.overlap);
            // The predictors adapt to each decoded spectrum and have missed this one, so they
            // start over instead of continuing from a state that no longer matches the stream.
            for (PredictorState& p : state.predictors)
                p = PredictorState{0, 0, 0, 0, 1, 1};
            // The history holds three blocks of 1024: the older output, the newest output and the
            // overlap, which is now zero. It must be updated before SynthesizeChannel puts 2048
            // resampled samples into state.output. A history of another size is left alone.
            if (state.ltpHistory.Count() == 3072)
            {
                float* h = state.ltpHistory.Data();
                std::memmove(h, h + 1024, 1024 * sizeof(float));
                std::memcpy(h + 1024, state.output, 1024 * sizeof(float));
                std::memset(h + 2048, 0, 1024 * sizeof(float));
            }
            // The concealed core passes the SBR banks like any frame without SBR data.
            if (d.sbrPresent)
                SynthesizeChannel(d, state, nullptr, nullptr, nullptr);
        }
        // Coupling channels that exist are silenced as well, so that the next block does not
        // overlap with a tail from before the gap.
        for (uint32_t tag = 0; tag < 16; ++tag)
        {
            if (!d.coupling[tag])
                continue;
            ChannelState& state = d.coupling[tag]->state;
            std::memset(state.overlap, 0, sizeof state.overlap);
            state.previousShape = 0;
            for (PredictorState& p : state.predictors)
                p = PredictorState{0, 0, 0, 0, 1, 1};
            std::fill(state.ltpHistory.begin(), state.ltpHistory.end(), 0.0f);
        }
        WriteOutput(d, output);
        return n;
    }
}
