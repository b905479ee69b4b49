#pragma once

// Reading rules and declarations straight from a flat token array, after the
// rule, at-rule and declaration consumption of CSS Syntax Level 3 (nested
// rules and preludes that look like custom property declarations included).
// Preludes and block contents are reported as index ranges into the array;
// only a declaration's name and value are copied (or, by a reader that may
// consume its array, moved out of it), into buffers the sink may take from
// during the call.
//
// Nothing is reported as an error: invalid rules and declarations are
// consumed and dropped; blocks and functions left open at the end of input
// are closed implicitly. Only core::OutOfMemory escapes.

#include "browser/css/Token.h"

namespace browser::css::syntax
{
    struct RulePrelude
    {
        uint8_t isAtRule = 0;
        // The AtKeyword token of an at-rule (0 for a qualified rule).
        uint64_t nameIndex = 0;
        uint64_t preludeFirst = 0;
        // One past the prelude: the "{", ";", "}" or the end.
        uint64_t preludeLast = 0;
    };

    class DeclarationSink;
    class RuleSink;

    // The brace block of a rule; lives only for the duration of RuleSink::OnRule.
    class RuleBlock
    {
    public:
        virtual ~RuleBlock() = default;
        // Reads the contents as declarations and nested rules; true when the
        // block's "}" was found. Works once; later calls repeat the result.
        virtual bool ReadContents(DeclarationSink* declarations, RuleSink* rules) = 0;
        // [index after "{", index of "}" or the end of the array).
        virtual void GetRange(uint64_t& first, uint64_t& last) = 0;
        // The same range, by the name the style sheet reader uses.
        void SkipToEnd(uint64_t& first, uint64_t& last) { GetRange(first, last); }
    };

    class RuleSink
    {
    public:
        virtual ~RuleSink() = default;
        // block is null for a rule ended by ";", "}" or the end of input.
        virtual void OnRule(const TokenVector& tokens, const RulePrelude& prelude, RuleBlock* block) = 0;
    };

    class DeclarationSink
    {
    public:
        virtual ~DeclarationSink() = default;
        // name as written; value with interior whitespace (none from a reader
        // that consumes its array) and synthesised closers for blocks left open.
        // Both are the reader's own buffers, which the sink may take from; they
        // are refilled for the next declaration.
        virtual void OnDeclaration(core::String& name, TokenVector& value, bool important) = 0;
    };

    class TokenReader
    {
    public:
        explicit TokenReader(const TokenVector& tokens) noexcept : m_tokens(tokens), m_count(tokens.Count()) {}
        // A reader that moves each reported declaration's name and value tokens out of the array
        // instead of copying them (their kinds stay, so ranges and skips still read right).
        // Nothing reads a declaration's tokens again once it is reported, so only callers that use
        // the array for nothing else afterwards may pass it.
        TokenReader(TokenVector& tokens, bool consumeDeclarations) noexcept
            : m_tokens(tokens), m_count(tokens.Count()), m_consumable(consumeDeclarations ? &tokens : nullptr)
        {
        }

        class Block final : public RuleBlock
        {
        public:
            Block(TokenReader& reader, uint64_t openIndex) noexcept : m_reader(reader), m_open(openIndex) {}
            bool ReadContents(DeclarationSink* declarations, RuleSink* rules) override;
            void GetRange(uint64_t& first, uint64_t& last) override;
            // The index just behind the block.
            uint64_t After();

        private:
            TokenReader& m_reader;
            uint64_t m_open;
            uint64_t m_end = 0;
            bool m_done = false;
            bool m_closed = false;
        };

        uint64_t SkipComponentValue(uint64_t index);
        uint64_t ReadAtRule(uint64_t index, bool nested, RuleSink* sink);
        uint64_t ReadQualifiedRule(uint64_t index, bool nested, RuleSink* sink);
        bool ReadDeclaration(uint64_t index, DeclarationSink* sink, uint64_t& end);
        uint64_t ReadBlockContents(uint64_t index, DeclarationSink* declarations, RuleSink* rules);

        void ReadRuleList(RuleSink* sink);
        void ReadDeclarationList(DeclarationSink* sink);

        const TokenVector& Tokens() const noexcept { return m_tokens; }
        uint64_t Count() const noexcept { return m_count; }
        // Whether the closer stack emptied in the last SkipComponentValue.
        bool LastSkipClosed() const noexcept { return m_closers.IsEmpty(); }

    private:
        uint64_t ContinueBehind(Block& block);

        const TokenVector& m_tokens;
        uint64_t m_count;
        core::Array<TokenKind> m_closers;
        core::Array<uint64_t> m_valueStarts;
        TokenVector* m_consumable = nullptr;
        core::String m_name;
        TokenVector m_value;
    };

    void ReadRules(const TokenVector& tokens, RuleSink* sink);
    // ReadRules that moves declarations' names and values out of tokens as it reports them: what is
    // left in the array afterwards is for nothing but its kinds.
    void ReadRulesConsuming(TokenVector& tokens, RuleSink* sink);
    void ReadDeclarations(const TokenVector& tokens, DeclarationSink* sink);
}
