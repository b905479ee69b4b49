/*
 * Keeps the text tracks of media elements: it loads WebVTT files into cue objects, keeps each
 * track's cues sorted, works out which cues are active at the playback position, queues their
 * events and hands the showing cues to the media code for painting. A media wrapper leads to one
 * track list, the list to its tracks and a track to its cues, with links back the other way.
 * Changes to cues, modes or tracks mark the list dirty and then go through AfterChange, which runs
 * TimeMarchesOn to set the active flags and then UpdateCueRendering to read them. Loading starts
 * in StartTrackProcessing, continues in a microtask and ends in a queued task, and a generation
 * number discards loads that have been superseded. Three global stamp counters tell cached lists
 * and the rendering step whether they are out of date.
 */
#include "browser/scripting/media/TextTrackBindings.h"

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/media/MediaPlayer.h"
#include "browser/net/DataURL.h"
#include "browser/net/Encoding.h"
#include "browser/net/ResourceLoader.h"
#include "browser/net/URL.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/media/MediaElementBindings.h"
#include "browser/scripting/ranges/Range.h"
#include "browser/scripting/messaging/Messaging.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/media/TextTrackSteps.h"
#include "browser/storage/ByteSource.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace browser::scripting
{
    namespace text_track_model_impl
    {
        namespace
        {
            // Links between these objects are reset to a default value when cleared, so a value
            // without an object is normal here and is passed over.
            void VisitTrackValue(javascript::Visitor& visitor, const javascript::Value& value)
            {
                if (value.IsObject())
                    visitor.VisitCell(value.AsCell());
            }

            // Compares identity alone; the class of the cell is not checked, so a match says only
            // that both are the same object.
            bool SameCell(const javascript::Value& value, const javascript::Object* object) noexcept
            {
                return value.IsObject() && value.AsCell() == object;
            }

            // The tests go from the general to the particular because each cast depends on the one
            // before: first an object value, then a cell of object kind, then an event target,
            // then the wanted kind. Callers such as AsCue downcast the result without another
            // check, so a null result is the sole sign of a mismatch.
            EventTargetObject* TargetOfKind(const javascript::Value& value, uint8_t kind) noexcept
            {
                if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                    return nullptr;
                EventTargetObject* target = AsEventTargetObject(static_cast<javascript::Object*>(value.AsCell()));
                return target != nullptr && target->targetKind == kind ? target : nullptr;
            }

            // The class is told by the address stored as the object's extension, not by what that
            // address holds. The region and cue list constructors store the address of their own
            // ClassTag there.
            javascript::Object* ObjectWithTag(const javascript::Value& value, const uint8_t* tag) noexcept
            {
                if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                    return nullptr;
                javascript::Object* object = static_cast<javascript::Object*>(value.AsCell());
                return object->Extension() == tag ? object : nullptr;
            }

            // Null is accepted, so callers can pass a node's parent without testing it first.
            bool IsHTMLMediaElement(const dom::Node* node) noexcept
            {
                if (node == nullptr || !dom::IsElement(node))
                    return false;
                const dom::Element* element = static_cast<const dom::Element*>(node);
                return element->IsHTML("video") || element->IsHTML("audio");
            }

            bool IsHTMLTrackElement(const dom::Node* node) noexcept
            {
                return node != nullptr && dom::IsElement(node) &&
                       static_cast<const dom::Element*>(node)->IsHTML("track");
            }

            // The second argument must already be lower case, since only the first is folded:
            // "Captions" matches "captions", but nothing with a capital letter matches a pattern
            // that has one. Bytes outside A to Z are compared as they are.
            bool EqualsLowerAscii(core::StringView text, core::StringView lower) noexcept
            {
                if (text.Length() != lower.Length())
                    return false;
                for (uint64_t i = 0; i < text.Length(); ++i)
                {
                    char c = text[i];
                    if (c >= 'A' && c <= 'Z')
                        c = static_cast<char>(c - 'A' + 'a');
                    if (c != lower[i])
                        return false;
                }
                return true;
            }

            // Whether a sorts after b in cue order (ties by order number).
            bool CueSortsAfter(const CueObject& a, const CueObject& b) noexcept
            {
                if (a.startTime > b.startTime)
                    return true;
                if (a.startTime == b.startTime)
                {
                    // With equal starts the cue that ends later goes first: a cue from 1 to 3
                    // sorts after one from 1 to 5.
                    if (a.endTime < b.endTime)
                        return true;
                    if (a.endTime == b.endTime && a.orderNumber > b.orderNumber)
                        return true;
                }
                // Cues equal in start, end and order number sort after neither way round, which
                // gives the strict ordering that the standard sorts built on this need.
                return false;
            }

            // The cue's index in a list in cue order, or Count() when it is not there: a binary
            // search, then a scan should the order not hold.
            uint64_t CueIndexOf(const core::Array<javascript::Value>& cues, const CueObject& cue) noexcept
            {
                // The search looks for the first cue that the wanted one does not sort after.
                // Order numbers are unique within a track, so in a sorted list that position is
                // the cue itself.
                uint64_t low = 0;
                uint64_t high = cues.Count();
                while (low < high)
                {
                    const uint64_t middle = low + (high - low) / 2;
                    const CueObject* other = AsCue(cues[middle]);
                    if (other != nullptr && CueSortsAfter(cue, *other))
                        low = middle + 1;
                    else
                        high = middle;
                }
                if (low < cues.Count() && SameCell(cues[low], &cue))
                    return low;
                for (uint64_t i = 0; i < cues.Count(); ++i)
                    if (SameCell(cues[i], &cue))
                        return i;
                return cues.Count();
            }

            // The first cue of a stretch [begin, end) of a list in cue order whose start is at or after
            // the time (end when none).
            uint64_t FirstCueStartingAt(const core::Array<javascript::Value>& cues, uint64_t begin, uint64_t end,
                                        double time) noexcept
            {
                // For starts 1, 3, 3, 7 and time 3 the probes fall on index 2, 1 and 0 and the
                // answer is 1, the first of the equal starts. For time 8 the answer is the given
                // end, not an invalid marker.
                uint64_t low = begin;
                uint64_t high = end;
                while (low < high)
                {
                    const uint64_t middle = low + (high - low) / 2;
                    const CueObject* other = AsCue(cues[middle]);
                    if (other != nullptr && other->startTime < time)
                        low = middle + 1;
                    else
                        high = middle;
                }
                return low;
            }

            // A track's lists of cues hold nothing but cues (AddCue is the one way in): the hot loops
            // read them without the class test.
            CueObject* CueOfTrack(const javascript::Value& value) noexcept
            {
                return static_cast<CueObject*>(static_cast<javascript::Object*>(value.AsCell()));
            }

            // The entry is a copy, so a later change to the cue's times or added mark does not
            // reach it until the entry is rebuilt, as SortCues does for a whole track.
            TextTrackObject::MarchTimes MarchTimesOf(const CueObject& cue) noexcept
            {
                return TextTrackObject::MarchTimes{cue.startTime, cue.endTime, cue.addedStamp};
            }

            // FirstCueStartingAt over a track's cues, read from their times.
            uint64_t FirstCueTimesStartingAt(const core::Array<TextTrackObject::MarchTimes>& times,
                                             double time) noexcept
            {
                // The times run parallel to the track's settled cues, so the index found here is
                // also the index of the cue. Recent cues that are not settled yet have no entry
                // and must be searched separately.
                uint64_t low = 0;
                uint64_t high = times.Count();
                while (low < high)
                {
                    const uint64_t middle = low + (high - low) / 2;
                    if (times[middle].startTime < time)
                        low = middle + 1;
                    else
                        high = middle;
                }
                return low;
            }

            // Merges the neighbouring runs [begin, middle) and [middle, end) of a list, each in cue
            // order, into one in cue order where they lie; the left run waits in the scratch list.
            void MergeCueRuns(core::Array<javascript::Value>& cues, uint64_t begin, uint64_t middle, uint64_t end,
                              core::Array<javascript::Value>& scratch)
            {
                // Most merges are of a run of one or two: those wait on the stack.
                constexpr uint64_t Small = 8;
                javascript::Value small[Small];
                // Moving the left run out frees its slots for the result. With starts 2, 5 on the
                // left and 3 on the right, 2 goes back first, 3 moves ahead of 5, and 5 fills the
                // last slot.
                const uint64_t waiting = middle - begin;
                javascript::Value* held = small;
                if (waiting > Small)
                {
                    scratch.Clear();
                    scratch.Resize(waiting);
                    held = scratch.Data();
                }
                for (uint64_t i = 0; i < waiting; ++i)
                    held[i] = static_cast<javascript::Value&&>(cues[begin + i]);
                uint64_t left = 0;
                uint64_t right = middle;
                uint64_t out = begin;
                // The write position trails the right run's read position by the number of left
                // cues still waiting, so a cue that has not been read yet is not overwritten.
                while (left < waiting && right < end)
                {
                    // Only a cue that sorts before every waiting one moves ahead of them.
                    if (CueSortsAfter(*CueOfTrack(held[left]), *CueOfTrack(cues[right])))
                        cues[out++] = static_cast<javascript::Value&&>(cues[right++]);
                    else
                        cues[out++] = static_cast<javascript::Value&&>(held[left++]);
                }
                // If the right run is used up first, the waiting cues fill the rest. If the left
                // run is used up first, the remaining right cues already lie in their places.
                while (left < waiting)
                    cues[out++] = static_cast<javascript::Value&&>(held[left++]);
                if (held != small)
                    scratch.Clear();
            }

            // One stamp per time-marches-on run, unique across engines.
            std::atomic<uint64_t> RunStamps{0};
            // Bumped by every change of cues or active flags; starts above the lists' initial 0.
            std::atomic<uint64_t> CueStateStamps{1};
            // Bumped with it except when a cue is added (it joins inactive, so what shows is the
            // same), and by every new version of a cue; the rendering update skips its walk while it
            // holds still.
            std::atomic<uint64_t> ShownCueStamps{1};

            // Callers enter this realm before making cells, because the constructors of the event
            // target classes here take the runtime's current realm.
            javascript::Realm* RealmOfWindow(ScriptWindow& window) noexcept
            {
                return window.realm.As<javascript::Realm>();
            }

            // The root is looked up across shadow roots, so a media element inside a shadow tree
            // still finds its window. A subtree that is not in a document has some other node as
            // its root and gives null.
            ScriptWindow* WindowOfNodeTree(ScriptEngine& engine, dom::Node* node)
            {
                dom::Node* root = dom::ShadowIncludingRoot(node);
                if (root == nullptr || root->nodeType != dom::DocumentNodeType)
                    return nullptr;
                return engine.WindowOfDocument(static_cast<const dom::Document*>(root));
            }

            // ---- time marches on

            struct MarchCue
            {
                // A plain pointer that adds no count; these records are kept only in the local
                // arrays of one TimeMarchesOn run.
                CueObject* cue;
                // The track's position in the list's tracks during this run, used both to order
                // events and to find the track for its cuechange event.
                uint64_t trackIndex;
            };

            // One enter or exit event waiting to be queued: a sort key together with a counted
            // reference. The reference is moved into the queued task once sorting is done, so the
            // task keeps the cue alive until it runs.
            struct CueEvent
            {
                javascript::CellRef cue;
                const CueObject* order; // the cue, for its place in cue order
                uint64_t trackIndex;
                double time;
                // 1 for enter and 0 for exit; the larger value sorts first when everything else is
                // equal.
                uint8_t enter;
            };

            // Within a track, cue order is the order of the track's list of cues, so comparing two
            // cues gives what comparing their indices would, without finding them in the list.
            bool CueEventBefore(const CueEvent& a, const CueEvent& b) noexcept
            {
                // The keys apply in turn: time, track position, cue order, and last the kind of
                // event. Comparing times with != and < gives a usable order only when no time is
                // NaN.
                if (a.time != b.time)
                    return a.time < b.time;
                if (a.trackIndex != b.trackIndex)
                    return a.trackIndex < b.trackIndex;
                if (a.order != b.order)
                    return CueSortsAfter(*b.order, *a.order);
                // Reached only for two events of the same cue at the same time. A missed cue from
                // 4 to 4 has both its enter and its exit at 4, and enter has to come first.
                return a.enter > b.enter;
            }

            // Runs later as a queued task, so the window is looked up at that moment. If it is no
            // longer live the event is dropped.
            void FireCueEvent(ScriptEngine& engine, const javascript::CellRef& held, bool enter)
            {
                CueObject* cue = AsCue(javascript::Value::FromCell(held.Get()));
                if (cue == nullptr)
                    return;
                if (ScriptWindow* window = text_tracks::LiveWindowOfObject(engine, cue))
                    text_tracks::FireSimpleEvent(engine, *window, cue, enter ? "enter" : "exit");
            }

            // Runs as a queued task. The event goes to the track object first and then, for a
            // track that belongs to an element, to that element's wrapper.
            void FireCueChange(ScriptEngine& engine, const javascript::CellRef& held)
            {
                TextTrackObject* track = AsTextTrack(javascript::Value::FromCell(held.Get()));
                if (track == nullptr)
                    return;
                ScriptWindow* window = text_tracks::LiveWindowOfObject(engine, track);
                if (window == nullptr)
                    return;
                text_tracks::FireSimpleEvent(engine, *window, track, "cuechange");
                // The element is looked up after the first event, since listeners may have run
                // script by then that changed what the track belongs to.
                if (dom::Element* element = text_tracks::TrackElementOf(*track))
                {
                    const javascript::Value wrapper = engine.GetWrapper(element);
                    if (wrapper.IsObject())
                        text_tracks::FireSimpleEvent(engine, *window,
                                                     static_cast<javascript::Object*>(wrapper.AsCell()), "cuechange");
                }
            }

            // ---- lists and selection

            void FireTrackEvent(ScriptEngine& engine, ScriptWindow& window, javascript::Object* target,
                                core::StringView type, const javascript::Value& track)
            {
                // Serves the addtrack and removetrack events: the track travels as the event's
                // payload, which a plain event made by FireSimpleEvent does not have.
                javascript::Value event = engine.MakeEventObject(window, EventKind::TrackEvent, type, false, false);
                EventObject* object = AsEventObject(event);
                if (object == nullptr)
                    return;
                object->record.isTrusted = true;
                object->record.payload = track;
                engine.DispatchEvent(target, object);
            }

            // The task holds a counted reference to the list and tests again, when it runs, that
            // the list still has a live window. The work receives the list as an argument, so it
            // needs no reference of its own.
            void QueueListTask(ScriptEngine& engine, TrackListObject& list, core::Function<void(TrackListObject&)> work)
            {
                javascript::CellRef held(&list);
                QueueMediaElementTask(list.mediaElement, [&engine, held = static_cast<javascript::CellRef&&>(held),
                                                          work = static_cast<core::Function<void(TrackListObject&)>&&>(
                                                              work)]() mutable {
                    TrackListObject* live = AsTrackList(javascript::Value::FromCell(held.Get()));
                    if (live != nullptr && text_tracks::LiveWindowOfObject(engine, live) != nullptr)
                        work(*live);
                });
            }

            // Picks the tracks to turn on by their default attribute, once per list. Subtitles and
            // captions compete for a single showing track, while chapters and metadata tracks are
            // each judged on their own and become hidden, which loads their cues without painting
            // them.
            void PerformAutomaticSelection(ScriptEngine& engine, TrackListObject& list)
            {
                if (list.automaticSelectionDone)
                    return;
                // Tracks in a copy: SetMode may run script-free steps that touch the list.
                core::Array<javascript::Value> tracks = list.tracks;
                bool anyShowing = false;
                // A subtitles or captions track that already shows, for instance because script
                // set its mode, stops the choice of a default one below. The chapters and metadata
                // pass still runs.
                for (const javascript::Value& value : tracks)
                    if (TextTrackObject* track = AsTextTrack(value))
                    {
                        const TextTrackKind kind = track->Kind();
                        if ((kind == TextTrackKind::Subtitles || kind == TextTrackKind::Captions) &&
                            track->mode == TrackMode::Showing)
                            anyShowing = true;
                    }
                if (!anyShowing)
                    for (const javascript::Value& value : tracks)
                    {
                        TextTrackObject* track = AsTextTrack(value);
                        if (track == nullptr)
                            continue;
                        const TextTrackKind kind = track->Kind();
                        if (kind != TextTrackKind::Subtitles && kind != TextTrackKind::Captions)
                            continue;
                        dom::Element* element = text_tracks::TrackElementOf(*track);
                        // A missing attribute has a null start, so an empty one counts as present:
                        // writing just the word default on the element is enough. Only a disabled
                        // track is changed, so a mode that was set earlier is kept.
                        if (element != nullptr && element->GetAttribute("default").Begin() != nullptr &&
                            track->mode == TrackMode::Disabled)
                        {
                            text_tracks::SetMode(engine, *track, TrackMode::Showing);
                            // Stops at the first match: of two default subtitles tracks, the
                            // earlier one in the list is shown and the later one stays disabled.
                            break;
                        }
                    }
                // No break in this pass: every chapters or metadata track with the attribute that
                // is still disabled is turned to hidden.
                for (const javascript::Value& value : tracks)
                {
                    TextTrackObject* track = AsTextTrack(value);
                    if (track == nullptr)
                        continue;
                    const TextTrackKind kind = track->Kind();
                    if (kind != TextTrackKind::Chapters && kind != TextTrackKind::Metadata)
                        continue;
                    dom::Element* element = text_tracks::TrackElementOf(*track);
                    if (element != nullptr && element->GetAttribute("default").Begin() != nullptr &&
                        track->mode == TrackMode::Disabled)
                        text_tracks::SetMode(engine, *track, TrackMode::Hidden);
                }
                // While this is set QueueSelection returns at once, so tracks added later keep the
                // mode they have.
                list.automaticSelectionDone = true;
            }

            // The selection waits for a task so that several track elements added together are
            // weighed against one another. The queued flag lets all of them share one task.
            void QueueSelection(ScriptEngine& engine, TrackListObject& list)
            {
                if (list.automaticSelectionDone || list.automaticSelectionQueued)
                    return;
                list.automaticSelectionQueued = true;
                QueueListTask(engine, list, [&engine](TrackListObject& live) {
                    // Reset before the selection runs, so the flag describes only a task that is
                    // still waiting.
                    live.automaticSelectionQueued = false;
                    PerformAutomaticSelection(engine, live);
                });
            }

            // Joins an element's track to the list of its media element. The track goes into the
            // list first, because the selection, the loading and the refresh that follow all work
            // through the list or the owning link.
            void AddTrackElement(ScriptEngine& engine, dom::Node* mediaNode, TrackWrapper& wrapper)
            {
                MediaWrapper* media = MediaWrapperOf(engine, mediaNode);
                if (media == nullptr)
                    return;
                TrackListObject* list = GetTextTracks(engine, *media);
                TextTrackObject* track = AsTextTrack(wrapper.track);
                // An insertion hook can meet a track element whose track is already in this list.
                // Returning here keeps such a track from getting a second round of selection,
                // loading and refresh.
                if (list == nullptr || track == nullptr || SameCell(track->owningList, list))
                    return;
                text_tracks::AddToList(engine, *list, *track);
                QueueSelection(engine, *list);
                text_tracks::StartTrackProcessing(engine, wrapper);
                text_tracks::AfterChange(engine, *list);
            }

            // ---- loading

            core::String ResolveTrackURL(ScriptEngine& engine, TrackWrapper& wrapper)
            {
                // Every failure gives an empty string: no element, no src, an empty src, no window
                // or an address that does not parse. The result is compared with the address of
                // the last load to decide whether to load again, so two failures compare as equal.
                if (wrapper.node == nullptr || !dom::IsElement(wrapper.node))
                    return core::String();
                const core::StringView value = static_cast<dom::Element*>(wrapper.node)->GetAttribute("src");
                if (value.Begin() == nullptr)
                    return core::String();
                ScriptWindow* window = WindowOfNodeTree(engine, wrapper.node);
                // A track element outside a document tree has no window by its tree, so the window
                // of its track object stands in.
                if (window == nullptr)
                    if (TextTrackObject* track = AsTextTrack(wrapper.track))
                        window = text_tracks::LiveWindowOfObject(engine, track);
                if (value.IsEmpty() || window == nullptr || window->page == nullptr)
                    return core::String();
                const core::String baseText = window->page->ResolveURL("");
                URL base;
                const bool haveBase = URL::Parse(baseText.View(), nullptr, &base);
                URL url;
                // Without a usable base only an absolute address can parse. The result is
                // serialized again, so two spellings that parse to the same URL compare as equal.
                if (!URL::Parse(value, haveBase ? &base : nullptr, &url))
                    return core::String();
                return url.Serialize();
            }

            // The last step of a load, run from the task that FinishTrackLoad queued. A generation
            // that no longer matches means a newer load has begun or this one was abandoned, and
            // then neither the state nor any event may come from it.
            void CompleteTrackLoad(ScriptEngine& engine, TrackWrapper& wrapper, uint32_t generation, bool success)
            {
                TextTrackObject* track = AsTextTrack(wrapper.track);
                if (track == nullptr || generation != wrapper.loadGeneration)
                    return;
                track->readiness = success ? TrackReadiness::Loaded : TrackReadiness::FailedToLoad;
                // The load counts as finished before the event goes out, so a listener that
                // changes the mode or the address can start a new load. StartTrackProcessing would
                // turn it away while the state was still 1.
                wrapper.processingState = 2;
                if (ScriptWindow* window = text_tracks::LiveWindowOfObject(engine, track))
                    text_tracks::FireSimpleEvent(engine, *window, &wrapper, success ? "load" : "error");
                // Listeners have run since the first lookup, so the track and its mode are read
                // again.
                track = AsTextTrack(wrapper.track);
                // Requests made while a load was under way were turned away, so a changed address
                // is noticed here. A load that failed because there was no address is not
                // repeated, since the empty strings are equal.
                if (track != nullptr && track->mode != TrackMode::Disabled &&
                    ResolveTrackURL(engine, wrapper).View().NotEquals(wrapper.url.View()))
                    text_tracks::StartTrackProcessing(engine, wrapper);
            }

            // Queues the outcome instead of applying it. By now LoadTrackData has already put the
            // cues into the track; readiness and the load or error event follow when the task
            // runs. With no live window nothing is queued.
            void FinishTrackLoad(ScriptEngine& engine, TrackWrapper& wrapper, uint32_t generation, bool success)
            {
                TextTrackObject* track = AsTextTrack(wrapper.track);
                ScriptWindow* window = track != nullptr ? text_tracks::LiveWindowOfObject(engine, track) : nullptr;
                if (window == nullptr)
                    return;
                javascript::CellRef held(&wrapper);
                engine.QueueSettlingTask(window,
                                 [&engine, held = static_cast<javascript::CellRef&&>(held), generation, success]()
                                 {
                                     TrackWrapper* live = AsTrackWrapper(javascript::Value::FromCell(held.Get()));
                                     if (live != nullptr)
                                         CompleteTrackLoad(engine, *live, generation, success);
                                 });
            }

            // The length is tested first, since the slice of the text would otherwise run past its
            // end. The prefix has to be given in lower case.
            bool PrefixIgnoringCase(core::StringView text, core::StringView lowerPrefix) noexcept
            {
                return text.Length() >= lowerPrefix.Length() &&
                       EqualsLowerAscii(core::StringView(text.Begin(), text.Begin() + lowerPrefix.Length()),
                                        lowerPrefix);
            }

            bool LoadTrackData(ScriptEngine& engine, TrackWrapper& wrapper, const uint8_t* bytes, uint64_t length);

            // Chooses how to read the address: data and blob URLs are read on the spot, others go
            // through a fetch. Each path ends in FinishTrackLoad with a single success value,
            // except where the load turns out to be superseded.
            void ProcessTrack(ScriptEngine& engine, TrackWrapper& wrapper, uint32_t generation)
            {
                TextTrackObject* track = AsTextTrack(wrapper.track);
                if (track == nullptr || generation != wrapper.loadGeneration || wrapper.node == nullptr)
                    return;
                track->readiness = TrackReadiness::Loading;
                // Stored as the address of this load; StartTrackProcessing, CompleteTrackLoad and
                // TrackAttributeChanged compare later addresses with it.
                wrapper.url = ResolveTrackURL(engine, wrapper);
                // The attribute is read from the parent media element, not from the track element,
                // and only its presence counts here, not its value.
                const bool crossOriginAllowed = IsHTMLMediaElement(wrapper.node->parent) &&
                                                static_cast<dom::Element*>(wrapper.node->parent)
                                                        ->GetAttribute("crossorigin")
                                                        .Begin() != nullptr;
                ScriptWindow* window = text_tracks::LiveWindowOfObject(engine, track);
                const core::StringView url = wrapper.url.View();
                if (url.IsEmpty() || window == nullptr || window->page == nullptr)
                {
                    FinishTrackLoad(engine, wrapper, generation, false);
                    return;
                }
                // Data and blob URLs are handled ahead of the origin test below, which applies to
                // addresses that need a fetch.
                if (url.Length() > 4 && PrefixIgnoringCase(url, "data:"))
                {
                    ResourceResponse response;
                    const bool ok = MakeDataURLResponse(url, response) &&
                                    LoadTrackData(engine, wrapper, response.body.Data(), response.body.Count());
                    FinishTrackLoad(engine, wrapper, generation, ok);
                    return;
                }
                // Success takes three things in a row: the blob is still registered for this
                // window, its parts can be read, and the bytes parse as a track file.
                if (PrefixIgnoringCase(url, "blob:"))
                {
                    bool ok = false;
                    if (const core::Optional<ScriptEngine::BlobURLEntry> entry = engine.LookUpBlobURL(url, window))
                    {
                        core::Array<uint8_t> data;
                        ok = entry->parts.ReadAll(data) && LoadTrackData(engine, wrapper, data.Data(), data.Count());
                    }
                    FinishTrackLoad(engine, wrapper, generation, ok);
                    return;
                }
                URL parsed;
                bool sameOrigin = false;
                // If either address fails to parse the origins count as different, and then only
                // the crossorigin attribute on the media element lets the fetch go ahead.
                if (URL::Parse(url, nullptr, &parsed))
                {
                    Page* origin = OriginDocument(*window);
                    URL documentURL;
                    if (origin != nullptr && URL::Parse(origin->OriginAddress().View(), nullptr, &documentURL))
                        sameOrigin = parsed.SerializeOrigin().View().Equals(documentURL.SerializeOrigin().View());
                }
                if ((!sameOrigin && !crossOriginAllowed) || engine.resourceLoader == nullptr)
                {
                    FinishTrackLoad(engine, wrapper, generation, false);
                    return;
                }
                ResourceRequest request;
                request.url = wrapper.url;
                // The callback keeps the wrapper alive with a counted reference until the response
                // arrives, even if nothing else holds it.
                javascript::CellRef held(&wrapper);
                engine.StartFetch(
                    window, request,
                    [&engine, held = static_cast<javascript::CellRef&&>(held), generation](bool ok,
                                                                                           ResourceResponse* response)
                    {
                        TrackWrapper* live = AsTrackWrapper(javascript::Value::FromCell(held.Get()));
                        // Tested before the bytes are parsed: LoadTrackData adds cues straight to
                        // the track, so an outdated response would otherwise mix its cues with
                        // those of a newer address.
                        if (live == nullptr || generation != live->loadGeneration)
                            return;
                        // Any status outside 200 to 299 is a failure, even with a body that would
                        // parse. Parsing is the last condition, so nothing is added to the track
                        // for such a response.
                        const bool success =
                            ok && response != nullptr && response->status >= 200 && response->status <= 299 &&
                            LoadTrackData(engine, *live, response->body.Data(), response->body.Count());
                        FinishTrackLoad(engine, *live, generation, success);
                    },
                    "track");
            }

            // The microtask that StartTrackProcessing queues. Slot 0 holds the wrapper and slot 1
            // the generation; a 32-bit generation passes through a script number without loss.
            void ProcessTrackStep(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value();
                javascript::ClosureFunction* self = static_cast<javascript::ClosureFunction*>(context->callee);
                TrackWrapper* wrapper = AsTrackWrapper(*self->Captured(0));
                const javascript::Value generation = *self->Captured(1);
                if (wrapper != nullptr && generation.IsNumber())
                    ProcessTrack(EngineOfRuntime(context->runtime), *wrapper,
                                 static_cast<uint32_t>(generation.AsNumber()));
            }

            // Turns the bytes of a track file into cues of the wrapper's track. It returns false
            // before anything is added when there is no live window or the text does not parse, so
            // a failed load leaves the track as it was.
            bool LoadTrackData(ScriptEngine& engine, TrackWrapper& wrapper, const uint8_t* bytes, uint64_t length)
            {
                TextTrackObject* track = AsTextTrack(wrapper.track);
                ScriptWindow* window = track != nullptr ? text_tracks::LiveWindowOfObject(engine, track) : nullptr;
                if (window == nullptr)
                    return false;
                // These three bytes are the UTF-8 byte order mark. They are dropped so that the
                // parser sees the first real character; the length test keeps the reads within a
                // shorter body.
                if (length > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
                {
                    bytes += 3;
                    length -= 3;
                }
                core::String text;
                encoding::AppendUTF8Replacing(text, reinterpret_cast<const char*>(bytes), length);
                WebVTTParser::File file;
                // A file that parses but has no cues still counts as loaded: the loop below does
                // nothing and the result is true.
                if (!WebVTTParser::ParseFile(text.View(), file))
                    return false;

                javascript::Runtime* runtime = engine.GetRuntime();
                // The cue constructor reads the runtime's current realm, so the window's realm has
                // to be entered before the first cell is made.
                javascript::RealmScope scope(runtime, RealmOfWindow(*window));
                javascript::Heap& heap = runtime->GetHeap();
                // Regions are made lazily: only those a cue names survive.
                core::Array<javascript::CellRef> regions;
                // One empty slot for each region in the file, at the same index, filled when the
                // first cue that names it comes up.
                regions.Resize(file.regions.Count());
                // Cues join in cue order; a stable sort of the batch first keeps every insertion at
                // the end for a file of any order (the order among equal times stays the file's).
                core::Array<uint64_t> order;
                order.Reserve(file.cues.Count());
                for (uint64_t i = 0; i < file.cues.Count(); ++i)
                    order.PushBack(i);
                std::stable_sort(order.begin(), order.end(), [&](uint64_t a, uint64_t b) {
                    const WebVTTParser::Cue& x = file.cues[a];
                    const WebVTTParser::Cue& y = file.cues[b];
                    if (x.startTime != y.startTime)
                        return x.startTime < y.startTime;
                    // Has to agree with CueSortsAfter, where the longer of two cues with equal
                    // starts goes first. Cues from 5 to 6, 1 to 3 and 1 to 9 are taken as 1 to 9,
                    // 1 to 3, 5 to 6, and each then joins at the end of an empty track.
                    return x.endTime > y.endTime;
                });
                javascript::Object* cuePrototype = InterfacePrototype(*window, text_tracks::VTTCueInterface);
                javascript::Object* regionPrototype = InterfacePrototype(*window, text_tracks::VTTRegionInterface);
                for (uint64_t index : order)
                {
                    WebVTTParser::Cue& parsed = file.cues[index];
                    // This reference keeps the cue alive while a region may be allocated and until
                    // AddCue has put the cue into the track.
                    javascript::CellRef made(heap.NewCell<CueObject>(runtime, cuePrototype));
                    CueObject* cue = made.As<CueObject>();
                    // The strings are moved out of the parsed file, which is sound because each
                    // index occurs once in the order and the cue is not read again afterwards.
                    cue->id = static_cast<core::String&&>(parsed.identifier);
                    cue->text = static_cast<core::String&&>(parsed.text);
                    cue->startTime = parsed.startTime;
                    cue->endTime = parsed.endTime;
                    cue->settings.vertical = parsed.writingDirection;
                    cue->settings.snapToLines = parsed.snapToLines ? 1 : 0;
                    cue->settings.line = parsed.line;
                    cue->settings.lineAlignment = parsed.lineAlignment;
                    cue->settings.position = parsed.position;
                    cue->settings.positionAlignment = parsed.positionAlignment;
                    cue->settings.size = parsed.size;
                    cue->settings.textAlignment = parsed.textAlignment;
                    // A region index beyond the file's regions is ignored, and the cue is then
                    // laid out without a region.
                    if (parsed.hasRegion && parsed.region < file.regions.Count())
                    {
                        javascript::CellRef& region = regions[parsed.region];
                        // Cues that name the same region share one region object, so a change made
                        // to it through one cue is seen through the others.
                        if (region.Get() == nullptr)
                        {
                            region = javascript::CellRef(heap.NewCell<RegionObject>(runtime, regionPrototype));
                            const WebVTTParser::Region& source = file.regions[parsed.region];
                            RegionObject* made = region.As<RegionObject>();
                            made->id = source.identifier;
                            made->width = source.width;
                            made->lines = source.lines;
                            made->regionAnchorX = source.regionAnchorX;
                            made->regionAnchorY = source.regionAnchorY;
                            made->viewportAnchorX = source.viewportAnchorX;
                            made->viewportAnchorY = source.viewportAnchorY;
                            made->scroll = source.scroll;
                        }
                        cue->region = javascript::Value::FromCell(region.Get());
                    }
                    // The fields have to be complete before this call: the track places the cue by
                    // its times and copies them. AddCue runs no time march, so a whole file costs
                    // one AfterChange below and not one per cue.
                    text_tracks::AddCue(*track, cue);
                }
                if (TrackListObject* list = AsTrackList(track->owningList))
                    text_tracks::AfterChange(engine, *list);
                return true;
            }
        }
    }



    // ---- the objects

    const uint8_t RegionObject::ClassTag = 0;
    // Only the address of a tag matters, as ObjectWithTag compares pointers. Two classes must not
    // share one tag, whatever its value.
    const uint8_t CueListObject::ClassTag = 0;

    // Setting the extension to the class tag is what lets AsRegion recognise the object; a region
    // made without it would be ignored when cues are painted.
    RegionObject::RegionObject(javascript::Runtime* runtime, javascript::Object* prototype)
        : javascript::Object(runtime, prototype)
    {
        SetKind(javascript::ObjectKind::Host);
        SetExtension(const_cast<uint8_t*>(&ClassTag));
    }

    RegionObject::~RegionObject() = default;

    core::StringView RegionObject::ClassName()
    {
        return "VTTRegion";
    }

    // The realm is whichever one is current, so callers enter the window's realm before making a
    // cue.
    CueObject::CueObject(javascript::Runtime* runtime, javascript::Object* prototype)
        : EventTargetObject(runtime, prototype, runtime->CurrentRealm(), CueTargetKind)
    {
    }

    CueObject::~CueObject() = default;

    // A cue links to its track and the track links back to the cue. Each object reports its own
    // side of such a ring here, and Clear cuts it.
    void CueObject::Trace(javascript::Visitor& visitor)
    {
        EventTargetObject::Trace(visitor);
        text_track_model_impl::VisitTrackValue(visitor, track);
        text_track_model_impl::VisitTrackValue(visitor, region);
    }

    void CueObject::Clear() noexcept
    {
        EventTargetObject::Clear();
        track = javascript::Value();
        region = javascript::Value();
    }

    core::StringView CueObject::ClassName()
    {
        return "VTTCue";
    }

    // Parses the text on the first use and then reuses the nodes for as long as the language stays
    // the same. The text itself is not compared, so whatever changes it has to reset parsedValid.
    // The returned reference shows new content once a call with another language parses again.
    const core::Array<WebVTTParser::CueNode>& CueObject::ParsedText(core::StringView language)
    {
        if (parsedValid && parsedLanguage.View().Equals(language))
            return parsedText;
        parsedText = WebVTTParser::ParseCueText(text.View(), language);
        parsedLanguage = core::String(language);
        parsedValid = true;
        return parsedText;
    }

    TextTrackObject::TextTrackObject(javascript::Runtime* runtime, javascript::Object* prototype)
        : EventTargetObject(runtime, prototype, runtime->CurrentRealm(), TextTrackTargetKind)
    {
    }

    TextTrackObject::~TextTrackObject() = default;

    // Recent cues are visited as well as settled ones: a cue added out of order may lie only in
    // the recent runs until SettleCues moves it.
    void TextTrackObject::Trace(javascript::Visitor& visitor)
    {
        EventTargetObject::Trace(visitor);
        for (const javascript::Value& cue : cues)
            text_track_model_impl::VisitTrackValue(visitor, cue);
        for (const javascript::Value& cue : recentCues)
            text_track_model_impl::VisitTrackValue(visitor, cue);
        text_track_model_impl::VisitTrackValue(visitor, allCuesList);
        text_track_model_impl::VisitTrackValue(visitor, activeCuesList);
        text_track_model_impl::VisitTrackValue(visitor, owningList);
        text_track_model_impl::VisitTrackValue(visitor, trackElement);
    }

    // The settled cues and their times are emptied together, since code elsewhere uses one index
    // for both. The stamps are raised so that a cue list that has cached its cues collects them
    // afresh.
    void TextTrackObject::Clear() noexcept
    {
        EventTargetObject::Clear();
        cues.Clear();
        cueTimes.Clear();
        recentCues.Clear();
        recentRunEnds.Clear();
        TextTrackCuesChanged();
        allCuesList = javascript::Value();
        activeCuesList = javascript::Value();
        owningList = javascript::Value();
        trackElement = javascript::Value();
    }

    core::StringView TextTrackObject::ClassName()
    {
        return "TextTrack";
    }

    // For a track that belongs to an element the attribute is read on each call, so a change
    // applies without being copied into the field. A missing attribute means subtitles and an
    // unknown word means metadata. A track without an element uses its stored kind.
    TextTrackKind TextTrackObject::Kind()
    {
        dom::Element* element = text_tracks::TrackElementOf(*this);
        if (element == nullptr)
            return kind;
        const core::StringView value = element->GetAttribute("kind");
        if (value.Begin() == nullptr)
            return TextTrackKind::Subtitles;
        // The position of a name is cast straight to the enum, so the order here has to match the
        // order of TextTrackKind.
        static const char* const names[5] = {"subtitles", "captions", "descriptions", "chapters", "metadata"};
        for (uint8_t i = 0; i < 5; ++i)
            if (text_track_model_impl::EqualsLowerAscii(value, names[i]))
                return static_cast<TextTrackKind>(i);
        return TextTrackKind::Metadata;
    }

    // Brings cues added out of order into the main list and leaves no recent ones. Code that
    // indexes the cues, or relies on the times covering every cue, has to call this first. It is
    // cheap to call often, since it returns at once when nothing is waiting.
    void TextTrackObject::SettleCues()
    {
        if (recentCues.IsEmpty())
            return;
        // The smallest runs first: each is at most half the one before, so this moves every cue a
        // few times at most. Order numbers are unique within a track, so the merges give what
        // inserting one at a time would have.
        core::Array<javascript::Value> scratch;
        while (recentRunEnds.Count() > 1)
        {
            // Run ends are cumulative, so the last run starts where the one before it ends. With
            // ends 4, 6, 7 the runs [4, 6) and [6, 7) merge first, then [0, 4) and [4, 7), which
            // leaves one run that ends at 7.
            const uint64_t runs = recentRunEnds.Count();
            text_track_model_impl::MergeCueRuns(recentCues, runs > 2 ? recentRunEnds[runs - 3] : 0,
                                                recentRunEnds[runs - 2], recentRunEnds[runs - 1], scratch);
            // Dropping the last end but one is what joins the two runs: 4, 6, 7 becomes 4, 7.
            recentRunEnds.RemoveAt(runs - 2);
        }
        recentRunEnds.Clear();
        core::Array<javascript::Value> merged;
        core::Array<MarchTimes> mergedTimes;
        merged.Reserve(cues.Count() + recentCues.Count());
        mergedTimes.Reserve(cues.Count() + recentCues.Count());
        uint64_t i = 0;
        uint64_t j = 0;
        // An ordinary merge of two sorted lists that writes a cue and its times in the same step,
        // so the two arrays keep matching indices.
        while (i < cues.Count() || j < recentCues.Count())
        {
            // When the settled cues have run out, the loop condition guarantees that a recent one
            // is left, so the recent cue read below is not null.
            bool takeRecent = i == cues.Count();
            const CueObject* recent = j < recentCues.Count() ? text_track_model_impl::CueOfTrack(recentCues[j]) : nullptr;
            if (!takeRecent && recent != nullptr)
            {
                // Cue order from the settled cue's times; only a tie of both reads the cue itself.
                const MarchTimes& settled = cueTimes[i];
                // This is CueSortsAfter written out with the settled cue on the left, so the two
                // have to change together.
                takeRecent = settled.startTime > recent->startTime ||
                             (settled.startTime == recent->startTime &&
                              (settled.endTime < recent->endTime ||
                               (settled.endTime == recent->endTime &&
                                text_track_model_impl::CueOfTrack(cues[i])->orderNumber > recent->orderNumber)));
            }
            if (takeRecent)
            {
                mergedTimes.PushBack(text_track_model_impl::MarchTimesOf(*recent));
                merged.PushBack(recentCues[j++]);
            }
            else
            {
                mergedTimes.PushBack(cueTimes[i]);
                merged.PushBack(cues[i++]);
            }
        }
        cues.Swap(merged);
        cueTimes.Swap(mergedTimes);
        recentCues.Clear();
    }

    // Takes a cue out of this track and cuts its link back to it. The cue may still sit in the
    // track list's added or active cues; the time march and the rendering step read the cue's
    // track link and therefore pass over it.
    void TextTrackObject::RemoveCue(CueObject* cue)
    {
        // The list may hold the last count of the cue (a caller walking the cues holds none).
        javascript::CellRef held(cue);
        // The cue may be in a recent run, and the search below looks only through the settled
        // cues.
        SettleCues();
        const uint64_t at = text_track_model_impl::CueIndexOf(cues, *cue);
        if (at < cues.Count())
        {
            // Both arrays lose the same index, or the times of every later cue would belong to its
            // neighbour.
            cues.RemoveAt(at);
            cueTimes.RemoveAt(at);
        }
        cue->track = javascript::Value();
        // An inactive cue leaving changes nothing shown.
        if (cue->active)
            TextTrackCuesChanged();
        else
            text_track_model_impl::CueStateStamps.fetch_add(1, std::memory_order_relaxed);
        cue->active = false;
        // The march index stays valid: a cue leaving changes no other cue's flag, and the next run
        // no longer finds this one (removing many cues then costs no full pass each).
        if (TrackListObject* list = AsTrackList(owningList))
            list->dirty = true;
    }

    // An insertion sort, which suits a list where one cue has changed its times: the others are
    // already in order and cost one comparison each.
    void TextTrackObject::SortCues()
    {
        SettleCues();
        TextTrackCuesChanged();
        // The shortcut in TimeMarchesOn assumes that cue times have not changed since the last
        // run, so the next run has to look at every cue.
        if (TrackListObject* list = AsTrackList(owningList))
            list->marchIndexValid = false;
        for (uint64_t i = 1; i < cues.Count(); ++i)
        {
            CueObject* moving = AsCue(cues[i]);
            if (moving == nullptr)
                continue;
            // The comparison is strict and ends with the order number, so cues with the same times
            // keep the order in which they were added. With starts 1, 4, 6, 2 the last cue walks
            // back to index 1 and the result is 1, 2, 4, 6.
            uint64_t j = i;
            while (j > 0)
            {
                CueObject* left = AsCue(cues[j - 1]);
                if (left == nullptr || !text_track_model_impl::CueSortsAfter(*left, *moving))
                    break;
                --j;
            }
            if (j != i)
            {
                // The copy holds the cue while it is in neither place. The target is before the
                // removed index, so the removal does not shift it.
                javascript::Value value = cues[i];
                cues.RemoveAt(i);
                cues.Insert(j, static_cast<javascript::Value&&>(value));
            }
        }
        // A cue's times changed (the one caller): its place and its times are read anew.
        cueTimes.Clear();
        cueTimes.Reserve(cues.Count());
        for (const javascript::Value& value : cues)
            cueTimes.PushBack(text_track_model_impl::MarchTimesOf(*text_track_model_impl::CueOfTrack(value)));
    }

    // The list starts without its media element; GetTextTracks fills in that link right after
    // making it.
    TrackListObject::TrackListObject(javascript::Runtime* runtime, javascript::Object* prototype)
        : EventTargetObject(runtime, prototype, runtime->CurrentRealm(), TrackListTargetKind)
    {
        SetExoticIndexKeysOnly();
    }

    TrackListObject::~TrackListObject() = default;

    // The added and active cues are references of the list's own besides those of the tracks, so
    // they are reported too.
    void TrackListObject::Trace(javascript::Visitor& visitor)
    {
        EventTargetObject::Trace(visitor);
        for (const javascript::Value& track : tracks)
            text_track_model_impl::VisitTrackValue(visitor, track);
        for (const javascript::Value& cue : addedCues)
            text_track_model_impl::VisitTrackValue(visitor, cue);
        for (const javascript::Value& cue : activeCues)
            text_track_model_impl::VisitTrackValue(visitor, cue);
        text_track_model_impl::VisitTrackValue(visitor, mediaElement);
    }

    void TrackListObject::Clear() noexcept
    {
        EventTargetObject::Clear();
        tracks.Clear();
        addedCues.Clear();
        nextMarchStamp = 0;
        activeCues.Clear();
        mediaElement = javascript::Value();
        // These are plain pointers that UpdateCueRendering compares with the showing cues, which
        // is why Trace does not visit them.
        renderedCues.Clear();
        renderedVersions.Clear();
        renderedTrackState.Clear();
        renderedShownStamp = 0;
    }

    core::StringView TrackListObject::ClassName()
    {
        return "TextTrackList";
    }

    namespace text_track_list_keys
    {
        bool TrackListIndexKey(javascript::PrimitiveString* key) noexcept
        {
            return !key->IsSymbol() && key->ArrayIndex() != javascript::PrimitiveString::NotAnArrayIndex;
        }
    }

    // Index keys are answered from the tracks and all other keys by the base class. An index past
    // the end is reported as missing without asking the base. Tracks come out as enumerable and
    // configurable but not writable.
    bool TrackListObject::GetOwnProperty(javascript::PrimitiveString* key, javascript::PropertyDescriptor& out)
    {
        if (!text_track_list_keys::TrackListIndexKey(key))
            return EventTargetObject::GetOwnProperty(key, out);
        const uint32_t index = key->ArrayIndex();
        if (index >= tracks.Count())
            return false;
        out = javascript::PropertyDescriptor::Data(
            tracks[index], javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable);
        return true;
    }

    // Every index key is refused, even one past the end, so script cannot place its own value
    // where a track will appear later.
    bool TrackListObject::DefineOwnProperty(javascript::PrimitiveString* key,
                                            const javascript::PropertyDescriptor& descriptor)
    {
        if (text_track_list_keys::TrackListIndexKey(key))
            return false;
        return EventTargetObject::DefineOwnProperty(key, descriptor);
    }

    // Deleting an index that holds a track fails, and deleting one past the end succeeds because
    // there is nothing to remove. With two tracks, index 1 gives false and index 2 gives true.
    bool TrackListObject::Delete(javascript::PrimitiveString* key)
    {
        if (text_track_list_keys::TrackListIndexKey(key))
            return key->ArrayIndex() >= tracks.Count();
        return EventTargetObject::Delete(key);
    }

    // Track indices come first in ascending order, followed by the keys the base class knows.
    void TrackListObject::OwnPropertyKeys(javascript::StringArray& out)
    {
        javascript::Runtime* runtime = GetRuntime();
        for (uint64_t i = 0; i < tracks.Count(); ++i)
            out.PushBack(runtime->InternIndex(static_cast<uint32_t>(i)));
        EventTargetObject::OwnPropertyKeys(out);
    }

    // A cue list is a view onto a track: it keeps a link to the track and reads the cues when
    // asked. The flag chooses between all of the cues and only the active ones.
    CueListObject::CueListObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                 const javascript::Value& ofTrack, bool onlyActive)
        : IndexedHostObject(runtime, prototype), track(ofTrack), activeOnly(onlyActive)
    {
        SetKind(javascript::ObjectKind::Host);
        SetExtension(const_cast<uint8_t*>(&ClassTag));
        SetExoticIndexKeysOnly();
    }

    CueListObject::~CueListObject() = default;

    void CueListObject::Trace(javascript::Visitor& visitor)
    {
        IndexedHostObject::Trace(visitor);
        text_track_model_impl::VisitTrackValue(visitor, track);
        for (const javascript::Value& cue : collected)
            text_track_model_impl::VisitTrackValue(visitor, cue);
    }

    void CueListObject::Clear() noexcept
    {
        IndexedHostObject::Clear();
        track = javascript::Value();
        // The collected cues belong to the view that lists active cues; they are references of its
        // own, which is why Trace visits them too.
        collected.Clear();
    }

    core::StringView CueListObject::ClassName()
    {
        return "TextTrackCueList";
    }

    // Builds the list afresh in cue order. Settling first matters, as a cue still in a recent run
    // would be left out.
    core::Array<javascript::Value> CueListObject::CollectCues()
    {
        core::Array<javascript::Value> out;
        TextTrackObject* of = AsTextTrack(track);
        if (of == nullptr)
            return out;
        of->SettleCues();
        for (const javascript::Value& value : of->cues)
        {
            CueObject* cue = AsCue(value);
            if (cue != nullptr && (!activeOnly || cue->active))
                out.PushBack(value);
        }
        return out;
    }

    uint64_t CueListObject::Length()
    {
        TextTrackObject* of = AsTextTrack(track);
        if (of == nullptr)
            return 0;
        // The full count needs no order, so both parts are added up without settling them. Reading
        // length between many additions therefore does not force a merge.
        if (!activeOnly)
            return of->cues.Count() + of->recentCues.Count();
        const uint64_t now = text_track_model_impl::CueStateStamps.load(std::memory_order_relaxed);
        // The stamp is global, so a change to the cues of any track makes this list collect again.
        // The opposite mistake cannot occur as long as each change to cues or active flags raises
        // the stamp.
        if (collectedStamp != now)
        {
            collected = CollectCues();
            collectedStamp = now;
        }
        return collected.Count();
    }

    javascript::Value CueListObject::IndexedValue(uint32_t index)
    {
        TextTrackObject* of = AsTextTrack(track);
        if (of == nullptr)
            return javascript::Value();
        if (!activeOnly)
        {
            // An index has a meaning only in the merged order, so the recent cues have to be
            // settled before the lookup.
            of->SettleCues();
            return index < of->cues.Count() ? of->cues[index] : javascript::Value();
        }
        // The call to Length comes first on purpose: it refreshes the collected cues, and the
        // index is then tested and used against the same list.
        return index < Length() ? collected[index] : javascript::Value();
    }

    // For changes that may alter what is on screen. Raising the first stamp refreshes cached cue
    // lists and raising the second lets the rendering step do its work; code that leaves the
    // showing cues as they are raises the first alone.
    void TextTrackCuesChanged() noexcept
    {
        text_track_model_impl::CueStateStamps.fetch_add(1, std::memory_order_relaxed);
        text_track_model_impl::ShownCueStamps.fetch_add(1, std::memory_order_relaxed);
    }

    TrackWrapper::TrackWrapper(javascript::Runtime* runtime, javascript::Object* prototype, dom::Node* node)
        : NodeWrapper(runtime, prototype, node)
    {
    }

    TrackWrapper::~TrackWrapper() = default;

    // The wrapper and its track hold each other, as CreateTrackWrapper links them both ways, so
    // this side has to be visited and cleared like the track's side.
    void TrackWrapper::Trace(javascript::Visitor& visitor)
    {
        NodeWrapper::Trace(visitor);
        text_track_model_impl::VisitTrackValue(visitor, track);
    }

    void TrackWrapper::Clear() noexcept
    {
        NodeWrapper::Clear();
        track = javascript::Value();
    }

    CueObject* AsCue(const javascript::Value& value) noexcept
    {
        return static_cast<CueObject*>(text_track_model_impl::TargetOfKind(value, CueTargetKind));
    }

    TextTrackObject* AsTextTrack(const javascript::Value& value) noexcept
    {
        return static_cast<TextTrackObject*>(text_track_model_impl::TargetOfKind(value, TextTrackTargetKind));
    }

    TrackListObject* AsTrackList(const javascript::Value& value) noexcept
    {
        return static_cast<TrackListObject*>(text_track_model_impl::TargetOfKind(value, TrackListTargetKind));
    }

    RegionObject* AsRegion(const javascript::Value& value) noexcept
    {
        return static_cast<RegionObject*>(text_track_model_impl::ObjectWithTag(value, &RegionObject::ClassTag));
    }

    CueListObject* AsCueList(const javascript::Value& value) noexcept
    {
        return static_cast<CueListObject*>(text_track_model_impl::ObjectWithTag(value, &CueListObject::ClassTag));
    }

    // A node wrapper has no kind mark for its class, so the final test is a dynamic cast. The
    // wrapper of any other element gives null.
    TrackWrapper* AsTrackWrapper(const javascript::Value& value) noexcept
    {
        if (!IsNodeWrapper(value))
            return nullptr;
        return dynamic_cast<TrackWrapper*>(static_cast<javascript::Object*>(value.AsCell()));
    }

    bool IsTextTrack(const javascript::Value& value) noexcept
    {
        return AsTextTrack(value) != nullptr;
    }

    // ---- steps shared with the members

    namespace text_tracks
    {
        // Gives null for a track that has no element or whose wrapper has lost its node. Callers
        // take null to mean that the track's own fields apply, not its attributes.
        dom::Element* TrackElementOf(TextTrackObject& track) noexcept
        {
            TrackWrapper* wrapper = AsTrackWrapper(track.trackElement);
            if (wrapper == nullptr || wrapper->node == nullptr || !dom::IsElement(wrapper->node))
                return nullptr;
            return static_cast<dom::Element*>(wrapper->node);
        }

        // For a track with an element the srclang attribute decides alone: if it is missing the
        // language is empty, and the track's own field is not consulted.
        core::String TrackLanguage(TextTrackObject& track)
        {
            if (dom::Element* element = TrackElementOf(track))
            {
                const core::StringView value = element->GetAttribute("srclang");
                return value.Begin() == nullptr ? core::String() : core::String(value);
            }
            return track.language;
        }

        // Gives null both when the object has no window and when its window is no longer live, so
        // callers need one test before they fire or queue an event.
        ScriptWindow* LiveWindowOfObject(ScriptEngine& engine, javascript::Object* object)
        {
            ScriptWindow* window = engine.WindowOfObject(object);
            if (window == nullptr || !engine.IsLiveWindow(*window))
                return nullptr;
            return window;
        }

        // Builds and dispatches the event at once. Callers that owe the page an event later have
        // to queue a task around it.
        void FireSimpleEvent(ScriptEngine& engine, ScriptWindow& window, javascript::Object* target,
                             core::StringView type)
        {
            javascript::Value event = engine.MakeEventObject(window, 0, type, false, false);
            EventObject* object = AsEventObject(event);
            if (object == nullptr)
                return;
            object->record.isTrusted = true;
            engine.DispatchEvent(target, object);
        }

        // Puts a cue into a track without firing events or refreshing the display; the caller
        // follows up with AfterChange, once for a whole batch if it likes. The order of steps
        // matters: leave the old track, take the new order number and mark, then join.
        void AddCue(TextTrackObject& track, CueObject* cue)
        {
            // This also covers a cue added again to the track it is already in: it is taken out
            // and gets a new order number, so it goes behind the cues with equal times.
            if (TextTrackObject* old = AsTextTrack(cue->track))
                old->RemoveCue(cue);
            cue->track = javascript::Value::FromCell(&track);
            cue->orderNumber = ++track.cueCounter;
            // Leaving its old track made it inactive: the shown cues stay the same.
            if (cue->active)
                TextTrackCuesChanged();
            else
                text_track_model_impl::CueStateStamps.fetch_add(1, std::memory_order_relaxed);
            cue->active = false;
            // Its added mark before it joins: its times entry copies it.
            TrackListObject* list = AsTrackList(track.owningList);
            if (list != nullptr)
            {
                // The first cue added since the last run draws the number that the next run will
                // take as its own. If it draws 8, every cue added before that run is marked 8 and
                // the run, using stamp 8, recognises them all as new.
                if (list->nextMarchStamp == 0)
                    list->nextMarchStamp =
                        text_track_model_impl::RunStamps.fetch_add(1, std::memory_order_relaxed) + 1;
                cue->addedStamp = list->nextMarchStamp;
            }
            // After every cue that does not sort after it: equal times keep the order of addition. In
            // order it joins the end; out of order the recent runs: it extends the last run when it
            // sorts after that run's end, else starts a run, and runs no smaller than the one before
            // merge with it. The runs join the cues once they hold as many, so additions in any
            // order stay near n log n.
            const core::Array<javascript::Value>& tail = track.recentCues.IsEmpty() ? track.cues : track.recentCues;
            const CueObject* last = tail.IsEmpty() ? nullptr : AsCue(tail[tail.Count() - 1]);
            // Compares with the end of whichever part is being appended to: the last recent cue if
            // there are any, else the last settled one.
            const bool inOrder = last == nullptr || !text_track_model_impl::CueSortsAfter(*last, *cue);
            if (track.recentCues.IsEmpty() && inOrder)
            {
                track.cues.PushBack(javascript::Value::FromCell(cue));
                track.cueTimes.PushBack(text_track_model_impl::MarchTimesOf(*cue));
            }
            else
            {
                track.recentCues.PushBack(javascript::Value::FromCell(cue));
                // Take four settled cues from 10 onward and add starts 5, 7, 6, 3. The run ends
                // become 1, then 2 as 7 extends the run, then 2, 3 as 6 starts another. Adding 3
                // gives 2, 3, 4, which the loop below merges to 2, 4 and then to 4. Four recent
                // cues against four settled ones then settle the track.
                if (inOrder && !track.recentRunEnds.IsEmpty())
                    track.recentRunEnds[track.recentRunEnds.Count() - 1] = track.recentCues.Count();
                else
                    track.recentRunEnds.PushBack(track.recentCues.Count());
                core::Array<javascript::Value> scratch;
                while (track.recentRunEnds.Count() > 1)
                {
                    const uint64_t runs = track.recentRunEnds.Count();
                    const uint64_t begin = runs > 2 ? track.recentRunEnds[runs - 3] : 0;
                    const uint64_t middle = track.recentRunEnds[runs - 2];
                    const uint64_t end = track.recentRunEnds[runs - 1];
                    // Merging stops once the last run is smaller than the one before it. A single
                    // new cue therefore does not cause a long run to be rewritten.
                    if (end - middle < middle - begin)
                        break;
                    text_track_model_impl::MergeCueRuns(track.recentCues, begin, middle, end, scratch);
                    track.recentRunEnds.RemoveAt(runs - 2);
                }
                if (track.recentCues.Count() >= track.cues.Count())
                    track.SettleCues();
            }
            // Each count held in the added cues is let go later, when the cue may be far out of the
            // caches: once they are many (checked as their number doubles), they are let go at once
            // and the run looks at every cue. The track holds the cue by now.
            if (list != nullptr)
            {
                if (!list->addedCuesDropped)
                {
                    list->addedCues.PushBack(javascript::Value::FromCell(cue));
                    const uint64_t added = list->addedCues.Count();
                    // True when the count is a power of two: 8 & 7 is 0, while 6 & 5 is 4. The
                    // count over all tracks is thus made at 1, 2, 4, 8 and so on, not for each
                    // cue.
                    if ((added & (added - 1)) == 0)
                    {
                        uint64_t cueCount = 0;
                        for (const javascript::Value& value : list->tracks)
                            if (TextTrackObject* other = AsTextTrack(value))
                                cueCount += other->cues.Count() + other->recentCues.Count();
                        // With 8 added cues among 12, 16 is at least 12 and the list is dropped;
                        // among 20 it is kept. Dropping loses no cue, because the next run then
                        // takes the full pass.
                        if (added * 2 >= cueCount)
                        {
                            list->addedCuesDropped = true;
                            list->addedCues.Clear();
                        }
                    }
                }
                list->dirty = true;
            }
        }

        // The march has to come before the rendering step, which reads the active flags and active
        // cues that the march sets. Passing false means that this is not ordinary playback, so no
        // cue counts as missed and no cue pauses the media.
        void AfterChange(ScriptEngine& engine, TrackListObject& list)
        {
            list.dirty = true;
            if (TimeMarchesOnAllowed(list))
                TimeMarchesOn(engine, list, false);
            UpdateCueRendering(engine, list);
        }

        // Raising the stamp gets UpdateCueRendering past its first early return. The cue's version
        // is not raised here, and a cue that shows already counts as different only when its
        // version is.
        void UpdateCueList(ScriptEngine& engine, CueObject& cue)
        {
            text_track_model_impl::ShownCueStamps.fetch_add(1, std::memory_order_relaxed);
            if (TextTrackObject* track = AsTextTrack(cue.track))
                if (TrackListObject* list = AsTrackList(track->owningList))
                    UpdateCueRendering(engine, *list);
        }

        // The version goes up even for a cue without a track, so the new times count as a change
        // if it shows later. Sorting comes before the refresh because the time march searches the
        // track by its order and copied times.
        void CueTimesChanged(ScriptEngine& engine, CueObject& cue)
        {
            ++cue.version;
            TextTrackObject* track = AsTextTrack(cue.track);
            if (track == nullptr)
                return;
            track->SortCues();
            if (TrackListObject* list = AsTrackList(track->owningList))
                AfterChange(engine, *list);
        }

        // Puts the track in its place in the list and queues the addtrack event. The time march
        // and the loading are left to the caller.
        void AddToList(ScriptEngine& engine, TrackListObject& list, TextTrackObject& track)
        {
            if (text_track_model_impl::SameCell(track.owningList, &list))
                return;
            uint64_t position = list.tracks.Count();
            if (dom::Element* element = TrackElementOf(track))
            {
                // Starts from the front and moves behind the last track whose element comes
                // earlier in the tree. With elements A and C and a track S without an element in
                // the order A, C, S, adding B from between A and C gives A, B, C, S. A track
                // without an element keeps the initial position, the end.
                position = 0;
                for (uint64_t k = 0; k < list.tracks.Count(); ++k)
                {
                    TextTrackObject* other = AsTextTrack(list.tracks[k]);
                    dom::Element* otherElement = other != nullptr ? TrackElementOf(*other) : nullptr;
                    // Two elements without a common ancestor have no order between them, so such a
                    // track does not affect the position.
                    if (otherElement != nullptr && otherElement != element &&
                        CommonAncestorOf(element, otherElement) != nullptr && IsFollowing(element, otherElement))
                        position = k + 1;
                }
            }
            list.tracks.Insert(position, javascript::Value::FromCell(&track));
            track.owningList = javascript::Value::FromCell(&list);
            list.dirty = true;
            // Cues of the new track may hold the current time without being marked active, and the
            // shortcut in TimeMarchesOn would not find them.
            list.marchIndexValid = false;
            javascript::CellRef heldTrack(&track);
            text_track_model_impl::QueueListTask(
                engine, list,
                [&engine, heldTrack = static_cast<javascript::CellRef&&>(heldTrack)](TrackListObject& live)
                {
                    if (ScriptWindow* window = LiveWindowOfObject(engine, &live))
                        text_track_model_impl::FireTrackEvent(engine, *window, &live, "addtrack",
                                                              javascript::Value::FromCell(heldTrack.Get()));
                });
        }

        // Takes the track out, stops its cues from being active and queues the removetrack event.
        // A track that is not in this list is left alone.
        void RemoveFromList(ScriptEngine& engine, TrackListObject& list, TextTrackObject& track)
        {
            uint64_t found = list.tracks.Count();
            for (uint64_t i = 0; i < list.tracks.Count(); ++i)
                if (text_track_model_impl::SameCell(list.tracks[i], &track))
                {
                    found = i;
                    break;
                }
            if (found == list.tracks.Count())
                return;
            list.tracks.RemoveAt(found);
            track.owningList = javascript::Value();
            list.marchIndexValid = false;
            track.SettleCues();
            // The flags are cleared here directly, so no exit event is queued for these cues. The
            // list's active cues may still name them, but their track no longer belongs to the
            // list and later steps pass over them.
            for (const javascript::Value& value : track.cues)
                if (CueObject* cue = AsCue(value))
                    cue->active = false;
            TextTrackCuesChanged();
            if (ScriptWindow* window = LiveWindowOfObject(engine, &list))
            {
                // The task holds both the list and the track, since the track has just left the
                // list and may have no other holder by the time the event fires.
                javascript::CellRef heldList(&list);
                javascript::CellRef heldTrack(&track);
                engine.QueueTask(window, [&engine, heldList = static_cast<javascript::CellRef&&>(heldList),
                                          heldTrack = static_cast<javascript::CellRef&&>(heldTrack)]() {
                    TrackListObject* live = AsTrackList(javascript::Value::FromCell(heldList.Get()));
                    ScriptWindow* now = live != nullptr ? LiveWindowOfObject(engine, live) : nullptr;
                    if (now != nullptr)
                        text_track_model_impl::FireTrackEvent(engine, *now, live, "removetrack",
                                                              javascript::Value::FromCell(heldTrack.Get()));
                });
            }
            AfterChange(engine, list);
        }

        // Every change of a track's mode has to pass through here, since it also resets active
        // cues, starts loading, queues the change event and refreshes the display. Setting the
        // mode it already has does none of this.
        void SetMode(ScriptEngine& engine, TextTrackObject& track, TrackMode mode)
        {
            if (track.mode == mode)
                return;
            track.mode = mode;
            // Cues of a disabled track are left out of the time march, so after a change of mode
            // the cues known to be active no longer cover what may be current.
            if (TrackListObject* owner = AsTrackList(track.owningList))
                owner->marchIndexValid = false;
            if (mode == TrackMode::Disabled)
            {
                track.SettleCues();
                // Disabling a track ends its active cues without exit events. The time march skips
                // disabled tracks and would leave the flags set.
                for (const javascript::Value& value : track.cues)
                    if (CueObject* cue = AsCue(value))
                        cue->active = false;
                TextTrackCuesChanged();
            }
            // Tracks of elements load their file only once they are enabled, so this is where a
            // first change from disabled starts the load. StartTrackProcessing itself turns away a
            // track that has just been disabled.
            if (dom::Element* element = TrackElementOf(track))
                if (TrackWrapper* wrapper = FindTrackWrapper(engine, element))
                    StartTrackProcessing(engine, *wrapper);
            TrackListObject* list = AsTrackList(track.owningList);
            if (list == nullptr)
                return;
            // Several mode changes before the task runs share one change event. The flag is reset
            // before the event fires, so a listener that sets a mode gets another event for it.
            if (!list->changeEventQueued)
            {
                list->changeEventQueued = true;
                text_track_model_impl::QueueListTask(engine, *list, [&engine](TrackListObject& live) {
                    live.changeEventQueued = false;
                    if (ScriptWindow* window = LiveWindowOfObject(engine, &live))
                        FireSimpleEvent(engine, *window, &live, "change");
                });
            }
            AfterChange(engine, *list);
        }

        // Decides whether a load is due and, if so, queues it. State 0 means no load, 1 a load
        // under way and 2 a load finished, well or badly. It can be called after any change that
        // might call for loading, since it returns when there is nothing to do.
        void StartTrackProcessing(ScriptEngine& engine, TrackWrapper& wrapper)
        {
            TextTrackObject* track = AsTextTrack(wrapper.track);
            if (track == nullptr || track->mode == TrackMode::Disabled || wrapper.node == nullptr ||
                !text_track_model_impl::IsHTMLMediaElement(wrapper.node->parent))
                return;
            if (wrapper.processingState == 1)
                return;
            // A finished load is repeated only for a different address, which keeps switching
            // between hidden and showing from loading the file again.
            if (wrapper.processingState == 2 &&
                text_track_model_impl::ResolveTrackURL(engine, wrapper).View().Equals(wrapper.url.View()))
                return;
            wrapper.processingState = 1;
            // Raised before the value is captured below, so the new step carries the new number
            // and every older step or response no longer matches.
            ++wrapper.loadGeneration;
            javascript::Runtime* runtime = engine.GetRuntime();
            javascript::CellRef step = javascript::ClosureFunction::New(runtime, nullptr, runtime->Intern("").Get(),
                                                                        &text_track_model_impl::ProcessTrackStep, 2);
            javascript::ClosureFunction* closure = step.As<javascript::ClosureFunction>();
            *closure->Captured(0) = javascript::Value::FromCell(&wrapper);
            *closure->Captured(1) = javascript::Value::Number(wrapper.loadGeneration);
            // The address and the crossorigin attribute are read when the microtask runs, so
            // changes that the running script still makes to them are taken into account.
            runtime->QueueMicrotask(javascript::Value::FromCell(step.Get()));
        }
    }

    // ---- lists and wrappers

    TrackListObject* GetTextTracks(ScriptEngine& engine, MediaWrapper& media)
    {
        // A list is made on first use and then kept on the media wrapper, so later calls give the
        // same object.
        if (TrackListObject* list = AsTrackList(media.textTracks))
            return list;
        // Only an element of a window's document has a list: its tree's document, or for an
        // element not (yet) in the tree, the document that made it (a video made by script takes
        // tracks and cues before it is inserted).
        ScriptWindow* window =
            media.node != nullptr ? text_track_model_impl::WindowOfNodeTree(engine, media.node) : nullptr;
        if (window == nullptr && media.node != nullptr)
            if (dom::Document* document = engine.DocumentOfNode(media.node, nullptr))
                window = engine.WindowOfDocument(document);
        if (window == nullptr)
            return nullptr;
        javascript::Runtime* runtime = engine.GetRuntime();
        javascript::RealmScope scope(runtime, text_track_model_impl::RealmOfWindow(*window));
        javascript::CellRef made(runtime->GetHeap().NewCell<TrackListObject>(
            runtime, InterfacePrototype(*window, text_tracks::TextTrackListInterface)));
        TrackListObject* list = made.As<TrackListObject>();
        // The two links are set together: the list needs its media element for queueing tasks and
        // reading the time, and the wrapper needs the list to find it again.
        list->mediaElement = javascript::Value::FromCell(&media);
        media.textTracks = javascript::Value::FromCell(list);
        return list;
    }

    // Makes a track element's wrapper together with its track and links them to each other, so
    // code that has either can reach the other. The track is not in any list yet; that happens
    // when the element is under a media element.
    javascript::CellRef CreateTrackWrapper(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow* window,
                                           javascript::Object* prototype, dom::Node* node)
    {
        javascript::Heap& heap = runtime->GetHeap();
        javascript::CellRef made(heap.NewCell<TrackWrapper>(runtime, prototype, node));
        TrackWrapper* wrapper = made.As<TrackWrapper>();
        // The home window is the given one, else the one the runtime is running in, else the
        // engine's current one. Without any of them the track is made in the current realm with a
        // null prototype.
        ScriptWindow* home = window != nullptr ? window : CurrentWindowOf(runtime);
        if (home == nullptr)
            home = engine.CurrentWindow();
        javascript::Realm* realm =
            home != nullptr ? text_track_model_impl::RealmOfWindow(*home) : runtime->CurrentRealm();
        // Entered before the track is made, as its constructor takes the current realm.
        javascript::RealmScope scope(runtime, realm);
        javascript::Object* trackPrototype =
            home != nullptr ? InterfacePrototype(*home, text_tracks::TextTrackInterface) : nullptr;
        javascript::CellRef track(heap.NewCell<TextTrackObject>(runtime, trackPrototype));
        track.As<TextTrackObject>()->trackElement = javascript::Value::FromCell(wrapper);
        wrapper->track = javascript::Value::FromCell(track.Get());
        return made;
    }

    // Gives null for null and for any element other than a track element, so the document hooks
    // can pass whatever node they were given.
    TrackWrapper* FindTrackWrapper(ScriptEngine& engine, dom::Node* node)
    {
        if (!text_track_model_impl::IsHTMLTrackElement(node))
            return nullptr;
        return AsTrackWrapper(engine.GetWrapper(node));
    }

    // ---- time marches on

    bool TimeMarchesOnAllowed(TrackListObject& list)
    {
        MediaWrapper* media = MediaWrapper::FromValue(list.mediaElement);
        // While the poster is shown AfterChange leaves the time march out; the list stays dirty
        // and the active flags stay as they were.
        return media != nullptr && media->node != nullptr && !media->showPoster;
    }

    // Works out which cues become active or inactive at the current time, queues their events and
    // then sets the flags. It has a short way that looks only at cues that can have changed and a
    // full way over all of them; both fill the same three arrays, so everything after them is
    // shared. The flag for normal playback turns on missed cues and pausing at a cue's end.
    void TimeMarchesOn(ScriptEngine& engine, TrackListObject& list, bool normalPlayback)
    {
        using text_track_model_impl::CueEvent;
        using text_track_model_impl::FirstCueStartingAt;
        using text_track_model_impl::MarchCue;
        using text_track_model_impl::SameCell;
        MediaWrapper* media = MediaWrapper::FromValue(list.mediaElement);
        if (media == nullptr || media->node == nullptr)
            return;
        // A player that has data gives the position, brought to the unit of cue times: 2500000000
        // becomes 2.5. Otherwise the wrapper's own position is used.
        double t = media->officialPosition;
        if (media::MediaPlayer* player = media->Player(); player != nullptr && player->readyState != 0)
            t = static_cast<double>(player->position) / 1000000000.0;
        // The time of the previous run has to be read before it is replaced. It is NaN after
        // ResetTextTrackState, which means that there is no earlier run to compare with.
        const double last = list.lastTime;
        list.lastTime = t;

        // Cues added since the last run are never missed: they carry this run's added mark, given
        // as they were added (no walk over them here).
        const uint64_t stamp = list.nextMarchStamp != 0
                                   ? list.nextMarchStamp
                                   : text_track_model_impl::RunStamps.fetch_add(1, std::memory_order_relaxed) + 1;
        // Zero makes the next cue that is added draw a new number for the run after this one.
        list.nextMarchStamp = 0;
        core::Array<javascript::Value> added;
        // The list's record of changes is emptied at the start, so whatever is added from now on
        // counts for the next run.
        added.Swap(list.addedCues);
        const bool addedDropped = list.addedCuesDropped;
        list.addedCuesDropped = false;
        list.dirty = false;
        for (uint64_t trackIndex = 0; trackIndex < list.tracks.Count(); ++trackIndex)
            if (TextTrackObject* track = AsTextTrack(list.tracks[trackIndex]);
                track != nullptr && track->mode != TrackMode::Disabled)
            {
                // From here on, a track whose mark equals this stamp is in the list and enabled.
                // The stored position spares a search through the list for each cue.
                track->marchStamp = stamp;
                track->marchTrackIndex = trackIndex;
            }

        // Every cue is sorted into current and other and only what changes is kept: missed cues,
        // other cues that were active or missed (they exit), current cues that were not active (they
        // enter). Every other cue already has the flag this run would give it.
        const bool findMissed = normalPlayback && !std::isnan(last);
        core::Array<MarchCue> missed;
        core::Array<MarchCue> exiting;
        core::Array<MarchCue> entering;
        core::Array<javascript::Value> stillActive;
        const auto sortCue = [&](CueObject* cue, uint64_t trackIndex) {
            const MarchCue record{cue, trackIndex};
            // The start belongs to the cue and the end does not: a cue from 2 to 4 is current at 2
            // and no longer at 4. When one cue ends at the moment the next begins, only the next
            // is current.
            if (t >= cue->startTime && cue->endTime > t)
            {
                if (!cue->active)
                    entering.PushBack(record);
                else
                    stillActive.PushBack(javascript::Value::FromCell(cue));
                return;
            }
            // A missed cue began and ended between two runs: with the last run at 1 and this one
            // at 5, a cue from 2 to 4 was not current at either. It still gets both its enter and
            // its exit event. Cues added since the last run are excluded, as playback did not pass
            // them while they were in the track.
            const bool isMissed = findMissed && cue->startTime >= last &&
                                  t >= std::max(cue->startTime, cue->endTime) && cue->addedStamp != stamp;
            if (isMissed)
            {
                cue->missedStamp = stamp;
                missed.PushBack(record);
            }
            // A missed cue goes into the exiting array as well, which gives it the second of its
            // two events and lets it pause the media.
            if (cue->active || isMissed)
                exiting.PushBack(record);
        };

        // While nothing but added cues changed since the last run and time went forward, a cue that
        // was neither active nor added nor starts in [last, t] cannot change: had it held t it would
        // have held last (it starts before last and ends after t), and then it would be active.
        uint64_t cueCount = 0;
        for (const javascript::Value& value : list.tracks)
            if (TextTrackObject* track = AsTextTrack(value); track != nullptr && track->mode != TrackMode::Disabled)
                cueCount += track->cues.Count() + track->recentCues.Count();
        // When most cues are new or active anyway, one pass in cue order touches each cue once.
        const bool fewChanged = (added.Count() + list.activeCues.Count()) * 2 < cueCount;
        // The short way needs all of this: no change to tracks, modes or times since the last run,
        // a complete record of added cues, few enough candidates, and time that did not go back.
        // With 2 added and 3 active cues among 50, 10 is less than 50 and it is taken. After a
        // seek backwards the full way runs.
        if (list.marchIndexValid && !addedDropped && fewChanged && !std::isnan(last) && t >= last)
        {
            const auto visit = [&](CueObject* cue) {
                // A cue can be reached several ways, for example as an added cue and again by its
                // start time, but it may be sorted only once or it would get its events twice.
                if (cue == nullptr || cue->visitedStamp == stamp)
                    return;
                TextTrackObject* track = AsTextTrack(cue->track);
                // The added and active cues may name cues that have since been removed, or whose
                // track has moved to another list or been disabled. Those have no part in this
                // run.
                if (track == nullptr || track->marchStamp != stamp || !SameCell(track->owningList, &list))
                    return;
                cue->visitedStamp = stamp;
                sortCue(cue, track->marchTrackIndex);
            };
            // At the same time the active cues still hold it.
            const bool timeMoved = t != last;
            if (timeMoved)
                for (const javascript::Value& value : list.activeCues)
                    visit(AsCue(value));
            for (const javascript::Value& value : added)
                visit(AsCue(value));
            // At the same time, a cue starting then that is neither active nor added ended by then
            // (else it would be active): only a missed cue's steps can look at it.
            for (uint64_t trackIndex = 0; (timeMoved || findMissed) && trackIndex < list.tracks.Count(); ++trackIndex)
            {
                TextTrackObject* track = AsTextTrack(list.tracks[trackIndex]);
                if (track == nullptr || track->mode == TrackMode::Disabled)
                    continue;
                // The cues, then each run of recent cues, are in cue order on their own.
                const auto visitStarting = [&](const core::Array<javascript::Value>& part, uint64_t begin,
                                               uint64_t end) {
                    // Cues that start before the last time are skipped by the search, and the walk
                    // stops at the first that starts after the current one. From 10 to 10.25 only
                    // cues that start in that quarter second are looked at.
                    for (uint64_t cueIndex = FirstCueStartingAt(part, begin, end, last); cueIndex < end; ++cueIndex)
                    {
                        CueObject* cue = AsCue(part[cueIndex]);
                        if (cue != nullptr && cue->startTime > t)
                            break;
                        visit(cue);
                    }
                };
                // The settled cues are found by their times, so only the cues looked at are touched.
                const core::Array<TextTrackObject::MarchTimes>& times = track->cueTimes;
                for (uint64_t cueIndex = text_track_model_impl::FirstCueTimesStartingAt(times, last);
                     cueIndex < times.Count() && times[cueIndex].startTime <= t; ++cueIndex)
                    visit(text_track_model_impl::CueOfTrack(track->cues[cueIndex]));
                uint64_t runBegin = 0;
                // Each recent run is sorted in itself but not against the others, so each is
                // searched separately. This spares the short way from settling the track.
                for (uint64_t runEnd : track->recentRunEnds)
                {
                    visitStarting(track->recentCues, runBegin, runEnd);
                    runBegin = runEnd;
                }
            }
            if (!timeMoved)
            {
                // Those left active stay so; only entering cues join them.
                stillActive.Clear();
                stillActive.Swap(list.activeCues);
            }
        }
        else
        {
            for (uint64_t trackIndex = 0; trackIndex < list.tracks.Count(); ++trackIndex)
            {
                TextTrackObject* track = AsTextTrack(list.tracks[trackIndex]);
                if (track == nullptr || track->mode == TrackMode::Disabled)
                    continue;
                // The loop below goes by the copied times, which cover every cue only after the
                // recent ones have been settled.
                track->SettleCues();
                // The cues' times say which cues can change: current ones (they enter or stay active)
                // and missed ones. Every other cue changes only when it is active, and those are
                // among the list's active cues (below), so the rest are never touched.
                const TextTrackObject::MarchTimes* times = track->cueTimes.Data();
                const uint64_t count = track->cueTimes.Count();
                for (uint64_t cueIndex = 0; cueIndex < count; ++cueIndex)
                {
                    const TextTrackObject::MarchTimes& entry = times[cueIndex];
                    const bool current = t >= entry.startTime && entry.endTime > t;
                    const bool mayBeMissed = findMissed && entry.startTime >= last &&
                                             t >= std::max(entry.startTime, entry.endTime) &&
                                             entry.addedStamp != stamp;
                    if (current || mayBeMissed)
                        sortCue(text_track_model_impl::CueOfTrack(track->cues[cueIndex]), trackIndex);
                }
            }
            // Active cues of the run's tracks that are neither current nor missed exit.
            for (const javascript::Value& value : list.activeCues)
            {
                CueObject* cue = AsCue(value);
                // Cues found to be missed are already among the exiting ones, and the visited mark
                // handles a cue that is listed twice. Without these tests a cue could get two exit
                // events.
                if (cue == nullptr || !cue->active || cue->visitedStamp == stamp || cue->missedStamp == stamp)
                    continue;
                cue->visitedStamp = stamp;
                TextTrackObject* track = AsTextTrack(cue->track);
                if (track == nullptr || track->marchStamp != stamp || !SameCell(track->owningList, &list))
                    continue;
                // An active cue that is still current was put among those that stay active by the
                // pass above, so only the others are handled here.
                if (!(t >= cue->startTime && cue->endTime > t))
                    exiting.PushBack(MarchCue{cue, track->marchTrackIndex});
            }
        }
        // After this the list names every cue that will be active when the run ends. The next run
        // and the rendering step go by this list and do not search the tracks for active cues.
        for (const MarchCue& record : entering)
            stillActive.PushBack(javascript::Value::FromCell(record.cue));
        list.activeCues.Swap(stillActive);
        list.marchIndexValid = true;
        // In most runs during playback nothing starts or ends. Returning here leaves the stamps
        // alone, so cue lists and the display keep what they have.
        if (missed.IsEmpty() && exiting.IsEmpty() && entering.IsEmpty())
            return;

        // One cue that asks for a pause is enough, and the media is paused before the events are
        // queued. After a seek no pause happens, since that run is not normal playback.
        if (normalPlayback)
            for (const MarchCue& record : exiting)
                if (record.cue->pauseOnExit)
                {
                    media->InternalPause();
                    break;
                }

        core::Array<CueEvent> events;
        events.Reserve(missed.Count() + exiting.Count() + entering.Count());
        const auto append = [&](const MarchCue& record, double time, uint8_t enter) {
            events.PushBack(CueEvent{javascript::CellRef(record.cue), record.cue, record.trackIndex, time, enter});
        };
        // With the last run at 1 and this one at 5, a missed cue from 2 to 4 and an entering one
        // from 4.5 to 6 give enter at 2, exit at 4 and enter at 4.5.
        for (const MarchCue& record : missed)
            append(record, record.cue->startTime, 1);
        // Taking the larger time places the exit of a cue whose end lies before its start at its
        // start, so it does not sort ahead of the enter event.
        for (const MarchCue& record : exiting)
            append(record, std::max(record.cue->endTime, record.cue->startTime), 0);
        for (const MarchCue& record : entering)
            append(record, record.cue->startTime, 1);
        // Times are never NaN (the setters refuse it), so a stable sort gives the insertion sort's order.
        std::stable_sort(events.begin(), events.end(), text_track_model_impl::CueEventBefore);

        core::Array<uint64_t> affected;
        uint64_t lastAffected = ~uint64_t(0);
        // The events are queued in sorted order and the reference moves from the record into the
        // task. The sort is over by now, so the emptied record is not needed again.
        for (CueEvent& event : events)
        {
            const bool enter = event.enter != 0;
            QueueMediaElementTask(list.mediaElement,
                                  [&engine, held = static_cast<javascript::CellRef&&>(event.cue), enter]() {
                                      text_track_model_impl::FireCueEvent(engine, held, enter);
                                  });
            // Drops repeats that follow one another, which keeps the array short when many events
            // belong to one track. The starting value is the largest number, which no track
            // position reaches.
            if (event.trackIndex != lastAffected)
            {
                affected.PushBack(event.trackIndex);
                lastAffected = event.trackIndex;
            }
        }
        std::sort(affected.begin(), affected.end());
        uint64_t previous = ~uint64_t(0);
        // Sorting brings the remaining repeats together: tracks 0, 1, 0 become 0, 0, 1, and tracks
        // 0 and 1 each get one cuechange event. These are queued after all enter and exit events
        // of the run.
        for (uint64_t index : affected)
        {
            if (index == previous)
                continue;
            previous = index;
            javascript::CellRef held(static_cast<javascript::Object*>(list.tracks[index].AsCell()));
            QueueMediaElementTask(list.mediaElement, [&engine, held = static_cast<javascript::CellRef&&>(held)]() {
                text_track_model_impl::FireCueChange(engine, held);
            });
        }

        // The flags change last, since the sorting above depends on their old values. No cue is in
        // both arrays: entering cues are current and exiting ones are not. A missed cue therefore
        // ends the run inactive.
        for (const MarchCue& record : entering)
            record.cue->active = true;
        for (const MarchCue& record : exiting)
            record.cue->active = false;
        TextTrackCuesChanged();
    }

    // ---- the rendering update

    bool UpdateCueRendering(ScriptEngine& engine, TrackListObject& list)
    {
        // Hands the showing cues to the media element if they differ from those handed over last,
        // and says whether it did. Only video elements get cues painted; for audio the tracks
        // still march and fire events, but this returns false.
        MediaWrapper* media = MediaWrapper::FromValue(list.mediaElement);
        if (media == nullptr || media->node == nullptr || !dom::IsElement(media->node) ||
            !static_cast<dom::Element*>(media->node)->IsHTML("video"))
            return false;
        // Nothing that decides the shown cues changed since the last update: they are the same.
        const uint64_t shownStamp = text_track_model_impl::ShownCueStamps.load(std::memory_order_relaxed);
        core::Array<uint64_t> trackState;
        trackState.Reserve(list.tracks.Count() * 2);
        for (const javascript::Value& value : list.tracks)
        {
            TextTrackObject* track = AsTextTrack(value);
            // Each track gives two numbers, its identity and its state. Showing tracks get a high
            // bit together with their kind, so kind value 1 gives 0x101. For the others only the
            // mode counts, as their kind cannot alter what is shown.
            trackState.PushBack(reinterpret_cast<uintptr_t>(track));
            trackState.PushBack(track == nullptr ? 0
                                : track->mode == TrackMode::Showing
                                    ? 0x100u | static_cast<uint64_t>(track->Kind())
                                    : static_cast<uint64_t>(track->mode));
        }
        const bool tracksSame =
            trackState.Count() == list.renderedTrackState.Count() &&
            std::equal(trackState.begin(), trackState.end(), list.renderedTrackState.begin());
        // The quick way out for frames where nothing happened. Both tests are needed: the stamp
        // does not cover every change to a track, such as a new kind, and the track state does not
        // cover cues.
        if (tracksSame && shownStamp == list.renderedShownStamp)
            return false;
        // Recorded before the cues are compared, so a stamp raised by a track of some other
        // element costs that comparison once and not on every later call.
        list.renderedShownStamp = shownStamp;
        if (!tracksSame)
            list.renderedTrackState.Swap(trackState);
        // The shown cues with their versions first: when they are those handed over last, nothing is
        // parsed or copied (a playing video asks every frame).
        struct ShownCue
        {
            CueObject* cue;
            TextTrackObject* track;
            // The number of showing tracks ahead of the cue's track, passed on with the cue as
            // tracksBefore.
            uint32_t ordinal;
        };
        core::Array<ShownCue> shown;
        // Only active cues show, and every active cue is among the list's active cues: the walk is
        // over those, then into track order and cue order.
        const uint64_t stamp = text_track_model_impl::RunStamps.fetch_add(1, std::memory_order_relaxed) + 1;
        uint32_t ordinal = 0;
        for (const javascript::Value& value : list.tracks)
        {
            TextTrackObject* track = AsTextTrack(value);
            if (track == nullptr || track->mode != TrackMode::Showing)
                continue;
            const TextTrackKind kind = track->Kind();
            if (kind == TextTrackKind::Subtitles || kind == TextTrackKind::Captions)
            {
                track->renderStamp = stamp;
                track->renderOrdinal = ordinal;
            }
            // Counts every showing track, even one of a kind that is not painted. A captions track
            // behind a showing chapters track has ordinal 1, not 0.
            ++ordinal;
        }
        for (const javascript::Value& value : list.activeCues)
        {
            CueObject* cue = AsCue(value);
            if (cue == nullptr || !cue->active || cue->visitedStamp == stamp)
                continue;
            // The march uses the same field to mark visited cues. That is possible because both
            // draw their numbers from one counter, so a mark left by a march does not equal this
            // one.
            cue->visitedStamp = stamp;
            TextTrackObject* track = AsTextTrack(cue->track);
            // The render mark is set only on showing subtitles and captions tracks of this list,
            // so this one test covers mode and kind. The owner test drops cues of a track that has
            // meanwhile gone to another list.
            if (track != nullptr && track->renderStamp == stamp &&
                text_track_model_impl::SameCell(track->owningList, &list))
                shown.PushBack(ShownCue{cue, track, track->renderOrdinal});
        }
        // Orders by track first and by cue order within a track, so cues of one track are
        // neighbours. The language lookup below makes use of that.
        const auto shownBefore = [](const ShownCue& a, const ShownCue& b) {
            if (a.ordinal != b.ordinal)
                return a.ordinal < b.ordinal;
            return text_track_model_impl::CueSortsAfter(*b.cue, *a.cue);
        };
        // The active cues mostly keep the order a full pass gave them: check before sorting.
        if (!std::is_sorted(shown.begin(), shown.end(), shownBefore))
            std::sort(shown.begin(), shown.end(), shownBefore);
        // A track's mode or kind can move the shown cues' ordinals (what paints them counts on it)
        // while the cues stay the same: then they are handed over anew.
        if (tracksSame && shown.Count() == list.renderedCues.Count())
        {
            // The old pointers are compared but not followed, and the version tells a changed cue
            // from an unchanged one at the same address.
            bool same = true;
            for (uint64_t i = 0; i < shown.Count() && same; ++i)
                same = shown[i].cue == list.renderedCues[i] && shown[i].cue->version == list.renderedVersions[i];
            if (same)
                return false;
        }

        core::Array<const CueObject*> cues;
        core::Array<uint32_t> versions;
        core::Array<media::ShowingCue> records;
        cues.Reserve(shown.Count());
        versions.Reserve(shown.Count());
        records.Reserve(shown.Count());
        const TextTrackObject* languageOf = nullptr;
        core::String language;
        for (const ShownCue& item : shown)
        {
            CueObject* cue = item.cue;
            // The language is looked up only when the track changes, which is once per track
            // because its cues are neighbours.
            if (item.track != languageOf)
            {
                language = text_tracks::TrackLanguage(*item.track);
                languageOf = item.track;
            }
            cues.PushBack(cue);
            versions.PushBack(cue->version);
            media::ShowingCue record;
            // ParsedText keeps its result, so a cue that was shown before with the same text and
            // language is not parsed again.
            record.nodes = cue->ParsedText(language.View());
            record.snapToLines = cue->settings.snapToLines;
            record.line = cue->settings.line;
            record.lineAlignment = cue->settings.lineAlignment;
            record.position = cue->settings.position;
            record.positionAlignment = cue->settings.positionAlignment;
            record.size = cue->settings.size;
            record.textAlignment = cue->settings.textAlignment;
            // A cue without a region leaves the region fields at their defaults, and hasRegion
            // tells the painting code whether to use them.
            if (RegionObject* region = AsRegion(cue->region))
            {
                record.hasRegion = true;
                record.regionId = region->id;
                record.regionWidth = region->width;
                record.regionLines = region->lines;
                record.regionAnchorX = region->regionAnchorX;
                record.regionAnchorY = region->regionAnchorY;
                record.viewportAnchorX = region->viewportAnchorX;
                record.viewportAnchorY = region->viewportAnchorY;
                record.regionScroll = region->scroll;
            }
            record.tracksBefore = item.ordinal;
            records.PushBack(static_cast<media::ShowingCue&&>(record));
        }
        // Cues and versions are stored together at matching indices for the comparison in the next
        // call.
        list.renderedCues = static_cast<core::Array<const CueObject*>&&>(cues);
        list.renderedVersions = static_cast<core::Array<uint32_t>&&>(versions);
        // Handing over an empty array is how the last cue disappears: the cues now differ from the
        // recorded ones, so this point is reached with no records.
        media::MediaExtension::SetRenderedCues(*static_cast<dom::Element*>(media->node),
                                               static_cast<core::Array<media::ShowingCue>&&>(records));
        engine.MarkWindowDirty(media->node);
        return true;
    }

    // Returns the list to the state before any run. Active cues stop without exit events, and the
    // tracks keep their cues.
    void ResetTextTrackState(ScriptEngine& engine, TrackListObject& list)
    {
        for (const javascript::Value& value : list.tracks)
            if (TextTrackObject* track = AsTextTrack(value))
            {
                // A cue in a recent run has an active flag too, so the cues are settled before the
                // flags are cleared.
                track->SettleCues();
                for (const javascript::Value& cueValue : track->cues)
                    if (CueObject* cue = AsCue(cueValue))
                        cue->active = false;
            }
        TextTrackCuesChanged();
        // With NaN as the last time, the next run takes the full way and finds no missed cues, so
        // starting in the middle of a file does not fire events for everything before it.
        list.lastTime = std::numeric_limits<double>::quiet_NaN();
        list.addedCues.Clear();
        list.addedCuesDropped = false;
        // Cues added before the load are no longer among the added ones.
        list.nextMarchStamp = 0;
        list.activeCues.Clear();
        list.dirty = true;
        list.marchIndexValid = false;
        UpdateCueRendering(engine, list);
    }

    // ---- document hooks

    void TracksInserted(ScriptEngine& engine, dom::Node* node)
    {
        // Joins the track elements of an inserted subtree to the lists of their media elements.
        // The inserted node can be a track element itself or something further up.
        if (node == nullptr)
            return;
        // Lists are made only for media elements in a window's document. Outside one, only a track
        // element put straight into a media element that kept its list can join; tracks deeper in the
        // subtree are already in their element's list or join when it enters a document. So such a
        // subtree is not walked, and trees built from the leaf up stay linear.
        dom::Document* document = dom::ConnectedDocument(node);
        if (document == nullptr || engine.WindowOfDocument(document) == nullptr)
        {
            if (text_track_model_impl::IsHTMLTrackElement(node) &&
                text_track_model_impl::IsHTMLMediaElement(node->parent))
                if (TrackWrapper* wrapper = FindTrackWrapper(engine, node))
                    text_track_model_impl::AddTrackElement(engine, node->parent, *wrapper);
            return;
        }
        // The elements are gathered before any is handled, so what AddTrackElement does cannot
        // disturb the walk through the tree. Only track elements directly under a media element
        // are taken.
        core::Array<dom::Element*> found;
        for (dom::Node* at = node; at != nullptr; at = at->NextInTree(node))
            if (text_track_model_impl::IsHTMLTrackElement(at) && text_track_model_impl::IsHTMLMediaElement(at->parent))
                found.PushBack(static_cast<dom::Element*>(at));
        for (dom::Element* element : found)
        {
            // Read again, since handling an earlier element may have changed the tree after the
            // list was made.
            dom::Node* parent = element->parent;
            if (parent == nullptr)
                continue;
            if (TrackWrapper* wrapper = FindTrackWrapper(engine, element))
                text_track_model_impl::AddTrackElement(engine, parent, *wrapper);
        }
    }

    // The old parent is passed in because the node may no longer be attached when this runs. The
    // list is found through the track's owner link, so a track that was in no list is left alone.
    void TrackRemoved(ScriptEngine& engine, dom::Node* oldParent, dom::Node* node)
    {
        if (!text_track_model_impl::IsHTMLTrackElement(node) || !text_track_model_impl::IsHTMLMediaElement(oldParent))
            return;
        TrackWrapper* wrapper = FindTrackWrapper(engine, node);
        TextTrackObject* track = wrapper != nullptr ? AsTextTrack(wrapper->track) : nullptr;
        TrackListObject* list = track != nullptr ? AsTrackList(track->owningList) : nullptr;
        if (list != nullptr)
            text_tracks::RemoveFromList(engine, *list, *track);
    }

    // Reacts to src, kind and srclang on a track element. A new src replaces the cues and may
    // start a load; the other two change only how the present cues are shown.
    void TrackAttributeChanged(ScriptEngine& engine, dom::Node* node, core::StringView name)
    {
        TrackWrapper* wrapper = FindTrackWrapper(engine, node);
        TextTrackObject* track = wrapper != nullptr ? AsTextTrack(wrapper->track) : nullptr;
        if (track == nullptr)
            return;
        if (name.Equals("src"))
        {
            // Writing the same address again keeps the cues and the load, whether that load is
            // running or done. A track that has not loaded yet goes on to the steps below.
            if (wrapper->processingState != 0 && track->readiness != TrackReadiness::FailedToLoad &&
                text_track_model_impl::ResolveTrackURL(engine, *wrapper).View().Equals(wrapper->url.View()))
                return;
            track->SettleCues();
            // Cues are taken from the end, where removal has nothing to shift, and RemoveCue cuts
            // each cue's link to the track. That way script can still hold an old cue without it
            // counting as part of this track.
            while (!track->cues.IsEmpty())
            {
                CueObject* cue = AsCue(track->cues[track->cues.Count() - 1]);
                if (cue == nullptr)
                {
                    track->cues.RemoveAt(track->cues.Count() - 1);
                    track->cueTimes.RemoveAt(track->cueTimes.Count() - 1);
                    continue;
                }
                track->RemoveCue(cue);
            }
            // A load of the old address is given up here: the raised generation makes its pending
            // step or response stop, and state 0 lets StartTrackProcessing accept the new address.
            if (wrapper->processingState == 1)
            {
                ++wrapper->loadGeneration;
                wrapper->processingState = 0;
                track->readiness = TrackReadiness::NotLoaded;
            }
            text_tracks::StartTrackProcessing(engine, *wrapper);
            if (TrackListObject* list = AsTrackList(track->owningList))
                text_tracks::AfterChange(engine, *list);
            return;
        }
        // A change of kind needs no new stamp, because UpdateCueRendering reads the kind of each
        // showing track and compares it with the last one.
        if (name.Equals("kind") || name.Equals("srclang"))
        {
            // The cues' text parses for the new language: a new version shows it at once.
            if (name.Equals("srclang"))
            {
                // Every cue needs its new version, so those still in recent runs are settled
                // first.
                track->SettleCues();
                for (const javascript::Value& value : track->cues)
                    if (CueObject* cue = AsCue(value))
                        ++cue->version;
                text_track_model_impl::ShownCueStamps.fetch_add(1, std::memory_order_relaxed);
            }
            if (TrackListObject* list = AsTrackList(track->owningList))
                UpdateCueRendering(engine, *list);
        }
    }
}
