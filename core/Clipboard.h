#pragma once

// The system clipboard's Unicode text, for the address field, the text fields
// and the pages. The clipboard belongs to the whole session: another program
// (a clipboard manager, Wine's bridge to the X selection) may have it open for
// a moment, so both calls wait up to half a second for it before giving up.
// Nothing is raised.

#include "core/String.h"

namespace core
{
    // The clipboard's text as UTF-8; the empty string when the clipboard
    // cannot be opened or holds no text.
    TString<UTF8> ReadClipboardText();
    // Puts the text on the clipboard as Unicode text in place of what it
    // held; false when the clipboard could not be opened or took no data.
    bool WriteClipboardText(TStringView<UTF8> text);
}
