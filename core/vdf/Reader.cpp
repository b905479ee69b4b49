#include "core/vdf/Reader.h"

#include "core/Exception.h"
#include "core/Stream.h"

#include <cstring>
#include <utility>

namespace core::vdf
{
    namespace
    {
        enum class State : uint8_t
        {
            SectionBody,
            ListBody,
            BareKey,
            BareKeyEscape,
            QuotedKeyStart,
            QuotedKey,
            QuotedKeyEscape,
            ValueExpected,
            BareValue,
            BareValueEscape,
            QuotedValueStart,
            QuotedValue,
            QuotedValueEscape,
            SlashInBody,
            SlashInValue,
            LineComment,
            BlockComment,
            BlockCommentStar,
            ValueLineComment,
            ValueBlockComment,
            ValueBlockCommentStar,
        };

        constexpr bool IsWhitespace(uint32_t c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\r' || c == ' ';
        }

        [[noreturn]] void Fail()
        {
            throw ParseError();
        }

        [[noreturn]] void FailTruncated()
        {
            throw ParseError("Unexpected end of file");
        }

        static_assert(MaxDepth == 256, "the message below names the limit");

        [[noreturn]] void FailTooDeep()
        {
            throw ParseError("The text nests sections and lists more than 256 levels deep.");
        }

        // One call of Parse. Tokens stay positions into the text until they
        // are complete; only then are they unescaped into owned strings.
        class Parser
        {
        public:
            explicit Parser(TStringView<UTF8> text) : m_text(text), m_root(Node::NewSection())
            {
                m_stack.PushBack(&m_root);
            }

            Node Run()
            {
                const char* cursor = m_text.Begin();
                const char* const end = m_text.End();
                while (cursor != end)
                {
                    const char* here = cursor;
                    // ASCII, most of any configuration text, needs no decoder call.
                    const uint32_t byte = static_cast<unsigned char>(*cursor);
                    uint32_t c;
                    if (byte < 0x80)
                    {
                        c = byte;
                        ++cursor;
                    }
                    else
                    {
                        c = Utf8::NextBounded(cursor, end);
                    }
                    Step(c, here);
                }
                Finish(end);
                return std::move(m_root);
            }

        private:
            Node* Top() const noexcept { return m_stack[m_stack.Count() - 1]; }
            State BodyState() const noexcept { return Top()->IsList() ? State::ListBody : State::SectionBody; }

            TString<UTF8> KeyText() const { return Unescape(TStringView<UTF8>(m_keyStart, m_keyEnd)); }

            // Opens a section or list: under the key when the top is a
            // section, appended when it is a list.
            void Open(Node&& container, State next)
            {
                if (m_stack.Count() > MaxDepth)
                    FailTooDeep();
                Node* top = Top();
                Node* child;
                if (top->IsSection())
                    child = &top->Children().Insert(KeyText(), std::move(container)).value;
                else
                    child = &top->Items().PushBack(std::move(container));
                // The pointers below the top stay valid: nothing is added to a
                // container while one of its children is open.
                m_stack.PushBack(child);
                m_state = next;
            }

            void OpenSection() { Open(Node::NewSection(), State::SectionBody); }
            void OpenList() { Open(Node::NewList(), State::ListBody); }

            void AddValue()
            {
                Node value(Unescape(TStringView<UTF8>(m_valueStart, m_valueEnd)));
                Node* top = Top();
                if (top->IsSection())
                    top->Children().Insert(KeyText(), std::move(value));
                else
                    top->Items().PushBack(std::move(value));
            }

            void Close()
            {
                if (m_stack.Count() == 1)
                    Fail();
                m_stack.SetCount(m_stack.Count() - 1);
            }

            void Step(uint32_t c, const char* here)
            {
                for (;;)
                {
                    switch (m_state)
                    {
                    case State::SectionBody:
                        if (IsWhitespace(c))
                            return;
                        if (c == '"')
                            m_state = State::QuotedKeyStart;
                        else if (c == '/')
                        {
                            m_keyStart = here;
                            m_state = State::SlashInBody;
                        }
                        else if (c == '\\')
                        {
                            m_keyStart = here;
                            m_state = State::BareKeyEscape;
                        }
                        else if (c == '}')
                        {
                            Close();
                            m_state = BodyState();
                        }
                        else if (c == '{' || c == '[')
                            Fail();
                        else
                        {
                            m_keyStart = here;
                            m_state = State::BareKey;
                        }
                        return;

                    case State::ListBody:
                        if (IsWhitespace(c))
                            return;
                        if (c == '"')
                            m_state = State::QuotedValueStart;
                        else if (c == '/')
                        {
                            m_valueStart = here;
                            m_state = State::SlashInBody;
                        }
                        else if (c == '\\')
                        {
                            m_valueStart = here;
                            m_state = State::BareValueEscape;
                        }
                        else if (c == '[')
                            OpenList();
                        else if (c == '{')
                            OpenSection();
                        else if (c == ']')
                        {
                            Close();
                            m_state = BodyState();
                        }
                        else if (c == '}')
                            Fail();
                        else
                        {
                            m_valueStart = here;
                            m_state = State::BareValue;
                        }
                        return;

                    case State::BareKey:
                        if (IsWhitespace(c))
                        {
                            m_keyEnd = here;
                            m_state = State::ValueExpected;
                        }
                        else if (c == '{')
                        {
                            m_keyEnd = here;
                            OpenSection();
                        }
                        else if (c == '}')
                            Fail();
                        return;

                    case State::BareKeyEscape:
                        m_state = State::BareKey;
                        return;

                    case State::QuotedKeyStart:
                        if (c == '"')
                            Fail();
                        m_keyStart = here;
                        m_state = c == '\\' ? State::QuotedKeyEscape : State::QuotedKey;
                        return;

                    case State::QuotedKey:
                        if (c == '"')
                        {
                            m_keyEnd = here;
                            m_state = State::ValueExpected;
                        }
                        else if (c == '\\')
                            m_state = State::QuotedKeyEscape;
                        return;

                    case State::QuotedKeyEscape:
                        m_state = State::QuotedKey;
                        return;

                    case State::ValueExpected:
                        if (IsWhitespace(c))
                            return;
                        if (c == '"')
                            m_state = State::QuotedValueStart;
                        else if (c == '/')
                        {
                            m_valueStart = here;
                            m_state = State::SlashInValue;
                        }
                        else if (c == '\\')
                        {
                            m_valueStart = here;
                            m_state = State::BareValueEscape;
                        }
                        else if (c == '[')
                            OpenList();
                        else if (c == '{')
                            OpenSection();
                        else if (c == '}')
                            Fail();
                        else
                        {
                            m_valueStart = here;
                            m_state = State::BareValue;
                        }
                        return;

                    case State::BareValue:
                        if (IsWhitespace(c))
                        {
                            m_valueEnd = here;
                            AddValue();
                            m_state = BodyState();
                        }
                        else if (c == '\\')
                            m_state = State::BareValueEscape;
                        else if (c == '{')
                            Fail();
                        else if (c == '}')
                        {
                            // Stores the value and closes the innermost
                            // container, whatever its kind.
                            m_valueEnd = here;
                            AddValue();
                            Close();
                            m_state = BodyState();
                        }
                        return;

                    case State::BareValueEscape:
                        m_state = State::BareValue;
                        return;

                    case State::QuotedValueStart:
                        if (c == '"')
                        {
                            m_valueStart = here;
                            m_valueEnd = here;
                            AddValue();
                            m_state = BodyState();
                            return;
                        }
                        m_valueStart = here;
                        m_state = c == '\\' ? State::QuotedValueEscape : State::QuotedValue;
                        return;

                    case State::QuotedValue:
                        if (c == '"')
                        {
                            m_valueEnd = here;
                            AddValue();
                            m_state = BodyState();
                        }
                        else if (c == '\\')
                            m_state = State::QuotedValueEscape;
                        return;

                    case State::QuotedValueEscape:
                        m_state = State::QuotedValue;
                        return;

                    case State::SlashInBody:
                        if (c == '/')
                            m_state = State::LineComment;
                        else if (c == '*')
                            m_state = State::BlockComment;
                        else if (c == '{')
                        {
                            // In a section the "/" is the key; in a list the
                            // new section is appended and the "/" dropped.
                            m_keyEnd = here;
                            OpenSection();
                        }
                        else if (c == '}')
                            Fail();
                        else
                        {
                            // The "/" begins a bare token: this character is
                            // its next one.
                            m_state = Top()->IsList() ? State::BareValue : State::BareKey;
                            continue;
                        }
                        return;

                    case State::SlashInValue:
                        if (c == '/')
                            m_state = State::ValueLineComment;
                        else if (c == '*')
                            m_state = State::ValueBlockComment;
                        else
                        {
                            m_state = State::BareValue;
                            continue;
                        }
                        return;

                    case State::LineComment:
                        if (c == '\n')
                            m_state = BodyState();
                        return;

                    case State::BlockComment:
                        if (c == '*')
                            m_state = State::BlockCommentStar;
                        return;

                    case State::BlockCommentStar:
                        if (c == '/')
                            m_state = BodyState();
                        else if (c != '*')
                            m_state = State::BlockComment;
                        return;

                    case State::ValueLineComment:
                        if (c == '\n')
                            m_state = State::ValueExpected;
                        return;

                    case State::ValueBlockComment:
                        if (c == '*')
                            m_state = State::ValueBlockCommentStar;
                        return;

                    case State::ValueBlockCommentStar:
                        if (c == '/')
                            m_state = State::ValueExpected;
                        else if (c != '*')
                            m_state = State::ValueBlockComment;
                        return;
                    }
                    return;
                }
            }

            void Finish(const char* end)
            {
                if (m_stack.Count() > 1)
                    Fail();
                if (m_state == State::BareValue)
                {
                    m_valueEnd = end;
                    AddValue();
                }
                else if (m_state != State::SectionBody)
                {
                    FailTruncated();
                }
            }

            TStringView<UTF8> m_text;
            Node m_root;
            // The open containers, the root at the bottom.
            Array<Node*> m_stack;
            State m_state = State::SectionBody;
            const char* m_keyStart = nullptr;
            const char* m_keyEnd = nullptr;
            const char* m_valueStart = nullptr;
            const char* m_valueEnd = nullptr;
        };
    }

    Node Parse(TStringView<UTF8> text)
    {
        Parser parser(text);
        return parser.Run();
    }

    TString<UTF8> Unescape(TStringView<UTF8> raw)
    {
        TString<UTF8> result;
        result.Reserve(raw.Length());
        const char* cursor = raw.Begin();
        const char* const end = raw.End();
        // Runs of bytes that come out unchanged are appended in one piece;
        // well-formed UTF-8 re-encodes to the same bytes.
        const char* run = cursor;
        while (cursor != end)
        {
            const char* start = cursor;
            const uint32_t byte = static_cast<unsigned char>(*cursor);
            if (byte < 0x80 && byte != '\\')
            {
                ++cursor;
                continue;
            }
            const uint32_t c = Utf8::NextBounded(cursor, end);
            if (c == '\\')
            {
                result.AppendView(TStringView<UTF8>(run, start));
                if (cursor == end)
                    return result;
                const uint32_t escaped = Utf8::NextBounded(cursor, end);
                char replacement;
                switch (escaped)
                {
                case '"':
                    replacement = '"';
                    break;
                case '\\':
                    replacement = '\\';
                    break;
                case 'n':
                    replacement = '\n';
                    break;
                case 'r':
                    replacement = '\r';
                    break;
                case 't':
                    replacement = '\t';
                    break;
                default:
                    Fail();
                }
                result.AppendView(TStringView<UTF8>(&replacement, &replacement + 1));
                run = cursor;
            }
            else if (c == Utf8::ReplacementCharacter &&
                     !(cursor - start == 3 && std::memcmp(start, "\xEF\xBF\xBD", 3) == 0))
            {
                // A malformed sequence becomes U+FFFD.
                result.AppendView(TStringView<UTF8>(run, start));
                result.AppendCodePoint(c);
                run = cursor;
            }
        }
        result.AppendView(TStringView<UTF8>(run, end));
        return result;
    }

    Node Load(Stream& stream)
    {
        Array<char> bytes;
        if (stream.HasLength())
        {
            const uint64_t length = stream.Length();
            const uint64_t position = stream.Position();
            const uint64_t remaining = length > position ? length - position : 0;
            if (remaining != 0)
            {
                bytes.Reserve(remaining);
                bytes.SetCount(remaining);
                stream.ReadExact(bytes.Data(), remaining);
            }
        }
        else
        {
            char piece[512];
            for (;;)
            {
                const uint64_t got = stream.ReadSome(piece, sizeof piece);
                if (got == 0)
                    break;
                bytes.InsertRange(bytes.end(), piece, piece + (got < sizeof piece ? got : sizeof piece));
            }
        }
        TStringView<UTF8> text(bytes.Data(), bytes.Data() + bytes.Count());
        if (bytes.Count() >= 3 && std::memcmp(bytes.Data(), "\xEF\xBB\xBF", 3) == 0)
            text = TStringView<UTF8>(bytes.Data() + 3, bytes.Data() + bytes.Count());
        return Parse(text);
    }
}
