#pragma once

// The Windows clipboard behind the pages' copy and paste and the address
// field: Unicode text only, opened without an owner window and closed again
// before each call returns. Failures are silent: a read gives the empty text,
// a write leaves the clipboard as far as it got.

#include "browser/input/Clipboard.h"

namespace veskarind
{
    class SystemClipboard final : public browser::Clipboard
    {
    public:
        SystemClipboard() = default;
        ~SystemClipboard() override = default;

        core::String ReadText() override;
        bool WriteText(core::StringView text) override;
    };
}
