#pragma once

// Declaration blocks as the CSS object model keeps them: a parsed list turned
// into its stored form (shorthands expanded through the shorthand table,
// longhand values in canonical form, one declaration per property, important
// declarations kept against later normal ones), one declaration put into a
// stored list, and a stored list written back as CSS text with longhands
// joined into shorthands wherever a whole shorthand can be written.
//
// Nothing is reported: a shorthand that cannot be expanded is kept whole, one
// that cannot be rebuilt is written as its longhands. Both whole-list
// operations look names up through an index, so long blocks cost linear
// time. Only core::OutOfMemory is raised.

#include "browser/css/Declaration.h"

namespace browser::css
{
    // The stored form of a parsed list (the input is not changed).
    core::Array<Declaration> NormalizeDeclarationList(const core::Array<Declaration>& in);
    // The same for a list of the caller's own, normalised in place where it can be.
    core::Array<Declaration> NormalizeDeclarationList(core::Array<Declaration>&& in);
    // A short list (at most 16) without shorthands or repeated names: storing it changes only each
    // value, in place and in order (nothing expands, covers or replaces another).
    bool IsPlainLonghandList(const core::Array<Declaration>& in);
    // Replaces the declaration of the same name (moving it to the end) unless
    // that one is important and the new one is not; appends otherwise.
    void SetDeclaration(core::Array<Declaration>& list, Declaration declaration);
    // The declaration's value in canonical form, in place.
    void NormalizeDeclaration(Declaration& declaration);
    core::String SerializeDeclarationBlock(const core::Array<Declaration>& list);
    // " name: value !important;" (no leading space into an empty text).
    void AppendDeclarationText(core::String& text, core::StringView name, core::StringView valueText, bool important);
}
