#pragma once

// Stateless text functions over MIME types: the essence of a Content-Type
// value, its charset or another parameter, whether a type is well formed,
// the type of a URL's path or of a file name, the extensions of a type or a
// pattern such as "image/*", and whether a type is shown as plain text.
// None keeps state; none fails except by running out of memory: unusable
// input gives an empty string, an empty array or false.

#include "core/Array.h"
#include "core/String.h"

namespace browser::MimeType
{
    // The text before the first ";", with tab, line feed, vertical tab, carriage return and space
    // trimmed at both ends and A-Z lowered (other bytes are kept as they are).
    core::String ParseEssence(core::StringView text);

    // Whether an essence (as ParseEssence gives it) is a type and a subtype: a "/" that is not the
    // first byte, HTTP token bytes before it and at least one after it, and no other byte.
    bool IsValidEssence(core::StringView essence) noexcept;

    // Whether a body of that essence (lower case, no parameters) is shown as
    // plain text: "text/" types other than HTML and XML, and JavaScript and
    // JSON under "application/".
    bool IsTextual(core::StringView essence) noexcept;

    // A-Z lowered; every other byte kept.
    core::String AsciiLower(core::StringView text);
    // The first "charset" parameter's value (a pair of matching quotes
    // dropped), or empty. Not veskarind::CharsetOfContentType, the page
    // decoder's own reader: that one drops the last byte of any value that
    // begins with a quote, so '"koi8-r' gives "koi8-" there and '"koi8-r' here.
    core::String CharsetOf(core::StringView text);
    // The first parameter of that name (given in lower case), quoted strings
    // unescaped; empty when absent.
    core::String Parameter(core::StringView text, core::StringView name);
    // The essence is a type and a subtype of HTTP token bytes.
    bool IsValid(core::StringView text);
    // The type the end of a URL's path names, from a short suffix table.
    core::String FromURLPath(core::StringView url);
    // The type of a file name's last extension, from the extension table.
    core::String FromFileName(core::StringView name);
    // The extensions (without dots) of a type, or of a pattern such as
    // "image/*", in table order.
    core::Array<core::String> ExtensionsFor(core::StringView typeOrPattern);

    // The extension table: known extensions and their types, sorted by extension.
    struct ExtensionRow
    {
        const char* extension;
        const char* type;
    };
    struct ExtensionRows
    {
        const ExtensionRow* first;
        const ExtensionRow* last;
        const ExtensionRow* begin() const noexcept { return first; }
        const ExtensionRow* end() const noexcept { return last; }
    };
    ExtensionRows ExtensionTable() noexcept;
}
