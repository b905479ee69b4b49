// A whole style sheet as a <style> element or a fetched sheet gives it, then its rules serialised
// back as CSSOM's cssText reads them; the same text also as a style attribute and as a selector list.
// Then the sheet's own rules are moved about as scripts move them (deleted and inserted again at
// places the input's bytes choose, each edit indexed in place), and the index must still name live
// entries only, in order, as many in each bucket as a fresh indexing files.
#include "FuzzInput.h"

#include "browser/css/Selector.h"
#include "browser/css/StyleSheet.h"
#include "core/Exception.h"

namespace
{
    void CheckIndex(const browser::css::StyleSheet& sheet)
    {
        browser::css::StyleSheet fresh = sheet;
        fresh.Reindex();
        const browser::css::RuleIndex& index = sheet.index;
        const auto check = [&](const core::Array<browser::css::RuleReference>& list) {
            for (uint64_t i = 0; i < list.Count(); ++i)
            {
                const uint64_t slot = list[i].rule - index.entryBase;
                if (slot >= sheet.styleRules.SlotCount() || !sheet.styleRules.Slots()[slot].rule)
                    __builtin_trap();
                if (i > 0 && (list[i - 1].rule > list[i].rule ||
                              (list[i - 1].rule == list[i].rule && list[i - 1].selector >= list[i].selector)))
                    __builtin_trap();
            }
        };
        for (uint64_t d = 0; d < 13; ++d)
        {
            const browser::css::RuleBucket& bucket = index.buckets[d];
            if (bucket.count != fresh.index.buckets[d].count)
                __builtin_trap();
            for (const auto* map : {&bucket.byId, &bucket.byClass, &bucket.byType, &bucket.byAttribute})
                for (const auto& node : *map)
                    check(node.value);
            check(bucket.keyless);
        }
        if (index.conditionalRules.Count() != fresh.index.conditionalRules.Count())
            __builtin_trap();
        if (sheet.styleRules.Count() != fresh.styleRules.Count())
            __builtin_trap();
    }

    void CheckEdits(browser::css::StyleSheet& sheet, const uint8_t* data, size_t size)
    {
        for (size_t i = 0; i < size && i < 16 && !sheet.rules.IsEmpty(); ++i)
        {
            const uint64_t from = data[i] % sheet.rules.Count();
            const core::String text = browser::css::SerializeRule(*sheet.rules[from], nullptr);
            if (browser::css::DeleteRuleAt(sheet.rules, from) == 0)
                sheet.IndexRemovedRule(from);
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
