/*
 * Carries a finished test's results from the page's script to a waiting host thread. The script
 * text passes its JSON to a native function; that function finds its channel through the data
 * pointer bound at installation and stores the text there. A mutex guards the flag and the text,
 * and a condition variable wakes the waiter. Arm has to come before the page starts, since it
 * drops whatever has already arrived.
 */
#include "veskarind/wpt/WptReport.h"

#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/runtime/Value.h"

#include <chrono>

namespace veskarind::wpt
{
    namespace
    {
        // Only the top-level window reports: a frame that loads the harness of its own is part of
        // its parent's test.
        constexpr std::string_view kReportScript = R"js(// The runner's report: the harness shows nothing on the page and hands its results, as JSON,
// to the function the runner's host defines on the window.
(function () {
  "use strict";
  var report = self.__veskarindWptReport;
  if (typeof report !== "function" || self !== self.top)
    return;
  // A harness that did not load, or threw while it set itself up, would never complete: the run
  // learns so at once rather than after its time limit.
  function failed(why) {
    report(JSON.stringify({ status: 1, message: "testharness.js did not set itself up" + why, tests: [] }));
  }
  if (typeof setup !== "function" || typeof add_completion_callback !== "function")
    return failed("");
  try {
    setup({ output: false });
  } catch (e) {
    return failed(": " + e);
  }
  function text(value) {
    return value === null || value === undefined ? null : String(value);
  }
  add_completion_callback(function (tests, harness) {
    var results = [];
    for (var i = 0; i < tests.length; i++)
      results.push({ name: String(tests[i].name), status: tests[i].status, message: text(tests[i].message) });
    report(JSON.stringify({ status: harness.status, message: text(harness.message), tests: results }));
  });
})();
)js";

        void ReportCallback(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value();
            const javascript::Value* argument = context->Argument(0);
            // A call without a string leaves the channel unarmed by it, so a later proper report
            // still counts.
            if (!argument->IsString() || context->data == nullptr)
                return;
            const core::String json = argument->AsString()->ToUtf8();
            static_cast<ReportChannel*>(context->data)->Deliver(std::string_view(json.Data(), json.Length()));
        }
    }

    std::string_view ReportScriptText()
    {
        return kReportScript;
    }

    void ReportChannel::Install(javascript::Runtime& runtime, javascript::Realm& realm)
    {
        javascript::RealmScope scope(&runtime, &realm);
        // The channel's own address becomes the callback's data, so the channel must outlive every
        // window it was installed in.
        runtime.DefineNativeMethod(realm.GlobalObject(), core::StringView(ReportFunctionName), ReportCallback, 1, this);
    }

    core::Function<void(javascript::Runtime*, javascript::Realm*)> ReportChannel::Hook()
    {
        // The callable holds a bare pointer to this channel and must not be called after it is
        // gone.
        return [this](javascript::Runtime* runtime, javascript::Realm* realm) { Install(*runtime, *realm); };
    }

    void ReportChannel::Arm()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_delivered = false;
        m_json.clear();
    }

    void ReportChannel::Deliver(std::string_view json)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The flag marks arrival, not the text, so even an empty report counts as the first.
            if (m_delivered)
                return;
            m_delivered = true;
            m_json.assign(json);
        }
        // Notified after the lock is released, so the woken thread need not wait for it again.
        m_arrived.notify_all();
    }

    bool ReportChannel::Wait(uint32_t milliseconds, std::string& json)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers a report that came before the wait began, and wake-ups without one.
        // On a timeout json stays untouched.
        if (!m_arrived.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_delivered; }))
            return false;
        json = m_json;
        return true;
    }
}
