/*
 * Checks how shapes form a tree of property additions: adding a key with given attributes to a
 * shared shape yields the child already there, or a new one. Children hold their parent, while the
 * parent's record of a child doesn't keep it alive, so tests must hold each ShapeRef they want to
 * find again. Past 64 properties or a full child list, the result is an unshared shape outside the
 * tree. The fixture interns keys through one atom table, so equal names give the same key pointer.
 */
#include "javascript/runtime/Shape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace javascript
{
    namespace shape_tests
    {
    class ShapeTest : public ::testing::Test
    {
    protected:
        PrimitiveString* Key(const std::string& name)
        {
            // The stored reference keeps the atom alive for the whole test, so the raw pointer
            // returned here stays valid.
            m_keys.push_back(m_atoms.Intern(core::StringView(name.c_str())));
            return m_keys.back().Get();
        }
        // The shape after adding the keys one by one from the root.
        ShapeRef Build(const ShapeRef& root, std::initializer_list<const char*> names, uint8_t attributes = 7)
        {
            ShapeRef shape = root;
            for (const char* name : names)
                shape = shape->AddTransition(Key(name), attributes);
            return shape;
        }

        AtomTable m_atoms;
        std::vector<StringRef> m_keys;
    };

    TEST_F(ShapeTest, SameAdditionsShareOneShape)
    {
        ShapeRef root = Shape::MakeRoot();
        ShapeRef ab1 = Build(root, {"a", "b"});
        ShapeRef ab2 = Build(root, {"a", "b"});
        ShapeRef ba = Build(root, {"b", "a"});
        EXPECT_EQ(ab1.Get(), ab2.Get());
        EXPECT_NE(ab1.Get(), ba.Get());
        EXPECT_EQ(ab1->PropertyCount(), 2);
        EXPECT_EQ(ab1->Parent()->Key(), Key("a"));
        // Both temporaries live until the end of the statement, so the differing addresses prove
        // that attributes 7 and 5 lead to separate children.
        EXPECT_NE(Build(root, {"a"}, 7).Get(), Build(root, {"a"}, 5).Get());
        // Separate roots never meet.
        ShapeRef otherRoot = Shape::MakeRoot();
        EXPECT_NE(Build(otherRoot, {"a", "b"}).Get(), ab1.Get());
    }

    TEST_F(ShapeTest, PastSixtyFourPropertiesTheShapeIsUnshared)
    {
        ShapeRef root = Shape::MakeRoot();
        ShapeRef shape = root;
        for (int i = 0; i < 64; ++i)
            shape = shape->AddTransition(Key("p" + std::to_string(i)), 7);
        EXPECT_FALSE(shape->IsUnshared());
        EXPECT_EQ(shape->PropertyCount(), 64);
        ShapeRef past = shape->AddTransition(Key("p64"), 7);
        EXPECT_TRUE(past->IsUnshared());
        EXPECT_EQ(past->PropertyCount(), 65);
        EXPECT_EQ(past->Parent(), nullptr);
        EXPECT_EQ(shape->ChildCount(), 0u);  // not recorded as a child
        // Read before the next addition, which changes this same object in place and raises its
        // version.
        const uint64_t version = past->Version();
        ShapeRef next = past->AddTransition(Key("p65"), 7);
        EXPECT_EQ(next.Get(), past.Get());
        EXPECT_EQ(next->Version(), version + 1);
        EXPECT_EQ(next->PropertyCount(), 66);
    }

    TEST_F(ShapeTest, DeadBranchesLeaveTheirParent)
    {
        ShapeRef root = Shape::MakeRoot();
        {
            ShapeRef branch = Build(root, {"x", "y", "z"});
            EXPECT_EQ(root->ChildCount(), 1u);
            EXPECT_EQ(root->Count(), 2);  // the root reference and its child's parent link
        }
        // Dropping z releases y, which releases x, so the whole chain goes although only its last
        // shape was held.
        EXPECT_EQ(root->ChildCount(), 0u);
        EXPECT_EQ(root->Count(), 1);
        ShapeRef again = Build(root, {"x"});
        EXPECT_EQ(root->ChildCount(), 1u);
    }

    TEST_F(ShapeTest, ManyChildrenAreFoundThroughTheIndex)
    {
        ShapeRef root = Shape::MakeRoot();
        std::vector<ShapeRef> children;
        // Even indexes get attributes 5 and odd ones 7; lookups must repeat this choice, or they
        // would add different children.
        for (int i = 0; i < 40; ++i)
            children.push_back(root->AddTransition(Key("c" + std::to_string(i)), static_cast<uint8_t>(i % 2 ? 7 : 5)));
        EXPECT_TRUE(root->HasChildIndex());
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(root->AddTransition(Key("c" + std::to_string(i)), static_cast<uint8_t>(i % 2 ? 7 : 5)).Get(),
                      children[i].Get());
        // Children die; the others stay reachable.
        for (int i = 0; i < 40; i += 3)
            children[i].Release();
        // The loop released indexes 0, 3, ..., 39, which is 14 children, leaving 26.
        EXPECT_EQ(root->ChildCount(), 40u - 14u);
        for (int i = 0; i < 40; ++i)
        {
            ShapeRef found = root->AddTransition(Key("c" + std::to_string(i)), static_cast<uint8_t>(i % 2 ? 7 : 5));
            // For multiples of 3 the lookup makes a fresh shape that dies with this iteration, so
            // there is no old pointer to compare.
            if (i % 3 != 0)
            {
                EXPECT_EQ(found.Get(), children[i].Get());
            }
        }
    }

    TEST_F(ShapeTest, ChildLimitGivesUnsharedShapes)
    {
        ShapeRef root = Shape::MakeRoot();
        std::vector<ShapeRef> children;
        for (uint64_t i = 0; i < Shape::MaxChildren; ++i)
            children.push_back(root->AddTransition(Key("k" + std::to_string(i)), 7));
        EXPECT_EQ(root->ChildCount(), Shape::MaxChildren);
        ShapeRef extra = root->AddTransition(Key("one more"), 7);
        EXPECT_TRUE(extra->IsUnshared());
        EXPECT_EQ(extra->PropertyCount(), 1);
        children.clear();
        // The extra shape is still held here, so a count of zero also shows that the root never
        // recorded it.
        EXPECT_EQ(root->ChildCount(), 0u);
    }
    }
}
