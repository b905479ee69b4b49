// document.open, write, writeln and close: written text parsed where the input stands (pieces give
// the tree the whole text gives), scripts of written markup and what they write, writes of
// parse-time scripts, the completion of a closed document, and wrappers of nodes that code other
// than script destroys.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/html/HtmlTreeBuilder.h"

#include <gtest/gtest.h>

#include <string>

namespace document_writing_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // The tree as text: one line per node, indented by depth, with attributes and text data.
    void Describe(const browser::dom::Node* node, int depth, std::string& out)
    {
        out.append(static_cast<size_t>(depth) * 2, ' ');
        const core::StringView name = node->NodeName();
        out.append(name.Data(), name.Length());
        if (browser::dom::IsElement(node))
            for (const browser::dom::Attribute& attribute : static_cast<const browser::dom::Element*>(node)->attributes)
            {
                out += ' ';
                out.append(attribute.name.Data(), attribute.name.Length());
                out += "=\"";
                out.append(attribute.value.Data(), attribute.value.Length());
                out += '"';
            }
        if (node->nodeType == browser::dom::TextNodeType || node->nodeType == browser::dom::CommentNodeType)
        {
            const core::String text = node->TextContent();
            out += " \"";
            out.append(text.Data(), text.Length());
            out += '"';
        }
        out += '\n';
        for (const core::Ptr<browser::dom::Node>& child : node->children)
            Describe(child.Get(), depth + 1, out);
    }

    std::string Describe(const browser::dom::Node* node)
    {
        std::string out;
        Describe(node, 0, out);
        return out;
    }

    class DocumentWritingTest : public BindingFixture
    {
    protected:
        void Load(const char* html)
        {
            page->LoadHTML(core::StringView(html));
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
        }

        browser::dom::Document* Document() { return page->document.Get(); }

        bool Logged(const std::string& part) const
        {
            for (const browser::scripting::ConsoleMessage& message : engine.ConsoleMessages())
                if (std::string(message.text.Data(), message.text.Length()).find(part) != std::string::npos)
                    return true;
            return false;
        }
    };

    TEST_F(DocumentWritingTest, WrittenPiecesBuildTheTreeTheWholeTextBuilds)
    {
        // Each text is cut at every byte; the cuts fall inside references, doctypes, comments,
        // tags, attribute values and a CR LF pair.
        const char* const texts[] = {
            "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><title>A &amp; B</title><p class=\"x&lt;y\">one&nbsp;two",
            "<!doctype html><!-- a comment --><table><tr><td>cell</td></tr></table>&notin; &noti &#x41;&#66;z",
            "<p>line one\r\nline two\rline three</p><textarea>\r\nkeep</textarea><pre>\n\npre</pre>",
            "<svg><![CDATA[data]]><circle r=\"1\"/></svg><select><option selected>o</option></select>x",
            "<p>a<b>b<i>c</b>d</i>e</p><ul><li>one<li>two</ul>",
        };
        for (const char* text : texts)
        {
            const std::string whole(text);
            core::Ptr<browser::dom::Document> expected = browser::HtmlTreeBuilder::ParseDocument(core::StringView(text), true);
            const std::string wanted = Describe(expected.Get());
            for (size_t cut = 0; cut <= whole.size(); ++cut)
            {
                engine.OpenDocument(Document());
                engine.WriteToDocument(Document(), core::StringView(whole.data(), whole.data() + cut));
                engine.WriteToDocument(Document(), core::StringView(whole.data() + cut, whole.data() + whole.size()));
                engine.CloseDocument(Document());
                ASSERT_EQ(Describe(Document()), wanted) << whole << " cut at " << cut;
            }
            // One byte at a time.
            engine.OpenDocument(Document());
            for (size_t i = 0; i < whole.size(); ++i)
                engine.WriteToDocument(Document(), core::StringView(whole.data() + i, whole.data() + i + 1));
            engine.CloseDocument(Document());
            EXPECT_EQ(Describe(Document()), wanted) << whole << " byte by byte";
        }
    }

    TEST_F(DocumentWritingTest, WrittenContentIsInTheTreeWhenWriteReturns)
    {
        EXPECT_EQ(Run("document.open(); document.write('<p id=a>fir'); document.write('st &am');"
                      "document.getElementById('a').textContent"),
                      "first ");
        EXPECT_EQ(Run("document.write('p; more'); document.getElementById('a').textContent"), "first & more");
        EXPECT_EQ(Run("document.writeln('<b>x</b>', 1, null); document.getElementById('a').lastChild.textContent"), "1null\n");
        EXPECT_EQ(Run("document.close(); document.readyState"), "complete");
    }

    TEST_F(DocumentWritingTest, TenThousandWritesGoInOnce)
    {
        EXPECT_EQ(Run("document.open();"
                      "for (var i = 0; i < 10000; ++i) document.write('<b>' + i + '</b>');"
                      "document.close();"
                      "var count = 0, last; for (var n = document.body.firstChild; n; n = n.nextSibling)"
                      " { ++count; last = n; }"
                      "count + ':' + document.body.firstChild.textContent + ':' + last.textContent"),
                  "10000:0:9999");
    }

    TEST_F(DocumentWritingTest, WrittenScriptsRunAtTheirEndTagAndWriteAfterThemselves)
    {
        EXPECT_EQ(Run("var seen = [];"
                      "document.open();"
                      "document.write('<p id=one>1</p><script>seen.push(!!document.getElementById(\"one\"),"
                      " !!document.getElementById(\"two\")); document.write(\"<i>from script</i>\")</scr' +"
                      "'ipt><p id=two>2</p>');"
                      "seen.push(!!document.getElementById('two'));"
                      "var names = []; for (var n = document.body.firstChild; n; n = n.nextSibling)"
                      " names.push(n.nodeName);"
                      "names.join() + '|' + seen.join()"),
                  "P,SCRIPT,I,P|true,false,true");
        // What scripts write goes before the rest of the text already written, whose reading goes
        // on across the seam: here a comment begun by a script ends in the outer text.
        EXPECT_EQ(Run("document.close(); document.open(); var markup = '<body>';"
                      "for (var k = 0; k < 200; ++k)"
                      " markup += '<script>document.write(\"<i>' + k + '</i>\")</scr' + 'ipt><b>' + k + '</b>';"
                      "document.write(markup + '<script>document.write(\"<!-\")</scr' + 'ipt>- seam --><p>end</p>');"
                      "document.close();"
                      "var out = [], ok = true, k = 0;"
                      "for (var n = document.body.firstChild; n; n = n.nextSibling) out.push(n.nodeName);"
                      "var i = 0; for (; i < 600; i += 3) ok = ok && out[i] == 'SCRIPT' && out[i + 1] == 'I' &&"
                      " out[i + 2] == 'B';"
                      "ok + ':' + out.slice(600).join()"),
                  "true:SCRIPT,#comment,P");
        // A script cut off by the end of the input never runs.
        EXPECT_EQ(Run("var ran = false; document.write('<script>ran = true'); document.close(); ran"), "false");
    }

    TEST_F(DocumentWritingTest, CloseCompletesTheDocumentWithItsEvents)
    {
        EXPECT_EQ(Run("var events = [];"
                      "document.open();"
                      "document.addEventListener('DOMContentLoaded', function (e) {"
                      " events.push(e.type + ':' + e.bubbles + ':' + e.isTrusted + ':' + document.readyState) });"
                      "window.addEventListener('load', function (e) { events.push(e.type + ':' + document.readyState) });"
                      "document.write('<p>x</p>');"
                      "document.close(); document.close();"
                      "events.join()"),
                  "DOMContentLoaded:true:true:interactive,load:complete");
        // close() of a document that is not open does nothing.
        EXPECT_EQ(Run("events.length"), "2");
    }

    TEST_F(DocumentWritingTest, NestedClosesFromLoadListenersStopAtTheFifth)
    {
        EXPECT_EQ(Run("var depth = 0;"
                      "function again() { ++depth; document.open(); window.addEventListener('load', again);"
                      " document.write('<p>' + depth); document.close(); }"
                      "again(); depth"),
                  "5");
    }

    TEST_F(DocumentWritingTest, OpenDropsTheListenersOfTheWindowAndTheDocumentNodesOnly)
    {
        Run("var detached = document.createElement('div');"
            "function f() {}"
            "window.addEventListener('x', f); document.addEventListener('x', f);"
            "document.body.addEventListener('x', f); detached.addEventListener('x', f);");
        EXPECT_EQ(engine.ListenerCount(), 4u);
        EXPECT_EQ(Run("var old = document.body; document.open(); old.nodeName + ':' + !!document.firstChild"),
                  "BODY:false");
        EXPECT_EQ(engine.ListenerCount(), 1u);
    }

    TEST_F(DocumentWritingTest, ScriptsOfTheParseWriteAfterThemselvesAndCannotOpen)
    {
        Load("<p id=first>1</p>"
             "<script>document.write('<b>a</b>'); document.write('<b>b</b><script>document.write(\"<i>c</i>\")<\\/script>');"
             "document.open()</script>"
             "<p id=last>2</p>");
        EXPECT_EQ(Run("var names = []; for (var n = document.body.firstChild; n; n = n.nextSibling)"
                      " names.push(n.nodeName + (n.textContent && n.nodeName != 'SCRIPT' ? n.textContent : ''));"
                      "names.join()"),
                  "P1,SCRIPT,Ba,Bb,SCRIPT,Ic,P2");
        EXPECT_FALSE(engine.IsOpenForWriting(Document()));
    }

    // A script of the parse in the head writes as the parser goes on there: what the head takes
    // stays after the script, and the first token the head does not take closes it, so that the
    // rest goes to the start of the body. Each tree is also the one the parse gives for the text
    // with the written markup in the script's place (the parser's own tree-construction cases hold
    // for that parse), the scripts' text aside.
    TEST_F(DocumentWritingTest, TextWrittenFromTheHeadGoesWhereTheParserPutsIt)
    {
        const struct
        {
            const char* before;
            const char* script;
            // The written markup, for the parse of the text with it in place; null when that parse
            // is not the same (a written script's own writing).
            const char* written;
            const char* after;
            const char* tree;
        } cases[] = {
            {"<head>", "document.write('<p>x')", "<p>x", "</head><body><h1>T</h1></body>",
             "<html><head><script></script></head><body><p>x</p><h1>T</h1></body></html>"},
            {"<head></head>", "document.write('<p>x')", "<p>x", "<body><h1>T</h1>",
             "<html><head><script></script></head><body><p>x</p><h1>T</h1></body></html>"},
            {"<head>", "document.write('<meta name=a><title>t</title>')", "<meta name=a><title>t</title>",
             "</head><body>b",
             "<html><head><script></script><meta name=\"a\"><title>t</title></head><body>b</body></html>"},
            {"<head>", "document.write('<style>p{}</style>text<b>bold</b>')", "<style>p{}</style>text<b>bold</b>",
             "</head><body>", "<html><head><script></script><style>p{}</style></head><body>text<b>bold</b></body></html>"},
            {"<head>", "document.write('<p>1'); document.write('<p>2')", "<p>1<p>2", "</head><body>",
             "<html><head><script></script></head><body><p>1</p><p>2</p></body></html>"},
            {"<head>", "document.write('<link rel=x>'); document.write('hello')", "<link rel=x>hello",
             "</head><body><p>b</p>",
             "<html><head><script></script><link rel=\"x\"></head><body>hello<p>b</p></body></html>"},
            {"<head>", "document.write('\\n  ')", "\n  ", "</head><body>b",
             "<html><head><script></script>\n  </head><body>b</body></html>"},
            {"<head>", "document.write('<script>document.write(\"<p>w\")<\\/script>')", nullptr, "</head><body>b",
             "<html><head><script></script><script></script></head><body><p>w</p>b</body></html>"},
            {"<head>", "document.write('<script src=\"data:text/javascript,\"><\\/script><p>after')",
             "<script src=\"data:text/javascript,\"></script><p>after", "</head><body><h1>b</h1>",
             "<html><head><script></script><script src=\"data:text/javascript,\"></script></head>"
             "<body><p>after</p><h1>b</h1></body></html>"},
            {"<head>",
             "document.write('<script src=\"data:text/javascript,\"><\\/script>'); document.write('<p>after')",
             "<script src=\"data:text/javascript,\"></script><p>after", "</head><body><h1>b</h1>",
             "<html><head><script></script><script src=\"data:text/javascript,\"></script></head>"
             "<body><p>after</p><h1>b</h1></body></html>"},
            {"<body><p>1</p>", "document.write('<p>2')", "<p>2", "<p>3",
             "<html><head></head><body><p>1</p><script></script><p>2</p><p>3</p></body></html>"},
        };
        const char* const tree = "for (const s of document.querySelectorAll('script')) s.textContent = '';"
                                 "document.documentElement.outerHTML";
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.script);
            const std::string script = std::string("<script>") + c.script + "</script>";
            Load((c.before + script + c.after).c_str());
            EXPECT_EQ(Run(tree), c.tree);
            if (c.written == nullptr)
                continue;
            Load((c.before + std::string("<script></script>") + c.written + c.after).c_str());
            EXPECT_EQ(Run(tree), c.tree);
        }
        // A written body start tag gives the body the attributes it lacks.
        Load("<head><script>document.write('<body class=w id=a>')</script></head><body id=b>x");
        EXPECT_EQ(Run("[document.body.className, document.body.id, document.body.textContent].join()"), "w,b,x");
    }

    TEST_F(DocumentWritingTest, OneWriteOfManyTopLevelNodesGoesInInOrder)
    {
        Load("<p id=first>1</p>"
             "<script>var m = ''; for (var i = 0; i < 20000; ++i) m += '<b>' + i + '</b>'; document.write(m)</script>"
             "<p id=last>2</p>");
        EXPECT_EQ(Run("var ok = true, count = 0, n = document.getElementsByTagName('script')[0].nextSibling;"
                      "for (; n && n.nodeName == 'B'; n = n.nextSibling) ok = ok && n.textContent == String(count++);"
                      "[count, ok, n && n.id].join()"),
                  "20000,true,last");
    }

    TEST_F(DocumentWritingTest, ScriptsThatWriteThemselvesAgainEndWithoutExhaustingTheStack)
    {
        Load("<script>var depth = 0;"
             "function again() { ++depth; document.write('<script>again()<\\/script>'); }"
             "again()</script>");
        EXPECT_EQ(Run("depth"), "21");
        EXPECT_TRUE(Logged("document.write nested more than 20 scripts deep writes nothing"));
        // In a document open for writing, each script's writes run after it returns: a chain of
        // any length goes one script after another.
        Run("document.open(); var written = 0;"
            "function more() { ++written; if (written < 5000) document.write('<script>more()<\\/script>'); }"
            "document.write('<script>more()<\\/script>');");
        EXPECT_EQ(Run("written"), "5000");
    }

    TEST_F(DocumentWritingTest, OnlyHTMLDocumentsAreWritten)
    {
        Document()->contentType = core::String("application/xhtml+xml");
        const struct
        {
            const char* script;
            const char* error;
        } cases[] = {
            {"document.write('x')", "InvalidStateError: Failed to execute 'write' on 'Document': Only HTML documents support write()."},
            {"document.writeln('x')", "InvalidStateError: Failed to execute 'writeln' on 'Document': Only HTML documents support writeln()."},
            {"document.open()", "InvalidStateError: Failed to execute 'open' on 'Document': Only HTML documents support open()."},
            {"document.close()", "InvalidStateError: Failed to execute 'close' on 'Document': Only HTML documents support close()."},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Thrown(c.script), c.error) << c.script;
        EXPECT_EQ(Run("document.body.textContent"), "page");
    }

    TEST_F(DocumentWritingTest, ABodyAFramesetReplacesLivesOnWhileScriptHoldsIt)
    {
        // Once the frameset is in, the tree builder names nothing in the old body (its open
        // formatting element among them): script inserts it as any detached node it holds, while
        // the document is open and after it closes.
        Run("document.open(); document.write('<b><div>'); var oldBody = document.body; document.write('<frameset>');");
        EXPECT_EQ(Run("oldBody.parentNode + ' ' + oldBody.firstChild.nodeName"), "null B");
        EXPECT_EQ(Run("document.body.appendChild(oldBody).parentNode.nodeName"), "FRAMESET");
        Run("document.write('<frame>x');");
        EXPECT_EQ(Run("[...document.body.childNodes].map(n => n.nodeName).join() + ' ' + oldBody.textContent.length"), "BODY,FRAME 0");
        Run("oldBody.remove(); document.close();");
        EXPECT_EQ(Run("document.documentElement.appendChild(oldBody).parentNode.nodeName + ' ' + oldBody.firstChild.firstChild.nodeName"),
                  "HTML DIV");
    }

    TEST_F(DocumentWritingTest, NodesDestroyedOutsideScriptLeaveNoWrapperBehind)
    {
        // A node the page's own code takes out and destroys.
        Run("document.open(); document.write('<p id=gone>x</p>'); var gone = document.getElementById('gone');");
        browser::dom::Element* element = Document()->GetElementById("gone");
        ASSERT_NE(element, nullptr);
        EXPECT_TRUE(engine.HasWrapperEntry(element));
        const uint64_t before = engine.WrapperCount();
        element->parent->RemoveChild(element).Reset();
        EXPECT_EQ(engine.WrapperCount(), before - 1);
        EXPECT_EQ(Thrown("gone.textContent"), "TypeError: The document of the node is gone");
        // A new document in the page: the old one is no longer open for writing.
        browser::dom::Document* old = Document();
        EXPECT_TRUE(engine.IsOpenForWriting(old));
        Load("<p>new</p>");
        EXPECT_FALSE(engine.IsOpenForWriting(Document()));
        EXPECT_EQ(Run("document.write('<p>added'); document.body.firstChild.textContent + !!document.body.firstChild.nextSibling"),
                  "addedfalse");
    }
}
}
