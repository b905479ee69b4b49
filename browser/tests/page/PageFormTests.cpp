// Form submission from a page: the address and body each form builds, which navigation it asks the
// tab for, and the forms that send nothing.

#include "browser/Page.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/PickedFile.h"
#include "browser/tests/page/PageTestServer.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/Optional.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace page_form_tests
{
using browser::Page;
using browser::PageRequestedNavigation;
using core::test::Std;

namespace
{
    using Kind = PageRequestedNavigation::Kind;

    // Loads one form at a time by convention: "f" is the form and "s" its optional submitter.
    // Submit returns whether anything was sent, and the page queues what it asks of the tab in
    // requestedNavigations, where the tests read it.
    class PageFormTest : public core::test::TemporaryFolderTest
    {
    protected:
        PageFormTest() : TemporaryFolderTest("pfm") {}

        // Clears the queue so each case counts its own navigations from zero. The address must be
        // set as well, since relative actions resolve against it: from "/dir/form.html", "../up"
        // becomes "/up".
        void Load(const char* html)
        {
            page.requestedNavigations.Clear();
            page.SetURL("https://a.example/dir/form.html");
            page.LoadHTML(html);
        }

        // Null when the current document has no such id. The pointer belongs to that document, so
        // it must not be used after the next Load.
        browser::dom::Element* ById(const char* id) { return page.document->GetElementById(id); }

        // Submits #f (with #s as the submitter when there is one).
        bool Submit(Page::NavigationReport* report = nullptr, bool byMethod = false)
        {
            // Without an element "s" the lookup gives null, which submits the form with no
            // submitter: no overrides and no entry of its own.
            return page.SubmitForm(ById("f"), ById("s"), byMethod, report);
        }

        // Built from the byte range and not from a C string, so a zero byte in a body would not
        // cut the comparison short.
        std::string Body(const PageRequestedNavigation& navigation)
        {
            return std::string(navigation.body.begin(), navigation.body.end());
        }

        // Declared before the page, which may fetch through it until it goes.
        browser::tests::SheetServer server;
        Page page;
    };

    TEST_F(PageFormTest, GetBuildsTheQueryOfTheChosenAction)
    {
        struct Case
        {
            const char* html;
            const char* url;
        };
        // Each row goes through a fresh Load and must give the same address in the report and in
        // the queued navigation. Rows with method=post belong here too when they end without a
        // body, either through the button's formmethod=get or through the action's scheme.
        const Case cases[] = {
            // The query is replaced, the fragment kept; spaces become "+".
            {"<form id=f action='https://b.example/s?old=1#frag'><input name=q value='a b'></form>",
             "https://b.example/s?q=a+b#frag"},
            // No action: the document's own address; a relative one resolves against it.
            {"<form id=f><input name=q value=x></form>", "https://a.example/dir/form.html?q=x"},
            {"<form id=f action='../up'><input name=q value=x></form>", "https://a.example/up?q=x"},
            // Methods other than post and dialog are GET.
            {"<form id=f method=put action=/p><input name=q value=1></form>", "https://a.example/p?q=1"},
            {"<form id=f method=delete action=/p><input name=q value=1></form>", "https://a.example/p?q=1"},
            // The submit button's overrides win over the form's attributes.
            {"<form id=f method=post action=/a><input name=q value=1>"
             "<button id=s formmethod=get formaction=' /b '>go</button></form>",
             "https://a.example/b?q=1"},
            // On a button that does not submit they are ignored.
            {"<form id=f action=/a><input name=q value=1>"
             "<button id=s type=button formaction=/b formmethod=post>go</button></form>",
             "https://a.example/a?q=1"},
            // A named submitter is an entry of its own.
            {"<form id=f action=/a><input name=q value=1><input type=submit id=s name=go value=Go></form>",
             "https://a.example/a?q=1&go=Go"},
            // "mailto:" writes spaces as "%20".
            {"<form id=f action='mailto:x@y.example'><input name=subject value='a b'></form>",
             "mailto:x@y.example?subject=a%20b"},
            // POST to a scheme without bodies goes to the action unchanged.
            {"<form id=f method=post action='data:text/plain,hi'><input name=q value=1></form>",
             "data:text/plain,hi"},
            // GET to another scheme keeps the action as it is.
            {"<form id=f action='ftp://f.example/x?y'><input name=q value=1></form>", "ftp://f.example/x?y"},
        };
        for (const Case& c : cases)
        {
            Load(c.html);
            Page::NavigationReport report;
            ASSERT_TRUE(Submit(&report)) << c.html;
            EXPECT_EQ(Std(report.url), c.url) << c.html;
            EXPECT_FALSE(report.posted) << c.html;
            ASSERT_EQ(page.requestedNavigations.Count(), 1u) << c.html;
            EXPECT_EQ(Std(page.requestedNavigations[0].url), c.url) << c.html;
            // Holds for the "data:" row as well: its form says post, yet its entries are dropped
            // and neither a body nor a query is sent.
            EXPECT_TRUE(page.requestedNavigations[0].body.IsEmpty()) << c.html;
        }
    }

    TEST_F(PageFormTest, PostSendsEachEncodingByteForByte)
    {
        struct Case
        {
            const char* html;
            const char* contentType;
            const char* body;
        };
        // Method and enctype ignore case, and the method also ignores surrounding spaces. URL
        // encoding turns "x y&z" into "x+y%26z" and the two UTF-8 bytes of the accented letter
        // into "%C3%A9". Plain text escapes nothing and ends each "name=value" with CR LF. The
        // button in the last row has no name, so it adds no entry.
        const Case cases[] = {
            {"<form id=f method=' POST ' action=/p><input name=a value='x y&z'><input name='n\xC3\xA9' value=1></form>",
             "application/x-www-form-urlencoded", "a=x+y%26z&n%C3%A9=1"},
            {"<form id=f method=post enctype='TEXT/PLAIN' action=/p><input name=a value='x y'>"
             "<input name=b value=2></form>",
             "text/plain", "a=x y\r\nb=2\r\n"},
            // The submitter's formenctype overrides the form's.
            {"<form id=f method=post enctype=multipart/form-data action=/p><input name=a value=1>"
             "<button id=s formenctype=text/plain>go</button></form>",
             "text/plain", "a=1\r\n"},
        };
        for (const Case& c : cases)
        {
            Load(c.html);
            Page::NavigationReport report;
            ASSERT_TRUE(Submit(&report)) << c.html;
            EXPECT_TRUE(report.posted);
            // The action "/p" is used as it is, with no query added, because the entries travel in
            // the body.
            EXPECT_EQ(Std(report.url), "https://a.example/p");
            ASSERT_EQ(page.requestedNavigations.Count(), 1u) << c.html;
            const PageRequestedNavigation& sent = page.requestedNavigations[0];
            EXPECT_EQ(sent.kind, Kind::Tab);
            EXPECT_TRUE(sent.posted);
            EXPECT_EQ(Std(sent.contentType), c.contentType) << c.html;
            EXPECT_EQ(Body(sent), c.body) << c.html;
        }
    }

    TEST_F(PageFormTest, MultipartPostCarriesTheChosenFileReadWhenTheBodyIsWritten)
    {
        const core::PathName path = At("note.txt");
        {
            // The inner scope destroys the stream before the size and time are read below, so they
            // describe the finished file.
            core::FileStream file(path, core::FileMode::Write | core::FileMode::Truncate);
            file.WriteAll("hello", 5);
        }
        Load("<form id=f method=post enctype=multipart/form-data action=/up>"
             "<input name=t value='a\"b'><input type=file name=doc id=doc></form>");
        // Stands in for the picker: the chosen file is placed in the element's state by hand, with
        // the fields the submission needs.
        browser::forms::PickedFile picked;
        picked.path = path.ToString();
        const core::Optional<core::FileInfo> info = core::FileSystem::GetInfo(path);
        ASSERT_TRUE(info.HasValue());
        // The blob is made from a path, a size and a modification time, not from the bytes. Those
        // are read when the body is built, so the size given here has to match the file on disk.
        picked.parts = browser::BlobData::FromSource(browser::MakeFileSource(path, info->size, info->modified));
        picked.name = core::String("note.txt");
        picked.contentType = core::String("text/plain");
        ById("doc")->EnsureRareData().selectedFiles.PushBack(static_cast<browser::forms::PickedFile&&>(picked));

        ASSERT_TRUE(Submit());
        ASSERT_EQ(page.requestedNavigations.Count(), 1u);
        const PageRequestedNavigation& sent = page.requestedNavigations[0];
        const std::string type = Std(sent.contentType);
        const std::string prefix = "multipart/form-data; boundary=";
        // rfind with position 0 matches only at the start, so this is a test for the prefix.
        ASSERT_EQ(type.rfind(prefix, 0), 0u) << type;
        const std::string boundary = type.substr(prefix.size());
        // The fixed start is 22 characters long, which leaves 16 for the part that varies. The
        // test therefore takes the boundary from the content type instead of expecting a fixed
        // one.
        ASSERT_EQ(boundary.size(), 38u);
        EXPECT_EQ(boundary.rfind("----WebKitFormBoundary", 0), 0u);
        // Each part starts with two dashes and the boundary, and the last line has two more dashes
        // after it. The quote in the value a"b is written as it is, since values are not escaped.
        // Only the file part carries a name for the file and a content type of its own.
        EXPECT_EQ(Body(sent), "--" + boundary +
                                  "\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\na\"b\r\n"
                                  "--" + boundary +
                                  "\r\nContent-Disposition: form-data; name=\"doc\"; filename=\"note.txt\"\r\n"
                                  "Content-Type: text/plain\r\n\r\nhello\r\n"
                                  "--" + boundary + "--\r\n");
    }

    TEST_F(PageFormTest, AnUnreadableChosenFileSendsNothingAndSaysWhy)
    {
        // Has to be in place before Submit, since the message is looked for in the lines collected
        // while the sink exists.
        core::test::ScopedSink sink(log);
        Load("<form id=f method=post enctype=multipart/form-data action=/up><input type=file name=doc id=doc></form>");
        browser::forms::PickedFile picked;
        // Chosen while it held five bytes, deleted since.
        picked.path = At("gone.txt").ToString();
        // Describes a file of five bytes that was never created, so the failure comes only when
        // the body is built and the source is read.
        picked.parts = browser::BlobData::FromSource(browser::MakeFileSource(At("gone.txt"), 5, 0));
        picked.name = core::String("gone.txt");
        ById("doc")->EnsureRareData().selectedFiles.PushBack(static_cast<browser::forms::PickedFile&&>(picked));

        // One unreadable file stops the whole submission. No request goes out with that part empty
        // or left out.
        EXPECT_FALSE(Submit());
        EXPECT_TRUE(page.requestedNavigations.IsEmpty());
        // Looks only for the file's name in some logged line, so the message can be reworded
        // freely.
        bool said = false;
        for (const std::string& line : log.Lines())
            said = said || line.find("gone.txt") != std::string::npos;
        EXPECT_TRUE(said);
    }

    TEST_F(PageFormTest, MailtoPostAppendsTheBody)
    {
        struct Case
        {
            const char* html;
            const char* url;
        };
        // The plain body "a=x y" with CR LF is escaped whole, giving "a%3Dx%20y%0D%0A", and joins
        // the existing query with "&". In the second row there is no query, so "?" starts one, and
        // "a=x+y" goes in without a second round of escaping.
        const Case cases[] = {
            // text/plain is percent-encoded after the existing query.
            {"<form id=f method=post enctype=text/plain action='mailto:x@y.example?subject=hi'>"
             "<input name=a value='x y'></form>",
             "mailto:x@y.example?subject=hi&body=a%3Dx%20y%0D%0A"},
            // The other encodings put the URL-encoded entries in unchanged.
            {"<form id=f method=post action='mailto:x@y.example'><input name=a value='x y'></form>",
             "mailto:x@y.example?body=a=x+y"},
        };
        for (const Case& c : cases)
        {
            Load(c.html);
            Page::NavigationReport report;
            ASSERT_TRUE(Submit(&report)) << c.html;
            // Not reported as posted although the method is post, because the body has become part
            // of the address.
            EXPECT_FALSE(report.posted);
            ASSERT_EQ(page.requestedNavigations.Count(), 1u);
            EXPECT_EQ(page.requestedNavigations[0].kind, Kind::Mail);
            EXPECT_EQ(Std(page.requestedNavigations[0].url), c.url) << c.html;
        }
    }

    TEST_F(PageFormTest, InvalidFormsAreNotSubmittedUnlessValidationIsSkipped)
    {
        // A format string: "%s" takes the row's button. The empty required field makes the form
        // invalid in each row, so what gets sent depends only on how validation is skipped.
        const char* invalid = "<form id=f action=/a><input name=q id=q required>%s</form>";
        struct Case
        {
            const char* extra;
            bool formNoValidate;
            // True submits the way a script's submit() does, which skips validation without
            // needing an attribute.
            bool byMethod;
            bool sent;
        };
        const Case cases[] = {
            {"<button id=s>go</button>", false, false, false},
            {"<button id=s formnovalidate>go</button>", false, false, true},
            // formnovalidate counts only on a submit button.
            {"<button id=s type=button formnovalidate>go</button>", false, false, false},
            {"", true, false, true},
            {"", false, true, true},
        };
        for (const Case& c : cases)
        {
            // snprintf cuts off what does not fit, so a longer row needs a larger buffer or it
            // would test broken markup.
            char html[256];
            std::snprintf(html, sizeof(html), invalid, c.extra);
            std::string text = html;
            // Replaces the six characters of "<form " so that the attribute lands inside the
            // form's tag, ahead of its id.
            if (c.formNoValidate)
                text.replace(text.find("<form "), 6, "<form novalidate ");
            Load(text.c_str());
            EXPECT_EQ(Submit(nullptr, c.byMethod), c.sent) << text;
            EXPECT_EQ(page.requestedNavigations.Count(), c.sent ? 1u : 0u) << text;
        }
        // A refused attempt leaves the form submittable once it is valid, its controls marked as seen.
        Load("<form id=f action=/a><input name=q id=q required></form>");
        EXPECT_FALSE(Submit());
        // Set by the refused attempt itself, as nothing else has touched the field. The file input
        // test sees the same mark after a pick.
        EXPECT_TRUE(ById("q")->EnsureRareData().userValidity);
        // Nobody has edited the field, so its "value" attribute still supplies its value, and
        // setting it satisfies "required".
        ById("q")->SetAttribute("value", "now", {}, browser::dom::NoNamespace);
        EXPECT_TRUE(Submit());
    }

    TEST_F(PageFormTest, FormsThatLeaveNothing)
    {
        // In these rows a false result is the normal outcome. A script address queues no
        // navigation, a dialog form does not navigate even when it has an action, and the page's
        // "https:" document may not reach the "file:" action.
        const char* cases[] = {
            "<form id=f action='javascript:void 0'><input name=q value=1></form>",
            "<dialog open><form id=f method=dialog><button id=s value=ok>ok</button></form></dialog>",
            "<form id=f method=DIALOG action=/a></form>",
            // Only a "file:" document may go to "file:" addresses.
            "<form id=f action='file:///c:/x.txt'></form>",
        };
        for (const char* html : cases)
        {
            Load(html);
            EXPECT_FALSE(Submit()) << html;
            EXPECT_TRUE(page.requestedNavigations.IsEmpty()) << html;
        }
        // A form outside the document sends nothing.
        Load("<form id=f action=/a></form>");
        browser::dom::Element* form = ById("f");
        // Keeps the removed form alive. Without this owner the pointer used in the next call would
        // dangle.
        core::Ptr<browser::dom::Node> removed = form->parent->RemoveChild(form);
        // Calls the page directly, since Submit looks the form up by id in the document it has
        // just left.
        EXPECT_FALSE(page.SubmitForm(form, nullptr, false, nullptr));
    }

    // Validation sees the page as it is now: a style change made after the last update is laid out
    // before the form's controls are checked.
    TEST_F(PageFormTest, SubmittingLaysOutPendingStyleChangesFirst)
    {
        Load("<form id=f action=/a><input id=q name=q value=1></form>");
        // Brings layout up to date first, so the change below is the only one pending and the
        // submission alone can account for the new width.
        page.Update();
        ById("q")->SetAttribute("style", "display:block;width:321px");
        ASSERT_TRUE(page.HasPendingStyleChanges());
        EXPECT_TRUE(Submit());
        // Looks the box up on each call, because a layout may replace it. A missing box gives -1,
        // which equals no expected width.
        const auto width = [this]() {
            const browser::layout::LayoutBox* box = page.boxTree->FindBoxForNode(ById("q"));
            return box != nullptr ? box->content.width : -1.0f;
        };
        ASSERT_TRUE(page.boxTree);
        EXPECT_EQ(width(), 321.0f);
        // Submitting by the form's method checks nothing and lays nothing out.
        ById("q")->SetAttribute("style", "display:block;width:100px");
        EXPECT_TRUE(Submit(nullptr, true));
        // Still the width from the earlier layout although the attribute now says 100px, which
        // shows that no layout ran.
        EXPECT_EQ(width(), 321.0f);
    }

    // The steps build on one another: the frames keep their names and addresses between
    // submissions, and the form's attributes are changed in place. Each step must undo whatever
    // would change the next one, such as the method or a frame's address.
    TEST_F(PageFormTest, TargetsPickTheFrameOrANewWindow)
    {
        server.Serve("https://a.example/a?q=1", "<p>got", "text/html");
        server.Serve("https://a.example/a", "<p>posted", "text/html");
        // Set before anything is submitted, since a form aimed at a frame makes that frame fetch
        // the answer at once, and both answers have to be registered by then.
        page.applicationLoader = &server;
        Load("<form id=f action=/a><input name=q value=1></form><iframe id=k></iframe><iframe id=o></iframe>");
        Page& kid = *page.ChildFrameFor(ById("k"));
        kid.SetURL("https://a.example/kid.html");
        // The form's target is matched against this window name. The iframe elements have ids
        // only, so without it "kid" would be an unknown name and open a window.
        kid.windowName = core::String("kid");
        Page& foreign = *page.ChildFrameFor(ById("o"));
        foreign.SetURL("https://other.example/");
        foreign.windowName = core::String("foreign");
        browser::dom::Element* form = ById("f");
        // Gives an empty string when the frame has no document or body, so a failed load shows as
        // a plain mismatch.
        const auto bodyText = [](Page& frame) {
            return frame.document && frame.document->Body() ? Std(frame.document->Body()->TextContent()) : "";
        };

        // GET into a named frame navigates that frame itself: the tab is asked for nothing.
        form->SetAttribute("target", "kid", {}, browser::dom::NoNamespace);
        ASSERT_TRUE(Submit());
        EXPECT_TRUE(page.requestedNavigations.IsEmpty());
        // An empty queue alone could also mean that nothing happened. The frame's address and text
        // prove that it moved.
        EXPECT_EQ(Std(kid.url), "https://a.example/a?q=1");
        EXPECT_EQ(bodyText(kid), "got");

        // A POST into it carries the body.
        form->SetAttribute("method", "post", {}, browser::dom::NoNamespace);
        ASSERT_TRUE(Submit());
        EXPECT_TRUE(page.requestedNavigations.IsEmpty());
        EXPECT_EQ(Std(server.lastRequest.method), "POST");
        EXPECT_EQ(std::string(server.lastRequest.body.begin(), server.lastRequest.body.end()), "q=1");
        EXPECT_EQ(bodyText(kid), "posted");
        // Back to GET, because the steps below expect the entry in the query.
        form->SetAttribute("method", "get", {}, browser::dom::NoNamespace);

        // A frame of another site below a page of this origin is reached by its name.
        form->SetAttribute("target", "foreign", {}, browser::dom::NoNamespace);
        ASSERT_TRUE(Submit());
        EXPECT_TRUE(page.requestedNavigations.IsEmpty());
        EXPECT_EQ(Std(foreign.url), "https://a.example/a?q=1");
        // The submission moved this frame to the page's own origin. Its address is put back so
        // that the next step again starts from another site.
        foreign.SetURL("https://other.example/");

        // From that other site's frame, this site's frames cannot be found by name: a new window
        // opens instead.
        page.requestedNavigations.Clear();
        foreign.LoadHTML("<form id=g action='https://other.example/b' target=kid></form>");
        ASSERT_TRUE(foreign.SubmitForm(foreign.document->GetElementById("g"), nullptr, false, nullptr));
        // The request lands in the top page's queue although the form belongs to the frame,
        // because opening a window is up to the tab.
        ASSERT_EQ(page.requestedNavigations.Count(), 1u);
        EXPECT_EQ(page.requestedNavigations[0].kind, Kind::NewWindow);
        // A form without entries still gets an empty query, hence the "?" at the end.
        EXPECT_EQ(Std(page.requestedNavigations[0].url), "https://other.example/b?");
        EXPECT_EQ(Std(page.requestedNavigations[0].target), "kid");

        // Special names and unknown names; "rel" decides noopener.
        struct Case
        {
            const char* target;
            const char* rel;
            // The name the new window is asked to carry. It is empty for "_blank", which names no
            // window.
            const char* windowTarget;
            bool noopener;
        };
        // The target keywords ignore case. "_blank" gives no opener unless "rel" contains
        // "opener", and "noreferrer" overrules that. A name that matches no frame also opens a
        // window, but it keeps the name and its opener.
        const Case cases[] = {
            {"_BLANK", "", "", true},
            {"_blank", "opener", "", false},
            {"_blank", "noreferrer opener", "", true},
            {"nowhere", "", "nowhere", false},
        };
        for (const Case& c : cases)
        {
            page.requestedNavigations.Clear();
            form->SetAttribute("target", c.target, {}, browser::dom::NoNamespace);
            form->SetAttribute("rel", c.rel, {}, browser::dom::NoNamespace);
            ASSERT_TRUE(Submit()) << c.target;
            ASSERT_EQ(page.requestedNavigations.Count(), 1u) << c.target;
            const PageRequestedNavigation& open = page.requestedNavigations[0];
            EXPECT_EQ(open.kind, Kind::NewWindow) << c.target;
            EXPECT_EQ(Std(open.target), c.windowTarget) << c.target;
            EXPECT_EQ(open.noopener, c.noopener) << c.target << " " << c.rel;
            // No activation is recorded on the page in this test, so the request must not claim
            // one.
            EXPECT_FALSE(open.userActivation);
        }

        // "_self" and "_top" stay in the tab; the submitter's formtarget wins over the form's.
        page.requestedNavigations.Clear();
        form->SetAttribute("target", "_top", {}, browser::dom::NoNamespace);
        // The earlier "rel" value is still set on the form, and it has no bearing on a navigation
        // that stays in the tab.
        ASSERT_TRUE(Submit());
        EXPECT_EQ(page.requestedNavigations[0].kind, Kind::Tab);
        // Replaces the document, so the form and frames obtained above must not be used from here
        // on. It also empties the queue, so index 0 below is the new request.
        Load("<form id=f action=/a target=_blank><button id=s formtarget=' _self '>go</button></form>");
        Page::NavigationReport report;
        ASSERT_TRUE(Submit(&report));
        // The report gives the target that was applied: the button's value with its spaces
        // trimmed, not the form's "_blank".
        EXPECT_EQ(Std(report.target), "_self");
        EXPECT_EQ(page.requestedNavigations[0].kind, Kind::Tab);
    }
}
}
