#pragma once

// A non-validating, namespace-aware XML 1.0 parser over complete UTF-8 text. It stops at the first
// well-formedness error: the document built so far is kept, the parser error block is inserted, and
// the caller's ErrorReport receives the message with line and column (counted in characters from 1).
// Internal DTD subsets declare general entities, expanded within 40 nested frames and 16 MiB of
// replacement text; nothing external is ever fetched. Documents are built without recursion, so
// any nesting depth is safe. Allocation failure raises core::OutOfMemory; nothing else escapes.

#include "browser/dom/Document.h"
#include "core/HashMap.h"

namespace browser::xml
{
    struct ErrorReport
    {
        core::String message; // empty: success
        int32_t line = 0;
        int32_t column = 0;
    };

    struct InputFrame
    {
        core::String text;
        uint64_t position = 0;
        core::String entityName;
        uint64_t openElementDepth = 0;
    };

    struct OpenElement
    {
        // Its qualified name is the element's own prefix and local name, as read: the entry holds no
        // copy, so that a deep document's stack stays small.
        dom::Element* element = nullptr;
        uint64_t namespaceDepth = 0;
        dom::Document* document = nullptr; // the document its children join, null inside template contents
    };

    struct NamespaceBinding
    {
        core::String prefix;
        core::String namespaceURI;
    };

    struct EntityRecord
    {
        core::String name;
        core::String replacement;
        bool external = false;
        bool unparsed = false;
    };

    core::String NormalizeNewlines(core::StringView text);

    class Parser
    {
    public:
        Parser(core::StringView text, core::StringView contentType);
        ~Parser();
        Parser(const Parser&) = delete;
        Parser& operator=(const Parser&) = delete;

        core::Ptr<dom::Document> Parse(ErrorReport* report);

        // Set for a page's own document: its sheets' owners, outside template contents, count as
        // made by its parser.
        bool marksParserMadeSheetOwners = false;

    private:
        [[noreturn]] void Fail(core::StringView message);
        uint32_t CurrentCodePoint() const noexcept;
        void Advance() noexcept;
        bool SkipBlanks() noexcept;
        core::StringView ReadName(core::StringView message);
        bool AtEnd() const noexcept;
        const char* Cursor() const noexcept;
        const char* InputEnd() const noexcept;
        bool LookingAt(core::StringView bytes) const noexcept;
        void Skip(uint64_t bytes) noexcept { m_frames[m_frames.Count() - 1].position += bytes; }
        InputFrame& Frame() noexcept { return m_frames[m_frames.Count() - 1]; }

        void CheckCharacters();
        void ParseXmlDeclaration();
        core::String ReadQuotedValue();
        void ParseMisc(bool afterRoot);
        void ParseContent();
        void ParseCharacterData();
        void FlushText();
        void ParseCData();
        core::Ptr<dom::Node> ParseComment();
        core::Ptr<dom::Node> ParseProcessingInstruction();
        void ParseEndTag();
        uint32_t ReadCharacterReference();
        dom::Node* CurrentParent(dom::Document** document) const noexcept;
        void AppendToCurrentParent(core::Ptr<dom::Node> node);

        void ParseStartTag(dom::Node* parent, dom::Document* document);
        void SplitQName(core::StringView name, core::StringView& prefix, core::StringView& local);
        bool LookUpNamespace(core::StringView prefix, core::String& uri) const;
        core::String ReadAttributeValue();

        void ParseDoctype();
        core::String ReadLiteral(bool isPublic);
        void ParseInternalSubset();
        void SkipMarkupDeclaration();
        void ParseEntityDeclaration();
        core::String ReadEntityReplacement();
        const EntityRecord* FindEntity(core::StringView name) const;
        void ParseReferenceInContent();
        void ExpandInAttribute(core::StringView name, core::String& value, int depth);
        bool AppendHtmlNamedEntity(core::StringView name, core::String& text) const;

        core::String m_text;
        core::String m_contentType;
        core::Ptr<dom::Document> m_document;
        core::Array<InputFrame> m_frames;
        core::Array<OpenElement> m_open;
        core::Array<NamespaceBinding> m_namespaces;
        core::Array<EntityRecord> m_entities;
        core::HashMap<core::String, uint64_t> m_entityIndex;
        core::String m_pendingText;
        uint64_t m_expandedBytes = 0;
        bool m_htmlEntitiesAllowed = false;
        bool m_doctypeSeen = false;
        bool m_parameterReferenceSeen = false;
    };

    // Decoding and the error block.
    // A page's own document (pageDocument) has its link and style elements marked as made by its
    // parser; a response's or a picture's has not.
    core::Ptr<dom::Document> ParseDocument(const void* bytes, uint64_t count, core::StringView contentType,
                                           ErrorReport* report, core::String* encodingName, bool pageDocument = false);
    bool DecodeDocumentText(const void* bytes, uint64_t count, core::StringView label, core::String& text,
                            ErrorReport& report, core::String* encodingName);
    core::String PrescanEncoding(const void* bytes, uint64_t count);
    void InsertParserError(dom::Document* document, const ErrorReport& report);
    dom::Element* AppendH3(dom::Node* parent, core::StringView namespaceURI);

    // Markup set on a node of an XML document: the children of a new fragment, parsed with the
    // namespace declarations in scope at the context element. Answers null with the report filled
    // when the markup is not well-formed.
    core::Ptr<dom::DocumentFragment> ParseFragment(core::StringView markup, const dom::Element* context, ErrorReport* report);
    void CollectNamespace(core::Array<core::String>& prefixes, core::Array<core::String>& uris, core::StringView prefix,
                          core::StringView uri);
}
