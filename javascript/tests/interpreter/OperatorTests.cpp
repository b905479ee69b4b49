// Operators past the loop's inline cases: the Number and BigInt kernels,
// conversions of objects (the left operand first), unary and update forms,
// `in`, comparison jumps whose conversion throws, and string joins.

#include "javascript/tests/interpreter/InterpreterTestMachine.h"

#include "javascript/runtime/BigInt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace javascript
{
    namespace operator_tests
    {
    namespace
    {
        using interpreter_tests::InterpreterTestText;
        using interpreter_tests::Machine;

        // A valueOf that appends its tag to the log and returns its value.
        struct OperatorTestConversion
        {
            // Not owned. Operands of one test share the string, so the order of its tags is the
            // order in which they were converted.
            std::string* log;
            char tag;
            Value result;
            bool throws = false;
        };

        // The native function behind each test object's valueOf. Its data must point to an
        // OperatorTestConversion whenever it is called; UnaryAndUpdateForms registers it without
        // data, but there the function is only passed to typeof and never runs.
        void OperatorTestValueOf(Value* out, CallContext* context)
        {
            auto* conversion = static_cast<OperatorTestConversion*>(context->data);
            // The tag goes in before the throw, so the log also shows a conversion that was
            // started and failed.
            conversion->log->push_back(conversion->tag);
            if (conversion->throws)
                context->runtime->ThrowTypeError("valueOf failed");
            *out = conversion->result;
        }

        // Makes an object whose own valueOf reads the given conversion on each call. Only the
        // address is passed on, so the conversion must outlive the object's use, and a test can
        // change result or throws afterwards without making a new object. The results used here
        // are primitives, so conversion to a number stops at valueOf and does not go on to
        // toString.
        Value OperatorTestObject(Machine& machine, OperatorTestConversion& conversion)
        {
            Value object = machine.NewObject();
            static_cast<Object*>(object.AsCell())
                ->DefineDataProperty(core::StringView("valueOf"), machine.Native(OperatorTestValueOf, &conversion), 7);
            return object;
        }

        // Stricter than ==: NaN matches NaN, 0 does not match -0, and a value of another type
        // fails, so a string '5' is no match for 5.
        bool OperatorSameNumber(double expected, const Value& actual)
        {
            if (!actual.IsNumber())
                return false;
            // NaN compares unequal to itself, so without this branch a row that expects NAN could
            // never pass.
            if (std::isnan(expected))
                return std::isnan(actual.AsNumber());
            return expected == actual.AsNumber() && std::signbit(expected) == std::signbit(actual.AsNumber());
        }
    }

    // The Number kernel through the generic and the inline paths alike.
    TEST(JavaScriptInterpreterOperators, NumberKernel)
    {
        struct Case
        {
            const char* source;
            double expected;
        };
        // Bitwise rows reduce operands modulo 2^32 into the signed range: 4294967297 is 2^32 + 1
        // and becomes 1. Shift counts keep their low five bits, so 32 shifts by 0 and -1 shifts by
        // 31. The first two rows differ from C's pow, which gives 1 for a base of 1 with a NaN
        // exponent and for -1 with an infinite one. A remainder takes the sign of its left
        // operand: 7 % -3 is 1, and -0 % 5 is -0.
        const Case cases[] = {
            {"function f() { var a = 1, b = 0 / 0; return a ** b; }", NAN},
            {"function f() { var a = -1, b = 1 / 0; return a ** b; }", NAN},
            {"function f() { var a = 0 / 0, b = 0; return a ** b; }", 1},
            {"function f() { var a = 2, b = -1; return a ** b; }", 0.5},
            {"function f() { var a = 1; return a << 31; }", -2147483648.0},
            {"function f() { var a = 1, b = 32; return a << b; }", 1},
            {"function f() { var a = -1, b = 0; return a >>> b; }", 4294967295.0},
            {"function f() { var a = -8, b = 1; return a >> b; }", -4},
            {"function f() { var a = 4294967297, b = 3; return a & b; }", 1},
            {"function f() { var a = 1e21, b = 0; return a | b; }", -559939584},
            // Two int32 operands take the loop's own bitwise path.
            {"function f() { var a = 1, b = -1; return a << b; }", -2147483648.0},
            {"function f() { var a = -2147483648, b = 31; return a >> b; }", -1},
            {"function f() { var a = -2147483648, b = 31; return a >>> b; }", 1},
            {"function f() { var a = 2147483647, b = -1; return a ^ b; }", -2147483648.0},
            {"function f() { var a = -0, b = 0; return a | b; }", 0},
            {"function f() { var a = 3.5, b = 0; return a | b; }", 3},
            {"function f() { var a = 2147483648, b = 1; return a & b; }", 0},
            {"function f() { var a = -2147483649, b = -1; return a & b; }", 2147483647},
            {"function f() { var a = 0 / 0, b = 5; return a | b; }", 5},
            {"function f() { var a = -7, b = 2; return a % b; }", -1},
            {"function f() { var a = 5.5, b = 2; return a % b; }", 1.5},
            // The integer remainder serves positive integral operands up to
            // 2^31 - 1 only; the edges go to the general one.
            {"function f() { var a = 2147483647, b = 10; return a % b; }", 7},
            {"function f() { var a = 2147483648, b = 10; return a % b; }", 8},
            {"function f() { var a = 7, b = 2147483648; return a % b; }", 7},
            {"function f() { var a = -0, b = 5; return a % b; }", -0.0},
            {"function f() { var a = 0, b = 5; return a % b; }", 0},
            {"function f() { var a = 7, b = 0; return a % b; }", NAN},
            {"function f() { var a = 7, b = -3; return a % b; }", 1},
            {"function f() { var a = 7, b = 2.5; return a % b; }", 2},
            {"function f() { var a = -0, b = 1; return a * b; }", -0.0},
            // A number and an immediate: int32 operands take the loop's own
            // forms, the rest (and what converts) the general ones.
            {"function f() { var a = -0; return a - 0; }", -0.0},
            {"function f() { var a = -0; return a + 0; }", 0},
            {"function f() { var a = 1.5; return a - 1; }", 0.5},
            {"function f() { var a = 2147483647; return a + 1; }", 2147483648.0},
            {"function f() { var a = '5'; return a - 1; }", 4},
            {"function f() { var a = 4294967297; return a & 3; }", 1},
            {"function f() { var a = -0; return a | 0; }", 0},
            {"function f() { var a = 3.5; return a ^ 1; }", 2},
            {"function f() { var a = 0 / 0; return a & 7; }", 0},
            {"function f() { var a = 1 / 0; return a | 0; }", 0},
            {"function f() { var a = '12'; return a & 7; }", 4},
            {"function f() { var a = -2147483648; return a ^ 2147483647; }", -1},
            {"function f() { var a = -1; return a & 0xFFFFFF; }", 16777215},
            {"function f() { var a = 1e21; return a | 0; }", -559939584},
            {"function f() { var a = 2147483648; return a | 1; }", -2147483647.0},
            // Updates and negation of numbers, and of what converts to them.
            {"function f() { var a = 1.5; var b = a++; return a * 10 + b; }", 26.5},
            {"function f() { var a = '5'; var b = a--; return a * 10 + b; }", 45},
            {"function f() { var a = { valueOf() { return 2; } }; a++; return a; }", 3},
            {"function f() { var a = 0; return -a; }", -0.0},
            {"function f() { var a = '3'; return -a; }", -3},
            {"function f() { var a = '3'; var b = +a; return b + 1; }", 4},
            // Strings and booleans reach the kernel through ToNumeric.
            {"function f() { var a = '6', b = true; return a - b; }", 5},
            {"function f() { var a = '3', b = null; return a * b; }", 0},
            {"function f() { var a = 'x', b = 1; return a / b; }", NAN},
            {"function f() { var a = '2'; return a ** 3; }", 8},
        };
        for (const Case& c : cases)
        {
            // Every source declares its own f, so each row gets a new machine and nothing a row
            // leaves behind reaches the next.
            Machine machine;
            EXPECT_TRUE(OperatorSameNumber(c.expected, machine.Call(c.source))) << c.source;
        }
    }

    TEST(JavaScriptInterpreterOperators, BigIntKernel)
    {
        // The comparisons run inside the script with ===, which checks the exact value and the
        // type together. Division truncates toward zero, so -7n / 2n is -3n with remainder -1n,
        // while >> rounds down, so -5n >> 1n is -3n; a left shift by -1n is that same right shift.
        // The mask row reads -5n as two's complement: 256 - 5 is 251. BigInt has no negative zero,
        // so -1n / 2n is plain 0n.
        const char* const truths[] = {
            "function f() { var a = -7n, b = 2n; return a / b === -3n && a % b === -1n; }",
            "function f() { var a = 7n, b = -2n; return a % b === 1n && a / b === -3n; }",
            "function f() { var a = -1n, b = 2n; return a / b === 0n && a % b === -1n && -(a / b) === 0n; }",
            "function f() { var a = 5n, b = 5n; return a - b === 0n && b - a === 0n && a - -b === 10n; }",
            "function f() { var a = -5n; return a >> 1n === -3n && a << -1n === -3n && (a & 0xffn) === 251n; }",
            "function f() { var a = 2n; return a ** 64n === 18446744073709551616n && a ** 0n === 1n; }",
            "function f() { var a = '7', b = 2n; return a > b && b < a; }",
        };
        for (const char* source : truths)
        {
            Machine machine;
            const Value result = machine.Call(source);
            // A result of the wrong type ends the test here, before AsBoolean reads it, while a
            // false answer below lets the remaining sources run.
            ASSERT_TRUE(result.IsBoolean()) << source;
            EXPECT_TRUE(result.AsBoolean()) << source;
        }
        struct Case
        {
            const char* source;
            const char* expected;
        };
        // BigInt has no NaN to fall back on, so 0n % 0n throws where 0 % 0 gives NaN. The two
        // mixed rows put the BigInt on either side. The shift count 1073741824n is 2^30, so the
        // exact result would need 2^30 + 1 bits.
        const Case errors[] = {
            {"function f() { var a = 1n, b = 0n; return a / b; }", "Division by zero"},
            {"function f() { var a = 0n, b = 0n; return a % b; }", "Division by zero"},
            {"function f() { var a = 1n, b = 0n; return a >>> b; }",
             "BigInts have no unsigned right shift, use >> instead"},
            {"function f() { var a = 1n, b = 1; return a - b; }",
             "Cannot mix BigInt and other types, use explicit conversions"},
            {"function f() { var a = 1, b = 1n; return a | b; }",
             "Cannot mix BigInt and other types, use explicit conversions"},
            {"function f() { var a = 2n, b = -1n; return a ** b; }", "Exponent must be non-negative"},
            {"function f() { var a = 1n, b = 1073741824n; return a << b; }", "Maximum BigInt size exceeded"},
            {"function f() { var a = 1n; return +a; }", "Cannot convert a BigInt value to a number"},
        };
        for (const Case& c : errors)
        {
            Machine machine;
            EXPECT_EQ(c.expected, machine.Thrown(c.source)) << c.source;
        }
    }

    // Objects convert through valueOf, the left operand first, and the mix
    // check comes only after both conversions.
    TEST(JavaScriptInterpreterOperators, ConversionOrder)
    {
        Machine machine;
        std::string log;
        // The values 9 and 4 also tell swapped operands apart: 9 - 4 is 5 and 9 % 4 is 1, against
        // -5 and 4 the other way round.
        OperatorTestConversion left{&log, 'l', Value::Number(9)};
        OperatorTestConversion right{&log, 'r', Value::Number(4)};
        const Value a = OperatorTestObject(machine, left);
        const Value b = OperatorTestObject(machine, right);
        EXPECT_TRUE(OperatorSameNumber(5, machine.Call("function f(a, b) { return a - b; }", {a, b})));
        EXPECT_EQ("lr", log);
        log.clear();
        EXPECT_TRUE(OperatorSameNumber(1, machine.Call("function f(a, b) { return a % b; }", {a, b})));
        EXPECT_EQ("lr", log);

        log.clear();
        // The valueOf of b reads right by address, so it answers 1n from here on. The 'lr' below
        // shows that this operand was converted before the mix was refused; its type is not known
        // until valueOf has answered.
        right.result = Value(BigIntFromInt64(1));
        EXPECT_EQ("Cannot mix BigInt and other types, use explicit conversions",
                  machine.Thrown("function f(a, b) { return a - b; }", {a, b}));
        EXPECT_EQ("lr", log);

        // A throwing left conversion stops before the right one runs and
        // leaves the destination as it was.
        log.clear();
        left.throws = true;
        // The catch block returns x with the message. x must still be 1: had a * b written its
        // destination before the left conversion threw, the text would not start with '1:'. The
        // right object would still answer 1n, but it is not asked, so no mix error takes the place
        // of this one.
        const Value kept = machine.Call(
            "function f(a, b) { var x = 1; try { x = a * b; } catch (e) { return x + ':' + e.message; } }", {a, b});
        EXPECT_EQ("1:valueOf failed", InterpreterTestText(kept));
        EXPECT_EQ("l", log);
    }

    TEST(JavaScriptInterpreterOperators, UnaryAndUpdateForms)
    {
        struct Case
        {
            const char* source;
            double expected;
        };
        // Updates convert before they add, so ++ on '5' gives 6 and not '51'. null counts as 0,
        // hence -1 after --, and undefined gives NaN. Negating 0 or '0' must give -0, which
        // computing 0 - a would lose.
        const Case cases[] = {
            {"function f() { var a = 0; return -a; }", -0.0},
            {"function f() { var a = '0'; return -a; }", -0.0},
            {"function f() { var a = 0 / 0; return -a; }", NAN},
            {"function f() { var a = true; return -a; }", -1},
            {"function f() { var a = '5'; return ++a; }", 6},
            {"function f() { var a = null; return --a; }", -1},
            {"function f() { var a; return ++a; }", NAN},
            {"function f() { var a = ' 12 '; return +a; }", 12},
            {"function f() { var a = '5', b = a++; return b; }", 5},
            {"function f() { var a = '5', b = a++; return a; }", 6},
            {"function f() { var a = '5', b = a--; return a; }", 4},
        };
        for (const Case& c : cases)
        {
            Machine machine;
            EXPECT_TRUE(OperatorSameNumber(c.expected, machine.Call(c.source))) << c.source;
        }
        // In the last row the hole at index 1 is no property, so 1 in a is false although the
        // length is 3, and index 3 lies past the end.
        const char* const truths[] = {
            // The old value of a postfix update is the converted number.
            "function f() { var a = '5', b = a++; return typeof b === 'number'; }",
            "function f() { var a = 0n; return -a === 0n && ~a === -1n; }",
            "function f() { var a = 1n, b = a--; return b === 1n && a === 0n; }",
            "function f() { var a = 2n; return ++a === 3n && --a === 2n; }",
            "function f(g) { return typeof g === 'function' && typeof 1n === 'bigint' && typeof null === 'object'; }",
            "function f() { var a = [0, 1]; return 1 in a; }",
            "function f() { var a = [0, 1]; return '1' in a; }",
            "function f() { var a = [0, , 2]; return !(1 in a) && 2 in a && !(3 in a); }",
        };
        for (const char* source : truths)
        {
            Machine machine;
            // Every source is passed the native function, but only the one with the parameter g
            // looks at it, to check that typeof calls a native function 'function' too.
            const Value result = machine.Call(source, {machine.Native(OperatorTestValueOf)});
            ASSERT_TRUE(result.IsBoolean()) << source;
            EXPECT_TRUE(result.AsBoolean()) << source;
        }
        Machine machine;
        EXPECT_EQ("Cannot use 'in' operator to search for a property in 5",
                  machine.Thrown("function f() { var a = [0], b = 5; return 0 in b; }"));
    }

    // An exception from a conversion inside a compare-and-jump is caught by
    // the handler that covers the jump.
    TEST(JavaScriptInterpreterOperators, CompareJumpConversionThrows)
    {
        Machine machine;
        std::string log;
        // The result 0 is not returned while throws is set, but it is a telling value: were the
        // exception lost, 0 < 1 would return 'less' and 0 >= 2 would leave the loop with 'done'.
        OperatorTestConversion conversion{&log, 'v', Value::Number(0), true};
        const Value object = OperatorTestObject(machine, conversion);
        const char* const sources[] = {
            "function f(a) { try { if (a < 1) return 'less'; return 'not'; } catch (e) { return e.message; } }",
            "function f(a) { var b = 2; try { while (a >= b) b++; return 'done'; } catch (e) { return e.message; } }",
        };
        for (const char* source : sources)
            EXPECT_EQ("valueOf failed", InterpreterTestText(machine.Call(source, {object}))) << source;
        // One tag for each source, as the log is not cleared between them. A comparison that
        // converted its operand a second time would add another.
        EXPECT_EQ("vv", log);
    }

    // Template joins: the stack buffer up to 256 units, the heap beyond,
    // and the length limit checked before anything is built.
    TEST(JavaScriptInterpreterOperators, TemplateJoins)
    {
        Machine machine;
        const std::string part(250, 'a');
        // With the 250 units of part and the closing '!', the tails of 5, 6 and 7 units give 256,
        // 257 and 258: the last length that fits the stack buffer, then the first two beyond it.
        for (const char* tail : {"bcdef", "bcdefg", "bcdefgh"})
        {
            const Value joined =
                machine.Call("function f(a, b) { return `${a}${b}!`; }", {machine.String(part.c_str()), machine.String(tail)});
            EXPECT_EQ(part + tail + "!", InterpreterTestText(joined));
        }
        EXPECT_EQ("1-x-null", InterpreterTestText(machine.Call("function f(a) { return `${1}-${a}-${null}`; }",
                                                               {machine.String("x")})));

        // Seventeen parts of 2^24 units pass 2^28 units.
        const std::u16string big(uint64_t(1) << 24, u'z');
        // One string serves as all seventeen parts, so the input stays at 2^24 units. The join
        // would be 17 * 2^24 = 285212672 units, over 2^28 = 268435456, while sixteen parts would
        // land exactly on it.
        const Value s = Value::FromStringRef(PrimitiveString::New(big.data(), big.size()));
        EXPECT_EQ("Invalid string length",
                  machine.Thrown("function f(s) { return `${s}${s}${s}${s}${s}${s}${s}${s}${s}${s}${s}${s}${s}${s}"
                                 "${s}${s}${s}`; }",
                                 {s}));
    }
    }
}
