/*
 * Keeps the parser's chain of scopes and decides, name by name, whether a declaration is legal,
 * where it is stored and whether it clashes with an earlier one. A scope holds one name index
 * whose bits say in which lists a name occurs, so the conflict tests are a lookup and a mask. The
 * declaring methods work on the innermost scope, except that imports go to the module scope and
 * var names climb to the nearest var scope. PushScope and LeaveScope must pair up like a stack,
 * and leaving is also the step that carries block functions outward for hoisting. The last methods
 * check identifier names against the words reserved in the current context.
 */
#include "javascript/compiler/Parser.h"

#include "core/Format.h"

namespace javascript
{
    namespace
    {
        // The lists of a scope a name can be in, as bits of its name index.
        enum : uint32_t
        {
            ScopeListLexicals = 1,
            ScopeListFunctions = 2,
            ScopeListPassedVars = 4,
            ScopeListVarNames = 8,
            ScopeListParameters = 16,
            ScopeListCatchNames = 32,
        };


        [[noreturn]] void DeclarationConflict(const PrimitiveString* name, int32_t line, int32_t column)
        {
            ThrowParseError(core::FormatToString("Identifier '{0}' has already been declared", name->ToUtf8()),
                            line, column);
        }
    }

    // Links the caller's scope in as the innermost one. Both arguments are kept as plain pointers,
    // so they must outlive the matching LeaveScope call.
    void Parser::PushScope(ScopeContext& scope, ScopeDeclarations& declarations, bool isVarScope)
    {
        scope.declarations = &declarations;
        scope.isVarScope = isVarScope;
        scope.outer = m_scopeContext;
        m_scopeContext = &scope;
    }

    // Merges the list bit into the name's entry: a name that is both a var name (8) and a function
    // (2) has the value 10.
    void Parser::AddScopeName(ScopeContext& scope, PrimitiveString* name, uint32_t list)
    {
        if (uint32_t* lists = scope.nameIndex.Find(name))
            *lists |= list;
        else
            scope.nameIndex.InsertOrAssign(name, list);
    }

    bool Parser::ScopeHasName(ScopeContext& scope, PrimitiveString* name, uint32_t lists)
    {
        // Parameters are parsed after their scope is pushed, and catch names
        // are given with it; both join the index when first asked for.
        if ((lists & ScopeListParameters) != 0 && !scope.parametersIndexed && scope.function != nullptr)
        {
            // The flag makes this a one-time snapshot. A query that includes the parameter bit
            // must therefore not come before the parameter list is complete, or later parameters
            // would be missed.
            scope.parametersIndexed = true;
            for (const Parameter& parameter : scope.function->parameters)
                if (parameter.name)
                    AddScopeName(scope, parameter.name.Get(), ScopeListParameters);
            for (const StringRef& bound : scope.function->boundNames)
                AddScopeName(scope, bound.Get(), ScopeListParameters);
            if (scope.function->restName)
                AddScopeName(scope, scope.function->restName.Get(), ScopeListParameters);
        }
        if ((lists & ScopeListCatchNames) != 0 && !scope.catchNamesIndexed && scope.catchNames != nullptr)
        {
            scope.catchNamesIndexed = true;
            for (const StringRef& catchName : *scope.catchNames)
                AddScopeName(scope, catchName.Get(), ScopeListCatchNames);
        }
        const uint32_t* found = scope.nameIndex.Find(name);
        return found != nullptr && (*found & lists) != 0;
    }

    bool Parser::IsModuleTopLevelName(PrimitiveString* name)
    {
        // Passed vars need no test here, because DeclareVarName also enters a name in VarNames
        // when it reaches the var scope.
        return ScopeHasName(*m_moduleScope, name, ScopeListVarNames | ScopeListLexicals | ScopeListFunctions);
    }

    void Parser::RecordDeclaredName(PrimitiveString* name)
    {
        // The sink collects names declared while the module scope is the innermost one; a
        // declaration inside a nested block or function is skipped.
        if (m_declaredNamesSink != nullptr && m_scopeContext == m_moduleScope)
            m_declaredNamesSink->PushBack(StringRef(name));
    }

    // Climbs from the innermost scope to the nearest var scope and checks each one on the way, so
    // `{ let x; { var x; } }` fails at the outer block. The loop relies on a var scope existing
    // further out, since it does not test for a null outer scope.
    void Parser::DeclareVarName(PrimitiveString* name)
    {
        RecordDeclaredName(name);
        ScopeContext* scope = m_scopeContext;
        for (;;)
        {
            uint32_t conflicts = ScopeListLexicals;
            if (!scope->isVarScope || scope->functionsAreLexical)
                conflicts |= ScopeListFunctions;
            // A var may repeat a simple catch name, as in `catch (e) { var e; }`, but not a name
            // bound by a catch pattern.
            if (scope->catchIsPattern)
                conflicts |= ScopeListCatchNames;
            if (ScopeHasName(*scope, name, conflicts))
                DeclarationConflict(name, m_token.line, m_token.column);
            // Leaves a mark in each scope crossed, so that a later `let x` there conflicts even
            // though the var itself is stored further out, as in `{ { var x; } let x; }`.
            if (!ScopeHasName(*scope, name, ScopeListPassedVars))
            {
                scope->passedVarNames.PushBack(name);
                AddScopeName(*scope, name, ScopeListPassedVars);
            }
            if (scope->isVarScope)
                break;
            scope = scope->outer;
        }
        // Repeated vars are legal, so `var a; var a;` adds one entry to the declarations.
        if (!ScopeHasName(*scope, name, ScopeListVarNames))
        {
            scope->declarations->varNames.PushBack(StringRef(name));
            AddScopeName(*scope, name, ScopeListVarNames);
        }
    }

    // Looks at the innermost scope alone, which lets a block shadow outer names. In a var scope
    // the parameters count as well, so `function f(a) { let a; }` is refused while `function f(a)
    // { { let a; } }` is accepted.
    void Parser::DeclareLexicalName(PrimitiveString* name, bool isConst)
    {
        RecordDeclaredName(name);
        ScopeContext* scope = m_scopeContext;
        uint32_t conflicts = ScopeListLexicals | ScopeListFunctions | ScopeListPassedVars | ScopeListCatchNames;
        if (scope->isVarScope)
            conflicts |= ScopeListParameters;
        if (ScopeHasName(*scope, name, conflicts))
            DeclarationConflict(name, m_token.line, m_token.column);
        LexicalDeclaration lexical;
        lexical.name = StringRef(name);
        lexical.isConst = isConst;
        scope->declarations->lexicals.PushBack(static_cast<LexicalDeclaration&&>(lexical));
        AddScopeName(*scope, name, ScopeListLexicals);
    }

    // Works on the module scope whatever the current scope is. An import is stored as a constant
    // lexical name, so later let, const, class or var declarations of it conflict in the usual
    // way.
    void Parser::DeclareImportName(PrimitiveString* name)
    {
        ScopeContext* scope = m_moduleScope;
        if (ScopeHasName(*scope, name, ScopeListLexicals | ScopeListFunctions | ScopeListPassedVars))
            DeclarationConflict(name, m_token.line, m_token.column);
        LexicalDeclaration lexical;
        lexical.name = StringRef(name);
        lexical.isConst = true;
        lexical.isImport = true;
        scope->declarations->lexicals.PushBack(static_cast<LexicalDeclaration&&>(lexical));
        AddScopeName(*scope, name, ScopeListLexicals);
    }

    // Applies one of three duplicate rules, chosen by the kind of scope, then records the
    // function. Errors point at the declaration rather than at the current token, which may
    // already be further on.
    void Parser::DeclareFunction(FunctionDeclaration* declaration)
    {
        const FunctionNode* function = declaration->function;
        PrimitiveString* name = function->name.Get();
        RecordDeclaredName(name);
        ScopeContext* scope = m_scopeContext;
        ScopeDeclarations& declarations = *scope->declarations;
        const bool plain = !function->isGenerator && !function->isAsync;
        const int32_t line = declaration->line;
        const int32_t column = declaration->column;
        if (scope->functionsAreLexical)
        {
            // Here functions behave like let, so a second function or a var of the same name is an
            // error.
            if (ScopeHasName(*scope, name, ScopeListLexicals | ScopeListPassedVars | ScopeListFunctions))
                DeclarationConflict(name, line, column);
        }
        else if (!scope->isVarScope)
        {
            if (ScopeHasName(*scope, name, ScopeListLexicals | ScopeListPassedVars | ScopeListCatchNames))
                DeclarationConflict(name, line, column);
            if (ScopeHasName(*scope, name, ScopeListFunctions))
            {
                // In a block, two functions may share a name when both are plain and the code is
                // not strict. The index does not say what kind the earlier ones were, so the loop
                // looks for a generator or async function among them.
                if (!plain || Strict())
                    DeclarationConflict(name, line, column);
                for (const FunctionDeclaration* other : declarations.functions)
                    if (other->function->name.Get() == name && (other->function->isGenerator || other->function->isAsync))
                        DeclarationConflict(name, line, column);
            }
        }
        else if (ScopeHasName(*scope, name, ScopeListLexicals))
            DeclarationConflict(name, line, column);
        declarations.functions.PushBack(declaration);
        AddScopeName(*scope, name, ScopeListFunctions);
        // A plain function in a sloppy block may also become visible as a var of the enclosing
        // function. That depends on names declared later, so it is queued here and settled in
        // LeaveScope. The two arrays run in parallel and must grow together.
        if (!scope->isVarScope && plain && !Strict())
        {
            scope->hoistCandidates.PushBack(declaration);
            scope->hoistCandidateIsDirect.PushBack(true);
        }
    }

    // Pops the innermost scope after settling its queued functions. It must run once the scope is
    // fully parsed, since a `let` near the end can still block hoisting. In a block a surviving
    // candidate moves one scope out; in a var scope it becomes a var.
    void Parser::LeaveScope()
    {
        ScopeContext* scope = m_scopeContext;
        for (uint64_t i = 0; i < scope->hoistCandidates.Count(); ++i)
        {
            FunctionDeclaration* candidate = scope->hoistCandidates[i];
            PrimitiveString* name = candidate->function->name.Get();
            if (!scope->isVarScope)
            {
                if (ScopeHasName(*scope, name, ScopeListLexicals))
                    continue;
                // A candidate from an inner block stops at a block that declares its own function
                // of that name. One declared directly here is exempt, as it would otherwise be
                // blocked by itself.
                if (!scope->hoistCandidateIsDirect[i] && ScopeHasName(*scope, name, ScopeListFunctions))
                    continue;
                scope->outer->hoistCandidates.PushBack(candidate);
                scope->outer->hoistCandidateIsDirect.PushBack(false);
                continue;
            }
            if (ScopeHasName(*scope, name, ScopeListLexicals | ScopeListParameters))
                continue;
            // Set even if the var already exists, as with `var f; { function f() {} }`; then just
            // the extra var entry is left out.
            candidate->annexBHoisted = true;
            if (!ScopeHasName(*scope, name, ScopeListVarNames))
            {
                scope->declarations->varNames.PushBack(StringRef(name));
                AddScopeName(*scope, name, ScopeListVarNames);
            }
        }
        m_scopeContext = scope->outer;
    }

    bool Parser::IsStrictReservedWord(PrimitiveString* name) const noexcept
    {
        static constexpr Word words[] = {WordImplements, WordInterface, WordLet, WordPackage, WordPrivate,
                                         WordProtected, WordPublic, WordStatic, WordYield};
        // Names are compared by pointer, which works because they are interned atoms.
        for (Word word : words)
            if (name == WordAtom(word))
                return true;
        return false;
    }

    // Tests a name used as an identifier against the current function context. The order of the
    // tests decides which message a name gets when several apply.
    void Parser::CheckIdentifier(PrimitiveString* name, bool escapedKeyword, int32_t line, int32_t column)
    {
        if (escapedKeyword)
            ThrowParseError("Keyword must not contain escaped characters", line, column);
        const FunctionContext& context = *m_functionContext;
        if (name == WordAtom(WordAwait) && context.inStaticBlock)
            ThrowParseError("'await' is not a valid identifier name in a class static block", line, column);
        if (name == WordAtom(WordYield) && context.isGenerator)
            ThrowParseError("Yield expression not allowed in formal parameter or as a name in a generator", line, column);
        if (name == WordAtom(WordAwait))
        {
            if (m_isModule)
                ThrowParseError("'await' is a reserved word in modules", line, column);
            if (context.isAsync)
                ThrowParseError("'await' is not a valid identifier name in an async function", line, column);
            // Counts `await` used as an ordinary name. ParseAssignmentOrCover compares the count
            // to refuse such a use once the text turns out to be the head of an async arrow.
            ++m_awaitIdentifierCount;
        }
        if (context.strict && IsStrictReservedWord(name))
            ThrowParseError(core::FormatToString("'{0}' is a reserved word in strict mode", name->ToUtf8()), line,
                            column);
    }

    // Does not look at the strict flag itself; the caller decides when the strict rules apply. The
    // name is returned unchanged so that the call can be used inside an expression.
    PrimitiveString* Parser::CheckStrictBinding(PrimitiveString* name, int32_t line, int32_t column)
    {
        if (name == WordAtom(WordEval) || name == WordAtom(WordArguments))
            ThrowParseError(core::FormatToString("'{0}' cannot be declared in strict mode", name->ToUtf8()), line,
                            column);
        if (IsStrictReservedWord(name))
            ThrowParseError(core::FormatToString("'{0}' is a reserved word in strict mode", name->ToUtf8()), line,
                            column);
        return name;
    }
}
