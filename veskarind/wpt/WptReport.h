#pragma once

// veskarind::wpt: the runner's /resources/testharnessreport.js and the host side of its report.
//
// The report script turns the harness's output on the page off and, when the harness completes,
// calls the function the host defined on the top-level window, ReportFunctionName, with the
// results as JSON text (the form of WptResults.h). When the harness did not set itself up (it did
// not load, or threw while loading, so that its functions are missing or its setup throws) it
// reports a harness ERROR "testharness.js did not set itself up" (": " and the error after it when
// setup threw) at once. In a window without that function (another browser, a page opened by hand)
// it leaves the harness alone.
//
// ReportChannel is the host side: Install defines the function on a window's global object; the
// script engine calls it for every new page window through its window-created hook (Hook gives
// that callable). The first report after Arm is kept and wakes Wait; later ones are ignored until
// the next Arm. Reports may arrive on any thread.
//
// Failures: Install raises what defining a property raises (core::OutOfMemory); the native
// function ignores calls without a string argument and never throws.

#include "core/Function.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace javascript
{
    class Realm;
    class Runtime;
}

namespace veskarind::wpt
{
    inline constexpr const char* ReportFunctionName = "__veskarindWptReport";

    // The text of /resources/testharnessreport.js.
    std::string_view ReportScriptText();

    class ReportChannel
    {
    public:
        ReportChannel() = default;
        ReportChannel(const ReportChannel&) = delete;
        ReportChannel& operator=(const ReportChannel&) = delete;

        // Defines ReportFunctionName on the realm's global object.
        void Install(javascript::Runtime& runtime, javascript::Realm& realm);
        // The window-created hook, in the script engine's form: Install for every new page window.
        core::Function<void(javascript::Runtime*, javascript::Realm*)> Hook();

        // Forgets any report and waits for the next one.
        void Arm();
        // Keeps the JSON when it is the first report since Arm.
        void Deliver(std::string_view json);
        // Waits up to the milliseconds for a report; true with it in json.
        bool Wait(uint32_t milliseconds, std::string& json);

    private:
        std::mutex m_mutex;
        std::condition_variable m_arrived;
        bool m_delivered = false;
        std::string m_json;
    };
}
