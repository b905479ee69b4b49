#pragma once

// The members of the input event interfaces that the engine's own input events fill: MouseEvent's
// movement, PointerEvent, WheelEvent, FocusEvent, KeyboardEvent, InputEvent, SubmitEvent and
// FormDataEvent, each a getter of its EventRecord field (getCoalescedEvents and
// getPredictedEvents make a new array each call). A wrong receiver throws TypeError
// "Illegal invocation". Allocation raises core::OutOfMemory. Runtime thread only.

namespace javascript
{
    class Runtime;
}

namespace browser::scripting
{
    struct ScriptWindow;

    // Defines the members on the window's prototypes, in the runtime's current realm.
    void InstallInputEventMembers(javascript::Runtime* runtime, ScriptWindow& window);
}
