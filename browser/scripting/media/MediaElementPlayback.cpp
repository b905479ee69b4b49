// The playing half of audio and video elements: play() and pause() with their promises, seeking
// and the seekable ranges, the duration report, the ready-state events with autoplay, the end with
// looping, the volume, and the per-frame tick that drives the player.

#include "browser/scripting/media/MediaElementBindings.h"

#include "browser/Page.h"
#include "browser/dom/Element.h"
#include "browser/media/MediaPlayer.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/page/Sandboxing.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/media/TextTrackBindings.h"
#include "core/Platform.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace media_playback_impl
    {
        namespace
        {
            using Promises = core::Array<javascript::Value>;

            // Empties the pending list at the moment a task is queued, so a play() call made
            // before that task runs starts a new batch and is not settled with the old one.
            Promises TakePromises(Promises& pending)
            {
                Promises taken(static_cast<Promises&&>(pending));
                pending.Clear();
                return taken;
            }

            // A null name resolves every promise with a default value; otherwise each one gets its
            // own DOMException built from name and message. The cast below is unchecked, so the
            // array must hold promise cells only.
            void SettlePromises(javascript::Runtime* runtime, const Promises& promises, const char* name,
                                const char* message)
            {
                for (const javascript::Value& promise : promises)
                {
                    if (!promise.IsObject())
                        continue;
                    auto* object = static_cast<javascript::PromiseObject*>(promise.AsCell());
                    if (name == nullptr)
                        runtime->ResolvePromise(object, javascript::Value());
                    else
                        runtime->RejectPromise(object, NewDOMException(runtime, name, message));
                }
            }

            // NaN stands for an unknown duration, with no player or no resource. Callers test
            // std::isfinite, which rejects both NaN and the infinity of an unbounded stream.
            double ResourceDuration(const media::MediaPlayer* player) noexcept
            {
                return player != nullptr && player->resource != nullptr ? player->resource->duration : __builtin_nan("");
            }

            // The player counts in nanoseconds: 1500000000 becomes 1.5. There is no null check
            // here, so callers must have tested the player.
            double PositionSeconds(const media::MediaPlayer* player) noexcept
            {
                return static_cast<double>(player->position) / 1e9;
            }

            // Two NaNs count as the same duration.
            bool SameDuration(double a, double b) noexcept
            {
                // NaN never equals itself, so a plain comparison would make Tick() queue
                // durationchange on every call while the duration is unknown.
                return a == b || (std::isnan(a) && std::isnan(b));
            }
        }
    }

    using namespace media_playback_impl;

    // The promise is handed out first and settled later, by a queued task. With error code 4 it is
    // rejected at once and never joins the pending list, and playback state is left untouched.
    void MediaWrapper::Play(javascript::Value& out)
    {
        javascript::Runtime* runtime = engine->GetRuntime();
        const javascript::CellRef promise = runtime->NewPromise();
        out = javascript::Value::FromCell(promise.Get());
        if (errorCode == 4)
        {
            runtime->RejectPromise(promise.As<javascript::PromiseObject>(),
                                   NewDOMException(runtime, "NotSupportedError", "The element has no supported sources."));
            return;
        }
        // Must come before InternalPlay(), which may take the whole pending list immediately;
        // added later, this promise would miss its own batch.
        pendingPlayPromises.PushBack(out);
        InternalPlay();
    }

    // With readyState at 3 or more the pending promises are resolved through a task. Below that
    // they stay in the list until SetReadyState() reaches 3 or 4 and calls NotifyAboutPlaying().
    void MediaWrapper::InternalPlay()
    {
        if (networkState == 0)
            SelectResource();
        ResumeSuspendedFetch();
        media::MediaPlayer* player = Player();
        // Playing from the end restarts at 0. Seek() also lowers readyState to 1 if it was higher,
        // so the branch below then queues waiting, and playing follows once data is ready again.
        if (player != nullptr && player->ended)
        {
            Seek(0);
            player = Player();
        }
        if (paused)
        {
            paused = false;
            showPoster = false;
            QueueEvent("play");
            if (readyState <= 2)
                QueueEvent("waiting");
            else
                NotifyAboutPlaying();
        }
        else if (readyState >= 3)
        {
            Promises taken = TakePromises(pendingPlayPromises);
            if (!taken.IsEmpty())
            {
                javascript::Runtime* runtime = engine->GetRuntime();
                QueueMediaTask([runtime, taken = static_cast<Promises&&>(taken)]() {
                    SettlePromises(runtime, taken, nullptr, nullptr);
                });
            }
        }
        // An explicit start uses up the autoplay chance, so a later SetReadyState(4) will not
        // start the element again.
        autoplaying = false;
        if (player != nullptr)
            player->Play();
    }

    // The promises are taken now, but the event and their resolution happen in the task. If
    // generation has moved on by then, the playing event is dropped, yet the promises are still
    // resolved so that no caller waits forever.
    void MediaWrapper::NotifyAboutPlaying()
    {
        Promises taken = TakePromises(pendingPlayPromises);
        javascript::Value held = javascript::Value::FromCell(this);
        const uint32_t captured = generation;
        javascript::Runtime* runtime = engine->GetRuntime();
        QueueMediaTask([held, captured, runtime, taken = static_cast<Promises&&>(taken)]() {
            MediaWrapper* wrapper = MediaWrapper::FromValue(held);
            if (wrapper != nullptr && wrapper->generation == captured)
                wrapper->FireEvent("playing");
            SettlePromises(runtime, taken, nullptr, nullptr);
        });
    }

    // The paused flag changes at once, while timeupdate, pause and the promise rejections follow
    // in that order in a task. On an element that is already paused the only effect is to cancel
    // pending autoplay.
    void MediaWrapper::InternalPause()
    {
        autoplaying = false;
        if (paused)
            return;
        paused = true;
        Promises taken = TakePromises(pendingPlayPromises);
        javascript::Value held = javascript::Value::FromCell(this);
        const uint32_t captured = generation;
        javascript::Runtime* runtime = engine->GetRuntime();
        QueueMediaTask([held, captured, runtime, taken = static_cast<Promises&&>(taken)]() {
            MediaWrapper* wrapper = MediaWrapper::FromValue(held);
            if (wrapper != nullptr && wrapper->generation == captured)
            {
                wrapper->FireEvent("timeupdate");
                wrapper->FireEvent("pause");
            }
            SettlePromises(runtime, taken, "AbortError", "The play() request was interrupted by a call to pause().");
        });
        if (media::MediaPlayer* player = Player())
        {
            player->Pause();
            // Records the stopped position as the reported one, which Tick() compares against
            // before it queues another timeupdate.
            officialPosition = PositionSeconds(player);
        }
    }

    // Clamps the target to the duration, to zero and to the seekable ranges, then starts the
    // player's seek. It only begins the work: seeking stays true until Tick() sees that the player
    // has finished and queues seeked. Without a player or metadata the request is ignored.
    void MediaWrapper::Seek(double target)
    {
        media::MediaPlayer* player = Player();
        if (player == nullptr || readyState == 0)
            return;
        showPoster = false;
        const double end = ResourceDuration(player);
        if (std::isfinite(end) && target > end)
            target = end;
        double t = std::isnan(target) ? 0 : (target < 0 ? 0 : target);
        // The player keeps nanoseconds in 64 bits: a stream without a finite duration cannot take
        // a target past 2^62 ns.
        if (t > 4611686018.427387904)
            t = 4611686018.427387904;
        media::TimeRanges seekable;
        Seekable(seekable);
        // The test below treats ranges as half open, so the end of the last range is let through
        // here; otherwise seeking exactly to the end would take the search path.
        if (!seekable.IsEmpty() && t != seekable[seekable.Count() - 1].end)
        {
            bool inside = false;
            for (uint64_t i = 0; i < seekable.Count() && !inside; ++i)
                inside = seekable[i].start <= t && t < seekable[i].end;
            if (!inside)
            {
                // The nearest boundary, visited in order; a tie keeps the earlier candidate, and a
                // range holding t (ends included) leaves it alone.
                double best = seekable[0].start;
                bool keep = false;
                for (uint64_t i = 0; i < seekable.Count(); ++i)
                {
                    const media::TimeRanges::Range& range = seekable[i];
                    if (range.start <= t && t <= range.end)
                    {
                        keep = true;
                        break;
                    }
                    if (std::fabs(range.start - t) < std::fabs(best - t))
                        best = range.start;
                    if (std::fabs(range.end - t) < std::fabs(best - t))
                        best = range.end;
                }
                if (!keep)
                    t = best;
            }
        }
        seeking = true;
        // Rearms ReachEnd(), which otherwise ignores every call after the first arrival at the
        // end.
        endReached = false;
        player->Seek(t);
        QueueEvent("seeking");
        // Dropping to 1 lets Tick() raise the state again from the player, which queues canplay
        // anew after the seek; loadeddata is not repeated because of its own flag.
        if (readyState > 1)
            SetReadyState(1);
    }

    // A finite duration makes everything from 0 to the end seekable. Otherwise the live range is
    // used if there is one, and failing that, 0 up to the end of the last buffered range. The
    // result is empty before metadata.
    void MediaWrapper::Seekable(media::TimeRanges& out)
    {
        out = media::TimeRanges();
        if (readyState == 0)
            return;
        media::MediaPlayer* player = Player();
        const double end = ResourceDuration(player);
        if (std::isfinite(end))
        {
            out.Add(0, end);
            return;
        }
        if (player == nullptr)
            return;
        const media::TimeRanges buffered = player->Buffered();
        if (LiveSeekableRange(out, buffered))
            return;
        if (!buffered.IsEmpty())
            out.Add(0, buffered[buffered.Count() - 1].end);
    }

    void MediaWrapper::UpdateDuration()
    {
        media::MediaPlayer* player = Player();
        if (player == nullptr || readyState == 0)
            return;
        const double d = ResourceDuration(player);
        if (!SameDuration(d, duration))
        {
            duration = d;
            QueueEvent("durationchange");
        }
        // A duration that shrinks below the current position pulls playback back to the new end:
        // at 12 s with a new duration of 10, this seeks to 10.
        if (std::isfinite(d) && d < PositionSeconds(player))
            Seek(d);
    }

    // Queues the events for every threshold crossed, even when states are skipped. A paused video
    // going from 0 to 4 with no start position gets durationchange, resize, loadedmetadata,
    // loadeddata, canplay and canplaythrough, in that order.
    void MediaWrapper::SetReadyState(uint8_t state)
    {
        const uint8_t old = readyState;
        // Stored before anything else because Seek() below refuses to work while readyState is 0.
        readyState = state;
        media::MediaPlayer* player = Player();
        if (old == 0 && state != 0)
        {
            duration = ResourceDuration(player);
            QueueEvent("durationchange");
            if (IsVideo())
            {
                const vyr::video::VideoFrameSize size =
                    player != nullptr ? player->VideoSize() : vyr::video::VideoFrameSize();
                reportedVideoSize[0] = static_cast<int32_t>(size.width);
                reportedVideoSize[1] = static_cast<int32_t>(size.height);
                QueueEvent("resize");
            }
            QueueEvent("loadedmetadata");
            if (defaultPlaybackStartPosition > 0)
            {
                const double start = defaultPlaybackStartPosition;
                // Cleared before the seek so that the start position is applied once.
                defaultPlaybackStartPosition = 0;
                Seek(start);
            }
        }
        // The flag limits loadeddata to one firing, since each seek lowers the state to 1 and
        // climbs through 2 again.
        if (old <= 1 && state >= 2 && !loadedDataFired)
        {
            loadedDataFired = true;
            QueueEvent("loadeddata");
        }
        if (old < 3 && state == 3)
        {
            QueueEvent("canplay");
            if (!paused)
                NotifyAboutPlaying();
            return;
        }
        if (old >= 3 && state <= 2)
        {
            // Running out of data is announced only while playback was really under way: not when
            // paused, not at the end, and not before the first data arrived.
            if (!paused && !HasEnded() && loadedDataFired)
            {
                QueueEvent("timeupdate");
                QueueEvent("waiting");
            }
            return;
        }
        if (state == 4)
        {
            // A jump from 2 or less straight to 4 still owes canplay; coming from 3 it was already
            // queued.
            if (old <= 2)
            {
                QueueEvent("canplay");
                if (!paused)
                    NotifyAboutPlaying();
            }
            QueueEvent("canplaythrough");
            // Autoplay needs all four: still paused, not cancelled by an earlier play or pause,
            // the attribute present now, and permission from the page. It starts at state 4, not
            // at 3.
            if (paused && autoplaying && HasAttribute("autoplay") && MayAutoplay())
            {
                paused = false;
                autoplaying = false;
                showPoster = false;
                QueueEvent("play");
                NotifyAboutPlaying();
                if (media::MediaPlayer* current = Player())
                    current->Play();
            }
        }
    }

    bool MediaWrapper::MayAutoplay()
    {
        // A sandbox without allow-scripts forbids automatic features: nothing plays by itself.
        const ScriptWindow* window = FindWindow();
        return window != nullptr && window->page != nullptr && !window->page->IsSandboxed(SandboxAutomaticFeatures);
    }

    // A looping element never counts as ended, because the end only leads back to the start.
    bool MediaWrapper::HasEnded()
    {
        const media::MediaPlayer* player = Player();
        return player != nullptr && readyState != 0 && player->ended && !HasAttribute("loop");
    }

    // Tick() calls this on every frame while the player sits at its end; endReached makes the
    // first call the only one that acts. With loop set it seeks to 0 instead, without pausing or
    // queueing ended.
    void MediaWrapper::ReachEnd()
    {
        if (endReached)
            return;
        if (HasAttribute("loop"))
        {
            Seek(0);
            return;
        }
        media::MediaPlayer* player = Player();
        endReached = true;
        if (player != nullptr)
            officialPosition = PositionSeconds(player);
        const bool wasPlaying = !paused;
        paused = true;
        if (player != nullptr)
            player->Pause();
        Promises taken;
        // An element that was already paused gets timeupdate and ended but no pause event, and its
        // pending promises are left alone.
        if (wasPlaying)
            taken = TakePromises(pendingPlayPromises);
        javascript::Value held = javascript::Value::FromCell(this);
        const uint32_t captured = generation;
        javascript::Runtime* runtime = engine->GetRuntime();
        QueueMediaTask([held, captured, runtime, wasPlaying, taken = static_cast<Promises&&>(taken)]() {
            static const char* const reason = "The play() request was interrupted because the media ended.";
            MediaWrapper* wrapper = MediaWrapper::FromValue(held);
            // A changed generation suppresses the events, but the taken promises must still be
            // rejected, as nothing else holds them now.
            if (wrapper == nullptr || wrapper->generation != captured)
            {
                SettlePromises(runtime, taken, "AbortError", reason);
                return;
            }
            wrapper->FireEvent("timeupdate");
            if (wasPlaying)
            {
                wrapper->FireEvent("pause");
                SettlePromises(runtime, taken, "AbortError", reason);
            }
            wrapper->FireEvent("ended");
        });
    }

    // Compares the player's frame generation with the last one seen and stores it, so asking twice
    // about the same frame gives true, then false. Having no frame counts as -1 and is never
    // reported as a change.
    bool MediaWrapper::PublishedPicture(const media::MediaPlayer* player) noexcept
    {
        const int64_t current = player->hasFrame && player->frame ? player->frame->generation : -1;
        const bool changed = current != lastFrameGeneration && current >= 0;
        lastFrameGeneration = current;
        return changed;
    }

    bool MediaWrapper::TickTextTracks(bool normalPlayback)
    {
        TrackListObject* list = AsTrackList(textTracks);
        if (list == nullptr || list->tracks.IsEmpty())
            return false;
        const media::MediaPlayer* player = Player();
        const double position =
            player != nullptr && readyState != 0 ? PositionSeconds(player) : defaultPlaybackStartPosition;
        // Cue work is skipped while the poster shows, or when neither the track list nor the
        // position changed since the last run.
        if (showPoster || (!list->dirty && position == list->lastTime))
            return false;
        TimeMarchesOn(*engine, *list, normalPlayback);
        return UpdateCueRendering(*engine, *list);
    }

    void MediaWrapper::ApplyVolume()
    {
        if (media::MediaPlayer* player = Player())
            player->SetVolume(volume, muted);
    }

    // Advances the player, then brings the element's state and events into line with it. The
    // result is 0 for nothing new, 1 for a new picture, and 2 when cue rendering or the frame size
    // changed; 2 overrides 1.
    uint8_t MediaWrapper::Tick(int64_t now)
    {
        media::MediaPlayer* player = Player();
        if (player == nullptr || FindWindow() == nullptr)
            return 0;
        const double old = PositionSeconds(player);
        player->loop = HasAttribute("loop");
        player->Tick(static_cast<uint64_t>(now));
        uint8_t result = PublishedPicture(player) ? 1 : 0;
        double position = PositionSeconds(player);
        // Only forward movement counts as played, so a jump back adds no range.
        if (!paused && position > old)
            played.Add(old, position);
        if (player->ended && !seeking && !endReached && HasAttribute("loop"))
        {
            ReachEnd();
            // After the loop's seek the player is ticked again with the same time, so a picture
            // from the start can already be reported in this frame.
            player->Tick(static_cast<uint64_t>(now));
            if (PublishedPicture(player))
                result = 1;
            position = PositionSeconds(player);
        }
        bool seekCompleted = false;
        // The player has finished the seek that Seek() started. These events are queued before
        // SetReadyState() below, so seeked precedes any new canplay, and the timeupdate interval
        // restarts from now.
        if (seeking && !player->seeking)
        {
            seeking = false;
            seekCompleted = true;
            lastTimeupdate = now;
            officialPosition = position;
            QueueEvent("timeupdate");
            QueueEvent("seeked");
        }
        if (player->readyState != readyState)
            SetReadyState(player->readyState);
        // SetReadyState() may have sought or started playback, so the player is fetched and
        // checked again.
        player = Player();
        if (player == nullptr)
            return result;
        // A decoder refused the stream: the media data is corrupted, and the player has stopped.
        if (player->decodeError && !decodeErrorReported)
        {
            decodeErrorReported = true;
            if (fetchJob != 0)
            {
                engine->CancelStreamedFetch(fetchJob);
                fetchJob = 0;
            }
            // Before metadata the failure belongs to the source and goes to FailSource(). Later it
            // becomes an error on the element itself, with the decoder's words attached.
            if (readyState == 0)
            {
                FailSource("MEDIA_ELEMENT_ERROR: Format error");
                return result;
            }
            core::String message("PIPELINE_ERROR_DECODE: ");
            message.AppendView(player->decodeErrorWords.View());
            SetError(3, message.View());
            networkState = 1;
            QueueEvent("error");
        }
        if (readyState != 0 && !SameDuration(ResourceDuration(player), duration))
        {
            duration = ResourceDuration(player);
            QueueEvent("durationchange");
        }
        // False after a seek or a loop: going from 9.9 s back to 0 fails the last test, so the cue
        // code is told that time did not simply advance.
        const bool normalPlayback = !paused && !seekCompleted && !seeking && position >= old;
        if (TickTextTracks(normalPlayback))
            result = 2;
        if (IsVideo() && readyState != 0)
        {
            const vyr::video::VideoFrameSize size = player->VideoSize();
            if (static_cast<int32_t>(size.width) != reportedVideoSize[0] ||
                static_cast<int32_t>(size.height) != reportedVideoSize[1])
            {
                reportedVideoSize[0] = static_cast<int32_t>(size.width);
                reportedVideoSize[1] = static_cast<int32_t>(size.height);
                QueueEvent("resize");
            }
        }
        int32_t width = 0, height = 0;
        if (player->hasFrame && player->frame)
        {
            width = static_cast<int32_t>(player->frame->image.Width());
            height = static_cast<int32_t>(player->frame->image.Height());
        }
        // Without a frame the size is 0 by 0, so losing the picture also counts as a size change.
        if (width != frameSize[0] || height != frameSize[1])
        {
            frameSize[0] = width;
            frameSize[1] = height;
            result = 2;
        }
        if (player->ended && !seeking)
        {
            ReachEnd();
            return result;
        }
        if (paused || seeking)
            return result;
        if (position == officialPosition)
            return result;
        // The cast comes before the division to keep the fraction. With a Frequency of 1000, 240
        // ticks give 0.24 and wait, while 250 give 0.25 and queue the event.
        if (static_cast<double>(now - lastTimeupdate) / static_cast<double>(core::Clock::Frequency) >= 0.25)
        {
            lastTimeupdate = now;
            officialPosition = position;
            QueueEvent("timeupdate");
        }
        return result;
    }
}
