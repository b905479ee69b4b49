// Modules through the runtime's host entries and an in-memory loader: the
// import and export forms, cycles, live bindings and dead zones, star-export
// ambiguity, namespace objects, top-level await ordering, import() with its
// option checks and failures, import.meta, and errors kept for re-imports.

#include "javascript/interpreter/Interpreter.h"
#include "javascript/runtime/Environment.h"
#include "javascript/tests/modules/ModuleHost.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace javascript
{
    namespace module_tests
    {
    namespace
    {
        using testing::ModuleHost;
        using ModuleTable = std::vector<std::pair<const char*, const char*>>;

        // One row: a table of modules, the text of the importing module, and the string Run has to
        // answer.
        struct ModuleCase
        {
            // Printed with a failed comparison, with the tier added for the tree run.
            const char* name;
            // Goes into the loader's map, so the order of the entries has no effect on evaluation.
            ModuleTable modules;
            const char* main;
            const char* expected;
        };

        // The data pointer is the test's own counter, registered along with the hook, so it has to
        // live as long as code may still compile.
        void CountCompile(void* data, core::StringView, const FunctionCode&) { *static_cast<int*>(data) += 1; }

        // Module bodies run as bytecode, or with every unit refused on the
        // tree-walking tier, with the same outcome.
        std::string RunCase(const ModuleCase& c, bool tree)
        {
            // A host per run starts with an empty log and no loaded modules, so rows may reuse
            // names such as "a".
            ModuleHost host;
            // Set before any module is loaded, so that bodies as well as functions take the chosen
            // tier.
            host.runtime.GetInterpreter()->SetRefuseAllUnits(tree);
            int compiled = 0;
            host.runtime.SetCompileHook(CountCompile, &compiled);
            for (const auto& [name, text] : c.modules)
                host.loader.modules[name] = text;
            std::string outcome = host.Run(c.main);
            // On the tree tier nothing may compile. The added text makes the comparison fail even
            // where the logged outcome is right.
            if (tree && compiled != 0)
                outcome += " (compiled on the tree tier)";
            return outcome;
        }

        void RunCases(const std::vector<ModuleCase>& cases)
        {
            // The bytecode round goes through the whole table first, then the same rows run again
            // on the tree tier.
            for (int tree = 0; tree < 2; ++tree)
                for (const ModuleCase& c : cases)
                    EXPECT_EQ(RunCase(c, tree == 1), c.expected) << c.name << (tree == 1 ? " (tree)" : "");
        }
    }

    TEST(ModuleForms, ImportAndExportFormsBindWhatTheyName)
    {
        // The star export row logs "xzfalse": both names come through, but default does not, so
        // 'default' in ns is false. The self-import row works because Run names its text "main",
        // which makes the specifier lead back to the running module. In the row on repeated
        // imports "a" is asked for three times and logs once, ahead of "b", giving "abmain".
        RunCases({
            {"named", {{"a", "export const x = 1; export let y = 2;"}}, "import { x, y } from 'a'; log += x + y;", "3"},
            {"renamed", {{"a", "const v = 5; export { v as w };"}}, "import { w as z } from './a'; log += z;", "5"},
            {"default expression", {{"a", "export default 40 + 2;"}}, "import d from 'a'; log += d;", "42"},
            {"default function is hoisted and named",
             {{"a", "export default function f() { return 'f'; }"}},
             "import g from 'a'; log += g() + g.name;",
             "ff"},
            {"anonymous default function is named default",
             {{"a", "export default function () {}"}},
             "import g from 'a'; log += g.name;",
             "default"},
            {"default class", {{"a", "export default class K { m() { return 7; } }"}},
             "import K from 'a'; log += new K().m();", "7"},
            {"namespace import",
             {{"a", "export const x = 1; export function f() { return 2; }"}},
             "import * as ns from 'a'; log += ns.x + ns.f();",
             "3"},
            {"re-export of a name",
             {{"a", "export const x = 'ax';"}, {"b", "export { x as y } from 'a';"}},
             "import { y } from 'b'; log += y;",
             "ax"},
            {"star export",
             {{"a", "export const x = 'x'; export default 'no';"}, {"b", "export * from 'a'; export const z = 'z';"}},
             "import { x, z } from 'b'; import * as ns from 'b'; log += x + z + ('default' in ns);",
             "xzfalse"},
            {"namespace re-export",
             {{"a", "export const x = 'inner';"}, {"b", "export * as inner from 'a';"}},
             "import { inner } from 'b'; log += inner.x;",
             "inner"},
            {"import then export of the same name",
             {{"a", "export let x = 'a';"}, {"b", "import { x } from 'a'; export { x };"}},
             "import { x } from 'b'; log += x;",
             "a"},
            {"this at the top level is undefined", {}, "log += typeof this;", "undefined"},
            {"module code is strict", {}, "try { undeclared = 1; } catch (e) { log += e.name; }", "ReferenceError"},
            {"a module evaluates once however often it is imported",
             {{"a", "log += 'a';"}, {"b", "import 'a'; log += 'b';"}},
             "import 'a'; import 'b'; import 'a'; log += 'main';",
             "abmain"},
            {"a module importing itself evaluates once",
             {},
             "import * as self from 'main'; log += 'run'; export const k = 1;",
             "run"},
        });
    }

    TEST(ModuleForms, TopLevelCodeRunsItsStatements)
    {
        // The first row adds 1 + 2 + 3 + 4 + 5 to reach 15. In the row on changing exports x is 2
        // after the increment, so y becomes 20 before the importer reads either. The loop row
        // needs a binding per turn, since a shared one would log "333b" instead of "012b". In the
        // row whose body throws, "a;" was logged, yet the answer is the error alone, as Outcome
        // does not show the log after a throw.
        RunCases({
            {"declarations of every kind",
             {{"a", "var v = 1; let l = 2; const c = 3; function f() { return 4; } class K { static k = 5; }"
                    "export const sum = v + l + c + f() + K.k;"}},
             "import { sum } from 'a'; log += sum;",
             "15"},
            {"closures over block bindings of the top level",
             {},
             "const fs = []; for (let i = 0; i < 3; i++) fs.push(() => i); { let b = 'b'; fs.push(() => b); }"
             "log += fs.map(f => f()).join('');",
             "012b"},
            {"a dead zone at the top level",
             {},
             "try { log += early; } catch (e) { log += e.name; } let early = 1;",
             "ReferenceError"},
            {"exported bindings change as the body runs",
             {{"a", "export let x = 1; x++; export var y; y = x * 10;"}},
             "import { x, y } from 'a'; log += x + ':' + y;",
             "2:20"},
            {"an error thrown by the body fails the import",
             {{"a", "log += 'a;'; null.f;"}},
             "import 'a'; log += 'never';",
             "throws: Cannot read properties of null (reading 'f')"},
            {"await in try, catch and finally",
             {},
             "try { await Promise.reject(new Error('r')); } catch (e) { log += await e.message; } "
             "finally { log += await ';f'; }",
             "r;f"},
            {"import.meta and private members in the body",
             {},
             "class P { #p = typeof import.meta; static read(o) { return o.#p; } } log += P.read(new P());",
             "object"},
        });
        // The bodies themselves compile: a module and its importer, without
        // any function.
        ModuleHost host;
        // Counts on the bytecode tier, where RunCase does not check how much was compiled.
        int compiled = 0;
        host.runtime.SetCompileHook(CountCompile, &compiled);
        host.loader.modules["a"] = "export let x = 1;";
        EXPECT_EQ(host.Run("import { x } from 'a'; log += x;"), "1");
        // One unit for the body of "a" and one for the importer, which are the two bodies of this
        // graph.
        EXPECT_EQ(compiled, 2);
        // In a cycle a module's function may run before its body does; the
        // body still compiles.
        ModuleHost cycle;
        // The counter is shared with the first host, so it starts again from zero for the second
        // one.
        compiled = 0;
        cycle.runtime.SetCompileHook(CountCompile, &compiled);
        // Evaluation goes from the importer to "a" and on to "b", whose import of "a" closes the
        // cycle. So "b" runs first and calls f while the body of "a" has not started, and the log
        // reads "fa".
        cycle.loader.modules["a"] = "import 'b'; export function f() { return 'f'; } log += 'a';";
        cycle.loader.modules["b"] = "import { f } from 'a'; log += f();";
        EXPECT_EQ(cycle.Run("import 'a';"), "fa");
        // Three bodies and the function f make four; a body missing from the count would mean it
        // fell back to the other tier.
        EXPECT_EQ(compiled, 4);
    }

    TEST(ModuleForms, BindingsAreLiveAndImportsAreConstant)
    {
        // The first row logs 0, calls bump twice and logs 2, which a copied import could not give.
        // In the last row the module finishes before its importer, so read() already sees "s2".
        // Assigning to an import throws a TypeError even though the exporting module declared it
        // with let.
        RunCases({
            {"live binding",
             {{"counter", "export let count = 0; export function bump() { count++; }"}},
             "import { count, bump } from 'counter'; log += count; bump(); bump(); log += count;",
             "02"},
            {"live through a namespace",
             {{"counter", "export let count = 0; export function bump() { count++; }"}},
             "import * as c from 'counter'; c.bump(); log += c.count;",
             "1"},
            {"assignment to an import",
             {{"a", "export let x = 1;"}},
             "import { x } from 'a'; try { x = 2; } catch (e) { log += e.name + ': ' + e.message; }",
             "TypeError: Assignment to constant variable."},
            {"functions of a module see its bindings",
             {{"a", "let secret = 's'; export function read() { return secret; } secret += '2';"}},
             "import { read } from 'a'; log += read();",
             "s2"},
        });
    }

    TEST(ModuleCycles, CyclesEvaluateInPostOrderWithDeadZones)
    {
        // In "cycle order" the walk goes main, a, b; "b" finds "a" already being visited and runs
        // first, hence "bamain". The function row works since hello is set up before any body
        // runs, while a let stays unreadable until its own statement has run. That is why "b"
        // first logs the ReferenceError, and read() called later from "a" gives 1. The namespace
        // row enters through "b", so there "a" is the module that runs too early.
        RunCases({
            {"cycle order",
             {{"a", "import 'b'; log += 'a';"}, {"b", "import 'a'; log += 'b';"}},
             "import 'a'; log += 'main';",
             "bamain"},
            {"a hoisted function is callable before its module runs",
             {{"a", "import { early } from 'b'; export function hello() { return 'hi'; } log += early;"},
              {"b", "import { hello } from 'a'; export const early = hello();"}},
             "import 'a';",
             "hi"},
            {"a let read before its module runs is in its dead zone",
             {{"a", "import { read } from 'b'; export let x = 1; log += read();"},
              {"b", "import { x } from 'a'; export function read() { return x; }"
                    " try { x; } catch (e) { log += e.name + ': ' + e.message + ';'; }"}},
             "import 'a';",
             "ReferenceError: Cannot access 'x' before initialization;1"},
            {"a namespace read in the dead zone",
             {{"a", "import * as b from 'b'; try { b.x; } catch (e) { log += e.message; } export const y = 1;"},
              {"b", "import 'a'; export let x = 2;"}},
             "import 'b';",
             "Cannot access 'x' before initialization"},
        });
    }

    TEST(ModuleLinking, UnresolvableImportsFailWhileLinking)
    {
        // Messages quote the specifier as written, so "./b" keeps its prefix although it loads
        // "b". A name reached twice is a conflict when the paths end at different bindings; both
        // paths to the same export of "a" are fine. Importing a conflicting name fails, whereas a
        // namespace merely leaves it out. The parse error's place counts from 1: in "export const
        // = 1;" the "=" is character 14. The last two specifier rows separate a name without text
        // from one that does not resolve.
        RunCases({
            {"missing export",
             {{"a", "export const x = 1;"}},
             "import { nope } from 'a';",
             "throws: The requested module 'a' does not provide an export named 'nope'"},
            {"default never comes through a star export",
             {{"a", "export default 1;"}, {"b", "export * from 'a';"}},
             "import d from './b';",
             "throws: The requested module './b' does not provide an export named 'default'"},
            {"ambiguous star exports",
             {{"a", "export const x = 1;"}, {"b", "export const x = 2;"}, {"c", "export * from 'a'; export * from 'b';"}},
             "import { x } from 'c';",
             "throws: The requested module 'c' contains conflicting star exports for name 'x'"},
            {"an ambiguous name is left out of the namespace",
             {{"a", "export const x = 1;"}, {"b", "export const x = 2;"},
              {"c", "export * from 'a'; export * from 'b'; export const y = 3;"}},
             "import * as ns from 'c'; log += ('x' in ns) + ',' + ns.x + ',' + Object.keys(ns);",
             "false,undefined,y"},
            {"the same binding through two paths is not ambiguous",
             {{"a", "export const x = 'one';"}, {"b", "export * from 'a';"}, {"c", "export * from 'a'; export * from 'b';"}},
             "import { x } from 'c'; log += x;",
             "one"},
            {"an indirect export of a missing name",
             {{"a", "export const x = 1;"}, {"b", "export { nope as y } from 'a';"}},
             "import 'b';",
             "throws: The requested module 'a' does not provide an export named 'nope'"},
            {"a module that fails to parse",
             {{"a", "export const = 1;"}},
             "import 'a';",
             "throws: Unexpected token '=' (a:1:14)"},
            {"a module the loader cannot find", {}, "import 'missing';", "throws: Cannot load module 'missing': not found"},
            {"a specifier the loader cannot resolve",
             {},
             "import 'unresolvable';",
             "throws: Cannot resolve module 'unresolvable': no such place"},
            {"an unsupported attribute of a static import",
             {{"a", "export default 1;"}},
             "import a from 'a' with { mode: 'x' };",
             "throws: Import attribute 'mode' is not supported"},
            // An unknown key is the error before an unknown type, though "type" sorts first.
            {"an unsupported attribute beside an unsupported type",
             {{"a", "export default 1;"}},
             "import a from 'a' with { unknown: 'x', type: 'bogus' };",
             "throws: Import attribute 'unknown' is not supported"},
        });
    }
    }
}

namespace javascript
{
    namespace module_tests
    {
    TEST(ModuleNamespace, BehavesAsTheNamespaceExoticObject)
    {
        // Keys sort by code unit: U+10000 starts with the surrogate d800 and so comes before ffff,
        // though its code point is larger. Defining an export succeeds when the descriptor changes
        // nothing, so { value: 1 } and {} pass while { value: 2 } fails; plain writes fail
        // although the descriptor says writable. In the prototype row join() prints null and
        // undefined as nothing, which explains the empty places. In the description row "a" prints
        // itself before late is initialised, and the importer prints it afterwards.
        RunCases({
            {"keys in code-unit order, then the tag",
             {{"a", "export const b = 1, B = 2, a = 3, _ = 4;"}},
             "import * as ns from 'a'; log += Reflect.ownKeys(ns).map(String).join();",
             "B,_,a,b,Symbol(Symbol.toStringTag)"},
            {"an astral name sorts by its high surrogate",
             {{"a", "const v = 1; export { v as '\\uFFFF', v as '\\u{10000}' };"}},
             "import * as ns from 'a'; log += Object.keys(ns).map(k => k.charCodeAt(0).toString(16)).join();",
             "d800,ffff"},
            {"an index-like export name",
             {{"a", "const v = 'zero'; export { v as '0' };"}},
             "import * as ns from 'a'; log += ns[0] + ',' + (0 in ns) + ',' + Object.keys(ns);",
             "zero,true,0"},
            {"the tag", {{"a", "export const x = 1;"}},
             "import * as ns from 'a'; log += Object.prototype.toString.call(ns);", "[object Module]"},
            {"writes fail and keep the value",
             {{"a", "export let x = 1;"}},
             "import * as ns from 'a'; log += Reflect.set(ns, 'x', 2) + ',' + ns.x + ',';"
             " try { ns.x = 3; } catch (e) { log += e.name; }",
             "false,1,TypeError"},
            {"defining an export",
             {{"a", "export let x = 1;"}},
             "import * as ns from 'a'; const d = (p) => Reflect.defineProperty(ns, 'x', p);"
             " log += [d({ value: 1 }), d({}), d({ writable: false }), d({ enumerable: false }),"
             " d({ configurable: true }), d({ get() {} }), d({ value: 2 }), d({ value: 1, writable: true })].join();",
             "true,true,false,false,false,false,false,true"},
            {"the descriptor of an export",
             {{"a", "export let x = 1;"}},
             "import * as ns from 'a'; const d = Object.getOwnPropertyDescriptor(ns, 'x');"
             " log += [d.value, d.writable, d.enumerable, d.configurable].join();",
             "1,true,true,false"},
            {"deleting",
             {{"a", "export let x = 1;"}},
             "import * as ns from 'a'; log += Reflect.deleteProperty(ns, 'x') + ',' + Reflect.deleteProperty(ns, 'y');",
             "false,true"},
            {"prototype and extensibility",
             {{"a", "export let x = 1;"}},
             "import * as ns from 'a'; log += [Reflect.setPrototypeOf(ns, null), Reflect.setPrototypeOf(ns, {}),"
             " Object.isExtensible(ns), Object.getPrototypeOf(ns), 'x' in ns, 'y' in ns, ns.y].join();",
             "true,false,false,,true,false,"},
            {"its description in messages: exports in order, an uninitialised one marked",
             {{"a", "import * as self from 'a'; try { WeakMap.prototype.get.call(self, {}); }"
                    " catch (e) { log += e.message; } export let late = 1; export function early() {}"}},
             "import * as ns from 'a'; try { WeakMap.prototype.get.call(ns, {}); } catch (e) { log += ' / ' + e.message; }",
             "Method WeakMap.prototype.get called on incompatible receiver [Module: null prototype] { early: "
             "[Function: early], late: <uninitialized> } / Method WeakMap.prototype.get called on incompatible "
             "receiver [Module: null prototype] { early: [Function: early], late: 1 }"},
            {"one namespace per module",
             {{"a", "export let x = 1;"}, {"b", "import * as n from 'a'; export { n };"}},
             "import * as ns from 'a'; import { n } from 'b'; log += (ns === n);",
             "true"},
            {"a JSON module has one default key",
             {{"data", "{\"k\": [1, 2]}"}},
             "import * as ns from 'data' with { type: 'json' }; log += Object.keys(ns) + ':' + ns.default.k;",
             "default:1,2"},
            {"a text module gives its text",
             {{"t", "line one"}},
             "import t from 't' with { type: 'text' }; log += t;",
             "line one"},
        });
    }

    TEST(ModuleEvaluationOrder, TopLevelAwaitRunsParentsWhenTheirDependenciesFinish)
    {
        // A module that awaits lets its siblings go ahead, so "B;" is logged before "A;", but a
        // parent waits for all its dependencies. In the row with four modules Y awaits once and X
        // three times. Y therefore finishes first and releases P2 at once, then X releases P1, and
        // main runs last: "Y;P2;X;P1;main".
        RunCases({
            {"a chain waits for its awaiting leaf",
             {{"A", "log += 'A1;'; await null; log += 'A2;';"}, {"B", "import 'A'; log += 'B;';"}},
             "import 'B'; log += 'main';",
             "A1;A2;B;main"},
            {"a synchronous sibling runs first",
             {{"A", "await 0; log += 'A;';"}, {"B", "log += 'B;';"}},
             "import 'A'; import 'B'; log += 'main';",
             "B;A;main"},
            {"parents run in the order their dependencies finish",
             {{"X", "await 1; await 1; await 1; log += 'X;';"}, {"Y", "await 1; log += 'Y;';"},
              {"P1", "import 'X'; log += 'P1;';"}, {"P2", "import 'Y'; log += 'P2;';"}},
             "import 'P1'; import 'P2'; log += 'main';",
             "Y;P2;X;P1;main"},
            {"an awaited value",
             {{"A", "export const v = await Promise.resolve(5);"}},
             "import { v } from 'A'; log += v * 2;",
             "10"},
            {"a rejection in an awaiting module fails its importers",
             {{"A", "await null; throw new Error('late');"}, {"B", "import 'A'; log += 'never';"}},
             "import 'B';",
             "throws: late"},
            {"await in a block and a loop of the top level",
             {},
             "for (let i = 0; i < 3; i++) { log += await i; } { log += await 'x'; }",
             "012x"},
        });
    }

    TEST(ModuleEvaluationOrder, AFailedModuleKeepsItsErrorForEveryLaterImport)
    {
        ModuleHost host;
        // The global counter tells a second run of the body apart from a replay of the kept error.
        host.loader.modules["bad"] = "globalThis.runs = (globalThis.runs || 0) + 1; throw new Error('boom');";
        host.loader.modules["uses"] = "import 'bad'; log += 'never';";
        EXPECT_EQ(host.Run("import 'bad';", "first"), "throws: boom");
        // Kept aside because the next failing Run overwrites lastThrown.
        const Value first = host.lastThrown;
        EXPECT_EQ(host.Run("import 'uses';", "second"), "throws: boom");
        // The same object has to come back, not an equal one, so the cells are compared.
        EXPECT_TRUE(first.IsObject() && host.lastThrown.AsCell() == first.AsCell());
        // Placed on the global object so that the script below can compare identities itself.
        host.Global()->SetByName(core::StringView("first"), first);
        // The log holds nothing from the two failed runs, since both modules threw before they
        // could log, so the answer is just "boomtrue".
        EXPECT_EQ(host.Run("import('bad').catch(e => log += e.message + (e === globalThis.first));", "third"),
                  "boomtrue");
        Value runs;
        host.Global()->GetByName(runs, core::StringView("runs"));
        // Three imports reached "bad", one of them through "uses", and its body ran once.
        EXPECT_EQ(runs.AsNumber(), 1);
    }

    TEST(ModuleEvaluationOrder, EvaluateAnswersOnePromiseAndOrdersAsyncModules)
    {
        ModuleHost host;
        host.loader.modules["A"] = "await 0;";
        host.loader.modules["B"] = "import 'A';";
        host.loader.modules["C"] = "import 'B';";
        // The record is driven by hand here, without EvaluateModule, so the states between the
        // steps can be seen. Loading, linking and evaluating have to come in this order.
        CellRef c = LoadModuleRecord(&host.runtime, core::StringView("C"), ModuleType::Script);
        auto* root = c.As<ModuleRecord>();
        root->LoadRequestedModules();
        root->Link();
        CellRef first = root->Evaluate();
        CellRef second = root->Evaluate();
        // A second Evaluate returns the promise of the first and starts nothing new.
        EXPECT_EQ(first.Get(), second.Get());
        ModuleRecord* a = host.runtime.FindModule(core::StringView("A"), 0);
        ModuleRecord* b = host.runtime.FindModule(core::StringView("B"), 0);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // The numbers are relative to n, so the test does not depend on where the runtime starts
        // counting.
        const int64_t n = a->AsyncEvaluationOrder();
        EXPECT_GE(n, 0);
        // "B" and "C" contain no await; they get numbers because they wait for "A", each after its
        // own dependency.
        EXPECT_EQ(b->AsyncEvaluationOrder(), n + 1);
        EXPECT_EQ(root->AsyncEvaluationOrder(), n + 2);
        // No job has run yet, so "A" is still held at its await and the whole chain waits with it.
        EXPECT_EQ(root->Status(), ModuleRecord::EvaluatingAsync);
        EXPECT_EQ(first.As<PromiseObject>()->State(), PromiseObject::Pending);
        // Running the jobs resumes "A", and its completion lets "B" and then the root finish in
        // the same drain.
        host.runtime.RunMicrotasks();
        EXPECT_EQ(first.As<PromiseObject>()->State(), PromiseObject::Fulfilled);
        for (ModuleRecord* record : {a, b, root})
        {
            EXPECT_EQ(record->Status(), ModuleRecord::Evaluated);
            // A finished module gives up its place in the order for this marker.
            EXPECT_EQ(record->AsyncEvaluationOrder(), ModuleRecord::AsyncDone);
        }
    }

    TEST(ModuleLinking, ASyntheticModuleHoldsUndefinedUntilEvaluated)
    {
        // A JSON module has no body; its default export is set by Evaluate. The test looks at the
        // binding before and after that step.
        ModuleHost host;
        host.loader.modules["data"] = "{\"k\": 1}";
        CellRef cell = LoadModuleRecord(&host.runtime, core::StringView("data"), ModuleType::Json);
        auto* record = cell.As<ModuleRecord>();
        record->LoadRequestedModules();
        record->Link();
        ASSERT_NE(record->GetEnvironment(), nullptr);
        // The environment stands alone, with no outer scope behind it.
        EXPECT_EQ(record->GetEnvironment()->Outer(), nullptr);
        Binding* binding = record->GetEnvironment()->FindBinding(host.runtime.WellKnownName(WellKnown::Default));
        ASSERT_NE(binding, nullptr);
        // Linking already creates the binding, and it holds undefined rather than being in a dead
        // zone.
        EXPECT_TRUE(binding->value.IsUndefined());
        StringArray names;
        ModuleStack seen;
        record->GetExportedNames(names, seen);
        // The parsed value's own key "k" does not become an export; default is the single name.
        ASSERT_EQ(names.Count(), 1u);
        EXPECT_EQ(names[0].Get(), host.runtime.WellKnownName(WellKnown::Default));
        CellRef promise = record->Evaluate();
        // Fulfilled on return, with no job run in between.
        EXPECT_EQ(promise.As<PromiseObject>()->State(), PromiseObject::Fulfilled);
        // Looked up afresh instead of relying on the pointer from before the evaluation.
        binding = record->GetEnvironment()->FindBinding(host.runtime.WellKnownName(WellKnown::Default));
        EXPECT_TRUE(binding->value.IsObject());
    }

    TEST(ModuleEvaluationOrder, ARejectedRootSettlesBeforeItsAsyncParents)
    {
        // Two roots are evaluated by hand, where the second one depends on the first and fails
        // with it.
        ModuleHost host;
        host.loader.modules["A"] = "await 0; throw 'x';";
        host.loader.modules["B"] = "import 'A';";
        CellRef a = LoadModuleRecord(&host.runtime, core::StringView("A"), ModuleType::Script);
        CellRef b = LoadModuleRecord(&host.runtime, core::StringView("B"), ModuleType::Script);
        a.As<ModuleRecord>()->LoadRequestedModules();
        b.As<ModuleRecord>()->LoadRequestedModules();
        a.As<ModuleRecord>()->Link();
        b.As<ModuleRecord>()->Link();
        // "A" starts first and stops at its await, so "B" finds it unfinished and becomes one of
        // its waiting parents.
        CellRef pa = a.As<ModuleRecord>()->Evaluate();
        CellRef pb = b.As<ModuleRecord>()->Evaluate();
        // Put on the global object so that a classic script can attach the handlers.
        host.Global()->SetByName(core::StringView("pa"), Value::FromCell(pa.Get()));
        host.Global()->SetByName(core::StringView("pb"), Value::FromCell(pb.Get()));
        // The handler of pb is attached first, yet "A" is logged first, so the order comes from
        // when the promises settle and not from when they were observed.
        EXPECT_EQ(host.RunScript("pb.catch(() => log += 'B'); pa.catch(() => log += 'A');"), "AB");
        // Both rejections happen in the script's checkpoint, after the handlers are in place, so
        // the hook has nothing to report.
        EXPECT_TRUE(host.reports.empty());
    }
    }
}

namespace javascript
{
    namespace module_tests
    {
    namespace
    {
        // import() of the expression with the modules a ("x" = 1), data (JSON)
        // and t (text): the namespace's key or the rejection as "rejects
        // Name: message".
        std::string DynamicImportOutcome(const char* call)
        {
            ModuleHost host;
            host.loader.modules["a"] = "export const x = 1;";
            host.loader.modules["data"] = "{\"k\": \"json\"}";
            host.loader.modules["t"] = "plain text";
            // The part before the colon is logged at once and shows that the call returned a
            // promise, even for bad options. Afterwards "a" gives ns.x, which is 1. The JSON
            // module has no x and gives default.k, which is "json"; the text has no k either, so
            // the text itself is logged.
            const std::string source = std::string("const p = ") + call +
                                       "; log += (p instanceof Promise) + ':';"
                                       " p.then(ns => log += ns.x !== undefined ? ns.x : ns.default.k || ns.default,"
                                       " e => log += 'rejects ' + e.name + ': ' + e.message);";
            // Run returns after the jobs are drained, so the reaction to the import is already in
            // the log.
            return host.Run(source);
        }
    }

    // A bad argument or option rejects the promise and does not throw from the call, which is why
    // each expectation begins with "true:".
    TEST(ModuleDynamicImport, OptionsAndFailuresSettleThePromise)
    {
        struct Case
        {
            const char* call;
            const char* expected;
        };
        // The row with a symbol key and a non-enumerable "mode" succeeds, because just the
        // enumerable string keys of the with object count as attributes. Without that rule both
        // its key and its number value would be refused. The toString row shows that an error
        // thrown while the specifier is converted reaches the promise unchanged.
        const Case cases[] = {
            {"import('a')", "true:1"},
            {"import('./a', {})", "true:1"},
            {"import('a', { with: undefined })", "true:1"},
            {"import('data', { with: { type: 'json' } })", "true:json"},
            {"import('t', { with: { type: 'text' } })", "true:plain text"},
            {"import('a', { with: { type: 'css' } })", "true:rejects TypeError: Module type 'css' is not supported"},
            {"import('a', { with: { mode: 'x' } })", "true:rejects TypeError: Import attribute 'mode' is not supported"},
            {"import('a', null)", "true:rejects TypeError: The options of import() have to be an object"},
            {"import('a', { with: 1 })",
             "true:rejects TypeError: The with of the options of import() has to be an object"},
            {"import('a', { with: { type: 1 } })", "true:rejects TypeError: Import attribute 'type' has to be a string"},
            {"import('a', { with: Object.defineProperty({ [Symbol()]: 1 }, 'mode', { value: 1 }) })", "true:1"},
            {"import({ toString() { throw new RangeError('no text'); } })", "true:rejects RangeError: no text"},
            {"import('missing')", "true:rejects TypeError: Cannot load module 'missing': not found"},
            {"import('unresolvable')", "true:rejects TypeError: Cannot resolve module 'unresolvable': no such place"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(DynamicImportOutcome(c.call), c.expected) << c.call;
    }

    TEST(ModuleDynamicImport, RunsInALaterJobAndSharesRecords)
    {
        // The getter row logs "wtb": the with object is read once, then both attribute values in
        // key order, and not until then is "b" refused. In the row about records the type belongs
        // to the key, so "d" as a script module and "d" as JSON have different namespaces. In the
        // JSON error row "\r\n" counts as one line break, which puts the x after two spaces at
        // 2:3. The two urls in the import.meta row differ because each module has a meta object of
        // its own.
        RunCases({
            {"linking and evaluation wait for a job",
             {{"a", "log += 'a;';"}},
             "import('a').then(() => log += 'done'); log += 'sync;';",
             "sync;a;done"},
            {"one record and namespace per name and type",
             {{"d", "1"}},
             "Promise.all([import('d'), import('d'), import('d', { with: { type: 'json' } })])"
             ".then(([x, y, j]) => log += (x === y) + ',' + (x === j) + ',' + j.default);",
             "true,false,1"},
            {"a JSON module that does not parse fails at its own place",
             {{"j", "{\"a\": 1,\r\n  x}"}},
             "import('j', { with: { type: 'json' } }).catch(e => log += e.name + ' ' + e.stack.split('\\n')[1].trim());",
             "SyntaxError at j:2:3"},
            {"getters of the with object run once each, in key order",
             {{"a", "export const x = 1;"}},
             "const w = { get type() { log += 't'; return 'json'; }, get b() { log += 'b'; return 's'; } };"
             " import('a', { get with() { log += 'w'; return w; } }).catch(e => log += ':' + e.message);",
             "wtb:Import attribute 'b' is not supported"},
            {"a failed link rejects",
             {{"a", "import { nope } from 'b';"}, {"b", ""}},
             "import('a').catch(e => log += e.name + ': ' + e.message);",
             "SyntaxError: The requested module 'b' does not provide an export named 'nope'"},
            {"malformed JSON rejects with JSON's SyntaxError, each time",
             {{"bj", "{"}},
             "import('bj', { with: { type: 'json' } }).catch(e => { log += e.name;"
             " return import('bj', { with: { type: 'json' } }); }).catch(e => log += ',' + e.name);",
             "SyntaxError,SyntaxError"},
            {"a module that fails to parse rejects",
             {{"a", "let let = 1;"}},
             "import('a').catch(e => log += e.name);",
             "SyntaxError"},
            {"import.meta",
             {{"a", "export const url = import.meta.url, same = import.meta === import.meta,"
                    " proto = Object.getPrototypeOf(import.meta);"}},
             "import { url, same, proto } from 'a'; log += url + ',' + import.meta.url + ',' + same + ',' + proto;",
             "mem:a,mem:main,true,null"},
            {"import.meta inside a function of a module",
             {{"a", "export function where() { return import.meta.url; }"}},
             "import { where } from 'a'; log += where() + where();",
             "mem:amem:a"},
            {"import() inside a function of a module",
             {{"a", "export function load() { return import('b'); }"}, {"b", "export const y = 'b';"}},
             "import { load } from 'a'; log += (await load()).y;",
             "b"},
        });
    }

    // The module map keeps a module that could not be loaded or did not parse as it keeps a loaded
    // one: the loader is not asked again and every import throws the first error object.
    TEST(ModuleDynamicImport, AFailedLoadIsRememberedWithItsError)
    {
        ModuleHost host;
        host.loader.modules["bad"] = "export const = 1;";
        // "late" is not in the table yet, so this import fails; the error is kept in a global
        // array for later runs to compare with.
        EXPECT_EQ(host.Run("globalThis.errors = []; import('late').catch(e => { errors.push(e); log += 'no;'; });", "first"),
                  "no;");
        // Now the loader could answer, so a success in the next run would mean that it had been
        // asked a second time.
        host.loader.modules["late"] = "export const v = 'yes';";
        // The answer still begins with "no;" from the first run, as the log carries on across runs
        // of one host.
        EXPECT_EQ(host.Run("import('late').catch(e => log += (e === errors[0]) + ';');", "second"), "no;true;");
        // The texts given to Run do not pass through FindModule, so a single "late" is all that
        // may be here.
        EXPECT_EQ(host.loader.finds, (std::vector<std::string>{"late"}));
        // The same rule for a module whose text was found but does not parse; its error lands at
        // index 1 of the array.
        EXPECT_EQ(host.Run("import('bad').catch(e => { errors.push(e); log += e.name + ';'; });", "third"),
                  "no;true;SyntaxError;");
        EXPECT_EQ(host.Run("import('bad').catch(e => log += (e === errors[1]) + ';');", "fourth"),
                  "no;true;SyntaxError;true;");
    }

    TEST(ModuleDynamicImport, WorksFromAClassicScript)
    {
        ModuleHost host;
        host.loader.modules["a"] = "export default 'from a';";
        // The reaction has run by the time RunScript reads the log, thanks to its checkpoint.
        EXPECT_EQ(host.RunScript("import('a').then(ns => log += ns.default);"), "from a");
        // A script may call import(), but import.meta belongs to module code. Going through eval
        // turns the early error into one the script can catch.
        EXPECT_EQ(host.RunScript("try { eval('import.meta'); } catch (e) { log += ';' + e.name; }"), "from a;SyntaxError");
    }

    TEST(ModuleDynamicImport, WithoutALoaderEveryImportFails)
    {
        ModuleHost host;
        // Takes away the loader that the host's constructor installed.
        host.runtime.SetModuleLoader(nullptr);
        // The three entries fail in their own ways: import() rejects its promise, while the static
        // import and the host's Import come back as a throw. Import also words its message
        // differently, as it has no importing module.
        EXPECT_EQ(host.RunScript("import('x').catch(e => log += e.message);"),
                  "Cannot import 'x': there is nothing to load modules with");
        EXPECT_EQ(host.Run("import 'x';"), "throws: Cannot import 'x': there is nothing to load modules with");
        EXPECT_EQ(host.Import("x"), "throws: Cannot load module 'x': there is nothing to load modules with");
    }

    TEST(ModuleDynamicImport, AHostCanFinishTheImportLater)
    {
        ModuleHost host;
        // From here on the loader keeps each dynamic import's continuation and reports that it
        // will finish it later.
        host.loader.deferImports = true;
        host.loader.modules["a"] = "export const x = 'late';";
        // Run comes back although the import is open; the module's text is in the table, but the
        // promise waits for the continuation.
        EXPECT_EQ(host.Run("import('a').then(ns => log += ns.x); log += 'waiting;';"), "waiting;");
        ASSERT_EQ(host.loader.deferred, (std::vector<std::string>{"a"}));
        Value length;
        // The continuation is an ordinary function object that declares no parameters, so the host
        // calls it without arguments.
        static_cast<Object*>(host.loader.continuations[0].AsCell())->GetByName(length, core::StringView("length"));
        EXPECT_EQ(length.AsNumber(), 0);
        Completion completion;
        // This call completes the import. The reaction has logged by the time it returns, with no
        // separate drain by the test.
        host.runtime.Call(completion, host.loader.continuations[0], Value(), nullptr, 0);
        EXPECT_FALSE(completion.threw);
        EXPECT_EQ(host.Log(), "waiting;late");
    }

    TEST(ModuleHostEntries, ImportModuleReusesTheRealmsRecord)
    {
        ModuleHost host;
        host.loader.modules["app"] = "log += 'app;'; export const v = 1;";
        EXPECT_EQ(host.Import("app"), "app;");
        // A second evaluation would have made the log "app;app;", since it is not cleared between
        // the calls.
        EXPECT_EQ(host.Import("app"), "app;");
        // The loader was asked once, so the second Import was served from the record of the first.
        EXPECT_EQ(host.loader.finds, (std::vector<std::string>{"app"}));
        EXPECT_EQ(host.Run("await 0; log += 'awaited';"), "app;awaited");
        // A thrown number has no text here, so the value is checked through lastThrown on the next
        // line.
        EXPECT_EQ(host.Run("throw 7;"), "throws: (not a string)");
        EXPECT_EQ(host.lastThrown.AsNumber(), 7);
    }

    // The evaluation promise of a module still awaiting after the checkpoint goes to the host, so
    // that it can report a later rejection; a module that finished, at once or within the
    // checkpoint, or threw, hands over none.
    TEST(ModuleHostEntries, AModuleStillAwaitingHandsOverItsEvaluationPromise)
    {
        ModuleHost host;
        // Runs source as a module text, or takes it as a module name when import is true. The last
        // argument of both runtime calls is where a pending promise is handed over.
        const auto run = [&](const std::string& source, CellRef& waiting, bool import = false) {
            Completion completion;
            if (import)
                host.runtime.ImportModule(completion, core::StringView(source.data(), source.data() + source.size()),
                                          &waiting);
            else
                host.runtime.EvaluateModule(completion, core::StringView(source.data(), source.data() + source.size()),
                                            core::StringView("main"), &waiting);
            return completion.threw;
        };
        // The three cases are finishing at once, finishing within the checkpoint, and throwing
        // after an await. The result of run is ignored because the last one does throw.
        for (const char* settled : {"log += 'sync';", "await Promise.resolve(); log += 'awaited';", "await 0; throw 1;"})
        {
            // Declared inside the loop so that a promise handed over by one case cannot be
            // mistaken for the next one's.
            CellRef waiting;
            run(settled, waiting);
            EXPECT_FALSE(waiting) << settled;
        }
        CellRef waiting;
        // A module that still waits does not count as failed. It leaves its reject function on the
        // global object so that the test can settle it later.
        EXPECT_FALSE(run("await new Promise((r, j) => { globalThis.fail = j; }); log += 'never';", waiting));
        ASSERT_TRUE(waiting);
        EXPECT_EQ(waiting.As<PromiseObject>()->State(), PromiseObject::Pending);
        // Rejecting the awaited promise resumes the module, which throws at its await and thereby
        // rejects the evaluation promise within this script's checkpoint.
        host.RunScript("fail(new Error('later'));");
        EXPECT_EQ(waiting.As<PromiseObject>()->State(), PromiseObject::Rejected);
        // The evaluation promise carries the very error passed to fail, not a wrapper around it.
        EXPECT_EQ(ModuleHost::Describe(waiting.As<PromiseObject>()->Result()), "later");
        // Marked handled: the host's own reaction reports it, not the unhandled-rejection hook.
        EXPECT_TRUE(host.reports.empty());
        // The same hand-over for a module that the host imports by name.
        host.loader.modules["far"] = "await new Promise(() => {});";
        CellRef imported;
        EXPECT_FALSE(run("far", imported, true));
        EXPECT_TRUE(imported);
    }

    namespace
    {
        // Serves as the loader's generator: "chain5" imports "chain6", and so on up to
        // "chain100000", which imports nothing. Other names are declined, and the loader then
        // reports them as not found.
        bool GenerateModuleChain(const std::string& name, std::string& text)
        {
            if (name.rfind("chain", 0) != 0)
                return false;
            // The prefix "chain" has five letters, so the number starts at index 5.
            const long index = std::stol(name.substr(5));
            text = index < 100000 ? "import 'chain" + std::to_string(index + 1) + "'; export const v = 1;"
                                  : "export const v = 1;";
            return true;
        }
    }

    TEST(ModuleGraphs, AModuleAwaitingForEverIsLeftPending)
    {
        ModuleHost host;
        host.loader.modules["stuck"] = "log += 'before;'; await new Promise(() => {}); log += 'never';";
        // Run returns with what was logged so far; neither the rest of "stuck" nor its importer
        // gets to run.
        EXPECT_EQ(host.Run("import 'stuck'; log += 'never';"), "before;");
        // Importing it again joins the waiting record: a second run of the body would add another
        // "before;" and a settled import would add "never".
        EXPECT_EQ(host.RunScript("import('stuck').then(() => log += 'never');"), "before;");
        EXPECT_TRUE(host.reports.empty());
    }

    TEST(ModuleGraphs, ARealmsModuleGraphIsCollectedWithIt)
    {
        ModuleHost host;
        // The graph is knotted on purpose: the two modules import each other, one through a
        // namespace, their closures capture those imports, and "a" exports its own import.meta.
        // Reference counts alone could not free it.
        host.loader.modules["a"] = "import * as b from 'b'; export const x = () => b; export const m = import.meta;";
        host.loader.modules["b"] = "import { x } from 'a'; export const y = () => x; await 0;";
        host.loader.modules["j"] = "[1]";
        // The global object also keeps namespaces, the import.meta of main and the promise of
        // import(), which ties the module graph to the realm from both sides.
        const std::string main = "import * as a from 'a'; import j from 'j' with { type: 'json' };"
                                 " globalThis.keep = [a, a.x(), j, import.meta, import('b')];";
        // The cells left after a realm with a graph has gone, twice: the
        // second realm leaves no more than the first.
        uint64_t left[2] = {0, 0};
        for (uint64_t& count : left)
        {
            {
                // The realm reference and its scope live in the inner block, so both are gone
                // before the collection below.
                CellRef realm = host.runtime.NewRealm(nullptr, nullptr);
                RealmScope inRealm(&host.runtime, realm.As<Realm>());
                Completion completion;
                host.runtime.EvaluateModule(completion, core::StringView(main.data(), main.data() + main.size()),
                                            core::StringView("main"));
                EXPECT_FALSE(completion.threw);
                // The four are main, a, b and j; the import('b') in the script reuses the record
                // that the static import made.
                EXPECT_EQ(realm.As<Realm>()->Modules().Count(), 4u);
            }
            // Runs after the block so that the count sees just what outlives a realm.
            host.runtime.GetHeap().CollectCycles();
            count = host.runtime.GetHeap().CellCount();
        }
        // The two counts are compared with each other, since cells that the runtime keeps for
        // itself may rightly remain.
        EXPECT_EQ(left[1], left[0]);
    }

    TEST(ModuleGraphs, AVeryDeepGraphFailsWithARangeError)
    {
        ModuleHost host;
        // Texts are made as the loader is asked for them, so a chain of more than 100000 modules
        // needs no table.
        host.loader.generator = GenerateModuleChain;
        // A smaller stack reaches the limit sooner; the chain is as long.
        host.runtime.SetStackSize(262144);
        // Running out of stack has to arrive as an ordinary thrown error that the host can
        // describe, not end the process.
        EXPECT_EQ(host.Run("import 'chain0';"), "throws: Maximum call stack size exceeded");
    }

    TEST(ModuleGraphs, AStoppedEvaluationErrorsItsRecords)
    {
        // Each spins once: a second run would not stop without the deadline.
        const char* const spinners[] = {
            "export let x = 1; if (!globalThis.spun) { globalThis.spun = true; while (true) {} }",
            "export let x = 1; await 0; if (!globalThis.spun) { globalThis.spun = true; while (true) {} }",
            "import 'leaf'; export let x = 1;",
        };
        // The loops sit in three places: in a synchronous body, in a body resumed after an await,
        // and in a dependency that makes its importer asynchronous.
        for (const char* spinner : spinners)
        {
            ModuleHost host;
            host.loader.modules["spin"] = spinner;
            // In the table for all three rounds, though just the third spinner imports it.
            host.loader.modules["leaf"] = "await 0; if (!globalThis.spun) { globalThis.spun = true; while (true) {} }";
            // Without a deadline the first evaluation would spin for ever.
            host.runtime.SetDeadline(0);
            Completion completion;
            host.runtime.EvaluateModule(completion, core::StringView("import 'spin';"), core::StringView("main"));
            // The flag tells a stop by the deadline apart from an ordinary error.
            EXPECT_TRUE(completion.stopped) << spinner;
            // From here on nothing can be stopped, so a deadline message below has to come from
            // the record itself.
            host.runtime.ClearDeadline();
            // globalThis.spun is set by now, so a body that ran again would finish and log 1. The
            // expected throw therefore shows that the record kept its error. The importer has
            // another name, "again", so that it does not meet the stopped "main".
            EXPECT_EQ(host.Run("import { x } from 'spin'; log += x;", "again"),
                      "throws: The script was stopped, having run past its deadline")
                << spinner;
            // import() has to reject with the kept error as well. The log was still empty, so the
            // message is all it holds.
            EXPECT_EQ(host.RunScript("import('spin').catch(e => log += e.message);"),
                      "The script was stopped, having run past its deadline")
                << spinner;
        }
    }
    }
}
