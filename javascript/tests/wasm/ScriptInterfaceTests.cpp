// The WebAssembly namespace through real script: its shape, compiling and
// instantiating with their microtask staging, the objects of the namespace,
// exported and imported functions, exceptions crossing both ways and the
// error classes.

#include "javascript/regexp/RegExpObject.h"
#include "javascript/tests/builtins/ScriptRealm.h"
#include "javascript/wasm/ScriptInterface.h"
#include "javascript/wasm/ScriptObjects.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

namespace script_interface_tests
{
namespace
{
    using javascript::testing::ScriptRealm;

    // Module builders and four small modules: twoResults (g(x) returns the
    // import m.f(x) of two i32 results), throwing (run: catch_all around the
    // import m.thrower; pass: calls it; throwTag(x): throws its exported tag
    // with x), jsTagCatch (catchIt: catches the imported tag m.tag around
    // m.thrower and returns the caught externref), trapping (trap: unreachable).
    const char* const Modules =
        "var addBytes = new Uint8Array([0,97,115,109,1,0,0,0,1,7,1,96,2,127,127,1,127,3,2,1,0,7,7,1,3,97,100,100,"
        "0,0,10,9,1,7,0,32,0,32,1,106,11]);\n"
        "function str(s) { return [s.length, ...Array.from(s, c => c.charCodeAt(0))]; }\n"
        "function sec(id, items) { return [id, items.length, ...items]; }\n"
        "function vec(list) { return [list.length, ...[].concat(...list)]; }\n"
        "function body(code) { return [code.length + 1, 0, ...code]; }\n"
        "function mod(...sections) { return new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0].concat(...sections)); }\n"
        "var twoResults = mod(sec(1, vec([[0x60, 1, 0x7f, 2, 0x7f, 0x7f]])), sec(2, vec([[...str(\"m\"), ...str(\"f\"), 0, 0]])),\n"
        "  sec(3, vec([[0]])), sec(7, vec([[...str(\"g\"), 0, 1]])), sec(10, vec([body([0x20, 0, 0x10, 0, 0x0b])])));\n"
        "var throwing = mod(sec(1, vec([[0x60, 0, 0], [0x60, 0, 1, 0x7f], [0x60, 1, 0x7f, 0]])),\n"
        "  sec(2, vec([[...str(\"m\"), ...str(\"thrower\"), 0, 0]])), sec(3, vec([[1], [0], [2]])), sec(13, vec([[0, 2]])),\n"
        "  sec(7, vec([[...str(\"run\"), 0, 1], [...str(\"pass\"), 0, 2], [...str(\"throwTag\"), 0, 3], [...str(\"tag\"), 4, 0]])),\n"
        "  sec(10, vec([body([0x02, 0x40, 0x1f, 0x40, 1, 0x02, 0, 0x10, 0, 0x0b, 0x41, 0, 0x0f, 0x0b, 0x41, 1, 0x0b]),\n"
        "               body([0x10, 0, 0x0b]), body([0x20, 0, 0x08, 0, 0x0b])])));\n"
        "var jsTagCatch = mod(sec(1, vec([[0x60, 0, 0], [0x60, 0, 1, 0x6f], [0x60, 1, 0x6f, 0]])),\n"
        "  sec(2, vec([[...str(\"m\"), ...str(\"thrower\"), 0, 0], [...str(\"m\"), ...str(\"tag\"), 4, 0, 2]])), sec(3, vec([[1]])),\n"
        "  sec(7, vec([[...str(\"catchIt\"), 0, 1]])),\n"
        "  sec(10, vec([body([0x02, 0x6f, 0x1f, 0x40, 1, 0, 0, 0, 0x10, 0, 0x0b, 0xd0, 0x6f, 0x0f, 0x0b, 0x0b])])));\n"
        "var trapping = mod(sec(1, vec([[0x60, 0, 0]])), sec(3, vec([[0]])), sec(7, vec([[...str(\"trap\"), 0, 0]])),\n"
        "  sec(10, vec([body([0x00, 0x0b])])));\n";

    // Runs the script after Modules as one source text, so a case can use addBytes, mod, sec and
    // the prepared modules as plain globals. The result is the text the script left in its global
    // log. Several cases set log inside a promise reaction, so their expectations hold only if Run
    // lets pending microtasks run before it reads log.
    std::string RunScript(ScriptRealm& realm, const std::string& script)
    {
        // The builders in Modules write every length and count as one byte, which is a valid
        // LEB128 number only below 128. A new module whose section, body, name or vector reaches
        // 128 needs a longer encoding. body adds 1 for the empty list of locals it inserts:
        // body([0x00, 0x0b]) becomes [3, 0, 0x00, 0x0b]. The caller supplies the closing 0x0b
        // itself.
        return realm.Run(std::string(Modules) + script);
    }

    // A script paired with the exact text it must leave in log. Scripts catch their own expected
    // exceptions and turn them into text, so failures and results are compared in the same way.
    struct Case
    {
        // Joined to the helpers and the prelude without a separator, so a prelude has to end in a
        // complete statement or declaration.
        const char* script;
        // Most scripts build this with join, which writes null and undefined as an empty string.
        // Two commas in a row therefore stand for such a value, as in "2,,2,,3"; a case that must
        // tell null from undefined wraps the value in String first.
        const char* log;
    };

    // Each case in a realm of its own, after the prelude's helpers.
    void RunCases(const Case* cases, size_t count, const char* prelude = "")
    {
        // EXPECT_EQ does not leave the loop, so one failing case does not hide those after it.
        for (size_t i = 0; i < count; ++i)
        {
            // Cases reuse global names such as m, t, x and ran, and some leave reactions and
            // instances behind. With a shared realm, a case that never set log could pass on the
            // text of the one before it.
            ScriptRealm realm;
            // The prelude stands between Modules and the script, so its functions can call mod,
            // str and body and the script can call both. The script is added to the failure
            // message because the cases carry no other name.
            EXPECT_EQ(RunScript(realm, std::string(prelude) + cases[i].script), cases[i].log) << cases[i].script;
        }
    }

    // Pins down what script can see of the namespace before any module runs: property names and
    // their order, attributes, prototypes, string tags, and the errors for a missing new or a
    // wrong receiver.
    TEST(WasmScriptInterface, NamespaceShape)
    {
        // The first two lists depend on order, since own string keys come back in the order they
        // were created; defining a member elsewhere in the setup changes the text. Comparing the
        // two also shows the attributes: the three functions and JSTag are enumerable, while the
        // classes appear only in getOwnPropertyNames. CompileError can be called without new, as
        // Error can, but Module cannot.
        const Case cases[] = {
            {"log = Object.getOwnPropertyNames(WebAssembly).join();",
             "validate,compile,instantiate,Module,Instance,Memory,Table,Global,Tag,Exception,JSTag,CompileError,"
             "LinkError,RuntimeError"},
            {"log = Object.keys(WebAssembly).join();", "validate,compile,instantiate,JSTag"},
            {"var d = Object.getOwnPropertyDescriptor(globalThis, 'WebAssembly');"
             "log = [d.writable, d.enumerable, d.configurable, String(WebAssembly)].join();",
             "true,false,true,[object WebAssembly]"},
            {"var d = Object.getOwnPropertyDescriptor(WebAssembly, 'Module');"
             "var p = Object.getOwnPropertyDescriptor(WebAssembly.Module, 'prototype');"
             "log = [d.writable, d.enumerable, WebAssembly.Module.length, p.writable, p.configurable,"
             " WebAssembly.Exception.length].join();",
             "true,false,1,false,false,2"},
            {"log = [WebAssembly.Memory.prototype, WebAssembly.Table.prototype, WebAssembly.Global.prototype,"
             " WebAssembly.Tag.prototype, WebAssembly.Exception.prototype, WebAssembly.Instance.prototype]"
             ".map(p => Object.prototype.toString.call(p)).join();",
             "[object WebAssembly.Memory],[object WebAssembly.Table],[object WebAssembly.Global],"
             "[object WebAssembly.Tag],[object WebAssembly.Exception],[object WebAssembly.Instance]"},
            {"try { WebAssembly.Module(addBytes); } catch (e) { log = e.constructor.name + ': ' + e.message; }",
             "TypeError: WebAssembly.Module must be invoked with 'new'"},
            {"try { WebAssembly.Memory.prototype.grow.call({}, 1); } catch (e) { log = e.message; }",
             "WebAssembly.Memory.grow called on incompatible receiver {}"},
            {"var e = WebAssembly.CompileError('x');"
             "log = [e.message, e.name, e instanceof Error, Object.getPrototypeOf(WebAssembly.CompileError) === Error,"
             " WebAssembly.JSTag === WebAssembly.JSTag].join();",
             "x,CompileError,true,true,true"},
            {"try { WebAssembly.Exception.prototype.is.call(new WebAssembly.Exception(new WebAssembly.Tag("
             "{parameters: []}), []), 1); } catch (e) { log = e.message; }",
             "WebAssembly.Exception.is(): Argument 0 must be a WebAssembly.Tag"},
        };
        RunCases(cases, sizeof cases / sizeof cases[0]);
    }

    // The namespace's prototypes and the RegExp records each keep their own realm slots: the
    // RegExp fast paths compare against theirs after the namespace is set up.
    TEST(WasmScriptInterface, RealmSlotsOfTheNamespaceAndRegExpAreApart)
    {
        // The realm is set up completely before the first check, so a slot number shared by two of
        // the objects tested below would already have been overwritten by the later writer.
        ScriptRealm realm;
        javascript::Realm* record = realm.runtime.FirstRealm();
        // Evaluates the expression as script and tells whether the slot holds that very object.
        // Identity is what counts: an equal-looking function or prototype in the slot would still
        // be the wrong one.
        const auto slotHolds = [&](uint32_t slot, const char* expression) {
            javascript::Completion completion;
            realm.runtime.Evaluate(completion, core::StringView(expression), core::StringView("slot"));
            // The order of the operands matters. A completion that threw has no result to compare,
            // and the value is taken as a cell only once it is known to be an object. Either
            // failure gives false, so a mistyped expression fails the test instead of crashing it.
            return !completion.threw && completion.value.IsObject() &&
                   record->Intrinsic(slot) == static_cast<javascript::Object*>(completion.value.AsCell());
        };
        // Slots of both sides are checked because one slot cannot hold two different objects. If a
        // RegExp slot and a namespace slot tested here had the same number, one of the two checks
        // would fail whichever side wrote last.
        EXPECT_TRUE(slotHolds(javascript::RegExpRealmSlot::Exec, "RegExp.prototype.exec"));
        EXPECT_TRUE(slotHolds(javascript::RegExpRealmSlot::SpeciesGetter,
                              "Object.getOwnPropertyDescriptor(RegExp, Symbol.species).get"));
        EXPECT_TRUE(slotHolds(javascript::wasm::ModulePrototypeSlot, "WebAssembly.Module.prototype"));
        EXPECT_TRUE(slotHolds(javascript::wasm::JSTagSlot, "WebAssembly.JSTag"));
    }

    // Separates the ways an error is reported. validate answers false for bad bytes but throws
    // when its argument is no buffer source, the Module constructor throws for both, and compile
    // and instantiate give a rejected promise even for a wrong argument.
    TEST(WasmScriptInterface, CompileAndInstantiate)
    {
        // instantiate resolves to an object with module and instance when given bytes, but to the
        // instance itself when given a Module. In the case with the single byte 1 and null imports
        // both arguments are bad, and the text shows that the import object is checked first. In
        // the last case two of the three custom sections are named hi; their contents come back in
        // module order without the name, [7, 8] and [9], hence "78,9".
        const Case cases[] = {
            {"log = [WebAssembly.validate(addBytes), WebAssembly.validate(new ArrayBuffer(0)),"
             " WebAssembly.validate(new Uint8Array([1, 2, 3]))].join();",
             "true,false,false"},
            {"try { WebAssembly.validate('x'); } catch (e) { log = e.message; }",
             "WebAssembly.validate(): Argument 0 must be a buffer source"},
            {"try { new WebAssembly.Module(new Uint8Array([1, 2, 3, 4])); }"
             " catch (e) { log = [e instanceof WebAssembly.CompileError, e.message].join(); }",
             "true,WebAssembly.Module(): magic header not detected @+0"},
            // compile settles at once; its reaction runs in a later microtask.
            {"var order = []; WebAssembly.compile(addBytes).then(m => { order.push('module ' +"
             " WebAssembly.Module.exports(m)[0].kind); log = order.join(); }); order.push('sync');",
             "sync,module function"},
            {"WebAssembly.compile(1).catch(e => { log = e.message; });",
             "WebAssembly.compile(): Argument 0 must be a buffer source"},
            {"WebAssembly.instantiate(new Uint8Array([1]), null).catch(e => { log = e.message; });",
             "The import object must be an object"},
            {"WebAssembly.instantiate(addBytes).then(r => { log = Object.keys(r).join() + ' ' +"
             " r.instance.exports.add(40, 2); });",
             "module,instance 42"},
            {"WebAssembly.instantiate(new WebAssembly.Module(addBytes)).then(i => {"
             " log = String(i instanceof WebAssembly.Instance); });",
             "true"},
            // With bytes the import object is read in the first microtask, with a module during the call.
            {"var order = []; var imports = { get m() { order.push('read'); return { f: x => [x, x] }; } };"
             "WebAssembly.instantiate(twoResults, imports).then(() => { log = order.join(); });"
             "order.push('after call');",
             "after call,read"},
            {"var order = []; var imports = { get m() { order.push('read'); return { f: x => [x, x] }; } };"
             "WebAssembly.instantiate(new WebAssembly.Module(twoResults), imports).then(() => { log = order.join(); });"
             "order.push('after call');",
             "read,after call"},
            {"var m = new WebAssembly.Module(twoResults);"
             "log = JSON.stringify(WebAssembly.Module.imports(m)) + JSON.stringify(WebAssembly.Module.exports(m));",
             "[{\"module\":\"m\",\"name\":\"f\",\"kind\":\"function\"}][{\"name\":\"g\",\"kind\":\"function\"}]"},
            {"try { WebAssembly.Module.customSections(new WebAssembly.Module(addBytes)); } catch (e) { log = e.message; }",
             "WebAssembly.Module.customSections(): Argument 1 is required"},
            {"var b = mod(sec(0, [...str('hi'), 7, 8]), sec(0, [...str('no'), 1]), sec(0, [...str('hi'), 9]));"
             "log = WebAssembly.Module.customSections(new WebAssembly.Module(b), 'hi')"
             ".map(s => Array.from(new Uint8Array(s)).join('')).join();",
             "78,9"},
        };
        RunCases(cases, sizeof cases / sizeof cases[0]);
    }

    // Builds memories, tables, globals, tags and exceptions from script alone, without a module
    // except where a table needs a real exported function. It covers how descriptors are read, how
    // values are converted on the way in, and the text of each refusal.
    TEST(WasmScriptInterface, ObjectsOfTheNamespace)
    {
        // grow returns the size before growing: from 1 page, grow(1) gives 1, grow(0) gives 2, and
        // another page would pass the maximum of 2. Values are reduced to the global's type: 2n **
        // 64n + 5n wraps to 5 as i64, 4294967297 is 2^32 + 1 and becomes 1 as i32, and 0.1 shows
        // its nearest f32. Tags are compared by identity, so e.is(u) is false though t and u have
        // the same parameters. A Set serves as parameters, but a string is refused although it is
        // iterable.
        const Case cases[] = {
            {"var m = new WebAssembly.Memory({initial: 1, maximum: 2});"
             "log = [m.grow(1), m.grow(0)].join(); try { m.grow(1); } catch (e) { log += ' ' + e.message; }",
             "1,2 WebAssembly.Memory.grow(): Maximum memory size exceeded"},
            {"try { new WebAssembly.Memory({initial: 2, maximum: 1}); } catch (e) { log = e.message; }",
             "WebAssembly.Memory(): the maximum is below the initial size"},
            {"try { new WebAssembly.Memory({}); } catch (e) { log = e.message; }", "The descriptor needs an initial size"},
            {"try { new WebAssembly.Memory({initial: -1}); } catch (e) { log = e.message; }",
             "initial must be within the range of an unsigned long"},
            {"var t = new WebAssembly.Table({element: 'externref', initial: 2});"
             "log = [t.length, t.get(0), t.grow(1, null), t.get(2), t.length].join();",
             "2,,2,,3"},
            {"var t = new WebAssembly.Table({element: 'anyfunc', initial: 2});"
             "var add = new WebAssembly.Instance(new WebAssembly.Module(addBytes)).exports.add; t.set(1, add);"
             "log = [String(t.get(0)), t.get(1) === add].join();"
             "try { t.set(5, null); } catch (e) { log += ' ' + e.message; }"
             "try { t.set(); } catch (e) { log += ' ' + e.message; }"
             "try { t.set(0, () => 1); } catch (e) { log += ' ' + e.message; }",
             "null,true WebAssembly.Table.set(): the index is out of bounds WebAssembly.Table.set(): Argument 0 is "
             "required The value is not a function of WebAssembly"},
            {"try { new WebAssembly.Table({element: 'i32', initial: 1}); } catch (e) { log = e.message; }",
             "WebAssembly.Table(): the element type must be a reference type"},
            {"var g = new WebAssembly.Global({value: 'i64', mutable: true}); log = String(g.value);"
             "g.value = 2n ** 64n + 5n; log += ' ' + g.valueOf();"
             "var f = new WebAssembly.Global({value: 'f32', mutable: true}, 0.1); log += ' ' + f.value;"
             "var i = new WebAssembly.Global({value: 'i32'}, 4294967297); log += ' ' + i.value;"
             "try { i.value = 1; } catch (e) { log += ' ' + e.message; }",
             "0 5 0.10000000149011612 1 WebAssembly.Global.value: Can't set the value of an immutable global"},
            {"try { new WebAssembly.Global({value: 'v128'}); } catch (e) { log = e.message; }",
             "WebAssembly.Global(): a global of v128 cannot be made from JavaScript"},
            {"var t = new WebAssembly.Tag({parameters: ['i32', 'f64']}); var u = new WebAssembly.Tag({parameters: ['i32', 'f64']});"
             "var e = new WebAssembly.Exception(t, [1, 2.5]);"
             "log = [e.getArg(t, 0), e.getArg(t, 1), e.is(t), e.is(u), e.stack].join();"
             "try { e.getArg(t, 2); } catch (x) { log += ' ' + x.constructor.name + ': ' + x.message; }"
             "try { e.getArg(u, 0); } catch (x) { log += ' ' + x.message; }",
             "1,2.5,true,false, RangeError: WebAssembly.Exception.getArg(): the index is out of range "
             "WebAssembly.Exception.getArg(): the exception is not of the tag"},
            {"try { new WebAssembly.Tag({parameters: 'i32'}); } catch (e) { log = e.message; }",
             "WebAssembly.Tag(): the parameters must be a sequence"},
            {"var t = new WebAssembly.Tag({parameters: new Set(['i32'])});"
             "log = typeof new WebAssembly.Exception(t, [1], {traceStack: true}).stack;"
             "try { new WebAssembly.Exception(t, [1], 1); } catch (e) { log += ' ' + e.message; }"
             "try { new WebAssembly.Exception(t, []); } catch (e) { log += ' ' + e.message; }",
             "string WebAssembly.Exception(): Argument 2 must be an object WebAssembly.Exception(): the payload does "
             "not have the tag's number of values"},
        };
        RunCases(cases, sizeof cases / sizeof cases[0]);
    }

    // Follows values and exceptions through calls in both directions. The prepared modules report
    // the outcome by their results: run returns 1 when catch_all caught something and 0 when the
    // import returned normally, and catchIt returns the caught value, or null if nothing was
    // thrown.
    TEST(WasmScriptInterface, FunctionsAndExceptionsAcrossTheBoundary)
    {
        // In the first case 4294967297 becomes 1 as i32, so adding -1 gives 0, and the function's
        // name is its index "0", not its export name. A plain script function can be linked to any
        // function type and is judged when its results arrive; an exported function has a type of
        // its own, so add already fails at linking. The case that throws ex creates it after the
        // instance because it needs x.tag; thrower reads the variable when called, so this order
        // works.
        const Case cases[] = {
            {"var x = new WebAssembly.Instance(new WebAssembly.Module(addBytes)).exports;"
             "log = [x.add(2, 3), x.add.name, x.add.length, x.add === x.add, Object.isFrozen(x),"
             " Object.getPrototypeOf(x), x.add(4294967297, -1)].join();"
             "try { new x.add(); } catch (e) { log += ' ' + e.constructor.name; }",
             "5,0,2,true,true,,0 TypeError"},
            {"var g = new WebAssembly.Instance(new WebAssembly.Module(twoResults), {m: {f: x => [x + 1, x * 2]}}).exports.g;"
             "log = g(5).join();",
             "6,10"},
            {"var g = new WebAssembly.Instance(new WebAssembly.Module(twoResults), {m: {f: x => 'ab'}}).exports.g;"
             "try { g(1); } catch (e) { log = e.message; }",
             "The results of a function of more than one result must be iterable"},
            {"var g = new WebAssembly.Instance(new WebAssembly.Module(twoResults), {m: {f: x => [1]}}).exports.g;"
             "try { g(1); } catch (e) { log = e.message; }",
             "The function gave the wrong number of results"},
            {"try { new WebAssembly.Instance(new WebAssembly.Module(twoResults), {m: {f: 1}}); }"
             " catch (e) { log = [e instanceof WebAssembly.LinkError, e.message].join(); }",
             "true,Import m.f: function import requires a callable"},
            {"var add = new WebAssembly.Instance(new WebAssembly.Module(addBytes)).exports.add;"
             "try { new WebAssembly.Instance(new WebAssembly.Module(twoResults), {m: {f: add}}); }"
             " catch (e) { log = e.constructor.name; }",
             "LinkError"},
            // A script exception crosses WebAssembly frames unwrapped, and catch_all sees it.
            {"var thrown = {}; var x = new WebAssembly.Instance(new WebAssembly.Module(throwing),"
             " {m: {thrower() { throw thrown; }}}).exports;"
             "log = String(x.run()); try { x.pass(); } catch (e) { log += ' ' + (e === thrown); }",
             "1 true"},
            {"var x = new WebAssembly.Instance(new WebAssembly.Module(throwing), {m: {thrower() {}}}).exports;"
             "try { x.throwTag(42); } catch (e) {"
             " log = [e instanceof WebAssembly.Exception, e.is(x.tag), e.getArg(x.tag, 0)].join(); }",
             "true,true,42"},
            // A WebAssembly exception thrown by script into WebAssembly comes back as the same object.
            {"var t; var ex; var x = new WebAssembly.Instance(new WebAssembly.Module(throwing),"
             " {m: {thrower() { throw ex; }}}).exports; ex = new WebAssembly.Exception(x.tag, [7]);"
             "try { x.pass(); } catch (e) { log = String(e === ex); }",
             "true"},
            {"var thrown = {}; var c = new WebAssembly.Instance(new WebAssembly.Module(jsTagCatch),"
             " {m: {thrower() { throw thrown; }, tag: WebAssembly.JSTag}}).exports;"
             "log = String(c.catchIt() === thrown);",
             "true"},
            {"try { new WebAssembly.Instance(new WebAssembly.Module(trapping)).exports.trap(); }"
             " catch (e) { log = [e instanceof WebAssembly.RuntimeError, e.message].join(); }",
             "true,unreachable"},
            // A trap is not caught by catch_all; a RuntimeError from a nested call is.
            {"var trap = new WebAssembly.Instance(new WebAssembly.Module(trapping)).exports.trap;"
             "var x = new WebAssembly.Instance(new WebAssembly.Module(throwing), {m: {thrower: trap}}).exports;"
             "try { x.run(); } catch (e) { log = e.constructor.name; }",
             "RuntimeError"},
            {"var trap = new WebAssembly.Instance(new WebAssembly.Module(trapping)).exports.trap;"
             "var x = new WebAssembly.Instance(new WebAssembly.Module(throwing), {m: {thrower() { trap(); }}}).exports;"
             "log = String(x.run());",
             "1"},
        };
        RunCases(cases, sizeof cases / sizeof cases[0]);
    }

    // The byte entry points of the streaming members: compile settles at
    // once, instantiate reads the imports and instantiates in later microtasks.
    // Each import that cannot serve fails with its own text, naming the import, as it is read: a
    // later import's getter does not run. Allocation failures carry their prefix once.
    TEST(WasmScriptInterface, ImportFailuresNameTheImport)
    {
        // oneImport builds a module whose one import is m.x, with desc as the import's kind and
        // type; type index 0 is a function without parameters or results. fails offers value for
        // that import. attempt compiles and instantiates inside one try and returns 'ok' or the
        // error's class and message, so a wrongly built module shows up as a CompileError in the
        // comparison instead of passing as a link failure.
        const char* const helpers =
            "function oneImport(desc) { return mod(sec(1, vec([[0x60, 0, 0]])),"
            " sec(2, vec([[...str('m'), ...str('x'), ...desc]]))); }\n"
            "function attempt(bytes, imports) { try { new WebAssembly.Instance(new WebAssembly.Module(bytes), imports);"
            " return 'ok'; } catch (e) { return e.constructor.name + ': ' + e.message; } }\n"
            "function fails(desc, value) { return attempt(oneImport(desc), {m: {x: value}}); }\n";
        // The first byte of desc selects the kind, as the expected texts show: 0 function, 1
        // table, 2 memory, 3 global, 4 tag. In a global's desc the last byte tells whether it is
        // mutable; a plain number serves an immutable i32 but not a mutable one. The memory case
        // asks for 2 pages and gets 1. In the last case the size bytes encode 1 + 45 * 128 + 98 *
        // 16384 + 4 * 2097152 = 10000001 elements; the module compiles, and the RangeError comes
        // from making the instance.
        const Case cases[] = {
            {"log = fails([0, 0], 1);", "LinkError: Import m.x: function import requires a callable"},
            {"log = fails([1, 0x70, 0, 0], {});", "LinkError: Import m.x: table import requires a WebAssembly.Table"},
            {"log = fails([2, 0, 0], {});", "LinkError: Import m.x: memory import requires a WebAssembly.Memory"},
            {"log = fails([4, 0, 0], {});", "LinkError: Import m.x: tag import requires a WebAssembly.Tag"},
            {"log = fails([3, 0x7e, 0], 1);",
             "LinkError: Import m.x: global import of type i64 requires a BigInt or a WebAssembly.Global"},
            {"log = fails([3, 0x7b, 0], 1);",
             "LinkError: Import m.x: global import of type v128 requires a WebAssembly.Global"},
            {"log = fails([3, 0x7f, 0], 'one');",
             "LinkError: Import m.x: global import requires a Number or a WebAssembly.Global"},
            {"log = fails([3, 0x7f, 1], 1);", "LinkError: Import m.x: mutable global import requires a WebAssembly.Global"},
            {"log = fails([3, 0x70, 0], {});", "LinkError: Import m.x: the value is not of the global's type"},
            {"log = [fails([3, 0x7f, 0], 1), fails([3, 0x7e, 0], 1n), fails([3, 0x6f, 0], {})].join();", "ok,ok,ok"},
            {"log = fails([2, 0, 2], new WebAssembly.Memory({initial: 1}));",
             "LinkError: Import m.x: imported memory does not match the expected size"},
            {"var add = new WebAssembly.Instance(new WebAssembly.Module(addBytes)).exports.add;"
             "log = fails([0, 0], add);",
             "LinkError: Import m.x: imported function does not match the expected type"},
            {"log = attempt(oneImport([0, 0]), {m: 1});", "TypeError: Import m: the module is not an object"},
            {"log = attempt(oneImport([0, 0]));", "TypeError: The module has imports, but no object to read them from"},
            {"var ran = false; var two = mod(sec(1, vec([[0x60, 0, 0]])),"
             " sec(2, vec([[...str('m'), ...str('a'), 0, 0], [...str('m'), ...str('b'), 0, 0]])));"
             "log = attempt(two, {m: {a: 1, get b() { ran = true; return () => {}; }}}) + ' ' + ran;",
             "LinkError: Import m.a: function import requires a callable false"},
            {"log = attempt(mod(sec(4, vec([[0x70, 0x00, 0x81, 0xAD, 0xE2, 0x04]]))));",
             "RangeError: WebAssembly.Instance(): the table is too large"},
        };
        RunCases(cases, sizeof cases / sizeof cases[0], helpers);
    }

    // A v128 crosses the boundary in neither direction, and its conversion fails where it happens:
    // a parameter before the body runs, a result after it ran, so the body's effects stay.
    TEST(WasmScriptInterface, V128ConversionsFailWhereTheyHappen)
    {
        // v128 is the code that pushes a zero vector, and store7 is the code that writes the i32 7
        // at address 0. withMemory exports the function f together with its memory, because a call
        // that throws returns nothing: the memory is the evidence of whether the body ran. The
        // code passed in must end with its own 0x0b.
        const char* const helpers =
            "var v128 = [0xfd, 0x0c, ...new Array(16).fill(0)];\n"
            "var store7 = [0x41, 0, 0x41, 7, 0x36, 2, 0];\n"
            "function withMemory(type, code) { return new WebAssembly.Instance(new WebAssembly.Module(mod("
            " sec(1, vec([type])), sec(3, vec([[0]])), sec(5, vec([[0, 1]])),"
            " sec(7, vec([[...str('f'), 0, 0], [...str('mem'), 2, 0]])), sec(10, vec([body(code)]))))).exports; }\n"
            "function attempt(f) { try { f(); return 'ok'; } catch (e) { return e.constructor.name + ': ' + e.message; } }\n";
        // Each case logs the error and then the evidence. A v128 result fails after the store, so
        // memory holds 7; a v128 parameter fails before it, so memory still holds 0. For imports
        // the directions are reversed: an import's v128 result is converted after the script
        // function ran, giving true, while a v128 argument fails before the function is entered,
        // giving false.
        const Case cases[] = {
            {"var e = withMemory([0x60, 0, 1, 0x7b], [...store7, ...v128, 0x0b]);"
             "log = attempt(() => e.f()) + ' ' + new Int32Array(e.mem.buffer)[0];",
             "TypeError: A value of type v128 cannot be converted to a value of JavaScript 7"},
            {"var e = withMemory([0x60, 1, 0x7b, 0], [...store7, 0x0b]);"
             "log = attempt(() => e.f(1)) + ' ' + new Int32Array(e.mem.buffer)[0];",
             "TypeError: A value of type v128 cannot be converted from a value of JavaScript 0"},
            {"var ran = false; var x = new WebAssembly.Instance(new WebAssembly.Module(mod("
             " sec(1, vec([[0x60, 0, 1, 0x7b], [0x60, 0, 0]])), sec(2, vec([[...str('m'), ...str('f'), 0, 0]])),"
             " sec(3, vec([[1]])), sec(7, vec([[...str('g'), 0, 1]])), sec(10, vec([body([0x10, 0, 0x1a, 0x0b])])))),"
             " {m: {f() { ran = true; return 1; }}}).exports;"
             "log = attempt(() => x.g()) + ' ' + ran;",
             "TypeError: A value of type v128 cannot be converted from a value of JavaScript true"},
            {"var ran = false; var x = new WebAssembly.Instance(new WebAssembly.Module(mod("
             " sec(1, vec([[0x60, 1, 0x7b, 0], [0x60, 0, 0]])), sec(2, vec([[...str('m'), ...str('f'), 0, 0]])),"
             " sec(3, vec([[1]])), sec(7, vec([[...str('g'), 0, 1]])), sec(10, vec([body([...v128, 0x10, 0, 0x0b])])))),"
             " {m: {f() { ran = true; }}}).exports;"
             "log = attempt(() => x.g()) + ' ' + ran;",
             "TypeError: A value of type v128 cannot be converted to a value of JavaScript false"},
        };
        RunCases(cases, sizeof cases / sizeof cases[0], helpers);
    }

    // Calls the C++ entry points that take raw bytes and return a promise, with no script on the
    // stack, and lets a later script observe how the promises settle.
    TEST(WasmScriptInterface, BytePromiseEntries)
    {
        // The same bytes as addBytes in Modules, needed here as C++ data because no script
        // supplies them.
        static const uint8_t add[] = {0, 97, 115, 109, 1, 0, 0, 0, 1, 7, 1, 96, 2, 127, 127, 1, 127, 3, 2, 1, 0, 7, 7, 1,
                                      3, 97, 100, 100, 0, 0, 10, 9, 1, 7, 0, 32, 0, 32, 1, 106, 11};
        // Does not begin with the module header, so compiling must fail. The failure has to arrive
        // as a rejected promise, since the call below handles no other kind.
        static const uint8_t bad[] = {1, 2, 3, 4};
        ScriptRealm realm;
        javascript::Runtime* runtime = &realm.runtime;
        javascript::Object* global = realm.Global();
        // The promises become global properties so that the script can attach reactions by name.
        // They may have settled before that script starts, which loses nothing: a reaction added
        // to a settled promise is still queued.
        global->DefineDataProperty(core::StringView("compiled"), javascript::wasm::CompileToPromise(runtime, add, sizeof add),
                                   javascript::PropertyAttribute::Default);
        global->DefineDataProperty(core::StringView("refused"), javascript::wasm::CompileToPromise(runtime, bad, sizeof bad),
                                   javascript::PropertyAttribute::Default);
        // The default Value stands for a call without an import object, which suffices because
        // this module imports nothing.
        global->DefineDataProperty(core::StringView("instantiated"),
                                   javascript::wasm::InstantiateToPromise(runtime, add, sizeof add, javascript::Value()),
                                   javascript::PropertyAttribute::Default);
        // log is written only in the reaction of instantiated, while the other two just add to
        // parts. The expected text therefore also proves the order: both compile results must be
        // in before the instance arrives, as instantiating takes further microtasks.
        EXPECT_EQ(realm.Run("var parts = [];"
                            "compiled.then(m => parts.push(m instanceof WebAssembly.Module));"
                            "refused.catch(e => parts.push(e.constructor.name));"
                            "instantiated.then(r => { parts.push(r.instance.exports.add(1, 2)); log = parts.join(); });"),
                  "true,CompileError,3");
    }

    // A runtime deadline stops a WebAssembly loop that never ends.
    TEST(WasmScriptInterface, DeadlineStopsAnEndlessLoop)
    {
        ScriptRealm realm;
        LARGE_INTEGER now;
        LARGE_INTEGER frequency;
        QueryPerformanceCounter(&now);
        QueryPerformanceFrequency(&frequency);
        // The deadline is an absolute reading of the performance counter, not a duration. The
        // frequency is in ticks per second, so a fifth of it is 200 ms; at 10000000 ticks per
        // second that adds 2000000. It is set before the source is evaluated, so compiling and
        // instantiating use up the same time.
        realm.runtime.SetDeadline(static_cast<uint64_t>(now.QuadPart + frequency.QuadPart / 5));
        // The function body is a loop whose only instruction branches back to its start. It calls
        // nothing and never returns to script, so the deadline must be noticed inside the running
        // WebAssembly loop itself.
        const std::string source = std::string(Modules) +
                                   "var spinning = mod(sec(1, vec([[0x60, 0, 0]])), sec(3, vec([[0]])),"
                                   " sec(7, vec([[...str('spin'), 0, 0]])), sec(10, vec([body([0x03, 0x40, 0x0c, 0,"
                                   " 0x0b, 0x0b])])));"
                                   "new WebAssembly.Instance(new WebAssembly.Module(spinning)).exports.spin();";
        javascript::Completion completion;
        bool terminated = false;
        try
        {
            // Evaluate is called directly, not through realm.Run, because the test needs the
            // completion and must be able to catch Termination.
            realm.runtime.Evaluate(completion, core::StringView(source.data(), source.data() + source.size()),
                                   core::StringView("test.js"));
        }
        catch (const javascript::Termination&)
        {
            terminated = true;
        }
        // A stop may surface as a Termination exception or as a stopped completion, and either is
        // accepted. completion.threw is deliberately not enough: a mistake in the module would end
        // the script early with a CompileError, which says nothing about the deadline.
        EXPECT_TRUE(terminated || completion.stopped);
        // The deadline has already passed, and it is removed before the realm is torn down so that
        // it applies to nothing after the evaluation.
        realm.runtime.ClearDeadline();
    }

    // An imported table keeps the functions that an instance's element segments wrote into it,
    // when the instantiation failed at a later segment and when the instance itself is gone.
    TEST(WasmScriptInterface, ImportedTableKeepsTheFunctionsWrittenIntoIt)
    {
        // (import "m" "t" (table 2 funcref)) (func (result i32) i32.const 42)
        // (elem (i32.const 0) func 0) (elem (i32.const N) func 0)
        const std::string module =
            "function writer(second) { return mod(sec(1, vec([[0x60, 0, 1, 0x7f]])),"
            " sec(2, vec([[...str('m'), ...str('t'), 1, 0x70, 0, 2]])), sec(3, vec([[0]])),"
            " sec(9, vec([[0, 0x41, 0, 0x0b, 1, 0], [0, 0x41, second, 0x0b, 1, 0]])),"
            " sec(10, vec([body([0x41, 42, 0x0b])]))); }\n";
        // The table has 2 elements. writer(5) writes element 0 and then fails on element 5, and
        // the first write must stay and be callable, giving 42. writer(1) fills both elements, so
        // the calls add up to 84. There the instance is created inside a function and not stored,
        // so no script variable keeps it alive.
        const Case cases[] = {
            {"var t = new WebAssembly.Table({initial: 2, element: 'anyfunc'}); var failed = '';"
             "try { new WebAssembly.Instance(new WebAssembly.Module(writer(5)), {m: {t}}); }"
             " catch (e) { failed = e.constructor.name; }"
             "log = failed + ' ' + t.get(0)();",
             "RuntimeError 42"},
            {"var t = new WebAssembly.Table({initial: 2, element: 'anyfunc'});"
             "(function () { new WebAssembly.Instance(new WebAssembly.Module(writer(1)), {m: {t}}); })();"
             "log = String(t.get(0)() + t.get(1)());",
             "84"},
        };
        // RunCases is not used here because it drops its realm after each script, and the second
        // look at the table has to happen in the same one.
        for (const Case& item : cases)
        {
            ScriptRealm realm;
            EXPECT_EQ(RunScript(realm, module + item.script), item.log) << item.script;
            // Nothing but the table refers to the written functions now.
            realm.runtime.GetHeap().CollectCycles();
            // t is still a global from the case's script. Calling through it again after the
            // collection shows that the table alone keeps alive the function and what it needs to
            // run; the call inside the case's script could have worked merely because nothing had
            // been collected yet.
            EXPECT_EQ(realm.Run("log = String(t.get(0)());"), "42");
        }
    }

    // Instances unreachable from script free their stores as they go.
    TEST(WasmScriptInterface, ManyInstancesKeepMemoryBounded)
    {
        ScriptRealm realm;
        // The count covers all live stores, including any that earlier tests have left, so the
        // check below is made relative to this starting value.
        const uint64_t before = javascript::wasm::ScriptStore::LiveCount();
        // The module is compiled once and instantiated 10000 times, each time with a new import
        // closure. The import returns [x, 1], so index 1 of every result is 1 and the sum equals
        // the number of instances that really ran.
        EXPECT_EQ(RunScript(realm, "var m = new WebAssembly.Module(twoResults); var sum = 0;"
                             "for (var k = 0; k < 10000; ++k)"
                             " sum += new WebAssembly.Instance(m, {m: {f: x => [x, 1]}}).exports.g(k)[1];"
                             "log = String(sum);"),
                  "10000");
        // Checked while the realm is still alive, so its destruction cannot be what freed the
        // stores, and the test requests no collection itself. The margin of 100 leaves room for
        // stores not yet released but is far below the 10000 that would remain if instances were
        // kept.
        EXPECT_LT(javascript::wasm::ScriptStore::LiveCount(), before + 100);
    }
}
}
