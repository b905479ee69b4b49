#include "core/json/Value.h"

#include "core/Exception.h"

namespace core::json
{
    static_assert(sizeof(TString<UTF8>) == 24 && sizeof(Value::Members) == 24 && sizeof(Value::Elements) == 24,
                  "every payload fits the three words of a value");

    namespace
    {
        [[noreturn]] void ThrowWrongKind()
        {
            throw Exception();
        }
    }

    void Value::TakeFrom(Value& other) noexcept
    {
        switch (other.m_kind)
        {
        case Kind::Null:
            return;
        case Kind::Boolean:
        case Kind::Integer:
        case Kind::Double:
            m_integer = other.m_integer;
            break;
        case Kind::String:
            ::new (static_cast<void*>(m_storage)) TString<UTF8>(std::move(other.StringPayload()));
            other.StringPayload().~TString();
            break;
        case Kind::Object:
            ::new (static_cast<void*>(m_storage)) Members(std::move(other.ObjectPayload()));
            other.ObjectPayload().~Members();
            break;
        case Kind::Array:
            ::new (static_cast<void*>(m_storage)) Elements(std::move(other.ArrayPayload()));
            other.ArrayPayload().~Elements();
            break;
        }
        m_kind = other.m_kind;
        other.m_kind = Kind::Null;
    }

    Value& Value::operator=(Value&& other) noexcept
    {
        if (this == &other)
            return *this;
        // The source may be part of the tree that the old payload owns.
        Value taken(std::move(other));
        Reset();
        TakeFrom(taken);
        return *this;
    }

    void Value::Reset() noexcept
    {
        switch (m_kind)
        {
        case Kind::Null:
        case Kind::Boolean:
        case Kind::Integer:
        case Kind::Double:
            break;
        case Kind::String:
            StringPayload().~TString();
            break;
        case Kind::Object:
            if (!ObjectPayload().IsEmpty())
            {
                DestroyTree();
                return;
            }
            ObjectPayload().~Members();
            break;
        case Kind::Array:
            if (!ArrayPayload().IsEmpty())
            {
                DestroyTree();
                return;
            }
            ArrayPayload().~Elements();
            break;
        }
        m_kind = Kind::Null;
        m_integer = 0;
    }

    // A nested tree is freed depth first, children before their container and
    // in the order they were made (the order the heap frees fastest), with
    // recursion for the first levels only. Below that depth the rest of a
    // subtree goes to FreeDeepTree, which takes no call depth at all.
    void Value::DestroyTree() noexcept
    {
        FreeTree(*this, 0);
    }

    void Value::FreeTree(Value& value, uint32_t depth) noexcept
    {
        constexpr uint32_t MaxRecursion = 48;
        if (depth >= MaxRecursion)
        {
            FreeDeepTree(value);
            return;
        }
        if (value.m_kind == Kind::Array)
        {
            Elements& elements = value.ArrayPayload();
            for (Value& element : elements)
                if (element.m_kind >= Kind::Object)
                    FreeTree(element, depth + 1);
            // Only scalars, strings and Nulls are left below.
            elements.~Elements();
        }
        else
        {
            Members& members = value.ObjectPayload();
            for (auto& member : members)
                if (member.value.m_kind >= Kind::Object)
                    FreeTree(member.value, depth + 1);
            members.~Members();
        }
        value.m_kind = Kind::Null;
        value.m_integer = 0;
    }

    // Frees a container's tree without recursion and without allocating. The
    // containers still to be freed wait in a queue threaded through their own
    // first child slots: `head` holds the first, and the first child slot of
    // each queued container holds the next one (or Null); `tail` is where the
    // last one lives. A container is freed once no child of it is a filled
    // container; such a child is first moved to the end of the queue, its own
    // first child taking its place in the parent (so that its slot can carry
    // the link). Every container is queued at most once, so the work is
    // linear in the size of the tree, and the queue frees containers in about
    // the order they were made, which the heap handles fastest.
    void Value::FreeDeepTree(Value& value) noexcept
    {
        auto isFilledContainer = [](const Value& v) noexcept {
            return (v.m_kind == Kind::Array && !v.ArrayPayload().IsEmpty()) ||
                   (v.m_kind == Kind::Object && !v.ObjectPayload().IsEmpty());
        };
        // The value of a filled container's first element or of the first
        // member in bucket order. The same slot is found again as long as no
        // entry is added or removed, and moving the container's payload
        // elsewhere does not move the slot.
        auto firstChild = [](Value& container) noexcept -> Value& {
            if (container.m_kind == Kind::Array)
                return container.ArrayPayload()[0];
            return container.ObjectPayload().begin()->value;
        };
        Value head;
        Value* tail = nullptr;
        auto detach = [&](Value& slot) noexcept {
            while (isFilledContainer(slot))
            {
                Value& link = firstChild(slot);
                Value child;
                child.TakeFrom(slot);
                slot.TakeFrom(link);
                Value& place = tail == nullptr ? head : firstChild(*tail);
                place.TakeFrom(child);
                tail = &place;
            }
        };

        Value work;
        work.TakeFrom(value);
        for (;;)
        {
            if (work.m_kind == Kind::Array)
            {
                for (Value& element : work.ArrayPayload())
                    detach(element);
                // Only scalars, strings and empty containers are left below.
                work.ArrayPayload().~Elements();
            }
            else if (work.m_kind == Kind::Object)
            {
                for (auto& member : work.ObjectPayload())
                    detach(member.value);
                work.ObjectPayload().~Members();
            }
            work.m_kind = Kind::Null;
            if (head.m_kind == Kind::Null)
                break;
            work.TakeFrom(head);
            Value& next = firstChild(work);
            if (tail == &head)
                tail = nullptr;
            else if (tail == &next)
                tail = &head;
            head.TakeFrom(next);
        }
        value.m_integer = 0;
    }

    Value Value::FromBoolean(bool value) noexcept
    {
        Value result;
        result.SetBoolean(value);
        return result;
    }

    Value Value::FromInteger(int64_t value) noexcept
    {
        Value result;
        result.SetInteger(value);
        return result;
    }

    Value Value::FromDouble(double value) noexcept
    {
        Value result;
        result.SetDouble(value);
        return result;
    }

    Value Value::FromString(TString<UTF8> text) noexcept
    {
        Value result;
        result.SetString(std::move(text));
        return result;
    }

    Value Value::FromString(TStringView<UTF8> text)
    {
        Value result;
        result.SetString(text);
        return result;
    }

    bool Value::AsBoolean() const
    {
        if (m_kind != Kind::Boolean)
            ThrowWrongKind();
        return m_boolean;
    }

    double Value::AsDouble() const
    {
        if (m_kind == Kind::Double)
            return m_double;
        if (m_kind == Kind::Integer)
            return static_cast<double>(m_integer);
        ThrowWrongKind();
    }

    int64_t Value::AsInteger() const
    {
        if (m_kind == Kind::Integer)
            return m_integer;
        if (m_kind != Kind::Double)
            ThrowWrongKind();
        // -2^63 <= d < 2^63 converts exactly after truncation; everything else
        // (NaN fails both comparisons) gives the smallest integer, as the
        // processor's conversion does.
        const double d = m_double;
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return static_cast<int64_t>(d);
        return INT64_MIN;
    }

    const TString<UTF8>& Value::AsString() const
    {
        if (m_kind != Kind::String)
            ThrowWrongKind();
        return StringPayload();
    }

    Value::Members& Value::AsObject()
    {
        if (m_kind != Kind::Object)
            ThrowWrongKind();
        return ObjectPayload();
    }

    const Value::Members& Value::AsObject() const
    {
        if (m_kind != Kind::Object)
            ThrowWrongKind();
        return ObjectPayload();
    }

    Value::Elements& Value::AsArray()
    {
        if (m_kind != Kind::Array)
            ThrowWrongKind();
        return ArrayPayload();
    }

    const Value::Elements& Value::AsArray() const
    {
        if (m_kind != Kind::Array)
            ThrowWrongKind();
        return ArrayPayload();
    }

    Value* Value::Find(TStringView<UTF8> name) noexcept
    {
        if (m_kind != Kind::Object)
            return nullptr;
        return ObjectPayload().Find(name);
    }

    const Value* Value::Find(TStringView<UTF8> name) const noexcept
    {
        if (m_kind != Kind::Object)
            return nullptr;
        return ObjectPayload().Find(name);
    }

    Value& Value::Insert(TString<UTF8>&& name, Value&& value)
    {
        if (m_kind == Kind::Null)
            SetEmptyObject();
        else if (m_kind != Kind::Object)
            ThrowWrongKind();
        return ObjectPayload().InsertOrAssign(std::move(name), std::move(value))->value;
    }

    Value& Value::Insert(TStringView<UTF8> name, Value&& value)
    {
        if (m_kind == Kind::Null)
            SetEmptyObject();
        else if (m_kind != Kind::Object)
            ThrowWrongKind();
        Members& members = ObjectPayload();
        if (Value* present = members.Find(name))
        {
            *present = std::move(value);
            return *present;
        }
        return members.Insert(TString<UTF8>(name), std::move(value))->value;
    }

    Value& Value::Append(Value&& value)
    {
        if (m_kind == Kind::Null)
            SetEmptyArray();
        else if (m_kind != Kind::Array)
            ThrowWrongKind();
        return ArrayPayload().PushBack(std::move(value));
    }

    void Value::AssignObject(Members&& members)
    {
        Members taken(std::move(members));
        Reset();
        ::new (static_cast<void*>(m_storage)) Members(std::move(taken));
        m_kind = Kind::Object;
    }

    void Value::AssignArray(Elements&& elements)
    {
        Elements taken(std::move(elements));
        Reset();
        ::new (static_cast<void*>(m_storage)) Elements(std::move(taken));
        m_kind = Kind::Array;
    }

    void Value::SetBoolean(bool value) noexcept
    {
        Reset();
        m_integer = 0;
        m_boolean = value;
        m_kind = Kind::Boolean;
    }

    void Value::SetInteger(int64_t value) noexcept
    {
        Reset();
        m_integer = value;
        m_kind = Kind::Integer;
    }

    void Value::SetDouble(double value) noexcept
    {
        Reset();
        m_double = value;
        m_kind = Kind::Double;
    }

    void Value::SetString(TString<UTF8>&& text) noexcept
    {
        // The text may be part of the tree that the old payload owns.
        TString<UTF8> taken(std::move(text));
        Reset();
        ::new (static_cast<void*>(m_storage)) TString<UTF8>(std::move(taken));
        m_kind = Kind::String;
    }

    void Value::SetString(TStringView<UTF8> text)
    {
        TString<UTF8> copy(text);
        Reset();
        ::new (static_cast<void*>(m_storage)) TString<UTF8>(std::move(copy));
        m_kind = Kind::String;
    }

    void Value::SetEmptyObject()
    {
        // When the buckets cannot be had, the value is left Null.
        Reset();
        ::new (static_cast<void*>(m_storage)) Members();
        m_kind = Kind::Object;
    }

    void Value::SetEmptyArray() noexcept
    {
        Reset();
        ::new (static_cast<void*>(m_storage)) Elements();
        m_kind = Kind::Array;
    }
}
