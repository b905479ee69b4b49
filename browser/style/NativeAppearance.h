#pragma once

// Form controls that take the theme's native look, which theme declarations
// of such a control give way when a page restyles the control itself (its
// background, border or appearance), and the appearance keywords. Nothing
// here fails; the removal raises core::OutOfMemory only.

#include "browser/css/Declaration.h"

#include <cstdint>

namespace browser::dom
{
    class Element;
}

namespace browser::style
{
    // input, textarea, select and button in the HTML namespace, except inputs of
    // type checkbox, radio, range, image, file and hidden.
    bool HasNativeAppearance(const dom::Element& element) noexcept;

    // background* (10 characters or more), padding*, box-shadow, color, and
    // border* other than border-collapse and border-spacing.
    bool DropsNativeAppearance(core::StringView name) noexcept;

    // Whether the page's own declarations restyle the control: a background*
    // (10 characters or more) or border* name other than border-collapse and
    // border-spacing, or appearance with the single token none.
    bool RestylesNativeControl(const css::Declaration* first, const css::Declaration* end) noexcept;

    // The code of an appearance keyword (its index in the computed keyword
    // table, "none" 0, "auto" 1, ...), matched ASCII case-insensitively; false
    // for an identifier that is not one.
    bool LookupAppearance(core::StringView identifier, uint8_t& code) noexcept;

    // After the theme's declarations were appended at themeBegin: when the element
    // has a native appearance and the declarations before themeBegin restyle it,
    // removes the theme's declarations that give way; the others keep their order.
    void DropRestyledNativeAppearance(const dom::Element& element, core::Array<css::Declaration>& declarations,
                                      uint64_t themeBegin);
}
