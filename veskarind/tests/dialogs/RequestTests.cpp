// The engine's file-pick and permission requests as the dialogs answer them:
// what an answer keeps, that it is given once, that it reaches nobody once
// the page has gone, and when the page hears that a request left it. The
// page is only an address here: the requests never look inside it.

#include "browser/input/FilePicker.h"
#include "browser/page/PermissionPrompter.h"

#include "core/tests/TestSupport.h"

#include "DialogTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veskarind::test
{
    namespace request_tests
    {
    namespace
    {
        using core::test::Std;

        // Keeps the order of the texts, which matters where an answer is cut down to its first
        // path.
        core::Array<core::PathName> Paths(std::initializer_list<const char*> texts)
        {
            core::Array<core::PathName> paths;
            for (const char* text : texts)
                paths.PushBack(core::PathName(text));
            return paths;
        }

        // What the page side of a file pick saw, in order.
        struct PickEvents
        {
            // Both callbacks append to this one list, so comparing it whole checks their order and
            // their number as well as what they saw.
            std::vector<std::string> seen;
        };

        // Wires both callbacks of a pick to one record. They hold the bare events pointer, so the
        // record has to outlive the last reference to the pick; the tests declare it first, and
        // locals are destroyed in reverse order.
        core::RCPtr<browser::FilePick> MakePick(int* page, PickEvents* events, bool multiple, bool folders)
        {
            core::RCPtr<browser::FilePick> pick = core::MakeRCPtr<browser::FilePick>(
                PageAt(page), browser::FileTypeFilterList(), multiple, folders, 7u,
                [events](browser::FilePick& answered) {
                    // The pick is read inside the callback, so the text shows what the completion
                    // itself could see at that moment. One kept path gives "completion 1
                    // detached", an empty answer "completion 0 cancelled detached".
                    events->seen.push_back("completion " + std::to_string(answered.Paths().Count()) +
                                           (answered.IsCancelled() ? " cancelled" : "") +
                                           (answered.RequestingPage() == nullptr ? " detached" : " attached"));
                });
            pick->SetUnlink([events](browser::FilePick&) { events->seen.push_back("unlink"); });
            return pick;
        }
    }

    TEST(FilePickTest, AnswerKeepsOnePathUnlessSeveralFilesAreAllowed)
    {
        struct Case
        {
            bool multiple;
            bool folders;
            uint64_t given;
            uint64_t kept;
        };
        // One path is kept unless multiple is set and folders is not: {true, true, 3, 1} shows
        // that picking folders outweighs multiple. With nothing given, nothing is kept in either
        // mode.
        const Case cases[] = {
            {false, false, 3, 1}, {true, false, 3, 3}, {false, true, 3, 1},
            {true, true, 3, 1},   {true, false, 0, 0}, {false, false, 0, 0},
        };
        for (const Case& c : cases)
        {
            // All rows share the same checks, so a failure has to name its row.
            SCOPED_TRACE(testing::Message() << "multiple " << c.multiple << " folders " << c.folders << " given "
                                            << c.given);
            int page = 0;
            PickEvents events;
            core::RCPtr<browser::FilePick> pick = MakePick(&page, &events, c.multiple, c.folders);
            core::Array<core::PathName> all = Paths({"C:/a/one.txt", "C:/a/two.txt", "C:/b/three.txt"});
            // Takes the first c.given of the three paths; zero leaves the array empty, which is
            // how a pick is cancelled.
            core::Array<core::PathName> given;
            for (uint64_t i = 0; i < c.given; ++i)
                given.PushBack(all[i]);

            // An empty list is an answer too: Answer returns true and the request counts as
            // answered, and IsCancelled alone tells the two apart here.
            EXPECT_TRUE(pick->Answer(given));
            EXPECT_TRUE(pick->IsAnswered());
            EXPECT_FALSE(pick->IsPending());
            EXPECT_EQ(c.kept == 0, pick->IsCancelled());
            // Stops the test on a wrong count, before the loop below indexes past the end.
            ASSERT_EQ(c.kept, pick->Paths().Count());
            // The kept paths come from the front of the list, so a single kept path is
            // C:/a/one.txt.
            for (uint64_t i = 0; i < c.kept; ++i)
                EXPECT_EQ(Std(all[i].ToString()), Std(pick->Paths()[i].ToString()));
            // The page hears of the request leaving before the answer, and
            // no longer holds the request when the answer comes.
            const std::string completion = "completion " + std::to_string(c.kept) +
                                           (c.kept == 0 ? " cancelled" : "") + " detached";
            // The extra parentheses keep the macro from splitting the braced list at its comma.
            EXPECT_EQ((std::vector<std::string>{"unlink", completion}), events.seen);
        }
    }

    TEST(FilePickTest, IsAnsweredOnceAndNeverAfterThePageHasGone)
    {
        int page = 0;
        PickEvents events;
        core::RCPtr<browser::FilePick> pick = MakePick(&page, &events, false, false);
        EXPECT_TRUE(pick->IsPending());
        EXPECT_EQ(PageAt(&page), pick->RequestingPage());
        EXPECT_EQ(7u, pick->DocumentCount());
        EXPECT_TRUE(pick->Answer(Paths({"C:/first.txt"})));
        // The refused answer names another path, so the checks below would show if it had replaced
        // the first.
        EXPECT_FALSE(pick->Answer(Paths({"C:/second.txt"})));
        ASSERT_EQ(1u, pick->Paths().Count());
        EXPECT_EQ("C:/first.txt", Std(pick->Paths()[0].ToString()));
        // The two events are the unlink and the completion of the first answer; the refused one
        // adds nothing.
        EXPECT_EQ(2u, events.seen.size());

        PickEvents goneEvents;
        core::RCPtr<browser::FilePick> gone = MakePick(&page, &goneEvents, false, false);
        // Losing the page ends the request without answering it: it is neither pending nor
        // answered, and a later answer is refused with its path not kept.
        gone->PageGone();
        EXPECT_FALSE(gone->IsPending());
        EXPECT_FALSE(gone->Answer(Paths({"C:/late.txt"})));
        EXPECT_FALSE(gone->IsAnswered());
        EXPECT_TRUE(gone->Paths().IsEmpty());
        // The last reference goes before the record is checked, so that an event sent by the
        // request's end would be caught as well.
        gone = nullptr;
        // Neither the answer nor the end of the request reaches a page that has gone.
        EXPECT_TRUE(goneEvents.seen.empty());
    }

    TEST(FilePickTest, ALastReleaseUnansweredUnlinksTheRequestFromItsPage)
    {
        int page = 0;
        PickEvents events;
        core::RCPtr<browser::FilePick> pick = MakePick(&page, &events, true, false);
        // A second reference shows that letting go of one handle does not end the request; the
        // unlink comes with the last.
        core::RCPtr<browser::FilePick> second = pick;
        pick = nullptr;
        EXPECT_TRUE(events.seen.empty());
        second = nullptr;
        EXPECT_EQ((std::vector<std::string>{"unlink"}), events.seen);

        // Answered requests left their page at the answer; their end says nothing more.
        PickEvents answeredEvents;
        core::RCPtr<browser::FilePick> answered = MakePick(&page, &answeredEvents, false, false);
        // The empty answer already unlinks the request. Were the release below to unlink it again,
        // the record would hold three entries instead of two.
        answered->Answer({});
        answered = nullptr;
        EXPECT_EQ((std::vector<std::string>{"unlink", "completion 0 cancelled detached"}), answeredEvents.seen);
    }

    TEST(PermissionRequestTest, AnswerReachesTheAskerOnceAfterTheRequestLeftThePage)
    {
        int page = 0;
        std::vector<std::string> seen;
        core::RCPtr<browser::PermissionRequest> request = core::MakeRCPtr<browser::PermissionRequest>(
            PageAt(&page), "persistent-storage", "https://a.example", 3u,
            [&seen](bool granted) { seen.push_back(granted ? "granted" : "denied"); });
        request->SetUnlink([&seen](browser::PermissionRequest& leaving) {
            // Looks at the page address during the unlink, which MakePick does not record: it is
            // already null by then, before the asker is called.
            seen.push_back(leaving.RequestingPage() == nullptr ? "unlink detached" : "unlink attached");
        });
        EXPECT_EQ("persistent-storage", Std(request->Name()));
        EXPECT_EQ("https://a.example", Std(request->Origin()));
        EXPECT_EQ(3u, request->DocumentCount());
        EXPECT_TRUE(request->IsPending());

        EXPECT_TRUE(request->Answer(true));
        // The second answer carries the opposite value, so if it got through, "denied" would show
        // up in the record.
        EXPECT_FALSE(request->Answer(false));
        EXPECT_TRUE(request->IsAnswered());
        // Released before the comparison, so that a second unlink at the request's end would be
        // seen.
        request = nullptr;
        EXPECT_EQ((std::vector<std::string>{"unlink detached", "granted"}), seen);
    }

    TEST(PermissionRequestTest, ADroppedOrReleasedRequestNeverCallsTheAsker)
    {
        int page = 0;
        std::vector<std::string> seen;
        // Both requests made here write to the same record. The first has to leave it empty for
        // the exact comparison after the second to hold.
        auto make = [&]() {
            core::RCPtr<browser::PermissionRequest> request = core::MakeRCPtr<browser::PermissionRequest>(
                PageAt(&page), "geolocation", "https://b.example", 1u,
                [&seen](bool granted) { seen.push_back(granted ? "granted" : "denied"); });
            request->SetUnlink([&seen](browser::PermissionRequest&) { seen.push_back("unlink"); });
            return request;
        };

        core::RCPtr<browser::PermissionRequest> dropped = make();
        dropped->PageGone();
        EXPECT_FALSE(dropped->IsPending());
        EXPECT_FALSE(dropped->Answer(true));
        EXPECT_FALSE(dropped->IsAnswered());
        dropped = nullptr;
        EXPECT_TRUE(seen.empty());

        // The page has not gone this time, so the release unlinks the request. The asker hears
        // nothing, not even "denied": being released is not reported as a refusal.
        core::RCPtr<browser::PermissionRequest> released = make();
        released = nullptr;
        EXPECT_EQ((std::vector<std::string>{"unlink"}), seen);
    }
    }
}
