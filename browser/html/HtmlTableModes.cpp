/*
 * Builds the DOM from HTML tokens while the parser is in a raw text, table, template, frameset,
 * after-body or foreign-content state. Each Process method takes one token and returns true once
 * it is used up, or false when the same token has to be run again, usually because m_mode has just
 * changed. Closing or opening one level and returning false is how a single tag crosses several
 * nesting levels. The methods share the stack of open elements, m_mode, and m_originalMode, which
 * holds the mode to return to after a temporary one. What a table mode does not recognise falls
 * through to ProcessInTable and from there to ProcessInBody with foster parenting switched on.
 */
#include "browser/html/HtmlTreeBuilder.h"

namespace browser
{
    namespace
    {
        using core::StringView;

        bool IsTableStart(const HtmlToken& token, std::initializer_list<const char*> names) noexcept
        {
            return token.kind == HtmlToken::StartTag && IsTagNameAmong(token.name, names);
        }

        bool IsTableEnd(const HtmlToken& token, std::initializer_list<const char*> names) noexcept
        {
            return token.kind == HtmlToken::EndTag && IsTagNameAmong(token.name, names);
        }

        // Filters rather than trims: whitespace anywhere in the text is kept in order and other
        // bytes are dropped, so "a b c" gives two spaces.
        core::String WhitespaceOnly(StringView text)
        {
            core::String result;
            for (const char c : text)
                if (IsTreeBuilderWhitespace(c))
                    dom::AppendByte(result, c);
            return result;
        }

        // Tells whether a start tag forces the parser out of SVG or MathML back into HTML. A font
        // tag counts only with a color, face or size attribute, so <font color=red> breaks out
        // while <font id=x> stays a foreign element.
        bool IsBreakoutStartTag(const HtmlToken& token)
        {
            if (token.kind != HtmlToken::StartTag)
                return false;
            if (IsTagNameAmong(token.name, {"b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt",
                                            "em", "embed", "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li",
                                            "listing", "menu", "meta", "nobr", "ol", "p", "pre", "ruby", "s", "small", "span",
                                            "strong", "strike", "sub", "sup", "table", "tt", "u", "ul", "var"}))
                return true;
            if (token.name.View().Equals("font"))
                for (const HtmlTokenAttribute& attribute : token.attributes)
                    if (IsTagNameAmong(attribute.name, {"color", "face", "size"}))
                        return true;
            return false;
        }

        // Stop lists for ClearStackBackTo. They are passed as bare pointers without a length, so
        // the closing nullptr must stay. The template and html entries stop the clearing at a
        // template boundary or the root when the wanted table element is not open.
        const char* const TableContextNames[] = {"table", "template", "html", nullptr};
        const char* const TableBodyContextNames[] = {"tbody", "tfoot", "thead", "template", "html", nullptr};
        const char* const TableRowContextNames[] = {"tr", "template", "html", nullptr};
    }

    bool HtmlTreeBuilder::ProcessText(HtmlToken& token)
    {
        if (token.kind == HtmlToken::Characters)
        {
            // The cast gives up the token's string instead of copying it, so token.data must not
            // be read after this call.
            InsertCharacters(static_cast<core::String&&>(token.data));
            return true;
        }
        if (token.kind == HtmlToken::EndTag)
        {
            dom::Element* current = CurrentNode();
            // The script has to be noted before Pop, while it is still the current node.
            if (m_writing && m_pausesAtScripts && current != nullptr && current->IsHTML("script"))
                m_scriptToRun = current;
            Pop();
            m_mode = m_originalMode;
            return true;
        }
        if (token.kind == HtmlToken::EndOfFile)
        {
            // A written script cut off by the end of the input never runs.
            dom::Element* current = CurrentNode();
            if (m_writing && m_pausesAtScripts && current != nullptr && current->IsHTML("script"))
                current->alreadyStarted = 1;
            Pop();
            // The mode saved on entry is restored and the end of input is handed back, so that
            // mode gets to finish its own work on it.
            m_mode = m_originalMode;
            return false;
        }
        return true;
    }

    // Clears the stack to the context, then opens either the token's own element or an implied
    // parent. With an implied parent the result is false, so the token is replayed one level
    // deeper. A <td> straight inside a table therefore gets a tbody from ProcessInTable, then a tr
    // from ProcessInTableBody, and is itself inserted by ProcessInRow.
    bool HtmlTreeBuilder::OpenTablePart(HtmlToken& token, const char* const* context, const char* implied, uint8_t mode)
    {
        ClearStackBackTo(context);
        if (implied != nullptr)
            InsertHtmlElementNamed(implied);
        else
            InsertHtmlElement(token);
        m_mode = mode;
        return implied == nullptr;
    }

    bool HtmlTreeBuilder::ProcessInTable(HtmlToken& token)
    {
        switch (token.kind)
        {
        case HtmlToken::Characters:
        {
            const dom::Element* current = CurrentNode();
            // Text directly inside table structure is collected first, because where it belongs
            // depends on the whole run. Text under another current node, such as a foster-parented
            // inline element, takes the path at the end of the method.
            if (current != nullptr && current->namespaceId == dom::HTMLNamespace &&
                IsTagNameAmong(current->localName, {"table", "tbody", "template", "tfoot", "thead", "tr"}))
            {
                m_pendingTableText.Clear();
                // The row and table body modes also delegate here, so the mode to return to may be
                // InRow or InTableBody and has to be saved before it is overwritten. Returning
                // false lets ProcessInTableText receive this same token.
                m_originalMode = m_mode;
                m_mode = InTableText;
                return false;
            }
            break;
        }
        case HtmlToken::Comment:
        case HtmlToken::ProcessingInstruction:
            InsertComment(token);
            return true;
        case HtmlToken::Doctype:
            return true;
        case HtmlToken::EndOfFile:
            return ProcessInBody(token);
        case HtmlToken::StartTag:
        {
            const StringView name = token.name;
            if (name.Equals("caption"))
            {
                ClearStackBackTo(TableContextNames);
                // The marker bounds the formatting elements opened inside the caption;
                // ProcessInCaption clears back to it when the caption closes.
                m_formatting.PushMarker();
                InsertHtmlElement(token);
                m_mode = InCaption;
                return true;
            }
            if (name.Equals("colgroup"))
                return OpenTablePart(token, TableContextNames, nullptr, InColumnGroup);
            if (name.Equals("col"))
                return OpenTablePart(token, TableContextNames, "colgroup", InColumnGroup);
            if (IsTagNameAmong(name, {"tbody", "tfoot", "thead"}))
                return OpenTablePart(token, TableContextNames, nullptr, InTableBody);
            if (IsTagNameAmong(name, {"td", "th", "tr"}))
                return OpenTablePart(token, TableContextNames, "tbody", InTableBody);
            if (name.Equals("table"))
            {
                // A table start tag directly in table structure ends the open table and is then
                // replayed, giving sibling tables rather than nested ones. Without a table in
                // scope the tag is dropped.
                if (!InScope("table", 3))
                    return true;
                PopUntilNamed("table");
                // The closed table may itself have been inside a cell or other content, so the
                // mode is worked out afresh instead of being set to a fixed value.
                ResetInsertionMode();
                return false;
            }
            if (IsTagNameAmong(name, {"style", "script", "template"}))
                return ProcessInHead(token);
            // A hidden input shows nothing and can stay inside the table. Other inputs leave the
            // switch and are foster-parented.
            if (name.Equals("input") && IsHiddenInput(token))
            {
                InsertHtmlElement(token);
                return true;
            }
            if (name.Equals("form"))
            {
                const bool templateOnStack = HasTemplateOnStack();
                // While a form is already recorded, another one is ignored unless a template is
                // open. Inside a template the form is inserted but m_form is left alone.
                if (m_form != nullptr && !templateOnStack)
                    return true;
                dom::Element* form = InsertHtmlElement(token);
                if (m_form == nullptr && !templateOnStack)
                    m_form = form;
                // The form is closed at once, so later table rows do not become its children;
                // m_form still points to it.
                Pop();
                return true;
            }
            break;
        }
        case HtmlToken::EndTag:
        {
            const StringView name = token.name;
            if (name.Equals("table"))
            {
                if (!InScope("table", 3))
                    return true;
                PopUntilNamed("table");
                ResetInsertionMode();
                return true;
            }
            // End tags that match nothing at this level are swallowed. The row and table body
            // modes deal with their own end tags before they delegate here.
            if (IsTagNameAmong(name, {"body", "caption", "col", "colgroup", "html", "tbody", "td", "tfoot", "th", "thead", "tr"}))
                return true;
            if (name.Equals("template"))
                return ProcessInHead(token);
            break;
        }
        default:
            break;
        }
        // Body rules handle the rest, with content that may not sit in a table placed outside it.
        // The flag must cover this one token only; left set, it would affect later, properly
        // placed insertions.
        m_fosterParenting = true;
        const bool consumed = ProcessInBody(token);
        m_fosterParenting = false;
        return consumed;
    }

    // Gathers consecutive character tokens in m_pendingTableText. The first token of another kind
    // flushes the buffer, restores the saved mode and is replayed there.
    bool HtmlTreeBuilder::ProcessInTableText(HtmlToken& token)
    {
        if (token.kind == HtmlToken::Characters)
        {
            const char* run = token.data.begin();
            // Copies the stretches between NUL bytes and so drops the NULs. For "a", NUL, "b" the
            // loop appends "a" and moves run to index 2, and the append after the loop adds "b".
            for (const char* p = token.data.begin(); p < token.data.end(); ++p)
            {
                if (*p != 0)
                    continue;
                dom::AppendGrowing(m_pendingTableText, StringView(run, p));
                run = p + 1;
            }
            dom::AppendGrowing(m_pendingTableText, StringView(run, token.data.end()));
            return true;
        }
        bool onlyWhitespace = true;
        for (const char c : m_pendingTableText)
            if (!IsTreeBuilderWhitespace(c))
            {
                onlyWhitespace = false;
                break;
            }
        // Text made up of NULs alone leaves the buffer empty, and nothing is inserted.
        if (!m_pendingTableText.IsEmpty())
        {
            // The decision covers the whole run: pure whitespace stays in the table, but a single
            // other character sends everything, its surrounding whitespace included, out through
            // foster parenting.
            if (onlyWhitespace)
                InsertCharacters(m_pendingTableText);
            else
            {
                // The buffered text is wrapped in a new token so the ordinary body rules apply to
                // it; the token that triggered the flush is left untouched for its replay.
                HtmlToken text;
                text.kind = HtmlToken::Characters;
                text.data = m_pendingTableText;
                m_fosterParenting = true;
                ProcessInBody(text);
                m_fosterParenting = false;
            }
        }
        m_pendingTableText.Clear();
        m_mode = m_originalMode;
        return false;
    }

    // Only </caption> is used up by closing the caption. A table part start tag or </table> closes
    // it too, but returns false so that ProcessInTable can act on the tag.
    bool HtmlTreeBuilder::ProcessInCaption(HtmlToken& token)
    {
        const bool endCaption = IsTableEnd(token, {"caption"});
        if (endCaption || IsTableStart(token, {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"}) ||
            IsTableEnd(token, {"table"}))
        {
            // With no caption in scope there is nothing to close, and the tag is dropped without a
            // mode change. Replaying it instead would bring it back here endlessly.
            if (!InScope("caption", 3))
                return true;
            GenerateImpliedEndTags();
            PopUntilNamed("caption");
            ClearFormattingToLastMarker();
            m_mode = InTable;
            return endCaption;
        }
        if (IsTableEnd(token, {"body", "col", "colgroup", "html", "tbody", "td", "tfoot", "th", "thead", "tr"}))
            return true;
        return ProcessInBody(token);
    }

    bool HtmlTreeBuilder::ProcessInColumnGroup(HtmlToken& token)
    {
        if (TakeWhitespaceOrComment(token, true))
            return true;
        switch (token.kind)
        {
        case HtmlToken::StartTag:
            if (token.name.View().Equals("html"))
                return ProcessInBody(token);
            if (token.name.View().Equals("col"))
            {
                InsertHtmlElement(token);
                return true;
            }
            if (token.name.View().Equals("template"))
                return ProcessInHead(token);
            break;
        case HtmlToken::EndTag:
            if (token.name.View().Equals("colgroup"))
            {
                if (CurrentNode() == nullptr || !CurrentNode()->IsHTML("colgroup"))
                    return true;
                Pop();
                m_mode = InTable;
                return true;
            }
            if (token.name.View().Equals("col"))
                return true;
            if (token.name.View().Equals("template"))
                return ProcessInHead(token);
            break;
        case HtmlToken::EndOfFile:
            return ProcessInBody(token);
        default:
            break;
        }
        // Other content implies the end of the colgroup and is replayed in the table mode. The
        // current node need not be a colgroup, since ProcessInTemplate selects this mode when a
        // template holds a <col>; the token is then dropped and the template stays open.
        if (CurrentNode() == nullptr || !CurrentNode()->IsHTML("colgroup"))
            return true;
        Pop();
        m_mode = InTable;
        return false;
    }

    // Callers first check that a table section is in scope. Without one, the clearing could stop
    // at a template or html element and Pop would remove that instead.
    void HtmlTreeBuilder::CloseTheTableSection()
    {
        ClearStackBackTo(TableBodyContextNames);
        Pop();
        m_mode = InTable;
    }

    // Needs a tr in scope, which the callers check, for the same reason as CloseTheTableSection.
    // The mode moves up one level, to the section around the row.
    void HtmlTreeBuilder::CloseTheRow()
    {
        ClearStackBackTo(TableRowContextNames);
        Pop();
        m_mode = InTableBody;
    }

    bool HtmlTreeBuilder::ProcessInTableBody(HtmlToken& token)
    {
        if (IsTableStart(token, {"tr"}))
            return OpenTablePart(token, TableBodyContextNames, nullptr, InRow);
        if (IsTableStart(token, {"th", "td"}))
            return OpenTablePart(token, TableBodyContextNames, "tr", InRow);
        if (IsTableEnd(token, {"tbody", "tfoot", "thead"}))
        {
            // The named section must itself be open, so </tfoot> inside a tbody is ignored.
            if (!InScope(token.name, 3))
                return true;
            CloseTheTableSection();
            return true;
        }
        if (IsTableStart(token, {"caption", "col", "colgroup", "tbody", "tfoot", "thead"}) || IsTableEnd(token, {"table"}))
        {
            // These tags do not say which kind of section is open, so any of the three will do.
            // The section is closed and the tag replayed in the table mode.
            if (!InScope("tbody", 3) && !InScope("thead", 3) && !InScope("tfoot", 3))
                return true;
            CloseTheTableSection();
            return false;
        }
        if (IsTableEnd(token, {"body", "caption", "col", "colgroup", "html", "td", "th", "tr"}))
            return true;
        return ProcessInTable(token);
    }

    bool HtmlTreeBuilder::ProcessInRow(HtmlToken& token)
    {
        if (IsTableStart(token, {"th", "td"}))
        {
            ClearStackBackTo(TableRowContextNames);
            InsertHtmlElement(token);
            m_mode = InCell;
            // Formatting opened in the cell must not leak into the next one; the marker marks
            // where ProcessInCell stops clearing when the cell ends.
            m_formatting.PushMarker();
            return true;
        }
        if (IsTableEnd(token, {"tr"}))
        {
            if (!InScope("tr", 3))
                return true;
            CloseTheRow();
            return true;
        }
        // One level is closed per pass. For </table> inside a row, this closes the tr,
        // ProcessInTableBody then closes the section, and ProcessInTable finally pops the table
        // and uses up the tag.
        if (IsTableStart(token, {"caption", "col", "colgroup", "tbody", "tfoot", "thead", "tr"}) || IsTableEnd(token, {"table"}))
        {
            if (!InScope("tr", 3))
                return true;
            CloseTheRow();
            return false;
        }
        if (IsTableEnd(token, {"tbody", "tfoot", "thead"}))
        {
            // Both checks matter: the first rejects an end tag for a section that is not open, the
            // second guards the Pop in CloseTheRow.
            if (!InScope(token.name, 3) || !InScope("tr", 3))
                return true;
            CloseTheRow();
            return false;
        }
        if (IsTableEnd(token, {"body", "caption", "col", "colgroup", "html", "td", "th"}))
            return true;
        return ProcessInTable(token);
    }

    bool HtmlTreeBuilder::ProcessInCell(HtmlToken& token)
    {
        if (IsTableEnd(token, {"td", "th"}))
        {
            if (!InScope(token.name, 3))
                return true;
            GenerateImpliedEndTags();
            // Pops by the tag's own name, so </th> does not close a td. Anything still open inside
            // the cell goes with it.
            PopUntilNamed(token.name);
            ClearFormattingToLastMarker();
            m_mode = InRow;
            return true;
        }
        // A new cell, row or section implies the end of this cell. For <td> the open cell is
        // closed and the replayed tag opens its sibling in the row mode.
        if (IsTableStart(token, {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"}))
        {
            if (!InScope("td", 3) && !InScope("th", 3))
                return true;
            CloseTheCell();
            return false;
        }
        if (IsTableEnd(token, {"body", "caption", "col", "colgroup", "html"}))
            return true;
        if (IsTableEnd(token, {"table", "tbody", "tfoot", "thead", "tr"}))
        {
            // The cell closes only if the element being ended is really open. A stray </tfoot> in
            // a tbody cell leaves the cell as it is.
            if (!InScope(token.name, 3))
                return true;
            CloseTheCell();
            return false;
        }
        return ProcessInBody(token);
    }

    bool HtmlTreeBuilder::ProcessInTemplate(HtmlToken& token)
    {
        switch (token.kind)
        {
        case HtmlToken::Characters:
        case HtmlToken::Comment:
        case HtmlToken::ProcessingInstruction:
        case HtmlToken::Doctype:
            return ProcessInBody(token);
        case HtmlToken::StartTag:
        {
            const StringView name = token.name;
            if (IsTagNameAmong(name, {"base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style", "template", "title"}))
                return ProcessInHead(token);
            // The first telling start tag decides how the template's content is parsed. A <tr>
            // selects InTableBody, where the replayed tag opens a row without an implied table or
            // tbody.
            uint8_t mode = InBody;
            if (IsTagNameAmong(name, {"caption", "colgroup", "tbody", "tfoot", "thead"}))
                mode = InTable;
            else if (name.Equals("col"))
                mode = InColumnGroup;
            else if (name.Equals("tr"))
                mode = InTableBody;
            else if (name.Equals("td") || name.Equals("th"))
                mode = InRow;
            // The top entry is replaced, not added to, so the choice does not make m_templateModes
            // grow. A further push would leave a stale mode behind when the template closes.
            if (!m_templateModes.IsEmpty())
                m_templateModes.RemoveAt(m_templateModes.Count() - 1);
            m_templateModes.PushBack(mode);
            m_mode = mode;
            return false;
        }
        case HtmlToken::EndTag:
            if (token.name.View().Equals("template"))
                return ProcessInHead(token);
            return true;
        case HtmlToken::EndOfFile:
        {
            // The end of input is accepted here only when no template is left on the stack.
            // Otherwise CloseTemplate runs and the token is replayed in the mode that results,
            // which lets nested templates be unwound in turn.
            bool onStack = false;
            for (const dom::Element* element : m_stack)
                if (element->IsHTML("template"))
                    onStack = true;
            if (!onStack)
                return true;
            CloseTemplate();
            return false;
        }
        default:
            return true;
        }
    }

    // Shared by the frameset modes. Returns true if the token was text or a comment; text keeps
    // only its whitespace, so "x y" inserts a single space.
    bool HtmlTreeBuilder::TakeFramesetTextOrComment(HtmlToken& token, dom::Node* commentParent)
    {
        switch (token.kind)
        {
        case HtmlToken::Characters:
            InsertCharacters(WhitespaceOnly(token.data));
            return true;
        case HtmlToken::Comment:
        case HtmlToken::ProcessingInstruction:
            InsertComment(token, commentParent);
            return true;
        default:
            return false;
        }
    }

    bool HtmlTreeBuilder::ProcessInFrameset(HtmlToken& token)
    {
        if (TakeFramesetTextOrComment(token))
            return true;
        switch (token.kind)
        {
        case HtmlToken::StartTag:
            if (token.name.View().Equals("html"))
                return ProcessInBody(token);
            // A frame, being void, is popped again at once.
            if (IsTagNameAmong(token.name, {"frameset", "frame"}))
                InsertHtmlElement(token);
            else if (token.name.View().Equals("noframes"))
                return ProcessInHead(token);
            return true;
        case HtmlToken::EndTag:
            if (token.name.View().Equals("frameset"))
            {
                // The root element must stay on the stack, so </frameset> is ignored when nothing
                // else is open.
                if (CurrentNode() == m_html || m_stack.Count() <= 1)
                    return true;
                Pop();
                // Closing an inner frameset leaves its parent frameset current and the mode
                // unchanged. Only leaving the outermost one, with no m_context set, moves on.
                if (m_context == nullptr && (CurrentNode() == nullptr || !CurrentNode()->IsHTML("frameset")))
                    m_mode = AfterFrameset;
            }
            return true;
        default:
            return true;
        }
    }

    bool HtmlTreeBuilder::ProcessAfterFrameset(HtmlToken& token)
    {
        if (TakeFramesetTextOrComment(token))
            return true;
        switch (token.kind)
        {
        case HtmlToken::StartTag:
            if (token.name.View().Equals("html"))
                return ProcessInBody(token);
            if (token.name.View().Equals("noframes"))
                return ProcessInHead(token);
            return true;
        case HtmlToken::EndTag:
            if (token.name.View().Equals("html"))
                m_mode = AfterAfterFrameset;
            return true;
        default:
            return true;
        }
    }

    // Splits text that arrives after the body. For " x" the space is inserted here and "x" stays
    // in the token, which is replayed in InBody; whitespace alone leaves the mode as it was.
    bool HtmlTreeBuilder::TakeWhitespaceAfterBody(HtmlToken& token)
    {
        const core::String leading = TakeLeadingWhitespace(token);
        if (!leading.IsEmpty())
        {
            ReconstructFormattingElements();
            InsertCharacters(leading);
        }
        if (token.data.IsEmpty())
            return true;
        m_mode = InBody;
        return false;
    }

    bool HtmlTreeBuilder::ProcessAfterBody(HtmlToken& token)
    {
        switch (token.kind)
        {
        case HtmlToken::Characters:
            return TakeWhitespaceAfterBody(token);
        case HtmlToken::Comment:
        case HtmlToken::ProcessingInstruction:
            // The body is over by now, so the comment is attached to the html element, or to
            // m_target if there is none.
            InsertComment(token, m_html != nullptr ? static_cast<dom::Node*>(m_html) : m_target);
            return true;
        case HtmlToken::Doctype:
        case HtmlToken::EndOfFile:
            return true;
        case HtmlToken::StartTag:
            if (token.name.View().Equals("html"))
                return ProcessInBody(token);
            m_mode = InBody;
            return false;
        case HtmlToken::EndTag:
            if (token.name.View().Equals("html"))
            {
                // With an m_context set, </html> is used up but the mode stays where it is.
                if (m_context == nullptr)
                    m_mode = AfterAfterBody;
                return true;
            }
            m_mode = InBody;
            return false;
        default:
            return true;
        }
    }

    bool HtmlTreeBuilder::ProcessAfterAfterBody(HtmlToken& token)
    {
        switch (token.kind)
        {
        case HtmlToken::Comment:
        case HtmlToken::ProcessingInstruction:
            InsertComment(token, m_target);
            return true;
        case HtmlToken::Doctype:
        case HtmlToken::EndOfFile:
            return true;
        case HtmlToken::Characters:
            return TakeWhitespaceAfterBody(token);
        case HtmlToken::StartTag:
            if (token.name.View().Equals("html"))
                return ProcessInBody(token);
            m_mode = InBody;
            return false;
        // End tags arrive here and send the parser back to the body mode, which then decides what
        // they mean.
        default:
            m_mode = InBody;
            return false;
        }
    }

    bool HtmlTreeBuilder::ProcessAfterAfterFrameset(HtmlToken& token)
    {
        if (TakeFramesetTextOrComment(token, m_target))
            return true;
        switch (token.kind)
        {
        case HtmlToken::StartTag:
            if (token.name.View().Equals("html"))
                return ProcessInBody(token);
            if (token.name.View().Equals("noframes"))
                return ProcessInHead(token);
            return true;
        default:
            return true;
        }
    }

    // Handles tokens inside SVG or MathML. Breakout tags, and end tags whose search reaches an
    // HTML ancestor, are passed to ProcessUntilConsumed, so this method reports them as used up.
    bool HtmlTreeBuilder::ProcessForeignContent(HtmlToken& token)
    {
        switch (token.kind)
        {
        case HtmlToken::Characters:
        {
            core::String text;
            bool meaningful = false;
            for (const char c : token.data)
            {
                // A NUL becomes U+FFFD, written as its three UTF-8 bytes, whereas table text drops
                // it. It does not count as meaningful, so NULs and whitespace alone leave
                // m_framesetOk unchanged.
                if (c == 0)
                    dom::AppendGrowing(text, "\xEF\xBF\xBD");
                else
                {
                    if (!IsTreeBuilderWhitespace(c))
                        meaningful = true;
                    dom::AppendByte(text, c);
                }
            }
            if (meaningful)
                m_framesetOk = false;
            InsertCharacters(text);
            return true;
        }
        case HtmlToken::Comment:
        case HtmlToken::ProcessingInstruction:
            InsertComment(token);
            return true;
        case HtmlToken::Doctype:
            return true;
        default:
            break;
        }
        const bool breakout = IsBreakoutStartTag(token) || IsTableEnd(token, {"br", "p"});
        if (breakout)
        {
            // Foreign elements are closed until HTML content is allowed again. For <div> inside
            // svg and g, both are popped and the div lands in the HTML parent. The count check
            // keeps the root on the stack.
            while (m_stack.Count() > 1)
            {
                const dom::Element* node = CurrentNode();
                if (node->namespaceId == dom::HTMLNamespace || node->namespaceId == dom::NoNamespace ||
                    IsMathMLTextIntegrationPoint(node) || IsHtmlIntegrationPoint(node))
                    break;
                Pop();
            }
            ProcessUntilConsumed(token);
            return true;
        }
        if (token.kind == HtmlToken::StartTag)
        {
            const dom::Element* adjusted = AdjustedCurrentNode();
            // The new element takes the namespace of its surroundings. It is read before the
            // insertion, which changes the current node.
            const uint8_t namespaceId = adjusted->namespaceId;
            if (namespaceId == dom::MathMLNamespace)
                token.AdjustMathMLAttributes();
            else if (namespaceId == dom::SVGNamespace)
            {
                token.AdjustSvgTagName();
                token.AdjustSvgAttributes();
            }
            token.AdjustForeignAttributes();
            InsertForeignElement(token, namespaceId);
            // In foreign content the slash really closes an element, so <circle/> must not stay
            // open and take in what follows.
            if (token.selfClosing)
                Pop();
            return true;
        }
        if (token.kind == HtmlToken::EndTag)
        {
            dom::Element* current = CurrentNode();
            if (token.name.View().Equals("script") && current != nullptr && current->namespaceId == dom::SVGNamespace &&
                current->localName.View().Equals("script"))
            {
                Pop();
                return true;
            }
            // Walks from the innermost element outwards. The index is tested before it is
            // decremented, so the unsigned counter stops after 0 and an empty stack skips the
            // loop.
            for (uint64_t i = m_stack.Count(); i-- > 0;)
            {
                dom::Element* node = m_stack[i];
                // Reaching the root means no match was found, and the end tag is ignored.
                if (i == 0)
                    return true;
                // SVG names can have mixed case, such as foreignObject, so the element's name is
                // lowercased before it is compared with the tag's.
                if (dom::AsciiLowercased(node->localName).View().Equals(token.name))
                {
                    PopUntilNode(node);
                    return true;
                }
                // Once the next element out is HTML, the HTML rules take over. With html, body,
                // svg and g open, </svg> matches and pops g and svg, while </body> matches neither
                // and is handed on when the walk reaches svg.
                if (i > 0 && m_stack[i - 1]->namespaceId == dom::HTMLNamespace)
                {
                    ProcessUntilConsumed(token);
                    return true;
                }
            }
        }
        return true;
    }
}
