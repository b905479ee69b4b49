#include "browser/media/AudioPipeline.h"

#include "browser/media/SourceBufferState.h"
#include "vyr/audio/opus/OpusPacket.h"
#include "vyr/audio/aac/AACDecoder.h"
#include "vyr/audio/mp3/Decoder.h"
#include "vyr/audio/IAudioFileReader.h"
#include "vyr/audio/vorbis/VorbisDecoder.h"

#include "core/Exception.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace browser::media
{
    namespace
    {
        constexpr double AudioNanosecondsPerSecond = 1000000000.0;
        constexpr uint32_t AudioBatchFrames = 256;
        // The decoders keep a frame's work arrays on the stack (Opus about 100 KB at its deepest),
        // more than a task's standard stack holds.
        constexpr uint64_t AudioDecodeStackSize = 256 * 1024;

        // How many of an AAC track's first frames are tried before it counts as undecodable.
        constexpr uint64_t AacProbeFrames = 64;

        // The channel count of the first of the track's first frames that decodes with a fresh
        // decoder of the configuration (the configuration's, or the one given, while the track has
        // no frames yet), 0 when none decodes: a channel configuration that the frames do not fill,
        // a 5.1 stream named 7.1 say, decodes none, and a mono stream named stereo or the reverse
        // decodes with the frames' layout.
        uint32_t AacFramesChannels(const MediaTrack& track, const vyr::audio::aac::AudioSpecificConfig& config,
                                   uint32_t configured, float* scratch)
        {
            if (track.frames.IsEmpty())
                return configured;
            vyr::audio::aac::DecoderHolder probe = vyr::audio::aac::CreateDecoder(config);
            const uint64_t count = std::min<uint64_t>(track.frames.Count(), AacProbeFrames);
            for (uint64_t i = 0; i < count; ++i)
                try
                {
                    const CodedFrame& frame = track.frames[i];
                    vyr::audio::aac::DecodeFrame(probe, frame.data.Data(), frame.data.Count(), scratch, nullptr);
                    const uint32_t found = vyr::audio::aac::ChannelCount(*probe);
                    return found != 0 ? found : configured;
                }
                catch (const vyr::audio::aac::BadFormat&)
                {
                }
            return 0;
        }

        int64_t AudioFramesAt(int64_t nanoseconds, uint32_t rate) noexcept
        {
            return static_cast<int64_t>(std::llround(static_cast<double>(nanoseconds) * rate / AudioNanosecondsPerSecond));
        }

        bool AudioCodecIs(const core::String& id, const char* name) noexcept
        {
            return id.View() == core::StringView(name);
        }

        // The codecs the pipeline has a decoder for.
        bool AudioCodecDecodedHere(const core::String& id) noexcept
        {
            const core::StringView view = id.View();
            const bool pcm = view.Length() > 6 && core::StringView(id.Data(), id.Data() + 6) == core::StringView("A_PCM/");
            return pcm || AudioCodecIs(id, "A_VORBIS") || AudioCodecIs(id, "A_OPUS") || AudioCodecIs(id, "A_AAC") ||
                   AudioCodecIs(id, "A_MPEG/L3") || AudioCodecIs(id, "A_AC3");
        }
    }

    void AudioPipeline::Refuse(const core::Exception& thrown)
    {
        if (refused || soundDecoded)
            return;
        refusal = thrown.Message().IsEmpty() ? thrown.Text() : core::String(thrown.Message());
        refused = true;
    }

    AudioPipeline::AudioPipeline(MediaTrack* mediaTrack, core::AsyncScheduler* decodingScheduler)
        : track(mediaTrack), scheduler(decodingScheduler)
    {
        try
        {
            SetUpDecoder();
        }
        catch (const core::Exception& thrown)
        {
            vorbis.reset();
            opus.reset();
            aac.Reset();
            mp3.reset();
            ac3.reset();
            ready = false;
            Refuse(thrown);
        }
        if (!ready && !refused && AudioCodecDecodedHere(track->info.codecId))
        {
            refused = true;
            refusal = core::String("the decoder cannot take the track's configuration");
        }
    }

    // Makes the track's decoder and sets ready; returning without it leaves the track refused
    // when its codec is one decoded here.
    void AudioPipeline::SetUpDecoder()
    {
        const TrackInfo& info = track->info;
        const core::String& id = info.codecId;
        if (AudioCodecIs(id, "A_VORBIS"))
        {
            const vyr::audio::vorbis::HeaderPackets packets =
                vyr::audio::vorbis::SplitXiphLacedHeaders(info.codecPrivate.Data(), info.codecPrivate.Count());
            auto decoder = std::make_unique<vyr::audio::vorbis::VorbisDecoder>();
            vyr::audio::vorbis::ParseVorbisHeaders(*decoder, packets);
            channels = decoder->setup->info.channels;
            rate = decoder->setup->info.sampleRate;
            if (channels == 0 || rate == 0)
                return;
            codecDelay = info.hasCodecDelay ? info.codecDelay : 0;
            vorbisPreRoll = static_cast<int64_t>(static_cast<double>(decoder->setup->info.longBlockSize) *
                                                 AudioNanosecondsPerSecond / rate);
            buffer.Resize(uint64_t(channels) * 4096);
            // The decoder gives Vorbis's named orders in the engine's.
            layout = vyr::audio::ChannelLayout::EngineOrder(channels);
            vorbis = std::move(decoder);
            ready = true;
        }
        else if (id.View().Length() > 6 && core::StringView(id.Data(), id.Data() + 6) == core::StringView("A_PCM/") &&
                 info.channels != 0 && info.samplingFrequency > 0)
        {
            m_isPCM = true;
            channels = info.channels;
            rate = static_cast<uint32_t>(info.samplingFrequency);
            codecDelay = info.hasCodecDelay ? info.codecDelay : 0;
            pcmFloat = AudioCodecIs(id, "A_PCM/FLOAT/IEEE");
            pcmBits = info.bitDepth != 0 ? info.bitDepth : pcmFloat ? 32 : 16;
            pcmBigEndian = AudioCodecIs(id, "A_PCM/INT/BIG") || info.bigEndianFloat;
            ready = pcmFloat ? (pcmBits == 32 || pcmBits == 64)
                             : (pcmBits == 8 || pcmBits == 16 || pcmBits == 24 || pcmBits == 32);
        }
        else if (AudioCodecIs(id, "A_OPUS"))
        {
            const vyr::audio::opus::IdentificationHeader header =
                vyr::audio::opus::ParseIdentificationHeader(info.codecPrivate.Data(), info.codecPrivate.Count());
            auto decoder = std::make_unique<vyr::audio::opus::MultistreamDecoder>(header);
            channels = header.channels;
            rate = 48000;
            // The container's codec delay when it has one, else the header's pre-skip.
            codecDelay = info.hasCodecDelay ? info.codecDelay
                                            : static_cast<int64_t>(header.preSkip) * 1000000000 / 48000;
            buffer.Resize(uint64_t(channels) * 5760);
            layout = vyr::audio::opus::NamedLayout(header);
            opus = std::move(decoder);
            ready = true;
        }
        else if (AudioCodecIs(id, "A_AAC"))
        {
            vyr::audio::aac::AudioSpecificConfig config;
            vyr::audio::aac::ParseAudioSpecificConfig(info.codecPrivate.Data(), info.codecPrivate.Count(), config);
            if (config.objectType == 0)
                return;
            aac = vyr::audio::aac::CreateDecoder(config);
            const uint32_t known = vyr::audio::aac::ChannelCount(*aac);
            channels = known != 0 ? known : info.channels != 0 ? info.channels : 2;
            rate = uint32_t(aac->outputSampleRate);
            codecDelay = info.hasCodecDelay ? info.codecDelay : 0;
            // A stream without a layout may still bring a program configuration of up to 93
            // channels, and a mono one may turn out stereo.
            buffer.Resize(2048 * uint64_t(known == 0 ? vyr::audio::aac::MaxChannels : std::max<uint32_t>(known, 2)));
            // A track whose frames fill no layout is not played, as an ADTS file of the same is
            // refused, rather than played as silence.
            channels = AacFramesChannels(*track, config, channels, buffer.Data());
            if (channels == 0)
            {
                aac.Reset();
                return;
            }
            ready = true;
        }
        else if (AudioCodecIs(id, "A_MPEG/L3"))
        {
            // The first frame of the track, when it is there, gives the reference header;
            // else the track's own channel count and rate stand until the first packet.
            vyr::audio::mp3::FrameHeader first;
            if (!track->frames.IsEmpty() && track->frames[0].data.Count() >= 4 &&
                vyr::audio::mp3::ParseFrameHeader(track->frames[0].data.Data(), first) && first.layer == 3)
                mp3Reference = first;
            channels = mp3Reference.sampleRate != 0 ? mp3Reference.channels : info.channels;
            rate = mp3Reference.sampleRate != 0 ? mp3Reference.sampleRate
                                                : static_cast<uint32_t>(info.samplingFrequency);
            if (channels == 0 || channels > 2 || rate == 0)
                return;
            codecDelay = info.hasCodecDelay ? info.codecDelay : 0;
            mp3 = vyr::audio::mp3::CreateDecoder();
            layout = vyr::audio::ChannelLayout::EngineOrder(channels);
            ReadMP3InfoFrame();
            ready = true;
        }
        else if (AudioCodecIs(id, "A_AC3"))
        {
            // The syncframes name their own layout and rate; these stand until the first one.
            channels = info.channels != 0 ? info.channels : 2;
            rate = info.samplingFrequency > 0 ? static_cast<uint32_t>(info.samplingFrequency) : 48000;
            ac3 = vyr::audio::ac3::NewDecoder();
            ready = true;
        }
        // Any other codec is not played.
    }

    void AudioPipeline::ReadMP3InfoFrame()
    {
        using namespace vyr::audio::mp3;
        if (track->frames.IsEmpty())
            return;
        const CodedFrame& first = track->frames[0];
        FrameHeader header;
        if (first.data.Count() < 4 || !ParseFrameHeader(first.data.Data(), header) || header.layer != 3 ||
            header.sampleRate == 0)
            return;
        const uint64_t length =
            header.frameLength != 0 && header.frameLength <= first.data.Count() ? header.frameLength : first.data.Count();
        InfoFrame info;
        if (!ReadInfoFrame(first.data.Data(), length, header, info))
            return;
        mp3InfoFirst = true;
        mp3InfoPts = first.pts;
        // The sound starts with the next packet, whose container time stands for the info frame's.
        const int64_t infoDuration =
            track->frames.Count() > 1 && track->frames[1].pts > first.pts
                ? track->frames[1].pts - first.pts
                : static_cast<int64_t>(std::llround(double(header.samplesPerFrame) * AudioNanosecondsPerSecond /
                                                    header.sampleRate));
        codecDelay += infoDuration;
        // A codec delay of the container says where the sound starts; the tag says it otherwise, as
        // in an MP3 file.
        if (track->info.hasCodecDelay || !info.hasEncoderTag)
            return;
        mp3Gapless = true;
        mp3LeadIn = int64_t(info.encoderDelay) + DecoderDelay;
        if (info.frameCount != 0)
        {
            const int64_t all = int64_t(info.frameCount) * header.samplesPerFrame;
            const int64_t trimmed = int64_t(info.encoderDelay) + info.encoderPadding;
            mp3Length = all > trimmed ? all - trimmed : 0;
        }
        codecDelay += static_cast<int64_t>(std::llround(double(mp3LeadIn) * AudioNanosecondsPerSecond / header.sampleRate));
    }

    AudioPipeline::~AudioPipeline()
    {
        CancelDecodeAhead();
    }

    void AudioPipeline::CancelDecodeAhead()
    {
        if (task.IsNull())
            return;
        __atomic_store_n(&cancelRequested, 1, __ATOMIC_RELEASE);
        task.Wait();
        task = core::detail::AsyncTaskHandle<core::Array<Decoded>>();
        if (!refusedBeforeTask)
        {
            refused = false;
            refusal = core::String();
        }
    }

    uint64_t AudioPipeline::NextFrame()
    {
        if (!haveLast)
            return 0;
        return track->FrameAtOrAfter(lastTimestamp + 1);
    }

    bool AudioPipeline::DecodeAhead(int64_t until)
    {
        if (!ready || scheduler == nullptr)
            return false;
        if (!task.IsNull())
            return true;
        core::Array<CodedFrame> copies;
        uint64_t next = NextFrame();
        while (copies.Count() < AudioBatchFrames && next < track->frames.Count())
        {
            const CodedFrame& frame = track->frames[next];
            if (!copies.IsEmpty() && frame.pts >= until)
                break;
            copies.PushBack(frame);
            next = track->FrameAtOrAfter(frame.pts + 1);
        }
        if (copies.IsEmpty())
            return false;
        haveLast = true;
        lastTimestamp = copies[copies.Count() - 1].pts;
        __atomic_store_n(&cancelRequested, 0, __ATOMIC_RELEASE);
        refusedBeforeTask = refused;
        task = scheduler->EnqueueTask([this, frames = std::move(copies)](core::AsyncYielder&) {
            core::Array<Decoded> blocks;
            for (const CodedFrame& frame : frames)
            {
                if (__atomic_load_n(&cancelRequested, __ATOMIC_ACQUIRE) != 0)
                    break;
                Decoded decoded = DecodeFrame(frame);
                if (!decoded.samples.IsEmpty())
                    blocks.PushBack(std::move(decoded));
            }
            return blocks;
        }, AudioDecodeStackSize);
        return true;
    }

    void AudioPipeline::Seek(int64_t position)
    {
        CancelDecodeAhead();
        int64_t preRoll = 0;
        const core::String& id = track->info.codecId;
        if (vorbis)
        {
            vorbis->Reset();
            preRoll = vorbisPreRoll;
        }
        else if (aac)
        {
            try
            {
                vyr::audio::aac::ResetDecoder(aac);
            }
            catch (const core::Exception&)
            {
                // Out of memory: the old decoder stays, and its history with it.
            }
            preRoll = 500000000;
        }
        else if (AudioCodecIs(id, "A_OPUS"))
        {
            if (opus)
                opus->Reset();
            preRoll = track->info.seekPreRoll > 0 ? track->info.seekPreRoll : 80000000;
        }
        else if (AudioCodecIs(id, "A_MPEG/L3"))
            preRoll = 300000000;
        else if (AudioCodecIs(id, "A_AAC"))
            preRoll = 500000000;
        else if (AudioCodecIs(id, "A_AC3"))
        {
            if (ac3)
                ac3->Reset();
            preRoll = 48000000;
        }
        const int64_t t = position - preRoll;
        uint64_t index = track->FrameAtOrBefore(t);
        if (index >= track->frames.Count())
            index = track->FrameAtOrAfter(t);
        if (index < track->frames.Count())
        {
            haveLast = true;
            lastTimestamp = track->frames[index].pts - 1;
        }
        else
            haveLast = false;
        startLimit = position;
        // Decoding that starts again at the first packet of sound counts the gapless trim in samples
        // again, from a fresh decoder.
        mp3FromStart = index >= track->frames.Count() || index <= (mp3InfoFirst ? 1u : 0u);
        mp3Decoded = 0;
        if (mp3 && mp3FromStart)
        {
            try
            {
                mp3 = vyr::audio::mp3::CreateDecoder();
            }
            catch (const core::Exception&)
            {
                // Out of memory: the old decoder stays, and its history with it.
            }
        }
    }

    uint64_t AudioPipeline::DecodePCM(const uint8_t* bytes, uint64_t size)
    {
        const uint32_t width = pcmBits / 8;
        uint64_t count = size / width;
        count -= count % channels;
        if (buffer.Count() < count)
            buffer.Resize(count);
        float* out = buffer.Data();
        for (uint64_t i = 0; i < count; ++i)
        {
            const uint8_t* p = bytes + i * width;
            uint64_t v = 0;
            for (uint32_t b = 0; b < width; ++b)
                v |= uint64_t(p[b]) << (pcmBigEndian ? 8 * (width - 1 - b) : 8 * b);
            if (pcmFloat)
            {
                if (width == 4)
                {
                    const uint32_t bits = static_cast<uint32_t>(v);
                    float f;
                    std::memcpy(&f, &bits, 4);
                    out[i] = f;
                }
                else
                {
                    double d;
                    std::memcpy(&d, &v, 8);
                    out[i] = static_cast<float>(d);
                }
            }
            else if (width == 1)
                out[i] = (static_cast<float>(v) - 128.0f) / 128.0f;
            else
            {
                const uint32_t shift = 64 - pcmBits;
                const int64_t value = static_cast<int64_t>(v << shift) >> shift;
                out[i] = static_cast<float>(static_cast<double>(value) / std::ldexp(1.0, int(pcmBits) - 1));
            }
        }
        return count / channels;
    }

    void AudioPipeline::AppendMP3(const float* samples, uint32_t frames, uint32_t frameChannels, uint64_t& produced)
    {
        const uint64_t needed = (produced + frames) * channels;
        if (buffer.Count() < needed)
            buffer.Resize(needed > buffer.Count() * 2 ? needed : buffer.Count() * 2);
        float* to = buffer.Data() + produced * channels;
        if (frameChannels == channels)
            std::memcpy(to, samples, uint64_t(frames) * channels * sizeof(float));
        else if (channels == 2)
            for (uint32_t i = 0; i < frames; ++i)
                to[2 * i] = to[2 * i + 1] = samples[i];
        else
            for (uint32_t i = 0; i < frames; ++i)
                to[i] = (samples[2 * i] + samples[2 * i + 1]) * 0.5f;
        produced += frames;
    }

    uint64_t AudioPipeline::DecodeMP3(const uint8_t* bytes, uint64_t size, bool skipFirst)
    {
        using namespace vyr::audio::mp3;
        float scratch[2304];
        uint64_t produced = 0;
        uint64_t at = 0;
        bool first = true;
        while (at < size)
        {
            FrameHeader header;
            if (size - at < 4 || !ParseFrameHeader(bytes + at, header) || header.layer != 3)
                break;
            if (mp3Reference.sampleRate == 0)
                mp3Reference = header;
            if (header.version != mp3Reference.version || header.sampleRate != mp3Reference.sampleRate)
                break;
            uint64_t length = header.frameLength;
            if (length == 0 || length > size - at)
                length = size - at;
            if (skipFirst && first)
            {
                at += length;
                first = false;
                continue;
            }
            uint32_t frames;
            try
            {
                frames = vyr::audio::mp3::DecodeFrame(*mp3, bytes + at, length, scratch);
                soundDecoded = soundDecoded || frames != 0;
            }
            catch (const core::Exception& thrown)
            {
                Refuse(thrown);
                frames = ConcealFrame(*mp3, header, scratch);
            }
            AppendMP3(scratch, frames, header.channels, produced);
            at += length;
            first = false;
        }
        // A packet whose first frame cannot be used becomes one concealed frame.
        if (first && mp3Reference.sampleRate != 0)
            AppendMP3(scratch, ConcealFrame(*mp3, mp3Reference, scratch), mp3Reference.channels, produced);
        return produced;
    }

    uint64_t AudioPipeline::DecodeAC3(const uint8_t* bytes, uint64_t size)
    {
        namespace ac3codec = vyr::audio::ac3;
        constexpr uint32_t n = ac3codec::FramesPerSyncframe;
        uint8_t positions[ac3codec::PositionCount];
        uint32_t count = 0;
        uint64_t produced = 0;
        uint64_t at = 0;
        while (size - at >= 8)
        {
            ac3codec::SyncframeHeader header;
            if (!ac3codec::ParseSyncframeHeader(bytes + at, size - at, header))
            {
                const uint32_t skip = ac3codec::EAC3SyncframeBytes(bytes + at, size - at);
                if (skip == 0 || skip > size - at)
                    break;
                at += skip;
                continue;
            }
            // A forged packet of many syncframes must not grow the output past a whole decode's budget.
            if (count != 0 && (produced + n) * count * sizeof(float) > vyr::audio::OutputBudgetBytes)
                break;
            if (count == 0)
            {
                count = header.Layout(positions);
                channels = count;
                rate = header.sampleRate;
                layout = ac3codec::NamedLayout(positions, count);
            }
            if (buffer.Count() < (produced + n) * count)
                buffer.Resize((produced + n) * count);
            const uint64_t available = header.frameBytes < size - at ? header.frameBytes : size - at;
            try
            {
                ac3codec::DecodeSyncframe(*ac3, bytes + at, available, ac3->output);
                soundDecoded = true;
            }
            catch (const core::Exception& thrown)
            {
                Refuse(thrown);
                ac3codec::ConcealSyncframe(*ac3, header, ac3->output);
            }
            header.MapToLayout(ac3->output, positions, count, buffer.Data() + produced * count);
            ac3Header = header;
            haveAc3Header = true;
            produced += n;
            if (header.frameBytes >= size - at)
                break;
            at += header.frameBytes;
        }
        if (produced == 0 && haveAc3Header)
        {
            count = ac3Header.Layout(positions);
            channels = count;
            rate = ac3Header.sampleRate;
            layout = ac3codec::NamedLayout(positions, count);
            if (buffer.Count() < uint64_t(n) * count)
                buffer.Resize(uint64_t(n) * count);
            ac3codec::ConcealSyncframe(*ac3, ac3Header, ac3->output);
            ac3Header.MapToLayout(ac3->output, positions, count, buffer.Data());
            produced = n;
        }
        return produced;
    }

    uint64_t AudioPipeline::DecodeBytes(const CodedFrame& frame)
    {
        if (m_isPCM)
            return DecodePCM(frame.data.Data(), frame.data.Count());
        if (mp3)
            return DecodeMP3(frame.data.Data(), frame.data.Count(), mp3InfoFirst && frame.pts == mp3InfoPts);
        if (ac3)
            return DecodeAC3(frame.data.Data(), frame.data.Count());
        if (vorbis)
        {
            try
            {
                const uint32_t samples = vyr::audio::vorbis::DecodeVorbisPacket(*vorbis, frame.data.Data(),
                                                                                frame.data.Count(), buffer.Data());
                soundDecoded = soundDecoded || samples != 0;
                return samples;
            }
            catch (const core::Exception& thrown)
            {
                Refuse(thrown);
                return 0;
            }
        }
        if (opus)
        {
            try
            {
                const uint32_t samples = opus->Decode(frame.data.Data(), frame.data.Count(), buffer.Data());
                soundDecoded = soundDecoded || samples != 0;
                return samples;
            }
            catch (const core::Exception& thrown)
            {
                Refuse(thrown);
                // A damaged packet is concealed for its duration, in whole 2.5 ms steps.
                const int64_t samples = frame.duration > 0 ? AudioFramesAt(frame.duration, 48000) : 0;
                const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(samples, 5760) / 120 * 120);
                if (n == 0)
                    return 0;
                try
                {
                    opus->Conceal(n, buffer.Data());
                }
                catch (const core::Exception&)
                {
                    return 0;
                }
                return n;
            }
        }
        if (aac)
        {
            uint32_t samples;
            try
            {
                samples = vyr::audio::aac::DecodeFrame(aac, frame.data.Data(), frame.data.Count(), buffer.Data(), nullptr);
                soundDecoded = soundDecoded || samples != 0;
            }
            catch (const core::Exception& thrown)
            {
                Refuse(thrown);
                samples = vyr::audio::aac::ConcealFrame(aac, buffer.Data());
            }
            // Until a layout is known there is nothing to play.
            if (vyr::audio::aac::ChannelCount(*aac) == 0 || aac->outputSampleRate <= 0)
                return 0;
            return samples;
        }
        return 0;
    }

    AudioPipeline::Decoded AudioPipeline::DecodeFrame(const CodedFrame& frame)
    {
        Decoded decoded;
        const int64_t c = frame.pts - codecDelay;
        decoded.timestamp = c;
        decoded.rate = rate;
        decoded.channels = channels;
        decoded.layout = layout;
        if (!ready)
            return decoded;
        const int64_t e = static_cast<int64_t>(DecodeBytes(frame));
        // AAC says its own rate and channels (a program configuration in the stream may set them).
        uint32_t rate = this->rate, channels = this->channels;
        if (aac && vyr::audio::aac::ChannelCount(*aac) != 0)
        {
            rate = uint32_t(aac->outputSampleRate);
            channels = vyr::audio::aac::ChannelCount(*aac);
            layout = vyr::audio::aac::NamedLayout(aac->layout);
        }
        // An AC-3 packet brings its own layout and rate.
        decoded.rate = rate;
        decoded.channels = channels;
        decoded.layout = layout;
        int64_t end = e;
        int64_t skip = 0;
        if (frame.discardPadding > 0)
        {
            const int64_t drop = AudioFramesAt(frame.discardPadding, rate);
            end = drop >= e ? 0 : e - drop;
        }
        else if (frame.discardPadding < 0)
            skip = AudioFramesAt(-frame.discardPadding, rate);
        // MP3's gapless trim in samples while decoding runs on from the start, else by the times.
        const bool counted = mp3Gapless && mp3FromStart;
        if (counted)
        {
            const int64_t from = mp3Decoded;
            mp3Decoded += e;
            if (mp3LeadIn - from > skip)
                skip = mp3LeadIn - from;
            if (mp3Length >= 0 && mp3LeadIn + mp3Length - from < end)
                end = std::max<int64_t>(mp3LeadIn + mp3Length - from, 0);
        }
        else if (mp3Gapless && mp3Length >= 0)
        {
            const int64_t stop = static_cast<int64_t>(std::llround(double(mp3Length) * AudioNanosecondsPerSecond / rate));
            const int64_t left = stop > c ? AudioFramesAt(stop - c, rate) : 0;
            if (left < end)
                end = left;
        }
        if (c < startLimit && (!counted || startLimit > 0))
        {
            const int64_t late = AudioFramesAt(startLimit - c, rate);
            if (late > skip)
                skip = late;
        }
        if (skip < end)
        {
            const float* from = buffer.Data() + uint64_t(skip) * channels;
            decoded.samples.InsertRange(decoded.samples.Data(), from, from + uint64_t(end - skip) * channels);
            decoded.timestamp = c + static_cast<int64_t>(std::llround(static_cast<double>(skip) / rate *
                                                                      AudioNanosecondsPerSecond));
        }
        return decoded;
    }
}
