// Notification in a page of its own origin: the permission is "denied", so a notification keeps
// its options as converted and gets exactly one trusted "error" event in a later task; the
// constructor's refusals; requestPermission's callback and promise; the brand checks; a worker's
// Notification without requestPermission.

#include "browser/Page.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/tests/scripting/support/EngineFixture.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace scripting_tests
{
    namespace notification_binding_tests
    {
    // Holds an engine with one loaded page and runs scripts in that page's window. Globals made by
    // one Text call are still there for the next, and several tests rely on this by reading n, log
    // or done in a later call.
    class NotificationBindingTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            engine.turnBudgetOn = false;
            page = core::MakePtr<browser::Page>();
            page->SetURL("https://example.test/app/page.html");
            page->SetScriptRunner(&engine);
            page->LoadHTML("<!DOCTYPE html><p>page</p>");
            window = engine.FindWindowOfPage(page.Get());
            // A fatal failure in SetUp makes googletest skip the test body, so Text does not
            // dereference a null window.
            ASSERT_NE(window, nullptr);
        }
        // Lets go of the page while the engine it was given as script runner still exists.
        void TearDown() override { page.Reset(); }

        std::string Text(const char* source) { return DescribeOutcome(engine, *window, source); }
        std::string Text(const std::string& source) { return Text(source.c_str()); }

        // Turns the event loop until the script's "done" holds a value.
        std::string Settle()
        {
            // typeof on a name that was never declared gives "undefined" without throwing, so
            // scripts can simply assign done. A test that settles twice must set done back to
            // undefined first, or the loop ends at once with the old value. The limit of 200 turns
            // makes a script that never finishes fail rather than hang.
            for (int i = 0; i < 200 && Text("typeof done") == "undefined"; ++i)
                engine.RunDueTasks();
            return Text("String(done)");
        }

        browser::scripting::ScriptEngine engine;
        core::Ptr<browser::Page> page;
        // Not owned. It is looked up from the page and has to be looked up again after another
        // LoadHTML.
        browser::scripting::ScriptEngine::Window* window = nullptr;
    };

    TEST_F(NotificationBindingTest, TheStaticMembersSayDenied)
    {
        // requestPermission.length is 0 because its callback is optional, while the constructor's
        // length of 1 counts the required title.
        EXPECT_EQ(Text("[Notification.permission, Notification.maxActions, Notification.requestPermission.length,"
                       " Notification.length, Object.getPrototypeOf(Notification.prototype) === EventTarget.prototype].join()"),
                  "denied,0,0,1,true");
        // The empty second field is the missing setter: permission is a read-only accessor on the
        // constructor itself.
        EXPECT_EQ(Text("var p = Object.getOwnPropertyDescriptor(Notification, 'permission');"
                       "[typeof p.get, p.set, p.enumerable, p.configurable].join()"),
                  "function,,true,true");
        // Still "denied" after a request was answered.
        Text("Notification.requestPermission().then(function (answer) { done = answer + ' ' + Notification.permission; });");
        EXPECT_EQ(Settle(), "denied denied");
        // Permissions agree.
        Text("done = undefined; navigator.permissions.query({name: 'notifications'}).then(function (s) { done = s.state; });");
        EXPECT_EQ(Settle(), "denied");
    }

    TEST_F(NotificationBindingTest, ANotificationGetsOneErrorEventInALaterTask)
    {
        // The listeners are added after the constructor has returned, so they can only see an
        // event that is sent later. close() is called before that event and must neither cancel it
        // nor cause a "close" event.
        Text("var log = []; var n = new Notification('Hi');"
             "['show', 'click', 'close', 'error'].forEach(function (t) { n.addEventListener(t, function (e) {"
             "  log.push([e.type, e.bubbles, e.cancelable, e.isTrusted, e.target === n, e instanceof Event].join(':')); }); });"
             "n.onerror = function (e) { log.push('handler ' + (this === n)); done = log.join(' '); };"
             "var early = log.length; n.close();");
        EXPECT_EQ(Text("early"), "0");
        // The listener logs first because onerror was assigned after addEventListener ran. The
        // handler sets done, so Settle returns once both entries are in the log.
        EXPECT_EQ(Settle(), "error:false:false:true:true:true handler true");
        // Extra turns give a second error, or a late show or close, the chance to arrive. The log
        // must still hold just the listener's and the handler's entries.
        for (int i = 0; i < 5; ++i)
            engine.RunDueTasks();
        EXPECT_EQ(Text("log.length"), "2");
        // Unset handlers are null: typeof shows that as "object", and join() writes it as empty
        // text.
        EXPECT_EQ(Text("[typeof n.onshow, n.onclick, n.onclose, typeof n.onerror].join()"), "object,,,function");
    }

    TEST_F(NotificationBindingTest, TheConstructorRefusesWhatTheOptionsForbid)
    {
        struct Case
        {
            const char* call;
            const char* thrown;
        };
        // The rows cover the call without new, a missing title, single options of the wrong kind,
        // and options that are valid alone but not together. Errors thrown by the page's own
        // getter or toString must come out unchanged.
        const Case cases[] = {
            {"Notification('t')",
             "TypeError: Failed to construct 'Notification': Please use the 'new' operator, this DOM object constructor "
             "cannot be called as a function."},
            {"new Notification()",
             "TypeError: Failed to execute 'Notification' on 'Notification': 1 argument required, but only 0 present."},
            {"new Notification('t', 5)",
             "TypeError: Failed to construct 'Notification': The provided value is not of type 'NotificationOptions'."},
            {"new Notification('t', {dir: 'LTR'})",
             "TypeError: Failed to construct 'Notification': Failed to read the 'dir' property from "
             "'NotificationOptions': The provided value 'LTR' is not a valid enum value of type NotificationDirection."},
            {"new Notification('t', {silent: true, vibrate: []})",
             "TypeError: Failed to construct 'Notification': Silent notifications must not specify vibration patterns."},
            {"new Notification('t', {renotify: true})",
             "TypeError: Failed to construct 'Notification': Notifications which set the renotify flag must specify a "
             "non-empty tag."},
            {"new Notification('t', {actions: [{}]})",
             "TypeError: Failed to construct 'Notification': Actions are only supported for persistent notifications "
             "shown using ServiceWorkerRegistration.showNotification()."},
            {"new Notification('t', {actions: 5})",
             "TypeError: Failed to construct 'Notification': Failed to read the 'actions' property from "
             "'NotificationOptions': The provided value cannot be converted to a sequence."},
            {"new Notification('t', {data: Symbol('s')})", "DataCloneError: A symbol could not be cloned."},
            {"new Notification('t', {get body() { throw new RangeError('mine'); }})", "RangeError: mine"},
            {"new Notification({toString: function () { throw new Error('title'); }})", "Error: title"},
        };
        // A constructor that does not throw yields 'made', so a missing refusal shows up as a
        // plain mismatch.
        for (const Case& c : cases)
            EXPECT_EQ(Text(std::string("try { ") + c.call + "; 'made' } catch (e) { e.name + ': ' + e.message }"),
                      c.thrown)
                << c.call;
        // Silent false and a vibration pattern go together; so do renotify and a tag.
        EXPECT_EQ(Text("new Notification('t', {silent: false, vibrate: 1, renotify: true, tag: 'x'}).tag"), "x");
    }

    TEST_F(NotificationBindingTest, OptionsAreReadInOrderAndKeptAsConverted)
    {
        // The get trap records the key and returns undefined, so each option counts as absent and
        // no default gets in the way. The log pins both the alphabetical order and that each
        // member is read once.
        EXPECT_EQ(Text("var read = []; var options = new Proxy({}, {get: function (t, k) { read.push(k); }});"
                       "new Notification('t', options); read.join()"),
                  "actions,badge,body,data,dir,icon,image,lang,navigate,renotify,requireInteraction,silent,tag,"
                  "timestamp,vibrate");
        // JSON writes undefined inside an array as null, so this line alone cannot tell whether
        // data is null or undefined; the next check settles that it is undefined.
        EXPECT_EQ(Text("var n = new Notification(12);"
                       "JSON.stringify([n.title, n.dir, n.lang, n.body, n.navigate, n.tag, n.image, n.icon, n.badge,"
                       " n.vibrate, n.renotify, n.silent, n.requireInteraction, n.data, n.actions])"),
                  "[\"12\",\"auto\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",[],false,null,false,null,[]]");
        // The n made in the previous script is still a global here. The array members must return
        // the same frozen object on each read.
        EXPECT_EQ(Text("[Object.isFrozen(n.vibrate), n.vibrate === n.vibrate, Object.isFrozen(n.actions),"
                       " n.actions === n.actions, n.data === undefined].join()"),
                  "true,true,true,true,true");
        struct Case
        {
            const char* options;
            // An expression on n, the notification just made; its value is compared as JSON, so
            // strings keep their quotes.
            const char* read;
            const char* value;
        };
        const Case cases[] = {
            {"{vibrate: 5000.7}", "n.vibrate", "[5000]"},
            {"{vibrate: [20000, -1]}", "n.vibrate", "[10000,10000]"},
            {"{vibrate: new Set([0, 'x', 7])}", "n.vibrate", "[0,0,7]"},
            {"{vibrate: Array.from({length: 150}, function (v, i) { return i; })}", "n.vibrate.length", "99"},
            {"{vibrate: Array.from({length: 150}, function (v, i) { return i; })}", "n.vibrate[98]", "98"},
            {"{timestamp: 1.9}", "n.timestamp", "1"},
            {"{silent: 0}", "n.silent", "false"},
            {"{silent: null}", "n.silent", "null"},
            {"{silent: 'yes', renotify: 1, tag: 7, requireInteraction: {}}", "[n.silent, n.renotify, n.tag, n.requireInteraction]",
             "[true,true,\"7\",true]"},
            {"{dir: 'rtl', lang: 'he', body: 'b'}", "[n.dir, n.lang, n.body]", "[\"rtl\",\"he\",\"b\"]"},
            {"{icon: 'i.png', image: '/img?x#frag', badge: 'http://[', navigate: '//other.test/go'}",
             "[n.icon, n.image, n.badge, n.navigate]",
             "[\"https://example.test/app/i.png\",\"https://example.test/img?x#frag\",\"\",\"https://other.test/go\"]"},
            {"{data: {a: [1, 'two'], b: null}}", "n.data", "{\"a\":[1,\"two\"],\"b\":null}"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(Text(std::string("var n = new Notification('t', ") + c.options + "); JSON.stringify(" + c.read + ")"),
                      c.value)
                << c.options;
        // The data is a copy, read back once: the same object on every read.
        EXPECT_EQ(Text("var given = {k: 1}; var n = new Notification('t', {data: given}); given.k = 2;"
                       "[n.data !== given, n.data === n.data, n.data.k].join()"),
                  "true,true,1");
        // Without a timestamp: the wall clock in whole milliseconds.
        EXPECT_EQ(Text("var before = Date.now(); var t = new Notification('t').timestamp; var after = Date.now();"
                       "[Number.isInteger(t), t >= before, t <= after].join()"),
                  "true,true,true");
    }

    TEST_F(NotificationBindingTest, RelativeURLsFollowTheDocumentBase)
    {
        // The page keeps its example.test address, so only the base element can lead to cdn.test.
        page->LoadHTML("<!DOCTYPE html><base href='https://cdn.test/pics/'><p>page</p>");
        // The fixture's pointer was found for the earlier document, so it is fetched again before
        // any script runs.
        window = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(window, nullptr);
        // 'bell.png' stays inside /pics/, while '../up.png' climbs out of it to the root.
        EXPECT_EQ(Text("var n = new Notification('t', {icon: 'bell.png', image: '../up.png'}); n.icon + ' ' + n.image"),
                  "https://cdn.test/pics/bell.png https://cdn.test/up.png");
    }

    TEST_F(NotificationBindingTest, RequestPermissionCallsBackThenResolves)
    {
        // The callback is strict so that it can see the real receiver; a sloppy function would
        // find the global object in place of undefined. The log length of 0 shows that the
        // callback does not run inside the call itself.
        EXPECT_EQ(Text("var log = []; var p = Notification.requestPermission(function (answer) {"
                       "  'use strict'; log.push('callback ' + answer + ' ' + (this === undefined)); });"
                       "p.then(function (answer) { log.push('promise ' + answer); done = log.join(', '); });"
                       "[p instanceof Promise, log.length].join()"),
                  "true,0");
        // The order is part of the contract: the callback runs before the promise's reactions.
        EXPECT_EQ(Settle(), "callback denied true, promise denied");
        // A throwing callback is reported and the promise still resolves.
        Text("done = undefined; Notification.requestPermission(function () { throw new Error('from callback'); })"
             ".then(function (answer) { done = answer; });");
        // Reaching "denied" shows that the exception did not turn into a rejection, which would
        // have left done undefined.
        EXPECT_EQ(Settle(), "denied");
        // The error may stand anywhere among the console lines and carry extra text, so each line
        // is searched for the message.
        bool reported = false;
        for (const std::string& line : ConsoleErrors(engine))
            reported = reported || line.find("from callback") != std::string::npos;
        EXPECT_TRUE(reported);
        // null is refused like any other value that cannot be called, and is not taken as an
        // omitted callback. The error is thrown at once: a rejected promise would give 'returned'
        // here.
        for (const char* argument : {"null", "5", "{}"})
            EXPECT_EQ(Text(std::string("try { Notification.requestPermission(") + argument +
                           "); 'returned' } catch (e) { e.name + ': ' + e.message }"),
                      "TypeError: Failed to execute 'requestPermission' on 'Notification': The callback provided as "
                      "parameter 1 is not a function.")
                << argument;
    }

    TEST_F(NotificationBindingTest, MembersCheckTheirReceiver)
    {
        // close() returns undefined, which join() writes as empty text, and the title can still be
        // read after closing.
        EXPECT_EQ(Text("var n = new Notification('t'); [n.close(), n.title].join()"), ",t");
        // The receivers include a bare EventTarget, which is the parent interface, and
        // Notification.prototype itself, which is not a notification although it carries the
        // members. The onerror row checks the setter as well as the getters.
        for (const char* call : {"Object.getOwnPropertyDescriptor(Notification.prototype, 'title').get.call({})",
                                 "Object.getOwnPropertyDescriptor(Notification.prototype, 'data').get.call(new EventTarget())",
                                 "Notification.prototype.close.call(document)",
                                 "Object.getOwnPropertyDescriptor(Notification.prototype, 'onerror').set.call(window, null)",
                                 "Notification.prototype.silent"})
            EXPECT_EQ(Text(std::string("try { ") + call + "; 'ok' } catch (e) { e.name + ': ' + e.message }"),
                      "TypeError: Illegal invocation")
                << call;
        // A subclass keeps its own prototype.
        EXPECT_EQ(Text("class Mine extends Notification {}; var m = new Mine('m');"
                       "[m instanceof Mine, m instanceof Notification, m.title, String(m)].join()"),
                  "true,true,m,[object Notification]");
    }

    TEST_F(NotificationBindingTest, AWorkerHasNotificationWithoutRequestPermission)
    {
        // The worker's script is passed as a blob, with its own strings in double quotes inside
        // the single-quoted source. The worker reports from its onerror handler, so a message also
        // proves that the error event arrives there. w.onerror puts a failing worker's message
        // into done, so the test ends with that text instead of using up its turns.
        Text("var source = 'var n = new Notification(\"w\", {icon: \"x.png\"});"
             " n.onerror = function (e) { postMessage([typeof Notification.requestPermission, Notification.permission,"
             " n.title, n.icon, e.type, e.isTrusted].join()); };';"
             "var w = new Worker(URL.createObjectURL(new Blob([source], {type: 'text/javascript'})));"
             "w.onmessage = function (e) { done = e.data; }; w.onerror = function (e) { done = 'error ' + e.message; };");
        // A blob: URL is no base, so the relative icon resolves to nothing.
        EXPECT_EQ(Settle(), "undefined,denied,w,,error,true");
        // The page's own constructor still has the method, so its absence belongs to the worker
        // alone.
        EXPECT_EQ(Text("typeof Notification.requestPermission"), "function");
    }
    }
}
