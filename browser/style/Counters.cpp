/*
 * Computes CSS counters, list markers and generated content for the styled tree. Counter
 * properties change a shared CounterState, which also holds the quote depth, and markers, ::before
 * and ::after boxes read their text from it. UpdateCounters later replays the same changes over a
 * finished tree and replaces just the text that came out different. As the state is a running one,
 * nodes have to be visited in tree order with the same levels in both passes, and a scope has to
 * be closed when its element or pseudo-element ends.
 */
#include "browser/style/Counters.h"

#include "browser/dom/Document.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/ElementStyle.h"
#include "browser/style/InheritedStyle.h"
#include "browser/style/PseudoStyle.h"
#include "browser/style/StyleResolver.h"
#include "browser/style/StyledNode.h"

#include "core/Format.h"

#include <utility>

namespace browser::style
{
    namespace
    {
        // A number is written as the letters whose weights add up to it: 11 is the letter of
        // weight 10 followed by the one of weight 1.
        struct AdditiveSymbol
        {
            int32_t weight;
            uint32_t codePoint;
        };

        // The georgian additive system of CSS Counter Styles, heaviest first.
        const AdditiveSymbol kGeorgianSymbols[] = {
            {10000, 0x10F5}, {9000, 0x10F0}, {8000, 0x10EF}, {7000, 0x10F4}, {6000, 0x10EE}, {5000, 0x10ED},
            {4000, 0x10EC},  {3000, 0x10EB}, {2000, 0x10EA}, {1000, 0x10E9}, {900, 0x10E8},  {800, 0x10E7},
            {700, 0x10E6},   {600, 0x10E5},  {500, 0x10E4},  {400, 0x10F3},  {300, 0x10E2},  {200, 0x10E1},
            {100, 0x10E0},   {90, 0x10DF},   {80, 0x10DE},   {70, 0x10DD},   {60, 0x10F2},   {50, 0x10DC},
            {40, 0x10DB},    {30, 0x10DA},   {20, 0x10D9},   {10, 0x10D8},   {9, 0x10D7},    {8, 0x10F1},
            {7, 0x10D6},     {6, 0x10D5},    {5, 0x10D4},    {4, 0x10D3},    {3, 0x10D2},    {2, 0x10D1},
            {1, 0x10D0},
        };

        // The three roman tables run in parallel, 13 entries each, and FormatCounter relies on
        // that count. Pairs such as "cm" and "iv" have entries of their own, so that plain
        // subtraction from the largest weight down gives 4 as iv and not iiii.
        const char* const kLowerRomanSymbols[] = {"m", "cm", "d", "cd", "c", "xc", "l", "xl", "x", "ix", "v", "iv", "i"};
        const char* const kUpperRomanSymbols[] = {"M", "CM", "D", "CD", "C", "XC", "L", "XL", "X", "IX", "V", "IV", "I"};
        const int32_t kRomanWeights[] = {1000, 900, 500, 400, 100, 90, 50, 40, 10, 9, 5, 4, 1};

        void AppendCodePoint(core::String& out, uint32_t codePoint)
        {
            // Four bytes hold the longest UTF-8 sequence of one code point.
            char bytes[4];
            const uint32_t length = core::Utf8::Encode(codePoint, bytes);
            out += core::StringView(bytes, bytes + length);
        }

        // Also the fallback for values that a counter style has no way to write.
        core::String DecimalText(int32_t value)
        {
            core::String text;
            core::Format(text, "{0}", value);
            return text;
        }

        // Bijective base-n digits (1 is the first symbol), at most 16 of them.
        core::String AlphabeticText(int32_t value, const uint32_t* symbols, uint32_t count)
        {
            // Digits come out last one first and are appended in reverse. The alphabets used here
            // have 24 and 26 symbols, for which the largest int32_t takes seven digits, so the
            // limit of 16 is not reached.
            uint32_t digits[16];
            uint32_t length = 0;
            int64_t n = value;
            while (n > 0 && length < 16)
            {
                // There is no zero digit, hence the subtraction before each division. With 26
                // letters, 28 becomes 27, which gives index 1 (b) and leaves 1; that becomes 0,
                // which gives index 0 (a), so the text is "ab".
                n -= 1;
                digits[length++] = symbols[n % count];
                n /= count;
            }
            core::String text;
            while (length > 0)
                AppendCodePoint(text, digits[--length]);
            return text;
        }

        // The armenian additive system: 1-9, 10-90, 100-900 and 1000-9000 as consecutive letters.
        core::String ArmenianText(int32_t value, uint32_t firstLetter)
        {
            core::String text;
            int32_t weights[4] = {1000, 100, 10, 1};
            for (uint32_t place = 0; place < 4; ++place)
            {
                // The remainder keeps one decimal place, so thousands above 9 would be lost;
                // FormatCounter calls this for 1 to 9999. For 205 the digit 2 gives letter offset
                // 18 + 1, the 0 gives no letter, and the 5 gives offset 4.
                const int32_t digit = (value / weights[place]) % 10;
                if (digit != 0)
                    AppendCodePoint(text, firstLetter + (3 - place) * 9 + static_cast<uint32_t>(digit - 1));
            }
            return text;
        }

        // Elements for which UpdateCounters opens a barrier: increments and sets within them must
        // not reach a counter created outside, see FindForChange.
        bool NeedsBarrier(const ComputedStyle& style) noexcept
        {
            return (style.contain & 8) != 0 || style.containerType != 0;
        }

        // The types for which FormatCounter gives a fixed symbol whatever the value. The two have
        // to be kept in step, since a symbol is followed by a space in MarkerText and other types
        // by a dot and a space.
        bool IsSymbolType(uint8_t type) noexcept
        {
            return type == 7 || type == 8 || type == 9 || type == 14 || type == 15;
        }

        void AppendGeneratedText(StyledNode& node, const ComputedStyle& style, core::String&& text,
                                 StyleResolver* resolver)
        {
            core::Ptr<StyledNode> child = StyledNode::Create(node.node);
            child->kind = 2;
            child->MutableRare().generatedText = std::move(text);
            // When the style is the node's own record, the resolver can supply the text style for
            // it. Any other style, or a missing resolver, gets a style derived afresh by
            // inheritance.
            if (resolver != nullptr && &style == node.style.Get())
                child->style = resolver->TextStyleUnder(node.style);
            else
                InheritedStyle(child->style, &style);
            node.children.PushBack(std::move(child));
        }

        // Drops a node's children (keeping a leading marker when asked) without recursion.
        void DropGeneratedChildren(StyledNode& node, bool keepLeadingMarker)
        {
            core::Ptr<StyledNode> marker;
            // The marker is moved out before the children are destroyed and then put back as the
            // first child, where the update code looks for it.
            if (keepLeadingMarker && !node.children.IsEmpty() && node.children[0]->kind == 4)
                marker = std::move(node.children[0]);
            node.DestroyChildren();
            if (marker)
                node.children.PushBack(std::move(marker));
        }

        // Whether two records' generated children (from `from` on in a, all of b) say the same.
        bool SameGeneratedChildren(const StyledNode& a, uint64_t from, const StyledNode& b) noexcept
        {
            // The caller must keep from within the number of children, as the subtraction is
            // unsigned. UpdatePseudoCounters passes 1 just when a leading marker is there.
            if (a.children.Count() - from != b.children.Count())
                return false;
            for (uint64_t i = 0; i < b.children.Count(); ++i)
            {
                const StyledNode& x = *a.children[from + i];
                const StyledNode& y = *b.children[i];
                // Children of the compared records are not looked into. A record that has some
                // counts as different, which at worst replaces content that was equal.
                if (x.kind != y.kind || !(x.Rare().generatedText == y.Rare().generatedText) ||
                    !(x.Rare().imageURL == y.Rare().imageURL) ||
                    !x.children.IsEmpty() || !y.children.IsEmpty())
                    return false;
            }
            return true;
        }

        bool StyleUsesCounters(const ComputedStyle& style) noexcept
        {
            return !style.counterReset.IsEmpty() || !style.counterIncrement.IsEmpty() || !style.counterSet.IsEmpty();
        }
    }

    // Adds a counter for an element at the given level. One with the same name and level is
    // replaced, while one further out stays and makes the new counter nested: with an outer
    // counter at level 2, a reset at level 4 leaves both, the inner one marked nested.
    void CounterState::Instantiate(core::StringView name, int32_t value, int32_t level, bool reversed)
    {
        CatchUp();
        bool nested = false;
        // Running backwards keeps the indexes still to be visited right when an entry is removed.
        for (uint64_t i = counters.Count(); i-- > 0;)
        {
            if (!counters[i].name.View().Equals(name))
                continue;
            if (counters[i].level == level)
                counters.RemoveAt(i);
            else if (counters[i].level < level)
                nested = true;
        }
        CounterInstance instance;
        instance.name = core::String(name);
        instance.value = value;
        instance.level = level;
        instance.reversed = reversed ? 1 : 0;
        instance.nested = nested ? 1 : 0;
        counters.PushBack(std::move(instance));
    }

    // The last entry with the name is the innermost. A missing counter is created with value 0, so
    // a caller gets one in either case. The reference points into the array and must be used
    // before another counter is added or removed.
    CounterInstance& CounterState::Find(core::StringView name, int32_t level)
    {
        CatchUp();
        for (uint64_t i = counters.Count(); i-- > 0;)
            if (counters[i].name.View().Equals(name))
                return counters[i];
        Instantiate(name, 0, level, false);
        return counters[counters.Count() - 1];
    }

    // Unlike Find, this does not create a missing counter; it just reports false.
    bool CounterState::IsReversed(core::StringView name) const
    {
        CatchUp();
        for (uint64_t i = counters.Count(); i-- > 0;)
            if (counters[i].name.View().Equals(name))
                return counters[i].reversed != 0;
        return false;
    }

    core::Array<int32_t> CounterState::Values(core::StringView name, int32_t level)
    {
        // Called for its side effect: a name not met before gets a counter of 0, so the result has
        // at least one value. The values follow in list order, the innermost last.
        Find(name, level);
        core::Array<int32_t> values;
        for (const CounterInstance& instance : counters)
            if (instance.name.View().Equals(name))
                values.PushBack(instance.value);
        return values;
    }

    CounterInstance& CounterState::FindForChange(core::StringView name, int32_t level)
    {
        CounterInstance& found = Find(name, level);
        // A counter from outside the innermost barrier may be read but not changed. With a barrier
        // at level 3 and the counter at level 1, a new one starts from 0 at level 3, and the
        // change goes to that one while the outer value stays.
        if (!barriers.IsEmpty() && found.level < barriers[barriers.Count() - 1])
        {
            Instantiate(name, 0, barriers[barriers.Count() - 1], false);
            return counters[counters.Count() - 1];
        }
        return found;
    }

    // Ends an element at the given level. Deeper counters go, and so do nested ones at the level
    // itself. A counter at this level that is not nested stays, because its scope covers the
    // following siblings too; it goes when the parent's level is left.
    void CounterState::LeaveScope(int32_t level)
    {
        uint64_t kept = 0;
        for (uint64_t i = 0; i < counters.Count(); ++i)
        {
            const CounterInstance& instance = counters[i];
            if (instance.level > level || (instance.level == level && instance.nested))
                continue;
            // Kept entries move down in place, which preserves their order. Find and Values depend
            // on that order to know the innermost counter.
            if (kept != i)
                counters[kept] = std::move(counters[i]);
            ++kept;
        }
        counters.Resize(kept);
    }

    // Closes a pseudo-element's scope. It leaves other levels alone and keeps counters that are
    // not nested, so a counter first created by ::before is still there for the element's
    // children, which share its level.
    void CounterState::RemoveNestedAt(int32_t level)
    {
        uint64_t kept = 0;
        for (uint64_t i = 0; i < counters.Count(); ++i)
        {
            if (counters[i].level == level && counters[i].nested)
                continue;
            if (kept != i)
                counters[kept] = std::move(counters[i]);
            ++kept;
        }
        counters.Resize(kept);
    }

    bool CounterListHasName(const core::Array<CounterEntry>& list, core::StringView name) noexcept
    {
        for (const CounterEntry& entry : list)
            if (entry.name.View().Equals(name))
                return true;
        return false;
    }

    // Accepts an optional sign and decimal digits, with spaces around them, and nothing else:
    // "5px" is refused. On failure value is left untouched.
    bool ParseListItemValue(const dom::Element* element, int32_t& value) noexcept
    {
        const dom::Attribute* attribute = nullptr;
        for (const dom::Attribute& candidate : element->attributes)
        {
            if (candidate.name.View().Equals("value"))
            {
                attribute = &candidate;
                break;
            }
        }
        if (attribute == nullptr)
            return false;
        const core::StringView raw = attribute->value.View();
        const auto isSpace = [](char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' '; };
        const char* begin = raw.Begin();
        const char* end = raw.End();
        while (begin < end && isSpace(*begin))
            ++begin;
        while (end > begin && isSpace(end[-1]))
            --end;
        bool negative = false;
        if (begin < end && (*begin == '+' || *begin == '-'))
        {
            negative = *begin == '-';
            ++begin;
        }
        // Catches an empty value, one of spaces alone and a sign without digits.
        if (begin == end)
            return false;
        int64_t magnitude = 0;
        for (const char* cursor = begin; cursor < end; ++cursor)
        {
            if (*cursor < '0' || *cursor > '9')
                return false;
            magnitude = magnitude * 10 + (*cursor - '0');
            // Tested after each digit, so a long run of digits cannot overflow the 64-bit value.
            // The limit is one above the largest int32_t because -2147483648 is valid; the same
            // number without a minus is refused below.
            if (magnitude > 2147483648ll)
                return false;
        }
        const int64_t signedValue = negative ? -magnitude : magnitude;
        if (signedValue > 2147483647ll)
            return false;
        value = static_cast<int32_t>(signedValue);
        return true;
    }

    // The order is fixed: resets, increments, sets, then the value of a list item. With a reset of
    // a to 5 and an increment by 2 the counter is 7, and a set to 1 on the same element makes it
    // 1.
    void ApplyCounterProperties(const ComputedStyle& style, const dom::Element* element, CounterState& state,
                                int32_t level)
    {
        for (const CounterEntry& entry : style.counterReset)
            state.Instantiate(entry.name.View(), entry.value, level, entry.reversed);
        for (const CounterEntry& entry : style.counterIncrement)
        {
            CounterInstance& counter = state.FindForChange(entry.name.View(), level);
            // Added as unsigned, so that a sum beyond the int32_t range wraps around and does not
            // run into signed overflow, which is undefined.
            counter.value = static_cast<int32_t>(static_cast<uint32_t>(counter.value) + static_cast<uint32_t>(entry.value));
        }
        for (const CounterEntry& entry : style.counterSet)
            state.FindForChange(entry.name.View(), level).value = entry.value;
        int32_t itemValue = 0;
        // Comes last so that the attribute wins over the increment and over counter-set. Callers
        // pass null for pseudo-elements, which have no attributes of their own.
        if (element != nullptr && style.displayListItem && element->localName.View().Equals("li") &&
            ParseListItemValue(element, itemValue))
            state.FindForChange("list-item", level).value = itemValue;
    }

    namespace
    {
        // The count ahead of one reversed() reset: what every element and pseudo-element of the
        // counter's scope adds, until something sets the counter or resets it anew.
        class ReversedStartCount
        {
        public:
            ReversedStartCount(StyleResolver& resolver, core::StringView name, float rootFontSize)
                : m_resolver(resolver), m_name(name), m_rootFontSize(rootFontSize)
            {
            }

            // True when the count must stop here.
            bool Contribute(const ComputedStyle& style, const dom::Element* element)
            {
                const bool listItem = m_name.Equals("list-item") && style.displayListItem;
                int64_t d = 0;
                // A list item without its own list-item increment goes down by 1 in a reversed
                // list, so it adds 1 to the count.
                if (listItem && !CounterListHasName(style.counterIncrement, "list-item"))
                {
                    m_negated = 1;
                    d = 1;
                }
                for (const CounterEntry& increment : style.counterIncrement)
                {
                    if (!increment.name.View().Equals(m_name))
                        continue;
                    // Increments are summed with their sign turned: an increment of -2 adds 2. The
                    // last one that is not 0 is also remembered for Start.
                    d -= increment.value;
                    if (increment.value != 0)
                        m_negated = -static_cast<int64_t>(increment.value);
                }
                const CounterEntry* set = nullptr;
                // No break, so the last entry for the name counts, just as the last one wins in
                // ApplyCounterProperties.
                for (const CounterEntry& entry : style.counterSet)
                    if (entry.name.View().Equals(m_name))
                        set = &entry;
                if (set != nullptr)
                {
                    // From here on the value no longer depends on the start, so the count ends
                    // with the set value. The element's own increment is left out because the set
                    // overrides it.
                    m_num += set->value;
                    return true;
                }
                int32_t value = 0;
                if (listItem && element != nullptr && element->localName.View().Equals("li") &&
                    ParseListItemValue(element, value))
                {
                    m_num += value;
                    return true;
                }
                m_num += d;
                return false;
            }

            // A ::before or ::after that counts: content, displayed, not resetting the counter.
            bool ContributePseudo(dom::Element* element, const ComputedStyle& style, uint8_t kind, bool& stop)
            {
                ComputedStyle pseudo;
                // The return value says whether the pseudo-element took part, and stop says
                // whether it ended the count, so a caller has to look at both.
                if (!ComputePseudoStyle(m_resolver, element, style, kind, m_rootFontSize, pseudo, nullptr))
                    return false;
                if (pseudo.contentKind != 1 || pseudo.display == 0 || CounterListHasName(pseudo.counterReset, m_name))
                    return false;
                stop = Contribute(pseudo, nullptr);
                return true;
            }

            // Visits an element and its subtree; true when the count stops.
            bool Visit(dom::Element* first, const ComputedStyle& firstStyle, bool isFirst)
            {
                // An explicit stack takes the place of recursion, so a deep tree does not use up
                // the call stack.
                struct Frame
                {
                    dom::Element* element;
                    core::Ptr<ComputedStyle> style;
                    dom::Node* nextChild;
                };
                core::Array<Frame> stack;
                // Opens an element: its own part and its ::before. True when the count stops.
                const auto open = [&](dom::Element* element, core::Ptr<ComputedStyle> style, bool first) {
                    // An element with display 0 gets no frame, so neither it nor its descendants
                    // count.
                    if (style->display == 0)
                        return false;
                    // A following sibling that resets the counter begins a new scope, which ends
                    // this count. The reset on the starting element is the one being resolved and
                    // is ignored. Children are opened with first set to true because theirs was
                    // checked before.
                    if (!first && CounterListHasName(style->counterReset, m_name))
                        return true;
                    if (Contribute(*style, element))
                        return true;
                    bool stop = false;
                    if (ContributePseudo(element, *style, 1, stop) && stop)
                        return true;
                    dom::Node* firstChild = element->FirstChild();
                    // The frame takes over the style, since the styles of the children and of
                    // ::after are computed from it.
                    stack.PushBack(Frame{element, std::move(style), firstChild});
                    return false;
                };
                if (open(first, core::MakePtr<ComputedStyle>(firstStyle), isFirst))
                    return true;
                while (!stack.IsEmpty())
                {
                    Frame& frame = stack[stack.Count() - 1];
                    dom::Node* child = frame.nextChild;
                    while (child != nullptr && !dom::IsElement(child))
                        child = child->nextSibling;
                    if (child != nullptr)
                    {
                        // Advanced before open is called, because open pushes onto the stack and
                        // the frame reference may no longer be valid afterwards.
                        frame.nextChild = child->nextSibling;
                        dom::Element* element = static_cast<dom::Element*>(child);
                        core::Ptr<ComputedStyle> style = core::MakePtr<ComputedStyle>();
                        ComputeElementStyle(m_resolver, element, frame.style.Get(), m_rootFontSize, *style);
                        // A child that resets the counter starts a scope of its own.
                        if (CounterListHasName(style->counterReset, m_name))
                            continue;
                        if (open(element, std::move(style), true))
                            return true;
                        continue;
                    }
                    bool stop = false;
                    // ::after is counted when the children are done, which keeps to document
                    // order. The frame is still needed here and is removed right after.
                    const bool counted = ContributePseudo(frame.element, *frame.style, 2, stop);
                    stack.DestroyRange(stack.Count() - 1, stack.Count());
                    stack.SetCount(stack.Count() - 1);
                    if (counted && stop)
                        return true;
                }
                return false;
            }

            // Three list items going down by 1 give 3 + 1 = 4, and the items then show 3, 2 and 1.
            // If the second of them has the value 10, the count is 1 + 10 and the start 12: the
            // first item shows 11, just ahead of the 10.
            int64_t Start() const noexcept { return m_num + m_negated; }

        private:
            StyleResolver& m_resolver;
            // A view of the name in the counter entry, so that entry has to outlive the count.
            core::StringView m_name;
            float m_rootFontSize;
            // Kept in 64 bits, as many 32-bit increments are added up; ResolveReversedStarts
            // brings the result back into range.
            int64_t m_num = 0;
            // The last non-zero increment with its sign turned. It makes up for the increment that
            // the first item applies before it shows its number.
            int64_t m_negated = 0;
        };
    }

    // Gives resets marked reversed and without an explicit value their start, then adds the
    // implicit list-item increment to the same style. It has to run before ApplyCounterProperties
    // reads the style.
    void ResolveReversedStarts(StyleResolver& resolver, ComputedStyle& style, dom::Element* element,
                               const ComputedStyle* parentStyle, float rootFontSize, const CounterState& state,
                               int8_t reversedKnown)
    {
        for (CounterEntry& reset : style.counterReset)
        {
            if (!reset.reversed || !reset.valueImplicit)
                continue;
            ReversedStartCount count(resolver, reset.name.View(), rootFontSize);
            bool stopped = count.Visit(element, style, true);
            // The scope of the counter reaches past the element to its following siblings, so they
            // are counted too until something stops the count. Without a parent style their styles
            // cannot be computed, and the count ends with the element's subtree.
            if (!stopped && parentStyle != nullptr)
            {
                for (dom::Node* sibling = element->nextSibling; sibling != nullptr && !stopped;
                     sibling = sibling->nextSibling)
                {
                    if (!dom::IsElement(sibling))
                        continue;
                    dom::Element* next = static_cast<dom::Element*>(sibling);
                    ComputedStyle siblingStyle;
                    ComputeElementStyle(resolver, next, parentStyle, rootFontSize, siblingStyle);
                    stopped = count.Visit(next, siblingStyle, false);
                }
            }
            // The 64-bit count is limited to the int32_t range before the cast.
            int64_t start = count.Start();
            if (start > 2147483647)
                start = 2147483647;
            if (start < -2147483647 - 1)
                start = -2147483647 - 1;
            reset.value = static_cast<int32_t>(start);
            // The start is now a plain value, so another pass over this style does not count it
            // again.
            reset.valueImplicit = false;
            // The start depends on descendants and later siblings and not just on this element,
            // which is why a full restyle is asked for.
            resolver.RequestFullRestyle();
        }
        AddImplicitListItemIncrement(style, state, false, reversedKnown);
    }

    // Appends the increment of 1 or -1 that a list item has without saying so. A list-item
    // increment already present takes its place, even one of 0.
    void AddImplicitListItemIncrement(ComputedStyle& style, const CounterState& state, bool pseudoElement,
                                      int8_t reversedKnown)
    {
        if (!style.displayListItem || CounterListHasName(style.counterIncrement, "list-item"))
            return;
        int32_t value = 1;
        // A negative reversedKnown means the caller does not know, and the counter state decides.
        // Otherwise 0 or another value gives the answer directly.
        if (reversedKnown >= 0 ? reversedKnown != 0 : state.IsReversed("list-item"))
            value = -1;
        else if (!pseudoElement)
            for (const CounterEntry& reset : style.counterReset)
                if (reset.reversed && reset.name.View().Equals("list-item"))
                    value = -1;
        CounterEntry entry;
        entry.name = core::String(core::StringView("list-item"));
        entry.value = value;
        style.counterIncrement.PushBack(std::move(entry));
    }

    // Type 0 gives empty text. A value outside the range of a system is written in decimal, as are
    // types without a case here.
    core::String FormatCounter(int32_t value, uint8_t type)
    {
        static const uint32_t kLowerLatin[26] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm',
                                                 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z'};
        static const uint32_t kUpperLatin[26] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M',
                                                 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z'};
        core::String text;
        switch (type)
        {
        case 0:
            return text;
        case 2:
            // Pads to two digits without counting the sign: 5 gives 05, -5 gives -05 and 12 stays
            // 12.
            if (value >= 0 && value <= 9)
                core::Format(text, "0{0}", value);
            else if (value < 0 && value >= -9)
                core::Format(text, "-0{0}", -value);
            else
                text = DecimalText(value);
            return text;
        case 3:
        case 4:
        {
            if (value < 1 || value > 3999)
                return DecimalText(value);
            const char* const* symbols = type == 3 ? kLowerRomanSymbols : kUpperRomanSymbols;
            int32_t rest = value;
            // Takes the largest weight that still fits, as often as it fits. For 1994 that is m,
            // cm, xc and iv.
            for (uint32_t i = 0; i < 13; ++i)
                while (rest >= kRomanWeights[i])
                {
                    text += core::StringView(symbols[i]);
                    rest -= kRomanWeights[i];
                }
            return text;
        }
        case 5:
        case 6:
            return value >= 1 ? AlphabeticText(value, type == 5 ? kLowerLatin : kUpperLatin, 26) : DecimalText(value);
        case 7:
            AppendCodePoint(text, 0x2022);
            return text;
        case 8:
            AppendCodePoint(text, 0x25E6);
            return text;
        case 9:
            AppendCodePoint(text, 0x25AA);
            return text;
        case 10:
        {
            if (value < 1)
                return DecimalText(value);
            uint32_t greek[24];
            uint32_t count = 0;
            // The code point left out is the final sigma, which is not a letter of the sequence.
            // That leaves 24 of the 25 in this range, as many as the array holds.
            for (uint32_t codePoint = 0x03B1; codePoint <= 0x03C9; ++codePoint)
                if (codePoint != 0x03C2)
                    greek[count++] = codePoint;
            return AlphabeticText(value, greek, count);
        }
        case 11:
        case 12:
            // Four places with nine letters each reach up to 9999. The two bases are the first
            // capital and the first small letter.
            return value >= 1 && value <= 9999 ? ArmenianText(value, type == 11 ? 0x0531 : 0x0561)
                                               : DecimalText(value);
        case 13:
        {
            // One letter for 10000 and one each for the thousands, hundreds, tens and units add up
            // to at most 19999. The loop depends on the table running from heavy to light.
            if (value < 1 || value > 19999)
                return DecimalText(value);
            int32_t rest = value;
            for (const AdditiveSymbol& symbol : kGeorgianSymbols)
                while (rest >= symbol.weight)
                {
                    AppendCodePoint(text, symbol.codePoint);
                    rest -= symbol.weight;
                }
            return text;
        }
        case 14:
            AppendCodePoint(text, 0x25BE);
            return text;
        case 15:
            AppendCodePoint(text, 0x25B8);
            return text;
        default:
            return DecimalText(value);
        }
    }

    core::String MarkerText(int32_t value, uint8_t type, core::StringView typeString)
    {
        // A string type is used exactly as given, with no suffix, and does not look at the value.
        if (type == 16)
            return core::String(typeString);
        core::String text = FormatCounter(value, type);
        // The value 3 in decimal becomes "3. ", while a bullet is followed by a space alone. Empty
        // text stays empty, so that no marker text is made for it.
        if (!text.IsEmpty())
            text += core::StringView(IsSymbolType(type) ? " " : ". ");
        return text;
    }

    core::String QuoteText(const ComputedStyle& style, int32_t depth, bool open)
    {
        core::String text;
        if (style.quotesKind == 1)
        {
            // The list alternates opening and closing marks. Levels deeper than the list reuse the
            // last pair: with two pairs, depth 5 takes index 1, that is entries 2 and 3. The check
            // for no pairs also keeps pairs - 1 from wrapping around.
            const uint64_t pairs = style.quotes.Count() / 2;
            if (pairs == 0)
                return text;
            const uint64_t index = static_cast<uint64_t>(depth) < pairs - 1 ? static_cast<uint64_t>(depth) : pairs - 1;
            return style.quotes[index * 2 + (open ? 0 : 1)];
        }
        // Without a list of its own, the outermost level gets double curly quotes and deeper ones
        // single curly quotes.
        if (depth == 0)
            AppendCodePoint(text, open ? 0x201C : 0x201D);
        else
            AppendCodePoint(text, open ? 0x2018 : 0x2019);
        return text;
    }

    void GenerateContent(StyledNode& node, const ComputedStyle& style, const dom::Element* element,
                         CounterState& state, int32_t level)
    {
        // Text from neighbouring items is collected here, so that a string, a counter and another
        // string become one text child and not three.
        core::String pending;
        for (const ContentItem& item : style.content)
        {
            switch (item.kind)
            {
            case 0:
                pending += item.text.View();
                break;
            case 1:
                // Without an element, or without the attribute, the item adds nothing.
                if (element != nullptr)
                    for (const dom::Attribute& attribute : element->attributes)
                        if (attribute.name.View().Equals(item.text.View()))
                        {
                            pending += attribute.value.View();
                            break;
                        }
                break;
            case 2:
                // Marks the node for the update pass, which makes its content again when counters
                // change. The quote items set it too, as the quote depth is part of the same
                // running state.
                node.contentDependsOnCounters = 1;
                // A counter that was not met before is created by Find and shows 0.
                pending += FormatCounter(state.Find(item.text.View(), level).value, item.style).View();
                break;
            case 3:
            {
                node.contentDependsOnCounters = 1;
                const core::Array<int32_t> values = state.Values(item.text.View(), level);
                for (uint64_t i = 0; i < values.Count(); ++i)
                {
                    if (i > 0)
                        pending += item.separator.View();
                    pending += FormatCounter(values[i], item.style).View();
                }
                break;
            }
            case 4:
                node.contentDependsOnCounters = 1;
                state.CatchUp();
                // Opening uses the depth and then raises it, closing lowers it first, so both
                // marks of a pair see the same depth. From depth 0, the opening mark is taken at
                // 0, the depth goes to 1, and the closing mark is taken at 0 again.
                pending += QuoteText(style, state.quoteDepth, true).View();
                ++state.quoteDepth;
                break;
            case 5:
                node.contentDependsOnCounters = 1;
                state.CatchUp();
                // A closing quote with none open writes nothing, and the depth does not go below
                // 0.
                if (state.quoteDepth > 0)
                {
                    --state.quoteDepth;
                    pending += QuoteText(style, state.quoteDepth, false).View();
                }
                break;
            case 6:
                node.contentDependsOnCounters = 1;
                state.CatchUp();
                // Changes the depth without any text, so later quotes still nest correctly.
                ++state.quoteDepth;
                break;
            case 7:
                node.contentDependsOnCounters = 1;
                state.CatchUp();
                if (state.quoteDepth > 0)
                    --state.quoteDepth;
                break;
            case 8:
            {
                // Text collected so far has to go in ahead of the image to keep the order of the
                // items.
                if (!pending.IsEmpty())
                    AppendGeneratedText(node, style, std::move(pending), state.resolver);
                // The text may have been moved from, so it is set to empty before more is
                // collected.
                pending = core::String();
                core::Ptr<StyledNode> image = StyledNode::Create(node.node);
                image->kind = 3;
                image->MutableRare().imageURL = item.text;
                InheritedStyle(image->style, &style);
                node.children.PushBack(std::move(image));
                break;
            }
            default:
                break;
            }
        }
        if (!pending.IsEmpty())
            AppendGeneratedText(node, style, std::move(pending), state.resolver);
    }

    // Finds the marker's style, then fills the marker from its own content list or from the item's
    // list style. It joins the list item just when it ends up with children. A null element means
    // the list item is itself a pseudo-element, whose marker simply inherits.
    void AttachMarker(StyleResolver& resolver, StyledNode& listItem, dom::Element* element, float rootFontSize,
                      CounterState& state, int32_t level, const core::String* keptText)
    {
        const ComputedStyle& itemStyle = listItem.style;
        ComputedStyle& style = resolver.MarkerStyleScratch();
        // In a full restyle, items whose ::marker rules cascade alike share the marker's cascaded
        // record (items of different styles too), and an item of a style already met with that
        // record shares the marker's whole style.
        core::RCPtr<ComputedStyle> cascaded;
        const ComputedStyleRef* known = nullptr;
        if (element == nullptr)
            InheritedStyle(style, &itemStyle);
        else if (!ComputePseudoStyle(resolver, element, itemStyle, 3, rootFontSize, style, nullptr, &listItem.style,
                                     &cascaded))
            style = ComputePseudoStyleAlways(resolver, element, itemStyle, 3, rootFontSize);
        else if (cascaded.Get() != nullptr)
        {
            // Looked up by the cascaded record together with the item's style, because the
            // adjustments below depend on both.
            known = resolver.FindMarkerStyle(cascaded.Get(), &itemStyle);
            if (known == nullptr)
                style = *cascaded;
        }
        // Read through a reference, so a style that is already known need not be copied.
        const ComputedStyle& made = known != nullptr ? **known : style;
        const bool contentList = made.contentKind == 1;
        if (made.contentNone)
            return;
        // Without a content list, a list type or an image there is nothing to show.
        if (!contentList && itemStyle.listStyleType == 0 && itemStyle.listStyleImage.IsEmpty())
            return;
        core::Ptr<StyledNode> marker = StyledNode::Create(listItem.node);
        marker->kind = 4;
        if (known != nullptr)
            marker->style = *known;
        else
        {
            // Set after the cascade, so these values replace whatever ::marker rules gave.
            // Clearing displayListItem keeps the marker from being taken for a list item itself.
            style.display = itemStyle.listStylePosition == 1 ? 2 : 4;
            style.displayListItem = 0;
            style.textIndent = LengthPercentage();
            style.whiteSpace = 2;
            style.textAlign = 0;
            style.textAlignLastSet = 0;
            if (!contentList && IsSymbolType(itemStyle.listStyleType))
            {
                style.letterSpacing = 0;
                style.wordSpacing = 0;
            }
            marker->style = resolver.ShareStyle(std::move(style));
            // Remembered after the adjustments, so that the next item can take the record as it
            // is.
            if (cascaded.Get() != nullptr)
                resolver.RememberMarkerStyle(cascaded.Get(), &itemStyle, marker->style);
        }
        if (contentList)
        {
            GenerateContent(*marker, marker->style, element, state, level);
            marker->usesCounters = marker->contentDependsOnCounters;
            if (!marker->children.IsEmpty())
                listItem.children.PushBack(std::move(marker));
            else if (marker->contentDependsOnCounters)
                resolver.RequestFullRestyle();
            return;
        }
        // The image goes in ahead of the text. UpdateMarkerText relies on this and replaces the
        // last child alone.
        if (!itemStyle.listStyleImage.IsEmpty())
        {
            core::Ptr<StyledNode> image = StyledNode::Create(listItem.node);
            image->kind = 3;
            image->MutableRare().imageURL = itemStyle.listStyleImage;
            InheritedStyle(image->style, marker->style.Get());
            marker->children.PushBack(std::move(image));
        }
        const uint8_t type = itemStyle.listStyleType;
        marker->contentDependsOnCounters = type != 16 ? 1 : 0;
        marker->usesCounters = marker->contentDependsOnCounters;
        // Kept text is used as it stands, without looking at the counter. A string marker does not
        // touch the list-item counter either, so none is created for it.
        core::String text = keptText != nullptr ? *keptText
                                                 : MarkerText(type == 16 ? 0 : state.Find("list-item", level).value, type,
                                                              itemStyle.listStyleTypeString.View());
        if (!text.IsEmpty())
            AppendGeneratedText(*marker, marker->style, std::move(text), &resolver);
        if (!marker->children.IsEmpty())
            listItem.children.PushBack(std::move(marker));
        else if (type != 16)
            resolver.RequestFullRestyle();
    }

    void AttachBeforeAfter(StyleResolver& resolver, StyledNode& node, dom::Element* element, uint8_t kind,
                           float rootFontSize, CounterState& state, int32_t level)
    {
        // These elements get no ::before or ::after box, whatever their rules say.
        for (const char* excluded : {"img", "br", "video", "iframe", "canvas"})
            if (element->localName.View().Equals(excluded))
                return;
        ComputedStyle& style = resolver.PseudoStyleScratch();
        // A style made earlier in the run comes as its shared record, taken as it is unless the
        // implicit list-item increment still has to be added to it.
        core::RCPtr<ComputedStyle> shared;
        if (!ComputePseudoStyle(resolver, element, *node.style, kind, rootFontSize, style, nullptr, &node.style,
                                &shared))
            return;
        const ComputedStyle& made = shared.Get() != nullptr ? *shared : style;
        if (made.contentKind != 1 || made.display == 0)
            return;
        // The pseudo-element stands one level below its element, the same level as the element's
        // children, so its counters are scoped as a child's would be.
        const int32_t pseudoLevel = level + 1;
        if (shared.Get() != nullptr && made.displayListItem && !CounterListHasName(made.counterIncrement, "list-item"))
        {
            // A shared record belongs to other nodes as well and must not be changed. The style is
            // copied first and the record let go afterwards, as made refers to it.
            style = made;
            shared = core::RCPtr<ComputedStyle>();
        }
        if (shared.Get() == nullptr)
            AddImplicitListItemIncrement(style, state, true);
        // Applied before the marker and the content are made, so both already see the box's own
        // increments.
        ApplyCounterProperties(shared.Get() != nullptr ? *shared : style, nullptr, state, pseudoLevel);
        core::Ptr<StyledNode> box = StyledNode::Create(element);
        box->kind = 1;
        box->position = kind == 2 ? 1 : 0;
        box->style = shared.Get() != nullptr ? ComputedStyleRef(std::move(shared)) : resolver.ShareStyle(std::move(style));
        // The marker is attached first and so becomes child 0, where the check for usesCounters
        // below and UpdatePseudoCounters expect it.
        if (box->style->displayListItem)
            AttachMarker(resolver, *box, nullptr, rootFontSize, state, pseudoLevel);
        GenerateContent(*box, box->style, element, state, pseudoLevel);
        // Covers the style, the content and the marker; a marker in the box is reached through its
        // first child.
        box->usesCounters = StyleUsesCounters(box->style) || box->contentDependsOnCounters ||
                            (!box->children.IsEmpty() && box->children[0]->usesCounters);
        node.children.PushBack(std::move(box));
        state.RemoveNestedAt(pseudoLevel);
    }

    // Returns whether the marker now says something else. The state is moved on in either case.
    bool UpdateMarkerText(StyledNode& marker, const ComputedStyle& listItemStyle, CounterState& state, int32_t level)
    {
        if (!marker.contentDependsOnCounters)
            return false;
        if (marker.style->contentKind == 1)
        {
            core::Ptr<StyledNode> fresh = StyledNode::Create(marker.node);
            fresh->style = marker.style;
            // The content has to be made even if it turns out equal, because quotes and missing
            // counters change the state that later nodes read.
            GenerateContent(*fresh, fresh->style, nullptr, state, level);
            marker.usesCounters = fresh->contentDependsOnCounters;
            marker.contentDependsOnCounters = fresh->contentDependsOnCounters;
            if (SameGeneratedChildren(marker, 0, *fresh))
                return false;
            marker.DestroyChildren();
            marker.children = std::move(fresh->children);
            return true;
        }
        core::String text = MarkerText(state.Find("list-item", level).value, listItemStyle.listStyleType,
                                       listItemStyle.listStyleTypeString.View());
        if (!marker.children.IsEmpty())
        {
            StyledNode& last = *marker.children[marker.children.Count() - 1];
            // A leading image is left alone, and just the text behind it is replaced.
            if (last.kind == 2)
            {
                if (last.Rare().generatedText == text)
                    return false;
                marker.children.DestroyRange(marker.children.Count() - 1, marker.children.Count());
                marker.children.SetCount(marker.children.Count() - 1);
            }
        }
        else if (text.IsEmpty())
            return false;
        if (!text.IsEmpty())
            AppendGeneratedText(marker, marker.style, std::move(text), state.resolver);
        return true;
    }

    // Repeats the steps of AttachBeforeAfter in the same order: counters, marker, content, end of
    // scope. The level is that of the pseudo-element, not of its element.
    bool UpdatePseudoCounters(StyledNode& box, const dom::Element* element, CounterState& state, int32_t level)
    {
        ApplyCounterProperties(box.style, nullptr, state, level);
        bool changed = false;
        const bool hasMarker = !box.children.IsEmpty() && box.children[0]->kind == 4;
        if (hasMarker)
            changed = UpdateMarkerText(*box.children[0], box.style, state, level);
        if (box.contentDependsOnCounters)
        {
            // Made aside and compared, so that unchanged content keeps its records.
            core::Ptr<StyledNode> fresh = StyledNode::Create(box.node);
            fresh->style = box.style;
            GenerateContent(*fresh, fresh->style, element, state, level);
            box.contentDependsOnCounters = fresh->contentDependsOnCounters;
            // The fresh box has no marker, so the comparison skips the one at the front of the old
            // box.
            if (!SameGeneratedChildren(box, hasMarker ? 1 : 0, *fresh))
            {
                DropGeneratedChildren(box, true);
                for (core::Ptr<StyledNode>& child : fresh->children)
                    box.children.PushBack(std::move(child));
                fresh->children.Clear();
                changed = true;
            }
        }
        state.RemoveNestedAt(level);
        return changed;
    }

    // Walks the tree with its own stack and returns whether any text changed. Elements are entered
    // just if their usesCounters is set; subtrees without it are skipped.
    bool UpdateCounters(StyleResolver& resolver, StyledNode& node, CounterState& state, int32_t level)
    {
        struct Frame
        {
            StyledNode* node;
            int32_t level;
            uint64_t next;
            bool barrier;
            bool changed;
        };
        core::Array<Frame> stack;
        bool anyChanged = false;
        const auto enter = [&](StyledNode& entered, int32_t enteredLevel) {
            // The barrier is opened before the element's own counter properties are applied, so
            // its increments are held inside too.
            const bool barrier = NeedsBarrier(entered.style);
            if (barrier)
                state.barriers.PushBack(enteredLevel);
            const dom::Element* element =
                entered.node != nullptr && dom::IsElement(entered.node) ? static_cast<dom::Element*>(entered.node) : nullptr;
            ApplyCounterProperties(entered.style, element, state, enteredLevel);
            stack.PushBack(Frame{&entered, enteredLevel, 0, barrier, false});
        };
        enter(node, level);
        while (!stack.IsEmpty())
        {
            Frame& frame = stack[stack.Count() - 1];
            if (frame.next < frame.node->children.Count())
            {
                // The index moves on before enter is called, since a push may move the frames and
                // leave the reference invalid.
                StyledNode& child = *frame.node->children[frame.next++];
                const dom::Element* element = frame.node->node != nullptr && dom::IsElement(frame.node->node)
                                                  ? static_cast<dom::Element*>(frame.node->node)
                                                  : nullptr;
                if (child.kind == 4)
                {
                    // A marker is updated at its list item's own level, a pseudo-element one level
                    // deeper, matching the levels used when they were attached.
                    if (UpdateMarkerText(child, frame.node->style, state, frame.level))
                    {
                        child.generation = resolver.Generation();
                        child.ownGeneration = resolver.Generation();
                        frame.changed = true;
                    }
                }
                else if (child.kind == 1)
                {
                    if (UpdatePseudoCounters(child, element, state, frame.level + 1))
                    {
                        // A changed child gets both stamps, while the elements above it get just
                        // generation: something within them changed, not they themselves.
                        child.generation = resolver.Generation();
                        child.ownGeneration = resolver.Generation();
                        frame.changed = true;
                    }
                }
                else if (child.usesCounters)
                    enter(child, frame.level + 1);
                continue;
            }
            // Runs after all children, which closes the scope of this element's nested counters
            // and of anything deeper.
            state.LeaveScope(frame.level);
            if (frame.barrier)
                state.barriers.SetCount(state.barriers.Count() - 1);
            // Copied out because the frame is destroyed before the flag is passed on.
            const bool changed = frame.changed;
            if (changed)
                frame.node->generation = resolver.Generation();
            stack.DestroyRange(stack.Count() - 1, stack.Count());
            stack.SetCount(stack.Count() - 1);
            if (changed)
            {
                anyChanged = true;
                // Passed up one frame at a time, so the whole chain of elements above a changed
                // text is stamped as each of them is left.
                if (!stack.IsEmpty())
                    stack[stack.Count() - 1].changed = true;
            }
        }
        return anyChanged;
    }
}
