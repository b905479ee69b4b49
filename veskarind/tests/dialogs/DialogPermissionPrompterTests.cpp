// The permission prompter between the pages' requests, the permission store
// and its file: which requests are put to the user, what is recorded and
// written, and what a prompt that cannot be shown, a private run and a
// screenshot run leave behind. The prompt is a recording stand-in
// throughout, so nothing here opens a window.

#include "veskarind/DialogPermissionPrompter.h"
#include "veskarind/Options.h"

#include "browser/net/Permissions.h"

#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/tests/TestSupport.h"

#include "DialogTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace veskarind::test
{
    namespace dialog_permission_prompter_tests
    {
    using core::test::Std;

    // A request that needs a prompt waits from Ask until the next Update, which calls showDialog.
    // The pressed button is then recorded in the store, written to the file and passed to the
    // request's callback. Tests set pressed, failDialog or duringPrompt before Update and read
    // prompts, answers and the file after it.
    class DialogPermissionPrompterTest : public core::test::TemporaryFolderTest
    {
    protected:
        DialogPermissionPrompterTest() : TemporaryFolderTest("vpp") {}

        void SetUp() override
        {
            TemporaryFolderTest::SetUp();
            // A permission that is not added here is denied without a prompt, as "camera" is
            // below, so a test that prompts for another name has to add it first.
            store.AddPromptable("persistent-storage");
            store.AddPromptable("geolocation");
            file = At("Permissions.txt");
        }

        // An empty storeFile leaves the prompter with nowhere to write, so its answers stay in
        // memory. It works on the fixture's store through a pointer, which lets tests put answers
        // in beforehand and query them afterwards.
        void MakePrompter(core::Optional<core::PathName> storeFile, const Options& options = Options())
        {
            prompter = core::MakePtr<DialogPermissionPrompter>(
                nullptr, &store, static_cast<core::Optional<core::PathName>&&>(storeFile), options);
            prompter->showDialog = [this](vyr::foundation::Window* owner, core::StringView message) -> int64_t {
                EXPECT_EQ(nullptr, owner);
                // Recorded before the hook and the throw, so that a failed prompt is counted too.
                prompts.push_back(Std(message));
                // Runs while Update is still inside the prompt, which is how a test makes a
                // request arrive in the middle of one.
                if (duringPrompt)
                    duringPrompt();
                if (failDialog)
                    throw core::Exception("no dialog here");
                return pressed;
            };
        }

        core::RCPtr<browser::PermissionRequest> Request(int* page, const char* name, const char* origin)
        {
            const std::string label = std::string(name) + " " + origin;
            return core::MakeRCPtr<browser::PermissionRequest>(
                PageAt(page), name, origin, 1u,
                [this, label](bool granted) { answers.push_back(label + (granted ? " granted" : " denied")); });
        }

        std::string FileText() { return Std(core::ReadTextFile(file)); }

        // Declared before prompter and so destroyed after it, since the prompter is given this
        // object's address.
        browser::GrantedPermissions store;
        core::PathName file;
        core::Ptr<DialogPermissionPrompter> prompter;
        std::vector<std::string> prompts;
        std::vector<std::string> answers;
        std::function<void()> duringPrompt;
        int64_t pressed = DialogPermissionPrompter::AllowButton;
        bool failDialog = false;
        int page = 0;
    };

    TEST(DialogPermissionPrompterTexts, NameTheOriginAndThePermission)
    {
        EXPECT_EQ("https://a.example asks to keep what it stores on this computer for good, rather than have it "
                  "cleared to make room.",
                  Std(DialogPermissionPrompter::PromptMessage("persistent-storage", "https://a.example")));
        EXPECT_EQ("https://a.example asks for the permission of geolocation.",
                  Std(DialogPermissionPrompter::PromptMessage("geolocation", "https://a.example")));
        // Only the exact name gets the storage text.
        EXPECT_EQ("https://a.example asks for the permission of Persistent-Storage.",
                  Std(DialogPermissionPrompter::PromptMessage("Persistent-Storage", "https://a.example")));
    }

    TEST_F(DialogPermissionPrompterTest, TheUsersChoiceIsRecordedWrittenAndAnswered)
    {
        struct Case
        {
            int64_t pressed;
            const char* answer;
            const char* line;
        };
        const Case cases[] = {
            {DialogPermissionPrompter::AllowButton, "persistent-storage https://a.example granted",
             "granted persistent-storage https://a.example\n"},
            {DialogPermissionPrompter::BlockButton, "persistent-storage https://a.example denied",
             "denied persistent-storage https://a.example\n"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.answer);
            browser::GrantedPermissions fresh;
            fresh.AddPromptable("persistent-storage");
            prompter = core::MakePtr<DialogPermissionPrompter>(nullptr, &fresh, core::Optional<core::PathName>(file),
                                                               Options());
            prompter->showDialog = [&](vyr::foundation::Window*, core::StringView message) -> int64_t {
                prompts.push_back(Std(message));
                return c.pressed;
            };
            prompts.clear();
            answers.clear();
            prompter->Ask(Request(&page, "persistent-storage", "https://a.example"));
            // Without a stored decision Ask neither prompts nor answers; the request waits in the
            // queue for Update.
            EXPECT_TRUE(answers.empty());
            EXPECT_EQ(1u, prompter->QueuedRequestCount());
            prompter->Update();
            EXPECT_EQ(0u, prompter->QueuedRequestCount());
            EXPECT_EQ(1u, prompts.size());
            EXPECT_EQ((std::vector<std::string>{c.answer}), answers);
            EXPECT_EQ(c.pressed == DialogPermissionPrompter::AllowButton ? browser::PermissionAnswer::Granted
                                                                          : browser::PermissionAnswer::Denied,
                      fresh.Query("persistent-storage", "https://a.example"));
            // The file still holds the first case's "granted" line when the second case begins.
            // The second is prompted all the same and ends with the "denied" line alone, so a save
            // replaces the file rather than adding to it, and a new prompter does not take answers
            // from the file into the store.
            EXPECT_EQ(c.line, FileText());
        }
        EXPECT_TRUE(log.Lines().empty());
    }

    TEST_F(DialogPermissionPrompterTest, StoredAndUnaskableAnswersNeedNoPrompt)
    {
        MakePrompter(file);
        store.Grant("geolocation", "https://granted.example");
        store.Deny("persistent-storage", "*");
        prompter->Ask(Request(&page, "geolocation", "https://granted.example"));
        prompter->Ask(Request(&page, "persistent-storage", "https://any.example"));
        prompter->Ask(Request(&page, "camera", "https://a.example"));
        prompter->Update();
        EXPECT_TRUE(prompts.empty());
        EXPECT_EQ((std::vector<std::string>{"geolocation https://granted.example granted",
                                            "persistent-storage https://any.example denied",
                                            "camera https://a.example denied"}),
                  answers);
        // Nothing new was decided, so nothing was written.
        EXPECT_FALSE(core::FileSystem::IsFile(file));
    }

    TEST_F(DialogPermissionPrompterTest, TwoRequestsOfOneOriginInOneFrameAskOnce)
    {
        MakePrompter(file);
        // Another page of the same origin: a decision belongs to the origin and the permission, so
        // which page asks makes no difference.
        int otherPage = 0;
        pressed = DialogPermissionPrompter::BlockButton;
        prompter->Ask(Request(&page, "persistent-storage", "https://a.example"));
        prompter->Ask(Request(&otherPage, "persistent-storage", "https://a.example"));
        prompter->Update();
        // The first request is prompted and its denial recorded; the second then finds it in the
        // store. That lookup has to happen during Update, since nothing was stored yet when the
        // second Ask was made.
        EXPECT_EQ(1u, prompts.size());
        EXPECT_EQ((std::vector<std::string>{"persistent-storage https://a.example denied",
                                            "persistent-storage https://a.example denied"}),
                  answers);
    }

    TEST_F(DialogPermissionPrompterTest, ARequestWhosePageHasGoneIsDroppedWithoutAPrompt)
    {
        MakePrompter(file);
        core::RCPtr<browser::PermissionRequest> request = Request(&page, "persistent-storage", "https://a.example");
        prompter->Ask(request);
        // The page goes while its request is queued, so Update has to check for that before it
        // prompts.
        request->PageGone();
        prompter->Update();
        EXPECT_TRUE(prompts.empty());
        EXPECT_TRUE(answers.empty());
        EXPECT_FALSE(request->IsAnswered());
        EXPECT_EQ(1u, request->RefCount());
        EXPECT_EQ(browser::PermissionAnswer::Prompt, store.Query("persistent-storage", "https://a.example"));
    }

    TEST_F(DialogPermissionPrompterTest, RequestsArrivingDuringAPromptWaitForTheNextFrame)
    {
        MakePrompter(file);
        duringPrompt = [this]() {
            duringPrompt = nullptr;
            prompter->Ask(Request(&page, "geolocation", "https://b.example"));
        };
        prompter->Ask(Request(&page, "persistent-storage", "https://a.example"));
        prompter->Update();
        EXPECT_EQ(1u, prompts.size());
        EXPECT_EQ(1u, answers.size());
        // Update settles what was queued when it began: one prompt and one answer so far, with the
        // request made inside the prompt left in the queue. The next Update brings both counts to
        // 2.
        EXPECT_EQ(1u, prompter->QueuedRequestCount());
        prompter->Update();
        EXPECT_EQ(2u, prompts.size());
        EXPECT_EQ((std::vector<std::string>{"persistent-storage https://a.example granted",
                                            "geolocation https://b.example granted"}),
                  answers);
    }

    TEST_F(DialogPermissionPrompterTest, InPrivateModeTheAnswerLivesInMemoryOnly)
    {
        Options options;
        options.privateMode = true;
        MakePrompter({}, options);
        prompter->Ask(Request(&page, "persistent-storage", "https://a.example"));
        prompter->Ask(Request(&page, "persistent-storage", "https://a.example"));
        prompter->Update();
        // The second request finds the first one's answer in memory, so two answers come from one
        // prompt.
        EXPECT_EQ(1u, prompts.size());
        EXPECT_EQ(2u, answers.size());
        EXPECT_EQ(browser::PermissionAnswer::Granted, store.Query("persistent-storage", "https://a.example"));
        EXPECT_FALSE(core::FileSystem::IsFile(file));
        // Having no file to write to is normal here and is not logged as a failed save.
        EXPECT_TRUE(log.Lines().empty());
    }

    TEST_F(DialogPermissionPrompterTest, AStoreThatCannotBeWrittenIsReportedAndTheAnswerStillGiven)
    {
        // The store's folder is a file, so its file cannot be made.
        const core::PathName blocker = At("NotAFolder");
        {
            // Opening for writing makes the file, and the braces close it again before the
            // prompter tries to use its path as a folder.
            core::FileStream stream(blocker, core::FileMode::Write | core::FileMode::Truncate);
        }
        const core::PathName unwritable = core::test::Child(blocker, "Permissions.txt");
        MakePrompter(unwritable);
        prompter->Ask(Request(&page, "persistent-storage", "https://a.example"));
        prompter->Update();
        // The failed save must not undo the decision: the request is answered and the store keeps
        // the grant.
        EXPECT_EQ((std::vector<std::string>{"persistent-storage https://a.example granted"}), answers);
        EXPECT_EQ(browser::PermissionAnswer::Granted, store.Query("persistent-storage", "https://a.example"));
        // Said once, with why, and left for the application to tell where the user sees it.
        ASSERT_EQ(1u, log.Lines().size());
        // A search with rfind from position 0 can match at the start alone, so a result of 0 means
        // the line begins with this text; whatever follows it is not checked.
        EXPECT_EQ(0u, log.Lines()[0].rfind("2 The permissions could not be written to " + Std(unwritable.ToNativeString()) +
                                               ", as its folder cannot be made (ERROR_PATH_NOT_FOUND, code 3); the next "
                                               "save tries again",
                                           0))
            << log.Lines()[0];
        browser::StoreWriteFailure failure;
        // The store's WriteHealth keeps the same failure, with the path and the code 3 of the log
        // line, so the application can fetch it without reading the log.
        ASSERT_TRUE(store.WriteHealth().TakeNews(failure));
        EXPECT_EQ(Std(failure.path.ToNativeString()), Std(unwritable.ToNativeString()));
        EXPECT_EQ(3u, failure.code);
    }

    TEST_F(DialogPermissionPrompterTest, APromptThatCannotBeShownDeniesThisRequestOnlyAndRecordsNothing)
    {
        MakePrompter(file);
        failDialog = true;
        prompter->Ask(Request(&page, "persistent-storage", "https://a.example"));
        // In the test with two requests in one frame, a recorded denial spares the second prompt.
        // A prompt that could not be shown is not the user's choice, so nothing is recorded and
        // the second request tries to prompt again.
        prompter->Ask(Request(&page, "persistent-storage", "https://a.example"));
        prompter->Update();
        // Each request tried to ask, since no decision was recorded.
        EXPECT_EQ(2u, prompts.size());
        EXPECT_EQ((std::vector<std::string>{"persistent-storage https://a.example denied",
                                            "persistent-storage https://a.example denied"}),
                  answers);
        EXPECT_EQ(browser::PermissionAnswer::Prompt, store.Query("persistent-storage", "https://a.example"));
        EXPECT_TRUE(store.Entries().IsEmpty());
        EXPECT_FALSE(core::FileSystem::IsFile(file));
        const std::string warning = "2 The prompt to answer a page's request for a permission in could not be shown";
        EXPECT_EQ((std::vector<std::string>{warning, warning}), log.Lines());

        // Once the prompt can be shown, the user is asked.
        failDialog = false;
        prompter->Ask(Request(&page, "persistent-storage", "https://a.example"));
        prompter->Update();
        EXPECT_EQ(3u, prompts.size());
        // The origin and permission are those of the two requests denied before, which shows that
        // those denials were not remembered.
        EXPECT_EQ("persistent-storage https://a.example granted", answers.back());
    }

    TEST_F(DialogPermissionPrompterTest, AScreenshotRunDeniesWithoutAPromptAndRecordsNothing)
    {
        Options options;
        options.screenshot = core::PathName("C:/shot.png");
        options.privateMode = true;
        // A file is passed although the run is private, so that its absence at the end shows that
        // the prompter wrote nothing.
        MakePrompter(file, options);
        store.Grant("geolocation", "https://b.example");
        prompter->Ask(Request(&page, "persistent-storage", "https://a.example"));
        prompter->Ask(Request(&page, "geolocation", "https://b.example"));
        prompter->Update();
        EXPECT_TRUE(prompts.empty());
        // What the store already knows still holds; the rest is denied for this run.
        EXPECT_EQ((std::vector<std::string>{"persistent-storage https://a.example denied",
                                            "geolocation https://b.example granted"}),
                  answers);
        // The denial held for that one request; the store would still have the user asked.
        EXPECT_EQ(browser::PermissionAnswer::Prompt, store.Query("persistent-storage", "https://a.example"));
        EXPECT_FALSE(core::FileSystem::IsFile(file));
    }

    TEST_F(DialogPermissionPrompterTest, DestroyingThePrompterDropsQueuedRequestsUnanswered)
    {
        MakePrompter(file);
        core::RCPtr<browser::PermissionRequest> request = Request(&page, "persistent-storage", "https://a.example");
        prompter->Ask(request);
        // One reference is the test's and the other the queue's. Destroying the prompter gives up
        // the second without running the callback, so the page hears neither granted nor denied.
        EXPECT_EQ(2u, request->RefCount());
        prompter = nullptr;
        EXPECT_EQ(1u, request->RefCount());
        EXPECT_FALSE(request->IsAnswered());
        EXPECT_TRUE(prompts.empty());
        EXPECT_TRUE(answers.empty());
    }
    }
}
