// The document's own members as scripts see them: tree shortcuts, state, and the node factories
// with their errors.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

namespace document_members_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using DocumentMembersTest = BindingFixture;

    // The test writes the window's fields directly and reads them back through script, so the
    // document has to look at the window on each read and not keep a copy.
    TEST_F(DocumentMembersTest, StateFollowsTheWindow)
    {
        // The result starts with a comma because the page has no doctype and join() prints null as
        // nothing. The missing doctype is also why compatMode is BackCompat.
        EXPECT_EQ(Run("[document.doctype, document.compatMode, document.contentType, document.visibilityState, "
                      "document.hidden, document.URL === document.documentURI].join()"),
                  ",BackCompat,text/html,visible,false,true");
        EXPECT_EQ(Run("document.readyState"), "complete");
        // Readiness is 0 for loading, 1 for interactive and 2 for complete. The steps go down as
        // well as up, so a value that was remembered from an earlier read would show.
        window->readiness = 1;
        EXPECT_EQ(Run("document.readyState"), "interactive");
        window->readiness = 0;
        EXPECT_EQ(Run("document.readyState"), "loading");
        window->readiness = 2;
        EXPECT_EQ(Run("document.readyState"), "complete");
        // Visibility 0 means hidden. Adding the boolean to the string gives "hidden" + "true", so
        // one comparison covers both properties.
        window->visibility = 0;
        EXPECT_EQ(Run("document.visibilityState + document.hidden"), "hiddentrue");
        EXPECT_EQ(Run("document.title"), "");
    }

    // The calls share one page and its globals: p is declared by one Run and used by the next, so
    // their order matters.
    TEST_F(DocumentMembersTest, FactoriesCheckTheirArguments)
    {
        EXPECT_EQ(Thrown("document.createCDATASection('x')"),
                  "NotSupportedError: Failed to execute 'createCDATASection' on 'Document': This operation is not "
                  "supported for HTML documents.");
        // The argument count is checked before the document's type: without an argument this is a
        // TypeError, though in an HTML document the call fails with one too.
        EXPECT_EQ(Thrown("document.createCDATASection()"),
                  "TypeError: Failed to execute 'createCDATASection' on 'Document': 1 argument required, but only 0 present.");
        EXPECT_EQ(Thrown("document.importNode(document)"),
                  "NotSupportedError: Failed to execute 'importNode' on 'Document': The node provided is a document or a "
                  "shadow root, which may not be imported.");
        // An object that is no node fails the type check with a TypeError, while a document passes
        // that check and is refused by the method itself with a NotSupportedError.
        EXPECT_EQ(Thrown("document.importNode({})"),
                  "TypeError: Failed to execute 'importNode' on 'Document': parameter 1 is not of type 'Node'.");
        EXPECT_EQ(Thrown("document.adoptNode(document)"),
                  "NotSupportedError: Failed to execute 'adoptNode' on 'Document': The node provided is a document, "
                  "which may not be adopted.");
        // The getter is taken off the prototype and called on the body. That is a node but not a
        // Document, so the receiver is checked for its exact kind.
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(Document.prototype, 'body').get.call(document.body)"),
                  "TypeError: Illegal invocation");
        // The deep copy has the text but no parent, which join() prints as nothing:
        // "page,,true,true". The original must stay in the body, since the adoption below takes it
        // from there.
        EXPECT_EQ(Run("var p = document.body.firstChild; var copy = document.importNode(p, true);"
                      "[copy.textContent, copy.parentNode, copy.ownerDocument === document, p.parentNode === document.body].join()"),
                  "page,,true,true");
        // Adopting returns the same node and detaches it even when it already belongs to this
        // document. The body is empty from here on.
        EXPECT_EQ(Run("document.adoptNode(p) === p && p.parentNode === null && p.ownerDocument === document && "
                      "document.body.firstChild === null"),
                  "true");
        // createTextNode does not insist on its argument: the missing value converts to the text
        // "undefined", where createCDATASection above throws.
        EXPECT_EQ(Run("[document.createComment('c').data, document.createTextNode().data].join()"), "c,undefined");
        // A template's contents stay with their template: adopting them keeps their document
        // and their children.
        EXPECT_EQ(Run("var t = document.createElement('template'); t.innerHTML = '<b>x</b>';"
                      "var owner = t.content.ownerDocument, other = document.implementation.createHTMLDocument();"
                      "[other.adoptNode(t.content) === t.content, t.content.ownerDocument === owner,"
                      " owner !== other, t.content.firstChild.ownerDocument === owner, t.content.childNodes.length].join()"),
                  "true,true,true,true,1");
    }

    // Covers names with namespaces, processing instructions and the encoding properties, first by
    // value and then by error.
    TEST_F(DocumentMembersTest, NamespacedAndLegacyFactories)
    {
        struct Case
        {
            const char* source;
            const char* result;
        };
        // Null shows in two ways: inside join() it is empty, as in ",Thing", while a script whose
        // own value is null gives the text "null". An empty namespace counts as null. 'Thing'
        // keeps its case because the element is not in the HTML namespace.
        const Case cases[] = {
            {"var r = document.createElementNS('http://www.w3.org/2000/svg', 'svg:rect');"
             "[r.namespaceURI, r.prefix, r.localName, r.tagName].join()",
             "http://www.w3.org/2000/svg,svg,rect,svg:rect"},
            {"var plain = document.createElementNS(null, 'Thing'); [plain.namespaceURI, plain.tagName].join()", ",Thing"},
            {"document.createElementNS('', 'a').namespaceURI", "null"},
            {"var pi = document.createProcessingInstruction('xml-stylesheet', 'href=a');"
             "[pi.nodeType, pi.nodeName, pi.data].join()",
             "7,xml-stylesheet,href=a"},
            {"[document.characterSet, document.charset, document.inputEncoding, document.referrer, "
             "document.prerendering].join()",
             "UTF-8,UTF-8,UTF-8,,false"},
        };
        // The row expecting UTF-8 runs before the labels below are written to the page, so it
        // tests the default.
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;

        // The page records the label it decoded with; characterSet gives the encoding's name.
        const Case encodings[] = {
            {"utf-8", "UTF-8"}, {"utf-16le", "UTF-16LE"}, {"latin1", "windows-1252"}, {"ISO-8859-2", "ISO-8859-2"},
            {"no-such-label", "UTF-8"},
        };
        // A known label maps to its encoding's standard name, so latin1 reads as windows-1252; a
        // label that is not known falls back to UTF-8. The field is read anew at each call, so no
        // page has to be loaded between the rows.
        for (const Case& entry : encodings)
        {
            page->documentEncoding = core::String(entry.source);
            // Both properties must agree, so latin1 has to give "windows-1252|windows-1252". The
            // std::string starts the sum because two char pointers cannot be added.
            EXPECT_EQ(Run("document.characterSet + '|' + document.charset"),
                      std::string(entry.result) + "|" + entry.result)
                << entry.source;
        }
        // Takes the last label off the page again before the error cases.
        page->documentEncoding = core::String();

        // A qualified name is split at its colon and each half checked: ':b' has an empty prefix
        // and fails on that, '1b' fails as a local name. 'a:b' is well formed and fails only
        // because a prefix needs a namespace. Data with '?>' is refused since that sequence would
        // end the instruction early once it is written out as markup.
        const Case errors[] = {
            {"document.createElementNS('x')",
             "TypeError: Failed to execute 'createElementNS' on 'Document': 2 arguments required, but only 1 present."},
            {"document.createElementNS(null, 'a:b')", "NamespaceError: The prefix 'a' has no namespace"},
            {"document.createElementNS('urn:x', ':b')", "InvalidCharacterError: '' is not a valid prefix"},
            {"document.createElementNS('urn:x', '1b')", "InvalidCharacterError: '1b' is not a valid local name"},
            {"document.createElementNS('urn:x', 'xml:b')", "NamespaceError: The prefix 'xml' is only for the XML namespace"},
            {"document.createElementNS('http://www.w3.org/2000/xmlns/', 'b')",
             "NamespaceError: xmlns goes with the XMLNS namespace, and that namespace only with xmlns"},
            {"document.createProcessingInstruction('1', 'd')",
             "InvalidCharacterError: Failed to execute 'createProcessingInstruction' on 'Document': The target provided "
             "('1') is not a valid name."},
            {"document.createProcessingInstruction('t', 'a?>b')",
             "InvalidCharacterError: Failed to execute 'createProcessingInstruction' on 'Document': The data provided "
             "('a?>b') contains '?>'."},
            {"document.createProcessingInstruction('t')",
             "TypeError: Failed to execute 'createProcessingInstruction' on 'Document': 2 arguments required, but only 1 "
             "present."},
        };
        for (const Case& entry : errors)
            EXPECT_EQ(Thrown(entry.source), entry.result) << entry.source;
    }

    // The setters act on one page in sequence, and later rows rely on earlier ones.
    TEST_F(DocumentMembersTest, SettersOfTheDocument)
    {
        struct Case
        {
            const char* source;
            const char* result;
        };
        // The first title assignment makes the element in the head, the second reuses it: the
        // length 1 and the new title add up to "1Again". The dir getter gives the lower-case
        // keyword while the attribute keeps 'RTL' as written. A null color is stored as empty
        // text, not "null", and therefore prints like the linkColor that was never set.
        const Case cases[] = {
            {"document.title = 'Named'; [document.title, document.head.lastChild.tagName].join()", "Named,TITLE"},
            {"document.title = 'Again'; document.getElementsByTagName('title').length + document.title", "1Again"},
            {"document.dir = 'RTL'; [document.dir, document.documentElement.getAttribute('dir')].join()", "rtl,RTL"},
            {"document.bgColor = 'red'; document.fgColor = null;"
             "[document.body.getAttribute('bgcolor'), document.body.getAttribute('text'), document.linkColor].join('|')",
             "red||"},
            {"var old = document.body; var fresh = document.createElement('body'); document.body = fresh;"
             "[document.body === fresh, old.parentNode].join()",
             "true,"},
            {"document.body = fresh; document.body === fresh", "true"},
            {"[document.clear(), document.captureEvents(), document.releaseEvents()].join()", ",,"},
            {"document.domain", ""},
        };
        // Row order counts: the row that assigns fresh a second time uses the variable of the row
        // before it, and shows that setting the current body again keeps it in place.
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        EXPECT_EQ(Thrown("document.body = document.createElement('div')"),
                  "HierarchyRequestError: Failed to set the 'body' property on 'Document': The new body element must be "
                  "either a 'BODY' or 'FRAMESET' element.");
        // Null is refused with the same error as a wrong element, so assigning it cannot remove
        // the body.
        EXPECT_EQ(Thrown("document.body = null"),
                  "HierarchyRequestError: Failed to set the 'body' property on 'Document': The new body element must be "
                  "either a 'BODY' or 'FRAMESET' element.");
        // The page has no host here, as the last row above shows, so no name can be a suffix of it
        // and the message quotes an empty one.
        EXPECT_EQ(Thrown("document.domain = 'example.com'"),
                  "SecurityError: Failed to set the 'domain' property on 'Document': 'example.com' is not a suffix of ''.");
    }

    // The page's URL is replaced without a load, and the cookie and domain properties must follow
    // it at once.
    TEST_F(DocumentMembersTest, CookiesBelongToHttpDocumentsOnly)
    {
        // Outside http the assignment neither throws nor stores anything; reading gives an empty
        // string.
        EXPECT_EQ(Run("document.cookie = 'blank_only=1'; document.cookie"), "");
        page->url = core::String("http://cookies.test/page.html");
        // Reading returns the name and value only; attributes such as path are not part of it.
        EXPECT_EQ(Run("document.cookie = 'doc_members_test=v; path=/'; document.cookie"), "doc_members_test=v");
        // Without a path the cookie gets the directory of /page.html, which is '/', the same path
        // as above. Name, host and path then match, so the value is replaced and no second cookie
        // appears.
        EXPECT_EQ(Run("document.cookie = 'doc_members_test=w'; document.cookie"), "doc_members_test=w");
        EXPECT_EQ(Run("document.domain"), "cookies.test");
        // The host does end in 'test', but a bare top-level label is refused all the same, and
        // with the same message.
        EXPECT_EQ(Thrown("document.domain = 'test'"),
                  "SecurityError: Failed to set the 'domain' property on 'Document': 'test' is not a suffix of "
                  "'cookies.test'.");
        // The full host is accepted whatever its case, and reads back in lower case.
        EXPECT_EQ(Run("document.domain = 'COOKIES.test'; document.domain"), "cookies.test");
    }
}
}
