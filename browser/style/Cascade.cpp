#include "browser/style/Cascade.h"

#include "browser/css/CssText.h"
#include "browser/css/CssWideKeyword.h"
#include "browser/css/PropertyRegistry.h"
#include "browser/style/ApplyDeclaration.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/Substitution.h"

#include "core/Format.h"
#include "core/ThreadOwned.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace browser::style
{
    namespace
    {
        // What "all" stands for (neither direction nor unicode-bidi, no custom properties).
        const char* const kAllShorthandNames[] = {
            "display", "color", "background", "font", "font-variant", "line-height", "text-align",
            "text-align-last", "white-space", "width", "height", "min-width", "min-height", "max-width",
            "max-height", "vertical-align", "text-indent", "letter-spacing", "word-spacing", "tab-size",
            "text-transform", "text-decoration", "text-decoration-thickness", "text-decoration-inset",
            "box-decoration-break", "text-underline-position", "text-underline-offset",
            "text-decoration-skip-spaces", "position", "overflow", "float", "clear", "box-sizing", "z-index",
            "border-collapse", "border-spacing", "table-layout", "caption-side", "empty-cells", "visibility",
            "cursor", "pointer-events", "appearance", "accent-color", "caret-color", "content", "counter-reset",
            "counter-increment", "counter-set", "quotes", "list-style", "clip", "flex-flow", "flex",
            "justify-content", "align-content", "align-items", "align-self", "justify-items", "justify-self",
            "order", "grid", "grid-area", "gap", "aspect-ratio", "object-fit", "object-position", "mix-blend-mode",
            "opacity", "filter", "inset", "margin", "text-overflow", "padding", "border", "border-image",
            "outline", "outline-offset", "border-radius", "box-shadow", "text-shadow", "fill", "fill-opacity",
            "fill-rule", "stroke", "stroke-opacity", "stroke-width", "stroke-linecap", "stroke-linejoin",
            "stroke-miterlimit", "stroke-dasharray", "stroke-dashoffset", "clip-rule", "stop-color",
            "stop-opacity", "clip-path", "mask", "flood-color", "flood-opacity", "color-interpolation-filters",
            "transform", "transform-origin", "transform-box", "translate", "rotate", "scale", "perspective",
            "perspective-origin", "transform-style", "backface-visibility", "-webkit-box-orient",
            "-webkit-box-direction", "-webkit-box-align", "-webkit-box-pack", "-webkit-box-flex",
            "-webkit-box-ordinal-group", "-webkit-line-clamp", "contain", "container-type", "container-name",
            "touch-action", "isolation", "background-blend-mode", "scrollbar-width", "scrollbar-color",
        };

        // Lists up to this length sort in place.
        constexpr uint64_t kCascadeInsertionSortLimit = 24;

        const char* const kFontMetricUnits[] = {"ex", "rex", "ch", "rch", "ic", "ric", "cap", "rcap", "lh", "rlh"};

        const char* const kUnitlessLengthProperties[] = {
            "background-position", "background-position-x", "background-position-y", "border-spacing",
            "border-top-width", "border-right-width", "border-bottom-width", "border-left-width", "border-width",
            "bottom", "clip", "font-size", "height", "left", "letter-spacing", "margin-right", "margin-left",
            "margin-top", "margin-bottom", "margin", "max-height", "max-width", "min-height", "min-width",
            "padding-top", "padding-right", "padding-bottom", "padding-left", "padding", "right", "text-indent",
            "top", "vertical-align", "width", "word-spacing",
        };

        const char* const kHashlessColourProperties[] = {
            "background-color", "border-color", "border-top-color", "border-right-color", "border-bottom-color",
            "border-left-color", "color",
        };

        template <uint64_t N>
        bool NameInList(core::StringView name, const char* const (&list)[N]) noexcept
        {
            for (const char* entry : list)
                if (name.Equals(entry))
                    return true;
            return false;
        }

        int32_t CascadeOrigin(const MatchedDeclaration& entry) noexcept
        {
            return entry.origin == kOriginStyleAttribute ? kOriginAuthor : entry.origin;
        }

        bool IsCustomPropertyName(core::StringView name) noexcept
        {
            return name.Length() > 2 && name[0] == '-' && name[1] == '-';
        }

        // Declarations that a rolled-back value of one property can depend on share a family:
        // a shorthand and its longhands, the four insets, the gaps, the alignment properties.
        core::StringView PropertyFamily(core::StringView name) noexcept
        {
            if (name.Equals("line-height"))
                return "font";
            if (name.Equals("top") || name.Equals("right") || name.Equals("bottom") || name.Equals("left"))
                return "inset";
            if (name.Equals("gap") ||
                (name.Length() > 4 && core::StringView(name.End() - 4, name.End()).Equals("-gap")))
                return "gap";
            if (name.IsEmpty() || name[0] == '-')
                return name;
            const char* dash = name.Begin();
            while (dash < name.End() && *dash != '-')
                ++dash;
            core::StringView first(name.Begin(), dash);
            if (first.Equals("align") || first.Equals("justify") || first.Equals("place"))
                return "align";
            return first;
        }

        struct CascadeRun
        {
            StyleResolver& resolver;
            MatchCollector& collector;
            ComputedStyle& style;
            const ComputedStyle* parent;
            // Per reverting entry: the style with its property rolled back (filled on demand).
            core::Array<core::Ptr<ComputedStyle>> rolledBack;
            css::Declaration scratch;
        };

        const css::Declaration& QuirkedDeclaration(CascadeRun& run, const MatchedDeclaration& entry)
        {
            if (run.resolver.IsQuirks() && entry.origin != kOriginUserAgent)
                return ApplyQuirks(*entry.declaration, run.scratch);
            return *entry.declaration;
        }

        css::Declaration UnsetDeclaration(const css::Declaration& like)
        {
            css::Declaration unset;
            unset.name = like.name;
            unset.value.PushBack(css::Token(css::TokenKind::Ident, "unset"));
            unset.important = like.important;
            return unset;
        }

        bool SkippedByRevert(const MatchedDeclaration& reverting, uint8_t keyword, const MatchedDeclaration& u) noexcept
        {
            const int32_t w = CascadeOrigin(reverting);
            const int32_t uw = CascadeOrigin(u);
            if (uw != w)
                return uw >= w;
            if (keyword == 1)
                return true;
            const bool fromAttribute = reverting.origin == kOriginStyleAttribute;
            const bool uFromAttribute = u.origin == kOriginStyleAttribute;
            if (!fromAttribute)
                return uFromAttribute || u.layer >= reverting.layer;
            return uFromAttribute;
        }

        // The rolled-back style of reverting entry i: its property unset, then every earlier entry
        // of its family that the keyword lets through replayed in order. Earlier reverting entries
        // contribute their memoised result, so a stack of reverts costs one replay each rather
        // than one per path through the stack. Callers fill the memo lowest index first.
        const ComputedStyle& RolledBackStyle(CascadeRun& run, uint64_t i, const LengthContext& context)
        {
            if (run.rolledBack[i])
                return *run.rolledBack[i];
            const MatchedDeclaration& reverting = run.collector[i];
            const uint8_t keyword = RevertKeyword(*reverting.declaration);
            const core::StringView family = PropertyFamily(reverting.declaration->name.View());
            core::Ptr<ComputedStyle> rolled = core::MakePtr<ComputedStyle>(run.style);
            ApplyDeclaration(*rolled, run.parent, UnsetDeclaration(*reverting.declaration), context, {});
            for (uint64_t u = 0; u < i; ++u)
            {
                const MatchedDeclaration& entry = run.collector[u];
                const core::StringView name = entry.declaration->name.View();
                if (IsCustomPropertyName(name) || !PropertyFamily(name).Equals(family) ||
                    SkippedByRevert(reverting, keyword, entry))
                    continue;
                if (RevertKeyword(*entry.declaration) != 0)
                {
                    if (run.rolledBack[u])
                        rolled->CopyProperty(*run.rolledBack[u], name);
                    continue;
                }
                ApplyWithVariables(*rolled, run.parent, QuirkedDeclaration(run, entry), context, entry.baseURL);
            }
            run.rolledBack[i] = std::move(rolled);
            return *run.rolledBack[i];
        }

        void ApplyRevertEntry(CascadeRun& run, uint64_t i, const LengthContext& context)
        {
            // The memo is made on the first revert: most elements have none.
            if (run.rolledBack.Count() < run.collector.Count())
                run.rolledBack.Resize(run.collector.Count());
            const core::StringView family = PropertyFamily(run.collector[i].declaration->name.View());
            for (uint64_t j = 0; j < i; ++j)
            {
                const css::Declaration& earlier = *run.collector[j].declaration;
                if (RevertKeyword(earlier) != 0 && PropertyFamily(earlier.name.View()).Equals(family))
                    RolledBackStyle(run, j, context);
            }
            const ComputedStyle& rolled = RolledBackStyle(run, i, context);
            run.style.CopyProperty(rolled, run.collector[i].declaration->name.View());
        }

        // No outline-style has this code: a declaration that leaves it in place was ignored.
        constexpr uint8_t kOutlineStyleUntouched = 0xFF;

        bool SetsOutlineStyle(core::StringView name) noexcept
        {
            return name.Equals("outline-style") || name.Equals("outline");
        }

        void ApplyEntry(CascadeRun& run, uint64_t i, const LengthContext& context)
        {
            const MatchedDeclaration& entry = run.collector[i];
            const bool outline = SetsOutlineStyle(entry.declaration->name.View());
            if (RevertKeyword(*entry.declaration) != 0)
            {
                ApplyRevertEntry(run, i, context);
                if (outline)
                    run.style.outlineStyleFromPage = 0;
                return;
            }
            // Whose outline-style won decides whether a control's theme may stand its own focus
            // look for an auto ring: only a value the declaration set counts.
            const uint8_t outlineStyle = run.style.outlineStyle;
            if (outline)
                run.style.outlineStyle = kOutlineStyleUntouched;
            ApplyWithVariables(run.style, run.parent, QuirkedDeclaration(run, entry), context, entry.baseURL);
            if (!outline)
                return;
            if (run.style.outlineStyle == kOutlineStyleUntouched)
                run.style.outlineStyle = outlineStyle;
            else
                run.style.outlineStyleFromPage = entry.origin != kOriginUserAgent ? 1 : 0;
        }

        // Whether applying entry `later` right after `earlier` leaves what `later` alone would: the
        // same declaration (name, importance, tokens) from the same origin and base URL, neither
        // rolling back nor substituting. A page's many rules of one rank often repeat a
        // declaration; each but the last of such a run is then skipped.
        bool RepeatsDeclaration(const MatchedDeclaration& earlier, const MatchedDeclaration& later) noexcept
        {
            const css::Declaration& a = *earlier.declaration;
            const css::Declaration& b = *later.declaration;
            if (earlier.origin != later.origin || a.important != b.important || !a.name.View().Equals(b.name.View()) ||
                !earlier.baseURL.Equals(later.baseURL) || !css::TokenVectorsIdentical(a.value, b.value))
                return false;
            for (const css::Token& token : b.value)
                if (token.kind == css::TokenKind::Function && token.IsVarOrEnv())
                    return false;
            return RevertKeyword(b) == 0;
        }

        bool IsHexDigitText(core::StringView text) noexcept
        {
            for (char c : text)
                if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
                    return false;
            return true;
        }

        // A plain length of the forms every box side takes: px, em or rem, a percentage, or zero.
        // Negative values only where allowed.
        bool IsPlainLengthPercentage(const css::Token& token, bool negative) noexcept
        {
            if (token.isComputed != 0 || !(negative || token.number >= 0))
                return false;
            if (token.kind == css::TokenKind::Percentage)
                return true;
            if (token.kind == css::TokenKind::Number)
                return token.number == 0;
            if (token.kind != css::TokenKind::Dimension)
                return false;
            const core::StringView unit = token.value.View();
            return unit.Equals("px") || unit.Equals("em") || unit.Equals("rem");
        }

        // rgb() or rgba() of three plain numbers or three percentages, commas between all or
        // none, and an optional alpha (after a comma, or after "/" without commas).
        bool IsPlainRgbFunction(const css::TokenVector& value) noexcept
        {
            const uint64_t count = value.Count();
            if (count < 4 || value[0].kind != css::TokenKind::Function ||
                value[count - 1].kind != css::TokenKind::CloseParen)
                return false;
            const core::StringView name = value[0].value.View();
            if (!name.Equals("rgb") && !name.Equals("rgba"))
                return false;
            const bool commas = value[2].kind == css::TokenKind::Comma;
            const css::TokenKind channel = value[1].kind;
            if (channel != css::TokenKind::Number && channel != css::TokenKind::Percentage)
                return false;
            uint64_t i = 1;
            for (uint32_t c = 0; c < 3; ++c)
            {
                if (c > 0 && commas)
                {
                    if (i >= count || value[i].kind != css::TokenKind::Comma)
                        return false;
                    ++i;
                }
                if (i >= count || value[i].kind != channel || value[i].isComputed != 0)
                    return false;
                ++i;
            }
            if (i + 1 == count)
                return true;
            if (!(commas ? value[i].kind == css::TokenKind::Comma : value[i].IsDelim('/')))
                return false;
            ++i;
            return i + 2 == count && value[i].isComputed == 0 &&
                   (value[i].kind == css::TokenKind::Number || value[i].kind == css::TokenKind::Percentage);
        }

        // currentcolor only for "color": it sets that whole, but of "background-color" it sets
        // only the flag and leaves the stored colour, which an earlier declaration may have set.
        bool IsPlainColour(const css::TokenVector& value, bool currentColor) noexcept
        {
            if (value.Count() == 1)
            {
                const css::Token& token = value[0];
                if (token.kind == css::TokenKind::Hash)
                {
                    const uint64_t length = token.value.Length();
                    return (length == 3 || length == 4 || length == 6 || length == 8) &&
                           IsHexDigitText(token.value.View());
                }
                // Named colours are left to the property's own parser: finding one costs about
                // what applying it does.
                return (currentColor && token.MatchesIdent("currentcolor")) || token.MatchesIdent("transparent");
            }
            return IsPlainRgbFunction(value);
        }

        // An entry's cascade keys as words compared in order, most significant first: the same
        // order as RanksLower, without reading the declaration again at every comparison. The
        // entry's position breaks ties, so any sort of these gives the stable order.
        struct SortItem
        {
            uint64_t words[7];
            uint32_t position;
        };

        // Signed values as unsigned ones of the same order.
        inline uint32_t Biased(int32_t value) noexcept
        {
            return static_cast<uint32_t>(value) ^ 0x80000000u;
        }

        void FillSortItem(SortItem& item, const MatchedDeclaration& entry, uint32_t position) noexcept
        {
            const bool important = entry.declaration->important != 0;
            // Tree contexts and layers rank the other way round for important declarations.
            const uint32_t treeContext = important ? Biased(entry.treeContext) : ~Biased(entry.treeContext);
            const uint32_t layer = important ? ~entry.layer : entry.layer;
            const uint64_t fromAttribute = entry.origin == kOriginStyleAttribute ? 1 : 0;
            item.words[0] = (uint64_t(important ? 1 : 0) << 32) | Biased(CascadeOrigin(entry));
            item.words[1] = (uint64_t(treeContext) << 1) | fromAttribute;
            item.words[2] = (uint64_t(layer) << 32) | entry.specificity.ids;
            item.words[3] = (uint64_t(entry.specificity.classes) << 32) | entry.specificity.types;
            item.words[4] = ~entry.scopeProximity;
            item.words[5] = entry.order;
            item.words[6] = (uint64_t(entry.ruleOrder) << 32) | entry.declarationOrder;
            item.position = position;
        }

        inline bool ItemBefore(const SortItem& a, const SortItem& b) noexcept
        {
            for (int w = 0; w < 7; ++w)
                if (a.words[w] != b.words[w])
                    return a.words[w] < b.words[w];
            return a.position < b.position;
        }

        // The first word of the orders of appearance: the words before it are the leading keys.
        constexpr uint32_t kFirstOrderWord = 5;

        // Sorts distinct packed keys whose bits from trailingWidth up (the leading keys) take a
        // few values, and whose entries of one leading value already come in order: as collection
        // leaves them, a sheet's rules in source order at a handful of specificities. The groups
        // are put in order and their entries placed one group after another, without comparing
        // entries. False, with the keys as they were, when the keys are not so.
        bool SortByLeadingKeys(uint64_t* packed, uint64_t count, uint32_t trailingWidth, uint64_t* placed,
                               uint8_t* groupOf) noexcept
        {
            constexpr uint32_t kMaxGroups = 16;
            uint64_t leads[kMaxGroups];
            uint64_t last[kMaxGroups];
            uint32_t sizes[kMaxGroups];
            uint32_t groups = 0;
            const auto leadOf = [&](uint64_t key) { return trailingWidth >= 64 ? 0 : key >> trailingWidth; };
            for (uint64_t i = 0; i < count; ++i)
            {
                const uint64_t lead = leadOf(packed[i]);
                uint32_t g = 0;
                while (g < groups && leads[g] != lead)
                    ++g;
                if (g == groups)
                {
                    if (groups == kMaxGroups)
                        return false;
                    leads[groups] = lead;
                    sizes[groups] = 0;
                    ++groups;
                }
                else if (packed[i] < last[g])
                    return false;
                last[g] = packed[i];
                ++sizes[g];
                groupOf[i] = static_cast<uint8_t>(g);
            }
            // The groups by leading value, by insertion (a few), then where each group starts.
            uint32_t rank[kMaxGroups];
            for (uint32_t g = 0; g < groups; ++g)
            {
                uint32_t j = g;
                while (j > 0 && leads[rank[j - 1]] > leads[g])
                {
                    rank[j] = rank[j - 1];
                    --j;
                }
                rank[j] = g;
            }
            uint64_t start[kMaxGroups];
            uint64_t at = 0;
            for (uint32_t r = 0; r < groups; ++r)
            {
                start[rank[r]] = at;
                at += sizes[rank[r]];
            }
            for (uint64_t i = 0; i < count; ++i)
                placed[start[groupOf[i]]++] = packed[i];
            for (uint64_t i = 0; i < count; ++i)
                packed[i] = placed[i];
            return true;
        }
    }

    uint32_t FontMetricUnitUses() noexcept
    {
        return css::ThreadUnitUses().fontMetric;
    }

    void FontRelativeUnitScan(const css::TokenVector& tokens) noexcept
    {
        for (const css::Token& token : tokens)
        {
            if (token.kind != css::TokenKind::Dimension || token.value.Length() < 2 || token.value.Length() > 4)
                continue;
            // The common units first: none of them is a font-metric unit.
            if (token.value.View().Equals("px") || token.value.View().Equals("em") || token.value.View().Equals("rem"))
                continue;
            for (const char* unit : kFontMetricUnits)
            {
                if (EqualsIgnoringAsciiCase(token.value, unit))
                {
                    ++css::ThreadUnitUses().fontMetric;
                    return;
                }
            }
        }
    }

    uint8_t SettledPropertyOf(core::StringView name) noexcept
    {
        // Asked of every matched declaration: lengths and bytes are compared directly.
        const uint64_t length = name.Length();
        const char* text = name.Begin();
        const auto is = [&](uint64_t at, const char* literal, uint64_t count) {
            return length == at + count && std::memcmp(text + at, literal, count) == 0;
        };
        const auto side = [&](uint64_t at, uint8_t first) -> uint8_t {
            if (is(at, "top", 3))
                return first;
            if (is(at, "right", 5))
                return static_cast<uint8_t>(first + 1);
            if (is(at, "bottom", 6))
                return static_cast<uint8_t>(first + 2);
            if (is(at, "left", 4))
                return static_cast<uint8_t>(first + 3);
            return 0;
        };
        if (length < 5)
            return 0;
        switch (text[0])
        {
        case 'c':
            return is(0, "color", 5) ? kSettledColor : 0;
        case 'b':
            return is(0, "background-color", 16) ? kSettledBackgroundColor : 0;
        case 'm':
            return length > 7 && std::memcmp(text, "margin-", 7) == 0 ? side(7, kSettledMarginTop) : 0;
        case 'p':
            return length > 8 && std::memcmp(text, "padding-", 8) == 0 ? side(8, kSettledPaddingTop) : 0;
        default:
            return 0;
        }
    }

    bool TakesValueWhole(uint8_t property, const css::TokenVector& value) noexcept
    {
        if (property == 0 || value.IsEmpty())
            return false;
        if (value.Count() == 1 && value[0].kind == css::TokenKind::Ident)
        {
            const uint64_t length = value[0].value.Length();
            if ((length == 7 && (value[0].MatchesIdent("inherit") || value[0].MatchesIdent("initial"))) ||
                (length == 5 && value[0].MatchesIdent("unset")))
                return true;
        }
        if (property == kSettledColor || property == kSettledBackgroundColor)
            return IsPlainColour(value, property == kSettledColor);
        if (value.Count() != 1)
            return false;
        const bool margin = property >= kSettledMarginTop && property < kSettledMarginTop + 4;
        if (margin && value[0].MatchesIdent("auto"))
            return true;
        return IsPlainLengthPercentage(value[0], margin);
    }

    bool RanksLower(const MatchedDeclaration& x, const MatchedDeclaration& y) noexcept
    {
        const bool xImportant = x.declaration->important != 0;
        const bool yImportant = y.declaration->important != 0;
        if (xImportant != yImportant)
            return !xImportant;
        const int32_t xOrigin = CascadeOrigin(x);
        const int32_t yOrigin = CascadeOrigin(y);
        if (xOrigin != yOrigin)
            return xOrigin < yOrigin;
        if (x.treeContext != y.treeContext)
            return xImportant ? x.treeContext < y.treeContext : x.treeContext > y.treeContext;
        const bool xAttribute = x.origin == kOriginStyleAttribute;
        const bool yAttribute = y.origin == kOriginStyleAttribute;
        if (xAttribute != yAttribute)
            return yAttribute;
        if (x.layer != y.layer)
            return xImportant ? x.layer > y.layer : x.layer < y.layer;
        if (!(x.specificity == y.specificity))
            return x.specificity < y.specificity;
        if (x.scopeProximity != y.scopeProximity)
            return x.scopeProximity > y.scopeProximity;
        if (x.order != y.order)
            return x.order < y.order;
        if (x.ruleOrder != y.ruleOrder)
            return x.ruleOrder < y.ruleOrder;
        return x.declarationOrder < y.declarationOrder;
    }

    void SortMatchedDeclarations(MatchCollector& collector)
    {
        const uint64_t count = collector.Count();
        if (count < 2)
            return;
        MatchedDeclaration* data = collector.Data();
        // Short lists (most elements) sort in room on the stack, longer ones through buffers this
        // thread keeps.
        const bool isShort = count <= kCascadeInsertionSortLimit;
        SortItem shortKeys[kCascadeInsertionSortLimit];
        struct SortBuffers
        {
            core::Array<SortItem> items;
            core::Array<uint64_t> packed;
            core::Array<uint64_t> placed;
            core::Array<uint8_t> groups;
            MatchCollector moved;
        };
        static core::ThreadOwned<SortBuffers> buffers;
        SortBuffers* own = isShort ? nullptr : &buffers.Get();
        if (own != nullptr && own->items.Count() < count)
            own->items.Resize(count);
        SortItem* keys = isShort ? shortKeys : own->items.Data();
        bool sorted = true;
        for (uint64_t i = 0; i < count; ++i)
        {
            FillSortItem(keys[i], data[i], static_cast<uint32_t>(i));
            sorted = sorted && (i == 0 || !ItemBefore(keys[i], keys[i - 1]));
        }
        if (sorted)
            return;
        // Short lists by insertion, the entries moving with their keys; longer ones in
        // O(m log m), then put in the keys' order. The position in the keys makes both give the
        // stable order.
        if (isShort)
        {
            for (uint64_t i = 1; i < count; ++i)
            {
                if (!ItemBefore(keys[i], keys[i - 1]))
                    continue;
                const SortItem moving = keys[i];
                const MatchedDeclaration movingEntry = data[i];
                uint64_t j = i;
                while (j > 0 && ItemBefore(moving, keys[j - 1]))
                {
                    keys[j] = keys[j - 1];
                    data[j] = data[j - 1];
                    --j;
                }
                keys[j] = moving;
                data[j] = movingEntry;
            }
            return;
        }
        // Most lists vary in a few narrow fields (the specificity, the rule and declaration
        // orders). Where every entry holds the same bits above a half word's highest varying
        // bit, the bits below it rank the entries as the half does: the varying bits of every
        // half, most significant half first, then the position, make one word to sort, and
        // plain words sort faster than the items.
        uint64_t varying[7] = {};
        for (uint64_t i = 1; i < count; ++i)
            for (uint32_t w = 0; w < 7; ++w)
                varying[w] |= keys[i].words[w] ^ keys[0].words[w];
        struct Field
        {
            uint32_t word;
            uint32_t shift;
            uint32_t width;
        };
        Field fields[14];
        uint32_t fieldCount = 0;
        const uint32_t positionWidth = static_cast<uint32_t>(std::bit_width(count - 1));
        uint32_t total = positionWidth;
        for (uint32_t w = 0; w < 7; ++w)
            for (uint32_t shift : {32u, 0u})
            {
                const uint32_t width = static_cast<uint32_t>(std::bit_width((varying[w] >> shift) & 0xFFFFFFFFu));
                if (width == 0)
                    continue;
                fields[fieldCount++] = Field{w, shift, width};
                total += width;
            }
        if (total <= 64)
        {
            if (own->packed.Count() < count)
                own->packed.Resize(count);
            uint64_t* packed = own->packed.Data();
            for (uint64_t i = 0; i < count; ++i)
            {
                uint64_t key = 0;
                for (uint32_t f = 0; f < fieldCount; ++f)
                {
                    const Field& field = fields[f];
                    key = (key << field.width) |
                          ((keys[i].words[field.word] >> field.shift) & ((uint64_t(1) << field.width) - 1));
                }
                // No shift reaches 64: a field is at most a half word, and as the list is not in
                // order at least one field varies, so the position has at most 63 bits.
                packed[i] = (key << positionWidth) | keys[i].position;
            }
            // The bits below the leading keys: the orders of appearance and the position.
            uint32_t trailingWidth = positionWidth;
            for (uint32_t f = 0; f < fieldCount; ++f)
                if (fields[f].word >= kFirstOrderWord)
                    trailingWidth += fields[f].width;
            if (own->placed.Count() < count)
                own->placed.Resize(count);
            if (own->groups.Count() < count)
                own->groups.Resize(count);
            if (!SortByLeadingKeys(packed, count, trailingWidth, own->placed.Data(), own->groups.Data()))
                std::sort(packed, packed + count);
            const uint64_t positionMask = (uint64_t(1) << positionWidth) - 1;
            for (uint64_t i = 0; i < count; ++i)
                keys[i].position = static_cast<uint32_t>(packed[i] & positionMask);
        }
        else
            std::sort(keys, keys + count, ItemBefore);
        if (own->moved.Count() < count)
            own->moved.Resize(count);
        MatchedDeclaration* target = own->moved.Data();
        for (uint64_t i = 0; i < count; ++i)
            target[i] = data[keys[i].position];
        for (uint64_t i = 0; i < count; ++i)
            data[i] = target[i];
    }

    uint8_t RevertKeyword(const css::Declaration& declaration) noexcept
    {
        // Asked of every entry more than once: the kind and length settle nearly all.
        if (declaration.value.Count() != 1 || declaration.value[0].kind != css::TokenKind::Ident)
            return 0;
        const uint64_t length = declaration.value[0].value.Length();
        if (length != 6 && length != 12)
            return 0;
        if (declaration.value[0].MatchesIdent("revert"))
            return 1;
        if (declaration.value[0].MatchesIdent("revert-layer"))
            return 2;
        return 0;
    }

    bool IsFontProperty(core::StringView name) noexcept
    {
        // Every name of the list starts with f or l: most names are settled by their first letter,
        // the rest by their length and one comparison (asked of every entry, twice).
        if (name.IsEmpty() || (name[0] != 'f' && name[0] != 'l'))
            return false;
        const char* text = name.Data();
        switch (name.Length())
        {
        case 4:
            return std::memcmp(text, "font", 4) == 0;
        case 9:
            return std::memcmp(text, "font-size", 9) == 0;
        case 10:
            return std::memcmp(text, "font-style", 10) == 0;
        case 11:
            return std::memcmp(text, "font-family", 11) == 0 || std::memcmp(text, "font-weight", 11) == 0 ||
                   std::memcmp(text, "line-height", 11) == 0;
        case 12:
            // font-kerning goes with the font shorthand that resets it, in declaration order.
            return std::memcmp(text, "font-variant", 12) == 0 || std::memcmp(text, "font-kerning", 12) == 0;
        default:
            return false;
        }
    }

    void ApplyWithVariables(ComputedStyle& style, const ComputedStyle* parent, const css::Declaration& declaration,
                            const LengthContext& context, core::StringView baseURL)
    {
        FontRelativeUnitScan(declaration.value);
        bool substitution = false;
        for (const css::Token& token : declaration.value)
            if (token.kind == css::TokenKind::Function && token.IsVarOrEnv())
                substitution = true;
        if (!substitution)
        {
            ApplyDeclaration(style, parent, declaration, context, baseURL);
            return;
        }
        // "unset" is made only where it is applied: most substitutions hold, and it costs a copy of
        // the name and a token list.
        css::Declaration substituted;
        substituted.name = declaration.name;
        substituted.important = declaration.important;
        StyleVariables variables(style.customProperties);
        if (!SubstituteReferences(declaration.value, 0, declaration.value.Count(), variables, substituted.value) ||
            substituted.value.IsEmpty())
        {
            ApplyDeclaration(style, parent, UnsetDeclaration(declaration), context, baseURL);
            return;
        }
        // A value its property takes whole sets every field the property owns: it is valid, and
        // whatever the style held, the comparisons below would leave those fields as it sets them.
        // Most var() values are plain colours and lengths, and each comparison costs two copies
        // of the whole record.
        if (TakesValueWhole(SettledPropertyOf(declaration.name.View()), substituted.value))
        {
            ApplyDeclaration(style, parent, substituted, context, baseURL);
            return;
        }
        ComputedStyle before(style);
        ApplyDeclaration(style, parent, substituted, context, baseURL);
        if (!(style == before))
            return;
        // Nothing changed: the value either equals what the style held or is invalid at
        // computed-value time; applying it over "unset" tells the two apart.
        ComputedStyle unsetStyle(before);
        ApplyDeclaration(unsetStyle, parent, UnsetDeclaration(declaration), context, baseURL);
        ComputedStyle again(unsetStyle);
        ApplyDeclaration(again, parent, substituted, context, baseURL);
        if (again == unsetStyle)
            style = std::move(unsetStyle);
    }

    LengthContext FillFontUnits(const StyleResolver& resolver, const ComputedStyle* style, LengthContext context)
    {
        if (style == nullptr)
        {
            context.font[2] = 8;
            context.font[4] = 8;
            context.font[6] = 16;
            context.font[8] = 12.8;
            context.font[10] = static_cast<double>(19.2f);
            return context;
        }
        const double size = style->fontSize;
        FontMetricsSource* source = resolver.FontMetrics();
        const auto measure = [&](uint8_t slot, double fallback) {
            if (source == nullptr)
                return fallback;
            const float measured = source->Measure(slot, *style, context);
            return measured >= 0 ? static_cast<double>(measured) : fallback;
        };
        context.font[2] = measure(1, 0.5 * size);
        context.font[4] = measure(2, 0.5 * size);
        context.font[6] = measure(3, size);
        context.font[8] = measure(5, 0.8 * size);
        if (style->lineHeightNumber > 0)
            context.font[10] = static_cast<double>(style->lineHeightNumber) * size;
        else if (style->lineHeight >= 0)
            context.font[10] = style->lineHeight;
        else
            context.font[10] = measure(4, 1.2 * size);
        return context;
    }

    LengthContext RootLengthContext(const StyleResolver& resolver, const ComputedStyle& root)
    {
        LengthContext context;
        const LengthContext filled = FillFontUnits(resolver, &root, context);
        context.font[1] = root.fontSize;
        context.font[3] = filled.font[2];
        context.font[5] = filled.font[4];
        context.font[7] = filled.font[6];
        context.font[9] = filled.font[8];
        context.font[11] = filled.font[10];
        context.font[10] = static_cast<double>(19.2f);
        context.viewportWidth = resolver.ViewportWidth();
        context.viewportHeight = resolver.ViewportHeight();
        context.containerWidth = -1;
        context.containerHeight = -1;
        return context;
    }

    bool QuirkyHexColor(const css::Token& token, core::String& out)
    {
        core::String text;
        if (token.kind == css::TokenKind::Ident)
        {
            if (token.value.Length() != 3 && token.value.Length() != 6)
                return false;
            text = token.value;
        }
        else if (token.kind == css::TokenKind::Number || token.kind == css::TokenKind::Dimension)
        {
            if (!token.isInteger || token.number < 0 || token.number >= 1000000)
                return false;
            core::String digits;
            core::Format(digits, "{0}", static_cast<uint32_t>(token.number));
            if (token.kind == css::TokenKind::Dimension)
                digits = digits.View() + token.value.View();
            while (digits.Length() < 6)
                digits = core::StringView("0") + digits.View();
            if (digits.Length() != 6)
                return false;
            text = std::move(digits);
        }
        else
            return false;
        if (!IsHexDigitText(text.View()))
            return false;
        out = std::move(text);
        return true;
    }

    const css::Declaration& ApplyQuirks(const css::Declaration& declaration, css::Declaration& scratch)
    {
        const core::StringView name = declaration.name.View();
        const bool unitless = NameInList(name, kUnitlessLengthProperties);
        const bool hashless = !unitless && NameInList(name, kHashlessColourProperties);
        if ((!unitless && !hashless) || declaration.value.IsEmpty())
            return declaration;
        const bool isClip = name.Equals("clip");
        bool changed = false;
        uint32_t depth = 0;
        bool insideRect = false;
        for (uint64_t i = 0; i < declaration.value.Count(); ++i)
        {
            const css::Token& token = declaration.value[i];
            if (token.kind == css::TokenKind::Function || token.kind == css::TokenKind::OpenParen ||
                token.kind == css::TokenKind::OpenBracket || token.kind == css::TokenKind::OpenBrace)
            {
                if (depth == 0)
                    insideRect = token.kind == css::TokenKind::Function && EqualsIgnoringAsciiCase(token.value, "rect");
                ++depth;
                continue;
            }
            if (token.kind == css::TokenKind::CloseParen || token.kind == css::TokenKind::CloseBracket ||
                token.kind == css::TokenKind::CloseBrace)
            {
                if (depth > 0)
                    --depth;
                continue;
            }
            const bool eligible = depth == 0 || (depth == 1 && isClip && insideRect);
            if (!eligible)
                continue;
            css::Token replacement;
            bool replace = false;
            core::String hex;
            if (unitless && token.kind == css::TokenKind::Number)
            {
                replacement = token;
                replacement.kind = css::TokenKind::Dimension;
                replacement.value = "px";
                replace = true;
            }
            else if (hashless && depth == 0 && QuirkyHexColor(token, hex))
            {
                replacement = css::Token(css::TokenKind::Hash, hex.View());
                replace = true;
            }
            if (!replace)
                continue;
            if (!changed)
            {
                scratch.name = declaration.name;
                scratch.value = declaration.value;
                scratch.important = declaration.important;
                changed = true;
            }
            scratch.value[i] = std::move(replacement);
        }
        return changed ? scratch : declaration;
    }

    namespace
    {
        constexpr uint8_t kOverflowVisible = 0;
        constexpr uint8_t kOverflowHidden = 1;
        constexpr uint8_t kOverflowAuto = 3;
        constexpr uint8_t kOverflowClip = 4;
        constexpr uint8_t kDisplayTable = 9;
        constexpr uint8_t kDisplayInlineTable = 10;

        bool ShowsOrClipsOverflow(uint8_t overflow) noexcept
        {
            return overflow == kOverflowVisible || overflow == kOverflowClip;
        }

        // The pair of overflow values a box uses.
        void FixUpOverflow(ComputedStyle& style) noexcept
        {
            if (ShowsOrClipsOverflow(style.overflowX) && ShowsOrClipsOverflow(style.overflowY))
                return;
            if (style.display == kDisplayTable || style.display == kDisplayInlineTable)
            {
                // A table box never scrolls: it takes hidden (its clip and a scroll position only
                // a script sets) and nothing else, and a pair that then differs as visible.
                if (style.overflowX != kOverflowHidden)
                    style.overflowX = kOverflowVisible;
                if (style.overflowY != kOverflowHidden)
                    style.overflowY = kOverflowVisible;
                if (style.overflowX == kOverflowVisible || style.overflowY == kOverflowVisible)
                    style.overflowX = style.overflowY = kOverflowVisible;
                return;
            }
            // Visible and clip pair only with each other: beside a value that scrolls, visible
            // is auto and clip is hidden.
            for (uint8_t* overflow : {&style.overflowX, &style.overflowY})
                if (*overflow == kOverflowVisible)
                    *overflow = kOverflowAuto;
                else if (*overflow == kOverflowClip)
                    *overflow = kOverflowHidden;
        }
    }

    void Cascade(StyleResolver& resolver, MatchCollector& collector, ComputedStyle& style, const ComputedStyle* parent,
                 float rootFontSize)
    {
        (void)rootFontSize;
        // 1. "all" with a CSS-wide keyword becomes one declaration per listed property.
        core::Array<core::Ptr<css::Declaration>> expanded;
        const uint64_t collected = collector.Count();
        for (uint64_t i = 0; i < collected; ++i)
        {
            const css::Declaration& declaration = *collector[i].declaration;
            if (declaration.name.Length() != 3 || !declaration.name.View().Equals("all") ||
                declaration.value.Count() != 1 || !css::IsCssWideKeyword(declaration.value[0]))
                continue;
            for (const char* name : kAllShorthandNames)
            {
                core::Ptr<css::Declaration> longhand = core::MakePtr<css::Declaration>();
                longhand->name = core::String(core::StringView(name));
                longhand->value = declaration.value;
                longhand->important = declaration.important;
                MatchedDeclaration entry = collector[i];
                entry.declaration = longhand.Get();
                expanded.PushBack(std::move(longhand));
                collector.PushBack(entry);
            }
        }

        // 2. Sort.
        SortMatchedDeclarations(collector);

        // 3. Custom properties.
        CascadeCustomProperties(resolver, collector, style, parent);

        CascadeRun run{resolver, collector, style, parent, {}, {}};

        // 4. Length context.
        LengthContext context;
        if (parent != nullptr)
            context = resolver.RootContext();
        else
            context.font[10] = context.font[11] = static_cast<double>(19.2f);
        context.viewportWidth = resolver.ViewportWidth();
        context.viewportHeight = resolver.ViewportHeight();
        resolver.ContainerLengths(context, resolver.AncestorStack().Count());

        // 5. Font pass. Each entry is applied once the pass's next one is known, so that a run
        // of one repeated declaration is applied once.
        bool filled = false;
        int64_t lastFontOrLineHeight = -1;
        const uint64_t kNone = ~uint64_t(0);
        uint64_t pending = kNone;
        for (uint64_t i = 0; i < collector.Count(); ++i)
        {
            const core::StringView name = collector[i].declaration->name.View();
            if (!IsFontProperty(name))
                continue;
            if (!filled)
            {
                context = FillFontUnits(resolver, parent, context);
                filled = true;
            }
            if (name.Equals("font") || name.Equals("line-height"))
                lastFontOrLineHeight = static_cast<int64_t>(i);
            if (pending != kNone && !RepeatsDeclaration(collector[pending], collector[i]))
                ApplyEntry(run, pending, context);
            pending = i;
        }
        if (pending != kNone)
            ApplyEntry(run, pending, context);

        // 6. The line height once more with the element's own font metrics and the parent's lh.
        if (lastFontOrLineHeight >= 0 &&
            collector[static_cast<uint64_t>(lastFontOrLineHeight)].declaration->name.View().Equals("line-height"))
        {
            LengthContext own = FillFontUnits(resolver, &style, context);
            own.font[10] = context.font[10];
            ApplyEntry(run, static_cast<uint64_t>(lastFontOrLineHeight), own);
        }

        // 7. The root's context serves the rest of the document.
        if (parent == nullptr)
        {
            const LengthContext root = RootLengthContext(resolver, style);
            resolver.SetRootContext(root);
            context = root;
        }

        // 8. Main pass, a repeated declaration's run applied once as in the font pass. Of the
        // declarations of a settled property whose values it takes whole, the last is the only
        // one applied; any of its others in between still apply, as they may or may not take
        // their values. A revert replays the entries before it, so with one the pass applies all.
        // whole[i]: the settled property of each of the first entries whose value it takes whole,
        // else 0; entries past these apply as before.
        constexpr uint64_t kJudgedEntries = 512;
        uint8_t whole[kJudgedEntries];
        const uint64_t judged = std::min<uint64_t>(collector.Count(), kJudgedEntries);
        uint64_t lastWhole[kSettledPropertyCount];
        for (uint64_t& last : lastWhole)
            last = kNone;
        bool settles = true;
        for (uint64_t i = 0; i < collector.Count() && settles; ++i)
        {
            const css::Declaration& declaration = *collector[i].declaration;
            settles = RevertKeyword(declaration) == 0;
            if (i >= judged)
                continue;
            const uint8_t property = SettledPropertyOf(declaration.name.View());
            whole[i] = TakesValueWhole(property, declaration.value) ? property : 0;
            if (whole[i] != 0)
                lastWhole[whole[i]] = i;
        }
        filled = false;
        pending = kNone;
        for (uint64_t i = 0; i < collector.Count(); ++i)
        {
            const css::Declaration& declaration = *collector[i].declaration;
            const core::StringView name = declaration.name.View();
            if (IsFontProperty(name) || IsCustomPropertyName(name))
                continue;
            if (settles && i < judged && whole[i] != 0 && lastWhole[whole[i]] != i)
                continue;
            if (!filled)
            {
                context = FillFontUnits(resolver, &style, context);
                filled = true;
            }
            if (pending != kNone && !RepeatsDeclaration(collector[pending], collector[i]))
                ApplyEntry(run, pending, context);
            pending = i;
        }
        if (pending != kNone)
            ApplyEntry(run, pending, context);

        // 9. Fix-ups.
        if (style.lineHeightNumber > 0)
            style.lineHeight = style.lineHeightNumber * style.fontSize;
        if (style.justifyItems == 14)
        {
            const uint8_t inherited = parent != nullptr ? parent->justifyItems : 6;
            style.justifyItems = inherited >= 15 && inherited <= 17 ? inherited : 6;
            style.justifyItemsOverflow = 0;
        }
        FixUpOverflow(style);

        // The expanded entries point into this call's storage; they leave with it.
        if (!expanded.IsEmpty())
        {
            uint64_t kept = 0;
            for (uint64_t i = 0; i < collector.Count(); ++i)
            {
                const css::Declaration* declaration = collector[i].declaration;
                bool temporary = false;
                for (const core::Ptr<css::Declaration>& owned : expanded)
                    temporary = temporary || owned.Get() == declaration;
                if (!temporary)
                    collector[kept++] = collector[i];
            }
            collector.Resize(kept);
        }
    }
}
