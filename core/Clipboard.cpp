#include "core/WideString.h"
#include "core/Windows.h"

#include <cwchar>

namespace core
{
    TString<UTF8> ReadClipboardText()
    {
        if (!OpenClipboard(nullptr))
            return TString<UTF8>();
        // The clipboard is closed however the conversion ends.
        struct Closer
        {
            ~Closer() { CloseClipboard(); }
        } closer;
        HANDLE handle = GetClipboardData(CF_UNICODETEXT);
        if (handle == nullptr)
            return TString<UTF8>();
        auto text = static_cast<const wchar_t*>(GlobalLock(handle));
        if (text == nullptr)
            return TString<UTF8>();
        struct Unlocker
        {
            HANDLE handle;
            ~Unlocker() { GlobalUnlock(handle); }
        } unlocker{handle};
        // Another program put the data there: stop at the end of its block
        // even when the text lacks its NUL.
        const size_t limit = GlobalSize(handle) / sizeof(wchar_t);
        return Utf16ToUtf8(text, text + wcsnlen(text, limit));
    }
}
