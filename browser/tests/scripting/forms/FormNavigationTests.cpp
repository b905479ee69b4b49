// Forms submitted into frames by script and by activation: every road (the submit and requestSubmit
// methods, a submit button's click, a base element's target, a POST) navigates the named frame as a
// task of the page, whose load event then fires; the frame's document is what the server answered.

#include "browser/tests/fetch/LoopbackLoader.h"
#include "browser/tests/scripting/support/LoopbackPageFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace form_navigation_tests
{
namespace
{
    class FormNavigationTest : public scripting_tests::LoopbackPageFixture<FormNavigationTest>
    {
    public:
        // Every page's title says how it was asked for: "METHOD TARGET [BODY]".
        std::string Answer(const ServedRequest& request, bool)
        {
            return browser::test::HttpResponse(200, "OK", {{"Content-Type", "text/html"}},
                                               "<title>" + request.method + " " + request.target + " [" +
                                                   request.body + "]</title>");
        }

    protected:
        // Turns the event loop, the loader and the pages until the script's "done" is set.
        std::string Settle()
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline)
            {
                engine.RunDueTasks();
                loader.Pump();
                engine.UpdatePages();
                const std::string state = Describe(Run("String(done)"));
                if (state != "undefined")
                    return state;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return "never settled";
        }

        // Loads the markup (its frame named "tf" starts at /blank.html), waits for the frame, then
        // runs the script and gives the title of the frame's next document.
        std::string SubmitInto(const std::string& html, const char* script)
        {
            page->LoadHTML(core::StringView(html.data(), html.data() + html.size()));
            window = engine.FindWindowOfPage(page.Get());
            Run(("var done; var here = '" + server->Url("/") + "';").c_str());
            Run("var tfo = document.querySelector('iframe[name=tf]'); tfo.onload = () => { done = 'first'; };");
            const std::string first = Settle();
            if (first != "first")
                return "the frame's first load gave " + first;
            Run("done = undefined; tfo.onload = () => { done = tfo.contentDocument.title; };"
                "var f = document.getElementById('f'), b = document.getElementById('b');");
            Run(script);
            return Settle();
        }
    };

    TEST_F(FormNavigationTest, EveryRoadOfASubmissionNavigatesTheTargetFrame)
    {
        const std::string frame = "<iframe name=tf src='" + server->Url("/blank.html") + "'></iframe>";
        const std::string form = "<form id=f action='" + server->Url("/x.html") + "' target=tf>"
                                 "<input name=a value=1><button id=b name=s value=v>go</button></form>";
        const struct
        {
            std::string html;
            const char* script;
            const char* title;
        } cases[] = {
            {frame + form, "f.requestSubmit()", "GET /x.html?a=1 []"},
            {frame + form, "f.requestSubmit(b)", "GET /x.html?a=1&s=v []"},
            {frame + form, "f.submit()", "GET /x.html?a=1 []"},
            {frame + form, "b.click()", "GET /x.html?a=1&s=v []"},
            // The target from the document's base element.
            {"<base target=tf>" + frame + "<form id=f action='" + server->Url("/y.html") + "'><input name=a value=2></form>",
             "f.requestSubmit()", "GET /y.html?a=2 []"},
            // The submitter's formtarget over the form's, which names no frame.
            {frame + "<form id=f action='" + server->Url("/z.html") + "' target=nowhere><input name=a value=3>"
                     "<button id=b formtarget=tf>go</button></form>",
             "b.click()", "GET /z.html?a=3 []"},
            // A directionality entry goes along with its field's.
            {frame + "<form id=f action='" + server->Url("/d.html") + "' target=tf>"
                     "<input name=t dirname=t.dir value=x></form>",
             "f.requestSubmit()", "GET /d.html?t=x&t.dir=ltr []"},
            // A click does what the input's type says once its listeners are done: a text field
            // that a listener makes a submit button submits for that click.
            {frame + "<form id=f action='" + server->Url("/t.html") + "' target=tf><input id=b name=a value=5></form>",
             "b.addEventListener('click', () => { b.type = 'submit'; }); b.click()", "GET /t.html?a=5 []"},
            // A POST carries its body into the frame.
            {frame + "<form id=f method=post action='" + server->Url("/p.html") + "' target=tf>"
                     "<input name=a value=4></form>",
             "f.requestSubmit()", "POST /p.html [a=4]"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.script + std::string(" in ") + c.html);
            EXPECT_EQ(SubmitInto(c.html, c.script), c.title);
            EXPECT_TRUE(page->requestedNavigations.IsEmpty());
        }
    }

    // A submission replaces the navigation that the form's earlier submission planned and that has
    // not run yet, also when the new one goes into another frame; one that has run stays.
    TEST_F(FormNavigationTest, ASubmissionReplacesTheFormsPlannedNavigation)
    {
        const std::string html = "<iframe name=tf src='" + server->Url("/blank.html") + "'></iframe>"
                                 "<iframe name=tg src='" + server->Url("/blank.html") + "'></iframe>"
                                 "<form id=f action='" + server->Url("/x.html") + "' target=tf>"
                                 "<input name=a value=1></form>";
        const struct
        {
            const char* script;
            const char* result; // the title of tg's new document and the number of tf's loads
        } cases[] = {
            // Both in one task: the first never runs.
            {"f.submit(); f.target = 'tg'; f.a.value = 2; f.submit();", "GET /x.html?a=2 [] 0"},
            {"f.submit(); f.target = 'tg'; f.method = 'post'; f.submit();", "POST /x.html [a=1] 0"},
            // The first ran before the second was asked for.
            {"f.submit(); setTimeout(() => { f.target = 'tg'; f.submit(); }, 300);", "GET /x.html?a=1 [] 1"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.script);
            page->LoadHTML(core::StringView(html.data(), html.data() + html.size()));
            window = engine.FindWindowOfPage(page.Get());
            Run("var done, loads = 0, tfLoads = 0, f = document.getElementById('f');"
                "var tfo = document.querySelector('iframe[name=tf]'), tgo = document.querySelector('iframe[name=tg]');"
                "tfo.onload = tgo.onload = () => { if (++loads == 2) done = 'both'; };");
            ASSERT_EQ(Settle(), "both");
            Run("done = undefined; tfo.onload = () => { ++tfLoads; };"
                "tgo.onload = () => { setTimeout(() => { done = tgo.contentDocument.title + ' ' + tfLoads; }, 200); };");
            Run(c.script);
            EXPECT_EQ(Settle(), c.result);
        }
    }

    // A cancelled "submit" or an invalid form leaves the frame where it was.
    TEST_F(FormNavigationTest, ACancelledOrInvalidRequestSubmitLeavesTheFrame)
    {
        const std::string frame = "<iframe name=tf src='" + server->Url("/blank.html") + "'></iframe>";
        for (const char* controls : {"<input name=a required>", "<input name=a value=1>"})
        {
            SCOPED_TRACE(controls);
            const std::string html = frame + "<form id=f action='" + server->Url("/x.html") + "' target=tf>" +
                                     controls + "</form>";
            EXPECT_EQ(SubmitInto(html, "f.onsubmit = e => e.preventDefault(); f.requestSubmit();"
                                       "setTimeout(() => { done = done || 'stayed'; }, 200);"),
                      "stayed");
        }
    }
}
}
