#pragma once

// browser::media::AudioPipeline: decodes one audio MediaTrack into blocks of interleaved float
// samples for the media player (which pushes them into its mixer input) and for Web Audio's file
// decoding. It picks the decoder by the track's codec id, walks the track in presentation order
// from the frame after the last one taken, trims codec delay, discard padding and everything
// before a seek position, and decodes ahead in batches of at most 256 frames as one task at a
// time on the page's media-decoding scheduler (without one, callers use DecodeFrame directly).
//
// Vorbis, Opus, AAC, MP3, AC-3 and PCM decode. An AC-3 packet's syncframes each give 1536 frames
// in the layout and rate of its first syncframe (so a block's channels and rate may change between
// packets); a syncframe that fails is concealed, and a packet without one gives one concealed
// syncframe after the last header seen. Failures never leave the pipeline: a set-up failure leaves
// it not ready, a frame that fails to decode gives no samples, except that Opus, AAC, MP3 and AC-3
// conceal such a frame. A refusal of a codec decoded here before the track has given any sound
// (its set-up, or a frame its decoder throws on while none has decoded yet) also sets refused,
// which the media player reports as a decode error; after that a damaged frame is only concealed
// or skipped. While a task is held the decoders belong to it: every main-thread decode first
// calls CancelDecodeAhead.

#include "browser/media/ByteStreamParser.h"
#include "vyr/audio/mp3/FrameHeader.h"
#include "vyr/audio/ac3/AC3Decoder.h"
#include "vyr/audio/ChannelLayout.h"

#include "core/Array.h"
#include "core/AsyncScheduler.h"
#include "core/Pointer.h"

#include <cstdint>
#include <memory>

namespace vyr::audio::vorbis
{
    class VorbisDecoder;
}

namespace vyr::audio::opus
{
    class MultistreamDecoder;
}

namespace vyr::audio::aac
{
    struct Decoder;
}

namespace vyr::audio::mp3
{
    struct Decoder;
}

namespace browser::media
{
    class MediaTrack;

    class AudioPipeline
    {
    public:
        struct Decoded
        {
            // Interleaved, frames x channels.
            core::Array<float> samples;
            // Nanoseconds: the time of the first sample kept.
            int64_t timestamp = 0;
            uint32_t rate = 0;
            uint32_t channels = 0;
            // The speaker position of each channel, where the stream names them.
            vyr::audio::ChannelLayout layout;
        };

        // The track is not owned and must outlive the pipeline; the scheduler may be null.
        AudioPipeline(MediaTrack* track, core::AsyncScheduler* scheduler);
        ~AudioPipeline();
        AudioPipeline(const AudioPipeline&) = delete;
        AudioPipeline& operator=(const AudioPipeline&) = delete;

        // Starts a task decoding the frames after the last one taken, up to the first at or after
        // until (at least one, at most 256). False when not ready, without a scheduler, or with no
        // frame left; true at once while a task is held.
        bool DecodeAhead(int64_t until);
        // Restarts decoding a pre-roll before the position; output before it is discarded.
        void Seek(int64_t position);
        // Decodes one frame now (on the caller's thread).
        Decoded DecodeFrame(const CodedFrame& frame);
        // Stops a running task between frames, waits for it and drops it, with a refusal it made:
        // its frames are decoded again, from a seek's position, when they are wanted.
        void CancelDecodeAhead();

        MediaTrack* track;
        core::AsyncScheduler* scheduler;
        core::detail::AsyncTaskHandle<core::Array<Decoded>> task;
        int32_t cancelRequested = 0;
        // refused as it stood when the held task started.
        bool refusedBeforeTask = false;
        uint32_t pcmBits = 0;
        bool pcmFloat = false;
        bool pcmBigEndian = false;
        std::unique_ptr<vyr::audio::vorbis::VorbisDecoder> vorbis;
        std::unique_ptr<vyr::audio::opus::MultistreamDecoder> opus;
        core::Ptr<vyr::audio::aac::Decoder> aac;
        // MP3: the decoder of the track and the first frame header seen, which later frames must match.
        std::unique_ptr<vyr::audio::mp3::Decoder> mp3;
        vyr::audio::mp3::FrameHeader mp3Reference;
        // An encoder's info frame as the track's first packet (the time of that packet): it holds
        // no sound and is not played. Without a codec delay of the container, its LAME-style tag
        // gives the gapless trim: the sound is samples [mp3LeadIn, mp3LeadIn + mp3Length) of the
        // frames after it (mp3Length -1 when the tag counts no frames).
        bool mp3InfoFirst = false;
        int64_t mp3InfoPts = 0;
        bool mp3Gapless = false;
        int64_t mp3LeadIn = 0;
        int64_t mp3Length = -1;
        // While decoding runs on from the track's start, the trim counts the samples decoded so far,
        // which is exact where the container's millisecond times are not.
        bool mp3FromStart = true;
        int64_t mp3Decoded = 0;
        vyr::audio::ac3::DecoderPointer ac3;
        vyr::audio::ac3::SyncframeHeader ac3Header;
        bool haveAc3Header = false;
        uint32_t channels = 0;
        uint32_t rate = 0;
        // The positions of the channels the decoder gives (an AC-3 packet's and an AAC frame's
        // layout may change it).
        vyr::audio::ChannelLayout layout;
        bool ready = false;
        // The decoder refused the track, or one of its frames before any gave samples; refusal
        // holds its words, the first time. soundDecoded: a frame has decoded to samples. Written
        // by the decode-ahead task while it is held: read once it has finished.
        bool refused = false;
        core::String refusal;
        bool soundDecoded = false;
        int64_t codecDelay = 0;
        int64_t vorbisPreRoll = 0;
        bool haveLast = false;
        int64_t lastTimestamp = 0;
        int64_t startLimit = 0;
        core::Array<float> buffer;

    private:
        void SetUpDecoder();
        // Decodes the frame's bytes into buffer; the sample frames written.
        uint64_t DecodeBytes(const CodedFrame& frame);
        uint64_t DecodePCM(const uint8_t* bytes, uint64_t size);
        // skipFirst: the packet's first frame is the info frame, which gives no samples.
        uint64_t DecodeMP3(const uint8_t* bytes, uint64_t size, bool skipFirst);
        // Reads the info frame of the track's first packet, when it is one, into the MP3 fields.
        void ReadMP3InfoFrame();
        void AppendMP3(const float* samples, uint32_t frames, uint32_t frameChannels, uint64_t& produced);
        uint64_t DecodeAC3(const uint8_t* bytes, uint64_t size);
        // The first frame not taken yet (index into the track's frames, or their count).
        uint64_t NextFrame();
        void Refuse(const core::Exception& thrown);
        bool m_isPCM = false;
    };
}
