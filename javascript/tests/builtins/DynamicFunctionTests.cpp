// Functions made from source text: the joined text of the Function
// constructor and its three relatives, the syntax errors of the whole text,
// the prototype chosen through new.target, and the order of conversions.

#include "javascript/tests/builtins/ScriptRealm.h"

#include <gtest/gtest.h>

#include <string>

namespace javascript
{
    namespace dynamic_function_tests
    {
    TEST(JavaScriptDynamicFunction, JoinedTextAndCalls)
    {
        struct
        {
            const char* source;
            const char* log;
        } const cases[] = {
            {"var f = Function('a', 'b', 'return a + b'); log = f(2, 3) + '|' + f.name + '|' + f.length + '|' + f;",
             "5|anonymous|2|function anonymous(a,b\n) {\nreturn a + b\n}"},
            {"var f = new Function(); log = f.length + '|' + f() + '|' + f;",
             "0|undefined|function anonymous(\n) {\n\n}"},
            // One argument is the body; a parameter text may carry its own commas.
            {"log = Function('return 7')() + '|' + Function('a,b', 'c', 'return a + b + c').length;", "7|3"},
            // Only the joined text is checked: a comment opened in the
            // parameters and closed in the body is fine.
            {"log = String(Function('a /*', '*/) { return a')(4));", "4"},
            {"log = String(Function('a = 1 /*', '*/) { return a')());", "1"},
            // The arguments convert in order, the body last.
            {"var order = ''; var p = { toString() { order += 'p'; return 'x'; } };"
             " var b = { toString() { order += 'b'; return 'return x'; } };"
             " log = Function(p, b)(9) + order;",
             "9pb"},
            {"var order = ''; var b = { toString() { order += 'b'; return ''; } };"
             " try { Function(Symbol('s'), b); } catch (e) { log = e.constructor.name + ':' + order; }",
             "TypeError:"},
            // The function closes over the global environment, not the caller's.
            {"var v = 'global'; (function () { var v = 'local'; log = Function('return v')(); })();", "global"},
            // Errors inside name the calling script, not "anonymous".
            {"try { Function('\\n\\nthrow new Error(1)')(); } catch (e) {"
             " log = e.stack.includes('test.js:') + ',' + e.stack.includes('anonymous:'); }",
             "true,false"},
            {"log = (Function('return this')() === globalThis) + ',' + Function('\"use strict\"; return this')();",
             "true,undefined"},
        };
        for (const auto& item : cases)
        {
            testing::ScriptRealm realm;
            EXPECT_EQ(item.log, realm.Run(std::string("var log = ''; ") + item.source)) << item.source;
        }
    }

    TEST(JavaScriptDynamicFunction, SyntaxErrorsOfTheWholeText)
    {
        struct
        {
            const char* source;
            const char* log;
        } const cases[] = {
            // A body that ends the function early and adds a second one.
            {"Function('}; function g() {')", "SyntaxError:The parameters and the body do not make a function"},
            {"Function(') {}; function g(', '')", "SyntaxError:The parameters and the body do not make a function"},
            {"Function('){}; (function(', '')", "SyntaxError:no position"},
            // A parser error keeps the parser's message, without a position.
            {"Function('a', 'x y')", "SyntaxError:no position"},
            {"Function('a b', '')", "SyntaxError:no position"},
            {"Function('yield', 'return 1'); Reflect.getPrototypeOf(function* () {}).constructor('yield', '')",
             "SyntaxError:no position"},
            {"Reflect.getPrototypeOf(async function () {}).constructor('await', '')", "SyntaxError:no position"},
        };
        for (const auto& item : cases)
        {
            testing::ScriptRealm realm;
            const std::string source =
                std::string("var log = ''; try { ") + item.source +
                "; log = 'made'; } catch (e) { log = e.constructor.name + ':' +"
                " (e.message.startsWith('The parameters') ? e.message :"
                " (/line|column|anonymous:\\d/.test(e.message) || e.message === '' ? 'position ' + e.message :"
                " 'no position')); }";
            EXPECT_EQ(item.log, realm.Run(source)) << item.source;
        }
    }

    TEST(JavaScriptDynamicFunction, KindsAndPrototypes)
    {
        struct
        {
            const char* source;
            const char* log;
        } const cases[] = {
            {"log = (Function.prototype.constructor === Function) + ',' + Function.length + ','"
             " + Object.getOwnPropertyDescriptor(Function, 'prototype').writable + ','"
             " + (Reflect.getPrototypeOf(Function('')) === Function.prototype);",
             "true,1,false,true"},
            // The kinds' texts and prototypes (running them is the
            // interpreter's generator and async work).
            {"var GF = Reflect.getPrototypeOf(function* () {}).constructor; var g = GF('a', 'yield a; yield a + 1');"
             " log = (Reflect.getPrototypeOf(g) === GF.prototype) + ',' + String(g) + ','"
             " + (Reflect.getPrototypeOf(GF) === Function) + ',' + g.name + g.length;",
             "true,function* anonymous(a\n) {\nyield a; yield a + 1\n},true,anonymous1"},
            {"var AF = Reflect.getPrototypeOf(async function () {}).constructor; var f = new AF('x', 'return await x');"
             " log = (Reflect.getPrototypeOf(f) === AF.prototype) + ',' + String(f) + ','"
             " + (Reflect.getPrototypeOf(AF) === Function);",
             "true,async function anonymous(x\n) {\nreturn await x\n},true"},
            {"var AGF = Reflect.getPrototypeOf(async function* () {}).constructor; var f = AGF('yield 3');"
             " log = (Reflect.getPrototypeOf(f) === AGF.prototype) + ',' + String(f) + ','"
             " + (Reflect.getPrototypeOf(AGF) === Function);",
             "true,async function* anonymous(\n) {\nyield 3\n},true"},
            // new.target picks the prototype: its "prototype" when an object.
            {"function F() {} F.prototype = { marker: 1 };"
             " var f = Reflect.construct(Function, ['return 2'], F);"
             " log = f.marker + ',' + f() + ',' + (f instanceof F);",
             "1,2,true"},
            {"function F() {} F.prototype = 3; var f = Reflect.construct(Function, [''], F);"
             " log = String(Reflect.getPrototypeOf(f) === Function.prototype);",
             "true"},
            {"var F = function () {}.bind(); Object.defineProperty(F, 'prototype', { get() { throw new RangeError('p'); } });"
             " try { Reflect.construct(Function, [''], F); } catch (e) { log = e.constructor.name + e.message; }",
             "RangeErrorp"},
            {"var f = new Function('return new.target'); log = String(f()) + ',' + (new f() === undefined);",
             "undefined,false"},
        };
        for (const auto& item : cases)
        {
            testing::ScriptRealm realm;
            EXPECT_EQ(item.log, realm.Run(std::string("var log = ''; ") + item.source)) << item.source;
        }
    }
    }
}
