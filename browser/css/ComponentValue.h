#pragma once

// Component values: tokens grouped into preserved tokens, simple blocks and
// functions, as CSS Syntax Level 3 defines them, for parsers that need
// structure (queries, sizes, colours, single values and rules from scripts,
// at-rule preludes), and the ways back to flat token arrays.
//
// The consume algorithms never fail: unbalanced input gives blocks that end
// at the end of input and stray closers become preserved tokens. Blocks are
// nested at most kMaxNestingDepth deep; an opener deeper than that stays a
// preserved token, so every walk over a tree is bounded. Only
// core::OutOfMemory is raised.

#include "browser/css/NodeList.h"
#include "browser/css/Token.h"

namespace browser::css
{
    struct ComponentValue
    {
        enum class Kind : uint8_t
        {
            PreservedToken = 0,
            SimpleBlock = 1,
            FunctionValue = 2,
        };

        Kind kind = Kind::PreservedToken;
        // A block's opener, or the Function token with the name in value.
        Token token;
        // Contents of a block or arguments of a function, without the closer.
        NodeList<ComponentValue> children;

        ComponentValue() noexcept = default;
        explicit ComponentValue(Token&& t) noexcept : token(static_cast<Token&&>(t)) {}

        bool IsPreserved(TokenKind k) const noexcept { return kind == Kind::PreservedToken && token.kind == k; }
        bool IsBlock(TokenKind opener) const noexcept { return kind == Kind::SimpleBlock && token.kind == opener; }
        bool IsWhitespace() const noexcept { return IsPreserved(TokenKind::Whitespace); }
    };

    using ComponentValueList = core::Array<ComponentValue>;

    class ComponentValueStream
    {
    public:
        ComponentValueStream() noexcept : m_source(this) {}
        explicit ComponentValueStream(ComponentValueList&& values) noexcept
            : m_values(static_cast<ComponentValueList&&>(values)), m_source(this)
        {
        }
        // A stream over another stream's values (copied out as they are read).
        ComponentValueStream(const ComponentValueStream* source, uint64_t index) noexcept
            : m_source(source), m_index(index)
        {
        }
        ComponentValueStream(ComponentValueStream&& other) noexcept
            : m_values(static_cast<ComponentValueList&&>(other.m_values)),
              m_source(other.m_source == &other ? this : other.m_source), m_index(other.m_index)
        {
        }
        ComponentValueStream(const ComponentValueStream&) = delete;
        ComponentValueStream& operator=(const ComponentValueStream&) = delete;

        // The tokens of the text, each as a preserved value; no nesting yet.
        static ComponentValueStream FromText(core::StringView text);

        // The value at absolute index i, or a shared End value past the end.
        const ComponentValue& Peek(uint64_t i) const noexcept;
        const ComponentValue& PeekNext() const noexcept { return Peek(m_index); }
        ComponentValue Next();
        bool AtEnd() const noexcept { return m_index >= m_source->m_values.Count(); }
        uint64_t Index() const noexcept { return m_index; }
        void SkipWhitespace() noexcept;

    private:
        ComponentValueList m_values;
        const ComponentValueStream* m_source;
        uint64_t m_index = 0;
    };

    struct AtRule
    {
        core::String name;
        ComponentValueList prelude;
        uint8_t hasBlock = 0;
        ComponentValueList block;
    };

    struct ParsedRule
    {
        // 0 success, 1 nothing but whitespace, 2 invalid qualified rule, 3 input left.
        uint8_t status = 0;
        // 0 at-rule, 1 qualified rule, 3 none yet.
        uint8_t kind = 3;
        core::String name;
        ComponentValueList prelude;
        uint8_t hasBlock = 0;
        ComponentValueList block;
        ComponentValueList qualifiedPrelude;
        ComponentValueList qualifiedBlock;
    };

    struct ParsedComponentValue
    {
        // 0 success, 1 nothing but whitespace, 3 input left after the value.
        uint8_t status = 0;
        ComponentValue value;
    };

    ComponentValue ConsumeComponentValue(ComponentValueStream& stream);
    ComponentValueList ConsumeComponentValueList(ComponentValueStream& stream);
    AtRule ConsumeAtRule(ComponentValueStream& stream);
    bool ConsumeQualifiedRule(ComponentValueStream& stream, ComponentValueList& prelude, ComponentValueList& block);

    // Tokens [first, min(last, count)) grouped into a nested list.
    ComponentValueList ComponentValuesFromTokens(const TokenVector& tokens, uint64_t first = 0,
                                                 uint64_t last = UINT64_MAX);

    ParsedComponentValue ParseComponentValue(core::StringView text);
    ParsedRule ParseRule(core::StringView text);
    // ParseRule's status, kind, name and hasBlock read straight from Tokenize(text)'s tokens, without
    // building the rule's values (those fields are left empty).
    ParsedRule ClassifyRuleTokens(const TokenVector& tokens);

    uint64_t CountFlattenedTokens(const ComponentValueList& list) noexcept;
    // Blocks and functions come out with synthesised closers.
    void FlattenComponentValues(const ComponentValueList& list, TokenVector& out);
    TokenVector ComponentValuesToTokens(const ComponentValueList& list);
    // The same walk, leaving out every whitespace token at any depth.
    void FlattenWithoutWhitespace(const ComponentValue& value, TokenVector& out);
    TokenVector ComponentValueRangeToTokens(const ComponentValueList& list, uint64_t first, uint64_t last);

    // Appends values [first, last) as CSS text; whitespace becomes one pending
    // space written before the next value (never at the start).
    void SerializeComponentValueRange(core::String& out, const ComponentValueList& list, uint64_t first,
                                      uint64_t last, bool& pendingSpace);
    // One value as that walk writes it (brackets included).
    void SerializeComponentValue(core::String& out, const ComponentValue& value, bool& pendingSpace);
}
