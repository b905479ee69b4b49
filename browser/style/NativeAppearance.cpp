/*
 * Decides whether a form control keeps the theme's native look and removes theme declarations when
 * the page has restyled the control. DropRestyledNativeAppearance expects one array with the
 * page's declarations in front and the theme's from themeBegin on; it tests the first part with
 * RestylesNativeControl and filters the second with DropsNativeAppearance. LookupAppearance stands
 * apart and searches the keyword table.
 */
#include "browser/style/NativeAppearance.h"

#include "browser/css/ComputedKeywordTables.h"
#include "browser/css/CssText.h"
#include "browser/dom/Element.h"

namespace browser::style
{
    namespace
    {
        // The length test comes first so that the view built from the prefix length stays within
        // the name.
        bool NativeAppearanceNameStartsWith(core::StringView name, core::StringView prefix) noexcept
        {
            return name.Length() >= prefix.Length() &&
                   core::StringView(name.Data(), name.Data() + prefix.Length()) == prefix;
        }

        bool NativeAppearanceIsBorderName(core::StringView name) noexcept
        {
            return NativeAppearanceNameStartsWith(name, "border") && !(name == "border-collapse") &&
                   !(name == "border-spacing");
        }
    }

    bool HasNativeAppearance(const dom::Element& element) noexcept
    {
        if (element.namespaceId != dom::HTMLNamespace)
            return false;
        const core::StringView name = element.localName.View();
        if (name == "textarea" || name == "select" || name == "button")
            return true;
        if (!(name == "input"))
            return false;
        const core::StringView type = element.InputType();
        // Types outside this list count as native, so text and submit give true.
        return !(type == "checkbox" || type == "radio" || type == "range" || type == "image" || type == "file" ||
                 type == "hidden");
    }

    bool DropsNativeAppearance(core::StringView name) noexcept
    {
        if (name.Length() >= 10 && NativeAppearanceNameStartsWith(name, "background"))
            return true;
        if (NativeAppearanceNameStartsWith(name, "padding"))
            return true;
        if (name == "box-shadow" || name == "color")
            return true;
        return NativeAppearanceIsBorderName(name);
    }

    // Narrower than DropsNativeAppearance: a page that sets only padding or color keeps the native
    // look, but once it sets a border, the theme's padding and color go as well.
    bool RestylesNativeControl(const css::Declaration* first, const css::Declaration* end) noexcept
    {
        for (const css::Declaration* d = first; d != end; ++d)
        {
            const core::StringView name = d->name.View();
            if (name.Length() >= 10 && NativeAppearanceNameStartsWith(name, "background"))
                return true;
            if (NativeAppearanceIsBorderName(name))
                return true;
            if (name == "appearance" && d->value.Count() == 1 && d->value[0].MatchesIdent("none"))
                return true;
        }
        return false;
    }

    bool LookupAppearance(core::StringView identifier, uint8_t& code) noexcept
    {
        for (uint32_t i = 0; i < css::computed_keywords::kAppearanceCount; ++i)
        {
            if (browser::EqualsIgnoringAsciiCase(identifier, css::computed_keywords::kAppearance[i]))
            {
                // The cast needs a table of at most 256 keywords. code is written on a match
                // alone.
                code = static_cast<uint8_t>(i);
                return true;
            }
        }
        return false;
    }

    void DropRestyledNativeAppearance(const dom::Element& element, core::Array<css::Declaration>& declarations,
                                      uint64_t themeBegin)
    {
        // With themeBegin at 0 there are no page declarations that could restyle the control. The
        // upper bound keeps the pointer range below inside the array.
        if (themeBegin == 0 || themeBegin > declarations.Count() || !HasNativeAppearance(element))
            return;
        if (!RestylesNativeControl(declarations.Data(), declarations.Data() + themeBegin))
            return;
        // One pass that keeps the survivors in order: linear however long the theme is.
        uint64_t kept = themeBegin;
        for (uint64_t i = themeBegin; i < declarations.Count(); ++i)
        {
            if (DropsNativeAppearance(declarations[i].name.View()))
                continue;
            // Until the first removal both indexes are equal, and an element must not be moved
            // onto itself.
            if (kept != i)
                declarations[kept] = std::move(declarations[i]);
            ++kept;
        }
        // kept is at most the old count, so this just cuts off the moved-from tail.
        declarations.Resize(kept);
    }
}
