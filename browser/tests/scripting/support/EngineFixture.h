#pragma once

// A script engine installed as the runner of one page whose document has started its scripts, so
// that the engine has its runtime and the page its window; with helpers that evaluate script in
// the window and read the console.

#include "browser/Page.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The SharedArrayBuffer constructor as script text, for pages, which are not cross-origin isolated
// and so have no SharedArrayBuffer global: shared WebAssembly memory still reaches it.
#define SHARED_ARRAY_BUFFER "(new WebAssembly.Memory({initial: 1, maximum: 1, shared: true}).buffer.constructor)"

namespace scripting_tests
{
    // The first lines of the console's error-level messages, in order (an error's description goes
    // on with its stack).
    inline std::vector<std::string> ConsoleErrors(const browser::scripting::ScriptEngine& engine)
    {
        std::vector<std::string> out;
        for (const browser::scripting::ConsoleMessage& message : engine.ConsoleMessages())
            if (message.kind == browser::scripting::ConsoleMessageKind::Error)
            {
                const std::string text(message.text.Data(), message.text.Length());
                out.push_back(text.substr(0, text.find('\n')));
            }
        return out;
    }

    // The description of what the script gives in the window, after "threw " if it threw; a throw
    // does not fail the test.
    inline std::string DescribeOutcome(browser::scripting::ScriptEngine& engine,
                                       browser::scripting::ScriptEngine::Window& window, const char* source)
    {
        javascript::Completion completion;
        engine.EvaluateInWindow(completion, window, core::StringView(source), core::StringView("test"));
        const core::String text = javascript::DescribeValue(engine.GetRuntime(), completion.value);
        return (completion.threw ? std::string("threw ") : std::string()) + std::string(text.Data(), text.Length());
    }

    class EngineFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A loaded machine can spend a turn's 0.05 s on one task and leave the rest for the next
            // turn; tests that expect one turn to run everything due must not depend on that.
            // Tests of the budget turn it on.
            engine.turnBudgetOn = false;
            page = core::MakePtr<browser::Page>();
            page->SetScriptRunner(&engine);
            page->LoadHTML("<p>page</p>");
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
        }

        void TearDown() override { page.Reset(); }

        javascript::Runtime* Runtime() { return engine.GetRuntime(); }

        // Runs the text in the window; a thrown completion fails the test.
        javascript::Value Evaluate(const char* source)
        {
            javascript::Completion completion;
            engine.EvaluateInWindow(completion, *window, core::StringView(source), core::StringView("test"));
            if (completion.threw)
            {
                const core::String text = javascript::DescribeValue(Runtime(), completion.value);
                ADD_FAILURE() << source << " threw " << std::string(text.Data(), text.Length());
            }
            return completion.value;
        }

        // The value's short description, as the console shows it.
        std::string Text(const char* source)
        {
            const javascript::Value value = Evaluate(source);
            const core::String text = javascript::DescribeValue(Runtime(), value);
            return std::string(text.Data(), text.Length());
        }

        javascript::Value Function(const char* source) { return Evaluate(source); }

        javascript::Value String(const char* text)
        {
            return javascript::Value::FromStringRef(Runtime()->NewString(core::StringView(text)));
        }

        std::vector<std::string> Errors() const { return ConsoleErrors(engine); }

        // Declared before the page: the page goes first and tells the engine.
        browser::scripting::ScriptEngine engine;
        core::Ptr<browser::Page> page;
        browser::scripting::ScriptEngine::Window* window = nullptr;
    };
}
