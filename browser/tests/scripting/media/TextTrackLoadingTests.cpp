/*
 * Drives text track loading end to end: a page with a script engine fetches caption files from
 * loopback HTTP servers, data URLs and blobs, and the results are read back as strings. The
 * fixture defines the script globals v, log, otherOrigin and track(), which the tests use to start
 * loads. Load and error handlers append to log, the one signal by which the C++ side learns that a
 * load has ended. A test therefore starts a load with Run, waits with LogAfter, and then inspects
 * the cues; looping tests clear log and remove the track between cases.
 */
#include "browser/Page.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/tests/fetch/LoopbackLoader.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace scripting_tests
{
    namespace text_track_loading_tests
    {
    namespace
    {
        // Only the second cue sets a line, so a line of 10 read from cues[1] shows that cue
        // settings were parsed as well as ids and times.
        const char* const GoodFile = "WEBVTT\n\nfirst\n00:00:01.000 --> 00:00:02.000\nHello\n\n"
                                     "second\n00:00:03.000 --> 00:00:04.000 line:10%\nWorld\n";

        // Both servers answer through this function, so a same-origin and a foreign request for
        // one path get the same reply and differ only in origin.
        std::string Served(const browser::test::ServedRequest& request)
        {
            using browser::test::HttpResponse;
            const std::pair<std::string, std::string> vtt{"Content-Type", "text/vtt"};
            if (request.target == "/good.vtt")
                return HttpResponse(200, "OK", {vtt}, GoodFile);
            // The body and type are those of the good file, so only the status can turn this load
            // into an error.
            if (request.target == "/gone.vtt")
                return HttpResponse(404, "Not Found", {vtt}, GoodFile);
            // The id differs from those in the good file, which lets a test tell which address was
            // loaded.
            if (request.target == "/other.vtt")
                return HttpResponse(200, "OK", {vtt}, "WEBVTT\n\nother\n00:00:05.000 --> 00:00:06.000\nOther\n");
            if (request.target == "/plain.txt")
                return HttpResponse(200, "OK", {{"Content-Type", "text/plain"}}, "not a caption file");
            return HttpResponse(404, "Not Found", {{"Content-Type", "text/plain"}}, "missing");
        }

        class TextTrackLoadingTest : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                server = std::make_unique<browser::test::ScriptedHttpServer>(&Served);
                foreign = std::make_unique<browser::test::ScriptedHttpServer>(&Served);
                engine.turnBudgetOn = false;
                // Engine and page share one loader, the one LogAfter pumps; a load going through
                // another loader would not advance there.
                engine.resourceLoader = &loader;
                page = core::MakePtr<browser::Page>();
                page->SetScriptRunner(&engine);
                page->applicationLoader = &loader;
                // The address must be set before the markup loads: paths such as '/good.vtt'
                // resolve against it, which makes the first server the page's own origin.
                const std::string address = server->Url("/page.html");
                page->SetURL(core::StringView(address.data(), address.data() + address.size()));
                page->LoadHTML("<!doctype html><video id=v></video><audio id=a></audio>");
                window = engine.FindWindowOfPage(page.Get());
                ASSERT_NE(window, nullptr);
                const std::string other = foreign->Url("/good.vtt");
                // With src undefined no attribute is set at all, while '' sets an empty one, so
                // the two cases stay distinct. The handlers are attached before the element is
                // inserted, so no event can be missed. Each entry carries readyState: 2 for
                // loaded, 3 for failed.
                Run(("var v = document.getElementById('v'); var log = []; var otherOrigin = '" + other + "';"
                     "function track(parent, src) { const t = document.createElement('track');"
                     "  if (src !== undefined) t.src = src;"
                     "  t.onload = () => log.push('load ' + t.readyState); t.onerror = () => log.push('error ' + t.readyState);"
                     "  parent.appendChild(t); return t; }")
                        .c_str());
            }

            void TearDown() override { page.Reset(); }

            // Returns the described completion value. A script exception comes back as text
            // starting with "threw ", so it surfaces as a mismatch in the caller's comparison.
            // Needs window to be set.
            std::string Run(const char* source)
            {
                javascript::Completion completion;
                engine.EvaluateInWindow(completion, *window, core::StringView(source), core::StringView("test"));
                const core::String text = javascript::DescribeValue(engine.GetRuntime(), completion.value);
                return (completion.threw ? "threw " : "") + std::string(text.Data(), text.Length());
            }

            // Turns the loader and the event loop until the log has that many entries.
            std::string LogAfter(uint32_t entries, uint32_t milliseconds = 5000)
            {
                const std::string wanted = std::to_string(entries);
                // The outcome of the wait is not checked: on a timeout the log is simply returned
                // short. Tests that expect silence rely on this, passing 300 ms and comparing with
                // what is there.
                loader.PumpUntil(
                    [&] {
                        engine.RunDueTasks();
                        return Run("log.length >= " + wanted + "") == "true";
                    },
                    milliseconds);
                // Extra turns after the target is reached let a surplus event land in the log,
                // where it breaks the exact comparison.
                for (int i = 0; i < 5; ++i)
                    engine.RunDueTasks();
                return Run("log.join()");
            }

            std::string Run(const std::string& source) { return Run(source.c_str()); }

            std::unique_ptr<browser::test::ScriptedHttpServer> server;
            std::unique_ptr<browser::test::ScriptedHttpServer> foreign;
            browser::test::LoopbackLoader loader;
            // Declared after the loader and before the page, so destruction runs page, engine,
            // loader, and the engine never outlives the loader it points to.
            browser::scripting::ScriptEngine engine;
            core::Ptr<browser::Page> page;
            // Not owned; looked up once the page has loaded.
            browser::scripting::ScriptEngine::Window* window = nullptr;
        };

        TEST_F(TextTrackLoadingTest, SameOriginFilesLoadIntoTheTrackAndFailuresEndInError)
        {
            const struct
            {
                // A script expression pasted into the call, hence the inner quotes around literal
                // addresses and none around undefined or otherOrigin.
                const char* src;
                const char* expected;
            } cases[] = {
                {"'/good.vtt'", "load 2|first second|10"},
                {"'/gone.vtt'", "error 3|"},
                {"'/plain.txt'", "error 3|"},
                {"undefined", "error 3|"},
                {"''", "error 3|"},
                {"otherOrigin", "error 3|"},
            };
            for (const auto& item : cases)
            {
                // The mode must leave disabled, or no load would start. The 'then' entry is pushed
                // in the same script, so it lands first only if insertion does not load
                // synchronously.
                Run(std::string("log = []; var t = track(v, ") + item.src + "); t.track.mode = 'hidden';"
                                                                           "log.push('then ' + t.readyState);");
                // The load starts after the script, from a microtask.
                EXPECT_EQ("then 0", Run("log[0]")) << item.src;
                const std::string events = LogAfter(2);
                const std::string cues = Run("Array.from(t.track.cues, c => c.id).join(' ')");
                const std::string line = Run("t.track.cues.length ? String(t.track.cues[1].line) : ''");
                // Drops the 'then' entry: "then 0,load 2" becomes "load 2". If no event came there
                // is no comma, npos + 1 wraps to 0, and the whole log stays visible in the
                // failure.
                std::string got = events.substr(events.find(',') + 1) + "|" + cues;
                // An empty script string may be described as nothing or as a pair of quotes; both
                // mean there were no cues to read a line from.
                if (!line.empty() && line != "\"\"")
                    got += "|" + line;
                EXPECT_EQ(item.expected, got) << item.src;
                Run("t.remove();");
            }
        }

        TEST_F(TextTrackLoadingTest, CrossOriginFilesNeedTheCrossoriginAttribute)
        {
            // The attribute goes on the media element, not the track, and is set before the track
            // is inserted. The same address without it ends in error in the test above.
            Run("v.setAttribute('crossorigin', ''); var t = track(v, otherOrigin); t.track.mode = 'showing';");
            EXPECT_EQ("load 2", LogAfter(1));
            EXPECT_EQ("2", Run("t.track.cues.length"));
        }

        TEST_F(TextTrackLoadingTest, DataAndBlobURLsLoadWithTheirBytes)
        {
            const struct
            {
                const char* src;
                // The event, then the cue texts, which show that the bytes were decoded and not
                // merely accepted.
                const char* expected;
            } cases[] = {
                {"'data:text/vtt,WEBVTT%0A%0A00:01.000 --> 00:02.000%0AHi'", "load 2|Hi"},
                // A byte order mark is skipped; invalid UTF-8 becomes replacement characters.
                {"'data:text/vtt;base64,77u/V0VCVlRUCgowMDowMS4wMDAgLS0+IDAwOjAyLjAwMApIaQ=='", "load 2|Hi"},
                {"'data:text/vtt,WEBVTT%0A%0A00:01.000 --> 00:02.000%0A%FF!'", "load 2|\xEF\xBF\xBD!"},
                {"'data:text/vtt;base64,%%%'", "error 3|"},
                {"'data:text/plain,hello'", "error 3|"},
                {"URL.createObjectURL(new Blob(['WEBVTT\\n\\n00:01.000 --> 00:02.000\\nBlob']))", "load 2|Blob"},
                {"'blob:' + location.origin + '/no-such-blob'", "error 3|"},
            };
            for (const auto& item : cases)
            {
                Run(std::string("log = []; var t = track(v, ") + item.src + "); t.track.mode = 'hidden';");
                const std::string events = LogAfter(1);
                EXPECT_EQ(item.expected, events + "|" + Run("Array.from(t.track.cues, c => c.text).join(' ')"))
                    << item.src;
                Run("t.remove();");
            }
        }

        TEST_F(TextTrackLoadingTest, SourceChangesRestartTheLoadAndDropTheCues)
        {
            // Two changes in one turn start one load, of the second address.
            Run("var t = track(v, '/good.vtt'); t.track.mode = 'hidden'; t.src = '/gone.vtt'; t.src = '/other.vtt';");
            // A second load would add another entry here.
            EXPECT_EQ("load 2", LogAfter(1));
            EXPECT_EQ("other", Run("Array.from(t.track.cues, c => c.id).join(' ')"));
            const std::string requested = [&] {
                std::string out;
                for (const auto& request : server->Requests())
                    out += request.target + " ";
                return out;
            }();
            // The server's own record shows that the replaced addresses were never requested,
            // which the event log alone could not prove.
            EXPECT_EQ("/other.vtt ", requested);

            // The same address again after a finished load does not load again.
            Run("log = []; t.src = '/other.vtt';");
            EXPECT_EQ("", LogAfter(1, 300));
            // A change removes the cues at once, before the new file arrives; a load started before the change
            // fires nothing.
            Run("t.src = '/good.vtt'; log.push('cues ' + t.track.cues.length);");
            Run("t.src = '/gone.vtt'; log.push('cues ' + t.track.cues.length);");
            // Had the replaced load of '/good.vtt' still reported, a 'load 2' would appear among
            // these entries.
            EXPECT_EQ("cues 0,cues 0,error 3", LogAfter(3));
            // After a failed load the same address still removes what script added, and does not load again.
            Run("log = []; t.track.addCue(new VTTCue(0, 1, 'mine')); t.src = '/gone.vtt';"
                "log.push('cues ' + t.track.cues.length);");
            // Asks for two entries though one is expected, so the wait runs its full 300 ms and a
            // late event would be caught.
            EXPECT_EQ("cues 0", LogAfter(2, 300));
        }

        TEST_F(TextTrackLoadingTest, TracksOutsideMediaElementsOrDisabledNeverLoad)
        {
            // Each track misses one condition: loose is enabled but sits in the body, off sits in
            // the video but keeps its default mode.
            Run("var loose = track(document.body, '/good.vtt'); loose.track.mode = 'showing';"
                "var off = track(v, '/good.vtt');");
            EXPECT_EQ("", LogAfter(1, 300));
            EXPECT_EQ("0 0", Run("loose.readyState + ' ' + off.readyState"));
            EXPECT_TRUE(server->Requests().empty());
            // A new address still drops the loose track's cues, though the track holds their last counts.
            EXPECT_EQ("0|0", Run("for (let i = 0; i < 50; ++i) loose.track.addCue(new VTTCue(i, i + 1, 'x' + i));"
                                 "loose.src = '/other.vtt'; const kept = loose.track.cues.length;"
                                 "const churn = Array.from({ length: 5000 }, (_, i) => new VTTCue(i, i + 1, 'y'));"
                                 "kept + '|' + loose.track.cues.length"));
        }

        // Starts count down from 20000 to 1, so the file opens with c20000 at 05:33:20 and the
        // finished list must run the other way. All cues end at 99:00:00, so they overlap.
        TEST_F(TextTrackLoadingTest, AFloodOfCuesInReverseOrderLoadsWhole)
        {
            // 20000 cues in descending order (each would otherwise insert at the front), every one named for its
            // start, loaded into a showing track.
            Run("const two = n => String(n).padStart(2, '0'); let text = 'WEBVTT\\n\\n';"
                "for (let i = 20000; i > 0; --i) text += 'c' + i + '\\n' + two(Math.floor(i / 3600)) + ':' +"
                "  two(Math.floor(i / 60) % 60) + ':' + two(i % 60) + '.000 --> 99:00:00.000\\nx\\n\\n';"
                "var t = track(v, URL.createObjectURL(new Blob([text]))); t.track.mode = 'showing';");
            EXPECT_EQ("load 2", LogAfter(1));
            // Checks the count as well as the order, since a list that lost cues could still be
            // sorted.
            EXPECT_EQ("20000|true", Run("const cs = t.track.cues; let sorted = true;"
                                        "for (let i = 1; i < cs.length; ++i) if (cs[i - 1].startTime > cs[i].startTime) sorted = false;"
                                        "cs.length + '|' + sorted"));
        }
    }
    }
}
