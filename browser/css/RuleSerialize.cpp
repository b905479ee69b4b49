/*
 * Turns parsed rules back into CSS text. SerializeRule picks the form by rule type; for grouping
 * rules it calls SerializeRuleBlock, which calls SerializeRule again for the children, so a tree
 * is written depth first. Declarations come from the callback handed down through these calls, and
 * a null callback leaves them out. The loops over children drop empty texts. SerializeAtRule works
 * separately, from the parts of an at-rule.
 */
#include "browser/css/CssText.h"
#include "browser/css/StyleSheet.h"

#include "core/Format.h"

namespace browser::css
{
    void AppendComponentValues(core::String& out, const ComponentValueList& values, uint64_t first, uint64_t last,
                               bool& pendingSpace)
    {
        SerializeComponentValueRange(out, values, first, last, pendingSpace);
    }

    // The name is written in lower case: Foo with neither prelude nor block gives "@foo;", and
    // with an empty block "@foo { }".
    core::String SerializeAtRule(const AtRuleParts& parts)
    {
        core::String out;
        core::Format(out, "@{0}", AsciiLowercase(parts.name));
        // Built apart from the result, since the space after the name is wanted only if some text
        // comes out.
        core::String prelude;
        bool pending = false;
        AppendComponentValues(prelude, parts.prelude, 0, parts.prelude.Count(), pending);
        if (!prelude.IsEmpty())
        {
            out.AppendView(" ");
            out.Append(prelude);
        }
        if (!parts.hasBlock)
        {
            out.AppendView(";");
            return out;
        }
        core::String block;
        // A space still pending at the prelude's end must not carry over into the block.
        pending = false;
        AppendComponentValues(block, parts.block, 0, parts.block.Count(), pending);
        if (block.IsEmpty())
            out.AppendView(" { }");
        else
            core::Format(out, " {{ {0} }}", block);
        return out;
    }

    // An empty list still gives both braces, on separate lines. The indent goes before the first
    // line of a child's text alone; its further lines keep the indent they came with.
    core::String SerializeRuleBlock(const RuleRefList& rules, DeclarationBlockSerializer declarations)
    {
        core::String out("{\n");
        for (const RuleRef& rule : rules)
        {
            const core::String text = SerializeRule(*rule, declarations);
            if (!text.IsEmpty())
            {
                out.AppendView("  ");
                out.Append(text);
                out.AppendView("\n");
            }
        }
        out.AppendView("}");
        return out;
    }

    namespace
    {
        constexpr uint64_t kShortRuleText = 63;
    }

    core::String SerializeRule(const Rule& rule, DeclarationBlockSerializer declarations)
    {
        core::String out;
        switch (rule.type)
        {
        case RuleType::StyleRule:
        {
            // The selectors are written straight into the result, which then grows in place: they take
            // no block of their own where the pieces each took one. A rule's text rarely fits a string's
            // own few bytes, and the first block past them is only as long as the text then, so a short
            // rule's is taken at once instead of growing two or three times.
            out.Reserve(kShortRuleText);
            SerializeSelectorArguments(rule.selectors.Get(), nullptr, out);
            core::String block;
            if (declarations != nullptr)
                declarations(block, rule.declarations);
            // Children are serialized before a brace is written, because if their texts are all
            // empty the rule takes the one-line form. Selector a with declarations D gives "a { D
            // }"; a child b { } as well spreads it over four lines, D and the child indented by
            // two spaces.
            core::Array<core::String> children;
            for (const RuleRef& child : rule.childRules)
            {
                core::String text = SerializeRule(*child, declarations);
                if (!text.IsEmpty())
                    children.PushBack(static_cast<core::String&&>(text));
            }
            if (!children.IsEmpty())
            {
                out.AppendView(" {");
                if (!block.IsEmpty())
                {
                    out.AppendView("\n  ");
                    out.Append(block);
                }
                for (const core::String& child : children)
                {
                    out.AppendView("\n  ");
                    out.Append(child);
                }
                out.AppendView("\n}");
            }
            else if (!block.IsEmpty())
            {
                out.AppendView(" { ");
                out.Append(block);
                out.AppendView(" }");
            }
            else
                out.AppendView(" { }");
            return out;
        }
        case RuleType::Import:
        {
            const ImportPrelude& p = rule.At().importPrelude;
            // As a CSS string, so that an address holding a quote or a backslash reads back as itself.
            out.AppendView("@import url(");
            AppendSerializedString(out, p.url);
            out.AppendView(")");
            // The @import grammar fixes the order layer, supports, media. hasLayer is kept apart
            // from the name because a bare "layer" keyword has none.
            if (p.hasLayer)
            {
                if (p.layerName.IsEmpty())
                    out.AppendView(" layer");
                else
                    core::Format(out, " layer({0})", p.layerName);
            }
            if (!p.supportsText.IsEmpty())
                core::Format(out, " supports({0})", p.supportsText);
            if (!p.mediaText.IsEmpty())
                core::Format(out, " {0}", p.mediaText);
            out.AppendView(";");
            return out;
        }
        case RuleType::Media:
            core::Format(out, "@media {0} {1}", rule.At().conditionText, SerializeRuleBlock(rule.childRules, declarations));
            return out;
        case RuleType::Supports:
            core::Format(out, "@supports {0} {1}", rule.At().conditionText, SerializeRuleBlock(rule.childRules, declarations));
            return out;
        case RuleType::Container:
            core::Format(out, "@container {0} {1}", rule.At().conditionText, SerializeRuleBlock(rule.childRules, declarations));
            return out;
        case RuleType::OtherAtRule:
            // This text is stored with the rule, so neither childRules nor the callback is used.
            return rule.At().atRuleText;
        case RuleType::Layer:
        {
            core::String names;
            for (uint64_t i = 0; i < rule.At().layerNames.Count(); ++i)
                core::Format(names, "{0}{1}", i == 0 ? "" : ", ", rule.At().layerNames[i]);
            // Names a and b without a block give "@layer a, b;". The branch for a block without
            // names avoids a double space.
            if (rule.hasBlock && !names.IsEmpty())
                core::Format(out, "@layer {0} {1}", names, SerializeRuleBlock(rule.childRules, declarations));
            else if (rule.hasBlock)
                core::Format(out, "@layer {0}", SerializeRuleBlock(rule.childRules, declarations));
            else
                core::Format(out, "@layer {0};", names);
            return out;
        }
        case RuleType::NestedDeclarations:
            // Bare declarations, with no selector or braces. A null callback leaves the text
            // empty, and the parent skips it.
            if (declarations != nullptr)
                declarations(out, rule.declarations);
            return out;
        case RuleType::Scope:
            out.AppendView("@scope");
            // Start and limit are independent: "@scope to (.b)" is possible without a start.
            if (rule.At().hasStart)
                core::Format(out, " ({0})", SerializeSelectorList(rule.At().startSelectors));
            if (rule.At().hasLimit)
                core::Format(out, " to ({0})", SerializeSelectorList(rule.At().limitSelectors));
            core::Format(out, " {0}", SerializeRuleBlock(rule.childRules, declarations));
            return out;
        }
        // Reached for a type without a case above; parents skip the empty text.
        return out;
    }
}
