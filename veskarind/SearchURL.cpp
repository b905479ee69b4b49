#include "veskarind/SearchURL.h"

#include "core/Log.h"
#include "core/vdf/Node.h"
#include "vyr/foundation/EngineConfiguration.h"

#include "browser/net/URL.h"

namespace veskarind
{
    namespace
    {
        constexpr const char* MissingWarning =
            "The configuration has no Veskarind.SearchURL; what is typed that is no address is not searched for";
        constexpr const char* UnusableWarning = "Veskarind.SearchURL in the configuration is not an http or https "
                                                "URL; what is typed that is no address is not searched for";

        bool IsAsciiLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

        bool EqualsIgnoringAsciiCase(core::StringView text, const char* lower) noexcept
        {
            const char* p = text.Begin();
            for (; p < text.End() && *lower != '\0'; ++p, ++lower)
            {
                char c = *p;
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
                if (c != *lower)
                    return false;
            }
            return p == text.End() && *lower == '\0';
        }

        // The text before the first ':' when it has a scheme's form (a
        // letter, then letters, digits, '+', '-' or '.'); empty otherwise.
        core::StringView Scheme(core::StringView value) noexcept
        {
            const char* p = value.Begin();
            if (p == value.End() || !IsAsciiLetter(*p))
                return {};
            for (++p; p < value.End() && *p != ':'; ++p)
            {
                const char c = *p;
                if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
                    return {};
            }
            if (p == value.End())
                return {};
            return core::StringView(value.Begin(), p);
        }

        // Whether the address that a search would make is one the engine can
        // load: "%s" filled in (or words appended) with a plain word, then
        // parsed as a URL, which must keep its http or https scheme. A value
        // that passes the scheme test but is no address ("https://", a space
        // in the host) would otherwise fail every search.
        bool MakesAnAddress(const core::String& value)
        {
            core::String sample = value.ReplaceAll("%s", "a");
            if (sample.View().Equals(value.View()))
                sample.AppendView("a");
            browser::URL url;
            if (!browser::URL::Parse(sample.View(), nullptr, &url))
                return false;
            return url.scheme.EqualsCString("https") || url.scheme.EqualsCString("http");
        }
    }

    core::String ReadSearchURL(const core::vdf::Node& configuration)
    {
        const core::vdf::Node* section = configuration.IsSection() ? configuration.Get("Veskarind") : nullptr;
        const core::vdf::Node* setting =
            section != nullptr && section->IsSection() ? section->Get("SearchURL") : nullptr;
        if (setting == nullptr)
        {
            CORE_LOG_WARNING(MissingWarning);
            return {};
        }
        if (!setting->IsString())
        {
            CORE_LOG_WARNING(UnusableWarning);
            return {};
        }
        const core::String& value = setting->Text();
        const core::StringView scheme = Scheme(value.View());
        if ((EqualsIgnoringAsciiCase(scheme, "https") || EqualsIgnoringAsciiCase(scheme, "http")) &&
            MakesAnAddress(value))
            return value;
        CORE_LOG_WARNING(UnusableWarning);
        return {};
    }

    core::String ReadSearchURL() { return ReadSearchURL(vyr::foundation::EngineConfiguration); }
}
