// Error reports of thrown values that are not objects (a string, a number): such a value has no
// stack, so the report finds where script threw it through the runtime.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace thrown_primitive_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using ThrownPrimitiveTest = BindingFixture;

    TEST_F(ThrownPrimitiveTest, TheErrorEventNamesTheScriptAndLineThatThrewIt)
    {
        page->LoadHTML(core::StringView(
            "<script>var got = []; addEventListener('error', (e) => got.push(e.filename.slice(0, 22) + ' ' +"
            " e.lineno + ':' + e.colno + ' ' + e.error));</script>"
            "<script src=\"data:text/javascript,var a = 1;%0A  throw 'text';\"></script>"
            "<script src=\"data:text/javascript,function f() {%0A%0A throw 5; }%0Atry { throw 6; } catch (e) {}%0Af();\">"
            "</script>"
            "<script src=\"data:text/javascript,try { throw 7; } catch (e) {}%0A%0Athrow 7;\"></script>"));
        window = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(Run("got.join(' | ')"), "data:text/javascript,v 2:3 text | data:text/javascript,f 3:2 5 | "
                                          "data:text/javascript,t 3:1 7");
    }
}
}
