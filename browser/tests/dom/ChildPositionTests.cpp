// Insertion before, and removal of, a child at every position of lists of odd and even length, and
// the errors of a reference or child that belongs to another parent.

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <string>

namespace child_position_tests
{
using namespace browser::dom;

namespace
{
    // Walks the sibling links rather than the children array, so a link left stale by an edit
    // changes the string.
    std::string Names(const Node* parent)
    {
        std::string out;
        for (const Node* child = parent->FirstChild(); child != nullptr; child = child->nextSibling)
            out += static_cast<const Element*>(child)->localName.View().Begin()[0];
        return out;
    }

    // Children are named a, b, c and on, which keeps them distinct by first letter for counts up
    // to 26.
    core::Ptr<Element> Parent(uint64_t count)
    {
        core::Ptr<Element> parent(new Element("p", HTMLNamespace));
        for (uint64_t i = 0; i < count; ++i)
        {
            const char name[2] = {static_cast<char>('a' + i), 0};
            parent->AppendChild(core::Ptr<Node>(new Element(name, HTMLNamespace)));
        }
        return parent;
    }

    TEST(ChildPositionTest, EveryPositionOfOddAndEvenLists)
    {
        for (uint64_t count : {1u, 2u, 5u, 6u})
        {
            const std::string all = Names(Parent(count).Get());
            for (uint64_t at = 0; at < count; ++at)
            {
                // A fresh parent for each position, since the edits below change the list.
                core::Ptr<Element> parent = Parent(count);
                parent->InsertBefore(core::Ptr<Node>(new Element("z", HTMLNamespace)), parent->children[at].Get());
                EXPECT_EQ(Names(parent.Get()), all.substr(0, at) + "z" + all.substr(at)) << count << " " << at;
                // The new node took index at, which pushed the old child there to at + 1. With
                // "ab" and at 1, the insertion gives "azb" and this removal "az".
                core::Ptr<Node> removed = parent->RemoveChild(parent->children[at + 1].Get());
                EXPECT_EQ(Names(parent.Get()), all.substr(0, at) + "z" + all.substr(at + 1)) << count << " " << at;
                EXPECT_EQ(removed->parent, nullptr);
            }
            // Nodes that are no children are found nowhere.
            core::Ptr<Element> parent = Parent(count);
            core::Ptr<Element> other = Parent(1);
            // The reference is a real child, but of another parent, so the call must throw rather
            // than append.
            EXPECT_THROW(parent->InsertBefore(core::Ptr<Node>(new Element("z", HTMLNamespace)), other->FirstChild()),
                         core::ElementDoesNotExist);
            EXPECT_THROW(parent->RemoveChild(other->FirstChild()), core::ElementDoesNotExist);
            // Neither failed call may leave a change behind, such as a half-linked z.
            EXPECT_EQ(Names(parent.Get()), all);
        }
    }
}
}
