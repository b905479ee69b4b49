#include "core/vdf/Node.h"

#include "core/Exception.h"

#include <new>
#include <utility>

namespace core::vdf
{
    static_assert(sizeof(TString<UTF8>) <= 56 && sizeof(Section) <= 56 && sizeof(List) <= 56,
                  "every payload fits the node's storage");
    static_assert(alignof(Section) <= 8 && alignof(List) <= 8 && alignof(TString<UTF8>) <= 8);

    namespace
    {
        [[noreturn]] void ThrowWrongKind()
        {
            throw Exception();
        }
    }

    Node::Node(TStringView<UTF8> text) : m_kind(Kind::String)
    {
        ::new (static_cast<void*>(m_payload)) TString<UTF8>(text);
    }

    Node::Node(TString<UTF8>&& text) noexcept : m_kind(Kind::String)
    {
        ::new (static_cast<void*>(m_payload)) TString<UTF8>(std::move(text));
    }

    Node::Node(const Node& other) : m_kind(Kind::Empty)
    {
        CopyFrom(other);
    }

    Node::Node(Node&& other) noexcept : m_kind(Kind::Empty)
    {
        TakeFrom(other);
    }

    Node& Node::operator=(const Node& other)
    {
        if (this != &other)
        {
            Node copy(other);
            Destroy();
            TakeFrom(copy);
        }
        return *this;
    }

    Node& Node::operator=(Node&& other) noexcept
    {
        if (this != &other)
        {
            // The source may be a descendant of this node: take it out before
            // this payload is destroyed.
            Node taken(std::move(other));
            Destroy();
            TakeFrom(taken);
        }
        return *this;
    }

    Node Node::NewSection()
    {
        Node node;
        ::new (static_cast<void*>(node.m_payload)) Section(SectionReserve);
        node.m_kind = Kind::Section;
        return node;
    }

    Node Node::NewList() noexcept
    {
        Node node;
        ::new (static_cast<void*>(node.m_payload)) List();
        node.m_kind = Kind::List;
        return node;
    }

    Node Node::FromSection(Section&& section) noexcept
    {
        Node node;
        node.AssignSection(std::move(section));
        return node;
    }

    Node Node::FromList(List&& list) noexcept
    {
        Node node;
        node.AssignList(std::move(list));
        return node;
    }

    void Node::Destroy() noexcept
    {
        switch (m_kind)
        {
        case Kind::String:
            StringPayload().~TString();
            break;
        case Kind::Section:
            SectionPayload().~Section();
            break;
        case Kind::List:
            ListPayload().~List();
            break;
        case Kind::Empty:
            break;
        }
        m_kind = Kind::Empty;
    }

    void Node::TakeFrom(Node& other) noexcept
    {
        switch (other.m_kind)
        {
        case Kind::String:
            ::new (static_cast<void*>(m_payload)) TString<UTF8>(std::move(other.StringPayload()));
            break;
        case Kind::Section:
            ::new (static_cast<void*>(m_payload)) Section(std::move(other.SectionPayload()));
            break;
        case Kind::List:
            ::new (static_cast<void*>(m_payload)) List(std::move(other.ListPayload()));
            break;
        case Kind::Empty:
            break;
        }
        m_kind = other.m_kind;
        other.Destroy();
    }

    void Node::CopyFrom(const Node& other)
    {
        switch (other.m_kind)
        {
        case Kind::String:
            ::new (static_cast<void*>(m_payload)) TString<UTF8>(other.StringPayload());
            break;
        case Kind::Section:
            ::new (static_cast<void*>(m_payload)) Section(other.SectionPayload());
            break;
        case Kind::List:
            ::new (static_cast<void*>(m_payload)) List(other.ListPayload());
            break;
        case Kind::Empty:
            break;
        }
        m_kind = other.m_kind;
    }

    const TString<UTF8>& Node::Text() const
    {
        if (m_kind != Kind::String)
            ThrowWrongKind();
        return StringPayload();
    }

    TString<UTF8>& Node::Text()
    {
        if (m_kind != Kind::String)
            ThrowWrongKind();
        return StringPayload();
    }

    const Section& Node::Children() const
    {
        if (m_kind != Kind::Section)
            ThrowWrongKind();
        return SectionPayload();
    }

    Section& Node::Children()
    {
        if (m_kind != Kind::Section)
            ThrowWrongKind();
        return SectionPayload();
    }

    const List& Node::Items() const
    {
        if (m_kind != Kind::List)
            ThrowWrongKind();
        return ListPayload();
    }

    List& Node::Items()
    {
        if (m_kind != Kind::List)
            ThrowWrongKind();
        return ListPayload();
    }

    uint64_t Node::Count() const
    {
        if (m_kind == Kind::Section)
            return SectionPayload().Count();
        if (m_kind == Kind::List)
            return ListPayload().Count();
        ThrowWrongKind();
    }

    Section& Node::SectionForInsert()
    {
        if (m_kind == Kind::Empty)
        {
            ::new (static_cast<void*>(m_payload)) Section(SectionReserve);
            m_kind = Kind::Section;
        }
        else if (m_kind != Kind::Section)
        {
            ThrowWrongKind();
        }
        return SectionPayload();
    }

    // The map builds its entry from the key and child before it grows, so
    // either may lie in this very section.
    Node& Node::Insert(TStringView<UTF8> key, const Node& child)
    {
        return SectionForInsert().Insert(key, child).value;
    }

    Node& Node::Insert(TStringView<UTF8> key, Node&& child)
    {
        return SectionForInsert().Insert(key, std::move(child)).value;
    }

    Node& Node::Set(TStringView<UTF8> key, const Node& child)
    {
        return SectionForInsert().InsertOrAssign(key, child).value;
    }

    Node& Node::Set(TStringView<UTF8> key, Node&& child)
    {
        return SectionForInsert().InsertOrAssign(key, std::move(child)).value;
    }

    Node& Node::Append(const Node& item)
    {
        return Append(Node(item));
    }

    Node& Node::Append(Node&& item)
    {
        if (m_kind == Kind::Empty)
        {
            ::new (static_cast<void*>(m_payload)) List();
            m_kind = Kind::List;
        }
        else if (m_kind != Kind::List)
        {
            ThrowWrongKind();
        }
        return ListPayload().PushBack(std::move(item));
    }

    bool Node::Contains(TStringView<UTF8> key) const
    {
        return Children().Contains(key);
    }

    const Node& Node::At(TStringView<UTF8> key) const
    {
        return Children().At(key);
    }

    Node& Node::At(TStringView<UTF8> key)
    {
        return Children().At(key);
    }

    const Node* Node::Get(TStringView<UTF8> key) const
    {
        return Children().FindValue(key);
    }

    Node* Node::Get(TStringView<UTF8> key)
    {
        return Children().FindValue(key);
    }

    const TString<UTF8>* Node::GetString(TStringView<UTF8> key) const
    {
        const Node* child = Get(key);
        return child == nullptr ? nullptr : &child->Text();
    }

    const TString<UTF8>& Node::AtString(TStringView<UTF8> key) const
    {
        return At(key).Text();
    }

    void Node::EnsureSection()
    {
        if (m_kind == Kind::Section)
            return;
        // Built before the old payload goes, so a failed allocation leaves
        // the node as it was.
        Section fresh(SectionReserve);
        Destroy();
        ::new (static_cast<void*>(m_payload)) Section(std::move(fresh));
        m_kind = Kind::Section;
    }

    void Node::AssignSection(Section&& section) noexcept
    {
        Section taken(std::move(section));
        Destroy();
        ::new (static_cast<void*>(m_payload)) Section(std::move(taken));
        m_kind = Kind::Section;
    }

    void Node::AssignList(List&& list) noexcept
    {
        List taken(std::move(list));
        Destroy();
        ::new (static_cast<void*>(m_payload)) List(std::move(taken));
        m_kind = Kind::List;
    }

    bool operator==(const Node& a, const Node& b) noexcept
    {
        if (a.m_kind != b.m_kind)
            return false;
        switch (a.m_kind)
        {
        case Node::Kind::Empty:
            return true;
        case Node::Kind::String:
            return a.StringPayload().Equals(b.StringPayload());
        case Node::Kind::List:
        {
            const List& x = a.ListPayload();
            const List& y = b.ListPayload();
            if (x.Count() != y.Count())
                return false;
            for (uint64_t i = 0; i < x.Count(); ++i)
                if (!(x[i] == y[i]))
                    return false;
            return true;
        }
        case Node::Kind::Section:
        {
            const Section& x = a.SectionPayload();
            const Section& y = b.SectionPayload();
            if (x.Count() != y.Count())
                return false;
            auto i = x.begin();
            auto j = y.begin();
            for (; i != x.end(); ++i, ++j)
                if (!i->key.Equals(j->key) || !(i->value == j->value))
                    return false;
            return true;
        }
        }
        return false;
    }
}
