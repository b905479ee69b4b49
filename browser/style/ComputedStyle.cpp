#include "browser/style/ComputedStyle.h"

#include <utility>

namespace browser::style
{
    ComputedStyle& ComputedStyle::operator=(const ComputedStyle& other)
    {
        if (this == &other)
            return *this;
#define BROWSER_STYLE_COPY_MEMBER(type, name, init) name = other.name;
#define BROWSER_STYLE_COPY_GUARDED(type, name, init, flag) name = other.name;
        BROWSER_STYLE_COMPUTED_MEMBERS(BROWSER_STYLE_COPY_MEMBER, BROWSER_STYLE_COPY_GUARDED)
#undef BROWSER_STYLE_COPY_MEMBER
#undef BROWSER_STYLE_COPY_GUARDED
        return *this;
    }

    ComputedStyle& ComputedStyle::operator=(ComputedStyle&& other) noexcept
    {
        if (this == &other)
            return *this;
#define BROWSER_STYLE_MOVE_MEMBER(type, name, init) name = std::move(other.name);
#define BROWSER_STYLE_MOVE_GUARDED(type, name, init, flag) name = std::move(other.name);
        BROWSER_STYLE_COMPUTED_MEMBERS(BROWSER_STYLE_MOVE_MEMBER, BROWSER_STYLE_MOVE_GUARDED)
#undef BROWSER_STYLE_MOVE_MEMBER
#undef BROWSER_STYLE_MOVE_GUARDED
        return *this;
    }

    bool operator==(const ComputedStyle& a, const ComputedStyle& b) noexcept
    {
#define BROWSER_STYLE_EQUAL_MEMBER(type, name, init) \
    if (!(a.name == b.name))                         \
        return false;
#define BROWSER_STYLE_EQUAL_GUARDED(type, name, init, flag) \
    if (a.flag && b.flag && !(a.name == b.name))            \
        return false;
        BROWSER_STYLE_COMPUTED_MEMBERS(BROWSER_STYLE_EQUAL_MEMBER, BROWSER_STYLE_EQUAL_GUARDED)
#undef BROWSER_STYLE_EQUAL_MEMBER
#undef BROWSER_STYLE_EQUAL_GUARDED
        return true;
    }

    Rgba ComputedStyle::ResolvedBackgroundColor() const
    {
        ComputedColour colour;
        colour.rgba = backgroundColor;
        colour.isCurrentColor = backgroundColorIsCurrentColor;
        colour.text = backgroundColorText;
        return colour.Resolve(color);
    }
}
