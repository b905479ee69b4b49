// Modules through the runtime's host entries and an in-memory loader: the
// import and export forms, cycles, live bindings and dead zones, star-export
// ambiguity, namespace objects, top-level await ordering, import() with its
// option checks and failures, import.meta, and errors kept for re-imports.

#include "javascript/tests/modules/ModuleHost.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace javascript
{
    namespace
    {
        using testing::ModuleHost;
        using ModuleTable = std::vector<std::pair<const char*, const char*>>;

        struct ModuleCase
        {
            const char* name;
            ModuleTable modules;
            const char* main;
            const char* expected;
        };

        std::string RunCase(const ModuleCase& c)
        {
            ModuleHost host;
            for (const auto& [name, text] : c.modules)
                host.loader.modules[name] = text;
            return host.Run(c.main);
        }

        void RunCases(const std::vector<ModuleCase>& cases)
        {
            for (const ModuleCase& c : cases)
                EXPECT_EQ(RunCase(c), c.expected) << c.name;
        }
    }

    TEST(ModuleForms, ImportAndExportFormsBindWhatTheyName)
    {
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

    TEST(ModuleForms, BindingsAreLiveAndImportsAreConstant)
    {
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
        });
    }
}
