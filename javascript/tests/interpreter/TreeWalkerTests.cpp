// The tree-walking tier: statements, references and delete, calls, tagged
// templates, destructuring, operators and literals, run in a realm with the
// engine's intrinsics. Most tables run twice, as bytecode and with every
// unit refused (so the whole program runs on the tree), and must agree;
// eval code and the constructs bytecode hands over run on the tree in both.

#include "javascript/interpreter/Interpreter.h"

#include "javascript/builtins/PropertyDescriptors.h"
#include "javascript/compiler/CompiledScript.h"
#include "javascript/compiler/FunctionCode.h"
#include "javascript/compiler/Parser.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace javascript
{
    namespace tree_walker_tests
    {
    namespace
    {
        // One script and the text Outcome must return for it. Both pointers are borrowed, so a
        // test that builds its source at run time has to keep the string alive until
        // ExpectTreeCases has returned.
        struct TreeCase
        {
            const char* source;
            const char* expected;
        };

        // Compile hook for TreeMachine. The data pointer is the address of the machine's own
        // counter, handed over in its constructor; the unit's name and code are ignored because
        // the tests only ask how many units were compiled.
        void TreeTestCountCompile(void* data, core::StringView, const FunctionCode&)
        {
            *static_cast<int*>(data) += 1;
        }

        // Checks the argument before casting it. A primitive becomes a script TypeError, so a
        // misused helper shows up in the outcome text as a thrown error instead of a bad cast.
        Object* TreeTestObjectArgument(CallContext* context, uint64_t index)
        {
            // The returned pointer comes straight from the argument's cell and carries no
            // reference of its own, so the helpers use it only while their call is running.
            const Value* value = context->Argument(index);
            if (!value->IsObject())
                context->runtime->ThrowTypeError("The test helper takes an object.");
            return static_cast<Object*>(value->AsCell());
        }

        // proto(o): o's prototype.
        void TreeTestProto(Value* out, CallContext* context)
        {
            // Primitives are answered before TreeTestObjectArgument is reached, since that would
            // throw for them. CallsAndTemplates depends on this: proto('abc') hands it the
            // prototype that strings inherit from, where it installs a method.
            if (!context->Argument(0)->IsObject())
            {
                // A primitive without a prototype object comes back as a null pointer and is
                // reported to the script as null, the same answer as for an object whose prototype
                // is null.
                Object* primitive = GetPrimitivePrototype(context->runtime, *context->Argument(0));
                *out = primitive != nullptr ? Value::FromCell(primitive) : Value::Null();
                return;
            }
            // The result is held in a CellRef and then moved into the output value, so the
            // prototype stays referenced throughout.
            CellRef prototype = TreeTestObjectArgument(context, 0)->GetPrototypeOf();
            *out = prototype.Get() != nullptr ? Value(static_cast<CellRef&&>(prototype)) : Value::Null();
        }

        // freeze(o) and frozen(o).
        void TreeTestFreeze(Value* out, CallContext* context)
        {
            // The flag is the same one that frozen(o) passes, so the two helpers speak of the same
            // integrity level. The argument itself is returned, which lets a script write var o =
            // freeze({x: 1}) in one expression.
            SetIntegrityLevel(context->runtime, TreeTestObjectArgument(context, 0), true);
            *out = *context->Argument(0);
        }

        // Template tests call this on a template object and on its raw array, because freezing one
        // does not freeze the other.
        void TreeTestFrozen(Value* out, CallContext* context)
        {
            *out = Value::Boolean(TestIntegrityLevel(TreeTestObjectArgument(context, 0), true));
        }

        // own(o, key, part): the own property's "w", "e" and "c" flags, or
        // with part "get", "set" or "value" that part; "none" when absent.
        void TreeTestOwn(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // The key goes through the ordinary property key conversion, so a symbol works as well
            // as a string: own(o, symbolKey(o), 'get') finds an accessor under a symbol. The
            // reference keeps a freshly converted key alive during the lookup.
            const StringRef key = ToPropertyKey(runtime, *context->Argument(1));
            PropertyDescriptor descriptor;
            // Only the object's own properties are consulted. For {__proto__: null} the lookup of
            // '__proto__' therefore gives "none", which shows that the literal set the prototype
            // and created no property.
            if (!TreeTestObjectArgument(context, 0)->GetOwnProperty(key.Get(), descriptor))
            {
                *out = Value(runtime->NewString(core::StringView("none")));
                return;
            }
            // Both arms of the conditional become a std::string, so the bytes are copied before
            // the temporary UTF-8 text is destroyed. A call without a string as third argument
            // gets an empty part and falls through to the flags.
            const std::string part = context->Argument(2)->IsString()
                                         ? context->Argument(2)->AsString()->ToUtf8().Data()
                                         : std::string();
            if (part == "get")
                *out = descriptor.getter;
            else if (part == "set")
                *out = descriptor.setter;
            else if (part == "value")
                *out = descriptor.value;
            else
            {
                // The letters come in the fixed order w, e, c. An accessor in an object literal
                // gives "ec", as it has no writable flag, and a property with all three flags off
                // gives an empty text, which is different from the "none" of an absent one.
                std::string flags = std::string(descriptor.writable ? "w" : "") + (descriptor.enumerable ? "e" : "") +
                                    (descriptor.configurable ? "c" : "");
                *out = Value(runtime->NewString(core::StringView(flags.data(), flags.data() + flags.size())));
            }
        }

        // symbolKey(o): o's first own symbol key.
        void TreeTestSymbolKey(Value* out, CallContext* context)
        {
            // String and symbol keys arrive in one list of string references, and IsSymbol tells
            // them apart. The output is set to undefined before the search, so that is the answer
            // for an object without symbol keys.
            StringArray keys;
            TreeTestObjectArgument(context, 0)->OwnPropertyKeys(keys);
            *out = Value();
            for (const StringRef& key : keys)
                if (key->IsSymbol())
                {
                    *out = Value::FromStringRef(key);
                    return;
                }
        }

        // A runtime with a full realm and the helpers above; tree refuses
        // every unit to the compiler.
        struct TreeMachine
        {
            // Members are built in the order written and destroyed in reverse, and that order
            // matters: scripts, the realm scope, the realm reference and the entry scope must all
            // be gone before the runtime they belong to.
            Runtime runtime;
            Interpreter& interpreter{*runtime.GetInterpreter()};
            EntryScope entry{&runtime};
            CellRef realm;
            // Held through a pointer because the realm is created in the constructor's body, after
            // the members have been initialized; the scope can be opened only then.
            core::Ptr<RealmScope> inRealm;
            // Keeps each successfully parsed script referenced for the life of the machine, past
            // the Outcome call that ran it, since a test may run several scripts on one machine.
            std::vector<CompiledScriptRef> scripts;
            // Units compiled since the constructor installed the hook. The hook holds this
            // member's address, so a machine must stay where it was built.
            int compiled = 0;

            // The tree flag picks the tier: true refuses every unit to the compiler, false leaves
            // the usual choice to the interpreter. The stack size bounds native recursion for the
            // parser and for running scripts alike.
            explicit TreeMachine(bool tree, uint64_t stackSize = 256 * 1024)
            {
                // The size is set before the realm is created, so the realm's setup already runs
                // under it, and Outcome later reads the limit that follows from it.
                runtime.SetStackSize(stackSize);
                realm = runtime.NewRealm(nullptr, nullptr);
                inRealm = core::Ptr<RealmScope>(new RealmScope(&runtime, realm.As<Realm>()));
                // The refusal and the counting hook are set only after the realm exists. Whatever
                // its setup compiles is thus left out of the count, and the exact numbers the
                // tests expect concern their own scripts alone.
                interpreter.SetRefuseAllUnits(tree);
                runtime.SetCompileHook(TreeTestCountCompile, &compiled);
                Object* global = realm.As<Realm>()->GlobalObject();
                // The helpers are defined on the global object, so functions, with blocks and eval
                // code in the tests reach them by plain name like any other global.
                const struct
                {
                    const char* name;
                    NativeCallback callback;
                } helpers[] = {{"proto", TreeTestProto},
                               {"freeze", TreeTestFreeze},
                               {"frozen", TreeTestFrozen},
                               {"own", TreeTestOwn},
                               {"symbolKey", TreeTestSymbolKey}};
                for (const auto& helper : helpers)
                    runtime.DefineNativeMethod(global, core::StringView(helper.name), helper.callback, 1, nullptr);
            }

            // The error kind by the prototype of the thrown object.
            std::string ErrorKind(const Value& value)
            {
                // The value must be an object; Outcome deals with thrown primitives before it
                // calls this.
                CellRef prototype = static_cast<Object*>(value.AsCell())->GetPrototypeOf();
                // Kinds are recognized by identity with the prototypes of this machine's realm,
                // not by the error's name property, which a script could change. An error of a
                // subclass has another prototype and is reported as "Object".
                const struct
                {
                    FixedIntrinsic slot;
                    const char* name;
                } kinds[] = {{FixedIntrinsic::TypeErrorPrototype, "TypeError"},
                             {FixedIntrinsic::ReferenceErrorPrototype, "ReferenceError"},
                             {FixedIntrinsic::RangeErrorPrototype, "RangeError"},
                             {FixedIntrinsic::SyntaxErrorPrototype, "SyntaxError"}};
                for (const auto& kind : kinds)
                    if (prototype.Get() == realm.As<Realm>()->Fixed(kind.slot))
                        return kind.name;
                // Also the answer for thrown objects that are no errors and for error kinds
                // missing from the table, so a new expectation on another kind needs a new row.
                return "Object";
            }

            // Objects and symbols are replaced by a fixed word before ToString is called.
            // Converting an object could run script code and change what is being tested, and
            // converting a symbol throws a TypeError.
            std::string Text(const Value& value)
            {
                if (value.IsObject())
                    return "object";
                if (value.IsSymbol())
                    return "symbol";
                return ToString(&runtime, value)->ToUtf8().Data();
            }

            // Reads the property in the ordinary way, so an inherited one counts too. A value that
            // is missing or is not a string gives an empty text, which keeps Outcome from failing
            // on a thrown object without a message.
            std::string Property(const Value& object, const char* name)
            {
                Value value;
                static_cast<Object*>(object.AsCell())->GetByName(value, core::StringView(name));
                return value.IsString() ? value.AsString()->ToUtf8().Data() : "";
            }

            // The completion value as text, or "throws: " with the error's
            // kind and message (a thrown primitive as its text). With
            // runBytes, the script runs with only that much native stack
            // left (the parse had the whole of it).
            std::string Outcome(const std::string& text, uint64_t runBytes = 0)
            {
                Parser parser(runtime.Atoms());
                // The parser recurses on the native stack as well and gets the runtime's limit. It
                // is read here, before the limit is raised below, so a deeply nested source can be
                // parsed in full and still overflow when it runs.
                parser.SetStackLimit(runtime.StackLimit());
                CompiledScriptRef script =
                    parser.ParseScript(core::StringView(text.data(), text.data() + text.size()), "t.js", false);
                // A failed parse gives a text of its own and nothing is run. The prefix keeps it
                // apart from a SyntaxError raised at run time: eval('(') inside a good script is
                // reported as "throws: SyntaxError: Unexpected end of input".
                if (!script)
                    return std::string("parse error: ") + parser.GetError().message.Data();
                scripts.push_back(script);
                uint64_t raised = 0;
                // The address of this local stands for the current depth of the native stack,
                // which grows towards lower addresses, so its distance from the limit is what is
                // left.
                const char local = 0;
                const uint64_t here = reinterpret_cast<uintptr_t>(&local);
                // Nothing is raised when no budget was asked for, when the runtime has no limit,
                // or when no more than the budget is left anyway. Comparing sums first also keeps
                // the unsigned subtraction below from wrapping round.
                if (runBytes != 0 && runtime.StackLimit() != 0 && here > runtime.StackLimit() + runBytes)
                {
                    // Moves the limit to exactly runBytes below this frame. With 250000 bytes left
                    // and a budget of 65536 the limit goes up by 184464.
                    raised = here - runtime.StackLimit() - runBytes;
                    runtime.RaiseStackLimit(raised);
                }
                // The guard takes back the raise on every way out: a normal return, a script
                // exception, and a Termination that passes through. It lives until the function
                // ends, so the error text is also built under the raised limit. With nothing
                // raised it lowers by zero.
                struct Lower
                {
                    Runtime& runtime;
                    uint64_t raised;
                    ~Lower() { runtime.LowerStackLimit(raised); }
                } lower{runtime, raised};
                try
                {
                    Value out;
                    // The script's completion value lands in out. That is why the cases can end in
                    // a bare expression and need no call to report their result.
                    runtime.GetScriptRunner()->RunScript(out, *script);
                    return Text(out);
                }
                catch (const ThrownValue& thrown)
                {
                    // Only script exceptions are turned into text. A Termination is another type
                    // and leaves Outcome, which DeadlineStopPassesHandlers relies on.
                    const Value& value = thrown.GetValue();
                    // A thrown primitive has no prototype to classify and no message to read, so
                    // its text alone follows the prefix: throw 'boom' gives "throws: boom".
                    if (!value.IsObject())
                        return "throws: " + Text(value);
                    return "throws: " + ErrorKind(value) + ": " + Property(value, "message");
                }
            }
        };

        // Both tiers, the same outcome; no frame left behind.
        void ExpectTreeCases(const TreeCase* cases, uint64_t count, bool treeOnly = false)
        {
            // Pass 0 is bytecode and pass 1 the tree. With treeOnly set the loop starts at 1, for
            // cases on which the two tiers are known to differ.
            for (int tree = treeOnly ? 1 : 0; tree < 2; ++tree)
            {
                for (uint64_t i = 0; i < count; ++i)
                {
                    // Each case gets a machine of its own. Globals, top-level let and class names
                    // and changed intrinsics would otherwise carry over, and a second case
                    // declaring the same let name would fail with a redeclaration error.
                    TreeMachine machine(tree == 1);
                    const char* tier = tree == 1 ? " (tree)" : " (bytecode)";
                    EXPECT_EQ(cases[i].expected, machine.Outcome(cases[i].source)) << cases[i].source << tier;
                    // Checked for throwing cases as well as normal ones: an exception that leaves
                    // the script must have released each frame it passed.
                    EXPECT_EQ(0u, machine.interpreter.FramesInUse()) << cases[i].source << tier;
                    // The exception has been handed to the C++ side by now, so a leftover pending
                    // state would make the next script on the same interpreter start inside an old
                    // error.
                    EXPECT_FALSE(machine.interpreter.ExceptionPending()) << cases[i].source << tier;
                    // Only the tree has a count that holds for all cases, namely zero. Under
                    // bytecode the number depends on how many functions the case contains and
                    // runs, so it is not checked here.
                    if (tree == 1)
                    {
                        // Without this check a refusal that stopped working would go unnoticed:
                        // both passes would run bytecode and agree with each other.
                        EXPECT_EQ(0, machine.compiled) << cases[i].source << tier;
                    }
                }
            }
        }

        // An iterator that counts its next and return calls in the globals
        // n and r and yields 1, 2, 3, ... forever.
        const char* const treeTestCountingIterator =
            "var n = 0, r = 0; var it = { [Symbol.iterator]() { return this; }, "
            "next() { n++; return { value: n, done: false }; }, return() { r++; return {}; } };";

        // Returns a string that owns the joined text. The caller has to store it before taking a
        // pointer for a TreeCase, as the loops over the marked sources do.
        std::string TreeTestWithIterator(const char* source)
        {
            return std::string(treeTestCountingIterator) + source;
        }
    }

    // Checks the switch the other tests stand on. The same script must give the same result on
    // both machines, while only the one without refusal reaches the compile hook.
    TEST(JavaScriptTreeWalker, RefusedUnitsCompileNothing)
    {
        TreeMachine bytecode(false);
        EXPECT_EQ("3", bytecode.Outcome("function f(a) { return a + 1; } f(2)"));
        // Two units are compiled, the top-level code and f, so functions count separately from the
        // script that holds them.
        EXPECT_EQ(2, bytecode.compiled);
        TreeMachine tree(true);
        EXPECT_EQ("3", tree.Outcome("function f(a) { return a + 1; } f(2)"));
        EXPECT_EQ(0, tree.compiled);
    }

    // Most cases build up a string, so the expected text records the order of the steps and not
    // just the final state. Cases that start with the TREE_ITERATOR marker get the counting
    // iterator put in front before they run.
    TEST(JavaScriptTreeWalker, Statements)
    {
        // In the iterator cases n counts next calls and r counts return calls. Breaking at x == 2
        // gives "2,1": two values fetched, one close. When the body throws, r is already 1 as the
        // catch block adds 'E', so the close comes before the handler. In the do-while case the
        // first loop writes 012 and leaves i at 3, then i-- > 1 holds twice and adds 2 and 1,
        // giving "01221".
        const TreeCase cases[] = {
            // Each iteration of a let loop closes over its own binding.
            {"var fs = []; for (let i = 0; i < 3; i++) fs[i] = () => i; '' + fs[0]() + fs[1]() + fs[2]()", "012"},
            {"var fs = []; for (var i = 0; i < 3; i++) fs[i] = () => i; '' + fs[0]() + fs[2]()", "33"},
            // for-in: a key deleted on the way is skipped, one added is not
            // visited; null and undefined run nothing.
            {"var o = {a: 1, b: 2, c: 3}, s = ''; for (var k in o) { s += k; delete o.c; o.d = 1; } s", "ab"},
            {"var n = 0; for (var k in null) n++; for (var k in undefined) n++; n", "0"},
            {"var p = {x: 1, y: 2}, o = {__proto__: p, y: 3}, s = ''; for (var k in o) s += k + o[k]; s", "y3x1"},
            {"var s = ''; for (const [k, v] of [['a', 1], ['b', 2]]) s += k + v; s", "a1b2"},
            {"var s = ''; for (let {x} of [{x: 1}, {x: 2}]) s += x; s", "12"},
            {"var o = {}; for (o.p of [5, 6]); o.p", "6"},
            {"var s = ''; for (let x of (() => { try { return [x]; } catch (e) { s += 'tdz'; return [1]; } })()) s += x; s",
             "tdz1"},
            // Leaving a for-of early closes the iterator; a throw from the
            // body is the one that propagates.
            {"TREE_ITERATOR for (var x of it) if (x == 2) break; n + ',' + r", "2,1"},
            {"TREE_ITERATOR try { for (var x of it) throw 'E'; } catch (e) { r += e; } r", "1E"},
            {"TREE_ITERATOR function f() { for (var x of it) return x; } f() + ',' + r", "1,1"},
            // Finally blocks: a normal one keeps the try's completion, an
            // abrupt one overrides it.
            {"var log = ''; function f() { try { return 1; } finally { log += 'f'; } } f() + log", "1f"},
            {"function g() { try { return 1; } finally { return 2; } } g()", "2"},
            {"function h() { for (;;) { try { return 1; } finally { break; } } return 3; } h()", "3"},
            {"var s = ''; try { try { throw 'a'; } finally { s += 'f'; } } catch (e) { s += e; } s", "fa"},
            {"var s = ''; try { throw {v: 7}; } catch ({v}) { s += v; } s", "7"},
            {"try { throw 1; } catch { 'caught'; }", "caught"},
            // Labels.
            {"var s = ''; outer: for (var i = 0; i < 3; i++) { for (var j = 0; j < 3; j++) { if (j == 1) continue outer;"
             " s += i + '' + j; } } s",
             "001020"},
            {"var s = ''; a: b: for (var i = 0; i < 3; i++) { for (;;) { if (i == 1) continue b; s += i; break; } } s", "02"},
            {"var s = ''; x: { s += 1; break x; s += 2; } s", "1"},
            // A switch with no match and a default in the middle falls
            // through from the default.
            {"var s = ''; switch (5) { case 1: s += 'a'; default: s += 'd'; case 2: s += 'b'; } s", "db"},
            {"var s = ''; switch (2) { case 1: s += 'a'; case 2: s += 'b'; case 3: s += 'c'; break; case 4: s += 'd'; } s",
             "bc"},
            {"switch (1) { case 1: let v = 'scoped'; v }", "scoped"},
            {"var i = 0, s = ''; do { s += i; } while (++i < 3); while (i-- > 1) s += i; s", "01221"},
            {"var o = {x: 1}; with (o) { x = 2; var y = x; } o.x + ',' + y", "2,2"},
            {"var x = 'outer'; var o = {x: 'inner', f() { return (this === o) + x; }}; with (o) f() + x", "trueouterinner"},
            {"class C { m() { return 4; } } new C().m()", "4"},
            {"{ function inner() { return 'hoisted'; } } inner()", "hoisted"},
            {"function f() { { function g() { return 1; } } return g(); } f()", "1"},
            {"var s = ''; for (var i = 0; i < 3; i++) { let j = i; s += (() => j)(); } s", "012"},
            {"{ var r; try { C; } catch (e) { r = e.message; } class C {} r }", "Cannot access 'C' before initialization"},
            {"var s = ''; a: for (var k in {x: 1, y: 2}) { for (var v of [1, 2]) { if (v == 2) continue a; s += k + v; } } s",
             "x1y1"},
            {"var i = 0, s = ''; a: do { i++; if (i < 3) continue a; s += i; } while (i < 3); s", "3"},
            {"{ typeof tdz; let tdz; }", "throws: ReferenceError: Cannot access 'tdz' before initialization"},
            {"var o = {get v() { return 'got'; }}; with (o) v", "got"},
            {"var o = {}; with (o) { var w = 1; } typeof o.w + w", "undefined1"},
            // The completion value is that of the last expression statement;
            // an if statement has a value of its own.
            {"1; var x = 2;", "1"},
            {"2; if (true) {}", "undefined"},
            {"throw 'boom'", "throws: boom"},
            {"null.x; 1", "throws: TypeError: Cannot read properties of null (reading 'x')"},
        };
        // The first vector owns the expanded texts, and the second holds the pointer pairs
        // ExpectTreeCases takes. Both must live until that call is done.
        std::vector<std::string> sources;
        std::vector<TreeCase> resolved;
        for (const TreeCase& c : cases)
        {
            std::string source = c.source;
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The marker with its trailing space is 14 characters long, and the pointer
            // skips exactly those.
            if (source.rfind("TREE_ITERATOR ", 0) == 0)
                source = TreeTestWithIterator(source.c_str() + 14);
            sources.push_back(source);
        }
        // Pointers are taken in a second loop, once the list of sources is complete. A push_back
        // can move the strings to new storage, which would leave pointers taken earlier dangling,
        // above all for short texts stored inside the string object.
        for (uint64_t i = 0; i < sources.size(); ++i)
            resolved.push_back({sources[i].c_str(), cases[i].expected});
        ExpectTreeCases(resolved.data(), resolved.size());
    }

    // The value a script or eval completes with: declarations, empty
    // statements and blocks leave the value before them; an if, loop,
    // switch, try, catch or with statement is undefined unless a statement
    // inside gives a value; a finally block that completes normally keeps the
    // value of the try or catch block.
    TEST(JavaScriptTreeWalker, StatementCompletionValues)
    {
        // Most cases begin with a value such as 1, so it shows whether a statement keeps the
        // earlier value or replaces it. In the first while case, round one gives 5, but in round
        // two the if statement resets the value to undefined and continue carries that out of the
        // body, so the result is undefined. When a bare block holds the continue instead, nothing
        // resets the value and 5 remains. A finally block supplies the value only when it ends
        // abruptly: { 3; break; } gives 3, and a lone break gives undefined.
        const TreeCase cases[] = {
            {"1; var x; ; {}", "1"},
            {"1; a: { 2; break a; }", "2"},
            {"1; a: { break a; }", "1"},
            {"1; if (true) {}", "undefined"},
            {"1; if (false) 2;", "undefined"},
            {"1; if (false) 2; else 3;", "3"},
            {"1; while (false);", "undefined"},
            {"1; do { 2; } while (false)", "2"},
            {"1; do { 2; break; } while (false)", "2"},
            {"1; do { 2; { break; } } while (false)", "2"},
            // The if that breaks has undefined as its value.
            {"1; do { 2; if (true) break; } while (false)", "undefined"},
            {"1; var i = 0; while (i < 2) { i++; if (i == 2) continue; 5; }", "undefined"},
            {"1; var i = 0; while (i++ < 2) { 5; { continue; } }", "5"},
            {"7; for (var i = 0; i < 2; i++) { i; }", "1"},
            {"7; for (var i = 0; i < 0; i++) 3;", "undefined"},
            {"7; for (var k in {a: 1}) k;", "a"},
            {"7; for (var k in {}) k;", "undefined"},
            {"7; for (var k in null) k;", "undefined"},
            {"7; for (var v of [1, 2]) v;", "2"},
            {"7; for (var v of []) v;", "undefined"},
            {"7; for (let v of [1, 2]) { if (v) continue; }", "undefined"},
            {"1; switch (0) {}", "undefined"},
            {"1; switch (0) { case 1: 2; }", "undefined"},
            {"1; switch (1) { case 1: 2; break; case 3: 4; }", "2"},
            {"1; switch (1) { case 1: break; }", "undefined"},
            {"1; switch (2) { default: 3; case 1: }", "3"},
            {"1; try {} catch (e) {}", "undefined"},
            {"1; try { 2; } catch (e) {}", "2"},
            {"1; try { 2; throw 0; } catch (e) {}", "undefined"},
            {"1; try { throw 0; } catch (e) { 3; }", "3"},
            {"1; try { 2; } finally { 3; }", "2"},
            {"1; try { throw 0; } catch (e) { 3; } finally { 4; }", "3"},
            {"1; do { try { 2; break; } finally { 3; } } while (false)", "2"},
            {"1; do { try { 2; } finally { 3; break; } } while (false)", "3"},
            {"1; do { try { 2; } finally { break; } } while (false)", "undefined"},
            {"1; with ({}) {}", "undefined"},
            {"1; with ({}) 2;", "2"},
            // Eval code runs on the tree in both tiers.
            {"eval('1; if (true) {}')", "undefined"},
            {"eval('1; do { 2; break; } while (false)')", "2"},
            {"eval('1; try { 2; } finally { 3; }')", "2"},
            {"eval('1; switch (1) { case 1: }')", "undefined"},
        };
        ExpectTreeCases(cases, sizeof cases / sizeof cases[0]);
    }

    // Covers what happens between evaluating a base, a key and a value and using them, where a
    // wrong order shows only through side effects or through which error comes first.
    TEST(JavaScriptTreeWalker, ReferencesAndDelete)
    {
        // The log "okvc" shows that the key object is converted after the right side has run.
        // delete super[k()] calls k before it throws, whereas super[k()] = 1 ahead of super()
        // fails on the missing 'this' and k is not called. A call as assignment target is likewise
        // run before the error. In the accessor case super.x = 3 runs the prototype's setter with
        // o as this and stores w = 3; the getter then returns v, so 5 + 3 gives 8.
        const TreeCase cases[] = {
            {"null.x", "throws: TypeError: Cannot read properties of null (reading 'x')"},
            {"var k = 'y'; undefined[k]", "throws: TypeError: Cannot read properties of undefined (reading 'y')"},
            // Base, key, value, then the key's conversion.
            {"var log = ''; var o = {}; var k = {toString() { log += 'c'; return 'p'; }};"
             " (log += 'o', o)[(log += 'k', k)] = (log += 'v', 1); log + o.p",
             "okvc1"},
            {"var a; a?.b.c", "undefined"},
            {"var n = 0, a = null; a?.[n++]; n", "0"},
            {"'abc'.length + 'abc'[1] + 'abc'[5]", "3bundefined"},
            {"'use strict'; var o = freeze({x: 1}); o.x = 2",
             "throws: TypeError: Cannot assign to read only property 'x' of { x: 1 }"},
            {"var o = freeze({x: 1}); o.x = 2; o.x", "1"},
            {"var a = null; delete a?.b", "true"},
            {"delete 1", "true"},
            {"let x = 1; delete x", "false"},
            {"var o = {p: 1}; (delete o.p) + ',' + ('p' in o)", "true,false"},
            {"'use strict'; function F() {} delete F.prototype", "throws: TypeError: Cannot delete property 'prototype'"},
            {"globalThis.gone = 1; (delete gone) + typeof gone", "trueundefined"},
            {"var log = ''; class A { m() { var k = () => { log += 'k'; return 'p'; }; delete super[k()]; } }"
             " try { new A().m(); } catch (e) { log += e.message; } log",
             "kUnsupported reference to 'super'"},
            {"var log = ''; function f() { log += 'f'; } try { f() = 1; } catch (e) { log += e.message; } log",
             "fInvalid left-hand side in assignment"},
            {"var log = ''; class A {} class B extends A { constructor() { var k = () => { log += 'k'; return 'p'; };"
             " try { super[k()] = 1; } catch (e) { log += e.message; } super(); } } new B(); log",
             "Must call super constructor in derived class before accessing 'this' or returning from derived constructor"},
            {"var o = {__proto__: {get x() { return this.v; }, set x(a) { this.w = a; }}, v: 5, m() { super.x = 3;"
             " return super.x + this.w; }}; o.m()",
             "8"},
            {"var o = {__proto__: null, m() { return super.x; }}; o.m()",
             "throws: TypeError: Cannot read properties of null (reading 'x')"},
        };
        ExpectTreeCases(cases, sizeof cases / sizeof cases[0]);
    }

    // Besides call semantics this fixes how a callee is named in error messages: a dotted path is
    // spelled out, an index becomes a[...], a call becomes f(...), and other forms are named "The
    // expression".
    TEST(JavaScriptTreeWalker, CallsAndTemplates)
    {
        // An optional chain skips its arguments, so n stays 0 in a?.b(n++), but the parentheses in
        // (a?.b)() end the chain and undefined is then called. Arguments are evaluated before the
        // callee is tested, which leaves n at 1 for u(g()). In the last tagged template but one,
        // two substitutions stand side by side, so s[1] is the empty text between them. The result
        // is the raw backslash and n, then 1 and 2, then a real line break.
        const TreeCase cases[] = {
            {"var n = 0, a = null; a?.b(n++); n", "0"},
            {"var a = {}; a.b?.()", "undefined"},
            {"var a = null; (a?.b)()", "throws: TypeError: a.b is not a function"},
            {"var a = {b: {}}; a.b.c()", "throws: TypeError: a.b.c is not a function"},
            {"var a = [1]; a[0]()", "throws: TypeError: a[...] is not a function"},
            {"function f() {} f()()", "throws: TypeError: f(...) is not a function"},
            {"var x = 1; (x + 1)()", "throws: TypeError: The expression is not a function"},
            {"var u, n = 0; function g() { n++; } try { u(g()); } catch (e) {} n", "1"},
            {"proto('abc').self = function () { 'use strict'; return typeof this; }; 'abc'.self()", "string"},
            {"function f() {} f(...1)", "throws: TypeError: 1 is not iterable"},
            {"function f(a, b, c) { return a + b + c; } f(...[1, 2], 3)", "6"},
            {"new 5", "throws: TypeError: The expression is not a constructor"},
            {"var a = {b: 1}; new a.b", "throws: TypeError: a.b is not a constructor"},
            {"function P(x) { this.x = x; } new P(4).x", "4"},
            // One frozen template object per site and realm.
            {"function t(s) { return s; } function g() { return t`a${1}b`; } var x = g(), y = g();"
             " (x === y) + ',' + x.length + x[0] + x[1] + x.raw[0] + frozen(x) + frozen(x.raw)",
             "true,2abatruetrue"},
            {"function t(s) { return own(s, 'raw'); } t`x`", ""},
            {"function t(s, ...v) { return s.raw[0] + v[0] + v[1] + s[1] + s[0]; } t`\\n${1}${2}!`", "\\n12\n"},
            {"var o = {m(s) { return this === o; }}; o.m`x`", "true"},
        };
        ExpectTreeCases(cases, sizeof cases / sizeof cases[0]);
    }

    // A call written as eval(...) sees the scopes around it, while (0, eval)(...) calls the same
    // function as a plain value and sees only the global level. The table sets the two against
    // each other and checks where each puts its declarations.
    TEST(JavaScriptTreeWalker, DirectEval)
    {
        // Sloppy eval adds var names to the enclosing function and leaves them deletable; strict
        // eval keeps them to itself, so typeof gives undefined afterwards. A var may pass a simple
        // catch parameter, whose binding it then writes, but not a destructured one. In the NaN
        // case eval in a default value creates b = 42 where the closure c sees it, while the body
        // has its own b that is still undefined, and undefined + 42 is NaN.
        const TreeCase cases[] = {
            {"var x = 1; function f() { var x = 2; return eval('x'); } f()", "2"},
            {"var x = 1; function f() { var x = 2; var e = eval; return e === eval; } f()", "true"},
            // Indirect eval runs at global level.
            {"var x = 'g'; function f() { var x = 'l'; return (0, eval)('x'); } f()", "g"},
            {"function f() { (0, eval)('var ie = 1; function ifn() { return 2; }'); } f(); ie + ifn()", "3"},
            {"(0, eval)(\"'use strict'; var sv = 1\"); typeof sv", "undefined"},
            {"(0, eval)('let q = 4; q') + typeof q", "4undefined"},
            {"(0, eval)(5)", "5"},
            {"let taken = 1; (0, eval)('var taken')", "throws: SyntaxError: Identifier 'taken' has already been declared"},
            {"eval()", "undefined"},
            {"eval(5)", "5"},
            {"eval('1; var a = 2;')", "1"},
            {"eval('var a = 2;')", "undefined"},
            {"function f() { eval('var z = 1'); return delete z; } f()", "true"},
            {"function f() { eval('var z = 1'); return z; } f()", "1"},
            {"eval('var gz = 1'); delete gz", "true"},
            {"'use strict'; eval('var q = 1'); typeof q", "undefined"},
            {"function f() { 'use strict'; eval('var q = 1; function h() {}'); return typeof q + typeof h; } f()",
             "undefinedundefined"},
            {"{ let x; eval('var x = 1'); }", "throws: SyntaxError: Identifier 'x' has already been declared"},
            {"try { throw 1; } catch (x) { eval('var x = 2'); x }", "2"},
            {"try { throw [1]; } catch ([x]) { eval('var x = 2'); }",
             "throws: SyntaxError: Identifier 'x' has already been declared"},
            {"{ function g() {} eval('var g'); }", "throws: SyntaxError: Identifier 'g' has already been declared"},
            {"var f = function (a = eval('var a = 42')) {}; f()",
             "throws: SyntaxError: Identifier 'a' has already been declared"},
            {"var f = function (a = eval('var b = 42'), c = () => b) { var b; return b + c(); }; f()", "NaN"},
            {"var f = function g() { eval('var g = 1'); return g; }; f()", "1"},
            {"function f(a) { eval('a = 5'); return a; } f(1)", "5"},
            {"function f() { return eval('this'); } f.call(7) + 1", "8"},
            {"eval('(')", "throws: SyntaxError: Unexpected end of input"},
            {"function f() { let y = 3; return eval('let y = 4; y') + y; } f()", "7"},
            {"class A {} A.prototype.v = 'sv'; class B extends A { m() { return eval('super.v'); } } new B().m()",
             "sv"},
            {"class A { constructor() { this.a = 1; } } class B extends A { constructor() { eval('super()'); } } new B().a",
             "1"},
        };
        ExpectTreeCases(cases, sizeof cases / sizeof cases[0]);
    }

    // Checks the order of target, source and default evaluation, and when an iterator is closed.
    // In one case the operator is written ?\?= because the plain three characters form a C++
    // trigraph that may be replaced by a number sign.
    TEST(JavaScriptTreeWalker, AssignmentAndDestructuring)
    {
        // For [a, , b] = it the hole also takes a value, so next runs three times, a is 1 and b is
        // 3, and the unfinished iterator is closed once: "3,1,13". A default applies to undefined
        // but not to null, so f runs once in the third case. In "ktg1" the source key is computed
        // first, then the target's key, and only then is the source property read. Compound
        // assignment fetches the old value before the right side runs but converts it after, hence
        // "ba2".
        const TreeCase cases[] = {
            {"TREE_ITERATOR var a, b; [a, , b] = it; n + ',' + r + ',' + a + b", "3,1,13"},
            {"TREE_ITERATOR var a; [a] = it; n + ',' + r", "1,1"},
            {"var n = 0; function f() { n++; } var a; [a = f()] = [undefined]; [a = f()] = [null]; n + ',' + a",
             "1,null"},
            {"var log = ''; var o = {set x(v) { log += 'set' + v; }}; function it() { log += 'i'; return [1]; }"
             " [(log += 'o', o).x] = it(); log",
             "ioset1"},
            {"var log = ''; var o = {}; function k() { log += 'k'; return 'p'; } function t() { log += 't'; return 'q'; }"
             " var v = {get p() { log += 'g'; return 1; }}; ({[k()]: o[t()]} = v); log + o.q",
             "ktg1"},
            // A throwing next is not closed; a throwing setter closes, and
            // its exception wins over one from return.
            {"var r = 0; var it = {[Symbol.iterator]() { return this; }, next() { throw 'N'; }, return() { r++; return {}; }};"
             " var a; try { [a] = it; } catch (e) { r += e; } r",
             "0N"},
            {"var it = {[Symbol.iterator]() { return this; }, next() { return {value: 1, done: false}; },"
             " return() { throw 'R'; }}; var o = {set x(v) { throw 'S'; }}; try { [o.x] = it; } catch (e) { e; }",
             "S"},
            {"({a} = null)", "throws: TypeError: Cannot destructure 'null' as it is null."},
            {"var length; ({length} = 'abc'); length", "3"},
            {"var {a, ...rest} = {a: 1, b: 2}; rest.b + ',' + ('a' in rest) + (proto(rest) === proto({}))",
             "2,falsetrue"},
            {"var [x, ...ys] = 'abc'; x + ys.length + ys[1]", "a2c"},
            {"var n = 0; function f() { n++; return 9; } var x = 1; x ||= f(); x + ',' + n", "1,0"},
            {"var o = {p: null}; o.p ?\?= 4; o.p &&= o.p + 1; o.p", "5"},
            {"var g = 0, s = 0; var o = {get a() { g++; return 1; }, set a(v) { s++; }}; o.a += 2; g + ',' + s", "1,1"},
            {"var log = ''; var a = {valueOf() { log += 'a'; return 1; }}; var x = a; x += (log += 'b', 1); log + x",
             "ba2"},
            {"const c = 1; c = 2", "throws: TypeError: Assignment to constant variable."},
            {"let [a = 1, [b] = [2], {c} = {c: 3}] = []; a + b + c", "6"},
            {"var f = function () {}, g; g = function () {}; var {h = () => 1} = {}; f.name + g.name + h.name", "fgh"},
        };
        // Expands the marker in the same way as the Statements test, again with one vector that
        // owns the texts and one that points into them.
        std::vector<std::string> sources;
        std::vector<TreeCase> resolved;
        for (const TreeCase& c : cases)
        {
            std::string source = c.source;
            if (source.rfind("TREE_ITERATOR ", 0) == 0)
                source = TreeTestWithIterator(source.c_str() + 14);
            sources.push_back(source);
        }
        // The pointers again wait for the full list, since a growing vector may still move its
        // strings.
        for (uint64_t i = 0; i < sources.size(); ++i)
            resolved.push_back({sources[i].c_str(), cases[i].expected});
        ExpectTreeCases(resolved.data(), resolved.size());
    }

    // Results of several operations are joined into one text, which keeps the table short. A
    // failing case therefore has to be split up by hand to see which operand differs.
    TEST(JavaScriptTreeWalker, Operators)
    {
        // The long arithmetic text reads as 3, 12, 3, 1024, 1, 16, -4 and 15: '1' + 2 joins, 5 -
        // '2' converts, and -1 >>> 28 keeps the top four bits. In the n counter case the terms are
        // 1, 2, 2 and 0, so the sum is 5 with b called twice. The right side of 'in' is checked
        // before the key is converted, which is why only E is logged. Postfix ++ returns the
        // converted number, not the string '5'.
        const TreeCase cases[] = {
            {"'' + (NaN < 1) + (NaN >= 1) + (NaN == NaN) + (1 <= NaN)", "falsefalsefalsefalse"},
            {"'a' in 5", "throws: TypeError: Cannot use 'in' operator to search for a property in 5"},
            {"var log = ''; try { ({toString() { log += 't'; return 'x'; }}) in 5; } catch (e) { log += 'E'; } log", "E"},
            {"var o = {}; o instanceof 5", "throws: TypeError: Right-hand side of 'instanceof' is not an object"},
            {"var o = {}; o instanceof {}", "throws: TypeError: Right-hand side of 'instanceof' is not callable"},
            {"class K { static [Symbol.hasInstance](v) { return v === 1; } } (1 instanceof K) + ',' + (2 instanceof K)",
             "true,false"},
            {"typeof undeclaredName + typeof null + typeof 1n + typeof function () {} + typeof Symbol()",
             "undefinedobjectbigintfunctionsymbol"},
            {"1 / -0", "-Infinity"},
            {"~1n", "-2"},
            {"+1n", "throws: TypeError: Cannot convert a BigInt value to a number"},
            {"var x = '5'; var y = x++; typeof y + y + x", "number56"},
            {"var x = 1n; var y = x++; '' + y + x", "12"},
            {"var n = 0; function b() { n++; return 2; } var r = (1 ?? b()) + (null ?? b()) + (0 || b()) + (0 && b()); r + ',' + n",
             "5,2"},
            {"1n + 1", "throws: TypeError: Cannot mix BigInt and other types, use explicit conversions"},
            {"'' + (1 + 2) + ('1' + 2) + (5 - '2') + (2 ** 10) + (7 % 3) + (1 << 4) + (-8 >> 1) + (-1 >>> 28)",
             "31231024116-415"},
            {"var o = {valueOf() { return 3; }}; o * 2 + ',' + (o == 3) + (o === 3) + (null == undefined)",
             "6,truefalsetrue"},
            {"void 0 === undefined && !0", "true"},
            {"var n = 0; function t() { n++; return 't'; } (0 || '' || t() || t()) + (1 && 2 && 0 && t()) + n", "t01"},
            {"'' + (null ?? undefined ?? 0 ?? 5) + (null ?? (0 || 7))", "07"},
        };
        ExpectTreeCases(cases, sizeof cases / sizeof cases[0]);
    }

    // Covers what literals, functions and classes create: holes and lengths, prototypes, property
    // flags, inferred names and the binding of this. The helpers own, proto and symbolKey let a
    // case look at these without going through the built-in reflection functions.
    TEST(JavaScriptTreeWalker, LiteralsAndExpressions)
    {
        // A plain __proto__ key sets the prototype if its value is an object or null and is
        // ignored for 5, while the computed form creates an ordinary property. Parameters and the
        // arguments object are not linked here: f still reads 1 from arguments[0] after a = 2, and
        // g still returns 1 after writing arguments[0]. In "38" the first call adds 1 and the
        // default 2, and the second adds 1, 5 and two rest arguments. Assigning to a function
        // expression's own name is ignored in sloppy code and throws in strict code.
        const TreeCase cases[] = {
            {"var a = [1, , 3]; a.length + ',' + (1 in a)", "3,false"},
            {"[...[], ,].length + ',' + [1, ,].length + ',' + [, ...[1, 2]][2]", "1,2,2"},
            {"var o = {__proto__: null}; proto(o) + ',' + own(o, '__proto__')", "null,none"},
            {"var p = {}; var o = {['__proto__']: p}; (proto(o) === proto({})) + ',' + (own(o, '__proto__', 'value') === p)",
             "true,true"},
            {"var o = {__proto__: 5}; proto(o) === proto({})", "true"},
            {"var v; var o = {get x() { return 1; }, set x(a) { v = a; }}; o.x = 5; o.x + v + ',' + own(o, 'x')",
             "6,ec"},
            {"var o = {['a' + 'b']: function () {}, [Symbol('d')]: () => 0}; o.ab.name + ',' + o[symbolKey(o)].name",
             "ab,[d]"},
            // Accessors of object literals are named by their kind and key.
            {"var o = {get x() { return 1; }, set x(a) {}}; own(o, 'x', 'get').name + ',' + own(o, 'x', 'set').name",
             "get x,set x"},
            {"var o = {get [Symbol('d')]() {}}; own(o, symbolKey(o), 'get').name", "get [d]"},
            {"var s = Symbol('q'); `a${s}`", "throws: TypeError: Cannot convert a Symbol value to a string"},
            {"var log = ''; `${(log += 1, 'x')}${(log += 2, 'y')}` + log", "xy12"},
            {"function f() { return new.target; } f()", "undefined"},
            {"function F() { return new.target === F; } new F() instanceof F", "true"},
            {"var x = (1, 2, 3); x", "3"},
            {"true ? 'y' : (0)()", "y"},
            {"/a+/g.test('caat') + ',' + /b/.flags", "true,"},
            {"var o = {a: 1, ...{b: 2, c: 3}, ...null}; o.a + o.b + o.c", "6"},
            {"var C = class { static n() { return C.name; } }; C.n()", "C"},
            {"class A { ['m' + 1]() { return 1; } static [Symbol.iterator]() {} get ['g']() { return 2; } } new A().m1() + new A().g",
             "3"},
            {"function base() { return class { f() { return 2; } }; } class B extends base() { g() { return super.f() + 1; } }"
             " new B().g()",
             "3"},
            {"class A { constructor(x) { this.x = x; } } class B extends A { constructor() { super(7); super.y = 1; } } new B().x",
             "7"},
            {"class A {} class B extends A { constructor() { super(); super(); } } new B()",
             "throws: ReferenceError: Super constructor may only be called once"},
            {"class A extends (0, null) {} proto(A.prototype)", "null"},
            {"class A { x = 1; ['y'] = 2; static z = 3; } var a = new A(); a.x + a.y + A.z", "6"},
            {"function f(a) { a = 2; return arguments[0]; } function g(a) { arguments[0] = 5; return a; }"
             " function h() { return arguments.length; } f(1) + ',' + g(1) + ',' + h(1, 2, 3)",
             "1,1,3"},
            {"function f(a, b = a + 1, ...c) { return a + b + c.length; } '' + f(1) + f(1, 5, 0, 0)", "38"},
            {"function f(a = b, b) { return a; } f()", "throws: ReferenceError: Cannot access 'b' before initialization"},
            {"(function named() { return typeof named; })()", "function"},
            {"(function f() { 'use strict'; return this; })() === undefined", "true"},
            {"(function f() { return this; })() === globalThis", "true"},
            {"(function () { return typeof this; }).call(5) + (function () { 'use strict'; return typeof this; }).call(5)",
             "objectnumber"},
            {"(function named() { named = 1; return typeof named; })()", "function"},
            {"(function named() { 'use strict'; named = 1; })()", "throws: TypeError: Assignment to constant variable."},
            {"(function named(named) { return named; })(3)", "3"},
            {"function f() { 'use strict'; return arguments.callee; } f()", "throws: TypeError: 'caller', 'callee', and 'arguments' properties may not be accessed on strict mode functions or"
             " the arguments objects for calls to them"},
            {"function f() { return arguments.callee === f; } f()", "true"},
            {"class A { m() { return super.nope(); } } new A().m()",
             "throws: TypeError: The expression.nope is not a function"},
        };
        ExpectTreeCases(cases, sizeof cases / sizeof cases[0]);
    }

    // Where the tree follows its own rules and the bytecode words differ.
    TEST(JavaScriptTreeWalker, TreeOnlyForms)
    {
        // The log stays empty, so the expected text is the message alone. It names no property,
        // because the name could be had only by calling the key's toString.
        const TreeCase cases[] = {
            // A nullish base with an object key reports without converting it.
            {"var log = ''; var k = {toString() { log += 'k'; return 'p'; }}; try { null[k] = 1; }"
             " catch (e) { log += e.message; } log",
             "Cannot set properties of null"},
        };
        // The last argument leaves out the bytecode pass.
        ExpectTreeCases(cases, sizeof cases / sizeof cases[0], true);
    }

    // A deadline stop is no script exception: neither catch nor finally
    // blocks run, and every frame and scope is left.
    TEST(JavaScriptTreeWalker, DeadlineStopPassesHandlers)
    {
        // Refusing all units puts the loop, the try statement and its handlers on the tree, whose
        // way of leaving nested scopes is the subject here.
        TreeMachine machine(true);
        // The script's loop has no exit of its own, so the deadline is the only thing that can end
        // this test's first run.
        machine.runtime.SetDeadline(1);
        bool stopped = false;
        try
        {
            // The let inside the loop body opens a scope on each round, so the stop may come with
            // that scope and the try statement still open.
            machine.Outcome("var log = ''; try { for (;;) { let x = 1; } } catch (e) { log += 'c'; }"
                            " finally { log += 'f'; }");
        }
        catch (const Termination&)
        {
            // Reached only because Outcome does not catch a Termination. The flag tells this
            // ending apart from a script that came back in some other way.
            stopped = true;
        }
        // Must come before the next Outcome, or the same deadline could stop that run too.
        machine.runtime.ClearDeadline();
        EXPECT_TRUE(stopped);
        // Neither handler added its letter. The empty text also proves that the script had begun,
        // since an unset log would read as "undefined", and that the machine still runs scripts
        // after the stop.
        EXPECT_EQ("", machine.Outcome("log"));
        // Checked after a second run on the same machine, so a frame left behind by the stopped
        // script would still be counted.
        EXPECT_EQ(0u, machine.interpreter.FramesInUse());
    }

    // Tries two kinds of recursion, nested call expressions and nested statements, as each takes
    // its own path through the evaluator and uses native stack in its own way.
    TEST(JavaScriptTreeWalker, DeepNestingEndsInRangeError)
    {
        // Nested calls deeper than the native stack allows: the check on
        // entry of every node answers, not a crash.
        std::string source = "function f(x) { return x; } ";
        // The result is f(f(...f(1)...)). An argument is evaluated before its call is made, so the
        // depth builds up in expression evaluation before the innermost f is even entered.
        for (int i = 0; i < 1000; ++i)
            source += "f(";
        source += "1";
        for (int i = 0; i < 1000; ++i)
            source += ")";
        // One machine serves both scripts, so the first overflow has to leave it fit to run the
        // second.
        TreeMachine machine(true);
        // The script runs with 64 KB while the parser had the machine's whole 256 KB. Had the
        // parser run out instead, the text would begin with "parse error" and the comparison would
        // fail.
        EXPECT_EQ("throws: RangeError: Maximum call stack size exceeded", machine.Outcome(source, 64 * 1024));
        EXPECT_EQ(0u, machine.interpreter.FramesInUse());
        std::string statements = "var n = 0; ";
        // Each round opens a block and an if statement, so 600 rounds nest 1200 statements. No
        // script function is called here, so a check made only on calls would miss this depth.
        for (int i = 0; i < 600; ++i)
            statements += "{ if (true) ";
        statements += "n++;";
        // One brace per round is enough, because the if takes the next block as its body and has
        // no braces of its own.
        for (int i = 0; i < 600; ++i)
            statements += " }";
        EXPECT_EQ("throws: RangeError: Maximum call stack size exceeded", machine.Outcome(statements, 64 * 1024));
        EXPECT_EQ(0u, machine.interpreter.FramesInUse());
    }
    // Private names are looked up by class and not as properties, so the table covers each place a
    // name can be used: fields, methods, accessors, statics, destructuring targets, closures,
    // generators, inner classes and direct eval.
    TEST(JavaScriptTreeWalker, PrivateMembers)
    {
        // In the assignment chain #n goes from 1 to 3, 4 and 5; the nullish and the || forms leave
        // 5 alone, && doubles it to 10, and the postfix decrement returns 10 before storing 9.
        // That source splits the nullish operator over two literals to avoid a trigraph. In the
        // destructuring case the for-of loop overwrites #a with 7, so 7 + 2 gives 9. A base
        // constructor that returns o makes S put its field on that object, though o is no instance
        // of S.
        const TreeCase cases[] = {
            {"class A { #x = 1; get() { return this.#x; } set(v) { this.#x = v; } } var a = new A(); a.set(5); a.get()",
             "5"},
            {"class A { v = 1; #m() { return 'm' + this.v; } call() { return this.#m(); } } new A().call()", "m1"},
            // A getter and a setter of one name share one element.
            {"class A { #v = 2; get #d() { return this.#v * 2; } set #d(x) { this.#v = x; } "
             "run() { this.#d = 5; return this.#d; } } new A().run()",
             "10"},
            {"class A { static #count = 0; static #inc() { return ++A.#count; } static run() { A.#inc(); return A.#inc(); } }"
             "A.run()",
             "2"},
            {"class A { static #x = 1; static { A.y = A.#x + 1; } } A.y", "2"},
            // Compound, update and logical assignments read and write once each.
            {"class A { #n = 1; run() { this.#n += 2; this.#n++; ++this.#n; this.#n ?" "?= 9; this.#n ||= 0; "
             "this.#n &&= this.#n * 2; return this.#n--; } } new A().run()",
             "10"},
            {"class A { #a; #b; run() { [this.#a, {x: this.#b}] = [1, {x: 2}]; for (this.#a of [7]); "
             "return this.#a + this.#b; } } new A().run()",
             "9"},
            {"class A { #x = 4; static get(o) { return o?.#x; } } A.get(null) + ':' + A.get(new A())", "undefined:4"},
            {"class A { #x = 1; run() { return [1, 2].map(v => v + this.#x).join(); } } new A().run()", "2,3"},
            {"class A { #x = 3; *g() { yield this.#x; } } new A().g().next().value", "3"},
            {"class A { #x = 1; getX() { return this.#x; } } class B extends A { #y = 2; sum() { return this.getX() + "
             "this.#y; } } new B().sum()",
             "3"},
            // Methods are on the instance before any field initializer runs.
            {"class A { f = this.#m(); #m() { return 42; } } new A().f", "42"},
            {"class A { #f = function () {}; #m() {} get #g() { return 0; } n() { return this.#f.name + this.#m.name; } }"
             "new A().n()",
             "#f#m"},
            // Inner classes see the outer names unless they declare their own.
            {"class O { #x = 3; static inner(o) { return new (class { read() { return o.#x; } })().read(); } }"
             "O.inner(new O())",
             "3"},
            {"class O { #x = 'outer'; static r(o) { class I { #x = 'inner'; static r(p) { return p.#x; } } "
             "return I.r(new I()) + o.#x; } } O.r(new O())",
             "innerouter"},
            // Private elements are no properties.
            {"class A { #x = 1; #m() {} } var a = new A(); Reflect.ownKeys(a).length + ':' + ('#x' in a)", "0:false"},
            // A base constructor returning another object stamps it.
            {"class Base { constructor(o) { return o; } } class S extends Base { #s = 'stamped'; static get(o) "
             "{ return o.#s; } } var o = {}; new S(o); S.get(o)",
             "stamped"},
            {"class A { #x; static has(o) { return #x in o; } } A.has(new A()) + ':' + A.has({})", "true:false"},
            // The brand test runs no getter.
            {"class A { get #g() { throw 1; } static has(o) { return #g in o; } } A.has(new A())", "true"},
            {"class A { #m() {} static has(o) { return #m in o; } } A.has(new A())", "true"},
            {"class A { #x = 7; read() { return eval('this.#x'); } } new A().read()", "7"},
            {"class A { #x = 2; y = eval('this.#x + 1'); } new A().y", "3"},
            {"class A { #x = 5; read() { return eval('(class { static r(o) { return o.#x; } }).r(this)'); } } "
             "new A().read()",
             "5"},
            {"class A { #x = 5; has(o) { return eval('#x in o'); } } new A().has(new A())", "true"},
        };
        ExpectTreeCases(cases, sizeof cases / sizeof cases[0]);
    }

    // Fixes both the error kind and the exact message, since reading, writing, calling, testing
    // and declaring twice each fail with a wording of their own.
    TEST(JavaScriptTreeWalker, PrivateMemberErrors)
    {
        // A proxy has no private elements and does not pass the access on to its target. With only
        // a getter, += reads first and fails on the write. The test #x in 5 throws, although for
        // an object without the name it is simply false. In the throwing initializer case B
        // catches 2 and stores it, then its constructor ends without a this value and throws
        // again; the outer catch swallows that, and seen is still 2.
        const TreeCase cases[] = {
            {"class A { #x; static r(o) { return o.#x; } } A.r({})",
             "throws: TypeError: Cannot read private member #x from an object whose class did not declare it"},
            {"class A { #x; static r(o) { return o.#x; } } A.r(5)",
             "throws: TypeError: Cannot read private member #x from an object whose class did not declare it"},
            {"class A { #x; static r(o) { return o.#x; } } A.r(new Proxy(new A(), {}))",
             "throws: TypeError: Cannot read private member #x from an object whose class did not declare it"},
            {"class A { #x; static w(o) { o.#x = 1; } } A.w({})",
             "throws: TypeError: Cannot write private member #x to an object whose class did not declare it"},
            // Static private methods belong to the class itself, not to subclasses.
            {"class A { static #m() { return 1; } static call() { return this.#m(); } } class B extends A {} B.call()",
             "throws: TypeError: Cannot read private member #m from an object whose class did not declare it"},
            // Two evaluations of one class body declare different names.
            {"function make() { return class { #x = 1; static read(o) { return o.#x; } }; } make().read(new (make())())",
             "throws: TypeError: Cannot read private member #x from an object whose class did not declare it"},
            {"class A { #m() {} run() { this.#m = 1; } } new A().run()",
             "throws: TypeError: Private method '#m' is not writable"},
            {"class A { set #s(v) {} run() { return this.#s; } } new A().run()",
             "throws: TypeError: '#s' was defined without a getter"},
            {"class A { get #g() { return 1; } run() { this.#g = 2; } } new A().run()",
             "throws: TypeError: '#g' was defined without a setter"},
            {"class A { get #g() { return 1; } run() { this.#g += 1; } } new A().run()",
             "throws: TypeError: '#g' was defined without a setter"},
            {"class A { get #g() { throw new RangeError('inside'); } r() { return this.#g; } } new A().r()",
             "throws: RangeError: inside"},
            {"class A { #x; static has(o) { return #x in o; } } A.has(5)",
             "throws: TypeError: Cannot use 'in' operator to search for '#x' in 5"},
            {"class Base { constructor(o) { return o; } } class A extends Base { #x = 1; } var o = {}; new A(o); new A(o)",
             "throws: TypeError: Cannot initialize #x twice on the same object"},
            {"class Base { constructor(o) { return o; } } class A extends Base { #m() {} } var o = {}; new A(o); new A(o)",
             "throws: TypeError: Cannot initialize private methods of class twice on the same object"},
            // A throwing initializer stops the fields after it.
            {"class A { #a = 1; #b = (() => { throw 2; })(); #c = 3; static c(o) { return #c in o; } } var seen; "
             "class B extends A { constructor() { try { super(); } catch (e) { seen = e; } } } try { new B(); } catch {} "
             "seen",
             "2"},
            {"class A { #x = 1; run() { this.#x(); } } new A().run()", "throws: TypeError: this.#x is not a function"},
            {"class A { #x; read() { return eval('this.#y'); } } new A().read()",
             "throws: SyntaxError: Private field '#y' must be declared in an enclosing class"},
            // Indirect eval runs outside the class.
            {"class A { #x = 1; read() { return (0, eval)('this.#x'); } } new A().read()",
             "throws: SyntaxError: Private field '#x' must be declared in an enclosing class"},
        };
        ExpectTreeCases(cases, sizeof cases / sizeof cases[0]);
    }

    // One compiled site reads, writes or tests many receivers: after a hit,
    // every other kind of receiver must still get the full brand check.
    TEST(JavaScriptTreeWalker, PrivateSitesAfterAHit)
    {
        // Each of r, w and h holds one textual access that all receivers in a loop pass through.
        // They return the error's constructor name instead of throwing, so one bad receiver does
        // not end the loop and the next one meets the same site.
        const char* const reader =
            "class A { #x = 'a'; static r(o) { try { return o.#x; } catch (e) { return e.constructor.name; } } "
            "static w(o, v) { try { o.#x = v; return o.#x; } catch (e) { return e.constructor.name; } } "
            "static h(o) { try { return #x in o; } catch (e) { return e.constructor.name; } } }"
            "class B extends A { #y = 'b'; } var a = new A(); ";
        // The good receiver a returns between the bad ones, so the site must neither accept a
        // stranger after a hit nor reject a after a miss. An instance of B passes because its base
        // constructor gave it #x.
        const std::string read = std::string(reader) +
                                 "var out = []; for (var o of [a, {}, a, 5, new Proxy(a, {}), new B(), a, null]) "
                                 "out.push(A.r(o)); out.join()";
        // The value written contains the current length of out, so each success stores a different
        // text, w0, w2 and w4, and a stale read would show. Object.create(a) fails because private
        // elements are not inherited through the prototype.
        const std::string write = std::string(reader) +
                                  "var out = []; for (var o of [a, {}, new B(), Object.create(a), a]) "
                                  "out.push(A.w(o, 'w' + out.length)); out.join()";
        // The brand test separates two kinds of failure: a plain object or a proxy gives false,
        // while the string 'a' is no object and gives a TypeError.
        const std::string test = std::string(reader) +
                                 "var out = []; for (var o of [a, {}, new B(), new Proxy(a, {}), a, 'a']) "
                                 "out.push(A.h(o)); out.join()";
        // The first three rows point into the strings above, which live until the test ends. In
        // the stamped case #b is the second private element of one object and the first of the
        // other, and the loop alternates between them at one site. In the accessor case the field
        // goes from 1 to 10, 101 and 1012, since each round stores ten times the old value plus i;
        // the text joins the field with its tenfold, as in m101 and 1010.
        const TreeCase cases[] = {
            {read.c_str(), "a,TypeError,a,TypeError,TypeError,a,a,TypeError"},
            {write.c_str(), "w0,TypeError,w2,TypeError,w4"},
            {test.c_str(), "true,false,true,false,true,TypeError"},
            // The same name at different positions of the element list.
            {"class Base { constructor(o) { return o; } } class S1 extends Base { #a = 1; } "
             "class S2 extends Base { #b; constructor(o, v) { super(o); this.#b = v; } static get(o) { return o.#b; } }"
             "var stamped = {}; new S1(stamped); new S2(stamped, 'second'); var plain = new S2(undefined, 'first');"
             "var out = ''; for (var i = 0; i < 4; i++) out += S2.get(i % 2 ? stamped : plain) + ' '; out",
             "first second first second "},
            // Two evaluations of one class body share the code, not the names.
            {"function make(v) { return class { #x = v; static read(o) { return o.#x; } }; } var C1 = make(1), "
             "C2 = make(2); var c1 = new C1(), c2 = new C2(); var s = C1.read(c1) + C2.read(c2); "
             "try { C1.read(c2); } catch (e) { s += ':' + e.message; } s",
             "3:Cannot read private member #x from an object whose class did not declare it"},
            // Methods and accessors at sites that also met fields.
            {"class A { #f = 1; #m() { return 'm' + this.#f; } get #g() { return this.#f * 10; } set #g(v) { this.#f = v; }"
             " run() { var s = ''; for (var i = 0; i < 3; i++) { this.#g = this.#g + i; s += this.#m() + this.#g + ','; }"
             " return s; } } new A().run()",
             "m10100,m1011010,m101210120,"},
            {"class A { #m() {} run() { for (var i = 0; i < 2; i++) this.#m = i; } } new A().run()",
             "throws: TypeError: Private method '#m' is not writable"},
            {"class A { #x = 1; run() { return this.#x(); } } new A().run()", "throws: TypeError: this.#x is not a function"},
            // A class inside code the tree evaluator runs: the name is found at run time.
            {"function outer() { with ({}) {} class A { #x = 2; m() { this.#x *= 3; return this.#x; } } return new A().m(); }"
             "outer()",
             "6"},
            // The brand test's operand goes first in a chain and in a condition.
            {"class A { #x; static t(o) { return (#x in o) in { true: 1 }; } static c(o) { if (#x in o) return 'in';"
             " return 'out'; } } A.t(new A()) + A.c(new A()) + A.c({})",
             "trueinout"},
        };
        ExpectTreeCases(cases, sizeof cases / sizeof cases[0]);
    }

    // Top-level let, const and class bindings read and written at a site
    // that found them before; constants and dead zones still throw.
    TEST(JavaScriptTreeWalker, LexicalTopLevelNamesAtHintedSites)
    {
        // Each case runs a site several times so that a remembered binding would be used. Five
        // calls that add 2 give 10, and each of three writes to the constant throws and leaves it
        // at 1. The site in r fails first in the dead zone and must then find the value once late
        // is initialized. In the eval case inner reads 'top' twice before eval adds a nearer x,
        // and the third read has to see "near". The last case calls g again after the with block,
        // where it must still give 'top'.
        const TreeCase cases[] = {
            {"let n = 0; const step = 2; class K {} function f() { n = n + step; return typeof K; } "
             "for (var i = 0; i < 5; i++) f(); n",
             "10"},
            {"const c = 1; function w() { c = 2; } var s = ''; for (var i = 0; i < 3; i++) "
             "{ try { w(); } catch (e) { s += e.message + ';'; } } s + c",
             "Assignment to constant variable.;Assignment to constant variable.;Assignment to constant variable.;1"},
            {"function r() { return late; } var s = ''; try { r(); } catch (e) { s = e.constructor.name; } "
             "let late = 'now'; s + ':' + r() + r()",
             "ReferenceError:nownow"},
            // A sloppy eval that declares the name nearer hides the top-level one.
            {"let x = 'top'; function outer() { function inner() { return x; } var a = inner() + inner(); "
             "eval('var x = \"near\"'); return a + ':' + inner(); } outer()",
             "toptop:near"},
            {"let x = 'top'; var o = { x: 'with' }; function g() { return x; } var s = g(); "
             "with (o) { s += ':' + (function () { return x; })(); } s + ':' + g()",
             "top:with:top"},
        };
        ExpectTreeCases(cases, sizeof cases / sizeof cases[0]);
    }
    }
}
