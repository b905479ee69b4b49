#pragma once

// Referrer-policy tokens and the referrer of a request. Beyond what the policies allow, no
// referrer is ever sent to another site. Pure functions; any thread may call them.

#include "browser/net/ReferrerPolicy.h"
#include "core/String.h"

namespace browser
{
    class URL;

    // A token of a Referrer-Policy header, a referrerpolicy attribute, a meta referrer element
    // (with its legacy keywords) or a fetch() option, compared ASCII case-insensitively and not
    // trimmed. False for any other token, leaving policy untouched.
    bool ParseReferrerPolicy(core::StringView token, ReferrerPolicy& policy) noexcept;

    // The URL as a referrer: without credentials and fragment, or only its origin and "/"; the
    // empty string for about:, blob: and data: URLs and for an opaque origin.
    core::String StripURLForReferrer(URL&& url, bool originOnly);

    // The stripped text of a URL (not origin-only), or the empty string when it does not parse.
    core::String ReferrerURLText(core::StringView url);

    // The referrer text that a request to target carries from referrer under the policy; the
    // empty string for none.
    core::String DetermineReferrer(core::StringView referrer, core::StringView target, ReferrerPolicy policy);

    // The referrer of a blank document that a document at referrer sent a frame to under the
    // policy: the document is of the referrer's origin, while its address is of none.
    core::String DetermineBlankReferrer(core::StringView referrer, ReferrerPolicy policy);
}
