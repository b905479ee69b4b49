/*
 * Lets a test that has several pages in one engine check the outcome of a script in a chosen page
 * against plain expected text, with results and thrown errors arriving through the same string.
 */
#pragma once

// Runs a script in a page's window of an engine: its value as text (ToString), or the
// "name: message" of what it threw.

#include "browser/Page.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Object.h"

#include <string>

namespace scripting_tests
{
    // The page must already have a window in the engine, because the window found for it is
    // dereferenced at once.
    inline std::string RunInWindow(browser::scripting::ScriptEngine& engine, browser::Page* page, const char* source)
    {
        javascript::Completion completion;
        engine.EvaluateInWindow(completion, *engine.FindWindowOfPage(page), core::StringView(source),
                                core::StringView("test"));
        javascript::Value value = completion.value;
        // A thrown primitive has no name or message to read, so it takes the plain conversion
        // below: "throw 1" gives "1", the same text as a script whose value is 1.
        if (completion.threw && value.IsObject())
        {
            javascript::Value name;
            javascript::Value message;
            static_cast<javascript::Object*>(value.AsCell())->GetByName(name, "name");
            static_cast<javascript::Object*>(value.AsCell())->GetByName(message, "message");
            const core::String text = javascript::ToString(engine.GetRuntime(), name)->ToUtf8();
            const core::String more = javascript::ToString(engine.GetRuntime(), message)->ToUtf8();
            return std::string(text.Data(), text.Length()) + ": " + std::string(more.Data(), more.Length());
        }
        const core::String text = javascript::ToString(engine.GetRuntime(), value)->ToUtf8();
        return std::string(text.Data(), text.Length());
    }
}
