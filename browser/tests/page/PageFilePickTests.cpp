// File inputs of a page: the dialog's type filters from "accept", the request a file input's
// activation hands to the picker, and the answer applied to the input (or dropped).

#include "browser/input/FilePicker.h"
#include "browser/Page.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/ControlValue.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/net/MimeType.h"
#include "core/FileStream.h"
#include "core/Platform.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace page_file_pick_tests
{
using browser::Page;
using core::test::Std;

namespace
{
    // Copies a list of core strings into standard ones, keeping order and duplicates, so an
    // expectation compares the whole list at once and prints it on failure.
    std::vector<std::string> Strings(const core::Array<core::String>& list)
    {
        std::vector<std::string> out;
        for (const core::String& text : list)
            out.push_back(Std(text));
        return out;
    }

    // Parses a complete document without a page, since the filters need only an element. Ownership
    // passes to the caller, and elements found in the document stay usable only while the returned
    // pointer is held.
    core::Ptr<browser::dom::Document> ParsedHtml(const char* html)
    {
        browser::HtmlTreeBuilder builder;
        builder.SetInput(core::StringView(html), nullptr);
        builder.Run();
        builder.Finish();
        return builder.TakeDocument();
    }

    TEST(FileTypeFilters, AcceptBecomesTheDialogsTypeList)
    {
        // The expected extensions are asked of the MIME table, so adding an image type does not
        // break the test. Only "image/gif" is pinned to exactly one extension, because rows below
        // spell out "gif" themselves.
        const std::vector<std::string> images = Strings(browser::MimeType::ExtensionsFor("image/*"));
        ASSERT_FALSE(images.empty());
        const std::vector<std::string> gifs = Strings(browser::MimeType::ExtensionsFor("image/gif"));
        ASSERT_EQ(gifs, std::vector<std::string>{"gif"});
        struct Case
        {
            const char* input;
            // Empty: only "All Files".
            const char* description;
            std::vector<std::string> patterns;
        };
        // Patterns follow the order of the tokens in "accept": the image extensions in table
        // order, then "txt" from the second token.
        std::vector<std::string> imagesThenTxt = images;
        imagesThenTxt.push_back("txt");
        // Extensions lose their dot, are lowercased and are kept once, so ".PDF,.pdf" gives just
        // "pdf". Blank tokens are skipped: ", ,.gif ,image/gif," reaches "gif" twice and lists it
        // once. Where no token yields an extension, as with "." or an unknown type, no filter of
        // its own is made.
        const Case cases[] = {
            {"<input type=file accept='.PDF,.pdf'>", "Custom Files", {"pdf"}},
            {"<input type=file accept='image/*'>", "Image Files", images},
            {"<input type=file accept=' IMAGE/* '>", "Image Files", images},
            {"<input type=file accept='image/*,.txt'>", "Custom Files", imagesThenTxt},
            // Only a wildcard pattern alone is named after its kind.
            {"<input type=file accept='image/gif'>", "Custom Files", {"gif"}},
            {"<input type=file accept=', ,.gif ,image/gif,'>", "Custom Files", {"gif"}},
            {"<input type=file accept='.'>", "", {}},
            {"<input type=file accept='   '>", "", {}},
            {"<input type=file accept='application/x-unknown-kind'>", "", {}},
            {"<input type=file>", "", {}},
        };
        for (const Case& c : cases)
        {
            const core::Ptr<browser::dom::Document> document = ParsedHtml(c.input);
            const browser::FileTypeFilterList filters =
                browser::FileTypeFilters(browser::dom::FirstDescendantElementNamed(document.Get(), "input"));
            // An empty description marks a row without usable tokens, which expects one filter
            // instead of two.
            const bool custom = *c.description != 0;
            ASSERT_EQ(filters.Count(), custom ? 2u : 1u) << c.input;
            if (custom)
            {
                EXPECT_EQ(Std(filters[0].description), c.description) << c.input;
                EXPECT_EQ(Strings(filters[0].patterns), c.patterns) << c.input;
            }
            // "All Files" comes last in both shapes of the list, and its empty pattern list is
            // what stands for no restriction.
            EXPECT_EQ(Std(filters[filters.Count() - 1].description), "All Files") << c.input;
            EXPECT_TRUE(filters[filters.Count() - 1].patterns.IsEmpty()) << c.input;
        }
    }

    // Keeps every request it is handed, for the test to answer.
    class HeldPicker final : public browser::FilePicker
    {
    public:
        // Returns without answering, so the request stays pending as it would behind an open
        // dialog. The stored reference keeps it alive until the test answers or clears it.
        void Pick(core::RCPtr<browser::FilePick> request) override { requests.PushBack(request); }

        core::Array<core::RCPtr<browser::FilePick>> requests;
    };

    // A page with four inputs wired to a picker that only collects. Tests set an activation, call
    // PickFiles, then answer the collected request by hand, using real files in the temporary
    // folder.
    class PageFilePickTest : public core::test::TemporaryFolderTest
    {
    protected:
        PageFilePickTest() : TemporaryFolderTest("pfp") {}

        void SetUp() override
        {
            TemporaryFolderTest::SetUp();
            page.filePicker = &picker;
            // The address is set before the markup is loaded, so the document is built under it.
            page.SetURL("https://a.example/form.html");
            page.LoadHTML("<input type=file id=one accept='.txt'><input type=file id=many multiple>"
                          "<input type=file id=off disabled><input type=text id=text>");
        }

        void TearDown() override
        {
            // Members outlive TearDown, so the requests are released here while the page still
            // exists.
            picker.requests.Clear();
            TemporaryFolderTest::TearDown();
        }

        browser::dom::Element* Input(const char* id) { return page.document->GetElementById(id); }

        // Stamps the activation with the current time. Zero means there is none, which is how the
        // tests see that a pick has used it up.
        void Activate() { page.lastActivation = static_cast<int64_t>(core::Clock::Now()); }

        // Creates or overwrites a file in the test's folder. The stream is local, so it is gone
        // before the caller hands the path to a request.
        core::PathName Write(const char* name, const std::string& bytes)
        {
            const core::PathName path = At(name);
            core::FileStream file(path, core::FileMode::Write | core::FileMode::Truncate);
            file.WriteAll(bytes.data(), bytes.size());
            return path;
        }

        // Declared before the page, which keeps a plain pointer to it, so it is destroyed after
        // the page.
        HeldPicker picker;
        Page page;
    };

    TEST_F(PageFilePickTest, AnActivatedFileInputAsksOnceAndTakesTheAnswer)
    {
        browser::dom::Element* one = Input("one");
        // No user activation: nothing is asked.
        page.PickFiles(one);
        EXPECT_TRUE(picker.requests.IsEmpty());

        Activate();
        page.PickFiles(one);
        ASSERT_EQ(picker.requests.Count(), 1u);
        EXPECT_EQ(page.lastActivation, 0) << "the activation is consumed";
        // A reference of its own, since the test goes on using the request after the page has let
        // go of it.
        const core::RCPtr<browser::FilePick> request = picker.requests[0];
        EXPECT_FALSE(request->Multiple());
        ASSERT_EQ(request->Filters().Count(), 2u);
        EXPECT_EQ(Std(request->Filters()[0].description), "Custom Files");
        // The page remembers the open request. This is what blocks the next pick, even though that
        // one comes from a different input.
        EXPECT_EQ(page.pendingFilePick, request.Get());

        // A second activation while the dialog is open asks nothing but still uses the activation.
        Activate();
        page.PickFiles(Input("many"));
        EXPECT_EQ(picker.requests.Count(), 1u);
        EXPECT_EQ(page.lastActivation, 0);

        // The contents differ in length, 5 and 6 bytes, so the size alone tells the two files
        // apart in the checks below.
        const core::PathName a = Write("a.txt", "alpha");
        const core::PathName b = Write("b.txt", "bravo!");
        core::Array<core::PathName> paths;
        paths.PushBack(a);
        paths.PushBack(b);
        // The array is handed over as an rvalue and not used again, which is why the second answer
        // builds a new one.
        EXPECT_TRUE(request->Answer(static_cast<core::Array<core::PathName>&&>(paths)));
        EXPECT_EQ(page.pendingFilePick, nullptr);
        const core::Array<browser::forms::PickedFile>& files = browser::forms::SelectedFiles(one);
        ASSERT_EQ(files.Count(), 1u) << "without multiple only the first path is kept";
        EXPECT_EQ(Std(files[0].name), "a.txt");
        EXPECT_EQ(Std(files[0].contentType), "text/plain");
        EXPECT_EQ(files[0].parts.size, 5u);
        EXPECT_TRUE(files[0].hasLastModified);
        // The stored path is text, so it goes through PathName again and both sides are compared
        // in the same form.
        EXPECT_EQ(core::PathName(files[0].path.View()).ToString(), a.ToString());
        EXPECT_EQ(one->rareData->filesVersion, 1u);
        EXPECT_EQ(one->rareData->userValidity, 1);

        // A multiple input keeps every path, and all of them carry the time of the answer.
        Activate();
        page.PickFiles(Input("many"));
        ASSERT_EQ(picker.requests.Count(), 2u);
        core::Array<core::PathName> both;
        both.PushBack(a);
        both.PushBack(b);
        picker.requests[1]->Answer(static_cast<core::Array<core::PathName>&&>(both));
        const core::Array<browser::forms::PickedFile>& many = browser::forms::SelectedFiles(Input("many"));
        ASSERT_EQ(many.Count(), 2u);
        EXPECT_EQ(many[1].parts.size, 6u);
        EXPECT_EQ(many[0].lastModified, many[1].lastModified);
    }

    // The steps share one page and one picker, so request indexes run on: the refused inputs add
    // none, the cancelled pick is request 0 and the late one is request 1.
    TEST_F(PageFilePickTest, RefusedInputsCancelsAndLateAnswers)
    {
        // A disabled input asks nothing and leaves the activation; another kind of input uses it up.
        Activate();
        page.PickFiles(Input("off"));
        EXPECT_TRUE(picker.requests.IsEmpty());
        EXPECT_NE(page.lastActivation, 0);
        // Relies on the activation the disabled input left behind. Calling Activate() in between
        // would hide whether that step had kept it.
        page.PickFiles(Input("text"));
        EXPECT_TRUE(picker.requests.IsEmpty());
        EXPECT_EQ(page.lastActivation, 0);

        // Without a picker nothing is asked.
        page.filePicker = nullptr;
        Activate();
        page.PickFiles(Input("one"));
        // A pick left pending here would block the ones that follow once the picker is back.
        EXPECT_EQ(page.pendingFilePick, nullptr);
        page.filePicker = &picker;

        // A cancelled pick leaves the list as it was.
        Activate();
        page.PickFiles(Input("one"));
        ASSERT_EQ(picker.requests.Count(), 1u);
        // An empty list of paths is how a picker reports a cancel. It still finishes the request,
        // so the page can ask again.
        picker.requests[0]->Answer({});
        EXPECT_TRUE(picker.requests[0]->IsCancelled());
        EXPECT_TRUE(browser::forms::SelectedFiles(Input("one")).IsEmpty());
        EXPECT_EQ(page.pendingFilePick, nullptr);

        // An answer that comes after the page moved to another document changes nothing.
        Activate();
        page.PickFiles(Input("one"));
        ASSERT_EQ(picker.requests.Count(), 2u);
        // The new document has an input with the same id, so an answer applied by looking up the
        // id would show in the check below.
        page.LoadHTML("<input type=file id=one>");
        core::Array<core::PathName> late;
        late.PushBack(Write("late.txt", "late"));
        picker.requests[1]->Answer(static_cast<core::Array<core::PathName>&&>(late));
        EXPECT_TRUE(browser::forms::SelectedFiles(Input("one")).IsEmpty());
    }

    // The picker belongs to the fixture and outlives the inner page, so its reference keeps the
    // request alive after that page is destroyed.
    TEST_F(PageFilePickTest, ARequestOutlivingItsPageIsNeverAnswered)
    {
        core::RCPtr<browser::FilePick> request;
        {
            Page other;
            other.filePicker = &picker;
            other.LoadHTML("<input type=file id=f>");
            // Set directly because Activate() stamps the fixture's page, not this one.
            other.lastActivation = static_cast<int64_t>(core::Clock::Now());
            other.PickFiles(other.document->GetElementById("f"));
            ASSERT_EQ(picker.requests.Count(), 1u);
            request = picker.requests[0];
        }
        // Destroying the page already ended the request, before any answer arrives. Answer then
        // returns false to tell the picker that nobody took the paths.
        EXPECT_FALSE(request->IsPending());
        core::Array<core::PathName> paths;
        paths.PushBack(Write("x.txt", "x"));
        EXPECT_FALSE(request->Answer(static_cast<core::Array<core::PathName>&&>(paths)));
    }
}
}
