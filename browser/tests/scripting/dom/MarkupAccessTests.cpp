// Markup read and written by script: innerHTML, outerHTML and insertAdjacentHTML in HTML and XML
// documents, with their scripts that never run, their errors, and the records they queue.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/dom/Document.h"
#include "browser/scripting/mutation/MutationRecords.h"

#include <gtest/gtest.h>

#include <cstring>

namespace markup_access_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using MarkupAccessTest = BindingFixture;

    // The page's document replaced by an XHTML one.
    class XmlMarkupTest : public BindingFixture
    {
    protected:
        void SetUp() override
        {
            BindingFixture::SetUp();
            static const char Text[] = "<html xmlns='http://www.w3.org/1999/xhtml'><head/><body><p id='p'>x</p></body></html>";
            page->LoadXML(Text, std::strlen(Text), "http://a.test/x.xhtml", "application/xhtml+xml");
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
        }
    };

    TEST_F(MarkupAccessTest, InnerHTMLReadsAndReplacesTheChildren)
    {
        Evaluate("var d = document.createElement('div'); document.body.appendChild(d);"
                 "d.innerHTML = '<b>one</b>&amp;<i>two</i>';");
        EXPECT_EQ(Run("[d.childNodes.length, d.firstChild.tagName, d.textContent, d.innerHTML].join()"),
                  "3,B,one&two,<b>one</b>&amp;<i>two</i>");
        EXPECT_EQ(Run("d.outerHTML"), "<div><b>one</b>&amp;<i>two</i></div>");
        // null empties; undefined is the text "undefined"; other values go through ToString.
        EXPECT_EQ(Run("var old = d.firstChild; d.innerHTML = null; [d.childNodes.length, old.parentNode].join()"), "0,");
        EXPECT_EQ(Run("d.innerHTML = undefined; d.innerHTML"), "undefined");
        EXPECT_EQ(Run("d.innerHTML = 42; d.firstChild.data"), "42");
        // A detached element parses and serialises alike.
        EXPECT_EQ(Run("var loose = document.createElement('ul'); loose.innerHTML = '<li>a<li>b';"
                      "loose.children.length + loose.innerHTML"),
                  "2<li>a</li><li>b</li>");
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(Element.prototype, 'innerHTML').get.call(document)"),
                  "TypeError: Illegal invocation");
    }

    TEST_F(MarkupAccessTest, TemplatesUseTheirContents)
    {
        Evaluate("var t = document.createElement('template'); t.innerHTML = '<span>in</span>';");
        // The element itself keeps no children: the markup went into the contents and reads back.
        EXPECT_EQ(Run("[t.childNodes.length, t.innerHTML].join()"), "0,<span>in</span>");
        EXPECT_EQ(Run("t.outerHTML"), "<template><span>in</span></template>");
    }

    TEST_F(MarkupAccessTest, InsertedScriptsNeverRun)
    {
        Evaluate("window.ran = 0; var host = document.createElement('div'); document.body.appendChild(host);"
                 "host.innerHTML = '<script>ran++</script>';"
                 "host.insertAdjacentHTML('beforeend', '<script>ran++</script>');"
                 "var inner = document.createElement('p'); host.appendChild(inner);"
                 "inner.outerHTML = '<script>ran++</script>';");
        engine.RunDueTasks();
        EXPECT_EQ(Run("ran + ':' + host.getElementsByTagName('script').length"), "0:3");
        // Moving such a script elsewhere does not start it either.
        EXPECT_EQ(Run("document.body.appendChild(host.firstChild); ran"), "0");
    }

    TEST_F(MarkupAccessTest, OuterHTMLReplacesTheElement)
    {
        EXPECT_EQ(Run("var lone = document.createElement('a'); lone.outerHTML = '<b></b>'; lone.outerHTML"), "<a></a>");
        EXPECT_EQ(Thrown("document.documentElement.outerHTML = '<p></p>'"),
                  "NoModificationAllowedError: Failed to set the 'outerHTML' property on 'Element': This element's "
                  "parent is of type '#document', which is not an element node.");
        // In a fragment the markup parses as in a body: a table cell's markup is dropped there.
        EXPECT_EQ(Run("var f = document.createDocumentFragment(); var e = f.appendChild(document.createElement('i'));"
                      "e.outerHTML = '<td>c</td><em>x</em>'; [f.childNodes.length, f.firstChild.nodeName, e.parentNode].join()"),
                  "2,#text,");
        EXPECT_EQ(Run("var row = document.createElement('tr'); var cell = row.appendChild(document.createElement('td'));"
                      "cell.outerHTML = '<td>1</td><td>2</td>'; row.innerHTML"),
                  "<td>1</td><td>2</td>");
    }

    TEST_F(MarkupAccessTest, InsertAdjacentHTMLPositions)
    {
        Evaluate("var box = document.createElement('div'); box.innerHTML = '<i></i>'; document.body.appendChild(box);"
                 "var mid = box.firstChild;");
        Evaluate("mid.insertAdjacentHTML('BeforeBegin', '<a></a>'); mid.insertAdjacentHTML('afterEnd', '<b></b>');"
                 "mid.insertAdjacentHTML('afterbegin', '<u></u>'); mid.insertAdjacentHTML('beforeend', 't');");
        EXPECT_EQ(Run("box.innerHTML"), "<a></a><i><u></u>t</i><b></b>");
        EXPECT_EQ(Thrown("mid.insertAdjacentHTML('Middle', 'x')"),
                  "SyntaxError: 'Middle' is not beforebegin, afterbegin, beforeend or afterend");
        EXPECT_EQ(Thrown("document.documentElement.insertAdjacentHTML('afterend', '<p></p>')"),
                  "NoModificationAllowedError: The element has no parent element for the markup to go into");
        EXPECT_EQ(Thrown("document.createElement('q').insertAdjacentHTML('beforebegin', '<p></p>')"),
                  "NoModificationAllowedError: The element has no parent element for the markup to go into");
        // On the html element the markup parses in a body context.
        EXPECT_EQ(Run("document.documentElement.insertAdjacentHTML('beforeend', '<td>x</td>');"
                      "document.documentElement.lastChild.nodeName"),
                  "#text");
    }

    TEST_F(MarkupAccessTest, OneRecordPerChangeAndNoneForNothing)
    {
        Evaluate("var watched = document.createElement('div'); watched.innerHTML = '<i></i>';"
                 "var watcher = new MutationObserver(function () {}); watcher.observe(watched, {childList: true});");
        EXPECT_EQ(Run("watched.insertAdjacentHTML('afterbegin', ''); watcher.takeRecords().length"), "0");
        // Markup replaces the children in one record: the old child out, both new ones in.
        EXPECT_EQ(Run("watched.innerHTML = '<b></b><u></u>'; var r = watcher.takeRecords();"
                      "[r.length, r[0].removedNodes.length, r[0].addedNodes[0].localName,"
                      " r[0].addedNodes[1].localName].join()"),
                  "1,1,b,u");
        Evaluate("watcher.disconnect()");
    }

    // Markup of 20,000 top-level children, as one record with every node in order, and a live range
    // behind the insertion point moved by the whole run.
    TEST_F(MarkupAccessTest, ManyTopLevelChildrenGoInWhole)
    {
        Evaluate("var markup = ''; for (var i = 0; i < 20000; ++i) markup += '<p data-i=' + i + '>' + i + '</p>';"
                 "var box = document.createElement('div'); document.body.appendChild(box);"
                 "box.innerHTML = markup;");
        EXPECT_EQ(Run("var kids = box.childNodes; var inOrder = true;"
                      "for (var i = 0; i < kids.length; ++i)"
                      " inOrder = inOrder && kids[i].getAttribute('data-i') == String(i) && kids[i].parentNode === box &&"
                      " (i == 0 || kids[i].previousSibling === kids[i - 1]);"
                      "[kids.length, inOrder, box.lastChild.textContent].join()"),
                  "20000,true,19999");
        Evaluate("var range = document.createRange(); range.setStart(box, 1); range.setEnd(box, 2);"
                 "var first = box.firstChild;"
                 "var watcher = new MutationObserver(function () {}); watcher.observe(box, {childList: true});");
        // Records are taken in the same script: a delivery between scripts would empty the queue.
        EXPECT_EQ(Run("box.insertAdjacentHTML('afterbegin', markup); var r = watcher.takeRecords();"
                      "[box.childNodes.length, r.length, r[0].addedNodes.length, r[0].previousSibling,"
                      " r[0].nextSibling === first, r[0].addedNodes[19999].textContent, box.childNodes[20000] === first,"
                      " range.startOffset, range.endOffset].join()"),
                  "40000,1,20000,,true,19999,true,20001,20002");
        // Replacing them all: one record, every old child out in order, the range collapsed at the start.
        EXPECT_EQ(Run("box.innerHTML = '<i></i>'; r = watcher.takeRecords();"
                      "[r.length, r[0].removedNodes.length, r[0].removedNodes[0].getAttribute('data-i'),"
                      " r[0].removedNodes[39999] === box.firstChild, first.parentNode, range.startOffset,"
                      " range.endOffset].join()"),
                  "1,40000,0,false,,0,0");
        Evaluate("watcher.disconnect()");
    }

    TEST_F(XmlMarkupTest, XmlDocumentsUseTheXmlParserAndSerialiser)
    {
        EXPECT_EQ(Run("var p = document.getElementById('p'); p.innerHTML = '<b xmlns=\"urn:x\">y</b>';"
                      "[p.firstChild.namespaceURI, p.firstChild.localName].join()"),
                  "urn:x,b");
        EXPECT_EQ(Run("p.innerHTML"), "<b xmlns=\"urn:x\">y</b>");
        EXPECT_EQ(Run("p.innerHTML = '<i>z</i>'; p.firstChild.namespaceURI"), "http://www.w3.org/1999/xhtml");
        // Markup that is not well-formed throws and leaves the children as they were.
        const std::string thrown = Thrown("p.innerHTML = '<i>unclosed'");
        EXPECT_EQ(thrown.rfind("SyntaxError: The markup could not be parsed as XML: ", 0), 0u) << thrown;
        EXPECT_EQ(Run("p.firstChild.localName + p.childNodes.length"), "i1");
        // A subtree that cannot be written as well-formed XML cannot be read.
        Evaluate("p.appendChild(document.createComment('a--b'));");
        EXPECT_EQ(Thrown("p.innerHTML"),
                  "InvalidStateError: Failed to read the 'innerHTML' property from 'Element': The node could not be "
                  "serialized as well formed XML.");
        EXPECT_EQ(Thrown("p.outerHTML"),
                  "InvalidStateError: Failed to read the 'outerHTML' property from 'Element': The node could not be "
                  "serialized as well formed XML.");
        // Script elements parsed here never run either.
        Evaluate("window.ran = 0; document.body.insertAdjacentHTML('beforeend', '<script>ran++</script>');");
        engine.RunDueTasks();
        EXPECT_EQ(Run("ran"), "0");
    }

    TEST_F(MarkupAccessTest, HtmlDocumentsSerialiseWithoutTheXmlChecks)
    {
        EXPECT_EQ(Run("var q = document.createElement('q'); q.appendChild(document.createComment('a--b')); q.innerHTML"),
                  "<!--a--b-->");
    }
}
}
