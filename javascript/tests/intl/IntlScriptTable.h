#pragma once

// A table of scripts run in one realm with every built-in family, each with
// the text of its completion value (or "throws " and the first line of what it
// threw).

#include "javascript/tests/builtins/ScriptRealm.h"

#include <gtest/gtest.h>

namespace javascript::testing
{
    struct IntlScriptCase
    {
        const char* script;
        const char* expected;
    };

    template <uint64_t N>
    void RunIntlScriptTable(const IntlScriptCase (&cases)[N])
    {
        ScriptRealm realm;
        for (const IntlScriptCase& c : cases)
            EXPECT_EQ(realm.Outcome(c.script), c.expected) << c.script;
    }
}
