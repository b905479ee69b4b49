// The document's own members as scripts see them: tree shortcuts, state, and the node factories
// with their errors.

#include "browser/tests/scripting/BindingFixture.h"

#include <gtest/gtest.h>

using scripting_tests::BindingFixture;

namespace
{
    using DocumentMembersTest = BindingFixture;

    TEST_F(DocumentMembersTest, StateFollowsTheWindow)
    {
        // join() writes null as nothing, so the leading comma stands for the missing doctype,
        // which goes with the quirks mode "BackCompat".
        EXPECT_EQ(Run("[document.doctype, document.compatMode, document.contentType, document.visibilityState, "
                      "document.hidden, document.URL === document.documentURI].join()"),
                  ",BackCompat,text/html,visible,false,true");
        EXPECT_EQ(Run("document.readyState"), "complete");
        // The getters follow the window's fields at each read: 0 is loading, 1 interactive, 2
        // complete, and the fixture starts at 2.
        window->readiness = 1;
        EXPECT_EQ(Run("document.readyState"), "interactive");
        window->readiness = 0;
        EXPECT_EQ(Run("document.readyState"), "loading");
        window->readiness = 2;
        EXPECT_EQ(Run("document.readyState"), "complete");
        window->visibility = 0;
        // A string plus a boolean gives "hidden" + "true", so one value checks both members.
        EXPECT_EQ(Run("document.visibilityState + document.hidden"), "hiddentrue");
        EXPECT_EQ(Run("document.title"), "");
    }

    TEST_F(DocumentMembersTest, FactoriesCheckTheirArguments)
    {
        EXPECT_EQ(Thrown("document.createCDATASection('x')"),
                  "NotSupportedError: Failed to execute 'createCDATASection' on 'Document': This operation is not "
                  "supported for HTML documents.");
        // The argument count is checked before the document's kind, hence a TypeError here.
        EXPECT_EQ(Thrown("document.createCDATASection()"),
                  "TypeError: Failed to execute 'createCDATASection' on 'Document': 1 argument required, but only 0 present.");
        EXPECT_EQ(Thrown("document.importNode(document)"),
                  "NotSupportedError: Failed to execute 'importNode' on 'Document': The node provided is a document or a "
                  "shadow root, which may not be imported.");
        EXPECT_EQ(Thrown("document.importNode({})"),
                  "TypeError: Failed to execute 'importNode' on 'Document': parameter 1 is not of type 'Node'.");
        EXPECT_EQ(Thrown("document.adoptNode(document)"),
                  "NotSupportedError: Failed to execute 'adoptNode' on 'Document': The node provided is a document, "
                  "which may not be adopted.");
        // The getter is called on an element instead of a document, so its receiver check must
        // throw.
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(Document.prototype, 'body').get.call(document.body)"),
                  "TypeError: Illegal invocation");
        // The global p is used again by the next script. The empty second field is the copy's null
        // parent; p itself must stay in the body.
        EXPECT_EQ(Run("var p = document.body.firstChild; var copy = document.importNode(p, true);"
                      "[copy.textContent, copy.parentNode, copy.ownerDocument === document, p.parentNode === document.body].join()"),
                  "page,,true,true");
        // Adopting detaches p even within its own document. It was the body's only child, so
        // checks that need it in place come earlier.
        EXPECT_EQ(Run("document.adoptNode(p) === p && p.parentNode === null && p.ownerDocument === document && "
                      "document.body.firstChild === null"),
                  "true");
        // join() would print nothing for an undefined value, so the word shows that data is the
        // string "undefined".
        EXPECT_EQ(Run("[document.createComment('c').data, document.createTextNode().data].join()"), "c,undefined");
    }
}
