/*
 * Decodes one Layer III frame at a time into interleaved floats, and can fill a lost frame from
 * filter history. DecodeFrame validates the frame, appends its main data to the reservoir, then
 * takes each granule through scale factors, spectrum, requantisation, stereo and the filter banks.
 * Both channels' spectra must be finished before stereo processing, so synthesis runs in a second
 * step per granule. The Decoder carries the reservoir, scale factor state and filter history from
 * call to call, so one Decoder serves one stream, with its frames in order.
 */
#include "vyr/audio/mp3/Decoder.h"

#include "vyr/audio/mp3/BadFormat.h"

#include "core/Exception.h"

#include <cstring>

#include <xmmintrin.h>

using namespace core::literals;

namespace vyr::audio::mp3
{
    namespace
    {
        // The granule's lines through reordering or alias reduction, then the two filter banks.
        void SynthesiseChannel(Decoder& d, const Tables& tables, const GranuleInfo& info, uint32_t rateIndex, bool isLSF,
                               uint32_t channel, float* out, uint32_t stride)
        {
            float* lines = d.spectrum[channel];
            uint32_t count = d.lineCount[channel];
            if (info.block_type == 2)
            {
                count = ReorderShortBlocks(info, rateIndex, lines, count);
                if (info.mixed_block_flag)
                {
                    // Only the lines below this boundary are long blocks, so alias reduction stops
                    // there: a boundary of 36 lines gives 2 subbands.
                    const uint32_t longLines = LongBandBoundaries[rateIndex][isLSF ? 6 : 8];
                    ReduceAliasing(tables, lines, longLines / 18);
                    // Alias reduction can fill lines past the old count, so the count must cover
                    // the whole long part.
                    if (count < longLines)
                        count = longLines;
                }
            }
            else
            {
                // Rounds up to whole subbands and adds one, because the butterflies spill into the
                // next subband. With 100 lines, n is 6, 7 subbands are reduced and count becomes
                // 126; from n = 31 on it is capped at 576.
                const uint32_t n = (count + 17) / 18;
                ReduceAliasing(tables, lines, n + 1 < 32 ? n + 1 : 32);
                count = n >= 31 ? 576 : 18 * n + 18;
            }
            // subbandSamples is scratch shared by both channels, so PolyphaseSynthesis must use it
            // up before the next channel's hybrid step overwrites it. The overlap and filter
            // history are per channel.
            HybridSynthesis(tables, info, rateIndex, isLSF, lines, count, d.channelStates[channel].overlap,
                            d.subbandSamples);
            PolyphaseSynthesis(tables, d.channelStates[channel], d.subbandSamples, out, stride);
        }
    }

    std::unique_ptr<Decoder> CreateDecoder() { return std::make_unique<Decoder>(); }

    void DestroyDecoder(std::unique_ptr<Decoder>* owner) noexcept
    {
        // Accepts a null owner. The reset also empties the caller's pointer, so a second call does
        // nothing.
        if (owner != nullptr)
            owner->reset();
    }

    // A throw for the header, layer or length leaves the decoder untouched. The later checks throw
    // after the reservoir has taken this frame's main data, but before anything is written to out.
    uint32_t DecodeFrame(Decoder& d, const uint8_t* frame, uint64_t length, float* out)
    {
        FrameHeader header;
        if (length < 4 || !ParseFrameHeader(frame, header))
            throw BadFormat("MP3 frame without a frame header"_sv);
        if (header.layer != 3)
            throw core::NotImplemented("MPEG audio of Layer I or II"_sv);
        const uint32_t headerBytes = header.hasCRC ? 6 : 4;
        const uint32_t sideBytes = SideInfoLength(header);
        // Also keeps the unsigned subtraction for mainBytes from wrapping.
        if (length < headerBytes + sideBytes)
            throw BadFormat("MP3 frame too short for its side information"_sv);

        // The reservoir: the last 511 bytes of earlier main data, then this frame's.
        const uint64_t keep = d.reservoirBytes < 511 ? d.reservoirBytes : 511;
        const uint64_t mainBytes = length - headerBytes - sideBytes;
        // Both branches bring the last keep bytes to the front: with 900 bytes held, keep is 511
        // and the copy starts at offset 389. The branch without growth uses memmove because the
        // two ranges can overlap.
        if (d.reservoir.Count() < keep + mainBytes)
        {
            const uint64_t grown = d.reservoir.Count() * 2 > keep + mainBytes ? d.reservoir.Count() * 2 : keep + mainBytes;
            core::Array<uint8_t> fresh;
            fresh.Resize(grown);
            if (keep != 0)
                std::memcpy(fresh.Data(), d.reservoir.Data() + (d.reservoirBytes - keep), keep);
            // Replaced only once the new array is allocated and filled, so a failed allocation
            // leaves the old reservoir intact.
            d.reservoir = std::move(fresh);
        }
        else if (keep != 0)
            std::memmove(d.reservoir.Data(), d.reservoir.Data() + (d.reservoirBytes - keep), keep);
        if (mainBytes != 0)
            std::memcpy(d.reservoir.Data() + keep, frame + headerBytes + sideBytes, mainBytes);
        // Updated before the CRC and side information checks, so even a frame refused below leaves
        // its bytes for later frames to refer back to.
        d.reservoirBytes = keep + mainBytes;

        const uint8_t* side = frame + headerBytes;
        if (header.hasCRC)
        {
            // The CRC covers the last two header bytes and the side information, not the main
            // data.
            uint16_t crc = ComputeCRC16(0xFFFF, frame + 2, 2);
            crc = ComputeCRC16(crc, side, sideBytes);
            if (crc != uint16_t(frame[4] << 8 | frame[5]))
                throw BadFormat("MP3 frame fails its CRC"_sv);
        }

        SideInfo info;
        ClearSideInfo(info);
        ReadSideInfo(side, header, info);
        // main_data_begin counts back from offset keep, where this frame's own bytes start. The
        // check keeps the subtraction for start from wrapping: keep 511 and main_data_begin 100
        // give bit 3288.
        if (info.main_data_begin > keep)
            throw BadFormat("MP3 frame takes main data from before the frames the decoder was given"_sv);

        const bool isLSF = header.version != 0;
        const uint32_t granules = isLSF ? 1 : 2;
        const uint32_t channels = header.channels;
        uint64_t start = (keep - info.main_data_begin) * 8;
        uint64_t total = 0;
        for (uint32_t g = 0; g < granules; ++g)
            for (uint32_t c = 0; c < channels; ++c)
                total += info.granule[g][c].part2_3_length;
        // One check bounds the parts of all granules and channels before any of them is decoded.
        if (start + total > d.reservoirBytes * 8)
            throw BadFormat("MP3 frame with more main data than it and the frames before have"_sv);

        const Tables& tables = GetTables();
        const uint32_t rateIndex = SampleRateIndex(header.sampleRate);
        const bool intensity = header.channelMode == 1 && (header.modeExtension & 1) != 0;
        for (uint32_t g = 0; g < granules; ++g)
        {
            for (uint32_t c = 0; c < channels; ++c)
            {
                GranuleInfo& granule = info.granule[g][c];
                BitReader reader(d.reservoir.Data(), d.reservoirBytes);
                reader.SeekToBit(start);
                const uint64_t end = start + granule.part2_3_length;
                // The next part starts where the side information says, not where this reader
                // stops, so a misread part cannot shift the ones after it.
                start = end;
                if (isLSF)
                    ReadScaleFactorsLSF(reader, granule, intensity && c == 1, d.channelStates[c]);
                else
                    ReadScaleFactors(reader, granule, g, info.scfsi[c], d.channelStates[c]);
                // Scale factors that run past their own part silence this channel's granule
                // instead of failing the frame.
                if (reader.Position() > end)
                {
                    std::memset(d.spectrumValues[c], 0, sizeof d.spectrumValues[c]);
                    d.lineCount[c] = 0;
                }
                else
                    d.lineCount[c] = ReadSpectrum(tables, reader, end, granule, d.spectrumValues[c]);
                Requantise(tables, granule, d.channelStates[c], rateIndex, isLSF, d.spectrumValues[c], d.lineCount[c],
                           d.spectrum[c]);
            }
            // Needs both channels requantised, hence its place after the channel loop; it takes
            // the right channel's granule and state.
            if (header.channelMode == 1)
                ProcessStereo(tables, header, info.granule[g][1], d.channelStates[1], d.spectrumValues, d.lineCount,
                              d.spectrum);
            // In stereo the second granule starts at float 1152.
            float* granuleOut = out + g * 576 * channels;
            if (channels == 1)
                SynthesiseChannel(d, tables, info.granule[g][0], rateIndex, isLSF, 0, granuleOut, 1);
            else
            {
                // Each channel's samples come out in a row of their own, then interleave four at a time.
                alignas(16) float rows[2][576];
                SynthesiseChannel(d, tables, info.granule[g][0], rateIndex, isLSF, 0, rows[0], 1);
                SynthesiseChannel(d, tables, info.granule[g][1], rateIndex, isLSF, 1, rows[1], 1);
                for (uint32_t i = 0; i < 576; i += 4)
                {
                    const __m128 left = _mm_load_ps(rows[0] + i), right = _mm_load_ps(rows[1] + i);
                    // The low halves give L0 R0 L1 R1, the high halves L2 R2 L3 R3. The stores are
                    // unaligned because out carries no alignment promise, while rows is aligned
                    // for the loads.
                    _mm_storeu_ps(granuleOut + 2 * i, _mm_unpacklo_ps(left, right));
                    _mm_storeu_ps(granuleOut + 2 * i + 4, _mm_unpackhi_ps(left, right));
                }
            }
        }
        return header.samplesPerFrame;
    }

    // Runs the usual filter banks on a zero spectrum, so overlap and filter history advance as for
    // a decoded frame and the next good frame joins on smoothly. The reservoir is left alone.
    uint32_t ConcealFrame(Decoder& d, const FrameHeader& header, float* out) noexcept
    {
        std::memset(d.spectrum, 0, sizeof d.spectrum);
        const Tables& tables = GetTables();
        GranuleInfo silent;
        std::memset(&silent, 0, sizeof silent);
        // Capped at the two channel states the decoder holds.
        const uint32_t channels = header.channels < 2 ? header.channels : 2;
        const uint32_t rateIndex = SampleRateIndex(header.sampleRate);
        for (uint32_t g = 0; g < header.samplesPerFrame / 576; ++g)
            for (uint32_t c = 0; c < channels; ++c)
            {
                HybridSynthesis(tables, silent, rateIndex, header.version != 0, d.spectrum[c], 0,
                                d.channelStates[c].overlap, d.subbandSamples);
                // Writes straight into the interleaved output: channel c starts at offset c and
                // steps by the channel count.
                PolyphaseSynthesis(tables, d.channelStates[c], d.subbandSamples, out + g * 576 * channels + c, channels);
            }
        return header.samplesPerFrame;
    }
}
