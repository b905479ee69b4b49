// The engine's "pattern" matcher as form validation uses it, and the dialog close notification.

#include "browser/tests/scripting/support/EngineFixture.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/Validation.h"
#include "browser/scripting/mutation/MutationRecords.h"
#include "browser/scripting/dom/NodeWrapper.h"

#include "javascript/runtime/AbstractOperations.h"

#include <gtest/gtest.h>

#include <string>

namespace element_services_tests
{
using scripting_tests::EngineFixture;

namespace
{
    class ElementServices : public EngineFixture
    {
    protected:
        // An input in the page's body, made by script as a page would.
        browser::dom::Element* Input()
        {
            const javascript::Value wrapper =
                Evaluate("var input = document.createElement('input'); document.body.appendChild(input); input");
            return static_cast<browser::dom::Element*>(browser::scripting::NodeOfValue(wrapper));
        }

        bool Mismatch(browser::dom::Element* input, const char* pattern, const std::string& value)
        {
            input->SetAttribute("pattern", pattern);
            browser::forms::SetValue(input, core::StringView(value.data(), value.data() + value.size()));
            return browser::forms::ComputeValidity(input).patternMismatch;
        }
    };

    TEST_F(ElementServices, ThePatternAttributeConstrainsTheWholeValue)
    {
        ASSERT_EQ(page->document->patternMatcher, engine.GetPatternMatcher());
        browser::dom::Element* input = Input();
        ASSERT_NE(input, nullptr);
        struct Case
        {
            const char* pattern;
            std::string value;
            bool mismatch;
        };
        const Case cases[] = {
            // Anchored at both ends.
            {"[a-z]+", "abc", false},
            {"[a-z]+", "abc1", true},
            {"[a-z]+", "1abc", true},
            // The alternation is grouped before anchoring.
            {"a|b", "b", false},
            {"a|b", "ab", true},
            {"\\d{3}-\\d{4}", "555-1234", false},
            {"\\d{3}-\\d{4}", "555-12345", true},
            // Unicode mode: property escapes, and "." takes a whole code point.
            {"\\p{Lu}+", "ABC", false},
            {"\\p{Lu}+", "AbC", true},
            {".", "\xF0\x9F\x98\x80", false},
            {"..", "\xF0\x9F\x98\x80", true},
            // Invalid patterns constrain nothing: a lone parenthesis, an escape unicode mode
            // refuses, a quantifier without a target.
            {"(", "anything", false},
            {"\\q", "q", false},
            {"*a", "a", false},
            // Set notation of the v flag is not this matcher's syntax: such a pattern is invalid
            // here and constrains nothing.
            {"[\\p{L}--[a-z]]", "a", false},
            {"[[a-z]&&[aeiou]]", "b", false},
            // A group the pattern closes early still sits inside the anchors.
            {"a)(b", "ab", false},
            {"a)(b", "b", true},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Mismatch(input, entry.pattern, entry.value), entry.mismatch)
                << entry.pattern << " against " << entry.value;
        // An invalid pattern is cached and still constrains nothing the second time.
        auto* matcher = static_cast<browser::scripting::ScriptEngine::PatternMatching*>(engine.GetPatternMatcher());
        EXPECT_TRUE(matcher->IsCached("("));
        EXPECT_FALSE(Mismatch(input, "(", "x"));
    }

    TEST_F(ElementServices, ThePatternCacheKeepsTheLatest64)
    {
        auto* matcher = static_cast<browser::scripting::ScriptEngine::PatternMatching*>(engine.GetPatternMatcher());
        matcher->Clear();
        for (int i = 0; i < 64; ++i)
            EXPECT_TRUE(matcher->Matches(core::StringView(("p" + std::to_string(i)).c_str()),
                                         core::StringView(("p" + std::to_string(i)).c_str())));
        EXPECT_EQ(matcher->CachedCount(), 64u);
        EXPECT_TRUE(matcher->IsCached("p0"));
        EXPECT_TRUE(matcher->Matches("p64", "p64"));
        EXPECT_EQ(matcher->CachedCount(), 64u);
        EXPECT_FALSE(matcher->IsCached("p0"));
        EXPECT_TRUE(matcher->IsCached("p1"));
        // Used again, the first one is compiled again and evicts the next oldest.
        EXPECT_FALSE(matcher->Matches("p0", "p1"));
        EXPECT_TRUE(matcher->IsCached("p0"));
        EXPECT_FALSE(matcher->IsCached("p1"));
    }

    TEST_F(ElementServices, AMatchPastItsStepBudgetFails)
    {
        browser::dom::Element* input = Input();
        // The first alternative backtracks exponentially before the second one would match.
        EXPECT_FALSE(Mismatch(input, "(a+)+b|a*", std::string(5, 'a')));
        EXPECT_TRUE(Mismatch(input, "(a+)+b|a*", std::string(40, 'a')));
    }

    TEST_F(ElementServices, WithoutARuntimeEveryValueMatches)
    {
        browser::scripting::ScriptEngine fresh;
        EXPECT_TRUE(fresh.GetPatternMatcher()->Matches("[0-9]+", "letters"));
    }

    TEST_F(ElementServices, ClosingADialogRemovesOpenKeepsTheReturnValueAndQueuesClose)
    {
        const javascript::Value wrapper = Evaluate("var dialog = document.createElement('dialog');"
                                                   "document.body.appendChild(dialog); dialog");
        auto* dialog = static_cast<browser::dom::Element*>(browser::scripting::NodeOfValue(wrapper));
        ASSERT_NE(dialog, nullptr);
        dialog->SetAttribute("open", "");
        engine.RunDueTasks();
        const uint64_t tasksBefore = engine.Tasks().Count();
        Evaluate("var watcher = new MutationObserver(function () {});"
                 "watcher.observe(dialog, {attributes: true, attributeOldValue: true});");

        engine.OpenStateChanged(*page, dialog, core::Optional<core::String>(core::String("chosen")));
        EXPECT_EQ(dialog->GetAttribute("open").Data(), nullptr);
        EXPECT_TRUE(javascript::ToBoolean(Evaluate("var r = watcher.takeRecords(); watcher.disconnect();"
                                                   "r.length === 1 && r[0].attributeName === 'open' && r[0].oldValue === ''")));
        EXPECT_EQ(engine.Tasks().Count(), tasksBefore + 1);
        EXPECT_EQ(engine.PagesToUpdate().Count(), 1u);
        const javascript::Value kept = static_cast<browser::scripting::NodeWrapper*>(wrapper.AsCell())
                                           ->CachedSlot(browser::scripting::CachedSlotKind::DialogReturnValue);
        ASSERT_TRUE(kept.IsString());
        const core::String text = kept.AsString()->ToUtf8();
        EXPECT_EQ(std::string(text.Data(), text.Length()), "chosen");
        engine.RunDueTasks();
        EXPECT_EQ(engine.Tasks().Count(), tasksBefore);

        // A dialog that is not open is left alone.
        engine.OpenStateChanged(*page, dialog, core::Optional<core::String>());
        EXPECT_EQ(engine.Tasks().Count(), tasksBefore);

        // A page the engine does not show: the attribute goes directly.
        browser::Page other;
        other.LoadHTML("<dialog open>hi</dialog>");
        browser::dom::Element* plain = nullptr;
        for (const core::Ptr<browser::dom::Node>& child : other.document->Body()->children)
            if (browser::dom::IsElement(child.Get()))
                plain = static_cast<browser::dom::Element*>(child.Get());
        ASSERT_NE(plain, nullptr);
        engine.OpenStateChanged(other, plain, core::Optional<core::String>());
        EXPECT_EQ(plain->GetAttribute("open").Data(), nullptr);
    }
}
}
