// The request-method operations of the fetch family.

#include "browser/scripting/fetch/FetchBindings.h"

namespace browser::scripting
{
    // Only the six listed names are upper-cased: "post" becomes "POST", while "patch" stays as
    // written.
    core::String NormalizeMethod(core::StringView method)
    {
        const core::String upper = core::ToUpperAscii(method);
        for (const char* standard : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"})
            if (upper.EqualsCString(standard))
                return upper;
        return core::String(method);
    }

    bool IsForbiddenMethod(core::StringView method) noexcept
    {
        // The three names have 5 or 7 letters. Letting just those lengths through also keeps the
        // copy below within its 8 bytes.
        if (method.Length() != 5 && method.Length() != 7)
            return false;
        char upper[8] = {};
        for (uint64_t i = 0; i < method.Length(); ++i)
            upper[i] = method[i] >= 'a' && method[i] <= 'z' ? static_cast<char>(method[i] - 32) : method[i];
        const core::StringView text(upper, upper + method.Length());
        // Compared in upper case, so "Trace" is forbidden too.
        return text == core::StringView("CONNECT") || text == core::StringView("TRACE") ||
               text == core::StringView("TRACK");
    }
}
