#pragma once

// The cascade: one element's matched declarations (from rule collection,
// presentational hints and the style attribute) sorted by origin,
// importance, tree context, style-attribute precedence, layer, specificity,
// scope proximity and order, then applied to a style that already holds the
// inherited and initial values: custom properties first, then the font
// properties, then everything else, with revert, revert-layer, var() and the
// quirks-mode rewrites. Values that do not parse are ignored; only
// core::OutOfMemory is raised.

#include "browser/css/Declaration.h"
#include "browser/css/Selector.h"
#include "browser/style/StyleResolver.h"

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>
#include <type_traits>

namespace browser::style
{
    // Origins: 0 user agent (user-agent, quirks and theme sheets), 1 author
    // (author sheets and presentational hints), 2 the style attribute.
    inline constexpr int32_t kOriginUserAgent = 0;
    inline constexpr int32_t kOriginAuthor = 1;
    inline constexpr int32_t kOriginStyleAttribute = 2;
    inline constexpr uint32_t kUnlayered = 0xFFFFFFFFu;
    inline constexpr uint32_t kUnscoped = 0xFFFFFFFFu;

    // One applicable declaration with its cascade keys. The order of
    // appearance is kept as separate sheet, rule and declaration indexes so
    // that no count of rules or declarations can carry into another field.
    struct MatchedDeclaration
    {
        const css::Declaration* declaration = nullptr;
        // Order of appearance: the sheet's position (here), the rule's within it and the
        // declaration's within the rule (below).
        uint64_t order = 0;
        core::StringView baseURL;
        css::Specificity specificity;
        int32_t origin = kOriginAuthor;
        uint32_t ruleOrder = 0;
        uint32_t declarationOrder = 0;
        uint32_t layer = kUnlayered;
        int32_t treeContext = 0;
        uint32_t scopeProximity = kUnscoped;
        // Fills the record's last four bytes: with no padding, equal entries are equal bytes, and
        // the remembered lists of matched styles compare as blocks.
        uint32_t unused = 0;
    };
    static_assert(std::has_unique_object_representations_v<MatchedDeclaration>,
                  "a matched declaration has no padding: lists of them compare byte for byte");

    // Sorts the collector in place by the cascade's keys (stable, O(m log m)) and applies it to a
    // style that already holds the inherited and initial values.
    void Cascade(StyleResolver& resolver, MatchCollector& collector, ComputedStyle& style, const ComputedStyle* parent,
                 float rootFontSize);
    // The stable cascade sort alone: lower-ranked entries first, equal ones in list order.
    void SortMatchedDeclarations(MatchCollector& collector);
    // True when a ranks lower than b (b wins when applied later).
    bool RanksLower(const MatchedDeclaration& a, const MatchedDeclaration& b) noexcept;

    // The properties whose plain values the cascade judges without applying them, 0 for any other
    // name. Of the declarations of one such property whose values it takes whole (TakesValueWhole),
    // only the last in cascade order is applied: it sets the property whatever the others did.
    inline constexpr uint8_t kSettledColor = 1;
    inline constexpr uint8_t kSettledBackgroundColor = 2;
    inline constexpr uint8_t kSettledMarginTop = 3;   // then right, bottom, left
    inline constexpr uint8_t kSettledPaddingTop = 7;  // then right, bottom, left
    inline constexpr uint8_t kSettledPropertyCount = 11;
    uint8_t SettledPropertyOf(core::StringView name) noexcept;
    // Whether the property takes this value whole (a CSS-wide keyword other than the reverts, a
    // plain colour, currentcolor for "color" only, a plain length), setting every field the
    // property owns and reading nothing but the font size and the parent. False leaves the
    // judgement to the property's parser.
    bool TakesValueWhole(uint8_t property, const css::TokenVector& value) noexcept;

    // Applies one declaration, substituting var() and env() from the style's own custom
    // properties; a value that is invalid at computed-value time acts as "unset".
    void ApplyWithVariables(ComputedStyle& style, const ComputedStyle* parent, const css::Declaration& declaration,
                            const LengthContext& context, core::StringView baseURL);
    // 1 for a lone "revert", 2 for a lone "revert-layer", else 0.
    uint8_t RevertKeyword(const css::Declaration& declaration) noexcept;
    bool IsFontProperty(core::StringView name) noexcept;
    // The custom properties of the collector, cascaded into the style's custom-property map.
    void CascadeCustomProperties(StyleResolver& resolver, const MatchCollector& collector, ComputedStyle& style,
                                 const ComputedStyle* parent);

    // ex, ch, ic, cap and lh of the style (the defaults without one); the root slots are kept.
    LengthContext FillFontUnits(const StyleResolver& resolver, const ComputedStyle* style, LengthContext context);
    LengthContext RootLengthContext(const StyleResolver& resolver, const ComputedStyle& root);

    // The quirks-mode rewrites of unitless lengths and hashless colours: the declaration itself,
    // or the rewritten copy in scratch.
    const css::Declaration& ApplyQuirks(const css::Declaration& declaration, css::Declaration& scratch);
    bool QuirkyHexColor(const css::Token& token, core::String& out);

    // How often this thread met a font-metric unit (ex, ch, ic, cap, lh and their root forms).
    uint32_t FontMetricUnitUses() noexcept;
    // Counts one use when the tokens hold a dimension in a font-metric unit.
    void FontRelativeUnitScan(const css::TokenVector& tokens) noexcept;
}
