#pragma once

// The native side of Web Animations: InstallAnimations runs the engine's embedded animation library
// (compiled once per engine) in a window's realm with an object of natives, which the window record
// keeps; the library's "frame" member on it is what the event loop calls before animation frames.
// ParseEasingText reads CSS easing text for the library's parseEasing.
//
// Failures: a compile error or an exception of the library is reported once as an uncaught
// exception of the window, which then lacks the animation interfaces (or those defined after the
// failure). parseEasing gives null for text that is no easing; only a symbol argument throws.
// Allocation raises core::OutOfMemory. The window's thread only; nothing is locked.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace javascript
{
    class Runtime;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // The joined text of the embedded animation library: one parenthesised function of (global,
    // internals).
    core::String AnimationsScriptSource();

    // A parsed easing: the kind ("linear", "ease", "ease-in", "ease-out", "ease-in-out",
    // "cubic-bezier", "steps" or "linear-function") and its numbers: the four points of a
    // cubic-bezier, the count of steps with the position as written, or the [output, input] pairs
    // of a linear function (every input filled in, never decreasing).
    struct EasingParse
    {
        core::String kind;
        double bezier[4] = {0, 0, 0, 0};
        uint32_t steps = 0;
        core::String position;
        core::Array<double> points;
    };
    // False for text that is no easing.
    bool ParseEasingText(core::StringView text, EasingParse& out);

    // Runs the library in the window and keeps its natives object in the window record.
    void InstallAnimations(ScriptEngine& engine, ScriptWindow& window, javascript::Runtime* runtime);

    // Whether some page window's animation library has an update due now.
    bool HasAnimationWork(const ScriptEngine& engine) noexcept;
    // The tab's animation step: every page window whose library has an update due gets the
    // library's frame hook with the window's current time, a microtask checkpoint and the page
    // update. 2 when a page's paint version moved (a new display list is needed), else 0. The keys
    // of elements that changed alone are not told yet: changedKeys stays empty. Script errors are
    // reported as uncaught; nothing throws.
    uint8_t StepAnimations(ScriptEngine& engine, core::Array<uint64_t>& changedKeys);
}
