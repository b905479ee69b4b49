// Child lists against a plain model of their order: edits at the ends, in turn through the list,
// jumping about and in runs (the bulk insertions and removals), each followed by a check of the
// order, the sibling links, every child's index and iteration. The list keeps its free slots where
// the last edit was and each child's slot; a slot or index left stale by any way of moving them
// shows here.

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace child_list_tests
{
using namespace browser::dom;

namespace
{
    // The same sequence on every run.
    struct Steps
    {
        uint64_t state;
        uint64_t Next(uint64_t bound)
        {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return bound == 0 ? 0 : (state >> 33) % bound;
        }
    };

    core::Ptr<Node> Fresh() { return core::Ptr<Node>(new Element("i", HTMLNamespace)); }

    // The parent's children are the model's nodes, in order, however they are reached.
    ::testing::AssertionResult Matches(const Node* parent, const std::vector<Node*>& model)
    {
        if (parent->children.Count() != model.size())
            return ::testing::AssertionFailure() << parent->children.Count() << " children, " << model.size() << " expected";
        if (parent->FirstChild() != (model.empty() ? nullptr : model.front()) ||
            parent->LastChild() != (model.empty() ? nullptr : model.back()))
            return ::testing::AssertionFailure() << "wrong first or last child";
        uint64_t i = 0;
        for (const core::Ptr<Node>& child : parent->children)
        {
            if (child.Get() != model[i])
                return ::testing::AssertionFailure() << "iteration differs at " << i;
            ++i;
        }
        for (i = 0; i < model.size(); ++i)
        {
            const Node* child = model[i];
            if (parent->children[i].Get() != child)
                return ::testing::AssertionFailure() << "children[" << i << "] differs";
            if (ChildIndex(child) != i)
                return ::testing::AssertionFailure() << "index of child " << i << " is " << ChildIndex(child);
            if (child->parent != parent || child->previousSibling != (i == 0 ? nullptr : model[i - 1]) ||
                child->nextSibling != (i + 1 == model.size() ? nullptr : model[i + 1]))
                return ::testing::AssertionFailure() << "links of child " << i << " are wrong";
        }
        return ::testing::AssertionSuccess();
    }

    // Where each step of a pattern edits: an index among count children (count itself: at the end).
    enum class Place
    {
        Front,
        Back,
        SecondFromFront,
        BeforeLast,
        // Front and back in turn.
        EndsInTurn,
        // Front to back, a step further each time, then round again.
        InTurn,
        Anywhere,
    };

    uint64_t PlaceOf(Place place, uint64_t step, uint64_t count, Steps& steps)
    {
        switch (place)
        {
        case Place::Front: return 0;
        case Place::Back: return count;
        case Place::SecondFromFront: return count == 0 ? 0 : 1;
        case Place::BeforeLast: return count == 0 ? 0 : count - 1;
        case Place::EndsInTurn: return step % 2 == 0 ? 0 : count;
        case Place::InTurn: return count == 0 ? 0 : step % (count + 1);
        case Place::Anywhere: return steps.Next(count + 1);
        }
        return 0;
    }

    TEST(ChildListTest, SingleEditsAtEveryKindOfPlace)
    {
        for (const Place place : {Place::Front, Place::Back, Place::SecondFromFront, Place::BeforeLast, Place::EndsInTurn,
                                  Place::InTurn, Place::Anywhere})
        {
            SCOPED_TRACE(static_cast<int>(place));
            Steps steps{static_cast<uint64_t>(place) + 1};
            core::Ptr<Element> parent(new Element("p", HTMLNamespace));
            std::vector<Node*> model;
            // Grows to about 300 children with removals among the insertions, then empties.
            for (uint64_t step = 0; step < 1400; ++step)
            {
                const bool removing = step >= 900 || (!model.empty() && steps.Next(3) == 0);
                const uint64_t at = PlaceOf(place, step, model.size(), steps);
                if (removing)
                {
                    if (model.empty())
                        continue;
                    const uint64_t index = at < model.size() ? at : model.size() - 1;
                    core::Ptr<Node> removed = parent->RemoveChild(model[index]);
                    ASSERT_EQ(removed.Get(), model[index]);
                    EXPECT_EQ(removed->parent, nullptr);
                    model.erase(model.begin() + static_cast<std::ptrdiff_t>(index));
                }
                else
                {
                    Node* reference = at < model.size() ? model[at] : nullptr;
                    Node* inserted = parent->InsertBefore(Fresh(), reference);
                    model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), inserted);
                }
                ASSERT_TRUE(Matches(parent.Get(), model)) << "step " << step;
            }
            EXPECT_TRUE(model.empty());
        }
    }

    TEST(ChildListTest, RunsInAndOutAnywhere)
    {
        Steps steps{7};
        core::Ptr<Element> parent(new Element("p", HTMLNamespace));
        core::Ptr<Element> other(new Element("q", HTMLNamespace));
        std::vector<Node*> model;
        for (uint64_t step = 0; step < 400; ++step)
        {
            switch (steps.Next(5))
            {
            case 0:
            {
                // A run of fresh nodes at one place.
                const uint64_t at = steps.Next(model.size() + 1);
                core::Array<core::Ptr<Node>> nodes;
                std::vector<Node*> made;
                for (uint64_t i = steps.Next(6) + 1; i > 0; --i)
                {
                    nodes.PushBack(Fresh());
                    made.push_back(nodes[nodes.Count() - 1].Get());
                }
                InsertChildrenBefore(parent.Get(), static_cast<core::Array<core::Ptr<Node>>&&>(nodes),
                                     at < model.size() ? model[at] : nullptr);
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), made.begin(), made.end());
                break;
            }
            case 1:
            {
                // A run of consecutive children out.
                if (model.empty())
                    break;
                const uint64_t at = steps.Next(model.size());
                const uint64_t count = steps.Next(model.size() - at) + 1;
                core::Array<core::Ptr<Node>> taken = TakeChildRun(model[at], count);
                ASSERT_EQ(taken.Count(), count);
                for (uint64_t i = 0; i < count; ++i)
                    EXPECT_EQ(taken[i].Get(), model[at + i]);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at),
                            model.begin() + static_cast<std::ptrdiff_t>(at + count));
                break;
            }
            case 2:
            {
                // Scattered children out, in tree order.
                core::Array<Node*> chosen;
                std::vector<Node*> kept;
                for (Node* node : model)
                {
                    if (steps.Next(3) == 0)
                        chosen.PushBack(node);
                    else
                        kept.push_back(node);
                }
                core::Array<core::Ptr<Node>> taken = TakeChildren(parent.Get(), chosen);
                ASSERT_EQ(taken.Count(), chosen.Count());
                for (uint64_t i = 0; i < chosen.Count(); ++i)
                    EXPECT_EQ(taken[i].Get(), chosen[i]);
                model = kept;
                break;
            }
            case 3:
            {
                // Another parent's children moved in at one place.
                std::vector<Node*> moved;
                for (uint64_t i = steps.Next(4); i > 0; --i)
                    moved.push_back(other->AppendChild(Fresh()));
                const uint64_t at = steps.Next(model.size() + 1);
                MoveAllChildren(other.Get(), parent.Get(), at < model.size() ? model[at] : nullptr);
                EXPECT_TRUE(other->children.IsEmpty());
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), moved.begin(), moved.end());
                break;
            }
            default:
            {
                // Single edits near the last one.
                for (uint64_t i = 0; i < 4 && !model.empty(); ++i)
                {
                    const uint64_t at = steps.Next(model.size());
                    parent->RemoveChild(model[at]);
                    model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
                    model.insert(model.begin() + static_cast<std::ptrdiff_t>(at / 2),
                                 parent->InsertBefore(Fresh(), model.size() > at / 2 ? model[at / 2] : nullptr));
                }
                break;
            }
            }
            ASSERT_TRUE(Matches(parent.Get(), model)) << "step " << step;
        }
        RemoveAllChildren(parent.Get());
        EXPECT_TRUE(Matches(parent.Get(), {}));
    }

    // A clone and the destruction of a wide tree see the children in order too.
    TEST(ChildListTest, CloneAfterEditsAtTheFront)
    {
        core::Ptr<Element> parent(new Element("p", HTMLNamespace));
        for (int i = 0; i < 50; ++i)
        {
            core::Ptr<Element> child(new Element("i", HTMLNamespace));
            child->SetAttribute("n", std::to_string(i).c_str());
            parent->InsertBefore(core::Ptr<Node>(static_cast<core::Ptr<Element>&&>(child)), parent->FirstChild());
            if (i % 3 == 0)
                parent->RemoveChild(parent->FirstChild()->nextSibling != nullptr ? parent->FirstChild()->nextSibling
                                                                                 : parent->FirstChild());
        }
        core::Ptr<Node> copy = parent->Clone(true);
        ASSERT_EQ(copy->children.Count(), parent->children.Count());
        for (uint64_t i = 0; i < parent->children.Count(); ++i)
            EXPECT_EQ(static_cast<Element*>(copy->children[i].Get())->GetAttribute("n"),
                      static_cast<Element*>(parent->children[i].Get())->GetAttribute("n"));
    }
}
}
