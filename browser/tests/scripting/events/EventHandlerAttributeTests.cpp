// Event-handler attributes as script sees them: where the accessors live and in what order, their
// receiver rules with the lenient names, values that remove a handler, and a content attribute set
// again to the same text making its handler live again.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

namespace event_handler_attribute_tests
{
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

    // The handler name tables the build generates its C++ from, as script-array texts by table:
    // "['onabort','onauxclick',...]" (the tests run in browser/tests).
    std::map<std::string, std::string> HandlerNameTables()
    {
        std::map<std::string, std::string> tables;
        std::ifstream file("../scripting/events/tables/event-handler-names.txt");
        std::string line, table;
        while (std::getline(file, line))
        {
            if (line.empty() || line[0] == '#')
                continue;
            if (line[0] == '[')
            {
                table = line.substr(1, line.size() - 2);
                tables[table] = "";
                continue;
            }
            tables[table] += (tables[table].empty() ? "'" : ",'") + line + "'";
        }
        for (auto& entry : tables)
            entry.second = "[" + entry.second + "]";
        return tables;
    }

    TEST_F(EventHandlerAttributeTest, TheAccessorsAreThoseOfTheNameTables)
    {
        const std::map<std::string, std::string> tables = HandlerNameTables();
        ASSERT_EQ(tables.size(), 4u);
        Evaluate(kHandlerKeys);
        const std::string global = tables.at("global"), window = tables.at("window"),
                          document = tables.at("document"), fullscreen = tables.at("fullscreen");
        struct Case
        {
            std::string source;
            const char* result;
        };
        const Case cases[] = {
            // HTML and SVG elements have the global table in its order.
            {"handlers(HTMLElement.prototype).join() === " + global + ".join()", "true"},
            {"handlers(SVGElement.prototype).join() === " + global + ".join()", "true"},
            // Documents have the global, document and fullscreen names, elements the fullscreen ones.
            {"handlers(Document.prototype).sort().join() === " + global + ".concat(" + document + ", " + fullscreen +
                 ").sort().join()",
             "true"},
            {"handlers(Element.prototype).join() === " + fullscreen + ".join()", "true"},
            // The window has its own names besides the global ones; body forwards them.
            {window + ".every(function (n) { return n in self && n in HTMLBodyElement.prototype; })", "true"},
            {global + ".every(function (n) { return n in self; })", "true"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source.c_str()), entry.result) << entry.source;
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
}
