#include "javascript/compiler/Parser.h"

#include "core/Format.h"

namespace javascript
{
    namespace
    {
        bool DeclarationListHasName(const core::Array<StringRef>& names, const PrimitiveString* name) noexcept
        {
            for (const StringRef& candidate : names)
                if (candidate.Get() == name)
                    return true;
            return false;
        }

        bool DeclarationPointerListHasName(const core::Array<PrimitiveString*>& names,
                                           const PrimitiveString* name) noexcept
        {
            for (const PrimitiveString* candidate : names)
                if (candidate == name)
                    return true;
            return false;
        }

        bool DeclarationLexicalsHaveName(const ScopeDeclarations& scope, const PrimitiveString* name) noexcept
        {
            for (const LexicalDeclaration& lexical : scope.lexicals)
                if (lexical.name.Get() == name)
                    return true;
            return false;
        }

        bool DeclarationFunctionsHaveName(const ScopeDeclarations& scope, const PrimitiveString* name) noexcept
        {
            for (const FunctionDeclaration* function : scope.functions)
                if (function->function->name.Get() == name)
                    return true;
            return false;
        }

        core::String DeclarationNameText(const PrimitiveString* name) { return name->ToUtf8(); }

        [[noreturn]] void DeclarationConflict(const PrimitiveString* name, int32_t line, int32_t column)
        {
            ThrowParseError(core::FormatToString("Identifier '{0}' has already been declared", DeclarationNameText(name)),
                            line, column);
        }
    }

    void Parser::PushScope(ScopeContext& scope, ScopeDeclarations& declarations, bool isVarScope)
    {
        scope.declarations = &declarations;
        scope.isVarScope = isVarScope;
        scope.outer = m_scopeContext;
        m_scopeContext = &scope;
    }

    bool Parser::IsParameterName(const FunctionNode* function, PrimitiveString* name) const noexcept
    {
        if (function == nullptr)
            return false;
        for (const Parameter& parameter : function->parameters)
            if (parameter.name.Get() == name)
                return true;
        return function->restName.Get() == name || DeclarationListHasName(function->boundNames, name);
    }

    void Parser::RecordDeclaredName(PrimitiveString* name)
    {
        if (m_declaredNamesSink != nullptr && m_scopeContext == m_moduleScope)
            m_declaredNamesSink->PushBack(StringRef(name));
    }

    void Parser::DeclareVarName(PrimitiveString* name)
    {
        RecordDeclaredName(name);
        ScopeContext* scope = m_scopeContext;
        for (;;)
        {
            const ScopeDeclarations& declarations = *scope->declarations;
            if (DeclarationLexicalsHaveName(declarations, name))
                DeclarationConflict(name, m_token.line, m_token.column);
            if ((!scope->isVarScope || scope->functionsAreLexical) && DeclarationFunctionsHaveName(declarations, name))
                DeclarationConflict(name, m_token.line, m_token.column);
            if (scope->catchIsPattern && scope->catchNames != nullptr && DeclarationListHasName(*scope->catchNames, name))
                DeclarationConflict(name, m_token.line, m_token.column);
            if (!DeclarationPointerListHasName(scope->passedVarNames, name))
                scope->passedVarNames.PushBack(name);
            if (scope->isVarScope)
                break;
            scope = scope->outer;
        }
        if (!DeclarationListHasName(scope->declarations->varNames, name))
            scope->declarations->varNames.PushBack(StringRef(name));
    }

    void Parser::DeclareLexicalName(PrimitiveString* name, bool isConst)
    {
        RecordDeclaredName(name);
        ScopeContext* scope = m_scopeContext;
        const ScopeDeclarations& declarations = *scope->declarations;
        if (DeclarationLexicalsHaveName(declarations, name) || DeclarationFunctionsHaveName(declarations, name) ||
            DeclarationPointerListHasName(scope->passedVarNames, name) ||
            (scope->catchNames != nullptr && DeclarationListHasName(*scope->catchNames, name)) ||
            (scope->isVarScope && IsParameterName(scope->function, name)))
            DeclarationConflict(name, m_token.line, m_token.column);
        LexicalDeclaration lexical;
        lexical.name = StringRef(name);
        lexical.isConst = isConst;
        scope->declarations->lexicals.PushBack(static_cast<LexicalDeclaration&&>(lexical));
    }

    void Parser::DeclareImportName(PrimitiveString* name)
    {
        ScopeContext* scope = m_moduleScope;
        const ScopeDeclarations& declarations = *scope->declarations;
        if (DeclarationLexicalsHaveName(declarations, name) || DeclarationFunctionsHaveName(declarations, name) ||
            DeclarationPointerListHasName(scope->passedVarNames, name))
            DeclarationConflict(name, m_token.line, m_token.column);
        LexicalDeclaration lexical;
        lexical.name = StringRef(name);
        lexical.isConst = true;
        lexical.isImport = true;
        scope->declarations->lexicals.PushBack(static_cast<LexicalDeclaration&&>(lexical));
    }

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
            if (DeclarationLexicalsHaveName(declarations, name) || DeclarationPointerListHasName(scope->passedVarNames, name) ||
                DeclarationFunctionsHaveName(declarations, name))
                DeclarationConflict(name, line, column);
        }
        else if (!scope->isVarScope)
        {
            if (DeclarationLexicalsHaveName(declarations, name) || DeclarationPointerListHasName(scope->passedVarNames, name) ||
                (scope->catchNames != nullptr && DeclarationListHasName(*scope->catchNames, name)))
                DeclarationConflict(name, line, column);
            for (const FunctionDeclaration* other : declarations.functions)
            {
                if (other->function->name.Get() != name)
                    continue;
                const bool otherPlain = !other->function->isGenerator && !other->function->isAsync;
                if (!plain || !otherPlain || Strict())
                    DeclarationConflict(name, line, column);
            }
        }
        else if (DeclarationLexicalsHaveName(declarations, name))
            DeclarationConflict(name, line, column);
        declarations.functions.PushBack(declaration);
        if (!scope->isVarScope && plain && !Strict())
            scope->hoistCandidates.PushBack(declaration);
    }

    void Parser::LeaveScope()
    {
        ScopeContext* scope = m_scopeContext;
        const ScopeDeclarations& declarations = *scope->declarations;
        for (FunctionDeclaration* candidate : scope->hoistCandidates)
        {
            PrimitiveString* name = candidate->function->name.Get();
            if (!scope->isVarScope)
            {
                if (DeclarationLexicalsHaveName(declarations, name))
                    continue;
                bool direct = false;
                for (const FunctionDeclaration* function : declarations.functions)
                    direct = direct || function == candidate;
                if (!direct && DeclarationFunctionsHaveName(declarations, name))
                    continue;
                scope->outer->hoistCandidates.PushBack(candidate);
                continue;
            }
            if (DeclarationLexicalsHaveName(declarations, name) || IsParameterName(scope->function, name))
                continue;
            candidate->annexBHoisted = true;
            if (!DeclarationListHasName(scope->declarations->varNames, name))
                scope->declarations->varNames.PushBack(StringRef(name));
        }
        m_scopeContext = scope->outer;
    }

    bool Parser::IsStrictReservedWord(PrimitiveString* name) const noexcept
    {
        static constexpr Word words[] = {WordImplements, WordInterface, WordLet, WordPackage, WordPrivate,
                                         WordProtected, WordPublic, WordStatic, WordYield};
        for (Word word : words)
            if (name == WordAtom(word))
                return true;
        return false;
    }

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
            ++m_awaitIdentifierCount;
        }
        if (context.strict && IsStrictReservedWord(name))
            ThrowParseError(core::FormatToString("'{0}' is a reserved word in strict mode", DeclarationNameText(name)), line,
                            column);
    }

    PrimitiveString* Parser::CheckStrictBinding(PrimitiveString* name, int32_t line, int32_t column)
    {
        if (name == WordAtom(WordEval) || name == WordAtom(WordArguments))
            ThrowParseError(core::FormatToString("'{0}' cannot be declared in strict mode", DeclarationNameText(name)), line,
                            column);
        if (IsStrictReservedWord(name))
            ThrowParseError(core::FormatToString("'{0}' is a reserved word in strict mode", DeclarationNameText(name)), line,
                            column);
        return name;
    }
}
