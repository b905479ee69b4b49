#pragma once

// The binding fixture with its page on a secure origin (https://example.com/), for members that
// only secure contexts have, such as crypto.subtle. The engine runs without a turn budget.

#include "browser/tests/scripting/support/BindingFixture.h"

namespace scripting_tests
{
    class SecurePageFixture : public BindingFixture
    {
    protected:
        void SetUp() override
        {
            engine.turnBudgetOn = false;
            page = core::MakePtr<browser::Page>();
            page->SetURL("https://example.com/");
            page->SetScriptRunner(&engine);
            page->LoadHTML("<p>page</p>");
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
        }
    };
}
