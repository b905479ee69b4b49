// localStorage and sessionStorage: the Storage object's methods and named properties, the quota
// error, which documents get storage, and "storage" events at the other windows of one engine.

#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/tests/scripting/support/BindingFixture.h"

#include "javascript/runtime/Inspector.h"

#include <gtest/gtest.h>

#include <string>

namespace storage_binding_tests
{
using browser::scripting::ScriptEngine;
using scripting_tests::BindingFixture;

namespace
{
    // A script and the text its value must give. Where a table's rows share page state, they have
    // to run in the order listed.
    struct Case
    {
        const char* source;
        const char* result;
    };

    class StorageBindingTest : public BindingFixture
    {
    protected:
        void SetUp() override
        {
            BindingFixture::SetUp();
            // An https address gives the page an origin that may have storage. It must be set
            // after the base set-up, which provides the page; one test below replaces it with an
            // address that has no such origin.
            page->SetURL("https://a.test/page.html");
            // Each test starts from an empty store of its own.
            page->localStorageShed = &local;
        }

        // Only localStorage gets a store from this fixture. The page points at it rather than
        // owning it.
        browser::storage::StorageShed local;
    };

    // A top page and one frame of the same origin, run by one engine, over one local shed.
    struct FramedPage
    {
        // The address, the store and the script runner are in place before the markup loads and
        // the frame is added. The frame gets no address of its own, which is why the events below
        // report about:blank.
        FramedPage()
        {
            top.url = core::String("https://a.test/top.html");
            top.localStorageShed = &local;
            top.SetScriptRunner(&engine);
            top.LoadHTML("<p>top</p>");
            frame = &top.AddChildFrame(nullptr);
        }
        // Detaches the engine from the page before any member is destroyed.
        ~FramedPage() { top.SetScriptRunner(nullptr); }

        std::string Run(browser::Page* page, const char* source)
        {
            // A page without a window gives a marker text instead of a null dereference, so the
            // comparison in the test fails readably.
            ScriptEngine::Window* window = engine.FindWindowOfPage(page);
            if (window == nullptr)
                return "<no window>";
            javascript::Completion completion;
            engine.EvaluateInWindow(completion, *window, core::StringView(source), core::StringView("test"));
            // completion.value is described whether the script finished or threw; the "threw "
            // prefix below tells the two apart.
            const core::String text = javascript::DescribeValue(engine.GetRuntime(), completion.value);
            return (completion.threw ? "threw " : "") + std::string(text.Data(), text.Length());
        }

        // Members are destroyed in reverse order, so top goes before the engine and the store it
        // points to. Keep top declared after both.
        browser::storage::StorageShed local;
        ScriptEngine engine;
        browser::Page top;
        browser::Page* frame = nullptr;
    };

    TEST_F(StorageBindingTest, MethodsAndNamedProperties)
    {
        // All rows work on one storage area, so each depends on those before it. join() prints
        // null as nothing, hence the empty places for key(-1) and getItem('x'). A stored key
        // called 'getItem' does not hide the method and is left out of Object.keys, yet getItem
        // still finds it. Removing 'b' and setting it again moves it to the end, while setting an
        // existing key keeps its place.
        const Case cases[] = {
            {"localStorage === localStorage && localStorage !== sessionStorage && String(localStorage)",
             "[object Storage]"},
            {"localStorage.setItem('a', 1); localStorage.b = 'two'; [localStorage.length, localStorage.getItem('a'),"
             " localStorage.b, localStorage.key(1), localStorage.key(-1), localStorage.getItem('x')].join()",
             "2,1,two,b,,"},
            // The index is an unsigned long: 2^32 is 0 again, 2^32 + 1 is 1.
            {"[localStorage.key(4294967296), localStorage.key(4294967297), localStorage.key(-4294967295)].join()",
             "a,b,b"},
            {"localStorage.setItem('getItem', 'v'); [typeof localStorage.getItem, Object.keys(localStorage).join(' '),"
             " localStorage.getItem('getItem')].join()",
             "function,a b,v"},
            {"delete localStorage.a; [localStorage.getItem('a'), 'a' in localStorage, 'b' in localStorage].join()",
             ",false,true"},
            {"try { Object.defineProperty(localStorage, 'c', {get: function () { return 1; }}); 'defined' }"
             " catch (e) { e.name }",
             "TypeError"},
            {"Object.defineProperty(localStorage, 'd', {value: 4}); localStorage.getItem('d')", "4"},
            {"localStorage.setItem('b', 'again'); localStorage.removeItem('b'); localStorage.setItem('b', 'end');"
             " localStorage.key(localStorage.length - 1)",
             "b"},
            {"localStorage.clear(); [localStorage.length, sessionStorage.length].join()", "0,0"},
            {"sessionStorage.s = 1; [sessionStorage.s, localStorage.s].join()", "1,"},
        };
        // A failed row does not stop the loop, so one early failure can make later rows fail as
        // well; look at the first.
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        EXPECT_EQ(Thrown("localStorage.key()"),
                  "TypeError: Failed to execute 'key' on 'Storage': 1 argument required, but only 0 present.");
        EXPECT_EQ(Thrown("Storage.prototype.getItem.call({}, 'a')"), "TypeError: Illegal invocation");
    }

    TEST_F(StorageBindingTest, StorageEventsMadeByScript)
    {
        // The second row reinitialises the ev made by the first. null, undefined and the empty
        // string all join as nothing, so an empty place does not say which of them the attribute
        // holds.
        const Case cases[] = {
            {"var ev = new StorageEvent('storage', {key: 'k', newValue: 'n', storageArea: localStorage});"
             "[ev.key, ev.oldValue, ev.newValue, ev.url, ev.storageArea === localStorage, ev instanceof Event].join()",
             "k,,n,,true,true"},
            {"ev.initStorageEvent('t', true, false, null, 'o', undefined, 'u', null);"
             "[ev.type, ev.bubbles, ev.key, ev.oldValue, ev.newValue, ev.url, ev.storageArea].join()",
             "t,true,,o,,u,"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        // Only the ten characters of "TypeError:" are compared, which leaves the wording of the
        // message open.
        EXPECT_EQ(Thrown("new StorageEvent('s', {storageArea: {}})").substr(0, 10), "TypeError:");
    }

    TEST_F(StorageBindingTest, QuotaRefusesAndStoresNothing)
    {
        // The value has 5242879 characters and the key one more, 5242880 together, and that is
        // still accepted. The next item, 'k2' with 'y', would add three and is refused.
        EXPECT_EQ(Run("var big = 'x'.repeat(5242880 - 1); localStorage.setItem('k', big); localStorage.length"), "1");
        EXPECT_EQ(Thrown("localStorage.setItem('k2', 'y')"),
                  "QuotaExceededError: Failed to execute 'setItem' on 'Storage': Setting the value of 'k2' exceeded "
                  "the quota.");
        // Plain assignment must throw the same error as setItem. The length of 1 and the null for
        // 'k2' show that neither refused item left anything behind.
        EXPECT_EQ(Run("try { localStorage.k3 = 'z'; } catch (e) { var assigned = e.name; }"
                      "[assigned, localStorage.length, localStorage.getItem('k2')].join()"),
                  "QuotaExceededError,1,");
    }

    TEST_F(StorageBindingTest, OpaqueOriginsHaveNoStorage)
    {
        // A data: address has an opaque origin. The error comes from reading the localStorage
        // property itself, before any method is called.
        page->SetURL("data:text/html,x");
        EXPECT_EQ(Thrown("localStorage"),
                  "SecurityError: Failed to read the 'localStorage' property from 'Window': Access is denied for this "
                  "document.");
    }

    TEST(StorageEventTest, OtherWindowsOfTheEngineHearChanges)
    {
        FramedPage framed;
        // The listener has to be in place before the frame changes anything. Fatal on failure,
        // because the later check reads heard.
        ASSERT_EQ(framed.Run(&framed.top, "var heard = []; addEventListener('storage', function (e) {"
                                           " heard.push([e.key, e.oldValue, e.newValue, e.storageArea === localStorage,"
                                           " e.url, e.isTrusted].join('|')); }); heard.length"),
                  "0");
        // Six calls, but only four changes: setting 'v' again alters nothing, and clear() finds
        // the area already empty after removeItem. Neither may send an event.
        EXPECT_EQ(framed.Run(framed.frame, "var mine = 0; addEventListener('storage', function () { mine++; });"
                                           "localStorage.setItem('k', 'v'); localStorage.setItem('k', 'v');"
                                           "localStorage.setItem('k', 'w'); localStorage.removeItem('k');"
                                           "localStorage.clear(); sessionStorage.setItem('s', '1'); mine"),
                  "0");
        // Events are delivered as tasks, so heard can only be read after the due ones have run.
        framed.engine.RunDueTasks();
        // The fields are key, old value, new value, whether the area is the listener's
        // localStorage, address and trust. A missing old or new value is null and joins as
        // nothing, as in "k||v". The last event comes from sessionStorage, so its area comparison
        // is false.
        EXPECT_EQ(framed.Run(&framed.top, "heard.join(' ; ')"),
                  "k||v|true|about:blank|true ; k|v|w|true|about:blank|true ; k|w||true|about:blank|true ; "
                  "s||1|false|about:blank|true");
        // Asked again now that the tasks have run: the earlier 0 would also hold if events for the
        // frame were merely still queued. The window that makes a change is not told of it.
        EXPECT_EQ(framed.Run(framed.frame, "mine"), "0");
    }
}
}
