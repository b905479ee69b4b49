#pragma once

// The text tracks of audio and video elements as scripts see them: TextTrack, TextTrackList,
// TextTrackCue with VTTCue, TextTrackCueList, VTTRegion, the track element's wrapper with its
// loading of WebVTT files, the time-marches-on run that fires "enter", "exit" and "cuechange", and
// the rendering update that hands a video element the cues it shows (media::ShowingCue).
//
// The document tree holds only the track elements; tracks, cues and lists live here, owned by the
// media element's wrapper (its text-track slot holds the list). Every change of cues, modes or list
// membership ends, in this order, with the list's dirty flag, time marches on and the rendering
// update. Events travel as media element tasks or window tasks; nothing here takes a lock.
//
// Every Value field is read through a class test: a Value of another class counts as absent.
// Members called with a receiver of another class throw TypeError "Illegal invocation"; argument
// errors throw TypeErrors or DOMExceptions with the interfaces' own messages before anything changes.
// Loading failures end as readiness "ERROR" and an "error" event, never as an exception. Runtime
// thread only; allocation raises core::OutOfMemory.

#include "browser/media/WebVTTParser.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/bindings/IndexedHostObject.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "core/Array.h"
#include "core/String.h"
#include "javascript/runtime/Value.h"

#include <cstdint>
#include <limits>

namespace javascript
{
    class Runtime;
    struct CallContext;
}

namespace browser::dom
{
    class Node;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;
    class MediaWrapper;

    // Event-target kinds of the three event-target classes.
    constexpr uint8_t TextTrackTargetKind = 15;
    constexpr uint8_t TrackListTargetKind = 16;
    constexpr uint8_t CueTargetKind = 17;

    enum class TrackMode : uint8_t
    {
        Disabled = 0,
        Hidden = 1,
        Showing = 2,
    };

    enum class TextTrackKind : uint8_t
    {
        Subtitles = 0,
        Captions = 1,
        Descriptions = 2,
        Chapters = 3,
        Metadata = 4,
    };

    enum class TrackReadiness : uint8_t
    {
        NotLoaded = 0,
        Loading = 1,
        Loaded = 2,
        FailedToLoad = 3,
    };

    // How a cue is placed; the same fields and codes as the WebVTT parser's cue settings.
    struct CueSettings
    {
        uint8_t vertical = 0;           // 0 horizontal, 1 "rl", 2 "lr"
        uint8_t snapToLines = 1;
        double line = std::numeric_limits<double>::quiet_NaN();     // NaN: auto
        uint8_t lineAlignment = 0;      // 0 start, 1 center, 2 end
        double position = std::numeric_limits<double>::quiet_NaN(); // NaN: auto
        uint8_t positionAlignment = 3;  // 0 line-left, 1 center, 2 line-right, 3 auto
        double size = 100;
        uint8_t textAlignment = 1;      // 0 start, 1 center, 2 end, 3 left, 4 right
    };

    class RegionObject final : public javascript::Object
    {
    public:
        static const uint8_t ClassTag;

        RegionObject(javascript::Runtime* runtime, javascript::Object* prototype);
        ~RegionObject() override;
        core::StringView ClassName() override;

        core::String id;
        double width = 100;
        uint32_t lines = 3;
        double regionAnchorX = 0;
        double regionAnchorY = 100;
        double viewportAnchorX = 0;
        double viewportAnchorY = 100;
        uint8_t scroll = 0; // 0 none, 1 "up"
    };

    class CueObject final : public EventTargetObject
    {
    public:
        CueObject(javascript::Runtime* runtime, javascript::Object* prototype);
        ~CueObject() override;
        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override;

        // The cue text's nodes for the language, parsed once per text and language.
        const core::Array<WebVTTParser::CueNode>& ParsedText(core::StringView language);

        // What time marches on reads of every cue, together.
        double startTime = 0;
        double endTime = 0;
        bool active = false;
        bool pauseOnExit = false;
        // Marks of one time-marches-on run (its stamp): among the list's added cues, among the
        // missed cues, already looked at. They make membership tests constant-time.
        uint64_t addedStamp = 0;
        uint64_t missedStamp = 0;
        uint64_t visitedStamp = 0;
        core::String id;
        javascript::Value track;  // the TextTrackObject whose cues hold this cue
        int64_t orderNumber = 0;
        javascript::Value region = javascript::Value::Null();
        CueSettings settings;
        core::String text;
        core::Array<WebVTTParser::CueNode> parsedText;
        core::String parsedLanguage;
        bool parsedValid = false;
        // Bumped by every change that can alter how the cue is shown.
        uint32_t version = 0;
    };

    class TextTrackObject final : public EventTargetObject
    {
    public:
        TextTrackObject(javascript::Runtime* runtime, javascript::Object* prototype);
        ~TextTrackObject() override;
        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override;

        // The effective kind: from the track element's "kind" attribute when there is one.
        TextTrackKind Kind();
        // Takes the cue out (absent: nothing), clears its track and active flag, dirties the list.
        void RemoveCue(CueObject* cue);
        // Restores cue order with a stable insertion sort.
        void SortCues();
        // Merges the recent cues into cues; every reader of cues in cue order calls it first.
        void SettleCues();

        TextTrackKind kind = TextTrackKind::Subtitles;
        core::String label;
        core::String language;
        core::String id;
        TrackMode mode = TrackMode::Disabled;
        TrackReadiness readiness = TrackReadiness::NotLoaded;
        core::Array<javascript::Value> cues; // CueObjects, in cue order
        // What time marches on's pass over every cue reads of each of cues, at the same index, kept in
        // step with every change of cues and of their times: the pass walks this array and touches a
        // cue (an object of its own, one cache miss apiece in a long list) only when its state can
        // change.
        struct MarchTimes
        {
            double startTime;
            double endTime;
            uint64_t addedStamp;
        };
        core::Array<MarchTimes> cueTimes;
        // Cues added out of order since the last SettleCues: runs that are each in cue order, one
        // after another, each at most half the size of the run before it (recentRunEnds holds where
        // each ends). A new cue starts a run of its own and equal neighbours merge, as in a binary
        // counter, so a script adding cues in a shuffled order moves each cue O(log n) times instead
        // of moving the whole list on every call.
        core::Array<javascript::Value> recentCues;
        core::Array<uint64_t> recentRunEnds;
        javascript::Value allCuesList;
        javascript::Value activeCuesList;
        javascript::Value owningList;   // TrackListObject or undefined
        javascript::Value trackElement; // TrackWrapper or undefined
        int64_t cueCounter = 0;
        // Set by each run of time marches on (its stamp) on the list's enabled tracks, with the
        // track's index in the list; by each rendering update on its shown tracks, with their ordinal.
        uint64_t marchStamp = 0;
        uint64_t marchTrackIndex = 0;
        uint64_t renderStamp = 0;
        uint32_t renderOrdinal = 0;
    };

    class TrackListObject final : public EventTargetObject
    {
    public:
        TrackListObject(javascript::Runtime* runtime, javascript::Object* prototype);
        ~TrackListObject() override;
        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override;
        bool MayHaveIndexedProperties() override { return true; }
        bool GetOwnProperty(javascript::PrimitiveString* key, javascript::PropertyDescriptor& out) override;
        bool DefineOwnProperty(javascript::PrimitiveString* key, const javascript::PropertyDescriptor& descriptor) override;
        bool Delete(javascript::PrimitiveString* key) override;
        void OwnPropertyKeys(javascript::StringArray& out) override;

        core::Array<javascript::Value> tracks; // TextTrackObjects, in list order
        javascript::Value mediaElement;        // the MediaWrapper that owns the list
        bool changeEventQueued = false;
        bool automaticSelectionDone = false;
        bool automaticSelectionQueued = false;
        double lastTime = std::numeric_limits<double>::quiet_NaN();
        core::Array<javascript::Value> addedCues;
        // Set when added cues outnumber half the cues of the list's tracks: the next run looks at every
        // cue anyway, so addedCues was let go (while its cues were still near in memory) and stays
        // empty until that run; the cues' added marks still tell the run which cues were added.
        bool addedCuesDropped = false;
        // The stamp the next run of time marches on will use (0: none drawn yet); a cue added to one
        // of the list's tracks carries it as its added mark from the start.
        uint64_t nextMarchStamp = 0;
        core::Array<const CueObject*> renderedCues;
        core::Array<uint32_t> renderedVersions;
        // What the last rendering update saw: the shown-cue stamp (bumped by every change of active
        // flags, cue membership, cue order or a cue's version) and each track with its mode and, when
        // showing, its kind. While both are the same, so are the shown cues.
        uint64_t renderedShownStamp = 0;
        core::Array<uint64_t> renderedTrackState;
        bool dirty = true;
        // Every cue of the list's tracks whose active flag is set is among these (the cues the last
        // run of time marches on left active, plus possibly some that have left since).
        core::Array<javascript::Value> activeCues;
        // Set by time marches on; cleared by every change other than an added or removed cue that
        // can make a cue's active flag differ from what a run at lastTime would give it (cue times,
        // tracks joining or leaving, modes). While set, the next run need only look at the cues
        // active or added since, and those starting between lastTime and the new time.
        bool marchIndexValid = false;
    };

    // What `cues` and `activeCues` hand out: a live view of the track's cues (all, or the active
    // ones), collected anew on every access.
    class CueListObject final : public IndexedHostObject
    {
    public:
        static const uint8_t ClassTag;

        CueListObject(javascript::Runtime* runtime, javascript::Object* prototype, const javascript::Value& ofTrack,
                      bool onlyActive);
        ~CueListObject() override;
        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override;
        uint64_t Length() override;
        javascript::Value IndexedValue(uint32_t index) override;

        core::Array<javascript::Value> CollectCues();

        javascript::Value track;
        bool activeOnly = false;
        // An active-only list keeps what it last collected while no cue list or active flag of any
        // track has changed since (TextTrackCuesChanged), so reading it by index stays linear.
        core::Array<javascript::Value> collected;
        uint64_t collectedStamp = 0;
    };

    // The track element's wrapper; it owns the element's track.
    class TrackWrapper final : public NodeWrapper
    {
    public:
        TrackWrapper(javascript::Runtime* runtime, javascript::Object* prototype, dom::Node* node);
        ~TrackWrapper() override;
        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;

        javascript::Value track;         // its TextTrackObject, never replaced
        uint8_t processingState = 0;     // 0 idle, 1 pending, 2 done
        core::String url;                // of the last load started
        uint32_t loadGeneration = 0;
    };

    CueListObject* AsCueList(const javascript::Value& value) noexcept;
    CueObject* AsCue(const javascript::Value& value) noexcept;
    TextTrackObject* AsTextTrack(const javascript::Value& value) noexcept;
    TrackListObject* AsTrackList(const javascript::Value& value) noexcept;
    RegionObject* AsRegion(const javascript::Value& value) noexcept;
    TrackWrapper* AsTrackWrapper(const javascript::Value& value) noexcept;
    // Every change of a track's cues or of a cue's active flag calls it: collected cue lists go stale.
    void TextTrackCuesChanged() noexcept;
    // Whether the Value holds a TextTrack (the TrackEvent constructor checks its "track" with it).
    bool IsTextTrack(const javascript::Value& value) noexcept;

    // The element's list, made in its window's realm on first use; none for an element outside a
    // window's document.
    TrackListObject* GetTextTracks(ScriptEngine& engine, MediaWrapper& media);
    // Whether the list's media element may run time marches on now (it has a node and shows no poster).
    bool TimeMarchesOnAllowed(TrackListObject& list);
    // Decides the current cues at the element's position, queues "enter", "exit" and "cuechange",
    // pauses for pause-on-exit cues (normal playback only sees missed cues).
    void TimeMarchesOn(ScriptEngine& engine, TrackListObject& list, bool normalPlayback);
    // Hands a video element the active cues of its showing subtitle and caption tracks; true when a
    // new array was handed over (the element needs painting).
    bool UpdateCueRendering(ScriptEngine& engine, TrackListObject& list);
    // The media element's load: every cue inactive (no events), last time NaN, no added cues, dirty,
    // then the rendering update.
    void ResetTextTrackState(ScriptEngine& engine, TrackListObject& list);

    // The wrapper factory of HTML "track" elements: the wrapper with its new TextTrack.
    javascript::CellRef CreateTrackWrapper(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow* window,
                                           javascript::Object* prototype, dom::Node* node);
    // The wrapper of an HTML "track" element (made on first use); else null.
    TrackWrapper* FindTrackWrapper(ScriptEngine& engine, dom::Node* node);
    // Document hooks: a node was inserted (or a page's scripts started with the document); a node
    // left its old parent; script set or removed an attribute of a track element.
    void TracksInserted(ScriptEngine& engine, dom::Node* node);
    void TrackRemoved(ScriptEngine& engine, dom::Node* oldParent, dom::Node* node);
    void TrackAttributeChanged(ScriptEngine& engine, dom::Node* node, core::StringView name);

    // Defines the text-track members on the window's prototypes.
    void InstallTextTracks(javascript::Runtime* runtime, ScriptWindow& window);
    void ConstructVTTCue(javascript::Value* out, javascript::CallContext* context);
    void ConstructVTTRegion(javascript::Value* out, javascript::CallContext* context);
}
