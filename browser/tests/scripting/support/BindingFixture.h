#pragma once

// The engine fixture with the helpers binding tests share: a new document from markup, a script's
// result as text (ToString), the text a script leaves in "done" once the event loop got there, and
// the "name: message" of what a script threw.

#include "browser/tests/scripting/support/EngineFixture.h"

#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Object.h"

#include <string>

namespace scripting_tests
{
    class BindingFixture : public EngineFixture
    {
    protected:
        // Gives the page a new document made from the markup, with its own window.
        void Load(const char* html)
        {
            page->ResetForNewDocument();
            page->LoadHTML(html);
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
        }

        // ToString of the script's value; a throw fails the test.
        std::string Run(const char* source)
        {
            const javascript::Value value = Evaluate(source);
            const core::String text = javascript::ToString(Runtime(), value)->ToUtf8();
            return std::string(text.Data(), text.Length());
        }

        // Runs the script, which must set the global "done" to a text, then turns the event loop
        // until it has; returns that text.
        std::string Settled(const char* source)
        {
            Evaluate("var done = undefined;");
            Evaluate(source);
            for (int turn = 0; turn < 50; ++turn)
            {
                if (Run("typeof done") != "undefined")
                    return Run("String(done)");
                engine.RunDueTasks();
            }
            return "never settled";
        }

        // "{name}: {message}" of the thrown value, or "no exception".
        std::string Thrown(const char* source)
        {
            javascript::Completion completion;
            engine.EvaluateInWindow(completion, *window, core::StringView(source), core::StringView("test"));
            if (!completion.threw)
                return "no exception";
            if (!completion.value.IsObject())
                return "a primitive was thrown";
            javascript::Object* error = static_cast<javascript::Object*>(completion.value.AsCell());
            javascript::Value name;
            javascript::Value message;
            error->GetByName(name, "name");
            error->GetByName(message, "message");
            const core::String nameText = javascript::ToString(Runtime(), name)->ToUtf8();
            const core::String messageText = javascript::ToString(Runtime(), message)->ToUtf8();
            return std::string(nameText.Data(), nameText.Length()) + ": " +
                   std::string(messageText.Data(), messageText.Length());
        }
    };
}
