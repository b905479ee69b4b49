// A whole style sheet as a <style> element or a fetched sheet gives it, then its rules serialised
// back as CSSOM's cssText reads them; the same text also as a style attribute and as a selector list.
#include "FuzzInput.h"

#include "browser/css/Selector.h"
#include "browser/css/StyleSheet.h"
#include "core/Exception.h"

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
    }
    catch (const core::Exception&)
    {
    }
    return 0;
}
