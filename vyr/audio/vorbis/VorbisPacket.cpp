#include "vyr/audio/vorbis/VorbisDecoder.h"
#include "vyr/audio/vorbis/VorbisChannelOrder.h"

#include "core/Exception.h"

#include <cstring>

#include <emmintrin.h>

using namespace core::literals;

namespace vyr::audio::vorbis
{
    namespace
    {
        // How many of a stream's first audio packets are checked against its header.
        constexpr uint32_t CheckedPackets = 3;

        [[noreturn]] void RefuseMisfitPackets()
        {
            throw BadFormat("Vorbis audio packets that do not hold the channels the identification header names"_sv);
        }

        // Whether a packet's floors and residues ended in its last byte, where every encoder ends
        // them, rather than past its end or a byte or more before it.
        bool EndsInLastByte(const BitReader& reader) noexcept
        {
            return reader.Position() <= reader.Size() && reader.BitsLeft() < 8;
        }

        // Both results of every sign case are computed and chosen by masks, four values at a time:
        // the same values as the branches below, without their mispredictions on audio's signs.
        void VorbisInverseCoupling(float* magnitude, float* angle, uint32_t n) noexcept
        {
            const __m128 zero = _mm_setzero_ps();
            uint32_t m = 0;
            for (; m + 4 <= n; m += 4)
            {
                const __m128 mag = _mm_loadu_ps(magnitude + m);
                const __m128 ang = _mm_loadu_ps(angle + m);
                const __m128 magPositive = _mm_cmpgt_ps(mag, zero);
                const __m128 angPositive = _mm_cmpgt_ps(ang, zero);
                const __m128 sum = _mm_add_ps(mag, ang);
                const __m128 difference = _mm_sub_ps(mag, ang);
                // Angle positive: the magnitude stays and the angle becomes mag - ang (mag > 0) or
                // mag + ang; else the angle becomes the magnitude and the magnitude mag + ang
                // (mag > 0) or mag - ang.
                const __m128 changed = _mm_or_ps(_mm_and_ps(magPositive, difference), _mm_andnot_ps(magPositive, sum));
                const __m128 moved = _mm_or_ps(_mm_and_ps(magPositive, sum), _mm_andnot_ps(magPositive, difference));
                _mm_storeu_ps(angle + m, _mm_or_ps(_mm_and_ps(angPositive, changed), _mm_andnot_ps(angPositive, mag)));
                _mm_storeu_ps(magnitude + m, _mm_or_ps(_mm_and_ps(angPositive, mag), _mm_andnot_ps(angPositive, moved)));
            }
            for (; m < n; ++m)
            {
                const float mag = magnitude[m];
                const float ang = angle[m];
                if (mag > 0)
                {
                    if (ang > 0)
                        angle[m] = mag - ang;
                    else
                    {
                        angle[m] = mag;
                        magnitude[m] = mag + ang;
                    }
                }
                else if (ang > 0)
                    angle[m] = mag + ang;
                else
                {
                    angle[m] = mag;
                    magnitude[m] = mag - ang;
                }
            }
        }
        // Type 2 residue of two channels: even values to the first, odd ones to the second.
        void VorbisSplitPairs(const float* interleaved, float* first, float* second, uint32_t n) noexcept
        {
            uint32_t m = 0;
            for (; m + 4 <= n; m += 4)
            {
                const __m128 low = _mm_loadu_ps(interleaved + 2 * m);
                const __m128 high = _mm_loadu_ps(interleaved + 2 * m + 4);
                _mm_storeu_ps(first + m, _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
                _mm_storeu_ps(second + m, _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
            }
            for (; m < n; ++m)
            {
                first[m] = interleaved[2 * m];
                second[m] = interleaved[2 * m + 1];
            }
        }

        inline __m128 VorbisReversed(const float* p) noexcept
        {
            const __m128 v = _mm_loadu_ps(p);
            return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
        }

        // Frames j to j + 3 of one channel or both (the second channel's pointers equal the
        // first's for mono), interleaved into the output.
        inline void VorbisPutFrames(float* output, uint32_t channels, uint32_t j, __m128 first, __m128 second) noexcept
        {
            if (channels == 1)
                _mm_storeu_ps(output + j, first);
            else
            {
                _mm_storeu_ps(output + 2 * uint64_t(j), _mm_unpacklo_ps(first, second));
                _mm_storeu_ps(output + 2 * uint64_t(j) + 4, _mm_unpackhi_ps(first, second));
            }
        }

        // The overlap of one or two channels four frames at a time, with the operations of the
        // general loop below in the same order (the values are negated before the products,
        // which is exact), so the same bits. Every part's length is a multiple of 4: quarters
        // and half slopes of blocks of 64 or more.
        void VorbisOverlapOneOrTwo(float* output, uint32_t channels, const float* saved0, const float* saved1,
                                   const float* z0, const float* z1, const float* w, uint32_t n,
                                   uint32_t previousQuarter, uint32_t quarter, uint32_t halfSlope) noexcept
        {
            const __m128 signs = _mm_castsi128_ps(_mm_set1_epi32(int(0x80000000u)));
            const uint32_t slopeLength = 2 * halfSlope;
            uint32_t j = 0;
            for (; j < previousQuarter - halfSlope; j += 4)
            {
                const uint32_t at = previousQuarter - 4 - j;
                VorbisPutFrames(output, channels, j, _mm_xor_ps(VorbisReversed(saved0 + at), signs),
                                _mm_xor_ps(VorbisReversed(saved1 + at), signs));
            }
            for (uint32_t k = 0; k < halfSlope; k += 4, j += 4)
            {
                const __m128 rising = _mm_loadu_ps(w + k);
                const __m128 falling = VorbisReversed(w + slopeLength - 4 - k);
                const uint32_t at = halfSlope - 4 - k;
                const __m128 first = _mm_sub_ps(_mm_mul_ps(_mm_loadu_ps(z0 + n - halfSlope + k), rising),
                                                _mm_mul_ps(VorbisReversed(saved0 + at), falling));
                const __m128 second = _mm_sub_ps(_mm_mul_ps(_mm_loadu_ps(z1 + n - halfSlope + k), rising),
                                                 _mm_mul_ps(VorbisReversed(saved1 + at), falling));
                VorbisPutFrames(output, channels, j, first, second);
            }
            for (uint32_t k = halfSlope; k < slopeLength; k += 4, j += 4)
            {
                const __m128 rising = _mm_loadu_ps(w + k);
                const __m128 falling = VorbisReversed(w + slopeLength - 4 - k);
                const uint32_t at = n + halfSlope - 4 - k;
                const __m128 first =
                    _mm_sub_ps(_mm_mul_ps(_mm_xor_ps(_mm_loadu_ps(saved0 + k - halfSlope), signs), falling),
                               _mm_mul_ps(VorbisReversed(z0 + at), rising));
                const __m128 second =
                    _mm_sub_ps(_mm_mul_ps(_mm_xor_ps(_mm_loadu_ps(saved1 + k - halfSlope), signs), falling),
                               _mm_mul_ps(VorbisReversed(z1 + at), rising));
                VorbisPutFrames(output, channels, j, first, second);
            }
            const uint32_t frames = previousQuarter + quarter;
            for (; j < frames; j += 4)
            {
                const uint32_t at = n + previousQuarter - 4 - j;
                VorbisPutFrames(output, channels, j, _mm_xor_ps(VorbisReversed(z0 + at), signs),
                                _mm_xor_ps(VorbisReversed(z1 + at), signs));
            }
        }
    }

    uint32_t DecodeVorbisPacket(VorbisDecoder& decoder, const uint8_t* packet, uint64_t length, float* output)
    {
        const VorbisSetup& setup = *decoder.setup;
        DecodeState& state = *decoder.state;
        const uint32_t channels = setup.info.channels;

        if (state.packet.Count() < length + 8)
            state.packet.Resize(length + 8);
        if (length != 0)
            std::memcpy(state.packet.Data(), packet, length);
        std::memset(state.packet.Data() + length, 0, 8);
        BitReader reader(state.packet.Data(), length);
        if (state.refused)
            RefuseMisfitPackets();

        uint64_t value;
        if (length == 0 || !reader.TryRead(1, value) || value != 0)
            throw BadFormat("not a Vorbis audio packet"_sv);
        if (!reader.TryRead(setup.modeBits, value))
            throw BadFormat("Vorbis audio packet ends before its mode"_sv);
        if (value >= setup.modes.Count())
            throw BadFormat("Vorbis audio packet of a mode the setup does not have"_sv);
        const Mode& mode = setup.modes[value];
        if (mode.blockFlag != 0 && !reader.TryRead(2, value))
            throw BadFormat("Vorbis audio packet ends before its window"_sv);

        const uint32_t blockSize = mode.blockFlag != 0 ? setup.info.longBlockSize : setup.info.shortBlockSize;
        const uint32_t n = blockSize / 2;
        const Mapping& mapping = setup.mappings[mode.mapping];
        float* spectra = state.spectra.Data();
        std::memset(spectra, 0, sizeof(float) * uint64_t(channels) * n);
        const Codebook* codebooks = setup.codebooks.Data();

        bool packetEnded = false;
        for (uint32_t c = 0; c < channels && !packetEnded; ++c)
        {
            const Floor& floor = setup.floors[mapping.submapFloors[mapping.channelMux[c]]];
            uint32_t result;
            if (floor.type == 1)
                result = DecodeFloor1(floor.floor1, codebooks, reader, state.floor1Y.Data() + uint64_t(c) * 65);
            else
                result = DecodeFloor0(floor.floor0, codebooks, reader, state.floor0Amplitudes[c],
                                      state.floor0Coefficients.Data() + uint64_t(c) * 255, state.vectorScratch.Data());
            state.floorUsed[c] = result == FloorDecoded;
            packetEnded = result == FloorPacketEnded;
        }

        if (!packetEnded)
        {
            for (uint32_t c = 0; c < channels; ++c)
                state.doNotDecode[c] = !state.floorUsed[c];
            for (uint32_t i = 0; i < mapping.couplingSteps; ++i)
            {
                const uint32_t magnitude = mapping.magnitudeChannels[i];
                const uint32_t angle = mapping.angleChannels[i];
                if (!state.doNotDecode[magnitude] || !state.doNotDecode[angle])
                    state.doNotDecode[magnitude] = state.doNotDecode[angle] = 0;
            }

            for (uint32_t s = 0; s < mapping.submaps; ++s)
            {
                uint32_t gathered = 0;
                for (uint32_t c = 0; c < channels; ++c)
                    if (mapping.channelMux[c] == s)
                    {
                        state.submapVectors[gathered] = spectra + uint64_t(c) * n;
                        state.submapDoNotDecode[gathered] = state.doNotDecode[c];
                        ++gathered;
                    }
                if (gathered == 0)
                    continue;
                const Residue& residue = setup.residues[mapping.submapResidues[s]];
                if (residue.type != 2)
                {
                    DecodeResidue(residue, residue.type == 0 ? 0 : 1, codebooks, reader, state.submapVectors.Data(),
                                  state.submapDoNotDecode.Data(), gathered, n, state.classifications,
                                  state.vectorScratch.Data());
                    continue;
                }
                bool any = false;
                for (uint32_t l = 0; l < gathered; ++l)
                    any = any || !state.submapDoNotDecode[l];
                if (!any)
                    continue;
                float* interleaved = state.interleave.Data();
                const uint64_t total = uint64_t(gathered) * n;
                std::memset(interleaved, 0, sizeof(float) * total);
                const uint8_t decodeAll = 0;
                DecodeResidue(residue, 1, codebooks, reader, &interleaved, &decodeAll, 1, uint32_t(total),
                              state.classifications, state.vectorScratch.Data());
                if (gathered == 2)
                    VorbisSplitPairs(interleaved, state.submapVectors[0], state.submapVectors[1], n);
                else
                    for (uint32_t l = 0; l < gathered; ++l)
                    {
                        float* vector = state.submapVectors[l];
                        for (uint32_t m = 0; m < n; ++m)
                            vector[m] = interleaved[uint64_t(m) * gathered + l];
                    }
            }

            // A packet of the stream's first that does not end in its last byte holds other
            // channels than the header names: its block is silent.
            if (state.packetsChecked < CheckedPackets && !EndsInLastByte(reader))
            {
                packetEnded = true;
                std::memset(spectra, 0, sizeof(float) * uint64_t(channels) * n);
            }
        }

        if (state.packetsChecked < CheckedPackets)
        {
            ++state.packetsChecked;
            if (packetEnded && ++state.packetsMisfit == CheckedPackets)
            {
                state.refused = true;
                RefuseMisfitPackets();
            }
        }

        if (!packetEnded)
        {
            for (uint32_t i = mapping.couplingSteps; i-- > 0;)
                VorbisInverseCoupling(spectra + uint64_t(mapping.magnitudeChannels[i]) * n,
                                      spectra + uint64_t(mapping.angleChannels[i]) * n, n);

            for (uint32_t c = 0; c < channels; ++c)
            {
                float* spectrum = spectra + uint64_t(c) * n;
                if (!state.floorUsed[c])
                {
                    std::memset(spectrum, 0, sizeof(float) * n);
                    continue;
                }
                const Floor& floor = setup.floors[mapping.submapFloors[mapping.channelMux[c]]];
                if (floor.type == 1)
                    ApplyFloor1(floor.floor1, state.floor1Y.Data() + uint64_t(c) * 65, n, state.floorCurve.Data(),
                                spectrum);
                else
                    ApplyFloor0(floor.floor0, floor.floor0.barkMaps[mode.blockFlag].Data(), state.floor0Amplitudes[c],
                                state.floor0Coefficients.Data() + uint64_t(c) * 255, n, spectrum);
            }

            const Imdct& transform = setup.transforms[mode.blockFlag];
            for (uint32_t c = 0; c < channels; ++c)
                transform.Transform(spectra + uint64_t(c) * n, state.transformScratch.Data());
        }

        // Overlap the previous block's right half with this block's left half.
        const uint32_t quarter = blockSize / 4;
        const uint64_t savedStride = setup.info.longBlockSize / 4;
        uint32_t frames = 0;
        if (state.hasPreviousBlock)
        {
            const uint32_t previous = state.previousBlockSize;
            const uint32_t previousQuarter = previous / 4;
            const uint32_t slopeLength = (previous < blockSize ? previous : blockSize) / 2;
            const uint32_t halfSlope = slopeLength / 2;
            const bool bothLong = previous == setup.info.longBlockSize && blockSize == setup.info.longBlockSize;
            const float* w = setup.transforms[bothLong ? 1 : 0].windowSlope.Data();
            frames = previousQuarter + quarter;
            if (channels <= 2)
            {
                const float* saved0 = state.savedQuarters.Data();
                const float* saved1 = channels == 2 ? saved0 + savedStride : saved0;
                const float* z1 = channels == 2 ? spectra + n : spectra;
                VorbisOverlapOneOrTwo(output, channels, saved0, saved1, spectra, z1, w, n, previousQuarter, quarter,
                                      halfSlope);
            }
            else
                // Each output channel, in the engine's order, from its channel in the stream's order.
                for (uint32_t o = 0; o < channels; ++o)
                {
                    const uint32_t c = VorbisChannelOfOutput(channels, o);
                    const float* saved = state.savedQuarters.Data() + c * savedStride;
                    const float* z = spectra + uint64_t(c) * n;
                    float* out = output + o;
                    uint32_t j = 0;
                    for (; j < previousQuarter - halfSlope; ++j)
                        out[uint64_t(j) * channels] = -saved[previousQuarter - 1 - j];
                    for (uint32_t k = 0; k < halfSlope; ++k, ++j)
                        out[uint64_t(j) * channels] =
                            z[n - halfSlope + k] * w[k] - saved[halfSlope - 1 - k] * w[slopeLength - 1 - k];
                    for (uint32_t k = halfSlope; k < slopeLength; ++k, ++j)
                        out[uint64_t(j) * channels] =
                            -saved[k - halfSlope] * w[slopeLength - 1 - k] - z[n + halfSlope - 1 - k] * w[k];
                    for (; j < frames; ++j)
                        out[uint64_t(j) * channels] = -z[n + previousQuarter - 1 - j];
                }
        }
        // Copied four floats at a time: the library's copy goes a byte at a time under Wine.
        for (uint32_t c = 0; c < channels; ++c)
        {
            float* saved = state.savedQuarters.Data() + c * savedStride;
            const float* z = spectra + uint64_t(c) * n;
            for (uint32_t i = 0; i < quarter; i += 4)
                _mm_storeu_ps(saved + i, _mm_loadu_ps(z + i));
        }
        state.previousBlockSize = blockSize;
        state.hasPreviousBlock = true;
        return frames;
    }
}
