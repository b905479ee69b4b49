// Custom property storage: frozen node chains, the hash index, registered
// properties, the two equalities and the release of long chains.

#include "browser/style/ComputedStyle.h"
#include "browser/style/CustomProperties.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace custom_property_tests
{
using browser::css::PropertyRegistration;
using browser::css::PropertyRegistry;
using browser::css::Tokenize;
using browser::style::CustomProperties;
using browser::style::CustomPropertyChain;
using browser::style::CustomPropertyEntry;
using browser::style::CustomPropertyNode;

namespace
{
    // A null value gives an entry with no tokens and its last constructor argument false, which is
    // how these tests write an invalid entry. The entries keep the order of the list.
    core::Array<CustomPropertyEntry> Entries(std::initializer_list<std::pair<const char*, const char*>> items)
    {
        core::Array<CustomPropertyEntry> entries;
        for (const auto& [name, value] : items)
            entries.PushBack(CustomPropertyEntry(name, value ? Tokenize(value) : browser::css::TokenVector(), value != nullptr));
        return entries;
    }

    // Puts a new node in front of the parent chain. Passing a chain by name leaves the caller
    // holding it too, so both share the parent's nodes, while passing it with std::move hands the
    // caller's reference over.
    CustomPropertyChain Node(core::Array<CustomPropertyEntry> entries, CustomPropertyChain parent = {})
    {
        return CustomPropertyChain(new CustomPropertyNode(std::move(entries), std::move(parent)));
    }

    // The looked-up value as text of its first token, "-" for none.
    std::string Value(const CustomProperties& properties, const char* name)
    {
        const browser::css::TokenVector* value = properties.Lookup(name);
        if (value == nullptr)
            return "-";
        if (value->IsEmpty())
            return "";
        const browser::css::Token& token = (*value)[0];
        // A token without value text is shown by its representation instead. Only the first token
        // is compared, so the tests stick to one-token values.
        return token.value.IsEmpty() ? std::string(token.Representation().Begin(), token.Representation().End())
                                     : std::string(token.value.Data(), token.value.Length());
    }

    // Builds a registry with a single registration. A null initial text leaves the property
    // without an initial value.
    core::RCPtr<PropertyRegistry> Registry(const char* name, bool inherits, const char* initial)
    {
        core::RCPtr<PropertyRegistry> registry(new PropertyRegistry);
        PropertyRegistration registration;
        registration.name = name;
        registration.inherits = inherits;
        if (initial != nullptr)
        {
            registration.hasInitialValue = 1;
            registration.initialValue = Tokenize(initial);
        }
        registry->registrations.PushBack(std::move(registration));
        // Comes after the push so that the index covers the new registration.
        registry->RebuildIndex();
        return registry;
    }
}

TEST(CustomProperties, ChildrenShareTheChainAndInvalidEntriesHide)
{
    CustomProperties parent;
    parent.chain = Node(Entries({{"--a", "red"}, {"--b", "blue"}}));
    CustomProperties child;
    child.chain = parent.chain;
    // Compares node addresses: the child holds the very same node, not an equal copy.
    EXPECT_EQ(child.chain.Get(), parent.chain.Get());
    EXPECT_EQ(Value(child, "--a"), "red");

    CustomProperties grandchild;
    grandchild.chain = Node(Entries({{"--a", nullptr}, {"--c", "green"}}), child.chain);
    // The nearer invalid entry ends the search, so the "red" further up the chain is not reached.
    EXPECT_EQ(Value(grandchild, "--a"), "-");
    EXPECT_EQ(Value(grandchild, "--b"), "blue");
    EXPECT_EQ(Value(grandchild, "--c"), "green");
    // Names are case-sensitive, so --A does not find --a.
    EXPECT_EQ(Value(grandchild, "--A"), "-");
    EXPECT_EQ(Value(grandchild, "--missing"), "-");
}

TEST(CustomProperties, IndexSizesAndLookupsThroughTheIndex)
{
    const struct
    {
        int entries;
        // Up to 8 entries a node has no index. Above that, the expected sizes equal the smallest
        // power of two that is at least twice the entry count: 9 needs 18 and gets 32, 17 needs 34
        // and gets 64, 100 needs 200 and gets 256.
        uint64_t slots;
    } cases[] = {{8, 0}, {9, 32}, {16, 32}, {17, 64}, {100, 256}};
    for (const auto& c : cases)
    {
        core::Array<CustomPropertyEntry> entries;
        // The value is three times the number in the name, so a lookup that lands on another entry
        // gives a different text.
        for (int i = 0; i < c.entries; ++i)
            entries.PushBack(CustomPropertyEntry(("--v" + std::to_string(i)).c_str(), Tokenize(std::to_string(i * 3).c_str())));
        CustomProperties properties;
        properties.chain = Node(std::move(entries));
        EXPECT_EQ(properties.chain->index.Count(), c.slots) << c.entries;
        for (int i = 0; i < c.entries; ++i)
            EXPECT_EQ(Value(properties, ("--v" + std::to_string(i)).c_str()), std::to_string(i * 3));
        // A missing name must end in a miss both with and without an index.
        EXPECT_EQ(Value(properties, "--v-1"), "-");
    }
}

TEST(CustomProperties, RegisteredPropertiesFollowTheirInheritsFlag)
{
    // Inheriting with an initial value: an invalid entry falls back to it.
    CustomProperties inheriting;
    inheriting.registry = Registry("--a", true, "7");
    inheriting.chain = Node(Entries({{"--a", nullptr}}));
    EXPECT_EQ(Value(inheriting, "--a"), "7");

    // Not inheriting: a parent's own entry is not seen by the child, which
    // gets the initial value instead.
    auto registry = Registry("--n", false, "0");
    CustomProperties parent;
    parent.registry = registry;
    parent.own = Entries({{"--n", "5"}});
    parent.chain = Node(Entries({{"--n", "9"}}));
    // The element's own entry "5" wins over the "9" in its chain.
    EXPECT_EQ(Value(parent, "--n"), "5");
    CustomProperties child;
    child.registry = registry;
    // The shared chain does hold "--n" as 9, yet the lookup must pass over it because the
    // registration does not inherit.
    child.chain = parent.chain;
    EXPECT_EQ(Value(child, "--n"), "0");

    CustomProperties noInitial;
    noInitial.registry = Registry("--x", false, nullptr);
    EXPECT_EQ(Value(noInitial, "--x"), "-");
}

TEST(CustomProperties, IdentityEqualityAndEquivalence)
{
    CustomProperties a;
    CustomProperties b;
    a.chain = Node(Entries({{"--a", "1"}, {"--b", "x"}}));
    b.chain = Node(Entries({{"--b", "x"}, {"--a", "1"}}));
    // Equality goes by the identity of the chain, so separately built nodes differ even with the
    // same content. Equivalence compares names and values, whatever their order.
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a.EquivalentTo(b));

    browser::style::ComputedStyle s1;
    browser::style::ComputedStyle s2;
    s1.customProperties = a;
    s2.customProperties = b;
    // Computed styles compare their custom properties by identity as well: equivalent chains are
    // not enough, a shared one is.
    EXPECT_FALSE(s1 == s2);
    s2.customProperties = a;
    EXPECT_TRUE(s1 == s2);

    // The new node hides the older "--a", so the visible value goes from 1 to 2 while "--b" stays
    // the same.
    b.chain = Node(Entries({{"--a", "2"}}), b.chain);
    EXPECT_FALSE(a.EquivalentTo(b));

    // A name invalid on one side and missing on the other is equivalent.
    CustomProperties c;
    c.chain = Node(Entries({{"--gone", nullptr}}), a.chain);
    EXPECT_TRUE(a.EquivalentTo(c));
}

TEST(CustomProperties, CopiesCountTheChainAndLongChainsReleaseWithoutRecursion)
{
    CustomProperties root;
    root.chain = Node(Entries({{"--a", "1"}}));
    // A plain pointer that adds nothing to the count. It stays valid after the inner block because
    // root still holds the node.
    CustomPropertyNode* node = root.chain.Get();
    {
        browser::style::ComputedStyle style;
        style.customProperties = root;
        browser::style::ComputedStyle copy(style);
        // One reference each from root, style and copy.
        EXPECT_EQ(node->count, 3);
    }
    EXPECT_EQ(node->count, 1);

    // 200,000 nodes: a recursive release would overflow the stack.
    CustomProperties deep;
    // Moving the old head into the new node leaves each node held only by the one in front of it.
    for (int i = 0; i < 200000; ++i)
        deep.chain = Node({}, std::move(deep.chain));
    // Dropping the head's only reference releases the whole chain, node after node.
    deep.chain = CustomPropertyChain();
    SUCCEED();
}

TEST(CustomProperties, EquivalenceOfManyNamesStaysFast)
{
    core::Array<CustomPropertyEntry> forward;
    core::Array<CustomPropertyEntry> backward;
    const int count = 20000;
    for (int i = 0; i < count; ++i)
    {
        forward.PushBack(CustomPropertyEntry(("--p" + std::to_string(i)).c_str(), Tokenize("1")));
        // The same names in reverse: the first entry here is --p19999, against --p0 in the other
        // list. Finding each name by a plain scan would take about 200 million name comparisons.
        backward.PushBack(CustomPropertyEntry(("--p" + std::to_string(count - 1 - i)).c_str(), Tokenize("1")));
    }
    CustomProperties a;
    CustomProperties b;
    a.chain = Node(std::move(forward));
    b.chain = Node(std::move(backward));
    EXPECT_TRUE(a.EquivalentTo(b));
    // One changed name out of 20,000, in a node in front of the large one, must still be noticed.
    b.chain = Node(Entries({{"--p5", "2"}}), b.chain);
    EXPECT_FALSE(a.EquivalentTo(b));
}
}
