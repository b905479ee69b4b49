/*
 * Formats the user agent text from plain arguments and keeps one copy for the process, so the
 * returned view stays valid after the call.
 */
#include "veskarind/UserAgent.h"

#include "core/Format.h"
#include "core/Windows.h"
#include "vyr/foundation/ApplicationFolders.h"

namespace veskarind
{
    using namespace core::literals;

    core::String MakeUserAgent(core::StringView programVersion, uint32_t major, uint32_t minor)
    {
        // Version 1.2 on 10.0 gives "Veskarind/1.2 (Windows NT 10.0; Win64; x64)".
        const core::String platform = core::FormatToString("Windows NT {0}.{1}; Win64; x64", major, minor);
        return core::FormatToString("Veskarind/{0} ({1})", programVersion, platform);
    }

    core::StringView UserAgent()
    {
        static const core::String text = [] {
            OSVERSIONINFOW version{};
            // GetVersionExW fails unless the size is set first.
            version.dwOSVersionInfoSize = sizeof version;
            static_assert(sizeof(OSVERSIONINFOW) == 276, "the version record the call expects");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            const BOOL ok = GetVersionExW(&version);
#pragma GCC diagnostic pop
            // A failed call yields "Windows NT 0.0" rather than an error.
            const uint32_t major = ok ? version.dwMajorVersion : 0;
            const uint32_t minor = ok ? version.dwMinorVersion : 0;
            return MakeUserAgent(vyr::foundation::ProgramVersion(), major, minor);
        }();
        return text.View();
    }
}
