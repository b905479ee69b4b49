#pragma once

// Steps the text-track files share (TextTrackModel.cpp: the model, lists, time marches on, the
// rendering update and loading; TextTrackMembers.cpp: the script members). Runtime thread only;
// allocation raises core::OutOfMemory.

#include "browser/scripting/media/TextTrackBindings.h"

namespace browser::dom
{
    class Element;
}

namespace browser::scripting::text_tracks
{
    // Interface slots of the text-track rows.
    constexpr uint32_t HTMLMediaElementInterface = 88;
    constexpr uint32_t HTMLTrackElementInterface = 134;
    constexpr uint32_t TextTrackInterface = 228;
    constexpr uint32_t TextTrackListInterface = 229;
    constexpr uint32_t TextTrackCueInterface = 230;
    constexpr uint32_t VTTCueInterface = 231;
    constexpr uint32_t TextTrackCueListInterface = 232;
    constexpr uint32_t VTTRegionInterface = 233;

    // The element of the track's track element, when its wrapper has one.
    dom::Element* TrackElementOf(TextTrackObject& track) noexcept;
    // The language cue text is parsed for: the element's "srclang" (empty when absent), else the
    // track's own language.
    core::String TrackLanguage(TextTrackObject& track);
    // The live window of a script object's realm, else null.
    ScriptWindow* LiveWindowOfObject(ScriptEngine& engine, javascript::Object* object);
    // A plain trusted event (neither bubbling nor cancelable) dispatched at the target.
    void FireSimpleEvent(ScriptEngine& engine, ScriptWindow& window, javascript::Object* target, core::StringView type);

    // The cue joins the track in cue order (leaving its old track first).
    void AddCue(TextTrackObject& track, CueObject* cue);
    // The end of every change: the list's dirty flag, time marches on when allowed, the rendering
    // update.
    void AfterChange(ScriptEngine& engine, TrackListObject& list);
    // After a change of what a cue shows: the rendering update of its track's list, if any.
    void UpdateCueList(ScriptEngine& engine, CueObject& cue);
    // After startTime or endTime changed.
    void CueTimesChanged(ScriptEngine& engine, CueObject& cue);

    void AddToList(ScriptEngine& engine, TrackListObject& list, TextTrackObject& track);
    void RemoveFromList(ScriptEngine& engine, TrackListObject& list, TextTrackObject& track);
    void SetMode(ScriptEngine& engine, TextTrackObject& track, TrackMode mode);
    void StartTrackProcessing(ScriptEngine& engine, TrackWrapper& wrapper);
}
