/*
 * Parses short scripts, resolves their scopes and compares the resulting function records, scopes
 * and bindings with what is expected. The Analysed fixture does the parse and the analysis in its
 * constructor, in that order, and keeps the results together because the analysis refers back to
 * the script's nodes. A test then looks a function up by name, finds a binding in that function's
 * scopes and checks its kind, its capture, its slot and whether reads need a dead zone check. The
 * last test builds the same pieces by hand, so that the script itself holds the analysis.
 */
#include "javascript/compiler/ScopeAnalysis.h"

#include "javascript/compiler/CompiledScript.h"
#include "javascript/compiler/FunctionCode.h"
#include "javascript/compiler/Parser.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace javascript
{
    namespace scope_analysis_tests
    {
    namespace
    {
        // A null name gives an empty string, so nodes without a name can be compared like the
        // others.
        std::string NameText(const StringRef& string)
        {
            if (string.Get() == nullptr)
                return "";
            // The converted text is kept in a local so that its bytes stay alive while the
            // standard string copies them.
            const core::String utf8 = string->ToUtf8();
            return std::string(utf8.Data(), utf8.Length());
        }

        // Members are destroyed in reverse order: the analysis goes first, then the script whose
        // nodes it points at, and the atom table last, after the names taken from it. Changing the
        // order of the fields changes that.
        struct Analysed
        {
            AtomTable atoms;
            CompiledScriptRef script;
            core::Ptr<ScopeAnalysis> analysis;

            // A constructor cannot use the fatal ASSERT macros, so a failed parse is recorded with
            // its source text and then thrown, which ends the test before the null script is used.
            explicit Analysed(const std::string& text)
            {
                Parser parser(atoms);
                script = parser.ParseScript(core::StringView(text.data(), text.data() + text.size()), "t.js", false);
                EXPECT_TRUE(script) << text;
                if (!script)
                    throw std::runtime_error("parse failed: " + text);
                // The name is interned in the table the parser used, so it is the same atom as an
                // "arguments" written in the source. The temporary reference holds it until the
                // call returns.
                analysis = ResolveScopes(script->program, true, atoms.Intern(core::StringView("arguments")).Get());
            }

            // The record of the function of that name ("" for the program).
            FunctionRecord* Function(const std::string& name) const
            {
                for (const core::Ptr<FunctionRecord>& record : analysis->functions)
                {
                    // The program is recognised by its node type, as it has no name to compare.
                    if (name.empty() && record->node->type == NodeType::Program)
                        return record.Get();
                    // The type test has to come first: the cast is valid only for a FunctionNode,
                    // and && stops before it for other nodes.
                    if (record->node->type == NodeType::FunctionNode &&
                        NameText(static_cast<const FunctionNode*>(record->node)->name) == name)
                        return record.Get();
                }
                return nullptr;
            }

            // The first binding of that name in the scopes of the function.
            ScopeBinding* Binding(const std::string& function, const std::string& name, Scope** in = nullptr) const
            {
                FunctionRecord* record = Function(function);
                for (const core::Ptr<Scope>& scope : analysis->scopes)
                {
                    // Scopes of nested functions are passed over, so a name declared only in an
                    // inner function is not found for the outer one. Block, catch and loop scopes
                    // of the function itself do count, in the order of the list.
                    if (scope->function != record)
                        continue;
                    // Taken by reference because its address is returned. The result points into
                    // the scope's own storage, so it is usable only while this object lives.
                    for (ScopeBinding& binding : scope->bindings)
                    {
                        if (NameText(binding.name) == name)
                        {
                            // The caller's pointer is written only on a match and otherwise keeps
                            // its old value, which is why callers start it at null.
                            if (in != nullptr)
                                *in = scope.Get();
                            return &binding;
                        }
                    }
                }
                return nullptr;
            }
        };
    }

    // Each row: a script, the function and name of a binding, and what the
    // analysis must find for it. "checked" is what the generator acts on: a
    // binding that starts uninitialised and may be read before its
    // declaration runs.
    TEST(JavaScriptScopeAnalysis, BindingsKindsCaptureAndDeadZoneChecks)
    {
        struct Case
        {
            const char* source;
            const char* function;
            const char* name;
            BindingKind kind;
            // Also decides the slot: the loop below expects a slot of zero or more exactly when
            // this is true.
            bool captured;
            bool checked;
            // True for every let and const row here, even where no check is needed: the state at
            // entry and the need to check reads are separate facts.
            bool startsUninitialized;
        };
        // Rows often come in pairs that differ in one point. In "{ x; let x; }" the read comes
        // first and is checked; in "{ let x; x; }" it is not. In "(a = b, b)" the default of a
        // reads b too early, so b is checked and a is not. The switch row is checked although its
        // read follows the declaration, because a jump to another case could skip the declaration
        // in the shared scope. A var and a function of one name share a binding, whose kind is
        // Function.
        const Case cases[] = {
            {"function f() { let x = 1; return () => x; }", "f", "x", BindingKind::Let, true, false, true},
            {"function f() { let x = 1; return x; }", "f", "x", BindingKind::Let, false, false, true},
            {"function f() { { x; let x; } }", "f", "x", BindingKind::Let, false, true, true},
            {"function f() { { let x; x; } }", "f", "x", BindingKind::Let, false, false, true},
            {"function f() { const c = 1; c; }", "f", "c", BindingKind::Const, false, false, true},
            // A closure made before the declaration may run before it.
            {"function f() { g(() => x); let x; }", "f", "x", BindingKind::Let, true, true, true},
            {"function f(a = b, b) {}", "f", "b", BindingKind::Parameter, false, true, true},
            {"function f(a = b, b) {}", "f", "a", BindingKind::Parameter, false, false, true},
            {"function f(a, b) { return a + b; }", "f", "a", BindingKind::Parameter, false, false, false},
            // The pattern's own target is a reference made before it is reached.
            {"function f({a}) { return a; }", "f", "a", BindingKind::Parameter, false, true, true},
            {"function f(...r) { return r; }", "f", "r", BindingKind::Parameter, false, false, true},
            {"function f() { var v; function v() {} }", "f", "v", BindingKind::Function, false, false, false},
            {"function f() { var v = 1; return v; }", "f", "v", BindingKind::Var, false, false, false},
            {"function f() { switch (1) { case 0: let s; s; } }", "f", "s", BindingKind::Let, false, true, true},
            {"function f() { try {} catch (e) { e; } }", "f", "e", BindingKind::CatchParameter, false, false, false},
            {"function f() { try {} catch ({e}) { e; } }", "f", "e", BindingKind::CatchParameter, false, true, true},
            {"function f() { let b = B; return class extends b {}; }", "f", "b", BindingKind::Let, true, false, true},
            {"function f(o) { var y; with (o) { y; } }", "f", "y", BindingKind::Var, true, false, false},
            {"var h = function g() { return g; };", "g", "g", BindingKind::OwnFunctionName, false, false, false},
            {"function f(arguments) { return arguments; }", "f", "arguments", BindingKind::Parameter, false, false,
             false},
            {"(function arguments() { return arguments; })", "arguments", "arguments", BindingKind::Arguments, false,
             false, false},
            {"function f() { return arguments; }", "f", "arguments", BindingKind::Arguments, false, false, false},
            // The inner name is never marked reached: every read is checked.
            {"function f() { return class C { m() { return C; } }; }", "f", "C", BindingKind::ClassInnerName, true,
             true, true},
            {"function f() { class C {} return C; }", "f", "C", BindingKind::Let, false, false, true},
        };
        for (const Case& c : cases)
        {
            Analysed analysed(c.source);
            ASSERT_TRUE(analysed.analysis) << c.source;
            const ScopeBinding* binding = analysed.Binding(c.function, c.name);
            // Fatal, because the lines below read through the pointer.
            ASSERT_NE(binding, nullptr) << c.source;
            EXPECT_EQ(binding->kind, c.kind) << c.source;
            EXPECT_EQ(binding->captured, c.captured) << c.source;
            // Both flags must hold. A binding that needs a check by its references but starts with
            // a value counts as unchecked.
            EXPECT_EQ(binding->needsTdzCheck && binding->startsUninitialized, c.checked) << c.source;
            EXPECT_EQ(binding->startsUninitialized, c.startsUninitialized) << c.source;
            // Slots belong to captured bindings alone; the rest keep a negative number.
            EXPECT_EQ(binding->slot >= 0, c.captured) << c.source;
        }
    }

    TEST(JavaScriptScopeAnalysis, SlotsAndEnvironments)
    {
        // The arrow reads x, y and p, so all three are captured and numbered in order of
        // declaration: p gets 0, x gets 1 and y gets 2, which makes a slot count of 3.
        Analysed analysed("function f(p) { let x = 1; let y = 2; return () => x + y + p; }");
        Scope* scope = nullptr;
        const ScopeBinding* x = analysed.Binding("f", "x", &scope);
        const ScopeBinding* y = analysed.Binding("f", "y");
        ASSERT_TRUE(x && y);
        EXPECT_EQ(x->slot, 1);  // the parameter p was declared first
        EXPECT_EQ(y->slot, 2);
        FunctionRecord* f = analysed.Function("f");
        // With a simple parameter list, one scope serves both the parameters and the body.
        EXPECT_EQ(f->bodyScope, f->parameterScope);
        EXPECT_EQ(scope, f->parameterScope);
        EXPECT_EQ(f->parameterScope->slotCount, 3u);
        EXPECT_TRUE(f->needsFunctionEnvironment);
        EXPECT_TRUE(f->parameterScope->needsEnvironment);

        // Nothing captured, no environment; the program scope never has one.
        Analysed plain("function g(a) { let b = a; { let c = b; c; } return b; }");
        FunctionRecord* g = plain.Function("g");
        EXPECT_FALSE(g->needsFunctionEnvironment);
        // Covers the program scope, the function scope and the inner block alike.
        for (const core::Ptr<Scope>& s : plain.analysis->scopes)
            EXPECT_FALSE(s->needsEnvironment);
        // Looking a record up by node and searching for it by name must lead to the same object.
        EXPECT_EQ(plain.analysis->FunctionRecordOf(plain.script->program), plain.Function(""));

        // A non-simple parameter list gets a body scope of its own.
        Analysed split("function h(a = 1) { var v; }");
        FunctionRecord* h = split.Function("h");
        ASSERT_NE(h->bodyScope, h->parameterScope);
        EXPECT_EQ(h->bodyScope->kind, ScopeKind::FunctionBody);
        // The body scope lies inside the parameter scope, so a lookup that starts in the body
        // still reaches the parameters.
        EXPECT_EQ(h->bodyScope->parent, h->parameterScope);

        // Class scopes always hold their bindings in an environment.
        Analysed classes("function k() { return class C { #p; m() { return this.#p; } }; }");
        // These flags show that both kinds of scope were met; without them the loop would pass if
        // neither existed.
        bool sawClass = false, sawPrivate = false;
        for (const core::Ptr<Scope>& s : classes.analysis->scopes)
        {
            if (s->kind == ScopeKind::Class)
            {
                sawClass = true;
                EXPECT_TRUE(s->needsEnvironment);
                // The count is checked before the first element is read. The one binding is the
                // inner name C, which is captured although the method reads only #p.
                ASSERT_EQ(s->bindings.Count(), 1u);
                EXPECT_TRUE(s->bindings[0].captured);
            }
            // Private names live in a scope apart from the one that holds the class name, so #p is
            // numbered from 0 there.
            if (s->kind == ScopeKind::ClassPrivateNames)
            {
                sawPrivate = true;
                ASSERT_EQ(s->bindings.Count(), 1u);
                EXPECT_EQ(s->bindings[0].kind, BindingKind::PrivateName);
                EXPECT_EQ(s->bindings[0].slot, 0);
            }
        }
        EXPECT_TRUE(sawClass && sawPrivate);
    }

    TEST(JavaScriptScopeAnalysis, DirectEvalWithAndTreeWalkedCode)
    {
        // Code given to a direct eval can name anything in view, so b and a count as captured
        // although no visible code reads them. Only the function that contains the call stops
        // being compilable; outer stays so.
        Analysed eval("function outer() { let a = 1; function f() { let b; eval('1'); } }");
        FunctionRecord* f = eval.Function("f");
        EXPECT_FALSE(f->compilable);
        // The evaluated text may also use this, which is not known until it runs.
        EXPECT_TRUE(f->usesThisEnvironment);
        EXPECT_TRUE(f->needsFunctionEnvironment);
        EXPECT_TRUE(eval.Function("outer")->compilable);
        EXPECT_TRUE(eval.Binding("f", "b")->captured);
        EXPECT_TRUE(eval.Binding("outer", "a")->captured);

        // Inside an arrow the non-arrow function around it uses the environment.
        Analysed arrow("function f() { return () => new.target; }");
        // An arrow has no new.target of its own, so the use is charged to f.
        EXPECT_TRUE(arrow.Function("f")->usesThisEnvironment);

        Analysed with("function f(o) { with (o) { x; } }");
        EXPECT_FALSE(with.Function("f")->compilable);
        // The flag describes where a function is created: g is made within the with body, while f
        // merely contains the statement.
        Analysed nested("function f(o) { with (o) { (function g() {}); } }");
        EXPECT_TRUE(nested.Function("g")->insideWith);
        EXPECT_FALSE(nested.Function("f")->insideWith);

        // A super member as the target of a pattern or a loop head.
        Analysed target("var o = { m() { for (super.x of []) ; }, n() { [super.y] = []; }, k() { super.z = 1; } };");
        EXPECT_FALSE(target.Function("m")->compilable);
        EXPECT_FALSE(target.Function("n")->compilable);
        EXPECT_TRUE(target.Function("k")->compilable);  // a plain assignment is one tree-walked node

        // The source has three uses of this, but only the two in the assignment are counted.
        Analysed counted("function f() { this.a = this.b; this`t`; }");
        EXPECT_EQ(counted.Function("f")->thisCount, 2u);  // the tagged template is tree-walked
    }

    TEST(JavaScriptScopeAnalysis, LoopHeadScopesAndTopLevel)
    {
        // Each loop has two scopes that declare its name: a head scope, where the name is still in
        // its dead zone while the iterated expression is evaluated, and an iteration scope for the
        // value of each round.
        Analysed loop("function f(xs) { for (const [a] of xs) { a; } for (let i in xs) i; }");
        FunctionRecord* f = loop.Function("f");
        int heads = 0, iterations = 0;
        for (const core::Ptr<Scope>& s : loop.analysis->scopes)
        {
            if (s->function != f)
                continue;
            for (const ScopeBinding& b : s->bindings)
            {
                const std::string name = NameText(b.name);
                if (s->kind == ScopeKind::ForHead)
                {
                    ++heads;
                    // The head binding is Let even for "const [a]"; the declared kind shows up in
                    // the iteration scope.
                    EXPECT_EQ(b.kind, BindingKind::Let) << name;
                    EXPECT_TRUE(b.startsUninitialized && b.isLetOrConst) << name;
                }
                if (s->kind == ScopeKind::ForIteration)
                {
                    ++iterations;
                    if (name == "a")
                    {
                        EXPECT_EQ(b.kind, BindingKind::Const);
                        EXPECT_TRUE(b.needsTdzCheck);  // the pattern's own reference
                    }
                    else
                    {
                        EXPECT_EQ(b.kind, BindingKind::Let);
                        // A plain name receives its value as the round begins, so i is never seen
                        // uninitialised. The name a is filled by a pattern and can be.
                        EXPECT_FALSE(b.startsUninitialized);
                    }
                }
            }
        }
        // Bindings are counted, not scopes: a and i appear once in each kind of scope, giving two
        // and two.
        EXPECT_EQ(heads, 2);
        EXPECT_EQ(iterations, 2);

        // Top-level names have no entries: they are found at run time.
        Analysed top("let x = 1; var y; function z() { return x + y; }");
        for (const core::Ptr<Scope>& s : top.analysis->scopes)
        {
            if (s->kind == ScopeKind::Program)
            {
                EXPECT_TRUE(s->bindings.IsEmpty());
            }
        }
        // The reads inside z do not create an entry for x in its scopes either.
        EXPECT_EQ(top.Binding("z", "x"), nullptr);
    }

    TEST(JavaScriptScopeAnalysis, LargeScopesAreIndexed)
    {
        // Forty names are enough to make the scope build its index.
        std::string text = "function f() {";
        for (int i = 0; i < 40; ++i)
            text += " let v" + std::to_string(i) + ";";
        text += " return () => v39 + v0; }";
        Analysed analysed(text);
        Scope* scope = nullptr;
        const ScopeBinding* last = analysed.Binding("f", "v39", &scope);
        ASSERT_TRUE(last && scope);
        EXPECT_TRUE(scope->index);
        // The indexed lookup must return the very object that the linear search found.
        EXPECT_EQ(scope->Find(last->name.Get()), last);
        EXPECT_TRUE(last->captured);
        // Only captured names use up slots: v0 takes 0 and v39 takes 1, while the 38 names between
        // them take none.
        EXPECT_EQ(last->slot, 1);
        EXPECT_EQ(analysed.Binding("f", "v0")->slot, 0);
    }

    // 10^5-term left-nested chains of each kind are analysed without deep
    // recursion, their references in source order.
    TEST(JavaScriptScopeAnalysis, LongChainsAreWalkedWithoutRecursion)
    {
        // Each link is appended over and over, so "a + a + a" nests to the left and the tree
        // becomes as deep as the chain is long. One stack frame per level could exhaust the stack.
        const char* const links[] = {" + a", " && a", ".p", "[a]", "(a)", "?.p", ".m(a)"};
        for (const char* link : links)
        {
            std::string text = "function f() { let a; return a";
            for (int i = 0; i < 100000; ++i)
                text += link;
            text += "; }";
            Analysed analysed(text);
            ASSERT_TRUE(analysed.analysis) << link;
            // The declaration comes before every read. Had a reference been visited ahead of it,
            // the flag would be set, so this checks the order of the walk too.
            EXPECT_FALSE(analysed.Binding("f", "a")->needsTdzCheck) << link;
        }
        // The opposite case: a and b are read before their declaration runs, and the arrow also
        // captures a.
        Analysed early("function f() { return a + b + (() => a); let a, b; }");
        EXPECT_TRUE(early.Binding("f", "a")->captured);
        EXPECT_TRUE(early.Binding("f", "b")->needsTdzCheck);
    }

    // Compiled code belongs to the function's record; the node only points
    // at it, and replacing it frees the old code.
    TEST(JavaScriptScopeAnalysis, FunctionRecordsOwnTheirCode)
    {
        AtomTable atoms;
        Parser parser(atoms);
        CompiledScriptRef script = parser.ParseScript("function f() { return 1; }", "t.js", false);
        ASSERT_TRUE(script);
        // Stored in the script, so the analysis lives as long as the script whose nodes it
        // describes.
        script->analysis = ResolveScopes(script->program, true, atoms.Intern(core::StringView("arguments")).Get());
        FunctionRecord* program = script->analysis->FunctionRecordOf(script->program);
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(program->parameterScope->kind, ScopeKind::Program);
        // SetCode does two things: the record takes ownership and the node receives a plain
        // pointer to the same code.
        program->SetCode(core::Ptr<FunctionCode>(new FunctionCode()));
        EXPECT_EQ(script->program->code, program->code.Get());
        // The statement only wraps the function; the record is kept for the inner FunctionNode.
        auto* function = static_cast<FunctionDeclaration*>(script->program->body[0])->function;
        FunctionRecord* record = script->analysis->FunctionRecordOf(function);
        ASSERT_NE(record, nullptr);
        record->SetCode(core::Ptr<FunctionCode>(new FunctionCode()));
        // The second call releases the first code, so the node's pointer has to move to the new
        // one or it would dangle.
        record->SetCode(core::Ptr<FunctionCode>(new FunctionCode()));
        EXPECT_EQ(function->code, record->code.Get());
        // A node that is not a function or program has no record, and the lookup answers null.
        EXPECT_EQ(script->analysis->FunctionRecordOf(script->program->body[0]), nullptr);
    }
    }
}
