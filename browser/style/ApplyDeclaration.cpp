#include "browser/style/ApplyDeclaration.h"

#include "browser/css/CalcParse.h"
#include "browser/css/CalcSerialize.h"
#include "browser/css/CssText.h"
#include "browser/css/Shorthands.h"
#include "browser/css/SvgPresentation.h"
#include "browser/css/Transform.h"
#include "browser/style/BorderValues.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/FontValues.h"
#include "browser/style/GroupedProperties.h"
#include "browser/style/InheritedStyle.h"
#include "browser/style/ListAndBoxValues.h"
#include "browser/style/Substitution.h"

#include "core/HashMap.h"
#include "core/Pointer.h"

#include <atomic>

#include <utility>

namespace browser::style
{
    namespace
    {
        struct LogicalRename
        {
            const char* logical;
            const char* leftToRight;
            const char* rightToLeft;
        };

        const LogicalRename kLogicalDirectRenames[] = {
            {"inline-size", "width", "width"},
            {"block-size", "height", "height"},
            {"min-inline-size", "min-width", "min-width"},
            {"min-block-size", "min-height", "min-height"},
            {"max-inline-size", "max-width", "max-width"},
            {"max-block-size", "max-height", "max-height"},
        };

        const LogicalRename kLogicalCornerRenames[] = {
            {"border-start-start-radius", "border-top-left-radius", "border-top-right-radius"},
            {"border-start-end-radius", "border-top-right-radius", "border-top-left-radius"},
            {"border-end-start-radius", "border-bottom-left-radius", "border-bottom-right-radius"},
            {"border-end-end-radius", "border-bottom-right-radius", "border-bottom-left-radius"},
        };

        const char* const kLogicalPrefixes[] = {"margin-", "padding-", "border-", "inset-"};

        const LogicalRename kLogicalSides[] = {
            {"inline-start", "left", "right"},
            {"inline-end", "right", "left"},
            {"block-start", "top", "top"},
            {"block-end", "bottom", "bottom"},
        };

        const char* const kInheritedProperties[] = {
            "color", "font", "font-size", "font-weight", "font-style", "font-variant", "font-family",
            "line-height", "text-align", "text-align-last", "direction", "white-space", "text-indent",
            "letter-spacing", "word-spacing", "tab-size", "text-transform", "border-collapse", "border-spacing",
            "caption-side", "empty-cells", "visibility", "cursor", "pointer-events", "accent-color", "caret-color",
            "quotes", "list-style", "list-style-type", "list-style-image", "list-style-position", "text-shadow",
            "text-underline-position", "text-underline-offset", "text-decoration-skip-ink",
            "text-decoration-skip-spaces", "scrollbar-color",
            // The SVG properties that inherit.
            "fill", "fill-opacity", "fill-rule", "stroke", "stroke-opacity", "stroke-width", "stroke-linecap",
            "stroke-linejoin", "stroke-miterlimit", "stroke-dasharray", "stroke-dashoffset", "clip-rule",
            "color-interpolation-filters",
        };

        bool StartsWithText(core::StringView text, core::StringView prefix) noexcept
        {
            return text.Length() >= prefix.Length() &&
                   core::StringView(text.Begin(), text.Begin() + prefix.Length()).Equals(prefix);
        }

        core::StringView DropPrefix(core::StringView text, uint64_t count) noexcept
        {
            return core::StringView(text.Begin() + count, text.End());
        }

        // The em base of a value: the parent's font size for the font size itself and for the font
        // shorthand that sets it (else a second application of one font declaration would measure
        // against the size the first set), else the style's current one.
        float EmBaseFor(core::StringView name, const ComputedStyle& style, const ComputedStyle* parent) noexcept
        {
            if (name.Equals("font-size") || name.Equals("font"))
                return parent != nullptr ? parent->fontSize : 16.0f;
            return style.fontSize;
        }

        // The first slash outside any function: the one between the font shorthand's size and its line
        // height (nothing before it in the shorthand is a function once math functions are resolved).
        uint64_t FindTopLevelSlash(const css::TokenVector& tokens) noexcept
        {
            uint64_t depth = 0;
            for (uint64_t i = 0; i < tokens.Count(); ++i)
            {
                const css::TokenKind kind = tokens[i].kind;
                if (kind == css::TokenKind::Function || kind == css::TokenKind::OpenParen ||
                    kind == css::TokenKind::OpenBracket || kind == css::TokenKind::OpenBrace)
                    ++depth;
                else if (kind == css::TokenKind::CloseParen || kind == css::TokenKind::CloseBracket ||
                         kind == css::TokenKind::CloseBrace)
                    depth = depth > 0 ? depth - 1 : 0;
                else if (depth == 0 && tokens[i].IsDelim('/'))
                    return i;
            }
            return tokens.Count();
        }

        // A line height given in the font shorthand as a math function is measured against the size the
        // shorthand sets, as a plain "2em" there is; the value as a whole was resolved against the
        // parent's size, which only the font size itself measures against.
        void ResolveShorthandLineHeight(const css::TokenVector& value, const LengthContext& context,
                                        const ComputedStyle* parent, css::TokenVector& resolved)
        {
            const uint64_t slash = FindTopLevelSlash(value);
            if (slash + 1 >= value.Count() || value[slash + 1].kind != css::TokenKind::Function ||
                !css::IsCalcFunction(value[slash + 1].value))
                return;
            const uint64_t resolvedSlash = FindTopLevelSlash(resolved);
            if (resolvedSlash == 0 || resolvedSlash + 1 >= resolved.Count())
                return;
            float size = 0;
            const float parentSize = parent != nullptr ? parent->fontSize : 16.0f;
            if (!ParseFontSize(resolved[resolvedSlash - 1], parentSize, static_cast<float>(context.font[2]),
                               static_cast<float>(context.font[1]), size))
                return;
            LengthContext bases = context;
            bases.font[0] = size;
            bases.font[2] = size / 2;
            uint64_t position = slash + 1;
            css::Token lineHeight;
            if (css::EvaluateMathFunction(value, position, bases, lineHeight))
                resolved[resolvedSlash + 1] = std::move(lineHeight);
        }

        // Which step owns a property name. Every handler but the side longhands (the last) claims
        // its names whatever the value, so the owner found for a name once serves every later
        // declaration of it and the other handlers' name comparisons are skipped.
        enum ApplyOwner : uint8_t
        {
            kOwnerUnknown,
            kOwnerAlignmentOrGrid,
            kOwnerAspectRatio,
            kOwnerTransform,
            kOwnerLegacyBox,
            kOwnerContainment,
            kOwnerTouchActionOrScrollbar,
            kOwnerIsolationOrBlendModes,
            kOwnerSvg,
            kOwnerTextAndFont,
            kOwnerBox,
            kOwnerSide,
        };

        // What is known of a name before its value is looked at.
        enum ApplyNameKind : uint8_t
        {
            kNamePlain,
            kNameLogical,
            kNameLogicalShorthand,
        };

        ApplyNameKind KindOfName(core::StringView name)
        {
            core::String ignored;
            if (MapLogicalProperty(name, false, ignored))
                return kNameLogical;
            if (css::IsLogicalShorthand(name))
                return kNameLogicalShorthand;
            return kNamePlain;
        }

        // What is known of one name: its kind, and its owner with the SVG property's number
        // (owner | number << 8) once a value reached the handlers; 0 until then.
        struct ApplyRouteEntry
        {
            core::String name;
            ApplyNameKind kind = kNamePlain;
            std::atomic<uint16_t> owner{0};
        };

        // One table for every thread: slots are filled once and never emptied, so readers take
        // no lock; names come from parsed sheets, so it holds the known property names and the
        // unknown ones pages write. A name whose probe run is full is routed afresh each time.
        constexpr uint64_t kApplyRouteSlots = 8192;
        constexpr uint32_t kApplyRouteProbes = 32;
        std::atomic<ApplyRouteEntry*> g_applyRouteSlots[kApplyRouteSlots];

        // Longer names (no property has one) are not kept: a hostile sheet could fill the table with them.
        constexpr uint64_t kApplyRouteLongestName = 64;

        ApplyRouteEntry* RouteOfName(core::StringView name)
        {
            if (name.Length() > kApplyRouteLongestName)
                return nullptr;
            const uint32_t hash = core::HashString(name);
            core::Ptr<ApplyRouteEntry> made;
            for (uint32_t probe = 0; probe < kApplyRouteProbes; ++probe)
            {
                std::atomic<ApplyRouteEntry*>& slot = g_applyRouteSlots[(hash + probe) & (kApplyRouteSlots - 1)];
                ApplyRouteEntry* entry = slot.load(std::memory_order_acquire);
                if (entry == nullptr)
                {
                    if (!made)
                    {
                        made = core::MakePtr<ApplyRouteEntry>();
                        made->name = core::String(name);
                        made->kind = KindOfName(name);
                    }
                    if (slot.compare_exchange_strong(entry, made.Get(), std::memory_order_acq_rel,
                                                     std::memory_order_acquire))
                        return made.Detach();
                    // Another thread filled the slot first: entry is now its entry.
                }
                if (entry->name.View().Equals(name))
                    return entry;
            }
            return nullptr;
        }

        FontContext HandlerFontContext(const ComputedStyle& style, const LengthContext& context) noexcept
        {
            FontContext font;
            font.em = style.fontSize;
            font.ex = static_cast<float>(context.font[2]);
            font.rem = static_cast<float>(context.font[1]);
            return font;
        }

        // Steps 6 to 8 for a name whose owner is known.
        void ApplyToOwner(uint8_t owner, uint8_t svgProperty, ComputedStyle& style, const ComputedStyle* parent,
                          core::StringView name, const css::TokenVector& tokens, const LengthContext& context,
                          core::StringView baseURL)
        {
            switch (owner)
            {
            case kOwnerAlignmentOrGrid:
                ApplyAlignmentOrGridProperty(style, name, tokens, HandlerFontContext(style, context));
                return;
            case kOwnerAspectRatio:
                ApplyAspectRatio(style, name, tokens);
                return;
            case kOwnerTransform:
            {
                css::LengthContext transformContext;
                transformContext.fontSize = style.fontSize;
                transformContext.xHeight = static_cast<float>(context.font[2]);
                transformContext.rootFontSize = static_cast<float>(context.font[1]);
                css::ApplyTransformProperty(style, name, tokens, transformContext);
                return;
            }
            case kOwnerLegacyBox:
                ApplyLegacyBoxProperty(style, name, tokens);
                return;
            case kOwnerContainment:
                ApplyContainmentProperty(style, name, tokens);
                return;
            case kOwnerTouchActionOrScrollbar:
                ApplyTouchActionOrScrollbar(style, name, tokens);
                return;
            case kOwnerIsolationOrBlendModes:
                ApplyIsolationOrBlendModes(style, name, tokens);
                return;
            case kOwnerSvg:
            {
                svg::LengthBases bases;
                bases.fontSize = style.fontSize;
                bases.rootFontSize = static_cast<float>(context.font[1]);
                bases.viewportWidth = static_cast<float>(context.viewportWidth);
                bases.viewportHeight = static_cast<float>(context.viewportHeight);
                svg::ParsePresentationProperty(svgProperty, tokens, bases, style.svg);
                return;
            }
            case kOwnerTextAndFont:
                ApplyTextAndFontProperty(style, parent, name, tokens, context, baseURL);
                return;
            case kOwnerBox:
                ApplyBoxProperty(style, name, tokens, context, baseURL);
                return;
            default:
                ApplySideProperty(style, name, tokens, HandlerFontContext(style, context));
                return;
            }
        }

        // Steps 6 to 8 trying each handler in order; answers the one that claimed the name.
        uint8_t ApplyFindingOwner(ComputedStyle& style, const ComputedStyle* parent, core::StringView name,
                                  const css::TokenVector& tokens, const LengthContext& context,
                                  core::StringView baseURL, uint8_t& svgProperty)
        {
            // 6. Grouped handlers.
            if (ApplyAlignmentOrGridProperty(style, name, tokens, HandlerFontContext(style, context)))
                return kOwnerAlignmentOrGrid;
            if (ApplyAspectRatio(style, name, tokens))
                return kOwnerAspectRatio;
            css::LengthContext transformContext;
            transformContext.fontSize = style.fontSize;
            transformContext.xHeight = static_cast<float>(context.font[2]);
            transformContext.rootFontSize = static_cast<float>(context.font[1]);
            if (css::ApplyTransformProperty(style, name, tokens, transformContext))
                return kOwnerTransform;
            if (ApplyLegacyBoxProperty(style, name, tokens))
                return kOwnerLegacyBox;
            if (ApplyContainmentProperty(style, name, tokens))
                return kOwnerContainment;
            if (ApplyTouchActionOrScrollbar(style, name, tokens))
                return kOwnerTouchActionOrScrollbar;
            if (ApplyIsolationOrBlendModes(style, name, tokens))
                return kOwnerIsolationOrBlendModes;
            if (svg::FindPresentationProperty(name, svgProperty))
            {
                ApplyToOwner(kOwnerSvg, svgProperty, style, parent, name, tokens, context, baseURL);
                return kOwnerSvg;
            }
            // 7. The named properties.
            if (ApplyTextAndFontProperty(style, parent, name, tokens, context, baseURL))
                return kOwnerTextAndFont;
            if (ApplyBoxProperty(style, name, tokens, context, baseURL))
                return kOwnerBox;
            // 8. Side longhands, whether or not they take the value (nothing comes after them).
            ApplySideProperty(style, name, tokens, HandlerFontContext(style, context));
            return kOwnerSide;
        }
    }

    bool MapLogicalProperty(core::StringView name, bool rightToLeft, core::String& physical)
    {
        for (const LogicalRename& row : kLogicalDirectRenames)
        {
            if (name.Equals(row.logical))
            {
                physical = rightToLeft ? row.rightToLeft : row.leftToRight;
                return true;
            }
        }
        for (const LogicalRename& row : kLogicalCornerRenames)
        {
            if (name.Equals(row.logical))
            {
                physical = rightToLeft ? row.rightToLeft : row.leftToRight;
                return true;
            }
        }
        for (const char* prefix : kLogicalPrefixes)
        {
            core::StringView prefixText(prefix);
            if (!StartsWithText(name, prefixText))
                continue;
            core::StringView afterPrefix = DropPrefix(name, prefixText.Length());
            for (const LogicalRename& side : kLogicalSides)
            {
                core::StringView sideText(side.logical);
                if (!StartsWithText(afterPrefix, sideText))
                    continue;
                core::StringView rest = DropPrefix(afterPrefix, sideText.Length());
                if (!rest.IsEmpty() && rest[0] != '-')
                    continue;
                core::String result;
                if (!prefixText.Equals("inset-"))
                    result = core::String(prefixText);
                result = result.View() + core::StringView(rightToLeft ? side.rightToLeft : side.leftToRight);
                physical = result.View() + rest;
                return true;
            }
        }
        return false;
    }

    bool IsInheritedProperty(core::StringView name) noexcept
    {
        for (const char* inherited : kInheritedProperties)
            if (name.Equals(inherited))
                return true;
        return false;
    }

    void ApplyDeclaration(ComputedStyle& style, const ComputedStyle* parent, const css::Declaration& declaration,
                          const LengthContext& context, core::StringView baseURL)
    {
        // 1. Nothing to apply.
        if (declaration.value.IsEmpty())
            return;
        core::StringView name = declaration.name.View();
        if (name.Length() >= 2 && name[0] == '-' && name[1] == '-')
            return;

        ApplyRouteEntry* const route = RouteOfName(name);
        const ApplyNameKind kind = route != nullptr ? route->kind : KindOfName(name);

        // 2. Logical properties.
        core::String physical;
        if (kind == kNameLogical && MapLogicalProperty(name, style.direction == 1, physical))
        {
            css::Declaration mapped;
            mapped.name = std::move(physical);
            mapped.value = declaration.value;
            mapped.important = declaration.important;
            ApplyDeclaration(style, parent, mapped, context, baseURL);
            return;
        }

        // 3. The flow-relative shorthands, expanded by the shorthand table; their longhands come
        // back through step 2. A value the table refuses applies nothing.
        if (kind == kNameLogicalShorthand)
        {
            core::Array<css::Declaration> longhands;
            if (!css::ExpandShorthand(declaration, longhands))
                return;
            for (const css::Declaration& longhand : longhands)
                ApplyDeclaration(style, parent, longhand, context, baseURL);
            return;
        }

        // 4. Context units and math functions, against the style's current font size.
        LengthContext unitContext = context;
        unitContext.font[0] = EmBaseFor(name, style, parent);
        css::TokenVector resolved;
        const bool replaced = PreEvaluateValue(declaration.value, unitContext, resolved);
        if (replaced && name.Equals("font"))
            ResolveShorthandLineHeight(declaration.value, unitContext, parent, resolved);
        if (replaced && RefusesNegativeValues(name))
            ClampNegativeComputedTokens(resolved);
        const css::TokenVector& tokens = replaced ? resolved : declaration.value;

        // 5. CSS-wide keywords.
        if (tokens.Count() == 1)
        {
            const css::Token& keyword = tokens[0];
            const bool inherit = keyword.MatchesIdent("inherit");
            const bool unset = keyword.MatchesIdent("unset");
            const bool initial = keyword.MatchesIdent("initial");
            if (inherit || unset || initial)
            {
                const ComputedStyle& initialStyle = InitialComputedStyle();
                if (inherit || (unset && IsInheritedProperty(name)))
                    style.CopyProperty(parent != nullptr ? *parent : initialStyle, name);
                else
                    style.CopyProperty(initialStyle, name);
                return;
            }
            if (keyword.MatchesIdent("revert") || keyword.MatchesIdent("revert-layer"))
                return;
        }

        // 6 to 8. The grouped handlers, the named properties and the side longhands: straight to
        // the owner once it is known.
        const uint16_t known = route != nullptr ? route->owner.load(std::memory_order_acquire) : 0;
        if (known != kOwnerUnknown)
        {
            ApplyToOwner(static_cast<uint8_t>(known & 0xFF), static_cast<uint8_t>(known >> 8), style, parent, name,
                         tokens, unitContext, baseURL);
            return;
        }
        uint8_t svgProperty = 0;
        const uint8_t owner = ApplyFindingOwner(style, parent, name, tokens, unitContext, baseURL, svgProperty);
        // Threads that race here store the same answer.
        if (route != nullptr)
            route->owner.store(static_cast<uint16_t>(owner | svgProperty << 8), std::memory_order_release);
    }
}
