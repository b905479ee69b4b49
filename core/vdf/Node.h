#pragma once

// core::vdf::Node: one node of a configuration tree. A node is a kind and,
// held in place, the payload of that kind: nothing, a string, a section (an
// insertion-ordered map from key to node) or a list of nodes. A node owns
// its payload: copying copies the whole subtree, destroying destroys it.
//
// Reading a tree:
//   const core::vdf::Node& mount = config.At("VFS").At("Mount");   // raises when missing
//   if (const core::TString* type = entry.GetString("Type")) ...   // null when missing
//   for (const auto& child : node.Children()) child.key, child.value
//   for (const core::vdf::Node& item : node.Items()) ...
// Every access of the wrong kind raises core::Exception without a message;
// At with a missing key raises core::ElementDoesNotExist.
//
// A child or item handed out is a reference into its parent's storage: it
// stays valid only until a child or item is next added to that parent, or
// the parent is destroyed.

#include "core/Array.h"
#include "core/OrderedHashMap.h"
#include "core/String.h"

#include <cstdint>
#include <new>

namespace core::vdf
{
    class Node;

    // Children in the order their keys were first inserted; keys compare
    // byte for byte.
    using Section = OrderedHashMap<TString<UTF8>, Node>;
    // Items in order.
    using List = Array<Node>;

    class Node
    {
    public:
        enum class Kind : uint32_t
        {
            Empty = 0,
            String = 1,
            Section = 2,
            List = 3,
        };

        // A section starts with room for this many children.
        static constexpr uint64_t SectionReserve = 16;

        // An Empty node.
        Node() noexcept : m_kind(Kind::Empty) {}
        // A String node.
        explicit Node(TStringView<UTF8> text);
        explicit Node(TString<UTF8>&& text) noexcept;
        explicit Node(const char* text) : Node(TStringView<UTF8>(text)) {}

        Node(const Node& other);
        Node(Node&& other) noexcept;
        // Both assignments read the source in full before the old payload
        // goes, so a node may be assigned one of its own descendants.
        Node& operator=(const Node& other);
        Node& operator=(Node&& other) noexcept;
        ~Node() { Destroy(); }

        // A node holding an empty section (room for 16 children).
        static Node NewSection();
        // A node holding an empty list.
        static Node NewList() noexcept;
        // A Section or List node that takes the container. (Factories, not
        // constructors: a constructor from a container of nodes would make
        // the node's own copyability depend on itself.)
        static Node FromSection(Section&& section) noexcept;
        static Node FromList(List&& list) noexcept;

        Kind GetKind() const noexcept { return m_kind; }
        bool IsEmpty() const noexcept { return m_kind == Kind::Empty; }
        bool IsString() const noexcept { return m_kind == Kind::String; }
        bool IsSection() const noexcept { return m_kind == Kind::Section; }
        bool IsList() const noexcept { return m_kind == Kind::List; }

        // The payload of its kind; core::Exception for any other kind.
        const TString<UTF8>& Text() const;
        TString<UTF8>& Text();
        const Section& Children() const;
        Section& Children();
        const List& Items() const;
        List& Items();
        // Children of a section or items of a list; core::Exception otherwise.
        uint64_t Count() const;

        // Adds a child at the end of a section's order (an Empty node becomes
        // an empty section first). A present key raises
        // core::ElementAlreadyExists; a String or List node core::Exception.
        Node& Insert(TStringView<UTF8> key, const Node& child);
        Node& Insert(TStringView<UTF8> key, Node&& child);
        // As Insert, but a present key's child is assigned the new node and
        // keeps its place.
        Node& Set(TStringView<UTF8> key, const Node& child);
        Node& Set(TStringView<UTF8> key, Node&& child);
        // Adds an item at the end of a list (an Empty node becomes an empty
        // list first); core::Exception for a String or Section node.
        Node& Append(const Node& item);
        Node& Append(Node&& item);

        // Section lookups; core::Exception for a node that is not a section.
        bool Contains(TStringView<UTF8> key) const;
        // Missing key: core::ElementDoesNotExist.
        const Node& At(TStringView<UTF8> key) const;
        Node& At(TStringView<UTF8> key);
        // Missing key: null.
        const Node* Get(TStringView<UTF8> key) const;
        Node* Get(TStringView<UTF8> key);

        // The text of the String child under the key: null when the key is
        // missing, core::Exception when the child is not a String.
        const TString<UTF8>* GetString(TStringView<UTF8> key) const;
        // As GetString, but a missing key raises core::ElementDoesNotExist.
        const TString<UTF8>& AtString(TStringView<UTF8> key) const;

        // A node that is not a section becomes an empty section; a section
        // keeps its children.
        void EnsureSection();
        // Replace the payload (always destroying the old one first).
        void AssignSection(Section&& section) noexcept;
        void AssignList(List&& list) noexcept;
        // Destroys the payload; the node becomes Empty.
        void Reset() noexcept { Destroy(); }

        // Same kind and equal payloads; sections must hold the same keys in
        // the same order.
        friend bool operator==(const Node& a, const Node& b) noexcept;

    private:
        static constexpr uint64_t PayloadSize = 56;

        void Destroy() noexcept;
        // Takes the other's payload; this node holds none on entry.
        void TakeFrom(Node& other) noexcept;
        void CopyFrom(const Node& other);

        TString<UTF8>& StringPayload() noexcept { return *std::launder(reinterpret_cast<TString<UTF8>*>(m_payload)); }
        const TString<UTF8>& StringPayload() const noexcept
        {
            return *std::launder(reinterpret_cast<const TString<UTF8>*>(m_payload));
        }
        Section& SectionPayload() noexcept { return *std::launder(reinterpret_cast<Section*>(m_payload)); }
        const Section& SectionPayload() const noexcept
        {
            return *std::launder(reinterpret_cast<const Section*>(m_payload));
        }
        List& ListPayload() noexcept { return *std::launder(reinterpret_cast<List*>(m_payload)); }
        const List& ListPayload() const noexcept { return *std::launder(reinterpret_cast<const List*>(m_payload)); }

        Section& SectionForInsert();

        Kind m_kind;
        // The payload lives in raw storage because the node type is still
        // incomplete where the containers of nodes are named.
        alignas(8) unsigned char m_payload[PayloadSize];
    };
}
