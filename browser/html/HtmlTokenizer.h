#pragma once

// The HTML tokenizer: cuts one complete UTF-8 text into doctype, tag, comment, character,
// processing-instruction and end-of-file tokens, state for state as the HTML Standard's
// tokenization section, pulled one input byte per Step. Character references are decoded in one
// call where "&" is seen; "<?" constructs other than "xml" and "xml-stylesheet" become processing
// instructions; consecutive characters join into one token. Parse errors are never reported: the
// recovery path is taken. Nothing fails but allocation (core::OutOfMemory).

#include "browser/dom/Attribute.h"
#include "core/Array.h"
#include "core/FindRepeats.h"
#include "core/HashMap.h"
#include "core/Optional.h"
#include "core/String.h"

#include <cstdint>

namespace browser
{
    // A tag's attribute in the element's own form, so that inserting the element moves the whole
    // list into it.
    using HtmlTokenAttribute = dom::Attribute;

    struct HtmlToken
    {
        enum Kind : uint8_t
        {
            Doctype = 0,
            StartTag = 1,
            EndTag = 2,
            Characters = 3,
            Comment = 4,
            ProcessingInstruction = 5,
            EndOfFile = 6,
        };

        uint8_t kind = EndOfFile;
        core::String name;
        core::String data;
        core::Array<HtmlTokenAttribute> attributes;
        bool selfClosing = false;
        bool doctypeNamePresent = false;
        core::Optional<core::String> publicId;
        core::Optional<core::String> systemId;
        bool forceQuirks = false;

        // The first attribute with exactly that name (HasAttribute), its value or a view without data.
        bool HasAttribute(core::StringView attributeName) const noexcept;
        core::StringView AttributeValue(core::StringView attributeName) const noexcept;
        // Doctype tests of the tree builder's initial insertion mode.
        bool IsQuirksDoctype() const;
        bool IsLimitedQuirksDoctype() const;
        // Foreign-content adjustments of names, in place.
        void AdjustMathMLAttributes();
        void AdjustSvgAttributes();
        void AdjustSvgTagName();
        void AdjustForeignAttributes();
    };

    class HtmlTokenizer
    {
    public:
        enum State : uint8_t
        {
            DataState = 0,
            RCDATAState = 1,
            RAWTEXTState = 2,
            ScriptDataState = 3,
            PLAINTEXTState = 4,
            CDATASectionState = 73,
        };

        // The text is copied with CR LF and lone CR turned into LF.
        explicit HtmlTokenizer(core::StringView text);

        // Runs the current state over one byte (or the end of input).
        void Step();
        // Input given in pieces (document.write): the text is appended, newlines normalized across
        // the pieces. While inputClosed is false the caller asks NeedsMoreInput before every Step: it
        // is true when the input is used up, or when the next step would look ahead or decode a
        // character reference past its end, so that a split never changes the tokens.
        void AppendInput(core::StringView text);
        // Inserts at the insertion point, which MarkInsertionPoint sets to the current position
        // and which then moves past every insertion; without one, appends.
        // Text inserted before unread text does not move that text: the unread rest waits aside
        // and is read again once the inserted text is used up.
        void InsertInput(core::StringView text);
        void MarkInsertionPoint() noexcept { m_insertionPoint = m_position; m_hasInsertionPoint = true; }
        void ClearInsertionPoint() noexcept { m_hasInsertionPoint = false; }
        bool NeedsMoreInput() { return !inputClosed && NeedsMoreOpenInput(); }
        // The bytes of input held, read or not: what was read goes once it is most of the buffer.
        uint64_t HeldInputBytes() const noexcept
        {
            uint64_t held = m_input.Length();
            for (const SuspendedInput& rest : m_suspended)
                held += rest.text.Length();
            return held;
        }
        // Queues the text read so far as a Characters token (a pause for more input shows it).
        void FlushPendingText() { FlushText(); }
        bool HasToken() const noexcept { return m_queueFront < queue.Count(); }
        // Moves the first queued token out; HasToken must be true.
        HtmlToken TakeToken();
        // The line (from 1) of the next byte to read, counting the newlines read so far, those of
        // written text included. Each call counts on from the last, so asking at every script
        // keeps a parse linear.
        uint32_t CurrentLine() noexcept;
        // The column (from 1, in UTF-16 units) of the next byte to read on that line; counted as
        // CurrentLine counts.
        uint32_t CurrentColumn() noexcept;

        uint8_t state = DataState;
        core::String lastStartTagName;
        bool cdataAllowed = false;
        bool endOfFileEmitted = false;
        // False while more input may be appended; the end of the input is then not its end.
        bool inputClosed = true;
        core::Array<HtmlToken> queue;

    private:
        void EmitCurrentToken();
        void FlushText();
        void EmitEndOfFile();
        void StartAttribute();
        void CheckDuplicateAttribute();
        void FinishAttribute();
        void SettleOldestName();
        void NewToken(uint8_t kind);
        void Reconsume() noexcept
        {
            if (!m_atEnd)
                --m_position;
        }
        // The byte just read is read again, in the next state.
        void ReconsumeIn(uint8_t next) noexcept
        {
            Reconsume();
            state = next;
        }
        // The steps the states share: the current token goes out and the data state follows, or
        // (input ended inside it) the end of file follows it; a doctype cut short forces quirks.
        void EmitCurrentTokenInData();
        void EmitCurrentTokenAndEnd();
        void EmitQuirksDoctypeInData();
        void EmitQuirksDoctypeAndEnd();
        // A "<?" that is no processing instruction (no target, or an XML one): a bogus comment
        // of "?" and the target read so far.
        void ReconsumeInBogusComment();
        // A doctype's public or system identifier starts empty at its opening quote.
        void StartDoctypeIdentifier(bool isPublic, int quote);
        // The byte just read and the bytes after it up to the first one stops(byte) holds for,
        // consumed at once: the text, name and value states read whole runs, not byte by byte.
        template <class Stops>
        core::StringView TakeRun(Stops stops) noexcept
        {
            // The input's bytes and length are read once, outside the loop.
            const char* const data = m_input.Data();
            const uint64_t length = m_input.Length();
            const uint64_t start = m_position - 1;
            uint64_t end = m_position;
            while (end < length && !stops(data[end]))
                ++end;
            m_position = end;
            return core::StringView(data + start, data + end);
        }
        void Emit(char c) { AppendToPending(core::StringView(&c, &c + 1)); }
        void Emit(core::StringView text) { AppendToPending(text); }
        void AppendToPending(core::StringView text);
        void EmitRun(char stop);
        void EndTagNameRule(int c, uint8_t fallback);
        void CharacterReference(uint8_t returnState);
        bool LookAheadIgnoringCase(core::StringView word) const noexcept;
        bool LookAheadExactly(core::StringView word) const noexcept;

        core::String m_input;
        uint64_t m_position = 0;
        // The last appended piece ended in CR: a piece starting with LF continues that newline.
        bool m_pieceEndedWithCR = false;
        uint64_t m_insertionPoint = 0;
        bool m_hasInsertionPoint = false;
        // Unread input set aside by insertions, the next to read last; the first one holds the
        // end of the whole input, where appended text goes.
        struct SuspendedInput
        {
            core::String text;
            uint64_t position = 0;
        };
        core::Array<SuspendedInput> m_suspended;
        // Makes the current input go on into the input set aside once little of it is left.
        void ResumeSuspendedInput();
        bool NeedsMoreOpenInput();
        // The newlines before m_lineMark are in m_line; SettleLines counts up to the position
        // before the buffer is replaced.
        void SettleLines() noexcept;
        uint32_t m_line = 1;
        // The UTF-16 units read on the current line before m_lineMark.
        uint32_t m_lineUnits = 0;
        uint64_t m_lineMark = 0;
        bool m_atEnd = false;
        uint64_t m_queueFront = 0;
        core::String m_pendingText;
        HtmlToken m_current;
        bool m_attributeInProgress = false;
        HtmlTokenAttribute m_attribute;
        bool m_duplicateAttribute = false;
        // The names of the current tag's checked attributes, by hash, once it has more than a few;
        // and the hash of the name being read, once its slot there was asked for.
        core::RepeatTable m_attributeNames;
        uint32_t m_attributeHash = 0;
        bool m_attributeLookedUp = false;
        // The hashes of the last attributes kept before their names were looked up (the last
        // m_pendingNames of the tag's, oldest first from m_oldestPending, a ring).
        static constexpr uint32_t PendingNameCount = 8;
        uint32_t m_pendingHashes[PendingNameCount] = {};
        uint32_t m_oldestPending = 0;
        uint32_t m_pendingNames = 0;
        core::String m_buffer;
    };
}
