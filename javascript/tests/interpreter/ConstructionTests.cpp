// Construction of script functions and class constructors: the new object,
// the result rules of base and derived constructors, forwarding by a derived
// class without a constructor of its own, and plain functions constructed in
// the loop.

#include "javascript/tests/interpreter/InterpreterTestMachine.h"

#include "javascript/runtime/ScriptFunction.h"

#include <gtest/gtest.h>

namespace javascript
{
    namespace construction_tests
    {
    namespace
    {
        using interpreter_tests::Machine;
        using interpreter_tests::ScriptCase;

        struct ConstructionMachine : Machine
        {
            // Makes the class constructor of the source text (its only class)
            // a global of that name, closed over the global environment.
            ScriptFunction* DefineClass(const char* name, const std::string& source)
            {
                CompiledScriptRef script = Parse(source);
                EnsureFunctionCode(*script, script->program, runtime.Intern(core::StringView("arguments")).Get());
                for (const core::Ptr<FunctionRecord>& record : script->analysis->functions)
                {
                    if (record->node->type != NodeType::FunctionNode)
                        continue;
                    auto* node = static_cast<FunctionNode*>(record->node);
                    if (!node->isClassConstructor)
                        continue;
                    auto* global = static_cast<Environment*>(realm.As<Realm>()->GlobalEnvironment());
                    CellRef function =
                        ScriptFunction::New(&runtime, functionPrototype.As<Object>(), script.Get(), node, global);
                    globalThis.As<Object>()->DefineDataProperty(core::StringView(name), Value::FromCell(function.Get()),
                                                                7);
                    return function.As<ScriptFunction>();
                }
                throw std::runtime_error("no class constructor: " + source);
            }

            Object* GlobalObject(const char* name) { return static_cast<Object*>(Global(name).AsCell()); }
        };

        struct ConstructionCase
        {
            const char* classSource;
            // The parent of the class: a global function's name, "null" or
            // "object" (a plain object); empty for a base class.
            const char* parent;
            const char* source;
            const char* expected;
        };
    }

    TEST(JavaScriptInterpreterConstruction, ClassConstructorResults)
    {
        const char* const parentSource = "function P(a, b) { this.sum = a + b; this.sawC = new.target === C; }";
        const ConstructionCase cases[] = {
            // Calling a class constructor needs new; an unnamed class is
            // "anonymous".
            {"class C {}", "", "C()", "throws: Class constructor C cannot be invoked without 'new'"},
            {"(class {})", "", "C()", "throws: Class constructor anonymous cannot be invoked without 'new'"},
            // Base classes: the new object unless an object is returned.
            {"class C {}", "", "new C() instanceof C", "true"},
            {"class C { constructor(x) { this.x = x; return 7; } }", "", "new C(5).x", "5"},
            {"class C { constructor() { return {y: 2}; } }", "", "new C().y", "2"},
            // Derived classes without super().
            {"class C extends P { constructor() { return {z: 3}; } }", "P", "new C().z", "3"},
            {"class C extends P { constructor() { return 1; } }", "P", "new C()",
             "throws: Derived constructors may only return object or undefined"},
            {"class C extends P { constructor() {} }", "P", "new C()",
             "throws: Must call super constructor in derived class before accessing 'this' or returning from "
             "derived constructor"},
            {"class C extends P { constructor() { return void 0; } }", "P", "new C()",
             "throws: Must call super constructor in derived class before accessing 'this' or returning from "
             "derived constructor"},
            // A derived class without a constructor forwards every argument
            // and its new.target.
            {"class C extends P {}", "P", "var c = new C(1, 2, 3); c.sum + ':' + c.sawC + ':' + (c instanceof C)",
             "3:true:true"},
            {"class C extends P {}", "null", "new C()", "throws: Super constructor of the class is not a constructor"},
            {"class C extends P {}", "object", "new C()",
             "throws: Super constructor of the class is not a constructor"},
        };
        // As bytecode, then on the tree-walking tier.
        for (int tree = 0; tree < 2; ++tree)
        {
            for (const ConstructionCase& c : cases)
            {
                ConstructionMachine machine;
                machine.interpreter.SetRefuseAllUnits(tree == 1);
                const EntryScope entry(&machine.runtime);
                machine.Run(parentSource);
                ScriptFunction* constructor = machine.DefineClass("C", c.classSource);
                const std::string parent = c.parent;
                if (parent == "P")
                    constructor->SetPrototypeOf(machine.GlobalObject("P"));
                else if (parent == "null")
                    constructor->SetPrototypeOf(nullptr);
                else if (parent == "object")
                    constructor->SetPrototypeOf(static_cast<Object*>(machine.NewObject().AsCell()));
                EXPECT_EQ(c.expected, machine.Outcome(c.source)) << c.classSource << " / " << c.source << " / " << tree;
                EXPECT_EQ(0u, machine.interpreter.FramesInUse()) << c.source;
            }
        }
    }

    // `new` of an ordinary function runs in the loop: the this object unless
    // the body returns an object, new.target, the prototype, throws caught by
    // the caller, closures and arguments, and deep recursion; the same on the
    // tree-walking tier.
    TEST(JavaScriptInterpreterConstruction, FunctionConstructorsInTheLoop)
    {
        const ScriptCase cases[] = {
            {"function F(x) { this.x = x; } var f = new F(4); f.x + ':' + (f instanceof F)", "4:true"},
            {"function F() { this.a = 1; return 5; } new F().a", "1"},
            {"function F() { this.a = 1; return 'text'; } typeof new F()", "object"},
            {"function F() { this.a = 1; return {b: 2}; } var o = new F(); o.a + ':' + o.b", "undefined:2"},
            {"function F() { this.a = 1; return function () { return 3; }; } new F()()", "3"},
            {"function F() { this.t = new.target === F; } new F().t", "true"},
            {"function F() { return new.target === void 0; } F()", "true"},
            {"var p = {m: function () { return 11; }}; function F() {} F.prototype = p; new F().m()", "11"},
            {"function F() {} F.prototype = 3; var o = new F(); o.m = 1; o.m + ':' + typeof o", "1:object"},
            {"function F() { throw 7; } var r; try { new F(); } catch (e) { r = e; } r", "7"},
            {"function F() { this.x = 1; throw 8; } var r = 0; try { r = new F(); } catch (e) { r = r + e; } r", "8"},
            {"function F(n) { var self = this; this.get = function () { return self.n; }; this.n = n; } new F(9).get()",
             "9"},
            {"function F() { this.c = arguments.length + ':' + arguments[1]; } new F(1, 2, 3).c", "3:2"},
            {"function L(n) { this.next = n > 0 ? new L(n - 1) : null; }"
             " var l = new L(3), k = 0; while (l) { k++; l = l.next; } k",
             "4"},
            {"function G() { this.v = 2; } function F() { this.g = new G(); return this.g.v + 1; } new F().g.v", "2"},
            {"var a = () => 1; new a()", "throws: a is not a constructor"},
            {"var o = { m() {} }; new o.m()", "throws: o.m is not a constructor"},
            {"function R() { new R(); } new R()", "throws: Maximum call stack size exceeded"},
        };
        for (int tree = 0; tree < 2; ++tree)
        {
            for (const ScriptCase& c : cases)
            {
                ConstructionMachine machine;
                machine.interpreter.SetRefuseAllUnits(tree == 1);
                const EntryScope entry(&machine.runtime);
                EXPECT_EQ(c.expected, machine.Outcome(c.source)) << c.source << " / " << tree;
                EXPECT_EQ(0u, machine.interpreter.FramesInUse()) << c.source;
            }
        }
    }

    // Instances of a constructor leave a size hint for the next ones, up to
    // 64 properties.
    TEST(JavaScriptInterpreterConstruction, InstanceSizeHint)
    {
        ConstructionMachine machine;
        const EntryScope entry(&machine.runtime);
        machine.Run("function F(n) { for (var i = 0; i < n; i++) this['p' + i] = i; } new F(3)");
        auto* f = static_cast<ScriptFunction*>(machine.GlobalObject("F"));
        EXPECT_EQ(3u, f->Node()->instanceSizeHint);
        machine.Run("new F(2)");
        EXPECT_EQ(3u, f->Node()->instanceSizeHint);
        const Value object = machine.Run("new F(1)");
        EXPECT_GE(static_cast<Object*>(object.AsCell())->PropertyCapacity(), 3u);
        machine.Run("new F(65)");
        EXPECT_EQ(3u, f->Node()->instanceSizeHint);
    }
    }
}
