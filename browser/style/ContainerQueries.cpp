// Container queries: @container conditions answered from the container
// sizes of the previous layout, three-valued (unknown never applies), with
// the consulted containers recorded for the page; and the container part of
// length contexts.

#include "browser/css/CalcSerialize.h"
#include "browser/css/ContainerQuery.h"
#include "browser/css/CssText.h"
#include "browser/css/CssWideKeyword.h"
#include "browser/css/PropertyRegistry.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Element.h"
#include "browser/style/Cascade.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/StyleResolver.h"
#include "browser/style/Substitution.h"

#include <utility>

namespace browser::style
{
    namespace
    {
        // Just kQueryTrue makes a level hold in MatchContainerConditions, yet false and unknown
        // have to stay apart: Not turns false into true but leaves unknown as it is, so negating a
        // question about a container without a valid size does not make the rule apply.
        constexpr uint8_t kQueryTrue = 0;
        constexpr uint8_t kQueryFalse = 1;
        constexpr uint8_t kQueryUnknown = 2;

        // Codes 0 to 4 run from less-than through equality to greater-than, with the feature or
        // left operand on the left: code 3 with 400 and 300 asks 400 >= 300 and holds. A code
        // outside that range compares false.
        bool CompareQueryNumbers(double left, uint8_t code, double right) noexcept
        {
            switch (code)
            {
            case 0: return left < right;
            case 1: return left <= right;
            case 2: return left == right;
            case 3: return left >= right;
            case 4: return left > right;
            default: return false;
            }
        }

        // A number, percentage or dimension, or a math function over the whole list.
        bool EvaluateQueryNumber(const css::TokenVector& value, const LengthContext& context, double& number,
                                 core::String& unit)
        {
            // A lone numeric token is wrapped as calc( token ), so that units are resolved in one
            // place, the math function evaluator. A value of 10em is evaluated as calc(10em).
            css::TokenVector wrapped;
            const css::TokenVector* tokens = &value;
            if (value.Count() == 1 && (value[0].kind == css::TokenKind::Number ||
                                       value[0].kind == css::TokenKind::Percentage ||
                                       value[0].kind == css::TokenKind::Dimension))
            {
                wrapped.PushBack(css::Token(css::TokenKind::Function, "calc"));
                wrapped.PushBack(value[0]);
                wrapped.PushBack(css::Token(css::TokenKind::CloseParen));
                tokens = &wrapped;
            }
            if (tokens->IsEmpty() || (*tokens)[0].kind != css::TokenKind::Function)
                return false;
            uint64_t position = 0;
            css::Token result;
            // The evaluator must end exactly behind the last token. Anything left over after the
            // closing parenthesis makes the whole value invalid.
            if (!css::EvaluateMathFunction(*tokens, position, context, result) || position != tokens->Count())
                return false;
            number = result.number;
            // The unit tells the callers what kind of number they got: empty for a plain number,
            // "%" for a percentage, otherwise the dimension's unit in lowercase, so that later
            // comparisons with "px" are exact.
            if (result.kind == css::TokenKind::Number)
                unit = core::String();
            else if (result.kind == css::TokenKind::Percentage)
                unit = core::String(core::StringView("%"));
            else
                unit = AsciiLowercase(result.value.View());
            return true;
        }

        // Lets callers keep a value as it stands when there is no var() or env() in it. Functions
        // sit in the flat token list, so nested references are found without descending.
        bool HasSubstitution(const css::TokenVector& tokens) noexcept
        {
            for (const css::Token& token : tokens)
                if (token.kind == css::TokenKind::Function && token.IsVarOrEnv())
                    return true;
            return false;
        }

        // Names are compared exactly, unlike the feature names in EvaluateContainerQuery, which
        // ignore ASCII case.
        bool ContainsContainerName(const ComputedStyle& style, core::StringView name) noexcept
        {
            for (const core::String& candidate : style.containerName)
                if (candidate.View().Equals(name))
                    return true;
            return false;
        }

        // Null stands for a property without a value: two missing values are the same, and a
        // missing one differs from any token list, even an empty one.
        bool SameTokens(const css::TokenVector* a, const css::TokenVector* b) noexcept
        {
            if (a == nullptr || b == nullptr)
                return a == b;
            return css::TokenVectorsIdentical(*a, *b);
        }
    }

    // The set lives with the recorded sizes, so without sizes there is nowhere to note the
    // element. Marking the same container repeatedly leaves a single entry.
    void StyleResolver::MarkQueriedContainer(const dom::Element* element)
    {
        if (m_containerSizes != nullptr)
            m_containerSizes->queried.TryInsert(element);
    }

    // Fills in the sizes that container units refer to, looking at the first count ancestors. Each
    // step goes from container i to the nearest container recorded for entry i - 1: with
    // containers at 1 and 4 and a count of 6, the walk visits 4, then 1, then ends.
    void StyleResolver::ContainerLengths(LengthContext& context, uint64_t count)
    {
        // Negative means not found yet. Zero cannot serve for that, since a container may really
        // be 0 wide.
        context.containerWidth = -1;
        context.containerHeight = -1;
        if (m_containerSizes == nullptr)
            return;
        // Only containers are visited: a deep path without any costs nothing.
        for (int64_t i = count == 0 ? -1 : m_ancestors[count - 1].nearestContainer; i >= 0;
             i = i == 0 ? -1 : m_ancestors[static_cast<uint64_t>(i) - 1].nearestContainer)
        {
            const AncestorEntry& entry = m_ancestors[static_cast<uint64_t>(i)];
            const ContainerSize* size = m_containerSizes->sizes.Find(entry.element);
            // A container without a valid size is passed over, and the next one further out may
            // answer instead.
            if (size == nullptr || !size->valid)
                continue;
            if (context.containerWidth < 0)
                context.containerWidth = size->inlineSize;
            // Width and height are settled separately, because just containerType 1 supplies a
            // height. With an inner type 2 container 300 wide inside a type 1 container of 600 by
            // 400, the context gets width 300 and height 400.
            if (context.containerHeight < 0 && entry.style->containerType == 1)
                context.containerHeight = size->blockSize;
            if (context.containerWidth >= 0 && context.containerHeight >= 0)
                return;
        }
    }

    // Follows the same path as ContainerLengths and must stay in step with it. It also marks the
    // containers passed over for lack of a valid size, because those would answer in place of the
    // outer ones as soon as they have one.
    void StyleResolver::MarkContainerUnitUse(uint64_t count)
    {
        bool inlineDone = false;
        bool blockDone = false;
        for (int64_t i = count == 0 ? -1 : m_ancestors[count - 1].nearestContainer; i >= 0 && !(inlineDone && blockDone);
             i = i == 0 ? -1 : m_ancestors[static_cast<uint64_t>(i) - 1].nearestContainer)
        {
            const AncestorEntry& entry = m_ancestors[static_cast<uint64_t>(i)];
            const ContainerSize* size = m_containerSizes != nullptr ? m_containerSizes->sizes.Find(entry.element) : nullptr;
            const bool valid = size != nullptr && size->valid;
            if (!inlineDone)
            {
                MarkQueriedContainer(entry.element);
                inlineDone = valid;
            }
            if (!blockDone && entry.style->containerType == 1)
            {
                MarkQueriedContainer(entry.element);
                blockDone = valid;
            }
        }
    }

    // The levels must all hold, while within a level one matching alternative is enough. No levels
    // at all means a match. With fromElement the element itself may be the container, otherwise
    // the search starts at its flat tree parent.
    bool StyleResolver::MatchContainerConditions(const core::Array<css::RuleRef>& levels, dom::Element* element,
                                                 bool fromElement)
    {
        const dom::Node* start = fromElement ? element : FlatTreeParent(element);
        // The ancestor stack is usable if its last entry is the node the search starts from.
        // Otherwise it describes another path, no container is looked up and a level cannot hold.
        const bool onPath = start != nullptr && dom::IsElement(start) && !m_ancestors.IsEmpty() &&
                            m_ancestors[m_ancestors.Count() - 1].element == start;
        for (const css::RuleRef& level : levels)
        {
            bool holds = false;
            for (const css::ContainerQuery& alternative : level->At().containers)
            {
                if (alternative.hasGeneralEnclosed || !onPath)
                    continue;
                // Runs from the innermost ancestor outwards. The first one that fits the name and
                // the axes is the container, and the break below ends the search even when its
                // condition fails, so an outer container is not tried for the same alternative.
                for (uint64_t i = m_ancestors.Count(); i-- > 0;)
                {
                    const ComputedStyle& style = *m_ancestors[i].style;
                    if (!alternative.name.IsEmpty() && !ContainsContainerName(style, alternative.name.View()))
                        continue;
                    // Bit 2 in axes demands containerType 1. With axes equal to 1, type 1 or 2
                    // will do, and with axes 0 any ancestor passes, whether it has a container
                    // type or not.
                    if ((alternative.axes & 2) != 0 && style.containerType != 1)
                        continue;
                    if (alternative.axes == 1 && style.containerType != 1 && style.containerType != 2)
                        continue;
                    // A query that is just a name holds once an ancestor with that name is found.
                    holds = !alternative.hasCondition || EvaluateContainerQuery(alternative.condition, i) == kQueryTrue;
                    break;
                }
                if (holds)
                    break;
            }
            if (!holds)
                return false;
        }
        return true;
    }

    // The same index is handed down through the recursion, so one container answers the whole
    // condition, however deeply it is nested.
    uint8_t StyleResolver::EvaluateContainerQuery(const css::QueryNode& node, uint64_t index)
    {
        const AncestorEntry& container = m_ancestors[index];
        const ComputedStyle& style = *container.style;
        // A length context for the container: its font, the containers outside it, the viewport.
        const auto containerContext = [&]() {
            LengthContext context = FillFontUnits(*this, &style, m_rootContext);
            context.font[0] = style.fontSize;
            context.viewportWidth = m_viewportWidth;
            context.viewportHeight = m_viewportHeight;
            // With index as the count, the container itself is left out: container units inside
            // its own query refer to the containers around it.
            ContainerLengths(context, index);
            return context;
        };
        // A value with var() substituted from the container's custom properties; false when it fails.
        const auto substitute = [&](const css::TokenVector& value, css::TokenVector& out) {
            if (!HasSubstitution(value))
            {
                out = value;
                return true;
            }
            StyleVariables variables(style.customProperties);
            return SubstituteReferences(value, 0, value.Count(), variables, out);
        };
        switch (node.kind)
        {
        case css::QueryNodeKind::SizeFeature:
        {
            // Marked before the size is looked up, so that a container which cannot answer yet is
            // recorded as consulted too.
            MarkQueriedContainer(container.element);
            const ContainerSize* size =
                m_containerSizes != nullptr ? m_containerSizes->sizes.Find(container.element) : nullptr;
            if (size == nullptr || !size->valid)
                return kQueryUnknown;
            const double w = size->inlineSize;
            const double h = size->blockSize;
            const core::StringView name = node.name.View();
            const bool orientation = EqualsIgnoringAsciiCase(name, "orientation");
            const bool ratio = EqualsIgnoringAsciiCase(name, "aspect-ratio");
            const double value =
                EqualsIgnoringAsciiCase(name, "width") || EqualsIgnoringAsciiCase(name, "inline-size") ? w : h;
            // A feature without a comparison asks whether it is non-zero. A width of 0 is false,
            // orientation holds for a known size, and a ratio needs both sides to be non-zero.
            if (node.comparisons.IsEmpty())
            {
                if (orientation)
                    return kQueryTrue;
                if (ratio)
                    return w == 0 || h == 0 ? kQueryFalse : kQueryTrue;
                return value == 0 ? kQueryFalse : kQueryTrue;
            }
            // The context is built at the first comparison that needs a length and then reused.
            // Orientation and aspect-ratio get by without it.
            bool haveContext = false;
            LengthContext context;
            for (const css::QueryComparison& comparison : node.comparisons)
            {
                if (orientation)
                {
                    const bool portrait = comparison.value.Count() == 1 && comparison.value[0].MatchesIdent("portrait");
                    // A square counts as portrait: 300 by 300 satisfies h >= w.
                    if (portrait != (h >= w))
                        return kQueryFalse;
                    continue;
                }
                if (ratio)
                {
                    const css::TokenVector& v = comparison.value;
                    double n = 0;
                    // A ratio given as one number has the denominator 1, so 2 means 2/1.
                    double d = 1;
                    if (v.Count() >= 1 && v[0].kind == css::TokenKind::Number)
                        n = v[0].number;
                    else
                        return kQueryUnknown;
                    if (v.Count() == 3 && v[1].IsDelim('/') && v[2].kind == css::TokenKind::Number)
                        d = v[2].number;
                    else if (v.Count() != 1)
                        return kQueryUnknown;
                    // Cross-multiplied to avoid dividing by a height of 0. For 1600 by 900 against
                    // 16/9, both 1600 * 9 and 900 * 16 give 14400, so equality holds without
                    // rounding.
                    if (comparison.code > 4 || !CompareQueryNumbers(w * d, comparison.code, h * n))
                        return kQueryFalse;
                    continue;
                }
                if (!haveContext)
                {
                    context = containerContext();
                    haveContext = true;
                }
                css::TokenVector substituted;
                if (!substitute(comparison.value, substituted))
                    return kQueryUnknown;
                FontRelativeUnitScan(substituted);
                // The counter is read just before and just after the evaluation. If it moved, a
                // container unit was resolved, and the outer containers are marked even when the
                // value then turns out to be unusable.
                const int32_t containerUses = css::ContainerUnitUses();
                double number = 0;
                core::String unit;
                const bool evaluated = EvaluateQueryNumber(substituted, context, number, unit);
                if (css::ContainerUnitUses() != containerUses)
                    MarkContainerUnitUse(index);
                // A size compares with pixels or with a plain 0. Thus width > 0 can be answered,
                // while width > 5 or a percentage is unknown.
                if (!evaluated || !(unit.View().Equals("px") || (unit.IsEmpty() && number == 0)))
                    return kQueryUnknown;
                if (!CompareQueryNumbers(value, comparison.code, number))
                    return kQueryFalse;
            }
            return kQueryTrue;
        }
        case css::QueryNodeKind::StyleFeature:
        {
            const core::StringView name = node.name.View();
            const css::TokenVector* current = style.customProperties.Lookup(name);
            const css::PropertyRegistration* registration = m_registry ? m_registry->Find(name) : nullptr;
            const css::TokenVector* initial =
                registration != nullptr && registration->hasInitialValue ? &registration->initialValue : nullptr;
            // Without a value the query asks whether the property differs from its initial value.
            // An unregistered property has no initial value here, so any value it has counts.
            if (!node.hasValue)
                return current == nullptr || SameTokens(current, initial) ? kQueryFalse : kQueryTrue;
            const css::TokenVector& value = node.value;
            if (value.Count() == 1 && (css::IsCssWideKeyword(value[0]) || value[0].MatchesIdent("revert-rule")))
            {
                const css::Token& keyword = value[0];
                // Unregistered custom properties inherit, which makes unset act like inherit for
                // them. A registered one that does not inherit takes the initial branch below.
                const bool inherited = registration == nullptr || registration->inherits;
                if (keyword.MatchesIdent("inherit") || (keyword.MatchesIdent("unset") && inherited))
                {
                    // The inherited value is read from the next ancestor out. The outermost entry
                    // has none, so the initial value stands in for it.
                    const css::TokenVector* outer =
                        index > 0 ? m_ancestors[index - 1].style->customProperties.Lookup(name) : initial;
                    return SameTokens(current, outer) ? kQueryTrue : kQueryFalse;
                }
                if (keyword.MatchesIdent("initial") || keyword.MatchesIdent("unset"))
                    return SameTokens(current, initial) ? kQueryTrue : kQueryFalse;
                return kQueryFalse;
            }
            css::TokenVector substituted;
            // A failed substitution leaves no value to compare with, so the query then holds if
            // the property is at its initial value, or is missing when there is no initial value.
            if (!substitute(value, substituted))
                return SameTokens(current, initial) ? kQueryTrue : kQueryFalse;
            return SameTokens(current, &substituted) ? kQueryTrue : kQueryFalse;
        }
        // Operands that cannot be resolved give false here, not unknown, so a Not around such a
        // range is true.
        case css::QueryNodeKind::StyleRange:
        {
            const LengthContext context = containerContext();
            core::Array<double> numbers;
            core::String referenceUnit;
            bool haveUnit = false;
            for (const css::TokenVector& operand : node.rangeOperands)
            {
                css::TokenVector value = operand;
                // A lone identifier starting with two dashes and longer than them names a custom
                // property of the container, and its tokens replace the operand.
                if (value.Count() == 1 && value[0].kind == css::TokenKind::Ident && value[0].value.Length() > 2 &&
                    value[0].value[0] == '-' && value[0].value[1] == '-')
                {
                    const css::TokenVector* custom = style.customProperties.Lookup(value[0].value.View());
                    if (custom == nullptr)
                        return kQueryFalse;
                    value = *custom;
                }
                css::TokenVector substituted;
                if (!substitute(value, substituted))
                    return kQueryFalse;
                FontRelativeUnitScan(substituted);
                double number = 0;
                core::String unit;
                if (!EvaluateQueryNumber(substituted, context, number, unit))
                    return kQueryFalse;
                // The first operand other than a plain 0 fixes the unit, and later ones must match
                // it or be a plain 0. In 0 < 50px < 100px the 0 leaves the unit open, 50px sets it
                // and 100px agrees, whereas 5 against 5px is false.
                if (!haveUnit && (!unit.IsEmpty() || number != 0))
                {
                    referenceUnit = unit;
                    haveUnit = true;
                }
                else if (haveUnit && !(unit == referenceUnit) && !(unit.IsEmpty() && number == 0))
                    return kQueryFalse;
                numbers.PushBack(number);
            }
            // Operator i stands between operands i and i + 1, so three operands are tested as two
            // neighbouring pairs.
            for (uint64_t i = 0; i < node.rangeOperators.Count() && i + 1 < numbers.Count(); ++i)
                if (!CompareQueryNumbers(numbers[i], node.rangeOperators[i], numbers[i + 1]))
                    return kQueryFalse;
            return kQueryTrue;
        }
        case css::QueryNodeKind::StyleFunction:
        case css::QueryNodeKind::Parenthesized:
            return node.children.Count() == 1 ? EvaluateContainerQuery(node.children[0], index) : kQueryUnknown;
        case css::QueryNodeKind::Not:
        {
            if (node.children.Count() != 1)
                return kQueryUnknown;
            const uint8_t result = EvaluateContainerQuery(node.children[0], index);
            return result == kQueryTrue ? kQueryFalse : result == kQueryFalse ? kQueryTrue : kQueryUnknown;
        }
        case css::QueryNodeKind::And:
        {
            // A false child decides the result even after an unknown one, so unknown is remembered
            // and not returned at once: unknown and false is false, unknown and true is unknown.
            bool unknown = false;
            for (const css::QueryNode& child : node.children)
            {
                const uint8_t result = EvaluateContainerQuery(child, index);
                if (result == kQueryFalse)
                    return kQueryFalse;
                unknown = unknown || result == kQueryUnknown;
            }
            return unknown ? kQueryUnknown : kQueryTrue;
        }
        case css::QueryNodeKind::Or:
        {
            // The mirror image of And: a true child wins over an earlier unknown, and unknown is
            // reported when no child is true.
            bool unknown = false;
            for (const css::QueryNode& child : node.children)
            {
                const uint8_t result = EvaluateContainerQuery(child, index);
                if (result == kQueryTrue)
                    return kQueryTrue;
                unknown = unknown || result == kQueryUnknown;
            }
            return unknown ? kQueryUnknown : kQueryFalse;
        }
        default:
            return kQueryUnknown;
        }
    }
}
