// Documents and nodes scripts make for themselves: document.implementation's factories, DOMParser,
// XMLSerializer, Document.parseHTMLUnsafe and the node constructors, with their errors.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

namespace document_creation_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using DocumentCreationTest = BindingFixture;

    // Pairs a script with the text expected from it. The loops hand source either to Run, where
    // result is the script's value as text, or to Thrown, where result is the error's name and
    // message. They also stream source into the failure, so a failing row names itself.
    struct Case
    {
        const char* source;
        const char* result;
    };

    // Covers the three factories of document.implementation by the content type, tree and owner
    // document of what they make. The content type follows the namespace passed to createDocument:
    // SVG and XHTML get their own types, a null namespace gets application/xml.
    TEST_F(DocumentCreationTest, ImplementationMakesDocuments)
    {
        const Case cases[] = {
            {"document.implementation === document.implementation && "
             "Object.getPrototypeOf(document.implementation) === DOMImplementation.prototype",
             "true"},
            {"var svg = document.implementation.createDocument('http://www.w3.org/2000/svg', 'svg', null);"
             "[svg instanceof XMLDocument, svg.contentType, svg.childNodes.length, svg.documentElement.localName, "
             "svg.documentElement.namespaceURI].join()",
             "true,image/svg+xml,1,svg,http://www.w3.org/2000/svg"},
            {"var x = document.implementation.createDocument(null, ''); [x.contentType, x.childNodes.length].join()",
             "application/xml,0"},
            {"document.implementation.createDocument('http://www.w3.org/1999/xhtml', 'html').contentType",
             "application/xhtml+xml"},
            // A doctype already in another document moves.
            {"var first = document.implementation.createDocument(null, '');"
             "var type = document.implementation.createDocumentType('a', 'p', 's'); first.appendChild(type);"
             "var second = document.implementation.createDocument(null, 'a', type);"
             "[first.childNodes.length, second.firstChild === type, second.childNodes.length].join()",
             "0,true,2"},
            {"var h = document.implementation.createHTMLDocument();"
             "[h.doctype.name, h.documentElement.outerHTML, h.title === '', h.readyState, h.URL, "
             "h instanceof XMLDocument].join()",
             "html,<html><head></head><body></body></html>,true,complete,about:blank,false"},
            {"document.implementation.createHTMLDocument(null).title", "null"},
            {"document.implementation.createHTMLDocument('T').head.innerHTML", "<title>T</title>"},
            {"document.implementation.hasFeature('anything')", "true"},
            // createElement lower-cases in HTML documents only.
            {"var xh = document.implementation.createDocument('http://www.w3.org/1999/xhtml', 'html');"
             "var e = xh.createElement('DiV'); [e.localName, e.namespaceURI, document.createElement('DiV').localName, "
             "new Document().createElement('DiV').namespaceURI].join()",
             "DiV,http://www.w3.org/1999/xhtml,div,"},
            // The doctype belongs to the document whose implementation made it.
            {"var other = document.implementation.createHTMLDocument('');"
             "[other.implementation.createDocumentType('x', '', '').ownerDocument === other, "
             "document.implementation.createDocumentType('x', '', '').ownerDocument === document].join()",
             "true,true"},
        };
        // EXPECT rather than ASSERT lets the remaining rows run after one fails.
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    // Covers the argument count, the argument types and the name checks of the factories, and that
    // a refused call leaves no document behind.
    TEST_F(DocumentCreationTest, ImplementationChecksItsArguments)
    {
        // The count in a message is that of the required arguments. createDocument takes a doctype
        // as its third, yet asks for 2, since that one may be left out. When it is given, null
        // passes (the SVG row of the test above), but another kind of node, such as the body, is
        // refused.
        const Case errors[] = {
            {"document.implementation.createDocumentType('a>b', '', '')",
             "InvalidCharacterError: 'a>b' is not a valid name for a doctype"},
            {"document.implementation.createDocumentType('a', '')",
             "TypeError: Failed to execute 'createDocumentType' on 'DOMImplementation': 3 arguments required, but only "
             "2 present."},
            {"document.implementation.createDocument(null)",
             "TypeError: Failed to execute 'createDocument' on 'DOMImplementation': 2 arguments required, but only 1 "
             "present."},
            {"document.implementation.createDocument(null, 'a', document.body)",
             "TypeError: Failed to execute 'createDocument' on 'DOMImplementation': parameter 3 is not of type "
             "'DocumentType'."},
        };
        for (const Case& entry : errors)
            EXPECT_EQ(Thrown(entry.source), entry.result) << entry.source;
        // The name check throws before any document is made.
        const uint64_t held = engine.HeldNodeCount();
        // A name may not start with a digit, so '1a' fails. The held count is read before this
        // call, since a document made ahead of the check would show up as a higher count
        // afterwards.
        const std::string thrown = Thrown("document.implementation.createDocument(null, '1a')");
        // Only the text before the first colon is compared, which leaves the wording of the
        // message free. If nothing was thrown and there is no colon, find gives npos, substr
        // returns the whole text, and the comparison still fails cleanly.
        EXPECT_EQ(thrown.substr(0, thrown.find(':')), "InvalidCharacterError") << thrown;
        EXPECT_EQ(engine.HeldNodeCount(), held);
    }

    // Contrasts the two ways to parse markup: a DOMParser document takes the URL of the calling
    // document and keeps declarative shadow templates as elements, while parseHTMLUnsafe gives
    // about:blank and turns them into shadow roots. Serialization is checked on an HTML element,
    // an XML document and an attribute.
    TEST_F(DocumentCreationTest, ParserAndSerializer)
    {
        // In the template row the shadow host has no child left, because the template became its
        // shadow root, so firstChild is null there and the template element in the kept copy. The
        // br row shows that an HTML element gets its namespace written out, with a space before
        // the slash; the XML element without a namespace gets neither. XML parsed here is not an
        // XMLDocument, unlike what createDocument makes.
        const Case cases[] = {
            {"var parser = new DOMParser(); var d = parser.parseFromString('<p>x</p>', 'text/html');"
             "[d.body.innerHTML, d.contentType, d instanceof XMLDocument, d.URL === document.URL].join()",
             "<p>x</p>,text/html,false,true"},
            {"var xd = new DOMParser().parseFromString('<r xmlns=\"u\"><c/></r>', 'application/xml');"
             "[xd.documentElement.namespaceURI, xd.contentType, xd instanceof XMLDocument].join()",
             "u,application/xml,false"},
            // The parsed document's template stays a template; parseHTMLUnsafe makes the shadow root.
            {"var markup = '<div><template shadowrootmode=open><b>s</b></template></div>';"
             "var kept = new DOMParser().parseFromString(markup, 'text/html').querySelector('div');"
             "var shadowed = Document.parseHTMLUnsafe(markup).querySelector('div');"
             "[kept.firstChild.localName, shadowed.firstChild === null].join()",
             "template,true"},
            {"Document.parseHTMLUnsafe('x').URL", "about:blank"},
            {"new XMLSerializer().serializeToString(document.createElement('br'))",
             "<br xmlns=\"http://www.w3.org/1999/xhtml\" />"},
            {"new XMLSerializer().serializeToString(new DOMParser().parseFromString('<a b=\"1\"/>', 'text/xml'))",
             "<a b=\"1\"/>"},
            {"document.body.setAttribute('q', 'v');"
             "new XMLSerializer().serializeToString(document.body.attributes[0]) === ''",
             "true"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;

        // The type argument is an enum matched by exact case, so 'TEXT/HTML' is refused although
        // 'text/html' works. The call on {} passes valid arguments, so that its error can come
        // only from the receiver.
        const Case errors[] = {
            {"new DOMParser().parseFromString('', 'TEXT/HTML')",
             "TypeError: Failed to execute 'parseFromString' on 'DOMParser': The provided value 'TEXT/HTML' is not a "
             "valid enum value of type DOMParserSupportedType."},
            {"new DOMParser().parseFromString('')",
             "TypeError: Failed to execute 'parseFromString' on 'DOMParser': 2 arguments required, but only 1 present."},
            {"DOMParser.prototype.parseFromString.call({}, '', 'text/html')", "TypeError: Illegal invocation"},
            {"new XMLSerializer().serializeToString({})",
             "TypeError: Failed to execute 'serializeToString' on 'XMLSerializer': parameter 1 is not of type 'Node'."},
            {"new XMLSerializer().serializeToString()",
             "TypeError: Failed to execute 'serializeToString' on 'XMLSerializer': 1 argument required, but only 0 "
             "present."},
            {"DOMParser()",
             "TypeError: Failed to construct 'DOMParser': Please use the 'new' operator, this DOM object constructor "
             "cannot be called as a function."},
            {"Document.parseHTMLUnsafe()",
             "TypeError: Failed to execute 'parseHTMLUnsafe' on 'Document': 1 argument required, but only 0 present."},
        };
        for (const Case& entry : errors)
            EXPECT_EQ(Thrown(entry.source), entry.result) << entry.source;
    }

    // Inserting a script element into a live document is normally what runs it. Scripts that came
    // out of either parser must stay inert even after they are adopted and inserted.
    TEST_F(DocumentCreationTest, ParsedScriptsNeverRun)
    {
        // The counter is set first, so a script that did run would leave 1 or 2 instead of failing
        // on an undefined name. The end tags can stand unescaped in the strings because this
        // source goes to the script engine directly and not through the HTML parser.
        Evaluate("window.ran = 0;"
                 "var parsed = new DOMParser().parseFromString('<script>ran++</script>', 'text/html');"
                 "document.body.appendChild(document.adoptNode(parsed.querySelector('script')));"
                 "var unsafe = Document.parseHTMLUnsafe('<script>ran++</script>');"
                 "document.body.appendChild(document.adoptNode(unsafe.querySelector('script')));");
        EXPECT_EQ(Run("ran"), "0");
    }

    // Nodes made with new belong to the current document. Data left out is empty, while null
    // converts to the text "null".
    TEST_F(DocumentCreationTest, NodeConstructors)
    {
        // Node types 3 and 11 are text and document fragment. A document made with new is
        // application/xml, so createElement keeps the case of 'Div' there.
        const Case cases[] = {
            {"var t = new Text('a'); [t.data, t.nodeType, t.ownerDocument === document, new Text().data === ''].join()",
             "a,3,true,true"},
            {"[new Comment('c').data, new Comment().data === '', new Comment(null).data].join()", "c,true,null"},
            {"class Mine extends Text {}; var m = new Mine('z'); [m instanceof Mine, m.data].join()", "true,z"},
            {"var f = new DocumentFragment(); [f.nodeType, f.ownerDocument === document].join()", "11,true"},
            {"var d = new Document(); [d.contentType, d instanceof XMLDocument, d.childNodes.length, "
             "d.createElement('Div').tagName].join()",
             "application/xml,false,0,Div"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;

        EXPECT_EQ(Thrown("Text('a')"), "TypeError: Failed to construct 'Text': Please use the 'new' operator, this DOM "
                                       "object constructor cannot be called as a function.");
        // The refusal follows from the document's type: new Document() is application/xml, as the
        // last row above shows, and not an HTML document.
        EXPECT_EQ(Thrown("new Document().write('x')"),
                  "InvalidStateError: Failed to execute 'write' on 'Document': Only HTML documents support write().");
        // The data converts before anything else happens.
        EXPECT_EQ(Thrown("new Text({ toString() { throw new RangeError('first'); } })"), "RangeError: first");
    }

    // The implementation object belongs to its document, and the two must not keep each other
    // alive once script can reach neither.
    TEST_F(DocumentCreationTest, ADiscardedDocumentWithItsImplementationGoes)
    {
        // The function keeps d local. A var at the top level would be a global, which would leave
        // the document reachable and nothing to collect.
        Evaluate("(function () { var d = document.implementation.createHTMLDocument('x'); d.implementation; })();");
        // Read after the script and before the collection, so that the discarded document is still
        // counted.
        const uint64_t held = engine.HeldNodeCount();
        // The document counts as one held node, although it also has html, head, title and body
        // elements; they go with it and are not counted apart.
        EXPECT_EQ(engine.CollectUnreachableHeldNodes(), 1u);
        EXPECT_EQ(engine.HeldNodeCount(), held - 1);
    }
}
}
