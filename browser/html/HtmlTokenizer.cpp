/*
 * Splits HTML text into start tags, end tags, comments, processing instructions, doctypes and runs
 * of characters with a state machine. Step reads at m_position in m_input, acts by state, and may
 * pass the byte on to another state through ReconsumeIn. Text gathers in m_pendingText and the
 * construct under way in m_current; finished tokens go to queue, earlier text first, and TakeToken
 * removes them in order. Input can be appended in pieces or inserted at an insertion point, while
 * the unread rest waits in m_suspended. Line counting indexes m_input too, so SettleLines must run
 * before that buffer is replaced.
 */
#include "browser/html/HtmlTokenizer.h"

#include "browser/dom/Node.h"
#include "browser/net/CharacterReferences.h"
#include "core/FindRepeats.h"
#include "core/KeyedHash.h"

namespace browser
{
    namespace
    {
        // The numeric order matters. Step adds 1 to get from an EndTagOpen state to its EndTagName
        // state (9 to 10, 12 to 13, 15 to 16, 23 to 24) and from ScriptEscaped or
        // ScriptDoubleEscaped to the Dash and DashDash states after it. CharacterReference tests
        // the range 35 to 37 for attribute values, and the script code tells double-escaped states
        // by state >= 26. Inserting or reordering values breaks these.
        enum TokenizerState : uint8_t
        {
            TagOpen = 5,
            EndTagOpen = 6,
            TagName = 7,
            RCDATALessThan = 8,
            RCDATAEndTagOpen = 9,
            RCDATAEndTagName = 10,
            RAWTEXTLessThan = 11,
            RAWTEXTEndTagOpen = 12,
            RAWTEXTEndTagName = 13,
            ScriptLessThan = 14,
            ScriptEndTagOpen = 15,
            ScriptEndTagName = 16,
            ScriptEscapeStart = 17,
            ScriptEscapeStartDash = 18,
            ScriptEscaped = 19,
            ScriptEscapedDash = 20,
            ScriptEscapedDashDash = 21,
            ScriptEscapedLessThan = 22,
            ScriptEscapedEndTagOpen = 23,
            ScriptEscapedEndTagName = 24,
            ScriptDoubleEscapeStart = 25,
            ScriptDoubleEscaped = 26,
            ScriptDoubleEscapedDash = 27,
            ScriptDoubleEscapedDashDash = 28,
            ScriptDoubleEscapedLessThan = 29,
            ScriptDoubleEscapeEnd = 30,
            BeforeAttributeName = 31,
            AttributeName = 32,
            AfterAttributeName = 33,
            BeforeAttributeValue = 34,
            AttributeValueDouble = 35,
            AttributeValueSingle = 36,
            AttributeValueUnquoted = 37,
            AfterAttributeValueQuoted = 38,
            SelfClosingStartTag = 39,
            BogusComment = 40,
            PIOpen = 41,
            PITarget = 42,
            AfterPITarget = 43,
            PIData = 44,
            PIQuestionMark = 45,
            MarkupDeclarationOpen = 46,
            CommentStart = 47,
            CommentStartDash = 48,
            CommentState = 49,
            CommentLessThan = 50,
            CommentLessThanBang = 51,
            CommentLessThanBangDash = 52,
            CommentLessThanBangDashDash = 53,
            CommentEndDash = 54,
            CommentEnd = 55,
            CommentEndBang = 56,
            DoctypeState = 57,
            BeforeDoctypeName = 58,
            DoctypeName = 59,
            AfterDoctypeName = 60,
            AfterDoctypePublicKeyword = 61,
            BeforeDoctypePublicId = 62,
            DoctypePublicIdDouble = 63,
            DoctypePublicIdSingle = 64,
            AfterDoctypePublicId = 65,
            BetweenDoctypeIds = 66,
            AfterDoctypeSystemKeyword = 67,
            BeforeDoctypeSystemId = 68,
            DoctypeSystemIdDouble = 69,
            DoctypeSystemIdSingle = 70,
            AfterDoctypeSystemId = 71,
            BogusDoctype = 72,
            CDATASection = 73,
            CDATASectionBracket = 74,
            CDATASectionEnd = 75,
        };

        // Bytes are widened through unsigned char to 0..255 before they are compared, so -1 cannot
        // be mistaken for input, not even for a 0xFF byte.
        constexpr int TokenizerEndOfInput = -1;
        // U+FFFD in UTF-8, three bytes, put in place of a NUL in the states that do not let it
        // through.
        constexpr char ReplacementUtf8[] = "\xEF\xBF\xBD";
        // Up to this many kept attributes, a new name is compared with each of them directly; from
        // the ninth attribute on the hash table is used.
        constexpr uint64_t ManyAttributes = 8;

        // There is no '\r' here because text enters m_input through NormalizedNewlines, which
        // leaves none.
        bool IsTokenizerWhitespace(int c) noexcept { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }
        bool IsUpperAlpha(int c) noexcept { return c >= 'A' && c <= 'Z'; }
        bool IsLowerAlpha(int c) noexcept { return c >= 'a' && c <= 'z'; }
        bool IsAlpha(int c) noexcept { return IsUpperAlpha(c) || IsLowerAlpha(c); }
        // Changes A-Z only, so bytes of multi-byte UTF-8 sequences pass unaltered. Callers holding
        // a char cast it to unsigned char first, which keeps bytes from 0x80 up from turning
        // negative.
        char FoldedByte(int c) noexcept { return static_cast<char>(IsUpperAlpha(c) ? c + 0x20 : c); }

        void AppendByteTo(core::String& text, int c) { dom::AppendByte(text, static_cast<char>(c)); }

        // The name states' work for a whole run of plain name bytes: the run lower-cased (A-Z only)
        // and appended in a few calls rather than one per byte.
        void AppendFoldedRun(core::String& text, core::StringView run)
        {
            const char* begin = run.Begin();
            const char* const end = run.End();
            char folded[64];
            while (begin < end)
            {
                // Works in chunks of at most 64 bytes so that the buffer can live on the stack: a
                // run of 150 bytes is appended as 64, 64 and 22.
                const uint64_t n = uint64_t(end - begin) < sizeof folded ? uint64_t(end - begin) : sizeof folded;
                for (uint64_t i = 0; i < n; ++i)
                    folded[i] = FoldedByte(static_cast<unsigned char>(begin[i]));
                dom::AppendGrowing(text, core::StringView(folded, folded + n));
                begin += n;
            }
        }

        // The bytes the TagName state handles itself. NUL is among them because it has to become
        // U+FFFD and so must not be swallowed inside a run.
        bool EndsTagNameRun(char c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '/' || c == '>' || c == 0;
        }
        void AppendReplacement(core::String& text) { dom::AppendGrowing(text, core::StringView(ReplacementUtf8)); }

        bool EqualsIgnoringCaseForTokens(core::StringView a, core::StringView b) noexcept
        {
            if (a.Length() != b.Length())
                return false;
            for (uint64_t i = 0; i < a.Length(); ++i)
                if (FoldedByte(static_cast<unsigned char>(a[i])) != FoldedByte(static_cast<unsigned char>(b[i])))
                    return false;
            return true;
        }

        // Turns each CR LF pair and each lone CR into one LF: "a\r\nb\rc" becomes "a\nb\nc". Text
        // with no CR, found by a first scan, is copied whole.
        core::String NormalizedNewlines(core::StringView text)
        {
            bool hasCR = false;
            for (const char c : text)
                if (c == '\r')
                {
                    hasCR = true;
                    break;
                }
            if (!hasCR)
                return core::String(text);
            core::String result;
            // The result is never longer than the input, since one or two bytes become one, so
            // this reservation is enough.
            result.Reserve(text.Length());
            const char* runStart = text.Begin();
            for (const char* p = text.Begin(); p < text.End(); ++p)
            {
                if (*p != '\r')
                    continue;
                result.AppendView(core::StringView(runStart, p));
                result.AppendView("\n");
                // Skips the LF of a CR LF pair, which the newline just written already stands for;
                // without this the pair would count as two line breaks.
                if (p + 1 < text.End() && p[1] == '\n')
                    ++p;
                runStart = p + 1;
            }
            result.AppendView(core::StringView(runStart, text.End()));
            return result;
        }
    }

    HtmlTokenizer::HtmlTokenizer(core::StringView text) : m_input(NormalizedNewlines(text)) {}

    // Brings m_line and m_lineUnits up to date with m_position by scanning only the bytes since
    // m_lineMark, so asking for a position often does not rescan the text. The mark is an index
    // into m_input: code that swaps the buffer calls this first and then sets the mark for the new
    // one.
    void HtmlTokenizer::SettleLines() noexcept
    {
        const uint64_t end = m_position < m_input.Length() ? m_position : m_input.Length();
        const char* const data = m_input.Data();
        for (uint64_t i = m_lineMark; i < end; ++i)
        {
            const uint8_t byte = static_cast<uint8_t>(data[i]);
            if (byte == '\n')
            {
                ++m_line;
                m_lineUnits = 0;
            }
            else if ((byte & 0xC0) != 0x80)
                // Columns count UTF-16 units, as script positions do: a four-byte sequence is two.
                m_lineUnits += byte >= 0xF0 ? 2 : 1;
        }
        // The mark does not move back when m_position has been stepped back for a reconsume, so a
        // newline already counted is not counted again when it is reread.
        if (end > m_lineMark)
            m_lineMark = end;
    }

    uint32_t HtmlTokenizer::CurrentLine() noexcept
    {
        SettleLines();
        return m_line;
    }

    // Columns start at 1: m_lineUnits is 0 just after a newline.
    uint32_t HtmlTokenizer::CurrentColumn() noexcept
    {
        SettleLines();
        return m_lineUnits + 1;
    }

    // Adds text to the end of the whole input, not to the end of what is being read now. While
    // inserted text is read, the end of the document lies in the input that was set aside first.
    void HtmlTokenizer::AppendInput(core::StringView text)
    {
        if (m_pieceEndedWithCR && !text.IsEmpty() && text[0] == '\n')
            text = core::StringView(text.Begin() + 1, text.End());
        if (!text.IsEmpty())
            m_pieceEndedWithCR = text[text.Length() - 1] == '\r';
        // The end of the whole input is the first input set aside, when there is one.
        if (!m_suspended.IsEmpty())
        {
            dom::AppendGrowing(m_suspended[0].text, NormalizedNewlines(text).View());
            return;
        }
        // The consumed text goes once it is most of the buffer, so that many small pieces cost
        // time and memory in proportion to what is still unread.
        if (!m_hasInsertionPoint && m_position >= 4096 && m_position * 2 >= m_input.Length())
        {
            // The bytes about to be dropped may hold newlines not counted yet, so they are counted
            // while they are still there.
            SettleLines();
            m_input = core::String(m_input.Data() + m_position, m_input.Length() - m_position);
            m_position = 0;
            m_lineMark = 0;
        }
        dom::AppendGrowing(m_input, NormalizedNewlines(text).View());
    }

    // Puts text at the insertion point and moves that point past it, so that successive insertions
    // keep their order: with "AB|CD", inserting "x" and then "y" reads as "ABxyCD". With no
    // insertion point it is a plain append.
    void HtmlTokenizer::InsertInput(core::StringView text)
    {
        if (!m_hasInsertionPoint)
        {
            AppendInput(text);
            return;
        }
        const core::String normalized = NormalizedNewlines(text);
        // Has to come before the branches below, two of which replace m_input; the first also
        // restarts m_lineMark at 0.
        SettleLines();
        // The usual case of an insertion right where reading stands, with unread text behind it.
        // The large buffer is moved rather than copied, so the cost depends on the inserted text
        // and not on the rest of the document.
        if (m_insertionPoint < m_input.Length() && m_insertionPoint == m_position)
        {
            // The unread rest waits aside, untouched, and the inserted text is read first.
            SuspendedInput rest;
            rest.text = static_cast<core::String&&>(m_input);
            rest.position = m_insertionPoint;
            // m_suspended works as a stack: the last entry is read next, and entry 0 holds the end
            // of the document. Nested insertions therefore unwind in the right order.
            m_suspended.PushBack(static_cast<SuspendedInput&&>(rest));
            m_input = normalized;
            m_position = 0;
            m_lineMark = 0;
            // At the end of the inserted text, so the next insertion takes the append branch below
            // as long as this buffer is current.
            m_insertionPoint = m_input.Length();
            return;
        }
        if (m_insertionPoint >= m_input.Length())
        {
            dom::AppendGrowing(m_input, normalized.View());
            m_insertionPoint = m_input.Length();
            return;
        }
        // The insertion point lies inside the buffer but not at the read position, so the text is
        // spliced in. Bytes before the point keep their indexes, which leaves an m_position before
        // it valid.
        core::String joined;
        joined.Reserve(m_input.Length() + normalized.Length());
        joined.AppendView(core::StringView(m_input.Data(), m_input.Data() + m_insertionPoint));
        joined.AppendView(normalized.View());
        joined.AppendView(core::StringView(m_input.Data() + m_insertionPoint, m_input.Data() + m_input.Length()));
        m_input = static_cast<core::String&&>(joined);
        m_insertionPoint += normalized.Length();
    }

    // Joins what is left of the current buffer to the input set aside, once fewer than Seam bytes
    // are left. The states that look ahead, and the character reference decoder, then see one
    // continuous buffer. It loops because the next entry may itself be short, or already used up,
    // and the one below it is then needed too.
    void HtmlTokenizer::ResumeSuspendedInput()
    {
        // No lookahead or character reference reads further than this, so a seam never falls
        // inside one.
        constexpr uint64_t Seam = 64;
        while (!m_suspended.IsEmpty())
        {
            const uint64_t remaining = m_input.Length() - m_position;
            if (remaining >= Seam)
                return;
            SuspendedInput& next = m_suspended[m_suspended.Count() - 1];
            const uint64_t left = next.text.Length() - next.position;
            // There is room for the leftover in the already read part of the waiting buffer. With
            // 3 bytes left and next.position at 100, they are written at 97 to 99 and reading goes
            // on from 97, so the long buffer is not copied.
            if (remaining <= next.position)
            {
                // The bytes left go over the read bytes just before the rest, which is read on in
                // place.
                if (remaining != 0)
                    __builtin_memcpy(next.text.Data() + next.position - remaining, m_input.Data() + m_position,
                                     remaining);
                // Counts the lines of the old buffer up to the read position. The leftover bytes
                // are uncounted, and the mark is set at their new start so that they are counted
                // once, there.
                SettleLines();
                m_input = static_cast<core::String&&>(next.text);
                m_position = next.position - remaining;
                m_lineMark = m_position;
                m_suspended.RemoveAt(m_suspended.Count() - 1);
                continue;
            }
            // The few bytes left and the start of what follows make one small buffer.
            const uint64_t take = left < Seam ? left : Seam;
            core::String joined;
            joined.Reserve(remaining + take);
            joined.AppendView(core::StringView(m_input.Data() + m_position, m_input.Data() + m_input.Length()));
            joined.AppendView(core::StringView(next.text.Data() + next.position, next.text.Data() + next.position + take));
            next.position += take;
            SettleLines();
            m_input = static_cast<core::String&&>(joined);
            m_position = 0;
            m_lineMark = 0;
            if (next.position >= next.text.Length())
            {
                // The first input set aside is the end of the whole input: appends go here now.
                m_suspended.RemoveAt(m_suspended.Count() - 1);
            }
        }
    }

    // Tells whether, with more input still possible, the next step has to wait because its
    // decision depends on bytes that have not arrived. Stepping too early would, for example, take
    // "<!doc" for a bogus comment although "type" was still to come.
    bool HtmlTokenizer::NeedsMoreOpenInput()
    {
        if (!m_suspended.IsEmpty())
            ResumeSuspendedInput();
        const uint64_t length = m_input.Length();
        if (m_position >= length)
            return true;
        const uint64_t remaining = length - m_position;
        switch (state)
        {
        case MarkupDeclarationOpen:
            // "--", "doctype" and "[CDATA[" are looked for at once.
            return remaining < 7;
        case AfterDoctypeName:
            // Both "public" and "system" are six bytes long, and the step compares them in one go.
            return remaining < 6;
        case DataState:
        case RCDATAState:
        case AttributeValueDouble:
        case AttributeValueSingle:
        case AttributeValueUnquoted:
        {
            if (m_input[m_position] != '&')
                return false;
            // A reference is decoded in one go: wait while the text after "&" could still grow
            // into a longer one (no named reference is anywhere near 48 bytes).
            uint64_t end = m_position + 1;
            // Scans the bytes that could belong to a reference. "&am" at the end of the input
            // returns true, since "p;" may follow. "&am " returns false at the space, and "&"
            // followed by 48 letters or digits returns false because the limit is passed.
            while (end < length && end - m_position <= 48)
            {
                const char c = m_input[end];
                if (!IsAlpha(static_cast<unsigned char>(c)) && !(c >= '0' && c <= '9') && c != '#')
                    return false;
                ++end;
            }
            return end == length && end - m_position <= 48;
        }
        default:
            return false;
        }
    }

    // Needs at least one token in the queue. Tokens are moved out and m_queueFront advances, so
    // nothing is shifted; the array is emptied once the last one has been taken.
    HtmlToken HtmlTokenizer::TakeToken()
    {
        HtmlToken token = static_cast<HtmlToken&&>(queue[m_queueFront]);
        ++m_queueFront;
        if (m_queueFront == queue.Count())
        {
            queue.Clear();
            m_queueFront = 0;
        }
        return token;
    }

    void HtmlTokenizer::AppendToPending(core::StringView text) { dom::AppendGrowing(m_pendingText, text); }

    // Emits a whole stretch of text in one go. stop is the one further byte the calling state
    // handles itself; states without one pass '<' again.
    void HtmlTokenizer::EmitRun(char stop)
    {
        // The byte just read and the plain bytes after it, up to "<", NUL or the other stop byte.
        Emit(TakeRun([stop](char b) { return b == '<' || b == 0 || b == stop; }));
    }

    // Starts m_current afresh and forgets the names and pending checks of the tag before.
    // m_oldestPending can stay where it is, since ring slots are worked out relative to it.
    void HtmlTokenizer::NewToken(uint8_t kind)
    {
        m_current = HtmlToken();
        m_current.kind = kind;
        m_attributeInProgress = false;
        m_attributeNames.Clear();
        m_attributeLookedUp = false;
        m_pendingNames = 0;
    }

    // Turns the gathered text into one Characters token. Empty text makes no token, so callers can
    // flush without checking.
    void HtmlTokenizer::FlushText()
    {
        if (m_pendingText.IsEmpty())
            return;
        HtmlToken token;
        token.kind = HtmlToken::Characters;
        token.data = static_cast<core::String&&>(m_pendingText);
        m_pendingText = core::String();
        queue.PushBack(static_cast<HtmlToken&&>(token));
    }

    // Finishes m_current and queues it. The last attribute is still in m_attribute at this point,
    // and some kept names may not have been checked for repeats, so both are dealt with before a
    // start tag leaves.
    void HtmlTokenizer::EmitCurrentToken()
    {
        if (m_current.kind == HtmlToken::StartTag)
        {
            FinishAttribute();
            while (m_pendingNames != 0)
                SettleOldestName();
            // Copied before the token is moved away below. EndTagNameRule compares against it to
            // decide which end tag closes a text element.
            lastStartTagName = m_current.name;
        }
        else if (m_current.kind == HtmlToken::EndTag)
        {
            FinishAttribute();
            // End tags carry no attributes. Names still waiting for their check can be left alone,
            // because NewToken resets m_pendingNames below.
            m_current.attributes.Clear();
            m_current.selfClosing = false;
        }
        // Text read before the tag must come before it in the queue.
        FlushText();
        queue.PushBack(static_cast<HtmlToken&&>(m_current));
        NewToken(HtmlToken::EndOfFile);
    }

    // Does not queue m_current, so a tag cut off by the end of input disappears: "a<div cla" gives
    // the text "a" and the end token. Comments and doctypes, which do survive, go through
    // EmitCurrentTokenAndEnd.
    void HtmlTokenizer::EmitEndOfFile()
    {
        FlushText();
        HtmlToken token;
        queue.PushBack(static_cast<HtmlToken&&>(token));
        endOfFileEmitted = true;
    }

    // The previous attribute is committed only here or when the tag is emitted, because its value
    // follows its name and may still be growing until then.
    void HtmlTokenizer::StartAttribute()
    {
        FinishAttribute();
        m_attributeInProgress = true;
        m_attribute = HtmlTokenAttribute();
        m_duplicateAttribute = false;
        m_attributeLookedUp = false;
    }

    // Runs once a name is complete, before its value is read. With fewer than ManyAttributes kept
    // it settles the question at once; beyond that it only takes the hash and leaves the answer to
    // SettleOldestName. A repeated attribute still has its value read, and FinishAttribute then
    // drops it, so the first one wins.
    void HtmlTokenizer::CheckDuplicateAttribute()
    {
        m_duplicateAttribute = false;
        core::Array<HtmlTokenAttribute>& attributes = m_current.attributes;
        // The first eight kept names are all different and are not removed later, so the count
        // cannot fall back below the limit while unchecked names are in the array.
        if (attributes.Count() < ManyAttributes)
        {
            for (const HtmlTokenAttribute& attribute : attributes)
                if (attribute.name.View().Equals(m_attribute.name))
                {
                    m_duplicateAttribute = true;
                    return;
                }
            return;
        }
        // Past the first few, the names kept so far are looked up by hash, so that a tag of many
        // attributes stays linear. The hash is keyed, or a page could send names of one hash and
        // have each compared with all the others. Once the table is past the caches each look-up
        // is a miss, so it is not made here: the name's slot is asked for now and the attribute
        // kept, and its look-up comes a few attributes later (SettleOldestName), when the slot
        // has arrived.
        if (m_attributeNames.Count() == 0)
        {
            try
            {
                // Leaves out the last m_pendingNames attributes, which are unchecked and must not
                // pass for known names. With 8 attributes and none pending, indexes 0 to 7 go in.
                for (uint64_t i = 0; i + m_pendingNames < attributes.Count(); ++i)
                    m_attributeNames.Add(core::KeyedHashString(attributes[i].name), static_cast<uint32_t>(i));
            }
            catch (...)
            {
                // Part of the names would pass for all of them: the next check builds it again.
                m_attributeNames.Clear();
                throw;
            }
        }
        m_attributeHash = core::KeyedHashString(m_attribute.name);
        m_attributeNames.Prefetch(m_attributeHash);
        // Set although no look-up has taken place: it tells FinishAttribute that m_attributeHash
        // belongs to this attribute and has to be queued for a later check.
        m_attributeLookedUp = true;
    }

    // Moves m_attribute into the token, unless it was found to be a repeat. Calling it with no
    // attribute under way does nothing, which lets StartAttribute and EmitCurrentToken call it
    // freely.
    void HtmlTokenizer::FinishAttribute()
    {
        if (!m_attributeInProgress)
            return;
        m_attributeInProgress = false;
        if (m_duplicateAttribute)
            return;
        m_current.attributes.PushBack(static_cast<HtmlTokenAttribute&&>(m_attribute));
        m_attribute = HtmlTokenAttribute();
        if (!m_attributeLookedUp)
            return;
        m_attributeLookedUp = false;
        // m_pendingHashes is a ring: the new hash goes behind the waiting ones, in the same order
        // as the unchecked attributes at the end of the array. When the ring is full, the oldest
        // is checked at once to make room.
        m_pendingHashes[(m_oldestPending + m_pendingNames) % PendingNameCount] = m_attributeHash;
        ++m_pendingNames;
        if (m_pendingNames == PendingNameCount)
            SettleOldestName();
    }

    void HtmlTokenizer::SettleOldestName()
    {
        // The oldest of the attributes kept unchecked: every attribute before it is checked and
        // named in the table, every one after it is unchecked, so it is the first of its name
        // exactly when the table has no equal name, and is dropped otherwise. It stays unchecked
        // until that is done, so that a failure on the way leaves no repeat passed for checked.
        const uint32_t hash = m_pendingHashes[m_oldestPending];
        core::Array<HtmlTokenAttribute>& attributes = m_current.attributes;
        // The unchecked attributes are the last m_pendingNames in the array: with 12 attributes
        // and 3 pending, the oldest is at index 9.
        const uint64_t index = attributes.Count() - m_pendingNames;
        const core::StringView name = attributes[index].name;
        try
        {
            if (m_attributeNames.Count() == 0)
            {
                // The table was dropped by a failure: the names checked so far are named again.
                for (uint64_t i = 0; i < index; ++i)
                    m_attributeNames.Add(core::KeyedHashString(attributes[i].name), static_cast<uint32_t>(i));
            }
            // Different names can share a hash, so a match counts only after the names themselves
            // compare equal.
            const bool repeated = m_attributeNames.Find(hash, [&attributes, name](uint32_t earlier) {
                return attributes[earlier].name.View().Equals(name);
            }) != core::RepeatTable::NotFound;
            // Removing shifts only later attributes, which are unchecked and not in the table, so
            // the indexes stored there stay right. After a removal the next unchecked attribute
            // has this same index; after a keep it has the one above.
            if (repeated)
                attributes.RemoveAt(index);
            else
                m_attributeNames.Add(hash, static_cast<uint32_t>(index));
        }
        catch (...)
        {
            m_attributeNames.Clear();
            throw;
        }
        m_oldestPending = (m_oldestPending + 1) % PendingNameCount;
        --m_pendingNames;
    }

    // Compares from m_position without consuming; the caller advances on a match. m_position must
    // not be past the end of the buffer, or the unsigned difference would wrap to a huge length.
    bool HtmlTokenizer::LookAheadIgnoringCase(core::StringView word) const noexcept
    {
        if (m_input.Length() - m_position < word.Length())
            return false;
        return EqualsIgnoringCaseForTokens(core::StringView(m_input.Data() + m_position, m_input.Data() + m_position + word.Length()), word);
    }

    bool HtmlTokenizer::LookAheadExactly(core::StringView word) const noexcept
    {
        if (m_input.Length() - m_position < word.Length())
            return false;
        return core::StringView(m_input.Data() + m_position, m_input.Data() + m_position + word.Length()).Equals(word);
    }

    // Decodes one reference and adds the result to the attribute value or to the pending text, as
    // returnState says. The state itself is left unchanged, so reading goes on where it was.
    void HtmlTokenizer::CharacterReference(uint8_t returnState)
    {
        // The "&" has been consumed; the decoder reads from its index.
        const uint64_t ampersand = m_position - 1;
        const bool inAttribute = returnState >= AttributeValueDouble && returnState <= AttributeValueUnquoted;
        core::String decoded;
        const uint64_t consumed = ConsumeCharacterReference(m_input.View(), ampersand, inAttribute, decoded);
        core::String& target = inAttribute ? m_attribute.value : m_pendingText;
        // Nothing was recognised: the "&" stands for itself, and the bytes after it are read as
        // ordinary text by the next steps.
        if (consumed == 0)
        {
            dom::AppendByte(target, '&');
            return;
        }
        dom::AppendGrowing(target, decoded.View());
        // consumed counts from the "&": for "&amp;" at index 10 it is 5, and reading goes on at
        // 15.
        m_position = ampersand + consumed;
    }

    // Shared by the states that read a possible end tag inside RCDATA, RAWTEXT and script text.
    // Such a tag counts only when its name equals that of the last start tag emitted. After
    // "title", the input "</titles>" does not match at ">", so "</titles" is emitted as text and
    // ">" is read again in the fallback state.
    void HtmlTokenizer::EndTagNameRule(int c, uint8_t fallback)
    {
        const bool appropriate = !lastStartTagName.IsEmpty() && lastStartTagName.View().Equals(m_current.name);
        if (appropriate && IsTokenizerWhitespace(c))
        {
            state = BeforeAttributeName;
            return;
        }
        if (appropriate && c == '/')
        {
            state = SelfClosingStartTag;
            return;
        }
        if (appropriate && c == '>')
        {
            EmitCurrentTokenInData();
            return;
        }
        if (IsAlpha(c))
        {
            AppendByteTo(m_current.name, FoldedByte(c));
            // m_buffer keeps the letters as written while the name is lower-cased: "</TITLE>"
            // still closes "title", and a tag that does not match comes out as text in its
            // original case.
            AppendByteTo(m_buffer, c);
            return;
        }
        Emit("</");
        Emit(m_buffer.View());
        NewToken(HtmlToken::EndOfFile);
        ReconsumeIn(fallback);
    }

    // Every completed tag, comment, doctype or processing instruction leaves through here, so
    // after a matching end tag the text states give way to DataState.
    void HtmlTokenizer::EmitCurrentTokenInData()
    {
        state = DataState;
        EmitCurrentToken();
    }

    // For tokens that are kept although the input ended inside them.
    void HtmlTokenizer::EmitCurrentTokenAndEnd()
    {
        EmitCurrentToken();
        EmitEndOfFile();
    }

    void HtmlTokenizer::EmitQuirksDoctypeInData()
    {
        m_current.forceQuirks = true;
        EmitCurrentTokenInData();
    }

    void HtmlTokenizer::EmitQuirksDoctypeAndEnd()
    {
        m_current.forceQuirks = true;
        EmitCurrentTokenAndEnd();
    }

    // Assigning an empty string makes the identifier present, which is not the same as missing:
    // PUBLIC "" has a public identifier of length zero. It must also happen before the identifier
    // states run, since they dereference it.
    void HtmlTokenizer::StartDoctypeIdentifier(bool isPublic, int quote)
    {
        if (isPublic)
        {
            m_current.publicId = core::String();
            state = quote == '"' ? DoctypePublicIdDouble : DoctypePublicIdSingle;
        }
        else
        {
            m_current.systemId = core::String();
            state = quote == '"' ? DoctypeSystemIdDouble : DoctypeSystemIdSingle;
        }
    }

    // Gives up on a processing instruction and keeps what was read as comment text. "<?xml a?>"
    // becomes a comment with the data "?xml a?", because the target is put back from m_buffer and
    // the rest is read up to ">".
    void HtmlTokenizer::ReconsumeInBogusComment()
    {
        NewToken(HtmlToken::Comment);
        m_current.data = core::String("?");
        m_current.data.AppendView(m_buffer);
        ReconsumeIn(BogusComment);
    }

    // Performs one transition: takes a byte, or the end marker, and lets the current state act on
    // it. States that can take plain bytes in bulk consume a whole run in the same step.
    void HtmlTokenizer::Step()
    {
        if (!m_suspended.IsEmpty())
            ResumeSuspendedInput();
        int c = TokenizerEndOfInput;
        if (m_position < m_input.Length())
        {
            c = static_cast<unsigned char>(m_input[m_position]);
            ++m_position;
            // m_atEnd records that no byte was taken this time, in which case m_position did not
            // move either.
            m_atEnd = false;
        }
        else
            m_atEnd = true;

        switch (state)
        {
        case DataState:
            if (c == '&')
                CharacterReference(DataState);
            else if (c == '<')
                state = TagOpen;
            else if (c == TokenizerEndOfInput)
                EmitEndOfFile();
            else
                // NUL goes through as it is here, unlike in the other text states.
                Emit(TakeRun([](char b) { return b == '&' || b == '<'; }));
            break;
        case RCDATAState:
            if (c == '&')
                CharacterReference(RCDATAState);
            else if (c == '<')
                state = RCDATALessThan;
            else if (c == 0)
                Emit(ReplacementUtf8);
            else if (c == TokenizerEndOfInput)
                EmitEndOfFile();
            else
                EmitRun('&');
            break;
        case RAWTEXTState:
        case ScriptDataState:
        case PLAINTEXTState:
            // In PLAINTEXT a "<" falls through to EmitRun and comes out as text, so nothing but
            // the end of input leaves that state from here.
            if (c == '<' && state != PLAINTEXTState)
                state = state == RAWTEXTState ? RAWTEXTLessThan : ScriptLessThan;
            else if (c == 0)
                Emit(ReplacementUtf8);
            else if (c == TokenizerEndOfInput)
                EmitEndOfFile();
            else
                EmitRun('<');
            break;
        case TagOpen:
            if (c == '!')
                state = MarkupDeclarationOpen;
            else if (c == '/')
                state = EndTagOpen;
            else if (c == '?')
            {
                m_buffer.Clear();
                state = PIOpen;
            }
            else if (IsAlpha(c))
            {
                NewToken(HtmlToken::StartTag);
                ReconsumeIn(TagName);
            }
            else if (c == TokenizerEndOfInput)
            {
                Emit('<');
                EmitEndOfFile();
            }
            else
            {
                Emit('<');
                ReconsumeIn(DataState);
            }
            break;
        case EndTagOpen:
            // "</>" produces no token at all.
            if (c == '>')
                state = DataState;
            else if (IsAlpha(c))
            {
                NewToken(HtmlToken::EndTag);
                ReconsumeIn(TagName);
            }
            else if (c == TokenizerEndOfInput)
            {
                Emit("</");
                EmitEndOfFile();
            }
            else
            {
                // "</" followed by anything else becomes a comment: "</ x>" gives one with the
                // data " x".
                NewToken(HtmlToken::Comment);
                ReconsumeIn(BogusComment);
            }
            break;
        case TagName:
            if (IsTokenizerWhitespace(c))
                state = BeforeAttributeName;
            else if (c == '/')
                state = SelfClosingStartTag;
            else if (c == '>')
                EmitCurrentTokenInData();
            else if (c == 0)
                AppendReplacement(m_current.name);
            else if (c == TokenizerEndOfInput)
                EmitEndOfFile();
            else
                AppendFoldedRun(m_current.name, TakeRun(EndsTagNameRun));
            break;
        case RCDATALessThan:
        case RAWTEXTLessThan:
        {
            const uint8_t text = state == RCDATALessThan ? RCDATAState : RAWTEXTState;
            if (c == '/')
            {
                // Cleared before a possible end tag name is gathered, since EndTagNameRule writes
                // the buffer back as text when the name does not match.
                m_buffer.Clear();
                state = text == RCDATAState ? RCDATAEndTagOpen : RAWTEXTEndTagOpen;
            }
            else
            {
                Emit('<');
                ReconsumeIn(text);
            }
            break;
        }
        case RCDATAEndTagOpen:
        case RAWTEXTEndTagOpen:
        case ScriptEndTagOpen:
        case ScriptEscapedEndTagOpen:
        {
            uint8_t fallback = ScriptEscaped;
            if (state == RCDATAEndTagOpen)
                fallback = RCDATAState;
            else if (state == RAWTEXTEndTagOpen)
                fallback = RAWTEXTState;
            else if (state == ScriptEndTagOpen)
                fallback = ScriptDataState;
            if (IsAlpha(c))
            {
                NewToken(HtmlToken::EndTag);
                // The EndTagName state directly follows its EndTagOpen state in the enum. The
                // letter is read again there, so it reaches both the name and m_buffer.
                ReconsumeIn(static_cast<uint8_t>(state + 1));
            }
            else
            {
                Emit("</");
                ReconsumeIn(fallback);
            }
            break;
        }
        case RCDATAEndTagName:
            EndTagNameRule(c, RCDATAState);
            break;
        case RAWTEXTEndTagName:
            EndTagNameRule(c, RAWTEXTState);
            break;
        case ScriptEndTagName:
            EndTagNameRule(c, ScriptDataState);
            break;
        case ScriptEscapedEndTagName:
            EndTagNameRule(c, ScriptEscaped);
            break;
        case ScriptLessThan:
            if (c == '/')
            {
                m_buffer.Clear();
                state = ScriptEndTagOpen;
            }
            else if (c == '!')
            {
                state = ScriptEscapeStart;
                Emit("<!");
            }
            else
            {
                Emit('<');
                ReconsumeIn(ScriptDataState);
            }
            break;
        case ScriptEscapeStart:
        case ScriptEscapeStartDash:
            if (c == '-')
            {
                // Two dashes right after "<!" lead straight to ScriptEscapedDashDash, so a ">"
                // that comes next ends the escape at once, as in "<!-->".
                state = state == ScriptEscapeStart ? ScriptEscapeStartDash : ScriptEscapedDashDash;
                Emit('-');
            }
            else
                ReconsumeIn(ScriptDataState);
            break;
        case ScriptEscaped:
        case ScriptEscapedDash:
        case ScriptEscapedDashDash:
        case ScriptDoubleEscaped:
        case ScriptDoubleEscapedDash:
        case ScriptDoubleEscapedDashDash:
        {
            // The escaped and the double-escaped states step alike, but only the double-escaped
            // ones emit the "<" as they see it.
            const bool doubled = state >= ScriptDoubleEscaped;
            const uint8_t text = doubled ? ScriptDoubleEscaped : ScriptEscaped;
            const uint8_t dashDash = doubled ? ScriptDoubleEscapedDashDash : ScriptEscapedDashDash;
            if (c == '-')
            {
                // From the second dash on the state stays put, so "--->" ends the escaped text
                // just as "-->" does.
                if (state != dashDash)
                    state = static_cast<uint8_t>(state + 1);
                Emit('-');
            }
            else if (c == '<')
            {
                state = doubled ? ScriptDoubleEscapedLessThan : ScriptEscapedLessThan;
                // In escaped text the "<" is held back because it may begin a real end tag, which
                // must not show up as text. In double-escaped text it cannot, so it is emitted
                // right away.
                if (doubled)
                    Emit('<');
            }
            else if (c == '>' && state == dashDash)
            {
                state = ScriptDataState;
                Emit('>');
            }
            else if (c == 0)
            {
                state = text;
                Emit(ReplacementUtf8);
            }
            else if (c == TokenizerEndOfInput)
                EmitEndOfFile();
            else
            {
                state = text;
                Emit(static_cast<char>(c));
            }
            break;
        }
        case ScriptEscapedLessThan:
            if (c == '/')
            {
                m_buffer.Clear();
                state = ScriptEscapedEndTagOpen;
            }
            else if (IsAlpha(c))
            {
                // A letter after "<" may spell "script"; the buffer gathers the word for
                // ScriptDoubleEscapeStart to compare.
                m_buffer.Clear();
                Emit('<');
                ReconsumeIn(ScriptDoubleEscapeStart);
            }
            else
            {
                Emit('<');
                ReconsumeIn(ScriptEscaped);
            }
            break;
        case ScriptDoubleEscapeStart:
        case ScriptDoubleEscapeEnd:
        {
            const bool start = state == ScriptDoubleEscapeStart;
            if (IsTokenizerWhitespace(c) || c == '/' || c == '>')
            {
                // A complete word "script" switches between the two levels, and any other word
                // stays on the level it came from. In "<!--<script>a</script>" the opening word
                // enters double-escaped text, and "</script>" only returns to escaped text instead
                // of closing the element. The letters are emitted as they pass, in their original
                // case.
                const bool isScript = m_buffer.View().Equals("script");
                state = start ? (isScript ? ScriptDoubleEscaped : ScriptEscaped) : (isScript ? ScriptEscaped : ScriptDoubleEscaped);
                Emit(static_cast<char>(c));
            }
            else if (IsAlpha(c))
            {
                AppendByteTo(m_buffer, FoldedByte(c));
                Emit(static_cast<char>(c));
            }
            else
                ReconsumeIn(start ? ScriptEscaped : ScriptDoubleEscaped);
            break;
        }
        case ScriptDoubleEscapedLessThan:
            if (c == '/')
            {
                m_buffer.Clear();
                state = ScriptDoubleEscapeEnd;
                Emit('/');
            }
            else
                ReconsumeIn(ScriptDoubleEscaped);
            break;
        case BeforeAttributeName:
            if (IsTokenizerWhitespace(c))
                break;
            // Handed on so that AfterAttributeName alone decides how a tag ends.
            if (c == '/' || c == '>' || c == TokenizerEndOfInput)
                ReconsumeIn(AfterAttributeName);
            else if (c == '=')
            {
                // An "=" where a name should begin is the first byte of the name: "<a =b>" has an
                // attribute named "=b". Left to AttributeName, it would end an empty name.
                StartAttribute();
                AppendByteTo(m_attribute.name, '=');
                state = AttributeName;
            }
            else
            {
                StartAttribute();
                ReconsumeIn(AttributeName);
            }
            break;
        case AttributeName:
            if (IsTokenizerWhitespace(c) || c == '/' || c == '>' || c == TokenizerEndOfInput)
            {
                // Has to run before the state changes, while the name is complete and no later
                // attribute has replaced it. The "=" branch below does the same.
                CheckDuplicateAttribute();
                ReconsumeIn(AfterAttributeName);
            }
            else if (c == '=')
            {
                CheckDuplicateAttribute();
                state = BeforeAttributeValue;
            }
            else if (c == 0)
                AppendReplacement(m_attribute.name);
            else
                AppendFoldedRun(m_attribute.name, TakeRun([](char b) { return EndsTagNameRun(b) || b == '='; }));
            break;
        case AfterAttributeName:
            if (IsTokenizerWhitespace(c))
                break;
            if (c == '/')
                state = SelfClosingStartTag;
            else if (c == '=')
                state = BeforeAttributeValue;
            else if (c == '>')
                EmitCurrentTokenInData();
            else if (c == TokenizerEndOfInput)
                EmitEndOfFile();
            else
            {
                StartAttribute();
                ReconsumeIn(AttributeName);
            }
            break;
        case BeforeAttributeValue:
            if (IsTokenizerWhitespace(c))
                break;
            if (c == '"')
                state = AttributeValueDouble;
            else if (c == '\'')
                state = AttributeValueSingle;
            else if (c == '>')
                EmitCurrentTokenInData();
            else
                ReconsumeIn(AttributeValueUnquoted);
            break;
        case AttributeValueDouble:
        case AttributeValueSingle:
        {
            // Only the quote that opened the value closes it; the other kind is ordinary text.
            const char quote = state == AttributeValueDouble ? '"' : '\'';
            if (c == quote)
                state = AfterAttributeValueQuoted;
            else if (c == '&')
                CharacterReference(state);
            else if (c == 0)
                AppendReplacement(m_attribute.value);
            else if (c == TokenizerEndOfInput)
                EmitEndOfFile();
            else
                dom::AppendGrowing(m_attribute.value, TakeRun([quote](char b) { return b == quote || b == '&' || b == 0; }));
            break;
        }
        case AttributeValueUnquoted:
            if (IsTokenizerWhitespace(c))
                state = BeforeAttributeName;
            else if (c == '&')
                CharacterReference(AttributeValueUnquoted);
            else if (c == '>')
                EmitCurrentTokenInData();
            else if (c == 0)
                AppendReplacement(m_attribute.value);
            else if (c == TokenizerEndOfInput)
                EmitEndOfFile();
            else
                AppendByteTo(m_attribute.value, c);
            break;
        case AfterAttributeValueQuoted:
            if (IsTokenizerWhitespace(c))
                state = BeforeAttributeName;
            else if (c == '/')
                state = SelfClosingStartTag;
            else if (c == '>')
                EmitCurrentTokenInData();
            else if (c == TokenizerEndOfInput)
                EmitEndOfFile();
            else
                ReconsumeIn(BeforeAttributeName);
            break;
        case SelfClosingStartTag:
            if (c == '>')
            {
                m_current.selfClosing = true;
                EmitCurrentTokenInData();
            }
            else if (c == TokenizerEndOfInput)
                EmitEndOfFile();
            else
                ReconsumeIn(BeforeAttributeName);
            break;
        case BogusComment:
            if (c == '>')
                EmitCurrentTokenInData();
            else if (c == TokenizerEndOfInput)
                EmitCurrentTokenAndEnd();
            else if (c == 0)
                AppendReplacement(m_current.data);
            else
                AppendByteTo(m_current.data, c);
            break;
        case PIOpen:
            if (IsAlpha(c) || c == '_')
                ReconsumeIn(PITarget);
            else if (c == TokenizerEndOfInput)
                EmitEndOfFile();
            else
                ReconsumeInBogusComment();
            break;
        case PITarget:
            if (c == '-' || (c >= '0' && c <= '9') || IsAlpha(c) || c == '_')
                AppendByteTo(m_buffer, c);
            else if (c == TokenizerEndOfInput)
                EmitEndOfFile();
            else if ((IsTokenizerWhitespace(c) || c == '>' || c == '?') && !EqualsIgnoringCaseForTokens(m_buffer, "xml") &&
                     !EqualsIgnoringCaseForTokens(m_buffer, "xml-stylesheet"))
            {
                NewToken(HtmlToken::ProcessingInstruction);
                m_current.name = m_buffer;
                ReconsumeIn(AfterPITarget);
            }
            else
                ReconsumeInBogusComment();
            break;
        case AfterPITarget:
            if (IsTokenizerWhitespace(c))
                break;
            if (c == TokenizerEndOfInput)
            {
                EmitEndOfFile();
                break;
            }
            ReconsumeIn(PIData);
            break;
        case PIData:
            // Held back because "?>" ends the instruction. A plain ">" ends it too. When no ">"
            // follows, PIQuestionMark puts the "?" back into the data, so "a?b?>" gives "a?b".
            if (c == '?')
                state = PIQuestionMark;
            else if (c == '>')
                EmitCurrentTokenInData();
            else if (c == TokenizerEndOfInput)
                EmitEndOfFile();
            else
                AppendByteTo(m_current.data, c);
            break;
        case PIQuestionMark:
            if (c == '>')
                EmitCurrentTokenInData();
            else if (c == TokenizerEndOfInput)
                EmitEndOfFile();
            else
            {
                AppendByteTo(m_current.data, '?');
                ReconsumeIn(PIData);
            }
            break;
        case MarkupDeclarationOpen:
            // Goes back to the byte just read, so that the look-aheads compare from the first byte
            // after "<!".
            Reconsume();
            if (LookAheadExactly("--"))
            {
                m_position += 2;
                NewToken(HtmlToken::Comment);
                state = CommentStart;
            }
            else if (LookAheadIgnoringCase("doctype"))
            {
                m_position += 7;
                state = DoctypeState;
            }
            else if (LookAheadExactly("[CDATA["))
            {
                if (!m_pendingText.IsEmpty())
                {
                    // Queues the earlier text and ends the step with the state unchanged. The next
                    // step finds the same "[CDATA[" again with no text pending, so cdataAllowed is
                    // read only after that text is in the queue.
                    FlushText();
                    break;
                }
                m_position += 7;
                if (cdataAllowed)
                    state = CDATASection;
                else
                {
                    NewToken(HtmlToken::Comment);
                    m_current.data = core::String("[CDATA[");
                    state = BogusComment;
                }
            }
            else
            {
                NewToken(HtmlToken::Comment);
                state = BogusComment;
            }
            break;
        case CommentStart:
            // "<!-->" and "<!--->" are complete, empty comments; the dash is held back in case it
            // belongs to the second form.
            if (c == '-')
                state = CommentStartDash;
            else if (c == '>')
                EmitCurrentTokenInData();
            else
                ReconsumeIn(CommentState);
            break;
        case CommentStartDash:
            if (c == '-')
                state = CommentEnd;
            else if (c == '>')
                EmitCurrentTokenInData();
            else if (c == TokenizerEndOfInput)
                EmitCurrentTokenAndEnd();
            else
            {
                AppendByteTo(m_current.data, '-');
                ReconsumeIn(CommentState);
            }
            break;
        case CommentState:
            if (c == '<')
            {
                // Added to the data at once, as "!" is below, whereas dashes are held back since
                // they may belong to the end. "<!--a<!-->" is therefore one comment with the data
                // "a<!".
                AppendByteTo(m_current.data, '<');
                state = CommentLessThan;
            }
            else if (c == '-')
                state = CommentEndDash;
            else if (c == 0)
                AppendReplacement(m_current.data);
            else if (c == TokenizerEndOfInput)
                EmitCurrentTokenAndEnd();
            else
                AppendByteTo(m_current.data, c);
            break;
        case CommentLessThan:
            if (c == '!')
            {
                AppendByteTo(m_current.data, '!');
                state = CommentLessThanBang;
            }
            else if (c == '<')
                AppendByteTo(m_current.data, '<');
            else
                ReconsumeIn(CommentState);
            break;
        case CommentLessThanBang:
            if (c == '-')
                state = CommentLessThanBangDash;
            else
                ReconsumeIn(CommentState);
            break;
        case CommentLessThanBangDash:
            if (c == '-')
                state = CommentLessThanBangDashDash;
            else
                ReconsumeIn(CommentEndDash);
            // The held dash is not lost: CommentEndDash adds it when no second one follows.
            break;
        case CommentLessThanBangDashDash:
            ReconsumeIn(CommentEnd);
            break;
        case CommentEndDash:
            if (c == '-')
                state = CommentEnd;
            else if (c == TokenizerEndOfInput)
                EmitCurrentTokenAndEnd();
            else
            {
                AppendByteTo(m_current.data, '-');
                ReconsumeIn(CommentState);
            }
            break;
        case CommentEnd:
            if (c == '>')
                EmitCurrentTokenInData();
            else if (c == '!')
                state = CommentEndBang;
            else if (c == '-')
                AppendByteTo(m_current.data, '-');
            else if (c == TokenizerEndOfInput)
                EmitCurrentTokenAndEnd();
            else
            {
                dom::AppendGrowing(m_current.data, "--");
                ReconsumeIn(CommentState);
            }
            break;
        case CommentEndBang:
            if (c == '-')
            {
                // "--!>" also closes a comment. Here the "--!" proves to be data, while the dash
                // just read may start the real end, so reading goes on in CommentEndDash.
                dom::AppendGrowing(m_current.data, "--!");
                state = CommentEndDash;
            }
            else if (c == '>')
                EmitCurrentTokenInData();
            else if (c == TokenizerEndOfInput)
                EmitCurrentTokenAndEnd();
            else
            {
                dom::AppendGrowing(m_current.data, "--!");
                ReconsumeIn(CommentState);
            }
            break;
        case DoctypeState:
            if (IsTokenizerWhitespace(c))
                state = BeforeDoctypeName;
            else if (c == TokenizerEndOfInput)
            {
                NewToken(HtmlToken::Doctype);
                EmitQuirksDoctypeAndEnd();
            }
            else
                ReconsumeIn(BeforeDoctypeName);
            break;
        case BeforeDoctypeName:
            if (IsTokenizerWhitespace(c))
                break;
            // Comes after the whitespace check, so the token is made once, at the first byte that
            // matters.
            NewToken(HtmlToken::Doctype);
            if (c == '>')
                EmitQuirksDoctypeInData();
            else if (c == TokenizerEndOfInput)
                EmitQuirksDoctypeAndEnd();
            else
            {
                // Tells a doctype with a name from one such as "<!doctype>", which has none and is
                // emitted with forceQuirks set.
                m_current.doctypeNamePresent = true;
                if (c == 0)
                    AppendReplacement(m_current.name);
                else
                    AppendByteTo(m_current.name, FoldedByte(c));
                state = DoctypeName;
            }
            break;
        case DoctypeName:
            if (IsTokenizerWhitespace(c))
                state = AfterDoctypeName;
            else if (c == '>')
                EmitCurrentTokenInData();
            else if (c == 0)
                AppendReplacement(m_current.name);
            else if (c == TokenizerEndOfInput)
                EmitQuirksDoctypeAndEnd();
            else
                AppendByteTo(m_current.name, FoldedByte(c));
            break;
        case AfterDoctypeName:
            if (IsTokenizerWhitespace(c))
                break;
            if (c == '>')
                EmitCurrentTokenInData();
            else if (c == TokenizerEndOfInput)
                EmitQuirksDoctypeAndEnd();
            else
            {
                Reconsume();
                if (LookAheadIgnoringCase("public"))
                {
                    m_position += 6;
                    state = AfterDoctypePublicKeyword;
                }
                else if (LookAheadIgnoringCase("system"))
                {
                    m_position += 6;
                    state = AfterDoctypeSystemKeyword;
                }
                else
                {
                    // Undoes the Reconsume above. ReconsumeIn steps back by itself, and without
                    // this the position would go back two bytes.
                    ++m_position;
                    m_current.forceQuirks = true;
                    ReconsumeIn(BogusDoctype);
                }
            }
            break;
        // The states before and after the first space share their rules, so a quote may follow the
        // keyword directly, as in PUBLIC"x".
        case AfterDoctypePublicKeyword:
        case BeforeDoctypePublicId:
        case AfterDoctypeSystemKeyword:
        case BeforeDoctypeSystemId:
        {
            const bool isPublic = state == AfterDoctypePublicKeyword || state == BeforeDoctypePublicId;
            if (IsTokenizerWhitespace(c))
            {
                state = isPublic ? BeforeDoctypePublicId : BeforeDoctypeSystemId;
                break;
            }
            if (c == '"' || c == '\'')
                StartDoctypeIdentifier(isPublic, c);
            else if (c == '>')
                EmitQuirksDoctypeInData();
            else if (c == TokenizerEndOfInput)
                EmitQuirksDoctypeAndEnd();
            else
            {
                m_current.forceQuirks = true;
                ReconsumeIn(BogusDoctype);
            }
            break;
        }
        case DoctypePublicIdDouble:
        case DoctypePublicIdSingle:
        case DoctypeSystemIdDouble:
        case DoctypeSystemIdSingle:
        {
            const bool isPublic = state == DoctypePublicIdDouble || state == DoctypePublicIdSingle;
            const int quote = (state == DoctypePublicIdDouble || state == DoctypeSystemIdDouble) ? '"' : '\'';
            core::String& target = isPublic ? *m_current.publicId : *m_current.systemId;
            if (c == quote)
                state = isPublic ? AfterDoctypePublicId : AfterDoctypeSystemId;
            else if (c == 0)
                AppendReplacement(target);
            else if (c == '>')
                EmitQuirksDoctypeInData();
            else if (c == TokenizerEndOfInput)
                EmitQuirksDoctypeAndEnd();
            else
                AppendByteTo(target, c);
            break;
        }
        case AfterDoctypePublicId:
        case BetweenDoctypeIds:
            if (IsTokenizerWhitespace(c))
            {
                state = BetweenDoctypeIds;
                break;
            }
            if (c == '>')
                EmitCurrentTokenInData();
            else if (c == '"' || c == '\'')
                StartDoctypeIdentifier(false, c);
            else if (c == TokenizerEndOfInput)
                EmitQuirksDoctypeAndEnd();
            else
            {
                m_current.forceQuirks = true;
                ReconsumeIn(BogusDoctype);
            }
            break;
        case AfterDoctypeSystemId:
            if (IsTokenizerWhitespace(c))
                break;
            if (c == '>')
                EmitCurrentTokenInData();
            else if (c == TokenizerEndOfInput)
                EmitQuirksDoctypeAndEnd();
            else
                ReconsumeIn(BogusDoctype);
            break;
        // Skips everything up to ">" and emits the doctype as gathered so far.
        case BogusDoctype:
            if (c == '>')
                EmitCurrentTokenInData();
            else if (c == TokenizerEndOfInput)
                EmitCurrentTokenAndEnd();
            break;
        case CDATASection:
            if (c == ']')
                state = CDATASectionBracket;
            else if (c == TokenizerEndOfInput)
                EmitEndOfFile();
            else
                Emit(static_cast<char>(c));
            break;
        case CDATASectionBracket:
            if (c == ']')
                state = CDATASectionEnd;
            else
            {
                // A single "]" is text. At the end of input it is emitted as well, before
                // CDATASection handles the end.
                Emit(']');
                ReconsumeIn(CDATASection);
            }
            break;
        case CDATASectionEnd:
            if (c == ']')
                Emit(']');
            else if (c == '>')
                state = DataState;
            else
            {
                Emit("]]");
                ReconsumeIn(CDATASection);
            }
            break;
        default:
            state = DataState;
            break;
        }
    }
}
