/*
 * Turns CSS selector text or token ranges into lists of complex selectors, and later replaces each
 * "&" in such a list with the parent rule's selectors. The entry functions near the end build a
 * SelectorParser over a token range; its ParseList hands over to SelectorParserSteps, whose
 * methods descend from list to complex selector to compound to pseudo-class, all moving one shared
 * cursor. Arguments in parentheses go through ParseNestedList, which starts a fresh parser on each
 * comma-separated piece. Argument lists live in reference-counted blocks that handles share and
 * copy on write, with cached answers about specificity and :has(). Nesting is resolved as a
 * separate pass after parsing, with the parent's list shared among the places that need it.
 */
#include "browser/css/Selector.h"

#include "browser/css/AnPlusB.h"
#include "browser/css/CssText.h"

#include "core/Format.h"

namespace browser::css
{
    // ---- shared lists --------------------------------------------------------------------------

    namespace
    {
        // Gives Get() something to refer to when a handle has no block, so an absent list reads as
        // an empty one without an allocation.
        const SelectorList& EmptySelectorList() noexcept
        {
            static const SelectorList empty;
            return empty;
        }
    }

    // The reference points into the shared block, so it should not be kept across a Mutable() or
    // Assign() on the same handle, which may switch the handle to another block.
    const SelectorList& SelectorListHandle::Get() const noexcept
    {
        return m_shared ? m_shared->list : EmptySelectorList();
    }

    // Copy on write: a missing block is created, a block with other owners is copied first, and a
    // block held by this handle alone is edited in place. The cached answers are dropped at the
    // time of this call, not at each later edit, so finish editing through the returned reference
    // before asking MostSpecific() or ContainsHas().
    SelectorList& SelectorListHandle::Mutable()
    {
        if (!m_shared)
            m_shared = core::MakeRCPtr<SharedSelectorList>();
        else if (m_shared->RefCount() > 1)
        {
            core::RCPtr<SharedSelectorList> copy = core::MakeRCPtr<SharedSelectorList>();
            // The old block is still held by m_shared while its list is copied; the handle moves
            // to the copy on the next line, and the other owners keep the old list unchanged.
            copy->list = m_shared->list;
            m_shared = static_cast<core::RCPtr<SharedSelectorList>&&>(copy);
        }
        // The caller is about to change the list, so both cached answers become unknown: 0 means
        // not computed for the specificity, and -1 does for the :has() flag.
        m_shared->specificityKnown = 0;
        m_shared->containsHas = -1;
        return m_shared->list;
    }

    // Finds the highest specificity in the list by a single scan and stores it in the shared
    // block, so the handles that share the block also share the result. A missing or empty list
    // gives a default Specificity.
    css::Specificity SelectorListHandle::MostSpecific() const
    {
        if (!m_shared)
            return css::Specificity();
        if (!m_shared->specificityKnown)
        {
            css::Specificity best;
            for (const ComplexSelector& complex : m_shared->list)
            {
                const css::Specificity candidate = complex.Specificity();
                if (best < candidate)
                    best = candidate;
            }
            m_shared->mostSpecific = best;
            m_shared->specificityKnown = 1;
        }
        return m_shared->mostSpecific;
    }

    // The cached flag has three states: negative for unknown, 0 for no and 1 for yes. It calls
    // ComplexSelector::ContainsHas(), which in turn calls this for nested argument lists, so the
    // answer is cached at each level of nesting.
    bool SelectorListHandle::ContainsHas() const
    {
        if (!m_shared)
            return false;
        if (m_shared->containsHas < 0)
        {
            bool any = false;
            for (const ComplexSelector& complex : m_shared->list)
                if (complex.ContainsHas())
                {
                    any = true;
                    break;
                }
            m_shared->containsHas = any ? 1 : 0;
        }
        return m_shared->containsHas == 1;
    }

    uint64_t SelectorListHandle::Count() const noexcept { return m_shared ? m_shared->list.Count() : 0; }

    // There is no check for a missing block here: the index must be below Count(), which is 0 when
    // the handle has no block.
    const ComplexSelector& SelectorListHandle::operator[](uint64_t i) const noexcept { return m_shared->list[i]; }

    // Puts the list in a new block instead of editing the old one, so other handles that shared
    // the old block still see their own list.
    void SelectorListHandle::Assign(SelectorList&& list)
    {
        core::RCPtr<SharedSelectorList> fresh = core::MakeRCPtr<SharedSelectorList>();
        fresh->list = static_cast<SelectorList&&>(list);
        m_shared = static_cast<core::RCPtr<SharedSelectorList>&&>(fresh);
    }

    // Works out how far among siblings a relative selector can reach before it goes down the tree.
    // Each sibling combinator adds a step, and a "~", leading or inner, makes the distance
    // unbounded. With a leading "+" and the argument "a + b > c", the "+" adds one step, the ">"
    // sets descends, and bounded stays true.
    HasSiblingReach ReachOfSiblingArgument(Combinator relative, const ComplexSelector& argument) noexcept
    {
        HasSiblingReach reach;
        reach.bounded = relative == Combinator::NextSibling;
        for (Combinator combinator : argument.combinators)
        {
            if (combinator == Combinator::Descendant || combinator == Combinator::Child)
            {
                // Combinators after the first descent move inside the sibling's subtree, so they
                // no longer affect the sibling distance and the scan stops.
                reach.descends = true;
                break;
            }
            ++reach.steps;
            if (combinator != Combinator::NextSibling)
                reach.bounded = false;
        }
        return reach;
    }

    // True when a :has() stands in one of the compounds or at any depth inside the arguments of
    // their pseudo-classes, as in "a:not(:is(:has(b)))".
    bool ComplexSelector::ContainsHas() const
    {
        for (const CompoundSelector& compound : compounds)
            for (const PseudoClass& pseudo : compound.pseudoClasses)
            {
                if (pseudo.kind == PseudoClassKind::Has || pseudo.selectors.ContainsHas())
                    return true;
            }
        return false;
    }

    // ---- the parser ----------------------------------------------------------------------------

    namespace
    {
        // The largest 64-bit value cannot be the index of a real token, so FindClose can return it
        // to mean that there is no closer.
        constexpr uint64_t kSelectorNoClose = UINT64_MAX;

        struct PseudoClassRow
        {
            const char* name;
            PseudoClassKind kind;
        };

        // Pseudo-classes written without parentheses. Names are compared without regard to ASCII
        // case. "heading" and "host" also have a form with arguments, which ParsePseudoClass
        // handles apart from this table. The bound has to equal the number of rows: a larger one
        // would leave rows with a null name for the lookup to read.
        const PseudoClassRow kPseudoClassTable[41] = {
            {"first-child", PseudoClassKind::FirstChild},
            {"last-child", PseudoClassKind::LastChild},
            {"only-child", PseudoClassKind::OnlyChild},
            {"first-of-type", PseudoClassKind::FirstOfType},
            {"last-of-type", PseudoClassKind::LastOfType},
            {"root", PseudoClassKind::Root},
            {"empty", PseudoClassKind::Empty},
            {"link", PseudoClassKind::Link},
            {"any-link", PseudoClassKind::AnyLink},
            {"visited", PseudoClassKind::Visited},
            {"hover", PseudoClassKind::Hover},
            {"active", PseudoClassKind::Active},
            {"focus", PseudoClassKind::Focus},
            {"focus-visible", PseudoClassKind::FocusVisible},
            {"focus-within", PseudoClassKind::FocusWithin},
            {"heading", PseudoClassKind::Heading},
            {"only-of-type", PseudoClassKind::OnlyOfType},
            {"checked", PseudoClassKind::Checked},
            {"disabled", PseudoClassKind::Disabled},
            {"enabled", PseudoClassKind::Enabled},
            {"required", PseudoClassKind::Required},
            {"optional", PseudoClassKind::Optional},
            {"read-only", PseudoClassKind::ReadOnly},
            {"valid", PseudoClassKind::Valid},
            {"invalid", PseudoClassKind::Invalid},
            {"user-valid", PseudoClassKind::UserValid},
            {"user-invalid", PseudoClassKind::UserInvalid},
            {"in-range", PseudoClassKind::InRange},
            {"out-of-range", PseudoClassKind::OutOfRange},
            {"read-write", PseudoClassKind::ReadWrite},
            {"placeholder-shown", PseudoClassKind::PlaceholderShown},
            {"default", PseudoClassKind::Default},
            {"indeterminate", PseudoClassKind::Indeterminate},
            {"defined", PseudoClassKind::Defined},
            {"open", PseudoClassKind::Open},
            {"popover-open", PseudoClassKind::PopoverOpen},
            {"modal", PseudoClassKind::Modal},
            {"scope", PseudoClassKind::Scope},
            {"has-slotted", PseudoClassKind::HasSlotted},
            {"host", PseudoClassKind::Host},
            {"target", PseudoClassKind::Target},
        };

        struct PseudoElementRow
        {
            const char* name;
            PseudoElementKind kind;
        };

        // Pseudo-elements written without parentheses. Three spellings lead to the one Placeholder
        // kind. The rows with Named share a single kind, so for them the stored lower-case name is
        // what tells one from another.
        const PseudoElementRow kPseudoElementTable[] = {
            {"before", PseudoElementKind::Before},
            {"after", PseudoElementKind::After},
            {"marker", PseudoElementKind::Marker},
            {"first-line", PseudoElementKind::FirstLine},
            {"first-letter", PseudoElementKind::FirstLetter},
            {"placeholder", PseudoElementKind::Placeholder},
            {"-webkit-input-placeholder", PseudoElementKind::Placeholder},
            {"-moz-placeholder", PseudoElementKind::Placeholder},
            {"selection", PseudoElementKind::Selection},
            {"cue", PseudoElementKind::Cue},
            {"backdrop", PseudoElementKind::Backdrop},
            {"file-selector-button", PseudoElementKind::Named},
            {"details-content", PseudoElementKind::Named},
            {"target-text", PseudoElementKind::Named},
            {"spelling-error", PseudoElementKind::Named},
            {"grammar-error", PseudoElementKind::Named},
            {"picker-icon", PseudoElementKind::Named},
            {"checkmark", PseudoElementKind::Named},
            {"search-text", PseudoElementKind::Named},
            {"view-transition", PseudoElementKind::Named},
        };

        // Pseudo-elements that take one identifier in parentheses. They all become Named, with the
        // argument made part of the stored name.
        const char* const kFunctionalPseudoElements[] = {"picker",
                                                         "highlight",
                                                         "view-transition-group",
                                                         "view-transition-image-pair",
                                                         "view-transition-old",
                                                         "view-transition-new"};

        // Picks out the four pseudo-elements that CSS also accepts with a single colon, so
        // ":before" is read like "::before" while the others need both colons.
        bool PseudoElementEndsLine(PseudoElementKind kind) noexcept
        {
            return kind == PseudoElementKind::Before || kind == PseudoElementKind::After ||
                   kind == PseudoElementKind::FirstLine || kind == PseudoElementKind::FirstLetter;
        }
    }

    // The grammar, as methods over a parser held by reference, so the cursor and the limits belong
    // to that SelectorParser. The methods return false for invalid input and may leave the cursor
    // partway through; callers then give up the whole parse, except where ParseCompound restores
    // the cursor itself.
    struct SelectorParserSteps
    {
        SelectorParser& p;

        const TokenVector& Tokens() const noexcept { return p.m_tokens; }
        // The limit is m_end and not the size of the token vector, because an inner parser works
        // on a slice and must stop at the slice's end even though more tokens follow.
        bool AtEnd() const noexcept { return p.m_position >= p.m_end; }
        // Reads without a bounds check, so AtEnd() has to be ruled out first, and again after each
        // move of the cursor.
        const Token& Current() const noexcept { return p.m_tokens[p.m_position]; }
        // Reports whether anything was skipped, because ParseComplex needs to know if whitespace
        // stood between two compounds: that alone is the descendant combinator.
        bool SkipWhitespace() noexcept
        {
            bool skipped = false;
            while (!AtEnd() && Current().kind == TokenKind::Whitespace)
            {
                ++p.m_position;
                skipped = true;
            }
            return skipped;
        }

        // The index of the ")" or "]" that closes the opener at index, or none.
        uint64_t FindClose(uint64_t open) const noexcept
        {
            // Starts at one for the opener itself. A Function token includes its own "(", so it
            // raises the level just like a plain parenthesis. In ":not(:is(a))" the opener is
            // token 1; the level goes to 2 at "is(", back to 1 at the first ")" and to 0 at token
            // 6, which is returned.
            uint32_t level = 1;
            for (uint64_t i = open + 1; i < p.m_end; ++i)
            {
                const TokenKind k = p.m_tokens[i].kind;
                if (k == TokenKind::Function || k == TokenKind::OpenBracket || k == TokenKind::OpenParen)
                    ++level;
                else if (k == TokenKind::CloseBracket || k == TokenKind::CloseParen)
                {
                    if (--level == 0)
                        return i;
                }
            }
            return kSelectorNoClose;
        }

        // Reads comma-separated complex selectors up to the end of the range and adds them to the
        // list. Mode 0 reads plain selectors; 1 and 2 read relative ones, anchored to the nesting
        // parent and to the scope respectively. One invalid selector fails the whole list, since
        // forgiving lists are split up before they get here.
        bool ParseList(SelectorList& list, uint8_t mode)
        {
            // Nested argument lists raise depth by one each, so this bounds the recursion of the
            // parser on deeply nested input.
            if (p.depth > kMaxNestingDepth)
                return false;
            SelectorList local;
            for (;;)
            {
                ComplexSelector complex;
                if (!(mode == 0 ? ParseComplex(complex) : ParseRelative(complex, mode)))
                    return false;
                local.PushBack(static_cast<ComplexSelector&&>(complex));
                SkipWhitespace();
                if (AtEnd())
                    break;
                if (Current().kind != TokenKind::Comma)
                    return false;
                // Another selector must follow the comma. For "a," the next round finds no tokens,
                // ParseCompound reports nothing read, and the list is refused.
                ++p.m_position;
            }
            // Parsed into a list of its own so that a failure leaves the caller's as it was; an empty one,
            // as nearly every caller's is, takes the block whole instead of a second one filled by moves.
            if (list.IsEmpty())
            {
                list = static_cast<SelectorList&&>(local);
                return true;
            }
            for (ComplexSelector& complex : local)
                list.PushBack(static_cast<ComplexSelector&&>(complex));
            return true;
        }

        // Reads one complex selector and stops at the end or at a comma, which it leaves for
        // ParseList. It keeps one combinator fewer than compounds, with combinators[i] standing
        // between compounds[i] and compounds[i + 1]: "a > b c" gives the compounds a, b, c and the
        // combinators Child, Descendant.
        bool ParseComplex(ComplexSelector& complex)
        {
            SkipWhitespace();
            CompoundSelector first;
            if (!ParseCompound(first))
                return false;
            complex.compounds.PushBack(static_cast<CompoundSelector&&>(first));
            for (;;)
            {
                if (AtEnd())
                    return true;
                const bool skipped = SkipWhitespace();
                if (AtEnd())
                    return true;
                if (Current().kind == TokenKind::Comma)
                    return true;
                // A pseudo-element has to be in the last compound, so nothing but a comma or the
                // end may follow it. This refuses "a::before b" as well as "a::before.c", where
                // ParseCompound returned right after the pseudo-element.
                if (complex.compounds[complex.compounds.Count() - 1].pseudoElement != PseudoElementKind::None)
                    return false;
                Combinator combinator;
                const Token& t = Current();
                // The written combinators are tested before the skipped whitespace, so the spaces
                // in "a > b" do not turn it into a descendant. With neither a combinator nor
                // whitespace, the leftover token belongs to no selector and the parse fails.
                if (t.IsDelim('>'))
                    combinator = Combinator::Child;
                else if (t.IsDelim('+'))
                    combinator = Combinator::NextSibling;
                else if (t.IsDelim('~'))
                    combinator = Combinator::SubsequentSibling;
                else if (skipped)
                    combinator = Combinator::Descendant;
                else
                    return false;
                // For a descendant the current token is already the start of the next compound, so
                // stepping over it would lose it.
                if (combinator != Combinator::Descendant)
                    ++p.m_position;
                SkipWhitespace();
                CompoundSelector next;
                if (!ParseCompound(next))
                    return false;
                complex.combinators.PushBack(combinator);
                complex.compounds.PushBack(static_cast<CompoundSelector&&>(next));
            }
        }

        // Reads a selector that may begin with a combinator and puts an implicit anchor compound
        // in front where one is needed. In mode 1, "> a" becomes "& > a" and ".x" becomes "& .x",
        // while "a &" stays as written because it already names the parent.
        bool ParseRelative(ComplexSelector& complex, uint8_t mode)
        {
            SkipWhitespace();
            Combinator leading = Combinator::Descendant;
            bool written = false;
            if (!AtEnd())
            {
                const Token& t = Current();
                if (t.IsDelim('>') || t.IsDelim('+') || t.IsDelim('~'))
                {
                    leading = t.IsDelim('>') ? Combinator::Child
                                             : (t.IsDelim('+') ? Combinator::NextSibling : Combinator::SubsequentSibling);
                    written = true;
                    ++p.m_position;
                }
            }
            // Taken after the leading combinator, so that the tokens from here to the cursor are
            // exactly those of this one selector when they are scanned below.
            const uint64_t start = p.m_position;
            // Room for the implicit anchor besides the first compound: nearly every relative selector
            // gets one, and inserting it into a block of one would make a second block.
            complex.compounds.Reserve(2);
            if (!ParseComplex(complex))
                return false;
            bool anchored = false;
            // Scans the tokens and not the parsed compounds, so an "&" counts at any depth, as in
            // ":is(&, b)". In mode 2 a ":scope" anchors the selector as well as an "&" does.
            for (uint64_t i = start; i < p.m_position && !anchored; ++i)
            {
                const Token& t = p.m_tokens[i];
                if (t.IsDelim('&'))
                    anchored = true;
                else if (mode == 2 && t.kind == TokenKind::Colon && i + 1 < p.m_position &&
                         p.m_tokens[i + 1].MatchesIdent("scope"))
                    anchored = true;
            }
            // A written combinator needs a left side whether or not the selector mentions the
            // anchor, so "+ &" becomes "& + &".
            if (written || !anchored)
            {
                CompoundSelector anchor;
                PseudoClass pseudo;
                if (mode == 1)
                {
                    pseudo.kind = PseudoClassKind::Nesting;
                    anchor.leadingNesting = 1;
                }
                else
                {
                    pseudo.kind = PseudoClassKind::Scope;
                    anchor.implicitScope = 1;
                }
                anchor.pseudoClasses.PushBack(static_cast<PseudoClass&&>(pseudo));
                // The anchor and its combinator both go in at the front, which keeps the
                // combinator list one shorter than the compound list and each combinator between
                // its two compounds.
                complex.compounds.Insert(0, static_cast<CompoundSelector&&>(anchor));
                complex.combinators.Insert(0, leading);
            }
            return true;
        }

        // Reads simple selectors until a token that cannot continue the compound and leaves that
        // token for the caller. Returns false if nothing was read, so "> > a" fails at the second
        // ">". A pseudo-element ends the compound at once, and it needs nothing before it:
        // "::before" alone is a complete compound.
        bool ParseCompound(CompoundSelector& compound)
        {
            bool have = false;
            bool leading = true;
            while (!AtEnd())
            {
                const Token& t = Current();
                if (t.IsDelim('&'))
                {
                    PseudoClass nesting;
                    nesting.kind = PseudoClassKind::Nesting;
                    compound.pseudoClasses.PushBack(static_cast<PseudoClass&&>(nesting));
                    // Counts the "&" that come before any other part, stopping at 255 so the small
                    // counter cannot wrap. "&&.a&" gives a count of 2 but three Nesting entries,
                    // since the last "&" comes after the class.
                    if (leading && compound.leadingNesting < 255)
                        ++compound.leadingNesting;
                    have = true;
                    ++p.m_position;
                    continue;
                }
                leading = false;
                switch (t.kind)
                {
                case TokenKind::Ident:
                    // A type name has to be the first part of its compound, so "[x]a" is refused,
                    // and so is "&div".
                    if (have)
                        return false;
                    compound.typeName = AsciiLowercase(t.value);
                    // The lower-case name is stored in any case; the written form is kept just
                    // when it differs, so "div" leaves it empty while "foreignObject" fills it.
                    if (!compound.typeName.View().Equals(t.value.View()))
                        compound.typeNameAsWritten = t.value;
                    have = true;
                    ++p.m_position;
                    break;
                case TokenKind::Hash:
                    // A hash such as "#1a" is not a valid identifier after the "#", and so cannot
                    // be an ID selector.
                    if (!t.isIdHash)
                        return false;
                    // The first ID has a field of its own and further ones go into a list: "#a#b"
                    // stores a in id and b in moreIds.
                    if (compound.id.IsEmpty())
                        compound.id = t.value;
                    else
                        compound.moreIds.PushBack(t.value);
                    have = true;
                    ++p.m_position;
                    break;
                case TokenKind::Delim:
                    if (t.IsDelim('*'))
                    {
                        if (have)
                            return false;
                        // Skips the "*|" prefix but leaves have unset, and the break leaves just
                        // the switch. The next round of the loop then reads the name or the second
                        // "*" as the type selector, which would be refused if the prefix had
                        // counted as one.
                        if (p.m_position + 2 < p.m_end && p.m_tokens[p.m_position + 1].IsDelim('|') &&
                            (p.m_tokens[p.m_position + 2].kind == TokenKind::Ident ||
                             p.m_tokens[p.m_position + 2].IsDelim('*')))
                        {
                            p.m_position += 2;
                            break;
                        }
                        ++p.m_position;
                        have = true;
                        break;
                    }
                    if (t.IsDelim('.'))
                    {
                        if (p.m_position + 1 >= p.m_end || p.m_tokens[p.m_position + 1].kind != TokenKind::Ident)
                            return false;
                        compound.classes.PushBack(p.m_tokens[p.m_position + 1].value);
                        p.m_position += 2;
                        have = true;
                        break;
                    }
                    // Other delimiters, such as ">" or "+", end the compound and are left for
                    // ParseComplex to read as a combinator.
                    return have;
                case TokenKind::OpenBracket:
                {
                    ++p.m_position;
                    AttributeSelector attribute;
                    if (!ParseAttribute(attribute))
                        return false;
                    compound.attributes.PushBack(static_cast<AttributeSelector&&>(attribute));
                    have = true;
                    break;
                }
                case TokenKind::Colon:
                {
                    ++p.m_position;
                    if (AtEnd())
                        return false;
                    if (Current().kind == TokenKind::Colon)
                    {
                        ++p.m_position;
                        return ParseDoubleColon(compound);
                    }
                    // ParsePseudoElementName moves the cursor when it finds a name, even one that
                    // requires two colons. For ":selection" it succeeds, PseudoElementEndsLine
                    // says no, and the cursor has to return to the name before the pseudo-class
                    // lookup. The order of the two tests also matters, because kind is set only on
                    // success.
                    const uint64_t rewind = p.m_position;
                    PseudoElementKind kind;
                    if (ParsePseudoElementName(kind) && PseudoElementEndsLine(kind))
                    {
                        compound.pseudoElement = kind;
                        return true;
                    }
                    p.m_position = rewind;
                    PseudoClass pseudo;
                    if (!ParsePseudoClass(pseudo))
                        return false;
                    compound.pseudoClasses.PushBack(static_cast<PseudoClass&&>(pseudo));
                    have = true;
                    break;
                }
                default:
                    return have;
                }
            }
            return have;
        }

        // Entered with the cursor after both colons. Its result is also the result of
        // ParseCompound, so a success here completes the compound.
        bool ParseDoubleColon(CompoundSelector& compound)
        {
            if (AtEnd())
                return false;
            const Token& t = Current();
            if (t.kind == TokenKind::Function && EqualsIgnoringAsciiCase(t.value, "part"))
                return ParsePart(compound);
            if (t.kind == TokenKind::Function &&
                (EqualsIgnoringAsciiCase(t.value, "slotted") || EqualsIgnoringAsciiCase(t.value, "cue")))
            {
                const bool slotted = EqualsIgnoringAsciiCase(t.value, "slotted");
                const uint64_t close = FindClose(p.m_position);
                if (close == kSelectorNoClose)
                    return false;
                // ParseNestedList writes into a PseudoClass, so a temporary one receives the
                // argument, and just its selector list is copied into the compound.
                PseudoClass scratch;
                if (!ParseNestedList(p.m_position + 1, close, false, false, scratch))
                    return false;
                const SelectorList& argument = scratch.selectors.Get();
                // The argument must be one compound: "::slotted(a, b)" fails for having two
                // selectors and "::slotted(a b)" for having two compounds.
                if (argument.Count() != 1 || argument[0].compounds.Count() != 1)
                    return false;
                NodeList<ComplexSelector>& target = slotted ? compound.slotted : compound.cue;
                target.Items() = argument;
                compound.pseudoElement = slotted ? PseudoElementKind::Slotted : PseudoElementKind::CueFunction;
                p.m_position = close + 1;
                return true;
            }
            PseudoElementKind kind;
            if (!ParsePseudoElementName(kind))
                return false;
            compound.pseudoElement = kind;
            // For the other kinds the kind says everything, so the name is stored for Named alone.
            // It has to be taken from the parser now, since the next pseudo-element name read will
            // overwrite it.
            if (kind == PseudoElementKind::Named)
                compound.pseudoElementName = p.m_pseudoElementName;
            return true;
        }

        // Sets kind, moves past the name and leaves the name's text in the parser's
        // m_pseudoElementName. On failure the cursor stays where it was. Case is ignored in both
        // forms.
        bool ParsePseudoElementName(PseudoElementKind& kind)
        {
            if (AtEnd())
                return false;
            const Token& t = Current();
            if (t.kind == TokenKind::Function)
            {
                for (const char* name : kFunctionalPseudoElements)
                {
                    if (!EqualsIgnoringAsciiCase(t.value, name))
                        continue;
                    const uint64_t close = FindClose(p.m_position);
                    if (close == kSelectorNoClose)
                        return false;
                    const Token* ident = nullptr;
                    for (uint64_t i = p.m_position + 1; i < close; ++i)
                    {
                        const Token& inner = p.m_tokens[i];
                        if (inner.kind == TokenKind::Whitespace)
                            continue;
                        // One identifier is required and whitespace around it is ignored:
                        // "highlight( x )" passes, while "highlight(x y)" and "highlight()" fail.
                        if (inner.kind != TokenKind::Ident || ident != nullptr)
                            return false;
                        ident = &inner;
                    }
                    if (ident == nullptr)
                        return false;
                    // The picker form accepts the single argument "select"; the other functional
                    // names take any identifier.
                    if (core::StringView(name).Equals("picker") && !ident->MatchesIdent("select"))
                        return false;
                    p.m_pseudoElementName.Clear();
                    // The function's name comes from the table and not from the token, so
                    // "Highlight(x)" is stored with "highlight" in lower case and compares equal
                    // to other spellings.
                    core::Format(p.m_pseudoElementName, "{0}({1})", name, SerializeIdentifier(ident->value));
                    kind = PseudoElementKind::Named;
                    p.m_position = close + 1;
                    return true;
                }
                return false;
            }
            if (t.kind != TokenKind::Ident)
                return false;
            for (const PseudoElementRow& row : kPseudoElementTable)
            {
                if (EqualsIgnoringAsciiCase(t.value, row.name))
                {
                    kind = row.kind;
                    p.m_pseudoElementName = AsciiLowercase(t.value);
                    ++p.m_position;
                    return true;
                }
            }
            return false;
        }

        // Reads the names in "::part(a b)", then any pseudo-classes, then at most one further
        // pseudo-element. What follows the parentheses goes into the separate AfterPart fields,
        // because it applies to the part and not to the compound that "::part" is attached to.
        bool ParsePart(CompoundSelector& compound)
        {
            const uint64_t close = FindClose(p.m_position);
            if (close == kSelectorNoClose)
                return false;
            for (uint64_t i = p.m_position + 1; i < close; ++i)
            {
                const Token& t = p.m_tokens[i];
                if (t.kind == TokenKind::Ident)
                    compound.partNames.PushBack(t.value);
                else if (t.kind != TokenKind::Whitespace)
                    return false;
            }
            // Whitespace is skipped without complaint above, so "::part( )" gets this far with no
            // name and is refused here.
            if (compound.partNames.IsEmpty())
                return false;
            compound.pseudoElement = PseudoElementKind::Part;
            p.m_position = close + 1;
            while (!AtEnd() && Current().kind == TokenKind::Colon)
            {
                ++p.m_position;
                if (!AtEnd() && Current().kind == TokenKind::Colon)
                {
                    ++p.m_position;
                    PseudoElementKind kind;
                    if (!ParsePseudoElementName(kind))
                        return false;
                    compound.pseudoElementAfterPart = kind;
                    if (kind == PseudoElementKind::Named)
                        compound.pseudoElementAfterPartName = p.m_pseudoElementName;
                    // A second pseudo-element must come last, so "::part(a)::before:hover" is
                    // refused. Other tokens attached to it are refused by ParseComplex, which sees
                    // that pseudoElement is set.
                    if (!AtEnd() && Current().kind == TokenKind::Colon)
                        return false;
                    return true;
                }
                PseudoClass pseudo;
                // The check may also remove arguments from the pseudo-class, so it has to run
                // before the result is moved into the compound.
                if (!ParsePseudoClass(pseudo) || !pseudo.IsAllowedAfterPart())
                    return false;
                compound.pseudoClassesAfterPart.PushBack(static_cast<PseudoClass&&>(pseudo));
            }
            return true;
        }

        // Entered after the "[" and leaves the cursor after the "]". A bare name such as "[a]"
        // returns early, with op left at its initial value to mean presence alone.
        bool ParseAttribute(AttributeSelector& attribute)
        {
            SkipWhitespace();
            // A namespace prefix of "*" (any namespace) or none ("|name"); attributes are matched
            // by name, so both name the attribute as it stands. Named prefixes are undeclared here.
            if (!AtEnd() && (Current().IsDelim('*') || Current().IsDelim('|')))
            {
                const bool star = Current().IsDelim('*');
                if (star && (p.m_position + 1 >= p.m_end || !p.m_tokens[p.m_position + 1].IsDelim('|')))
                    return false;
                // Moves past "*|" or "|", so the name that follows is read by the same code as one
                // without a prefix. In "[a|b]" the name is a, and the "|" is later refused as an
                // operator because no "=" follows it.
                p.m_position += star ? 2 : 1;
                if (AtEnd() || Current().kind != TokenKind::Ident)
                    return false;
            }
            if (AtEnd() || Current().kind != TokenKind::Ident)
                return false;
            attribute.name = AsciiLowercase(Current().value);
            ++p.m_position;
            SkipWhitespace();
            if (AtEnd())
                return false;
            if (Current().kind == TokenKind::CloseBracket)
            {
                ++p.m_position;
                return true;
            }
            const Token& op = Current();
            if (op.IsDelim('='))
            {
                attribute.op = 1;
                ++p.m_position;
            }
            else
            {
                // An operator's code is its place in this string plus 2, because 1 is taken by the
                // plain "=": "~=" is 2, "|=" is 3, "^=" is 4, "$=" is 5 and "*=" is 6. Reordering
                // the characters would change the stored codes.
                static const char operators[] = "~|^$*";
                uint8_t code = 0;
                for (uint8_t i = 0; i < 5; ++i)
                    if (op.IsDelim(operators[i]))
                        code = static_cast<uint8_t>(i + 2);
                // The tokenizer delivers such an operator as two delimiters, and they must be
                // adjacent: "[a~ =b]" is refused.
                if (code == 0 || p.m_position + 1 >= p.m_end || !p.m_tokens[p.m_position + 1].IsDelim('='))
                    return false;
                attribute.op = code;
                p.m_position += 2;
            }
            SkipWhitespace();
            // A number is not accepted without quotes: "[a=1]" fails, while "[a='1']" passes.
            if (AtEnd() || (Current().kind != TokenKind::Ident && Current().kind != TokenKind::String))
                return false;
            attribute.value = Current().value;
            ++p.m_position;
            SkipWhitespace();
            // An optional "i" or "s" may stand before the bracket. Without one, neither flag is
            // set, and any other identifier makes the selector invalid.
            if (!AtEnd() && Current().kind == TokenKind::Ident)
            {
                if (Current().MatchesIdent("i"))
                    attribute.ignoreCase = 1;
                else if (Current().MatchesIdent("s"))
                    attribute.caseSensitive = 1;
                else
                    return false;
                ++p.m_position;
                SkipWhitespace();
            }
            if (AtEnd() || Current().kind != TokenKind::CloseBracket)
                return false;
            ++p.m_position;
            return true;
        }

        // Splits the tokens from begin up to end at the top-level commas and parses each piece on
        // its own, so in a forgiving list a bad piece drops out without harming the rest: ":is(a,
        // ::before, b)" keeps a and b. The range excludes both parentheses. This parser's cursor
        // does not move; callers set it past the closer.
        bool ParseNestedList(uint64_t begin, uint64_t end, bool forgiving, bool relative, PseudoClass& record)
        {
            if (p.depth + 1 > kMaxNestingDepth)
                return false;
            // One reference is used for all pieces. Accepted selectors go into the record
            // directly, so after a failure it may hold some of them and must be discarded.
            SelectorList& selectors = record.selectors.Mutable();
            uint64_t pieceStart = begin;
            uint32_t level = 0;
            // Runs one step beyond the last token, since the final piece has no comma after it; at
            // i == end no token is read and the piece is simply closed. The level keeps inner
            // commas from splitting, so ":is(:not(a, b), c)" has two pieces.
            for (uint64_t i = begin; i <= end; ++i)
            {
                if (i < end)
                {
                    const TokenKind k = p.m_tokens[i].kind;
                    if (k == TokenKind::Function || k == TokenKind::OpenBracket || k == TokenKind::OpenParen)
                        ++level;
                    else if ((k == TokenKind::CloseBracket || k == TokenKind::CloseParen) && level > 0)
                        --level;
                    if (!(k == TokenKind::Comma && level == 0))
                        continue;
                }
                uint64_t s = pieceStart;
                // The next piece's start is set before this one is judged, so a dropped piece does
                // not run into the one after it.
                pieceStart = i + 1;
                while (s < i && p.m_tokens[s].kind == TokenKind::Whitespace)
                    ++s;
                Combinator combinator = Combinator::Descendant;
                // In :has() the leading combinator is kept beside the selector instead of becoming
                // an anchor compound. ":has(> a, b)" stores the selectors a and b with the
                // relative combinators Child and Descendant.
                if (relative && s < i)
                {
                    const Token& t = p.m_tokens[s];
                    if (t.IsDelim('>') || t.IsDelim('+') || t.IsDelim('~'))
                    {
                        combinator = t.IsDelim('>') ? Combinator::Child
                                                    : (t.IsDelim('+') ? Combinator::NextSibling
                                                                      : Combinator::SubsequentSibling);
                        ++s;
                    }
                }
                SelectorParser inner(p.m_tokens, s, i);
                // Once set, the flag passes to each deeper parser, so a :has() inside another is
                // noticed even with an :is() between them.
                inner.insideHas = relative || p.insideHas;
                inner.forgivingAllowed = p.forgivingAllowed;
                inner.depth = p.depth + 1;
                SelectorList piece;
                // The count is tested before piece[0] is read. A pseudo-element is not allowed in
                // an argument, and since it can occur just in the last compound, testing that
                // compound is enough.
                const bool good = inner.ParseList(piece, 0) && piece.Count() == 1 &&
                                  piece[0].compounds[piece[0].compounds.Count() - 1].pseudoElement ==
                                      PseudoElementKind::None;
                if (good)
                {
                    // The combinator is stored only together with an accepted selector, so both
                    // lists keep matching indexes.
                    selectors.PushBack(static_cast<ComplexSelector&&>(piece[0]));
                    if (relative)
                        record.relativeCombinators.PushBack(combinator);
                }
                else if (!forgiving)
                    return false;
            }
            // Without forgiving, each piece has either added a selector or returned false, so only
            // a forgiving list can be empty here. Clearing the handle makes that the same as
            // having no list at all.
            if (selectors.IsEmpty())
                record.selectors.Clear();
            return forgiving || !selectors.IsEmpty();
        }

        // Reads the argument of :host() or :host-context(), which must be a single compound:
        // ":host(.a.b)" passes, while ":host(a b)" and ":host(a, b)" do not.
        bool ParseOneCompoundArgument(PseudoClass& record)
        {
            const uint64_t close = FindClose(p.m_position);
            if (close == kSelectorNoClose)
                return false;
            if (!ParseNestedList(p.m_position + 1, close, false, false, record))
                return false;
            const SelectorList& argument = record.selectors.Get();
            if (argument.Count() != 1 || argument[0].compounds.Count() != 1)
                return false;
            p.m_position = close + 1;
            return true;
        }

        // Entered after the colon. A plain identifier is looked up in the table and a function is
        // sent on by its name, so "hover" with parentheses or "not" without them is invalid.
        bool ParsePseudoClass(PseudoClass& record)
        {
            if (AtEnd())
                return false;
            const Token& t = Current();
            if (t.kind == TokenKind::Ident)
            {
                for (const PseudoClassRow& row : kPseudoClassTable)
                {
                    if (EqualsIgnoringAsciiCase(t.value, row.name))
                    {
                        record.kind = row.kind;
                        if (row.kind == PseudoClassKind::NeverMatches)
                            record.name = row.name;
                        ++p.m_position;
                        return true;
                    }
                }
                return false;
            }
            if (t.kind != TokenKind::Function)
                return false;
            // The view n points into name, so the string has to stay alive until the called method
            // has finished with it.
            const core::String name = AsciiLowercase(t.value);
            const core::StringView n = name;
            if (n.Equals("lang"))
                return ParseLang(record);
            if (n.Equals("is") || n.Equals("where") || n.Equals("not") || n.Equals("has"))
                return ParseLogical(n, record);
            if (n.Equals("dir"))
            {
                record.kind = PseudoClassKind::Dir;
                ++p.m_position;
                SkipWhitespace();
                if (AtEnd() || Current().kind != TokenKind::Ident)
                    return false;
                record.argument = AsciiLowercase(Current().value);
                ++p.m_position;
                SkipWhitespace();
                if (AtEnd() || Current().kind != TokenKind::CloseParen)
                    return false;
                ++p.m_position;
                return true;
            }
            if (n.Equals("heading"))
                return ParseHeadingLevels(record);
            if (n.Equals("host") || n.Equals("host-context"))
            {
                record.kind = n.Equals("host") ? PseudoClassKind::Host : PseudoClassKind::HostContext;
                return ParseOneCompoundArgument(record);
            }
            // Whatever name is left goes to ParseNth, which also refuses the unknown ones.
            return ParseNth(n, record);
        }

        // A comma-separated list of items between the parentheses: accept tells each item.
        template <typename Accept>
        bool ParseItemList(Accept accept)
        {
            // Steps over the Function token, which includes the opening parenthesis. An item must
            // then come first and after each comma, so ":lang()" and ":lang(en,)" both fail when
            // accept is given the ")".
            ++p.m_position;
            bool any = false;
            for (;;)
            {
                SkipWhitespace();
                if (AtEnd() || !accept(Current()))
                    return false;
                any = true;
                ++p.m_position;
                SkipWhitespace();
                if (AtEnd())
                    return false;
                if (Current().kind == TokenKind::CloseParen)
                {
                    ++p.m_position;
                    return any;
                }
                if (Current().kind != TokenKind::Comma)
                    return false;
                ++p.m_position;
            }
        }

        bool ParseLang(PseudoClass& record)
        {
            record.kind = PseudoClassKind::Lang;
            // The callback both checks and stores its token, so by the time a later item fails,
            // the earlier ones are already in the record.
            return ParseItemList([&](const Token& t) {
                if (t.kind != TokenKind::Ident && t.kind != TokenKind::String)
                    return false;
                record.languages.PushBack(t.value);
                return true;
            });
        }

        bool ParseHeadingLevels(PseudoClass& record)
        {
            record.kind = PseudoClassKind::Heading;
            return ParseItemList([&](const Token& t) {
                if (t.kind != TokenKind::Number || !t.isInteger)
                    return false;
                const double v = t.number;
                // Converting a double outside the range of int32_t is undefined behaviour, so
                // large values are clamped first: 3000000000 becomes INT32_MAX.
                record.levels.PushBack(v >= 2147483647.0 ? INT32_MAX
                                                         : (v <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(v)));
                return true;
            });
        }

        // Handles the four pseudo-classes that take a selector list. They differ in whether bad
        // pieces are dropped, which needs :is() or :where() and the parser's permission, and in
        // whether a piece may begin with a combinator, which needs :has().
        bool ParseLogical(core::StringView name, PseudoClass& record)
        {
            const bool has = name.Equals("has");
            // A :has() may not be inside another. In ":has(:is(:has(a)))" the inner one fails
            // here; if forgiving is allowed, :is() then drops it and ends up without arguments,
            // otherwise the whole selector fails.
            if (has && p.insideHas)
                return false;
            const uint64_t close = FindClose(p.m_position);
            if (close == kSelectorNoClose)
                return false;
            const bool forgiving = p.forgivingAllowed && (name.Equals("is") || name.Equals("where"));
            if (!ParseNestedList(p.m_position + 1, close, forgiving, has, record))
                return false;
            record.kind = name.Equals("is")      ? PseudoClassKind::Is
                          : name.Equals("where") ? PseudoClassKind::Where
                          : name.Equals("not")   ? PseudoClassKind::Not
                                                 : PseudoClassKind::Has;
            p.m_position = close + 1;
            return true;
        }

        // Splits the argument into the An+B part and an optional "of" list, and puts the first
        // back together as text for ParseAnPlusB. For ":nth-child(2n+1 of .a)" the text is "2n+1 "
        // and the list holds ".a".
        bool ParseNth(core::StringView name, PseudoClass& record)
        {
            if (name.Equals("nth-child"))
                record.kind = PseudoClassKind::NthChild;
            else if (name.Equals("nth-last-child"))
                record.kind = PseudoClassKind::NthLastChild;
            else if (name.Equals("nth-of-type"))
                record.kind = PseudoClassKind::NthOfType;
            else if (name.Equals("nth-last-of-type"))
                record.kind = PseudoClassKind::NthLastOfType;
            else
                return false;
            const uint64_t close = FindClose(p.m_position);
            if (close == kSelectorNoClose)
                return false;
            uint64_t anbEnd = close;
            const bool childKinds =
                record.kind == PseudoClassKind::NthChild || record.kind == PseudoClassKind::NthLastChild;
            // The "of" form exists for the two child kinds alone. For the type kinds the word
            // stays in the text and has to get through ParseAnPlusB.
            if (childKinds)
                for (uint64_t i = p.m_position + 1; i < close; ++i)
                    if (p.m_tokens[i].MatchesIdent("of"))
                    {
                        anbEnd = i;
                        break;
                    }
            core::String text;
            for (uint64_t i = p.m_position + 1; i < anbEnd; ++i)
            {
                const Token& t = p.m_tokens[i];
                // The tokenizer cuts "2n+1" into a dimension and a number, so the pieces are
                // joined again here. Whitespace is kept, as its position matters to the An+B
                // syntax, and tokens that cannot be part of it fail at once.
                switch (t.kind)
                {
                case TokenKind::Whitespace:
                    text.AppendView(" ");
                    break;
                case TokenKind::Number:
                    text.AppendView(t.Representation());
                    break;
                case TokenKind::Dimension:
                    text.AppendView(t.Representation());
                    text.Append(t.value);
                    break;
                case TokenKind::Ident:
                case TokenKind::Delim:
                    text.Append(t.value);
                    break;
                default:
                    return false;
                }
            }
            int32_t a = 0, b = 0;
            if (!ParseAnPlusB(text, a, b))
                return false;
            record.a = a;
            record.b = b;
            // The list after "of" is not forgiving: one bad selector in it makes the whole
            // pseudo-class invalid.
            if (anbEnd != close && !ParseNestedList(anbEnd + 1, close, false, false, record))
                return false;
            p.m_position = close + 1;
            return true;
        }
    };

    bool SelectorParser::ParseList(SelectorList& list, uint8_t mode)
    {
        SelectorParserSteps steps{*this};
        return steps.ParseList(list, mode);
    }

    // Decides whether this pseudo-class may follow ::part(), and may shorten its argument list on
    // the way, which is why it is not const. The tests use the numeric values of PseudoClassKind,
    // so inserting or reordering enumerators means adjusting these ranges. Kinds 15 to 17 are
    // judged by their arguments: each must be a single compound whose own pseudo-classes pass.
    bool PseudoClass::IsAllowedAfterPart()
    {
        const uint8_t k = static_cast<uint8_t>(kind);
        if ((k >= 7 && k <= 10) || k == 19 || (k >= 21 && k <= 46) || k >= 51)
            return true;
        if (k < 15 || k > 17)
            return false;
        if (selectors.IsEmpty())
            return true;
        const SelectorList& arguments = selectors.Get();
        core::Array<uint64_t> failing;
        // Walks from the last argument to the first, so the failing indexes are collected in
        // descending order. The decrement inside the condition also copes with an unsigned index
        // and an empty list.
        for (uint64_t i = arguments.Count(); i-- > 0;)
        {
            const ComplexSelector& argument = arguments[i];
            bool passes = argument.compounds.Count() == 1;
            if (passes)
                for (const PseudoClass& inner : argument.compounds[0].pseudoClasses)
                {
                    // The check may edit the object it is called on, and inner is const, so it
                    // runs on a copy and just the verdict is used.
                    PseudoClass copy = inner;
                    if (!copy.IsAllowedAfterPart())
                    {
                        passes = false;
                        break;
                    }
                }
            if (!passes)
            {
                // Removing an argument from :not() would make it match more elements, so there one
                // failure refuses the whole pseudo-class. For the other kinds the failing
                // arguments are merely dropped.
                if (kind == PseudoClassKind::Not)
                    return false;
                failing.PushBack(i);
            }
        }
        if (!failing.IsEmpty())
        {
            // Mutable() may replace the block that arguments refers to, so it is called after the
            // loop above is done. Removing in descending order keeps the remaining indexes valid:
            // with 2 and 0 failing, taking out 2 first leaves 0 in place.
            SelectorList& list = selectors.Mutable();
            for (uint64_t index : failing)
                list.RemoveAt(index);
        }
        return true;
    }

    // Parses a selector from a string. Tokenizing produces the whole token vector first, and
    // missing closers are added at its end so that FindClose can find them.
    bool ParseSelectorText(core::StringView text, SelectorList& list)
    {
        TokenVector tokens = Tokenize(text);
        // The end of the text closes every block still open, innermost first, as a style sheet's
        // parser closes them at the end of input: "[a=b" is "[a=b]".
        core::Array<TokenKind> open;
        // Builds a stack of the closers still awaited. A closer that does not match the top is
        // left alone here, and the parser refuses it later: "a)" fails in ParseComplex.
        for (const Token& token : tokens)
        {
            if (token.kind == TokenKind::OpenBracket)
                open.PushBack(TokenKind::CloseBracket);
            else if (token.kind == TokenKind::Function || token.kind == TokenKind::OpenParen)
                open.PushBack(TokenKind::CloseParen);
            else if ((token.kind == TokenKind::CloseBracket || token.kind == TokenKind::CloseParen) && !open.IsEmpty() &&
                     open[open.Count() - 1] == token.kind)
                open.RemoveAt(open.Count() - 1);
        }
        // More open blocks than a selector may nest is hostile input, not a selector.
        if (open.Count() > kMaxNestingDepth)
            return false;
        // The last block opened is closed first: for ":is([a=b" the stack holds ")" and then "]",
        // so "]" is added before ")".
        while (!open.IsEmpty())
        {
            tokens.PushBack(Token(open[open.Count() - 1]));
            open.RemoveAt(open.Count() - 1);
        }
        SelectorParser parser(tokens, 0, tokens.Count());
        return parser.ParseList(list, 0);
    }

    // Parses the tokens from begin up to but not including end. The flag decides whether :is() and
    // :where() may drop invalid arguments; without it a bad argument fails the whole list.
    bool ParseSelectorTokens(const TokenVector& tokens, uint64_t begin, uint64_t end, SelectorList& list,
                             bool forgivingAllowed)
    {
        SelectorParser parser(tokens, begin, end);
        parser.forgivingAllowed = forgivingAllowed;
        return parser.ParseList(list, 0);
    }

    // For the selectors of a nested rule, which may start with a combinator. The Nesting entries
    // it creates, written or implied, remain in the list until ResolveNesting replaces them.
    bool ParseNestedSelectorTokens(const TokenVector& tokens, uint64_t begin, uint64_t end, SelectorList& list)
    {
        SelectorParser parser(tokens, begin, end);
        return parser.ParseList(list, 1);
    }

    // Like the nested form, but the implied anchor is a Scope entry, so "> a" is read as ":scope >
    // a", and a written ":scope" prevents the implied one.
    bool ParseScopedSelectorTokens(const TokenVector& tokens, uint64_t begin, uint64_t end, SelectorList& list)
    {
        SelectorParser parser(tokens, begin, end);
        return parser.ParseList(list, 2);
    }

    // ---- nesting -------------------------------------------------------------------------------

    namespace
    {
        // Holds the parent's selectors in the forms an "&" may need. It keeps a reference to the
        // parent's handle, so that handle must outlive it.
        struct NestingParents
        {
            explicit NestingParents(const SelectorListHandle& p) noexcept : parent(p) {}

            const SelectorListHandle& parent;
            // The parent's list without pseudo-element selectors, and that also without :has();
            // each built once and shared by every "&".
            SelectorListHandle plain;
            SelectorListHandle plainWithoutHas;
            bool plainReady = false;
            bool withoutHasReady = false;

            // Returns the list an "&" stands for, building it on first use. With the parent "a,
            // b::before" the result is just "a", because an :is() argument cannot hold a
            // pseudo-element. If nothing has to be left out, the existing block is shared instead
            // of copied.
            const SelectorListHandle& For(bool insideHas)
            {
                const SelectorList& all = parent.Get();
                if (!plainReady)
                {
                    bool filtered = false;
                    SelectorList kept;
                    for (const ComplexSelector& c : all)
                    {
                        if (c.compounds[c.compounds.Count() - 1].pseudoElement != PseudoElementKind::None)
                            filtered = true;
                        else
                            kept.PushBack(c);
                    }
                    if (filtered)
                        plain.Assign(static_cast<SelectorList&&>(kept));
                    else
                        plain.Share(parent);
                    plainReady = true;
                }
                if (!insideHas)
                    return plain;
                if (!withoutHasReady)
                {
                    bool filtered = false;
                    SelectorList kept;
                    // Starts from the list already stripped of pseudo-elements, so both filters
                    // apply. Selectors with :has() go because an "&" inside :has() would otherwise
                    // bring in a nested one.
                    for (const ComplexSelector& c : plain.Get())
                    {
                        if (c.ContainsHas())
                            filtered = true;
                        else
                            kept.PushBack(c);
                    }
                    if (filtered)
                        plainWithoutHas.Assign(static_cast<SelectorList&&>(kept));
                    else
                        plainWithoutHas.Share(plain);
                    withoutHasReady = true;
                }
                return plainWithoutHas;
            }
        };

        // Declared ahead because the list and compound functions call each other.
        void ResolveNestingIn(SelectorList& list, NestingParents& parents, bool insideHas, uint32_t depth);

        void ResolveNestingInCompound(CompoundSelector& compound, NestingParents& parents, bool insideHas,
                                      uint32_t depth)
        {
            for (PseudoClass& pseudo : compound.pseudoClasses)
            {
                // An "&" becomes an :is() that shares the parent's block. The substituted list is
                // not walked, so the shared block is neither copied nor edited. Other arguments
                // are rewritten through Mutable(), which first separates them from any other
                // owner, and going into a :has() switches to the parent list without :has().
                if (pseudo.kind == PseudoClassKind::Nesting)
                {
                    pseudo.kind = PseudoClassKind::Is;
                    pseudo.selectors.Share(parents.For(insideHas));
                }
                else if (!pseudo.selectors.IsEmpty() && depth < kMaxNestingDepth + 1)
                    ResolveNestingIn(pseudo.selectors.Mutable(), parents,
                                     insideHas || pseudo.kind == PseudoClassKind::Has, depth + 1);
            }
            // No Nesting entry is left in this compound's pseudo-classes, so the count of leading
            // ones must not outlive them.
            compound.leadingNesting = 0;
            // The argument of ::slotted() is stored outside the pseudo-classes, so the loop above
            // does not reach it and it needs a walk of its own.
            if (!compound.slotted.IsEmpty())
                ResolveNestingIn(compound.slotted.Items(), parents, insideHas, depth + 1);
        }

        void ResolveNestingIn(SelectorList& list, NestingParents& parents, bool insideHas, uint32_t depth)
        {
            for (ComplexSelector& complex : list)
                for (CompoundSelector& compound : complex.compounds)
                    ResolveNestingInCompound(compound, parents, insideHas, depth);
        }
    }

    // Replaces each "&" in the list in place and leaves the parent untouched. Substituted
    // selectors are not searched again, so the parent must already be resolved, or its own "&"
    // would remain. One NestingParents serves the whole list, so the filtering is done at most
    // once per call.
    void ResolveNesting(SelectorList& list, const SelectorListHandle& parent)
    {
        NestingParents parents(parent);
        ResolveNestingIn(list, parents, false, 0);
    }
}
