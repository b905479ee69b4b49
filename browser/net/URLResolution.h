#pragma once

// Two small operations on URL text: whether a URL is potentially trustworthy
// (a secure context may load it), and textual resolution of a reference
// against a base address without the URL parser.

#include "core/String.h"

namespace browser
{
    // about:blank and about:srcdoc; https, wss, file and data URLs; blob URLs
    // of such an origin; and URLs whose host is a loopback name or address
    // (localhost, *.localhost, 127.x.x.x, [::1]). A text that does not parse
    // is not trustworthy.
    bool IsPotentiallyTrustworthyURL(core::StringView text);

    // The reference resolved against the base by text alone: no percent-
    // encoding, case folding or other normalisation. The result may still
    // fail to parse.
    core::String ResolveURL(core::StringView base, core::StringView reference);
}
