#include "javascript/compiler/BytecodeGenerator.h"
#include "javascript/compiler/BytecodeGeneratorState.h"

#include "core/Exception.h"
#include "javascript/compiler/Bytecode.h"
#include "javascript/compiler/CompiledScript.h"
#include "javascript/compiler/FunctionCode.h"
#include "javascript/compiler/Parser.h"
#include "javascript/compiler/ScopeAnalysis.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace javascript
{
    namespace bytecode_generator_tests
    {
    namespace
    {
        std::string GeneratorNameText(const StringRef& string)
        {
            if (string.Get() == nullptr)
                return "";
            const core::String utf8 = string->ToUtf8();
            return std::string(utf8.Data(), utf8.Length());
        }

        struct Compiled
        {
            AtomTable atoms;
            CompiledScriptRef script;

            explicit Compiled(const std::string& text, bool builtins = false)
            {
                Parser parser(atoms);
                script = parser.ParseScript(core::StringView(text.data(), text.data() + text.size()), "t.js", false);
                if (!script)
                    throw std::runtime_error("parse failed: " + text);
                script->isBuiltinsScript = builtins;
            }

            const PrimitiveString* Arguments() { return atoms.Intern(core::StringView("arguments")).Get(); }

            // The code of the function of that name ("" for the top level),
            // compiled the way the interpreter asks for it.
            FunctionCode* Code(const std::string& name)
            {
                if (name.empty())
                    return EnsureFunctionCode(*script, script->program, Arguments());
                if (!script->analysis)
                    EnsureFunctionCode(*script, script->program, Arguments());
                for (const core::Ptr<FunctionRecord>& record : script->analysis->functions)
                {
                    if (record->node->type != NodeType::FunctionNode)
                        continue;
                    const auto* function = static_cast<const FunctionNode*>(record->node);
                    // "constructor" names a class's own constructor.
                    if (GeneratorNameText(function->name) == name ||
                        (name == "constructor" && function->isClassConstructor && !function->isDefaultConstructor))
                        return EnsureFunctionCode(*script, record->node, Arguments());
                }
                return nullptr;
            }
        };

        // The instructions without their word indexes, one per line.
        std::string Instructions(const FunctionCode& code)
        {
            const core::String text = Disassemble(code);
            std::istringstream lines(std::string(text.Data(), text.Length()));
            std::string line;
            std::string out;
            while (std::getline(lines, line))
            {
                const std::string::size_type at = line.find("  ");
                out += (at == std::string::npos ? line : line.substr(at + 2)) + "\n";
            }
            return out;
        }

        std::string CompileToText(const std::string& source, const std::string& function, bool builtins = false)
        {
            Compiled compiled(source, builtins);
            FunctionCode* code = compiled.Code(function);
            if (code == nullptr)
                return "<no code>";
            return Instructions(*code);
        }
    }

    // Golden disassembly: each row compiles one function (or the top level)
    // and lists its instructions.
    TEST(JavaScriptBytecodeGenerator, GoldenDisassembly)
    {
        struct Case
        {
            const char* source;
            const char* function;
            const char* code;
        };
        const Case cases[] = {
            // A script completes with its last expression statement's value;
            // an if statement starts with undefined as its own.
            {"1; if (false) 2;", "",
             "LOAD_UNDEFINED r0\nLOAD_INTEGER r0, 1\nLOAD_UNDEFINED r0\nLOAD_FALSE r1\nJUMP_IF_FALSE r1, @15\n"
             "LOAD_INTEGER r0, 2\nRETURN r0\n"},
            {"", "", "LOAD_UNDEFINED r0\nRETURN r0\n"},
            // Top-level names are found at run time.
            {"let x = 1; x;", "", "LOAD_UNDEFINED r0\nLOAD_INTEGER r1, 1\nINITIALISE_NAME \"x\", r1\n"
                                  "GET_NAME r0, \"x\", ncache0\nRETURN r0\n"},
            // A local read after its declaration needs no check; in another
            // switch case it does.
            {"function f() { let x = 1; return x; }", "f", "LOAD_INTEGER r0, 1\nRETURN r0\nRETURN_UNDEFINED\n"},
            {"function f() { switch (0) { case 0: let x = 1; case 1: return x; } }", "f",
             "LOAD_INTEGER r0, 0\nLOAD_EMPTY r1\nSWITCH r0, table0\nJUMP @21\nLOAD_INTEGER r1, 1\n"
             "CHECK_INITIALISED r1, \"x\"\nMOVE r2, r1\nRETURN r2\nRETURN_UNDEFINED\n"},
            // Number literals and the integer forms.
            {"function f(x) { return [-0, 2147483648, -2147483648, x + 1, x / 1, 1 + x]; }", "f",
             "NEW_ARRAY r1, 6\nLOAD_CONSTANT r2, 0\nARRAY_APPEND r1, r2\nLOAD_CONSTANT r2, 2147483648\n"
             "ARRAY_APPEND r1, r2\nLOAD_INTEGER r2, -2147483648\nARRAY_APPEND r1, r2\nADD_INTEGER r2, r0, 1\n"
             "ARRAY_APPEND r1, r2\nLOAD_INTEGER r3, 1\nDIVIDE r2, r0, r3\nARRAY_APPEND r1, r2\nLOAD_INTEGER r3, 1\n"
             "ADD r2, r3, r0\nARRAY_APPEND r1, r2\nRETURN r1\nRETURN_UNDEFINED\n"},
            // `!(a < b)` jumps to the else branch only when a < b holds.
            {"function f(a, b) { if (!(a < b)) return 1; return 2; }", "f",
             "JUMP_IF_LESS r0, r1, @9\nLOAD_INTEGER r2, 1\nRETURN r2\nLOAD_INTEGER r2, 2\nRETURN r2\n"
             "RETURN_UNDEFINED\n"},
            {"function f(a) { return a && b || c ? 1 : 2; }", "f",
             "JUMP_IF_FALSE r0, @10\nGET_NAME r2, \"b\", ncache0\nJUMP_IF_TRUE r2, @17\nGET_NAME r2, \"c\", ncache1\n"
             "JUMP_IF_FALSE r2, @22\nLOAD_INTEGER r1, 1\nRETURN r1\nLOAD_INTEGER r1, 2\nRETURN r1\nRETURN_UNDEFINED\n"},
            {"function f(x) { return [typeof undeclared, delete undeclared, delete x]; }", "f",
             "NEW_ARRAY r1, 3\nGET_NAME_FOR_TYPEOF r3, \"undeclared\", ncache0\nTYPEOF r2, r3\nARRAY_APPEND r1, r2\n"
             "DELETE_NAME r2, \"undeclared\"\nARRAY_APPEND r1, r2\nLOAD_FALSE r2\nARRAY_APPEND r1, r2\nRETURN r1\n"
             "RETURN_UNDEFINED\n"},
            // One substitution alone needs no CONCATENATE.
            {"function f(x) { return `${x}`; }", "f",
             "MOVE r2, r0\nTO_STRING r2, r2\nMOVE r1, r2\nRETURN r1\nRETURN_UNDEFINED\n"},
            {"function f(x) { return `a${x}b`; }", "f",
             "LOAD_CONSTANT r2, \"a\"\nMOVE r3, r0\nTO_STRING r3, r3\nLOAD_CONSTANT r4, \"b\"\nCONCATENATE r1, r2, 3\n"
             "RETURN r1\nRETURN_UNDEFINED\n"},
            // Only the colon form sets the prototype.
            {"function f(p) { return [{ __proto__: p }, { [\"__proto__\"]: p }]; }", "f",
             "NEW_ARRAY r1, 2\nNEW_OBJECT r2, 1\nMOVE r3, r0\nSET_PROTOTYPE r2, r3\nARRAY_APPEND r1, r2\n"
             "NEW_OBJECT r2, 1\nLOAD_CONSTANT r3, \"__proto__\"\nTO_PROPERTY_KEY r3, r3\nMOVE r4, r0\n"
             "DEFINE_COMPUTED r2, r3, r4\nARRAY_APPEND r1, r2\nRETURN r1\nRETURN_UNDEFINED\n"},
            // Optional calls short-circuit; a parenthesised chain calls undefined.
            {"function f(o) { return o.f?.(); }", "f",
             "GET_PROPERTY r2, r0, \"f\", pcache0\nJUMP_IF_NULLISH r2, @16\nCALL r1, r2, r0, r3, 0\nRETURN r1\n"
             "LOAD_UNDEFINED r1\nRETURN r1\nRETURN_UNDEFINED\n"},
            {"function f(o) { return (o?.f)(); }", "f",
             "MOVE r2, r0\nJUMP_IF_NULLISH r2, @13\nGET_PROPERTY r3, r2, \"f\", pcache0\nJUMP @17\n"
             "LOAD_UNDEFINED r3\nLOAD_UNDEFINED r2\nCALL r1, r3, r2, r4, 0\nRETURN r1\nRETURN_UNDEFINED\n"},
            {"function f(x) { return Math.floor(x); }", "f",
             "GET_NAME_FOR_INTRINSIC r2, \"Math\", ncache0\nGET_PROPERTY_FOR_INTRINSIC r3, r2, \"floor\", pcache0\n"
             "CALL_INTRINSIC r1, r3, r2, 1, r0, -, -\nRETURN r1\nRETURN_UNDEFINED\n"},
            // The old x is copied before the assignment in the right operand.
            {"function f(x) { return x + (x = 1); }", "f",
             "MOVE r2, r0\nLOAD_INTEGER r0, 1\nMOVE r3, r0\nADD r1, r2, r3\nRETURN r1\nRETURN_UNDEFINED\n"},
            // Every global read gets a name cache of its own.
            {"function f() { get(); get(); get(); }", "f",
             "GET_NAME_FOR_CALL r2, r1, \"get\", ncache0\nCALL r0, r2, r1, r3, 0\n"
             "GET_NAME_FOR_CALL r2, r1, \"get\", ncache1\nCALL r0, r2, r1, r3, 0\n"
             "GET_NAME_FOR_CALL r2, r1, \"get\", ncache2\nCALL r0, r2, r1, r3, 0\nRETURN_UNDEFINED\n"},
            // A call of a call reads its function from the inner call's result.
            {"function f(a) { return g(a)(1)(a, a); }", "f",
             "GET_NAME_FOR_CALL r5, r4, \"g\", ncache0\nCALL r3, r5, r4, r0, 1\nLOAD_INTEGER r4, 1\n"
             "CALL r2, r3, -, r4, 1\nCALL_REGISTERS r1, r2, -, 2, r0, r0, -\nRETURN r1\nRETURN_UNDEFINED\n"},
            {"function f(a, b, c) { return g(c, b, a); }", "f",
             "GET_NAME_FOR_CALL r5, r4, \"g\", ncache0\nCALL_REGISTERS r3, r5, r4, 3, r2, r1, r0\nRETURN r3\n"
             "RETURN_UNDEFINED\n"},
            {"function f(o) { o.a.b.c = 1; return o.a.b; }", "f",
             "GET_PROPERTY_CHAINED r2, r0, \"a\", pcache0\nGET_PROPERTY r1, r2, \"b\", pcache1\nLOAD_INTEGER r2, 1\n"
             "SET_PROPERTY r1, \"c\", r2, pcache2\nGET_PROPERTY_CHAINED r2, r0, \"a\", pcache3\n"
             "GET_PROPERTY r1, r2, \"b\", pcache4\nRETURN r1\nRETURN_UNDEFINED\n"},
            {"function f() { return new F(1, ...x); }", "f",
             "GET_NAME r1, \"F\", ncache0\nNEW_ARRAY r2, 2\nLOAD_INTEGER r3, 1\nARRAY_APPEND r2, r3\n"
             "GET_NAME r3, \"x\", ncache1\nARRAY_SPREAD r2, r3\nNEW_ARRAY_ARGUMENTS r0, r1, r2\nRETURN r0\n"
             "RETURN_UNDEFINED\n"},
            {"function f(x) { x += 1; x ?\?= 2; return x++; }", "f",
             "ADD_INTEGER r0, r0, 1\nMOVE r1, r0\nJUMP_IF_NOT_NULLISH r1, @16\nLOAD_INTEGER r1, 2\nMOVE r0, r1\n"
             "POST_INCREMENT r1, r0\nRETURN r1\nRETURN_UNDEFINED\n"},
            {"function f(o) { o.p += 1; o[k]++; return o.q; }", "f",
             "GET_PROPERTY r1, r0, \"p\", pcache0\nADD_INTEGER r1, r1, 1\nSET_PROPERTY r0, \"p\", r1, pcache1\n"
             "MOVE r1, r0\nGET_NAME r4, \"k\", ncache0\nSETTLE_KEY r4, r1, r4\nGET_ELEMENT r2, r1, r4\n"
             "TO_NUMERIC r2, r2\nINCREMENT r3, r2\nSET_ELEMENT r1, r4, r3\nGET_PROPERTY r1, r0, \"q\", pcache2\n"
             "RETURN r1\nRETURN_UNDEFINED\n"},
            // A captured loop variable is copied per iteration; a local one is not.
            {"function f() { for (let i = 0; i < 3; i++) g(() => i); }", "f",
             "PUSH_SCOPE layout0\nLOAD_INTEGER r0, 0\nINITIALISE_SCOPED depth0, slot0, r0\nCOPY_SCOPE\n"
             "GET_SCOPED r0, depth0, slot0, \"i\"\nJUMP_IF_NOT_LESS_INTEGER r0, 3, @52\n"
             "GET_NAME_FOR_CALL r2, r1, \"g\", ncache0\nMAKE_CLOSURE r3, node0\nCALL r0, r2, r1, r3, 1\nCOPY_SCOPE\n"
             "GET_SCOPED r0, depth0, slot0, \"i\"\nTO_NUMERIC r0, r0\nINCREMENT r1, r0\n"
             "SET_SCOPED depth0, slot0, r1, \"i\"\nJUMP @10\nPOP_SCOPE\nRETURN_UNDEFINED\n"},
            {"function f() { for (let i = 0; i < 3; i++) g(i); }", "f",
             "LOAD_INTEGER r0, 0\nJUMP_IF_NOT_LESS_INTEGER r0, 3, @23\nGET_NAME_FOR_CALL r3, r2, \"g\", ncache0\n"
             "CALL r1, r3, r2, r0, 1\nINCREMENT r0, r0\nJUMP @3\nRETURN_UNDEFINED\n"},
            // Leaving a for-of by break closes the iterator; continue does not.
            {"function f(it) { outer: for (;;) { for (const x of it) { break outer; } } }", "f",
             "MOVE r1, r0\nGET_ITERATOR r2, r3, r1\nLOAD_FALSE r4\nITERATOR_STEP r5, r4, r2, r3, @22\nMOVE r6, r5\n"
             "JUMP_OUT entry0\nJUMP @9\nJUMP @0\nRETURN_UNDEFINED\n"},
            {"function f(it) { for (const x of it) { continue; } }", "f",
             "MOVE r1, r0\nGET_ITERATOR r2, r3, r1\nLOAD_FALSE r4\nITERATOR_STEP r5, r4, r2, r3, @22\nMOVE r6, r5\n"
             "JUMP @9\nJUMP @9\nRETURN_UNDEFINED\n"},
            {"function f() { for (;;) { try { break; } finally { g(); } } }", "f",
             "JUMP_OUT entry0\nLOAD_INTEGER r0, 0\nGET_NAME_FOR_CALL r4, r3, \"g\", ncache0\nCALL r2, r4, r3, r5, 0\n"
             "END_FINALLY r0, r1\nJUMP @0\nRETURN_UNDEFINED\n"},
            {"function f(x) { try { g(); } catch (e) { return e; } finally { h(); } }", "f",
             "GET_NAME_FOR_CALL r5, r4, \"g\", ncache0\nCALL r3, r5, r4, r6, 0\nJUMP @18\nMOVE r4, r3\nRETURN r4\n"
             "LOAD_INTEGER r1, 0\nGET_NAME_FOR_CALL r6, r5, \"h\", ncache1\nCALL r4, r6, r5, r7, 0\n"
             "END_FINALLY r1, r2\nRETURN_UNDEFINED\n"},
            // Literal cases make a table switch; one computed case a compare chain.
            {"function f(x) { switch (x) { case \"a\": case 1: case -2: return 1; default: return 2; } }", "f",
             "SWITCH r0, table0\nJUMP @10\nLOAD_INTEGER r1, 1\nRETURN r1\nLOAD_INTEGER r1, 2\nRETURN r1\n"
             "RETURN_UNDEFINED\n"},
            {"function f(x) { switch (x) { case 1 + 1: return 1; } }", "f",
             "MOVE r1, r0\nLOAD_INTEGER r3, 1\nADD_INTEGER r2, r3, 1\nJUMP_IF_STRICT_EQUAL r1, r2, @16\nJUMP @21\n"
             "LOAD_INTEGER r2, 1\nRETURN r2\nRETURN_UNDEFINED\n"},
            // An async generator awaits its return value.
            {"async function* f(x) { return x; }", "f", "INITIAL_YIELD\nAWAIT r1, r0\nRETURN r1\nRETURN_UNDEFINED\n"},
            // A sloppy block function reaches its var binding when evaluated.
            {"function f() { { function g() {} } return g; }", "f",
             "MAKE_CLOSURE r1, node0\nMOVE r2, r1\nMOVE r0, r2\nRETURN r0\nRETURN_UNDEFINED\n"},
            // Of duplicate parameters the last wins; a var of a parameter's name is the parameter.
            {"function f(a, a) { return a; }", "f", "RETURN r1\nRETURN_UNDEFINED\n"},
            {"function f(x) { var x; return x; }", "f", "RETURN r0\nRETURN_UNDEFINED\n"},
            {"function f(x = 1) { var x; return x; }", "f",
             "MOVE r3, r0\nJUMP_IF_NOT_UNDEFINED r3, @9\nLOAD_INTEGER r3, 1\nMOVE r1, r3\nMOVE r3, r1\nMOVE r2, r3\n"
             "RETURN r2\nRETURN_UNDEFINED\n"},
            // The own name is the callee; writes to it are ignored, or throw in strict code.
            {"var h = function g() { g = 1; return g; };", "g",
             "LOAD_CALLEE r0\nLOAD_INTEGER r1, 1\nRETURN r0\nRETURN_UNDEFINED\n"},
            {"var h = function g() { 'use strict'; g = 1; return g; };", "g",
             "LOAD_CALLEE r0\nLOAD_CONSTANT r1, \"use strict\"\nLOAD_INTEGER r1, 1\nTHROW_CONSTANT_ASSIGNMENT \"g\"\n"
             "RETURN r0\nRETURN_UNDEFINED\n"},
            {"function f(it) { const [a, b] = it; return a; }", "f",
             "LOAD_EMPTY r1\nLOAD_EMPTY r2\nGET_ITERATOR r3, r4, r0\nLOAD_FALSE r5\nITERATOR_STEP r6, r5, r3, r4, @16\n"
             "MOVE r1, r6\nITERATOR_STEP r6, r5, r3, r4, @25\nMOVE r2, r6\nITERATOR_CLOSE r3, r5\nRETURN r1\n"
             "RETURN_UNDEFINED\n"},
            {"function f(o) { const {a, ...rest} = o; return rest; }", "f",
             "LOAD_EMPTY r1\nLOAD_EMPTY r2\nCHECK_DESTRUCTIBLE r0\nNEW_ARRAY r3, 1\nLOAD_CONSTANT r4, \"a\"\n"
             "ARRAY_APPEND r3, r4\nGET_PROPERTY r5, r0, \"a\", pcache0\nMOVE r1, r5\nCOPY_REST r4, r0, r3\n"
             "MOVE r2, r4\nRETURN r2\nRETURN_UNDEFINED\n"},
            // A generator binds its parameters before its first suspension.
            {"function* f(a = 1) { yield a; }", "f",
             "MOVE r2, r0\nJUMP_IF_NOT_UNDEFINED r2, @9\nLOAD_INTEGER r2, 1\nMOVE r1, r2\nINITIAL_YIELD\n"
             "YIELD r2, r1\nRETURN_UNDEFINED\n"},
            // After super() a derived constructor reads `this` from a register.
            {"class A {} class B extends A { constructor() { super(); this.x = 1; this.y = 2; } }", "constructor",
             "EVALUATE r1, node0\nLOAD_THIS r0\nLOAD_INTEGER r1, 1\nSET_PROPERTY r0, \"x\", r1, pcache0\n"
             "LOAD_INTEGER r1, 2\nSET_PROPERTY r0, \"y\", r1, pcache1\nRETURN_UNDEFINED\n"},
            // Inside `with` the object holding a name is chosen before the value runs.
            {"function f(o) { with (o) { (function g() { x = 1; x++; }); } }", "g",
             "LOAD_CALLEE r0\nRESOLVE_NAME r1, \"x\"\nLOAD_INTEGER r2, 1\n"
             "SET_RESOLVED \"x\", r2, r1, ncache0\nRESOLVE_NAME r1, \"x\"\nGET_NAME r2, \"x\", ncache1\n"
             "TO_NUMERIC r2, r2\nINCREMENT r3, r2\nSET_RESOLVED \"x\", r3, r1, ncache2\n"
             "RETURN_UNDEFINED\n"},
            {"function f() { class C {} return C; }", "f",
             "CLASS r1, node0, -\nMOVE r0, r1\nRETURN r0\nRETURN_UNDEFINED\n"},
            {"function f(k) { return { m() {}, get a() { return 1; }, [k]: function () {}, [k + 1]: class {} }; }", "f",
             "NEW_OBJECT r1, 4\nMAKE_METHOD r2, node0, r1\nDEFINE_PROPERTY r1, \"m\", r2, pcache0\n"
             "LOAD_CONSTANT r2, \"a\"\nMAKE_METHOD r3, node1, r1\nDEFINE_GETTER r1, r2, r3\n"
             "MOVE r2, r0\nTO_PROPERTY_KEY r2, r2\nMAKE_CLOSURE r3, node2\nSET_FUNCTION_NAME r3, r2\n"
             "DEFINE_COMPUTED r1, r2, r3\nADD_INTEGER r2, r0, 1\nTO_PROPERTY_KEY r2, r2\n"
             "CLASS r3, node3, r2\nDEFINE_COMPUTED r1, r2, r3\nRETURN r1\nRETURN_UNDEFINED\n"},
            // A var loop target is assigned from each key.
            {"function f(o) { for (var k in o) g(k); }", "f",
             "MOVE r2, r0\nFOR_IN_KEYS r3, r4, r2\nLOAD_INTEGER r5, 0\nFOR_IN_NEXT r6, r3, r5, r4, @32\n"
             "MOVE r1, r6\nGET_NAME_FOR_CALL r9, r8, \"g\", ncache0\nCALL r7, r9, r8, r1, 1\nJUMP @10\n"
             "RETURN_UNDEFINED\n"},
            {"function f() { do { g(); } while (h()); }", "f",
             "GET_NAME_FOR_CALL r2, r1, \"g\", ncache0\nCALL r0, r2, r1, r3, 0\n"
             "GET_NAME_FOR_CALL r2, r1, \"h\", ncache1\nCALL r0, r2, r1, r3, 0\nJUMP_IF_TRUE r0, @0\n"
             "RETURN_UNDEFINED\n"},
            // continue to an outer label; the inner loop's exit threads to the outer start.
            {"function f() { a: while (1) { while (2) { continue a; } } }", "f",
             "LOAD_INTEGER r0, 1\nJUMP_IF_FALSE r0, @18\nLOAD_INTEGER r0, 2\nJUMP_IF_FALSE r0, @0\n"
             "JUMP @0\nJUMP @6\nJUMP @0\nRETURN_UNDEFINED\n"},
            {"function f(o) { return [delete o.p, delete o?.q, delete o[0]]; }", "f",
             "NEW_ARRAY r1, 3\nDELETE_PROPERTY r2, r0, \"p\"\nARRAY_APPEND r1, r2\nMOVE r3, r0\n"
             "JUMP_IF_NULLISH r3, @22\nDELETE_PROPERTY r2, r3, \"q\"\nJUMP @24\nLOAD_TRUE r2\n"
             "ARRAY_APPEND r1, r2\nLOAD_INTEGER r3, 0\nDELETE_ELEMENT r2, r0, r3\nARRAY_APPEND r1, r2\n"
             "RETURN r1\nRETURN_UNDEFINED\n"},
            {"function f() { return [new.target, /x/g, void 0]; }", "f",
             "NEW_ARRAY r0, 3\nLOAD_NEW_TARGET r1\nARRAY_APPEND r0, r1\nREGEXP r1, node0\n"
             "ARRAY_APPEND r0, r1\nLOAD_INTEGER r2, 0\nLOAD_UNDEFINED r1\nARRAY_APPEND r0, r1\n"
             "RETURN r0\nRETURN_UNDEFINED\n"},
            {"function f(a) { return g(...a); }", "f",
             "GET_NAME_FOR_CALL r3, r2, \"g\", ncache0\nNEW_ARRAY r4, 1\nARRAY_SPREAD r4, r0\n"
             "CALL_ARRAY r1, r3, r2, r4\nRETURN r1\nRETURN_UNDEFINED\n"},
            {"function* f() { yield; }", "f",
             "INITIAL_YIELD\nLOAD_UNDEFINED r1\nYIELD r0, r1\nRETURN_UNDEFINED\n"},
            {"function f(y) { let x; x = y; var v = y; return v; }", "f",
             "LOAD_UNDEFINED r3\nMOVE r2, r3\nMOVE r2, r0\nMOVE r1, r0\nRETURN r1\nRETURN_UNDEFINED\n"},
            {"async function f(p) { return await p; }", "f",
             "INITIAL_YIELD\nAWAIT r1, r0\nRETURN r1\nRETURN_UNDEFINED\n"},
            {"function f() { try { g(); } catch ({message}) { return message; } }", "f",
             "GET_NAME_FOR_CALL r2, r1, \"g\", ncache0\nCALL r0, r2, r1, r3, 0\nJUMP @27\n"
             "LOAD_EMPTY r1\nCHECK_DESTRUCTIBLE r0\nGET_PROPERTY r2, r0, \"message\", pcache0\n"
             "MOVE r1, r2\nRETURN r1\nRETURN_UNDEFINED\n"},
            // Assignment patterns evaluate member targets before each value is fetched.
            {"function f(o, k) { [o.a, o[k] = 1] = o; ({[k]: o.b = 2} = o); }", "f",
             "GET_ITERATOR r2, r3, r0\nLOAD_FALSE r4\nMOVE r5, r0\nITERATOR_STEP r6, r4, r2, r3, @15\n"
             "SET_PROPERTY r5, \"a\", r6, pcache0\nMOVE r5, r0\nMOVE r6, r1\n"
             "ITERATOR_STEP r7, r4, r2, r3, @32\nJUMP_IF_NOT_UNDEFINED r7, @38\nLOAD_INTEGER r7, 1\n"
             "SET_ELEMENT r5, r6, r7\nITERATOR_CLOSE r2, r4\nCHECK_DESTRUCTIBLE r0\nMOVE r2, r1\n"
             "TO_PROPERTY_KEY r2, r2\nMOVE r3, r0\nGET_ELEMENT r4, r0, r2\n"
             "JUMP_IF_NOT_UNDEFINED r4, @66\nLOAD_INTEGER r4, 2\nSET_PROPERTY r3, \"b\", r4, pcache1\n"
             "RETURN_UNDEFINED\n"},
            {"function f(xs) { for (var [a, b] of xs) g(a, b); }", "f",
             "MOVE r3, r0\nGET_ITERATOR r4, r5, r3\nLOAD_FALSE r6\nITERATOR_STEP r7, r6, r4, r5, @55\n"
             "GET_ITERATOR r8, r9, r7\nLOAD_FALSE r10\nITERATOR_STEP r11, r10, r8, r9, @27\n"
             "MOVE r1, r11\nITERATOR_STEP r11, r10, r8, r9, @36\nMOVE r2, r11\nITERATOR_CLOSE r8, r10\n"
             "GET_NAME_FOR_CALL r13, r12, \"g\", ncache0\nCALL r11, r13, r12, r1, 2\nJUMP @9\n"
             "RETURN_UNDEFINED\n"},
            // Captured parameters of a non-simple list live in the function's environment.
            {"function f(a = 1, b) { return () => a + b; }", "f",
             "MOVE r2, r0\nJUMP_IF_NOT_UNDEFINED r2, @9\nLOAD_INTEGER r2, 1\n"
             "INITIALISE_SCOPED depth0, slot0, r2\nINITIALISE_SCOPED depth0, slot1, r1\n"
             "MAKE_CLOSURE r2, node0\nRETURN r2\nRETURN_UNDEFINED\n"},
            {"function f() { l: { g(); break l; } }", "f",
             "GET_NAME_FOR_CALL r2, r1, \"g\", ncache0\nCALL r0, r2, r1, r3, 0\nJUMP @13\n"
             "RETURN_UNDEFINED\n"},
            // A captured case-block binding gets an environment around the cases.
            {"function f(x) { switch (x) { case 1: let y = 2; return () => y; } }", "f",
             "PUSH_SCOPE layout0\nSWITCH r0, table0\nJUMP @19\nLOAD_INTEGER r1, 2\n"
             "INITIALISE_SCOPED depth0, slot0, r1\nMAKE_CLOSURE r1, node0\nRETURN r1\nPOP_SCOPE\n"
             "RETURN_UNDEFINED\n"},
            {"function f(a) { return a?.b.c(); }", "f",
             "JUMP_IF_NULLISH r0, @21\nGET_PROPERTY_CHAINED r2, r0, \"b\", pcache0\n"
             "GET_PROPERTY r3, r2, \"c\", pcache1\nCALL r1, r3, r2, r4, 0\nRETURN r1\nLOAD_UNDEFINED r1\n"
             "RETURN r1\nRETURN_UNDEFINED\n"},
            {"function f(a, ...r) { return r; }", "f",
             "MOVE r1, r0\nCREATE_REST r3, 1\nMOVE r2, r3\nRETURN r2\nRETURN_UNDEFINED\n"},
            // Private members read the class's name symbol from its
            // environment; the parameter stays in its register.
            {"class A { #x; m(v) { this.#x += v; return #x in v ? this.#x++ : this.#m(v); } #m() {} }", "m",
             "GET_SCOPED r2, depth0, slot0, \"#x\"\nGET_PRIVATE r3, r1, r2\nADD r3, r3, r0\nSET_PRIVATE r1, r2, r3\n"
             "GET_SCOPED r4, depth0, slot0, \"#x\"\nHAS_PRIVATE r3, r4, r0\nJUMP_IF_FALSE r3, @56\nMOVE r3, r1\n"
             "GET_SCOPED r6, depth0, slot0, \"#x\"\nGET_PRIVATE r4, r3, r6\nTO_NUMERIC r4, r4\nINCREMENT r5, r4\n"
             "SET_PRIVATE r3, r6, r5\nMOVE r2, r4\nRETURN r2\nGET_SCOPED r4, depth0, slot1, \"#m\"\n"
             "GET_PRIVATE r3, r1, r4\nCALL r2, r3, r1, r0, 1\nRETURN r2\nRETURN_UNDEFINED\n"},
            // Returns that keep their jump: an async function's and a derived
            // constructor's, left as they were.
            {"async function f(a) { return a ? 1 : 2; }", "f",
             "INITIAL_YIELD\nJUMP_IF_FALSE r0, @9\nLOAD_INTEGER r1, 1\nJUMP @12\nLOAD_INTEGER r1, 2\nRETURN r1\n"
             "RETURN_UNDEFINED\n"},
            {"class A {} class B extends A { constructor(a) { super(); return a ? 1 : 2; } }", "constructor",
             "EVALUATE r1, node0\nJUMP_IF_FALSE r0, @11\nLOAD_INTEGER r1, 1\nJUMP @14\nLOAD_INTEGER r1, 2\n"
             "RETURN r1\nRETURN_UNDEFINED\n"},
            // Around a function the tree evaluator runs, the name is found at run time.
            {"function outer() { with ({}) {} class A { #x; m(o) { o.#x = 1; } } }", "m",
             "RESOLVE_PRIVATE_NAME r1, \"#x\"\nLOAD_INTEGER r2, 1\nSET_PRIVATE r0, r1, r2\nRETURN_UNDEFINED\n"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(CompileToText(c.source, c.function), c.code) << c.source;
    }

    // The built-ins script's own calls: Call with an explicit this, and the
    // engine operations.
    TEST(JavaScriptBytecodeGenerator, BuiltinsScriptCalls)
    {
        const char* source = "function f(f, t, a, b) { Call(f, t, a, b); Call(f, t, b, a); return ArgumentCount(); }";
        EXPECT_EQ(CompileToText(source, "f", true),
                  "CALL r4, r0, r1, r2, 2\nCALL_REGISTERS r4, r0, r1, 2, r3, r2, -\n"
                  "BUILTIN r4, ArgumentCount, -, -, -\nRETURN r4\nRETURN_UNDEFINED\n");
        // Outside the built-ins script the names are ordinary globals.
        EXPECT_EQ(CompileToText("function f() { return ArgumentCount(); }", "f"),
                  "GET_NAME_FOR_CALL r2, r1, \"ArgumentCount\", ncache0\nCALL r0, r2, r1, r3, 0\nRETURN r0\n"
                  "RETURN_UNDEFINED\n");
        Compiled compiled(source, true);
        EXPECT_TRUE(compiled.Code("f")->needsArguments);
    }

    // Code is made lazily, once per function, and only for compilable ones.
    TEST(JavaScriptBytecodeGenerator, LazyCompilationOncePerFunction)
    {
        Compiled compiled("function f() { return 1; } function g(o) { with (o) {} } f();");
        FunctionCode* top = compiled.Code("");
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(compiled.script->program->code, top);
        FunctionNode* f = static_cast<FunctionDeclaration*>(compiled.script->program->body[0])->function;
        EXPECT_EQ(f->code, nullptr);  // never called, never compiled
        FunctionCode* first = EnsureFunctionCode(*compiled.script, f, compiled.Arguments());
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(EnsureFunctionCode(*compiled.script, f, compiled.Arguments()), first);
        EXPECT_EQ(compiled.script->analysis->FunctionRecordOf(f)->code.Get(), first);
        // A function with `with` is left to the tree evaluator, and not tried again.
        FunctionNode* g = static_cast<FunctionDeclaration*>(compiled.script->program->body[1])->function;
        EXPECT_EQ(EnsureFunctionCode(*compiled.script, g, compiled.Arguments()), nullptr);
        EXPECT_TRUE(g->compileAttempted);
    }

    // What the interpreter's calls test of a function, read from its code:
    // each kind of function gives its own answer.
    TEST(JavaScriptBytecodeGenerator, CallFlagsOfEachKindOfFunction)
    {
        struct Case
        {
            const char* source;
            const char* name;
            bool plainCall;
            bool plainConstruct;
            bool strict;
            bool arrow;
        };
        const Case cases[] = {
            {"function f() {}", "f", true, true, false, false},
            {"function f() { 'use strict'; }", "f", true, true, true, false},
            {"var f = () => 1;", "f", true, false, false, true},
            {"var o = { f() {} };", "f", true, false, false, false},
            {"function* f() {}", "f", false, false, false, false},
            {"async function f() {}", "f", false, false, false, false},
            {"async function* f() {}", "f", false, false, false, false},
            {"var f = async () => 1;", "f", false, false, false, true},
            {"class C { constructor() {} }", "constructor", false, false, true, false},
            {"class C extends Object { constructor() { super(); } }", "constructor", false, false, true, false},
            {"class C { f() {} }", "f", true, false, true, false},
        };
        for (const Case& c : cases)
        {
            Compiled compiled(c.source);
            FunctionCode* code = compiled.Code(c.name);
            ASSERT_NE(code, nullptr) << c.source;
            EXPECT_EQ(c.plainCall, code->plainCall) << c.source;
            EXPECT_EQ(c.plainConstruct, code->plainConstruct) << c.source;
            EXPECT_EQ(c.strict, code->strict) << c.source;
            EXPECT_EQ(c.arrow, code->arrow) << c.source;
        }
        // Code made for no function (a script's) is never pushed as a call.
        Compiled program("1;");
        EXPECT_FALSE(program.Code("")->plainCall);
        EXPECT_FALSE(program.Code("")->plainConstruct);
    }

    TEST(JavaScriptBytecodeGenerator, FrameFlagsAndSideTables)
    {
        // An arrow's `this` is its enclosing function's.
        Compiled arrow("function f() { return () => this; }");
        EXPECT_TRUE(arrow.Code("f")->needsThis);
        Compiled plain("function f(a) { return a; }");
        FunctionCode* code = plain.Code("f");
        EXPECT_FALSE(code->needsThis);
        EXPECT_FALSE(code->needsArguments);
        EXPECT_EQ(code->parameterCount, 1u);
        Compiled thisUser("function f() { return this.a + this.b; }");
        EXPECT_EQ(thisUser.Code("f")->thisRegister, 0);
        Compiled arguments("function f() { return arguments; }");
        EXPECT_TRUE(arguments.Code("f")->needsArguments);

        // The closure environment of a function is described by its layout.
        Compiled closure("function f(a) { return () => a; }");
        FunctionCode* f = closure.Code("f");
        ASSERT_GE(f->environmentLayout, 0);
        ASSERT_EQ(f->scopeLayouts[static_cast<uint64_t>(f->environmentLayout)].bindings.Count(), 1u);
        EXPECT_EQ(Instructions(*f), "INITIALISE_SCOPED depth0, slot0, r0\nMAKE_CLOSURE r1, node0\nRETURN r1\n"
                                    "RETURN_UNDEFINED\n");

        // Its bindings alone need no function environment; new.target, super,
        // a direct eval (in the body or an arrow in it) and a derived
        // constructor do.
        EXPECT_FALSE(f->needsThisEnvironment);
        EXPECT_FALSE(f->scopeLayouts[static_cast<uint64_t>(f->environmentLayout)].bindings[0].value.IsEmpty());
        EXPECT_FALSE(Compiled("function f(a) { return () => () => this.v + a; }").Code("f")->needsThisEnvironment);
        for (const char* source :
             {"function f(a) { return () => new.target || a; }", "function f(a) { return () => eval('a'); }",
              "function f(a) { eval(''); return () => a; }", "var o = { f(a) { return () => super.x + a; } };",
              "class B extends Object { constructor(a) { super(); this.g = () => a; } }"})
        {
            Compiled needing(source);
            FunctionCode* code = needing.Code(std::string(source).find("class") == 0 ? "constructor" : "f");
            // Code left to the tree walker (a direct eval in its own body) has no flag to ask.
            if (std::string(source).find("{ eval(") != std::string::npos)
            {
                EXPECT_EQ(code, nullptr) << source;
                continue;
            }
            ASSERT_NE(code, nullptr) << source;
            EXPECT_TRUE(code->needsThisEnvironment) << source;
        }
        Compiled lexical("function f() { let x = 1; return () => x; }");
        EXPECT_TRUE(lexical.Code("f")->scopeLayouts[0].bindings[0].value.IsEmpty());
        EXPECT_EQ(lexical.Code("f")->scopeLayouts[0].bindings[0].lexical, 1);

        // for-of and array patterns close their iterators through a handler;
        // try gives catch before finally.
        Compiled handlers("function f(it) { try { for (const x of it) g(x); } catch (e) {} finally {} }");
        FunctionCode* h = handlers.Code("f");
        ASSERT_EQ(h->handlers.Count(), 3u);
        EXPECT_EQ(h->handlers[0].kind, HandlerKind::IteratorClose);
        EXPECT_EQ(h->handlers[1].kind, HandlerKind::Catch);
        EXPECT_EQ(h->handlers[2].kind, HandlerKind::Finally);
        EXPECT_LT(h->handlers[1].start, h->handlers[0].start);
        EXPECT_EQ(h->handlers[1].start, h->handlers[2].start);

        // The table switch's targets, negative cases negated.
        Compiled table("function f(x) { switch (x) { case \"a\": return 1; case -2: return 2; case 3: return 3; } }");
        FunctionCode* s = table.Code("f");
        ASSERT_EQ(s->switchTables.Count(), 1u);
        const SwitchTable& switchTable = *s->switchTables[0];
        EXPECT_GE(switchTable.Lookup(Value::Number(-2)), 0);
        EXPECT_GE(switchTable.Lookup(Value::Number(3)), 0);
        EXPECT_EQ(switchTable.Lookup(Value::Number(2)), -1);
        EXPECT_EQ(switchTable.StringCount(), 1u);

        // The property sites' records, held in place for the code's life,
        // take a block of exactly their number.
        Compiled sites("function f(o) { o.a = o.b; o.c.d = 1; return o.e; }");
        FunctionCode* p = sites.Code("f");
        ASSERT_EQ(p->propertyCaches.Count(), 5u);
        EXPECT_EQ(p->propertyCaches.Capacity(), p->propertyCaches.Count());
    }

    // A JUMP chain longer than the threading limit is followed for 8 steps;
    // the jump still reaches the same place.
    TEST(JavaScriptBytecodeGenerator, JumpThreadingStopsAfterEightSteps)
    {
        Compiled compiled("");
        compiled.Code("");
        FunctionRecord* record = compiled.script->analysis->FunctionRecordOf(compiled.script->program);
        BytecodeGenerator generator(*compiled.script->analysis, *record);
        generator.m_code.Reset(new FunctionCode());
        // Word 0: a conditional jump to 3; then twelve JUMPs, each to the next.
        generator.Emit(Opcode::JUMP_IF_TRUE, {0, 3});
        for (int32_t i = 0; i < 12; ++i)
            generator.Emit(Opcode::JUMP, {3 + 2 * (i + 1)});
        generator.Emit(Opcode::RETURN_UNDEFINED, {});
        generator.ThreadJumps();
        EXPECT_EQ(generator.m_code->words[2], 3u + 2 * 8);
        // The last JUMP of the chain goes straight to the end.
        EXPECT_EQ(generator.m_code->words[3 + 2 * 11 + 1], 27u);
    }

    // 10^5-term left-nested chains of every kind (operators, logical
    // operators as values and as conditions, member accesses, optional
    // chains, calls of calls, method calls) compile without deep recursion.
    TEST(JavaScriptBytecodeGenerator, LongChainsCompile)
    {
        struct Case
        {
            const char* link;
            bool asCondition;
        };
        const Case cases[] = {
            {" + a", false}, {" && a", false}, {" && a", true}, {" || a", true}, {" ?? a", false}, {".p", false},
            {"[a]", false},  {"?.p", false},   {", a", false},  {"(a)", false},  {".m(a)", false},
        };
        for (const Case& c : cases)
        {
            std::string chain = "a";
            for (int i = 0; i < 100000; ++i)
                chain += c.link;
            const std::string text = c.asCondition ? "function f(a) { if (" + chain + ") return 1; }"
                                                   : "function f(a) { return " + chain + "; }";
            Compiled compiled(text);
            EXPECT_NE(compiled.Code("f"), nullptr) << c.link;
        }
    }
    }
}
