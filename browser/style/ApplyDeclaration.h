#pragma once

// browser::style::ApplyDeclaration: the one place where a declaration's
// specified value becomes computed values in a style being built. The name
// is compared with one literal after another (there is no property table):
// logical properties map to physical ones, the logical shorthands expand,
// context units and math functions are resolved, CSS-wide keywords copy from
// the parent or the initial style, grouped handlers and then the named
// properties parse the value, and the side longhands come last.
//
// A value its property does not accept leaves the style exactly as it was,
// without a message; unknown and custom property names are ignored. Only
// core::OutOfMemory is raised (the style may then hold part of the value).

#include "browser/css/Declaration.h"
#include "browser/style/StyleResolver.h"

#include "core/String.h"

namespace browser::style
{
    class ComputedStyle;

    // parent is null at the root; baseURL resolves url() values.
    void ApplyDeclaration(ComputedStyle& style, const ComputedStyle* parent, const css::Declaration& declaration,
                          const LengthContext& context, core::StringView baseURL);

    // The physical name of a logical property for the given direction; false for other names.
    bool MapLogicalProperty(core::StringView name, bool rightToLeft, core::String& physical);
    // The properties "unset" treats as "inherit".
    bool IsInheritedProperty(core::StringView name) noexcept;

    // The rows of the named-property table: text, font, colour, background,
    // list and generated content. True when the name is one of them, whether
    // or not the value was accepted.
    bool ApplyTextAndFontProperty(ComputedStyle& style, const ComputedStyle* parent, core::StringView name,
                                  const css::TokenVector& tokens, const LengthContext& context,
                                  core::StringView baseURL);
    // The rows of the box, layout and visual properties, with the same answer.
    bool ApplyBoxProperty(ComputedStyle& style, core::StringView name, const css::TokenVector& tokens,
                          const LengthContext& context, core::StringView baseURL);
}
