/*
 * Passes each call straight to the core library's clipboard function, holding no state.
 */
#include "veskarind/SystemClipboard.h"

#include "core/Clipboard.h"

namespace veskarind
{
    core::String SystemClipboard::ReadText() { return core::ReadClipboardText(); }

    bool SystemClipboard::WriteText(core::StringView text) { return core::WriteClipboardText(text); }
}
