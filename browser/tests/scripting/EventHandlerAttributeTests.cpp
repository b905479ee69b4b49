// Event-handler attributes as script sees them: where the accessors live and in what order, their
// receiver rules with the lenient names, values that remove a handler, and a content attribute set
// again to the same text making its handler live again.

#include "browser/tests/scripting/BindingFixture.h"

#include <gtest/gtest.h>

using scripting_tests::BindingFixture;

namespace
{
    using EventHandlerAttributeTest = BindingFixture;

    // The "on" accessors among an object's own keys, in order.
    const char* const kHandlerKeys =
        "function handlers(o) { return Object.getOwnPropertyNames(o).filter(function (k) {"
        "return k.slice(0, 2) == 'on'; }); }";

    TEST_F(EventHandlerAttributeTest, AccessorsAndTheirPlaces)
    {
        Evaluate(kHandlerKeys);
        EXPECT_EQ(Run("var h = handlers(HTMLElement.prototype); [h.length, h[0], h[10], h[96]].join()"),
                  "97,onabort,onclick,onselectionchange");
        EXPECT_EQ(Run("var d = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'onclick');"
                      "[typeof d.get, typeof d.set, d.enumerable, d.configurable, d.get.name].join()"),
                  "function,function,true,true,get onclick");
        EXPECT_EQ(Run("handlers(Document.prototype).length"), "103");
        EXPECT_EQ(Run("handlers(Element.prototype).join()"), "onfullscreenchange,onfullscreenerror");
    }

    TEST_F(EventHandlerAttributeTest, ReceiversAndValues)
    {
        Evaluate("var svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');"
                 "function getter(name) { return Object.getOwnPropertyDescriptor(HTMLElement.prototype, name).get; }");
        EXPECT_EQ(Thrown("getter('onclick').call(svg)"), "TypeError: Illegal invocation");
        EXPECT_EQ(Run("String(getter('onmouseenter').call(svg))"), "undefined");
        EXPECT_EQ(Run("String(Document.prototype.onreadystatechange)"), "undefined");
        EXPECT_EQ(Run("var b = document.createElement('b'); var before = b.onclick; b.onclick = function () {};"
                      "var set = typeof b.onclick; b.onclick = 'text'; [before, set, b.onclick].join()"),
                  ",function,");
        // A div's "onafterprint" is no handler; the body's lands on the window.
        EXPECT_EQ(Run("var div = document.createElement('div'); div.setAttribute('onafterprint', 'x');"
                      "document.body.setAttribute('onafterprint', 'void 0');"
                      "[div.onafterprint, typeof window.onafterprint].join()"),
                  ",function");
    }

    TEST_F(EventHandlerAttributeTest, TheSameContentAttributeMakesTheHandlerLiveAgain)
    {
        EXPECT_EQ(Run("var happened = 0; var button = document.createElement('button');"
                      "button.setAttribute('onclick', 'happened++'); button.onclick = null;"
                      "button.setAttribute('onclick', 'happened++'); button.click(); happened"),
                  "1");
    }
}
