#pragma once

// browser::media::MediaPlayer: the engine side of one audio or video element. It owns what is
// played (a MediaResource: a fetched file run through the source buffer engine as its pieces
// arrive, a file at hand as one append, or a MediaSource's resource), keeps the playback clock (the audio being heard when the
// output runs at rate 1 and keeps real time, else the system clock), picks the picture for the position through a
// VideoPipeline and feeds decoded sound through an AudioPipeline into the page's AudioMixer.
// Everything runs on the page's main thread, called by the element binding once per frame (Tick)
// and from the element's methods; decoding runs as tasks on the media-decoding scheduler.
//
// Failures: unrecognised or unparsable bytes make LoadResource false, and a fetched file's piece
// Refused (the binding reports a format error; a WebM file damaged after its start plays what can
// be read around the damage, and a fetched file whose data fails once shown ends there); a track without a decoder plays without sound (audio) or without pictures
// (video); running out of data stalls the position until data arrives within 0.2 s of it, except
// in a whole file whose data is all in, whose gaps (damage passed over, a track ending early) the
// position runs through to the end. A
// decoder that refuses a track before it has given anything (its set-up, or the frames asked for
// while none has decoded) stops the player for good with decodeError set (the binding's decode
// error): nothing more plays, sounds or moves. A frame refused after that is concealed (sound) or
// goes without a picture, the previous one staying up.
// Media times are int64 nanoseconds, wall-clock times core::Clock ticks, buffered ranges seconds.

#include "browser/dom/Element.h"
#include "browser/media/AudioMixer.h"
#include "browser/media/ShowingCue.h"
#include "browser/media/SourceBufferState.h"

#include "core/Array.h"
#include "core/AsyncScheduler.h"
#include "core/Pointer.h"
#include "vyr/graphics/Image.h"
#include "vyr/video/ChainedDecoder.h"
#include "vyr/video/DecodedPicture.h"

#include <cstdint>
#include <memory>

namespace browser::media
{
    class AudioPipeline;
    class VideoPipeline;

    // The element's current picture, shared by the player, the page's video list and the drawing
    // of video; one thread (the main thread) counts its references.
    struct VideoFrame : core::detail::RefCountBase<VideoFrame>
    {
        // R8G8B8A8 of the picture's size; its pixels are filled only on demand.
        vyr::graphics::Image image;
        core::RCPtr<vyr::video::DecodedPicture> picture;
        uint32_t colour = 0;
        // Incremented for every new picture published.
        int64_t generation = 0;
        bool converted = false;
    };

    // Recognises a whole media file by its first bytes: WebM by the EBML magic, MP4 by a known box
    // type at offset 4.
    bool SniffMediaContainer(const uint8_t* bytes, uint64_t length, bool& mp4) noexcept;
    // A resource holding a whole file appended in one piece and ended (tracks that received no
    // frames removed, the duration set from the data); null when the append fails. The parser
    // conceals damage after the file's start (WebM passes it over to the next Cluster). The caller
    // holds the one reference.
    MediaResource* LoadWholeFile(const uint8_t* bytes, uint64_t length, bool mp4);

    class MediaPlayer
    {
    public:
        enum ReadyState : uint8_t
        {
            HaveNothing = 0,
            HaveMetadata = 1,
            HaveCurrentData = 2,
            HaveFutureData = 3,
            HaveEnoughData = 4,
        };

        // Paused, rate 1, volume 1; the scheduler and the mixer may be null (no video and audio
        // decoded synchronously; no audio).
        MediaPlayer(core::AsyncScheduler* scheduler, AudioMixer* mixer);
        ~MediaPlayer();
        MediaPlayer(const MediaPlayer&) = delete;
        MediaPlayer& operator=(const MediaPlayer&) = delete;

        // Plays a whole WebM or MP4 file at hand; false when the bytes are not recognised or
        // nothing playable came out.
        bool LoadResource(const uint8_t* bytes, uint64_t length);

        // What a fetched file's latest piece left it as.
        enum class FetchedFile : uint8_t
        {
            Loading,
            // Its data failed after the file was shown: it ends with what it has, and the rest of
            // the fetch is not wanted.
            Ended,
            // Not a media file, or its data failed before anything was shown (a format error).
            Refused,
        };
        // Plays a file as its fetch delivers it (the previous resource goes): the resource is shown
        // (attached, so that metadata and the first frames come) once its tracks are known and
        // each has two frames, long before the end of a long file. Until the fetch ends, the
        // position waits at what has not arrived, as for a media source; an MP4 whose movie box
        // comes last shows nothing until it is in.
        void BeginFetchedFile();
        FetchedFile AppendFetchedPiece(const uint8_t* bytes, uint64_t length);
        // The fetch has ended: the file is whole with what arrived, under the rules of a whole file
        // (LoadResource). False when nothing playable came.
        bool EndFetchedFile();
        // Makes the resource current (the player takes a reference).
        void AttachResource(MediaResource* resource);
        // The per-frame update at the core::Clock reading now.
        void Tick(uint64_t now);
        void Pause();
        void Play();
        // target in seconds, already within the seekable ranges.
        void Seek(double target);
        void SetPlaybackRate(double rate);
        void SetVolume(double volume, bool muted);
        TimeRanges Buffered();
        vyr::video::VideoFrameSize VideoSize() const;
        // The published picture as R8G8B8A8 pixels (converted once), or null.
        const vyr::graphics::Image* CurrentFrameImage();
        void LinkAudioSource(AudioSourceLink* link);
        void UpdateAudioActive();

        core::AsyncScheduler* scheduler;
        core::RCPtr<AudioMixer> mixer;
        core::RCPtr<AudioSourceLink> audioSourceLink;
        AudioMixer::Input* input = nullptr;
        MediaResource* resource = nullptr;
        MediaTrack* videoTrack = nullptr;
        MediaTrack* audioTrack = nullptr;
        std::unique_ptr<VideoPipeline> videoPipeline;
        std::unique_ptr<AudioPipeline> audioPipeline;
        bool audioClock = false;
        // The output takes samples faster than they play (AudioMixer::RunsAheadLocked): the sound
        // is still fed, but the position follows the system clock.
        bool outputRunsAhead = false;
        bool audioExhausted = false;
        int64_t audioTrackGeneration = -1;
        bool paused = true;
        bool seeking = false;
        bool ended = false;
        bool loop = false;
        bool stalled = false;
        double playbackRate = 1.0;
        double volume = 1.0;
        bool muted = false;
        bool haveLastTick = false;
        uint64_t lastTickTime = 0;
        double lastStep = 0;
        int64_t position = 0;
        bool resetAnchor = true;
        uint64_t anchorTime = 0;
        int64_t anchorPosition = 0;
        // From the video pipeline's start and each seek until the pipeline's first window of
        // frames has answered (or a second of holding has passed), the position holds while its
        // decodes are pending, the sound waits and the element has no future data; the hold
        // started at framesWaitStart, on the first tick that held.
        bool awaitingFrames = false;
        bool framesWaitStarted = false;
        uint64_t framesWaitStart = 0;
        uint8_t readyState = HaveNothing;
        bool originClean = true;
        core::RCPtr<VideoFrame> frame;
        bool hasFrame = false;
        int64_t frameTimestamp = -1;
        int64_t frameSequence = 0;
        // A decoder refused the stream: the player has stopped; the words are the decoder's.
        bool decodeError = false;
        core::String decodeErrorWords;

    private:
        struct FetchedState;
        // The resource a fetched file fills, until its fetch ends.
        std::unique_ptr<FetchedState> fetched;

        // Attaches the fetched file's resource once it can be shown; false when its tracks leave
        // nothing playable.
        bool ShowFetchedFile(bool whole);
        void FailDecode(const core::String& words);
        void ResetInput();
        void SelectTracks();
        bool PickVideoFrame(int64_t at);
        void FeedAudio(int64_t at);
        void UpdateReadyState();
        // The end E of an ended stream and whether the position reached it.
        bool AtEnd(double& end);
        // The audio position heard now, from the input (mixer lock held).
        int64_t HeardPositionLocked() const;
    };

    // What audio and video elements carry: their player and the link a Web Audio source node
    // takes their sound through (the text-track code adds the element's track list).
    class MediaExtension final : public dom::ElementExtension
    {
    public:
        ~MediaExtension() override;

        // For an audio or video element: stores the player (destroying the previous one);
        // otherwise destroys it.
        static void AttachPlayer(dom::Element& element, std::unique_ptr<MediaPlayer> player);
        // For an audio or video element: its link for the mixer (made on first use); else null.
        static core::RCPtr<AudioSourceLink> AudioSourceLinkFor(dom::Element& element, AudioMixer* mixer);
        // The element's extension, or null.
        static MediaExtension* Of(dom::Element& element);
        // For an audio or video element: replaces the cues it shows (taken over; making the
        // extension when missing); for any other element the cues are dropped.
        static void SetRenderedCues(dom::Element& element, core::Array<ShowingCue> cues);

        std::unique_ptr<MediaPlayer> player;
        core::RCPtr<AudioSourceLink> audioSourceLink;
        // The cues the element shows now, as the text-track code last handed them over.
        core::Array<ShowingCue> renderedCues;
    };
}
