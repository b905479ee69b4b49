#pragma once

// browser::scripting::MediaWrapper: the wrapper of every HTML audio and video element, carrying the
// state HTMLMediaElement exposes (network and ready state, paused and seeking, the error, rates,
// volume, the pending play() promises, the played ranges) and running the element's algorithms on
// it: the load algorithm and resource selection (srcObject, the src attribute, source children),
// the fetch of the resource, played as it arrives, the element's browser::media::MediaPlayer, attaching and
// detaching a MediaSource, play and pause with their promises, seeking, the ready-state events, the
// end with looping, and the per-frame tick that drives the player and reports its progress.
//
// Events are plain trusted Events (neither bubbling nor cancelable), one task each on the element's
// window; every queued task carries the load generation of its moment, and a task of an older
// generation fires nothing but still settles the play() promises it took. The fetch of a URL never
// blocks the thread: it runs on the loader's asynchronous path and each piece of the body goes to
// the player as it arrives, so that metadata and the first frames come before the end of a long
// body (bodies over MediaFetchLimit, and a connection lost after the metadata, fail with
// MEDIA_ERR_NETWORK; bytes refused before the metadata with MEDIA_ERR_SRC_NOT_SUPPORTED).
//
// Nothing here throws to script except the members' own TypeErrors and DOMExceptions; the hooks
// never throw but for core::OutOfMemory. Everything runs on the window's thread; the player's
// operations take the mixer's lock where they must.
//
// The result objects (TimeRanges, MediaError, VideoPlaybackQuality) are in MediaElementResults.cpp;
// the members and the install function in MediaElementMembers.cpp.

#include "browser/media/SourceBufferState.h"
#include "browser/scripting/dom/NodeWrapper.h"

#include "core/Array.h"
#include "core/Function.h"
#include "core/String.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace browser::dom
{
    class Element;
    class Node;
}

namespace browser::media
{
    class MediaPlayer;
}

namespace javascript
{
    struct CallContext;
    class Object;
    class Runtime;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // Bodies of media resources fetched by URL are refused past this size (a network error); 1 GiB
    // unless a test lowers it.
    extern uint64_t MediaFetchLimit;

    class MediaWrapper final : public NodeWrapper
    {
    public:
        MediaWrapper(javascript::Runtime* runtime, javascript::Object* prototype, dom::Node* node, ScriptEngine& engine,
                     ScriptWindow& window);
        ~MediaWrapper() override;

        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;

        // The wrapper of a value, or null when it is no wrapper of a live HTML audio or video element.
        static MediaWrapper* FromValue(const javascript::Value& value) noexcept;

        // ---- loading (MediaElementLoad.cpp)
        void Load();
        void SelectResource();
        void ContinueResourceSelection();
        // Walks from the node (null: nothing left) through its following siblings for a candidate.
        void TryNextSource(dom::Node* first);
        void SourceAttributeChanged();
        void SetError(uint8_t code, core::StringView message);
        // The dedicated media source failure steps: error code 4, "error", the play() promises
        // rejected with NotSupportedError.
        void FailSource(core::StringView message);
        void FailCurrentSource(core::StringView message);
        void ForgetMediaResource();
        ScriptWindow* FindWindow();
        // A task of the element's window (dropped without one); held by the load event while the
        // document is not complete.
        void QueueMediaTask(core::Function<void()> function);
        // Queues the event at the element, tied to the current generation.
        void QueueEvent(const char* type);
        void FireEvent(const char* type);
        void QueueSourceError(dom::Element* source);
        void RejectPlayPromises(core::Array<javascript::Value> promises);
        void GetError(javascript::Value& out);
        // The element's player, or null.
        media::MediaPlayer* Player() const noexcept;
        // The engine's own player for a window (null without one), registered for ticks.
        media::MediaPlayer* CreatePlayer();
        // source is a MediaSourceObject.
        void AttachMediaSource(const javascript::Value& source);
        void DetachMediaSource(const javascript::Value& source);
        bool ResolveURL(core::StringView text, core::String& url);
        // Fetches the URL's resource, or with preload=none (and no autoplay that may act) waits idle
        // for ResumeSuspendedFetch.
        void FetchURL(core::StringView url);
        void QueueStartFetch(core::StringView url);
        bool PreloadIsNone() const;
        // Starts the fetch a preload=none element waits with (play(), a seek, another preload);
        // nothing when none waits.
        void ResumeSuspendedFetch();
        // Starts the asynchronous fetch; its pieces are played as they arrive (TakeFetchedPiece,
        // FetchedFileEnded).
        void StartFetch(core::StringView url, uint32_t forGeneration);
        // A piece of the file fetched; the first one makes the player. False when the rest of the
        // body is not wanted (the fetch is then cancelled).
        bool TakeFetchedPiece(bool first, bool originClean, const core::Array<uint8_t>& piece);
        // The fetch ended, whole (ok) or not; begun when a piece came.
        void FetchedFileEnded(uint32_t forGeneration, bool ok, bool begun);
        // The connection failed or the body passed the cap: a network error.
        void FailFetchByNetwork();
        // Bytes at hand (a Blob, a data: URL), or a fetch refused before its body.
        void FetchFinished(uint32_t forGeneration, bool ok, bool originClean, core::Array<uint8_t> bytes);
        void LoadFetchedBytes(const core::Array<uint8_t>& bytes, bool originClean);
        void LoadFromObject(const javascript::Value& object);

        // ---- playing (MediaElementPlayback.cpp)
        void Play(javascript::Value& out);
        void InternalPlay();
        void NotifyAboutPlaying();
        void InternalPause();
        // target in seconds.
        void Seek(double target);
        void Seekable(media::TimeRanges& out);
        // The duration step of a MediaSource's duration change and end of stream.
        void UpdateDuration();
        void SetReadyState(uint8_t state);
        // Whether the element may start by its autoplay attribute: not in a document whose sandbox
        // forbids automatic features (an iframe sandbox without allow-scripts).
        bool MayAutoplay();
        bool HasEnded();
        void ReachEnd();
        void ApplyVolume();
        // The live seekable range of an attached MediaSource widened to the buffered data; false
        // when there is none (MediaElementSource.cpp).
        bool LiveSeekableRange(media::TimeRanges& out, const media::TimeRanges& buffered);
        // Time marches on for the element's text tracks, and the rendering of their cues; true when
        // the shown cues changed.
        bool TickTextTracks(bool normalPlayback);
        // Whether the player shows a picture the last call did not see.
        bool PublishedPicture(const media::MediaPlayer* player) noexcept;
        // The per-frame update at the counter reading now: 0 nothing to draw, 1 a new picture, 2
        // also the element's box must be updated.
        uint8_t Tick(int64_t now);

        dom::Element* Element() const noexcept;
        bool IsVideo() const noexcept;
        bool HasAttribute(const char* name) const;

        ScriptEngine* engine;
        javascript::CellRef realm;
        ScriptWindow* playerWindow = nullptr;
        uint32_t generation = 0;
        // 0 NETWORK_EMPTY, 1 NETWORK_IDLE, 2 NETWORK_LOADING, 3 NETWORK_NO_SOURCE.
        uint8_t networkState = 0;
        // 0 HAVE_NOTHING to 4 HAVE_ENOUGH_DATA.
        uint8_t readyState = 0;
        uint8_t errorCode = 0;
        core::String errorMessage;
        javascript::Value errorObject;
        // The element's TrackListObject once the text-track code made it.
        javascript::Value textTracks;
        core::String currentSrc;
        javascript::Value srcObject = javascript::Value::Null();
        javascript::Value attachedSource;
        javascript::Value srcMediaSource;
        core::String srcMediaSourceURL;
        javascript::Value currentSource;
        bool waitingForSource = false;
        bool paused = true;
        bool seeking = false;
        bool autoplaying = true;
        bool showPoster = true;
        bool loadedDataFired = false;
        bool endReached = false;
        // The player's decode error has been reported (error code 3 and "error").
        bool decodeErrorReported = false;
        double defaultPlaybackStartPosition = 0;
        double volume = 1.0;
        bool muted = false;
        bool mutedSetByScript = false;
        double playbackRate = 1.0;
        double defaultPlaybackRate = 1.0;
        bool preservesPitch = true;
        core::Array<javascript::Value> pendingPlayPromises;
        media::TimeRanges played;
        double officialPosition = 0;
        double duration = __builtin_nan("");
        int32_t reportedVideoSize[2] = {0, 0};
        int64_t lastTimeupdate = 0;
        int32_t frameSize[2] = {0, 0};
        // The id of the loader fetch running for the current generation (0 none).
        uint64_t fetchJob = 0;
        // When the fetch last fired "progress" (or started), in core::Clock ticks.
        uint64_t lastProgressTime = 0;
        // A preload=none element's fetch not started yet: its URL and the load it belongs to.
        bool fetchSuspended = false;
        core::String suspendedFetchURL;
        uint32_t suspendedFetchGeneration = 0;
        // The generation of the player's picture at the last tick (-1 none).
        int64_t lastFrameGeneration = -1;
    };

    // The wrapper of an HTML audio or video node (made on demand), else null.
    MediaWrapper* MediaWrapperOf(ScriptEngine& engine, dom::Node* node);
    // The receiver checks of the HTMLMediaElement and HTMLVideoElement members: TypeError
    // "Illegal invocation" for anything else.
    MediaWrapper* UnwrapMediaElement(javascript::CallContext& context);
    MediaWrapper* UnwrapVideoElement(javascript::CallContext& context);
    // A new wrapper for an HTML audio or video element (made by MakeNodeWrapper).
    javascript::CellRef MakeMediaWrapper(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window,
                                         javascript::Object* prototype, dom::Node* node);

    // ---- for the text-track code: a media element task of the wrapper (a MediaWrapper value); the
    // function is consumed, and destroyed unrun without a wrapper or window.
    void QueueMediaElementTask(const javascript::Value& wrapper, core::Function<void()> function);

    // ---- result objects (MediaElementResults.cpp)
    // A TimeRanges object taking over the ranges (left empty), with the prototype of the engine's
    // current window.
    javascript::Value NewTimeRanges(ScriptEngine& engine, javascript::Runtime* runtime, media::TimeRanges& ranges);
    javascript::Value NewMediaError(ScriptEngine& engine, javascript::Runtime* runtime, uint8_t code,
                                    core::StringView message);
    // getVideoPlaybackQuality's new object; TypeError "The document of the window is gone" without a
    // current window.
    javascript::Value NewPlaybackQuality(javascript::CallContext& context, MediaWrapper& wrapper);
    // The TimeRanges, MediaError and VideoPlaybackQuality members.
    void InstallMediaResultMembers(javascript::Runtime* runtime, ScriptWindow& window);

    // ---- hooks the engine calls after script-made changes (MediaElementMembers.cpp)
    void StartMediaInSubtree(ScriptEngine& engine, dom::Node* node);
    void MediaAfterAttributeChange(ScriptEngine& engine, dom::Element* element, core::StringView name);
    void MediaAfterInsertion(ScriptEngine& engine, dom::Node* parent, dom::Node* inserted);
    // After node left parent.
    void MediaAfterRemoval(ScriptEngine& engine, dom::Node* parent, dom::Node* node);
    // The members of HTMLMediaElement, HTMLVideoElement, TimeRanges, MediaError and
    // VideoPlaybackQuality, and the Audio constructor.
    void InstallMedia(javascript::Runtime* runtime, ScriptWindow& window);
}
