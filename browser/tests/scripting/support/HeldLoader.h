#pragma once

// A page's loader for tests that holds every background fetch until the test delivers it, and
// answers fetches made in line at once; what each address answers is the subclass's (one that
// serves style sheets is here). And a binding fixture whose page, at https://a.test/page.html,
// loads through one.

#include "browser/net/ResourceLoader.h"
#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace scripting_tests
{
    class HeldLoader : public browser::ResourceLoader
    {
    public:
        bool LoadLocalFile(core::StringView, core::Array<uint8_t>*) override { return false; }
        bool LoadLocalFileTyped(core::StringView, core::Array<uint8_t>*, core::String*) override { return false; }
        bool FetchResource(const browser::ResourceRequest& request, browser::ResourceResponse* response) override
        {
            const std::string url(request.url.Data(), request.url.Length());
            blocking.push_back(url);
            *response = Answer(url);
            return true;
        }
        bool IsReady() override { return ready; }
        bool CanDeferFetch(core::StringView) override { return deferrable; }
        bool Pump() override { return false; }
        bool HasPendingWork() override { return false; }

        void StartFetch(const browser::ResourceRequest& request,
                        core::Function<void(bool ok, browser::ResourceResponse* response)> done) override
        {
            const std::string url(request.url.Data(), request.url.Length());
            started.push_back(url);
            waiting[url] = static_cast<core::Function<void(bool, browser::ResourceResponse*)>&&>(done);
        }

        // Delivers the answer of a started fetch.
        void Deliver(const std::string& url)
        {
            auto found = waiting.find(url);
            if (found == waiting.end())
            {
                ADD_FAILURE() << "No fetch of " << url << " waits.";
                return;
            }
            core::Function<void(bool, browser::ResourceResponse*)> done =
                static_cast<core::Function<void(bool, browser::ResourceResponse*)>&&>(found->second);
            waiting.erase(found);
            browser::ResourceResponse response = Answer(url);
            done(Succeeded(response), &response);
        }

        // Whether the address was asked for, in line or in the background.
        bool Asked(const std::string& url) const
        {
            return std::find(started.begin(), started.end(), url) != started.end() ||
                   std::find(blocking.begin(), blocking.end(), url) != blocking.end();
        }

        virtual browser::ResourceResponse Answer(const std::string& url) const = 0;
        // Whether a delivered answer is a fetch that succeeded (an answer with an error status may be one).
        virtual bool Succeeded(const browser::ResourceResponse&) const { return true; }

        bool ready = true;
        // Before it is ready, the loader queues what it is asked to queue.
        bool deferrable = false;
        std::vector<std::string> started;
        std::vector<std::string> blocking;
        std::map<std::string, core::Function<void(bool, browser::ResourceResponse*)>> waiting;
    };

    // Serves a style sheet by the last segment of its URL with the text given for it (404 for one
    // it has none of); each background fetch is held until delivered.
    class HeldSheetLoader : public HeldLoader
    {
    public:
        static std::string LastSegment(const std::string& url) { return url.substr(url.rfind('/') + 1); }

        browser::ResourceResponse Answer(const std::string& url) const override
        {
            browser::ResourceResponse response;
            response.url = core::String(core::StringView(url.data(), url.data() + url.size()));
            auto text = sheets.find(LastSegment(url));
            response.status = text == sheets.end() ? 404 : 200;
            if (text != sheets.end())
                for (char c : text->second)
                    response.body.PushBack(static_cast<uint8_t>(c));
            response.headers.PushBack(core::StringPair{core::String("Content-Type"), core::String("text/css")});
            return response;
        }

        bool Succeeded(const browser::ResourceResponse& response) const override { return response.status == 200; }

        std::map<std::string, std::string> sheets;
    };

    template <class Loader>
    class HeldLoaderFixture : public BindingFixture
    {
    protected:
        void SetUp() override
        {
            BindingFixture::SetUp();
            engine.resourceLoader = &loader;
            page->applicationLoader = &loader;
            page->SetURL("https://a.test/page.html");
        }

        void TearDown() override
        {
            BindingFixture::TearDown();
            engine.resourceLoader = nullptr;
        }

        // Runs the tasks that are due a few times over, for what each task queues in turn.
        void Turns()
        {
            for (int i = 0; i < 8; ++i)
                engine.RunDueTasks();
        }

        Loader loader;
    };
}
