#include "javascript/builtins/JsonBuiltins.h"

#include "core/Exception.h"
#include "core/HashMap.h"
#include "core/NumberText.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/ElementOperations.h"
#include "javascript/interpreter/PropertyCaches.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/NumberText.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/ObjectClasses.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <atomic>
#include <cmath>
#include <emmintrin.h>

namespace javascript
{
    namespace
    {
        constexpr uint64_t JsonMaxGap = 10;
        // Open objects are found by a scan up to this depth and by a set beyond.
        constexpr uint64_t JsonScanDepth = 32;
        // The text and the elements an array must have written before its size is foretold from them.
        constexpr uint64_t JsonForecastUnits = 1 << 20;
        constexpr double JsonForecastElements = 16;
        // A forecast takes at most this many times the text written so far.
        constexpr uint64_t JsonForecastGrowth = 4;
        // Values the writers' records answered without a look-up, added as each writer ends.
        std::atomic<uint64_t> g_toJsonRecordAnswers{0};

        bool IsCallableValue(const Value& value) noexcept
        {
            return value.IsObject() && static_cast<Object*>(value.AsCell())->IsCallable();
        }

        template <typename Output>
        void AppendAsciiUnits(Output& out, const char* text)
        {
            for (; *text != 0; ++text)
                out.PushBack(static_cast<char16_t>(*text));
        }

        // The text being written, in the block of the string it becomes, so
        // that the finished text is not copied again. Grown by doubling (the
        // text then fills at least half of its block, which the string keeps);
        // a block outgrown is freed at once.
        class JsonOutput
        {
        public:
            JsonOutput() = default;
            JsonOutput(const JsonOutput&) = delete;
            JsonOutput& operator=(const JsonOutput&) = delete;
            ~JsonOutput()
            {
                if (m_string != nullptr)
                    PrimitiveString::DiscardWriting(m_string);
            }

            uint64_t Count() const noexcept { return m_count; }
            char16_t* end() noexcept { return m_room + m_count; }
            // Back to an earlier count, or on to a reserved one whose units the caller writes.
            void SetCount(uint64_t count) noexcept { m_count = count; }
            void Reserve(uint64_t total)
            {
                if (total > m_capacity)
                    Grow(total);
            }
            void PushBack(char16_t unit)
            {
                if (m_count == m_capacity)
                    Grow(m_count + 1);
                m_room[m_count++] = unit;
            }
            // Appends the units (at the end, the only place this output inserts).
            void InsertRange(char16_t*, const char16_t* begin, const char16_t* end)
            {
                const uint64_t count = static_cast<uint64_t>(end - begin);
                if (count > m_capacity - m_count)
                    Grow(m_count + count);
                if (count != 0)
                    __builtin_memcpy(m_room + m_count, begin, count * sizeof(char16_t));
                m_count += count;
            }
            StringRef Finish()
            {
                if (m_string == nullptr)
                    return PrimitiveString::New(u"", 0);
                PrimitiveString* const string = m_string;
                m_string = nullptr;
                return PrimitiveString::FinishWriting(string, m_count);
            }

        private:
            void Grow(uint64_t total)
            {
                uint64_t capacity = m_capacity < 32 ? 64 : m_capacity * 2;
                // The serializer refuses text past the longest string before it asks for room.
                if (capacity > MaxStringLength)
                    capacity = MaxStringLength;
                if (capacity < total)
                    capacity = total;
                char16_t* room;
                PrimitiveString* const string = PrimitiveString::StartWriting(capacity, room);
                if (m_count != 0)
                    __builtin_memcpy(room, m_room, m_count * sizeof(char16_t));
                if (m_string != nullptr)
                    PrimitiveString::DiscardWriting(m_string);
                m_string = string;
                m_room = room;
                m_capacity = capacity;
            }

            PrimitiveString* m_string = nullptr;
            char16_t* m_room = nullptr;
            uint64_t m_count = 0;
            uint64_t m_capacity = 0;
        };
    }

    namespace
    {
        // The exact length QuoteJsonString writes, so the limit is checked
        // before anything is appended.
        uint64_t QuotedJsonLength(const char16_t* units, uint64_t length) noexcept
        {
            uint64_t total = 2 + length;
            for (uint64_t i = 0; i < length; ++i)
            {
                const char16_t unit = units[i];
                if (unit == 0x08 || unit == 0x09 || unit == 0x0A || unit == 0x0C || unit == 0x0D || unit == u'"' ||
                    unit == u'\\')
                    total += 1;
                else if (unit < 0x20)
                    total += 5;
                else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 &&
                         units[i + 1] <= 0xDFFF)
                    ++i;
                else if (unit >= 0xD800 && unit <= 0xDFFF)
                    total += 5;
            }
            return total;
        }
    }

    namespace
    {
        // True when none of the 8 units needs more than a copy: no control
        // character, quote, backslash or surrogate (SSE2, on every x64 processor).
        bool JsonBlockIsPlain(const char16_t* units) noexcept
        {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
            const __m128i control = _mm_cmpeq_epi16(_mm_subs_epu16(block, _mm_set1_epi16(0x1F)), _mm_setzero_si128());
            const __m128i quote = _mm_cmpeq_epi16(block, _mm_set1_epi16(u'"'));
            const __m128i backslash = _mm_cmpeq_epi16(block, _mm_set1_epi16(u'\\'));
            const __m128i surrogate = _mm_cmpeq_epi16(_mm_and_si128(block, _mm_set1_epi16(static_cast<short>(0xF800))),
                                                      _mm_set1_epi16(static_cast<short>(0xD800)));
            return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(control, quote), _mm_or_si128(backslash, surrogate))) == 0;
        }
    }

    namespace
    {
    template <typename Output>
    void QuoteJsonStringTo(Output& out, const char16_t* units, uint64_t length)
    {
        static const char HexDigits[] = "0123456789abcdef";
        out.PushBack(u'"');
        uint64_t runStart = 0;
        for (uint64_t i = 0; i < length; ++i)
        {
            while (length - i >= 8 && JsonBlockIsPlain(units + i))
                i += 8;
            if (i == length)
                break;
            const char16_t unit = units[i];
            bool escape = unit < 0x20 || unit == u'"' || unit == u'\\';
            if (unit >= 0xD800 && unit <= 0xDBFF)
            {
                if (i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
                {
                    ++i;  // a well-formed pair is copied as it is
                    continue;
                }
                escape = true;
            }
            else if (unit >= 0xDC00 && unit <= 0xDFFF)
                escape = true;
            if (!escape)
                continue;
            out.InsertRange(out.end(), units + runStart, units + i);
            runStart = i + 1;
            out.PushBack(u'\\');
            switch (unit)
            {
            case 0x08: out.PushBack(u'b'); break;
            case 0x09: out.PushBack(u't'); break;
            case 0x0A: out.PushBack(u'n'); break;
            case 0x0C: out.PushBack(u'f'); break;
            case 0x0D: out.PushBack(u'r'); break;
            case u'"': out.PushBack(u'"'); break;
            case u'\\': out.PushBack(u'\\'); break;
            default:
                out.PushBack(u'u');
                for (int shift = 12; shift >= 0; shift -= 4)
                    out.PushBack(static_cast<char16_t>(HexDigits[(unit >> shift) & 0xF]));
                break;
            }
        }
        out.InsertRange(out.end(), units + runStart, units + length);
        out.PushBack(u'"');
    }
    }

    void QuoteJsonString(core::Array<char16_t>& out, const char16_t* units, uint64_t length)
    {
        QuoteJsonStringTo(out, units, length);
    }

    namespace
    {
        // Room for n entries in all, grown by doubling. Growing to the exact
        // count would copy a whole stack at every level of a deep value (each
        // nested object's keys go above those of the open objects).
        template <typename T>
        void ReserveJsonRoom(core::Array<T>& stack, uint64_t n)
        {
            if (n > stack.Capacity())
                stack.Reserve(n > stack.Capacity() * 2 ? n : stack.Capacity() * 2);
        }
    }

    namespace
    {
        // The open objects of a deep walk by address: open addressing with
        // linear probing, grown by doubling before it is half full. A removal
        // shifts the rest of its run back (no tombstones). A level costs a
        // probe run and nothing from the allocator: a set with a node for each
        // entry took most of the time of a walk a million levels deep.
        class OpenObjectSet
        {
        public:
            bool Contains(Object* object) const noexcept
            {
                if (m_slots.IsEmpty())
                    return false;
                for (uint64_t i = Home(object);; i = (i + 1) & Mask())
                {
                    if (m_slots[i] == object)
                        return true;
                    if (m_slots[i] == nullptr)
                        return false;
                }
            }
            // The object must be absent.
            void Insert(Object* object)
            {
                if ((m_count + 1) * 2 > m_slots.Count())
                    Grow();
                uint64_t i = Home(object);
                while (m_slots[i] != nullptr)
                    i = (i + 1) & Mask();
                m_slots[i] = object;
                ++m_count;
            }
            // The object must be present.
            void Remove(Object* object) noexcept
            {
                uint64_t hole = Home(object);
                while (m_slots[hole] != object)
                    hole = (hole + 1) & Mask();
                m_slots[hole] = nullptr;
                --m_count;
                // Entries after the hole whose home does not lie between the
                // hole and them (cyclically) move into it.
                for (uint64_t j = (hole + 1) & Mask(); m_slots[j] != nullptr; j = (j + 1) & Mask())
                {
                    const uint64_t home = Home(m_slots[j]);
                    const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
                    if (stays)
                        continue;
                    m_slots[hole] = m_slots[j];
                    m_slots[j] = nullptr;
                    hole = j;
                }
            }

        private:
            uint64_t Mask() const noexcept { return m_slots.Count() - 1; }
            uint64_t Home(Object* object) const noexcept
            {
                const uint64_t mixed = (reinterpret_cast<uintptr_t>(object) >> 4) * 0x9E3779B97F4A7C15ull;
                return (mixed >> 32) & Mask();
            }
            void Grow()
            {
                core::Array<Object*> old = static_cast<core::Array<Object*>&&>(m_slots);
                m_slots = core::Array<Object*>();
                m_slots.Resize(old.Count() < 32 ? 64 : old.Count() * 2);
                for (Object*& slot : m_slots)
                    slot = nullptr;
                m_count = 0;
                for (Object* object : old)
                    if (object != nullptr)
                        Insert(object);
            }

            core::Array<Object*> m_slots;
            uint64_t m_count = 0;
        };

        // The state of one JSON.stringify call.
        class JsonSerializer
        {
        public:
            JsonSerializer(Runtime* runtime, const Value& replacer, const Value& space) : m_runtime(runtime)
            {
                if (IsCallableValue(replacer))
                    m_replacerFunction = replacer;
                else if (IsArrayValue(replacer))
                    BuildPropertyList(static_cast<Object*>(replacer.AsCell()));
                MakeGap(space);
            }

            ~JsonSerializer()
            {
                if (m_toJsonRecordAnswers != 0)
                    g_toJsonRecordAnswers.fetch_add(m_toJsonRecordAnswers, std::memory_order_relaxed);
            }

            // Appends the value's text (true), or nothing when it has none (false).
            // The walk keeps no native frame per level: the objects and arrays
            // being written wait on a stack of the serializer, so a nesting of any
            // depth is written the same wherever the call is made.
            bool SerializeJsonProperty(Object* holder, Value& value, PrimitiveString* name, double index)
            {
                const Step first = SerializeValue(holder, value, name, index);
                if (first != Step::Opened)
                    return first == Step::Written;
                while (!m_open.IsEmpty())
                    ContinueOpen();
                return true;
            }

            bool HasReplacerFunction() const noexcept { return !m_replacerFunction.IsUndefined(); }

            // The text written, as a string; the serializer is then done.
            StringRef FinishOutput() { return m_output.Finish(); }

        private:
            enum class Step : uint8_t
            {
                Nothing,  // no text: the value is undefined, a function or a symbol
                Written,
                Opened,  // an object or array is open on the stack, its first units written
            };

            // An object or array being written. The value holds it: toJSON or the
            // replacer may have made it, and nothing else need keep it.
            struct OpenValue
            {
                Value held;
                bool isArray = false;
                // An array: its length, the next index and where its text began.
                double length = 0;
                double next = 0;
                uint64_t start = 0;
                // An object: its keys on the key stack, from base (next at k) to end.
                uint64_t base = 0;
                uint64_t k = 0;
                uint64_t end = 0;
                bool positioned = false;
                bool wroteMember = false;
            };

            // The value's text when it is a primitive; an object or array is
            // opened instead, for ContinueOpen to write.
            Step SerializeValue(Object* holder, Value& value, PrimitiveString* name, double index)
            {
                if ((value.IsObject() && !ToJsonKnownAbsent(static_cast<Object*>(value.AsCell()))) || value.IsBigInt())
                {
                    PrimitiveString* const toJsonKey = m_runtime->WellKnownName(WellKnown::ToJSON);
                    Value toJson = GetV(m_runtime, value, toJsonKey);
                    if (IsCallableValue(toJson))
                    {
                        const Value key = KeyValue(name, index);
                        value = Call(m_runtime, toJson, value, &key, 1);
                    }
                    else if (toJson.IsUndefined() && value.IsObject())
                        RecordToJsonAbsent(static_cast<Object*>(value.AsCell()), toJsonKey);
                }
                if (!m_replacerFunction.IsUndefined())
                {
                    const Value arguments[2] = {KeyValue(name, index), value};
                    value = Call(m_runtime, m_replacerFunction, Value::FromCell(holder), arguments, 2);
                }
                if (value.IsObject())
                {
                    Object* object = static_cast<Object*>(value.AsCell());
                    switch (object->Kind())
                    {
                    case ObjectKind::BooleanWrapper:
                    case ObjectKind::BigIntWrapper:
                        value = static_cast<PrimitiveObject*>(object)->Primitive();
                        break;
                    case ObjectKind::NumberWrapper:
                        value = Value::Number(ToNumber(m_runtime, value));
                        break;
                    case ObjectKind::StringWrapper:
                        value = Value(ToString(m_runtime, value));
                        break;
                    default:
                        break;
                    }
                }
                switch (value.Tag())
                {
                case ValueTag::Null:
                    AppendAscii("null");
                    return Step::Written;
                case ValueTag::Boolean:
                    AppendAscii(value.AsBoolean() ? "true" : "false");
                    return Step::Written;
                case ValueTag::Number:
                    AppendNumber(value.AsNumber());
                    return Step::Written;
                case ValueTag::String:
                {
                    PrimitiveString* string = value.AsString();
                    ReserveQuoted(string->Data(), string->Length(), 0);
                    QuoteJsonStringTo(m_output, string->Data(), string->Length());
                    return Step::Written;
                }
                case ValueTag::BigInt:
                    m_runtime->ThrowTypeError(core::StringView("Do not know how to serialize a BigInt"));
                case ValueTag::Object:
                {
                    Object* object = static_cast<Object*>(value.AsCell());
                    if (object->IsCallable())
                        return Step::Nothing;
                    if (IsArrayValue(value))
                        OpenArray(value);
                    else
                        OpenObject(value);
                    return Step::Opened;
                }
                default:
                    return Step::Nothing;
                }
            }

            void BuildPropertyList(Object* list)
            {
                m_hasPropertyList = true;
                core::HashMap<PrimitiveString*, bool> listed;
                const double length = LengthOfArrayLike(m_runtime, list);
                for (double k = 0; k < length; ++k)
                {
                    Value element;
                    GetByIndex(m_runtime, element, list, k);
                    if (element.IsObject())
                    {
                        const ObjectKind kind = static_cast<Object*>(element.AsCell())->Kind();
                        if (kind != ObjectKind::NumberWrapper && kind != ObjectKind::StringWrapper)
                            continue;
                        element = Value(ToString(m_runtime, element));
                    }
                    if (!element.IsNumber() && !element.IsString())
                        continue;
                    StringRef key = ToPropertyKey(m_runtime, element);
                    // Keys are interned, so identity finds repeats; a set keeps a
                    // long replacer list linear.
                    if (listed.Contains(key.Get()))
                        continue;
                    listed.Insert(key.Get(), true);
                    m_propertyList.PushBack(static_cast<StringRef&&>(key));
                }
            }

            void MakeGap(const Value& spaceArgument)
            {
                Value space = spaceArgument;
                if (space.IsObject())
                {
                    const ObjectKind kind = static_cast<Object*>(space.AsCell())->Kind();
                    if (kind == ObjectKind::NumberWrapper)
                        space = Value::Number(ToNumber(m_runtime, space));
                    else if (kind == ObjectKind::StringWrapper)
                        space = Value(ToString(m_runtime, space));
                }
                if (space.IsNumber())
                {
                    const double count = ToIntegerOrInfinity(space.AsNumber());
                    for (double i = 0; i < count && i < JsonMaxGap; ++i)
                        m_gap.PushBack(u' ');
                }
                else if (space.IsString())
                {
                    PrimitiveString* text = space.AsString();
                    const uint64_t count = text->Length() < JsonMaxGap ? text->Length() : JsonMaxGap;
                    m_gap.InsertRange(m_gap.end(), text->Data(), text->Data() + count);
                }
            }

            // Most values are plain objects and arrays of a few shapes whose chains hold no "toJSON":
            // a record of the chain's shapes and versions answers that without the look-up, and any
            // change to an object of the chain (a prototype gaining the key, a new prototype) fails
            // its check. Proxies and objects with other exotic keys are always asked; an array's
            // exotic keys are its indices and "length", and every level is checked for an object that
            // answers "toJSON" itself.
            static constexpr uint32_t ToJsonRecords = 4;

            static bool ToJsonCacheable(Object* object) noexcept
            {
                return object->Kind() == ObjectKind::Array ||
                       (object->Kind() == ObjectKind::Ordinary && !object->HasExoticKeys());
            }

            PropertyCache& ToJsonRecordFor(Object* object) noexcept
            {
                const uintptr_t shape = reinterpret_cast<uintptr_t>(object->GetShape());
                return m_toJsonRecords[(shape >> 4 ^ shape >> 9) & (ToJsonRecords - 1)];
            }

            bool ToJsonKnownAbsent(Object* object)
            {
                if (!ToJsonCacheable(object))
                    return false;
                const PropertyCache& record = ToJsonRecordFor(object);
                Value absent;
                if (record.kind != PropertyCache::Absent ||
                    !record.TryGet(m_runtime, object, Value::FromCell(object), absent))
                    return false;
                PrimitiveString* const key = m_runtime->WellKnownName(WellKnown::ToJSON);
                for (Object* level = object; level != nullptr; level = level->Prototype())
                    if (CacheAnswersKeyItself(level, key))
                        return false;
                ++m_toJsonRecordAnswers;
                return true;
            }

            void RecordToJsonAbsent(Object* object, PrimitiveString* key)
            {
                if (!ToJsonCacheable(object))
                    return;
                PropertyCache& record = ToJsonRecordFor(object);
                record.FillGet(object, key);
            }

            Value KeyValue(PrimitiveString* name, double index)
            {
                if (name != nullptr)
                    return Value::FromString(name);
                return Value(KeyForIndex(m_runtime, index));
            }

            // The result may not pass the longest string: refused before it grows.
            void Reserve(uint64_t more)
            {
                if (more > MaxStringLength || m_output.Count() > MaxStringLength - more)
                    m_runtime->ThrowRangeError(core::StringView("Invalid string length"));
            }

            // Room for the quoted text and extra units: exactly counted only when the
            // most it can take (six units a unit) might pass the limit.
            void ReserveQuoted(const char16_t* units, uint64_t length, uint64_t extra)
            {
                if (length <= MaxStringLength / 8 && m_output.Count() + length * 6 + 2 + extra <= MaxStringLength)
                    return;
                Reserve(extra + QuotedJsonLength(units, length));
            }

            void AppendAscii(const char* text)
            {
                Reserve(__builtin_strlen(text));
                AppendAsciiUnits(m_output, text);
            }

            // Room for count more units past the end, which the caller fills.
            char16_t* Extend(uint64_t count)
            {
                Reserve(count);
                const uint64_t total = m_output.Count() + count;
                m_output.Reserve(total);
                char16_t* const at = m_output.end();
                m_output.SetCount(total);
                return at;
            }

            // Number::toString's text, written from a stack buffer; the infinities
            // and NaN are null.
            void AppendNumber(double x)
            {
                if (!std::isfinite(x))
                {
                    AppendAscii("null");
                    return;
                }
                char text[NumberTextCapacity];
                uint32_t length;
                if (std::fabs(x) <= 9007199254740991.0 && static_cast<double>(static_cast<int64_t>(x)) == x)
                {
                    // Safe integers are written directly; -0 prints as 0.
                    length = x < 0 ? 1 : 0;
                    text[0] = '-';
                    length += core::UInt64ToChars(static_cast<uint64_t>(std::fabs(x)), text + length);
                }
                else
                    length = FormatNumberInto(x, text);
                char16_t* const at = Extend(length);
                for (uint32_t i = 0; i < length; ++i)
                    at[i] = static_cast<char16_t>(text[i]);
            }

            void WriteNewline()
            {
                if (m_gap.IsEmpty())
                    return;
                const uint64_t units = 1 + m_gap.Count() * static_cast<uint64_t>(m_level);
                Reserve(units);
                m_output.PushBack(u'\n');
                for (int32_t i = 0; i < m_level; ++i)
                    m_output.InsertRange(m_output.end(), m_gap.Data(), m_gap.end());
            }

            // The stack of open objects gives the walk's order; past a shallow depth
            // a set of them answers membership too, so that depth d costs O(d)
            // checks rather than O(d^2). Once started, the set lasts the whole call
            // (no rebuild when the depth crosses back and forth).
            void EnterObject(Object* object)
            {
                if (m_openSetInUse)
                {
                    if (m_openSet.Contains(object))
                        ThrowCircular();
                    m_openSet.Insert(object);
                }
                else
                {
                    for (Object* open : m_stack)
                        if (open == object)
                            ThrowCircular();
                    if (m_stack.Count() >= JsonScanDepth)
                    {
                        for (Object* open : m_stack)
                            m_openSet.Insert(open);
                        m_openSet.Insert(object);
                        m_openSetInUse = true;
                    }
                }
                m_stack.PushBack(object);
                ++m_level;
            }

            [[noreturn]] void ThrowCircular()
            {
                m_runtime->ThrowTypeError(core::StringView("Converting circular structure to JSON"));
            }

            void LeaveObject() noexcept
            {
                if (m_openSetInUse)
                    m_openSet.Remove(m_stack[m_stack.Count() - 1]);
                m_stack.SetCount(m_stack.Count() - 1);
                --m_level;
            }

            // A long array's first elements foretell its whole text: room for it is taken at once, so
            // that a large result is not copied, nor fresh memory touched, at every doubling. Only
            // the room depends on it. Elements unlike the first (short ones, holes, getters) make the
            // forecast too large, so it takes at most a few times the text written so far and is made
            // again once that room is filled: a wrong guess costs a small multiple of the text.
            void ForecastArrayText(uint64_t start, double done, double length)
            {
                const uint64_t count = m_output.Count();
                const double written = static_cast<double>(count - start);
                const double forecast = static_cast<double>(start) + written * (length / done) * 1.125;
                uint64_t cap = count * JsonForecastGrowth;
                if (cap > MaxStringLength)
                    cap = MaxStringLength;
                const uint64_t room = forecast < static_cast<double>(cap) ? static_cast<uint64_t>(forecast) : cap;
                m_forecastRoom = room > count * 2 ? room : count * 2;
                try
                {
                    m_output.Reserve(room);
                }
                catch (const core::OutOfMemory&)
                {
                    // Room the memory cannot give is no forecast: the text grows as it comes.
                    m_forecastRoom = UINT64_MAX;
                }
            }

            void OpenArray(const Value& value)
            {
                Object* array = static_cast<Object*>(value.AsCell());
                EnterObject(array);
                AppendAscii("[");
                OpenValue open;
                open.held = value;
                open.isArray = true;
                open.length = LengthOfArrayLike(m_runtime, array);
                open.start = m_output.Count();
                m_open.PushBack(static_cast<OpenValue&&>(open));
            }

            void OpenObject(const Value& value)
            {
                Object* object = static_cast<Object*>(value.AsCell());
                EnterObject(object);
                // The keys of every open object share one stack (nested objects push
                // theirs above), so that no object needs lists of its own. A plain
                // object's keys are its table's entries in order; each key's position
                // there lets its value be read without a lookup while the entry still
                // holds that key (a toJSON or replacer may change the object).
                OpenValue open;
                open.held = value;
                open.base = m_keyStack.Count();
                const uint64_t base = open.base;
                if (m_hasPropertyList)
                    for (const StringRef& listed : m_propertyList)
                        m_keyStack.PushBack(listed);
                else if (object->Kind() == ObjectKind::Ordinary && !object->HasExoticKeys() &&
                         !object->MayHaveIndexedProperties())
                {
                    open.positioned = true;
                    ReserveJsonRoom(m_keyStack, base + object->PropertyCount());
                    ReserveJsonRoom(m_positionStack, base + object->PropertyCount());
                    m_positionStack.SetCount(base);
                    for (uint32_t i = 0; i < object->PropertyCount(); ++i)
                    {
                        const PropertyEntry& entry = object->PropertyAt(i);
                        if (!entry.Key()->IsSymbol() && (entry.attributes & PropertyAttribute::Enumerable) != 0)
                        {
                            m_keyStack.PushBack(StringRef(entry.Key()));
                            m_positionStack.PushBack(i);
                        }
                    }
                }
                else
                    object->EnumerableOwnStringKeys(m_keyStack);
                open.k = base;
                open.end = m_keyStack.Count();
                AppendAscii("{");
                m_open.PushBack(static_cast<OpenValue&&>(open));
            }

            // One step of the innermost open object or array: its next member
            // (which may open another), or its end.
            void ContinueOpen()
            {
                OpenValue& open = m_open[m_open.Count() - 1];
                Object* const object = static_cast<Object*>(open.held.AsCell());
                if (open.isArray)
                {
                    if (!(open.next < open.length))
                    {
                        const bool empty = open.length == 0;
                        CloseOpen();
                        if (!empty)
                            WriteNewline();
                        AppendAscii("]");
                        return;
                    }
                    const double i = open.next;
                    open.next += 1;
                    if (m_output.Count() >= m_forecastRoom && m_output.Count() - open.start >= JsonForecastUnits &&
                        i >= JsonForecastElements && i * 4 <= open.length)
                        ForecastArrayText(open.start, i, open.length);
                    if (i > 0)
                        AppendAscii(",");
                    WriteNewline();
                    m_runtime->CountInterruptCheck();
                    Value element;
                    // A present element of an array's own vector is what Get gives; holes and the rest ask.
                    if (object->Kind() == ObjectKind::Array && i < static_cast<ArrayObject*>(object)->Elements().Count() &&
                        !static_cast<ArrayObject*>(object)->Elements()[static_cast<uint64_t>(i)].IsEmpty())
                        element = static_cast<ArrayObject*>(object)->Elements()[static_cast<uint64_t>(i)];
                    else
                        GetByIndex(m_runtime, element, object, i);
                    if (SerializeValue(object, element, nullptr, i) == Step::Nothing)
                        AppendAscii("null");
                    return;
                }
                if (open.k == open.end)
                {
                    const bool wroteMember = open.wroteMember;
                    m_keyStack.Resize(open.base);
                    CloseOpen();
                    if (wroteMember)
                        WriteNewline();
                    AppendAscii("}");
                    return;
                }
                const uint64_t k = open.k;
                open.k += 1;
                // Held by the stack until this object is done; the stack itself may move.
                PrimitiveString* const key = m_keyStack[k].Get();
                const uint64_t mark = m_output.Count();
                if (open.wroteMember)
                    AppendAscii(",");
                WriteNewline();
                ReserveQuoted(key->Data(), key->Length(), 2);
                QuoteJsonStringTo(m_output, key->Data(), key->Length());
                m_output.PushBack(u':');
                if (!m_gap.IsEmpty())
                    m_output.PushBack(u' ');
                m_runtime->CountInterruptCheck();
                Value value;
                if (!open.positioned || !ValueAt(object, key, m_positionStack[k], value))
                    object->Get(value, key);
                // The step may open another value and move the stack: open is not used past it.
                const uint64_t depth = m_open.Count();
                if (SerializeValue(object, value, key, 0) == Step::Nothing)
                    m_output.SetCount(mark);  // the member, its comma and indentation go
                else
                    m_open[depth - 1].wroteMember = true;
            }

            // The innermost open value is done: it leaves both stacks.
            void CloseOpen() noexcept
            {
                LeaveObject();
                m_open.Resize(m_open.Count() - 1);
            }

            // The value of a plain object's member at the position its key was
            // last seen in the table, when the entry there still holds that key
            // as a data property; false when it must be asked for.
            bool ValueAt(Object* object, PrimitiveString* key, uint32_t position, Value& value)
            {
                if (position >= object->PropertyCount())
                    return false;
                const PropertyEntry& entry = object->PropertyAt(position);
                if (entry.Key() != key || (entry.attributes & PropertyAttribute::Accessor) ||
                    object->Kind() != ObjectKind::Ordinary || object->HasExoticKeys())
                    return false;
                value = object->ValueAt(position);
                return true;
            }

            Runtime* m_runtime;
            StringArray m_keyStack;
            core::Array<uint32_t> m_positionStack;
            Value m_replacerFunction;
            bool m_hasPropertyList = false;
            StringArray m_propertyList;
            core::Array<char16_t> m_gap;
            JsonOutput m_output;
            core::Array<OpenValue> m_open;
            core::Array<Object*> m_stack;
            OpenObjectSet m_openSet;
            bool m_openSetInUse = false;
            int32_t m_level = 0;
            // The text's length at which an array may foretell its size again.
            uint64_t m_forecastRoom = 0;
            uint64_t m_toJsonRecordAnswers = 0;
            PropertyCache m_toJsonRecords[ToJsonRecords];
        };
    }

    uint64_t JsonToJsonRecordAnswersForTesting() noexcept
    {
        return g_toJsonRecordAnswers.load(std::memory_order_relaxed);
    }

    void JsonStringify(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        JsonSerializer serializer(runtime, *context->Argument(1), *context->Argument(2));
        PrimitiveString* empty = runtime->WellKnownName(WellKnown::Empty);
        // The wrapper holding the value is seen only by a replacer function: without one none is
        // made, so that the call allocates no cell and sets off no collection of the heap.
        CellRef wrapper;
        Value value = *context->Argument(0);
        if (serializer.HasReplacerFunction())
        {
            wrapper = CellRef(Object::New(runtime, runtime->CurrentRealm()->Fixed(FixedIntrinsic::ObjectPrototype)));
            wrapper.As<Object>()->SetOwnProperty(empty, PropertyDescriptor::Data(value, PropertyAttribute::Default));
        }
        runtime->CountInterruptCheck();
        if (!serializer.SerializeJsonProperty(wrapper.As<Object>(), value, empty, 0))
        {
            *out = Value();
            return;
        }
        *out = Value(serializer.FinishOutput());
    }

    void Runtime::SetUpJSON()
    {
        Realm* realm = CurrentRealm();
        CellRef made(Object::New(this, realm->Fixed(FixedIntrinsic::ObjectPrototype)));
        Object* json = made.As<Object>();
        realm->GlobalObject()->DefineDataProperty(core::StringView("JSON"), Value::FromCell(json),
                                                  PropertyAttribute::Writable | PropertyAttribute::Configurable);
        json->SetOwnProperty(WellKnownName(WellKnown::SymbolToStringTag),
                             PropertyDescriptor::Data(Value(NewString(core::StringView("JSON"))),
                                                      PropertyAttribute::Configurable));
        DefineNativeMethodOnDemand(json, core::StringView("parse"), JsonParse, 2, nullptr);
        DefineNativeMethodOnDemand(json, core::StringView("stringify"), JsonStringify, 3, nullptr);
    }
}
