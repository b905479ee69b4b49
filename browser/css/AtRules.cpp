/*
 * Turns an at-rule already split into name, prelude and block into a typed Rule. MakeAtRule picks
 * a branch by name, and the import, layer, supports and container branches hand the prelude to a
 * parser that can refuse it; a refused or unknown rule comes back as null, and the half-filled
 * Rule is dropped. The prelude parsers walk component values by index, skipping whitespace
 * themselves. Other known at-rules are kept mostly as text, after a check that a block is present
 * or absent as their row demands.
 */
#include "browser/css/CssText.h"
#include "browser/css/CssWideKeyword.h"
#include "browser/css/StyleSheet.h"

#include "core/Format.h"

namespace browser::css
{
    namespace
    {
        struct OtherAtRuleRow
        {
            const char* name;
            // 1 a block is required, 0 a block is forbidden.
            uint8_t blockRequired;
        };

        const OtherAtRuleRow kOtherAtRules[12] = {
            {"font-face", 1},       {"keyframes", 1},           {"-webkit-keyframes", 1},   {"page", 1},
            {"namespace", 0},       {"counter-style", 1},       {"font-feature-values", 1}, {"font-palette-values", 1},
            {"property", 1},        {"starting-style", 1},      {"view-transition", 1},     {"position-try", 1},
        };

        // Returns Count() when only whitespace is left, so callers must compare the result with
        // Count() before indexing.
        uint64_t SkipWhitespaceValues(const ComponentValueList& values, uint64_t i) noexcept
        {
            while (i < values.Count() && values[i].IsWhitespace())
                ++i;
            return i;
        }

        core::String ValuesText(const ComponentValueList& values, uint64_t first, uint64_t last)
        {
            core::String out;
            bool pending = false;
            AppendComponentValues(out, values, first, last, pending);
            return out;
        }
    }

    bool IsFunctionNamed(const ComponentValue& value, core::StringView name) noexcept
    {
        return value.kind == ComponentValue::Kind::FunctionValue && EqualsIgnoringAsciiCase(value.token.value, name);
    }

    bool IsConditionalGroupName(core::StringView name) noexcept
    {
        static const char* const names[] = {"media", "layer", "scope", "supports", "container"};
        for (const char* n : names)
            if (EqualsIgnoringAsciiCase(name, n))
                return true;
        return false;
    }

    // The block matters for layer: the statement "@layer a, b;" is not nestable, while "@layer a {
    // }" is.
    bool IsNestableAtRule(core::StringView name, bool hasBlock) noexcept
    {
        return hasBlock && (IsConditionalGroupName(name) || EqualsIgnoringAsciiCase(name, "starting-style"));
    }

    // The name comes from the rule's address, so it stays the same for one rule and differs
    // between rules that exist at the same time. It must not outlive the rule, since a later rule
    // may be given the same address.
    core::String AnonymousLayerName(const Rule* rule)
    {
        return core::FormatToString(" anonymous {0x}", static_cast<uint64_t>(reinterpret_cast<uintptr_t>(rule)));
    }

    // Reads a dotted name such as "a.b" from the range, ignoring whitespace at both ends. out is
    // written only on success.
    bool ParseLayerName(const ComponentValueList& values, uint64_t first, uint64_t last, core::String& out)
    {
        if (last > values.Count())
            last = values.Count();
        while (first < last && values[first].IsWhitespace())
            ++first;
        while (last > first && values[last - 1].IsWhitespace())
            --last;
        // Names and dots alternate, so a valid name has an odd number of values: "a.b" has 3,
        // while "a." has 2 and fails here.
        if (first >= last || (last - first) % 2 == 0)
            return false;
        core::String name;
        for (uint64_t i = first; i < last; ++i)
        {
            const ComponentValue& v = values[i];
            // Even offsets must be identifiers and odd ones dots. Whitespace inside the name takes
            // up an offset of its own, so "a . b" fails at offset 1. CSS-wide keywords are refused
            // as any part of the name.
            if ((i - first) % 2 == 0)
            {
                if (!v.IsPreserved(TokenKind::Ident) || IsCssWideKeyword(v.token))
                    return false;
                name.Append(v.token.value);
            }
            else
            {
                if (!v.IsPreserved(TokenKind::Delim) || !v.token.IsDelim('.'))
                    return false;
                name.AppendView(".");
            }
        }
        out = static_cast<core::String&&>(name);
        return true;
    }

    // On false, names read before the bad one are already in the rule, so the caller must discard
    // it, as MakeAtRule does.
    bool ParseLayerPrelude(const AtRuleParts& parts, Rule& rule)
    {
        rule.type = RuleType::Layer;
        rule.hasBlock = parts.hasBlock;
        const ComponentValueList& prelude = parts.prelude;
        if (!parts.hasBlock)
        {
            uint64_t start = 0;
            // i runs one past the last value so that the end closes the final name as a comma
            // would. For "a, b", the comma at i = 1 ends a, start becomes 2, and i = 4 ends b with
            // its leading space trimmed. An empty prelude or a stray comma yields an empty range,
            // which ParseLayerName refuses.
            for (uint64_t i = 0; i <= prelude.Count(); ++i)
            {
                if (i < prelude.Count() && !prelude[i].IsPreserved(TokenKind::Comma))
                    continue;
                core::String name;
                if (!ParseLayerName(prelude, start, i, name))
                    return false;
                rule.MutableAt().layerNames.PushBack(static_cast<core::String&&>(name));
                start = i + 1;
            }
            return true;
        }
        const uint64_t first = SkipWhitespaceValues(prelude, 0);
        // A block with no name is valid and leaves layerNames empty. With a name there can be just
        // one, because a comma fails in ParseLayerName.
        if (first >= prelude.Count())
            return true;
        core::String name;
        if (!ParseLayerName(prelude, first, prelude.Count(), name))
            return false;
        rule.MutableAt().layerNames.PushBack(static_cast<core::String&&>(name));
        return true;
    }

    // The parts are accepted in one order only: address, layer, supports, media. On false, out may
    // be partly filled.
    bool ParseImportPrelude(const AtRuleParts& parts, ImportPrelude& out)
    {
        if (parts.hasBlock)
            return false;
        const ComponentValueList& values = parts.prelude;
        uint64_t i = SkipWhitespaceValues(values, 0);
        if (i >= values.Count())
            return false;
        const ComponentValue& address = values[i];
        if (address.IsPreserved(TokenKind::String) || address.IsPreserved(TokenKind::Url))
            out.url = address.token.value;
        else if (IsFunctionNamed(address, "url"))
        {
            // Reached when url( ) holds a quoted string, which parses as a function and not as a
            // Url token. Exactly one string is allowed, with whitespace around it.
            const uint64_t s = SkipWhitespaceValues(address.children, 0);
            if (s >= address.children.Count() || !address.children[s].IsPreserved(TokenKind::String) ||
                SkipWhitespaceValues(address.children, s + 1) != address.children.Count())
                return false;
            out.url = address.children[s].token.value;
        }
        else
            return false;
        i = SkipWhitespaceValues(values, i + 1);
        if (i < values.Count())
        {
            const ComponentValue& v = values[i];
            core::String layer;
            // The bare keyword sets hasLayer and leaves layerName alone, so an anonymous layer
            // shows as hasLayer with an empty name.
            if (v.IsPreserved(TokenKind::Ident) && v.token.MatchesIdent("layer"))
            {
                out.hasLayer = 1;
                i = SkipWhitespaceValues(values, i + 1);
            }
            else if (IsFunctionNamed(v, "layer") && ParseLayerName(v.children, 0, v.children.Count(), layer))
            {
                out.hasLayer = 1;
                out.layerName = static_cast<core::String&&>(layer);
                i = SkipWhitespaceValues(values, i + 1);
            }
        }
        if (i < values.Count() && IsFunctionNamed(values[i], "supports"))
        {
            const ComponentValue& f = values[i];
            out.hasSupports = 1;
            SupportsCondition condition;
            // A full condition is tried first, then a bare declaration, so "supports(display:
            // grid)" works without inner parentheses. When neither parses, the whole import is
            // refused, unlike a bad layer( ).
            if (ParseSupportsCondition(f.children, 0, f.children.Count(), condition))
                out.supports = static_cast<SupportsCondition&&>(condition);
            else
            {
                Declaration declaration;
                if (!ParseDeclarationComponents(f.children, 0, f.children.Count(), declaration))
                    return false;
                out.supports = SupportsCondition();
                // Kind 0 is the condition that holds a single declaration.
                out.supports.kind = 0;
                out.supports.declaration = static_cast<Declaration&&>(declaration);
            }
            out.supportsText = ValuesText(f.children, 0, f.children.Count());
            ++i;
        }
        // All that remains is media, possibly an empty range; nothing here can refuse the import
        // any more.
        out.media = MediaQueryList::ParseComponents(values, i, values.Count());
        out.mediaText = ValuesText(values, i, values.Count());
        return true;
    }

    // Parses one parenthesised selector list under the given parser mode. out is written only when
    // the whole list is accepted.
    bool ParseScopeBoundary(const ComponentValue& value, uint8_t mode, SelectorList& out)
    {
        if (!value.IsBlock(TokenKind::OpenParen))
            return false;
        const TokenVector tokens = ComponentValuesToTokens(value.children);
        SelectorParser parser(tokens, 0, tokens.Count());
        SelectorList list;
        if (!parser.ParseList(list, mode))
            return false;
        // One selector whose last compound has a pseudo-element rejects the entire list. Indexing
        // with Count() - 1 relies on the parser giving each selector at least one compound.
        for (const ComplexSelector& c : list)
            if (c.compounds[c.compounds.Count() - 1].pseudoElement != PseudoElementKind::None)
                return false;
        out = static_cast<SelectorList&&>(list);
        return true;
    }

    // Returns null when the at-rule is not to be kept. The media, supports and container branches
    // also test for a block; without one, the name falls through the table, which has no row for
    // them, to the final null.
    RuleRef MakeAtRule(AtRuleParts& parts, bool importsAllowed)
    {
        RuleRef rule = core::MakeRCPtr<Rule>();
        const core::StringView name = parts.name;
        if (EqualsIgnoringAsciiCase(name, "import"))
        {
            rule->type = RuleType::Import;
            // An import that comes where imports are not allowed is refused before its prelude is
            // parsed.
            if (importsAllowed && ParseImportPrelude(parts, rule->MutableAt().importPrelude))
                return rule;
            return nullptr;
        }
        if (EqualsIgnoringAsciiCase(name, "media") && parts.hasBlock)
        {
            rule->type = RuleType::Media;
            // The query list is stored without a failure check, so a media rule with a block
            // always yields a rule.
            rule->MutableAt().media = MediaQueryList::ParseComponents(parts.prelude, 0, parts.prelude.Count());
            rule->MutableAt().conditionText = ValuesText(parts.prelude, 0, parts.prelude.Count());
            return rule;
        }
        if (EqualsIgnoringAsciiCase(name, "supports") && parts.hasBlock)
        {
            rule->type = RuleType::Supports;
            if (!ParseSupportsCondition(parts.prelude, 0, parts.prelude.Count(), rule->MutableAt().supports))
                return nullptr;
            rule->MutableAt().conditionText = ValuesText(parts.prelude, 0, parts.prelude.Count());
            return rule;
        }
        if (EqualsIgnoringAsciiCase(name, "container") && parts.hasBlock)
        {
            rule->type = RuleType::Container;
            if (!ParseContainerQueryList(parts.prelude, rule->MutableAt().containers))
                return nullptr;
            // Here conditionText is rebuilt from the parsed queries, joined by a comma and a
            // space, whereas media and supports take it from the prelude's own values.
            for (uint64_t i = 0; i < rule->MutableAt().containers.Count(); ++i)
            {
                if (i > 0)
                    rule->MutableAt().conditionText.AppendView(", ");
                rule->MutableAt().conditionText.Append(SerializeContainerQuery(rule->MutableAt().containers[i]));
            }
            return rule;
        }
        if (EqualsIgnoringAsciiCase(name, "layer"))
            return ParseLayerPrelude(parts, *rule) ? rule : nullptr;
        for (const OtherAtRuleRow& row : kOtherAtRules)
        {
            if (!EqualsIgnoringAsciiCase(name, row.name))
                continue;
            // Both mismatches are refused: "@font-face;" lacks its block, and "@namespace"
            // followed by a block has one too many.
            if ((row.blockRequired != 0) != (parts.hasBlock != 0))
                return nullptr;
            rule->type = RuleType::OtherAtRule;
            rule->MutableAt().atRuleName = AsciiLowercase(name);
            rule->MutableAt().atRulePrelude = ValuesText(parts.prelude, 0, parts.prelude.Count());
            rule->MutableAt().atRuleText = SerializeAtRule(parts);
            // These two also get their block parsed into declarations; for the other rows the
            // block is kept only within atRuleText.
            if (EqualsIgnoringAsciiCase(name, "font-face") || EqualsIgnoringAsciiCase(name, "property"))
            {
                const TokenVector tokens = ComponentValuesToTokens(parts.block);
                DeclarationMaker maker(rule->declarations);
                syntax::ReadDeclarations(tokens, &maker);
            }
            return rule;
        }
        return nullptr;
    }
}
