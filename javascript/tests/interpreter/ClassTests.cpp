// Class definitions run as bytecode: constructors, prototypes, methods,
// accessors, fields, static blocks and heritage.

#include "javascript/tests/interpreter/InterpreterTestMachine.h"

#include <gtest/gtest.h>

namespace javascript
{
    namespace class_tests
    {
    namespace
    {
        using interpreter_tests::Machine;

        struct ClassCase
        {
            const char* source;
            const char* expected;
        };

        void ExpectClassCases(const ClassCase* cases, uint64_t count)
        {
            // As bytecode, then on the tree-walking tier.
            for (int tree = 0; tree < 2; ++tree)
            {
                for (uint64_t i = 0; i < count; ++i)
                {
                    Machine machine;
                    machine.interpreter.SetRefuseAllUnits(tree == 1);
                    const EntryScope entry(&machine.runtime);
                    const char* tier = tree == 1 ? " (tree)" : "";
                    EXPECT_EQ(cases[i].expected, machine.Outcome(cases[i].source)) << cases[i].source << tier;
                    EXPECT_EQ(0u, machine.interpreter.FramesInUse()) << cases[i].source << tier;
                }
            }
        }
    }

    TEST(JavaScriptInterpreterClasses, MembersAndInstances)
    {
        const ClassCase cases[] = {
            {"class A { constructor(x) { this.x = x; } get double() { return this.x * 2; } m() { return this.x + 1; } }"
             "var a = new A(4); a.m() + ':' + a.double + ':' + (a instanceof A)",
             "5:8:true"},
            // A getter and a setter of one key make one accessor.
            {"class A { get v() { return this._v; } set v(x) { this._v = x * 10; } } var a = new A(); a.v = 3; a.v",
             "30"},
            {"class A { static s() { return 'static'; } } A.s()", "static"},
            // Methods are not enumerable; fields are, and come in source order.
            {"class A { a = 1; b = this.a + 1; m() {} } var o = new A(), k = ''; for (var p in o) k += p; "
             "k + (o.a + o.b)",
             "ab3"},
            {"class A { f; } 'f' in new A()", "true"},
            // The inner name is bound before static fields and blocks run, and
            // they see each other in source order.
            {"class A { static x = 1; static { A.y = A.x + 1; } static z = A.y * 10; } A.x + ':' + A.y + ':' + A.z",
             "1:2:20"},
            {"class A { static { this.self = this; } } A.self === A", "true"},
            {"var B = class { m() { return 'named'; } }; new B().m()", "named"},
            {"class A {} A.prototype.constructor === A", "true"},
            // The inner name cannot be assigned from inside the class.
            {"class A { static m() { A = 1; } } A.m()", "throws: Assignment to constant variable."},
        };
        ExpectClassCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    TEST(JavaScriptInterpreterClasses, Heritage)
    {
        const ClassCase cases[] = {
            {"function P(a) { this.a = a; } P.prototype.hello = function () { return 'hi ' + this.a; };"
             "class C extends P { own() { return 'own'; } } var c = new C(7);"
             "c.hello() + ':' + c.own() + ':' + (c instanceof P) + ':' + (c instanceof C)",
             "hi 7:own:true:true"},
            {"class A { f = 'field'; } class B extends A {} new B().f", "field"},
            {"class A { static s() { return 's'; } } class B extends A {} B.s()", "s"},
            {"class N extends null {} N.prototype.x = 1; var o = N.prototype; o.hasOwnProperty", "undefined"},
            {"var five = 5; class C extends five {}", "throws: Class extends value 5 is not a constructor or null"},
            {"function P() {} P.prototype = 7; class C extends P {}",
             "throws: Class extends value does not have valid prototype property 7"},
        };
        ExpectClassCases(cases, sizeof(cases) / sizeof(cases[0]));
    }
    }
}
