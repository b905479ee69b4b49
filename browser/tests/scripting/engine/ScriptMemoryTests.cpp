// A page's script memory is bounded by its runtime's limit: the idioms that only grow meet a
// RangeError the page may catch, the page goes on and has its memory back once it lets go, and a
// page of another tab (an engine of its own) is not touched. The limit is made small here, so the
// cases are bounded by it, not by time.

#include "browser/graphics/PictureDecoder.h"
#include "browser/input/InputController.h"
#include "browser/net/ResourceTiming.h"
#include "browser/storage/DatabaseShed.h"
#include "browser/tests/fetch/LoopbackLoader.h"
#include "browser/tests/page/PageTestServer.h"
#include "browser/tests/scripting/support/EngineFixture.h"
#include "browser/tests/scripting/support/HeldLoader.h"
#include "core/AllocatorStatistics.h"
#include "core/FileSystem.h"
#include "core/Platform.h"
#include "core/tests/TestSupport.h"
#include "vyr/tests/support/HttpTestServer.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace script_memory_tests
{
namespace
{
    using scripting_tests::DescribeOutcome;

    // The limit of the runtimes made in the scope.
    class SmallMemoryLimit
    {
    public:
        explicit SmallMemoryLimit(uint64_t bytes) noexcept { javascript::Runtime::SetDefaultMemoryLimit(bytes); }
        ~SmallMemoryLimit() { javascript::Runtime::SetDefaultMemoryLimit(0); }
        SmallMemoryLimit(const SmallMemoryLimit&) = delete;
        SmallMemoryLimit& operator=(const SmallMemoryLimit&) = delete;
    };

    struct Tab
    {
        explicit Tab(const char* html)
        {
            engine.turnBudgetOn = false;
            page = core::MakePtr<browser::Page>();
            page->SetScriptRunner(&engine);
            page->LoadHTML(core::StringView(html));
            window = engine.FindWindowOfPage(page.Get());
        }
        ~Tab() { page.Reset(); }

        std::string Outcome(const char* source) { return DescribeOutcome(engine, *window, source); }

        // Declared before the page: the page goes first and tells the engine.
        browser::scripting::ScriptEngine engine;
        core::Ptr<browser::Page> page;
        browser::scripting::ScriptEngine::Window* window = nullptr;
    };

    constexpr uint64_t TestLimit = uint64_t(64) << 20;

    // A page at the small limit and a page of another tab beside it.
    struct LimitedTabs
    {
        explicit LimitedTabs(const char* html) : hostile(html) {}

        // The other tab's runtime has its own account: its work never meets the hostile page's.
        std::string OtherTabWorks()
        {
            return other.Outcome("new Array(1000000).fill(1).length + document.querySelectorAll('p').length");
        }
        // Whether the hostile page's console said, from its message number on, that the limit
        // refused something.
        bool SaidOutOfMemory(uint64_t from) const
        {
            const auto& messages = hostile.engine.ConsoleMessages();
            for (uint64_t i = from; i < messages.Count(); ++i)
                if (std::string(messages[i].text.Data())
                        .rfind("Uncaught RangeError: Out of memory: the script's memory is limited to", 0) == 0)
                    return true;
            return false;
        }
        // Holds the hostile page over its limit, whatever room the end of its last script left, until
        // Release: every cell the engine makes for it is refused.
        void HoldOverTheLimit()
        {
            core::MemoryAccount& memory = hostile.engine.GetRuntime()->Memory();
            memory.SetLimit(memory.Bytes() / 2);
        }
        void Release() { hostile.engine.GetRuntime()->Memory().SetLimit(TestLimit); }

        // Made first, so that both runtimes take it.
        SmallMemoryLimit limit{TestLimit};
        Tab hostile;
        Tab other{"<p>other</p>"};
    };
}

TEST(ScriptMemory, APageThatOnlyGrowsMeetsItsLimitAndAnotherTabKeepsWorking)
{
    LimitedTabs tabs("<p>hostile</p>");
    Tab& hostile = tabs.hostile;
    ASSERT_NE(hostile.window, nullptr);
    ASSERT_NE(tabs.other.window, nullptr);
    EXPECT_EQ(hostile.engine.GetRuntime()->Memory().Limit(), TestLimit);

    const struct
    {
        const char* what;
        const char* source;
        const char* outcome;
    } cases[] = {
        {"toSpliced of a length of 2^32",
         "try { Array.prototype.toSpliced.call({length: 2 ** 32, [2 ** 32 - 1]: 'e'}, 0, 1); 'finished' } "
         "catch (e) { e.name + ': ' + e.message }",
         "RangeError: Out of memory: the script's memory is limited to 64 MiB"},
        {"toReversed above the array length limit", "try { Array.prototype.toReversed.call({length: 2 ** 32}) } catch (e) { e.message }",
         "Invalid array length"},
        {"a loop that pushes objects", "try { const a = []; for (;;) a.push({}); } catch (e) { e instanceof RangeError }",
         "true"},
        {"strings kept on the window",
         "window.held = []; try { for (let i = 0;; i++) held.push('x'.repeat(10000) + i); } catch (e) { e.name }",
         "RangeError"},
        {"while the window holds them, more fails",
         "try { new Array(10000000).fill(0); 'made' } catch (e) { e.name }", "RangeError"},
        {"let go, the memory is there again", "held = null; new Array(1000000).fill(0).length", "1000000"},
        {"uncaught, the error reaches the page", "(function () { let list = null; for (;;) list = {next: list}; })()",
         "threw RangeError: Out of memory: the script's memory is limited to 64 MiB"},
        {"and the page goes on", "document.body.appendChild(document.createElement('p')); "
                                 "document.querySelectorAll('p').length",
         "2"},
        {"a page that keeps all it could take", "var full = []; try { for (;;) full.push({}); } catch (e) {} 0", "0"},
        {"runs its next small script", "[1, 2, 3].map(String).join()", "1,2,3"},
        {"but not a large one", "try { new Array(10000000).fill(0); 'made' } catch (e) { e.name }", "RangeError"},
        {"until it lets go", "full = null; new Array(1000000).fill(0).length", "1000000"},
        // A canvas's pixels count: one past the limit is refused, at the largest size canvases
        // took before (4096 x 4096) as at the larger ones they take now (8192 x 8192: an element,
        // an OffscreenCanvas, a resized ImageBitmap). The refused canvas keeps no surface, so its
        // next use asks again; a small canvas draws.
        {"a canvas of the old largest size",
         "var c = document.createElement('canvas'); c.width = c.height = 4096;"
         "try { c.getContext('2d'); 'made' } catch (e) { e.name }",
         "RangeError"},
        {"a larger canvas", "c.width = c.height = 8192; try { c.getContext('2d'); 'made' } catch (e) { e.name }",
         "RangeError"},
        {"the refused canvas's next use", "try { c.toDataURL() } catch (e) { e.name }", "RangeError"},
        {"a large OffscreenCanvas",
         "try { new OffscreenCanvas(8192, 8192).getContext('2d'); 'made' } catch (e) { e.name }", "RangeError"},
        {"a large resized ImageBitmap",
         "var s = document.createElement('canvas'); s.width = s.height = 2; s.getContext('2d').fillRect(0, 0, 1, 1);"
         "try { createImageBitmap(s, {resizeWidth: 8192, resizeHeight: 8192}); 'made' } catch (e) { e.name }",
         "RangeError"},
        {"a small canvas",
         "var k = document.createElement('canvas'); k.width = k.height = 64; var kx = k.getContext('2d');"
         "kx.fillRect(0, 0, 1, 1); kx.getImageData(0, 0, 1, 1).data[3]",
         "255"},
    };
    for (const auto& c : cases)
    {
        const std::string outcome = hostile.Outcome(c.source);
        EXPECT_EQ(outcome.substr(0, std::string(c.outcome).size()), c.outcome) << c.what << ": " << outcome;
        EXPECT_EQ(tabs.OtherTabWorks(), "1000001") << c.what;
    }
}
// A page that fills its limit and then builds the document: the tree, the parser, style and
// layout are the engine's own memory and never meet the script's limit, the JS objects of each
// step (wrappers, strings, buffers) do, as a RangeError the page catches where it made them; the
// document stays whole, the page and the other tab go on. Each row is one way of filling the
// limit (in the script or in the document) with one next step, the filling let go between rows.
TEST(ScriptMemory, APageAtItsLimitBuildsItsDocumentOrMeetsARangeError)
{
    LimitedTabs tabs("<div id=host></div>");
    Tab& hostile = tabs.hostile;
    ASSERT_NE(hostile.window, nullptr);
    ASSERT_NE(tabs.other.window, nullptr);

    const struct
    {
        const char* what;
        const char* fill;
    } fills[] = {
        {"array buffers", "for (;;) kept.push(new ArrayBuffer(1 << 20));"},
        {"strings", "for (let i = 0;; i++) kept.push('x'.repeat(10000) + i);"},
        {"closures", "for (let i = 0;; i++) kept.push(new ArrayBuffer(1 << 16), () => i);"},
        {"the document with buffers",
         "for (;;) { host.appendChild(document.createElement('div')).innerHTML = '<i>y</i>'; "
         "kept.push(new ArrayBuffer(1 << 16)); }"},
    };
    // Each answers "built N" with the paragraphs it left in #host, or the error's name; the check
    // after it counts them again, so a half-built tree shows. What a step takes (its markup, tree
    // or text) is made before the limit is filled.
    const struct
    {
        const char* what;
        const char* prepare;
        const char* step;
    } steps[] = {
        {"innerHTML of 30,000 paragraphs", "window.taken = '<p>x</p>'.repeat(30000);", "host.innerHTML = taken;"},
        {"100,000 createElement and appendChild", "",
         "for (let i = 0; i < 100000; i++) host.appendChild(document.createElement('p'));"},
        {"cloneNode(true) of a large tree",
         "window.taken = document.createElement('div'); taken.innerHTML = '<p><b>x</b></p>'.repeat(20000);",
         "host.appendChild(taken.cloneNode(true));"},
        {"insertAdjacentHTML and layout", "window.taken = '<p>x</p>'.repeat(30000);",
         "host.insertAdjacentHTML('beforeend', taken); host.offsetHeight; "
         "getComputedStyle(host.lastChild).width;"},
        {"a text node of a megabyte", "window.taken = 'z'.repeat(1 << 20);",
         "host.appendChild(document.createElement('p')).textContent = taken;"},
        {"a canvas drawn and read", "",
         "const c = host.appendChild(document.createElement('canvas')); c.width = c.height = 512; "
         "const g = c.getContext('2d'); g.fillRect(0, 0, 512, 512); g.getImageData(0, 0, 512, 512); "
         "host.appendChild(document.createElement('p'));"},
    };
    for (const auto& fill : fills)
        for (const auto& step : steps)
        {
            const std::string row = std::string(fill.what) + ", then " + step.what;
            ASSERT_EQ(hostile.Outcome((std::string("host.textContent = ''; window.kept = []; window.taken = null; ") +
                                       step.prepare + " 0")
                                          .c_str()),
                      "0")
                << row;
            const std::string filled =
                hostile.Outcome((std::string("try { ") + fill.fill + " } catch (e) { e.name }").c_str());
            EXPECT_EQ(filled, "RangeError") << row;
            const std::string outcome = hostile.Outcome(
                (std::string("try { ") + step.step +
                 " 'built ' + host.querySelectorAll('p').length } catch (e) { e.name }")
                    .c_str());
            // At its limit the script may meet the error in its own catch clause too (its scope takes
            // memory), which the page then sees uncaught.
            EXPECT_TRUE(outcome.rfind("built ", 0) == 0 || outcome == "RangeError" ||
                        outcome.rfind("threw RangeError: Out of memory", 0) == 0)
                << row << ": " << outcome;
            // Let go, the page counts what it has and walks the whole tree.
            const std::string counted = hostile.Outcome(
                "kept = taken = null; (() => { let n = 0; for (const e of document.querySelectorAll('*')) n++; "
                "return n === document.getElementsByTagName('*').length && host.querySelectorAll('p').length === "
                "host.getElementsByTagName('p').length && host.parentNode === document.body; })()");
            EXPECT_EQ(counted, "true") << row;
            if (outcome.rfind("built ", 0) == 0)
            {
                EXPECT_EQ("built " + hostile.Outcome("host.querySelectorAll('p').length"), outcome) << row;
            }
            EXPECT_EQ(hostile.Outcome("document.body.appendChild(document.createElement('hr')).remove(); "
                                      "new Array(1000000).fill(1).length"),
                      "1000000")
                << row;
            EXPECT_EQ(tabs.OtherTabWorks(), "1000001") << row;
        }
}
// The wrappers of a tree the page lets go count to its memory until the tree is freed: the host's
// scripts run one after another before its next turn free what each let go, so a page that builds,
// visits and drops tens of thousands of elements script after script keeps its memory (before,
// every cycle left its 30,000 wrappers, 3.8 MB, until a turn, and ten cycles filled the limit).
TEST(ScriptMemory, TreesAPageDropsGiveTheirWrappersBackBeforeTheNextTurn)
{
    LimitedTabs tabs("<div id=host></div>");
    Tab& hostile = tabs.hostile;
    ASSERT_NE(hostile.window, nullptr);
    core::MemoryAccount& memory = hostile.engine.GetRuntime()->Memory();
    const auto smallBytes = [&memory] {
        core::detail::HandOverSmallBlockCounts();
        return memory.SmallBytes();
    };
    const char* const build = "host.innerHTML = '<p><b>x</b></p>'.repeat(15000); var n = 0; "
                              "for (const e of document.querySelectorAll('*')) n++; ";
    const struct
    {
        const char* what;
        const char* step;
        const char* drop; // a later script's, or none
    } cases[] = {
        {"dropped by the same script", "host.textContent = ''; n", nullptr},
        {"dropped by the next script", "n", "host.textContent = ''; 0"},
        {"replaced by the next tree", "n", nullptr},
        {"removed with its host", "var h = host; h.remove(); document.body.appendChild(h); n", nullptr},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(hostile.Outcome("host.textContent = ''; 0"), "0") << c.what;
        const uint64_t before = smallBytes();
        for (int cycle = 0; cycle < 10; ++cycle)
        {
            EXPECT_EQ(hostile.Outcome((std::string(build) + c.step).c_str()), "30004") << c.what << ", cycle " << cycle;
            if (c.drop != nullptr)
            {
                EXPECT_EQ(hostile.Outcome(c.drop), "0") << c.what << ", cycle " << cycle;
            }
        }
        ASSERT_EQ(hostile.Outcome("host.textContent = ''; 0"), "0") << c.what;
        // At most what one cycle's wrappers take waits for the amortised collection.
        EXPECT_LT(smallBytes(), before + (uint64_t(4) << 20)) << c.what;
        EXPECT_EQ(hostile.Outcome("new Array(1000000).fill(1).length"), "1000000") << c.what;
    }
    EXPECT_EQ(tabs.OtherTabWorks(), "1000001");
}
// What the engine makes for a task of a page at its limit (the event object of a message, the error
// event reporting a timer's RangeError) meets the limit outside the script's instructions: the task
// ends with the RangeError on the console, never out of the event loop, and the page and the other
// tab go on.
TEST(ScriptMemory, ATaskOfAPageAtItsLimitEndsWithTheErrorOnTheConsole)
{
    LimitedTabs tabs("<p>hostile</p>");
    Tab& hostile = tabs.hostile;
    ASSERT_NE(hostile.window, nullptr);
    ASSERT_NE(tabs.other.window, nullptr);
    const struct
    {
        const char* what;
        const char* queue;
    } cases[] = {
        {"a message event", "postMessage('x', '*');"},
        {"a timer whose error is reported", "setTimeout(() => { window.got = 'timer ' + [1, 2].join(); }, 0);"},
        {"an event dispatched by a timer's native side", "setTimeout(() => dispatchEvent(new MessageEvent('message', {data: 'y'})), 0);"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(hostile.Outcome((std::string("window.got = 'nothing'; onmessage = e => { got = e.data; }; ") +
                                   c.queue + " window.full = []; try { for (;;) full.push({}); } catch (e) {} 0")
                                      .c_str()),
                  "0")
            << c.what;
        tabs.HoldOverTheLimit();
        const uint64_t messages = hostile.engine.ConsoleMessages().Count();
        EXPECT_NO_THROW(hostile.engine.RunDueTasks()) << c.what;
        EXPECT_NO_THROW(tabs.other.engine.RunDueTasks()) << c.what;
        tabs.Release();
        EXPECT_TRUE(tabs.SaidOutOfMemory(messages)) << c.what;
        EXPECT_EQ(hostile.Outcome("full = null; got"), "nothing") << c.what;
        EXPECT_EQ(hostile.Outcome("new Array(1000000).fill(1).length"), "1000000") << c.what;
        EXPECT_EQ(tabs.OtherTabWorks(), "1000001") << c.what;
    }
}
// What the host hands a page held over its limit (a click or a key of the user's, the load event,
// the resize the rendering update fires) is refused outside the script's instructions: the console says so,
// the call returns as if no listener had canceled, and the page goes on once it lets go.
TEST(ScriptMemory, TheHostsEventsForAPageAtItsLimitEndWithTheErrorOnTheConsole)
{
    LimitedTabs tabs("<p>hostile</p>");
    Tab& hostile = tabs.hostile;
    ASSERT_NE(hostile.window, nullptr);
    browser::Page& page = *hostile.page;
    browser::dom::Node* body = page.document->Body();
    ASSERT_NE(body, nullptr);
    // An element the script has not touched yet: its wrapper is made by the engine's call.
    const auto freshElement = [&](const char* name) {
        return static_cast<browser::dom::Element*>(
            body->AppendChild(core::MakePtr<browser::dom::Element>(name, browser::dom::HTMLNamespace)));
    };
    const struct
    {
        const char* what;
        std::function<bool()> hand;
        const char* prepare = nullptr; // the page's script before it fills its memory, or none
    } cases[] = {
        {"a click", [&] { return hostile.engine.DispatchPlainEvent(page, body, "click", true, true); }},
        {"a key", [&] {
             browser::KeyInput key;
             key.type = core::String("keydown");
             key.key = core::String("a");
             key.code = core::String("KeyA");
             return hostile.engine.DispatchKeyEvent(page, body, key);
         }},
        {"the load event", [&] { hostile.engine.FireLoad(page); return true; }},
        {"a resize in the rendering update", [&] {
             page.SetViewportSize(page.FrameContentSize().x + 10, page.FrameContentSize().y);
             return hostile.engine.UpdateRendering();
         }},
        // What the page's style and its controls tell the engine from the host's own pumps,
        // outside every task (a load's resource timing entry waits instead: the test after this).
        {"beforeunload", [&] { return !hostile.engine.FireBeforeUnload(page); }},
        {"a popover's beforetoggle", [&] { return hostile.engine.FireBeforeToggle(page, page.document->Body(), true, nullptr); }},
        {"a command", [&] { return hostile.engine.DispatchCommand(page, page.document->Body(), nullptr, "--custom"); }},
        // What the page's own controls tell the engine while they change (an element the script
        // has not touched, whose wrapper the engine makes at the full account).
        {"a dialog closed with a return value", [&] {
             browser::dom::Element* dialog = freshElement("dialog");
             dialog->SetAttribute("open", "");
             hostile.engine.OpenStateChanged(page, dialog, core::Optional<core::String>(core::String("done")));
             // It closes as asked, whatever the engine could not make for it.
             return dialog->GetAttribute("open").Data() == nullptr;
         }},
        {"a toggle queued for an element", [&] {
             hostile.engine.QueueToggle(page, freshElement("details"), false, true, nullptr);
             return true;
         }},
        {"the page's own attribute set", [&] {
             browser::dom::Element* element = freshElement("details");
             hostile.engine.SetAttribute(page, element, "open", "");
             return element->GetAttribute("open").Data() != nullptr;
         },
         "new MutationObserver(() => {}).observe(document.body, {attributes: true, subtree: true, attributeOldValue: true});"},
        {"the page's own attribute removed", [&] {
             browser::dom::Element* element = freshElement("details");
             element->SetAttribute("open", "");
             hostile.engine.RemoveAttribute(page, element, "open");
             return element->GetAttribute("open").Data() == nullptr;
         },
         "new MutationObserver(() => {}).observe(document.body, {attributes: true, subtree: true, attributeOldValue: true});"},
    };
    for (const auto& c : cases)
    {
        if (c.prepare != nullptr)
        {
            EXPECT_EQ(hostile.Outcome((std::string(c.prepare) + " 0").c_str()), "0") << c.what;
        }
        EXPECT_EQ(hostile.Outcome("window.got = 'nothing'; for (const type of ['click', 'keydown', 'load', 'resize', 'beforeunload', 'beforetoggle', 'command']) { addEventListener(type, () => { got = type; }, true); } "
                                  "window.full = []; try { for (;;) full.push({}); } catch (e) {} 0"),
                  "0")
            << c.what;
        tabs.HoldOverTheLimit();
        const uint64_t messages = hostile.engine.ConsoleMessages().Count();
        bool notCanceled = false;
        EXPECT_NO_THROW(notCanceled = c.hand()) << c.what;
        tabs.Release();
        EXPECT_TRUE(notCanceled) << c.what;
        EXPECT_TRUE(tabs.SaidOutOfMemory(messages)) << c.what;
        EXPECT_EQ(hostile.Outcome("full = null; document.body.click(); got"), "click") << c.what;
    }
}
}

namespace script_memory_tests
{
// A load's resource timing entry, which the page's loader reports from its own pump while the page
// is held over its limit, waits for room and is there once the page lets go, with nothing said on
// the console (before, it was refused, said and lost).
TEST(ScriptMemory, AResourceTimingEntryReportedAtTheLimitWaitsForRoom)
{
    LimitedTabs tabs("<p>hostile</p>");
    Tab& hostile = tabs.hostile;
    ASSERT_NE(hostile.window, nullptr);
    EXPECT_EQ(hostile.Outcome("window.full = []; try { for (;;) full.push({}); } catch (e) {} 0"), "0");
    tabs.HoldOverTheLimit();
    const uint64_t messages = hostile.engine.ConsoleMessages().Count();
    browser::ResourceTiming timing;
    timing.name = core::String("http://127.0.0.1/progress.png");
    timing.initiatorType = core::String("img");
    timing.startTime = core::Clock::Now();
    timing.endTime = timing.startTime;
    EXPECT_NO_THROW(hostile.engine.ResourceTimingReady(*hostile.page, timing));
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NO_THROW(hostile.engine.RunDueTasks());
        core::Sleep(core::Clock::Frequency / 200);
    }
    tabs.Release();
    EXPECT_EQ(hostile.Outcome("full = null; 0"), "0");
    const char* const entries = "performance.getEntriesByType('resource').map(e => e.name + ' ' + e.initiatorType).join()";
    for (int i = 0; i < 100 && hostile.Outcome(entries).empty(); ++i)
    {
        hostile.engine.RunDueTasks();
        core::Sleep(core::Clock::Frequency / 100);
    }
    EXPECT_EQ(hostile.Outcome(entries), "http://127.0.0.1/progress.png img");
    EXPECT_FALSE(tabs.SaidOutOfMemory(messages));
}

// Classes the page made and dropped are cycles only a collection frees: a large block (an array's
// elements, a string's text, a Map's table) the full account refuses waits for that collection
// and is asked for again, so it fits in the room the page let go (before, the block was refused
// with the account full of garbage: a 1,000,000-element array failed at 131,072 elements). A
// limit full of classes the page keeps still refuses it.
TEST(ScriptMemory, ALargeBlockFitsInTheRoomOfDroppedCycles)
{
    LimitedTabs tabs("<p>hostile</p>");
    Tab& hostile = tabs.hostile;
    ASSERT_NE(hostile.window, nullptr);
    const struct
    {
        const char* what;
        const char* make;
        const char* made;
    } blocks[] = {
        {"an array of 1,000,000 elements", "new Array(1000000).fill(1).length", "1000000"},
        {"a string of a megabyte", "'x'.repeat(1 << 20).length", "1048576"},
        {"a Map of 100,000 entries",
         "(() => { const m = new Map(); for (let i = 0; i < 100000; i++) m.set(i, i); return m.size; })()", "100000"},
    };
    for (const auto& block : blocks)
    {
        EXPECT_EQ(hostile.Outcome("(() => { const a = []; try { for (;;) a.push(class {}); } catch (e) { return e.name; } })()"),
                  "RangeError")
            << block.what;
        EXPECT_EQ(hostile.Outcome((std::string("try { ") + block.make + " } catch (e) { e.name }").c_str()), block.made)
            << block.what;
        EXPECT_EQ(hostile.Outcome("window.kept = []; try { for (;;) kept.push(class {}); } catch (e) { e.name }"),
                  "RangeError")
            << block.what;
        const std::string full = hostile.Outcome((std::string("try { ") + block.make + " } catch (e) { e.name }").c_str());
        // At the limit the script may meet the error in its own catch clause too.
        EXPECT_TRUE(full == "RangeError" || full.rfind("threw RangeError: Out of memory", 0) == 0)
            << block.what << ": " << full;
        EXPECT_EQ(hostile.Outcome((std::string("kept = null; ") + block.make).c_str()), block.made) << block.what;
    }
    EXPECT_EQ(tabs.OtherTabWorks(), "1000001");
}
}

namespace script_memory_tests
{
// A child list record comes amid the change it reports: refused at a full account, the record is
// dropped and said on the console, and the change completes with all its steps (a radio joining
// its group unchecks the others; a run of children leaves whole). Before, the refusal left the
// insertion without its steps (two checked radios in one group) and the run's records queued for
// removals that never happened, out of the engine as core::OutOfMemory.
TEST(ScriptMemory, AChildListRecordRefusedAtTheLimitLeavesTheChangeWhole)
{
    LimitedTabs tabs("<form id=f><input type=radio name=g id=a checked><i>1</i><i>2</i></form>");
    Tab& hostile = tabs.hostile;
    ASSERT_NE(hostile.window, nullptr);
    browser::dom::Document* document = hostile.page->document.Get();
    browser::dom::Node* form = document->GetElementById("f");
    ASSERT_NE(form, nullptr);
    const struct
    {
        const char* what;
        std::function<void()> change;
        const char* check; // true once the change is whole
    } cases[] = {
        {"a checked radio inserted",
         [&] {
             core::Ptr<browser::dom::Element> radio = core::MakePtr<browser::dom::Element>("input", browser::dom::HTMLNamespace);
             radio->SetAttribute("type", "radio");
             radio->SetAttribute("name", "g");
             radio->SetAttribute("checked", "");
             hostile.engine.InsertBefore(form, core::Ptr<browser::dom::Node>(static_cast<core::Ptr<browser::dom::Element>&&>(radio)), nullptr);
         },
         "f.elements.length === 2 && !a.checked && f.elements[1].checked"},
        {"every child removed", [&] { hostile.engine.RemoveAllChildren(form); }, "f.childNodes.length === 0"},
    };
    ASSERT_EQ(hostile.Outcome("window.seen = 0; new MutationObserver(list => { seen += list.length; })"
                              ".observe(document.body, {childList: true, subtree: true}); 0"),
              "0");
    for (const auto& c : cases)
    {
        EXPECT_EQ(hostile.Outcome("window.full = []; try { for (;;) full.push({}); } catch (e) {} 0"), "0") << c.what;
        tabs.HoldOverTheLimit();
        const uint64_t messages = hostile.engine.ConsoleMessages().Count();
        EXPECT_NO_THROW(c.change()) << c.what;
        tabs.Release();
        EXPECT_TRUE(tabs.SaidOutOfMemory(messages)) << c.what;
        EXPECT_EQ(hostile.Outcome((std::string("full = null; ") + c.check).c_str()), "true") << c.what;
    }
    // Once it lets go, the records come again.
    EXPECT_EQ(hostile.Outcome("seen = 0; f.appendChild(document.createElement('b')); 0"), "0");
    hostile.engine.RunDueTasks();
    EXPECT_EQ(hostile.Outcome("seen"), "1");
}
}

namespace script_memory_tests
{
// The small blocks a page's script makes own (a RegExp's program, a Date's, a table of properties)
// count to its account, whoever frees them, and the idioms made of them meet the limit: they
// counted nowhere before, so 10,000s of RegExps held 11 times the limit.
TEST(ScriptMemory, SmallBlocksAPageMakesCountToItsLimit)
{
    const SmallMemoryLimit limit(uint64_t(64) << 20);
    Tab page("<p>page</p>");
    ASSERT_NE(page.window, nullptr);
    core::MemoryAccount& account = page.engine.GetRuntime()->Memory();
    core::detail::HandOverSmallBlockCounts();
    const uint64_t before = account.SmallBytes();
    EXPECT_EQ(page.Outcome("window.kept = []; for (let i = 0; i < 20000; i++)"
                           "  kept.push(new RegExp('a' + i + '(b|c)*d'), new Date(i), {['p' + i]: i}); kept.length"),
              "60000");
    core::detail::HandOverSmallBlockCounts();
    EXPECT_GT(account.SmallBytes(), before + (uint64_t(1) << 20));
    EXPECT_EQ(page.Outcome("kept = null; 0"), "0");
    page.engine.GetRuntime()->GetHeap().CollectCycles();
    core::detail::HandOverSmallBlockCounts();
    EXPECT_LT(account.SmallBytes(), before + (uint64_t(1) << 20));
    const struct
    {
        const char* what;
        const char* source;
    } idioms[] = {
        {"RegExps", "const keep = []; for (let i = 0;; i++) keep.push(new RegExp('a' + i + '(b|c)*d[e-z]+'));"},
        {"Dates", "const keep = []; for (let i = 0;; i++) keep.push(new Date(i));"},
        {"Symbols", "const keep = []; for (let i = 0;; i++) keep.push(Symbol('s' + i));"},
        {"properties", "const o = {}; for (let i = 0;; i++) o['p' + i] = i;"},
    };
    for (const auto& idiom : idioms)
        EXPECT_EQ(page.Outcome((std::string("try { ") + idiom.source + " } catch (e) { e.name }").c_str()),
                  "RangeError")
            << idiom.what;
    EXPECT_EQ(page.Outcome("document.querySelectorAll('p').length"), "1");
}
}

namespace script_memory_tests
{
// Script a binding runs while it converts its arguments (a toString, a valueOf, a getter) is the
// page's own work: it meets the page's limit like any other script, also where the member goes on
// to change the tree, whose memory is the engine's. Each row grows by 400 MiB at a 64 MiB limit.
TEST(ScriptMemory, ScriptRunByABindingsConversionMeetsTheLimit)
{
    LimitedTabs tabs("<div id=host><p>x</p></div><table id=grid></table><input id=field>");
    Tab& hostile = tabs.hostile;
    ASSERT_NE(hostile.window, nullptr);
    const char* const grow = "for (let i = 0; i < 400; i++) kept.push(new ArrayBuffer(1 << 20));";
    const struct
    {
        const char* what;
        const char* call; // ARG stands for the object whose conversion grows
    } cases[] = {
        {"setAttribute's value", "host.setAttribute('x', ARG);"},
        {"append's string", "host.append(ARG);"},
        {"appendChild of a text node made from it", "host.appendChild(document.createTextNode(ARG));"},
        {"insertRow's index", "grid.insertRow(ARG);"},
        {"a reflected number", "field.maxLength = ARG;"},
        {"innerHTML's setter", "host.innerHTML = ARG;"},
        {"insertAdjacentHTML's markup", "host.insertAdjacentHTML('beforeend', ARG);"},
        {"a style property's setter", "host.style.color = ARG;"},
        {"setProperty's value", "host.style.setProperty('color', ARG);"},
        {"cssText's setter", "host.style.cssText = ARG;"},
        {"a getter of a dictionary", "host.dispatchEvent(new Event('x', {get bubbles() { GROW return true; }}));"},
        {"a generator run by the conversion", "host.setAttribute('y', {toString() { "
                                              "const g = (function* () { GROW yield 'v'; })(); return g.next().value; }});"},
    };
    for (const auto& c : cases)
    {
        std::string call = c.call;
        const std::string arg = std::string("{toString() { ") + grow + " return '1'; }, valueOf() { " + grow +
                                " return 0; }}";
        for (std::string::size_type at; (at = call.find("ARG")) != std::string::npos;)
            call.replace(at, 3, arg);
        for (std::string::size_type at; (at = call.find("GROW")) != std::string::npos;)
            call.replace(at, 4, grow);
        const std::string outcome = hostile.Outcome(
            ("window.kept = []; try { " + call + " 'no error, ' + kept.length + ' buffers held' } catch (e) { e.name }")
                .c_str());
        EXPECT_EQ(outcome, "RangeError") << c.what;
        EXPECT_EQ(hostile.Outcome("kept = null; new Array(1000000).fill(1).length"), "1000000") << c.what;
        EXPECT_EQ(tabs.OtherTabWorks(), "1000001") << c.what;
    }
    // A generator's body, which runs on a stack of its own, meets it too.
    const std::string generator = std::string("window.kept = []; try { (function* () { ") + grow +
                                  " yield 0; })().next(); 'held' } catch (e) { e.name }";
    EXPECT_EQ(hostile.Outcome(generator.c_str()), "RangeError");
}
}

namespace script_memory_tests
{
// The page's nodes count to its memory (the tree's work is never refused halfway; the members that
// make nodes refuse first): a page that only builds its document meets its limit as a RangeError
// with the document whole, instead of building a million elements under a 64 MiB limit, and has its
// memory back once it lets the tree go.
TEST(ScriptMemory, ThePagesNodesCountToItsLimit)
{
    LimitedTabs tabs("<div id=host><p id=kept>kept</p></div>");
    Tab& hostile = tabs.hostile;
    ASSERT_NE(hostile.window, nullptr);
    core::MemoryAccount& memory = hostile.engine.GetRuntime()->Memory();

    const uint64_t before = memory.OwnBytes();
    EXPECT_EQ(hostile.Outcome("host.insertAdjacentHTML('beforeend', '<b>x</b>'.repeat(10000)); "
                              "host.childElementCount"),
              "10001");
    // An element and its text take a block each of the node pool.
    EXPECT_GT(memory.OwnBytes(), before + 10000 * 2 * 64);
    EXPECT_EQ(hostile.Outcome("host.replaceChildren(kept); host.childElementCount"), "1");
    EXPECT_LT(memory.OwnBytes(), before + 10000 * 64);

    // 100 pieces of 160 KB of markup: 2,000,000 elements and as many texts.
    const std::string outcome = hostile.Outcome(
        "window.piece = '<b>x</b>'.repeat(20000); window.added = 0; "
        "try { for (; added < 100; added++) host.insertAdjacentHTML('beforeend', piece); 'built all' } "
        "catch (e) { e.name }");
    EXPECT_TRUE(outcome == "RangeError" || outcome.rfind("threw RangeError: Out of memory", 0) == 0) << outcome;
    // Looked at with room to spare: the pieces before the refusal are whole, the refused one is not there.
    memory.SetLimit(TestLimit * 4);
    EXPECT_EQ(hostile.Outcome("const n = host.childElementCount - 1; "
                              "(n % 20000 === 0 && n / 20000 === added && added > 0 && added < 100 && "
                              "host.querySelectorAll('b').length === n && host.firstChild === kept) + ''"),
              "true");
    memory.SetLimit(TestLimit);

    // Past the limit, what makes nodes refuses and leaves the tree as it was.
    const struct
    {
        const char* what;
        const char* step;
    } refused[] = {
        {"innerHTML", "kept.innerHTML = '<i>made</i>';"},
        {"outerHTML", "kept.outerHTML = '<i>made</i>';"},
        {"insertAdjacentHTML", "kept.insertAdjacentHTML('afterbegin', '<i>made</i>');"},
        {"createContextualFragment", "kept.append(new Range().createContextualFragment('<i>made</i>'));"},
        {"createElement", "kept.append(document.createElement('i'));"},
        {"createTextNode", "kept.append(document.createTextNode('made'));"},
        {"cloneNode", "kept.append(kept.cloneNode(true));"},
        {"importNode", "kept.append(document.importNode(kept, true));"},
        {"parseFromString", "kept.append(new DOMParser().parseFromString('<i>made</i>', 'text/html').body);"},
        {"append of a text", "kept.append('made');"},
        {"insertAdjacentText", "kept.insertAdjacentText('beforeend', 'made');"},
        {"splitText", "kept.firstChild.splitText(1);"},
        {"innerText", "kept.innerText = 'made';"},
    };
    for (const auto& c : refused)
    {
        ASSERT_EQ(hostile.Outcome("host.innerHTML = '<p id=kept>kept</p>'; 0"), "0") << c.what;
        tabs.HoldOverTheLimit();
        const std::string step = hostile.Outcome((std::string("try { ") + c.step + " 'made' } catch (e) { e.name }").c_str());
        tabs.Release();
        EXPECT_TRUE(step == "RangeError" || step.rfind("threw RangeError: Out of memory", 0) == 0) << c.what << ": " << step;
        EXPECT_EQ(hostile.Outcome("host.innerHTML"), "<p id=\"kept\">kept</p>") << c.what;
    }
    // Elements made one at a time in a loop meet the limit too, and the page works on once it
    // dropped them.
    EXPECT_EQ(hostile.Outcome("host.innerHTML = ''; 0"), "0");
    const std::string looped = hostile.Outcome(
        "window.made = 0; window.box = document.createElement('div'); "
        "try { for (; made < 4000000; made++) box.appendChild(document.createElement('b')); 'made all' } "
        "catch (e) { e.name }");
    EXPECT_TRUE(looped == "RangeError" || looped.rfind("threw RangeError: Out of memory", 0) == 0) << looped;
    EXPECT_EQ(hostile.Outcome("box = null; made > 1000 && made < 4000000"), "true");
    EXPECT_EQ(hostile.Outcome("host.innerHTML = ''; piece = null; 0"), "0");
    EXPECT_LT(memory.OwnBytes(), before + (uint64_t(1) << 20));
    EXPECT_EQ(hostile.Outcome("host.innerHTML = '<p>again</p>'.repeat(1000); new Array(1000000).fill(1).length"),
              "1000000");
    EXPECT_EQ(tabs.OtherTabWorks(), "1000001");
}

namespace
{
    // Spans with an attribute, styled and laid out as the count doubles (as a page's updates
    // would), until all are made or the limit refuses one.
    const char* const SpansWithAnAttribute =
        "window.made = 0; "
        "try { for (; made < 100000000; made++) { const s = document.createElement('span'); "
        "s.setAttribute('data-n', 'v' + made); host.appendChild(s); "
        "if (made >= 1024 && (made & (made - 1)) === 0) host.offsetHeight; } 'made all' } "
        "catch (e) { e.name }";
}

// A node is charged what it really holds, its attribute list, computed style and layout box
// among them, not only its block: the account grows by about what the heap hands out for the
// nodes, within half of it either way. (Only the block was counted, a quarter of the cost: at the
// default limit a page made millions of spans, gigabytes resident, and never met its limit.) The
// heap's own count is the measure, not the process's resident memory, which pages freed by
// earlier work serve without growing.
TEST(ScriptMemory, ANodesChargeIsAboutWhatItHolds)
{
    const SmallMemoryLimit limit(uint64_t(4) << 30);
    Tab tab("<div id=host></div>");
    ASSERT_NE(tab.window, nullptr);
    core::MemoryAccount& memory = tab.engine.GetRuntime()->Memory();
    // The node pool keeps some empty chunks for the next nodes, as many as earlier work left it: a
    // tree made and dropped first leaves it all it keeps. That tree is never laid out: its boxes
    // would go back at the next update, the measured one, and hide as much of the new tree's.
    ASSERT_EQ(tab.Outcome("host.innerHTML = '<span></span>'.repeat(100000); host.textContent = ''; 0"), "0");
    const uint64_t heldBefore = core::HeldBytes();
    const uint64_t chargedBefore = memory.Bytes();
    EXPECT_EQ(tab.Outcome("for (let i = 0; i < 100000; i++) { const s = document.createElement('span'); "
                          "s.setAttribute('data-n', 'v' + i); host.appendChild(s); } "
                          "host.offsetHeight + getComputedStyle(host.lastChild).display + host.childElementCount"),
              "0inline100000");
    const double held = double(core::HeldBytes() - heldBefore);
    const double charged = double(memory.Bytes() - chargedBefore);
    EXPECT_GT(charged, held / 2) << "held " << held << ", charged " << charged;
    EXPECT_LT(charged, held * 3 / 2) << "held " << held << ", charged " << charged;
    // The charge goes back with the nodes.
    EXPECT_EQ(tab.Outcome("host.textContent = ''; 0"), "0");
    EXPECT_LT(memory.Bytes(), chargedBefore + (uint64_t(8) << 20));
}

// At a small limit a loop of spans with an attribute ends in the RangeError the page catches, the
// tree whole, with what the heap holds grown by at most about twice the limit; the page works on
// once it lets them go.
TEST(ScriptMemory, SpansWithAnAttributeMeetTheLimitWithinTwiceItsMemory)
{
    for (const uint64_t limitBytes : {uint64_t(64) << 20, uint64_t(256) << 20})
    {
        const SmallMemoryLimit limit(limitBytes);
        Tab tab("<div id=host></div>");
        ASSERT_NE(tab.window, nullptr);
        // The heap's count, not the resident memory, which pages earlier work freed serve unseen.
        const uint64_t heldBefore = core::HeldBytes();
        const std::string outcome = tab.Outcome(SpansWithAnAttribute);
        // The page's update styles and lays out every span made (outside the script, which is at
        // its limit).
        tab.page->Update();
        const int64_t grown = int64_t(core::HeldBytes()) - int64_t(heldBefore);
        EXPECT_TRUE(outcome == "RangeError" || outcome.rfind("threw RangeError: Out of memory", 0) == 0)
            << limitBytes << ": " << outcome;
        EXPECT_LT(grown, int64_t(2 * limitBytes)) << limitBytes;
        EXPECT_EQ(tab.Outcome("(made > 10000 && host.childElementCount === made && "
                              "host.lastChild.getAttribute('data-n') === 'v' + (made - 1)) + ''"),
                  "true")
            << limitBytes;
        // The spans' wrappers go by the next turn, and the nodes with them.
        EXPECT_EQ(tab.Outcome("host.textContent = ''; 0"), "0") << limitBytes;
        EXPECT_EQ(tab.Outcome("host.innerHTML = '<p>again</p>'.repeat(1000); "
                              "host.childElementCount + new Array(100000).fill(1).length"),
                  "101000")
            << limitBytes;
    }
}
}

namespace script_memory_tests
{
namespace
{
    // A picture of 1 x 1 pixels.
    const char* const OnePixel = "data:image/png;base64,"
                                 "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
}

// Loads of every kind the page has whose answers arrive while its worker holds the whole shared
// budget: each ends, once the worker lets go, in its result or its error, never pending. Before,
// the task that carried each completion met the full budget, was said on the console as refused
// and was lost: the promises stayed pending and no load or error event came.
TEST(ScriptMemory, LoadsThatFinishWhileAWorkerHoldsTheBudgetSettle)
{
    browser::storage::DatabaseShed shed;
    LimitedTabs tabs("<p>hostile</p>");
    Tab& hostile = tabs.hostile;
    ASSERT_NE(hostile.window, nullptr);
    hostile.page->databaseShed = &shed;
    hostile.page->SetURL("https://a.test/page.html");
    browser::scripting::ScriptEngine& engine = hostile.engine;
    ASSERT_EQ(hostile.Outcome("window.worker = new Worker(URL.createObjectURL(new Blob(['self.held = null; "
                              "onmessage = () => {};'], {type: 'text/javascript'}))); 0"),
              "0");
    const auto turnsUntil = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i)
        {
            engine.RunDueTasks();
            core::Sleep(core::Clock::Frequency / 100);
        }
        return done();
    };
    const auto inWorker = [&](const char* source) {
        return scripting_tests::DescribeOutcome(engine, *engine.WorkerWindows()[0], source);
    };
    ASSERT_TRUE(turnsUntil([&] { return engine.WorkerWindows().Count() == 1 && inWorker("typeof held") == "object"; }));
    const struct
    {
        const char* name;
        const char* start; // settles settled[name] with "ok ..." or "error ..."
    } loads[] = {
        {"fetch", "fetch('data:text/plain,fetched').then(r => r.text()).then(ok('fetch'), error('fetch'));"},
        {"fetch of a blob", "fetch(URL.createObjectURL(new Blob(['blob']))).then(r => r.text()).then(ok('fetch of a blob'), "
                            "error('fetch of a blob'));"},
        {"XMLHttpRequest", "const x = new XMLHttpRequest(); x.open('GET', 'data:text/plain,xhr');"
                           "x.onloadend = () => { settled['XMLHttpRequest'] = (x.status == 200 ? 'ok ' : 'error ') + x.responseText; };"
                           "x.send();"},
        {"img", "const i = document.body.appendChild(new Image()); i.onload = () => ok('img')(i.naturalWidth);"
                "i.onerror = () => error('img')(); i.src = PIXEL;"},
        {"Image.decode()", "const d = new Image(); d.src = PIXEL; d.decode().then(() => ok('Image.decode()')(d.naturalWidth), "
                           "error('Image.decode()'));"},
        {"createImageBitmap", "fetch(PIXEL).then(r => r.blob()).then(b => createImageBitmap(b)).then(m => ok('createImageBitmap')(m.width), "
                              "error('createImageBitmap'));"},
        {"Blob.text()", "new Blob(['text']).text().then(ok('Blob.text()'), error('Blob.text()'));"},
        {"FileReader", "const r = new FileReader(); r.onload = () => ok('FileReader')(r.result);"
                       "r.onerror = () => error('FileReader')(r.error); r.readAsText(new Blob(['read']));"},
        {"a script element", "const s = document.createElement('script'); s.src = 'data:text/javascript,window.ran = 1';"
                             "s.onload = () => ok('a script element')(window.ran); s.onerror = () => error('a script element')();"
                             "document.body.append(s);"},
        {"a module script", "const m = document.createElement('script'); m.type = 'module'; "
                            "m.src = 'data:text/javascript,window.module = 2';"
                            "m.onload = () => ok('a module script')(window.module); m.onerror = () => error('a module script')();"
                            "document.body.append(m);"},
        {"a style sheet", "const l = document.createElement('link'); l.rel = 'stylesheet'; l.href = 'data:text/css,p{}';"
                          "l.onload = () => ok('a style sheet')(l.sheet.cssRules.length); l.onerror = () => error('a style sheet')();"
                          "document.head.append(l);"},
        {"FontFace.load()", "new FontFace('f', 'url(data:font/woff2,broken)').load().then(ok('FontFace.load()'), "
                            "error('FontFace.load()'));"},
        {"IndexedDB", "const q = indexedDB.open('settling'); q.onsuccess = () => ok('IndexedDB')(q.result.name);"
                      "q.onerror = () => error('IndexedDB')(q.error);"},
    };
    std::string start = std::string("window.settled = {}; const PIXEL = '") + OnePixel +
                        "'; const ok = n => v => { settled[n] = 'ok ' + v; }; "
                        "const error = n => e => { settled[n] = 'error ' + (e && e.name); };";
    for (const auto& load : loads)
        start += std::string("{ ") + load.start + " }";
    ASSERT_EQ(hostile.Outcome((start + " 0").c_str()), "0");
    // The worker takes the whole budget before any answer is handed to the page.
    EXPECT_EQ(inWorker("held = null; try { for (;;) held = {next: held}; } catch (e) { e.name }"), "RangeError");
    // What is left is less than a collection at the limit must free for an allocation to go on.
    core::MemoryAccount& memory = engine.GetRuntime()->Memory();
    EXPECT_FALSE(memory.Fits(TestLimit / 32));
    // The answers arrive while it holds it.
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_NO_THROW(engine.RunDueTasks());
        core::Sleep(core::Clock::Frequency / 200);
    }
    EXPECT_FALSE(memory.Fits(TestLimit / 32));
    // It lets go, and every load settles.
    EXPECT_EQ(inWorker("held = null; 0"), "0");
    const std::string names = [&] {
        std::string list;
        for (const auto& load : loads)
            list += std::string(list.empty() ? "" : ", ") + "'" + load.name + "'";
        return "[" + list + "]";
    }();
    const std::string pending = "(" + names + ".filter(n => !(n in settled)).join(', ')) || 'none'";
    EXPECT_TRUE(turnsUntil([&] { return hostile.Outcome(pending.c_str()) == "none"; }))
        << "pending: " << hostile.Outcome(pending.c_str());
    EXPECT_EQ(hostile.Outcome("[settled['fetch'], settled['fetch of a blob'], settled['XMLHttpRequest'], settled['img'], "
                              "settled['Blob.text()'], settled['FileReader'], settled['a script element'], "
                              "settled['a module script'], settled['a style sheet']].join(' | ')"),
              "ok fetched | ok blob | ok xhr | ok 1 | ok text | ok read | ok 1 | ok 2 | ok 1");
    for (const char* name : {"Image.decode()", "createImageBitmap", "FontFace.load()", "IndexedDB"})
    {
        const std::string outcome = hostile.Outcome((std::string("settled['") + name + "']").c_str());
        EXPECT_TRUE(outcome.rfind("ok", 0) == 0 || outcome.rfind("error", 0) == 0) << name << ": " << outcome;
    }
    EXPECT_EQ(tabs.OtherTabWorks(), "1000001");
}
}

namespace script_memory_tests
{
// A load's completion runs with a little room past the limit so that it finishes what it starts:
// script it calls that grows without end still meets its RangeError, within that room (a 64th of
// the limit, at least 1 MiB), and the page's next script is held to the limit again.
TEST(ScriptMemory, ALoadsCompletionThatGrowsMeetsTheLimitWithinItsRoom)
{
    LimitedTabs tabs("<p>hostile</p>");
    Tab& hostile = tabs.hostile;
    ASSERT_NE(hostile.window, nullptr);
    browser::scripting::ScriptEngine& engine = hostile.engine;
    core::MemoryAccount& memory = engine.GetRuntime()->Memory();
    const struct
    {
        const char* what;
        const char* start; // grows in its completion, setting grown to the error's name
    } loads[] = {
        {"a FileReader's load event", "const r = new FileReader(); r.onload = grow; r.readAsText(new Blob(['x']));"},
        {"a fetch's reaction", "fetch('data:,x').then(grow);"},
    };
    for (const auto& load : loads)
    {
        ASSERT_EQ(hostile.Outcome((std::string("window.grown = 'pending'; window.kept = null;"
                                               "window.grow = () => { let list = null; "
                                               "try { for (;;) list = kept = {next: list}; } catch (e) { grown = e.name; } };") +
                                   load.start + " 0")
                                      .c_str()),
                  "0")
            << load.what;
        for (int i = 0; i < 50 && hostile.Outcome("grown") == "pending"; ++i)
            engine.RunDueTasks();
        core::detail::HandOverSmallBlockCounts();
        EXPECT_EQ(hostile.Outcome("grown"), "RangeError") << load.what;
        // Its cells' counts handed over come in batches of SmallBatchBytes.
        EXPECT_LE(memory.Bytes(), memory.Limit() + engine.SettlingAllowance() + 2 * core::MemoryAccount::SmallBatchBytes)
            << load.what;
        EXPECT_EQ(hostile.Outcome("try { const more = []; for (;;) more.push({}); } catch (e) { e.name }"), "RangeError")
            << load.what;
        EXPECT_EQ(hostile.Outcome("kept = null; new Array(1000000).fill(1).length"), "1000000") << load.what;
    }
    EXPECT_EQ(tabs.OtherTabWorks(), "1000001");
}
}

namespace script_memory_tests
{
namespace
{
    // A page's loader whose answers wait until the test lets its pump, which the engine's turn
    // runs, hand them over, as the application's loader hands over what its network threads
    // fetched; each answer is chosen by the name's ending. Its sockets are real ones to a
    // loopback server, delivered by the same pump.
    class NetworkLoader final : public scripting_tests::HeldLoader
    {
    public:
        browser::ResourceResponse Answer(const std::string& url) const override
        {
            const auto endsWith = [&](const char* ending) {
                const std::string tail(ending);
                return url.size() >= tail.size() && url.compare(url.size() - tail.size(), tail.size(), tail) == 0;
            };
            const struct
            {
                const char* ending;
                const char* type;
                const char* body; // null: the 4 x 3 PNG
            } answers[] = {
                {"broken.png", "image/png", "no picture"},
                {".png", "image/png", nullptr},
                {"module.js", "text/javascript", "window.module = 2;"},
                {".js", "text/javascript", "window.ran = 1;"},
                {".css", "text/css", "p { color: green }"},
                {".woff2", "font/woff2", "no font"},
                {".vtt", "text/vtt", "WEBVTT\n\n00:00.000 --> 00:01.000\nhello\n"},
                {".webm", "video/webm", "no video"},
                {".txt", "text/plain", "fetched"},
            };
            browser::ResourceResponse response;
            response.url = core::String(core::StringView(url.data(), url.data() + url.size()));
            response.status = 404;
            for (const auto& answer : answers)
            {
                if (!endsWith(answer.ending))
                    continue;
                response.status = 200;
                response.headers.PushBack(core::StringPair{core::String("Content-Type"), core::String(answer.type)});
                if (answer.body == nullptr)
                    for (uint8_t byte : browser::tests::kRedPng)
                        response.body.PushBack(byte);
                else
                    for (const char* c = answer.body; *c != 0; ++c)
                        response.body.PushBack(static_cast<uint8_t>(*c));
                break;
            }
            return response;
        }
        bool Succeeded(const browser::ResourceResponse& response) const override { return response.status == 200; }
        bool Pump() override
        {
            bool delivered = sockets.Pump();
            if (!handOver)
                return delivered;
            while (!waiting.empty())
            {
                Deliver(waiting.begin()->first);
                delivered = true;
            }
            return delivered;
        }
        bool HasPendingWork() override { return !waiting.empty() || sockets.HasPendingWork(); }
        uint64_t OpenSocket(core::StringView host, uint16_t port, bool tls,
                            const browser::LocalNetworkAccessPolicy& localNetworkAccess,
                            browser::SocketHandlers handlers) override
        {
            return sockets.OpenSocket(host, port, tls, localNetworkAccess,
                                      static_cast<browser::SocketHandlers&&>(handlers));
        }
        void SocketSend(uint64_t id, core::Array<uint8_t> bytes) override
        {
            sockets.SocketSend(id, static_cast<core::Array<uint8_t>&&>(bytes));
        }
        void SocketClose(uint64_t id) override { sockets.SocketClose(id); }

        bool handOver = false;
        browser::test::LoopbackLoader sockets;
    };

    // A WebSocket server that answers each message once the test lets it.
    class HeldEchoServer
    {
    public:
        HeldEchoServer()
            : server([this](const vyr::test::HttpRequest&, vyr::test::HttpExchange& exchange) {
                  vyr::test::WebSocketPeer peer = exchange.AcceptWebSocket();
                  uint8_t opcode = 0;
                  std::string payload;
                  while (peer.ReadMessage(opcode, payload) && opcode != 8)
                  {
                      std::unique_lock<std::mutex> lock(mutex);
                      ++heard;
                      changed.notify_all();
                      changed.wait(lock, [this] { return answering || leaving; });
                      if (leaving)
                          return;
                      lock.unlock();
                      peer.SendText(payload);
                  }
              })
        {
        }
        ~HeldEchoServer() { Let(true); }

        void Let(bool leave = false)
        {
            std::lock_guard<std::mutex> lock(mutex);
            answering = true;
            leaving = leave;
            changed.notify_all();
        }
        int Heard()
        {
            std::lock_guard<std::mutex> lock(mutex);
            return heard;
        }

        std::mutex mutex;
        std::condition_variable changed;
        int heard = 0;
        bool answering = false;
        bool leaving = false;
        vyr::test::HttpTestServer server;
    };
}

// Loads of every kind a page starts over the network, whose answers its loader hands over while
// the page's two workers hold the whole shared budget: each waits, and once the workers let go
// ends in its event or its promise, with its resource timing entry. Before, a picture's answer
// reached its element through a task the full budget refused, said on the console as
// "Uncaught RangeError: Out of memory" and lost: no load or error came, ever.
TEST(ScriptMemory, LoadsThatArriveFromTheNetworkWhileWorkersHoldTheBudgetSettle)
{
    // Made before the page and its engine, which they outlive.
    HeldEchoServer echo;
    NetworkLoader loader;
    browser::graphics::PictureDecoder decoder(1);
    LimitedTabs tabs("<p>hostile</p>");
    Tab& hostile = tabs.hostile;
    ASSERT_NE(hostile.window, nullptr);
    browser::scripting::ScriptEngine& engine = hostile.engine;
    engine.resourceLoader = &loader;
    hostile.page->applicationLoader = &loader;
    hostile.page->pictureDecoder = &decoder;
    const std::string here = echo.server.Url("/");
    hostile.page->SetURL(core::StringView(here.data(), here.data() + here.size()));
    const auto turnsUntil = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i)
        {
            engine.RunDueTasks();
            core::Sleep(core::Clock::Frequency / 100);
        }
        return done();
    };
    ASSERT_EQ(hostile.Outcome("window.workers = [1, 2].map(() => new Worker(URL.createObjectURL(new Blob(["
                              "'self.held = null; onmessage = () => {};'], {type: 'text/javascript'})))); 0"),
              "0");
    const auto inWorker = [&](uint64_t i, const char* source) {
        return scripting_tests::DescribeOutcome(engine, *engine.WorkerWindows()[i], source);
    };
    ASSERT_TRUE(turnsUntil([&] {
        return engine.WorkerWindows().Count() == 2 && inWorker(0, "typeof held") == "object" &&
               inWorker(1, "typeof held") == "object";
    }));
    const struct
    {
        const char* name;
        const char* start; // settles settled[name]
        const char* fetched; // the address it fetches, if any
        bool timed;          // whether that fetch leaves a resource timing entry
        const char* settled;
    } loads[] = {
        {"new Image()", "const i = note('new Image()', new Image()); i.src = 'one.png';", "one.png", true, "load 4"},
        {"an img in the document", "document.body.append(note('an img in the document', new Image()));"
                                   "document.body.lastChild.src = 'two.png';",
         "two.png", true, "load 4"},
        {"a broken picture", "document.body.append(note('a broken picture', new Image()));"
                             "document.body.lastChild.src = 'broken.png';",
         "broken.png", true, "error"},
        {"a missing picture", "note('a missing picture', new Image()).src = 'missing.gif';", "missing.gif", true, "error"},
        {"fetch", "fetch('f.txt').then(r => r.text()).then(ok('fetch'), error('fetch'));", "f.txt", true, "ok fetched"},
        {"XMLHttpRequest", "const x = new XMLHttpRequest(); x.open('GET', 'x.txt');"
                           "x.onloadend = () => { settled['XMLHttpRequest'] = x.status + ' ' + x.responseText; };"
                           "x.send();",
         "x.txt", true, "200 fetched"},
        {"a script element", "const s = document.createElement('script'); s.src = 's.js';"
                             "document.body.append(note('a script element', s));",
         "s.js", true, "load"},
        {"a module script", "const m = document.createElement('script'); m.type = 'module'; m.src = 'module.js';"
                            "document.body.append(note('a module script', m));",
         "module.js", true, "load"},
        {"a style sheet", "const l = document.createElement('link'); l.rel = 'stylesheet'; l.href = 'sheet.css';"
                          "document.head.append(note('a style sheet', l));",
         "sheet.css", true, "load"},
        {"FontFace.load()", "new FontFace('f', 'url(font.woff2)').load().then(ok('FontFace.load()'), "
                            "error('FontFace.load()'));",
         "font.woff2", true, "error NetworkError"},
        {"a video", "const v = document.createElement('video'); v.src = 'clip.webm';"
                    "document.body.append(note('a video', v));",
         "clip.webm", false, "error"},
        {"a text track", "const w = document.createElement('video'); const t = document.createElement('track');"
                         "t.src = 'cues.vtt'; t.default = true; w.append(note('a text track', t));"
                         "document.body.append(w);",
         "cues.vtt", true, "load"},
        {"a WebSocket message", "const ws = new WebSocket(location.origin.replace('http', 'ws') + '/echo');"
                                "ws.onopen = () => ws.send('echoed');"
                                "ws.onmessage = e => { settled['a WebSocket message'] = 'message ' + e.data; };",
         nullptr, false, "message echoed"},
    };
    std::string start = "window.settled = {}; const ok = n => v => { settled[n] = 'ok ' + v; };"
                        "const error = n => e => { settled[n] = 'error ' + (e && e.name); };"
                        "const note = (n, e) => { e.onload = () => { settled[n] = 'load' + "
                        "(e.naturalWidth !== undefined ? ' ' + e.naturalWidth : ''); };"
                        "e.onerror = () => { settled[n] = 'error'; }; return e; };";
    for (const auto& load : loads)
        start += std::string("{ ") + load.start + " }";
    ASSERT_EQ(hostile.Outcome((start + " 0").c_str()), "0");
    // Every fetch is asked for and the socket's message heard before the workers take the budget.
    const auto asked = [&] {
        for (const auto& load : loads)
            if (load.fetched != nullptr &&
                std::none_of(loader.started.begin(), loader.started.end(),
                             [&](const std::string& url) { return url.find(load.fetched) != std::string::npos; }))
                return false;
        return echo.Heard() == 1;
    };
    ASSERT_TRUE(turnsUntil(asked));
    for (uint64_t i = 0; i < 2; ++i)
        EXPECT_EQ(inWorker(i, "held = null; try { for (;;) held = {next: held}; } catch (e) { e.name }"), "RangeError");
    core::MemoryAccount& memory = engine.GetRuntime()->Memory();
    EXPECT_FALSE(memory.Fits(TestLimit / 32));
    // The answers arrive while they hold it.
    loader.handOver = true;
    echo.Let();
    for (int i = 0; i < 50; ++i)
    {
        EXPECT_NO_THROW(engine.RunDueTasks());
        core::Sleep(core::Clock::Frequency / 200);
    }
    EXPECT_TRUE(loader.waiting.empty());
    EXPECT_FALSE(memory.Fits(TestLimit / 32));
    // They let go, and every load settles.
    for (uint64_t i = 0; i < 2; ++i)
        EXPECT_EQ(inWorker(i, "held = null; 0"), "0");
    std::string names;
    for (const auto& load : loads)
        names += std::string(names.empty() ? "" : ", ") + "'" + load.name + "'";
    const std::string pending = "([" + names + "].filter(n => !(n in settled)).join(', ')) || 'none'";
    EXPECT_TRUE(turnsUntil([&] { return hostile.Outcome(pending.c_str()) == "none"; }))
        << "pending: " << hostile.Outcome(pending.c_str());
    for (const auto& load : loads)
        EXPECT_EQ(hostile.Outcome((std::string("settled['") + load.name + "'] + ''").c_str()), load.settled)
            << load.name;
    // Each fetch's timing entry is there too.
    for (const auto& load : loads)
    {
        if (!load.timed)
            continue;
        EXPECT_EQ(hostile.Outcome((std::string("performance.getEntriesByType('resource')"
                                                   ".filter(e => e.name.endsWith('/") +
                                       load.fetched + "')).length + ''")
                                          .c_str()),
                      "1")
                << load.fetched;
    }
    EXPECT_EQ(tabs.OtherTabWorks(), "1000001");
}
}

namespace script_memory_tests
{
// Class instances in cycles that filled most of the shared budget and were dropped make room for
// a large block, in the page and in its worker alike: the refused block waits for a collection of
// the thread's dropped cycles and is asked for once more (it was refused until something else ran
// a collection). Cycles still held keep it refused.
TEST(ScriptMemory, DroppedCyclesMakeRoomForALargeBlockInAPageAndItsWorker)
{
    LimitedTabs tabs("<p>hostile</p>");
    Tab& hostile = tabs.hostile;
    ASSERT_NE(hostile.window, nullptr);
    browser::scripting::ScriptEngine& engine = hostile.engine;
    ASSERT_EQ(hostile.Outcome("window.worker = new Worker(URL.createObjectURL(new Blob(['onmessage = () => {};'], "
                              "{type: 'text/javascript'}))); 0"),
              "0");
    for (int i = 0; i < 500 && engine.WorkerWindows().Count() == 0; ++i)
    {
        engine.RunDueTasks();
        core::Sleep(core::Clock::Frequency / 100);
    }
    ASSERT_EQ(engine.WorkerWindows().Count(), 1u);
    const char* const fill = "class Pair { constructor() { this.other = {back: this}; } }"
                             "var kept = []; for (var i = 0; i < 220000; i++) kept.push(new Pair());";
    const struct
    {
        const char* what;
        const char* source;
        const char* outcome;
    } cases[] = {
        {"dropped", "kept = null; new Uint8Array(24 << 20).length", "25165824"},
        {"kept", "try { new Uint8Array(24 << 20).length } catch (e) { kept.length + ' ' + e.name }", "220000 RangeError"},
    };
    for (const auto& c : cases)
    {
        const std::string source = std::string("{ ") + fill + " } " + c.source;
        EXPECT_EQ(hostile.Outcome(source.c_str()), c.outcome) << "the page, " << c.what;
        EXPECT_EQ(hostile.Outcome("kept = null; 0"), "0");
        EXPECT_EQ(DescribeOutcome(engine, *engine.WorkerWindows()[0], source.c_str()), c.outcome)
            << "the worker, " << c.what;
        EXPECT_EQ(DescribeOutcome(engine, *engine.WorkerWindows()[0], "kept = null; 0"), "0");
    }
    EXPECT_EQ(tabs.OtherTabWorks(), "1000001");
}
}
