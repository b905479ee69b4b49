#pragma once

// Stateless text functions over MIME types.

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
}
