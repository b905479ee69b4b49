#pragma once

// browser::scripting::Selection: the selection scripts see through getSelection. One per window,
// made on first request and kept by the window record; it holds at most one live Range (the very
// object script handed in or got back) and a direction, and tells the document of its changes with
// one "selectionchange" event per batch of changes (a task of the document's window).
//
// The selection is the scripts' own record: painting and the page's pointer and keyboard selection
// neither read nor change it. Boundary arithmetic is the Range's (browser/scripting/ranges/Range.h): a
// range that a selection holds points back at it (Range::ownerSelection) and calls ScheduleChange
// whenever one of its boundary points moves, through its own members or through tree mutation.
//
// Members report wrong receivers and arguments with TypeErrors and refused steps with
// DOMExceptions (javascript::ThrownValue), always before anything changes. ScheduleChange and
// SetRange throw only core::OutOfMemory. Main thread only.

#include "javascript/runtime/Object.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    class Runtime;
}

namespace browser::dom
{
    class Node;
}

namespace browser::scripting
{
    class Range;
    class ScriptEngine;
    struct ScriptWindow;

    class Selection final : public javascript::Object
    {
    public:
        static const uint8_t ClassTag;

        Selection(javascript::Runtime* runtime, javascript::Object* prototype, const javascript::Value& document);
        ~Selection() override;

        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override { return "Selection"; }

        // The window's selection, made on first request; null for a worker or a window without a
        // document.
        static Selection* ForWindow(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window);

        // Holds the range (or nothing) with the direction (0 none, 1 forward, 2 backward), taking it
        // from a selection that held it before; schedules a change when anchor or focus moved.
        void SetRange(ScriptEngine& engine, Range* newRange, uint8_t newDirection);
        // Queues one "selectionchange" at the document unless one is queued already.
        void ScheduleChange(ScriptEngine& engine);

        // A new Range over the two points, with the Range prototype of the window showing the
        // document; the Range's own checks throw.
        javascript::Value MakeRange(javascript::Runtime* runtime, dom::Node* startNode, uint64_t startOffset,
                                    dom::Node* endNode, uint64_t endOffset);

        // The wrapper of the Document the selection belongs to.
        javascript::Value document;
        javascript::CellRef range;
        uint8_t direction = 0;
        uint8_t changePending = 0;

        Range* HeldRange() const noexcept;
    };

    // Selection's members, Document's and the global's getSelection, on the window.
    void InstallSelection(javascript::Runtime* runtime, ScriptWindow& window);
}
