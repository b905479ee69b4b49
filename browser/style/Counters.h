#pragma once

// CSS counters during a document restyle, the text of list markers and of
// generated content, and the ::before, ::after and ::marker records of the
// styled tree. One CounterState is threaded through a restyle in document
// order; scopes end with the element that made them (or with its parent's
// subtree, for an instance that is not nested). The walks over kept subtrees
// keep their own stacks. Nothing is reported; only core::OutOfMemory is raised.

#include "browser/style/ComputedValues.h"

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::dom
{
    class Element;
}

namespace browser::style
{
    class ComputedStyle;
    class StyledNode;
    class StyleResolver;

    struct CounterInstance
    {
        core::String name;
        int32_t value = 0;
        // The tree depth of the element that made it (its pseudo-elements: one more).
        int32_t level = 0;
        uint8_t reversed = 0;
        // An instance of the name at a lower level existed when this one was made.
        uint8_t nested = 0;
    };

    class CounterState
    {
    public:
        int32_t quoteDepth = 0;
        core::Array<CounterInstance> counters;
        core::Array<int32_t> barriers;
        // The resolver of the run, when there is one: generated text shares its styles through it.
        StyleResolver* resolver = nullptr;
        // Set while the state lags behind the walk (counter work of kept subtrees waits in a list):
        // the first look at a counter or the quote depth calls it once to bring the state up to date.
        mutable void (*catchUp)(void* context) = nullptr;
        mutable void* catchUpContext = nullptr;

        void CatchUp() const
        {
            if (catchUp == nullptr)
                return;
            void (*run)(void*) = catchUp;
            catchUp = nullptr;
            run(catchUpContext);
        }

        void Instantiate(core::StringView name, int32_t value, int32_t level, bool reversed);
        // The innermost instance of the name, made (value 0) at the level when there is none.
        CounterInstance& Find(core::StringView name, int32_t level);
        bool IsReversed(core::StringView name) const;
        // Every value of the name, outermost first (after Find).
        core::Array<int32_t> Values(core::StringView name, int32_t level);
        // The instance an increment or set changes: inside a barrier, a fresh one at the barrier.
        CounterInstance& FindForChange(core::StringView name, int32_t level);
        // The end of an element's subtree at the level: deeper instances and its nested ones go.
        void LeaveScope(int32_t level);
        // Only the nested instances at the level go (the end of a pseudo-element).
        void RemoveNestedAt(int32_t level);
    };

    bool CounterListHasName(const core::Array<CounterEntry>& list, core::StringView name) noexcept;
    // The "value" attribute of an li as a 32-bit integer; false when it does not parse.
    bool ParseListItemValue(const dom::Element* element, int32_t& value) noexcept;
    // counter-reset, counter-increment, counter-set, then an li's value; element may be null.
    void ApplyCounterProperties(const ComputedStyle& style, const dom::Element* element, CounterState& state,
                                int32_t level);
    // The start values of the style's reversed() resets that have no number, counted ahead through
    // the counter's scope (the element, its following siblings and their subtrees, with an own
    // stack), then the implicit list-item increment. parentStyle is null at the root. reversedKnown
    // (0 or 1) answers whether the list-item counter around the element counts down, which the
    // state is otherwise asked (-1).
    void ResolveReversedStarts(StyleResolver& resolver, ComputedStyle& style, dom::Element* element,
                               const ComputedStyle* parentStyle, float rootFontSize, const CounterState& state,
                               int8_t reversedKnown = -1);
    // The implicit list-item increment of a list item's style (and of a list item's ::before or ::after).
    void AddImplicitListItemIncrement(ComputedStyle& style, const CounterState& state, bool pseudoElement,
                                      int8_t reversedKnown = -1);

    core::String FormatCounter(int32_t value, uint8_t listStyleType);
    core::String MarkerText(int32_t value, uint8_t listStyleType, core::StringView typeString);
    core::String QuoteText(const ComputedStyle& style, int32_t depth, bool open);

    // The content list of a style as generated children of the node.
    void GenerateContent(StyledNode& node, const ComputedStyle& style, const dom::Element* element,
                         CounterState& state, int32_t level);
    // The ::marker record of a list item's node (element null for a list-item pseudo-element).
    // With keptText, a marker that is not a content list takes that text instead of reading the
    // list-item counter (the caller knows the counter reads as it did when the text was made).
    void AttachMarker(StyleResolver& resolver, StyledNode& listItem, dom::Element* element, float rootFontSize,
                      CounterState& state, int32_t level, const core::String* keptText = nullptr);
    // The ::before (kind 1) or ::after (kind 2) record, appended to the element's node.
    void AttachBeforeAfter(StyleResolver& resolver, StyledNode& node, dom::Element* element, uint8_t kind,
                           float rootFontSize, CounterState& state, int32_t level);
    // The counter pass over a kept subtree: counters applied and counter-dependent text rebuilt.
    // Only records whose text changed, and their ancestors in the subtree, take the run's
    // generation (so that layout keeps the boxes of the others); answers whether any did.
    bool UpdateCounters(StyleResolver& resolver, StyledNode& node, CounterState& state, int32_t level);
    // A kept marker's text for the current list-item value; answers whether it changed.
    bool UpdateMarkerText(StyledNode& marker, const ComputedStyle& listItemStyle, CounterState& state, int32_t level);
    // A kept ::before or ::after record: its counters applied and counter-dependent content rebuilt;
    // answers whether the content changed.
    bool UpdatePseudoCounters(StyledNode& box, const dom::Element* element, CounterState& state, int32_t level);
}
