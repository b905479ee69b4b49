// A page's script memory is bounded by its runtime's limit: the idioms that only grow meet a
// RangeError the page may catch, the page goes on and has its memory back once it lets go, and a
// page of another tab (an engine of its own) is not touched. The limit is made small here, so the
// cases are bounded by it, not by time.

#include "browser/tests/scripting/support/EngineFixture.h"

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
}

TEST(ScriptMemory, APageThatOnlyGrowsMeetsItsLimitAndAnotherTabKeepsWorking)
{
    const SmallMemoryLimit limit(uint64_t(64) << 20);
    Tab hostile("<p>hostile</p>");
    Tab other("<p>other</p>");
    ASSERT_NE(hostile.window, nullptr);
    ASSERT_NE(other.window, nullptr);
    EXPECT_EQ(hostile.engine.GetRuntime()->Memory().Limit(), uint64_t(64) << 20);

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
    };
    for (const auto& c : cases)
    {
        const std::string outcome = hostile.Outcome(c.source);
        EXPECT_EQ(outcome.substr(0, std::string(c.outcome).size()), c.outcome) << c.what << ": " << outcome;
        // The other tab's runtime has its own account: its work never meets the hostile page's.
        EXPECT_EQ(other.Outcome("new Array(1000000).fill(1).length + document.querySelectorAll('p').length"),
                  "1000001")
            << c.what;
    }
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
