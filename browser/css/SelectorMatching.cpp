/*
 * Decides whether an element matches a parsed selector, working from right to left: the last
 * compound is tested on the element itself, then the combinators are followed to parents and
 * earlier siblings. The public methods pass a MatchContext down through internal functions,
 * usually the calling thread's own; it carries the shadow host, the scope root, the mark setting
 * and an optional store of :has() answers. Selector lists inside pseudo-classes re-enter the same
 * path, and :has() tries candidates below or after its anchor. Matching also writes: it sets bits
 * in selectorFlags on elements and parents, even when the answer is no. While a HasResultsScope is
 * open :has() answers are reused, so the tree and the selectors must not change during it.
 */
#include "browser/css/Selector.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"

#include <atomic>

namespace browser::css
{
    namespace
    {
        // Why a compound chain failed, so that the combinator walks can stop early: a failed
        // descendant walk that reached the top fails for every ancestor as well, which keeps
        // "x a a a ... b" linear instead of exponential.
        enum class ChainResult : uint8_t
        {
            Matches,
            // This element does not fit, but another ancestor or earlier sibling still may, so
            // both kinds of walk go on.
            FailsLocally,
            // Every earlier sibling would fail for the same reason, so a sibling walk stops; a
            // descendant walk still goes on to the next ancestor.
            FailsAllSiblings,
            // No ancestor and no sibling can do better, so every walk up the recursion gives up.
            FailsCompletely,
        };

        // One context per thread, so matching on one thread does not disturb the shadow host,
        // scope or mark of another. What is changed in it stays changed until somebody puts it
        // back.
        thread_local MatchContext tlsSelectorMatchContext;

        // Counts the elements tried as the subject of a :has() argument, summed over all threads.
        // Relaxed ordering is enough because no other data is published through it.
        std::atomic<uint64_t> hasArgumentTries{0};

        // A :has() argument none of whose combinators goes down a level: written after ">", its
        // subject is a child of the anchor, so the children's subtrees need no walk.
        bool StaysAtOneLevel(const ComplexSelector& argument) noexcept
        {
            for (Combinator c : argument.combinators)
                if (c == Combinator::Descendant || c == Combinator::Child)
                    return false;
            return true;
        }

        // Gives the parent as selectors see it. A shadow root is not an element, so the root of
        // the context's own host is replaced by that host; this is what lets ":host > p" reach a
        // top-level p of the shadow tree. A document, or any other fragment, ends the climb with
        // null.
        dom::Element* MatchParentInScope(const dom::Node* node, const MatchContext& context) noexcept
        {
            dom::Node* parent = node->parent;
            if (parent == nullptr)
                return nullptr;
            if (dom::IsElement(parent))
                return static_cast<dom::Element*>(parent);
            if (context.shadowHost != nullptr && parent == context.shadowHost->shadowRoot.Get())
                return context.shadowHost;
            return nullptr;
        }

        dom::Element* MatchPreviousElementSibling(const dom::Node* node) noexcept
        {
            for (dom::Node* n = node->previousSibling; n != nullptr; n = n->previousSibling)
                if (dom::IsElement(n))
                    return static_cast<dom::Element*>(n);
            return nullptr;
        }

        dom::Element* MatchNextElementSibling(const dom::Node* node) noexcept
        {
            for (dom::Node* n = node->nextSibling; n != nullptr; n = n->nextSibling)
                if (dom::IsElement(n))
                    return static_cast<dom::Element*>(n);
            return nullptr;
        }

        // The bits go on the parent because they concern its list of children. When context.mark
        // is off, 0x0400 is added to whatever bits the caller passes. Bits are only ever added
        // here, so marks from several selectors pile up on one parent.
        void SetMarkOnParent(dom::Element* element, uint16_t bits, const MatchContext& context) noexcept
        {
            if (element->parent != nullptr)
                element->parent->selectorFlags |= static_cast<uint16_t>(bits | (context.mark ? 0 : 0x0400));
        }

        const dom::Attribute* FirstAttributeNamed(const dom::Element* element, core::StringView name) noexcept
        {
            for (const dom::Attribute& attribute : element->attributes)
                if (attribute.name.View().Equals(name))
                    return &attribute;
            return nullptr;
        }

        bool IsSelectorWhitespace(char c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
        }

        // Climbs out of nested shadow trees until it reaches a root that has no host to go on
        // from. Template contents stop the climb, and a detached tree ends at a node that is not a
        // document; both answer false.
        bool IsInQuirksDocument(const dom::Node* node) noexcept
        {
            const dom::Node* root = dom::RootOf(node);
            while (root->nodeType == dom::FragmentNodeType && static_cast<const dom::DocumentFragment*>(root)->host != nullptr &&
                   static_cast<const dom::DocumentFragment*>(root)->templateOwner == nullptr)
                root = dom::RootOf(static_cast<const dom::DocumentFragment*>(root)->host);
            return root->nodeType == dom::DocumentNodeType && static_cast<const dom::Document*>(root)->mode == dom::Document::Quirks;
        }

        // The names whose values HTML compares without regard to ASCII case, sorted.
        constexpr const char* kCaseInsensitiveAttributeNames[] = {
            "accept", "accept-charset", "align", "alink", "axis", "bgcolor", "charset", "checked", "clear", "codetype",
            "color", "compact", "declare", "defer", "dir", "direction", "disabled", "enctype", "face", "frame",
            "hreflang", "http-equiv", "lang", "language", "link", "media", "method", "multiple", "nohref", "noresize",
            "noshade", "nowrap", "readonly", "rel", "rev", "rules", "scope", "scrolling", "selected", "shape",
            "target", "text", "type", "valign", "valuetype", "vlink",
        };

        bool HasCaseInsensitiveValue(core::StringView name) noexcept
        {
            for (const char* listed : kCaseInsensitiveAttributeNames)
                if (name.Equals(core::StringView(listed)))
                    return true;
            return false;
        }

        // The length test comes first because EqualBytes takes a single length and reads that many
        // bytes from both sides.
        bool EqualAsciiIgnoringCase(core::StringView a, core::StringView b) noexcept
        {
            return a.Length() == b.Length() && EqualBytes(a.Data(), b.Data(), a.Length(), true);
        }

        bool MatchPseudoClassIn(const PseudoClass& pseudoClass, dom::Element* element, MatchContext& context);
    }

    // Relies on the two names being different. If they were equal, the first test would decide
    // alone and turn down every element outside the HTML namespace. With "linearGradient" written,
    // an SVG element of that local name fails the first test, passes the second and matches.
    bool WrittenTypeNameMatches(const CompoundSelector& compound, core::StringView localName,
                                const dom::Element* element) noexcept
    {
        // The two names differ, so at most one can be the local name: the lowered one stands for
        // an HTML element, the written one for any other.
        if (SameName(localName, compound.typeName.View()))
            return dom::IsInHTMLNamespace(element);
        if (SameName(localName, compound.typeNameAsWritten.View()))
            return !dom::IsInHTMLNamespace(element);
        return false;
    }

    namespace
    {

        // Every part of the compound must hold, and a compound with no parts matches any element.
        // Pseudo-classes come last: they can walk siblings or subtrees and they set marks, so
        // elements already turned down by name, id, class or attribute cost no walk and get no
        // marks from this compound.
        bool MatchCompoundIn(const CompoundSelector& compound, dom::Element* element, MatchContext& context)
        {
            if (!compound.typeName.View().IsEmpty() && !TypeNameMatches(compound, element->localName.View(), element))
                return false;
            if (!compound.id.View().IsEmpty())
            {
                const dom::Attribute* id = element->FindAttribute("id", dom::NoNamespace);
                if (id == nullptr)
                    return false;
                // The bound is inclusive because round 0 tests compound.id and round i tests
                // moreIds[i - 1]. All of them are compared with the element's one id value, so
                // "#a#b" cannot match, while "#a#A" can in a quirks document.
                for (uint64_t i = 0; i <= compound.moreIds.Count(); ++i)
                {
                    const core::StringView wanted = i == 0 ? compound.id.View() : compound.moreIds[i - 1].View();
                    if (!id->value.View().Equals(wanted) &&
                        !(EqualAsciiIgnoringCase(id->value.View(), wanted) && IsInQuirksDocument(element)))
                        return false;
                }
            }
            if (!compound.classes.IsEmpty())
            {
                // The element keeps its class tokens split, so a query over many elements does not
                // look the attribute up and split its value again for each one.
                const core::Array<core::StringView>& names = element->ClassNames();
                if (names.IsEmpty())
                    return false;
                // -1 means not looked up yet. The climb to the document is made at most once per
                // call, and only after some class was found that differs in nothing but case.
                int quirks = -1;
                for (const core::String& wantedText : compound.classes)
                {
                    const core::StringView wanted = wantedText.View();
                    bool found = false;
                    bool foundIgnoringCase = false;
                    for (const core::StringView piece : names)
                    {
                        // Equal lengths are also what keeps the EqualBytes call below inside both
                        // strings.
                        if (piece.Length() != wanted.Length())
                            continue;
                        if (SameName(piece, wanted))
                        {
                            found = true;
                            break;
                        }
                        // Only remembered, not accepted, since a later token may still match
                        // exactly. For ".foo" on class "Foo foo" the first token sets this and the
                        // second ends the loop with found, so the document's mode is not needed.
                        if (EqualBytes(piece.Data(), wanted.Data(), wanted.Length(), true))
                            foundIgnoringCase = true;
                    }
                    if (found)
                        continue;
                    if (!foundIgnoringCase)
                        return false;
                    if (quirks < 0)
                        quirks = IsInQuirksDocument(element) ? 1 : 0;
                    if (quirks == 0)
                        return false;
                }
            }
            for (const AttributeSelector& attribute : compound.attributes)
                if (!attribute.Matches(element))
                    return false;
            for (const PseudoClass& pseudoClass : compound.pseudoClasses)
                if (!MatchPseudoClassIn(pseudoClass, element, context))
                    return false;
            return true;
        }

        // Seen from inside its shadow tree, the host can be matched only by compounds made
        // entirely of the pseudo-classes listed here. ":host" and ":host:hover" qualify;
        // ":host.dark", "div" and a bare "*" do not, the last because it has no pseudo-class at
        // all. Lists inside :is() and :where() need no look here: they come back through
        // MatchChainFrom, which applies this test to their own compounds.
        bool IsFeaturelessHostCompound(const CompoundSelector& compound) noexcept
        {
            if (!compound.typeName.View().IsEmpty() || !compound.id.View().IsEmpty() || !compound.classes.IsEmpty() ||
                !compound.attributes.IsEmpty() || compound.pseudoClasses.IsEmpty())
                return false;
            for (const PseudoClass& pseudoClass : compound.pseudoClasses)
            {
                switch (pseudoClass.kind)
                {
                case PseudoClassKind::Is:
                case PseudoClassKind::Where:
                case PseudoClassKind::Has:
                case PseudoClassKind::Hover:
                case PseudoClassKind::Active:
                case PseudoClassKind::Host:
                case PseudoClassKind::HostContext:
                    break;
                default:
                    return false;
                }
            }
            return true;
        }

        // Answers whether the element stands in the given relation to the anchor, looking from the
        // element back to the anchor. MatchChainFrom uses it to tie the leftmost compound of a
        // :has() argument to the element that carries the :has().
        bool IsRelatedIn(dom::Element* anchor, Combinator combinator, dom::Element* element, const MatchContext& context) noexcept
        {
            switch (combinator)
            {
            case Combinator::Child:
                // Within its own shadow scope the host is the top, so its real parent in the outer
                // tree must not count.
                if (context.shadowHost != nullptr && element == context.shadowHost)
                    return false;
                return MatchParentInScope(element, context) == anchor;
            case Combinator::NextSibling:
                return MatchPreviousElementSibling(element) == anchor;
            case Combinator::SubsequentSibling:
                for (dom::Element* p = MatchPreviousElementSibling(element); p != nullptr; p = MatchPreviousElementSibling(p))
                    if (p == anchor)
                        return true;
                return false;
            case Combinator::Descendant:
                if (element == context.shadowHost)
                    return false;
                for (dom::Element* p = MatchParentInScope(element, context); p != nullptr; p = MatchParentInScope(p, context))
                {
                    if (p == anchor)
                        return true;
                    // The host is compared with the anchor first and ends the climb only
                    // afterwards, so ":host:has(p)" can find the host as anchor without leaving
                    // the shadow tree.
                    if (p == context.shadowHost)
                        return false;
                }
                return false;
            }
            return false;
        }

        // Matches compounds[index] on the element, then recurses leftwards; combinators[index - 1]
        // joins a compound to its left neighbour. For "a > b c" the start is index 2 on the
        // element: the descendant case tries each ancestor as b at index 1, and the child case
        // tries that one's parent as a at index 0. The result tells the calling walk whether
        // further candidates are worth trying. A non-null anchor adds one condition at index 0.
        // The index must be below the number of compounds.
        ChainResult MatchChainFrom(const ComplexSelector& selector, uint64_t index, dom::Element* element,
                                   const HasAnchor* anchor, MatchContext& context)
        {
            // The mark stays on only while every combinator to the right is a sibling combinator.
            const bool saved = context.mark;
            // Puts the mark back on every way out. Each level of the recursion changes the same
            // context, so without this a walk would try its next candidate with the mark left by
            // the previous one.
            struct MarkRestore
            {
                MatchContext& context;
                bool saved;
                ~MarkRestore() { context.mark = saved; }
            } restore{context, saved};
            // Starts from the caller's value, so a mark already switched off stays off. In "a + b
            // c", c at index 1 + 1 has nothing to its right and keeps the mark; b at index 1 has
            // the descendant combinator to its right, so the mark goes off and the "+" step adds
            // 0x0400 to the bits on b's parent.
            bool newMark = saved;
            for (uint64_t k = index; k < selector.combinators.Count(); ++k)
                if (selector.combinators[k] != Combinator::NextSibling && selector.combinators[k] != Combinator::SubsequentSibling)
                    newMark = false;
            context.mark = newMark;

            const CompoundSelector& compound = selector.compounds[index];
            // Only this candidate is ruled out. When the host was reached from below, the caller's
            // walk itself stops there.
            if (context.shadowHost != nullptr && element == context.shadowHost && !IsFeaturelessHostCompound(compound))
                return ChainResult::FailsLocally;
            if (!MatchCompoundIn(compound, element, context))
                return ChainResult::FailsLocally;
            if (index == 0)
            {
                // The whole chain has matched. For a :has() argument the leftmost element must
                // also stand in the right relation to the anchor; without this, ":has(a b)" would
                // accept an a that lies above the anchor.
                if (anchor == nullptr || IsRelatedIn(anchor->element, anchor->combinator, element, context))
                    return ChainResult::Matches;
                return ChainResult::FailsLocally;
            }
            switch (selector.combinators[index - 1])
            {
            case Combinator::Descendant:
            {
                if (context.shadowHost != nullptr && element == context.shadowHost)
                    return ChainResult::FailsCompletely;
                for (dom::Element* p = MatchParentInScope(element, context); p != nullptr; p = MatchParentInScope(p, context))
                {
                    const ChainResult result = MatchChainFrom(selector, index - 1, p, anchor, context);
                    // A complete failure at one ancestor holds for the higher ones too, so it ends
                    // this walk. FailsLocally and FailsAllSiblings say nothing about the next
                    // ancestor, and the loop goes on.
                    if (result == ChainResult::Matches || result == ChainResult::FailsCompletely)
                        return result;
                    if (p == context.shadowHost)
                        break;
                }
                // Any ancestor of this element has only a part of the same ancestors to choose
                // from, so starting higher up cannot succeed either.
                return ChainResult::FailsCompletely;
            }
            case Combinator::Child:
            {
                if (element == context.shadowHost)
                    return ChainResult::FailsCompletely;
                dom::Element* p = MatchParentInScope(element, context);
                if (p == nullptr)
                    return ChainResult::FailsCompletely;
                const ChainResult result = MatchChainFrom(selector, index - 1, p, anchor, context);
                if (result == ChainResult::Matches || result == ChainResult::FailsCompletely)
                    return result;
                // Siblings share their parent. In "x > a ~ b", once one a is found whose parent is
                // not x, the walk over b's earlier siblings stops instead of testing that parent
                // again for each of them.
                return ChainResult::FailsAllSiblings;
            }
            case Combinator::NextSibling:
            {
                // The mark is set before the outcome is known, so an element that fails here still
                // leaves it on its parent.
                SetMarkOnParent(element, 0x0010, context);
                dom::Element* p = MatchPreviousElementSibling(element);
                if (p == nullptr)
                    return ChainResult::FailsAllSiblings;
                // Exactly one neighbour counts, so its result is passed on unchanged. In "a + b ~
                // c" a local failure at one b lets the walk from c try an earlier b.
                return MatchChainFrom(selector, index - 1, p, anchor, context);
            }
            case Combinator::SubsequentSibling:
            {
                SetMarkOnParent(element, 0x0010, context);
                for (dom::Element* p = MatchPreviousElementSibling(element); p != nullptr; p = MatchPreviousElementSibling(p))
                {
                    const ChainResult result = MatchChainFrom(selector, index - 1, p, anchor, context);
                    // Both wider failures hold for the remaining siblings as well, so they end the
                    // walk and are handed up as they are.
                    if (result != ChainResult::FailsLocally)
                        return result;
                }
                // Earlier siblings have still fewer elements before them, so an outer sibling walk
                // has nothing left to gain.
                return ChainResult::FailsAllSiblings;
            }
            }
            return ChainResult::FailsLocally;
        }

        bool MatchComplexIn(const ComplexSelector& selector, dom::Element* element, MatchContext& context)
        {
            if (selector.compounds.IsEmpty())
                return false;
            // A lone compound outside a shadow tree is the whole chain: no marks, no walk.
            if (selector.compounds.Count() == 1 && context.shadowHost == nullptr)
                return MatchCompoundIn(selector.compounds[0], element, context);
            // Inside a shadow scope even a lone compound takes this way, because the test that
            // keeps ordinary compounds off the host is made in MatchChainFrom.
            return MatchChainFrom(selector, selector.compounds.Count() - 1, element, nullptr, context) == ChainResult::Matches;
        }

        // One matching selector is enough. An empty list matches nothing, which makes :is() fail
        // and :not() succeed.
        bool MatchListIn(const SelectorListHandle& list, dom::Element* element, MatchContext& context)
        {
            for (uint64_t i = 0; i < list.Count(); ++i)
                if (MatchComplexIn(list[i], element, context))
                    return true;
            return false;
        }

        // The root is itself a candidate. Each element is tried as the subject, the rightmost
        // compound, and the anchor ties the other end of the chain.
        bool MatchInSubtreeIn(const ComplexSelector& selector, dom::Element* root, const HasAnchor& anchor, MatchContext& context)
        {
            if (selector.compounds.IsEmpty())
                return false;
            // Iterative walk of root's element subtree in tree order (no shadow or template entry).
            uint64_t tries = 0;
            bool found = false;
            for (dom::Node* n = root; n != nullptr && !found; n = n->NextInTree(root))
            {
                if (!dom::IsElement(n))
                    continue;
                ++tries;
                found = MatchChainFrom(selector, selector.compounds.Count() - 1, static_cast<dom::Element*>(n), &anchor,
                                       context) == ChainResult::Matches;
            }
            // The tries are summed in a local and added once, so a large subtree costs one atomic
            // operation rather than one per element.
            hasArgumentTries.fetch_add(tries, std::memory_order_relaxed);
            return found;
        }

        // Finds the element's 1-based position by counting the siblings on one side that qualify,
        // then solves a*n + b = position for n. The time grows with the number of siblings, since
        // no position is remembered between calls.
        bool MatchNth(const PseudoClass& pseudoClass, dom::Element* element, MatchContext& context)
        {
            const bool ofType = pseudoClass.kind == PseudoClassKind::NthOfType || pseudoClass.kind == PseudoClassKind::NthLastOfType;
            const bool fromEnd = pseudoClass.kind == PseudoClassKind::NthLastChild || pseudoClass.kind == PseudoClassKind::NthLastOfType;
            const bool hasOf = !pseudoClass.selectors.IsEmpty();
            // Without a selector list the bit is 0x0004, or 0x0008 when counting from the end.
            // With a list 0x0010 or 0x0020 is added to it, since 0x0014 is 0x0004 with 0x0010 and
            // 0x0028 is 0x0008 with 0x0020.
            SetMarkOnParent(element, hasOf ? (fromEnd ? 0x0028 : 0x0014) : (fromEnd ? 0x0008 : 0x0004), context);
            // An element outside its own "of" list has no position among the listed ones, so it
            // fails whatever the formula says.
            if (hasOf && !MatchListIn(pseudoClass.selectors, element, context))
                return false;
            int64_t position = 1;
            for (dom::Element* s = fromEnd ? MatchNextElementSibling(element) : MatchPreviousElementSibling(element); s != nullptr;
                 s = fromEnd ? MatchNextElementSibling(s) : MatchPreviousElementSibling(s))
            {
                if (ofType && !s->localName.View().Equals(element->localName.View()))
                    continue;
                if (hasOf && !MatchListIn(pseudoClass.selectors, s, context))
                    continue;
                ++position;
            }
            const int64_t a = pseudoClass.a;
            const int64_t difference = position - static_cast<int64_t>(pseudoClass.b);
            // Handled apart because the remainder and the division below would divide by zero.
            // Only position b itself matches.
            if (a == 0)
                return difference == 0;
            // n must be a whole number and not negative. For 2n+1 position 3 gives 2, then n = 1,
            // a match. For -n+3 position 2 gives -1, then n = 1, a match, while position 5 gives
            // 2, then n = -2, no match.
            return difference % a == 0 && difference / a >= 0;
        }

        bool MatchHasArguments(const PseudoClass& pseudoClass, dom::Element* element, MatchContext& context);

        // Answers from the store when there is one and keeps new answers in it. Both marks are set
        // before the lookup on purpose: context.mark is not part of the store's key, so a repeated
        // question asked with the mark off must still add 0x0400 to the parent.
        bool MatchHas(const PseudoClass& pseudoClass, dom::Element* element, MatchContext& context)
        {
            element->selectorFlags |= 0x0080;
            for (Combinator c : pseudoClass.relativeCombinators)
                if (c == Combinator::NextSibling || c == Combinator::SubsequentSibling)
                {
                    SetMarkOnParent(element, 0x0100, context);
                    break;
                }
            HasResults* results = context.hasResults;
            if (results == nullptr)
                return MatchHasArguments(pseudoClass, element, context);
            // The pointer leads into the store's own entries, so it is read at once, before
            // another Add can append to them.
            if (const bool* known = results->Find(pseudoClass, element, context))
                return *known;
            const bool matches = MatchHasArguments(pseudoClass, element, context);
            results->Add(pseudoClass, element, context, matches);
            return matches;
        }

        // Tries each argument in turn and stops at the first that matches. Candidates are picked
        // by the argument's leading combinator: following siblings, with or without their
        // subtrees, for "+" and "~", otherwise children or whole subtrees. Each candidate is
        // matched from the right, with the anchor checked at the left end.
        bool MatchHasArguments(const PseudoClass& pseudoClass, dom::Element* element, MatchContext& context)
        {
            const bool isHost = context.shadowHost != nullptr && element == context.shadowHost;
            for (uint64_t j = 0; j < pseudoClass.selectors.Count(); ++j)
            {
                // An argument with no leading combinator recorded counts as a descendant one.
                const Combinator r =
                    j < pseudoClass.relativeCombinators.Count() ? pseudoClass.relativeCombinators[j] : Combinator::Descendant;
                const bool sibling = r == Combinator::NextSibling || r == Combinator::SubsequentSibling;
                // Inside its shadow scope the host has no siblings, so such an argument cannot
                // match; the other arguments still may.
                if (isHost && sibling)
                    continue;
                const HasAnchor anchor{element, r};
                const bool savedMark = context.mark;
                // Everything looked at below the anchor or beside it is marked with the mark off,
                // whatever the caller had. The inner marks therefore do not depend on who asked,
                // and a stored answer loses none of them.
                context.mark = false;
                struct HasMarkRestore
                {
                    MatchContext& context;
                    bool saved;
                    ~HasMarkRestore() { context.mark = saved; }
                } restore{context, savedMark};
                const ComplexSelector& argument = pseudoClass.selectors[j];
                if (sibling)
                {
                    // Only the siblings the argument's sibling combinators reach can hold its
                    // leftmost compound before it descends; only their subtrees are walked, and
                    // none at all when it never descends.
                    if (argument.compounds.IsEmpty())
                        continue;
                    const HasSiblingReach reach = ReachOfSiblingArgument(r, argument);
                    uint64_t position = 0;
                    for (dom::Element* s = MatchNextElementSibling(element); s != nullptr; s = MatchNextElementSibling(s))
                    {
                        // Counts element siblings from 1. With steps 2 the first one is passed
                        // over, and with bounded set as well only the second is tried; when
                        // bounded is not set, all from the second on are tried until one matches.
                        ++position;
                        if (position < reach.steps)
                            continue;
                        // MatchInSubtreeIn does its own counting, so only the branch that tries a
                        // single element has to count here.
                        if (!reach.descends)
                            hasArgumentTries.fetch_add(1, std::memory_order_relaxed);
                        const bool found = reach.descends ? MatchInSubtreeIn(argument, s, anchor, context)
                                                          : MatchChainFrom(argument, argument.compounds.Count() - 1, s,
                                                                           &anchor, context) == ChainResult::Matches;
                        if (found)
                            return true;
                        if (reach.bounded)
                            break;
                    }
                    continue;
                }
                // For the host the search starts in its shadow root, not among its children in the
                // outer tree.
                const dom::Node* container = isHost ? static_cast<const dom::Node*>(element->shadowRoot.Get()) : element;
                if (container == nullptr)
                    continue;
                // In ":has(> a + b)" the subject b is a child of the anchor like a, so only
                // children are tried. In ":has(> a b)" b may lie deeper and each child's whole
                // subtree is walked.
                const bool childrenOnly = r == Combinator::Child && StaysAtOneLevel(argument);
                // With no compounds Count() - 1 would wrap round to a huge index. The subtree
                // branch needs no such test because MatchInSubtreeIn makes it itself.
                if (childrenOnly && argument.compounds.IsEmpty())
                    continue;
                for (dom::Node* child = container->FirstChild(); child != nullptr; child = child->nextSibling)
                {
                    if (!dom::IsElement(child))
                        continue;
                    dom::Element* childElement = static_cast<dom::Element*>(child);
                    if (!childrenOnly)
                    {
                        if (MatchInSubtreeIn(argument, childElement, anchor, context))
                            return true;
                        continue;
                    }
                    hasArgumentTries.fetch_add(1, std::memory_order_relaxed);
                    if (MatchChainFrom(argument, argument.compounds.Count() - 1, childElement, &anchor, context) ==
                        ChainResult::Matches)
                        return true;
                }
            }
            return false;
        }

        // Dispatches on the kind of pseudo-class. Those that depend on an element's place among
        // its siblings mark the parent before they look, so a negative answer leaves the mark as
        // well.
        bool MatchPseudoClassIn(const PseudoClass& pseudoClass, dom::Element* element, MatchContext& context)
        {
            switch (pseudoClass.kind)
            {
            case PseudoClassKind::FirstChild:
                SetMarkOnParent(element, 0x0001, context);
                return MatchPreviousElementSibling(element) == nullptr;
            case PseudoClassKind::LastChild:
                SetMarkOnParent(element, 0x0002, context);
                return MatchNextElementSibling(element) == nullptr;
            case PseudoClassKind::OnlyChild:
                SetMarkOnParent(element, 0x0003, context);
                return MatchPreviousElementSibling(element) == nullptr && MatchNextElementSibling(element) == nullptr;
            case PseudoClassKind::FirstOfType:
            case PseudoClassKind::LastOfType:
            case PseudoClassKind::OnlyOfType:
            {
                const PseudoClassKind kind = pseudoClass.kind;
                SetMarkOnParent(element, kind == PseudoClassKind::FirstOfType ? 0x0001 : kind == PseudoClassKind::LastOfType ? 0x0002 : 0x0003,
                                context);
                // The only-of-type kind is neither of the two excluded ones, so it runs both loops
                // and needs both sides free of the same local name.
                if (kind != PseudoClassKind::LastOfType)
                    for (dom::Element* s = MatchPreviousElementSibling(element); s != nullptr; s = MatchPreviousElementSibling(s))
                        if (s->localName.View().Equals(element->localName.View()))
                            return false;
                if (kind != PseudoClassKind::FirstOfType)
                    for (dom::Element* s = MatchNextElementSibling(element); s != nullptr; s = MatchNextElementSibling(s))
                        if (s->localName.View().Equals(element->localName.View()))
                            return false;
                return true;
            }
            case PseudoClassKind::Root:
                return element->parent != nullptr && element->parent->nodeType == dom::DocumentNodeType;
            case PseudoClassKind::Empty:
                // This mark goes on the element itself, because the answer depends on its own
                // children.
                element->selectorFlags |= 0x0040;
                for (dom::Node* child = element->FirstChild(); child != nullptr; child = child->nextSibling)
                {
                    if (dom::IsElement(child))
                        return false;
                    // Text of length zero does not count, and neither do comments. A single space
                    // does, so an element holding only white space is not empty.
                    if (child->nodeType == dom::TextNodeType && !static_cast<const dom::Text*>(child)->data.View().IsEmpty())
                        return false;
                }
                return true;
            case PseudoClassKind::NthChild:
            case PseudoClassKind::NthLastChild:
            case PseudoClassKind::NthOfType:
            case PseudoClassKind::NthLastOfType:
                return MatchNth(pseudoClass, element, context);
            case PseudoClassKind::Is:
            case PseudoClassKind::Where:
                return MatchListIn(pseudoClass.selectors, element, context);
            case PseudoClassKind::Not:
                return !MatchListIn(pseudoClass.selectors, element, context);
            case PseudoClassKind::Has:
                return MatchHas(pseudoClass, element, context);
            case PseudoClassKind::Host:
            {
                if (context.shadowHost == nullptr || context.shadowHost != element)
                    return false;
                if (pseudoClass.selectors.IsEmpty())
                    return true;
                MatchContextGuard guard(context);
                // The argument is matched with the host as an ordinary element. With shadowHost
                // still set, ".dark" in ":host(.dark)" would be turned down by
                // IsFeaturelessHostCompound. The guard is taken before the change because the
                // callers go on with this same context.
                context.shadowHost = nullptr;
                return MatchListIn(pseudoClass.selectors, element, context);
            }
            case PseudoClassKind::HostContext:
            {
                if (context.shadowHost == nullptr || context.shadowHost != element)
                    return false;
                MatchContextGuard guard(context);
                context.shadowHost = nullptr;
                context.mark = false;
                // Starts at the host itself and climbs through its ancestors, crossing from a
                // shadow root to the host it belongs to. ":host-context(.dark)" therefore also
                // matches when the class sits on an element outside several nested shadow trees. A
                // fragment without a host ends the climb.
                for (dom::Node* n = element; n != nullptr;)
                {
                    if (dom::IsElement(n) && MatchListIn(pseudoClass.selectors, static_cast<dom::Element*>(n), context))
                        return true;
                    dom::Node* up = n->parent;
                    if (up == nullptr && n->nodeType == dom::FragmentNodeType)
                        up = static_cast<dom::DocumentFragment*>(n)->host;
                    n = up;
                }
                return false;
            }
            case PseudoClassKind::Nesting:
            case PseudoClassKind::Scope:
                // With a scope root only that one element matches; with none, both kinds mean the
                // same as :root.
                if (context.scopeRoot != nullptr)
                    return element == context.scopeRoot;
                return element->parent != nullptr && element->parent->nodeType == dom::DocumentNodeType;
            case PseudoClassKind::NeverMatches:
                return false;
            default:
                return MatchesElementState(pseudoClass, element, context);
            }
        }
    }

    MatchContext& CurrentMatchContext() noexcept
    {
        return tlsSelectorMatchContext;
    }

    // Each element has a chain of entries linked by index, newest first, ending at UINT32_MAX.
    // After two different :has() on one element the entries are 0 and 1, m_newest holds 1, entry 1
    // points to 0 and entry 0 ends the chain.
    const bool* HasResults::Find(const PseudoClass& pseudoClass, const dom::Element* element,
                                 const MatchContext& context) const noexcept
    {
        const uint32_t* newest = m_newest.Find(element);
        for (uint32_t i = newest != nullptr ? *newest : UINT32_MAX; i != UINT32_MAX; i = m_entries[i].next)
        {
            const Entry& entry = m_entries[i];
            // The pseudo-class is recognised by its address, so it must stay alive and in place
            // while the store is in use. The host, scope root and visited subject are compared
            // because the same :has() may get another answer when one of them differs.
            if (entry.pseudoClass == &pseudoClass && entry.shadowHost == context.shadowHost &&
                entry.scopeRoot == context.scopeRoot && entry.visitedSubject == context.visitedSubject)
                return &entry.matches;
        }
        return nullptr;
    }

    // Does not look for an existing entry; MatchHas calls it only after Find has come back empty.
    void HasResults::Add(const PseudoClass& pseudoClass, const dom::Element* element, const MatchContext& context,
                         bool matches)
    {
        // Past this many answers the pass goes on without keeping more.
        if (m_entries.Count() >= UINT32_MAX - 1)
            return;
        // The limit above keeps the index at UINT32_MAX - 2 or less, so the cast loses nothing and
        // no entry can take the value that ends a chain.
        const uint32_t index = static_cast<uint32_t>(m_entries.Count());
        const uint32_t* newest = m_newest.Find(element);
        // The old newest index is copied into the entry before InsertOrAssign replaces it; the
        // other way round the entry would point to itself and Find could loop without end.
        m_entries.PushBack(Entry{&pseudoClass, context.shadowHost, context.scopeRoot, context.visitedSubject,
                                 newest != nullptr ? *newest : UINT32_MAX, matches});
        m_newest.InsertOrAssign(element, index);
    }

    // Starts with an empty store and remembers the one in use, so scopes can be nested. The
    // context keeps a plain pointer to m_results, so this object must stay where it is until it is
    // destroyed.
    HasResultsScope::HasResultsScope()
    {
        MatchContext& context = CurrentMatchContext();
        m_saved = context.hasResults;
        context.hasResults = &m_results;
    }

    HasResultsScope::~HasResultsScope()
    {
        // Looks up the thread's context again, so a scope has to end on the thread that opened it,
        // and nested scopes in reverse order of opening.
        CurrentMatchContext().hasResults = m_saved;
    }

    // The total since the program started; nothing here resets it, so the cost of one piece of
    // work is the difference between two readings.
    uint64_t HasArgumentTries() noexcept
    {
        return hasArgumentTries.load(std::memory_order_relaxed);
    }

    // Both pointers must have at least length readable bytes; a length of 0 compares as equal.
    // Ignoring case folds only A to Z, by adding 32 ('A' is 65, 'a' is 97), and leaves bytes
    // outside ASCII as they are.
    bool EqualBytes(const char* a, const char* b, uint64_t length, bool ignoreCase) noexcept
    {
        for (uint64_t i = 0; i < length; ++i)
        {
            char x = a[i];
            char y = b[i];
            if (ignoreCase)
            {
                if (x >= 'A' && x <= 'Z')
                    x = static_cast<char>(x + 32);
                if (y >= 'A' && y <= 'Z')
                    y = static_cast<char>(y + 32);
            }
            if (x != y)
                return false;
        }
        return true;
    }

    bool AttributeSelector::Matches(const dom::Element* element) const noexcept
    {
        const dom::Attribute* attribute = FirstAttributeNamed(element, name.View());
        if (attribute == nullptr)
            return false;
        if (op == 0)
            return true;
        // An explicit ignoreCase wins. Otherwise the name decides, unless caseSensitive is set:
        // [type=TEXT] matches the value "text" because "type" is in the list, and stops doing so
        // with caseSensitive.
        const bool ignore = ignoreCase != 0 || (caseSensitive == 0 && HasCaseInsensitiveValue(name.View()));
        const core::StringView v = attribute->value.View();
        const core::StringView w = value.View();
        switch (op)
        {
        case 1:
            return v.Length() == w.Length() && EqualBytes(v.Data(), w.Data(), w.Length(), ignore);
        // Matches one whole word of a list separated by white space. For the value "a  bc" and
        // "bc" the second word runs from 3 to 5, has length 2 and matches. A wanted value that
        // contains a space cannot match, because no word contains one.
        case 2:
        {
            if (w.IsEmpty())
                return false;
            uint64_t i = 0;
            while (i < v.Length())
            {
                while (i < v.Length() && IsSelectorWhitespace(v[i]))
                    ++i;
                const uint64_t start = i;
                while (i < v.Length() && !IsSelectorWhitespace(v[i]))
                    ++i;
                if (i - start == w.Length() && i > start && EqualBytes(v.Data() + start, w.Data(), w.Length(), ignore))
                    return true;
            }
            return false;
        }
        // Matches the whole value, or its beginning when a hyphen follows. "en" matches "en" and
        // "en-US", where v[2] is '-', but not "english", where it is 'g'. The length test comes
        // first and keeps v[w.Length()] in range.
        case 3:
            if (v.Length() == w.Length())
                return EqualBytes(v.Data(), w.Data(), w.Length(), ignore);
            return v.Length() > w.Length() && EqualBytes(v.Data(), w.Data(), w.Length(), ignore) && v[w.Length()] == '-';
        case 4:
            // The empty value is refused here and in the next two cases; comparing zero bytes
            // would otherwise succeed on every element that has the attribute.
            return !w.IsEmpty() && v.Length() >= w.Length() && EqualBytes(v.Data(), w.Data(), w.Length(), ignore);
        case 5:
            // The lengths are tested first because the unsigned subtraction would wrap for a
            // shorter value. For ".png" in "photo.png" the comparison starts at 9 - 4 = 5.
            return !w.IsEmpty() && v.Length() >= w.Length() &&
                   EqualBytes(v.Data() + (v.Length() - w.Length()), w.Data(), w.Length(), ignore);
        case 6:
            if (w.IsEmpty() || v.Length() < w.Length())
                return false;
            // The last offset tried is the difference of the two lengths: for "cd" in "abcd" the
            // offsets are 0, 1 and 2, and 2 matches.
            for (uint64_t offset = 0; offset + w.Length() <= v.Length(); ++offset)
                if (EqualBytes(v.Data() + offset, w.Data(), w.Length(), ignore))
                    return true;
            return false;
        default:
            return false;
        }
    }

    // Uses the thread's context as it stands, so a shadow host, scope root or :has() store that
    // the caller has set there affects the answer.
    bool PseudoClass::Matches(dom::Element* element) const
    {
        return MatchPseudoClassIn(*this, element, CurrentMatchContext());
    }

    bool CompoundSelector::Matches(dom::Element* element) const
    {
        return MatchCompoundIn(*this, element, CurrentMatchContext());
    }

    bool ComplexSelector::Matches(dom::Element* element) const
    {
        return MatchComplexIn(*this, element, CurrentMatchContext());
    }

    // For callers that bring their own context. The thread's context, and with it any store opened
    // by HasResultsScope, is then not consulted by this matching path.
    bool ComplexSelector::Matches(dom::Element* element, MatchContext& context) const
    {
        return MatchComplexIn(*this, element, context);
    }

    // Matches only the part of the selector from its left end up to compoundIndex, with the
    // element standing for that compound. The range test also covers a selector without compounds.
    // The anchor may be null, and the left end is then free.
    bool ComplexSelector::MatchesFrom(uint64_t compoundIndex, dom::Element* element, const HasAnchor* anchor) const
    {
        if (compoundIndex >= compounds.Count())
            return false;
        return MatchChainFrom(*this, compoundIndex, element, anchor, CurrentMatchContext()) == ChainResult::Matches;
    }

    // The element itself is tried as well as everything below it, and the elements tried are added
    // to the count that HasArgumentTries reports.
    bool ComplexSelector::MatchesInSubtree(dom::Element* element, const HasAnchor& anchor) const
    {
        return MatchInSubtreeIn(*this, element, anchor, CurrentMatchContext());
    }

    bool SelectorListMatches(const SelectorList& list, dom::Element* element)
    {
        MatchContext& context = CurrentMatchContext();
        for (const ComplexSelector& selector : list)
            if (MatchComplexIn(selector, element, context))
                return true;
        return false;
    }

    // The relation is judged within the shadow scope of the thread's context, so the same two
    // elements can be related or not depending on which host is set there.
    bool IsRelated(dom::Element* anchor, Combinator combinator, dom::Element* element) noexcept
    {
        return IsRelatedIn(anchor, combinator, element, CurrentMatchContext());
    }
}
