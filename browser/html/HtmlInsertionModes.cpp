/*
 * Builds the tree for the modes from the start of a document through its body, and dispatches
 * tokens to the handlers of the other modes. A handler returns true once the token is used up or
 * ignored, and false when the same token must be processed again, mostly after it has set m_mode
 * to a later mode. Handlers also call each other directly to borrow rules without changing mode.
 * They share the stack of open elements, the list of formatting elements, the stack of template
 * modes, and m_framesetOk, which says whether a frameset may still replace the body. The order of
 * steps within a tag's branch matters: open elements are closed first, formatting elements
 * reopened next, and the new element inserted last.
 */
#include "browser/html/HtmlTreeBuilder.h"

#include "browser/dom/ShadowRoot.h"

namespace browser
{
    namespace
    {
        using core::StringView;

        bool NameAmong(StringView name, std::initializer_list<const char*> names) noexcept
        {
            return IsTagNameAmong(name, names);
        }

        // Empty text counts as whitespace; the in-body caller has already returned for it.
        bool HoldsOnlyWhitespace(StringView text) noexcept
        {
            for (const char c : text)
                if (!IsTreeBuilderWhitespace(c))
                    return false;
            return true;
        }

        // Text without NULs (nearly all) is left as it is, so that its storage can move into the tree.
        void DropNulBytes(core::String& text)
        {
            const char* const begin = text.Data();
            const char* const end = begin + text.Length();
            const char* p = begin;
            while (p < end && *p != 0)
                ++p;
            if (p == end)
                return;
            // Copies the runs between NULs: for the bytes a, NUL, b, NUL, c the result starts as
            // "a", gains "b" at the second NUL and "c" after the loop. Neighbouring NULs append an
            // empty run.
            core::String result(begin, uint64_t(p - begin));
            const char* run = p + 1;
            for (++p; p < end; ++p)
            {
                if (*p != 0)
                    continue;
                dom::AppendGrowing(result, StringView(run, p));
                run = p + 1;
            }
            dom::AppendGrowing(result, StringView(run, end));
            text = static_cast<core::String&&>(result);
        }

        // A start tag with a name and no attributes, for an element the markup did not open with a
        // start tag of its own.
        HtmlToken MadeUpStartTag(StringView name)
        {
            HtmlToken token;
            token.kind = HtmlToken::StartTag;
            token.name = core::String(name);
            return token;
        }

        // Merges a repeated html or body tag into the element already open. Attributes the element
        // has keep their values, so the first tag wins; a null Begin from GetAttribute is read as
        // the attribute being absent. Names are lowered for HTML elements before the lookup, so
        // that differing case does not count as a different attribute.
        void AddMissingAttributes(dom::Element* element, const HtmlToken& token)
        {
            for (const HtmlTokenAttribute& attribute : token.attributes)
            {
                const core::String name = element->IsInHTMLNamespace() ? dom::AsciiLowercased(attribute.name) : core::String(attribute.name);
                if (element->GetAttribute(name).Begin() == nullptr)
                    element->SetAttribute(name, attribute.value, attribute.prefix, attribute.namespaceId);
            }
        }
    }

    bool HtmlTreeBuilder::ProcessToken(HtmlToken& token) { return ProcessInMode(m_mode, token); }

    bool HtmlTreeBuilder::ProcessInMode(uint8_t mode, HtmlToken& token)
    {
        switch (mode)
        {
        case Initial:
            return ProcessInitial(token);
        case BeforeHtml:
            return ProcessBeforeHtml(token);
        case BeforeHead:
            return ProcessBeforeHead(token);
        case InHead:
            return ProcessInHead(token);
        case InHeadNoscript:
            return ProcessInHeadNoscript(token);
        case AfterHead:
            return ProcessAfterHead(token);
        case InBody:
            return ProcessInBody(token);
        case TextMode:
            return ProcessText(token);
        case InTable:
            return ProcessInTable(token);
        case InTableText:
            return ProcessInTableText(token);
        case InCaption:
            return ProcessInCaption(token);
        case InColumnGroup:
            return ProcessInColumnGroup(token);
        case InTableBody:
            return ProcessInTableBody(token);
        case InRow:
            return ProcessInRow(token);
        case InCell:
            return ProcessInCell(token);
        case InTemplate:
            return ProcessInTemplate(token);
        case InFrameset:
            return ProcessInFrameset(token);
        case AfterFrameset:
            return ProcessAfterFrameset(token);
        case AfterBody:
            return ProcessAfterBody(token);
        case AfterAfterBody:
            return ProcessAfterAfterBody(token);
        case AfterAfterFrameset:
            return ProcessAfterAfterFrameset(token);
        // An unknown mode drops the token; returning false would make ProcessUntilConsumed loop
        // for ever.
        default:
            return true;
        }
    }

    // Runs the token through m_mode again and again, which ends because a handler that returns
    // false has moved the mode on or changed the token. A document holding just "x" is refused by
    // Initial, BeforeHtml, BeforeHead, InHead and AfterHead, which make the html, head and body
    // elements on the way, and is then consumed by InBody.
    void HtmlTreeBuilder::ProcessUntilConsumed(HtmlToken& token)
    {
        while (!ProcessToken(token))
        {
        }
    }

    // Splits the token's text: "  ab" returns the two spaces and leaves "ab" in the token. The
    // leading part is copied before token.data is replaced, and text without leading whitespace is
    // left untouched.
    core::String HtmlTreeBuilder::TakeLeadingWhitespace(HtmlToken& token)
    {
        uint64_t n = 0;
        while (n < token.data.Length() && IsTreeBuilderWhitespace(token.data[n]))
            ++n;
        core::String leading(token.data.Data(), n);
        if (n != 0)
            token.data = core::String(token.data.Data() + n, token.data.Length() - n);
        return leading;
    }

    // The value is compared without regard to case, so type=HIDDEN counts; an input without a type
    // attribute does not.
    bool HtmlTreeBuilder::IsHiddenInput(const HtmlToken& token)
    {
        return token.HasAttribute("type") && dom::AsciiLowercased(token.AttributeValue("type")).View().Equals("hidden");
    }

    // The step shared by the modes before the body. True means the token is finished. False for a
    // Characters token means its leading whitespace is gone but other text remains, which the
    // caller must still handle: for " x" the space is inserted or dropped here and "x" stays in
    // the token.
    bool HtmlTreeBuilder::TakeWhitespaceOrComment(HtmlToken& token, bool insertWhitespace, dom::Node* commentParent)
    {
        switch (token.kind)
        {
        case HtmlToken::Characters:
        {
            core::String leading = TakeLeadingWhitespace(token);
            if (insertWhitespace)
                InsertCharacters(static_cast<core::String&&>(leading));
            return token.data.IsEmpty();
        }
        case HtmlToken::Comment:
        case HtmlToken::ProcessingInstruction:
            InsertComment(token, commentParent);
            return true;
        // A doctype counts only in the Initial mode; a later one is dropped.
        case HtmlToken::Doctype:
            return true;
        default:
            return false;
        }
    }

    // ---- Initial, before html, before head

    bool HtmlTreeBuilder::ProcessInitial(HtmlToken& token)
    {
        switch (token.kind)
        {
        case HtmlToken::Characters:
            // Whitespace before the doctype is thrown away. Any other text falls through to the
            // missing-doctype case below, with only the part after the whitespace left in the
            // token.
            TakeLeadingWhitespace(token);
            if (token.data.IsEmpty())
                return true;
            break;
        case HtmlToken::Comment:
        case HtmlToken::ProcessingInstruction:
            InsertComment(token, m_target);
            return true;
        case HtmlToken::Doctype:
        {
            // An absent public or system identifier becomes an empty string in the node. The
            // quirks tests are therefore asked of the token, which still tells absent from empty.
            m_target->AppendChild(core::Ptr<dom::Node>(new dom::DocumentType(
                token.name, token.publicId.HasValue() ? StringView(*token.publicId) : StringView(""),
                token.systemId.HasValue() ? StringView(*token.systemId) : StringView(""))));
            m_quirks = token.IsQuirksDoctype();
            // m_quirks is true for full quirks only; limited quirks reaches the document's mode
            // but leaves the flag false.
            SetDocumentMode(m_quirks ? dom::Document::Quirks
                                     : token.IsLimitedQuirksDoctype() ? dom::Document::LimitedQuirks : dom::Document::NoQuirks);
            m_mode = BeforeHtml;
            return true;
        }
        default:
            break;
        }
        // Any other token first means there is no doctype, which puts the document in quirks mode.
        // The token itself is not used up and goes on to BeforeHtml.
        m_quirks = true;
        SetDocumentMode(dom::Document::Quirks);
        m_mode = BeforeHtml;
        return false;
    }

    bool HtmlTreeBuilder::ProcessBeforeHtml(HtmlToken& token)
    {
        // Comments here go to m_target itself, as there is no html element yet to hold them.
        if (TakeWhitespaceOrComment(token, false, m_target))
            return true;
        switch (token.kind)
        {
        case HtmlToken::StartTag:
            if (token.name.View().Equals("html"))
            {
                m_html = InsertForeignElement(token, dom::HTMLNamespace);
                m_mode = BeforeHead;
                return true;
            }
            break;
        case HtmlToken::EndTag:
            // Just these four end tags bring the missing html element into being; others are
            // dropped without a trace.
            if (!NameAmong(token.name, {"head", "body", "html", "br"}))
                return true;
            break;
        default:
            break;
        }
        m_html = InsertHtmlElementNamed("html");
        m_mode = BeforeHead;
        return false;
    }

    bool HtmlTreeBuilder::ProcessBeforeHead(HtmlToken& token)
    {
        if (TakeWhitespaceOrComment(token, false))
            return true;
        switch (token.kind)
        {
        case HtmlToken::StartTag:
            // A second html tag opens nothing: the in-body rules merge its attributes into the
            // root.
            if (token.name.View().Equals("html"))
                return ProcessInBody(token);
            if (token.name.View().Equals("head"))
            {
                // The head is remembered beyond its time on the stack, because ProcessAfterHead
                // opens it again for late metadata.
                m_head = InsertHtmlElement(token);
                m_mode = InHead;
                return true;
            }
            break;
        case HtmlToken::EndTag:
            if (!NameAmong(token.name, {"head", "body", "html", "br"}))
                return true;
            break;
        default:
            break;
        }
        // Makes the head the markup left out, so that the modes after this one can count on
        // m_head. The token is then tried again in head.
        m_head = InsertHtmlElementNamed("head");
        m_mode = InHead;
        return false;
    }

    // ---- In head, in head noscript, after head

    bool HtmlTreeBuilder::ProcessInHead(HtmlToken& token)
    {
        if (TakeWhitespaceOrComment(token, true))
            return true;
        switch (token.kind)
        {
        case HtmlToken::StartTag:
        {
            const StringView name = token.name;
            if (name.Equals("html"))
                return ProcessInBody(token);
            if (NameAmong(name, {"base", "basefont", "bgsound", "link", "meta"}))
            {
                InsertHtmlElement(token);
                return true;
            }
            if (name.Equals("title"))
            {
                GenericTextElement(token, HtmlTokenizer::RCDATAState);
                return true;
            }
            // With scripting on, the content of noscript is raw text and makes no elements. With
            // scripting off it is parsed as markup, through the branch below.
            if (NameAmong(name, {"style", "noframes"}) || (name.Equals("noscript") && scripting))
            {
                GenericTextElement(token, HtmlTokenizer::RAWTEXTState);
                return true;
            }
            if (name.Equals("noscript"))
            {
                InsertHtmlElement(token);
                m_mode = InHeadNoscript;
                return true;
            }
            if (name.Equals("script"))
            {
                GenericTextElement(token, HtmlTokenizer::ScriptDataState);
                return true;
            }
            if (name.Equals("template"))
            {
                // A template element is inserted only when no declarative shadow root was attached
                // for this token. Both ways need the marker and the template mode that follow,
                // since the matching end tag is handled the same way.
                if (AttachDeclarativeShadowRoot(token) == nullptr)
                    InsertHtmlElement(token);
                // The marker keeps formatting elements opened outside the template from being
                // reopened within it.
                m_formatting.PushMarker();
                m_framesetOk = false;
                m_mode = InTemplate;
                // The mode is also pushed on its own stack, so that nested templates each have an
                // entry. A stack that is not empty also tells ProcessInBody that the end of the
                // file falls inside a template.
                m_templateModes.PushBack(InTemplate);
                return true;
            }
            if (name.Equals("head"))
                return true;
            break;
        }
        case HtmlToken::EndTag:
        {
            const StringView name = token.name;
            if (name.Equals("head"))
            {
                Pop();
                m_mode = AfterHead;
                return true;
            }
            if (NameAmong(name, {"body", "html", "br"}))
                break;
            if (name.Equals("template"))
            {
                // Without an open template the end tag is ignored before anything is popped;
                // otherwise a stray one would close elements that have nothing to do with it.
                bool onStack = false;
                for (const dom::Element* element : m_stack)
                    if (element->IsHTML("template"))
                        onStack = true;
                if (!onStack)
                    return true;
                GenerateAllImpliedEndTagsThoroughly();
                CloseTemplate();
                return true;
            }
            return true;
        }
        default:
            break;
        }
        // Content that does not belong in a head closes it, and the same token is tried again
        // after the head.
        Pop();
        m_mode = AfterHead;
        return false;
    }

    // Reached only with scripting off. A few metadata tags are passed on to the in-head rules;
    // other content ends the noscript element early, as the fall-through shows.
    bool HtmlTreeBuilder::ProcessInHeadNoscript(HtmlToken& token)
    {
        // Whitespace and comments go as in head, which inserts them.
        if (TakeWhitespaceOrComment(token, true))
            return true;
        switch (token.kind)
        {
        case HtmlToken::StartTag:
            if (token.name.View().Equals("html"))
                return ProcessInBody(token);
            if (NameAmong(token.name, {"basefont", "bgsound", "link", "meta", "noframes", "style"}))
                return ProcessInHead(token);
            if (NameAmong(token.name, {"head", "noscript"}))
                return true;
            break;
        case HtmlToken::EndTag:
            if (token.name.View().Equals("noscript"))
            {
                Pop();
                m_mode = InHead;
                return true;
            }
            if (!token.name.View().Equals("br"))
                return true;
            break;
        default:
            break;
        }
        // The noscript element is closed and the token goes back to the in-head rules. For text or
        // a div these close the head as well, so the content ends up in the body.
        Pop();
        m_mode = InHead;
        return false;
    }

    bool HtmlTreeBuilder::ProcessAfterHead(HtmlToken& token)
    {
        if (TakeWhitespaceOrComment(token, true))
            return true;
        switch (token.kind)
        {
        case HtmlToken::StartTag:
        {
            const StringView name = token.name;
            if (name.Equals("html"))
                return ProcessInBody(token);
            if (name.Equals("body"))
            {
                InsertHtmlElement(token);
                // A body tag in the markup rules out a later frameset, unlike the implied body
                // below.
                m_framesetOk = false;
                m_mode = InBody;
                return true;
            }
            if (name.Equals("frameset"))
            {
                InsertHtmlElement(token);
                m_mode = InFrameset;
                return true;
            }
            if (NameAmong(name, {"base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style", "template", "title"}))
            {
                // Late metadata still belongs in the head, so the head is put back on the stack
                // while the in-head rules run. It is then taken out by identity and not with Pop,
                // because the new element may be open above it: html, head, template becomes html,
                // template.
                dom::Element* head = m_head;
                PushOpenElement(head);
                const bool consumed = ProcessInHead(token);
                RemoveFromStack(head);
                return consumed;
            }
            if (name.Equals("head"))
                return true;
            break;
        }
        case HtmlToken::EndTag:
            if (token.name.View().Equals("template"))
                return ProcessInHead(token);
            if (!NameAmong(token.name, {"body", "html", "br"}))
                return true;
            break;
        default:
            break;
        }
        InsertHtmlElementNamed("body");
        // An implied body may still be replaced by a frameset, until some content clears the flag.
        m_framesetOk = true;
        m_mode = InBody;
        return false;
    }

    // ---- In body

    bool HtmlTreeBuilder::ProcessInBody(HtmlToken& token)
    {
        switch (token.kind)
        {
        case HtmlToken::Characters:
        {
            // NULs go first, so text made of nothing else neither reopens formatting elements nor
            // clears m_framesetOk.
            DropNulBytes(token.data);
            if (token.data.IsEmpty())
                return true;
            // Reopening comes before the insertion so that the text lands inside the reopened
            // elements: in <p><b>x</p><p>y the second paragraph gets a b of its own around y.
            ReconstructFormattingElements();
            // Whitespace alone leaves a frameset possible. The test has to come before the text is
            // moved out of the token.
            if (!HoldsOnlyWhitespace(token.data))
                m_framesetOk = false;
            InsertCharacters(static_cast<core::String&&>(token.data));
            return true;
        }
        case HtmlToken::Comment:
        case HtmlToken::ProcessingInstruction:
            InsertComment(token);
            return true;
        case HtmlToken::Doctype:
            return true;
        case HtmlToken::EndOfFile:
            // Templates still open at the end of the file are left to the template rules.
            if (!m_templateModes.IsEmpty())
                return ProcessInTemplate(token);
            return true;
        case HtmlToken::StartTag:
            return ProcessInBodyStartTag(token);
        case HtmlToken::EndTag:
            return ProcessInBodyEndTag(token);
        default:
            return true;
        }
    }

    bool HtmlTreeBuilder::ProcessInBodyStartTag(HtmlToken& token)
    {
        const StringView name = token.name;
        if (name.Equals("html"))
        {
            bool templateOnStack = false;
            for (const dom::Element* element : m_stack)
                if (element->IsHTML("template"))
                    templateOnStack = true;
            // The bottom of the stack is the root html element. Inside a template the tag is
            // ignored, so that template content does not alter the document's root.
            if (!templateOnStack && !m_stack.IsEmpty())
                AddMissingAttributes(m_stack[0], token);
            return true;
        }
        if (NameAmong(name, {"base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style", "template", "title"}))
            return ProcessInHead(token);
        if (name.Equals("frameset"))
        {
            // A frameset can replace just a body that is the second open element, and only while
            // m_framesetOk holds. Otherwise the tag is ignored.
            if (m_stack.Count() < 2 || !m_stack[1]->IsHTML("body") || !m_framesetOk)
                return true;
            dom::Element* body = m_stack[1];
            // Held until its open elements are popped; then the builder names nothing in it.
            core::Ptr<dom::Node> removed = body->parent != nullptr ? body->parent->RemoveChild(body) : core::Ptr<dom::Node>();
            // Everything above the root is popped, the body included, so that the frameset becomes
            // a child of html.
            while (m_stack.Count() > 1)
                Pop();
            ForgetReplacedBody(body);
            Release(static_cast<core::Ptr<dom::Node>&&>(removed));
            InsertHtmlElement(token);
            m_mode = InFrameset;
            return true;
        }
        if (name.Equals("body"))
        {
            if (m_stack.Count() < 2 || !m_stack[1]->IsHTML("body"))
                return true;
            for (const dom::Element* element : m_stack)
                if (element->IsHTML("template"))
                    return true;
            // A repeated body tag adds the attributes that are missing, and even without
            // attributes it rules out a later frameset.
            m_framesetOk = false;
            AddMissingAttributes(m_stack[1], token);
            return true;
        }
        if (NameAmong(name, {"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div", "dl",
                             "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "main", "menu", "nav", "ol",
                             "p", "search", "section", "summary", "ul"}))
        {
            // A paragraph cannot hold these blocks, so an open one ends first: <p>a<div>b gives a
            // p followed by a div, not a div inside the p.
            if (InScope("p", 1))
                ClosePElement();
            InsertHtmlElement(token);
            return true;
        }
        if (NameAmong(name, {"h1", "h2", "h3", "h4", "h5", "h6"}))
        {
            if (InScope("p", 1))
                ClosePElement();
            // A heading directly inside a heading closes it, so <h1>a<h2>b gives two siblings.
            // Only the current node is looked at: in <h1><b>a<h2>b the current node is the b, and
            // the h2 nests.
            const dom::Element* current = CurrentNode();
            if (current != nullptr && current->namespaceId == dom::HTMLNamespace &&
                NameAmong(current->localName, {"h1", "h2", "h3", "h4", "h5", "h6"}))
                Pop();
            InsertHtmlElement(token);
            return true;
        }
        if (NameAmong(name, {"pre", "listing"}))
        {
            if (InScope("p", 1))
                ClosePElement();
            InsertHtmlElement(token);
            // A line feed right after the start tag is not part of the content, so the flag asks
            // for it to be skipped.
            m_skipNextLineFeed = true;
            m_framesetOk = false;
            return true;
        }
        if (name.Equals("form"))
        {
            // m_form follows the one form open outside templates. While it is set, a nested form
            // tag is ignored; inside a template forms are inserted without reading or setting it.
            const bool templateOnStack = HasTemplateOnStack();
            if (m_form != nullptr && !templateOnStack)
                return true;
            if (InScope("p", 1))
                ClosePElement();
            dom::Element* form = InsertHtmlElement(token);
            if (!templateOnStack)
                m_form = form;
            return true;
        }
        if (NameAmong(name, {"li", "dd", "dt"}))
        {
            m_framesetOk = false;
            const bool isLi = name.Equals("li");
            // Looks up the stack for an item that the new one ends. In <ul><li>a<li>b the first li
            // is found and closed. In <li><ul><li> the inner ul is special and stops the search,
            // so the outer item stays open. A dd or dt ends either of the two.
            for (uint64_t i = m_stack.Count(); i-- > 0;)
            {
                const dom::Element* node = m_stack[i];
                const bool match = isLi ? node->IsHTML("li") : (node->IsHTML("dd") || node->IsHTML("dt"));
                if (match)
                {
                    // The name is copied because the node it comes from is popped while the name
                    // is still in use.
                    const core::String found = node->localName;
                    GenerateImpliedEndTags(found);
                    PopUntilNamed(found);
                    break;
                }
                // These three are passed over before the test for special elements, so
                // <li><div>a<li>b still finds the first li.
                if (node->namespaceId == dom::HTMLNamespace && NameAmong(node->localName, {"address", "div", "p"}))
                    continue;
                const bool special = IsSpecialElement(node);
                if (special)
                    break;
            }
            if (InScope("p", 1))
                ClosePElement();
            InsertHtmlElement(token);
            return true;
        }
        if (name.Equals("plaintext"))
        {
            if (InScope("p", 1))
                ClosePElement();
            InsertHtmlElement(token);
            // The tokenizer is switched directly; in this state all the remaining input is text,
            // and no end tag leaves it.
            m_tokenizer->state = HtmlTokenizer::PLAINTEXTState;
            m_tokenizer->lastStartTagName = core::String("plaintext");
            return true;
        }
        if (name.Equals("button"))
        {
            // Buttons do not nest: the open one is closed, with whatever is still open inside it,
            // before the new one is inserted.
            if (InScope("button", 0))
            {
                GenerateImpliedEndTags();
                PopUntilNamed("button");
            }
            ReconstructFormattingElements();
            InsertHtmlElement(token);
            m_framesetOk = false;
            return true;
        }
        if (name.Equals("nobr"))
        {
            ReconstructFormattingElements();
            if (InScope("nobr", 0))
            {
                // The start tag token stands in for an end tag of the same name here, closing the
                // earlier nobr. Formatting elements are reopened again afterwards, as closing it
                // may have closed others.
                if (!AdoptionAgency(token))
                    ProcessAnyOtherEndTag(token);
                ReconstructFormattingElements();
            }
            PushFormattingElement(InsertHtmlElement(token));
            return true;
        }
        if (name.Equals("a"))
        {
            dom::Element* open = nullptr;
            // Searches from the newest entry back to the last marker, which is a null entry. A
            // link opened outside an object or a template is therefore not closed by one inside
            // it.
            for (uint64_t i = m_formatting.Count(); i-- > 0;)
            {
                if (m_formatting[i] == nullptr)
                    break;
                if (m_formatting[i]->IsHTML("a"))
                {
                    open = m_formatting[i];
                    break;
                }
            }
            if (open != nullptr)
            {
                if (!AdoptionAgency(token))
                    ProcessAnyOtherEndTag(token);
                // The adoption agency may have taken the old link off the list already, hence the
                // index check. Both the list and the stack must be rid of it, or the
                // reconstruction below could open it again around the new link.
                const int64_t index = FormattingIndexOf(open);
                if (index >= 0)
                    m_formatting.RemoveAt(static_cast<uint64_t>(index));
                RemoveFromStack(open);
            }
            ReconstructFormattingElements();
            PushFormattingElement(InsertHtmlElement(token));
            return true;
        }
        if (NameAmong(name, {"b", "big", "code", "em", "font", "i", "s", "small", "strike", "strong", "tt", "u"}))
        {
            ReconstructFormattingElements();
            // Being on the list is what lets these elements be reopened after a block boundary has
            // closed them.
            PushFormattingElement(InsertHtmlElement(token));
            return true;
        }
        if (NameAmong(name, {"applet", "marquee", "object"}))
        {
            ReconstructFormattingElements();
            InsertHtmlElement(token);
            // The marker shuts formatting elements opened inside off from the content outside; the
            // matching end tag clears back to it.
            m_formatting.PushMarker();
            m_framesetOk = false;
            return true;
        }
        if (name.Equals("table"))
        {
            // In quirks mode a table stays inside the open paragraph. In the other modes, limited
            // quirks among them, it ends the paragraph first.
            if (!m_quirks && InScope("p", 1))
                ClosePElement();
            InsertHtmlElement(token);
            m_framesetOk = false;
            m_mode = InTable;
            return true;
        }
        if (NameAmong(name, {"area", "br", "embed", "img", "keygen", "wbr"}))
        {
            ReconstructFormattingElements();
            InsertHtmlElement(token);
            m_framesetOk = false;
            return true;
        }
        if (name.Equals("input"))
        {
            // When a fragment is parsed for a select element, an input tag is ignored. In the
            // normal case it closes the open select and is inserted after it.
            if (m_context != nullptr && m_context->IsHTML("select"))
                return true;
            if (InScope("select", 0))
                PopUntilNamed("select");
            ReconstructFormattingElements();
            // Inserting moves the attributes out of the token: ask first.
            const bool hidden = IsHiddenInput(token);
            InsertHtmlElement(token);
            // A hidden input draws nothing, so it leaves a frameset possible.
            if (!hidden)
                m_framesetOk = false;
            return true;
        }
        if (NameAmong(name, {"param", "source", "track"}))
        {
            InsertHtmlElement(token);
            return true;
        }
        if (name.Equals("hr"))
        {
            if (InScope("p", 1))
                ClosePElement();
            // Closes an open option or optgroup, so that the rule becomes a child of the select
            // and not of the option.
            if (InScope("select", 0))
                GenerateImpliedEndTags();
            InsertHtmlElement(token);
            m_framesetOk = false;
            return true;
        }
        if (name.Equals("image"))
        {
            // The name is swapped and the token sent round again, to be handled as an img. This
            // returns at once because the local name views the string that was just replaced.
            token.name = core::String("img");
            return false;
        }
        if (name.Equals("textarea"))
        {
            if (InScope("select", 0))
                PopUntilNamed("select");
            // Set before the tokenizer changes state, so that it is in force for the first text of
            // the element.
            m_skipNextLineFeed = true;
            m_framesetOk = false;
            GenericTextElement(token, HtmlTokenizer::RCDATAState);
            return true;
        }
        if (name.Equals("xmp"))
        {
            if (InScope("p", 1))
                ClosePElement();
            ReconstructFormattingElements();
            m_framesetOk = false;
            GenericTextElement(token, HtmlTokenizer::RAWTEXTState);
            return true;
        }
        if (name.Equals("iframe"))
        {
            m_framesetOk = false;
            GenericTextElement(token, HtmlTokenizer::RAWTEXTState);
            return true;
        }
        if (name.Equals("noembed") || (name.Equals("noscript") && scripting))
        {
            GenericTextElement(token, HtmlTokenizer::RAWTEXTState);
            return true;
        }
        if (name.Equals("select"))
        {
            if (m_context != nullptr && m_context->IsHTML("select"))
                return true;
            // A select tag inside an open select acts as its end tag: the open one is closed and
            // no new one is inserted.
            if (InScope("select", 0))
            {
                PopUntilNamed("select");
                return true;
            }
            ReconstructFormattingElements();
            InsertHtmlElement(token);
            m_framesetOk = false;
            return true;
        }
        if (NameAmong(name, {"optgroup", "option"}))
        {
            // Inside a select, a new option ends the previous option but keeps its optgroup open,
            // while a new optgroup gets an empty exception and ends both. Outside a select, only
            // an option that is the current node is closed.
            if (InScope("select", 0))
                GenerateImpliedEndTags(name.Equals("option") ? StringView("optgroup") : StringView());
            else if (CurrentNode() != nullptr && CurrentNode()->IsHTML("option"))
                Pop();
            ReconstructFormattingElements();
            InsertHtmlElement(token);
            return true;
        }
        if (NameAmong(name, {"rb", "rtc"}))
        {
            if (InScope("ruby", 0))
                GenerateImpliedEndTags();
            InsertHtmlElement(token);
            return true;
        }
        if (NameAmong(name, {"rp", "rt"}))
        {
            // The rtc is spared because it may hold rt children; the branch above passes no
            // exception and so closes it too.
            if (InScope("ruby", 0))
                GenerateImpliedEndTags("rtc");
            InsertHtmlElement(token);
            return true;
        }
        if (name.Equals("math") || name.Equals("svg"))
        {
            ReconstructFormattingElements();
            const bool math = name.Equals("math");
            // The attribute names are adjusted while they are still in the token, because
            // inserting moves them out of it.
            if (math)
                token.AdjustMathMLAttributes();
            else
                token.AdjustSvgAttributes();
            token.AdjustForeignAttributes();
            InsertForeignElement(token, math ? dom::MathMLNamespace : dom::SVGNamespace);
            // A self-closing slash does count on foreign elements: <svg/> is closed at once, and
            // what follows is its sibling.
            if (token.selfClosing)
                Pop();
            return true;
        }
        // These have no meaning outside their table, head or frameset, so the tags are dropped
        // while their text still goes into the body.
        if (NameAmong(name, {"caption", "col", "colgroup", "frame", "head", "tbody", "td", "tfoot", "th", "thead", "tr"}))
            return true;
        // Every other name, unknown ones included, becomes an ordinary element inside the reopened
        // formatting elements.
        ReconstructFormattingElements();
        InsertHtmlElement(token);
        return true;
    }

    bool HtmlTreeBuilder::ProcessInBodyEndTag(HtmlToken& token)
    {
        const StringView name = token.name;
        if (name.Equals("body") || name.Equals("html"))
        {
            if (!InScope("body", 0))
                return true;
            // The body stays on the stack. An html end tag returns false, so the after-body rules
            // see it next and can act on it as well.
            m_mode = AfterBody;
            return name.Equals("body");
        }
        if (name.Equals("template"))
            return ProcessInHead(token);
        if (NameAmong(name, {"address", "article", "aside", "blockquote", "button", "center", "details", "dialog", "dir",
                             "div", "dl", "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "listing",
                             "main", "menu", "nav", "ol", "pre", "search", "section", "summary", "ul", "select"}))
        {
            // An end tag without its element in scope is ignored. Otherwise the elements left open
            // inside go too: </div> on <div><p>x closes the p and then the div.
            if (!InScope(name, 0))
                return true;
            GenerateImpliedEndTags();
            PopUntilNamed(name);
            return true;
        }
        if (name.Equals("p"))
        {
            // A stray </p> makes an empty paragraph, opened here just so that it can be closed.
            if (!InScope("p", 1))
                InsertHtmlElementNamed("p");
            ClosePElement();
            return true;
        }
        if (name.Equals("li"))
        {
            if (!InScope("li", 2))
                return true;
            // The item itself is exempt from the implied end tags, so that it is still there for
            // PopUntilNamed to find.
            GenerateImpliedEndTags("li");
            PopUntilNamed("li");
            return true;
        }
        if (name.Equals("dd") || name.Equals("dt"))
        {
            if (!InScope(name, 0))
                return true;
            GenerateImpliedEndTags(name);
            PopUntilNamed(name);
            return true;
        }
        if (name.Equals("form"))
        {
            if (HasTemplateOnStack())
            {
                if (!InScope("form", 0))
                    return true;
                GenerateImpliedEndTags();
                PopUntilNamed("form");
                return true;
            }
            dom::Element* form = m_form;
            // The pointer is cleared even when the form turns out not to be in scope, so a later
            // form tag can open a new form.
            m_form = nullptr;
            if (form == nullptr)
                return true;
            // In scope as that very element.
            bool inScope = false;
            // Scope is tested by identity and not by name, so another form element on the stack
            // cannot stand in for the one in m_form. The walk ends at the elements that bound a
            // scope, in the HTML, MathML and SVG namespaces.
            for (uint64_t i = m_stack.Count(); i-- > 0;)
            {
                if (m_stack[i] == form)
                {
                    inScope = true;
                    break;
                }
                if (m_stack[i]->namespaceId == dom::HTMLNamespace &&
                    NameAmong(m_stack[i]->localName, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "select", "template"}))
                    break;
                if ((m_stack[i]->namespaceId == dom::MathMLNamespace &&
                     NameAmong(m_stack[i]->localName, {"mi", "mo", "mn", "ms", "mtext", "annotation-xml"})) ||
                    (m_stack[i]->namespaceId == dom::SVGNamespace && NameAmong(m_stack[i]->localName, {"foreignObject", "desc", "title"})))
                    break;
            }
            if (!inScope)
                return true;
            GenerateImpliedEndTags();
            // Only the form is taken out; elements opened inside it stay open. After
            // <form><div></form> further text still goes into the div.
            RemoveFromStack(form);
            return true;
        }
        if (NameAmong(name, {"h1", "h2", "h3", "h4", "h5", "h6"}))
        {
            // The levels need not agree: </h2> closes an open h1.
            if (!InScope("h1", 0) && !InScope("h2", 0) && !InScope("h3", 0) && !InScope("h4", 0) && !InScope("h5", 0) &&
                !InScope("h6", 0))
                return true;
            GenerateImpliedEndTags();
            // Pops up to and including the nearest heading of any level, which need not bear the
            // token's name.
            while (!m_stack.IsEmpty())
            {
                const dom::Element* node = CurrentNode();
                const bool heading = node->namespaceId == dom::HTMLNamespace && NameAmong(node->localName, {"h1", "h2", "h3", "h4", "h5", "h6"});
                Pop();
                if (heading)
                    break;
            }
            return true;
        }
        if (NameAmong(name, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"}))
        {
            // False means the adoption agency left the token to the ordinary end tag rules.
            if (!AdoptionAgency(token))
                return ProcessAnyOtherEndTag(token);
            return true;
        }
        if (NameAmong(name, {"applet", "marquee", "object"}))
        {
            if (!InScope(name, 0))
                return true;
            GenerateImpliedEndTags();
            PopUntilNamed(name);
            // Drops the entries added since the marker of the start tag, so formatting left open
            // inside is not reopened outside.
            ClearFormattingToLastMarker();
            return true;
        }
        if (name.Equals("br"))
        {
            // The end tag acts as a start tag. A fresh token is used, so attributes written on the
            // end tag do not reach the element.
            HtmlToken br = MadeUpStartTag("br");
            ReconstructFormattingElements();
            InsertHtmlElement(br);
            m_framesetOk = false;
            return true;
        }
        return ProcessAnyOtherEndTag(token);
    }

    // Closes the nearest element of the token's name unless a special element comes first: </span>
    // on <span><i>x closes both, while on <span><div>x it is ignored because the div is special.
    // Only the name is read, which is why the nobr and a start tags can pass their own token.
    bool HtmlTreeBuilder::ProcessAnyOtherEndTag(const HtmlToken& token)
    {
        for (uint64_t i = m_stack.Count(); i-- > 0;)
        {
            dom::Element* node = m_stack[i];
            if (node->IsHTML(token.name))
            {
                // The token's own name is exempt, and the pop goes by node, so exactly the element
                // found is the last one closed.
                GenerateImpliedEndTags(token.name);
                PopUntilNode(node);
                return true;
            }
            if (IsSpecialElement(node))
                return true;
        }
        return true;
    }
}
