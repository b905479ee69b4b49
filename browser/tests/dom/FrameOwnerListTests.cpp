// The iframe and object elements a document keeps as they join and leave its tree, read in tree
// order: after every kind of change (inserts in the middle, moves, removals of subtrees, runs of
// children, shadow trees, nested frames, many at once) the list is what a walk of the tree finds.

#include "browser/dom/Document.h"
#include "browser/dom/ShadowRoot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace frame_owner_list_tests
{
using namespace browser::dom;

namespace
{
    core::Ptr<Node> E(const char* name, const char* id = nullptr)
    {
        core::Ptr<Element> element(new Element(name, HTMLNamespace));
        if (id != nullptr)
            element->SetAttribute("id", id);
        return core::Ptr<Node>(static_cast<core::Ptr<Element>&&>(element));
    }

    // The iframe and object elements of the document's light tree, in tree order, by a walk.
    std::vector<const Element*> Walked(const Document& document)
    {
        std::vector<const Element*> out;
        for (const Node* node = document.NextInTree(&document); node != nullptr; node = node->NextInTree(&document))
            if (node->nodeType == ElementNodeType && FrameOwnerList::Keeps(static_cast<const Element*>(node)))
                out.push_back(static_cast<const Element*>(node));
        return out;
    }

    std::vector<const Element*> Kept(Document& document)
    {
        std::vector<const Element*> out;
        for (uint64_t i = 0; const Element* element = document.frameOwners.InTreeOrder(i); ++i)
            out.push_back(element);
        EXPECT_EQ(out.size(), document.frameOwners.Count());
        return out;
    }

    std::string Ids(const std::vector<const Element*>& elements)
    {
        std::string out;
        for (const Element* element : elements)
        {
            const core::StringView id = element->GetAttribute("id");
            out += (out.empty() ? "" : " ") + std::string(id.Begin(), id.End());
        }
        return out;
    }

    struct Page
    {
        Page()
        {
            html = document.AppendChild(E("html"));
            body = html->AppendChild(E("body"));
        }
        Node* ById(const char* id) { return document.GetElementById(id); }

        Document document;
        Node* html = nullptr;
        Node* body = nullptr;
    };
}

// Each step changes the tree; the list, read after it, holds the frames by their ids in tree order.
TEST(FrameOwnerList, FollowsEveryChangeInTreeOrder)
{
    Page page;
    Node* body = page.body;
    const struct
    {
        const char* what;
        std::function<void()> change;
        const char* ids;
    } steps[] = {
        {"appended", [&] { body->AppendChild(E("iframe", "a")); body->AppendChild(E("iframe", "c")); }, "a c"},
        {"inserted between", [&] { body->InsertBefore(E("iframe", "b"), page.ById("c")); }, "a b c"},
        {"inserted first, inside a div",
         [&] {
             Node* div = body->InsertBefore(E("div", "d"), page.ById("a"));
             div->AppendChild(E("iframe", "d1"));
         },
         "d1 a b c"},
        {"an object counts, an embed, a frame and a frameset do not",
         [&] {
             body->AppendChild(E("object", "o"));
             body->AppendChild(E("embed", "e"));
             Node* frameset = body->AppendChild(E("frameset", "fs"));
             frameset->AppendChild(E("frame", "fr"));
         },
         "d1 a b c o"},
        {"a frame inside a frame", [&] { page.ById("b")->AppendChild(E("iframe", "b1")); }, "d1 a b b1 c o"},
        {"moved to the front", [&] { body->InsertBefore(body->RemoveChild(page.ById("c")), page.ById("d")); },
         "c d1 a b b1 o"},
        {"a shadow tree's frames are not the document's",
         [&] {
             ShadowRoot* root = AttachShadowRoot(static_cast<Element*>(page.ById("d")), 0);
             root->AppendChild(E("iframe", "s"));
         },
         "c d1 a b b1 o"},
        {"a subtree removed with its frames", [&] { page.ById("d")->parent->RemoveChild(page.ById("d")); },
         "c a b b1 o"},
        {"many at once in the middle",
         [&] {
             core::Array<core::Ptr<Node>> run;
             for (int i = 0; i < 40; ++i)
             {
                 const std::string id = "m" + std::to_string(i);
                 core::Ptr<Node> holder = E("p");
                 holder->AppendChild(E("iframe", id.c_str()));
                 run.PushBack(static_cast<core::Ptr<Node>&&>(holder));
             }
             InsertChildrenBefore(body, static_cast<core::Array<core::Ptr<Node>>&&>(run), page.ById("b"));
         },
         nullptr},
        {"a run of children taken out", [&] { static_cast<void>(TakeChildRun(page.ById("m5")->parent, 30)); }, nullptr},
        {"every child taken out", [&] { static_cast<void>(TakeAllChildren(body)); }, ""},
        {"one put back", [&] { body->AppendChild(E("iframe", "z")); }, "z"},
    };
    for (const auto& step : steps)
    {
        step.change();
        const std::vector<const Element*> walked = Walked(page.document);
        EXPECT_EQ(Ids(Kept(page.document)), Ids(walked)) << step.what;
        if (step.ids != nullptr)
        {
            EXPECT_EQ(Ids(walked), step.ids) << step.what;
        }
    }
}

// Changes that come between reads in any mix and number, on a tree of nested holders: the kept order
// is the walked one after each read, whether one element or many joined since the last read.
TEST(FrameOwnerList, AgreesWithAWalkAcrossRandomChanges)
{
    Page page;
    std::vector<Node*> holders{page.body};
    uint64_t seed = 0x9E3779B97F4A7C15u;
    const auto next = [&seed](uint64_t below) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return (seed >> 33) % below;
    };
    std::vector<core::Ptr<Node>> loose;
    int made = 0;
    for (int round = 0; round < 400; ++round)
    {
        // Between reads, one change or up to forty.
        const uint64_t changes = next(4) == 0 ? 1 + next(40) : 1;
        for (uint64_t i = 0; i < changes; ++i)
        {
            Node* parent = holders[next(holders.size())];
            Node* reference = parent->children.IsEmpty() ? nullptr : parent->children[next(parent->children.Count())].Get();
            if (next(3) == 0)
                reference = nullptr;
            switch (next(6))
            {
            case 0:
            case 1:
            {
                const std::string id = "f" + std::to_string(made++);
                parent->InsertBefore(E(next(5) == 0 ? "object" : "iframe", id.c_str()), reference);
                break;
            }
            case 2:
                holders.push_back(parent->InsertBefore(E("div"), reference));
                break;
            case 3:
                // A node of the tree (and what it holds) taken out, kept aside to come back.
                if (reference != nullptr && reference->nodeType == ElementNodeType && reference != page.body)
                {
                    std::vector<Node*> kept;
                    for (Node* holder : holders)
                    {
                        bool inside = false;
                        for (const Node* at = holder; at != nullptr && !inside; at = at->parent)
                            inside = at == reference;
                        if (!inside)
                            kept.push_back(holder);
                    }
                    holders = kept;
                    loose.push_back(parent->RemoveChild(reference));
                }
                break;
            case 4:
                // Something taken out before comes back elsewhere.
                if (!loose.empty())
                {
                    const uint64_t at = next(loose.size());
                    core::Ptr<Node> back = static_cast<core::Ptr<Node>&&>(loose[at]);
                    loose.erase(loose.begin() + static_cast<std::ptrdiff_t>(at));
                    Node* placed = parent->InsertBefore(static_cast<core::Ptr<Node>&&>(back), reference);
                    for (Node* node = placed; node != nullptr; node = node->NextInTree(placed))
                        if (node->nodeType == ElementNodeType && static_cast<Element*>(node)->IsHTML("div"))
                            holders.push_back(node);
                }
                break;
            default:
                // Moved within the tree: a frame of it before another node.
                if (page.document.frameOwners.Count() != 0 && reference != nullptr)
                {
                    Element* frame = page.document.frameOwners.InTreeOrder(next(page.document.frameOwners.Count()));
                    bool holdsParent = false;
                    for (const Node* at = parent; at != nullptr && !holdsParent; at = at->parent)
                        holdsParent = at == frame;
                    if (!holdsParent && frame != reference)
                        parent->InsertBefore(frame->parent->RemoveChild(frame), reference);
                }
                break;
            }
        }
        ASSERT_EQ(Ids(Kept(page.document)), Ids(Walked(page.document))) << "round " << round;
    }
}
}
