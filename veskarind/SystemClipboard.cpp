#include "veskarind/SystemClipboard.h"

#include "core/WideString.h"

#include "core/Windows.h"

#include <cstring>

namespace veskarind
{
    core::String SystemClipboard::ReadText() { return core::ReadClipboardText(); }

    void SystemClipboard::WriteText(core::StringView text)
    {
        const core::WideString wide = core::Utf8ToWide(text);
        if (!OpenClipboard(nullptr))
            return;
        EmptyClipboard();

        const uint64_t bytes = (wide.Length() + 1) * sizeof(wchar_t);
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
        void* data = block != nullptr ? GlobalLock(block) : nullptr;
        if (data != nullptr)
        {
            std::memcpy(data, wide.Data(), wide.Length() * sizeof(wchar_t));
            static_cast<wchar_t*>(data)[wide.Length()] = L'\0';
            GlobalUnlock(block);
            // The clipboard owns the block once it takes it.
            if (SetClipboardData(CF_UNICODETEXT, block) == nullptr)
                GlobalFree(block);
        }
        else if (block != nullptr)
        {
            GlobalFree(block);
        }
        CloseClipboard();
    }
}
