// The small node getters: a processing instruction's target and a template's content.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

namespace node_family_member_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using NodeFamilyMemberTest = BindingFixture;

    TEST_F(NodeFamilyMemberTest, TargetAndContent)
    {
        EXPECT_EQ(Run("document.createProcessingInstruction('xml-stylesheet', 'a').target"), "xml-stylesheet");
        // Reading content twice must give the same object. The parsed b lands in that fragment
        // (nodeType 11), so the template's own childNodes stays at 0.
        EXPECT_EQ(Run("var t = document.createElement('template'); t.innerHTML = '<b>x</b>';"
                      "[t.content === t.content, t.content.nodeType, t.content.firstChild.localName, "
                      "t.childNodes.length].join()"),
                  "true,11,b,0");
        // Any other element as receiver answers null.
        EXPECT_EQ(Run("String(Object.getOwnPropertyDescriptor(HTMLTemplateElement.prototype, 'content')"
                      ".get.call(document.createElement('div')))"),
                  "null");
        // The getter is taken from the prototype because document has no target of its own to
        // read. Unlike content on a div, a receiver of the wrong kind throws here.
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(ProcessingInstruction.prototype, 'target').get.call(document)"),
                  "TypeError: Illegal invocation");
        // Only the functions' length is read, so neither call runs and the document stays
        // unwritten.
        EXPECT_EQ(Run("[document.write.length, document.writeln.length].join()"), "1,1");
    }
}
}
