/*
 * Turns selector structures back into CSS text by appending to a string the caller owns. A list
 * goes through SerializeSelectorArguments to ComplexSelector::SerializeInto, which writes each
 * compound's simple selectors, then its pseudo-element, and puts combinators between compounds.
 * The path is recursive: pseudo-classes and pseudo-elements that take selectors as arguments come
 * back into the same functions. The output string is the only state passed along, so text must be
 * appended in its final order.
 */
#include "browser/css/CssText.h"
#include "browser/css/Selector.h"

#include "core/Format.h"

namespace browser::css
{
    namespace
    {
        // Covers only the pseudo-elements whose text is fixed. Those with an argument or a stored
        // name get an empty string here, because SerializePseudoElementOf builds them itself.
        const char* PseudoElementText(PseudoElementKind kind) noexcept
        {
            switch (kind)
            {
            case PseudoElementKind::Before: return "::before";
            case PseudoElementKind::After: return "::after";
            case PseudoElementKind::Marker: return "::marker";
            case PseudoElementKind::FirstLine: return "::first-line";
            case PseudoElementKind::FirstLetter: return "::first-letter";
            case PseudoElementKind::Placeholder: return "::placeholder";
            case PseudoElementKind::Selection: return "::selection";
            case PseudoElementKind::Cue: return "::cue";
            case PseudoElementKind::Backdrop: return "::backdrop";
            default: return "";
            }
        }

        // Writes at most one pseudo-element, plus whatever follows a ::part(). It must run after
        // CompoundSelector::Serialize, which leaves the pseudo-element out.
        void SerializePseudoElementOf(const CompoundSelector& compound, core::String& out)
        {
            switch (compound.pseudoElement)
            {
            case PseudoElementKind::None:
                return;
            case PseudoElementKind::CueFunction:
            case PseudoElementKind::Slotted:
            {
                const bool slotted = compound.pseudoElement == PseudoElementKind::Slotted;
                const NodeList<ComplexSelector>& argument = slotted ? compound.slotted : compound.cue;
                out.AppendView(slotted ? "::slotted(" : "::cue(");
                // Only the first entry of the argument list is written. An empty list still gives
                // balanced text, such as "::slotted()".
                if (!argument.IsEmpty())
                    argument[0].SerializeInto(out);
                out.AppendView(")");
                return;
            }
            case PseudoElementKind::Named:
                out.AppendView("::");
                // The name is appended as stored, without the identifier escaping that part names
                // get below.
                out.Append(compound.pseudoElementName);
                return;
            case PseudoElementKind::Part:
            {
                out.AppendView("::part(");
                for (uint64_t i = 0; i < compound.partNames.Count(); ++i)
                {
                    if (i > 0)
                        out.AppendView(" ");
                    AppendSerializedIdentifier(out, compound.partNames[i]);
                }
                out.AppendView(")");
                // Pseudo-classes that follow the part are kept apart from the compound's own,
                // because their position matters: in "x:hover::part(a b):focus::before", :focus
                // belongs to the part and :hover to x.
                for (const PseudoClass& pseudo : compound.pseudoClassesAfterPart)
                    pseudo.Serialize(out);
                if (compound.pseudoElementAfterPart != PseudoElementKind::None)
                {
                    // A temporary compound carries just the kind and name of the trailing
                    // pseudo-element, so the same switch can write it.
                    CompoundSelector only;
                    only.pseudoElement = compound.pseudoElementAfterPart;
                    only.pseudoElementName = compound.pseudoElementAfterPartName;
                    SerializePseudoElementOf(only, out);
                }
                return;
            }
            default:
                out.AppendView(PseudoElementText(compound.pseudoElement));
                return;
            }
        }
    }

    // Gives the name without a colon for kinds that need no argument. The tables are indexed by
    // the enumerator's numeric value, so renumbering or inserting kinds means changing the tables
    // and their bounds too. The views point at string literals and stay valid after the return.
    core::StringView PseudoClassName(PseudoClassKind kind) noexcept
    {
        static const char* const low[] = {"first-child", "last-child", "only-child", "first-of-type", "last-of-type",
                                          "root",        "empty",      "link",       "visited",       "any-link"};
        static const char* const middle[] = {"only-of-type", "checked",       "disabled",      "enabled",
                                             "required",     "optional",      "read-only",     "read-write",
                                             "valid",        "invalid",       "user-valid",    "user-invalid",
                                             "in-range",     "out-of-range",  "placeholder-shown", "default",
                                             "indeterminate", "defined",      "open",          "popover-open",
                                             "modal",        "heading",       "focus",         "focus-visible",
                                             "focus-within", "hover",         "active",        "host"};
        const uint8_t k = static_cast<uint8_t>(kind);
        if (k <= 9)
            return low[k];
        // The middle table has 28 entries for values 20 to 47: 20 reads middle[0], "only-of-type",
        // and 47 reads middle[27], "host".
        if (k >= 20 && k <= 47)
            return middle[k - 20];
        if (kind == PseudoClassKind::Scope)
            return "scope";
        if (kind == PseudoClassKind::HasSlotted)
            return "has-slotted";
        if (kind == PseudoClassKind::Target)
            return "target";
        // Kinds outside both tables and the three tests above give an empty view.
        return core::StringView();
    }

    // Writes the shortest form of the formula: (2, 1) gives "2n+1", (-1, 3) gives "-n+3", (1, 0)
    // gives "n" and (0, 5) gives "5".
    void SerializeAnPlusB(int32_t a, int32_t b, core::String& out)
    {
        if (a == 0)
        {
            core::Format(out, "{0}", b);
            return;
        }
        if (a == 1)
            out.AppendView("n");
        else if (a == -1)
            out.AppendView("-n");
        else
            core::Format(out, "{0}n", a);
        // A positive b needs an explicit plus sign, while a negative one brings its own minus, as
        // in "2n-1". Zero is dropped, which is fine because the "n" term has already been written.
        if (b > 0)
            core::Format(out, "+{0}", b);
        else if (b < 0)
            core::Format(out, "{0}", b);
    }

    // Writes a comma-separated list. The optional combinators array runs parallel to the list:
    // entry i is the combinator that selector i starts with, as in "> img, + p". With a null
    // array, or past its end, no prefix is written.
    void SerializeSelectorArguments(const SelectorList& list, const core::Array<Combinator>* combinators,
                                    core::String& out)
    {
        for (uint64_t i = 0; i < list.Count(); ++i)
        {
            if (i > 0)
                out.AppendView(", ");
            if (combinators != nullptr && i < combinators->Count())
            {
                // Any other combinator, such as the descendant one, adds no prefix.
                const Combinator c = (*combinators)[i];
                if (c == Combinator::Child)
                    out.AppendView("> ");
                else if (c == Combinator::NextSibling)
                    out.AppendView("+ ");
                else if (c == Combinator::SubsequentSibling)
                    out.AppendView("~ ");
            }
            list[i].SerializeInto(out);
        }
    }

    void PseudoClass::Serialize(core::String& out) const
    {
        // Nesting is written as a bare "&", so it has to be handled before the colon goes out.
        if (kind == PseudoClassKind::Nesting)
        {
            out.AppendView("&");
            return;
        }
        out.AppendView(":");
        switch (kind)
        {
        case PseudoClassKind::Lang:
            out.AppendView("lang(");
            for (uint64_t i = 0; i < languages.Count(); ++i)
            {
                if (i > 0)
                    out.AppendView(", ");
                AppendSerializedIdentifier(out, languages[i]);
            }
            out.AppendView(")");
            return;
        case PseudoClassKind::NthChild:
        case PseudoClassKind::NthLastChild:
        case PseudoClassKind::NthOfType:
        case PseudoClassKind::NthLastOfType:
        {
            static const char* const names[] = {"nth-child(", "nth-last-child(", "nth-of-type(", "nth-last-of-type("};
            // Relies on the four nth kinds having consecutive values from 11, in the order of the
            // table. The table entries already include the opening parenthesis.
            out.AppendView(names[static_cast<uint8_t>(kind) - 11]);
            SerializeAnPlusB(a, b, out);
            // The "of" clause appears only when a selector list is present, as in ":nth-child(2n+1
            // of .a)".
            if (!selectors.IsEmpty())
            {
                out.AppendView(" of ");
                SerializeSelectorArguments(selectors.Get(), nullptr, out);
            }
            out.AppendView(")");
            return;
        }
        case PseudoClassKind::Is:
        case PseudoClassKind::Where:
        case PseudoClassKind::Not:
        case PseudoClassKind::Has:
        {
            static const char* const names[] = {"is(", "where(", "not(", "has("};
            // The same scheme with values 15 to 18, so Not, at 17, reads names[2].
            out.AppendView(names[static_cast<uint8_t>(kind) - 15]);
            // Only :has() passes leading combinators, since its arguments are relative selectors.
            SerializeSelectorArguments(selectors.Get(), kind == PseudoClassKind::Has ? &relativeCombinators : nullptr,
                                       out);
            out.AppendView(")");
            return;
        }
        case PseudoClassKind::Dir:
            out.AppendView("dir(");
            AppendSerializedIdentifier(out, argument);
            out.AppendView(")");
            return;
        case PseudoClassKind::Heading:
            out.AppendView("heading");
            // Without levels this stays the plain ":heading"; levels 1 and 2 give ":heading(1,
            // 2)".
            if (!levels.IsEmpty())
            {
                out.AppendView("(");
                for (uint64_t i = 0; i < levels.Count(); ++i)
                    core::Format(out, i == 0 ? "{0}" : ", {0}", levels[i]);
                out.AppendView(")");
            }
            return;
        case PseudoClassKind::Host:
        case PseudoClassKind::HostContext:
            out.AppendView(kind == PseudoClassKind::Host ? "host" : "host-context");
            // The parentheses depend on a selector list being present, so a plain ":host" does not
            // turn into ":host()".
            if (!selectors.IsEmpty())
            {
                out.AppendView("(");
                SerializeSelectorArguments(selectors.Get(), nullptr, out);
                out.AppendView(")");
            }
            return;
        case PseudoClassKind::NeverMatches:
            // The stored name follows the colon unescaped.
            out.Append(name);
            return;
        default:
            out.AppendView(PseudoClassName(kind));
            return;
        }
    }

    // Appends the simple selectors grouped by kind, so ".a#b" comes out as "#b.a". Returns whether
    // anything was added, measured by length because the string may already hold earlier text.
    // SerializeInto uses the result to decide on "*".
    bool CompoundSelector::Serialize(core::String& out) const
    {
        const uint64_t before = out.Length();
        // These "&" signs go before the type name. They are also entries in pseudoClasses, which
        // the last loop accounts for.
        for (uint8_t i = 0; i < leadingNesting; ++i)
            out.AppendView("&");
        // The name as written: read back and set again, a lowered SVG name (foreignObject) would
        // no longer match its element.
        if (!typeNameAsWritten.IsEmpty())
            AppendSerializedIdentifier(out, typeNameAsWritten);
        else if (!typeName.IsEmpty())
            AppendSerializedIdentifier(out, typeName);
        if (!id.IsEmpty())
        {
            out.AppendView("#");
            AppendSerializedIdentifier(out, id);
        }
        for (const core::String& other : moreIds)
        {
            out.AppendView("#");
            AppendSerializedIdentifier(out, other);
        }
        for (const core::String& name : classes)
        {
            out.AppendView(".");
            AppendSerializedIdentifier(out, name);
        }
        for (const AttributeSelector& attribute : attributes)
        {
            out.AppendView("[");
            AppendSerializedIdentifier(out, attribute.name);
            // Operator 0 tests only for presence, so nothing but the name is written, as in
            // "[href]".
            if (attribute.op != 0)
            {
                static const char* const operators[] = {"", "=", "~=", "|=", "^=", "$=", "*="};
                // The value indexes the table directly, so 4 gives "^=". Values of 7 and above
                // fall back to "=" instead of reading past the end.
                out.AppendView(operators[attribute.op < 7 ? attribute.op : 1]);
                AppendSerializedString(out, attribute.value);
                if (attribute.ignoreCase)
                    out.AppendView(" i");
                else if (attribute.caseSensitive)
                    out.AppendView(" s");
            }
            out.AppendView("]");
        }
        // Skips as many Nesting entries as were written up front, so none appears twice. With
        // leadingNesting 1 and two entries, "&.a&" keeps its first "&" at the start and its second
        // after ".a".
        uint8_t skip = leadingNesting;
        for (const PseudoClass& pseudo : pseudoClasses)
        {
            if (pseudo.kind == PseudoClassKind::Nesting && skip > 0)
            {
                --skip;
                continue;
            }
            pseudo.Serialize(out);
        }
        return out.Length() > before;
    }

    core::String ComplexSelector::Serialize() const
    {
        core::String out;
        SerializeInto(out);
        return out;
    }

    // Needs one combinator fewer than compounds: combinators[i - 1] joins compound i - 1 to
    // compound i. Compounds marked implicitScope produce no text, but the combinator after them
    // can still show, so an implicit scope, Child and img give "> img".
    void ComplexSelector::SerializeInto(core::String& out) const
    {
        bool afterImplicit = false;
        bool wroteCompound = false;
        for (uint64_t i = 0; i < compounds.Count(); ++i)
        {
            const CompoundSelector& compound = compounds[i];
            if (compound.implicitScope)
            {
                afterImplicit = true;
                continue;
            }
            if (i > 0)
            {
                const Combinator c = combinators[i - 1];
                // Nothing stands to the left yet, so the combinator gets no leading space and a
                // descendant combinator vanishes. Otherwise the text would start with a stray
                // space.
                if (afterImplicit && !wroteCompound)
                {
                    out.AppendView(c == Combinator::Child         ? "> "
                                   : c == Combinator::NextSibling ? "+ "
                                   : c == Combinator::SubsequentSibling ? "~ "
                                                                        : "");
                }
                else
                {
                    out.AppendView(c == Combinator::Child         ? " > "
                                   : c == Combinator::NextSibling ? " + "
                                   : c == Combinator::SubsequentSibling ? " ~ "
                                                                        : " ");
                }
            }
            // Serialize does the writing here, so it must stay the first operand. A compound that
            // adds no text and has no pseudo-element becomes "*", since "a > " would otherwise
            // lack its right side. With a pseudo-element, "::before" stands alone.
            if (!compound.Serialize(out) && compound.pseudoElement == PseudoElementKind::None)
                out.AppendView("*");
            SerializePseudoElementOf(compound, out);
            wroteCompound = true;
        }
    }

    // Gives the whole list as a new string, with no leading combinators from a separate array. An
    // empty list gives an empty string.
    core::String SerializeSelectorList(const SelectorList& list)
    {
        core::String out;
        SerializeSelectorArguments(list, nullptr, out);
        return out;
    }
}
