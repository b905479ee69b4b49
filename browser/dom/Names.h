#pragma once

// Name checks shared by element constructors, the shadow-host check, the XML serialiser and the
// script bindings: a valid element local name (DOM), a valid custom element name (HTML), and the
// Name production of XML 1.0 (Fifth Edition). Pure, allocation-free, never fail.

#include "core/String.h"

namespace browser::dom
{
    bool IsValidElementLocalName(core::StringView name) noexcept;
    bool IsValidCustomElementName(core::StringView name) noexcept;
    bool IsXmlName(core::StringView name) noexcept;
    bool IsXmlNameStartChar(uint32_t c) noexcept;
    bool IsXmlNameChar(uint32_t c) noexcept;
}
