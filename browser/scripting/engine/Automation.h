#pragma once

// browser::scripting::Automation: input automation for a script engine that is given one (tests do;
// the product never attaches one). Every window of such an engine gets "__automation" whose
// "performActions" takes input sources with their action lists, in the shape of the WebDriver
// actions, and feeds them tick by tick to the page as real key, pointer and wheel input through the
// top page's InputController. The call returns a promise that settles once every tick ran, or when
// one action failed.
//
// Batches run one after another in call order across the engine's windows, each tick in a task of
// the calling window. The automation keeps its input sources (held keys, pressed buttons, pointer
// positions) from one call to the next, and a clock that advances by the actions' durations, so
// time stamps and click counting follow the actions rather than the event loop.
//
// Failures: a malformed argument rejects the promise with a TypeError naming the fault; a page
// that went or an element origin that is not shown rejects it with an Error. A caller whose window
// went leaves its promise unsettled. performActions throws TypeError "The document of the window is
// gone" without a calling window and "The engine is not automated." without an automation.
// Everything runs on the engine's thread.

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace browser
{
    class Page;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    class Automation
    {
    public:
        struct InputSource;
        struct ActionBatch;

        explicit Automation(ScriptEngine& engine);
        ~Automation();
        Automation(const Automation&) = delete;
        Automation& operator=(const Automation&) = delete;

        // Parses the actions into a batch for the target page and queues it; the promise is the
        // call's result (rejected at once for a malformed argument).
        javascript::Value PerformActions(ScriptWindow& caller, Page* target, const javascript::Value& actions);

        // The running machinery: starts the first queued batch, runs one tick of it, settles it.
        void StartNext();
        void RunTick();
        void Finish(ActionBatch* batch, bool success, core::StringView message);

        ScriptEngine& engine;
        core::Array<core::Ptr<InputSource>> sources;
        core::Array<core::Ptr<ActionBatch>> queue;
        bool busy = false;
        int32_t nextSourceNumber = 1;
        // Control, Shift, Alt, Meta.
        uint8_t modifiers[4] = {0, 0, 0, 0};
        double clock = 0;
        uint64_t epoch = 0;
    };

    // Attaches an automation to the engine (before its windows are made) or, with false, removes it.
    void SetEngineAutomated(ScriptEngine& engine, bool automated);
    // The engine's automation, or null.
    Automation* AutomationOf(const ScriptEngine& engine) noexcept;
    // Drops the queued batches (their promises stay unsettled); the engine calls it before its
    // runtime goes.
    void DropAutomationBatches(ScriptEngine& engine) noexcept;
    // Defines "__automation" on the window's global when the engine is automated (a page window).
    void InstallAutomation(ScriptEngine& engine, ScriptWindow& window);

    // Key, code and text for a key action's value (one code point).
    struct KeyForValueResult
    {
        core::String key;
        core::String code;
        core::String text;
    };
    KeyForValueResult KeyForValue(core::StringView value);
}
