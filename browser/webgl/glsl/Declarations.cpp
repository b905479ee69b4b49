// Declarations: qualifiers and layouts, type specifiers and array sizes,
// structures, precision and invariant statements, variables with their
// storage rules and initialisers, uniform blocks, and functions with their
// parameters.

#include "browser/webgl/glsl/BuiltinFunctions.h"
#include "browser/webgl/glsl/Operators.h"
#include "browser/webgl/glsl/Parser.h"

#include "core/Format.h"

namespace browser::webgl::glsl
{
    namespace
    {
        // The most 32-bit words one type may take: sizes stay within signed
        // 32-bit arithmetic wherever the front end and the back end count them.
        constexpr uint64_t MaxTypeWords = 0x7FFFFFFFu;

        // Returns Precision::None for any other token, so callers use this both to read a
        // precision and to ask whether a token is one. The kind is tested first, so that just
        // identifiers are compared as text.
        Precision PrecisionKeyword(const Token& token) noexcept
        {
            if (token.kind != TokenKind::Identifier)
                return Precision::None;
            const core::StringView text = token.text.View();
            if (text == "lowp")
                return Precision::Low;
            if (text == "mediump")
                return Precision::Medium;
            if (text == "highp")
                return Precision::High;
            return Precision::None;
        }

        // Words of a type in 64 bits; structure members were bounded when their structure was made.
        uint64_t TypeWords(const Type& type) noexcept
        {
            // Counting in 64 bits keeps the product exact: a checked structure has at most
            // 0x7FFFFFFF words and an array size is a positive int32_t, so their product stays
            // below 2^62. A mat4 array of 1000 gives 4 * 4 * 1000 = 16000 words.
            uint64_t words;
            if (type.basic == BasicType::Struct)
            {
                // Members are added up one by one, each already multiplied by its own array size
                // through ComponentCount. A null structure counts as zero words.
                words = 0;
                if (type.structure != nullptr)
                    for (const StructMember& member : type.structure->members)
                        words += member.type.ComponentCount();
            }
            else if (IsSamplerType(type.basic))
            {
                words = 1;
            }
            else
            {
                words = uint64_t(type.columns) * type.rows;
            }
            // An arraySize of 0 means no array and -1 means an unsized one. Both are counted as a
            // single element here, so an unsized array has no real size checked until its size is
            // known.
            if (type.arraySize > 0)
                words *= uint64_t(type.arraySize);
            return words;
        }

        // Called wherever an array size has just been read and once for each finished structure. A
        // vec4 array of 600000000 would need 2400000000 words, more than 2147483647, and is
        // refused at the given line.
        void CheckTypeSize(const Type& type, int32_t line)
        {
            if (TypeWords(type) > MaxTypeWords)
                ThrowTypeError(line, "the type {0} is too large", type);
        }

        // Decides whether two functions are the same overload. Return types, parameter names and
        // storage play no part, so f(in float) and f(out float) match here; ParseFunction then
        // reports the differing qualifiers as an error instead of adding a second overload.
        bool SameParameterTypes(const Function& a, const Function& b) noexcept
        {
            if (a.parameters.Count() != b.parameters.Count())
                return false;
            for (uint64_t i = 0; i < a.parameters.Count(); ++i)
                if (!SameType(a.parameters[i]->type, b.parameters[i]->type))
                    return false;
            return true;
        }

        // The text of a layout location: an unsigned decimal, octal or hexadecimal integer.
        bool ReadLocation(core::StringView text, uint64_t& value) noexcept
        {
            uint64_t start = 0;
            uint32_t base = 10;
            // The prefix picks the base: "0x1F" is read as 1 * 16 + 15 = 31 and "017" as 1 * 8 + 7
            // = 15. A lone "0" is too short for either prefix and stays decimal.
            if (text.Length() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
            {
                base = 16;
                start = 2;
            }
            else if (text.Length() > 1 && text[0] == '0')
            {
                base = 8;
                start = 1;
            }
            // Catches an empty text and a bare "0x", where the prefix leaves no digits to read.
            if (start >= text.Length())
                return false;
            value = 0;
            for (uint64_t i = start; i < text.Length(); ++i)
            {
                const char c = text[i];
                uint32_t digit;
                if (c >= '0' && c <= '9')
                    digit = uint32_t(c - '0');
                else if (c >= 'a' && c <= 'f')
                    digit = uint32_t(c - 'a' + 10);
                else if (c >= 'A' && c <= 'F')
                    digit = uint32_t(c - 'A' + 10);
                else
                    return false;
                // Letters are accepted as digits first and measured against the base afterwards,
                // so "08" fails in octal and "1e3" fails in decimal, where e stands for 14.
                if (digit >= base)
                    return false;
                // The bound is tested after each digit, so the value never exceeds 0xFFFFFFFF when
                // the next step multiplies it by at most 16. The 64-bit arithmetic therefore
                // cannot wrap, however long the text is.
                value = value * base + digit;
                if (value > 0xFFFFFFFFu)
                    return false;
            }
            return true;
        }

        // Restores a counter or flag when a construct ends, also when an error passes through.
        template <typename T>
        class Restore
        {
        public:
            // The old value is copied into m_old before the body assigns the new one. The argument
            // may therefore be computed from the field itself, as in structDepth + 1.
            Restore(T& field, T value) noexcept : m_field(field), m_old(field) { field = value; }
            ~Restore() { m_field = m_old; }
            // A copy would write the old value back a second time, possibly after the field had
            // moved on, so copying is ruled out.
            Restore(const Restore&) = delete;
            Restore& operator=(const Restore&) = delete;

        private:
            T& m_field;
            T m_old;
        };
    }

    // Declarations are parsed in source order, so a name can be used once the declaration that
    // introduces it has been read. CheckShader comes last because it needs the complete list of
    // declarations and function bodies.
    void Parser::ParseTranslationUnit()
    {
        BeginTranslationUnit();
        while (!AtEnd())
            ParseExternalDeclaration();
        CheckShader();
    }

    // Tells the kinds of global declaration apart by looking ahead and consumes exactly one of
    // them, including its closing semicolon or function body. The order of the tests matters:
    // precision and invariant statements are recognised before ParseQualifiers could take their
    // first word as a qualifier.
    void Parser::ParseExternalDeclaration()
    {
        if (Accept(";"))
            return;
        const Token& first = Current();
        if (first.kind == TokenKind::Identifier && first.text.View() == "precision")
        {
            ParsePrecisionStatement();
            return;
        }
        // The word after invariant decides. "invariant gl_Position;" names an existing variable
        // and is a statement, while "invariant varying vec4 v;" goes on with a qualifier and is an
        // ordinary declaration, left to ParseQualifiers.
        if (first.kind == TokenKind::Identifier && first.text.View() == "invariant" && Peek(1).kind == TokenKind::Identifier &&
            !IsQualifier(1) && !IsTypeName(1))
        {
            ParseInvariantStatement();
            return;
        }
        const int32_t firstLine = first.line;
        const Qualifiers qualifiers = ParseQualifiers();
        // Qualifiers followed directly by a semicolon are valid just for setting uniform block
        // defaults, as in "layout(row_major) uniform;".
        if (qualifiers.hasAny && Is(0, ";"))
        {
            if (!qualifiers.isUniform || !qualifiers.hasLayout)
                ThrowParseError(firstLine, "a declaration must declare something");
            // A matrixLayout of -1 means that none was written, so "layout(std140) uniform;"
            // leaves the matrix default alone. The new default applies to blocks parsed
            // afterwards; blocks already parsed have copied the old one.
            if (qualifiers.matrixLayout >= 0)
                defaultRowMajor = static_cast<uint8_t>(qualifiers.matrixLayout);
            Advance();
            return;
        }
        // An identifier that is not a type, followed by a brace, can only be the name of a block.
        // The type test keeps a declaration starting with a known type name out of this branch.
        if (!essl1 && qualifiers.isUniform && Current().kind == TokenKind::Identifier && !IsTypeName(0) && Is(1, "{"))
        {
            ParseUniformBlock(qualifiers);
            return;
        }
        bool definedStruct = false;
        const Type type = ParseType(qualifiers.precision, &definedStruct);
        if (Accept(";"))
        {
            // "struct S { float a; };" is complete without a variable, but a storage qualifier or
            // invariant needs a name to apply to, so "uniform float;" is refused.
            if ((definedStruct || qualifiers.hasAny) && (qualifiers.HasStorage() || qualifiers.isInvariant))
                ThrowParseError(firstLine, "a declaration must declare something");
            return;
        }
        // A type alone may lead a list of declarators ("struct S { ... }, a;"), as inside functions.
        const bool afterEmptyDeclarator = Accept(",");
        const Token& name = Current();
        if (name.kind != TokenKind::Identifier)
            ThrowNameError(name.line, "syntax error: unexpected '{0}'", name.text);
        // A name followed by a parenthesis starts a function only when it stands directly after
        // the type. After an empty declarator the same text goes to ParseVariables, which finds no
        // valid declarator there and reports an error.
        if (Is(1, "(") && !afterEmptyDeclarator)
        {
            // ParseType lets "float[]" through with size -1 because a variable may get its size
            // from an initialiser. A return type has no such source, so it is refused here.
            if (type.arraySize < 0)
                ThrowParseError(name.line, "an array must have a size");
            ParseFunction(qualifiers, type);
            return;
        }
        Declaration declaration;
        declaration.kind = DeclarationKind::Variables;
        declaration.statement = ParseVariables(qualifiers, type, true);
        shader->AddDeclaration(declaration);
    }

    // Reads qualifiers for as long as IsQualifier accepts the current token and records them as
    // flags. Each group has a rank: invariant 1, interpolation 2, layout 3, centroid 4, storage 5,
    // precision 6. The ranks may not fall, and whether the combination suits the declaration is
    // left to the caller.
    Qualifiers Parser::ParseQualifiers()
    {
        Qualifiers q;
        q.line = Line();
        int32_t highestClass = 0;
        while (IsQualifier(0))
        {
            const Token& token = Current();
            const core::StringView text = token.text.View();
            const int32_t line = token.line;
            // The token and its text are still read after this call, by the branches below. This
            // depends on consumed tokens staying in place when the parser advances.
            Advance();
            q.hasAny = 1;
            int32_t order;
            if (text == "invariant")
            {
                if (q.isInvariant)
                    ThrowParseError(line, "invariant given twice");
                q.isInvariant = 1;
                order = 1;
            }
            else if (text == "smooth" || text == "flat")
            {
                if (q.isFlat || q.isSmooth)
                    ThrowParseError(line, "more than one interpolation qualifier");
                (text == "flat" ? q.isFlat : q.isSmooth) = 1;
                order = 2;
            }
            else if (text == "layout")
            {
                ParseLayout(q);
                order = 3;
            }
            else if (text == "centroid")
            {
                if (q.isCentroid)
                    ThrowParseError(line, "centroid given twice");
                q.isCentroid = 1;
                order = 4;
            }
            else if (PrecisionKeyword(token) != Precision::None)
            {
                if (q.precision != Precision::None)
                    ThrowParseError(line, "more than one precision qualifier");
                q.precision = PrecisionKeyword(token);
                order = 6;
            }
            else
            {
                if (q.HasStorage())
                {
                    // "const in" is the one pair of storage words allowed, in that order and just
                    // while ParseParameter is reading qualifiers. "in const" and "const out" end
                    // in the error below.
                    const bool constIn = inParameters && text == "in" && q.isConst && !q.isIn && !q.isOut && !q.isInOut;
                    if (!constIn)
                        ThrowParseError(line, "more than one storage qualifier");
                }
                if (text == "const")
                    q.isConst = 1;
                else if (text == "attribute")
                    q.isAttribute = 1;
                else if (text == "varying")
                    q.isVarying = 1;
                else if (text == "uniform")
                    q.isUniform = 1;
                else if (text == "in")
                    q.isIn = 1;
                else if (text == "out")
                    q.isOut = 1;
                else
                    q.isInOut = 1;
                order = 5;
            }
            // "layout(location = 0) in highp vec4" gives 3, 5, 6 and passes; "highp uniform" gives
            // 6, 5 and fails. Equal ranks pass, so repeated words have to be caught in the
            // branches above, and "const in" can get through with 5, 5.
            if (order < highestClass)
                ThrowParseError(line, "qualifiers in the wrong order");
            highestClass = order;
            // Centroid ranks before storage, so it can be judged as soon as the storage word
            // arrives.
            if (order == 5 && !essl1 && q.isCentroid && text != "in" && text != "out")
                ThrowParseError(line, "centroid can only qualify in or out");
        }
        // Without a storage word there is nothing to object to yet, so a lone invariant passes
        // here and is judged by the caller. The error carries the line of the first qualifier,
        // kept in q.line.
        if (essl1 && q.isInvariant && !q.isVarying && (q.isConst || q.isAttribute || q.isUniform || q.isIn || q.isOut || q.isInOut))
            ThrowParseError(q.line, "invariant can only qualify varyings");
        return q;
    }

    // Reads the parenthesised list after the word layout and adds to the qualifiers already
    // gathered. A repeated item overwrites the earlier one, so the last location or matrix order
    // counts. Whether the items fit the declaration is decided later, by CheckStorage for
    // variables.
    void Parser::ParseLayout(Qualifiers& qualifiers)
    {
        qualifiers.hasLayout = 1;
        Expect("(");
        for (;;)
        {
            const Token& item = Current();
            if (item.kind != TokenKind::Identifier)
                ThrowParseError(item.line, "invalid layout qualifier");
            const core::StringView text = item.text.View();
            Advance();
            if (text == "location")
            {
                Expect("=");
                const Token& number = Current();
                uint64_t value = 0;
                // A location beyond the signed range could never be valid; it is refused as written.
                if (number.kind != TokenKind::Number || !ReadLocation(number.text.View(), value) || value > 0x7FFFFFFFu)
                    ThrowParseError(number.line, "invalid location");
                Advance();
                qualifiers.location = static_cast<int32_t>(value);
            }
            else if (text == "row_major")
                qualifiers.matrixLayout = 1;
            else if (text == "column_major")
                qualifiers.matrixLayout = 0;
            else if (text == "std140")
                qualifiers.blockLayout = 1;
            else if (text == "shared" || text == "packed")
                ThrowNameError(item.line, "the layout '{0}' is not supported in WebGL", text);
            else
                ThrowNameError(item.line, "unknown layout qualifier '{0}'", text);
            if (Accept(","))
                continue;
            Expect(")");
            return;
        }
    }

    // Reads one type, with an optional precision before it and, in GLSL ES 3.00, an array size
    // after it. The caller passes the precision it has already read, or None to let one be read
    // here. The result may have arraySize -1, which a caller that needs a size must refuse. The
    // flag behind definedStruct is set to true but never to false, so it must start as false.
    Type Parser::ParseType(Precision precision, bool* definedStruct)
    {
        const int32_t startLine = Line();
        // A precision is taken here just when the caller has none, so "highp lowp float" does not
        // slip through: the second word is then looked up as a type and fails.
        if (precision == Precision::None && PrecisionKeyword(Current()) != Precision::None)
        {
            precision = PrecisionKeyword(Current());
            Advance();
        }
        const Token& token = Current();
        if (token.kind != TokenKind::Identifier)
            ThrowNameError(token.line, "syntax error: '{0}' is not a type", token.text);
        const core::StringView text = token.text.View();
        Type type;
        if (text == "struct")
        {
            type = Type::OfStruct(ParseStruct());
            if (definedStruct != nullptr)
                *definedStruct = true;
        }
        else if (const TypeName* row = FindTypeName(text, version))
        {
            type.basic = row->basic;
            type.columns = row->columns;
            type.rows = row->rows;
            Advance();
        }
        else
        {
            // User-defined structures are reached through the scopes after the built-in type names
            // have been tried. A symbol of another kind is refused, so a variable's name cannot
            // serve as a type.
            const Symbol* symbol = FindSymbol(text);
            if (symbol == nullptr || symbol->kind != SymbolKind::Struct)
            {
                if (IsReservedWord(text))
                    ThrowNameError(startLine, "'{0}' is a reserved word", text);
                ThrowNameError(startLine, "'{0}' is not a type", text);
            }
            type = Type::OfStruct(symbol->structure);
            Advance();
        }
        // A missing precision is left as None for ResolvePrecision to fill in. A written one is
        // refused on bool, void and structures, because the members of a structure carry their
        // own.
        if (precision != Precision::None)
        {
            if (!IsNumericType(type.basic) && !IsSamplerType(type.basic))
                ThrowTypeError(startLine, "precision qualifiers do not apply to {0}", type);
            type.precision = precision;
        }
        // This is the "float[3] a" form of GLSL ES 3.00. In 1.00 the bracket is left unread and
        // becomes an error in whatever the caller expects next.
        if (!essl1 && Is(0, "["))
        {
            const int32_t line = Line();
            type.arraySize = ParseArraySize(true);
            CheckTypeSize(type, line);
        }
        return type;
    }

    // Reads one pair of brackets and returns a size from 1 to 0x7FFFFFFF, or -1 for "[]" where
    // that is allowed. The caller stores the result and must follow it with CheckTypeSize where
    // the total size matters, since just the element count is bounded here.
    int32_t Parser::ParseArraySize(bool allowUnsized)
    {
        const int32_t line = Line();
        Expect("[");
        int32_t size;
        if (Accept("]"))
        {
            if (!allowUnsized || essl1)
                ThrowParseError(line, "an array must have a size");
            size = -1;
        }
        else
        {
            const Expression* expression = ParseAssignmentExpression();
            Expect("]");
            const Type& type = expression->type;
            // The value must be known now, as in "const int N = 4; float a[N * 2];", which gives
            // 8. The emptiness test must stand before the first word is read below.
            if (!expression->constant || expression->value.IsEmpty() || !type.IsScalar() ||
                (type.basic != BasicType::Int && type.basic != BasicType::Uint))
                ThrowParseError(line, "the size of an array must be a constant integer expression");
            const uint32_t word = expression->value[0];
            // The word holds the raw bits, so its sign depends on the type. An int of -1 is
            // 0xFFFFFFFF and is caught as negative here; a uint with the same bits passes this
            // test and is stopped by the range check below.
            if (type.basic == BasicType::Int ? static_cast<int32_t>(word) <= 0 : word == 0)
                ThrowParseError(line, "the size of an array must be greater than zero");
            // A uint size beyond the signed range cannot be held, nor stored by any GPU.
            if (word > 0x7FFFFFFFu)
                ThrowParseError(line, "the size of an array is too large");
            size = static_cast<int32_t>(word);
        }
        if (!essl1 && Is(0, "["))
            ThrowParseError(line, "arrays of arrays are not in GLSL ES 3.00");
        return size;
    }

    // Handles the brackets after a member name, for structures and uniform blocks. The caller
    // passes a fresh copy of the type for each name, so in "float a[2], b;" the size stays with a
    // and b remains a plain float.
    void Parser::ParseMemberArraySize(Type& type, int32_t nameLine)
    {
        if (!Is(0, "["))
            return;
        // The type can already be an array through the "float[2] a" form, and a second size on the
        // name would make an array of arrays.
        if (type.IsArray())
            ThrowParseError(nameLine, "arrays of arrays are not in GLSL ES");
        type.arraySize = ParseArraySize(false);
        CheckTypeSize(type, nameLine);
    }

    // Parses a definition, declares its name and records it for output. The name is declared after
    // the closing brace, so a member cannot have the type being defined: the structure is not yet
    // in any scope. The Type built by the caller points to the returned structure.
    StructType* Parser::ParseStruct()
    {
        const int32_t structLine = Line();
        Expect("struct");
        StructType* structure = NewStruct();
        if (Current().kind == TokenKind::Identifier)
        {
            const Token& name = Current();
            CheckIdentifier(name.text.View(), name.line);
            structure->name = name.text;
            Advance();
        }
        else
        {
            // A structure without a name gets one made from its id, so that with an id of 3 it
            // becomes "_webgl_struct3". The anonymous flag keeps this name out of the scopes,
            // where a shader could otherwise refer to it.
            structure->name = core::FormatToString("_webgl_struct{0}", structure->id);
            structure->anonymous = 1;
        }
        if (structDepth > 0)
            ThrowParseError(structLine, "structures cannot be defined in structures");
        Expect("{");
        core::HashSet<core::String> memberNames;
        {
            // The raised depth is what makes a definition inside a member's type fail, since
            // ParseType calls back into this method. Leaving the block restores it, also when an
            // error is thrown.
            Restore<int32_t> open(structDepth, structDepth + 1);
            while (!Accept("}"))
            {
                // At the end of the source this Expect fails and reports the missing brace,
                // instead of an error about a missing member type.
                if (AtEnd())
                    Expect("}");
                const int32_t memberLine = Line();
                Precision precision = Precision::None;
                // A precision is the one qualifier a member may have. It is consumed here and
                // handed to ParseType, which then does not look for another.
                if (IsQualifier(0))
                {
                    precision = PrecisionKeyword(Current());
                    if (precision == Precision::None)
                        ThrowParseError(memberLine, "members of a structure cannot be qualified");
                    Advance();
                }
                Type memberType = ParseType(precision);
                if (memberType.arraySize < 0)
                    ThrowParseError(memberLine, "an array must have a size");
                if (memberType.basic == BasicType::Void)
                    ThrowParseError(memberLine, "a member of a structure cannot be void");
                // The precision is settled once for the whole member list, with the defaults in
                // force at this point. A later precision statement therefore does not change a
                // structure that already exists.
                if (memberType.basic != BasicType::Bool && memberType.basic != BasicType::Struct)
                    ResolvePrecision(memberType, memberLine);
                do
                {
                    const Token& name = Current();
                    if (name.kind != TokenKind::Identifier)
                        ThrowParseError(name.line, "syntax error: a member of a structure must be named");
                    const int32_t nameLine = name.line;
                    const core::String memberName = name.text;
                    Advance();
                    CheckIdentifier(memberName.View(), nameLine);
                    Type type = memberType;
                    ParseMemberArraySize(type, nameLine);
                    // TryInsert gives end() when the name is already in the set, which makes a
                    // repeated member an error before it is added.
                    if (memberNames.TryInsert(memberName) == memberNames.end())
                        ThrowNameError(nameLine, "'{0}' is already a member of the structure", memberName);
                    structure->AddMember(memberName, type);
                } while (Accept(","));
                Expect(";");
            }
        }
        if (structure->members.IsEmpty())
            ThrowParseError(structLine, "a structure must have members");
        // The depth counts structures used as members of others, which is allowed even though
        // defining one inside another is not. It can be judged once the last member has been
        // added.
        if (structure->Depth() > 4)
            ThrowParseError(structLine, core::FormatToString("structures are nested more than {0} deep", 4));
        // Each array was checked on its own, but many large members can still exceed the limit
        // together. TypeWords relies on this total being bounded when it multiplies the structure
        // by an array size.
        CheckTypeSize(Type::OfStruct(structure), structLine);
        if (!structure->anonymous)
        {
            // Just the innermost scope is searched, so a structure in a function may hide a global
            // one of the same name, while a clash within one scope is an error.
            if (InnermostScope().Find(structure->name.View()) != nullptr)
                ThrowParseError(structLine, core::FormatToString("'{0}' is already declared", structure->name));
            Symbol symbol;
            symbol.kind = SymbolKind::Struct;
            symbol.structure = structure;
            InnermostScope().Declare(structure->name.View(), std::move(symbol));
        }
        // A structure defined inside a function body is kept in localStructs and not added as a
        // global declaration. Global ones are added here, before the variable or function that
        // uses them, so declarations stay in an order where types come first.
        if (functionDepth > 0 && scopes.Count() > 2)
        {
            localStructs.PushBack(structure);
        }
        else
        {
            Declaration declaration;
            declaration.kind = DeclarationKind::Struct;
            declaration.structure = structure;
            shader->AddDeclaration(declaration);
        }
        return structure;
    }

    // Sets a default precision that ResolvePrecision finds later. It belongs to the innermost
    // scope, so one written inside a block ends with that block, and a second one in the same
    // scope replaces the first.
    void Parser::ParsePrecisionStatement()
    {
        Expect("precision");
        const Token& keyword = Current();
        const Precision precision = PrecisionKeyword(keyword);
        if (precision == Precision::None)
            ThrowParseError(keyword.line, "precision takes lowp, mediump or highp");
        Advance();
        const Token& typeToken = Current();
        // The row must describe a single float, int or sampler. A vector such as vec3 fails the
        // test on rows and columns, and uint is refused because it follows the setting for int.
        const TypeName* row = typeToken.kind == TokenKind::Identifier ? FindTypeName(typeToken.text.View(), version) : nullptr;
        if (row == nullptr || row->columns != 1 || row->rows != 1 ||
            (row->basic != BasicType::Int && row->basic != BasicType::Float && !IsSamplerType(row->basic)))
            ThrowParseError(typeToken.line, "precision can only be set for float, int and the sampler types");
        Advance();
        Expect(";");
        Scope& scope = InnermostScope();
        if (row->basic == BasicType::Float)
        {
            scope.floatPrecision = precision;
            scope.floatPrecisionSet = 1;
        }
        else if (row->basic == BasicType::Int)
        {
            scope.intPrecision = precision;
            scope.intPrecisionSet = 1;
        }
        else
        {
            scope.samplerPrecisions.InsertOrAssign(static_cast<uint8_t>(row->basic), precision);
        }
    }

    // Fills in a missing precision in place, searching from the innermost scope outwards; a
    // precision already written is kept. Vectors and matrices use the setting of their basic type,
    // so a vec3 looks up float. If no scope has a setting, the declaration is an error.
    void Parser::ResolvePrecision(Type& type, int32_t line)
    {
        if (type.precision != Precision::None || type.basic == BasicType::Void || type.basic == BasicType::Bool ||
            type.basic == BasicType::Struct)
            return;
        // The index is tested before it is decremented, so the loop ends cleanly after scope 0
        // although it is unsigned.
        for (uint64_t i = scopes.Count(); i-- > 0;)
        {
            const Scope& scope = *scopes[i];
            if (type.basic == BasicType::Float)
            {
                if (scope.floatPrecisionSet)
                {
                    type.precision = scope.floatPrecision;
                    return;
                }
            }
            else if (type.basic == BasicType::Int || type.basic == BasicType::Uint)
            {
                // The flag, not the precision value, tells whether this scope has a statement of
                // its own; without it the search goes on to the enclosing scope.
                if (scope.intPrecisionSet)
                {
                    type.precision = scope.intPrecision;
                    return;
                }
            }
            else if (const Precision* precision = scope.samplerPrecisions.Find(static_cast<uint8_t>(type.basic)))
            {
                type.precision = *precision;
                return;
            }
        }
        ThrowParseError(line, core::FormatToString("no precision specified for {0}", Type::Scalar(type.basic).Name()));
    }

    // Handles "invariant a, b;" for variables that already exist. Besides recording a statement
    // for output, it changes the shared Variable objects, so the flag is seen wherever those
    // variables are used.
    void Parser::ParseInvariantStatement()
    {
        const int32_t line = Line();
        Expect("invariant");
        // Two scopes are open at the global level, so a count above two means the parser is inside
        // a function or block.
        if (scopes.Count() > 2)
            ThrowParseError(line, "invariant can only be declared at the global scope");
        Statement* statement = NewStatement(StatementKind::Invariant, line);
        do
        {
            const Token& name = Current();
            if (name.kind != TokenKind::Identifier)
                ThrowNameError(name.line, "syntax error: unexpected '{0}'", name.text);
            const Symbol* symbol = FindSymbol(name.text.View());
            if (symbol == nullptr || symbol->kind != SymbolKind::Variable)
                ThrowNameError(name.line, "'{0}' is not declared", name.text);
            Variable* variable = symbol->variable;
            const BuiltinVariable builtin = variable->builtin;
            // In GLSL ES 3.00 just vertex outputs qualify. In 1.00 a fragment shader may also name
            // its own varyings, gl_FragCoord, gl_PointCoord and the built-in outputs listed here;
            // another built-in input, such as gl_FrontFacing, is refused.
            const bool allowed =
                variable->storage == Storage::VertexOutput ||
                (essl1 && ((variable->storage == Storage::FragmentInput &&
                               (builtin == BuiltinVariable::None || builtin == BuiltinVariable::FragCoord ||
                                   builtin == BuiltinVariable::PointCoord)) ||
                              builtin == BuiltinVariable::FragColor || builtin == BuiltinVariable::FragData ||
                              builtin == BuiltinVariable::FragDepth));
            if (!allowed)
                ThrowNameError(name.line, "'{0}' cannot be made invariant", name.text);
            variable->invariant = 1;
            // The declarator has no initialiser, because the statement repeats the name of a
            // variable without giving it a value.
            statement->declarators.PushBack(Declarator{variable, nullptr});
            Advance();
        } while (Accept(","));
        Expect(";");
        Declaration declaration;
        declaration.kind = DeclarationKind::Variables;
        declaration.statement = statement;
        shader->AddDeclaration(declaration);
    }

    // Turns the qualifiers into one storage kind, depending on the shader stage and language
    // version. It looks at the words alone; whether the type suits the storage is checked
    // afterwards by CheckStorage.
    Storage Parser::StorageOf(const Qualifiers& q, int32_t line, bool global)
    {
        // Const is answered first because it is valid both globally and locally, so the rule
        // against qualified local variables below does not touch it.
        if (q.isConst)
            return Storage::Const;
        const bool other = q.isAttribute || q.isVarying || q.isUniform || q.isIn || q.isOut || q.isInOut;
        if (!global && other)
            ThrowParseError(line, "local variables can only be const");
        if (essl1 && (q.isIn || q.isOut))
            ThrowParseError(line, "in and out can only qualify parameters in GLSL ES 1.00");
        const bool fragment = options->fragment != 0;
        if (q.isUniform)
            return Storage::Uniform;
        if (q.isAttribute)
        {
            if (fragment)
                ThrowParseError(line, "attributes can only be declared in the vertex shader");
            return Storage::VertexInput;
        }
        // A varying is the same link seen from both ends: written by the vertex shader as an
        // output and read by the fragment shader as an input. In GLSL ES 3.00 the same pair is
        // spelled out and in.
        if (q.isVarying)
            return fragment ? Storage::FragmentInput : Storage::VertexOutput;
        if (q.isIn)
            return fragment ? Storage::FragmentInput : Storage::VertexInput;
        if (q.isOut)
            return fragment ? Storage::FragmentOutput : Storage::VertexOutput;
        if (q.isInOut)
            ThrowParseError(line, "inout can only qualify parameters");
        return Storage::Plain;
    }

    // Checks one declarator's complete type against its storage. ParseVariables must call it after
    // reading the brackets behind the name, since several rules depend on whether the type is an
    // array.
    void Parser::CheckStorage(Storage storage, const Qualifiers& q, const Type& type, int32_t line)
    {
        if (type.basic == BasicType::Void)
            ThrowParseError(line, "variables cannot be void");
        if (type.ContainsSampler() && storage != Storage::Uniform)
            ThrowParseError(line, "samplers can only be uniforms or parameters");
        const bool isInteger = type.basic == BasicType::Int || type.basic == BasicType::Uint;
        if (storage == Storage::VertexInput)
        {
            if (!essl1)
            {
                // Testing the basic type lets matrices through in both versions. GLSL ES 3.00 also
                // accepts int and uint inputs here, while 1.00 accepts float-based types and
                // nothing else.
                if (!IsNumericType(type.basic) || type.IsArray())
                    ThrowParseError(line, "vertex shader inputs can only be scalars, vectors and matrices of numbers");
            }
            else if (type.basic != BasicType::Float || type.IsArray())
            {
                ThrowParseError(line, "attributes can only be float, vectors of floats and matrices");
            }
        }
        if (storage == Storage::VertexOutput || storage == Storage::FragmentInput)
        {
            if (!essl1)
            {
                if (type.basic == BasicType::Bool || IsSamplerType(type.basic))
                    ThrowParseError(line, "shader inputs and outputs cannot be booleans or samplers");
                // Integers cannot be interpolated across a primitive, so they must be flat. The
                // rule applies to vertex outputs as well as to fragment inputs, and again below to
                // integers inside a structure.
                if (isInteger && !q.isFlat)
                    ThrowParseError(line, "integer shader inputs and outputs must be flat");
                if (type.basic == BasicType::Struct)
                {
                    if (type.IsArray())
                        ThrowParseError(line, "shader inputs and outputs cannot be arrays of structures");
                    // Members are limited to numbers, vectors and matrices. A nested structure
                    // fails the numeric test, so one level of members is enough and no recursion
                    // is needed.
                    for (const StructMember& member : type.structure->members)
                    {
                        const Type& m = member.type;
                        if (!IsNumericType(m.basic) || m.IsArray())
                            ThrowParseError(line, "a structure of shader inputs and outputs can hold numbers, vectors and matrices only");
                        if ((m.basic == BasicType::Int || m.basic == BasicType::Uint) && !q.isFlat)
                            ThrowParseError(line, "integer shader inputs and outputs must be flat");
                    }
                }
            }
            else if (type.basic != BasicType::Float)
            {
                ThrowParseError(line, "varyings can only be float, vectors of floats, matrices and arrays of those");
            }
        }
        // More than one column means a matrix. Arrays pass, so several outputs can be declared as
        // "out vec4 color[4]".
        if (storage == Storage::FragmentOutput && (!IsNumericType(type.basic) || type.columns > 1))
            ThrowParseError(line, "fragment shader outputs can only be scalars and vectors of numbers");
        if ((q.isFlat || q.isSmooth || q.isCentroid) && storage != Storage::VertexOutput && storage != Storage::FragmentInput)
            ThrowParseError(line, "interpolation qualifiers only apply to shader inputs and outputs");
        // An unset location is -1, so an explicit "location = 0" still counts as given and is
        // refused on a uniform or a varying link.
        if (q.location >= 0 && storage != Storage::VertexInput && storage != Storage::FragmentOutput)
            ThrowParseError(line, "locations can only be given to vertex shader inputs and fragment shader outputs");
        if (q.blockLayout || q.matrixLayout >= 0)
            ThrowParseError(line, "block layouts only apply to uniform blocks and their members");
        // GLSL ES 1.00 also lets the fragment shader repeat invariant on its varyings, so that
        // both stages can declare them alike; 3.00 keeps it to the vertex outputs.
        if (q.isInvariant && storage != Storage::VertexOutput && !(essl1 && storage == Storage::FragmentInput))
            ThrowParseError(line, "invariant can only qualify outputs");
    }

    // Parses the declarators after a type up to and including the semicolon, for globals and
    // locals alike. Each one goes through the same steps: type, storage rules, precision,
    // variable, initialiser, declaration. The storage is worked out once, as all names in the list
    // share the qualifiers.
    Statement* Parser::ParseVariables(const Qualifiers& q, const Type& declaredType, bool global)
    {
        const int32_t firstLine = Line();
        Statement* statement = NewStatement(StatementKind::Declaration, firstLine);
        const Storage storage = StorageOf(q, firstLine, global);
        for (;;)
        {
            const Token& nameToken = Current();
            if (nameToken.kind != TokenKind::Identifier)
                ThrowNameError(nameToken.line, "syntax error: unexpected '{0}'", nameToken.text);
            const int32_t nameLine = nameToken.line;
            const core::String name = nameToken.text;
            Advance();
            // Each name starts from a fresh copy, so in "float a[3], b;" the array size does not
            // carry over to b.
            Type type = declaredType;
            if (Is(0, "["))
            {
                const int32_t bracketLine = Line();
                if (type.IsArray())
                    ThrowParseError(bracketLine, "arrays of arrays are not in GLSL ES");
                // An empty "[]" is let through where an initialiser may still supply the size.
                // Uniforms can have no initialiser, so they need a size at once.
                type.arraySize = ParseArraySize(!essl1 && storage != Storage::Uniform);
                CheckTypeSize(type, bracketLine);
            }
            CheckStorage(storage, q, type, nameLine);
            if (type.basic != BasicType::Bool && type.basic != BasicType::Struct)
                ResolvePrecision(type, nameLine);
            Variable* variable = NewVariable(name.View(), type, storage, nameLine);
            variable->global = global ? 1 : 0;
            // The shader-wide setting reaches just the vertex outputs, while a written qualifier
            // applies to whatever CheckStorage has let through.
            variable->invariant = (q.isInvariant || (shader->invariantAll && storage == Storage::VertexOutput)) ? 1 : 0;
            variable->centroid = q.isCentroid;
            variable->flat = q.isFlat;
            variable->location = q.location;
            Expression* initializer = nullptr;
            if (Accept("="))
            {
                const int32_t initLine = Line();
                if (storage == Storage::Uniform || storage == Storage::VertexInput || storage == Storage::VertexOutput ||
                    storage == Storage::FragmentInput || storage == Storage::FragmentOutput)
                    ThrowParseError(initLine, "shader inputs, outputs and uniforms cannot be initialized");
                {
                    // The guard counts nesting while the initialiser is parsed and checked, so a
                    // deeply nested expression ends in an error at this line instead of exhausting
                    // the stack. The inner braces release it straight afterwards.
                    DepthGuard nested(*this, initLine);
                    initializer = ParseAssignment();
                    CheckComplexity(initializer);
                }
                // An unsized array takes its size from the initialiser: "float a[] = float[](1.0,
                // 2.0, 3.0);" changes arraySize from -1 to 3. This has to happen before the types
                // are compared, or they would never match.
                if (variable->type.arraySize < 0 && initializer->type.arraySize > 0)
                    variable->type.arraySize = initializer->type.arraySize;
                if (!SameType(variable->type, initializer->type))
                    ThrowTypeError(initLine, "cannot initialize a {0} with a {1}", variable->type, initializer->type);
                if (essl1 && variable->type.ContainsArray())
                    ThrowParseError(initLine, "arrays, and structures holding them, cannot be initialized in GLSL ES 1.00");
                if (storage == Storage::Const)
                {
                    if (!initializer->constant)
                        ThrowParseError(initLine, "a const variable must be initialized with a constant expression");
                    // The value is kept with the variable so that later constant expressions can
                    // use it, for instance as the size of an array.
                    variable->hasValue = 1;
                    variable->value = initializer->value;
                }
                else if (global && !initializer->constant && !IsAllowedGlobalInitializer(initializer))
                {
                    ThrowParseError(initLine, "a global variable must be initialized with a constant expression");
                }
            }
            else
            {
                if (storage == Storage::Const)
                    ThrowParseError(nameLine, "a const variable must be initialized");
                // This is the last point at which a size could have come from an initialiser, so
                // no variable is declared with arraySize -1 by this path.
                if (variable->type.arraySize < 0)
                    ThrowParseError(nameLine, "an unsized array must be initialized");
            }
            // The name is declared after its initialiser has been parsed, so in "float x = x;" the
            // second x refers to an outer variable or is undeclared. Later declarators in the same
            // list can already use it, as in "int a = 1, b = a;".
            DeclareVariable(variable, nameLine);
            statement->declarators.PushBack(Declarator{variable, initializer});
            if (!Accept(","))
                break;
        }
        Expect(";");
        return statement;
    }

    // Decides whether an initialiser that is not constant is still acceptable for a global
    // variable. GLSL ES 1.00 is treated leniently, so "vec4 c = u * 2.0;" with a uniform u passes;
    // in 3.00 the answer is always no. One refused node anywhere in the expression refuses the
    // whole.
    bool Parser::IsAllowedGlobalInitializer(const Expression* expression)
    {
        if (!essl1)
            return false;
        return EveryNonConstantNode(expression, [](const Expression* node) {
            switch (node->kind)
            {
            case ExpressionKind::VariableRef:
            {
                const Variable* variable = node->variable;
                // Attributes and varyings are refused in either stage, since their values differ
                // for each vertex or fragment.
                if (variable->storage == Storage::VertexInput || variable->storage == Storage::FragmentInput)
                    return false;
                // Built-in variables are acceptable when they are constants or uniforms. Others,
                // such as gl_FragColor, are refused here whatever their storage.
                if (variable->builtin != BuiltinVariable::None && variable->storage != Storage::Const &&
                    variable->storage != Storage::Uniform)
                    return false;
                break;
            }
            case ExpressionKind::Unary:
                // This relies on the order of the Operator enum: the unary operators that modify
                // their operand must sit at PreIncrement or after it. A plain unary operator
                // placed there would be refused as well.
                if (node->op >= static_cast<uint16_t>(Operator::PreIncrement))
                    return false;
                break;
            case ExpressionKind::Assign:
            case ExpressionKind::Call:
                // Assignments have side effects and a user function may have them, so neither is
                // examined further.
                return false;
            case ExpressionKind::BuiltinCall:
                // Like the test for unary operators, this depends on enum order: each BuiltinOp
                // from TextureSize onwards is refused, so the place where a new one is inserted
                // decides whether it may appear here.
                if (node->op >= static_cast<uint16_t>(BuiltinOp::TextureSize))
                    return false;
                break;
            default:
                break;
            }
            return true;
        });
    }

    // Starts at the block's name, with the opening brace already seen by ParseExternalDeclaration.
    // Members are gathered first and declared after the closing brace, because just then is it
    // known whether an instance name follows, and that decides how the shader reaches them.
    void Parser::ParseUniformBlock(const Qualifiers& qualifiers)
    {
        const Token& nameToken = Current();
        const int32_t blockLine = nameToken.line;
        const core::String name = nameToken.text;
        Advance();
        CheckIdentifier(name.View(), blockLine);
        if (qualifiers.isInvariant)
            ThrowParseError(blockLine, "a uniform block cannot be invariant");
        // Block names are kept in a set of their own and not declared in a scope, so this check is
        // what catches two blocks with the same name.
        if (blockNames.TryInsert(name) == blockNames.end())
            ThrowNameError(blockLine, "'{0}': a uniform block of that name is declared already", name);
        UniformBlock* block = NewUniformBlock(name.View());
        // The default is copied when the block begins, so a later "layout(...) uniform;" does not
        // affect this block.
        block->rowMajor = qualifiers.matrixLayout >= 0 ? static_cast<uint8_t>(qualifiers.matrixLayout) : defaultRowMajor;
        Expect("{");
        core::HashSet<core::String> memberNames;
        while (!Accept("}"))
        {
            if (AtEnd())
                Expect("}");
            const int32_t memberLine = Line();
            const Qualifiers mq = ParseQualifiers();
            if ((mq.isConst || mq.isAttribute || mq.isVarying || mq.isIn || mq.isOut || mq.isInOut) && !mq.isUniform)
                ThrowParseError(memberLine, "members of a uniform block can only be uniforms");
            if (mq.isInvariant)
                ThrowParseError(memberLine, "members of a uniform block cannot be invariant");
            // Parsing goes through the general ParseType, which accepts a definition, so the flag
            // is needed to refuse one afterwards.
            bool definedStruct = false;
            Type memberType = ParseType(mq.precision, &definedStruct);
            // GLSL ES 3.00 keeps structure definitions out of blocks.
            if (definedStruct)
                ThrowParseError(memberLine, "structures cannot be defined in uniform blocks");
            if (memberType.arraySize < 0)
                ThrowParseError(memberLine, "an array must have a size");
            if (memberType.ContainsSampler())
                ThrowParseError(memberLine, "uniform blocks cannot hold samplers");
            // Settled once for the list, as for structure members. Samplers have been refused by
            // now, so this concerns numeric types.
            if (memberType.basic != BasicType::Bool && memberType.basic != BasicType::Struct)
                ResolvePrecision(memberType, memberLine);
            do
            {
                const Token& memberName = Current();
                if (memberName.kind != TokenKind::Identifier)
                    ThrowNameError(memberName.line, "syntax error: unexpected '{0}'", memberName.text);
                const int32_t nameLine = memberName.line;
                const core::String text = memberName.text;
                Advance();
                CheckIdentifier(text.View(), nameLine);
                Type type = memberType;
                ParseMemberArraySize(type, nameLine);
                if (memberNames.TryInsert(text) == memberNames.end())
                    ThrowNameError(nameLine, "'{0}' is already declared", text);
                // The member is created here but not yet declared, so its name cannot be found in
                // any scope while the rest of the block is being parsed.
                Variable* member = NewVariable(text.View(), type, Storage::Uniform, nameLine);
                member->global = 1;
                member->block = block;
                // The nearest layout wins: the member's own, else the block's, which already
                // includes the default. With a row_major block (1) and a column_major member (0),
                // the member gets 0.
                member->rowMajor = mq.matrixLayout >= 0 ? static_cast<uint8_t>(mq.matrixLayout) : block->rowMajor;
                block->members.PushBack(member);
            } while (Accept(","));
            Expect(";");
        }
        // The grammar's member list is never empty.
        if (block->members.IsEmpty())
            ThrowParseError(blockLine, "a uniform block must have members");
        // An identifier after the brace names an instance, and just then may an array size follow.
        // Without one, a bracket here fails at the semicolon expected below.
        if (Current().kind == TokenKind::Identifier)
        {
            const Token& instance = Current();
            const int32_t instanceLine = instance.line;
            block->instanceName = instance.text;
            Advance();
            CheckIdentifier(block->instanceName.View(), instanceLine);
            if (Is(0, "["))
                block->arraySize = ParseArraySize(false);
        }
        Expect(";");
        if (!block->instanceName.IsEmpty())
        {
            // With an instance name the block acts as one variable of a structure type, and its
            // members are reached as "instance.member". This structure is marked forBlock and is
            // neither declared as a type nor added to the shader's declarations.
            StructType* structure = NewStruct();
            structure->name = block->name;
            structure->forBlock = 1;
            for (const Variable* member : block->members)
                structure->AddMember(member->name, member->type);
            Type instanceType = Type::OfStruct(structure);
            instanceType.arraySize = block->arraySize;
            // The instance type includes the block's array size, so this bounds the whole array of
            // blocks and not just one element.
            CheckTypeSize(instanceType, blockLine);
            Variable* instance = NewVariable(block->instanceName.View(), instanceType, Storage::Uniform, blockLine);
            instance->global = 1;
            instance->block = block;
            DeclareVariable(instance, blockLine);
        }
        else
        {
            // Without an instance name each member becomes a global variable of its own, so it can
            // clash with other globals. Such an error is reported at the line of the block.
            for (Variable* member : block->members)
                DeclareVariable(member, blockLine);
        }
        Declaration declaration;
        declaration.kind = DeclarationKind::UniformBlock;
        declaration.block = block;
        shader->AddDeclaration(declaration);
    }

    // Handles both prototypes and definitions. The signature is parsed completely first, then
    // compared with the built-ins and with earlier overloads, and what follows it decides the
    // rest. When a prototype came before, its Function object remains the one in use and receives
    // the body.
    void Parser::ParseFunction(const Qualifiers& qualifiers, const Type& returnType)
    {
        const Token& nameToken = Current();
        const int32_t line = nameToken.line;
        const core::String name = nameToken.text;
        Advance();
        if (qualifiers.HasStorage() || qualifiers.isInvariant || qualifiers.isCentroid || qualifiers.isFlat || qualifiers.isSmooth ||
            qualifiers.hasLayout)
            ThrowParseError(line, "a function's return type can only have a precision");
        if (scopes.Count() > 2 || functionDepth > 0)
            ThrowParseError(line, "functions can only be declared at the global scope");
        if (essl1 && returnType.ContainsArray())
            ThrowParseError(line, "functions cannot return arrays, or structures holding them, in GLSL ES 1.00");
        if (returnType.ContainsSampler())
            ThrowParseError(line, "functions cannot return samplers");
        Type resolved = returnType;
        // Works on a copy because the caller's type is const. A void or bool return type passes
        // through without needing a precision.
        ResolvePrecision(resolved, line);
        CheckIdentifier(name.View(), line);
        const core::Array<BuiltinFunction>* builtins = FindBuiltinFunction(name.View());
        // In GLSL ES 3.00 the name alone is enough for an error, whatever the parameters.
        // Built-ins that do not exist in 3.00 are skipped, so their names stay free for the
        // shader.
        if (!essl1 && builtins != nullptr)
            for (const BuiltinFunction& overload : *builtins)
                if (overload.minVersion <= 300 && overload.maxVersion >= 300)
                    ThrowNameError(line, "'{0}': built-in functions cannot be redefined or overloaded", name);
        Function* function = NewFunction(name.View(), resolved, line);
        Expect("(");
        // "f(void)" means the same as "f()". Both tokens are checked together, so "f(void x)"
        // still reaches ParseParameter and is refused there.
        if (Is(0, "void") && Is(1, ")"))
        {
            Advance();
            Advance();
        }
        else if (!Accept(")"))
        {
            do
                function->parameters.PushBack(ParseParameter());
            while (Accept(","));
            Expect(")");
        }
        if (essl1 && builtins != nullptr)
        {
            for (const BuiltinFunction& overload : *builtins)
            {
                // GLSL ES 1.00 allows new overloads of a built-in name, so just an exact match is
                // refused. Overloads of other versions, those absent from this shader stage and
                // those with another parameter count cannot match and are skipped.
                if (overload.minVersion > 100 || !(options->fragment ? overload.inFragmentShader : overload.inVertexShader) ||
                    overload.parameterCount != function->parameters.Count())
                    continue;
                bool same = true;
                for (uint64_t i = 0; same && i < function->parameters.Count(); ++i)
                    same = SameType(overload.parameters[i], function->parameters[i]->type);
                if (same)
                    ThrowNameError(line, "'{0}': built-in functions cannot be redefined", name);
            }
        }
        Function* earlier = nullptr;
        // Index 1 is the global scope. A variable or structure with this name blocks the function;
        // an existing function is searched for an overload with the same parameter types.
        if (const Symbol* symbol = scopes[1]->Find(name.View()))
        {
            if (symbol->kind != SymbolKind::Function)
                ThrowNameError(line, "'{0}' is already declared", name);
            for (Function* overload : symbol->functions)
                if (SameParameterTypes(*overload, *function))
                {
                    earlier = overload;
                    break;
                }
        }
        if (earlier != nullptr)
        {
            // Overloads may not differ in return type alone, because a call could not choose
            // between them.
            if (!SameType(earlier->returnType, function->returnType))
                ThrowNameError(line, "'{0}' is declared again with another return type", name);
            // The parameter counts are equal, since SameParameterTypes matched, so one index
            // serves both lists.
            for (uint64_t i = 0; i < function->parameters.Count(); ++i)
                if (earlier->parameters[i]->storage != function->parameters[i]->storage)
                    ThrowNameError(line, "'{0}' is declared again with other parameter qualifiers", name);
        }
        if (name.View() == "main" &&
            (function->returnType.basic != BasicType::Void || function->returnType.IsArray() || !function->parameters.IsEmpty()))
            ThrowParseError(line, "main must be void main()");
        // Makes a new overload visible and records it for output. It is not used when a matching
        // prototype exists, so a function has one entry in the shader's declarations.
        auto add = [&] {
            AddOverload(name.View(), function);
            Declaration declaration;
            declaration.kind = DeclarationKind::Function;
            declaration.function = function;
            shader->AddDeclaration(declaration);
        };
        if (Accept(";"))
        {
            // In GLSL ES 3.00 a prototype may be repeated and the repeat adds nothing. In 1.00 a
            // second prototype is an error while the function has no body yet.
            if (earlier == nullptr)
                add();
            else if (essl1 && earlier->body == nullptr)
                ThrowNameError(line, "'{0}' is declared twice", name);
            return;
        }
        if (!Is(0, "{"))
            ThrowParseError(Line(), core::FormatToString("syntax error: unexpected '{0}'", Current().text));
        Function* target = function;
        if (earlier != nullptr)
        {
            if (earlier->body != nullptr)
                ThrowNameError(line, "'{0}' is defined twice", name);
            // The definition's parameters replace those of the prototype, because the body uses
            // their names: after "float f(float);" the definition "float f(float x) { ... }"
            // brings in x. The Function object stays the same, so whatever already refers to it
            // sees the body too.
            earlier->parameters = function->parameters;
            earlier->line = line;
            target = earlier;
        }
        else
        {
            // A function without a prototype is added before its body is parsed, so its name can
            // already be found inside the body.
            add();
        }
        // Set just for a definition, so a mere prototype of main leaves the shader without one.
        if (name.View() == "main")
            shader->main = target;
        Restore<Function*> current(currentFunction, target);
        // Both fields return to their old values when this method ends, also through an error.
        // While the depth is raised, functions cannot be declared and structures count as local.
        Restore<int32_t> bodies(functionDepth, functionDepth + 1);
        ScopeGuard scope(*this);
        PushScope();
        // Parameters are declared in the scope just pushed. One without a name cannot be used by
        // the body, so it is skipped but keeps its place in the list.
        for (Variable* parameter : target->parameters)
            if (!parameter->name.IsEmpty())
                DeclareVariable(parameter, line);
        // Passing false makes the body share the scope of the parameters instead of opening
        // another, so a parameter and a local variable at the top of the body belong to the same
        // scope.
        target->body = ParseBlock(false);
    }

    // Keeps all overloads of a name in one function symbol. It must run while the global scope is
    // innermost, before the scope for the body is pushed, and ParseFunction must have ruled out a
    // symbol of another kind.
    void Parser::AddOverload(core::StringView name, Function* function)
    {
        Symbol* symbol = InnermostScope().Find(name);
        if (symbol == nullptr)
        {
            Symbol fresh;
            fresh.kind = SymbolKind::Function;
            // Takes the address of the symbol stored in the scope, not of the local one, so the
            // push below changes the entry that later lookups find.
            symbol = &InnermostScope().Declare(name, std::move(fresh));
        }
        symbol->functions.PushBack(function);
    }

    // Parses one parameter and returns a variable that is not yet declared: a prototype has no
    // scope for it, and a definition declares it once the body's scope exists.
    Variable* Parser::ParseParameter()
    {
        const int32_t line = Line();
        Qualifiers q;
        {
            // The flag allows "const in" and is raised for the qualifiers alone, so the type and
            // array size that follow are parsed under the normal rules.
            Restore<uint8_t> reading(inParameters, 1);
            q = ParseQualifiers();
        }
        if (q.isAttribute || q.isVarying || q.isUniform || q.isInvariant || q.hasLayout || q.isFlat || q.isSmooth || q.isCentroid)
            ThrowParseError(line, "parameters can only be const, in, out or inout");
        // Const is tested after out and inout and before the fallback, so "const in" and "const"
        // both give ConstIn, while "in" and no qualifier at all both give In.
        const Storage storage = q.isOut ? Storage::Out : q.isInOut ? Storage::InOut : q.isConst ? Storage::ConstIn : Storage::In;
        bool definedStruct = false;
        Type type = ParseType(q.precision, &definedStruct);
        if (type.arraySize < 0)
            ThrowParseError(line, "an array must have a size");
        if (definedStruct)
            ThrowParseError(line, "structures cannot be defined in parameters");
        if (type.basic == BasicType::Void)
            ThrowParseError(line, "parameters cannot be void");
        // The name is optional, as in the prototype "float f(float);". It then stays empty, which
        // is how ParseFunction recognises a parameter it has nothing to declare for.
        core::String name;
        if (Current().kind == TokenKind::Identifier)
        {
            name = Current().text;
            CheckIdentifier(name.View(), Line());
            Advance();
        }
        if (Is(0, "["))
        {
            if (type.IsArray())
                ThrowParseError(line, "arrays of arrays are not in GLSL ES");
            const int32_t bracketLine = Line();
            type.arraySize = ParseArraySize(false);
            CheckTypeSize(type, bracketLine);
        }
        // Tested after the brackets, with the complete type, so it also covers sampler arrays and
        // structures that hold samplers.
        if (type.ContainsSampler() && (storage == Storage::Out || storage == Storage::InOut))
            ThrowParseError(line, "samplers can only be in parameters");
        if (type.basic != BasicType::Bool && type.basic != BasicType::Struct)
            ResolvePrecision(type, line);
        return NewVariable(name.View(), type, storage, line);
    }

    // Parses statements up to the matching brace. A caller that has already pushed a scope, as
    // ParseFunction does for the parameters, passes false. The choice is also stored in the block,
    // so later users can tell whether it has a scope of its own.
    Statement* Parser::ParseBlock(bool newScope)
    {
        const int32_t line = Line();
        Expect("{");
        Statement* block = NewStatement(StatementKind::Block, line);
        block->newScope = newScope ? 1 : 0;
        // The guard is made before a scope may be pushed, so it covers that scope on the normal
        // way out and when a statement throws.
        ScopeGuard scope(*this);
        if (newScope)
            PushScope();
        while (!Accept("}"))
        {
            // Without this test the end of the source would go to ParseStatement, and the error
            // would not name the missing brace.
            if (AtEnd())
                ThrowParseError(Line(), "unexpected end of the shader, expected '}'");
            block->statements.PushBack(ParseStatement());
        }
        return block;
    }
}
