// A whole style sheet as a <style> element or a fetched sheet gives it, then its rules serialised
// back as CSSOM's cssText reads them; the same text also as a style attribute and as a selector list.
// Then the sheet's own rules are moved about as scripts move them (deleted and inserted again at
// places the input's bytes choose, each edit indexed in place), and every list of the index must name
// the entries, by position, that a fresh indexing's names.
#include "FuzzInput.h"

#include "browser/css/Selector.h"
#include "browser/css/StyleSheet.h"
#include "core/Exception.h"

namespace
{
    // The position of the entry a number names, or none past every position when it names no live entry.
    uint64_t PositionOf(const browser::css::StyleSheet& sheet, uint32_t number)
    {
        const uint64_t slot = static_cast<uint64_t>(number) - sheet.index.entryBase;
        if (number < sheet.index.entryBase || slot >= sheet.styleRules.SlotCount() || !sheet.styleRules.Slots()[slot].rule)
            return UINT64_MAX;
        return sheet.styleRules.PositionOfSlot(slot);
    }

    // An edited list must name the entries (by position) and selectors a fresh one names, in its order.
    void CheckList(const browser::css::StyleSheet& sheet, const browser::css::RuleList& list,
                   const browser::css::StyleSheet& fresh, const browser::css::RuleList& want)
    {
        if (list.Count() != want.Count())
            __builtin_trap();
        for (uint64_t i = 0; i < list.Count(); ++i)
            if (PositionOf(sheet, list[i].rule) != PositionOf(fresh, want[i].rule) ||
                PositionOf(sheet, list[i].rule) == UINT64_MAX || list[i].selector != want[i].selector)
                __builtin_trap();
    }

    void CheckMap(const browser::css::StyleSheet& sheet, const core::HashMap<uint64_t, browser::css::RuleList>& map,
                  const browser::css::StyleSheet& fresh, const core::HashMap<uint64_t, browser::css::RuleList>& want)
    {
        if (map.Count() != want.Count())
            __builtin_trap();
        for (const auto& node : map)
        {
            const browser::css::RuleList* wanted = want.Find(node.key);
            if (wanted == nullptr)
                __builtin_trap();
            CheckList(sheet, node.value, fresh, *wanted);
        }
    }

    // The edited index against the same rules indexed afresh: every list, mapped to entry positions.
    void CheckIndex(const browser::css::StyleSheet& sheet)
    {
        browser::css::StyleSheet fresh = sheet;
        fresh.Reindex();
        if (sheet.styleRules.Count() != fresh.styleRules.Count())
            __builtin_trap();
        for (uint64_t d = 0; d < 13; ++d)
        {
            const browser::css::RuleBucket& bucket = sheet.index.buckets[d];
            const browser::css::RuleBucket& want = fresh.index.buckets[d];
            if (bucket.count != want.count)
                __builtin_trap();
            CheckMap(sheet, bucket.byId, fresh, want.byId);
            CheckMap(sheet, bucket.byClass, fresh, want.byClass);
            CheckMap(sheet, bucket.byType, fresh, want.byType);
            CheckMap(sheet, bucket.byAttribute, fresh, want.byAttribute);
            CheckList(sheet, bucket.keyless, fresh, want.keyless);
        }
        const auto& conditional = sheet.index.conditionalRules;
        if (conditional.Count() != fresh.index.conditionalRules.Count())
            __builtin_trap();
        for (uint64_t i = 0; i < conditional.Count(); ++i)
            if (PositionOf(sheet, conditional[i]) != PositionOf(fresh, fresh.index.conditionalRules[i]) ||
                PositionOf(sheet, conditional[i]) == UINT64_MAX)
                __builtin_trap();
    }

    void CheckEdits(browser::css::StyleSheet& sheet, const uint8_t* data, size_t size)
    {
        for (size_t i = 0; i < size && i < 16 && !sheet.rules.IsEmpty(); ++i)
        {
            const uint64_t from = data[i] % sheet.rules.Count();
            const core::String text = browser::css::SerializeRule(*sheet.rules[from], nullptr);
            const browser::css::RuleRef removed = sheet.rules[from];
            if (browser::css::DeleteRuleAt(sheet.rules, from) == 0)
                sheet.IndexRemovedRule(from, removed.Get());
            const uint64_t to = data[size - 1 - i] % (sheet.rules.Count() + 1);
            if (browser::css::InsertRuleText(sheet.rules, text.View(), to, 0) == 0)
                sheet.IndexInsertedRule(to);
        }
        CheckIndex(sheet);
    }
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const core::StringView text = fuzz::AsText(data, size);
    try
    {
        browser::css::StyleSheet sheet = browser::css::StyleSheet::Parse(text);
        core::String serialised = browser::css::SerializeRuleBlock(sheet.rules, nullptr);
        core::Array<browser::css::Declaration> declarations = browser::css::ParseDeclarationBlock(text);
        browser::css::SelectorList selectors;
        browser::css::ParseSelectorText(text, selectors);
        CheckEdits(sheet, data, size);
    }
    catch (const core::Exception&)
    {
    }
    return 0;
}
