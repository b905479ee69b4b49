#pragma once

// A page for the page tests at https://a.example/ that shows the markup, laid out in the default
// 800 x 600 viewport.

#include "browser/Page.h"

namespace browser::tests
{
    inline core::Ptr<browser::Page> LaidOutPage(core::StringView html)
    {
        core::Ptr<browser::Page> page = core::MakePtr<browser::Page>();
        page->SetURL("https://a.example/");
        page->LoadHTML(html);
        page->Update();
        return page;
    }
}
