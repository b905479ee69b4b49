/*
 * Plays a media resource: it loads the resource whole or piece by piece, keeps the playing
 * position, and brings picture and sound to it. The owner calls Tick regularly; each call selects
 * the tracks, chooses between the audio output and the system clock, advances the position, picks
 * the video frame, feeds the mixer input and updates the ready state. Play, Seek and the like
 * mostly change flags and the anchor, the pair of time and position from which the system clock
 * counts, and the next Tick acts on them. Mixer state is read under the mixer's lock.
 * MediaExtension ties a player to its element and keeps what must outlast a change of player.
 */
#include "browser/media/MediaPlayer.h"

#include "browser/media/AudioPipeline.h"
#include "browser/media/VideoPipeline.h"

#include "core/Platform.h"
#include "vyr/ui/PictureConversion.h"
#include "vyr/video/VideoCompositor.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace browser::media
{
    namespace
    {
        constexpr double PlayerNanoseconds = 1000000000.0;
        constexpr double PlayerGapSeconds = 0.2;
        // The longest the position waits for the first frames: a decode stuck, or a frame taking
        // seconds, must not freeze playback for ever.
        constexpr double PlayerFirstFramesWaitSeconds = 1.0;
        // How far sound is decoded ahead of the position, and how little left asks for more: far
        // enough to ride out a slow decode; for an output that runs ahead, a little only, so that
        // the sound keeps near the picture.
        constexpr double PlayerSoundAheadSeconds = 2.0;
        // The distance between this mark and the target above makes decoding run in batches: at
        // position 10 s, a queue ending at 11.4 s starts a decode up to 12 s, while one ending at
        // 11.6 s is left alone.
        constexpr double PlayerSoundRefillSeconds = 1.5;
        constexpr double PlayerSoundAheadOfFastOutputSeconds = 0.5;
        constexpr double PlayerSoundRefillForFastOutputSeconds = 0.25;

        // Seconds must be finite: llround gives no meaningful result for infinity or NaN, so
        // callers test a duration before passing it.
        int64_t PlayerSecondsToNanoseconds(double seconds) noexcept
        {
            return static_cast<int64_t>(std::llround(seconds * PlayerNanoseconds));
        }

        double PlayerTicksToSeconds(uint64_t ticks) noexcept
        {
            return static_cast<double>(ticks) / static_cast<double>(core::Clock::Frequency);
        }

        // Reads exactly four bytes, which need not end in a zero.
        bool PlayerIsBoxType(const uint8_t* type) noexcept
        {
            static const char* const types[] = {"ftyp", "styp", "moov", "mdat", "free", "skip", "wide", "pnot", "sidx", "uuid"};
            for (const char* t : types)
                if (std::memcmp(type, t, 4) == 0)
                    return true;
            return false;
        }

        // The range containing p, else one starting at most 0.2 s after it; null when neither.
        const TimeRanges::Range* PlayerRangeAround(const TimeRanges& ranges, double p) noexcept
        {
            // Ends are exclusive and a containing range goes before a near one. With ranges 0 to 5
            // and 5.1 to 9, a position of 5 is in neither but gets the second, so small gaps do
            // not stall playback. The pointer leads into ranges and lasts no longer than it.
            for (uint64_t i = 0; i < ranges.Count(); ++i)
                if (ranges[i].start <= p && p < ranges[i].end)
                    return &ranges[i];
            for (uint64_t i = 0; i < ranges.Count(); ++i)
                if (ranges[i].start > p && ranges[i].start - p <= PlayerGapSeconds)
                    return &ranges[i];
            return nullptr;
        }
    }

    // Both arguments may be null. Without a scheduler no video is decoded and sound is decoded
    // within Tick; without a mixer there is no sound.
    MediaPlayer::MediaPlayer(core::AsyncScheduler* decodingScheduler, AudioMixer* pageMixer)
        : scheduler(decodingScheduler), mixer(pageMixer), frame(core::MakeRCPtr<VideoFrame>())
    {
    }

    // The pipelines go first, because they work on tracks that belong to the resource, which the
    // last Release may destroy. An input exists only if the mixer made it, so mixer is not null in
    // that branch.
    MediaPlayer::~MediaPlayer()
    {
        videoPipeline.reset();
        audioPipeline.reset();
        if (input != nullptr)
            mixer->DeleteInput(input);
        input = nullptr;
        if (resource != nullptr)
            resource->Release();
    }

    void MediaPlayer::ResetInput()
    {
        if (input != nullptr)
            input->Reset();
    }

    // Must follow every change to one of the flags read here, or the mixer goes on playing, or
    // stays silent, by the old state. It takes the mixer's lock, so it is called outside blocks
    // that hold it. Sound plays at normal speed only.
    void MediaPlayer::UpdateAudioActive()
    {
        if (input == nullptr)
            return;
        core::SRWLockGuard guard(mixer->lock);
        input->active =
            !paused && !seeking && !stalled && !ended && !awaitingFrames && !decodeError && playbackRate == 1.0;
    }

    // Keeps the first failure's words and ignores later ones. While the error is set, Tick returns
    // without doing anything.
    void MediaPlayer::FailDecode(const core::String& words)
    {
        if (decodeError)
            return;
        decodeErrorWords = words;
        decodeError = true;
        UpdateAudioActive();
    }

    // Tells the two containers apart by the EBML signature in the first four bytes, or by a known
    // box type in bytes 4 to 7. So Matroska needs four bytes and MP4 eight. The value of mp4
    // counts only when the result is true.
    bool SniffMediaContainer(const uint8_t* bytes, uint64_t length, bool& mp4) noexcept
    {
        if (length >= 4 && bytes[0] == 0x1A && bytes[1] == 0x45 && bytes[2] == 0xDF && bytes[3] == 0xA3)
        {
            mp4 = false;
            return true;
        }
        mp4 = true;
        return length >= 8 && PlayerIsBoxType(bytes + 4);
    }

    namespace
    {
        // An open resource for a whole file, its one source buffer taking what the file holds; of
        // streamLength bytes, or of ~0 while its length is not known.
        MediaResource* OpenWholeFile(bool mp4, uint64_t streamLength)
        {
            // The reference made here passes to the caller, who must release it.
            MediaResource* made = new MediaResource();
            made->state = MediaResource::Open;
            made->wholeFile = true;
            SourceBufferState* state = made->AddSourceBuffer(mp4);
            // With no lower bound, frames with times before zero are not cut by the append window.
            state->appendWindowStart = -std::numeric_limits<double>::infinity();
            state->ignoreUnsupportedTracks = true;
            // A damaged download plays what can be read around its damage, as other players do.
            state->parser->ConcealDamage(streamLength);
            return made;
        }

        // A duration the data has passed is the data's.
        void StretchDuration(MediaResource& made)
        {
            // NaN stands for an unknown duration and compares false with everything, hence its own
            // test.
            const double highest = made.sourceBuffers[0]->HighestEndTime();
            if (std::isnan(made.duration) || highest > made.duration)
                made.duration = highest;
        }

        // Drops the tracks that cannot play; false when nothing is left.
        bool KeepPlayableTracks(SourceBufferState& state)
        {
            // An audio track whose frames its decoder refuses (its header claims what they do not
            // hold) is dropped, and a file of nothing else fails to load.
            for (uint64_t i = state.trackBuffers.Count(); i-- > 0;)
            {
                // A pipeline is built without a scheduler just to see whether the decoder accepts
                // the track. Going backwards keeps the remaining indexes valid as entries are
                // removed. A track without frames is passed over here, as there is nothing to try.
                MediaTrack* track = state.trackBuffers[i].track.get();
                if (track->info.kind == 1 && !track->frames.IsEmpty() && !AudioPipeline(track, nullptr).ready)
                    state.trackBuffers.RemoveAt(i);
            }
            if (state.trackBuffers.IsEmpty())
                return false;
            // Tracks without frames are dropped only when another track has some; a file with no
            // frames at all keeps its tracks.
            bool anyFrames = false;
            for (const SourceBufferState::TrackBuffer& buffer : state.trackBuffers)
                anyFrames = anyFrames || !buffer.track->frames.IsEmpty();
            if (anyFrames)
                for (uint64_t i = state.trackBuffers.Count(); i-- > 0;)
                    if (state.trackBuffers[i].track->frames.IsEmpty())
                        state.trackBuffers.RemoveAt(i);
            return true;
        }

        // Ends a whole file's resource once its data is all in: its tracks that cannot play go
        // (unless a player already plays them), and the duration becomes the data's end when it
        // was unknown or shorter. False when nothing playable is left.
        bool EndWholeFile(MediaResource& made, bool keepTracks)
        {
            SourceBufferState* state = made.sourceBuffers[0].get();
            StretchDuration(made);
            // The parser is told of the end before the tracks are judged, so that frames it gives
            // out at this point count.
            state->parser->EndOfData(state);
            if (!keepTracks && !KeepPlayableTracks(*state))
                return false;
            made.state = MediaResource::Ended;
            const double end = made.HighestEndTime();
            // The negated comparison is also true for a NaN duration, so unknown, too short and
            // infinite durations all become the data's end.
            if (!(made.duration >= end) || std::isinf(made.duration))
                made.duration = end;
            return true;
        }

        // Every track of the file's tracks holds the frames a player's set-up reads (an audio
        // decoder reads the first two).
        constexpr uint64_t FramesToShow = 2;
    }

    // Gives a resource whose reference the caller must release, or null when the bytes cannot be
    // read or hold nothing playable.
    MediaResource* LoadWholeFile(const uint8_t* bytes, uint64_t length, bool mp4)
    {
        MediaResource* made = OpenWholeFile(mp4, length);
        SourceBufferState* state = made->sourceBuffers[0].get();
        if (!state->AppendBytes(bytes, length) || state->appendError || !EndWholeFile(*made, false))
        {
            made->Release();
            return nullptr;
        }
        return made;
    }

    // Loads a file that is in memory as a whole. If loading fails, the resource attached before
    // stays, but a fetch in progress is given up in either case.
    bool MediaPlayer::LoadResource(const uint8_t* bytes, uint64_t length)
    {
        fetched.reset();
        bool mp4;
        if (!SniffMediaContainer(bytes, length, mp4))
            return false;
        MediaResource* made = LoadWholeFile(bytes, length, mp4);
        if (made == nullptr)
            return false;
        AttachResource(made);
        // The player took a reference of its own in AttachResource, so the one from loading is
        // given back.
        made->Release();
        // Starts false for a resource without source buffers, which the loop alone would report as
        // complete.
        bool complete = !resource->sourceBuffers.IsEmpty();
        for (const std::unique_ptr<SourceBufferState>& buffer : resource->sourceBuffers)
            complete = complete && buffer->firstInitSegmentReceived;
        return complete;
    }

    struct MediaPlayer::FetchedState
    {
        // Gives back only this record's reference; once the file is shown the player holds
        // another, so the resource outlives the fetch.
        ~FetchedState()
        {
            if (made != nullptr)
                made->Release();
        }

        // The first bytes, until they are enough to tell the container.
        core::Array<uint8_t> head;
        // Null until the container is known; the reference is this record's.
        MediaResource* made = nullptr;
        // Counts the bytes taken in, which at the end of the fetch is the stream length given to
        // the parser.
        uint64_t received = 0;
        bool shown = false;
        // The data failed after the file was shown: nothing more is appended.
        bool cut = false;
    };

    // First call of a piecewise load: AppendFetchedPiece follows for each piece, then
    // EndFetchedFile. The current resource is detached at once.
    void MediaPlayer::BeginFetchedFile()
    {
        AttachResource(nullptr);
        fetched = std::make_unique<FetchedState>();
    }

    // Attaches the resource to the player when there is enough to start with. True also covers
    // "not yet"; false means that nothing in the file can be played. With whole set the checks are
    // skipped, as EndWholeFile has made them.
    bool MediaPlayer::ShowFetchedFile(bool whole)
    {
        SourceBufferState& state = *fetched->made->sourceBuffers[0];
        if (!whole)
        {
            if (!state.firstInitSegmentReceived)
                return true;
            // One track with fewer than two frames holds the file back, even if the others have
            // many. If that track never fills, the file is shown at the end of the fetch.
            for (const SourceBufferState::TrackBuffer& buffer : state.trackBuffers)
                if (buffer.track->frames.Count() < FramesToShow)
                    return true;
            if (!KeepPlayableTracks(state))
                return false;
        }
        fetched->shown = true;
        AttachResource(fetched->made);
        return true;
    }

    // Refused means that the file cannot be played, Ended that it was already shown and stops at
    // what could be read, and Loading that more may come.
    MediaPlayer::FetchedFile MediaPlayer::AppendFetchedPiece(const uint8_t* bytes, uint64_t length)
    {
        if (!fetched)
            return FetchedFile::Refused;
        if (fetched->cut)
            return FetchedFile::Ended;
        fetched->received += length;
        const uint8_t* data = bytes;
        uint64_t size = length;
        if (fetched->made == nullptr)
        {
            // The container is told by its first eight bytes.
            constexpr uint64_t sniffed = 8;
            fetched->head.InsertRange(fetched->head.end(), bytes, bytes + length);
            // Short pieces collect until the container can be told: of two pieces of five bytes
            // the first only waits, and the second leads to all ten being appended.
            if (fetched->head.Count() < sniffed)
                return FetchedFile::Loading;
            bool mp4;
            if (!SniffMediaContainer(fetched->head.Data(), fetched->head.Count(), mp4))
                return FetchedFile::Refused;
            // The length is known only at the end: till then an element may run as far as it says.
            fetched->made = OpenWholeFile(mp4, ~uint64_t(0));
            data = fetched->head.Data();
            size = fetched->head.Count();
        }
        SourceBufferState& state = *fetched->made->sourceBuffers[0];
        const bool appended = state.AppendBytes(data, size) && !state.appendError;
        // Freed only now, since data may point into it during the append.
        fetched->head = core::Array<uint8_t>();
        if (!appended)
        {
            if (!fetched->shown)
                return FetchedFile::Refused;
            // Shown, the file ends at what could be read.
            fetched->cut = true;
            // The tracks are kept even if unplayable, because the player's pipelines already work
            // on them.
            EndWholeFile(*fetched->made, true);
            return FetchedFile::Ended;
        }
        // Lets the duration grow with the data when the header gave none or one that is too short.
        StretchDuration(*fetched->made);
        if (!fetched->shown && !ShowFetchedFile(false))
            return FetchedFile::Refused;
        return FetchedFile::Loading;
    }

    // Ends the load and tells whether the player has something to play. Without a fetch in
    // progress the answer is whether a resource is attached.
    bool MediaPlayer::EndFetchedFile()
    {
        if (!fetched)
            return resource != nullptr;
        if (fetched->made == nullptr)
        {
            // Fewer than eight bytes: what they are is told from what there is.
            bool mp4;
            if (!SniffMediaContainer(fetched->head.Data(), fetched->head.Count(), mp4))
            {
                fetched.reset();
                return false;
            }
            fetched->made = OpenWholeFile(mp4, ~uint64_t(0));
            SourceBufferState& state = *fetched->made->sourceBuffers[0];
            if (!state.AppendBytes(fetched->head.Data(), fetched->head.Count()) || state.appendError)
            {
                fetched.reset();
                return false;
            }
        }
        bool playable = true;
        // A file that was cut has been through EndWholeFile already and must not be ended twice.
        if (!fetched->cut)
        {
            // Damage the stream ends inside is searched past now that its end is known.
            fetched->made->sourceBuffers[0]->parser->ConcealDamage(fetched->received);
            // Tracks are dropped only if the file was never shown; after that the player may be
            // using them.
            playable = EndWholeFile(*fetched->made, fetched->shown);
        }
        if (playable && !fetched->shown)
            playable = ShowFetchedFile(true);
        fetched.reset();
        return playable && resource != nullptr;
    }

    // Replaces the resource and starts from position 0; null only detaches. Pause state, volume
    // and rate stay as they are. The next Tick selects tracks and builds pipelines.
    void MediaPlayer::AttachResource(MediaResource* next)
    {
        videoPipeline.reset();
        audioPipeline.reset();
        videoTrack = nullptr;
        audioTrack = nullptr;
        ResetInput();
        // The new reference is taken before the old one is given up, so attaching the current
        // resource again does not destroy it.
        if (next != nullptr)
            next->AddRef();
        if (resource != nullptr)
            resource->Release();
        resource = next;
        audioClock = false;
        position = 0;
        seeking = ended = stalled = false;
        resetAnchor = true;
        hasFrame = false;
        frameSequence = 0;
        readyState = HaveNothing;
        UpdateAudioActive();
    }

    // Needs an input and the mixer's lock held by the caller. Takes the output latency off the
    // mixed position but does not go before the start of the queued sound. With 5 s mixed and 4800
    // samples of latency at 48000, the result is 4.9 s, or 4.95 s if the queue starts there. With
    // an empty queue it is the mixed position itself.
    int64_t MediaPlayer::HeardPositionLocked() const
    {
        int64_t first = input->queue.IsEmpty() ? input->playedPosition : input->queue[0].timestamp;
        const int64_t latency = static_cast<int64_t>(static_cast<double>(mixer->outputLatency) / mixer->rate *
                                                     PlayerNanoseconds);
        const int64_t heard = input->playedPosition - latency;
        return first > heard ? first : heard;
    }

    // Sound has gone on since the last Tick, so the position first catches up with what was heard.
    // Otherwise the pause would show a slightly earlier time. This is done only while the sound is
    // the clock.
    void MediaPlayer::Pause()
    {
        if (!paused && !seeking && audioClock && !outputRunsAhead && input != nullptr)
        {
            core::SRWLockGuard guard(mixer->lock);
            if (input->played)
            {
                int64_t heard = HeardPositionLocked();
                if (resource != nullptr && std::isfinite(resource->duration))
                {
                    const int64_t duration = PlayerSecondsToNanoseconds(resource->duration);
                    // Sound may run a little past the stated duration, but the position must not.
                    if (heard > duration)
                        heard = duration;
                }
                // The position only moves forward here.
                if (heard > position)
                    position = heard;
            }
        }
        paused = true;
        UpdateAudioActive();
    }

    // The anchor is renewed at the next Tick; with the old one the time spent paused would be
    // added to the position.
    void MediaPlayer::Play()
    {
        if (paused)
        {
            paused = false;
            resetAnchor = true;
        }
        UpdateAudioActive();
    }

    // Negative rates and NaN become 0, which holds the position. A new anchor makes the rate count
    // from now on: anchored at 10 s four seconds ago, a change from 1 to 2 would otherwise jump
    // from 14 s to 18 s.
    void MediaPlayer::SetPlaybackRate(double rate)
    {
        rate = rate > 0 ? rate : 0;
        if (rate != playbackRate)
        {
            playbackRate = rate;
            resetAnchor = true;
            UpdateAudioActive();
        }
    }

    // The values are kept even without an input, and SelectTracks applies them to the one it makes
    // later.
    void MediaPlayer::SetVolume(double newVolume, bool newMuted)
    {
        volume = newVolume;
        muted = newMuted;
        if (input != nullptr)
            input->SetVolume(muted ? 0.0f : static_cast<float>(volume));
    }

    // Moves the position at once, but seeking stays set until a Tick finds data and the right
    // picture there. A target past a finite duration becomes the duration, a negative one zero.
    void MediaPlayer::Seek(double target)
    {
        if (resource != nullptr && std::isfinite(resource->duration) && target > resource->duration)
            target = resource->duration;
        const int64_t at = PlayerSecondsToNanoseconds(target);
        position = at > 0 ? at : 0;
        seeking = true;
        // Sound that had run out at the old position may exist at the new one, so it is asked for
        // again.
        ended = stalled = audioExhausted = false;
        resetAnchor = true;
        ResetInput();
        if (audioPipeline)
            audioPipeline->Seek(position);
        if (videoPipeline)
        {
            // Renewing the wait gives the frames at the new position their full time to decode.
            videoPipeline->Seek(position);
            awaitingFrames = true;
            framesWaitStarted = false;
        }
        UpdateAudioActive();
    }

    TimeRanges MediaPlayer::Buffered()
    {
        return resource != nullptr ? resource->Buffered() : TimeRanges();
    }

    // The size of the picture on show goes before the one the track's header states, which serves
    // until the first picture is up.
    vyr::video::VideoFrameSize MediaPlayer::VideoSize() const
    {
        if (hasFrame)
            return {frame->image.Width(), frame->image.Height()};
        if (videoTrack != nullptr)
            return {videoTrack->info.width, videoTrack->info.height};
        return {};
    }

    // Converts to RGBA only when asked, and once for each picked frame, so pictures that nobody
    // looks at cost no conversion.
    const vyr::graphics::Image* MediaPlayer::CurrentFrameImage()
    {
        if (!hasFrame)
            return nullptr;
        if (!frame->converted)
        {
            vyr::g2d::VideoFrameRef reference;
            reference.picture = frame->picture;
            // Four values are packed into colour, lowest byte first: 0x03020109 gives matrix 9,
            // fullRange 1, horizontalSiting 2 and verticalSiting 3.
            reference.matrix = uint8_t(frame->colour);
            reference.fullRange = uint8_t(frame->colour >> 8);
            reference.horizontalSiting = uint8_t(frame->colour >> 16);
            reference.verticalSiting = uint8_t(frame->colour >> 24);
            vyr::graphics::ConvertPictureToRGBA(reference, frame->image.Pixels(), frame->image.Pitch());
            frame->converted = true;
        }
        return &frame->image;
    }

    void MediaPlayer::LinkAudioSource(AudioSourceLink* link)
    {
        // A link belonging to another mixer counts as no link, since this player's input lives in
        // its own mixer.
        AudioSourceLink* kept = link != nullptr && link->mixer == mixer.Get() ? link : nullptr;
        if (kept == audioSourceLink.Get())
            return;
        // Kept even without an input, so that SelectTracks can link the one it creates.
        audioSourceLink = core::RCPtr<AudioSourceLink>(kept);
        if (input != nullptr)
            mixer->LinkInput(input, kept);
    }

    // Runs at each Tick, because the resource's choice of tracks can change. A pipeline is rebuilt
    // only when its track differs from the one in use, and starts from the current position.
    void MediaPlayer::SelectTracks()
    {
        MediaTrack* wantedVideo = resource->VideoTrack();
        MediaTrack* wantedAudio = resource->AudioTrack();
        if (wantedVideo != videoTrack)
        {
            // The old pipeline is gone before the track pointer changes. Resetting the sequence
            // keeps the new track's first frame from being taken for the one already shown.
            videoPipeline.reset();
            frameSequence = 0;
            videoTrack = wantedVideo;
            if (videoTrack != nullptr && scheduler != nullptr)
            {
                videoPipeline = std::make_unique<VideoPipeline>(videoTrack, scheduler);
                videoPipeline->Seek(position);
                awaitingFrames = true;
                framesWaitStarted = false;
                UpdateAudioActive();
            }
        }
        if (wantedAudio != audioTrack)
        {
            audioPipeline.reset();
            audioTrack = wantedAudio;
            // With the clock flag cleared, Tick sees the usable output as a change and seeks the
            // new pipeline to the position.
            audioClock = false;
            audioExhausted = false;
            if (audioTrack != nullptr && mixer)
            {
                audioPipeline = std::make_unique<AudioPipeline>(audioTrack, scheduler);
                // A pipeline that is not ready is dropped and the track stays silent; only a
                // refusal by the decoder counts as a playback error.
                if (!audioPipeline->ready)
                {
                    if (audioPipeline->refused)
                        FailDecode(audioPipeline->refusal);
                    audioPipeline.reset();
                }
            }
            // One input serves the player for its lifetime. It is made when a working audio
            // pipeline first exists, and is emptied below when the track changes.
            if (audioPipeline && input == nullptr)
            {
                input = mixer->AddInput();
                input->SetVolume(muted ? 0.0f : static_cast<float>(volume));
                if (audioSourceLink)
                    mixer->LinkInput(input, audioSourceLink.Get());
            }
            ResetInput();
            UpdateAudioActive();
        }
        // A new generation means that the track has changed, so sound that had run out may go on.
        if (audioTrack != nullptr && audioTrack->generation != audioTrackGeneration)
        {
            audioTrackGeneration = audioTrack->generation;
            audioExhausted = false;
        }
    }

    // The end is the earlier of duration and buffered data, or the data alone while the duration
    // is unknown or infinite. It is written whatever the result, which is true only once the
    // stream has ended and the position is there.
    bool MediaPlayer::AtEnd(double& end)
    {
        double duration = resource->duration;
        const double highest = resource->HighestEndTime();
        if (std::isnan(duration) || std::isinf(duration))
            duration = highest;
        end = duration < highest ? duration : highest;
        return resource->state == MediaResource::Ended && position >= PlayerSecondsToNanoseconds(end);
    }

    // One step of playback at time now, in clock ticks that must not go backwards. The order
    // matters: tracks and clock are settled before the position moves, and the position before
    // picture and sound are fetched for it.
    void MediaPlayer::Tick(uint64_t now)
    {
        if (resource == nullptr || decodeError)
            return;
        SelectTracks();
        // Selecting tracks may itself have met a decoder's refusal.
        if (decodeError)
            return;

        // The sound can be the clock only at normal speed and while something takes it from the
        // mixer. With a linked source that is the link, otherwise the mixer's own output.
        bool usable = audioPipeline && input != nullptr && playbackRate == 1.0;
        bool ahead = false;
        if (usable)
        {
            core::SRWLockGuard guard(mixer->lock);
            if (audioSourceLink)
                usable = mixer->PullsLinkLocked(*audioSourceLink, now);
            else
                usable = mixer->IsRunningLocked(now);
            ahead = usable && mixer->RunsAheadLocked();
        }
        // Either way the queued sound no longer fits the position. It is emptied, and when sound
        // takes over as the clock, decoding restarts at the position. The pipeline may be null
        // when the clock is given up.
        if (usable != audioClock)
        {
            audioClock = usable;
            audioExhausted = false;
            ResetInput();
            if (audioClock)
                audioPipeline->Seek(position);
        }
        // An output that takes samples faster than they play (no device, a null device) would run
        // the position ahead with it: the position then follows the system clock, and the sound
        // goes on being fed at the position. Back at pace, the sound restarts at the position.
        if (ahead != outputRunsAhead)
        {
            outputRunsAhead = ahead;
            if (audioClock && !outputRunsAhead)
            {
                audioExhausted = false;
                ResetInput();
                audioPipeline->Seek(position);
            }
        }

        if (haveLastTick)
        {
            // The cap keeps one long pause between ticks from giving the picture choice a huge
            // look-ahead.
            const double step = PlayerTicksToSeconds(now - lastTickTime);
            lastStep = step < 1.0 ? step : 1.0;
        }
        haveLastTick = true;
        lastTickTime = now;
        // Done after the clock changes and before the position moves, so that time counts from
        // this Tick.
        if (resetAnchor)
        {
            anchorTime = now;
            anchorPosition = position;
            resetAnchor = false;
        }

        const TimeRanges ranges = resource->Buffered();
        double end = 0;
        const bool atEnd = AtEnd(end);
        const bool streamEnded = resource->state == MediaResource::Ended;
        // Once a whole file is in, nothing more can arrive: the position runs on through what
        // damage or a track ending early left unbuffered, rather than waiting for ever (a media
        // source's script may still append after its end of stream).
        const bool nothingToCome = streamEnded && resource->wholeFile;

        if (!seeking)
        {
            if (!paused && !ended)
            {
                const double p = static_cast<double>(position) / PlayerNanoseconds;
                const TimeRanges::Range* range = PlayerRangeAround(ranges, p);
                // Missing data stalls playback only while more may still come; at the end there is
                // nothing to wait for.
                const bool nowStalled = range == nullptr && !atEnd && !nothingToCome;
                if (nowStalled != stalled)
                {
                    stalled = nowStalled;
                    UpdateAudioActive();
                }
                if (!stalled)
                {
                    // Until the first frames are decoded the position holds, as it does for sound
                    // not yet heard, and the sound waits with it: started with only the first
                    // picture up, the clock ran past the frames decoding behind it (a 1080p AV1
                    // key frame and the next five took 180 ms on two cores, the second frame due
                    // after 33) and dropped them. It holds while the window's decodes run (and,
                    // before the first picture, until the pick puts it up), failed ones being
                    // over, and for a second at most.
                    bool framesHold = false;
                    if (awaitingFrames && videoPipeline && videoPipeline->DecodesPending(!hasFrame))
                    {
                        if (!framesWaitStarted)
                        {
                            framesWaitStarted = true;
                            framesWaitStart = now;
                        }
                        framesHold = PlayerTicksToSeconds(now - framesWaitStart) < PlayerFirstFramesWaitSeconds;
                        if (!framesHold)
                        {
                            // The wait is over for good, until a seek or a new track starts
                            // another, so sound is let go too.
                            awaitingFrames = false;
                            UpdateAudioActive();
                        }
                    }
                    bool useSystemClock = true;
                    if (audioClock && !outputRunsAhead)
                    {
                        core::SRWLockGuard guard(mixer->lock);
                        const bool audioLeft = !input->queue.IsEmpty();
                        // Once all sound is decoded and the queue has run dry, the system clock
                        // takes over, so a picture track longer than the sound plays on.
                        if (!(audioExhausted && !audioLeft))
                        {
                            if (!input->played)
                            {
                                // Sound is on its way but not heard yet: the position holds, so
                                // the picture does not start ahead of it. With neither a queue nor
                                // a decode running there is nothing to wait for.
                                if (audioLeft || !audioPipeline->task.IsNull())
                                {
                                    anchorTime = now;
                                    anchorPosition = position;
                                    useSystemClock = false;
                                }
                            }
                            else
                            {
                                const int64_t heard = HeardPositionLocked();
                                if (heard > position)
                                    position = heard;
                                // Renewed at each Tick, so that a later switch to the system clock
                                // goes on from here without a jump.
                                anchorTime = now;
                                anchorPosition = position;
                                useSystemClock = false;
                            }
                        }
                    }
                    // Needed only when the sound has not already settled the position.
                    if (framesHold && useSystemClock)
                    {
                        anchorTime = now;
                        anchorPosition = position;
                        useSystemClock = false;
                    }
                    // Counted from the anchor rather than from the last Tick, so rounding does not
                    // add up. From 10 s, half a second later at rate 2, this gives 11 s.
                    if (useSystemClock)
                        position = anchorPosition + static_cast<int64_t>(PlayerTicksToSeconds(now - anchorTime) *
                                                                         playbackRate * PlayerNanoseconds);
                }
                else
                {
                    // The anchor moves along during a stall, so the time spent waiting is not made
                    // up afterwards.
                    anchorTime = now;
                    anchorPosition = position;
                }
                // The clock may have run past the buffered data since the last Tick, so the
                // position goes back to the range's end and waits there. After the end of the
                // stream this applies only before a gap, and not in a whole file, which plays
                // through its gaps.
                if (range != nullptr && position > PlayerSecondsToNanoseconds(range->end) &&
                    (!streamEnded || (range->end < end && !nothingToCome)))
                {
                    position = PlayerSecondsToNanoseconds(range->end);
                    anchorTime = now;
                    anchorPosition = position;
                }
                if (streamEnded && position >= PlayerSecondsToNanoseconds(end))
                {
                    // Playback stops when the data does, but the final position is the duration if
                    // that is later: data to 9.8 s in a file of 10 s ends at 10 s.
                    const double duration = resource->duration;
                    position = std::isfinite(duration) && duration > end ? PlayerSecondsToNanoseconds(duration)
                                                                          : PlayerSecondsToNanoseconds(end);
                    ended = true;
                    UpdateAudioActive();
                }
            }
            if (videoPipeline)
            {
                // Picked even while paused, so a picture that finishes decoding then is still
                // shown. The pipeline hears of the passed position only after the pick.
                PickVideoFrame(position);
                videoPipeline->Passed(position);
            }
            // The pick has asked for the window; with nothing of it pending the first frames are in.
            if (awaitingFrames && !(videoPipeline && videoPipeline->DecodesPending(false)))
            {
                awaitingFrames = false;
                UpdateAudioActive();
            }
            if (!ended)
                FeedAudio(position);
        }
        else
        {
            // While seeking the position stands still and only picture and sound are fetched. The
            // seek ends when the position is buffered, or at the end, and the exact picture is up;
            // without video the data alone decides.
            const bool exact = videoPipeline ? PickVideoFrame(position) : true;
            FeedAudio(position);
            const double p = static_cast<double>(position) / PlayerNanoseconds;
            if ((PlayerRangeAround(ranges, p) != nullptr || AtEnd(end) || nothingToCome) && exact)
            {
                // The clock starts now, with the seek's picture up: anchoring at the next tick
                // would hold the position for a frame and end every play that much late.
                seeking = false;
                anchorTime = now;
                anchorPosition = position;
                UpdateAudioActive();
            }
        }
        // Tested after both branches, since the picks above are what drive the video decoder.
        if (videoPipeline && videoPipeline->refused)
            FailDecode(videoPipeline->refusal);
        UpdateReadyState();
    }

    // Asks the pipeline for the frame at this time and puts it up if it is new. The result tells
    // whether it is the exact frame, which is what ends a seek. It needs a video pipeline.
    bool MediaPlayer::PickVideoFrame(int64_t at)
    {
        int64_t time = at;
        // Beyond the last frame's end that frame is asked for, so the last picture stays up while
        // longer sound plays on.
        if (!videoTrack->frames.IsEmpty() && videoTrack->HighestEnd() <= at)
            time = videoTrack->HighestTimestamp();
        // About one Tick's worth of playing time: a step of 1/60 s at rate 2 looks 33 ms ahead.
        // Paused or seeking, the position does not move and nothing is added.
        const int64_t lookAhead =
            !paused && !seeking ? static_cast<int64_t>(lastStep * playbackRate * PlayerNanoseconds) : 0;
        const bool wrapAround = loop && resource->state == MediaResource::Ended;
        VideoPipeline::FrameResult result = videoPipeline->FrameAt(time, time + lookAhead, wrapAround);
        // A frame that gives no picture is as exact as it gets: a seek onto it ends with the
        // picture before it up.
        const bool exact = (result.picture && !result.approximate) || result.refused;
        // The picture on show stays when there is no new one, when it would be the same one, and
        // during a seek when only a neighbouring frame is ready, so a seek does not flash a wrong
        // picture.
        if (!result.picture || (seeking && result.approximate) || (hasFrame && result.sequence == frameSequence))
            return exact;
        const vyr::video::DecodedPicture& picture = *result.picture;
        const unsigned width = static_cast<unsigned>(picture.width);
        const unsigned height = static_cast<unsigned>(picture.height);
        // The image is made anew only when the size changes; its pixels are filled later, by
        // CurrentFrameImage.
        if (frame->image.Width() != width || frame->image.Height() != height)
            frame->image = vyr::graphics::Image(vyr::graphics::PixelFormat::R8G8B8A8, width, height);
        frame->picture = result.picture;
        frame->colour = result.colour;
        ++frame->generation;
        frame->converted = false;
        hasFrame = true;
        frameTimestamp = result.timestamp;
        frameSequence = result.sequence;
        return exact;
    }

    // Keeps the queued sound some way ahead of the position. With a scheduler it collects a
    // finished decode and starts the next; without one it decodes here. It does nothing while
    // sound is not the clock, as the input is then not being consumed.
    void MediaPlayer::FeedAudio(int64_t at)
    {
        if (!audioClock)
            return;
        const int64_t refillBelow = PlayerSecondsToNanoseconds(
            outputRunsAhead ? PlayerSoundRefillForFastOutputSeconds : PlayerSoundRefillSeconds);
        const int64_t decodeTo =
            PlayerSecondsToNanoseconds(outputRunsAhead ? PlayerSoundAheadOfFastOutputSeconds : PlayerSoundAheadSeconds);
        if (scheduler != nullptr)
        {
            if (!audioPipeline->task.IsNull() && audioPipeline->task.IsFinished())
            {
                // Count() covers all channels, so 2048 samples in two channels are pushed as 1024
                // frames.
                if (audioPipeline->task.Result().HasValue())
                    for (const AudioPipeline::Decoded& block : *audioPipeline->task.Result())
                        input->Push(block.samples.Data(), block.samples.Count() / block.channels, block.channels,
                                    block.rate, block.timestamp, block.layout);
                // Cleared after the blocks have been pushed; an empty handle is what allows the
                // next decode to start.
                audioPipeline->task = core::detail::AsyncTaskHandle<core::Array<AudioPipeline::Decoded>>();
                if (audioPipeline->refused)
                {
                    FailDecode(audioPipeline->refusal);
                    return;
                }
            }
            // At most one decode runs at a time. When the pipeline finds nothing more to decode,
            // sound counts as exhausted until a seek, a clock change or a change of the track.
            if (!audioExhausted && audioPipeline->task.IsNull() && input->EndTime() < at + refillBelow &&
                !audioPipeline->DecodeAhead(at + decodeTo))
                audioExhausted = true;
            return;
        }
        // The limit bounds the work of one call when sound is decoded on the calling thread; the
        // next Tick goes on from there.
        for (int decoded = 0; decoded < 160 && !audioExhausted; ++decoded)
        {
            if (input->EndTime() >= at + decodeTo)
                break;
            // The next frame is found by time rather than by a kept index, which would point
            // elsewhere once frames are inserted or removed.
            const uint64_t next = audioPipeline->haveLast ? audioTrack->FrameAtOrAfter(audioPipeline->lastTimestamp + 1) : 0;
            if (!audioPipeline->ready || next >= audioTrack->frames.Count())
            {
                audioExhausted = true;
                break;
            }
            const CodedFrame& coded = audioTrack->frames[next];
            // Noted before decoding, so a frame that yields no samples is passed and not tried
            // again.
            audioPipeline->haveLast = true;
            audioPipeline->lastTimestamp = coded.pts;
            const AudioPipeline::Decoded block = audioPipeline->DecodeFrame(coded);
            if (audioPipeline->refused)
            {
                FailDecode(audioPipeline->refusal);
                return;
            }
            if (!block.samples.IsEmpty())
                input->Push(block.samples.Data(), block.samples.Count() / block.channels, block.channels, block.rate,
                            block.timestamp, block.layout);
        }
    }

    // Works out how far playback could go from the position. The tests run from the least data to
    // the most, and the first that applies settles the state.
    void MediaPlayer::UpdateReadyState()
    {
        bool initialised = !resource->sourceBuffers.IsEmpty();
        for (const std::unique_ptr<SourceBufferState>& buffer : resource->sourceBuffers)
            initialised = initialised && buffer->firstInitSegmentReceived;
        if (!initialised)
        {
            // Once metadata has been reached, a source buffer still without its own does not take
            // the state back to nothing.
            if (readyState != HaveNothing)
                readyState = HaveMetadata;
            return;
        }
        if (seeking)
        {
            readyState = HaveMetadata;
            return;
        }
        const double p = static_cast<double>(position) / PlayerNanoseconds;
        double end = 0;
        const bool atEnd = AtEnd(end);
        const TimeRanges ranges = resource->Buffered();
        const TimeRanges::Range* range = nullptr;
        // Unlike the stall test, the range's end is included: at 5 s a range from 0 to 5 still
        // counts and leaves 0 s ahead, which gives HaveCurrentData below.
        for (uint64_t i = 0; i < ranges.Count() && range == nullptr; ++i)
            if (ranges[i].start - PlayerGapSeconds <= p && p <= ranges[i].end)
                range = &ranges[i];
        // A whole file has all it will ever have: the position runs on through its gaps, and the
        // end of a range before one is no reason to wait.
        const bool allIn = resource->state == MediaResource::Ended && resource->wholeFile;
        if ((range == nullptr && !atEnd && !allIn) || (videoPipeline && !hasFrame))
        {
            readyState = HaveMetadata;
            return;
        }
        // The frames after the current one are still decoding: the position cannot advance yet.
        if (awaitingFrames)
        {
            readyState = HaveCurrentData;
            return;
        }
        const double ahead = range != nullptr ? range->end - p : 0;
        // When the range runs to the end of an ended stream, everything left is there, however
        // short it is.
        const bool reachesEnd = resource->state == MediaResource::Ended && range != nullptr && range->end >= end;
        // At 10 s, a range up to 10.05 s gives HaveCurrentData, up to 10.5 s HaveFutureData, and
        // from 13 s on HaveEnoughData.
        if (atEnd || reachesEnd || allIn || ahead >= 3.0)
            readyState = HaveEnoughData;
        else
            readyState = ahead >= 0.1 ? HaveFutureData : HaveCurrentData;
    }

    // The player goes before the extension's other members, whatever order they are declared in.
    MediaExtension::~MediaExtension()
    {
        player.reset();
    }

    // Null when the element has no extension or one of another type.
    MediaExtension* MediaExtension::Of(dom::Element& element)
    {
        return dynamic_cast<MediaExtension*>(element.extension.Get());
    }

    namespace
    {
        bool PlayerIsMediaElement(const dom::Element& element) noexcept
        {
            return element.IsHTML("video") || element.IsHTML("audio");
        }

        MediaExtension& PlayerEnsureExtension(dom::Element& element)
        {
            MediaExtension* extension = MediaExtension::Of(element);
            if (extension == nullptr)
            {
                element.extension = core::MakePtr<MediaExtension>();
                extension = MediaExtension::Of(element);
            }
            return *extension;
        }
    }

    // Replaces the element's player; null only removes it. On an element that is not audio or
    // video nothing is attached, and the player passed in is destroyed on return.
    void MediaExtension::AttachPlayer(dom::Element& element, std::unique_ptr<MediaPlayer> player)
    {
        if (!PlayerIsMediaElement(element))
            return;
        MediaExtension& extension = PlayerEnsureExtension(element);
        // The old player, with its mixer input and pipelines, is gone before the new one takes its
        // place.
        extension.player.reset();
        extension.player = std::move(player);
        // The link belongs to the element rather than to a player, so a new player is joined to
        // the one already made.
        if (extension.player && extension.audioSourceLink)
            extension.player->LinkAudioSource(extension.audioSourceLink.Get());
    }

    // Makes the link at the first call and returns the same one later, so the mixer given first
    // stays in force. A player already attached is joined at once; otherwise AttachPlayer does it.
    core::RCPtr<AudioSourceLink> MediaExtension::AudioSourceLinkFor(dom::Element& element, AudioMixer* mixer)
    {
        if (!PlayerIsMediaElement(element))
            return core::RCPtr<AudioSourceLink>();
        MediaExtension& extension = PlayerEnsureExtension(element);
        if (!extension.audioSourceLink)
        {
            extension.audioSourceLink = core::MakeRCPtr<AudioSourceLink>();
            extension.audioSourceLink->mixer = core::RCPtr<AudioMixer>(mixer);
            if (extension.player)
                extension.player->LinkAudioSource(extension.audioSourceLink.Get());
        }
        return extension.audioSourceLink;
    }

    void MediaExtension::SetRenderedCues(dom::Element& element, core::Array<ShowingCue> cues)
    {
        if (!PlayerIsMediaElement(element))
            return;
        PlayerEnsureExtension(element).renderedCues = static_cast<core::Array<ShowingCue>&&>(cues);
    }
}
