#pragma once

// The HTML parser: runs the tokenizer over one complete UTF-8 text and builds a
// browser::dom::Document (or, for a context element, a DocumentFragment) by the tree-construction
// rules of the HTML Standard: every insertion mode, foster parenting, the adoption agency, foreign
// content, quirks modes from the doctype, select handling by the in-body rules, declarative shadow
// roots and the selectedcontent mirror. Scripts are never run and parse errors never reported.
// Element nesting is kept within MaxElementDepth: an element that would open deeper is inserted
// into the element at that depth (the deeper open elements are closed), so that the stack of open
// elements and every later walk of the tree meet bounded depth.
// Nothing fails but allocation (core::OutOfMemory); the destructor frees whatever is still owned.
//
// Use: fill the flags, SetInput, Run, Finish, TakeDocument; or ParseFragment; or, for a document
// whose text arrives in pieces, BeginStreaming, Write for each piece, CloseInput, TakeDocument.
// Written documents (document.write): BeginWriting onto a document the caller owns and keeps
// alive, then Write for every piece, each run as far as its text allows (nothing is parsed twice,
// so many small writes cost time in proportion to their total), then CloseInput, which runs to
// the end of the input and finishes.

#include "browser/dom/Document.h"
#include "browser/html/HtmlTokenizer.h"
#include "core/Function.h"
#include "core/HashMap.h"

#include <initializer_list>

namespace browser
{
    namespace dom
    {
        class ShadowRoot;
    }

    class HtmlTreeBuilder
    {
    public:
        static constexpr uint64_t MaxElementDepth = 512;

        enum InsertionMode : uint8_t
        {
            Initial = 0,
            BeforeHtml = 1,
            BeforeHead = 2,
            InHead = 3,
            InHeadNoscript = 4,
            AfterHead = 5,
            InBody = 6,
            TextMode = 7,
            InTable = 8,
            InTableText = 9,
            InCaption = 10,
            InColumnGroup = 11,
            InTableBody = 12,
            InRow = 13,
            InCell = 14,
            InTemplate = 15,
            InFrameset = 16,
            AfterFrameset = 17,
            AfterBody = 18,
            AfterAfterBody = 19,
            AfterAfterFrameset = 20,
        };

        HtmlTreeBuilder();
        ~HtmlTreeBuilder();
        HtmlTreeBuilder(const HtmlTreeBuilder&) = delete;
        HtmlTreeBuilder& operator=(const HtmlTreeBuilder&) = delete;

        void SetInput(core::StringView text, dom::Element* context);
        void Run();
        void Finish();
        core::Ptr<dom::Document> TakeDocument() { return static_cast<core::Ptr<dom::Document>&&>(m_document); }
        core::Ptr<dom::DocumentFragment> ParseFragment(core::StringView text, dom::Element* context);
        // What a script in the head (a document's head element) writes while the document's own
        // parse runs it, parsed from "in head" as the parser goes on after the script: what the
        // head takes goes to head; from the first token that closes the head (text, most elements,
        // a body start tag), what the body takes goes to body. The attributes written on html and
        // body start tags come apart, for the document's own elements; what the modes between
        // put elsewhere (a frameset, comments after the head) is dropped.
        struct HeadWriting
        {
            core::Ptr<dom::DocumentFragment> head;
            core::Ptr<dom::DocumentFragment> body;
            core::Array<dom::Attribute> htmlAttributes;
            core::Array<dom::Attribute> bodyAttributes;
        };
        HeadWriting ParseHeadWriting(core::StringView text, dom::Element* head);

        // Incremental parsing into the target document, which must have no children. Parsing
        // pauses after every script end tag: TakeScriptToRun hands out that script, the text its
        // writes add goes to InsertInput (just after the end tag, in the order written), and Write
        // or CloseInput go on. Write appends at the end of the input; nothing runs while a script
        // is waiting to be taken or running (until the next Write, CloseInput or Continue).
        void BeginWriting(dom::Document* target);
        // A document parsed as its text arrives, into a document of the builder's own: as
        // BeginWriting, but no pause at script end tags (scripts run once the document is
        // installed, as with SetInput), and TakeDocument gives it once CloseInput finished it.
        // The tokenizer lets go of the text it has read, so the input costs what is unread.
        void BeginStreaming();
        void Write(core::StringView text);
        void InsertInput(core::StringView text);
        void CloseInput();
        void Continue();
        dom::Element* TakeScriptToRun() noexcept;
        bool IsInputClosed() const noexcept { return m_tokenizer && m_tokenizer->inputClosed; }
        uint64_t HeldInputBytes() const noexcept { return m_tokenizer ? m_tokenizer->HeldInputBytes() : 0; }
        // True once a closed input was parsed to its end and finished.
        bool IsFinished() const noexcept { return m_writingFinished; }
        dom::Document* WritingTarget() const noexcept { return m_writing ? m_target : nullptr; }

        // One call for the common case: a whole document.
        static core::Ptr<dom::Document> ParseDocument(core::StringView text, bool scripting);

        bool scripting = false;
        bool markScriptsAlreadyStarted = true;
        // The fragment is text a script writes into its document where the parser stands: its
        // sheets' owners count as made by the document's parser, as those of a document parsed
        // with scripting do (dom::MarkParserMadeSheetOwner).
        bool writesIntoDocument = false;
        // Takes the subtrees the parse removes and names no more that a script may hold (the body a
        // frameset replaces), so that they live on as any detached node it holds; unset, they are
        // destroyed at once.
        core::Function<void(core::Ptr<dom::Node>)> releaseRemoved;
        // The nodes in the subtrees kept detached (below), which live as long as the builder.
        uint64_t KeptDetachedNodeCount() const noexcept;
        core::Optional<bool> allowDeclarativeShadowRoots;

        // Token rules, public for the tests of single modes.
        bool ProcessToken(HtmlToken& token);

    private:
        struct InsertionPlace
        {
            dom::Node* parent = nullptr;
            dom::Node* before = nullptr;
        };
        struct Redirection
        {
            core::Ptr<dom::Element> templateElement;
            dom::ShadowRoot* shadowRoot = nullptr;
        };
        struct SelectState
        {
            dom::Element* selectedContent = nullptr;
            dom::Element* lastSelected = nullptr;
            dom::Element* firstEnabled = nullptr;
            // selectedcontent's child list version and the builder's resumes just after the mirror
            // copied an option into it: while both hold, its children are all the mirror's copies,
            // which the builder never opens and no script since has put anything into, so nothing
            // the builder names is inside them.
            uint32_t copiesVersion = 0;
            uint64_t copiesResume = 0;
            bool holdsCopies = false;
        };

        // Driver.
        // A fragment parse's start in the context (input, tokenizer state, the root html on the
        // stack, the form pointer) and its end (the builder's references let go).
        void BeginFragment(core::StringView text, dom::Element* context);
        void EndFragment();
        dom::Element* AdjustedCurrentNode() const noexcept;
        dom::Element* CurrentNode() const noexcept { return m_stack.IsEmpty() ? nullptr : m_stack[m_stack.Count() - 1]; }
        bool DispatchToInsertionMode(const HtmlToken& token) const noexcept;
        bool ProcessInMode(uint8_t mode, HtmlToken& token);
        void ProcessUntilConsumed(HtmlToken& token);

        // Shared operations.
        InsertionPlace AppropriatePlace(dom::Node* overrideTarget = nullptr);
        // Moves the token's attributes into the element.
        core::Ptr<dom::Element> CreateElement(HtmlToken& token, uint8_t namespaceId);
        core::Ptr<dom::Element> CreateElementLike(const dom::Element* element);
        void InsertAtPlace(InsertionPlace place, core::Ptr<dom::Node> node);
        dom::Element* InsertForeignElement(HtmlToken& token, uint8_t namespaceId);
        dom::Element* InsertHtmlElement(HtmlToken& token);
        dom::Element* InsertHtmlElementNamed(core::StringView name);
        void InsertCharacters(core::StringView text);
        void InsertCharacters(core::String&& text);
        // The text node just before the insertion place (where new text joins), or null; sets place.
        dom::Text* TextBeforeInsertion(InsertionPlace& place);
        void InsertComment(const HtmlToken& token, dom::Node* parent = nullptr);
        // The rules the modes from before html to after head, and the column group mode, open
        // with: a character token's leading whitespace is inserted (or dropped), a comment is
        // inserted (into the parent given, else at the appropriate place) and a doctype dropped.
        // True when that used the token up; what is left of a character token goes on to the
        // mode's own rules.
        bool TakeWhitespaceOrComment(HtmlToken& token, bool insertWhitespace, dom::Node* commentParent = nullptr);
        // The frameset modes: only the whitespace of a character token is inserted, a comment is
        // inserted (as above). True when the token was one of them.
        bool TakeFramesetTextOrComment(HtmlToken& token, dom::Node* commentParent = nullptr);
        // The after-body modes' character tokens: the leading whitespace goes in by the in-body
        // rules; anything left switches to in body (false: reprocess the token there).
        bool TakeWhitespaceAfterBody(HtmlToken& token);
        // Cuts the leading whitespace off a character token and answers it.
        static core::String TakeLeadingWhitespace(HtmlToken& token);
        static bool IsHiddenInput(const HtmlToken& token);
        void GenericTextElement(HtmlToken& token, uint8_t tokenizerState);
        void Pop();
        void KeepStackWithinDepthLimit();
        void PopUntilNamed(core::StringView name);
        void PopUntilNode(const dom::Element* element);
        void RemoveFromStack(const dom::Element* element);
        void GenerateImpliedEndTags(core::StringView except = core::StringView());
        void GenerateAllImpliedEndTagsThoroughly();
        void ClosePElement();
        void ClearStackBackTo(const char* const* names);
        void CloseTheCell();
        // The open tbody, thead or tfoot (or tr) closes, and the mode goes back to in table (or in
        // table body).
        void CloseTheTableSection();
        void CloseTheRow();
        // A table part opens in the mode given, the stack first cleared back to the context: the
        // token's own element (true: used up), or the implied one it needs (false: the token is
        // reprocessed in that mode).
        bool OpenTablePart(HtmlToken& token, const char* const* context, const char* implied, uint8_t mode);
        void CloseTemplate();
        bool InScope(core::StringView name, uint8_t kind) const noexcept;
        bool HasTemplateOnStack() const noexcept;
        bool StackHas(const dom::Element* element) const noexcept;
        void ResetInsertionMode();
        void PushFormattingElement(dom::Element* element);
        void ClearFormattingToLastMarker();
        void ReconstructFormattingElements();
        bool AdoptionAgency(const HtmlToken& token);
        int64_t FormattingIndexOf(const dom::Element* element) const noexcept;
        int64_t StackIndexOf(const dom::Element* element) const noexcept;

        // Insertion modes.
        bool ProcessInitial(HtmlToken& token);
        bool ProcessBeforeHtml(HtmlToken& token);
        bool ProcessBeforeHead(HtmlToken& token);
        bool ProcessInHead(HtmlToken& token);
        bool ProcessInHeadNoscript(HtmlToken& token);
        bool ProcessAfterHead(HtmlToken& token);
        bool ProcessInBody(HtmlToken& token);
        bool ProcessInBodyStartTag(HtmlToken& token);
        bool ProcessInBodyEndTag(HtmlToken& token);
        bool ProcessAnyOtherEndTag(const HtmlToken& token);
        bool ProcessText(HtmlToken& token);
        bool ProcessInTable(HtmlToken& token);
        bool ProcessInTableText(HtmlToken& token);
        bool ProcessInCaption(HtmlToken& token);
        bool ProcessInColumnGroup(HtmlToken& token);
        bool ProcessInTableBody(HtmlToken& token);
        bool ProcessInRow(HtmlToken& token);
        bool ProcessInCell(HtmlToken& token);
        bool ProcessInTemplate(HtmlToken& token);
        bool ProcessInFrameset(HtmlToken& token);
        bool ProcessAfterFrameset(HtmlToken& token);
        bool ProcessAfterBody(HtmlToken& token);
        bool ProcessAfterAfterBody(HtmlToken& token);
        bool ProcessAfterAfterFrameset(HtmlToken& token);
        bool ProcessForeignContent(HtmlToken& token);
        void SetDocumentMode(uint8_t mode);

        // Declarative shadow roots and the selectedcontent mirror.
        dom::ShadowRoot* AttachDeclarativeShadowRoot(HtmlToken& token);
        void MirrorSelectedOption(dom::Element* option);
        void NoteSelectedContent(dom::Element* element);

        core::Ptr<HtmlTokenizer> m_tokenizer;
        core::Ptr<dom::Document> m_document;
        // The document being built: m_document's, or the written document's.
        dom::Document* m_target = nullptr;
        bool m_writing = false;
        // Written input pauses after every script end tag; streamed input does not.
        bool m_pausesAtScripts = false;
        bool m_writingFinished = false;
        // How often a written document's parse went on, after which a script may have run.
        uint64_t m_resumes = 0;
        // The script whose end tag paused a written document's parse; then the one taken out.
        dom::Element* m_scriptToRun = nullptr;
        // The last leaf InsertAtPlace appended while m_target held its parent, with m_target's mutation
        // count just after (see InsertAtPlace).
        struct LastInsertion
        {
            const dom::Node* parent = nullptr;
            const dom::Node* child = nullptr;
            const dom::Document* document = nullptr;
            uint64_t mutationCount = 0;
        };
        LastInsertion m_lastInsertion;
        core::Array<dom::Element*> m_stack;
        // HTML p elements on the stack, kept with every change of it.
        uint64_t m_openParagraphs = 0;
        void NoteOnStack(const dom::Element* element) noexcept { m_openParagraphs += element->IsHTML("p") ? 1 : 0; }
        void NoteLeftStack(const dom::Element* element) noexcept { m_openParagraphs -= element->IsHTML("p") ? 1 : 0; }
        void PushOpenElement(dom::Element* element)
        {
            m_stack.PushBack(element);
            NoteOnStack(element);
        }
        // The list of active formatting elements (null entries are markers), each entry with its key:
        // tag name, namespace and attributes as the parser created the element, hashed without their
        // order, which the Noah's Ark clause compares. Entries change only through these calls, so the
        // keys stay with their entries.
        class FormattingList
        {
        public:
            uint64_t Count() const noexcept { return m_entries.Count(); }
            bool IsEmpty() const noexcept { return m_entries.IsEmpty(); }
            dom::Element* operator[](uint64_t i) const noexcept { return m_entries[i]; }
            uint64_t KeyAt(uint64_t i) const noexcept { return m_keys[i]; }
            // Where the entries after the last marker begin (0 without a marker).
            uint64_t AfterLastMarker() const noexcept { return m_markers.IsEmpty() ? 0 : m_markers[m_markers.Count() - 1] + 1; }
            void PushBack(dom::Element* element, uint64_t key) { Insert(Count(), element, key); }
            void PushMarker() { PushBack(nullptr, 0); }
            void Insert(uint64_t at, dom::Element* element, uint64_t key);
            // Another element of the same key in an entry's place.
            void Replace(uint64_t i, dom::Element* element) noexcept { m_entries[i] = element; }
            void RemoveAt(uint64_t i);
            // Removes count entries from `from` on, none of them a marker.
            void RemoveRange(uint64_t from, uint64_t count);
            void Clear() noexcept
            {
                m_keys.Clear();
                m_entries.Clear();
                m_markers.Clear();
            }

        private:
            core::Array<dom::Element*> m_entries;
            core::Array<uint64_t> m_keys;
            // The markers' indices, in order. Entries change near the end of the list, so keeping
            // these with a change walks few of them.
            core::Array<uint64_t> m_markers;
        };
        FormattingList m_formatting;
        // How often each key entered the list, counted up to three. A key that entered fewer than
        // three times cannot have three entries, so a push of a new kind skips the walk of the list,
        // which a run of distinct formatting elements would otherwise make quadratic. One flat array
        // of four-byte slots, open addressed (a 30-bit fingerprint of the key and its count): no
        // allocation per key and little memory per key, for a run of 10^6 distinct keys spent over a
        // third of its parse on a map's nodes. Keys that share a fingerprint share a count, which
        // makes a push walk the list when it need not; the walk compares kinds, and the list's cap
        // keeps it within 2 x MaxElementDepth entries, so that keys crafted to share fingerprints
        // cost a bounded walk per push, not one as long as the document.
        class FormattingKeyCounts
        {
        public:
            // The key's count before this entry (0 to 3); the count goes up by one, to at most three.
            uint32_t Enter(uint64_t key);
            void Clear() noexcept;

        private:
            void Grow();
            // 30 bits of the key, taken from the top of a product that every bit of the key reaches.
            static uint32_t FingerprintOf(uint64_t key) noexcept
            {
                return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 34);
            }
            static uint64_t SlotAt(uint32_t fingerprint, uint32_t shift) noexcept
            {
                return static_cast<uint64_t>((fingerprint * 0x9E3779B97F4A7C15ull) >> shift);
            }
            uint64_t SlotOf(uint32_t fingerprint) const noexcept { return SlotAt(fingerprint, m_shift); }
            // Zero is an empty slot; a used one holds the fingerprint shifted left by two and a count of
            // 1 to 3.
            core::Array<uint32_t> m_slots;
            uint64_t m_used = 0;
            uint32_t m_shift = 64;
        };
        FormattingKeyCounts m_formattingKeyEntries;
        static uint64_t FormattingKey(const dom::Element* element) noexcept;
        // True when two elements have the tag name, namespace and attributes (in any order) that
        // their equal keys stand for: keys of different kinds may collide.
        static bool SameFormattingKind(const dom::Element* a, const dom::Element* b);
        // True when a list entry whose key matches element's is of element's kind as it was pushed.
        static bool EntryOfKind(const dom::Element* entry, uint64_t entryKey, const dom::Element* element);
        void ClearFormatting()
        {
            m_formatting.Clear();
            m_formattingKeyEntries.Clear();
        }
        core::Array<uint8_t> m_templateModes;
        core::Array<Redirection> m_redirections;
        core::HashMap<dom::Element*, SelectState> m_selects;
        // The roots of the subtrees the selectedcontent mirror took out of the tree that the parse
        // made, by root: the stack of open elements, the list of active formatting elements, the
        // form pointer and the select records may still name nodes in them, which live on,
        // detached, as long as the builder; those still open receive what the parse inserts into
        // them. The adoption agency takes a root back into the tree.
        core::HashMap<dom::Node*, core::Ptr<dom::Node>> m_detached;
        void KeepDetached(core::Ptr<dom::Node> node);
        void Release(core::Ptr<dom::Node> node);
        // The builder's references into the body a frameset replaced, once its elements are popped.
        void ForgetReplacedBody(const dom::Node* body);
        // The node out of its place, for an insertion elsewhere: out of its parent or the detached
        // roots; empty for a parentless node the builder does not hold.
        core::Ptr<dom::Node> TakeOutOfPlace(dom::Node* node);
        dom::Element* m_context = nullptr;
        dom::Element* m_html = nullptr;
        dom::Element* m_head = nullptr;
        dom::Element* m_form = nullptr;
        uint8_t m_mode = Initial;
        uint8_t m_originalMode = Initial;
        bool m_skipNextLineFeed = false;
        bool m_framesetOk = true;
        bool m_quirks = false;
        bool m_fosterParenting = false;
        core::String m_pendingTableText;
    };

    // The tree builder's class of special elements.
    bool IsSpecialElement(const dom::Element* element) noexcept;
    // The open elements of foreign content under which the HTML rules apply again.
    bool IsMathMLTextIntegrationPoint(const dom::Element* element) noexcept;
    bool IsHtmlIntegrationPoint(const dom::Element* element) noexcept;

    // The whitespace of the tree-construction rules: tab, LF, FF, CR and space.
    inline bool IsTreeBuilderWhitespace(char c) noexcept
    {
        return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
    }

    // True when the tag name is one of the listed names. Asked for nearly every token and, in scope
    // checks, for every open element: most listed names differ from the tag name in the first letter,
    // which one test rules out; otherwise the first differing byte ends a comparison, and no listed
    // name's length is counted.
    inline bool IsTagNameAmong(core::StringView name, std::initializer_list<const char*> names) noexcept
    {
        const uint64_t length = name.Length();
        const char first = length != 0 ? name[0] : '\0';
        for (const char* candidate : names)
        {
            if (candidate[0] != first)
                continue;
            // An empty listed name equals only an empty tag name.
            if (first == '\0')
            {
                if (length == 0)
                    return true;
                continue;
            }
            uint64_t i = 1;
            while (i < length && candidate[i] != '\0' && candidate[i] == name[i])
                ++i;
            if (i == length && candidate[i] == '\0')
                return true;
        }
        return false;
    }
}
