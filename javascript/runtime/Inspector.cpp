/*
 * Turns a script value into readable text for people, in the style of a console, without calling
 * getters or proxy traps. Describe makes one Inspector for each request; AppendValue writes
 * primitives itself and sends objects to AppendObject, which picks a writer by object kind, and
 * the writers come back to AppendValue for nested values. All of them add to one shared text.
 * Recursion is bounded by a depth passed down as an argument and by a stack of the objects now
 * being written, which catches cycles. Properties needed by name are read through
 * GetDataPropertyQuietly.
 */
#include "javascript/runtime/Inspector.h"

#include "core/Format.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/CollectionObject.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/modules/ModuleRecord.h"
#include "javascript/regexp/RegExpObject.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/runtime/CharacterPredicates.h"
#include "javascript/runtime/NumberText.h"
#include "javascript/runtime/ObjectClasses.h"
#include "javascript/runtime/ProxyObject.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/runtime/WeakReferences.h"

#include <cmath>

namespace javascript
{
    namespace
    {
        // Objects at depths 0, 1 and 2 are written out and those at depth 3 are abbreviated, so {
        // a: { b: { c: {} } } } shows as "{ a: { b: { c: [Object] } } }".
        constexpr uint32_t InspectorMaxDepth = 3;
        // Applies to each container by itself, not to the whole text.
        constexpr uint32_t InspectorMaxEntries = 100;
        // Numbered intrinsic slots of the function prototypes that name
        // generator and async functions.
        constexpr uint32_t InspectorGeneratorFunctionPrototype = 37;
        constexpr uint32_t InspectorAsyncFunctionPrototype = 42;
        constexpr uint32_t InspectorAsyncGeneratorFunctionPrototype = 46;

        // Days since 1970-01-01 to a proleptic Gregorian date.
        void CivilFromDays(int64_t days, int64_t& year, int32_t& month, int32_t& day) noexcept
        {
            // Moves day zero from 1970-01-01 to 0000-03-01. With years that begin in March, the
            // leap day falls at the end of a year and needs no special case.
            days += 719468;
            // An era is 400 years or 146097 days. Division truncates toward zero, so negative days
            // are shifted first to round down: -1 gives era -1, not 0, which keeps dayOfEra within
            // 0 to 146096.
            const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
            const int64_t dayOfEra = days - era * 146097;
            // Takes out the leap days before dividing by 365. For 1970-01-01, days is 719468, era
            // 4 and dayOfEra 135080; 135080 - 92 + 3 - 0 = 134991, which gives year 369 of the
            // era.
            const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
            const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
            // Counts months from March as 0, using the 153 days found in each run of five months
            // from March on. In the 1970 example dayOfYear is 306, so mp is 1532 / 153 = 10, which
            // is January.
            const int64_t mp = (5 * dayOfYear + 2) / 153;
            day = static_cast<int32_t>(dayOfYear - (153 * mp + 2) / 5 + 1);
            month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
            // January and February belong to the March-based year before, so they add one: 369 + 4
            // * 400 + 1 = 1970.
            year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
        }

        // Decides whether a key can stand bare before its colon: "a1" and "$x" can, while "1a",
        // "a-b" and the empty key are quoted by AppendKey.
        bool IsInspectorIdentifierName(const PrimitiveString& key) noexcept
        {
            const uint64_t length = key.Length();
            if (length == 0)
                return false;
            const char16_t* units = key.Data();
            const char16_t first = units[0];
            // Digits are refused here because they may continue a name but not begin it. Above
            // ASCII the test for a later character is used, less the two zero-width joiners, which
            // also may not come first.
            const bool firstOk = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_' ||
                                 first == '$' ||
                                 (first >= 128 && first != 0x200C && first != 0x200D && IsIdentifierPart(first));
            if (!firstOk)
                return false;
            // Goes by single UTF-16 units, so the halves of a surrogate pair are tested one by
            // one.
            for (uint64_t i = 1; i < length; ++i)
                if (!IsIdentifierPart(units[i]))
                    return false;
            return true;
        }

        // Builds the description of one value. The text only grows, so the writers must be called
        // in the order of the output, and m_seen must be as long after AppendObject as before it.
        class Inspector
        {
        public:
            explicit Inspector(Runtime* runtime) noexcept : m_runtime(runtime) {}

            // An error shows as its name and message, not its stack.
            void LeaveOutStacks() noexcept { m_withoutStacks = true; }

            // The depth matters for objects alone, and quoted for strings alone. The outermost
            // call passes false, so a string logged by itself appears as it is, while one inside a
            // container is quoted and escaped.
            void AppendValue(const Value& value, uint32_t depth, bool quoted)
            {
                switch (value.Tag())
                {
                case ValueTag::Undefined:
                    Append("undefined");
                    break;
                case ValueTag::Null:
                    Append("null");
                    break;
                case ValueTag::Boolean:
                    Append(value.AsBoolean() ? "true" : "false");
                    break;
                case ValueTag::Number:
                    // Negative zero compares equal to zero, so the sign bit is what tells them
                    // apart.
                    if (value.AsNumber() == 0 && std::signbit(value.AsNumber()))
                        Append("-0");
                    else
                        m_text.Append(FormatNumber(value.AsNumber()));
                    break;
                case ValueTag::String:
                    AppendString(*value.AsString(), quoted);
                    break;
                case ValueTag::Symbol:
                    // Symbols are held as a PrimitiveString too, hence AsString for this tag.
                    AppendSymbol(*value.AsString());
                    break;
                case ValueTag::BigInt:
                    m_text.Append(value.AsBigInt()->ToString(10));
                    Append("n");
                    break;
                case ValueTag::Object:
                    AppendObject(static_cast<Object*>(value.AsCell()), depth);
                    break;
                default:
                    Append("<empty>");
                    break;
                }
            }

            // Gives a reference that can be changed, so that Describe can move the text out when
            // the work is done.
            core::String& Text() noexcept { return m_text; }

        private:
            void Append(const char* text) { m_text.AppendView(core::StringView(text)); }

            void AppendString(const PrimitiveString& string, bool quoted)
            {
                // Conversion comes first and escaping then goes byte by byte. That is sound
                // because the escaped characters are all ASCII, and no byte of a longer UTF-8
                // sequence has an ASCII value.
                const core::String utf8 = string.ToUtf8();
                if (!quoted)
                {
                    m_text.Append(utf8);
                    return;
                }
                Append("'");
                for (const char* c = utf8.Data(); c != utf8.Data() + utf8.Length(); ++c)
                {
                    switch (*c)
                    {
                    case '\t':
                        Append("\\t");
                        break;
                    case '\n':
                        Append("\\n");
                        break;
                    case '\r':
                        Append("\\r");
                        break;
                    case '\'':
                        Append("\\'");
                        break;
                    case '\\':
                        Append("\\\\");
                        break;
                    default:
                        m_text.AppendView(core::StringView::FromPointerAndLength(c, 1));
                        break;
                    }
                }
                Append("'");
            }

            void AppendSymbol(const PrimitiveString& symbol)
            {
                Append("Symbol(");
                m_text.Append(symbol.ToUtf8());
                Append(")");
            }

            void AppendKey(PrimitiveString& key)
            {
                // Symbols are tested first, as their text could pass for an identifier: a symbol
                // key x shows as "[Symbol(x)]", a string key x as "x".
                if (key.IsSymbol())
                {
                    Append("[");
                    AppendSymbol(key);
                    Append("]");
                }
                else if (IsInspectorIdentifierName(key))
                {
                    m_text.Append(key.ToUtf8());
                }
                else
                {
                    AppendString(key, true);
                }
            }

            // Succeeds only for a data property that holds a string, own or inherited; otherwise
            // out keeps its value. An empty string counts as found, so callers that need text test
            // for that themselves.
            bool QuietString(Object* object, WellKnown name, core::String& out)
            {
                Value value;
                if (!GetDataPropertyQuietly(object, m_runtime->WellKnownName(name), value) || !value.IsString())
                    return false;
                out = value.AsString()->ToUtf8();
                return true;
            }

            // Gives for example "[Function: f]", "[Function (anonymous)]", "[AsyncFunction: g]" or
            // "[class B extends A]".
            void AppendFunction(Object* function)
            {
                const bool isClass = function->IsClassConstructor();
                Object* prototype = function->Prototype();
                // The kind is told by comparing the prototype with the intrinsics of the current
                // realm. A generator function with some other prototype, such as one from another
                // realm, therefore shows as a plain "[Function".
                Realm* realm = m_runtime->CurrentRealm();
                if (isClass)
                    Append("[class");
                else if (realm != nullptr && prototype != nullptr && prototype == realm->Intrinsic(InspectorGeneratorFunctionPrototype))
                    Append("[GeneratorFunction");
                else if (realm != nullptr && prototype != nullptr && prototype == realm->Intrinsic(InspectorAsyncFunctionPrototype))
                    Append("[AsyncFunction");
                else if (realm != nullptr && prototype != nullptr &&
                         prototype == realm->Intrinsic(InspectorAsyncGeneratorFunctionPrototype))
                    Append("[AsyncGeneratorFunction");
                else
                    Append("[Function");
                core::String name;
                if (QuietString(function, WellKnown::Name, name) && !name.IsEmpty())
                {
                    Append(isClass ? " " : ": ");
                    m_text.Append(name);
                }
                else
                {
                    Append(" (anonymous)");
                }
                // The prototype of a derived class constructor is its parent constructor, while a
                // class without a parent has the realm's Function prototype, which must not be
                // shown as a base.
                if (isClass && prototype != nullptr &&
                    (realm == nullptr || prototype != realm->Fixed(FixedIntrinsic::FunctionPrototype)))
                {
                    core::String base;
                    if (QuietString(prototype, WellKnown::Name, base) && !base.IsEmpty())
                    {
                        Append(" extends ");
                        m_text.Append(base);
                    }
                }
                Append("]");
            }

            void AppendError(Object* error)
            {
                core::String stack;
                // A stack string is written alone, with neither name nor message added to it. If
                // it is missing, is not a string or sits behind an accessor, the name and message
                // are used as when stacks are left out.
                if (!m_withoutStacks && QuietString(error, WellKnown::Stack, stack))
                {
                    m_text.Append(stack);
                    return;
                }
                core::String name;
                // The lookup climbs the prototype chain, which is how an instance gets a name such
                // as "TypeError" that is kept on its prototype.
                if (QuietString(error, WellKnown::Name, name))
                    m_text.Append(name);
                else
                    Append("Error");
                core::String message;
                if (QuietString(error, WellKnown::Message, message) && !message.IsEmpty())
                {
                    Append(": ");
                    m_text.Append(message);
                }
            }

            void AppendDate(const DateObject& date)
            {
                const double time = date.TimeValue();
                // NaN is the one value unequal to itself, and it marks an invalid date. It must be
                // caught before the cast below, which is undefined for NaN.
                if (time != time)
                {
                    Append("Invalid Date");
                    return;
                }
                const int64_t milliseconds = static_cast<int64_t>(time);
                int64_t days = milliseconds / 86400000;
                int64_t rest = milliseconds % 86400000;
                // The remainder takes the sign of the time, so dates before 1970 borrow a day: -1
                // ms gives days 0 and rest -1, then days -1 and rest 86399999, which is
                // 1969-12-31T23:59:59.999Z.
                if (rest < 0)
                {
                    rest += 86400000;
                    --days;
                }
                int64_t year;
                int32_t month;
                int32_t day;
                CivilFromDays(days, year, month, day);
                const int64_t hours = rest / 3600000;
                const int64_t minutes = rest / 60000 % 60;
                const int64_t seconds = rest / 1000 % 60;
                const int64_t millis = rest % 1000;
                // Years of up to four digits are padded to four; others take a sign and six
                // digits, so 10000 shows as "+010000" and -1 as "-000001".
                if (year >= 0 && year <= 9999)
                    core::Format(m_text, "{0p0w4}", year);
                else
                    core::Format(m_text, "{0}{1p0w6}", year < 0 ? "-" : "+", year < 0 ? -year : year);
                core::Format(m_text, "-{0p0w2}-{1p0w2}T{2p0w2}:{3p0w2}:{4p0w2}.{5p0w3}Z", month, day, hours, minutes,
                             seconds, millis);
            }

            // A run of holes counts as one entry against the limit, however long it is: with keys
            // 0 and 3 an array shows as "[ 1, <2 empty items>, 4 ]".
            void AppendGap(uint64_t gap, uint64_t& written)
            {
                Append(written == 0 ? " " : ", ");
                core::Format(m_text, gap == 1 ? "<{0} empty item>" : "<{0} empty items>", gap);
                ++written;
            }

            // Writes arrays and plain objects, and host objects after their class name. An array
            // element at an index goes without its key, while other properties of an array are
            // written as key and value after the elements.
            void AppendGeneric(Object* object, uint32_t depth)
            {
                const bool isArray = object->Kind() == ObjectKind::Array;
                Append(isArray ? "[" : "{");
                StringArray keys;
                // Every dense element is an enumerable entry, so the keys past the first
                // InspectorMaxEntries + 1 of them are never written.
                if (isArray)
                    static_cast<ArrayObject*>(object)->LeadingOwnPropertyKeys(keys, InspectorMaxEntries + 1);
                else
                    object->OwnPropertyKeys(keys);
                uint64_t written = 0;
                // The lowest index not yet accounted for. A larger index coming up means that the
                // ones between are holes.
                uint64_t nextIndex = 0;
                bool truncated = false;
                for (const StringRef& key : keys)
                {
                    PropertyDescriptor descriptor;
                    // Leaves out non-enumerable properties, among them the length of an array.
                    // They do not count as written either.
                    if (!object->GetOwnProperty(key.Get(), descriptor) || !descriptor.enumerable)
                        continue;
                    // Tested once another enumerable key has turned up, so 100 entries end without
                    // an ellipsis and the 101st brings it.
                    if (written >= InspectorMaxEntries)
                    {
                        Append(", ...");
                        truncated = true;
                        break;
                    }
                    const uint32_t index = key->ArrayIndex();
                    const bool indexKey = isArray && index != PrimitiveString::NotAnArrayIndex;
                    if (indexKey && index > nextIndex)
                    {
                        AppendGap(index - nextIndex, written);
                        // The gap may itself have been the hundredth entry; the ellipsis then
                        // stands for the element after it.
                        if (written >= InspectorMaxEntries)
                        {
                            Append(", ...");
                            truncated = true;
                            break;
                        }
                    }
                    Append(written == 0 ? " " : ", ");
                    if (indexKey)
                    {
                        // Widened before adding, so that the sum cannot wrap at the top of the
                        // 32-bit range.
                        nextIndex = uint64_t(index) + 1;
                    }
                    else
                    {
                        AppendKey(*key);
                        Append(": ");
                    }
                    if (descriptor.IsAccessor())
                    {
                        // The accessor is named by the functions it has and not called, since a
                        // getter is script and could change what is being described.
                        const bool getter = descriptor.getter.IsObject();
                        const bool setter = descriptor.setter.IsObject();
                        Append(getter && setter ? "[Getter/Setter]" : getter ? "[Getter]" : "[Setter]");
                    }
                    else
                    {
                        AppendValue(descriptor.value, depth + 1, true);
                    }
                    ++written;
                }
                // Holes at the end have no key that would reveal them, so they are found by
                // comparing length with nextIndex: an array of length 3 without elements shows as
                // "[ <3 empty items> ]". After an ellipsis the rest is already covered.
                if (isArray && !truncated && written < InspectorMaxEntries)
                {
                    Value length;
                    if (GetDataPropertyQuietly(object, m_runtime->WellKnownName(WellKnown::Length), length) &&
                        length.IsNumber() && length.AsNumber() > static_cast<double>(nextIndex))
                        AppendGap(static_cast<uint64_t>(length.AsNumber()) - nextIndex, written);
                }
                if (written != 0)
                    Append(" ");
                Append(isArray ? "]" : "}");
            }

            // "Map(2) { 'a' => 1, 'b' => 2 }", "Set(1) { 1 }", "Map(0) {}": live
            // entries in insertion order, holes skipped.
            void AppendCollection(CollectionObject& collection, uint32_t depth)
            {
                const bool isMap = collection.Kind() == ObjectKind::Map;
                core::Format(m_text, isMap ? "Map({0}) {{" : "Set({0}) {{", collection.Size());
                uint64_t written = 0;
                // No script runs meanwhile, so no entry moves: no walk needed
                // (ending one may compact, which a describer must not do).
                for (uint64_t i = 0; i < collection.EntryCount(); ++i)
                {
                    const CollectionObject::Entry& entry = collection.EntryAt(i);
                    if (entry.key.IsEmpty())
                        continue;
                    // Comes after the test for holes, so removed entries behind the hundredth live
                    // one do not bring an ellipsis.
                    if (written >= InspectorMaxEntries)
                    {
                        Append(", ...");
                        break;
                    }
                    Append(written == 0 ? " " : ", ");
                    AppendValue(entry.key, depth + 1, true);
                    if (isMap)
                    {
                        Append(" => ");
                        AppendValue(entry.value, depth + 1, true);
                    }
                    ++written;
                }
                Append(written != 0 ? " }" : "}");
            }

            void AppendRegExp(RegExpObject& regexp)
            {
                Append("/");
                if (regexp.Source() != nullptr)
                    m_text.Append(regexp.Source()->ToUtf8());
                Append("/");
                if (regexp.Flags() != nullptr)
                    m_text.Append(regexp.Flags()->ToUtf8());
            }

            void AppendWeakRef(const WeakRefObject& weakRef, uint32_t depth)
            {
                Append("WeakRef { ");
                const Value target = weakRef.Target();
                if (target.IsUndefined())
                    Append("<cleared>");
                else
                    AppendValue(target, depth + 1, true);
                Append(" }");
            }

            void AppendPromise(const PromiseObject& promise, uint32_t depth)
            {
                Append("Promise { ");
                // A pending promise has no result to show. A fulfilled one shows its bare value,
                // as in "Promise { 1 }", and a rejected one "Promise { <rejected> 1 }".
                if (promise.State() == PromiseObject::Pending)
                    Append("<pending>");
                else
                {
                    if (promise.State() == PromiseObject::Rejected)
                        Append("<rejected> ");
                    AppendValue(promise.Result(), depth + 1, true);
                }
                Append(" }");
            }

            void AppendNamespace(ModuleNamespaceObject& space, uint32_t depth)
            {
                Append("[Module: null prototype] {");
                uint64_t written = 0;
                for (const StringRef& name : space.Exports())
                {
                    if (written >= InspectorMaxEntries)
                    {
                        Append(", ...");
                        break;
                    }
                    Append(written == 0 ? " " : ", ");
                    AppendKey(*name);
                    Append(": ");
                    Value value;
                    // Reading fails for a binding that has no value yet, as when the module's code
                    // has not reached its declaration. The export is still listed, and counted.
                    if (space.GetBindingValue(name.Get(), value))
                        AppendValue(value, depth + 1, true);
                    else
                        Append("<uninitialized>");
                    ++written;
                }
                if (written != 0)
                    Append(" ");
                Append("}");
            }

            void AppendArrayBuffer(ArrayBufferObject& buffer)
            {
                // Must come before the data pointer is taken, as a detached buffer has no bytes to
                // read.
                if (buffer.IsDetached())
                {
                    Append("ArrayBuffer { (detached), byteLength: 0 }");
                    return;
                }
                const uint64_t length = buffer.ByteLength();
                const uint8_t* bytes = buffer.DataPointer();
                Append("ArrayBuffer { [Uint8Contents]: <");
                const uint64_t shown = length < InspectorMaxEntries ? length : InspectorMaxEntries;
                for (uint64_t i = 0; i < shown; ++i)
                    core::Format(m_text, i == 0 ? "{0xw2}" : " {0xw2}", static_cast<uint32_t>(bytes[i]));
                // With 150 bytes the first 100 are written, followed by " ... 50 more bytes";
                // byteLength gives the full length in either case.
                if (length > shown)
                    core::Format(m_text, " ... {0} more bytes", length - shown);
                core::Format(m_text, ">, byteLength: {0} }}", length);
            }

            void AppendTypedArray(TypedArrayObject& array)
            {
                const uint64_t length = TypedArrayObject::GetLength(&array);
                m_text.AppendView(TypedArrayName(array.kind));
                core::Format(m_text, "({0}) [", length);
                const uint64_t shown = length < InspectorMaxEntries ? length : InspectorMaxEntries;
                for (uint64_t i = 0; i < shown; ++i)
                {
                    Append(i == 0 ? " " : ", ");
                    // Elements are numbers or BigInts, so the depth of 0 has no effect and there
                    // is no nesting to follow.
                    AppendValue(TypedArrayObject::GetElement(&array, static_cast<double>(i)), 0, true);
                }
                if (length > shown)
                    core::Format(m_text, ", ... {0} more items", length - shown);
                Append(shown != 0 ? " ]" : "]");
            }

            void AppendDataView(DataViewObject& view)
            {
                core::Format(m_text, "DataView {{ byteLength: {0}, byteOffset: {1}, buffer: ",
                             DataViewObject::GetByteLength(&view), view.byteOffset);
                // Calls the buffer writer directly, past AppendObject, so the buffer is not
                // subject to the depth limit and is not put on m_seen.
                if (view.Buffer() != nullptr)
                    AppendArrayBuffer(*view.Buffer());
                else
                    Append("undefined");
                Append(" }");
            }

            void AppendObject(Object* object, uint32_t depth)
            {
                // A live proxy shows as its target, at the same depth; no trap runs.
                while (object->Kind() == ObjectKind::Proxy)
                {
                    object = static_cast<ProxyObject*>(object)->Target();
                    if (object == nullptr)
                    {
                        Append("<Revoked Proxy>");
                        return;
                    }
                }
                // Functions and errors are dealt with before the cycle and depth tests. Their
                // writers read strings and do not go into nested values, so they are shown in full
                // at whatever depth.
                if (object->IsCallable())
                {
                    AppendFunction(object);
                    return;
                }
                if (object->Kind() == ObjectKind::Error)
                {
                    AppendError(object);
                    return;
                }
                // Tested ahead of the depth, so a reference back to an enclosing object shows as
                // "[Circular]" even at the limit: an object whose self property is itself gives "{
                // self: [Circular] }".
                if (m_seen.Contains(object))
                {
                    Append("[Circular]");
                    return;
                }
                if (depth >= InspectorMaxDepth)
                {
                    // Kinds other than arrays share the one short form here, so a Map or a Date at
                    // this depth also shows as "[Object]".
                    Append(object->Kind() == ObjectKind::Array ? "[Array]" : "[Object]");
                    return;
                }
                // Pushed after the early returns and popped at the end, so each case below must
                // leave by break; a return would keep the object on the stack and make a later
                // sibling reference look circular.
                m_seen.PushBack(object);
                switch (object->Kind())
                {
                case ObjectKind::BooleanWrapper:
                case ObjectKind::NumberWrapper:
                case ObjectKind::StringWrapper:
                case ObjectKind::SymbolWrapper:
                case ObjectKind::BigIntWrapper:
                    Append("[");
                    m_text.AppendView(object->ClassName());
                    Append(": ");
                    AppendValue(static_cast<PrimitiveObject*>(object)->Primitive(), depth + 1, true);
                    Append("]");
                    break;
                case ObjectKind::Date:
                    AppendDate(*static_cast<DateObject*>(object));
                    break;
                case ObjectKind::Map:
                case ObjectKind::Set:
                    AppendCollection(*static_cast<CollectionObject*>(object), depth);
                    break;
                case ObjectKind::RegExp:
                    AppendRegExp(*static_cast<RegExpObject*>(object));
                    break;
                case ObjectKind::WeakMap:
                    // The entries are not listed, as a weak collection gives no way to enumerate
                    // them in the language either.
                    Append("WeakMap { <items unknown> }");
                    break;
                case ObjectKind::WeakSet:
                    Append("WeakSet { <items unknown> }");
                    break;
                case ObjectKind::WeakRef:
                    AppendWeakRef(*static_cast<WeakRefObject*>(object), depth);
                    break;
                case ObjectKind::FinalizationRegistry:
                    Append("FinalizationRegistry {}");
                    break;
                case ObjectKind::Promise:
                    AppendPromise(*static_cast<PromiseObject*>(object), depth);
                    break;
                case ObjectKind::ModuleNamespace:
                    AppendNamespace(*static_cast<ModuleNamespaceObject*>(object), depth);
                    break;
                case ObjectKind::ArrayBuffer:
                    AppendArrayBuffer(*static_cast<ArrayBufferObject*>(object));
                    break;
                case ObjectKind::TypedArray:
                    AppendTypedArray(*static_cast<TypedArrayObject*>(object));
                    break;
                case ObjectKind::DataView:
                    AppendDataView(*static_cast<DataViewObject*>(object));
                    break;
                case ObjectKind::Generator:
                    Append("Object [Generator] {}");
                    break;
                case ObjectKind::AsyncGenerator:
                    Append("Object [AsyncGenerator] {}");
                    break;
                case ObjectKind::IteratorHelper:
                    Append("Object [Iterator Helper] {}");
                    break;
                case ObjectKind::Host:
                    m_text.AppendView(object->ClassName());
                    Append(" ");
                    AppendGeneric(object, depth);
                    break;
                default:
                    // Objects without a writer of their own land here and show their properties
                    // without a class name.
                    AppendGeneric(object, depth);
                    break;
                }
                // Takes the object off again, so m_seen holds just the enclosing objects: one that
                // appears twice side by side is written out twice and not taken for a cycle.
                m_seen.SetCount(m_seen.Count() - 1);
            }

            Runtime* m_runtime;
            core::String m_text;
            // Plain pointers from the outermost object inward, at most InspectorMaxDepth of them,
            // so the linear search stays short.
            core::Array<Object*> m_seen;
            bool m_withoutStacks = false;
        };
    }

    // Looks a property up along the prototype chain without running script. When it returns false,
    // out has not been changed.
    bool GetDataPropertyQuietly(Object* object, PrimitiveString* key, Value& out)
    {
        // A proxy ends the walk, at the start or further up the chain, because asking it for a
        // property could run a trap.
        for (Object* o = object; o != nullptr && o->Kind() != ObjectKind::Proxy; o = o->Prototype())
        {
            PropertyDescriptor descriptor;
            if (o->GetOwnProperty(key, descriptor))
            {
                // An accessor ends the search too: it hides properties of the same name further
                // up, so going on would give a value that the script itself would not see.
                if (descriptor.IsAccessor())
                    return false;
                out = descriptor.value;
                return true;
            }
        }
        return false;
    }

    namespace
    {
        core::String Describe(Runtime* runtime, const Value& value, bool withStacks)
        {
            // A fresh Inspector for each call starts with empty text and an empty m_seen, so
            // nothing carries over from one description to the next.
            Inspector inspector(runtime);
            if (!withStacks)
                inspector.LeaveOutStacks();
            // The value itself is at depth 0 and unquoted: the string abc gives abc, but an array
            // holding it gives "[ 'abc' ]".
            inspector.AppendValue(value, 0, false);
            // Text returns a reference to a member, so the cast is needed to move the string out
            // and avoid a copy; the Inspector ends here anyway.
            return static_cast<core::String&&>(inspector.Text());
        }
    }

    core::String DescribeValue(Runtime* runtime, const Value& value) { return Describe(runtime, value, true); }

    core::String DescribeValueWithoutStacks(Runtime* runtime, const Value& value)
    {
        return Describe(runtime, value, false);
    }
}
