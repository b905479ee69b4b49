#include "browser/style/NativeAppearance.h"

namespace browser::style
{
    namespace
    {
        bool NativeAppearanceNameStartsWith(core::StringView name, core::StringView prefix) noexcept
        {
            return name.Length() >= prefix.Length() &&
                   core::StringView(name.Data(), name.Data() + prefix.Length()) == prefix;
        }
    }

    bool DropsNativeAppearance(core::StringView name) noexcept
    {
        if (name.Length() >= 10 && NativeAppearanceNameStartsWith(name, "background"))
            return true;
        if (NativeAppearanceNameStartsWith(name, "padding"))
            return true;
        if (name == "box-shadow" || name == "color")
            return true;
        return NativeAppearanceNameStartsWith(name, "border") && !(name == "border-collapse") &&
               !(name == "border-spacing");
    }
}
