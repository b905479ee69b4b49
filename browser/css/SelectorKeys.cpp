/*
 * Derives from parsed selectors the values used to rank and look up rules: specificity, the key a
 * rule is filed under, and hashes of names its ancestors must carry. ComplexSelector's methods go
 * over the compounds and let CompoundSelector's methods add each one's share to a running total or
 * a four-slot array. Both the rule key and the ancestor hashes look through :is(), :where() and
 * "&" when these hold one simple argument. Names are reduced to hashes by HashIgnoringAsciiCase,
 * so whatever is compared with these values must be hashed by the same function.
 */
#include "browser/css/Selector.h"

namespace browser::css
{
    namespace
    {
        // An empty list yields the default Specificity.
        css::Specificity MostSpecific(const SelectorList& list)
        {
            css::Specificity best;
            for (const ComplexSelector& complex : list)
            {
                const css::Specificity candidate = complex.Specificity();
                if (best < candidate)
                    best = candidate;
            }
            return best;
        }

        // Counts saturate: nested "&" doubles a selector's specificity at every level.
        uint32_t SaturatingAdd(uint32_t a, uint64_t b) noexcept
        {
            // Added in 64 bits so that the overflow can be seen: 4294967290 + 10 gives 4294967300,
            // which is cut to 4294967295 rather than wrapping to 4.
            const uint64_t sum = static_cast<uint64_t>(a) + b;
            return sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
        }

        void AddInto(css::Specificity& s, const css::Specificity& more) noexcept
        {
            s.ids = SaturatingAdd(s.ids, more.ids);
            s.classes = SaturatingAdd(s.classes, more.classes);
            s.types = SaturatingAdd(s.types, more.types);
        }

        // :where() adds nothing; :is(), :not(), :has() and "&" add only their most specific
        // argument; any other pseudo-class counts as one class plus its argument. So :is(#a, .b)
        // adds one id, and :nth-child(2 of .a) adds two classes.
        void AddPseudoClassSpecificity(const PseudoClass& pseudo, css::Specificity& s)
        {
            if (pseudo.kind == PseudoClassKind::Where)
                return;
            if (pseudo.kind != PseudoClassKind::Is && pseudo.kind != PseudoClassKind::Not &&
                pseudo.kind != PseudoClassKind::Has && pseudo.kind != PseudoClassKind::Nesting)
                s.classes = SaturatingAdd(s.classes, 1);
            AddInto(s, pseudo.selectors.MostSpecific());
        }

        // The one compound of an :is(), :where() or "&" with a single simple argument.
        const CompoundSelector* SingleCompoundArgument(const PseudoClass& pseudo) noexcept
        {
            // :not() is left out because its argument names what the element must not be, which
            // can serve neither as a key nor as a required hash.
            if (pseudo.kind != PseudoClassKind::Is && pseudo.kind != PseudoClassKind::Where &&
                pseudo.kind != PseudoClassKind::Nesting)
                return nullptr;
            const SelectorList& list = pseudo.selectors.Get();
            // With several arguments an element may match any one of them, so no single argument
            // is certain to hold.
            if (list.Count() != 1 || list[0].compounds.Count() != 1)
                return nullptr;
            const CompoundSelector& compound = list[0].compounds[0];
            return compound.pseudoElement == PseudoElementKind::None ? &compound : nullptr;
        }
    }

    // Folds only A to Z, so "Foo" and "foo" hash alike while non-ASCII letters stay
    // case-sensitive. Different names can share a hash, so equal hashes do not prove equal names.
    uint64_t HashIgnoringAsciiCase(core::StringView text) noexcept
    {
        uint64_t h = 0xCBF29CE484222325ull;
        for (uint64_t i = 0; i < text.Length(); ++i)
        {
            // Converted to an unsigned byte first, or bytes from 0x80 up would be sign-extended
            // where char is signed.
            uint64_t b = static_cast<uint8_t>(text[i]);
            if (b >= 'A' && b <= 'Z')
                b += 0x20;
            uint64_t x = b * 0x1FFFFFull - 1;
            x ^= x >> 24;
            x *= 265;
            x ^= x >> 14;
            x *= 21;
            x ^= x >> 28;
            x *= 0x80000001ull;
            h = (h ^ x) * 0x100000001B3ull;
        }
        return h;
    }

    // Leaves the pseudo-element out; ComplexSelector::Specificity adds it.
    void CompoundSelector::AddSpecificity(css::Specificity& s) const
    {
        if (!typeName.IsEmpty())
            s.types = SaturatingAdd(s.types, 1);
        // moreIds holds the ids after the first, so #a#b counts two.
        if (!id.IsEmpty())
            s.ids = SaturatingAdd(s.ids, 1 + moreIds.Count());
        s.classes = SaturatingAdd(s.classes, classes.Count() + attributes.Count());
        for (const PseudoClass& pseudo : pseudoClasses)
            AddPseudoClassSpecificity(pseudo, s);
    }

    css::Specificity ComplexSelector::Specificity() const
    {
        css::Specificity s;
        for (const CompoundSelector& compound : compounds)
        {
            if (compound.implicitScope)
                continue;
            compound.AddSpecificity(s);
            if (compound.pseudoElement != PseudoElementKind::None)
                s.types = SaturatingAdd(s.types, 1);
            // The argument counts on top of the pseudo-element itself: ::slotted(.a) adds one type
            // and one class.
            if (compound.pseudoElement == PseudoElementKind::Slotted)
                AddInto(s, MostSpecific(compound.slotted.Items()));
            if (compound.pseudoElement == PseudoElementKind::Part)
            {
                // What follows ::part() is stored apart from the compound's own pseudo-classes, so
                // AddSpecificity has not counted it. ::part(x):hover::before comes to two types
                // and one class.
                for (const PseudoClass& pseudo : compound.pseudoClassesAfterPart)
                    AddPseudoClassSpecificity(pseudo, s);
                if (compound.pseudoElementAfterPart != PseudoElementKind::None)
                    s.types = SaturatingAdd(s.types, 1);
            }
        }
        return s;
    }

    // Picks a name that any matching element must have, a lower kind being preferred. An id or
    // class returns at once, so .a:is(#b) is keyed by a, not b.
    css::RuleKey CompoundSelector::RuleKey() const
    {
        css::RuleKey key;
        if (!id.IsEmpty())
            return {0, HashIgnoringAsciiCase(id)};
        if (!classes.IsEmpty())
            return {1, HashIgnoringAsciiCase(classes[0])};
        if (!typeName.IsEmpty())
            key = {2, HashIgnoringAsciiCase(typeName)};
        else if (!attributes.IsEmpty())
            key = {3, HashIgnoringAsciiCase(attributes[0].name)};
        for (const PseudoClass& pseudo : pseudoClasses)
        {
            const CompoundSelector* argument = SingleCompoundArgument(pseudo);
            if (argument == nullptr)
                continue;
            const css::RuleKey offered = argument->RuleKey();
            // Strictly lower, so a tie keeps the compound's own name: div:is(span) stays under
            // div, while div:is(.a) moves to the class key of a.
            if (offered.kind < key.kind)
                key = offered;
        }
        return key;
    }

    // Appends from count onwards and never clears, so the caller must zero the array and the count
    // first. Each write tests for room, because a compound can name more than four.
    void CompoundSelector::CollectAncestorHashes(bool typesOnly, uint64_t hashes[4], uint32_t& count) const
    {
        if (typesOnly)
        {
            if (!typeName.IsEmpty() && count < 4)
                hashes[count++] = HashIgnoringAsciiCase(typeName);
        }
        else
        {
            if (!id.IsEmpty() && count < 4)
                hashes[count++] = HashIgnoringAsciiCase(id);
            for (const core::String& name : classes)
                if (count < 4)
                    hashes[count++] = HashIgnoringAsciiCase(name);
        }
        // A matching element must match the single argument too, so its names are as certain as
        // the compound's own.
        for (const PseudoClass& pseudo : pseudoClasses)
            if (const CompoundSelector* argument = SingleCompoundArgument(pseudo))
                argument->CollectAncestorHashes(typesOnly, hashes, count);
    }

    void ComplexSelector::AncestorHashes(uint64_t hashes[4]) const
    {
        for (int i = 0; i < 4; ++i)
            hashes[i] = 0;
        uint32_t count = 0;
        // Starts left of the last compound, nearest first. For #m div .x, the first pass finds m
        // and the second div, leaving two slots zero.
        for (int pass = 0; pass < 2; ++pass)
            for (uint64_t i = combinators.Count(); i-- > 0 && count < 4;)
            {
                const Combinator c = combinators[i];
                if (c == Combinator::Descendant || c == Combinator::Child)
                    compounds[i].CollectAncestorHashes(pass == 1, hashes, count);
            }
    }
}
