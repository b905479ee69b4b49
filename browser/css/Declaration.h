#pragma once

// browser::css::Declaration: one declaration as the object model and the
// style code keep it (name, value tokens without whitespace, importance), and
// the rules that accept it: the var()/env() check, lower-cased names with the
// legacy aliases mapped to standard names. Rejection is a false result;
// nothing but core::OutOfMemory is raised.

#include "browser/css/Token.h"
#include "browser/css/syntax/TokenReader.h"

namespace browser::css
{
    struct Declaration
    {
        // Custom properties as written; others lower-cased and de-aliased.
        core::String name;
        TokenVector value;
        uint8_t important = 0;
    };

    struct PropertyAlias
    {
        const char* alias;
        const char* standard;
    };

    // The 48 legacy and vendor-prefixed names with their standard names.
    const core::Array<PropertyAlias>& PropertyAliases();

    // Whether the var() and env() functions of a value have the forms that
    // custom-property values accept.
    bool CheckSubstitutions(const TokenVector& value);
    inline bool CheckVariableReferences(const TokenVector& value) { return CheckSubstitutions(value); }

    // Fills out and answers true when the declaration is accepted.
    bool MakeDeclaration(core::String&& name, const TokenVector& value, uint8_t important, Declaration& out);
    // The same, taking the value's tokens; the value is left in a valid but unspecified state.
    bool MakeDeclaration(core::String&& name, TokenVector&& value, uint8_t important, Declaration& out);

    // The reader's declaration sink that appends each accepted declaration.
    class DeclarationMaker final : public syntax::DeclarationSink
    {
    public:
        explicit DeclarationMaker(core::Array<Declaration>& target) noexcept : m_target(target) {}
        void OnDeclaration(core::String& name, TokenVector& value, bool important) override;

    private:
        core::Array<Declaration>& m_target;
    };
}
