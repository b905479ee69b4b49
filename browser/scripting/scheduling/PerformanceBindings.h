#pragma once

// The performance timeline of a window or worker global: the Performance object behind
// "performance" with its coarse clock (now() and timeOrigin in steps of 0.1 ms), the entry
// interfaces, user timing (mark, measure, clearMarks, clearMeasures, new PerformanceMark), the
// entry queries (getEntries, getEntriesByType, getEntriesByName), resource timing with its limited
// buffer, the navigation entry and the legacy performance.timing and performance.navigation, and
// PerformanceObserver with its entry lists, delivered in one event-loop task per Performance object.
//
// Failures are script exceptions: TypeError "Illegal invocation" for a wrong receiver, the
// argument, dictionary and negative-time TypeErrors of marks and measures, DOMException
// "SyntaxError" for a PerformanceTiming attribute used as a mark name or a mark that does not
// exist, "InvalidAccessError" for a timing attribute not yet recorded. Allocation raises
// core::OutOfMemory. Everything runs on the thread of the global's agent.

#include "core/Array.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
    class Runtime;
}

namespace browser
{
    struct ResourceTiming;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // The interface objects' behaviour.
    void ConstructPerformanceMark(javascript::Value* out, javascript::CallContext* context);
    void ConstructPerformanceObserver(javascript::Value* out, javascript::CallContext* context);

    // The Performance object of the window (made here, kept in the window record), the global's
    // "performance" attribute and the members of the timeline's interfaces.
    void DefinePerformanceInterfaces(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window);

    // A new Performance object for the window, with the window's time origin; the window keeps it.
    javascript::Value NewPerformanceObject(ScriptEngine& engine, ScriptWindow& window, javascript::Runtime* runtime);

    // Records one of the document's moments once, as a counter reading taken now: 0 domInteractive,
    // 1 domContentLoadedEventStart, 2 domContentLoadedEventEnd, 3 domComplete, 4 loadEventStart,
    // 5 loadEventEnd. Nothing for a window without a Performance object.
    void RecordDOMTiming(ScriptWindow& window, uint8_t which) noexcept;

    // The window's navigation entry offered to the observers of "navigation", once its load event
    // has ended. Nothing without a Performance object or entry.
    void QueueNavigationEntry(ScriptEngine& engine, ScriptWindow& window);

    // A finished fetch of the window as a PerformanceResourceTiming entry: offered to the observers
    // of "resource", then kept in the resource buffer (at most its limit; the rest wait for one
    // "resourcetimingbufferfull" event in a later task and are dropped when it makes no room).
    void ReportResourceTiming(ScriptEngine& engine, ScriptWindow& window, const ResourceTiming& record);

    // The fetch records of the window's resource buffer, oldest first.
    core::Array<ResourceTiming> ResourceTimingRecords(const ScriptWindow& window);

    // Microseconds of the performance counter at the Unix epoch, floored to 100 microseconds.
    int64_t ClockEpochOffset();
}
