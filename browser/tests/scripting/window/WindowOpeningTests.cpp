// Opening, closing and naming windows: the features tokenizer and the popup test, "open" handing
// requests to the navigation handler (which here makes real pages on the same engine), targets
// found by name, the opener link, "close" on script-closable pages, "name" and "opener" setters.

#include "browser/page/NavigationHandler.h"
#include "browser/scripting/window/WindowOpening.h"
#include "browser/tests/scripting/support/BindingFixture.h"
#include "core/Platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace window_opening_tests
{
namespace
{
    using browser::scripting::IsPopupRequested;
    using browser::scripting::ParseBooleanFeature;
    using browser::scripting::TokenizeWindowFeatures;

    // Flattens a feature map into one comparable string: the entry count, a colon, then the known
    // names that were found, with their values. The count also covers names missing from the list
    // below, so "x ,y" gives "2: x=", where the second entry shows up in the number alone.
    std::string Features(const char* text)
    {
        const browser::scripting::WindowFeatures map = TokenizeWindowFeatures(core::StringView(text));
        std::vector<std::string> entries;
        for (const char* name : {"width", "height", "left", "top", "popup", "noopener", "location", "x"})
            if (const core::String* value = map.Find(core::StringView(name)))
                entries.push_back(std::string(name) + "=" + std::string(value->Data(), value->Length()));
        std::string out = std::to_string(map.Count()) + ":";
        for (const std::string& entry : entries)
            out += " " + entry;
        return out;
    }

    // Spaces, commas and equals signs all separate, so "= ,,  " holds no entry and "x= =3" still
    // reaches the 3. Names and values are both lower-cased, a missing value becomes the empty
    // string, and of two entries with one name the later wins, leaving a count of 1.
    TEST(WindowFeatures, TheTokenizerSplitsLowerCasesAndRenames)
    {
        const struct
        {
            const char* text;
            const char* expected;
        } cases[] = {
            {"  width = 300 ,popup", "2: width=300 popup="},
            {"screenX=5,SCREENY=6,innerWidth=7,innerheight=8", "4: width=7 height=8 left=5 top=6"},
            {"Location=YES", "1: location=yes"},
            {"x=1,x=2", "1: x=2"},
            {"= ,,  ", "0:"},
            {"=5", "1:"},
            {"x", "1: x="},
            {"x ,y", "2: x="},
            {"x= =3", "1: x=3"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Features(c.text), c.expected) << c.text;
    }

    TEST(WindowFeatures, BooleansAndThePopupTest)
    {
        // The empty string is true because a bare name such as "popup" is stored with an empty
        // value. Apart from the words, a text counts by its leading integer, nonzero being true:
        // "3px" reads as 3 and "007" as 7, while "px3" and a lone sign have no integer and "-0" is
        // zero.
        for (const char* value : {"", "yes", "true", "1", "-1", "+2", "007", "3px", " 1"})
            EXPECT_TRUE(ParseBooleanFeature(core::StringView(value))) << value;
        for (const char* value : {"0", "000", "no", "false", "-", "+", "px3", "-0"})
            EXPECT_FALSE(ParseBooleanFeature(core::StringView(value))) << value;

        // No features at all means no popup, and an explicit "popup" entry decides by its boolean
        // value. Otherwise the answer is a popup unless the usual browser parts are asked for:
        // location or toolbar, and also menubar, scrollbars and status, with resizable not
        // switched off. So "width=100" alone is a popup, while leaving out toolbar but keeping
        // location is not.
        const struct
        {
            const char* features;
            bool popup;
        } cases[] = {
            {"", false},
            {"popup", true},
            {"popup=yes", true},
            {"popup=-5", true},
            {"popup=0", false},
            {"popup=no", false},
            {"location,toolbar,menubar,scrollbars,status", false},
            {"location,menubar,scrollbars,status", false},
            {"menubar,scrollbars,status", true},
            {"location,toolbar,scrollbars,status", true},
            {"location,toolbar,menubar,status", true},
            {"location,toolbar,menubar,scrollbars", true},
            {"location,toolbar,menubar,scrollbars,status,resizable=no", true},
            {"width=100", true},
        };
        for (const auto& c : cases)
            EXPECT_EQ(IsPopupRequested(TokenizeWindowFeatures(core::StringView(c.features))), c.popup) << c.features;
        EXPECT_TRUE(browser::scripting::IsTargetKeyword("_BLANK"));
        EXPECT_TRUE(browser::scripting::IsTargetKeyword(""));
        EXPECT_FALSE(browser::scripting::IsTargetKeyword("_new"));
    }

    // The application's side: every request is recorded; when asked to, it makes the new window
    // as a page of the same engine, as a tab would.
    class OpeningHandler : public browser::NavigationHandler
    {
    public:
        explicit OpeningHandler(browser::scripting::ScriptEngine& engine) : m_engine(engine) {}

        // Recorded as "link address target". The default OpenWindow ends up here when no page was
        // prepared and the user had activated the page, which is how a test sees that fallback.
        void FollowLink(browser::Page&, core::StringView address, core::StringView target) override
        {
            calls.push_back("link " + std::string(address.Begin(), address.End()) + " " +
                            std::string(target.Begin(), target.End()));
        }
        bool Download(browser::Page&, const browser::DownloadRequest&) override { return false; }
        void SubmitForm(browser::Page&, const browser::ResourceRequest&, core::StringView) override {}
        void NavigatePage(browser::Page&, core::StringView address, bool) override
        {
            calls.push_back("navigate " + std::string(address.Begin(), address.End()));
        }
        void ReloadPage(browser::Page&) override {}
        browser::Page* OpenWindow(browser::Page& page, const browser::WindowRequest& request) override
        {
            requests.push_back(request);
            if (ready.empty())
                return NavigationHandler::OpenWindow(page, request);
            // The page was made before the script ran, as a tab's page is made between turns.
            browser::Page* made = ready.front().Get();
            // The bare pointer is taken first because this move empties the slot in "ready".
            // Ownership goes to "opened", which keeps the page alive while the script may still
            // hold its window. Erasing the first slot then hands prepared pages out in the order
            // they were made.
            opened.push_back(static_cast<core::Ptr<browser::Page>&&>(ready.front()));
            ready.erase(ready.begin());
            return made;
        }

        // A page for the next request, on the same engine.
        void Prepare(const char* address)
        {
            // The engine's list receives a bare pointer; ownership stays with this handler, first
            // in "ready" and later in "opened".
            core::Ptr<browser::Page> page = core::MakePtr<browser::Page>();
            // Another top page of the engine, as the application would list it.
            m_engine.otherPages.PushBack(page.Get());
            page->SetScriptRunner(&m_engine);
            page->SetURL(core::StringView(address));
            page->LoadHTML("<p>opened</p>");
            page->navigationHandler = this;
            ready.push_back(static_cast<core::Ptr<browser::Page>&&>(page));
        }
        void ClosePage(browser::Page& page) override
        {
            const core::String address = page.DocumentURL();
            calls.push_back("close " + std::string(address.Data(), address.Length()));
        }

        std::vector<std::string> calls;
        std::vector<browser::WindowRequest> requests;
        std::vector<core::Ptr<browser::Page>> ready;
        std::vector<core::Ptr<browser::Page>> opened;

    private:
        browser::scripting::ScriptEngine& m_engine;
    };

    class WindowOpeningTest : public scripting_tests::BindingFixture
    {
    protected:
        void SetUp() override
        {
            BindingFixture::SetUp();
            page->SetURL("http://127.0.0.1:8000/dir/page.html");
            page->LoadHTML("<p>page</p>");
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
            page->navigationHandler = &handler;
        }

        // The handler's pages refer to the engine as their script runner, so they are released
        // before the base fixture takes its own things down. Left to the handler's destructor,
        // they would live on past that point.
        void TearDown() override
        {
            handler.opened.clear();
            handler.ready.clear();
            BindingFixture::TearDown();
        }

        // Plays the part of a user's click by stamping the page with the current time. One open
        // uses the stamp up, so the next one counts as not activated.
        void Activate() { page->lastActivation = static_cast<int64_t>(core::Clock::Now()); }

        // Needs at least one recorded request, since back() on an empty vector is undefined.
        const browser::WindowRequest& Last() const { return handler.requests.back(); }

        OpeningHandler handler{engine};
    };

    TEST_F(WindowOpeningTest, OpenHandsARequestToTheApplicationAndGetsTheNewWindow)
    {
        handler.Prepare("http://127.0.0.1:8000/dir/next.html?a#b");
        handler.Prepare("about:blank");
        Activate();
        EXPECT_EQ(Run("var w = open('next.html?a#b', 'box', 'width=200'); "
                      "[w !== null, w !== window, w.opener === window, w.name, w.closed].join()"),
                  "true,true,true,box,false");
        ASSERT_EQ(handler.requests.size(), 1u);
        EXPECT_EQ(std::string(Last().url.Data()), "http://127.0.0.1:8000/dir/next.html?a#b");
        ASSERT_TRUE(Last().target.HasValue());
        EXPECT_EQ(std::string(Last().target->Data()), "box");
        EXPECT_TRUE(Last().popup);
        EXPECT_FALSE(Last().noopener);
        EXPECT_TRUE(Last().userActivated);
        EXPECT_FALSE(Last().referrer.IsEmpty());
        ASSERT_EQ(handler.opened.size(), 1u);
        EXPECT_TRUE(handler.opened[0]->popup);
        // The activation was spent: a second open in the same task carries none.
        EXPECT_EQ(Run("open('', '', 'popup=0') !== null"), "true");
        EXPECT_FALSE(Last().userActivated);
        EXPECT_FALSE(Last().popup);
        EXPECT_EQ(std::string(Last().url.Data()), "about:blank");
        EXPECT_FALSE(Last().target.HasValue());
        // Found by its name now: navigated, given this window as opener, no new request.
        EXPECT_EQ(Run("w.opener = null; w.opener"), "null");
        // The opener was cleared just before, so the link seen here must come from this open and
        // not from the first one.
        EXPECT_EQ(Run("open('', 'box') === w && w.opener === window"), "true");
        EXPECT_EQ(handler.requests.size(), 2u);
    }

    // A named window of another tab is chosen only when this page is familiar with it: of its
    // origin, or opened by it (or by a window it is familiar with). Another site's tab of that name is
    // neither navigated nor given this page as its opener; a new window is asked for instead.
    TEST_F(WindowOpeningTest, ANamedWindowOfAnotherTabIsChosenOnlyWhenThePageIsFamiliarWithIt)
    {
        // Makes a tab that no script asked for. It goes straight into "opened", not "ready", so
        // OpenWindow cannot hand it out and a script can get it by its name alone. The returned
        // pointer stays good when the vector grows, since the owning Ptr moves and the page does
        // not.
        const auto tab = [this](const char* address, const char* name) {
            core::Ptr<browser::Page> made = core::MakePtr<browser::Page>();
            engine.otherPages.PushBack(made.Get());
            made->SetScriptRunner(&engine);
            made->SetURL(core::StringView(address));
            made->LoadHTML("<p>tab</p>");
            made->navigationHandler = &handler;
            made->SetFrameName(core::StringView(name));
            handler.opened.push_back(static_cast<core::Ptr<browser::Page>&&>(made));
            return handler.opened.back().Get();
        };
        browser::Page* stranger = tab("http://127.0.0.2:8000/private.html", "shared");
        browser::Page* sameSite = tab("http://127.0.0.1:8000/dir/mine.html", "mine");

        // No page is prepared and there was no activation, so the default handler returns no
        // window and follows no link. The request is still recorded, which shows that the lookup
        // by name gave nothing.
        EXPECT_EQ(Run("String(open('x.html', 'shared'))"), "null");
        ASSERT_EQ(handler.requests.size(), 1u) << "a new window was asked for";
        EXPECT_EQ(std::string(Last().target->Data()), "shared");
        EXPECT_EQ(stranger->openerHandle.Get(), nullptr);
        EXPECT_EQ(std::string(stranger->DocumentURL().Data()), "http://127.0.0.2:8000/private.html");
        EXPECT_TRUE(handler.calls.empty()) << "the stranger was not navigated";

        // A tab of the page's own origin is found, and so is a window of another site it opened.
        EXPECT_EQ(Run("open('', 'mine') !== null"), "true");
        EXPECT_EQ(handler.requests.size(), 1u);
        EXPECT_EQ(sameSite->openerHandle.Get(), page->selfHandle.Get());
        handler.Prepare("http://127.0.0.2:8000/opened.html");
        EXPECT_EQ(Run("var w = open('http://127.0.0.2:8000/opened.html', 'child'); w !== null"), "true");
        ASSERT_EQ(handler.requests.size(), 2u);
        // Of another origin, yet familiar through having been opened here. Its name came from the
        // open, as Prepare gives it none.
        EXPECT_EQ(Run("open('', 'child') === w"), "true");
        EXPECT_EQ(handler.requests.size(), 2u) << "found by its name, no new request";
    }

    TEST_F(WindowOpeningTest, NoopenerAndNoreferrerOpenWithoutALink)
    {
        // A page is ready for each of the first two opens, so their null results come from the
        // features and not from a lack of windows.
        handler.Prepare("http://127.0.0.1:8000/dir/a.html");
        handler.Prepare("http://127.0.0.1:8000/dir/a.html");
        EXPECT_EQ(Run("String(open('a.html', '_blank', 'noopener'))"), "null");
        EXPECT_TRUE(Last().noopener);
        EXPECT_FALSE(Last().noreferrer);
        EXPECT_FALSE(Last().referrer.IsEmpty());
        EXPECT_EQ(Run("String(open('a.html', 'named', 'noreferrer,popup=0'))"), "null");
        // Asking for no referrer also cuts the opener, whereas "noopener" alone still sends the
        // referrer.
        EXPECT_TRUE(Last().noopener && Last().noreferrer);
        EXPECT_TRUE(Last().referrer.IsEmpty());
        EXPECT_FALSE(Last().popup);
        // Without a made page the application's own answer stands: a link only when activated.
        EXPECT_EQ(Run("String(open('b.html'))"), "null");
        EXPECT_TRUE(handler.calls.empty());
        // Up to here the call left no link in the log; once activated, the same call does. Its
        // result is null both times, so the log is what tells the two apart.
        Activate();
        EXPECT_EQ(Run("String(open('b.html'))"), "null");
        ASSERT_EQ(handler.calls.size(), 1u);
        EXPECT_EQ(handler.calls[0], "link http://127.0.0.1:8000/dir/b.html _blank");
    }

    TEST_F(WindowOpeningTest, SelfTargetsAndBadURLs)
    {
        EXPECT_EQ(Run("open('other.html', '_self') === window"), "true");
        ASSERT_EQ(handler.calls.size(), 1u);
        EXPECT_EQ(handler.calls[0], "navigate http://127.0.0.1:8000/dir/other.html");
        EXPECT_TRUE(handler.requests.empty());
        EXPECT_EQ(Run("open('', '_top') === window && window.opener === null"), "true");
        // The bracketed host is never closed, so the URL does not parse. The error comes before
        // the handler is asked, hence the empty request list.
        EXPECT_EQ(Thrown("open('http://[::1')"),
                  "SyntaxError: Failed to execute 'open' on 'Window': Unable to open a window with invalid URL "
                  "'http://[::1'.");
        EXPECT_TRUE(handler.requests.empty());
        EXPECT_EQ(Thrown("open.call({})"), "TypeError: Illegal invocation");
    }

    TEST_F(WindowOpeningTest, CloseOnlyClosesScriptClosableTopPagesOnce)
    {
        EXPECT_EQ(Run("close(); closed"), "false");
        page->scriptClosable = true;
        // "closed" reads true at once, but the handler hears of it when the due tasks run. The
        // second close() finds the window already closing and adds no second call.
        EXPECT_EQ(Run("close(); close(); closed"), "true");
        EXPECT_TRUE(handler.calls.empty());
        engine.RunDueTasks();
        ASSERT_EQ(handler.calls.size(), 1u);
        EXPECT_EQ(handler.calls[0], "close http://127.0.0.1:8000/dir/page.html");
    }

    TEST_F(WindowOpeningTest, NameAndOpenerSetters)
    {
        EXPECT_EQ(Run("name = 'x'; name = ''; '[' + name + ']'"), "[]");
        // Assigning something other than null leaves a plain data property on the window, which is
        // why the descriptor has a "value" of 5. Assigning null cuts the opener link instead.
        EXPECT_EQ(Run("opener = 5; [opener, Object.getOwnPropertyDescriptor(window, 'opener').value].join()"), "5,5");
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(Window.prototype, 'x'); "
                         "Object.getOwnPropertyDescriptor(window, 'close').value.call({})"),
                  "TypeError: Illegal invocation");
    }
}
}
