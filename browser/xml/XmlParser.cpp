/*
 * Parses XML text into a DOM document in one forward pass, without validating it and without
 * loading external entities. Input is read through a stack of frames: the bottom one is the
 * document text, and each entity referenced in content pushes its replacement text on top, so the
 * same code reads both. A second stack holds the open elements and a third the namespace bindings,
 * which an element's end cuts back to their earlier depth. Character data gathers in a pending
 * string that must be flushed before another node is added, or the order of children would change.
 * The first error is thrown as an exception and caught once in Parse, which keeps the tree built
 * so far and puts an error block into it.
 */
#include "browser/xml/XmlParser.h"

#include "browser/dom/Names.h"
#include "browser/net/CharacterReferences.h"
#include "core/Format.h"
#include "core/FindRepeats.h"
#include "core/KeyedHash.h"

namespace browser::xml
{
    namespace
    {
        constexpr const char* XmlNamespace = "http://www.w3.org/XML/1998/namespace";
        constexpr const char* XmlnsNamespace = "http://www.w3.org/2000/xmlns/";
        // The three limits bound the nesting of entity expansions, the total replacement text
        // expanded in one parse, and the number of attributes checked for duplicates by plain
        // comparison. Past the last, hashing takes over so that the cost does not grow with the
        // square of the count.
        constexpr uint64_t MaxEntityFrames = 40;
        constexpr uint64_t MaxExpandedBytes = 16777216;
        constexpr uint64_t ManyXmlAttributes = 8;

        // The namespace id alone tells the known namespaces apart. Only OtherNamespace covers many
        // URIs, so only there must the URI strings be compared too.
        bool SameAttributeKey(const dom::Attribute& a, const dom::Attribute& b) noexcept
        {
            return a.namespaceId == b.namespaceId && a.name.View().Equals(b.name) &&
                   (a.namespaceId != dom::OtherNamespace || a.namespaceURI.View().Equals(b.namespaceURI));
        }

        constexpr uint32_t NoRepeat = UINT32_MAX;

        // The first of count keys equal to an earlier one, or NoRepeat. hashAt gives keyed hashes
        // (core::KeyedHashString), so that a document cannot send keys of one hash.
        template <typename HashAt, typename Same>
        uint32_t FirstRepeat(uint64_t count, HashAt&& hashAt, Same&& same)
        {
            core::Array<uint32_t> hashes;
            hashes.Resize(count);
            for (uint64_t i = 0; i < count; ++i)
                hashes[i] = hashAt(i);
            uint32_t first = NoRepeat;
            // Only the first reported pair is kept, and that is what makes the error name the
            // earliest repeated key.
            core::FindRepeats(hashes.Data(), count, same, [&first](uint32_t index, uint32_t) {
                if (first == NoRepeat)
                    first = index;
            });
            return first;
        }

        // Raised inside the parser only, caught once at the top of a parse.
        struct Fatal
        {
            core::String message;
            // An offset into the normalized document text, even when the error arose inside an
            // entity.
            uint64_t position;
        };

        // Whether the name is the element's qualified name (its prefix, a colon and its local name, or
        // the local name alone), without making that name.
        bool IsQualifiedNameOf(core::StringView name, const dom::Element& element) noexcept
        {
            const core::StringView prefix = element.prefix;
            const core::StringView local = element.localName;
            if (prefix.IsEmpty())
                return name.Equals(local);
            // The length test comes first, so that the slices and the index below stay inside the
            // name. For prefix "svg" and local name "g", "svg:g" has 3 + 1 + 1 = 5 bytes and
            // passes.
            return name.Length() == prefix.Length() + 1 + local.Length() &&
                   core::StringView(name.Begin(), name.Begin() + prefix.Length()).Equals(prefix) &&
                   name[prefix.Length()] == ':' && core::StringView(name.Begin() + prefix.Length() + 1, name.End()).Equals(local);
        }

        bool IsBlank(char c) noexcept { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

        // Takes the length from the lead byte alone and checks nothing else. It presumes UTF-8
        // text, which ParseDocument ensures by decoding first.
        uint32_t SequenceLength(unsigned char lead) noexcept
        {
            if (lead < 0x80)
                return 1;
            if (lead < 0xE0)
                return 2;
            if (lead < 0xF0)
                return 3;
            return 4;
        }

        // Needs p before end. A sequence that runs past the end gives U+FFFD rather than reading
        // beyond it. The bytes E2 82 AC give (2 << 12) | (2 << 6) | 0x2C = 0x20AC.
        uint32_t DecodeAt(const char* p, const char* end) noexcept
        {
            const unsigned char lead = static_cast<unsigned char>(*p);
            const uint32_t length = SequenceLength(lead);
            if (static_cast<uint64_t>(end - p) < length)
                return 0xFFFD;
            switch (length)
            {
            case 1:
                return lead;
            case 2:
                return ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(p[1]) & 0x3Fu);
            case 3:
                return ((lead & 0x0Fu) << 12) | ((static_cast<unsigned char>(p[1]) & 0x3Fu) << 6) | (static_cast<unsigned char>(p[2]) & 0x3Fu);
            default:
                return ((lead & 0x07u) << 18) | ((static_cast<unsigned char>(p[1]) & 0x3Fu) << 12) |
                       ((static_cast<unsigned char>(p[2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(p[3]) & 0x3Fu);
            }
        }

        // The characters XML 1.0 permits: of the control characters below 0x20 only tab, line feed
        // and carriage return. Character references go through this test too, so "&#0;" is refused
        // just as a raw zero byte is.
        bool IsAllowedXmlChar(uint32_t c) noexcept
        {
            if (c == 0xFFFE || c == 0xFFFF || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
                return false;
            return c >= 0x20 || c == 0x9 || c == 0xA || c == 0xD;
        }

        const char* HexDigits() noexcept { return "0123456789ABCDEF"; }

        core::String HexByte(uint32_t value)
        {
            char bytes[2] = {HexDigits()[(value >> 4) & 0xF], HexDigits()[value & 0xF]};
            return core::String(bytes, 2);
        }

        bool IsPubidCharacter(uint32_t c) noexcept
        {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '\r' || c == '\n')
                return true;
            for (const char* o = "-'()+,./:=?;!*#@$_%"; *o != 0; ++o)
                if (c == static_cast<uint32_t>(*o))
                    return true;
            return false;
        }

        // A plain forward search that returns null when the bytes are absent or the range is
        // shorter than them. Callers pass the end of the current frame, so a closing "]]>" or "?>"
        // must stand in the same entity as its opening.
        const char* FindBytes(const char* from, const char* end, core::StringView what) noexcept
        {
            for (const char* p = from; p + what.Length() <= end; ++p)
                if (core::StringView(p, p + what.Length()).Equals(what))
                    return p;
            return nullptr;
        }

        void AppendUtf8(core::String& text, uint32_t c)
        {
            char bytes[4];
            const uint32_t n = core::Utf8::Encode(c, bytes);
            dom::AppendGrowing(text, core::StringView(bytes, bytes + n));
        }

        // Names are matched with their case. On false the text is left as it was, so callers can
        // go on to try other sources.
        bool AppendPredefinedEntity(core::StringView name, core::String& text)
        {
            const char* value = nullptr;
            if (name.Equals("lt"))
                value = "<";
            else if (name.Equals("gt"))
                value = ">";
            else if (name.Equals("amp"))
                value = "&";
            else if (name.Equals("apos"))
                value = "'";
            else if (name.Equals("quot"))
                value = "\"";
            if (value == nullptr)
                return false;
            dom::AppendGrowing(text, core::StringView(value));
            return true;
        }

        // A doctype with one of these public identifiers, compared byte for byte, switches on the
        // HTML entity names for the document. Otherwise a name such as "nbsp" is an error unless
        // the document declares it.
        const char* const HtmlEntityPublicIds[] = {
            "-//W3C//DTD XHTML 1.0 Transitional//EN",
            "-//W3C//DTD XHTML 1.1//EN",
            "-//W3C//DTD XHTML 1.0 Strict//EN",
            "-//W3C//DTD XHTML 1.0 Frameset//EN",
            "-//W3C//DTD XHTML Basic 1.0//EN",
            "-//W3C//DTD XHTML 1.1 plus MathML 2.0//EN",
            "-//W3C//DTD XHTML 1.1 plus MathML 2.0 plus SVG 1.1//EN",
            "-//W3C//DTD MathML 2.0//EN",
            "-//WAPFORUM//DTD XHTML Mobile 1.0//EN",
        };
    }

    // Makes every line end a single line feed before parsing, so positions and line counts refer
    // to this text. "a\r\nb\rc" becomes "a\nb\nc". Bytes between carriage returns are copied as
    // whole runs. A carriage return can afterwards enter the tree only through a character
    // reference.
    core::String NormalizeNewlines(core::StringView text)
    {
        core::String result;
        result.Reserve(text.Length());
        const char* run = text.Begin();
        for (const char* p = text.Begin(); p < text.End(); ++p)
        {
            if (*p != '\r')
                continue;
            result.AppendView(core::StringView(run, p));
            result.AppendView("\n");
            if (p + 1 < text.End() && p[1] == '\n')
                ++p;
            run = p + 1;
        }
        result.AppendView(core::StringView(run, text.End()));
        return result;
    }

    Parser::Parser(core::StringView text, core::StringView contentType)
        : m_text(NormalizeNewlines(text)), m_contentType(contentType.IsEmpty() ? core::StringView("application/xml") : contentType)
    {
        // The bottom frame carries only the position in the document. Its own text is not used, as
        // Cursor and InputEnd read m_text while it is the sole frame.
        m_frames.PushBack(InputFrame());
        // The xml prefix is bound without a declaration. This binding lies below those of every
        // element, so cutting back to an element's starting depth never removes it.
        m_namespaces.PushBack(NamespaceBinding{core::String("xml"), core::String(XmlNamespace)});
    }

    Parser::~Parser() = default;

    // Takes the position from the bottom frame, not the current one. Inside an entity, that is the
    // place just after the outermost reference, which is a place the author of the document can
    // find.
    void Parser::Fail(core::StringView message) { throw Fatal{core::String(message), m_frames[0].position}; }

    // The pointer stays usable only while the frame it came from is on the stack and unchanged.
    // Code that keeps text across a push or pop of frames has to copy it.
    const char* Parser::Cursor() const noexcept
    {
        const InputFrame& frame = m_frames[m_frames.Count() - 1];
        const core::String& text = m_frames.Count() == 1 ? m_text : frame.text;
        return text.Data() + frame.position;
    }

    const char* Parser::InputEnd() const noexcept
    {
        const core::String& text = m_frames.Count() == 1 ? m_text : m_frames[m_frames.Count() - 1].text;
        return text.Data() + text.Length();
    }

    bool Parser::AtEnd() const noexcept { return Cursor() >= InputEnd(); }

    // Looks only within the current frame, so markup cannot begin in an entity and finish in the
    // text after the reference.
    bool Parser::LookingAt(core::StringView bytes) const noexcept
    {
        const char* p = Cursor();
        return static_cast<uint64_t>(InputEnd() - p) >= bytes.Length() && core::StringView(p, p + bytes.Length()).Equals(bytes);
    }

    uint32_t Parser::CurrentCodePoint() const noexcept
    {
        if (AtEnd())
            return 0;
        return DecodeAt(Cursor(), InputEnd());
    }

    // Moves by one character. A sequence cut off by the end of the input counts as one byte, so
    // the position never passes the end and the loops above it still make progress.
    void Parser::Advance() noexcept
    {
        if (AtEnd())
            return;
        const uint64_t remaining = static_cast<uint64_t>(InputEnd() - Cursor());
        const uint32_t length = SequenceLength(static_cast<unsigned char>(*Cursor()));
        Skip(remaining < length ? 1 : length);
    }

    bool Parser::SkipBlanks() noexcept
    {
        bool skipped = false;
        while (!AtEnd() && IsBlank(*Cursor()))
        {
            Skip(1);
            skipped = true;
        }
        return skipped;
    }

    // Returns a view into the current frame, not a copy. Colons are accepted here as name
    // characters; SplitQName or the caller decides whether they are allowed.
    core::StringView Parser::ReadName(core::StringView message)
    {
        if (AtEnd() || !dom::IsXmlNameStartChar(CurrentCodePoint()))
            Fail(message);
        const char* start = Cursor();
        while (!AtEnd() && dom::IsXmlNameChar(CurrentCodePoint()))
            Advance();
        return core::StringView(start, Cursor());
    }

    // Runs over the whole document before anything is parsed, so a forbidden character anywhere
    // prevents all content, even if it stands after a well-formed start.
    void Parser::CheckCharacters()
    {
        const char* p = m_text.Data();
        const char* end = p + m_text.Length();
        while (p < end)
        {
            const unsigned char lead = static_cast<unsigned char>(*p);
            if (lead < 0x80)
            {
                if (lead < 0x20 && lead != 0x9 && lead != 0xA && lead != 0xD)
                {
                    // Nothing has been read yet, so the bottom frame's position is free to carry
                    // the place of the bad character to Fail. A byte 0x0B is reported as "Char
                    // 0x000B".
                    m_frames[0].position = static_cast<uint64_t>(p - m_text.Data());
                    Fail(core::FormatToString("Char 0x{0}{1} out of allowed range", HexByte(0), HexByte(lead)));
                }
                ++p;
                continue;
            }
            const uint32_t length = SequenceLength(lead);
            if (static_cast<uint64_t>(end - p) < length)
            {
                ++p;
                continue;
            }
            const uint32_t c = DecodeAt(p, end);
            if (!IsAllowedXmlChar(c))
            {
                m_frames[0].position = static_cast<uint64_t>(p - m_text.Data());
                Fail(core::FormatToString("Char 0x{0}{1} out of allowed range", HexByte((c >> 8) & 0xFF), HexByte(c & 0xFF)));
            }
            p += length;
        }
    }

    // The steps follow the grammar: declaration, prolog, root element, content, trailing comments
    // and instructions. An empty root leaves no open element, so ParseContent returns at once. The
    // document is moved out at the end, so one Parser serves one parse. The report is written only
    // on failure.
    core::Ptr<dom::Document> Parser::Parse(ErrorReport* report)
    {
        m_document = core::Ptr<dom::Document>(new dom::Document());
        m_document->contentType = m_contentType;
        m_document->ReportGlobalChange();
        try
        {
            CheckCharacters();
            // The blank distinguishes the declaration from an instruction such as
            // "<?xml-stylesheet", which ParseMisc must read as an ordinary node.
            if (LookingAt("<?xml") && m_text.Length() > 5 && IsBlank(m_text[5]))
                ParseXmlDeclaration();
            ParseMisc(false);
            ParseStartTag(m_document.Get(), m_document.Get());
            ParseContent();
            ParseMisc(true);
        }
        catch (Fatal& fatal)
        {
            // Text read just before the error is still pending. It is put into the tree first, so
            // that the page shows everything up to the error.
            if (!m_open.IsEmpty())
                FlushText();
            ErrorReport local;
            uint64_t p = fatal.position < m_text.Length() ? fatal.position : m_text.Length();
            int32_t line = 1, column = 1;
            for (uint64_t i = 0; i < p; ++i)
            {
                const unsigned char byte = static_cast<unsigned char>(m_text[i]);
                if (byte == '\n')
                {
                    ++line;
                    column = 1;
                }
                else if ((byte & 0xC0) != 0x80)
                    ++column;
            }
            local.message = static_cast<core::String&&>(fatal.message);
            local.line = line;
            local.column = column;
            // Must come before the report is moved to the caller, because the block shows the same
            // message. With an open or finished root it becomes the root's first child, otherwise
            // a child of the document.
            InsertParserError(m_document.Get(), local);
            if (report != nullptr)
                *report = static_cast<ErrorReport&&>(local);
        }
        return static_cast<core::Ptr<dom::Document>&&>(m_document);
    }

    // Reads "=", with blanks allowed around it, and a quoted string for the XML declaration. The
    // value is taken as it stands, with no references resolved and no blanks changed.
    core::String Parser::ReadQuotedValue()
    {
        SkipBlanks();
        if (AtEnd() || *Cursor() != '=')
            Fail("Blank needed here");
        Skip(1);
        SkipBlanks();
        if (AtEnd() || (*Cursor() != '"' && *Cursor() != '\''))
            Fail("String not started expecting ' or \"");
        const char quote = *Cursor();
        Skip(1);
        const char* start = Cursor();
        const char* p = start;
        while (p < InputEnd() && *p != quote)
            ++p;
        if (p >= InputEnd())
            Fail("String not closed expecting \" or '");
        Skip(static_cast<uint64_t>(p - start) + 1);
        return core::String(core::StringView(start, p));
    }

    void Parser::ParseXmlDeclaration()
    {
        Skip(5);
        SkipBlanks();
        if (!LookingAt("version"))
            Fail("Malformed declaration expecting version");
        Skip(7);
        // Version and encoding are checked for form only and their values dropped: the text was
        // already decoded when the Parser received it.
        ReadQuotedValue();
        if (SkipBlanks())
        {
            bool goToEnd = false;
            if (LookingAt("encoding"))
            {
                Skip(8);
                ReadQuotedValue();
                // Without a blank after the encoding value, nothing but "?>" may follow. Skipping
                // the standalone test makes a run-on such as encoding="utf-8"standalone="yes" fail
                // at the final check.
                if (!SkipBlanks())
                    goToEnd = true;
            }
            if (!goToEnd && LookingAt("standalone"))
            {
                Skip(10);
                const core::String value = ReadQuotedValue();
                if (!value.View().Equals("yes") && !value.View().Equals("no"))
                    Fail("standalone accepts only 'yes' or 'no'");
                SkipBlanks();
            }
        }
        if (!LookingAt("?>"))
            Fail("parsing XML declaration: '?>' expected");
        Skip(2);
    }

    // Reads what may stand outside the root element. Before the root it returns with the cursor
    // still on the "<" of the root's start tag; after the root it returns only at the end of the
    // input, so a second root element or loose text is an error.
    void Parser::ParseMisc(bool afterRoot)
    {
        while (true)
        {
            if (!AtEnd() && IsBlank(*Cursor()))
            {
                Skip(1);
                continue;
            }
            if (AtEnd())
            {
                if (!afterRoot)
                    Fail("Document is empty");
                return;
            }
            if (LookingAt("<!--"))
            {
                core::Ptr<dom::Node> comment = ParseComment();
                dom::AppendFreshChild(m_document.Get(), static_cast<core::Ptr<dom::Node>&&>(comment), m_document.Get());
                continue;
            }
            if (LookingAt("<?"))
            {
                core::Ptr<dom::Node> pi = ParseProcessingInstruction();
                dom::AppendFreshChild(m_document.Get(), static_cast<core::Ptr<dom::Node>&&>(pi), m_document.Get());
                continue;
            }
            if (!afterRoot)
            {
                if (LookingAt("<!DOCTYPE"))
                {
                    if (m_doctypeSeen)
                        Fail("A document may have only one doctype");
                    ParseDoctype();
                    continue;
                }
                // A "<" alone does not prove a start tag. The next character must be able to begin
                // a name, so that "<!FOO" or "< a" is refused here with the message about a
                // missing start tag.
                if (*Cursor() == '<' && Cursor() + 1 < InputEnd() && dom::IsXmlNameStartChar(DecodeAt(Cursor() + 1, InputEnd())))
                    return;
                Fail("Start tag expected, '<' not found");
            }
            Fail("Extra content at the end of the document");
        }
    }

    // Needs at least one open element. Children of an element with template contents go into that
    // separate tree, and the document handed back is then null, which ParseStartTag also takes as
    // a reason not to mark the element.
    dom::Node* Parser::CurrentParent(dom::Document** document) const noexcept
    {
        const OpenElement& open = m_open[m_open.Count() - 1];
        if (document != nullptr)
            *document = open.element->templateContents ? nullptr : open.document;
        if (open.element->templateContents)
            return open.element->templateContents.Get();
        return open.element;
    }

    void Parser::AppendToCurrentParent(core::Ptr<dom::Node> node)
    {
        dom::Document* document = nullptr;
        dom::Node* parent = CurrentParent(&document);
        dom::AppendFreshChild(parent, static_cast<core::Ptr<dom::Node>&&>(node), document);
    }

    // Runs until the root is closed, choosing by the next byte. Branches that add a node flush the
    // pending text first, while references and character data only add to it, so "a&amp;b" ends up
    // as one text node "a&b".
    void Parser::ParseContent()
    {
        while (!m_open.IsEmpty())
        {
            if (!AtEnd())
            {
                const char c = *Cursor();
                if (c == '<')
                {
                    if (LookingAt("</"))
                    {
                        FlushText();
                        ParseEndTag();
                    }
                    else if (LookingAt("<!--"))
                    {
                        FlushText();
                        AppendToCurrentParent(ParseComment());
                    }
                    else if (LookingAt("<![CDATA["))
                        ParseCData();
                    else if (LookingAt("<?"))
                    {
                        FlushText();
                        AppendToCurrentParent(ParseProcessingInstruction());
                    }
                    else
                    {
                        FlushText();
                        dom::Document* document = nullptr;
                        dom::Node* parent = CurrentParent(&document);
                        ParseStartTag(parent, document);
                    }
                }
                else if (c == '&')
                    ParseReferenceInContent();
                else
                    ParseCharacterData();
                continue;
            }
            // The end of the bottom frame with elements still open is an error. The end of an
            // entity frame is normal: the frame is dropped and reading goes on after the
            // reference. Pending text is not flushed, so text joins across the boundary.
            if (m_frames.Count() == 1)
                Fail(core::FormatToString("Premature end of data in tag {0}", m_open[m_open.Count() - 1].element->QualifiedName()));
            InputFrame& frame = Frame();
            // An entity must close every element it opens. With the replacement text "<b>x", one
            // element more is open at its end than when the frame was pushed, and the parse fails.
            if (m_open.Count() != frame.openElementDepth)
                Fail(core::FormatToString("Premature end of data in entity {0}", frame.entityName));
            m_frames.RemoveAt(m_frames.Count() - 1);
        }
    }

    void Parser::ParseCharacterData()
    {
        const char* start = Cursor();
        const char* p = start;
        const char* end = InputEnd();
        while (p < end && *p != '<' && *p != '&')
        {
            // XML forbids "]]>" in plain text. The cursor is moved up to it first, so that the
            // error names its place and not the start of the run.
            if (*p == ']' && end - p >= 3 && p[1] == ']' && p[2] == '>')
            {
                Skip(static_cast<uint64_t>(p - start));
                Fail("Sequence ']]>' not allowed in content");
            }
            ++p;
        }
        dom::AppendGrowing(m_pendingText, core::StringView(start, p));
        Skip(static_cast<uint64_t>(p - start));
    }

    // Appends to a text node that is already last, unless it is a CDATA section, which must stay a
    // node of its own. Does nothing without pending text, so it can be called before any node.
    void Parser::FlushText()
    {
        if (m_pendingText.IsEmpty() || m_open.IsEmpty())
            return;
        dom::Document* document = nullptr;
        dom::Node* parent = CurrentParent(&document);
        dom::Node* last = parent->LastChild();
        if (last != nullptr && last->nodeType == dom::TextNodeType && !static_cast<dom::Text*>(last)->isCDATA)
            static_cast<dom::Text*>(last)->AppendData(m_pendingText);
        else
            dom::AppendFreshChild(parent, core::Ptr<dom::Node>(new dom::Text(m_pendingText)), document);
        m_pendingText.Clear();
    }

    void Parser::ParseCData()
    {
        Skip(9);
        const char* start = Cursor();
        const char* close = FindBytes(start, InputEnd(), "]]>");
        if (close == nullptr)
            Fail("CData section not finished");
        // The text before the section is flushed only once the closing "]]>" is known, and before
        // the new node, to keep document order. An empty section still creates a node.
        FlushText();
        AppendToCurrentParent(core::Ptr<dom::Node>(new dom::CDATASection(core::StringView(start, close))));
        Skip(static_cast<uint64_t>(close - start) + 3);
    }

    core::Ptr<dom::Node> Parser::ParseComment()
    {
        Skip(4);
        const char* start = Cursor();
        const char* dashes = FindBytes(start, InputEnd(), "--");
        if (dashes == nullptr)
            Fail("Comment not terminated");
        // The first "--" has to belong to the closing "-->". Both "<!-- a -- b -->" and "<!-- a
        // --->" therefore fail, with the cursor placed on the double hyphen.
        if (dashes + 2 < InputEnd() && dashes[2] == '>')
        {
            Skip(static_cast<uint64_t>(dashes - start) + 3);
            return core::Ptr<dom::Node>(new dom::Comment(core::StringView(start, dashes)));
        }
        Skip(static_cast<uint64_t>(dashes - start));
        Fail("Double hyphen within comment");
    }

    core::Ptr<dom::Node> Parser::ParseProcessingInstruction()
    {
        Skip(2);
        const core::String target(ReadName("xmlParsePI : no target name"));
        // The target "xml" is refused in any letter case. A real declaration never comes here,
        // since Parse consumes it first; a declaration after leading blanks does, and fails.
        if (dom::AsciiLowercased(target).View().Equals("xml"))
            Fail("XML declaration allowed only at the start of the document");
        for (const char c : target)
            if (c == ':')
                Fail("colons are forbidden from PI names");
        // With no data the instruction may close right after its target. Otherwise a blank has to
        // separate them, and the data starts after all such blanks.
        if (LookingAt("?>"))
        {
            Skip(2);
            return core::Ptr<dom::Node>(new dom::ProcessingInstruction(target, core::StringView("")));
        }
        if (!SkipBlanks())
            Fail("ParsePI: PI space expected");
        const char* start = Cursor();
        const char* close = FindBytes(start, InputEnd(), "?>");
        if (close == nullptr)
            Fail("ParsePI: PI not terminated");
        Skip(static_cast<uint64_t>(close - start) + 2);
        return core::Ptr<dom::Node>(new dom::ProcessingInstruction(target, core::StringView(start, close)));
    }

    void Parser::ParseEndTag()
    {
        Skip(2);
        const core::StringView name = ReadName("xmlParseEndTag: '</' not found");
        SkipBlanks();
        if (AtEnd() || *Cursor() != '>')
            Fail("expected '>'");
        Skip(1);
        // An end tag inside an entity may close only elements opened in that same entity. As
        // entities are expanded only inside an element, this also means that the root is never
        // closed from within one.
        if (m_open.Count() <= Frame().openElementDepth)
            Fail(core::FormatToString("Unexpected end tag : {0}", name));
        OpenElement& open = m_open[m_open.Count() - 1];
        if (!IsQualifiedNameOf(name, *open.element))
            Fail(core::FormatToString("Opening and ending tag mismatch: {0} and {1}", open.element->QualifiedName(), name));
        // Drops the bindings the element declared, which then no longer apply to its following
        // siblings. Both steps use the open record, so the stack entry is removed last.
        m_namespaces.Resize(open.namespaceDepth);
        m_open.RemoveAt(m_open.Count() - 1);
    }

    // Starts on "&#" and consumes the ";". Only a lower-case "x" selects hexadecimal: "&#x41;"
    // gives 4 * 16 + 1 = 65, while "&#X41;" fails as a bad decimal digit.
    uint32_t Parser::ReadCharacterReference()
    {
        Skip(2);
        bool hex = false;
        if (!AtEnd() && *Cursor() == 'x')
        {
            hex = true;
            Skip(1);
        }
        uint32_t value = 0;
        bool digits = false;
        while (!AtEnd() && *Cursor() != ';')
        {
            const char c = *Cursor();
            uint32_t digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<uint32_t>(c - '0');
            else if (hex && c >= 'a' && c <= 'f')
                digit = static_cast<uint32_t>(c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F')
                digit = static_cast<uint32_t>(c - 'A' + 10);
            else
                Fail(hex ? "xmlParseCharRef: invalid hexadecimal value" : "xmlParseCharRef: invalid decimal value");
            const uint64_t next = static_cast<uint64_t>(value) * (hex ? 16 : 10) + digit;
            // The value sticks at 0x110000, one past the last code point. However many digits
            // follow, it cannot wrap round to a permitted character, and the final check refuses
            // it.
            value = next > 0x110000 ? 0x110000 : static_cast<uint32_t>(next);
            digits = true;
            Skip(1);
        }
        if (AtEnd() || !digits)
            Fail("xmlParseCharRef: invalid value");
        Skip(1);
        if (!IsAllowedXmlChar(value))
            Fail(core::FormatToString("xmlParseCharRef: invalid xmlChar value {0}", static_cast<uint64_t>(value)));
        return value;
    }

    // ---- Start tags and namespaces

    void Parser::SplitQName(core::StringView name, core::StringView& prefix, core::StringView& local)
    {
        // The views returned point into the given name. A name without a colon has an empty
        // prefix. At most one colon is allowed, with something on each side, and the local part
        // must begin as a name does: "a:1" fails though ReadName accepts it.
        const char* colon = nullptr;
        for (const char* p = name.Begin(); p < name.End(); ++p)
        {
            if (*p != ':')
                continue;
            if (colon != nullptr)
                Fail(core::FormatToString("Failed to parse QName '{0}'", name));
            colon = p;
        }
        if (colon == nullptr)
        {
            prefix = core::StringView("");
            local = name;
            return;
        }
        if (colon == name.Begin() || colon + 1 == name.End() || !dom::IsXmlNameStartChar(DecodeAt(colon + 1, name.End())))
            Fail(core::FormatToString("Failed to parse QName '{0}'", name));
        prefix = core::StringView(name.Begin(), colon);
        local = core::StringView(colon + 1, name.End());
    }

    bool Parser::LookUpNamespace(core::StringView prefix, core::String& uri) const
    {
        // Searches from the newest binding back, so an inner declaration hides an outer one. An
        // unbound prefix gives false, but the empty prefix without a binding is valid and means no
        // namespace.
        for (uint64_t i = m_namespaces.Count(); i-- > 0;)
        {
            if (m_namespaces[i].prefix.View().Equals(prefix))
            {
                uri = m_namespaces[i].namespaceURI;
                return true;
            }
        }
        uri.Clear();
        return prefix.IsEmpty();
    }

    // Returns the value with references resolved. Raw tabs and line feeds become spaces, while a
    // character reference is added untouched: a line break in the source turns into a space, but
    // "&#10;" remains a line feed.
    core::String Parser::ReadAttributeValue()
    {
        if (AtEnd() || (*Cursor() != '"' && *Cursor() != '\''))
            Fail("AttValue: \" or ' expected");
        const char quote = *Cursor();
        Skip(1);
        core::String value;
        while (true)
        {
            if (AtEnd())
                Fail("AttValue: ' expected");
            const char c = *Cursor();
            if (c == quote)
                break;
            if (c == '<')
                Fail("Unescaped '<' not allowed in attributes values");
            if (IsBlank(c))
            {
                dom::AppendByte(value, ' ');
                Skip(1);
                continue;
            }
            if (c == '&')
            {
                if (LookingAt("&#"))
                {
                    AppendUtf8(value, ReadCharacterReference());
                    continue;
                }
                Skip(1);
                const core::String name(ReadName("xmlParseEntityRef: no name"));
                if (AtEnd() || *Cursor() != ';')
                    Fail("EntityRef: expecting ';'");
                Skip(1);
                // The expansion goes straight into the value and never through the cursor, so a
                // quote inside the entity does not end the attribute.
                ExpandInAttribute(name, value, 1);
                continue;
            }
            // A run of ordinary bytes at once.
            const char* start = Cursor();
            const char* p = start;
            while (p < InputEnd() && *p != quote && *p != '<' && *p != '&' && !IsBlank(*p))
                ++p;
            dom::AppendGrowing(value, core::StringView(start, p));
            Skip(static_cast<uint64_t>(p - start));
        }
        Skip(1);
        return value;
    }

    // Works in stages, because a declaration may come after the names that use it: read all
    // attributes, bind the declared namespaces, resolve the element name, resolve the attribute
    // names, then attach the element. Starts on "<"; the end of the tag decides whether the
    // element is left open.
    void Parser::ParseStartTag(dom::Node* parent, dom::Document* document)
    {
        Skip(1);
        const core::String qualifiedName(ReadName("StartTag: invalid element name"));
        const uint64_t namespaceDepth = m_namespaces.Count();
        // Read in the element's own form, the qualified name in place of the local one until the
        // namespaces are known; then completed in place and handed to the element whole.
        core::Array<dom::Attribute> attributes;
        // Where a check of each attribute past the first few on its own would have stopped the parse.
        core::Array<uint64_t> ends;
        // The keyed hashes of the names, once there are more than a few, each taken as its name
        // is read and still at hand rather than in a pass of its own over the whole list.
        core::Array<uint32_t> nameHashes;
        // Names past the first few are checked once the tag is read (or fails), in one pass that
        // stays linear on hostile input; its first repeat is the one a check of each in turn finds.
        const auto failOnRepeatedName = [&attributes, &ends, &nameHashes] {
            if (attributes.Count() <= ManyXmlAttributes)
                return;
            uint32_t repeat = NoRepeat;
            core::FindRepeats(
                nameHashes.Data(), attributes.Count(),
                [&attributes](uint32_t a, uint32_t b) { return attributes[a].name.View().Equals(attributes[b].name); },
                [&repeat](uint32_t index, uint32_t) {
                    if (repeat == NoRepeat)
                        repeat = index;
                });
            // The first eight attributes were compared as they were read, so a repeat found here
            // has index 8 or more. The ends list starts at that index: a repeat at 10 takes its
            // position from ends[2].
            if (repeat != NoRepeat)
                throw Fatal{core::FormatToString("Attribute {0} redefined", attributes[repeat].name), ends[repeat - ManyXmlAttributes]};
        };
        bool emptyElement = false;
        // Whether a name could declare a namespace: only then are they walked for declarations.
        bool declares = false;
        // Whether a name has a prefix: without one and without declarations every record read is
        // already complete.
        bool colons = false;
        try
        {
            while (true)
            {
                const bool blank = SkipBlanks();
                if (LookingAt("/>"))
                {
                    Skip(2);
                    emptyElement = true;
                    break;
                }
                if (LookingAt(">"))
                {
                    Skip(1);
                    break;
                }
                if (AtEnd())
                    Fail(core::FormatToString("Couldn't find end of Start Tag {0}", qualifiedName));
                if (!blank)
                    Fail("attributes construct error");
                core::String name(ReadName("error parsing attribute name"));
                SkipBlanks();
                if (AtEnd() || *Cursor() != '=')
                    Fail(core::FormatToString("Specification mandates value for attribute {0}", name));
                Skip(1);
                SkipBlanks();
                core::String value = ReadAttributeValue();
                bool repeated = false;
                // Up to the eighth attribute, comparing with all earlier ones is cheap and reports
                // the repeat immediately.
                if (attributes.Count() < ManyXmlAttributes)
                    for (const dom::Attribute& earlier : attributes)
                        if (earlier.name.View().Equals(name))
                            repeated = true;
                if (repeated)
                    Fail(core::FormatToString("Attribute {0} redefined", name));
                if (attributes.Count() >= ManyXmlAttributes)
                {
                    // The position just after the value is kept because the check runs later, when
                    // the cursor has moved on.
                    ends.PushBack(m_frames[0].position);
                    // When the ninth attribute arrives, the hashes of the first eight are filled
                    // in, so that from then on nameHashes has one entry for each attribute, at the
                    // same index.
                    if (nameHashes.IsEmpty())
                        for (const dom::Attribute& earlier : attributes)
                            nameHashes.PushBack(core::KeyedHashString(earlier.name));
                    nameHashes.PushBack(core::KeyedHashString(name));
                }
                // Both flags, like the hash above, must be taken before the name is moved into the
                // record below.
                colons = colons || __builtin_memchr(name.Data(), ':', name.Length()) != nullptr;
                declares = declares || (name.Length() >= 5 && core::StringView(name.Data(), name.Data() + 5).Equals("xmlns"));
                dom::Attribute read;
                read.name = static_cast<core::String&&>(name);
                read.value = static_cast<core::String&&>(value);
                attributes.PushBack(static_cast<dom::Attribute&&>(read));
            }
        }
        catch (const Fatal&)
        {
            // A repeated name among the attributes already read lies earlier in the text than the
            // error just caught, so it takes precedence. Only if there is none is the caught error
            // thrown on.
            failOnRepeatedName();
            throw;
        }
        failOnRepeatedName();
        // All declarations are bound before any name is looked up, so in <a:x xmlns:a="u"> the
        // element can use a prefix that its own tag declares.
        for (uint64_t i = 0; declares && i < attributes.Count(); ++i)
        {
            const dom::Attribute& attribute = attributes[i];
            const core::StringView name = attribute.name;
            if (name.Equals("xmlns"))
            {
                if (attribute.value.View().Equals(XmlNamespace) || attribute.value.View().Equals(XmlnsNamespace))
                    Fail("xmlns: URI is reserved for a prefix of its own");
                m_namespaces.PushBack(NamespaceBinding{core::String(""), attribute.value});
                continue;
            }
            if (name.Length() < 6 || !core::StringView(name.Begin(), name.Begin() + 6).Equals("xmlns:"))
                continue;
            const core::StringView prefix(name.Begin() + 6, name.End());
            bool colon = false;
            for (const char c : prefix)
                colon = colon || c == ':';
            if (prefix.IsEmpty() || colon)
                Fail(core::FormatToString("Failed to parse QName '{0}'", name));
            if (prefix.Equals("xmlns"))
                Fail("xmlns: the prefix xmlns cannot be declared");
            // Covers both directions: the prefix xml may be declared only with its own URI, and no
            // other prefix may take that URI. The two tests must therefore agree, either both true
            // or both false.
            if (prefix.Equals("xml") != attribute.value.View().Equals(XmlNamespace))
                Fail("xml namespace prefix mapped to wrong URI");
            if (attribute.value.View().Equals(XmlnsNamespace))
                Fail("reuse of the xmlns namespace name is forbidden");
            // A prefix cannot be undeclared. The default namespace can: xmlns="" was handled above
            // and binds the empty prefix to no namespace.
            if (attribute.value.IsEmpty())
                Fail(core::FormatToString("xmlns:{0}: Empty XML namespace is not allowed", prefix));
            m_namespaces.PushBack(NamespaceBinding{core::String(prefix), attribute.value});
        }
        core::StringView prefix, local;
        SplitQName(qualifiedName, prefix, local);
        if (prefix.Equals("xmlns"))
            Fail(core::FormatToString("xmlns: prefix is reserved, as in {0}", qualifiedName));
        core::String namespaceURI;
        if (!LookUpNamespace(prefix, namespaceURI))
            Fail(core::FormatToString("Namespace prefix {0} on {1} is not defined", prefix, local));
        core::Ptr<dom::Element> element(new dom::Element(local, namespaceURI, prefix));
        // Marking is done before the element joins the tree. It is limited to page documents, as
        // set by ParseDocument, and to elements outside template contents, where document is null.
        if (marksParserMadeSheetOwners && document != nullptr)
            dom::MarkParserMadeSheetOwner(element.Get());
        // Namespaces and local names past the first few are checked as the names are above.
        // Without a prefix every attribute's key is its name (the xmlns attribute's in a namespace of
        // its own), and the names were found unique above: only prefixed ones are checked again.
        bool prefixed = false;
        // The attributes completed so far, the first of the array.
        uint64_t placedCount = 0;
        const auto failOnRepeatedKey = [this, &attributes, &placedCount, &prefixed] {
            const core::Array<dom::Attribute>& placed = attributes;
            // With eight or fewer completed attributes the direct comparison in the loop has
            // covered everything.
            if (placedCount <= ManyXmlAttributes || !prefixed)
                return;
            const uint32_t repeat = FirstRepeat(
                placedCount,
                [&placed](uint64_t i) {
                    // The hash uses the same parts that SameAttributeKey compares, the URI only
                    // for OtherNamespace. Equal keys thus get equal hashes, which the search for
                    // repeats needs.
                    const uint32_t space = placed[i].namespaceId == dom::OtherNamespace ? core::KeyedHashString(placed[i].namespaceURI)
                                                                                        : placed[i].namespaceId;
                    return core::KeyedHashString(placed[i].name) ^ (space * 0x9E3779B1u);
                },
                [&placed](uint32_t a, uint32_t b) { return SameAttributeKey(placed[a], placed[b]); });
            if (repeat == NoRepeat)
                return;
            const dom::Attribute& attribute = placed[repeat];
            const core::StringView space = attribute.namespaceId == dom::OtherNamespace ? attribute.namespaceURI.View()
                                                                                       : dom::NamespaceURIOf(attribute.namespaceId);
            Fail(core::FormatToString("Namespaced Attribute {0} in '{1}' redefined", attribute.name, space));
        };
        try
        {
            // Skipped as a whole when no name has a colon or begins with "xmlns"; placedCount then
            // stays 0 and the key check has nothing to do. The count grows only after a record is
            // complete, so a failure midway leaves the unfinished one out.
            for (; (declares || colons) && placedCount < attributes.Count(); ++placedCount)
            {
                dom::Attribute& record = attributes[placedCount];
                core::StringView attributePrefix(""), attributeLocal;
                core::String attributeNs;
                // The plain xmlns attribute gets the XMLNS namespace but no prefix, the form by
                // which ParseFragment recognizes a default declaration.
                if (record.name.View().Equals("xmlns"))
                {
                    attributeLocal = "xmlns";
                    attributeNs = core::String(XmlnsNamespace);
                }
                else
                {
                    SplitQName(record.name, attributePrefix, attributeLocal);
                    // The xmlns prefix can never be in the bindings, as declaring it is refused,
                    // so its URI is supplied here. An attribute without a prefix is not looked up:
                    // the default namespace applies to elements only.
                    if (attributePrefix.Equals("xmlns"))
                        attributeNs = core::String(XmlnsNamespace);
                    else if (!attributePrefix.IsEmpty() && !LookUpNamespace(attributePrefix, attributeNs))
                        Fail(core::FormatToString("Namespace prefix {0} for {1} on {2} is not defined", attributePrefix, attributeLocal, qualifiedName));
                }
                prefixed = prefixed || !attributePrefix.IsEmpty();
                const uint8_t namespaceId = dom::NamespaceIdOf(attributeNs);
                bool redefined = false;
                if (placedCount < ManyXmlAttributes)
                    for (uint64_t i = 0; i < placedCount; ++i)
                    {
                        const dom::Attribute& earlier = attributes[i];
                        // Catches attributes that differ as written but not in meaning: with a and
                        // b bound to the same URI, a:x and b:x are one attribute. The earlier
                        // records already hold their local names.
                        redefined = redefined ||
                                    (earlier.namespaceId == namespaceId && earlier.name.View().Equals(attributeLocal) &&
                                     (namespaceId != dom::OtherNamespace || earlier.namespaceURI.View().Equals(attributeNs)));
                    }
                if (redefined)
                    Fail(core::FormatToString("Namespaced Attribute {0} in '{1}' redefined", attributeLocal, attributeNs));
                // The name read becomes the local name: a new string only where a prefix is cut off.
                if (!attributePrefix.IsEmpty())
                {
                    // Prefix and local part are views into record.name. The prefix is stored and
                    // the local part copied before the name is replaced, since the replacement
                    // would invalidate both views.
                    record.prefix = attributePrefix;
                    core::String localName(attributeLocal);
                    record.name = static_cast<core::String&&>(localName);
                }
                record.namespaceId = namespaceId;
                if (namespaceId == dom::OtherNamespace)
                    record.namespaceURI = attributeNs;
            }
        }
        catch (const Fatal&)
        {
            // As with the names, a repeat among the attributes already completed comes first in
            // the tag and is reported in place of the later error.
            failOnRepeatedKey();
            throw;
        }
        failOnRepeatedKey();
        // Identities were checked above: the element takes the list without its own search.
        attributes.ShrinkToFit();
        element->attributes = static_cast<core::Array<dom::Attribute>&&>(attributes);
        // The plain pointer is taken before Detach gives the element to the tree, which owns it
        // from then on. The stack of open elements only refers to it.
        dom::Element* placed = element.Get();
        dom::AppendFreshChild(parent, core::Ptr<dom::Node>(element.Detach()), document);
        if (emptyElement)
        {
            // An empty element has no end tag to cut back its bindings, so that happens here and
            // it is never put on the stack.
            m_namespaces.Resize(namespaceDepth);
            return;
        }
        // Stores the depth from before this tag's own declarations, which is what ParseEndTag cuts
        // back to.
        m_open.PushBack(OpenElement{placed, namespaceDepth, document});
    }

    // ---- Document type declaration and entities

    core::String Parser::ReadLiteral(bool isPublic)
    {
        // The flag chooses the messages and limits a public identifier to the characters XML
        // allows there. A system identifier may hold anything but its own quote. No reference is
        // resolved in either.
        if (AtEnd() || (*Cursor() != '"' && *Cursor() != '\''))
            Fail(isPublic ? "PUBLIC, the Public Identifier is missing" : "SystemLiteral \" or ' expected");
        const char quote = *Cursor();
        Skip(1);
        const char* start = Cursor();
        while (true)
        {
            if (AtEnd())
                Fail("Unfinished SystemLiteral");
            if (*Cursor() == quote)
                break;
            if (isPublic && !IsPubidCharacter(CurrentCodePoint()))
                Fail("Unfinished PubidLiteral");
            Advance();
        }
        core::String literal(core::StringView(start, Cursor()));
        Skip(1);
        return literal;
    }

    // The identifiers are recorded but nothing is loaded from them. PUBLIC needs both literals,
    // SYSTEM one, and a doctype may have neither.
    void Parser::ParseDoctype()
    {
        Skip(9);
        if (!SkipBlanks())
            Fail("Space required after 'DOCTYPE'");
        const core::String name(ReadName("xmlParseDocTypeDecl : no DOCTYPE name !"));
        core::String publicId, systemId;
        if (SkipBlanks())
        {
            if (LookingAt("PUBLIC"))
            {
                Skip(6);
                if (!SkipBlanks())
                    Fail("Space required after 'PUBLIC'");
                publicId = ReadLiteral(true);
                if (!SkipBlanks())
                    Fail("Space required after the Public Identifier");
                systemId = ReadLiteral(false);
                SkipBlanks();
            }
            else if (LookingAt("SYSTEM"))
            {
                Skip(6);
                if (!SkipBlanks())
                    Fail("Space required after 'SYSTEM'");
                systemId = ReadLiteral(false);
                SkipBlanks();
            }
        }
        if (LookingAt("["))
        {
            Skip(1);
            ParseInternalSubset();
            // ParseInternalSubset returns with the cursor still on the "]", which is consumed
            // here.
            Skip(1);
            SkipBlanks();
        }
        if (!LookingAt(">"))
            Fail("DOCTYPE improperly terminated");
        Skip(1);
        // The node is added only when the whole declaration has been read, so a malformed doctype
        // leaves none in the tree.
        dom::AppendFreshChild(m_document.Get(), core::Ptr<dom::Node>(new dom::DocumentType(name, publicId, systemId)), m_document.Get());
        m_doctypeSeen = true;
        for (const char* id : HtmlEntityPublicIds)
            if (publicId.View().Equals(core::StringView(id)))
                m_htmlEntitiesAllowed = true;
    }

    // Of the declarations, only entities have an effect. Element, attribute and notation
    // declarations are passed over, and comments and instructions are checked for form but their
    // nodes dropped.
    void Parser::ParseInternalSubset()
    {
        while (true)
        {
            SkipBlanks();
            if (AtEnd())
                Fail("DOCTYPE improperly terminated");
            if (LookingAt("]"))
                return;
            if (LookingAt("%"))
            {
                Skip(1);
                ReadName("PEReference: no name");
                if (!LookingAt(";"))
                    Fail("PEReference: expecting ';'");
                Skip(1);
                // Parameter entities are not expanded, and the skipped one might have declared
                // something. Entity declarations after this point are parsed but no longer
                // recorded, as a non-validating parser must not rely on them.
                m_parameterReferenceSeen = true;
            }
            else if (LookingAt("<!ENTITY"))
                ParseEntityDeclaration();
            else if (LookingAt("<!ELEMENT") || LookingAt("<!ATTLIST") || LookingAt("<!NOTATION"))
                SkipMarkupDeclaration();
            else if (LookingAt("<!--"))
                ParseComment();
            else if (LookingAt("<?"))
                ParseProcessingInstruction();
            else
                Fail("internal error: xmlParseInternalSubset: error detected in Markup declaration");
        }
    }

    void Parser::SkipMarkupDeclaration()
    {
        Skip(2);
        while (true)
        {
            if (AtEnd())
                Fail("Declaration not terminated");
            const char c = *Cursor();
            Skip(1);
            // A quoted string is skipped as a unit, so a ">" inside it, as in <!ATTLIST a b CDATA
            // ">">, does not end the declaration.
            if (c == '"' || c == '\'')
            {
                while (!AtEnd() && *Cursor() != c)
                    Skip(1);
                if (AtEnd())
                    Fail("Declaration not terminated");
                Skip(1);
            }
            else if (c == '>')
                return;
        }
    }

    // The full syntax is checked even for declarations that will be dropped, so a malformed one
    // stops the parse either way.
    void Parser::ParseEntityDeclaration()
    {
        Skip(8);
        if (!SkipBlanks())
            Fail("Space required after '<!ENTITY'");
        bool parameter = false;
        if (LookingAt("%"))
        {
            Skip(1);
            if (!SkipBlanks())
                Fail("Space required after '%'");
            parameter = true;
        }
        const core::String name(ReadName("xmlParseEntityDecl: no name"));
        for (const char c : name)
            if (c == ':')
                Fail("colons are forbidden from entities names");
        if (!SkipBlanks())
            Fail("Space required after the entity name");
        EntityRecord record;
        record.name = name;
        if (LookingAt("\"") || LookingAt("'"))
            record.replacement = ReadEntityReplacement();
        else
        {
            // The identifiers of an external entity are read and forgotten. What remains is the
            // flag, by which a reference in content adds nothing and one in an attribute is an
            // error.
            record.external = true;
            if (LookingAt("SYSTEM"))
            {
                Skip(6);
                if (!SkipBlanks())
                    Fail("Space required after 'SYSTEM'");
                ReadLiteral(false);
            }
            else if (LookingAt("PUBLIC"))
            {
                Skip(6);
                if (!SkipBlanks())
                    Fail("Space required after 'PUBLIC'");
                ReadLiteral(true);
                if (!SkipBlanks())
                    Fail("Space required after the Public Identifier");
                ReadLiteral(false);
            }
            else
                Fail("Entity value required");
            if (SkipBlanks() && LookingAt("NDATA"))
            {
                if (parameter)
                    Fail("A parameter entity cannot be unparsed");
                Skip(5);
                if (!SkipBlanks())
                    Fail("Space required after 'NDATA'");
                ReadName("NDATA: no notation name");
                record.unparsed = true;
            }
        }
        SkipBlanks();
        if (!LookingAt(">"))
            Fail("xmlParseEntityDecl: entity not terminated");
        Skip(1);
        const bool predefined = name.View().Equals("lt") || name.View().Equals("gt") || name.View().Equals("amp") ||
                                name.View().Equals("apos") || name.View().Equals("quot");
        // The first declaration of a name is binding and later ones are ignored. The five
        // predefined names are never recorded, so a document cannot change what "lt" means.
        if (parameter || predefined || m_parameterReferenceSeen || FindEntity(name) != nullptr)
            return;
        // The index stores the place the record is about to take, so the two lines must stay
        // together and in this order.
        m_entityIndex.Insert(name, m_entities.Count());
        m_entities.PushBack(static_cast<EntityRecord&&>(record));
    }

    // Character references are resolved now, entity references kept as text for the time of use.
    // The value "&#38;#60;" is stored as "&#60;", and a later reference in content turns that into
    // a "<" that is text, not markup.
    core::String Parser::ReadEntityReplacement()
    {
        const char quote = *Cursor();
        Skip(1);
        core::String text;
        while (true)
        {
            if (AtEnd())
                Fail("EntityValue: \" or ' expected");
            const char c = *Cursor();
            if (c == quote)
            {
                Skip(1);
                return text;
            }
            if (c == '%')
                Fail("PEReferences forbidden in internal subset");
            if (c == '&')
            {
                if (LookingAt("&#"))
                {
                    AppendUtf8(text, ReadCharacterReference());
                    continue;
                }
                Skip(1);
                const core::StringView name = ReadName("EntityRef: no name");
                if (!LookingAt(";"))
                    Fail("EntityRef: expecting ';'");
                Skip(1);
                dom::AppendByte(text, '&');
                dom::AppendGrowing(text, name);
                dom::AppendByte(text, ';');
                continue;
            }
            const char* start = Cursor();
            Advance();
            dom::AppendGrowing(text, core::StringView(start, Cursor()));
        }
    }

    // The pointer goes into the record array, so it must not be kept while further entities are
    // being declared.
    const EntityRecord* Parser::FindEntity(core::StringView name) const
    {
        const uint64_t* index = m_entityIndex.Find(name);
        return index != nullptr ? &m_entities[*index] : nullptr;
    }

    bool Parser::AppendHtmlNamedEntity(core::StringView name, core::String& text) const
    {
        if (!m_htmlEntitiesAllowed)
            return false;
        core::String withSemicolon(name);
        withSemicolon.AppendView(";");
        const NamedCharacterReferenceMatch match = FindNamedCharacterReference(withSemicolon);
        // The lookup may match just a leading part of the name, so the match has to cover all of
        // it, semicolon included.
        if (!match.found || match.length != withSemicolon.Length())
            return false;
        AppendUtf8(text, match.first);
        // Some HTML names stand for two characters; a second value of 0 means there is only one.
        if (match.second != 0)
            AppendUtf8(text, match.second);
        return true;
    }

    // Tries the sources in order: character reference, predefined name, declared entity, HTML
    // name. A document's own declaration therefore beats the HTML meaning. Text from the first two
    // goes into the pending text without being parsed again, so "&lt;" cannot open a tag.
    void Parser::ParseReferenceInContent()
    {
        if (LookingAt("&#"))
        {
            AppendUtf8(m_pendingText, ReadCharacterReference());
            return;
        }
        Skip(1);
        const core::String name(ReadName("xmlParseEntityRef: no name"));
        if (!LookingAt(";"))
            Fail("EntityRef: expecting ';'");
        Skip(1);
        if (AppendPredefinedEntity(name, m_pendingText))
            return;
        if (const EntityRecord* entity = FindEntity(name))
        {
            if (entity->unparsed)
                Fail(core::FormatToString("Entity reference to unparsed entity {0}", name));
            if (entity->external)
                return;
            // Each frame above the bottom one names the entity it is expanding, so meeting the
            // name again means that the entity contains itself, directly or through others.
            for (uint64_t i = 1; i < m_frames.Count(); ++i)
                if (m_frames[i].entityName.View().Equals(name))
                    Fail(core::FormatToString("Detected an entity reference loop: {0}", name));
            // The total is never reduced when a frame ends, so it also stops many small expansions
            // side by side. An entity of 1000 bytes can be used 16777 times; the next use brings
            // the total to 16778000, above 16777216, and fails.
            m_expandedBytes += entity->replacement.Length();
            // The bottom frame counts as well: a push is allowed while there are at most 40
            // frames, which makes 40 nested entities.
            if (m_frames.Count() > MaxEntityFrames || m_expandedBytes > MaxExpandedBytes)
                Fail("Detected an entity reference loop or too many entities");
            InputFrame frame;
            frame.text = entity->replacement;
            frame.entityName = name;
            // Remembers how many elements were open at the reference. ParseEndTag and ParseContent
            // compare with it to keep the entity balanced.
            frame.openElementDepth = m_open.Count();
            m_frames.PushBack(static_cast<InputFrame&&>(frame));
            return;
        }
        if (!AppendHtmlNamedEntity(name, m_pendingText))
            Fail(core::FormatToString("Entity '{0}' not defined", name));
    }

    // Appends an entity's replacement text to an attribute value, calling itself for references
    // inside it. It works on the text directly and pushes no frame, so errors are reported at the
    // reference in the tag.
    void Parser::ExpandInAttribute(core::StringView name, core::String& value, int depth)
    {
        if (AppendPredefinedEntity(name, value))
            return;
        const EntityRecord* entity = FindEntity(name);
        if (entity == nullptr)
        {
            if (!AppendHtmlNamedEntity(name, value))
                Fail(core::FormatToString("Entity '{0}' not defined", name));
            return;
        }
        if (entity->external || entity->unparsed)
            Fail(core::FormatToString("Attribute references external entity '{0}'", name));
        m_expandedBytes += entity->replacement.Length();
        // The depth starts at 1 in ReadAttributeValue and grows with each nested reference, so an
        // entity that refers to itself stops on the call with depth 41. The byte total is shared
        // with expansions in content.
        if (depth > static_cast<int>(MaxEntityFrames) || m_expandedBytes > MaxExpandedBytes)
            Fail("Detected an entity reference loop or too many entities");
        const core::String replacement = entity->replacement; // the record array may not move, but keep it simple
        const char* p = replacement.Data();
        const char* end = p + replacement.Length();
        while (p < end)
        {
            const char c = *p;
            // A "<" is refused even when it comes from an entity, including one that a character
            // reference put into the replacement text at the declaration. The predefined "&lt;"
            // returned earlier and is allowed.
            if (c == '<')
                Fail(core::FormatToString("'<' in entity '{0}' is not allowed in attributes values", name));
            if (IsBlank(c))
            {
                dom::AppendByte(value, ' ');
                ++p;
                continue;
            }
            if (c == '&')
            {
                const char* semicolon = p + 1;
                while (semicolon < end && *semicolon != ';')
                    ++semicolon;
                if (semicolon >= end)
                    Fail("EntityRef: expecting ';'");
                const core::StringView inner(p + 1, semicolon);
                // A character reference left in the replacement text is resolved here, because the
                // text is not read through the cursor that ReadCharacterReference needs. The
                // digits begin after "#" or "#x".
                if (!inner.IsEmpty() && inner[0] == '#')
                {
                    const bool hex = inner.Length() > 1 && inner[1] == 'x';
                    uint32_t number = 0;
                    bool digits = false;
                    for (const char* q = inner.Begin() + (hex ? 2 : 1); q < inner.End(); ++q)
                    {
                        uint32_t digit;
                        if (*q >= '0' && *q <= '9')
                            digit = static_cast<uint32_t>(*q - '0');
                        else if (hex && *q >= 'a' && *q <= 'f')
                            digit = static_cast<uint32_t>(*q - 'a' + 10);
                        else if (hex && *q >= 'A' && *q <= 'F')
                            digit = static_cast<uint32_t>(*q - 'A' + 10);
                        else
                            Fail("xmlParseCharRef: invalid value");
                        const uint64_t next = static_cast<uint64_t>(number) * (hex ? 16 : 10) + digit;
                        // Any value past 0x10FFFF becomes 0x110000 and stays there, so long digit
                        // strings cannot overflow and are refused by the check below.
                        number = next > 0x10FFFF ? 0x110000 : static_cast<uint32_t>(next);
                        digits = true;
                    }
                    if (!digits || !IsAllowedXmlChar(number))
                        Fail(core::FormatToString("xmlParseCharRef: invalid xmlChar value {0}", static_cast<uint64_t>(digits ? number : 0)));
                    AppendUtf8(value, number);
                }
                else
                    ExpandInAttribute(inner, value, depth + 1);
                p = semicolon + 1;
                continue;
            }
            const uint32_t length = SequenceLength(static_cast<unsigned char>(c));
            // Copies one whole character, or a single byte if the sequence is cut off by the end
            // of the text.
            const char* next = static_cast<uint64_t>(end - p) < length ? p + 1 : p + length;
            dom::AppendGrowing(value, core::StringView(p, next));
            p = next;
        }
    }
}
