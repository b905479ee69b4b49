#pragma once

// Media element pages served by two loopback servers: the media fixtures of data/media under
// "/media/", a frame document with an autoplay video ("/frames/autoplay.html"), a body that is no
// media file, a missing file and a cross-origin copy with or without
// CORS headers. Scripts log media events into "log" through listen(element); Settled runs
// event-loop turns (with the engine's per-frame media update) until the script sets "done".

#include "browser/scripting/media/MediaElementBindings.h"
#include "browser/tests/scripting/support/LoopbackPageFixture.h"

#include "javascript/runtime/AbstractOperations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace media_element_tests
{
    inline std::string ReadMediaFixture(const std::string& name)
    {
        std::ifstream file("data/media/" + name, std::ios::binary);
        EXPECT_TRUE(file) << "data/media/" << name << " is missing";
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    class MediaPageTest : public scripting_tests::LoopbackPageFixture<MediaPageTest>
    {
    public:
        void SetUp() override
        {
            scripting_tests::LoopbackPageFixture<MediaPageTest>::SetUp();
            Run("var log = [];"
                "var mediaEvents = ['loadstart', 'progress', 'suspend', 'abort', 'emptied', 'error',"
                " 'loadedmetadata', 'loadeddata', 'canplay', 'canplaythrough', 'waiting', 'playing', 'play',"
                " 'pause', 'seeking', 'seeked', 'timeupdate', 'durationchange', 'resize', 'ended',"
                " 'ratechange', 'volumechange'];"
                "function listen(element, skip) {"
                "  for (const type of mediaEvents) {"
                "    if (skip && skip.indexOf(type) >= 0) continue;"
                "    element.addEventListener(type, (e) => log.push(e.type +"
                "      (e.bubbles || e.cancelable || !e.isTrusted ? '!' : '')));"
                "  }"
                "}");
        }

        std::string Answer(const browser::test::ServedRequest& request, bool crossOrigin)
        {
            std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "video/webm"}};
            std::string path = request.target;
            if (path.rfind("/cors/", 0) == 0)
            {
                headers.push_back({"Access-Control-Allow-Origin", "*"});
                path = path.substr(5);
            }
            static_cast<void>(crossOrigin);
            if (path.rfind("/media/", 0) == 0)
                return browser::test::HttpResponse(200, "OK", headers, ReadMediaFixture(path.substr(7)));
            if (path == "/frames/autoplay.html")
                return browser::test::HttpResponse(200, "OK", {{"Content-Type", "text/html"}},
                                                   "<!DOCTYPE html><video src='/media/colours.webm' autoplay muted></video>");
            if (path == "/garbage.webm")
                return browser::test::HttpResponse(200, "OK", headers, "these bytes are no media file at all");
            return browser::test::HttpResponse(404, "Not Found", {{"Content-Type", "text/plain"}}, "missing");
        }

        // One event-loop turn with the per-frame media update; a short sleep lets the servers and
        // the decoders move.
        void Turn()
        {
            engine.RunDueTasks();
            loader.Pump();
            engine.TickMedia(nullptr);
            engine.UpdatePages();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }

        // Runs the script, then turns until it sets "done"; its text, or "never settled" and the log.
        std::string Settled(const char* source, int seconds = 15)
        {
            Run("var done = undefined; log = [];");
            Run(source);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            while (std::chrono::steady_clock::now() < deadline)
            {
                Turn();
                if (!Run("done === undefined").AsBoolean())
                    return Text("String(done)");
            }
            return "never settled: " + Text("log.join(' ')");
        }

        // Turns for the time given.
        void TurnFor(int milliseconds)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
            while (std::chrono::steady_clock::now() < deadline)
                Turn();
        }

        std::string Text(const char* source)
        {
            const core::String text = javascript::ToString(engine.GetRuntime(), Run(source))->ToUtf8();
            return std::string(text.Data(), text.Length());
        }
    };
}
