#include "javascript/builtins/JsonBuiltins.h"

#include "core/Digits.h"
#include "core/Format.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/ElementOperations.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/NumberText.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        bool IsJsonWhiteSpace(char16_t unit) noexcept
        {
            return unit == 0x09 || unit == 0x0A || unit == 0x0D || unit == 0x20;
        }

        bool IsJsonDigit(char16_t unit) noexcept { return unit >= u'0' && unit <= u'9'; }

        // The powers of ten a double holds exactly.
        constexpr double JsonExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

        // A member of an object being parsed, held until the object is made.
        struct JsonMember
        {
            StringRef key;
            Value value;
        };

        // One parse over the units of a string; lives on the stack of the call.
        // The walk keeps no native frame per level: the open objects and arrays
        // wait on a stack of the parser, so any nesting the memory holds parses,
        // to the same depth wherever the call is made. Their members and elements
        // wait on two more stacks, so that each object and array is made once its
        // size is known, with room for exactly that; keys go through a small cache
        // in front of the atom table, escaped strings through one reused buffer.
        // A malformed text is not thrown where it is found: the reading functions
        // return false, leaving current on the unit at fault, and the error is
        // thrown once back at the top.
        class JsonParser
        {
        public:
            JsonParser(Runtime* runtime, const char16_t* units, uint64_t length) noexcept
                : m_runtime(runtime), m_begin(units), m_current(units), m_limit(units + length)
            {
            }

            void ParseText(Value& out)
            {
                if (!ParseValue(out))
                    ThrowUnexpected();
                SkipWhiteSpace();
                if (m_current != m_limit)
                    ThrowUnexpected();
            }

        private:
            // An object or array being read: where its members or elements start
            // on their stack, and for an object the key of the value being read.
            struct OpenValue
            {
                bool isObject;
                uint64_t base;
                StringRef key;
            };

        public:
            // Where the parse stands, in code units from the start (where it failed, after a throw).
            uint64_t Offset() const noexcept { return static_cast<uint64_t>(m_current - m_begin); }

        private:
            void SkipWhiteSpace() noexcept
            {
                while (m_current != m_limit && IsJsonWhiteSpace(*m_current))
                    ++m_current;
            }

            [[noreturn]] void ThrowUnexpected()
            {
                if (m_current == m_limit)
                    m_runtime->ThrowSyntaxError(core::StringView("Unexpected end of JSON input"));
                StringRef unit = PrimitiveString::New(m_current, 1);
                core::String message;
                core::Format(message, "Unexpected token '{0}' in JSON at position {1}", unit->ToUtf8(),
                             static_cast<uint64_t>(m_current - m_begin));
                m_runtime->ThrowSyntaxError(message.View());
            }

            bool Expect(char16_t unit) noexcept
            {
                if (m_current == m_limit || *m_current != unit)
                    return false;
                ++m_current;
                return true;
            }

            // A member's key and its colon, white space around them skipped.
            bool ParseMemberKey(StringRef& key)
            {
                SkipWhiteSpace();
                if (m_current == m_limit || *m_current != u'"')
                    return false;
                if (!ParseKey(key))
                    return false;
                SkipWhiteSpace();
                return Expect(u':');
            }

            // False when the value is malformed. Each turn reads the start of a
            // value: a primitive completes at once, a non-empty object or array
            // opens and the turn after reads its first member; a completed value
            // goes into the innermost open one, which the separator after it then
            // closes (completing it in turn) or carries on.
            bool ParseValue(Value& out)
            {
                Value value;
                for (;;)
                {
                    m_runtime->CountInterruptCheck();
                    SkipWhiteSpace();
                    if (m_current == m_limit)
                        return false;
                    switch (*m_current)
                    {
                    case u'"':
                    {
                        StringRef text;
                        if (!ParseString(text))
                            return false;
                        value = Value(static_cast<StringRef&&>(text));
                        break;
                    }
                    case u'[':
                        ++m_current;
                        SkipWhiteSpace();
                        if (m_current != m_limit && *m_current == u']')
                        {
                            ++m_current;
                            value = MakeArray(m_elements.Count());
                            break;
                        }
                        m_open.PushBack(OpenValue{false, m_elements.Count(), StringRef()});
                        continue;
                    case u'{':
                    {
                        ++m_current;
                        SkipWhiteSpace();
                        if (m_current != m_limit && *m_current == u'}')
                        {
                            ++m_current;
                            value = MakeObject(m_members.Count());
                            break;
                        }
                        StringRef key;
                        if (!ParseMemberKey(key))
                            return false;
                        m_open.PushBack(OpenValue{true, m_members.Count(), static_cast<StringRef&&>(key)});
                        continue;
                    }
                    case u't':
                        value = Value::Boolean(true);
                        if (!ParseLiteral(u"true"))
                            return false;
                        break;
                    case u'f':
                        value = Value::Boolean(false);
                        if (!ParseLiteral(u"false"))
                            return false;
                        break;
                    case u'n':
                        value = Value::Null();
                        if (!ParseLiteral(u"null"))
                            return false;
                        break;
                    default:
                    {
                        double number;
                        if (!ParseNumber(number))
                            return false;
                        value = Value::Number(number);
                        break;
                    }
                    }
                    // The value is complete: place it, closing what ends with it.
                    for (;;)
                    {
                        if (m_open.IsEmpty())
                        {
                            out = static_cast<Value&&>(value);
                            return true;
                        }
                        OpenValue& open = m_open[m_open.Count() - 1];
                        if (open.isObject)
                            m_members.PushBack(JsonMember{static_cast<StringRef&&>(open.key), static_cast<Value&&>(value)});
                        else
                            m_elements.PushBack(static_cast<Value&&>(value));
                        SkipWhiteSpace();
                        if (m_current == m_limit)
                            return false;
                        if (*m_current == u',')
                        {
                            ++m_current;
                            if (open.isObject && !ParseMemberKey(open.key))
                                return false;
                            break;
                        }
                        if (*m_current != (open.isObject ? u'}' : u']'))
                            return false;
                        ++m_current;
                        const uint64_t base = open.base;
                        value = open.isObject ? MakeObject(base) : MakeArray(base);
                        m_open.Resize(m_open.Count() - 1);
                    }
                }
            }

            bool ParseLiteral(const char16_t* literal) noexcept
            {
                for (; *literal != 0; ++literal)
                    if (!Expect(*literal))
                        return false;
                return true;
            }

            // The object of the members from base up, which leave their stack.
            Value MakeObject(uint64_t base)
            {
                const uint64_t count = m_members.Count() - base;
                // Small tables live in the object's own block.
                const bool inlineTable = count <= Object::InlineEntryLimit;
                CellRef made(Object::New(m_runtime, m_runtime->CurrentRealm()->Fixed(FixedIntrinsic::ObjectPrototype),
                                         inlineTable ? static_cast<uint32_t>(count) : 0));
                Object* object = made.As<Object>();
                if (!inlineTable)
                    object->ReserveProperties(count < 0xFFFFFFFFu ? static_cast<uint32_t>(count) : 0xFFFFFFFFu);
                // A repeated key keeps its first position and takes the last value.
                for (uint64_t i = base; i < m_members.Count(); ++i)
                    object->SetOwnProperty(m_members[i].key.Get(),
                                           PropertyDescriptor::Data(static_cast<Value&&>(m_members[i].value),
                                                                    PropertyAttribute::Default));
                m_members.Resize(base);
                return Value(static_cast<CellRef&&>(made));
            }

            // The array of the elements from base up, which leave their stack.
            Value MakeArray(uint64_t base)
            {
                CellRef made = m_runtime->NewArray();
                ArrayObject* array = made.As<ArrayObject>();
                array->Reserve(m_elements.Count() - base);
                for (uint64_t i = base; i < m_elements.Count(); ++i)
                    array->Push(m_elements[i]);
                m_elements.Resize(base);
                return Value(static_cast<CellRef&&>(made));
            }

            // The end of a string that needs no decoding (no escape, no control
            // unit before its closing mark), or null.
            const char16_t* FindPlainStringEnd() const noexcept
            {
                for (const char16_t* p = m_current + 1; p != m_limit; ++p)
                {
                    if (*p == u'"')
                        return p;
                    if (*p < 0x20 || *p == u'\\')
                        return nullptr;
                }
                return nullptr;
            }

            // The atom of a key without escapes: records of one document repeat
            // the same few keys, so a cache slot by length and end units mostly
            // answers without hashing the key.
            StringRef InternKey(const char16_t* units, uint64_t length)
            {
                if (length == 0 || length > MaxCachedKeyLength)
                    return m_runtime->Intern(units, length);
                const uint64_t slot = (length * 31 + units[0] * 7 + units[length - 1]) % KeyCacheSlots;
                PrimitiveString* cached = m_keyCache[slot].Get();
                if (cached != nullptr && cached->Length() == length &&
                    __builtin_memcmp(cached->Data(), units, length * sizeof(char16_t)) == 0)
                    return StringRef(cached);
                StringRef key = m_runtime->Intern(units, length);
                m_keyCache[slot] = key;
                return key;
            }

            // A short string value: documents repeat the same short values (tags,
            // codes, flags), so one string is shared through a small cache by
            // length and end units instead of being made again each time.
            StringRef ShortValue(const char16_t* units, uint64_t length)
            {
                if (length == 0 || length > MaxSharedValueLength)
                    return PrimitiveString::New(units, length);
                const uint64_t slot = (length * 31 + units[0] * 7 + units[length - 1] * 3 + units[length >> 1]) %
                                      ValueCacheSlots;
                PrimitiveString* cached = m_valueCache[slot].Get();
                if (cached != nullptr && cached->Length() == length &&
                    __builtin_memcmp(cached->Data(), units, length * sizeof(char16_t)) == 0)
                    return StringRef(cached);
                StringRef text = PrimitiveString::New(units, length);
                m_valueCache[slot] = text;
                return text;
            }

            bool ParseKey(StringRef& out)
            {
                if (const char16_t* end = FindPlainStringEnd())
                {
                    out = InternKey(m_current + 1, static_cast<uint64_t>(end - m_current - 1));
                    m_current = end + 1;
                    return true;
                }
                StringRef decoded;
                if (!ParseString(decoded))
                    return false;
                out = m_runtime->AdoptString(*decoded);
                return true;
            }

            bool ParseString(StringRef& out)
            {
                if (const char16_t* end = FindPlainStringEnd())
                {
                    out = ShortValue(m_current + 1, static_cast<uint64_t>(end - m_current - 1));
                    m_current = end + 1;
                    return true;
                }
                ++m_current;
                core::Array<char16_t>& units = m_units;
                units.Resize(0);
                for (;;)
                {
                    if (m_current == m_limit)
                        return false;
                    const char16_t unit = *m_current;
                    if (unit < 0x20)
                        return false;
                    if (unit == u'"')
                    {
                        ++m_current;
                        break;
                    }
                    if (unit != u'\\')
                    {
                        // Copy the run up to the next unit that needs a look.
                        const char16_t* start = m_current;
                        while (m_current != m_limit && *m_current >= 0x20 && *m_current != u'"' && *m_current != u'\\')
                            ++m_current;
                        units.InsertRange(units.end(), start, m_current);
                        continue;
                    }
                    ++m_current;
                    if (m_current == m_limit)
                        return false;
                    char16_t decoded;
                    switch (*m_current)
                    {
                    case u'"': decoded = u'"'; break;
                    case u'/': decoded = u'/'; break;
                    case u'\\': decoded = u'\\'; break;
                    case u'b': decoded = 0x08; break;
                    case u'f': decoded = 0x0C; break;
                    case u'n': decoded = 0x0A; break;
                    case u'r': decoded = 0x0D; break;
                    case u't': decoded = 0x09; break;
                    case u'u':
                    {
                        uint32_t code = 0;
                        for (int i = 0; i < 4; ++i)
                        {
                            ++m_current;
                            if (m_current == m_limit)
                                return false;
                            const int32_t digit = core::detail::HexDigitValue(*m_current);
                            if (digit < 0)
                                return false;
                            code = code * 16 + static_cast<uint32_t>(digit);
                        }
                        decoded = static_cast<char16_t>(code);
                        break;
                    }
                    default:
                        return false;
                    }
                    ++m_current;
                    units.PushBack(decoded);
                }
                out = ShortValue(units.Data(), units.Count());
                return true;
            }

            // Reads a run of digits into the significand while it stays below
            // 2^53 (exact); a longer run marks the number inexact.
            void ReadJsonDigits(uint64_t& significand, int64_t& scale, bool fraction, bool& exact) noexcept
            {
                while (m_current != m_limit && IsJsonDigit(*m_current))
                {
                    const uint64_t next = significand * 10 + static_cast<uint64_t>(*m_current - u'0');
                    if (significand > (uint64_t(1) << 53) / 10 || next > (uint64_t(1) << 53))
                        exact = false;
                    else
                    {
                        significand = next;
                        if (fraction)
                            --scale;
                    }
                    ++m_current;
                }
            }

            bool ParseNumber(double& out)
            {
                const char16_t* start = m_current;
                const bool negative = *m_current == u'-';
                if (negative)
                    ++m_current;
                if (m_current == m_limit || !IsJsonDigit(*m_current))
                    return false;
                // A significand and a power of ten that a double both holds
                // exactly give the correctly rounded value by one multiplication
                // or division; anything else goes to the full conversion.
                uint64_t significand = 0;
                int64_t scale = 0;
                bool exact = true;
                if (*m_current == u'0')
                    ++m_current;
                else
                    ReadJsonDigits(significand, scale, false, exact);
                if (m_current != m_limit && *m_current == u'.')
                {
                    ++m_current;
                    if (m_current == m_limit || !IsJsonDigit(*m_current))
                        return false;
                    ReadJsonDigits(significand, scale, true, exact);
                }
                if (m_current != m_limit && (*m_current == u'e' || *m_current == u'E'))
                {
                    ++m_current;
                    bool negativeExponent = false;
                    if (m_current != m_limit && (*m_current == u'+' || *m_current == u'-'))
                        negativeExponent = *m_current++ == u'-';
                    if (m_current == m_limit || !IsJsonDigit(*m_current))
                        return false;
                    int64_t exponent = 0;
                    while (m_current != m_limit && IsJsonDigit(*m_current))
                    {
                        if (exponent < 100000)
                            exponent = exponent * 10 + (*m_current - u'0');
                        ++m_current;
                    }
                    scale += negativeExponent ? -exponent : exponent;
                }
                if (exact && scale >= -22 && scale <= 22)
                {
                    double value = static_cast<double>(significand);
                    if (scale < 0)
                        value /= JsonExactPowersOfTen[-scale];
                    else
                        value *= JsonExactPowersOfTen[scale];
                    out = negative ? -value : value;
                    return true;
                }
                out = StringToNumber(start, static_cast<uint64_t>(m_current - start));
                return true;
            }

            static constexpr uint64_t KeyCacheSlots = 64;
            static constexpr uint64_t MaxCachedKeyLength = 32;
            static constexpr uint64_t ValueCacheSlots = 256;
            static constexpr uint64_t MaxSharedValueLength = 16;

            Runtime* m_runtime;
            const char16_t* m_begin;
            const char16_t* m_current;
            const char16_t* m_limit;
            core::Array<OpenValue> m_open;
            core::Array<JsonMember> m_members;
            core::Array<Value> m_elements;
            core::Array<char16_t> m_units;
            StringRef m_keyCache[KeyCacheSlots];
            StringRef m_valueCache[ValueCacheSlots];
        };
    }

    void ParseJson(Value& out, Runtime* runtime, PrimitiveString* text)
    {
        // The string is held for the parse: the units stay where they are.
        StringRef held(text);
        Heap::CollectionPause pause(runtime->GetHeap());
        JsonParser parser(runtime, text->Data(), text->Length());
        Value result;
        parser.ParseText(result);
        out = static_cast<Value&&>(result);
    }

    void ParseJsonModule(Value& out, Runtime* runtime, PrimitiveString* text, core::StringView name)
    {
        StringRef held(text);
        Heap::CollectionPause pause(runtime->GetHeap());
        JsonParser parser(runtime, text->Data(), text->Length());
        Value result;
        try
        {
            parser.ParseText(result);
        }
        catch (const ThrownValue& thrown)
        {
            if (!thrown.GetValue().IsObject())
                throw;
            // Line and column (in code units, from 1) of the failing place; CR LF, CR and LF each
            // end a line.
            const char16_t* units = text->Data();
            const uint64_t offset = parser.Offset() < text->Length() ? parser.Offset() : text->Length();
            uint64_t line = 1;
            uint64_t lineStart = 0;
            for (uint64_t i = 0; i < offset; ++i)
                if (units[i] == u'\n' || (units[i] == u'\r' && (i + 1 >= offset || units[i + 1] != u'\n')))
                {
                    ++line;
                    lineStart = i + 1;
                }
            auto* error = static_cast<Object*>(thrown.GetValue().AsCell());
            Value message;
            error->Get(message, runtime->WellKnownName(WellKnown::Message));
            core::String stack("SyntaxError");
            if (message.IsString())
            {
                stack.AppendView(core::StringView(": "));
                stack.AppendView(message.AsString()->ToUtf8().View());
            }
            core::String place;
            core::Format(place, "\n    at {0}:{1}:{2}", name, line, offset - lineStart + 1);
            stack.AppendView(place.View());
            error->DefineOwnProperty(runtime->WellKnownName(WellKnown::Stack),
                                     PropertyDescriptor::Data(Value(runtime->StringFromUtf8(stack.View())),
                                                              PropertyAttribute::Writable |
                                                                  PropertyAttribute::Configurable));
            throw;
        }
        out = static_cast<Value&&>(result);
    }

    namespace
    {
        // A member the reviver walk is inside: its holder and name, its value
        // and, when that is an object, the keys of the value still to visit
        // (from next to end of the walk's key stack; an array's are its
        // indices below length, made as they are visited).
        struct RevivedMember
        {
            CellRef holder;
            StringRef name;
            Value value;
            bool isArray = false;
            double length = 0;
            double nextIndex = 0;
            uint64_t keyBase = 0;
            uint64_t next = 0;
        };
    }

    void InternalizeJsonProperty(Value& out, Runtime* runtime, Object* holder, PrimitiveString* name,
                                 const Value& reviver)
    {
        // A walk of the members below the holder's, each visited before its
        // own member is revived, kept on stacks of its own rather than the
        // native one: the nesting any parse gives is walked wherever the call
        // is made.
        core::Array<RevivedMember> walk;
        StringArray keys;
        auto enter = [&](Object* memberHolder, PrimitiveString* memberName) {
            RevivedMember member;
            member.holder = CellRef(memberHolder);
            member.name = StringRef(memberName);
            memberHolder->Get(member.value, memberName);
            member.keyBase = keys.Count();
            member.next = member.keyBase;
            if (member.value.IsObject())
            {
                Object* object = static_cast<Object*>(member.value.AsCell());
                if (IsArrayValue(member.value))
                {
                    member.isArray = true;
                    member.length = LengthOfArrayLike(runtime, object);
                }
                else
                    object->EnumerableOwnStringKeys(keys);
            }
            walk.PushBack(static_cast<RevivedMember&&>(member));
        };
        enter(holder, name);
        for (;;)
        {
            runtime->CountInterruptCheck();
            RevivedMember& member = walk[walk.Count() - 1];
            if (member.isArray && member.nextIndex < member.length)
            {
                StringRef key = KeyForIndex(runtime, member.nextIndex);
                member.nextIndex += 1;
                enter(static_cast<Object*>(member.value.AsCell()), key.Get());
                continue;
            }
            if (!member.isArray && member.next < keys.Count())
            {
                StringRef key = keys[member.next];
                member.next += 1;
                enter(static_cast<Object*>(member.value.AsCell()), key.Get());
                continue;
            }
            keys.Resize(member.keyBase);
            RevivedMember done = static_cast<RevivedMember&&>(member);
            walk.Resize(walk.Count() - 1);
            const Value arguments[2] = {Value::FromString(done.name.Get()), done.value};
            Value revived = Call(runtime, reviver, Value::FromCell(done.holder.Get()), arguments, 2);
            if (walk.IsEmpty())
            {
                out = static_cast<Value&&>(revived);
                return;
            }
            Object* parent = done.holder.As<Object>();
            if (revived.IsUndefined())
                parent->Delete(done.name.Get());
            else
                parent->DefineOwnProperty(done.name.Get(), PropertyDescriptor::Data(revived, PropertyAttribute::Default));
        }
    }

    void JsonParse(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        StringRef text = ToString(runtime, *context->Argument(0));
        Value parsed;
        ParseJson(parsed, runtime, text.Get());
        const Value* reviver = context->Argument(1);
        if (!reviver->IsObject() || !static_cast<Object*>(reviver->AsCell())->IsCallable())
        {
            *out = static_cast<Value&&>(parsed);
            return;
        }
        CellRef root(Object::New(runtime, runtime->CurrentRealm()->Fixed(FixedIntrinsic::ObjectPrototype)));
        PrimitiveString* empty = runtime->WellKnownName(WellKnown::Empty);
        root.As<Object>()->SetOwnProperty(empty, PropertyDescriptor::Data(parsed, PropertyAttribute::Default));
        InternalizeJsonProperty(*out, runtime, root.As<Object>(), empty, *reviver);
    }
}
