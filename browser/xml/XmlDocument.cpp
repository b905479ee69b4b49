/*
 * Turns the bytes of an XML resource into a DOM document, or a piece of markup into a fragment,
 * around the Parser class. For a document, the bytes are first decoded to UTF-8 text, with the
 * encoding settled from byte order mark, content type and XML declaration, and the text then goes
 * to a Parser. A decoding failure never reaches the Parser: it yields a new document holding only
 * an error block, built by the same function the Parser uses for syntax errors. For a fragment,
 * the markup is wrapped in a start and end tag that repeat the namespaces in scope at the context
 * element, parsed as a whole document, and the wrapper's children are moved out.
 */
#include "browser/xml/XmlParser.h"

#include "browser/net/Encoding.h"
#include "browser/net/MimeType.h"
#include "core/Format.h"

namespace browser::xml
{
    namespace
    {
        bool IsXmlPrescanBlank(char c) noexcept { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

        bool StartsWithBytes(core::StringView text, core::StringView prefix) noexcept
        {
            return text.Length() >= prefix.Length() && core::StringView(text.Begin(), text.Begin() + prefix.Length()).Equals(prefix);
        }

        // The offset of the first bad UTF-8 sequence, or the count when all are good.
        uint64_t FirstBadUtf8(const unsigned char* bytes, uint64_t count) noexcept
        {
            // Each round reads one sequence, so i always stands on a lead byte. The lead gives the
            // length, its payload bits and the smallest value that needs that length; a stray
            // continuation byte such as 0x80 matches no lead pattern and is reported itself.
            uint64_t i = 0;
            while (i < count)
            {
                const unsigned char lead = bytes[i];
                if (lead < 0x80)
                {
                    ++i;
                    continue;
                }
                uint32_t length;
                uint32_t value;
                uint32_t minimum;
                if ((lead & 0xE0) == 0xC0)
                {
                    length = 2;
                    value = lead & 0x1F;
                    minimum = 0x80;
                }
                else if ((lead & 0xF0) == 0xE0)
                {
                    length = 3;
                    value = lead & 0x0F;
                    minimum = 0x800;
                }
                else if ((lead & 0xF8) == 0xF0)
                {
                    length = 4;
                    value = lead & 0x07;
                    minimum = 0x10000;
                }
                else
                    return i;
                // A sequence cut off by the end of the input is bad at its lead byte. The check
                // also keeps the loop below from reading past count.
                if (count - i < length)
                    return i;
                for (uint32_t k = 1; k < length; ++k)
                {
                    if ((bytes[i + k] & 0xC0) != 0x80)
                        return i;
                    value = (value << 6) | (bytes[i + k] & 0x3F);
                }
                // Refuses overlong forms, surrogates and values above the Unicode range. The bytes
                // C0 80 decode to 0, which is below the minimum 0x80 for two bytes, and ED A0 80
                // decodes to 0xD800, so both are reported at their first byte.
                if (value < minimum || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
                    return i;
                i += length;
            }
            return count;
        }

        void AppendTextChild(dom::Node* parent, core::StringView text)
        {
            parent->AppendChild(core::Ptr<dom::Node>(new dom::Text(text)));
        }
    }

    // Reads the encoding name out of the XML declaration straight from the undecoded bytes,
    // looking at no more than the first 1024. An empty string means that no declaration, or none
    // with a quoted encoding, was found. The name is returned as written; the caller checks
    // whether it is a known label.
    core::String PrescanEncoding(const void* data, uint64_t count)
    {
        const char* bytes = static_cast<const char*>(data);
        const uint64_t window = count < 1024 ? count : 1024;
        const core::StringView text(bytes, bytes + window);
        // The declaration must be the very first thing in the input, and a blank must follow
        // "<?xml": "<?xml-stylesheet" is a different processing instruction and declares nothing.
        if (window < 6 || !StartsWithBytes(text, "<?xml") || !IsXmlPrescanBlank(text[5]))
            return core::String();
        // Here e bounds the search to the declaration, so that the word "encoding" later in the
        // document is not mistaken for it. It is the offset of "?>" when the window holds one.
        uint64_t e = window - 1;
        for (uint64_t i = 5; i + 2 <= window; ++i)
            if (text[i] == '?' && text[i + 1] == '>')
            {
                e = i;
                break;
            }
        uint64_t at = UINT64_MAX;
        for (uint64_t i = 0; i + 8 <= e; ++i)
            if (core::StringView(bytes + i, bytes + i + 8).Equals("encoding"))
            {
                at = i;
                break;
            }
        if (at == UINT64_MAX)
            return core::String();
        uint64_t p = at + 8;
        while (p < e && IsXmlPrescanBlank(text[p]))
            ++p;
        if (p >= e || text[p] != '=')
            return core::String();
        ++p;
        while (p < e && IsXmlPrescanBlank(text[p]))
            ++p;
        if (p >= e || (text[p] != '"' && text[p] != '\''))
            return core::String();
        const char quote = text[p++];
        const uint64_t start = p;
        while (p < e && text[p] != quote)
            ++p;
        return core::String(core::StringView(bytes + start, bytes + p));
    }

    // Settles on one encoding and decodes with it. A UTF-8 byte order mark beats the label, a
    // known label beats the declaration, and UTF-8 is the default. On failure it returns false
    // with the report filled in and encodingName untouched; encodingName may be null.
    bool DecodeDocumentText(const void* data, uint64_t count, core::StringView label, core::String& text, ErrorReport& report,
                            core::String* encodingName)
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        text.Clear();
        const bool utf16Bom = count >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE));
        const bool utf8Bom = count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
        core::String name;
        encoding::Encoding found;
        // An unknown label is not an error: the name stays empty and the declaration gets its
        // chance. An unknown name in the declaration, in contrast, stops the decoding.
        if (!label.IsEmpty() && encoding::EncodingFromLabel(label, found))
            name = core::String(encoding::EncodingName(found));
        if (name.IsEmpty() && !utf16Bom && !utf8Bom)
        {
            const core::String declared = PrescanEncoding(data, count);
            if (!declared.IsEmpty())
            {
                if (!encoding::EncodingFromLabel(declared, found))
                {
                    report.message = core::FormatToString("Unsupported encoding {0}", declared);
                    report.line = 1;
                    report.column = 1;
                    return false;
                }
                name = core::String(encoding::EncodingName(found));
                // The declaration was readable as single bytes, so the input cannot really be
                // UTF-16 whatever it claims. UTF-8 is used instead.
                if (StartsWithBytes(name, "utf-16"))
                    name = core::String("utf-8");
            }
        }
        if (name.IsEmpty() || utf8Bom)
            name = core::String("utf-8");
        // UTF-8 input is checked before decoding so that a bad byte becomes an error with a
        // position. With a UTF-16 byte order mark the bytes are not UTF-8, even if the label said
        // so, and the check would fail wrongly.
        if (name.View().Equals("utf-8") && !utf16Bom)
        {
            const uint64_t bad = FirstBadUtf8(bytes, count);
            if (bad < count)
            {
                static const char hex[] = "0123456789ABCDEF";
                const char pair[2] = {hex[bytes[bad] >> 4], hex[bytes[bad] & 0xF]};
                report.message = core::FormatToString("Input is not proper UTF-8, indicate encoding ! Bytes: 0x{0}", core::StringView(pair, pair + 2));
                int32_t line = 1, column = 1;
                // Columns count characters, not bytes: continuation bytes (10xxxxxx) are passed
                // over. With "a", a two-byte letter and then a bad byte, the error is at column 3.
                for (uint64_t i = 0; i < bad; ++i)
                {
                    if (bytes[i] == '\n')
                    {
                        ++line;
                        column = 1;
                    }
                    else if ((bytes[i] & 0xC0) != 0x80)
                        ++column;
                }
                report.line = line;
                report.column = column;
                return false;
            }
        }
        if (!encoding::EncodingFromLabel(name, found))
        {
            report.message = core::FormatToString("Unsupported encoding {0}", name);
            report.line = 1;
            report.column = 1;
            return false;
        }
        encoding::Encoding used;
        encoding::DecodeToUTF8(data, count, found, text, used);
        if (encodingName != nullptr)
        {
            if (utf16Bom)
                *encodingName = core::String(bytes[0] == 0xFE ? "utf-16be" : "utf-16le");
            else
                *encodingName = name;
        }
        return true;
    }

    dom::Element* AppendH3(dom::Node* parent, core::StringView namespaceURI)
    {
        return static_cast<dom::Element*>(parent->AppendChild(core::Ptr<dom::Node>(new dom::Element("h3", namespaceURI, ""))));
    }

    // Adds the visible error block in the XHTML namespace, whatever the document's own vocabulary.
    // It goes in front of the root's first child, so content parsed before the error stays below
    // it; without a root the block becomes the document element itself. The block is built
    // completely before it is attached, and Detach hands its ownership to the tree.
    void InsertParserError(dom::Document* document, const ErrorReport& report)
    {
        const core::StringView xhtml = dom::NamespaceURIOf(dom::HTMLNamespace);
        core::Ptr<dom::Element> block(new dom::Element("parsererror", xhtml, ""));
        block->SetAttribute("style",
                            "display: block; white-space: pre; border: 2px solid #c77; padding: 0 1em 0 1em; margin: 1em; "
                            "background-color: #fdd; color: black",
                            "", dom::NoNamespace);
        AppendTextChild(AppendH3(block.Get(), xhtml), "This page contains the following errors:");
        dom::Element* div = static_cast<dom::Element*>(block->AppendChild(core::Ptr<dom::Node>(new dom::Element("div", xhtml, ""))));
        div->SetAttribute("style", "font-family: monospace; font-size: 12px", "", dom::NoNamespace);
        core::String line = core::FormatToString("error on line {0} at column {1}: {2}", static_cast<int64_t>(report.line),
                                                 static_cast<int64_t>(report.column), report.message);
        line.AppendView("\n");
        AppendTextChild(div, line);
        AppendTextChild(AppendH3(block.Get(), xhtml), "Below is a rendering of the page up to the first error.");
        dom::Element* root = document->DocumentElement();
        if (root != nullptr)
            root->InsertBefore(core::Ptr<dom::Node>(block.Detach()), root->FirstChild());
        else
            document->AppendChild(core::Ptr<dom::Node>(block.Detach()));
    }

    // Returns a document in both cases; failure shows in the error block and, if the caller passed
    // one, in the report. The report is written only on an error, so callers should start with an
    // empty one.
    core::Ptr<dom::Document> ParseDocument(const void* bytes, uint64_t count, core::StringView contentType, ErrorReport* report,
                                           core::String* encodingName, bool pageDocument)
    {
        const core::String essence = MimeType::ParseEssence(contentType);
        const core::String charset = MimeType::CharsetOf(contentType);
        core::String text;
        ErrorReport local;
        if (DecodeDocumentText(bytes, count, charset, text, local, encodingName))
        {
            Parser parser(text, essence);
            parser.marksParserMadeSheetOwners = pageDocument;
            return parser.Parse(report);
        }
        core::Ptr<dom::Document> document(new dom::Document());
        document->contentType = essence.IsEmpty() ? core::String("application/xml") : essence;
        // The block must be built before the report is moved out below, since it reads the message
        // from the same record.
        InsertParserError(document.Get(), local);
        if (report != nullptr)
            *report = static_cast<ErrorReport&&>(local);
        return document;
    }

    // Keeps two parallel arrays, one URI for each prefix. The first binding recorded for a prefix
    // wins, so the caller must go from the innermost element outwards. The reserved xml and xmlns
    // bindings are left out, as are prefixes bound to nothing, because the Parser refuses such
    // declarations. An empty prefix with an empty URI is kept: it hides an outer default
    // namespace.
    void CollectNamespace(core::Array<core::String>& prefixes, core::Array<core::String>& uris, core::StringView prefix,
                          core::StringView uri)
    {
        if (prefix.Equals("xml") || prefix.Equals("xmlns") || uri.Equals(dom::NamespaceURIOf(dom::XMLNamespace)) ||
            uri.Equals(dom::NamespaceURIOf(dom::XMLNSNamespace)) || (!prefix.IsEmpty() && uri.IsEmpty()))
            return;
        for (const core::String& known : prefixes)
            if (known.View().Equals(prefix))
                return;
        prefixes.PushBack(core::String(prefix));
        uris.PushBack(core::String(uri));
    }

    // Needs a non-null context, whose qualified name becomes the wrapper's. The wrapper has no
    // doctype, so only the five predefined entities and character references resolve in the
    // markup. Returns null when the parse fails.
    core::Ptr<dom::DocumentFragment> ParseFragment(core::StringView markup, const dom::Element* context, ErrorReport* report)
    {
        core::Array<core::String> prefixes, uris;
        for (const dom::Node* node = context; node != nullptr && node->nodeType == dom::ElementNodeType; node = node->parent)
        {
            const dom::Element* element = static_cast<const dom::Element*>(node);
            CollectNamespace(prefixes, uris, element->prefix, element->NamespaceURI());
            // A declaration such as xmlns:a is stored with the prefix "xmlns" and the name "a", so
            // its name is the declared prefix. A plain xmlns attribute has no prefix and declares
            // the default namespace.
            for (const dom::Attribute& attribute : element->attributes)
                if (attribute.namespaceId == dom::XMLNSNamespace)
                    CollectNamespace(prefixes, uris, attribute.prefix.IsEmpty() ? core::StringView("") : attribute.name.View(), attribute.value);
        }
        const core::String qualifiedName = context->QualifiedName();
        core::String wrapper("<");
        wrapper.AppendView(qualifiedName);
        for (uint64_t i = 0; i < prefixes.Count(); ++i)
        {
            if (prefixes[i].IsEmpty())
                wrapper.AppendView(" xmlns=\"");
            else
            {
                wrapper.AppendView(" xmlns:");
                wrapper.AppendView(prefixes[i]);
                wrapper.AppendView("=\"");
            }
            // The URI goes back into a double-quoted attribute value, so the characters that would
            // end the value or start markup are escaped. A URI of "a&b" is written as "a&amp;b"
            // and read back unchanged.
            for (const char c : uris[i])
            {
                if (c == '&')
                    wrapper.AppendView("&amp;");
                else if (c == '<')
                    wrapper.AppendView("&lt;");
                else if (c == '"')
                    wrapper.AppendView("&quot;");
                else
                    dom::AppendByte(wrapper, c);
            }
            wrapper.AppendView("\"");
        }
        wrapper.AppendView(">");
        dom::AppendGrowing(wrapper, markup);
        wrapper.AppendView("</");
        wrapper.AppendView(qualifiedName);
        wrapper.AppendView(">");
        ErrorReport local;
        Parser parser(wrapper, "application/xml");
        core::Ptr<dom::Document> document = parser.Parse(&local);
        // Parse returns a document even after an error, with the error block inside. The message
        // is therefore the only sign of failure, and the local report is needed even when the
        // caller passes none.
        if (!local.message.IsEmpty())
        {
            if (report != nullptr)
                *report = static_cast<ErrorReport&&>(local);
            return core::Ptr<dom::DocumentFragment>();
        }
        core::Ptr<dom::DocumentFragment> fragment(new dom::DocumentFragment());
        dom::Element* root = document->DocumentElement();
        if (root != nullptr)
            dom::MoveAllChildren(root, fragment.Get(), nullptr);
        return fragment;
    }
}
