/*
 * Turns the bytes of an audio or media file into planar float samples at the rate the caller asks
 * for. DecodeAudioFile tries DecodeMediaContainer first and OpenAudioFileReader only when that
 * gives null, then resamples if the rates differ. Both paths produce an AudioBufferData in which
 * channel c occupies length consecutive samples starting at c * length. Unrecognised or empty
 * input gives a null pointer, and DecodeAudioFile also turns a core::Exception into null.
 */
#include "browser/webaudio/AudioFileDecoding.h"

#include "browser/media/AudioPipeline.h"
#include "browser/media/MediaPlayer.h"
#include "browser/media/SourceBufferState.h"
#include "vyr/audio/PcmBuffer.h"
#include "vyr/audio/aac/AACReader.h"
#include "vyr/audio/ac3/AC3Reader.h"
#include "vyr/audio/flac/FLACReader.h"
#include "vyr/audio/mp3/MP3Reader.h"
#include "vyr/audio/ogg/OggReader.h"
#include "vyr/audio/wav/WAVReader.h"

#include "core/Exception.h"
#include "core/MemoryStream.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace browser::webaudio
{
    namespace
    {
        constexpr uint32_t DecodingMaxChannels = 32;

        bool DecodingStartsWith(const uint8_t* bytes, uint64_t size, const char* text, uint64_t at = 0) noexcept
        {
            const uint64_t length = std::strlen(text);
            // The size test comes first, so memcmp never reads past the end of a short file.
            return size >= at + length && std::memcmp(bytes + at, text, length) == 0;
        }

        // The Blackman-windowed sinc over 16 zero crossings, 128 entries per crossing.
        struct ResampleKernel
        {
            // Interpolation reads entry k + 1 with k up to 2047, so index 2048 has to exist.
            double entries[2050];
            ResampleKernel() noexcept
            {
                const double pi = 3.14159265358979323846;
                for (int i = 0; i < 2050; ++i)
                {
                    const double x = i / 128.0;
                    // At 0 the quotient would be 0 / 0; its limit is 1.
                    const double sinc = i == 0 ? 1.0 : std::sin(pi * x) / (pi * x);
                    // From entry 2048 on b is held at 1, where the window is 0.42 - 0.5 + 0.08,
                    // that is zero up to rounding.
                    const double b = x / 16.0 < 1.0 ? x / 16.0 : 1.0;
                    const double w = 0.42 + 0.5 * std::cos(pi * b) + 0.08 * std::cos(2 * pi * b);
                    entries[i] = w * sinc;
                }
            }
        };
    }

    void AudioBufferData::Allocate(uint32_t channels, uint64_t frames, float rate)
    {
        numberOfChannels = channels;
        length = frames;
        sampleRate = rate;
        samples.Clear();
        samples.Resize(uint64_t(channels) * frames);
    }

    // Each output frame is a weighted sum of the input frames around its position. Both rates must
    // be above zero, since each divides the other. The kernel table is built once, on the first
    // call, and the language makes that initialisation thread-safe.
    core::RCPtr<AudioBufferData> Resample(const AudioBufferData& data, float targetRate)
    {
        static const ResampleKernel kernel;
        const double rateIn = data.sampleRate;
        const double rateOut = targetRate;
        // The fraction is cut off, so a very short input can vanish: one frame from 48000 to 44100
        // gives 0.91, hence 0 frames.
        const uint64_t lengthOut = static_cast<uint64_t>(static_cast<double>(data.length) * rateOut / rateIn);
        core::RCPtr<AudioBufferData> out = core::MakeRCPtr<AudioBufferData>();
        out->Allocate(data.numberOfChannels, lengthOut, targetRate);
        out->layout = data.layout;
        // When the rate goes down, f lowers the filter's cutoff to the new rate's range and widens
        // the kernel to match. From 48000 to 24000 f is 0.5 and the kernel reaches 32 input frames
        // each way; going up it stays at 16.
        const double f = rateOut / rateIn < 1.0 ? rateOut / rateIn : 1.0;
        const double halfWidth = 16.0 / f;
        const double step = rateIn / rateOut;
        core::Array<double> weights;
        for (uint64_t i = 0; i < lengthOut; ++i)
        {
            // The position of output frame i measured in input frames: with a step of 2, output 10
            // is centred on input 20.
            const double m = static_cast<double>(i) * step;
            const double firstTap = std::ceil(m - halfWidth);
            // Taps are cut to the frames that exist. Input beyond either end thus counts as
            // silence, and the remaining weights are not rescaled to make up for it.
            const int64_t first = firstTap > 0 ? static_cast<int64_t>(firstTap) : 0;
            const double lastTap = std::floor(m + halfWidth);
            const int64_t lastIndex = static_cast<int64_t>(data.length) - 1;
            const int64_t last = lastTap < static_cast<double>(lastIndex) ? static_cast<int64_t>(lastTap) : lastIndex;
            // An empty span must not reach the Resize below, where a negative count would become a
            // huge unsigned one.
            if (last < first)
                continue;
            // The weights depend only on the position, so they are worked out once per output
            // frame and shared by all channels.
            weights.Resize(uint64_t(last - first + 1));
            for (int64_t j = first; j <= last; ++j)
            {
                // The distance in table entries, 128 to a zero crossing. With f = 1 a distance of
                // 0.3 gives 38.4, so the weight lies 0.4 of the way from entry 38 to entry 39.
                const double d = std::fabs(m - static_cast<double>(j)) * f * 128.0;
                double weight = 0;
                // Beyond 16 crossings the weight is zero, and the test also keeps k + 1 inside the
                // table.
                if (d < 2048.0)
                {
                    const uint64_t k = static_cast<uint64_t>(d);
                    const double t = d - static_cast<double>(k);
                    weight = kernel.entries[k] + (kernel.entries[k + 1] - kernel.entries[k]) * t;
                }
                // A kernel stretched by 1 / f covers that many more taps, so scaling by f keeps
                // the overall level.
                weights[uint64_t(j - first)] = weight * f;
            }
            for (uint32_t c = 0; c < data.numberOfChannels; ++c)
            {
                const float* in = data.samples.Data() + uint64_t(c) * data.length;
                double sum = 0;
                for (int64_t j = first; j <= last; ++j)
                    sum += static_cast<double>(in[j]) * weights[uint64_t(j - first)];
                out->samples[uint64_t(c) * lengthOut + i] = static_cast<float>(sum);
            }
        }
        return out;
    }

    core::RCPtr<AudioBufferData> PcmToAudioBufferData(const vyr::audio::PcmBuffer& pcm)
    {
        const uint32_t channels = pcm.Channels();
        // A zero rate is turned away here because Resample divides by it.
        if (channels < 1 || channels > DecodingMaxChannels || pcm.Frames() == 0 || pcm.SampleRate() == 0)
            return core::RCPtr<AudioBufferData>();
        core::RCPtr<AudioBufferData> data = core::MakeRCPtr<AudioBufferData>();
        const uint64_t frames = pcm.Frames();
        data->Allocate(channels, frames, static_cast<float>(pcm.SampleRate()));
        data->layout = pcm.Layout();
        const uint32_t n = pcm.BitsPerSample() / 8;
        const uint8_t* bytes = pcm.Data();
        for (uint64_t i = 0; i < frames; ++i)
            for (uint32_t j = 0; j < channels; ++j)
            {
                // The source is interleaved: in 16-bit stereo, frame 3 of channel 1 starts at byte
                // (2 * 3 + 1) * 2 = 14.
                const uint8_t* p = bytes + (uint64_t(channels) * i + j) * n;
                // Format tag 3 with 4 or 8 bytes is taken as floating point and not clipped;
                // memcpy avoids needing aligned data. One-byte samples are unsigned around 128, so
                // 0 becomes -1 and 192 becomes 0.5. The rest are read as signed little-endian
                // integers.
                float value;
                if (pcm.FormatTag() == 3 && n == 4)
                    std::memcpy(&value, p, 4);
                else if (pcm.FormatTag() == 3 && n == 8)
                {
                    double d;
                    std::memcpy(&d, p, 8);
                    value = static_cast<float>(d);
                }
                else if (n == 1)
                    value = (static_cast<float>(p[0]) - 128.0f) / 128.0f;
                else
                {
                    uint64_t v = 0;
                    for (uint32_t b = 0; b < n; ++b)
                        v |= uint64_t(p[b]) << (8 * b);
                    // Moving the sample's top bit to bit 63 and back copies its sign downwards.
                    // For 24 bits the shift is 40, and 0x800000 becomes -8388608, which the
                    // division by 2^23 turns into -1.
                    const uint32_t shift = 64 - 8 * n;
                    const int64_t sample = static_cast<int64_t>(v << shift) >> shift;
                    value = static_cast<float>(static_cast<double>(sample) / std::ldexp(1.0, int(8 * n) - 1));
                }
                data->samples[uint64_t(j) * frames + i] = value;
            }
        return data;
    }

    core::RCPtr<AudioBufferData> OpenAudioFileReader(const uint8_t* bytes, uint64_t size)
    {
        // The sync tests below read bytes[1] without a check of their own, which this minimum
        // allows.
        if (size < 4)
            return core::RCPtr<AudioBufferData>();
        // A read-only view: a reader skipping past the end must stop there, where a writable stream
        // would grow by the skip (up to 4 GiB of zeros for one forged chunk size).
        core::MemoryStream stream(bytes, size);
        vyr::audio::PcmBuffer pcm;
        // The format is chosen by leading bytes alone. The two 0xFF tests cannot both match: 0xF1
        // has zero layer bits and goes to the AAC reader, while 0xFB masks to 0xF2 there and falls
        // through to the MP3 reader.
        if (size >= 12 && DecodingStartsWith(bytes, size, "RIFF") && DecodingStartsWith(bytes, size, "WAVE", 8))
            vyr::audio::wav::WAVReader(stream).DecodeAll(pcm);
        else if (DecodingStartsWith(bytes, size, "OggS"))
            vyr::audio::ogg::OggReader(stream).DecodeAll(pcm);
        else if (DecodingStartsWith(bytes, size, "fLaC"))
            vyr::audio::flac::FLACReader(stream).DecodeAll(pcm);
        else if (bytes[0] == 0xFF && (bytes[1] & 0xF6) == 0xF0)
            vyr::audio::aac::AACReader(stream).DecodeAll(pcm);
        else if (DecodingStartsWith(bytes, size, "ID3"))
        {
            // An ID3 tag leads MP3 files and some FLAC files.
            try
            {
                vyr::audio::mp3::MP3Reader(stream).DecodeAll(pcm);
            }
            catch (const core::Exception&)
            {
                // The failed attempt may have moved the stream, so the second reader needs it
                // rewound. An exception from that reader goes on to the caller.
                stream.Seek(0);
                vyr::audio::flac::FLACReader(stream).DecodeAll(pcm);
            }
        }
        else if (bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0 && (bytes[1] & 0x06) != 0)
            // An MPEG audio sync of Layer I, II or III (layer bits 00 are ADTS).
            vyr::audio::mp3::MP3Reader(stream).DecodeAll(pcm);
        else if (bytes[0] == 0x0B && bytes[1] == 0x77)
            vyr::audio::ac3::AC3Reader(stream).DecodeAll(pcm);
        else
            return core::RCPtr<AudioBufferData>();
        return PcmToAudioBufferData(pcm);
    }

    core::RCPtr<AudioBufferData> DecodeMediaContainer(const uint8_t* bytes, uint64_t size)
    {
        using namespace browser::media;
        bool mp4;
        if (!SniffMediaContainer(bytes, size, mp4))
            return core::RCPtr<AudioBufferData>();
        // Releases the resource on every way out, including the early returns and exceptions.
        struct ResourceHolder
        {
            MediaResource* resource;
            ~ResourceHolder()
            {
                if (resource != nullptr)
                    resource->Release();
            }
        } holder{LoadWholeFile(bytes, size, mp4)};
        if (holder.resource == nullptr)
            return core::RCPtr<AudioBufferData>();
        MediaResource& resource = *holder.resource;
        MediaTrack* track = resource.AudioTrack();
        if (track == nullptr)
            return core::RCPtr<AudioBufferData>();
        // Declared after holder and so destroyed before it, while the resource that supplied the
        // track is still held.
        AudioPipeline pipeline(track, nullptr);
        if (!pipeline.ready)
            return core::RCPtr<AudioBufferData>();

        // The blocks in presentation order, then one buffer of the largest channel count at the
        // first block's rate.
        core::Array<AudioPipeline::Decoded> blocks;
        uint32_t channels = 0;
        uint64_t next = track->FrameAtOrAfter(std::numeric_limits<int64_t>::min());
        while (next < track->frames.Count())
        {
            const CodedFrame& frame = track->frames[next];
            AudioPipeline::Decoded decoded = pipeline.DecodeFrame(frame);
            // Worked out before the continue below, so a frame that yields no sound cannot stall
            // the loop. Asking for pts + 1 moves strictly past the current time.
            next = track->FrameAtOrAfter(frame.pts + 1);
            // Dropping blocks with zero channels also protects the division by block.channels
            // further down.
            if (decoded.samples.IsEmpty() || decoded.rate == 0 || decoded.channels == 0)
                continue;
            if (decoded.channels > channels)
                channels = decoded.channels;
            blocks.PushBack(std::move(decoded));
        }
        // A track refused before it gave any sound is undecodable, as the media element reports
        // it, whatever its decoder concealed.
        if (pipeline.refused || blocks.IsEmpty() || channels > DecodingMaxChannels)
            return core::RCPtr<AudioBufferData>();
        const float rate = static_cast<float>(blocks[0].rate);
        core::Array<core::RCPtr<AudioBufferData>> pieces;
        uint64_t total = 0;
        for (const AudioPipeline::Decoded& block : blocks)
        {
            const uint64_t frames = block.samples.Count() / block.channels;
            core::RCPtr<AudioBufferData> piece = core::MakeRCPtr<AudioBufferData>();
            // Every piece gets the full channel count, so the pieces can be joined plane by plane.
            // A mono block in a stereo result writes channel 0 only.
            piece->Allocate(channels, frames, static_cast<float>(block.rate));
            for (uint64_t i = 0; i < frames; ++i)
                for (uint32_t c = 0; c < block.channels; ++c)
                    piece->samples[uint64_t(c) * frames + i] = block.samples[i * block.channels + c];
            // Each block is resampled on its own, without its neighbours' frames. A 1024-frame
            // block at 24000 becomes 2048 frames in a 48000 result.
            if (piece->sampleRate != rate)
                piece = Resample(*piece, rate);
            // Counted after resampling, so total matches exactly what the copies below write.
            total += piece->length;
            pieces.PushBack(std::move(piece));
        }
        core::RCPtr<AudioBufferData> result = core::MakeRCPtr<AudioBufferData>();
        result->Allocate(channels, total, rate);
        // The positions the first block of the buffer's channel count names.
        for (const AudioPipeline::Decoded& block : blocks)
            if (block.channels == channels)
            {
                // Some block always matches, because channels is the largest count found among
                // them.
                result->layout = block.layout;
                break;
            }
        // The frame offset of the next piece, the same within every channel's plane.
        uint64_t at = 0;
        for (const core::RCPtr<AudioBufferData>& piece : pieces)
        {
            for (uint32_t c = 0; c < channels; ++c)
                std::memcpy(result->samples.Data() + uint64_t(c) * total + at,
                            piece->samples.Data() + uint64_t(c) * piece->length, sizeof(float) * piece->length);
            at += piece->length;
        }
        return result;
    }

    core::RCPtr<AudioBufferData> DecodeAudioFile(const uint8_t* bytes, uint64_t size, float contextRate)
    {
        core::RCPtr<AudioBufferData> data;
        try
        {
            data = DecodeMediaContainer(bytes, size);
            if (!data)
                data = OpenAudioFileReader(bytes, size);
            if (!data || data->length == 0)
                return core::RCPtr<AudioBufferData>();
            // At equal rates the samples skip the filter and stay exactly as decoded.
            if (data->sampleRate != contextRate)
            {
                data = Resample(*data, contextRate);
                // Resampling can round a very short sound down to no frames, so emptiness is
                // tested again.
                if (data->length == 0)
                    return core::RCPtr<AudioBufferData>();
            }
        }
        catch (const core::Exception&)
        {
            return core::RCPtr<AudioBufferData>();
        }
        return data;
    }
}
