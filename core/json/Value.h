#pragma once

// core::json::Value: one node of a JSON tree. A 32-bit kind and, held in
// place, the payload of that kind: nothing, a bool, a signed 64-bit integer,
// a double, a UTF-8 string, an object (a hash map from member name to value)
// or an array of values. A value owns its payload and with it the whole
// subtree below; values move, they are never copied.
//
// Destroying or resetting a value takes no call depth proportional to the
// depth of its tree, so a tree nested a million levels deep (which the reader
// builds without recursion) is also freed without overflowing the stack.

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/String.h"

#include <cstdint>
#include <new>
#include <utility>

namespace core::json
{
    class Value
    {
    public:
        enum class Kind : uint32_t
        {
            Null = 0,
            Boolean = 1,
            Integer = 2,
            Double = 3,
            String = 4,
            Object = 5,
            Array = 6,
        };

        // The payloads of the two container kinds. Member names compare byte
        // for byte and hash by their code points; iteration follows the hash
        // table, not the text.
        using Members = HashMap<TString<UTF8>, Value>;
        using Elements = core::Array<Value>;

        // A Null value.
        Value() noexcept : m_kind(Kind::Null), m_integer(0) {}
        ~Value()
        {
            if (m_kind >= Kind::String)
                Reset();
        }

        // Takes the source's payload; the source is left Null.
        Value(Value&& other) noexcept : m_kind(Kind::Null), m_integer(0) { TakeFrom(other); }
        // Replaces this value's payload by the source's (the old payload is
        // freed) and leaves the source Null. The source may lie inside this
        // value's own tree: it is taken out before the old payload goes.
        Value& operator=(Value&& other) noexcept;

        Value(const Value&) = delete;
        Value& operator=(const Value&) = delete;

        static Value FromBoolean(bool value) noexcept;
        static Value FromInteger(int64_t value) noexcept;
        static Value FromDouble(double value) noexcept;
        static Value FromString(TString<UTF8> text) noexcept;
        static Value FromString(TStringView<UTF8> text);

        Kind GetKind() const noexcept { return m_kind; }
        bool IsNull() const noexcept { return m_kind == Kind::Null; }
        bool IsBoolean() const noexcept { return m_kind == Kind::Boolean; }
        bool IsInteger() const noexcept { return m_kind == Kind::Integer; }
        bool IsDouble() const noexcept { return m_kind == Kind::Double; }
        bool IsNumber() const noexcept { return m_kind == Kind::Integer || m_kind == Kind::Double; }
        bool IsString() const noexcept { return m_kind == Kind::String; }
        bool IsObject() const noexcept { return m_kind == Kind::Object; }
        bool IsArray() const noexcept { return m_kind == Kind::Array; }

        // Frees the payload by kind (a string; every member with its name and
        // value, then the buckets; every element, then the storage) and makes
        // the value Null.
        void Reset() noexcept;

        // The payload of each kind. A value of another kind raises
        // core::Exception (kind "Exception", no message).
        bool AsBoolean() const;
        // Integer converted, Double unchanged.
        double AsDouble() const;
        // Integer unchanged; Double truncated toward zero, and a Double outside
        // the signed 64-bit range (an infinity or NaN included) gives
        // -9223372036854775808.
        int64_t AsInteger() const;
        const TString<UTF8>& AsString() const;
        Members& AsObject();
        const Members& AsObject() const;
        Elements& AsArray();
        const Elements& AsArray() const;

        // The member's value, or null when this is not an Object or has no
        // member of that name.
        Value* Find(TStringView<UTF8> name) noexcept;
        const Value* Find(TStringView<UTF8> name) const noexcept;

        // A Null value first becomes an empty object. Adds the member, or
        // gives an existing member of that name the new value (the entry
        // stays). Returns the member's value. Another kind raises
        // core::Exception.
        Value& Insert(TString<UTF8>&& name, Value&& value);
        Value& Insert(TStringView<UTF8> name, Value&& value);
        Value& Insert(const char* name, Value&& value) { return Insert(TStringView<UTF8>(name), std::move(value)); }

        // A Null value first becomes an empty array. Adds the element at the
        // end and returns it. Another kind raises core::Exception.
        Value& Append(Value&& value);

        // Replace the payload (the old one freed) with the given container and
        // set the kind. The map given to AssignObject is left empty without
        // buckets; the array given to AssignArray is left empty.
        void AssignObject(Members&& members);
        void AssignArray(Elements&& elements);

        // Replace the payload (the old one freed) with a scalar, a string,
        // an empty object (4 buckets) or an empty array.
        void SetBoolean(bool value) noexcept;
        void SetInteger(int64_t value) noexcept;
        void SetDouble(double value) noexcept;
        void SetString(TString<UTF8>&& text) noexcept;
        void SetString(TStringView<UTF8> text);
        void SetEmptyObject();
        void SetEmptyArray() noexcept;

    private:
        // Moves the source's payload into this Null value; the source is left
        // Null. Never frees anything.
        void TakeFrom(Value& other) noexcept;
        // Free a container payload that has at least one element or member
        // and leave the value Null, taking a bounded call depth whatever the
        // depth of the tree.
        void DestroyTree() noexcept;
        static void FreeTree(Value& value, uint32_t depth) noexcept;
        static void FreeDeepTree(Value& value) noexcept;

        TString<UTF8>& StringPayload() noexcept { return *std::launder(reinterpret_cast<TString<UTF8>*>(m_storage)); }
        const TString<UTF8>& StringPayload() const noexcept
        {
            return *std::launder(reinterpret_cast<const TString<UTF8>*>(m_storage));
        }
        Members& ObjectPayload() noexcept { return *std::launder(reinterpret_cast<Members*>(m_storage)); }
        const Members& ObjectPayload() const noexcept { return *std::launder(reinterpret_cast<const Members*>(m_storage)); }
        Elements& ArrayPayload() noexcept { return *std::launder(reinterpret_cast<Elements*>(m_storage)); }
        const Elements& ArrayPayload() const noexcept { return *std::launder(reinterpret_cast<const Elements*>(m_storage)); }

        Kind m_kind;
        union
        {
            bool m_boolean;
            int64_t m_integer;
            double m_double;
            alignas(8) unsigned char m_storage[24];
        };
    };

    static_assert(sizeof(Value) == 32, "a kind and a three-word payload");
}
