#pragma once

// A top page at http://a.test/top.html with one child frame at http://a.test/frame.html, for tests
// of what a top window's script sees of a frame (its window, its document) and what stays of it
// once the frame goes or loads its next document.

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"

#include <gtest/gtest.h>

#include <string>

namespace scripting_tests
{
    class FramePageFixture : public ::testing::Test
    {
    protected:
        void TearDown() override { top.SetScriptRunner(nullptr); }

        // Loads the top page's markup, which must hold an iframe, and the first iframe's document.
        void LoadFrame(const char* topHtml, const char* frameHtml)
        {
            top.url = core::String("http://a.test/top.html");
            top.SetScriptRunner(&engine);
            top.LoadHTML(topHtml);
            browser::dom::Element* owner = browser::dom::FirstDescendantElementNamed(top.document.Get(), "iframe");
            ASSERT_NE(owner, nullptr);
            frame = &top.AddChildFrame(owner);
            frame->url = core::String("http://a.test/frame.html");
            frame->LoadHTML(frameHtml);
            topWindow = engine.FindWindowOfPage(&top);
            ASSERT_NE(topWindow, nullptr);
        }

        // Names the frame's window proxy as a global of the top window.
        void ExposeFrameWindowAs(const char* name)
        {
            topWindow->GlobalObject()->DefineDataProperty(name, engine.GetWindowProxy(frame),
                                                          javascript::PropertyAttribute::Default);
        }

        // ToString of the script's value in the top window; of a thrown error its message, after
        // "threw ". A throw does not fail the test.
        std::string Run(const char* source)
        {
            javascript::Completion completion;
            engine.EvaluateInWindow(completion, *topWindow, core::StringView(source), core::StringView("test"));
            javascript::Value value = completion.value;
            if (completion.threw && value.IsObject())
                static_cast<javascript::Object*>(value.AsCell())->GetByName(value, "message");
            const core::String text = javascript::ToString(engine.GetRuntime(), value)->ToUtf8();
            return std::string(completion.threw ? "threw " : "") + std::string(text.Data(), text.Length());
        }

        browser::scripting::ScriptEngine engine;
        browser::Page top;
        browser::Page* frame = nullptr;
        browser::scripting::ScriptEngine::Window* topWindow = nullptr;
    };
}
