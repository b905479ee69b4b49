#pragma once

// Pseudo-element styles: cascaded from the rules whose rightmost compound
// names the pseudo-element, inheriting from the originating element; the
// property filters of ::first-line and ::first-letter; and the boxes of the
// pseudo-elements that are not about counters: ::first-line and
// ::first-letter of block containers (with the letter split out of its
// text) and ::placeholder of text fields. The first-letter search keeps its
// own stack. Only core::OutOfMemory is raised.

#include "browser/css/Selector.h"
#include "browser/style/StyleResolver.h"

#include "core/String.h"

#include <cstdint>

namespace browser::style
{
    class StyledNode;

    // Pseudo-element kinds are the selector engine's.
    using PseudoElementKind = css::PseudoElementKind;

    // Whether a property may be set on ::first-line (kind 4) or ::first-letter (kind 5); other kinds allow all.
    bool AllowedOnFirstLineOrLetter(core::StringView name, uint8_t kind) noexcept;
    // Drops the entries a ::first-line or ::first-letter style may not use, keeping the order.
    void FilterForPseudo(MatchCollector& collector, uint8_t kind);

    // The style of a pseudo-element when a rule applies to it (false, out untouched, otherwise).
    // declaresColour, when given, tells whether a remaining declaration sets color. Given the
    // record of elementStyle, in a full restyle, the style is looked up among those made in the
    // run for the same record and declarations, and remembered there, as elements' styles are.
    // Given shared too, a style found so is handed over as its shared record instead of copied
    // into out (out is then untouched): the caller need not copy, hash or compare it again.
    bool ComputePseudoStyle(StyleResolver& resolver, dom::Element* element, const ComputedStyle& elementStyle,
                            uint8_t kind, float rootFontSize, ComputedStyle& out, bool* declaresColour,
                            const ComputedStyleRef* elementRecord = nullptr,
                            core::RCPtr<ComputedStyle>* shared = nullptr);
    // The same, cascaded even without rules; ::before and ::after are also blockified.
    ComputedStyle ComputePseudoStyleAlways(StyleResolver& resolver, dom::Element* element,
                                           const ComputedStyle& elementStyle, uint8_t kind, float rootFontSize);

    // Replaces the node's placeholder record for an input or textarea with a placeholder attribute.
    void AttachPlaceholder(StyleResolver& resolver, StyledNode& node, dom::Element* element, float rootFontSize);
    // The ::first-line record and the ::first-letter split of a block container's record.
    void AttachFirstLineAndLetter(StyleResolver& resolver, StyledNode& node, dom::Element* element,
                                  float rootFontSize);

    struct FirstLetterSearch
    {
        StyledNode* text = nullptr;
        StyledNode* parent = nullptr;
        uint64_t start = 0;
        uint64_t length = 0;
        // Punctuation-only texts met before the letter, with their parents.
        core::Array<StyledNode*> punctuation;
        core::Array<StyledNode*> punctuationParents;
        bool stop = false;
    };

    // Searches the first letter below node; true when it was found.
    bool FindFirstLetter(StyledNode& node, FirstLetterSearch& result);
    // Wraps [start, start + length) of a text record in a ::first-letter record.
    void SplitFirstLetter(StyledNode& text, uint64_t start, uint64_t length, const ComputedStyle& style);
}
