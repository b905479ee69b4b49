// Set-Cookie headers as the HTTP stack stores them, and the cookie file as the next start reads
// it. The input's first line is the request URL, its second the top-level document's URL; every
// further line is one Set-Cookie header value (folded headers split as the stack splits them),
// stored through the jar's response entry point. The jar's Cookie header for the same request
// follows, then the jar is saved and loaded back into a new jar. An input starting with "{" is
// instead a cookie file of its own, loaded as at start-up.
#include "FuzzInput.h"

#include "browser/cookies/CookieJar.h"
#include "browser/cookies/SetCookie.h"
#include "core/Exception.h"
#include "platform/MemoryFiles.h"

namespace
{
    core::StringView NextLine(core::StringView& text) noexcept
    {
        const char* begin = text.Data();
        const char* end = begin + text.Length();
        const char* p = begin;
        while (p != end && *p != '\n')
            ++p;
        text = p == end ? core::StringView() : core::StringView(p + 1, end);
        return core::StringView(begin, p);
    }

    const core::PathName& CookieFile()
    {
        static const core::PathName path("C:/profile/Cookies.json");
        return path;
    }
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    core::StringView text = fuzz::AsText(data, size);
    try
    {
        if (size > 0 && data[0] == '{')
        {
            fuzz::ClearFiles();
            fuzz::PutFile(CookieFile(), data, size);
            browser::cookies::StandardCookieJar jar;
            jar.Load(CookieFile());
            return 0;
        }
        const core::StringView url = NextLine(text);
        const core::StringView topLevel = NextLine(text);
        fuzz::ClearFiles();
        browser::cookies::StandardCookieJar jar;
        const browser::cookies::CookieRequest request =
            browser::cookies::MakeEmbeddedCookieRequest(url, topLevel, topLevel);
        while (!text.IsEmpty())
        {
            const core::StringView header = NextLine(text);
            browser::cookies::ParseCookieDate(header);
            for (const core::String& one : browser::cookies::SplitSetCookieHeader(header))
                jar.StoreFromResponse(request, one);
        }
        browser::cookies::SerializeCookieHeader(jar.CookieHeaderFor(request));
        browser::cookies::SerializeCookieHeader(
            jar.CookieHeaderFor(browser::cookies::MakeScriptCookieRequest(url, topLevel)));
        if (jar.Save(CookieFile()))
        {
            browser::cookies::StandardCookieJar again;
            again.Load(CookieFile());
        }
    }
    catch (const core::Exception&)
    {
    }
    return 0;
}
