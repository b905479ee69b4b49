#pragma once

// A page whose script engine loads through a loopback loader from two local HTTP servers: "server",
// where the page itself lives, and "other", another port and so another origin. Both answer with
// the test's own Answer(request, crossOrigin); script sees their roots as "here" and "other".
// With helpers that run script, describe values, turn the event loop, quote markup for script, find
// what the server received and what the console said.

#include "browser/Page.h"
#include "browser/scripting/window/ConsoleMessage.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/tests/fetch/LoopbackLoader.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace scripting_tests
{
    // Derived is the fixture that derives from this one and has the Answer member.
    template <typename Derived>
    class LoopbackPageFixture : public ::testing::Test
    {
    protected:
        using ServedRequest = browser::test::ServedRequest;

        void SetUp() override
        {
            server = std::make_unique<browser::test::ScriptedHttpServer>([this](const ServedRequest& request) {
                return static_cast<Derived*>(this)->Answer(request, false);
            });
            other = std::make_unique<browser::test::ScriptedHttpServer>([this](const ServedRequest& request) {
                return static_cast<Derived*>(this)->Answer(request, true);
            });
            engine.turnBudgetOn = false;
            engine.resourceLoader = &loader;
            page = core::MakePtr<browser::Page>();
            page->SetScriptRunner(&engine);
            page->applicationLoader = &loader;
            const std::string address = server->Url("/page.html");
            page->SetURL(core::StringView(address.data(), address.data() + address.size()));
            page->LoadHTML("<p>page</p>");
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
            Run(("var other = '" + other->Url("/") + "', here = '" + server->Url("/") + "';").c_str());
        }

        void TearDown() override { page.Reset(); }

        javascript::Value Run(const char* source)
        {
            javascript::Completion completion;
            engine.EvaluateInWindow(completion, *window, core::StringView(source), core::StringView("test"));
            if (completion.threw)
                ADD_FAILURE() << source << " threw " << Describe(completion.value);
            return completion.value;
        }

        std::string Describe(const javascript::Value& value)
        {
            const core::String text = javascript::DescribeValue(engine.GetRuntime(), value);
            return std::string(text.Data(), text.Length());
        }

        // Starts the page over, empty, at an address of the page's own server or at a public one,
        // with nothing received by the server.
        void StartPageOver(bool atPublicAddress)
        {
            server->ClearRequests();
            page->ResetForNewDocument();
            const std::string address = atPublicAddress ? "http://public.example/page.html" : server->Url("/page.html");
            page->SetURL(core::StringView(address.data(), address.data() + address.size()));
        }

        // Turns the event loop until done() or the time limit.
        void TurnUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
        {
            const auto deadline = std::chrono::steady_clock::now() + limit;
            while (!done() && std::chrono::steady_clock::now() < deadline)
            {
                engine.RunDueTasks();
                loader.Pump();
                engine.UpdatePages();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }

        // The text as the inside of a script's string literal between double quotes, which a
        // script element's markup may hold ("</" written "<\/").
        static std::string StringLiteralText(const std::string& text)
        {
            std::string out;
            for (size_t i = 0; i < text.size(); ++i)
            {
                if (text[i] == '"' || text[i] == '\\')
                    out += '\\';
                out += text[i];
                if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '/')
                    out += '\\';
            }
            return out;
        }

        // The last request the page's own server received for the target; null if none.
        const ServedRequest* Last(const std::string& target) const
        {
            static ServedRequest found;
            bool any = false;
            for (const ServedRequest& request : server->Requests())
                if (request.target == target)
                {
                    found = request;
                    any = true;
                }
            return any ? &found : nullptr;
        }

        bool Warned(const std::string& part) const
        {
            for (const browser::scripting::ConsoleMessage& message : engine.ConsoleMessages())
                if (std::string(message.text.Data(), message.text.Length()).find(part) != std::string::npos)
                    return true;
            return false;
        }

        std::unique_ptr<browser::test::ScriptedHttpServer> server;
        std::unique_ptr<browser::test::ScriptedHttpServer> other;
        browser::test::LoopbackLoader loader;
        browser::scripting::ScriptEngine engine;
        core::Ptr<browser::Page> page;
        browser::scripting::ScriptEngine::Window* window = nullptr;
    };
}
