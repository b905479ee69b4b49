// The generator family's set-up: the prototype chain of generator, async and
// async generator functions, the constructors that are not globals, and the
// receiver checks of the generator methods.

#include "javascript/tests/builtins/ScriptRealm.h"

#include <gtest/gtest.h>

#include <string>

namespace javascript
{
    namespace generator_prototype_tests
    {
    // The scripts start from Reflect.getPrototypeOf on a function written in place, because the
    // constructors cannot be named as globals: the first row ends with typeof GeneratorFunction
    // reading undefined.
    TEST(JavaScriptGeneratorPrototypes, SetUpAndReceiverChecks)
    {
        struct
        {
            // Relies on log being declared already as a string, which the loop below does by
            // putting a declaration in front of the script.
            const char* source;
            // The complete final text of log, so the order of the parts counts. In the last row
            // the async generator's next reports a bad receiver through a rejected promise; the
            // message is appended by a catch callback and appears only once queued jobs have run.
            const char* log;
        } const cases[] = {
            {"var GF = Reflect.getPrototypeOf(function* () {}); var G = GF.constructor;"
             " var d = Reflect.getOwnPropertyDescriptor(G, 'prototype');"
             " log = (GF.prototype.constructor === GF) + ',' + G.name + G.length + ','"
             " + d.writable + d.enumerable + d.configurable + ',' + GF[Symbol.toStringTag] + ','"
             " + GF.prototype[Symbol.toStringTag] + ',' + (typeof GeneratorFunction);",
             "true,GeneratorFunction1,falsefalsefalse,GeneratorFunction,Generator,undefined"},
            {"var AF = Reflect.getPrototypeOf(async function () {});"
             " log = AF[Symbol.toStringTag] + ',' + Reflect.has(AF, 'prototype') + ',' + AF.constructor.name;",
             "AsyncFunction,false,AsyncFunction"},
            {"var AGF = Reflect.getPrototypeOf(async function* () {}); var AG = AGF.prototype;"
             " log = AG[Symbol.toStringTag] + ',' + (AG.constructor === AGF) + ','"
             " + (Reflect.getPrototypeOf(AG)[Symbol.asyncIterator] !== undefined) + ','"
             " + AGF.constructor.name;",
             "AsyncGenerator,true,true,AsyncGeneratorFunction"},
            {"var G = Reflect.getPrototypeOf(function* () {}).prototype;"
             " log = (typeof G[Symbol.iterator]) + ',' + G.next.length;",
             "function,1"},
            {"var G = Reflect.getPrototypeOf(function* () {}).prototype;"
             " try { G.next.call({}); } catch (e) { log = e.message; }",
             "next method called on incompatible receiver {}"},
            {"var G = Reflect.getPrototypeOf(function* () {}).prototype;"
             " try { G.throw.call(1); } catch (e) { log = e.message; }",
             "throw method called on incompatible receiver 1"},
            {"var AG = Reflect.getPrototypeOf(async function* () {}).prototype; log = 'no throw;';"
             " AG.next.call({}).catch(e => { log += e.message; });",
             "no throw;AsyncGenerator method called on incompatible receiver {}"},
        };
        for (const auto& item : cases)
        {
            // A realm for each row keeps the scripts' globals apart: G is the constructor in the
            // first row and the generator prototype in later ones.
            testing::ScriptRealm realm;
            // The source is streamed out on failure because the rows have no names of their own.
            EXPECT_EQ(item.log, realm.Run(std::string("var log = ''; ") + item.source)) << item.source;
        }
    }
    }
}
