#include "veskarind/SystemClipboard.h"

#include "core/Clipboard.h"
#include "core/WideString.h"

namespace veskarind
{
    core::String SystemClipboard::ReadText() { return core::ReadClipboardText(); }

    void SystemClipboard::WriteText(core::StringView text) { core::WriteClipboardText(text); }
}
