#pragma once

// browser::Clipboard: the text clipboard as the engine sees it. Pages copy,
// cut and paste through it; the application gives every page one, realised
// over the system's clipboard. Only text is exchanged, as UTF-8.

#include "core/String.h"

namespace browser
{
    class Clipboard
    {
    public:
        virtual ~Clipboard() = default;

        // The clipboard's text; empty when it holds none or cannot be read.
        virtual core::String ReadText() = 0;
        // Replaces the clipboard's content with the text; false when the
        // clipboard did not take it (its content is then unchanged).
        virtual bool WriteText(core::StringView text) = 0;

    protected:
        Clipboard() = default;
        Clipboard(const Clipboard&) = default;
        Clipboard& operator=(const Clipboard&) = default;
    };
}
