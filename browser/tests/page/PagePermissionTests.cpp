// A page's permission queries and requests against a small store and a prompter that keeps the
// requests until the test answers them.

#include "browser/Page.h"

#include "browser/page/PermissionPrompter.h"
#include "browser/net/Permissions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace page_permission_tests
{
using browser::Page;
namespace answer = browser::PermissionAnswer;

namespace
{
    // Answers from a list of (name, answer); every question is recorded.
    class ListedPermissions final : public browser::Permissions
    {
    public:
        struct Entry
        {
            const char* name;
            uint8_t answer;
        };
        // The list is searched from the front, so the first entry with a matching name wins. A
        // name that is not listed gets Prompt.
        std::vector<Entry> entries;
        std::vector<std::string> asked;

        uint8_t Query(core::StringView name, core::StringView origin) override
        {
            // The text is copied by pointer and length, since a view need not end in a zero byte
            // or outlive the call.
            asked.push_back(std::string(name.Data(), name.Length()));
            // The fixture's page address has a path, /page, so this also checks that the store
            // receives the bare origin.
            EXPECT_EQ(core::StringView("https://a.example"), origin);
            for (const Entry& entry : entries)
                if (name == core::StringView(entry.name))
                    return entry.answer;
            return answer::Prompt;
        }
    };

    class KeepingPrompter final : public browser::PermissionPrompter
    {
    public:
        // These references keep requests alive after Ask returns. Clearing the array lets go of
        // them.
        core::Array<core::RCPtr<browser::PermissionRequest>> requests;
        void Ask(core::RCPtr<browser::PermissionRequest> request) override { requests.PushBack(request); }
    };

    struct Fixture
    {
        // Store and prompter are declared before the page, which points at them, so they are
        // destroyed after it.
        ListedPermissions store;
        KeepingPrompter prompter;
        core::Ptr<Page> page = core::MakePtr<Page>();

        Fixture()
        {
            page->SetURL("https://a.example/page");
            page->LoadHTML("<p>x</p>");
            page->permissionStore = &store;
            page->permissionPrompter = &prompter;
        }
    };

    // Records each answer as 0 (false) or 1 (true).
    core::Function<void(bool)> Into(std::vector<int>& answers)
    {
        // The vector is captured by reference, so it has to exist for as long as the request may
        // still be answered.
        return [&answers](bool granted) { answers.push_back(granted ? 1 : 0); };
    }
}

TEST(PagePermissionTests, QueriesGoToTheStoreForTheTopPagesOrigin)
{
    Fixture f;
    f.store.entries = {{"persistent-storage", answer::Granted}, {"local-network-access", answer::Granted},
                       {"geolocation", answer::Denied}};
    struct Case
    {
        const char* name;
        uint8_t expected;
        const char* askedAs;
    } cases[] = {
        {"persistent-storage", answer::Granted, "persistent-storage"},
        {"geolocation", answer::Denied, "geolocation"},
        {"camera", answer::Prompt, "camera"},
        // Granted through local-network-access without asking for the name itself.
        {"local-network", answer::Granted, "local-network-access"},
        {"loopback-network", answer::Granted, "local-network-access"},
        // Names are compared byte for byte: other capitals reach the store as written.
        {"Local-Network", answer::Prompt, "Local-Network"},
    };
    for (const Case& c : cases)
    {
        f.store.asked.clear();
        EXPECT_EQ(c.expected, f.page->QueryPermission(c.name)) << c.name;
        // Calling back() on an empty vector is undefined, so the test must stop here if the store
        // was never asked.
        ASSERT_FALSE(f.store.asked.empty()) << c.name;
        // Only the last question is compared, so the page may ask about other names before it.
        EXPECT_EQ(std::string(c.askedAs), f.store.asked.back()) << c.name;
    }

    // Without a prompter the user cannot be asked; without a store nothing is granted.
    f.page->permissionPrompter = nullptr;
    // The store still says Prompt for camera. With nobody to ask, the page turns that into Denied.
    EXPECT_EQ(answer::Denied, f.page->QueryPermission("camera"));
    f.page->permissionStore = nullptr;
    EXPECT_EQ(answer::Denied, f.page->QueryPermission("persistent-storage"));
}

TEST(PagePermissionTests, AFrameThatIsNotDelegatedTheNameIsDenied)
{
    Fixture f;
    f.store.entries = {{"persistent-storage", answer::Granted}};
    Page& frame = f.page->AddChildFrame(nullptr);
    frame.SetURL("https://other.example/");
    // The store's list would grant this name, so the refusal has to come from the page's own
    // delegation check.
    EXPECT_EQ(answer::Denied, frame.QueryPermission("persistent-storage"));
    EXPECT_EQ(answer::Granted, f.page->QueryPermission("persistent-storage"));
}

TEST(PagePermissionTests, StoredAnswersAreDeliveredAtOnce)
{
    Fixture f;
    f.store.entries = {{"persistent-storage", answer::Granted}, {"geolocation", answer::Denied}};
    std::vector<int> answers;
    f.page->RequestPermission("persistent-storage", Into(answers));
    f.page->RequestPermission("geolocation", Into(answers));
    // Each answer has arrived by the time its RequestPermission returns: 1 for the granted name,
    // then 0 for the denied one.
    EXPECT_EQ((std::vector<int>{1, 0}), answers);
    EXPECT_EQ(0u, f.prompter.requests.Count());

    // A request that would need the user, with no prompter, is answered false at once.
    f.page->permissionPrompter = nullptr;
    f.page->RequestPermission("camera", Into(answers));
    EXPECT_EQ((std::vector<int>{1, 0, 0}), answers);
}

TEST(PagePermissionTests, PendingRequestsKeepTheirOrderAndLeaveWhenAnswered)
{
    Fixture f;
    std::vector<int> answers;
    f.page->RequestPermission("camera", Into(answers));
    f.page->RequestPermission("microphone", Into(answers));
    ASSERT_EQ(2u, f.prompter.requests.Count());
    ASSERT_EQ(2u, f.page->pendingPermissions.Count());
    EXPECT_EQ(core::StringView("camera"), f.page->pendingPermissions[0]->Name().View());
    EXPECT_EQ(core::StringView("https://a.example"), f.prompter.requests[1]->Origin().View());
    EXPECT_TRUE(answers.empty()) << "nobody answered yet";

    // The second request is answered first, so removal has to go by the request itself and not by
    // its place in the list.
    EXPECT_TRUE(f.prompter.requests[1]->Answer(true));
    EXPECT_EQ((std::vector<int>{1}), answers);
    ASSERT_EQ(1u, f.page->pendingPermissions.Count());
    EXPECT_EQ(f.prompter.requests[0].Get(), f.page->pendingPermissions[0]);
    // The prompter's reference keeps the answered request alive, so a second answer can be tried.
    // It returns false and must not reach the callback.
    EXPECT_FALSE(f.prompter.requests[1]->Answer(false)) << "answered once only";

    // The prompter letting go of an unanswered request takes it off the page, uncalled.
    f.prompter.requests.Clear();
    // Dropping the prompter's references was enough to empty the page's list, so the page's list
    // does not keep a request alive.
    EXPECT_TRUE(f.page->pendingPermissions.IsEmpty());
    EXPECT_EQ((std::vector<int>{1}), answers);
}

TEST(PagePermissionTests, ANewDocumentDropsPendingRequests)
{
    Fixture f;
    std::vector<int> answers;
    f.page->RequestPermission("camera", Into(answers));
    ASSERT_EQ(1u, f.prompter.requests.Count());
    f.page->LoadHTML("<p>next</p>");
    EXPECT_TRUE(f.page->pendingPermissions.IsEmpty());
    // The request object outlives its place on the page because the prompter holds it, but it is
    // no longer pending and refuses an answer.
    EXPECT_FALSE(f.prompter.requests[0]->IsPending());
    EXPECT_FALSE(f.prompter.requests[0]->Answer(true));
    EXPECT_TRUE(answers.empty()) << "the user's late answer reaches nobody";
}

TEST(PagePermissionTests, APrompterThatKeepsNothingLeavesNoPendingRequest)
{
    class ForgettingPrompter final : public browser::PermissionPrompter
    {
    public:
        // The reference passed in ends with the call, so an unanswered request is destroyed before
        // RequestPermission returns.
        void Ask(core::RCPtr<browser::PermissionRequest>) override {}
    } forgetting;
    Fixture f;
    f.page->permissionPrompter = &forgetting;
    std::vector<int> answers;
    f.page->RequestPermission("camera", Into(answers));
    EXPECT_TRUE(f.page->pendingPermissions.IsEmpty());
    // The callback is not run at all, not even with false. That differs from a page without a
    // prompter, where false is delivered at once.
    EXPECT_TRUE(answers.empty());
}
}
