// The file picker between a page's request and the frame that answers it:
// which dialog it would show, which request gets a dialog at all, and the
// answer each outcome gives. Its dialog is a recording stand-in throughout,
// so nothing here opens a window.

#include "veskarind/DialogFilePicker.h"
#include "veskarind/Options.h"

#include "core/Exception.h"
#include "core/tests/TestSupport.h"

#include "DialogTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veskarind::test
{
    namespace dialog_file_picker_tests
    {
    using core::test::Std;

    // An empty pattern list stays empty here; showing it as "*" is left to the picker, which the
    // first test checks.
    browser::FileTypeFilter Filter(const char* description, std::initializer_list<const char*> patterns)
    {
        browser::FileTypeFilter filter;
        filter.description = description;
        for (const char* pattern : patterns)
            filter.patterns.PushBack(core::String(pattern));
        return filter;
    }

    // What one shown dialog was given.
    struct ShownDialog
    {
        std::string title;
        uint32_t options;
        // One string per file type, as "name: pattern pattern", so that a whole list compares at
        // once; "pdf" and "txt" under "Custom Files" become "Custom Files: pdf txt".
        std::vector<std::string> filters;
    };

    // Pick leaves a request pending and Update settles it by calling showDialog, so a test sets
    // choice or failDialog before Update and reads dialogs and answers straight after it. An empty
    // choice stands for a user who cancels.
    class DialogFilePickerTest : public ::testing::Test
    {
    protected:
        DialogFilePickerTest() { MakePicker(Options()); }

        void MakePicker(const Options& options)
        {
            picker = core::MakePtr<DialogFilePicker>(nullptr, options);
            picker->showDialog = [this](vyr::foundation::Window* owner,
                                        const FilePickDialog& dialog) -> core::Optional<core::PathName> {
                EXPECT_EQ(nullptr, owner);
                ShownDialog shown{Std(dialog.title), dialog.options, {}};
                for (const vyr::foundation::FileTypeFilter& filter : dialog.filters)
                {
                    std::string text = Std(filter.name) + ":";
                    for (const core::String& extension : filter.extensions)
                        text += " " + Std(extension);
                    shown.filters.push_back(text);
                }
                // Recorded before the failure below, so a dialog that throws still counts as
                // shown.
                dialogs.push_back(shown);
                if (failDialog)
                    throw core::Exception("no dialog here");
                if (choice.empty())
                    return {};
                return core::Optional<core::PathName>(core::PathName(choice.c_str()));
            };
        }

        // The callback writes down what the page would hear: "cancelled", or "picked" followed by
        // the paths. Tests that need a second page pass the address of another int.
        core::RCPtr<browser::FilePick> Request(int* page, browser::FileTypeFilterList filters, bool multiple,
                                               bool folders)
        {
            return core::MakeRCPtr<browser::FilePick>(
                PageAt(page), static_cast<browser::FileTypeFilterList&&>(filters), multiple, folders, 1u,
                [this](browser::FilePick& answered) {
                    std::string text = answered.IsCancelled() ? "cancelled" : "picked";
                    for (const core::PathName& path : answered.Paths())
                        text += " " + Std(path.ToString());
                    answers.push_back(text);
                });
        }

        core::Ptr<DialogFilePicker> picker;
        std::vector<ShownDialog> dialogs;
        std::vector<std::string> answers;
        std::string choice;
        bool failDialog = false;
        int page = 0;
    };

    TEST_F(DialogFilePickerTest, ShowsTheRequestsFileTypesWithEveryFileForAnEmptyPatternList)
    {
        struct Case
        {
            const char* name;
            browser::FileTypeFilterList filters;
            std::vector<std::string> shown;
        };
        // The lists are filled below with PushBack and later moved out into the requests, which is
        // why neither the array nor the loop variable is const.
        Case cases[] = {
            {"no filters", {}, {}},
            {"one filter without patterns", {}, {"All Files: *"}},
            {"custom and all", {}, {"Custom Files: pdf txt", "All Files: *"}},
        };
        cases[1].filters.PushBack(Filter("All Files", {}));
        cases[2].filters.PushBack(Filter("Custom Files", {"pdf", "txt"}));
        cases[2].filters.PushBack(Filter("All Files", {}));

        for (Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            dialogs.clear();
            answers.clear();
            choice = "C:/Users/me/report.pdf";
            picker->Pick(Request(&page, static_cast<browser::FileTypeFilterList&&>(c.filters), false, false));
            picker->Update();
            ASSERT_EQ(1u, dialogs.size());
            EXPECT_EQ("Open", dialogs[0].title);
            EXPECT_EQ(0x4Cu, dialogs[0].options);
            // A request without filters shows none at all, while a filter without patterns shows
            // "*".
            EXPECT_EQ(c.shown, dialogs[0].filters);
            EXPECT_EQ((std::vector<std::string>{"picked C:/Users/me/report.pdf"}), answers);
            EXPECT_FALSE(picker->HasPendingRequest());
        }
    }

    TEST_F(DialogFilePickerTest, AFolderPickAsksForOneFolderAndReturnsIt)
    {
        // The request carries a filter and asks for several, yet a folder dialog is to show no
        // file types and yield one path.
        browser::FileTypeFilterList filters;
        filters.PushBack(Filter("Image Files", {"png"}));
        choice = "C:/Users/me/docs";
        // The test keeps its own reference, because the paths are read after the picker has
        // finished with the request.
        core::RCPtr<browser::FilePick> request = Request(&page, static_cast<browser::FileTypeFilterList&&>(filters),
                                                         true, true);
        picker->Pick(request);
        picker->Update();
        ASSERT_EQ(1u, dialogs.size());
        EXPECT_EQ("Select Folder to Upload", dialogs[0].title);
        // This is the 0x4C of a file pick with one more bit: 0x4C + 0x20 = 0x6C. Asking for
        // several leaves no further mark on it here.
        EXPECT_EQ(0x6Cu, dialogs[0].options);
        EXPECT_TRUE(dialogs[0].filters.empty());
        ASSERT_EQ(1u, request->Paths().Count());
        EXPECT_EQ("C:/Users/me/docs", Std(request->Paths()[0].ToString()));
        EXPECT_EQ((std::vector<std::string>{"picked C:/Users/me/docs"}), answers);
    }

    TEST_F(DialogFilePickerTest, TwoPicksBeforeTheNextFrameShowOneDialogForTheLater)
    {
        int otherPage = 0;
        core::RCPtr<browser::FilePick> first = Request(&page, {}, false, false);
        core::RCPtr<browser::FilePick> second = Request(&otherPage, {}, false, false);
        bool firstUnlinked = false;
        first->SetUnlink([&firstUnlinked](browser::FilePick&) { firstUnlinked = true; });
        picker->Pick(first);
        picker->Pick(second);
        // The test and the picker each held a reference, so a count of 1 means the second Pick
        // already let go of the first request, before any Update. Clearing first then destroys it,
        // and that is when the unlink callback runs.
        EXPECT_EQ(1u, first->RefCount());
        first = nullptr;
        // The earlier request was dropped unanswered: its page hears that it went.
        EXPECT_TRUE(firstUnlinked);

        choice = "C:/later.txt";
        picker->Update();
        EXPECT_EQ(1u, dialogs.size());
        EXPECT_EQ((std::vector<std::string>{"picked C:/later.txt"}), answers);
        EXPECT_TRUE(second->IsAnswered());
        // Another frame without a new Pick must not show the answered request again.
        picker->Update();
        EXPECT_EQ(1u, dialogs.size());
    }

    TEST_F(DialogFilePickerTest, ARequestWithoutAPageOrAlreadyAnsweredGetsNoDialog)
    {
        core::RCPtr<browser::FilePick> gone = Request(&page, {}, false, false);
        picker->Pick(gone);
        // The page goes after Pick, so the picker has to look at the request again in Update and
        // not just when it is handed over.
        gone->PageGone();
        picker->Update();

        core::RCPtr<browser::FilePick> answered = Request(&page, {}, false, false);
        answered->Answer({});
        // Answer ran the callback and left an entry; clearing it means the check below sees just
        // what the picker itself would add.
        answers.clear();
        picker->Pick(answered);
        picker->Update();

        picker->Update();
        EXPECT_TRUE(dialogs.empty());
        EXPECT_TRUE(answers.empty());
        EXPECT_EQ(1u, gone->RefCount());
        EXPECT_EQ(1u, answered->RefCount());
    }

    TEST_F(DialogFilePickerTest, CancellingOrAFailedDialogAnswersWithNothing)
    {
        core::test::CaptureSink log;
        core::test::ScopedSink logging(log);

        picker->Pick(Request(&page, {}, true, false));
        // With choice still empty the dialog returns no path, which is an ordinary cancel and logs
        // nothing.
        picker->Update();
        EXPECT_TRUE(log.Lines().empty());

        failDialog = true;
        // The throw comes before choice is read. The exception has to end in the picker, which
        // answers as if cancelled and logs one line, so the page cannot tell the two outcomes
        // apart.
        choice = "C:/never.txt";
        picker->Pick(Request(&page, {}, true, false));
        picker->Update();
        EXPECT_EQ(2u, dialogs.size());
        EXPECT_EQ((std::vector<std::string>{"cancelled", "cancelled"}), answers);
        EXPECT_EQ((std::vector<std::string>{"2 The dialog to pick files in could not be shown"}), log.Lines());
    }

    TEST_F(DialogFilePickerTest, AScreenshotRunCancelsEveryPickWithoutADialog)
    {
        Options options;
        options.screenshot = core::PathName("C:/shot.png");
        options.privateMode = true;
        MakePicker(options);
        // Without a choice, a dialog shown by mistake would end in "cancelled" as well; with it,
        // the answer would be "picked C:/chosen.txt".
        choice = "C:/chosen.txt";
        core::RCPtr<browser::FilePick> request = Request(&page, {}, false, false);
        picker->Pick(request);
        picker->Update();
        EXPECT_TRUE(dialogs.empty());
        EXPECT_TRUE(request->IsAnswered());
        EXPECT_TRUE(request->IsCancelled());
        EXPECT_EQ((std::vector<std::string>{"cancelled"}), answers);
    }

    TEST_F(DialogFilePickerTest, DestroyingThePickerDropsThePendingRequestUnanswered)
    {
        core::RCPtr<browser::FilePick> request = Request(&page, {}, false, false);
        picker->Pick(request);
        EXPECT_EQ(2u, request->RefCount());
        picker = nullptr;
        EXPECT_EQ(1u, request->RefCount());
        // Dropping is not answering: the callback does not run, so the page is not told
        // "cancelled".
        EXPECT_FALSE(request->IsAnswered());
        EXPECT_TRUE(answers.empty());
    }
    }
}
