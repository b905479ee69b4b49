/*
 * Parses the import and export declarations of a module and fills the request, import and export
 * tables of the Program. Import entries and re-exports refer to their source module by an index
 * into program->requests, where equal requests share one slot. Exports of the module's own names
 * first go to m_pendingLocalExports, because a name may be declared further down than the export
 * that lists it. ResolveModuleExports has to run after the whole body is parsed; it sorts the
 * pending entries into local and indirect exports and clears the shared export state. The parse
 * steps rely on the failure helpers not returning, since the code after them assumes the token was
 * accepted.
 */
#include "javascript/compiler/Parser.h"

#include "core/Format.h"

namespace javascript
{
    namespace
    {

        // Ascending UTF-16 code-unit order.
        bool ModuleKeyLess(const PrimitiveString& left, const PrimitiveString& right) noexcept
        {
            // Compares the common prefix unit by unit; if that is equal, the shorter string comes
            // first. So "ab" sorts before "abc", while "b" sorts after "abc" because the first
            // unit already decides.
            const uint64_t count = left.Length() < right.Length() ? left.Length() : right.Length();
            for (uint64_t i = 0; i < count; ++i)
                if (left.Data()[i] != right.Data()[i])
                    return left.Data()[i] < right.Data()[i];
            return left.Length() < right.Length();
        }

        // Walks the units and accepts a surrogate only as a high unit directly followed by a low
        // one. D83D DE00 passes; D83D at the end of the text, or DE00 with no high unit before it,
        // returns true. Empty text returns false.
        bool ModuleHasLoneSurrogate(const PrimitiveString& text) noexcept
        {
            const char16_t* units = text.Data();
            const uint64_t length = text.Length();
            for (uint64_t i = 0; i < length; ++i)
            {
                const char16_t unit = units[i];
                if (unit >= 0xD800 && unit <= 0xDBFF)
                {
                    // The length test comes first so that a high surrogate in the last position
                    // never reads past the end.
                    if (i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
                    {
                        // Steps over the low half of the pair; otherwise the next round would take
                        // it for a lone one.
                        ++i;
                        continue;
                    }
                    return true;
                }
                if (unit >= 0xDC00 && unit <= 0xDFFF)
                    return true;
            }
            return false;
        }

        // One binding of an import clause, held back until the from clause has been parsed and the
        // request index is known. An empty importName means the whole module namespace is bound.
        struct ModuleImportItem
        {
            StringRef importName;
            StringRef localName;
            int32_t line = 0;
            int32_t column = 0;
        };

        // One name in an export list. Whether localName refers to this module or to another one is
        // unknown until the token after the closing brace is seen, so localToken keeps what is
        // needed to check it later.
        struct ModuleExportItem
        {
            StringRef localName;
            StringRef exportName;
            Token localToken;
            int32_t line = 0;
            int32_t column = 0;
        };

        // Builds one export record; which names are empty tells the kinds apart. An entry with a
        // request index and an empty importName stands for the whole namespace if it has an
        // exportName, and for a star export if it has none. Entries for this module's own names
        // carry NoModuleRequest.
        ExportEntry ModuleExportEntry(const StringRef& exportName, const StringRef& localName, uint32_t requestIndex,
                                      const StringRef& importName, int32_t line, int32_t column)
        {
            ExportEntry entry;
            entry.exportName = exportName;
            entry.localName = localName;
            entry.requestIndex = requestIndex;
            entry.importName = importName;
            entry.line = static_cast<uint32_t>(line);
            entry.column = static_cast<uint32_t>(column);
            return entry;
        }
    }

    // Parses the specifier string and an optional with clause, then returns the index of an equal
    // request already in the table or appends a new one. Indexes stay valid as the table grows
    // because entries are only appended here.
    uint32_t Parser::ParseModuleRequest(Program* program)
    {
        if (m_token.kind != TokenKind::String)
            FailUnexpected();
        ModuleRequest request;
        request.specifier = m_token.value;
        request.line = static_cast<uint32_t>(m_token.line);
        request.column = static_cast<uint32_t>(m_token.column);
        Advance();
        if (m_token.kind == TokenKind::With)
        {
            Advance();
            Expect(TokenKind::LeftBrace);
            // Testing for the brace at the top allows both an empty clause and a comma before the
            // closing brace.
            while (m_token.kind != TokenKind::RightBrace)
            {
                if (m_token.kind != TokenKind::Identifier && m_token.kind != TokenKind::String &&
                    !IsKeywordToken(m_token.kind))
                    FailUnexpected();
                ImportAttribute attribute;
                attribute.key = m_token.value;
                Advance();
                Expect(TokenKind::Colon);
                if (m_token.kind != TokenKind::String)
                    FailUnexpected();
                attribute.value = m_token.value;
                // Counts the existing keys that sort before the new one, which is its insertion
                // position in the sorted list. With "a" and "c" present, "b" gets place 1 and
                // lands between them.
                uint64_t place = 0;
                for (const ImportAttribute& existing : request.attributes)
                {
                    // Keys are compared by pointer, which relies on equal text being represented
                    // by the same PrimitiveString object. The same holds for the request
                    // comparison below.
                    if (existing.key.Get() == attribute.key.Get())
                        Fail(core::FormatToString("Import attribute has duplicate key '{0}'",
                                                  attribute.key->ToUtf8()));
                    if (ModuleKeyLess(*existing.key, *attribute.key))
                        ++place;
                }
                Advance();
                request.attributes.Insert(place, static_cast<ImportAttribute&&>(attribute));
                if (m_token.kind == TokenKind::RightBrace)
                    break;
                Expect(TokenKind::Comma);
            }
            Advance();
        }
        // Attributes are already sorted by key, so comparing them position by position ignores
        // their source order: { a: "1", b: "2" } and { b: "2", a: "1" } give the same request.
        for (uint64_t i = 0; i < program->requests.Count(); ++i)
        {
            const ModuleRequest& existing = program->requests[i];
            // Equal counts are also what makes it valid to index both attribute lists with the
            // same j below.
            if (existing.specifier.Get() != request.specifier.Get() ||
                existing.attributes.Count() != request.attributes.Count())
                continue;
            bool same = true;
            for (uint64_t j = 0; j < existing.attributes.Count() && same; ++j)
                same = existing.attributes[j].key.Get() == request.attributes[j].key.Get() &&
                       existing.attributes[j].value.Get() == request.attributes[j].value.Get();
            if (same)
                return static_cast<uint32_t>(i);
        }
        // Reached for the first occurrence of a request, so the stored line and column are those
        // of that occurrence; later duplicates leave them unchanged.
        program->requests.PushBack(static_cast<ModuleRequest&&>(request));
        return static_cast<uint32_t>(program->requests.Count() - 1);
    }

    // Reads a name that may be an identifier, a keyword or a string, so that forms such as {
    // default as x } work. The token is copied out before advancing because callers must decide
    // later whether the name can also serve as a local binding, and the returned text alone does
    // not show that.
    StringRef Parser::ParseModuleExportName(Token& nameToken)
    {
        nameToken = m_token;
        if (m_token.kind == TokenKind::String)
        {
            if (ModuleHasLoneSurrogate(*m_token.value))
                Fail("An export name cannot have a lone surrogate in it");
        }
        else if (m_token.kind != TokenKind::Identifier && !IsKeywordToken(m_token.kind))
            FailUnexpected();
        StringRef name = m_token.value;
        Advance();
        return name;
    }

    // Handles the bare, default, namespace and braced forms. Bindings are collected first and
    // turned into entries at the end, since the module they come from is written last.
    void Parser::ParseImportDeclaration(Program* program)
    {
        Advance();
        if (m_token.kind == TokenKind::String)
        {
            // An import without bindings, such as import "m", adds a request but no import
            // entries; the returned index is not needed.
            ParseModuleRequest(program);
            ConsumeSemicolon();
            return;
        }
        core::Array<ModuleImportItem> items;
        auto readLocalBinding = [this](ModuleImportItem& item) {
            if (m_token.kind != TokenKind::Identifier)
                FailUnexpected();
            // Both checks use the current token's text and position, so they have to run before
            // Advance.
            CheckIdentifier(m_token.value.Get(), m_token.escapedKeyword, m_token.line, m_token.column);
            CheckStrictBinding(m_token.value.Get(), m_token.line, m_token.column);
            item.localName = m_token.value;
            Advance();
        };
        // Tells whether a star or brace clause must still follow. It is false just for a lone
        // default binding: import a from "m" goes straight to from, while import a, needs more.
        bool needsMore = true;
        if (m_token.kind == TokenKind::Identifier)
        {
            ModuleImportItem item;
            item.line = m_token.line;
            item.column = m_token.column;
            // A default binding is stored like a named import of the default export, so import a
            // from "m" and import { default as a } from "m" produce the same names.
            item.importName = m_words[WordDefault];
            readLocalBinding(item);
            items.PushBack(static_cast<ModuleImportItem&&>(item));
            needsMore = false;
            if (m_token.kind == TokenKind::Comma)
            {
                Advance();
                // A second plain binding is rejected here: import a, b from "m" fails at b.
                if (m_token.kind != TokenKind::Star && m_token.kind != TokenKind::LeftBrace)
                    FailUnexpected();
                needsMore = true;
            }
        }
        if (needsMore)
        {
            if (m_token.kind == TokenKind::Star)
            {
                // importName is left empty on purpose, as the mark of a namespace import.
                ModuleImportItem item;
                item.line = m_token.line;
                item.column = m_token.column;
                Advance();
                if (!IsWord(WordAs))
                    FailUnexpected();
                Advance();
                readLocalBinding(item);
                items.PushBack(static_cast<ModuleImportItem&&>(item));
            }
            else if (m_token.kind == TokenKind::LeftBrace)
            {
                Advance();
                while (m_token.kind != TokenKind::RightBrace)
                {
                    ModuleImportItem item;
                    item.line = m_token.line;
                    item.column = m_token.column;
                    Token nameToken;
                    // The name is consumed before looking for the as word, so as can itself be
                    // imported: in { as } the next token is the brace and the binding is called
                    // as, while { as as x } binds x.
                    item.importName = ParseModuleExportName(nameToken);
                    if (IsWord(WordAs))
                    {
                        Advance();
                        readLocalBinding(item);
                    }
                    else
                    {
                        // Without as the imported name is also the local one, so strings and
                        // keywords, which ParseModuleExportName lets through, must be refused now.
                        // Errors point at the saved token because the parser has already moved
                        // past it.
                        if (nameToken.kind == TokenKind::String)
                            ThrowParseError("A string imported has to be bound with as", nameToken.line, nameToken.column);
                        if (IsKeywordToken(nameToken.kind))
                            ThrowParseError("Unexpected reserved word", nameToken.line, nameToken.column);
                        CheckIdentifier(nameToken.value.Get(), nameToken.escapedKeyword, nameToken.line, nameToken.column);
                        CheckStrictBinding(nameToken.value.Get(), nameToken.line, nameToken.column);
                        item.localName = item.importName;
                    }
                    items.PushBack(static_cast<ModuleImportItem&&>(item));
                    if (m_token.kind == TokenKind::Comma)
                        Advance();
                    else if (m_token.kind != TokenKind::RightBrace)
                        FailUnexpected();
                }
                Advance();
            }
            else
                FailUnexpected();
        }
        if (!IsWord(WordFrom))
            FailUnexpected();
        Advance();
        const uint32_t requestIndex = ParseModuleRequest(program);
        ConsumeSemicolon();
        for (ModuleImportItem& item : items)
        {
            // The name must be declared before localName is moved into the entry below.
            DeclareImportName(item.localName.Get());
            ImportEntry entry;
            entry.requestIndex = requestIndex;
            entry.importName = static_cast<StringRef&&>(item.importName);
            entry.localName = static_cast<StringRef&&>(item.localName);
            entry.line = static_cast<uint32_t>(item.line);
            entry.column = static_cast<uint32_t>(item.column);
            program->imports.PushBack(static_cast<ImportEntry&&>(entry));
        }
    }

    // Records an exported name and rejects a second use of it. The array and the index are filled
    // together here and cleared together in ResolveModuleExports, so duplicates are detected
    // across all export declarations of the module.
    void Parser::AddExportedName(PrimitiveString* name, int32_t line, int32_t column)
    {
        if (m_exportedNameIndex.Find(name) != nullptr)
            ThrowParseError(core::FormatToString("Duplicate export of '{0}'", name->ToUtf8()), line, column);
        m_exportedNames.PushBack(StringRef(name));
        m_exportedNameIndex.InsertOrAssign(name, true);
    }

    // Handles star, list, default and declaration exports. Re-exports get their final entry at
    // once, while names of this module are put on the pending list.
    void Parser::ParseExportDeclaration(Program* program)
    {
        // Position of the token that starts the declaration, used for star and declaration
        // exports. List items use their own position, and default exports take the one after the
        // default word.
        const int32_t line = m_token.line;
        const int32_t column = m_token.column;
        Advance();
        if (m_token.kind == TokenKind::Star)
        {
            Advance();
            StringRef exportName;
            if (IsWord(WordAs))
            {
                Advance();
                Token nameToken;
                exportName = ParseModuleExportName(nameToken);
            }
            if (!IsWord(WordFrom))
                FailUnexpected();
            Advance();
            const uint32_t requestIndex = ParseModuleRequest(program);
            ConsumeSemicolon();
            // With a name, as in export * as ns from "m", the namespace becomes one indirect
            // export that takes part in the duplicate check. Without a name there is nothing to
            // check yet, and the entry goes to starExports.
            if (exportName)
            {
                AddExportedName(exportName.Get(), line, column);
                program->indirectExports.PushBack(
                    ModuleExportEntry(exportName, StringRef(), requestIndex, StringRef(), line, column));
            }
            else
                program->starExports.PushBack(ModuleExportEntry(StringRef(), StringRef(), requestIndex, StringRef(), line, column));
            return;
        }
        if (m_token.kind == TokenKind::LeftBrace)
        {
            Advance();
            core::Array<ModuleExportItem> items;
            while (m_token.kind != TokenKind::RightBrace)
            {
                ModuleExportItem item;
                item.line = m_token.line;
                item.column = m_token.column;
                // Keywords and strings are accepted for now, because export { default } from "m"
                // is valid while the same list without from is not.
                item.localName = ParseModuleExportName(item.localToken);
                item.exportName = item.localName;
                if (IsWord(WordAs))
                {
                    Advance();
                    Token nameToken;
                    item.exportName = ParseModuleExportName(nameToken);
                }
                items.PushBack(static_cast<ModuleExportItem&&>(item));
                if (m_token.kind == TokenKind::Comma)
                    Advance();
                else if (m_token.kind != TokenKind::RightBrace)
                    FailUnexpected();
            }
            Advance();
            if (IsWord(WordFrom))
            {
                Advance();
                const uint32_t requestIndex = ParseModuleRequest(program);
                ConsumeSemicolon();
                // In a re-export the left name belongs to the other module, so it is passed as
                // importName and localName stays empty. For export { a as b } from "m" the entry
                // has exportName b and importName a.
                for (const ModuleExportItem& item : items)
                {
                    AddExportedName(item.exportName.Get(), item.line, item.column);
                    program->indirectExports.PushBack(
                        ModuleExportEntry(item.exportName, StringRef(), requestIndex, item.localName, item.line, item.column));
                }
                return;
            }
            ConsumeSemicolon();
            for (const ModuleExportItem& item : items)
            {
                // With no from clause the left names must be bindings of this module, so the
                // checks skipped while reading the list are made now: no strings, keywords,
                // escaped keywords, strict reserved words or await.
                const Token& token = item.localToken;
                if (token.kind == TokenKind::String)
                    ThrowParseError("A string can only be exported from another module", token.line, token.column);
                if (token.kind != TokenKind::Identifier || token.escapedKeyword ||
                    IsStrictReservedWord(token.value.Get()) || token.value.Get() == WordAtom(WordAwait))
                    ThrowParseError("Unexpected reserved word", token.line, token.column);
                AddExportedName(item.exportName.Get(), item.line, item.column);
                // Whether the binding exists is not tested here, since export { a } may come
                // before the declaration of a.
                m_pendingLocalExports.PushBack(
                    ModuleExportEntry(item.exportName, item.localName, NoModuleRequest, StringRef(), item.line, item.column));
            }
            return;
        }
        if (m_token.kind == TokenKind::Default)
        {
            Advance();
            ParseExportDefault(program);
            return;
        }
        core::Array<StringRef> sink;
        // While this pointer is set, the names declared by the parsed statement are collected in
        // the local array, which the loop at the end reads.
        m_declaredNamesSink = &sink;
        Statement* statement;
        if (m_token.kind == TokenKind::Var || m_token.kind == TokenKind::Const || IsLetDeclarationStart())
        {
            // Let can be the fallback because the enclosing condition admits no fourth case.
            const DeclarationKind kind = m_token.kind == TokenKind::Var     ? DeclarationKind::Var
                                         : m_token.kind == TokenKind::Const ? DeclarationKind::Const
                                                                            : DeclarationKind::Let;
            statement = ParseVariableDeclaration(kind, true, false);
            ConsumeSemicolon();
        }
        else if (m_token.kind == TokenKind::Function)
            statement = ParseFunctionDeclaration(false, false);
        else if (IsAsyncFunctionStart())
            statement = ParseFunctionDeclaration(true, false);
        else if (m_token.kind == TokenKind::Class)
            statement = ParseClassDeclaration(false);
        else
        {
            m_declaredNamesSink = nullptr;
            FailUnexpected();
        }
        // Reset before parsing goes on, so that later declarations are not collected as exported
        // names and the member does not keep pointing at a local array.
        m_declaredNamesSink = nullptr;
        program->body.PushBack(statement);
        // Each collected name is exported under itself; if the sink holds a and b, two pending
        // entries result, both with the position of the export.
        for (const StringRef& name : sink)
        {
            AddExportedName(name.Get(), line, column);
            m_pendingLocalExports.PushBack(ModuleExportEntry(name, name, NoModuleRequest, StringRef(), line, column));
        }
    }

    // Expects the current token to be the one after the default word. A function or class is
    // parsed as a declaration and exported through its own name; anything else is an expression
    // that first needs a binding to be exported through.
    void Parser::ParseExportDefault(Program* program)
    {
        const int32_t line = m_token.line;
        const int32_t column = m_token.column;
        PrimitiveString* defaultWord = WordAtom(WordDefault);
        // AddExportedName would also find the duplicate, but only after the body. Without this
        // early test a second default expression would first reach DeclareLexicalName with the
        // same binding name.
        if (m_exportedNameIndex.Find(defaultWord) != nullptr)
            Fail("Duplicate export of 'default'");
        StringRef localName;
        if (m_token.kind == TokenKind::Function || IsAsyncFunctionStart())
        {
            // The first argument selects an async function: in this branch a token other than
            // Function means IsAsyncFunctionStart matched.
            FunctionDeclaration* declaration = ParseFunctionDeclaration(m_token.kind != TokenKind::Function, true);
            program->body.PushBack(declaration);
            localName = declaration->function->name;
        }
        else if (m_token.kind == TokenKind::Class)
        {
            ClassDeclaration* declaration = ParseClassDeclaration(true);
            program->body.PushBack(declaration);
            localName = declaration->classNode->name;
        }
        else
        {
            // An expression has no name of its own, so its value is tied to the WordStarDefault
            // binding. Declaring that word as a lexical name lets the pending entry go through
            // ResolveModuleExports like an ordinary local export.
            ExportDefaultStatement* statement = New<ExportDefaultStatement>(line, column);
            statement->expression = ParseAssignmentExpression(true);
            statement->bindingName = m_words[WordStarDefault];
            // Passes the default word as the name for a function without one, as in export default
            // () => 1.
            NameAnonymousFunction(statement->expression, defaultWord);
            ConsumeSemicolon();
            DeclareLexicalName(WordAtom(WordStarDefault), false);
            program->body.PushBack(statement);
            localName = m_words[WordStarDefault];
        }
        AddExportedName(defaultWord, line, column);
        m_pendingLocalExports.PushBack(
            ModuleExportEntry(m_words[WordDefault], localName, NoModuleRequest, StringRef(), line, column));
    }

    // Needs the complete import list and all top-level declarations, so it must run once the
    // module body has been parsed. Each pending entry becomes a local export, becomes an indirect
    // export if its name was imported, or raises an error if the name is not declared.
    void Parser::ResolveModuleExports(Program* program)
    {
        core::HashMap<PrimitiveString*, uint64_t> firstImport;
        // Maps each local import name to its position in program->imports; if a name occurs twice,
        // the first entry is kept.
        for (uint64_t i = 0; i < program->imports.Count(); ++i)
            if (firstImport.Find(program->imports[i].localName.Get()) == nullptr)
                firstImport.InsertOrAssign(program->imports[i].localName.Get(), i);
        for (ExportEntry& entry : m_pendingLocalExports)
        {
            PrimitiveString* name = entry.localName.Get();
            if (!IsModuleTopLevelName(name))
                ThrowParseError(core::FormatToString("Export '{0}' is not defined in module", name->ToUtf8()),
                                static_cast<int32_t>(entry.line), static_cast<int32_t>(entry.column));
            // Exporting an imported binding is turned into a direct re-export from the source
            // module. For import { a as b } from "m" with export { b as c }, the entry gets
            // exportName c, importName a and the request index of "m". A namespace import has an
            // empty importName, which gives the same shape as export * as ns.
            if (const uint64_t* index = firstImport.Find(name))
            {
                const ImportEntry& import = program->imports[*index];
                program->indirectExports.PushBack(ModuleExportEntry(entry.exportName, StringRef(), import.requestIndex,
                                                                    import.importName, static_cast<int32_t>(entry.line),
                                                                    static_cast<int32_t>(entry.column)));
            }
            else
                program->localExports.PushBack(static_cast<ExportEntry&&>(entry));
        }
        // Local entries were moved out above, so the pending list holds nothing usable any more.
        // Clearing the name array and its index as well ends the duplicate check for this module.
        m_pendingLocalExports.Clear();
        m_exportedNames.Clear();
        m_exportedNameIndex.Clear();
    }

    // Parses import used inside an expression, either import.meta or a call with a specifier and
    // optional options. Both nodes take the position of the import token, saved before advancing.
    Expression* Parser::ParseImportCallOrMeta()
    {
        const int32_t line = m_token.line;
        const int32_t column = m_token.column;
        Advance();
        if (m_token.kind == TokenKind::Dot)
        {
            Advance();
            if (!IsWord(WordMeta))
                FailUnexpected();
            // Tested after the word itself, so import.other is reported as an unexpected token in
            // scripts and modules alike.
            if (!m_isModule)
                ThrowParseError("Cannot use 'import.meta' outside a module", line, column);
            Advance();
            return New<ImportMeta>(line, column);
        }
        if (m_token.kind != TokenKind::LeftParen)
            FailUnexpected();
        Advance();
        ImportCall* call = New<ImportCall>(line, column);
        call->specifier = ParseAssignmentExpression(true);
        if (m_token.kind == TokenKind::Comma)
        {
            Advance();
            // A comma may directly precede the closing parenthesis, so import(a,) is accepted and
            // sets no options. One more trailing comma is allowed after the options, as in
            // import(a, b,), but a third argument fails at the parenthesis check below.
            if (m_token.kind != TokenKind::RightParen)
            {
                call->options = ParseAssignmentExpression(true);
                if (m_token.kind == TokenKind::Comma)
                    Advance();
            }
        }
        if (m_token.kind != TokenKind::RightParen)
            FailUnexpected();
        Advance();
        return call;
    }
}
