#include "core/Clipboard.h"

#include "core/WideString.h"

#include "core/Windows.h"

#include <cstring>
#include <cwchar>

namespace core
{
    namespace
    {
        // Another program (a clipboard manager, the system's own bridge) often has the clipboard
        // open for a moment after each change; one failed open would drop the user's copy or
        // paste, so the open is tried again for up to half a second.
        bool OpenClipboardWaiting()
        {
            for (int attempt = 0; attempt < 50; ++attempt)
            {
                if (OpenClipboard(nullptr))
                    return true;
                ::Sleep(10);
            }
            return false;
        }
    }

    TString<UTF8> ReadClipboardText()
    {
        if (!OpenClipboardWaiting())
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

    bool WriteClipboardText(TStringView<UTF8> text)
    {
        // The block is filled before the clipboard is opened: a failure leaves the user's last copy
        // in place, and the clipboard is held only for the exchange.
        const WideString wide = Utf8ToWide(text);
        const uint64_t bytes = (wide.Length() + 1) * sizeof(wchar_t);
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
        if (block == nullptr)
            return false;
        void* data = GlobalLock(block);
        if (data == nullptr)
        {
            GlobalFree(block);
            return false;
        }
        std::memcpy(data, wide.Data(), wide.Length() * sizeof(wchar_t));
        static_cast<wchar_t*>(data)[wide.Length()] = L'\0';
        GlobalUnlock(block);
        if (!OpenClipboardWaiting())
        {
            GlobalFree(block);
            return false;
        }
        EmptyClipboard();
        // The clipboard owns the block once it takes it.
        const bool taken = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
        CloseClipboard();
        if (!taken)
            GlobalFree(block);
        return taken;
    }
}
