// The navigator's fixed answers, languages and lists, user activation, permissions.query and the
// device-less MediaDevices; Screen, ScreenOrientation and the window geometry members.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/Page.h"
#include "core/Platform.h"

#include <gtest/gtest.h>

namespace navigator_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // Adds one helper for promise results to BindingFixture, whose page and engine the tests below
    // change directly. googletest builds a new fixture object for each TEST_F, so a test sets up
    // the activation, screen or popup state it needs by itself.
    class NavigatorTest : public BindingFixture
    {
    protected:
        // Runs the script, which leaves its promise in `p`, then the tasks; the settlement as
        // "fulfilled: X" or "rejected: Name: message".
        std::string Outcome(const char* script)
        {
            // The script is pasted in as the initialiser of a var, so it must be one expression; a
            // comma expression needs its own parentheses, or the comma would start a second
            // declarator. A call that throws at once, instead of returning a rejected promise,
            // never reaches then and leaves 'pending', so the rejection rows below also prove that
            // nothing is thrown synchronously. The "e &&" guards let a promise rejected with null
            // or undefined be described too.
            Evaluate((std::string("globalThis.outcome = 'pending'; var p = ") + script +
                      "; p.then(v => { outcome = 'fulfilled: ' + v; }, e => { outcome = 'rejected: ' + "
                      "(e && e.name) + ': ' + (e && e.message); });")
                         .c_str());
            // One round only: a promise that needs more than the tasks due now still reads
            // 'pending' and fails the comparison.
            engine.RunDueTasks();
            return Run("outcome");
        }
    };

    TEST_F(NavigatorTest, FixedAnswers)
    {
        // join() writes null and undefined as empty text, so "4,0," means that doNotTrack holds no
        // value, and "0,0,," that both lookups in the empty lists found nothing.
        const struct
        {
            const char* expression;
            const char* value;
        } cases[] = {
            {"navigator.userAgent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) DuverazIruzor/0.1"},
            {"navigator.appVersion", "5.0 (Windows NT 10.0; Win64; x64) DuverazIruzor/0.1"},
            {"navigator.appCodeName + navigator.appName", "MozillaNetscape"},
            {"navigator.platform + ' ' + navigator.product + ' ' + navigator.productSub", "Win32 Gecko 20030107"},
            {"JSON.stringify([navigator.vendor, navigator.vendorSub])", "[\"\",\"\"]"},
            {"navigator.language", "en-US"},
            {"[navigator.hardwareConcurrency, navigator.maxTouchPoints, navigator.doNotTrack].join()", "4,0,"},
            {"[navigator.onLine, navigator.pdfViewerEnabled, navigator.javaEnabled(), navigator.webdriver].join()",
             "true,false,false,false"},
            // Queued (what it sends is BeaconTest's).
            {"navigator.sendBeacon('http://a.test/b', 'data')", "true"},
            {"[navigator.plugins.length, navigator.mimeTypes.length, navigator.plugins.item(0), "
             "navigator.mimeTypes.namedItem('x')].join()",
             "0,0,,"},
            {"String(navigator.plugins) + String(navigator.mimeTypes)", "[object PluginArray][object MimeTypeArray]"},
            {"navigator === clientInformation && navigator instanceof Navigator", "true"},
            {"typeof navigator.permissions.query + typeof navigator.mediaDevices.getUserMedia", "functionfunction"},
        };
        // The expression is streamed into the failure message because the rows share one EXPECT_EQ
        // line and could not be told apart otherwise.
        for (const auto& c : cases)
            EXPECT_EQ(Run(c.expression), c.value) << c.expression;
    }

    // Scripts may compare the array by identity and may try to change it, so the getter has to
    // hand out the same object each time and that object has to be frozen.
    TEST_F(NavigatorTest, LanguagesAreOneFrozenArray)
    {
        EXPECT_EQ(Run("navigator.languages.join()"), "en-US,en");
        EXPECT_EQ(Run("navigator.languages === navigator.languages && Object.isFrozen(navigator.languages)"), "true");
        // Strict mode is what makes the refused write visible as a TypeError; in sloppy mode the
        // same write is silently dropped.
        EXPECT_EQ(Run("'use strict'; try { navigator.languages[0] = 'x'; 'no' } catch (e) { e.name }"), "TypeError");
        // Sloppy mode here, so neither assignment throws. A frozen array takes no new own
        // property, so index 2 is not added and the length stays 2.
        EXPECT_EQ(Run("navigator.languages.push = undefined; navigator.languages[2] = 'de'; "
                      "navigator.languages.length"),
                  "2");
    }

    TEST_F(NavigatorTest, WrongReceiversAndMissingArguments)
    {
        // The first two rows call a member on an object of a sibling interface, which must be
        // refused just like a plain object. The last row shows that an exception thrown while an
        // argument is converted reaches the caller unchanged, not wrapped in a TypeError.
        const struct
        {
            const char* script;
            const char* thrown;
        } cases[] = {
            {"Object.getOwnPropertyDescriptor(Navigator.prototype, 'userAgent').get.call(navigator.plugins)",
             "TypeError: Illegal invocation"},
            {"PluginArray.prototype.item.call(navigator.mimeTypes, 0)", "TypeError: Illegal invocation"},
            {"navigator.plugins.item()",
             "TypeError: Failed to execute 'item' on 'PluginArray': 1 argument required, but only 0 present."},
            {"navigator.mimeTypes.namedItem()",
             "TypeError: Failed to execute 'namedItem' on 'MimeTypeArray': 1 argument required, but only 0 present."},
            {"navigator.sendBeacon()",
             "TypeError: Failed to execute 'sendBeacon' on 'Navigator': 1 argument required, but only 0 present."},
            {"navigator.plugins.item({valueOf() { throw new RangeError('inner'); }})", "RangeError: inner"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Thrown(c.script), c.thrown) << c.script;
        // Assigning to clientInformation replaces the global with the plain value; it neither
        // throws nor is ignored.
        EXPECT_EQ(Run("clientInformation = 5; clientInformation"), "5");
    }

    // The two answers come from separate page state: isActive from the age of lastActivation,
    // hasBeenActive from the sticky flag. The test changes them in turn, reading the same
    // expression after each step.
    TEST_F(NavigatorTest, UserActivationFollowsTheTopPage)
    {
        EXPECT_EQ(Run("[navigator.userActivation.hasBeenActive, navigator.userActivation.isActive].join()"),
                  "false,false");
        // The stamp is a core::Clock reading, so ages are differences in clock ticks, and
        // Clock::Frequency ticks make one second.
        page->lastActivation = static_cast<int64_t>(core::Clock::Now());
        page->stickyActivation = true;
        EXPECT_EQ(Run("[navigator.userActivation.hasBeenActive, navigator.userActivation.isActive].join()"),
                  "true,true");
        // Six seconds ago: no longer transient, still sticky.
        page->lastActivation = static_cast<int64_t>(core::Clock::Now() - 6 * core::Clock::Frequency);
        // Only the time stamp was moved back, so hasBeenActive stays true while isActive turns
        // false.
        EXPECT_EQ(Run("[navigator.userActivation.hasBeenActive, navigator.userActivation.isActive].join()"),
                  "true,false");
    }

    TEST_F(NavigatorTest, PermissionsQuery)
    {
        // Names are matched with their exact case, which is why 'Camera' is refused while 'camera'
        // resolves. Bad arguments and a wrong receiver come back as rejections, since the method
        // returns a promise.
        const struct
        {
            const char* script;
            const char* outcome;
        } cases[] = {
            {"navigator.permissions.query({name: 'camera'}).then(s => s.name + ' ' + s.state)",
             "fulfilled: camera denied"},
            {"navigator.permissions.query({name: 'push', userVisibleOnly: true}).then(s => s instanceof "
             "PermissionStatus && s instanceof EventTarget)",
             "fulfilled: true"},
            // No permission store behind the page: the page answers denied.
            {"navigator.permissions.query({name: 'loopback-network'}).then(s => s.state)", "fulfilled: denied"},
            {"navigator.permissions.query({name: 'Camera'})",
             "rejected: TypeError: Failed to execute 'query' on 'Permissions': The provided value 'Camera' is not a "
             "valid enum value of type PermissionName."},
            {"navigator.permissions.query()",
             "rejected: TypeError: Failed to execute 'query' on 'Permissions': 1 argument required, but only 0 "
             "present."},
            {"navigator.permissions.query(5)",
             "rejected: TypeError: Failed to execute 'query' on 'Permissions': parameter 1 is not of type 'object'."},
            {"navigator.permissions.query({})",
             "rejected: TypeError: Failed to execute 'query' on 'Permissions': Failed to read the 'name' property "
             "from 'PermissionDescriptor': Required member is undefined."},
            {"Permissions.prototype.query.call({}, {name: 'camera'})", "rejected: TypeError: Illegal invocation"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Outcome(c.script), c.outcome) << c.script;
    }

    // The getters log into a global array, so the order and number of reads can be checked by a
    // later Run. The last part checks when the promise settles, not what it settles to.
    TEST_F(NavigatorTest, PermissionDescriptorsAreReadTwiceAndSettleInATask)
    {
        // "name" is read twice, then the name's own member; the second text decides.
        EXPECT_EQ(Outcome("(globalThis.reads = [], navigator.permissions.query({"
                          "get name() { reads.push('name'); return reads.length == 1 ? 'push' : 'nope'; }, "
                          "get userVisibleOnly() { reads.push('extra'); }}))"),
                  "rejected: TypeError: Failed to execute 'query' on 'Permissions': The provided value 'nope' is not "
                  "a valid enum value of type PermissionName.");
        // The first read returned 'push' and the second 'nope'. The refusal comes before the
        // member that belongs to 'push' is looked at, so 'extra' is missing from the log.
        EXPECT_EQ(Run("reads.join()"), "name,name");
        EXPECT_EQ(Outcome("(globalThis.reads = [], navigator.permissions.query({"
                          "get name() { reads.push('name'); return 'push'; }, "
                          "get userVisibleOnly() { reads.push('extra'); }}).then(s => s.state))"),
                  "fulfilled: denied");
        // With 'push' on both reads the conversion goes on and reads userVisibleOnly once, after
        // the name.
        EXPECT_EQ(Run("reads.join()"), "name,name,extra");
        // A microtask queued right after the call runs before the resolution's task.
        Evaluate("globalThis.order = []; navigator.permissions.query({name: 'midi'}).then(() => order.push('query')); "
                 "queueMicrotask(() => order.push('microtask'));");
        // This has to be read before RunDueTasks: the microtask has already run, while the query
        // still waits for its task.
        EXPECT_EQ(Run("order.join()"), "microtask");
        engine.RunDueTasks();
        EXPECT_EQ(Run("order.join()"), "microtask,query");
    }

    TEST_F(NavigatorTest, MediaDevicesHaveNoDevices)
    {
        // Empty text and 0 count as "not requested", so that row fails for asking for nothing,
        // just as the call without an argument does. An empty object does count as a request, gets
        // past that check and then fails because there is no device.
        const struct
        {
            const char* script;
            const char* outcome;
        } cases[] = {
            {"navigator.mediaDevices.enumerateDevices().then(list => Array.isArray(list) + ' ' + list.length)",
             "fulfilled: true 0"},
            {"navigator.mediaDevices.getUserMedia({audio: '', video: 0})",
             "rejected: TypeError: Failed to execute 'getUserMedia' on 'MediaDevices': At least one of audio and "
             "video must be requested"},
            {"navigator.mediaDevices.getUserMedia({video: {}})", "rejected: NotFoundError: Requested device not found"},
            {"navigator.mediaDevices.getUserMedia(5)",
             "rejected: TypeError: Failed to execute 'getUserMedia' on 'MediaDevices': The provided value is not of "
             "type 'MediaStreamConstraints'."},
            {"navigator.mediaDevices.getUserMedia()",
             "rejected: TypeError: Failed to execute 'getUserMedia' on 'MediaDevices': At least one of audio and "
             "video must be requested"},
            {"MediaDevices.prototype.enumerateDevices.call({})", "rejected: TypeError: Illegal invocation"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Outcome(c.script), c.outcome) << c.script;
        // "video" is read even when "audio" already asks for a device.
        Outcome("(globalThis.readVideo = false, navigator.mediaDevices.getUserMedia({audio: true, get video() { "
                "readVideo = true; }}))");
        // The settlement is ignored here; only the side effect of the getter counts.
        EXPECT_EQ(Run("readVideo"), "true");
        // Each call builds a new object: setting a.width to 5 leaves b.width true, and a and b
        // differ. Indexes 0 and 15 are the first and last of the 16 keys, so their order is pinned
        // at both ends.
        EXPECT_EQ(Run("const a = navigator.mediaDevices.getSupportedConstraints(); a.width = 5; "
                      "const b = navigator.mediaDevices.getSupportedConstraints(); "
                      "[Object.keys(b).length, Object.keys(b)[0], Object.keys(b)[15], b.width, a === b].join()"),
                  "16,width,backgroundBlur,true,false");
        // This member returns no promise, so a wrong receiver throws at once, unlike
        // enumerateDevices above, which rejects.
        EXPECT_EQ(Thrown("MediaDevices.prototype.getSupportedConstraints.call(navigator)"), "TypeError: Illegal invocation");
    }

    TEST_F(NavigatorTest, ScreenReadsTheTopPagesRecord)
    {
        // Without a record: the viewport, colour depth 24.
        EXPECT_EQ(Run("[screen.width, screen.height, screenX, screen.colorDepth].join()"),
                  std::to_string(static_cast<int>(page->viewportWidth)) + "," +
                      std::to_string(static_cast<int>(page->viewportHeight)) + ",0,24");
        // The same record is altered and handed over again with SetScreen for each later step, so
        // fields not mentioned keep their earlier values.
        browser::PageScreen record;
        record.screen = {0, 0, 1920, 1080};
        // 40 less in height than the screen, so that availHeight cannot pass by returning the full
        // height.
        record.available = {0, 0, 1920, 1040};
        record.colourDepth = 30;
        // Position first, then size, with fractions chosen to show rounding to the nearest
        // integer: 10.4 gives 10, 20.5 gives 21, 1280.2 gives 1280 and 720.7 gives 721. Truncation
        // would give 20 and 720 instead.
        record.window = {10.4f, 20.5f, 1280.2f, 720.7f};
        page->SetScreen(record);
        EXPECT_EQ(Run("[screen.width, screen.height, screen.availWidth, screen.availHeight, screen.availLeft, "
                      "screen.availTop, screen.colorDepth, screen.pixelDepth].join()"),
                  "1920,1080,1920,1040,0,0,30,30");
        // screenLeft and screenTop must agree with screenX and screenY.
        EXPECT_EQ(Run("[screenX, screenLeft, screenY, screenTop, outerWidth, outerHeight].join()"),
                  "10,10,21,21,1280,721");
        EXPECT_EQ(Run("[screen.orientation.type, screen.orientation.angle, "
                      "screen.orientation === screen.orientation].join()"),
                  "landscape-primary,0,true");
        // A square screen is the boundary case: equal sides count as landscape, and only a height
        // above the width, as in 900 by 1600 below, gives portrait.
        record.screen = {0, 0, 900, 900};
        page->SetScreen(record);
        EXPECT_EQ(Run("screen.orientation.type"), "landscape-primary");
        record.screen = {0, 0, 900, 1600};
        page->SetScreen(record);
        EXPECT_EQ(Run("screen.orientation.type"), "portrait-primary");
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(Screen.prototype, 'width').get.call({})"),
                  "TypeError: Illegal invocation");
    }

    TEST_F(NavigatorTest, TheWindowCannotBeMovedAndTheScreenNotLocked)
    {
        // 'portrait' is a valid value, so the call gets through conversion and fails only because
        // locking is not available. 'sideways' below fails earlier, in the conversion, and so with
        // a different error.
        EXPECT_EQ(Outcome("screen.orientation.lock('portrait')"),
                  "rejected: NotSupportedError: Failed to execute 'lock' on 'ScreenOrientation': "
                  "screen.orientation.lock() is not available on this device.");
        EXPECT_EQ(Outcome("screen.orientation.lock('sideways')"),
                  "rejected: TypeError: Failed to execute 'lock' on 'ScreenOrientation': The provided value "
                  "'sideways' is not a valid enum value of type OrientationLockType.");
        EXPECT_EQ(Outcome("screen.orientation.lock()"),
                  "rejected: TypeError: Failed to execute 'lock' on 'ScreenOrientation': 1 argument required, but "
                  "only 0 present.");
        // An exception from the argument's own toString becomes the rejection reason as it is.
        EXPECT_EQ(Outcome("screen.orientation.lock({toString() { throw new RangeError('no text'); }})"),
                  "rejected: RangeError: no text");
        EXPECT_EQ(Run("screen.orientation.unlock()"), "undefined");
        // A value that cannot be called is stored as null, as usual for event handler attributes.
        EXPECT_EQ(Run("screen.orientation.onchange = 5; String(screen.orientation.onchange)"), "null");
        EXPECT_EQ(Run("const f = () => 1; screen.orientation.onchange = f; screen.orientation.onchange === f"), "true");
        EXPECT_EQ(Thrown("resizeBy(10)"),
                  "TypeError: Failed to execute 'moveTo' on 'Window': 2 arguments required, but only 1 present.");
        // moveTo returns undefined and throws nothing, and outerWidth reads the same in a separate
        // script.
        EXPECT_EQ(Run("String(moveTo(1, 2)) + outerWidth"), "undefined" + Run("outerWidth"));
        // The assignment puts an ordinary data property in place of the accessor, so the window's
        // real position no longer shows through this name.
        EXPECT_EQ(Run("screenX = 7; JSON.stringify(Object.getOwnPropertyDescriptor(window, 'screenX'))"),
                  "{\"value\":7,\"writable\":true,\"enumerable\":true,\"configurable\":true}");
        // Kept last, because after it the name screen no longer leads to the Screen object.
        EXPECT_EQ(Run("screen = 3; screen"), "3");
    }

    TEST_F(NavigatorTest, BarsViewportAndStorageAccess)
    {
        EXPECT_EQ(Run("[locationbar, menubar, personalbar, scrollbars, statusbar, toolbar].map(b => b.visible).join()"),
                  "true,true,true,true,true,true");
        EXPECT_EQ(Run("toolbar === toolbar && String(toolbar)"), "[object BarProp]");
        // The flag is changed on a live page, so visible has to be worked out at each read and not
        // stored when the bar object is made.
        page->popup = true;
        EXPECT_EQ(Run("menubar.visible"), "false");
        page->popup = false;
        EXPECT_EQ(Run("toolbar = 5; toolbar"), "5");
        // 120.5 is exact in a float, so the text compares without rounding noise. It also shows
        // that pageTop keeps the fraction.
        page->scrollY = 120.5f;
        EXPECT_EQ(Run("[visualViewport.scale, visualViewport.offsetLeft, visualViewport.pageTop, "
                      "visualViewport.width].join()"),
                  "1,0,120.5," + std::to_string(static_cast<int>(page->viewportWidth)));
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(BarProp.prototype, 'visible').get.call({})"),
                  "TypeError: Illegal invocation");
        // The fixture's page has no address yet: an opaque origin refuses.
        EXPECT_EQ(Outcome("document.hasStorageAccess()"), "fulfilled: false");
        // With an https address the page has a real origin, and the same call now answers true.
        page->SetURL("https://a.test/page.html");
        EXPECT_EQ(Outcome("document.hasStorageAccess()"), "fulfilled: true");
        EXPECT_EQ(Outcome("document.requestStorageAccess()"), "fulfilled: undefined");
        EXPECT_EQ(Outcome("Document.prototype.hasStorageAccess.call({})"), "rejected: TypeError: Illegal invocation");
        // A document made by DOMParser belongs to no window, so it is refused for its state,
        // whereas the plain object above is refused for its type.
        EXPECT_EQ(Outcome("new DOMParser().parseFromString('<p>', 'text/html').hasStorageAccess()"),
                  "rejected: InvalidStateError: Failed to execute 'hasStorageAccess' on 'Document': The document is "
                  "not fully active.");
    }
}
}
