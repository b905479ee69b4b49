#pragma once

// Display names of key codes, as menus show them in their shortcut texts.

#include "core/String.h"
#include "vyr/input/KeyCode.h"

namespace vyr::input
{
    // A view of a static text: "A", "F1", "Ctrl", "Page Up", "LMB",
    // "Button 1" and so on; "???" for a code without a name.
    core::TStringView<core::UTF8> KeyName(KeyCode code) noexcept;
}
