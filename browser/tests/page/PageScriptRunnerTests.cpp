// A page with a script runner: frames fetched in the background and settled before the load
// step, before-unload announcements, queued frame navigations, "javascript:" targets, element
// load events, submit and formdata, blob downloads, permission answers and the order of the
// calls when a page dies. The runner is the tests' own: it records every call and queues tasks
// until the test runs them.

#include "browser/page/NavigationHandler.h"
#include "browser/Page.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/FormData.h"
#include "browser/tests/input/RecordingRunner.h"
#include "browser/tests/page/PageTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace page_script_runner_tests
{
using browser::Page;
using browser::tests::SheetServer;
using browser::tests::kRedPng;
using Log = std::vector<std::string>;

namespace
{
    // Copies the viewed bytes by range, so the view needs no terminating null and the result stays
    // valid after the source string changes.
    std::string Str(core::StringView view)
    {
        return std::string(view.Begin(), view.End());
    }

    // "top" for a top page, else its frame element's id.
    std::string PageName(Page& page)
    {
        // The frame element is also read during the "unloaded" and "destroyed" calls, so the names
        // in the log rely on a dying frame still knowing its element.
        return page.IsTopPage() ? std::string("top") : input_tests::NameOf(page.frameElement);
    }

    // Records the page's life, loading and navigation calls as "call@page"; queued work (frame
    // navigations, page tasks, the deferred start-up of frame documents) waits in tasks.
    class PageRunner : public input_tests::RecordingRunner
    {
    public:
        // Completes a page's start-up later, from the task queue, so a document loaded through
        // this runner is not finished until RunTasks is called.
        void StartScripts(Page& frame) override
        {
            // The scripts "run" as a task; then a deferred start-up finishes, as the engine does.
            core::RCPtr<browser::PageHandle> handle = frame.selfHandle;
            // The task captures the handle and not the page, because the frame may be destroyed
            // while the task waits. The handle's page is then null and the task does nothing.
            tasks.push_back([handle]() {
                if (handle->page != nullptr)
                    handle->page->FinishStartUp();
            });
        }
        // FireElementLoadEvent writes the same "load@" prefix, and a frame's page is named after
        // its element, so a line such as "load@f" doesn't tell which of the two calls made it.
        void FireLoad(Page& frame) override { log.push_back("load@" + PageName(frame)); }
        void DocumentUnloaded(Page& frame) override { log.push_back("unloaded@" + PageName(frame)); }
        // Returning false lets the change go ahead, so the tests can look at the announcement and
        // then at the document that follows.
        bool FireBeforeUnload(Page& frame) override
        {
            log.push_back("beforeunload@" + PageName(frame));
            return false;
        }
        void PageDestroyed(Page& frame) override { log.push_back("destroyed@" + PageName(frame)); }
        bool FireElementLoadEvent(Page&, browser::dom::Element* element, bool success) override
        {
            log.push_back((success ? "load@" : "error@") + input_tests::NameOf(element));
            return true;
        }
        // Reports the event as not cancelled unless a test put "submit" in the cancel set.
        bool DispatchSubmit(Page&, browser::dom::Element* form, browser::dom::Element*) override
        {
            log.push_back("submit@" + input_tests::NameOf(form));
            return cancel.count("submit") == 0;
        }
        // The list is logged before the extra entry is appended. The log therefore shows what the
        // page collected, such as "q=1;", while "added=yes" can only be seen in the URL that is
        // sent.
        void DispatchFormData(Page&, browser::dom::Element* form, browser::FormData& list) override
        {
            std::string seen = "formdata@" + input_tests::NameOf(form) + ":";
            for (const browser::FormDataEntry& entry : list.entries)
                seen += Str(entry.name.View()) + "=" + Str(entry.value.View()) + ";";
            log.push_back(seen);
            list.Append("added", "yes");
        }
        // An unknown URL returns false and leaves both outputs untouched. A known one appends its
        // bytes and reports text/plain.
        bool ReadBlobURL(Page*, core::StringView url, core::Array<uint8_t>& bytes, core::String& type) override
        {
            const auto found = blobs.find(Str(url));
            if (found == blobs.end())
                return false;
            for (char c : found->second)
                bytes.PushBack(static_cast<uint8_t>(c));
            type = core::String("text/plain");
            return true;
        }
        // Applies the change as well as logging it, so a test can check both that the page went
        // through the runner and that the document really changed.
        void SetAttribute(Page&, browser::dom::Element* element, core::StringView name, core::StringView value) override
        {
            log.push_back("set@" + input_tests::NameOf(element) + ":" + Str(name));
            element->SetAttribute(name, value);
        }
        void RemoveAttribute(Page&, browser::dom::Element* element, core::StringView name) override
        {
            log.push_back("remove@" + input_tests::NameOf(element) + ":" + Str(name));
            element->RemoveAttribute(name);
        }
        void DocumentChanged(Page& frame) override { log.push_back("changed@" + PageName(frame)); }
        // Only stores the navigation. Until RunTasks is called the frame keeps its document, which
        // lets a test queue a newer navigation or remove the frame in between.
        void NavigateFrame(Page&, core::Function<void()> navigation) override
        {
            tasks.push_back(static_cast<core::Function<void()>&&>(navigation));
        }
        void QueuePageTask(Page&, core::Function<void()> task) override
        {
            tasks.push_back(static_cast<core::Function<void()>&&>(task));
        }
        void VisibilityChanged(Page& frame) override { log.push_back("visibility@" + PageName(frame)); }
        void Resized(Page& frame) override { log.push_back("resize@" + PageName(frame)); }
        // Logs "js@target<initiator:url", for example "js@f<top:javascript:go()" when the top page
        // sends a script to frame "f". With a scriptResult the target gets its new document within
        // this call and the result is true; with an empty one the target keeps its document and
        // the result is false.
        bool NavigateToJavaScriptURL(Page& target, Page& initiator, core::StringView url) override
        {
            log.push_back("js@" + PageName(target) + "<" + PageName(initiator) + ":" + Str(url));
            if (!scriptResult.empty())
                target.LoadScriptDocument(scriptResult.c_str());
            return !scriptResult.empty();
        }

        // Runs the queued tasks, oldest first, with those they queue.
        void RunTasks()
        {
            // The bound of 1000 tasks keeps a task that queues itself again and again from hanging
            // the test.
            for (int guard = 0; guard < 1000 && !tasks.empty(); ++guard)
            {
                // The task is moved out and removed before it runs, so whatever it does to the
                // queue cannot disturb the call in progress or run it twice.
                core::Function<void()> task = static_cast<core::Function<void()>&&>(tasks.front());
                tasks.pop_front();
                task();
            }
        }

        std::deque<core::Function<void()>> tasks;
        std::map<std::string, std::string> blobs;
        // HTML a "javascript:" URL produces; empty: it produces none.
        std::string scriptResult;
    };

    // Serves as SheetServer does, but holds background fetches until the test answers them.
    class HeldServer : public SheetServer
    {
    public:
        // Keeps a copy of the URL and the completion and returns at once. No request is counted
        // until Answer serves the fetch, which is why a zero from RequestsFor shows that a
        // background fetch was never served.
        void StartFetch(const browser::ResourceRequest& request,
                        core::Function<void(bool ok, browser::ResourceResponse* response)> done) override
        {
            held.push_back(Held{Str(request.url.View()), static_cast<decltype(done)&&>(done)});
        }

        // Answers the held fetch of the URL (as a failed fetch when failed); false when none is held.
        bool Answer(const std::string& url, bool failed = false)
        {
            // Picks the oldest held fetch with exactly this URL. Only the URL goes into the
            // rebuilt request; the other fields of the original are not kept.
            for (size_t i = 0; i < held.size(); ++i)
                if (held[i].url == url)
                {
                    // The entry leaves the list before its completion runs, because the completion
                    // may start further fetches, and adding those can move the vector's elements.
                    Held taken = static_cast<Held&&>(held[i]);
                    held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
                    browser::ResourceRequest request;
                    request.url = core::String(url.c_str());
                    browser::ResourceResponse response;
                    // A forced failure skips FetchResource altogether, so the server is not asked
                    // and the completion gets an empty response.
                    const bool ok = !failed && FetchResource(request, &response);
                    // The response lives on the stack here, so the completion can use it only
                    // during the call.
                    taken.done(ok, &response);
                    return true;
                }
            return false;
        }

        struct Held
        {
            std::string url;
            core::Function<void(bool, browser::ResourceResponse*)> done;
        };
        std::vector<Held> held;
    };

    // The page is declared last and so destroyed first, while the server and the runner it points
    // to still exist. The runner needs that, since a dying page still calls it.
    struct RunnerSite
    {
        RunnerSite()
        {
            page = core::MakePtr<Page>();
            page->applicationLoader = &server;
            page->SetScriptRunner(&runner);
            page->SetURL("http://site.test/");
        }

        // The order matters: LoadHTML queues the start-up, RunTasks finishes it, and Update then
        // carries out the work that waited for it. Held background fetches are not answered here;
        // the test does that itself.
        void Load(const char* html)
        {
            page->LoadHTML(html);
            runner.RunTasks();
            page->Update();
        }

        browser::dom::Element* Element(const char* id) { return page->document->GetElementById(id); }

        // Finds the frame's page through its element, and returns null when the element has no
        // child frame.
        Page* Child(const char* id)
        {
            for (const Page::ChildFrame& record : page->childFrames)
                if (record.element == Element(id))
                    return record.page;
            return nullptr;
        }

        // The result points into the parent's array, so use it at once: adding or removing frames
        // can make it invalid.
        const Page::ChildFrame* Record(Page& parent, Page* child)
        {
            for (const Page::ChildFrame& record : parent.childFrames)
                if (record.page == child)
                    return &record;
            return nullptr;
        }

        Log Only(std::initializer_list<const char*> prefixes) const { return runner.Only(prefixes); }

        HeldServer server;
        PageRunner runner;
        core::Ptr<Page> page;
    };

    class RecordingNavigations : public browser::NavigationHandler
    {
    public:
        void NavigatePage(Page&, core::StringView, bool) override {}
        void ReloadPage(Page&) override {}
        void FollowLink(Page&, core::StringView, core::StringView) override {}
        bool Download(Page&, const browser::DownloadRequest& request) override
        {
            // Writes "url=bytes;type" when the request carries data and "url=(none)" when it
            // doesn't, so a download whose blob could not be read is still visible.
            downloads.push_back(request.hasData ? Str(request.url.View()) + "=" +
                                                      std::string(request.data.begin(), request.data.end()) + ";" +
                                                      Str(request.dataType.View())
                                                : Str(request.url.View()) + "=(none)");
            return true;
        }
        void SubmitForm(Page&, const browser::ResourceRequest&, core::StringView) override {}
        Log downloads;
    };
}

TEST(PageScriptRunnerTest, FramesFetchInTheBackgroundAndTheLoadStepWaitsForAllOfThem)
{
    // Follows a live frame with two frames of its own from the first fetch to the last load step,
    // then lets two loads compete for the same frame.
    RunnerSite site;
    site.server.Serve("http://site.test/a.html", "<iframe id=b src=b.html></iframe><iframe id=c src=c.html></iframe>",
                      "text/html");
    site.server.Serve("http://site.test/b.html", "<p>b", "text/html");
    site.server.Serve("http://site.test/c.html", "<p>c", "text/html");
    // The top page's own document installs synchronously: its frame loads in line.
    site.Load("<iframe id=a src=a.html style='width: 100px; height: 50px'></iframe>");
    Page* a = site.Child("a");
    ASSERT_NE(nullptr, a);
    EXPECT_EQ("http://site.test/a.html", Str(a->url.View()));
    // The live frame's own frames are fetched in the background and are not settled yet.
    ASSERT_EQ(2u, a->childFrames.Count());
    // A nonzero id means that a fetch is under way, and each frame has its own, so an answer can
    // be matched to the load that asked for it.
    EXPECT_NE(0u, a->childFrames[0].pendingFetchId);
    EXPECT_NE(a->childFrames[0].pendingFetchId, a->childFrames[1].pendingFetchId);
    EXPECT_EQ("about:blank", Str(a->childFrames[0].page->url.View()));
    EXPECT_TRUE(a->loadEventPending);
    // The top page's load step has already run although "a" is still pending: it waits for "a" to
    // be installed, not for the frames inside "a".
    EXPECT_EQ((Log{"load@top"}), site.Only({"load@"}));

    // The second frame is answered first, to show that frames settle in the order of their
    // answers.
    ASSERT_TRUE(site.server.Answer("http://site.test/c.html"));
    site.runner.RunTasks();
    EXPECT_EQ(0u, a->childFrames[1].pendingFetchId);
    EXPECT_TRUE(a->IsFrameSettled(a->childFrames[1]));
    // The records stay in tree order whatever order the answers come in, so "c" is still at index
    // 1.
    EXPECT_EQ("http://site.test/c.html", Str(a->childFrames[1].page->url.View()));
    // One frame is still on its way: "a" waits.
    EXPECT_EQ((Log{"load@top", "load@c"}), site.Only({"load@"}));
    EXPECT_EQ((Log{"changed@a"}), site.Only({"changed@"}));

    ASSERT_TRUE(site.server.Answer("http://site.test/b.html"));
    site.runner.RunTasks();
    // Settling the last frame is not the end: it takes an update to run the load step of "a"
    // itself.
    site.page->Update();
    EXPECT_TRUE(a->IsFrameSettled(a->childFrames[0]));
    EXPECT_FALSE(a->loadEventPending);
    EXPECT_EQ((Log{"load@top", "load@c", "load@b", "load@a"}), site.Only({"load@"}));
    EXPECT_EQ(1u, site.server.RequestsFor("http://site.test/b.html"));
    // The frame heard of its size once.
    const Log resizes = site.Only({"resize@"});
    EXPECT_EQ(1, std::count(resizes.begin(), resizes.end(), "resize@a"));

    // A response that a newer load superseded is dropped.
    site.server.Serve("http://site.test/d.html", "<p>d", "text/html");
    site.server.Serve("http://site.test/e.html", "<p>e", "text/html");
    browser::dom::Element* owner = a->childFrames[0].element;
    // Both changes are followed by an update, so two fetches are held for one frame when the
    // answers start. The older one is still answered and must be ignored on arrival.
    owner->SetAttribute("src", "d.html");
    a->Update();
    owner->SetAttribute("src", "e.html");
    a->Update();
    ASSERT_TRUE(site.server.Answer("http://site.test/d.html"));
    // The frame still shows "b.html": neither the dropped answer nor the wait for the newer one
    // blanks it.
    EXPECT_EQ("http://site.test/b.html", Str(a->childFrames[0].page->url.View()));
    ASSERT_TRUE(site.server.Answer("http://site.test/e.html"));
    // No tasks are run before this check, so the new document is installed within the completion
    // itself.
    EXPECT_EQ("http://site.test/e.html", Str(a->childFrames[0].page->url.View()));
}

TEST(PageScriptRunnerTest, AFailedBackgroundFetchLeavesTheFrameBlankAndRunsItsLoadStep)
{
    RunnerSite site;
    site.server.Serve("http://site.test/a.html", "<iframe id=x src=gone.html></iframe>", "text/html");
    site.Load("<iframe id=a src=a.html></iframe>");
    Page* a = site.Child("a");
    ASSERT_NE(nullptr, a);
    ASSERT_EQ(1u, a->childFrames.Count());
    EXPECT_NE(0u, a->childFrames[0].pendingFetchId);
    // Drops the calls of the first load, so the comparisons below hold only what the failed fetch
    // causes.
    site.runner.Clear();
    ASSERT_TRUE(site.server.Answer("http://site.test/gone.html", true));
    EXPECT_EQ("about:blank", Str(a->childFrames[0].page->url.View()));
    // A failed fetch counts as finished: the blank frame gets its load step and the parent is
    // told, otherwise "a" would wait for good.
    EXPECT_EQ((Log{"load@x", "changed@a"}), site.Only({"load@", "changed@"}));
    // The update the runner was asked for completes the frame's own load.
    a->Update();
    EXPECT_EQ((Log{"load@x", "changed@a", "load@a"}), site.Only({"load@", "changed@"}));
}

TEST(PageScriptRunnerTest, BeforeUnloadIsAnnouncedOncePerChangeAndNeverForJavaScriptTargets)
{
    RunnerSite site;
    site.server.Serve("http://site.test/a.html", "<p>a", "text/html");
    site.server.Serve("http://site.test/b.html", "<p>b", "text/html");
    // A new frame has shown nothing yet: nothing to announce.
    site.Load("<iframe id=f src=a.html></iframe><iframe id=g srcdoc='<p>g' src='javascript:1'></iframe>");
    EXPECT_EQ((Log{}), site.Only({"beforeunload@"}));

    browser::dom::Element* f = site.Element("f");
    f->SetAttribute("src", "b.html");
    site.page->Update();
    // The second update runs while the fetch is still held, and the same pending change must not
    // be announced again.
    site.page->Update();
    EXPECT_EQ((Log{"beforeunload@f"}), site.Only({"beforeunload@"}));
    ASSERT_TRUE(site.server.Answer("http://site.test/b.html"));
    site.runner.RunTasks();
    EXPECT_EQ("http://site.test/b.html", Str(site.Child("f")->url.View()));

    // A "javascript:" target keeps the document: no announcement, the script runs in the frame.
    site.runner.Clear();
    f->SetAttribute("src", "javascript:'x'");
    site.page->Update();
    EXPECT_EQ((Log{"js@f<top:javascript:'x'"}), site.Only({"beforeunload@", "js@"}));
    // The script produces no document here because scriptResult is empty, so the frame keeps both
    // its content and its address.
    EXPECT_EQ("http://site.test/b.html", Str(site.Child("f")->url.View()));

    // A srcdoc frame's change is announced even when its "src" is a "javascript:" URL.
    site.runner.Clear();
    site.Element("g")->SetAttribute("srcdoc", "<p>other");
    site.page->Update();
    EXPECT_EQ((Log{"beforeunload@g"}), site.Only({"beforeunload@", "js@"}));
}

TEST(PageScriptRunnerTest, QueuedFrameNavigationsRunLaterAndOnlyWhileTheyAreTheLatest)
{
    RunnerSite site;
    site.server.Serve("http://site.test/a.html", "<p>a", "text/html");
    site.server.Serve("http://site.test/c.html", "<p>c", "text/html");
    site.server.Serve("http://site.test/d.html", "<p>d", "text/html");
    site.Load("<iframe id=f src=a.html></iframe>");
    // The child page object stays the same across navigations; only its document and address
    // change. The pointer is good until the frame leaves the document.
    Page* child = site.Child("f");
    ASSERT_NE(nullptr, child);

    // Two navigations before the event loop runs: only the second takes effect.
    child->Navigate("http://site.test/c.html", false);
    child->Navigate("http://site.test/d.html", false);
    EXPECT_EQ(2u, site.runner.tasks.size());
    // Queuing alone leaves the record current, since no navigation has started yet.
    EXPECT_TRUE(site.Record(*site.page, child)->current);
    site.runner.RunTasks();
    site.page->Update();
    ASSERT_TRUE(site.server.Answer("http://site.test/d.html"));
    // False means that no fetch for "c.html" is held: the outdated navigation gave up before
    // asking the server, so there was no response to drop.
    EXPECT_FALSE(site.server.Answer("http://site.test/c.html"));
    EXPECT_EQ("http://site.test/d.html", Str(child->url.View()));

    // A navigation queued for a frame whose element then left runs into nothing.
    child->Navigate("http://site.test/c.html", false);
    // Holding the removed node keeps the element alive, but its child page goes away with the
    // update below. The variable "child" must not be used after that.
    const core::Ptr<browser::dom::Node> removed = site.page->document->Body()->RemoveChild(site.Element("f"));
    site.page->Update();
    EXPECT_TRUE(site.page->childFrames.IsEmpty());
    site.runner.RunTasks();
    site.page->Update();
    // The queued task did run, yet it started no fetch, which shows that it checks whether its
    // frame still exists.
    EXPECT_TRUE(site.server.held.empty());
    EXPECT_EQ(0u, site.server.RequestsFor("http://site.test/c.html"));

    // Reloading a frame loads its address again.
    site.Load("<iframe id=r src=a.html></iframe>");
    // The address was already requested earlier in this test, so the reload is measured against
    // the count so far.
    const uint32_t before = site.server.RequestsFor("http://site.test/a.html");
    // A reload takes the same path as a navigation: it is queued with the runner first and then
    // fetched in the background.
    site.Child("r")->Reload();
    site.runner.RunTasks();
    site.page->Update();
    ASSERT_TRUE(site.server.Answer("http://site.test/a.html"));
    EXPECT_EQ(before + 1, site.server.RequestsFor("http://site.test/a.html"));
}

TEST(PageScriptRunnerTest, JavaScriptSourcesLinksAndActionsRunThroughTheRunner)
{
    RunnerSite site;
    site.runner.scriptResult = "<p id=made>made";
    site.Load("<iframe id=f name=fr src=\"javascript:'<p>'\"></iframe>"
              "<a id=l href='javascript:go()' target=fr>x</a>"
              "<form id=form action='javascript:sent()'><input name=q value=1></form>");
    // The frame's script made its document, and its load step ran.
    Page* frame = site.Child("f");
    ASSERT_NE(nullptr, frame);
    EXPECT_NE(nullptr, frame->document->GetElementById("made"));
    EXPECT_EQ((Log{"js@f<top:javascript:'<p>'"}), site.Only({"js@"}));
    // The frame's document came from the script's result alone, without a single request to the
    // server.
    EXPECT_EQ(0u, site.server.total);
    const Log loads = site.Only({"load@"});
    // The top page logs a load as well, so the frame's entry is searched for and not compared by
    // position.
    EXPECT_NE(loads.end(), std::find(loads.begin(), loads.end(), "load@f"));

    // From here the scripts produce nothing, so the targets keep their documents and only the
    // calls themselves are of interest.
    site.runner.scriptResult.clear();
    site.runner.Clear();
    EXPECT_FALSE(site.page->RunActivationBehavior(site.Element("l"), nullptr, nullptr));
    EXPECT_FALSE(site.page->SubmitForm(site.Element("form"), nullptr, false));
    site.page->Navigate("javascript:here()", false);
    // The link's target name "fr" sends its script to frame "f", with the top page as initiator.
    // The form's script runs in the top page and its URL is passed without the field, so "q=1"
    // does not appear.
    EXPECT_EQ((Log{"js@f<top:javascript:go()", "js@top<top:javascript:sent()", "js@top<top:javascript:here()"}),
              site.Only({"js@"}));
    // Nothing may reach the application as a navigation, because "javascript:" targets are handled
    // completely by the runner.
    EXPECT_TRUE(site.page->requestedNavigations.IsEmpty());
}

TEST(PageScriptRunnerTest, ObjectsFireLoadAndErrorOnlyWhileInTheDocument)
{
    RunnerSite site;
    site.server.ServeBytes("http://site.test/red.png", kRedPng, sizeof kRedPng, "image/png");
    // Served with a picture's type but without a picture's content, so the fetch succeeds and only
    // the decoding fails. That must end in an error event too.
    site.server.Serve("http://site.test/broken.png", "not a picture", "image/png");
    site.Load("<object id=ok data=http://site.test/red.png></object><object id=missing data=none.png></object>"
              "<object id=broken data=http://site.test/broken.png></object><object id=self data='/#other'></object>");
    EXPECT_EQ((Log{"load@ok", "error@missing", "error@broken", "error@self"}), site.Only({"load@o", "error@"}));

    // An event queued for an element that left before the events fire is dropped.
    site.runner.Clear();
    browser::dom::Element* leaving = site.Element("missing");
    // The queue is filled by hand to place an element in it that leaves before the events fire.
    site.page->queuedObjectEvents.PushBack(browser::PageQueuedLoadEvent{leaving, false});
    site.page->queuedObjectEvents.PushBack(browser::PageQueuedLoadEvent{site.Element("ok"), true});
    // The queue entry holds the element's address, so the removed node is kept here to make sure
    // the element still exists when the queue is read.
    const core::Ptr<browser::dom::Node> removed = site.page->document->Body()->RemoveChild(leaving);
    site.page->FireObjectEvents();
    EXPECT_EQ((Log{"load@ok"}), site.Only({"load@o", "error@"}));
    EXPECT_TRUE(site.page->queuedObjectEvents.IsEmpty());
}

TEST(PageScriptRunnerTest, SubmitAndFormDataGoThroughTheRunner)
{
    RunnerSite site;
    site.Load("<form id=form action=/go><input name=q value=1><input name=bad required></form>"
              "<form id=plain action=/go novalidate><input name=q value=1></form>");
    // "invalid" is fired at the failing control; the form is not sent.
    EXPECT_FALSE(site.page->SubmitForm(site.Element("form"), nullptr, false));
    EXPECT_EQ((Log{"invalid@input"}), site.Only({"invalid@", "submit@", "formdata@"}));

    // A cancelled "submit" sends nothing and builds no list.
    site.runner.Clear();
    site.runner.cancel.insert("submit");
    EXPECT_FALSE(site.page->SubmitForm(site.Element("plain"), nullptr, false));
    // The missing "formdata" line shows that the list is built only after "submit" was let
    // through.
    EXPECT_EQ((Log{"submit@plain"}), site.Only({"invalid@", "submit@", "formdata@"}));
    EXPECT_TRUE(site.page->requestedNavigations.IsEmpty());

    // Not cancelled: "formdata" sees the list and what it adds is sent.
    site.runner.Clear();
    site.runner.cancel.clear();
    Page::NavigationReport report;
    EXPECT_TRUE(site.page->SubmitForm(site.Element("plain"), nullptr, false, &report));
    EXPECT_EQ((Log{"submit@plain", "formdata@plain:q=1;"}), site.Only({"invalid@", "submit@", "formdata@"}));
    // The runner's extra entry follows the form's own, so "q=1" plus "added=yes" gives
    // "/go?q=1&added=yes".
    EXPECT_EQ("http://site.test/go?q=1&added=yes", Str(report.url.View()));
    EXPECT_EQ(1u, site.page->requestedNavigations.Count());

    // The submit method skips validation and "submit", not "formdata".
    site.runner.Clear();
    // This is the form that failed validation above. With the third argument true it is sent all
    // the same, and its empty field is listed as "bad=;".
    EXPECT_TRUE(site.page->SubmitForm(site.Element("form"), nullptr, true, &report));
    EXPECT_EQ((Log{"formdata@form:q=1;bad=;"}), site.Only({"invalid@", "submit@", "formdata@"}));
}

TEST(PageScriptRunnerTest, BlobDownloadsAndBlobFetchesAreReadThroughTheRunner)
{
    RunnerSite site;
    RecordingNavigations navigations;
    site.page->navigationHandler = &navigations;
    site.runner.blobs["blob:http://site.test/1"] = "blob body";
    site.Load("<a id=known href='blob:http://site.test/1' download>x</a>"
              "<a id=unknown href='blob:http://site.test/2' download>y</a>");
    site.page->RunActivationBehavior(site.Element("known"), nullptr, nullptr);
    site.page->RunActivationBehavior(site.Element("unknown"), nullptr, nullptr);
    // Both downloads are reported. The unknown blob arrives without data instead of being
    // swallowed, which leaves the decision to the handler.
    EXPECT_EQ((Log{"blob:http://site.test/1=blob body;text/plain", "blob:http://site.test/2=(none)"}),
              navigations.downloads);

    // A frame reads a "blob:" address through the top page's loader, in line.
    site.Load("<iframe id=f src='blob:http://site.test/1'></iframe>");
    Page* frame = site.Child("f");
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ("blob:http://site.test/1", Str(frame->url.View()));
    // A background fetch would have been held here, so an empty list shows that the blob did not
    // take that way.
    EXPECT_TRUE(site.server.held.empty());
    EXPECT_EQ("blob body", Str(frame->document->Body()->TextContent().View()));
}

TEST(PageScriptRunnerTest, PagesDieChildrenFirstWithTheDocumentUnloadedBeforeThePage)
{
    RunnerSite site;
    site.server.Serve("http://site.test/a.html", "<p>a", "text/html");
    site.Load("<iframe id=f src=a.html></iframe>");
    site.runner.Clear();
    site.page->SetVisible(false);
    // The repeated calls change nothing and must not be announced, so each pair leaves one line in
    // the log.
    site.page->SetVisible(false);
    site.page->SetViewportSize(640, 480);
    site.page->SetViewportSize(640, 480);
    EXPECT_EQ((Log{"visibility@top", "resize@top"}), site.runner.log);

    site.runner.Clear();
    site.page.Reset();
    // The child goes completely before its parent begins, and within each page the document is
    // unloaded first. A runner can therefore still reach the parent while it cleans up after the
    // child.
    EXPECT_EQ((Log{"unloaded@f", "destroyed@f", "unloaded@top", "destroyed@top"}), site.runner.log);
}

TEST(PageScriptRunnerTest, ASummaryTogglesItsDetailsAsAScriptWould)
{
    RunnerSite site;
    site.Load("<details id=d><summary id=s>x</summary></details>");
    // The activation goes through the runner and does not touch the element directly; otherwise
    // the log below would stay empty although the attribute changed.
    site.page->RunActivationBehavior(site.Element("s"), nullptr, nullptr);
    EXPECT_TRUE(site.Element("d")->FindAttribute("open", browser::dom::NoNamespace) != nullptr);
    site.page->RunActivationBehavior(site.Element("s"), nullptr, nullptr);
    EXPECT_TRUE(site.Element("d")->FindAttribute("open", browser::dom::NoNamespace) == nullptr);
    EXPECT_EQ((Log{"set@d:open", "remove@d:open"}), site.Only({"set@", "remove@"}));
}

TEST(PageScriptRunnerTest, DetachingTheRunnerUnloadsAndLeavesEveryPageOfTheTree)
{
    RunnerSite site;
    site.server.Serve("http://site.test/a.html", "<p>a", "text/html");
    site.Load("<iframe id=f src=a.html></iframe>");
    Page* child = site.Child("f");
    ASSERT_NE(nullptr, child);
    site.runner.Clear();
    // Detaching makes the same calls in the same order as destroying the pages, so a runner needs
    // only one way to clean up. The pages themselves live on.
    site.page->SetScriptRunner(nullptr);
    EXPECT_EQ((Log{"unloaded@f", "destroyed@f", "unloaded@top", "destroyed@top"}), site.runner.log);
    // The child must drop its pointer too, or it would go on calling a runner that has been
    // detached.
    EXPECT_EQ(nullptr, child->scriptRunner);
    // Without a runner the page dies silently.
    site.runner.Clear();
    site.page.Reset();
    // The farewell calls were already made when the runner was detached, and they must not come a
    // second time.
    EXPECT_EQ((Log{}), site.runner.log);
}

TEST(PageScriptRunnerTest, PermissionAnswersArriveAsPageTasks)
{
    RunnerSite site;
    site.Load("<p>x");
    // Without a permission store every answer is "denied", delivered as a task, not in the call.
    bool answered = false;
    // Starts as true so that the final check can only pass if the callback really delivered false.
    bool granted = true;
    // The callback writes to locals by reference, so the queue has to be run before the test
    // returns.
    site.page->RequestPermission("geolocation", [&](bool value) {
        answered = true;
        granted = value;
    });
    EXPECT_FALSE(answered);
    site.runner.RunTasks();
    EXPECT_TRUE(answered);
    EXPECT_FALSE(granted);
}
}
