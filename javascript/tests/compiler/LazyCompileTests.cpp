/*
 * Compiles nodes of freshly parsed scripts through CompileOnFirstRun and checks the returned code,
 * the reports to the hook and the outcome of a refused node. Both tests parse a short text, reach
 * the wanted FunctionNode through unchecked casts that rely on the shape of that text, and pass it
 * on with the `arguments` name of the same runtime. The order of the calls matters, because what
 * was compiled first on a script decides what can still be compiled later. RecordCompile is the
 * hook and gathers its reports in the HookCalls it gets back through the untyped user pointer.
 */
#include "javascript/compiler/LazyCompile.h"

#include "javascript/compiler/CompiledScript.h"
#include "javascript/compiler/Parser.h"
#include "javascript/compiler/ScopeAnalysis.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace javascript
{
    namespace lazy_compile_tests
    {
    namespace
    {
        // Parallel lists: entry i of both comes from the same hook call, so a text can be paired
        // with its code object.
        struct HookCalls
        {
            std::vector<std::string> texts;
            std::vector<const FunctionCode*> codes;
        };

        // Copies the text, so the record does not depend on how long the view's storage lives, and
        // keeps the code as a bare address for identity checks.
        void RecordCompile(void* userData, core::StringView text, const FunctionCode& code)
        {
            auto* calls = static_cast<HookCalls*>(userData);
            calls->texts.emplace_back(text.Begin(), text.Length());
            calls->codes.push_back(&code);
        }
    }

    // Each node compiles once; the hook names the program by its source name
    // and a function by its name (or "<anonymous>"), source name and line;
    // the built-ins script is never reported.
    TEST(JavaScriptLazyCompile, CompilesOnceAndReportsEachCompilationToTheHook)
    {
        Runtime runtime;
        Parser parser(runtime.Atoms());
        CompiledScriptRef script = parser.ParseScript(
            core::StringView("function f() { return 1; }\n(function () {});\n"), core::StringView("h.js"), false);
        ASSERT_TRUE(script);
        FunctionNode* f = static_cast<FunctionDeclaration*>(script->program->body[0])->function;
        auto* statement = static_cast<ExpressionStatement*>(script->program->body[1]);
        // static_cast checks nothing, so the node type has to be proven before the cast that
        // follows.
        ASSERT_EQ(statement->expression->type, NodeType::FunctionExpression);
        FunctionNode* g = static_cast<FunctionExpression*>(statement->expression)->function;
        const PrimitiveString* arguments = runtime.WellKnownName(WellKnown::Arguments);

        HookCalls calls;
        // The program has to come before its functions; the next test shows it refused after a
        // function.
        FunctionCode* program = CompileOnFirstRun(*script, script->program, true, arguments, RecordCompile, &calls);
        ASSERT_NE(program, nullptr);
        FunctionCode* fCode = CompileOnFirstRun(*script, f, true, arguments, RecordCompile, &calls);
        FunctionCode* gCode = CompileOnFirstRun(*script, g, true, arguments, RecordCompile, &calls);
        ASSERT_NE(fCode, nullptr);
        ASSERT_NE(gCode, nullptr);
        EXPECT_EQ(calls.texts, (std::vector<std::string>{"h.js", "f (h.js:1)", "<anonymous> (h.js:2)"}));
        EXPECT_EQ(calls.codes[1], fCode);
        EXPECT_EQ(f->code, fCode);

        // A repeated request returns the same object, and the count below stays at 3 because the
        // hook is not called again.
        EXPECT_EQ(CompileOnFirstRun(*script, f, true, arguments, RecordCompile, &calls), fCode);
        EXPECT_EQ(calls.texts.size(), 3u);

        CompiledScriptRef builtins = parser.ParseScript(core::StringView("function b() {}"), core::StringView("builtins"),
                                                        false);
        // Set after parsing but before the first compilation, whose analysis is expected to carry
        // the flag.
        builtins->isBuiltinsScript = true;
        FunctionNode* b = static_cast<FunctionDeclaration*>(builtins->program->body[0])->function;
        EXPECT_NE(CompileOnFirstRun(*builtins, b, false, arguments, RecordCompile, &calls), nullptr);
        EXPECT_TRUE(builtins->analysis->isBuiltinsScript);
        EXPECT_EQ(calls.texts.size(), 3u);
    }

    // A program asked for after a function was compiled first is not
    // compilable (the analysis was made for functions only), and a node whose
    // attempt failed is not tried again.
    TEST(JavaScriptLazyCompile, AProgramAnalysedForFunctionsFirstIsNotCompiled)
    {
        Runtime runtime;
        Parser parser(runtime.Atoms());
        CompiledScriptRef script =
            parser.ParseScript(core::StringView("function f() {}\n"), core::StringView("i.js"), false);
        ASSERT_TRUE(script);
        FunctionNode* f = static_cast<FunctionDeclaration*>(script->program->body[0])->function;
        const PrimitiveString* arguments = runtime.WellKnownName(WellKnown::Arguments);
        // A null hook with null user data is accepted; compilation then goes unreported.
        EXPECT_NE(CompileOnFirstRun(*script, f, false, arguments, nullptr, nullptr), nullptr);
        EXPECT_EQ(CompileOnFirstRun(*script, script->program, true, arguments, nullptr, nullptr), nullptr);
        // The failed attempt is marked on the node itself, and the repeated call gives null again.
        EXPECT_TRUE(script->program->compileAttempted);
        EXPECT_EQ(CompileOnFirstRun(*script, script->program, true, arguments, nullptr, nullptr), nullptr);
    }
    }
}
