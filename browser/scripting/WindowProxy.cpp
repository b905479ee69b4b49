#include "browser/scripting/WindowProxy.h"

#include "browser/Page.h"
#include "browser/net/URL.h"
#include "browser/scripting/ScriptWindow.h"

namespace browser::scripting
{
    namespace window_proxy_impl
    {
        namespace
        {
            // Frame chains deeper than this are not followed further.
            constexpr int32_t MostOriginSteps = 64;

            // An "about:blank" document, or an "about:srcdoc" one inside a frame, inherits its origin.
            bool InheritsOrigin(Page* page)
            {
                URL parsed;
                const core::String address = page->DocumentURL();
                if (!URL::Parse(address.View(), nullptr, &parsed) || parsed.scheme.View() != core::StringView("about"))
                    return false;
                const core::String path = parsed.SerializePath();
                return path.View() == core::StringView("blank") ||
                       (path.View() == core::StringView("srcdoc") && page->parent != nullptr);
            }
        }
    }

    Page* OriginPage(const ScriptWindow& window)
    {
        Page* page = window.page;
        if (page == nullptr)
            return nullptr;
        for (int32_t step = 0; step < window_proxy_impl::MostOriginSteps; ++step)
        {
            if (page->parent == nullptr || !window_proxy_impl::InheritsOrigin(page))
                break;
            page = page->parent;
        }
        for (;;)
        {
            URL parsed;
            const core::String address = page->DocumentURL();
            if (page->parent == nullptr || URL::Parse(address.View(), nullptr, &parsed))
                return page;
            page = page->parent;
        }
    }

    bool IsSameOriginWindow(const ScriptWindow& a, const ScriptWindow& b)
    {
        if (&a == &b)
            return true;
        Page* first = OriginPage(a);
        Page* second = OriginPage(b);
        if (first == second)
            return true;
        if (first == nullptr || second == nullptr)
            return false;
        URL firstURL;
        URL secondURL;
        if (!URL::Parse(first->DocumentURL().View(), nullptr, &firstURL) ||
            !URL::Parse(second->DocumentURL().View(), nullptr, &secondURL))
            return false;
        const core::String origin = firstURL.SerializeOrigin();
        if (origin.View() == core::StringView("null"))
            return false;
        return secondURL.SerializeOrigin().View() == origin.View();
    }
}
