// Headers: the header list of requests and responses, its guard, the sorted-and-combined view that
// iteration shows, and the script members of Headers and its iterator.

#include "browser/net/Cors.h"
#include "browser/net/MimeType.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/PairIterator.h"
#include "browser/scripting/fetch/FetchBindings.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "core/Format.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

#include <cstring>

namespace browser::scripting
{
    namespace headers_impl
    {
        // Only the address of this tag matters, not its value: the HeadersObject constructor
        // stores it in the object and AsHeadersObject compares against it. It needs storage
        // separate from the iterator tag, or one kind of object would pass as the other.
        const uint8_t HeadersClassTag = 0;
        const uint8_t HeadersIteratorClassTag = 0;

        // Accepts ASCII letters, digits and the listed punctuation. Bytes of 0x80 and above match
        // none of these, so a non-ASCII character in a header name is rejected.
        bool IsTokenByte(char c) noexcept
        {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                return true;
            // The zero test has to come first, because strchr also finds the terminating NUL of
            // its string and would accept a zero byte.
            return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
        }

        // An empty name is invalid; without the early return the loop would have nothing to reject
        // and would accept it.
        bool IsValidHeaderName(core::StringView name) noexcept
        {
            if (name.IsEmpty())
                return false;
            for (char c : name)
                if (!IsTokenByte(c))
                    return false;
            return true;
        }

        // Refuses NUL, LF and CR anywhere in the value, as a line break would end the header line
        // early. An empty value passes, which DeleteMethod relies on when it validates a name
        // alone.
        bool IsValidHeaderValue(core::StringView value) noexcept
        {
            for (char c : value)
                if (c == 0 || c == 0x0A || c == 0x0D)
                    return false;
            return true;
        }

        bool IsHttpWhitespace(char c) noexcept { return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20; }

        // Trims whitespace at both ends and returns a view into the caller's text, so that text
        // must outlive the result. Inner bytes stay: "\r\n a b \t" becomes "a b", while "a\r\nb"
        // keeps its line break and then fails IsValidHeaderValue. Text of whitespace alone gives
        // an empty view.
        core::StringView NormalizeValue(core::StringView value) noexcept
        {
            const char* begin = value.Begin();
            const char* end = value.End();
            while (begin < end && IsHttpWhitespace(*begin))
                ++begin;
            while (end > begin && IsHttpWhitespace(end[-1]))
                --end;
            return core::StringView(begin, end);
        }

        // Compares without regard to ASCII case by folding the first argument only, so the second
        // must already be lower case. Adding 32 turns 'R' (82) into 'r' (114).
        bool EqualsLowered(core::StringView text, const char* lowered) noexcept
        {
            const uint64_t length = std::strlen(lowered);
            if (text.Length() != length)
                return false;
            for (uint64_t i = 0; i < length; ++i)
            {
                const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
                if (c != lowered[i])
                    return false;
            }
            return true;
        }

        // A method-override header that names a forbidden method would smuggle that method past the
        // method check, so request guards drop it as a forbidden header.
        bool IsForbiddenMethodOverride(core::StringView name, core::StringView value)
        {
            if (!EqualsLowered(name, "x-http-method-override") && !EqualsLowered(name, "x-http-method") &&
                !EqualsLowered(name, "x-method-override"))
                return false;
            const char* start = value.Begin();
            // Splits the value at commas and tests each trimmed piece. For "GET, TRACE" the comma
            // yields "GET", then the end of the value yields " TRACE", trimmed to "TRACE", which
            // is forbidden. The end counts as a separator too, so the last piece is tested, and it
            // is compared before the dereference so that no byte past the value is read.
            for (const char* c = value.Begin();; ++c)
            {
                if (c == value.End() || *c == ',')
                {
                    if (IsForbiddenMethod(NormalizeValue(core::StringView(start, c))))
                        return true;
                    if (c == value.End())
                        return false;
                    start = c + 1;
                }
            }
        }

        // ThrowTypeError does not return, so callers use the result without a null check. Each
        // member calls this first, before any argument is converted and can run script.
        HeadersObject* ThisHeaders(const javascript::CallContext& context)
        {
            HeadersObject* headers = AsHeadersObject(*context.thisValue);
            if (headers == nullptr)
                context.runtime->ThrowTypeError("Illegal invocation");
            return headers;
        }

        // Orders by bytes, then by length when one name is a prefix of the other: "accept" sorts
        // before "accept-language" because the first 6 bytes tie and 6 is less than 15. Callers
        // pass lowered names, so case plays no part.
        int CompareNames(const core::String& a, const core::String& b) noexcept
        {
            const uint64_t shorter = a.Length() < b.Length() ? a.Length() : b.Length();
            // With an empty name there is nothing to compare, and memcmp must not be given a null
            // pointer even for a length of zero.
            const int order = shorter == 0 ? 0 : std::memcmp(a.Data(), b.Data(), shorter);
            if (order != 0)
                return order;
            return a.Length() < b.Length() ? -1 : a.Length() > b.Length() ? 1 : 0;
        }

        // Stable: insertion-sorted runs of 32, then bottom-up merges that take from the left on ties.
        void SortIndices(core::Array<uint32_t>& indices, const core::Array<core::String>& names)
        {
            const uint64_t count = indices.Count();
            constexpr uint64_t Run = 32;
            for (uint64_t start = 0; start < count; start += Run)
            {
                const uint64_t end = start + Run < count ? start + Run : count;
                for (uint64_t i = start + 1; i < end; ++i)
                {
                    const uint32_t moving = indices[i];
                    uint64_t j = i;
                    // The strict comparison stops at an equal name, which leaves the earlier entry
                    // in front.
                    while (j > start && CompareNames(names[indices[j - 1]], names[moving]) > 0)
                    {
                        indices[j] = indices[j - 1];
                        --j;
                    }
                    indices[j] = moving;
                }
            }
            if (count <= Run)
                return;
            core::Array<uint32_t> scratch;
            scratch.Resize(count);
            // Each pass doubles the sorted width. With 100 entries the runs are 0-32, 32-64, 64-96
            // and 96-100; width 32 merges them into 0-64 and 64-100, width 64 into 0-100, and
            // width 128 ends the loop.
            for (uint64_t width = Run; width < count; width *= 2)
            {
                for (uint64_t left = 0; left < count; left += 2 * width)
                {
                    // Both bounds are clamped to the count. With 70 entries and width 32, the
                    // block at 64 gets middle and right both 70, so its right half is empty and
                    // the left half is just copied.
                    const uint64_t middle = left + width < count ? left + width : count;
                    const uint64_t right = left + 2 * width < count ? left + 2 * width : count;
                    uint64_t i = left, j = middle, k = left;
                    // The right side is taken only when strictly smaller; taking it on a tie would
                    // swap values of the same name.
                    while (i < middle && j < right)
                        scratch[k++] = CompareNames(names[indices[j]], names[indices[i]]) < 0 ? indices[j++] : indices[i++];
                    while (i < middle)
                        scratch[k++] = indices[i++];
                    while (j < right)
                        scratch[k++] = indices[j++];
                }
                // Copied back after each pass, so the next pass, and the caller at the end, find
                // the current order in indices.
                for (uint64_t i = 0; i < count; ++i)
                    indices[i] = scratch[i];
            }
        }

        // ---- members

        void AppendMethod(javascript::Value* out, javascript::CallContext* context)
        {
            HeadersObject* headers = ThisHeaders(*context);
            CheckArgumentCount(*context, 2, "append", "Headers");
            // Name before value is observable: converting an argument can run script through its
            // toString.
            const core::String name = ToByteString(context->runtime, context->arguments[0]);
            const core::String value = ToByteString(context->runtime, context->arguments[1]);
            AppendHeader(context->runtime, headers, name.View(), value.View());
            *out = javascript::Value();
        }

        void DeleteMethod(javascript::Value* out, javascript::CallContext* context)
        {
            HeadersObject* headers = ThisHeaders(*context);
            CheckArgumentCount(*context, 1, "delete", "Headers");
            const core::String name = ToByteString(context->runtime, context->arguments[0]);
            *out = javascript::Value();
            // The empty value always passes the value check, so this tests the name and the guard.
            // A malformed name or an immutable guard throws; a name the guard forbids returns
            // quietly.
            if (!ValidateHeader(context->runtime, headers, name.View(), core::StringView()))
                return;
            // Under the no-CORS guard only safelisted names may be removed, with "range" as an
            // exception: it can be deleted by name although it is tested apart from the safelist.
            if (headers->Guard() == HeadersGuard::RequestNoCors && !IsNoCORSSafelistedRequestHeaderName(name.View()) &&
                !EqualsLowered(name.View(), "range"))
                return;
            headers->ListDelete(name.View());
            if (headers->Guard() == HeadersGuard::RequestNoCors)
                headers->ListDelete("range");
        }

        // Shared by get and has. Reading is not limited by the guard, so only the syntax of the
        // name is checked; the member name goes into the error for a missing argument.
        core::String CheckedName(javascript::CallContext* context, const char* member)
        {
            CheckArgumentCount(*context, 1, member, "Headers");
            core::String name = ToByteString(context->runtime, context->arguments[0]);
            if (!IsValidHeaderName(name.View()))
                context->runtime->ThrowTypeError(
                    core::FormatToString("Invalid name: '{0}' is not a valid HTTP header field name.", name.View()).View());
            return name;
        }

        // Presence is decided by the return value of GetCombined, not by the text: a header with
        // an empty value gives "", an absent one gives null. Repeated Set-Cookie headers are
        // joined here, unlike in iteration.
        void GetMethod(javascript::Value* out, javascript::CallContext* context)
        {
            HeadersObject* headers = ThisHeaders(*context);
            const core::String name = CheckedName(context, "get");
            core::String value;
            *out = headers->GetCombined(name.View(), value) ? StringValue(context->runtime, value.View())
                                                            : javascript::Value::Null();
        }

        void HasMethod(javascript::Value* out, javascript::CallContext* context)
        {
            HeadersObject* headers = ThisHeaders(*context);
            const core::String name = CheckedName(context, "has");
            core::String value;
            *out = javascript::Value::Boolean(headers->GetCombined(name.View(), value));
        }

        void SetMethod(javascript::Value* out, javascript::CallContext* context)
        {
            HeadersObject* headers = ThisHeaders(*context);
            CheckArgumentCount(*context, 2, "set", "Headers");
            const core::String name = ToByteString(context->runtime, context->arguments[0]);
            const core::String given = ToByteString(context->runtime, context->arguments[1]);
            // A view into given, which therefore has to stay alive until ListSet has copied the
            // value.
            const core::StringView value = NormalizeValue(given.View());
            *out = javascript::Value();
            if (!ValidateHeader(context->runtime, headers, name.View(), value))
                return;
            // Only the new value is measured against the safelist, since set replaces the old
            // ones; AppendHeader has to test the joined value instead. A refused header leaves the
            // list as it was.
            if (headers->Guard() == HeadersGuard::RequestNoCors &&
                (!IsNoCORSSafelistedRequestHeaderName(name.View()) || !IsCORSSafelistedRequestHeader(name.View(), value)))
                return;
            headers->ListSet(name.View(), value);
            if (headers->Guard() == HeadersGuard::RequestNoCors)
                headers->ListDelete("range");
        }

        // Reads the raw list rather than a combined value, so every Set-Cookie header remains a
        // separate element in append order. Joining them would be ambiguous, as a cookie's Expires
        // date may contain a comma. Without such headers the result is an empty array.
        void GetSetCookieMethod(javascript::Value* out, javascript::CallContext* context)
        {
            HeadersObject* headers = ThisHeaders(*context);
            javascript::CellRef array = context->runtime->NewArray();
            uint32_t index = 0;
            for (const core::StringPair& pair : headers->List())
                if (EqualsLowered(pair.first.View(), "set-cookie"))
                    array.As<javascript::Object>()->DefineIndex(index++, StringValue(context->runtime, pair.second.View()));
            *out = javascript::Value::FromCell(array.Get());
        }

        void ForEachMethod(javascript::Value* out, javascript::CallContext* context)
        {
            HeadersObject* headers = ThisHeaders(*context);
            CheckArgumentCount(*context, 1, "forEach", "Headers");
            const javascript::Value callback = context->arguments[0];
            if (!callback.IsObject() || !static_cast<javascript::Object*>(callback.AsCell())->IsCallable())
                context->runtime->ThrowTypeError(
                    "Failed to execute 'forEach' on 'Headers': The callback provided as parameter 1 is not a function.");
            const javascript::Value thisArgument = *context->Argument(1);
            // Keeps the headers alive across the callbacks, which run arbitrary script.
            const javascript::CellRef held(headers);
            for (uint64_t i = 0;; ++i)
            {
                // The view is fetched again for each step because the callback may change the
                // headers and so cause a rebuild; a reference kept from the previous step could be
                // stale. Iteration is live by index: if the callback deletes entry 0 while i is 0,
                // the former entry 1 moves to 0 and is passed over when i becomes 1.
                const core::StringPairArray& view = headers->SortedAndCombined();
                if (i >= view.Count())
                    break;
                // The callback receives the value first, then the name, then the receiver. The
                // strings are made before the call, so nothing reads the view after script has
                // run.
                const javascript::Value arguments[3] = {StringValue(context->runtime, view[i].second.View()),
                                                        StringValue(context->runtime, view[i].first.View()),
                                                        *context->thisValue};
                javascript::Call(context->runtime, callback, thisArgument, arguments, 3);
            }
            *out = javascript::Value();
        }

        // The kind selects what next returns: 0 the name, 1 the value, anything else a [name,
        // value] pair. The iterator is given the headers object itself rather than a snapshot, so
        // changes made during iteration show up.
        void MakeIterator(javascript::Value* out, javascript::CallContext* context, uint8_t kind)
        {
            HeadersObject* headers = ThisHeaders(*context);
            javascript::Object* prototype =
                CurrentInterfacePrototype(context->runtime, FetchInterfaceId::HeadersIterator);
            *out = javascript::Value::FromCell(context->runtime->GetHeap().NewCell<PairIteratorObject>(
                context->runtime, prototype, &HeadersIteratorClassTag, "Headers Iterator", headers, kind));
        }

        void KeysMethod(javascript::Value* out, javascript::CallContext* context) { MakeIterator(out, context, 0); }
        void ValuesMethod(javascript::Value* out, javascript::CallContext* context) { MakeIterator(out, context, 1); }
        void EntriesMethod(javascript::Value* out, javascript::CallContext* context) { MakeIterator(out, context, 2); }

        void IteratorNextMethod(javascript::Value* out, javascript::CallContext* context)
        {
            PairIteratorObject* iterator = ReceiverWithTag<PairIteratorObject>(*context, &HeadersIteratorClassTag);
            javascript::Runtime* runtime = context->runtime;
            if (HeadersObject* headers = iterator->target.As<HeadersObject>())
            {
                // Looked up on each call for the same reason as in forEach. The position is an
                // index into the current view, so inserting a name that sorts before it shifts
                // entries and can make one appear twice.
                const core::StringPairArray& view = headers->SortedAndCombined();
                if (iterator->position < view.Count())
                {
                    // The position advances only when an entry is delivered. At the end it stays
                    // put, so a call after further headers have been added can yield entries
                    // again.
                    const core::StringPair& entry = view[iterator->position++];
                    javascript::Value value;
                    if (iterator->kind == 0)
                        value = StringValue(runtime, entry.first.View());
                    else if (iterator->kind == 1)
                        value = StringValue(runtime, entry.second.View());
                    else
                    {
                        javascript::CellRef pair = runtime->NewArray();
                        pair.As<javascript::Object>()->DefineIndex(0, StringValue(runtime, entry.first.View()));
                        pair.As<javascript::Object>()->DefineIndex(1, StringValue(runtime, entry.second.View()));
                        value = javascript::Value::FromCell(pair.Get());
                    }
                    *out = javascript::Value::FromCell(javascript::CreateIterResultObject(runtime, value, false).Get());
                    return;
                }
            }
            *out = javascript::Value::FromCell(javascript::CreateIterResultObject(runtime, javascript::Value(), true).Get());
        }
    }

    // ---- the object

    HeadersObject::HeadersObject(javascript::Runtime* runtime, javascript::Object* prototype, HeadersGuard guard)
        : javascript::Object(runtime, prototype), m_guard(guard)
    {
        SetKind(javascript::ObjectKind::Host);
        SetExtension(const_cast<uint8_t*>(&headers_impl::HeadersClassTag));
    }

    // Appends without any check: validation, trimming and the guard are the business of
    // AppendHeader. The two arrays run in parallel, m_lowered[i] being the lower-case name of
    // m_list[i], so every change must touch both and clear m_viewValid.
    void HeadersObject::ListAppend(core::StringView name, core::StringView value)
    {
        m_list.PushBack(core::StringPair{core::String(name), core::String(value)});
        m_lowered.PushBack(MimeType::AsciiLower(name));
        m_viewValid = false;
    }

    // Replaces this list with the other's, without validating or filtering. This object keeps its
    // own guard, which is not applied to the copied entries.
    void HeadersObject::CopyListFrom(const HeadersObject& other)
    {
        m_list = other.m_list;
        m_lowered = other.m_lowered;
        m_viewValid = false;
    }

    // Joins the values of all entries with this name, ignoring ASCII case, in list order: "A: 1"
    // and "a: 2" give "1, 2". The output is cleared first, so it is empty when the result is
    // false.
    bool HeadersObject::GetCombined(core::StringView name, core::String& value) const
    {
        const core::String lowered = MimeType::AsciiLower(name);
        bool found = false;
        value.Clear();
        for (uint64_t i = 0; i < m_list.Count(); ++i)
            if (m_lowered[i].View() == lowered.View())
            {
                // Tests found rather than an empty output, so a first value that is empty still
                // gets its separator: "" and "x" give ", x".
                if (found)
                    value.AppendView(", ");
                value.Append(m_list[i].second);
                found = true;
            }
        return found;
    }

    void HeadersObject::ListDelete(core::StringView name)
    {
        const core::String lowered = MimeType::AsciiLower(name);
        // Runs backwards so that RemoveAt shifts only entries that have already been examined;
        // going forwards, the neighbour of a removed entry would be skipped.
        for (uint64_t i = m_list.Count(); i > 0; --i)
            if (m_lowered[i - 1].View() == lowered.View())
            {
                m_list.RemoveAt(i - 1);
                m_lowered.RemoveAt(i - 1);
                m_viewValid = false;
            }
    }

    // The entry that survives keeps its position and the spelling of its name; only its value
    // changes. Setting "a" to "9" in a:1, b:2, a:3 gives a:9, b:2. When nothing matches, the
    // header is appended at the end.
    void HeadersObject::ListSet(core::StringView name, core::StringView value)
    {
        const core::String lowered = MimeType::AsciiLower(name);
        bool found = false;
        uint64_t kept = 0;
        // One pass that keeps the first match (with the new value) and drops the later ones.
        for (uint64_t i = 0; i < m_list.Count(); ++i)
        {
            if (m_lowered[i].View() == lowered.View())
            {
                if (found)
                    continue;
                found = true;
                m_list[i].second = core::String(value);
            }
            // kept falls behind i once a duplicate has been dropped. Until then both are equal,
            // and the test avoids moving an entry onto itself.
            if (kept != i)
            {
                m_list[kept] = static_cast<core::StringPair&&>(m_list[i]);
                m_lowered[kept] = static_cast<core::String&&>(m_lowered[i]);
            }
            ++kept;
        }
        // The slots from kept onwards are leftovers, either dropped or moved from. In the example
        // above kept ends at 2 and one slot is removed.
        while (m_list.Count() > kept)
        {
            m_list.RemoveAt(m_list.Count() - 1);
            m_lowered.RemoveAt(m_lowered.Count() - 1);
        }
        if (!found)
            ListAppend(name, value);
        m_viewValid = false;
    }

    // Builds the view on demand and caches it until the list changes. The returned reference is to
    // the member itself, so the next rebuild replaces its contents; callers that run script must
    // call again. Names in the view are lower case.
    const core::StringPairArray& HeadersObject::SortedAndCombined()
    {
        if (m_viewValid)
            return m_view;
        core::Array<uint32_t> indices;
        indices.Reserve(m_list.Count());
        for (uint64_t i = 0; i < m_list.Count(); ++i)
            indices.PushBack(static_cast<uint32_t>(i));
        headers_impl::SortIndices(indices, m_lowered);
        m_view.Clear();
        // After sorting, equal names are adjacent, so each round takes one group from i up to end.
        // Entries b:1, a:2, B:3 sort to positions 1, 0, 2 and produce a: "2" and b: "1, 3".
        for (uint64_t i = 0; i < indices.Count();)
        {
            const core::String& name = m_lowered[indices[i]];
            uint64_t end = i + 1;
            while (end < indices.Count() && m_lowered[indices[end]].View() == name.View())
                ++end;
            // Set-Cookie entries are not joined, so the view can hold this name several times, in
            // append order.
            if (name.EqualsCString("set-cookie"))
                for (uint64_t j = i; j < end; ++j)
                    m_view.PushBack(core::StringPair{name, m_list[indices[j]].second});
            else
            {
                core::String combined;
                for (uint64_t j = i; j < end; ++j)
                {
                    if (j != i)
                        combined.AppendView(", ");
                    combined.Append(m_list[indices[j]].second);
                }
                m_view.PushBack(core::StringPair{name, static_cast<core::String&&>(combined)});
            }
            i = end;
        }
        m_viewValid = true;
        return m_view;
    }

    // ---- operations

    bool IsForbiddenRequestHeaderName(core::StringView name)
    {
        const core::String lowered = MimeType::AsciiLower(name);
        const core::StringView text = lowered.View();
        // The length is tested first so that the prefix view never runs past the end of a short
        // name. A name that is exactly the prefix, such as "sec-", is forbidden as well.
        if ((text.Length() >= 6 && core::StringView(text.Begin(), text.Begin() + 6) == core::StringView("proxy-")) ||
            (text.Length() >= 4 && core::StringView(text.Begin(), text.Begin() + 4) == core::StringView("sec-")))
            return true;
        static const char* const Forbidden[] = {
            "accept-charset", "accept-encoding", "access-control-request-headers", "access-control-request-method",
            "connection", "content-length", "cookie", "cookie2", "date", "dnt", "expect", "host", "keep-alive",
            "origin", "referer", "set-cookie", "te", "trailer", "transfer-encoding", "upgrade", "via"};
        // These names must match in full, so "cookie" is refused but "cookies" is not. The
        // method-override headers are absent because they depend on the value; ValidateHeader
        // tests them separately.
        for (const char* forbidden : Forbidden)
            if (text == core::StringView(forbidden))
                return true;
        return false;
    }

    HeadersObject* AsHeadersObject(const javascript::Value& value) noexcept
    {
        return ObjectWithTag<HeadersObject>(value, &headers_impl::HeadersClassTag);
    }

    // Checks UTF-16 units but returns UTF-8, so a character from U+0080 to U+00FF takes two bytes:
    // U+00E9 is stored as C3 A9. Throws for any unit above 0xFF, and also passes on whatever
    // ToString throws, since that can run script.
    core::String ToByteString(javascript::Runtime* runtime, const javascript::Value& value)
    {
        const javascript::StringRef text = javascript::ToString(runtime, value);
        const char16_t* units = text->Data();
        for (uint64_t i = 0; i < text->Length(); ++i)
            if (units[i] > 0xFF)
                runtime->ThrowTypeError("Cannot convert a string with characters past U+00FF to a ByteString.");
        return text->ToUtf8();
    }

    javascript::CellRef CreateHeaders(javascript::Runtime* runtime, HeadersGuard guard)
    {
        javascript::Object* prototype = CurrentInterfacePrototype(runtime, FetchInterfaceId::Headers);
        return javascript::CellRef(runtime->GetHeap().NewCell<HeadersObject>(runtime, prototype, guard));
    }

    // There are three outcomes: true to go on, false to ignore the change silently, and a
    // TypeError. Syntax is checked before the guard, so a malformed name throws even where the
    // guard would merely have dropped the header. The value should already be trimmed, or a
    // trailing line break would be an error.
    bool ValidateHeader(javascript::Runtime* runtime, HeadersObject* headers, core::StringView name,
                        core::StringView value)
    {
        if (!headers_impl::IsValidHeaderName(name))
            runtime->ThrowTypeError(
                core::FormatToString("Invalid name: '{0}' is not a valid HTTP header field name.", name).View());
        if (!headers_impl::IsValidHeaderValue(value))
            runtime->ThrowTypeError(
                core::FormatToString("Invalid value: '{0}' is not a valid HTTP header field value.", value).View());
        switch (headers->Guard())
        {
        case HeadersGuard::None:
            return true;
        case HeadersGuard::Request:
        case HeadersGuard::RequestNoCors:
            return !IsForbiddenRequestHeaderName(name) && !headers_impl::IsForbiddenMethodOverride(name, value);
        case HeadersGuard::Response:
            return !IsForbiddenResponseHeaderName(name);
        case HeadersGuard::Immutable:
            break;
        }
        // Reached for the immutable guard. ThrowTypeError does not return, which is why no return
        // statement follows.
        runtime->ThrowTypeError("Headers are immutable.");
    }

    void AppendHeader(javascript::Runtime* runtime, HeadersObject* headers, core::StringView name,
                      core::StringView given)
    {
        const core::StringView value = headers_impl::NormalizeValue(given);
        if (!ValidateHeader(runtime, headers, name, value))
            return;
        if (headers->Guard() == HeadersGuard::RequestNoCors)
        {
            // The safelist is applied to the value as it would read after the append. With "a"
            // present and "b" given, "a, b" is tested, so a value that is not allowed as a whole
            // cannot be built up from allowed parts. GetCombined leaves trial empty when the name
            // is absent.
            core::String trial;
            if (headers->GetCombined(name, trial))
                trial.AppendView(", ");
            trial.AppendView(value);
            if (!IsNoCORSSafelistedRequestHeaderName(name) || !IsCORSSafelistedRequestHeader(name, trial.View()))
                return;
        }
        headers->ListAppend(name, value);
        // After a successful change under the no-CORS guard any "range" entry is removed, as set
        // and delete also do.
        if (headers->Guard() == HeadersGuard::RequestNoCors)
            headers->ListDelete("range");
    }

    // Entries are appended as they are read, so an error partway leaves the earlier ones in place.
    // Undefined adds nothing, while null is not an object and throws.
    void FillHeaders(javascript::Runtime* runtime, HeadersObject* headers, const javascript::Value& init)
    {
        if (init.IsUndefined())
            return;
        if (!init.IsObject())
            runtime->ThrowTypeError("Failed to construct 'Headers': The provided value is not of type "
                                    "'(record<ByteString, ByteString> or sequence<sequence<ByteString>>)'.");
        const javascript::CellRef held(init.AsCell());
        javascript::PrimitiveString* iteratorKey = runtime->WellKnownName(javascript::WellKnown::SymbolIterator);
        const javascript::Value method = javascript::GetMethod(runtime, init, iteratorKey);
        // An iterable is read as a sequence of pairs, anything else as a record. [["a", "1"],
        // ["A", "2"]] yields two entries that get("a") joins to "1, 2". Another Headers object is
        // iterable and normally takes this path too, so its names arrive in lower case.
        if (!method.IsUndefined())
        {
            javascript::IteratorRecord record = javascript::GetIteratorFromMethod(runtime, init, method);
            javascript::Value item;
            while (javascript::IteratorStepValue(runtime, record, item))
            {
                // Requiring an object keeps out strings, which are iterable: otherwise "ab" would
                // pass as the pair "a" and "b".
                if (!item.IsObject() || javascript::GetMethod(runtime, item, iteratorKey).IsUndefined())
                    runtime->ThrowTypeError("Failed to construct 'Headers': The provided value cannot be converted to a "
                                            "sequence.");
                javascript::IteratorRecord inner = javascript::GetIterator(runtime, item);
                core::Array<core::String> pair;
                javascript::Value element;
                while (javascript::IteratorStepValue(runtime, inner, element))
                    pair.PushBack(ToByteString(runtime, element));
                if (pair.Count() != 2)
                    runtime->ThrowTypeError("Failed to construct 'Headers': Invalid value: a pair must have exactly two "
                                            "items.");
                AppendHeader(runtime, headers, pair[0].View(), pair[1].View());
            }
            return;
        }
        javascript::Object* object = static_cast<javascript::Object*>(init.AsCell());
        javascript::StringArray keys;
        object->OwnPropertyKeys(keys);
        for (const javascript::StringRef& key : keys)
        {
            if (key->IsSymbol())
                continue;
            javascript::PropertyDescriptor descriptor;
            // Looked up now rather than when the keys were listed, because a getter of an earlier
            // property may have deleted this one or made it non-enumerable.
            if (!object->GetOwnProperty(key.Get(), descriptor) || !descriptor.enumerable)
                continue;
            javascript::Value value;
            object->Get(value, key.Get());
            const core::String name = ToByteString(runtime, javascript::Value::FromStringRef(key));
            const core::String text = ToByteString(runtime, value);
            AppendHeader(runtime, headers, name.View(), text.View());
        }
    }

    void ConstructHeaders(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        // newTarget is null when Headers is called as a plain function.
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'Headers': Please use the 'new' operator.");
        javascript::Object* fallback = CurrentInterfacePrototype(runtime, FetchInterfaceId::Headers);
        const javascript::CellRef prototype = runtime->GetPrototypeFromConstructor(*context, fallback);
        // Held in a CellRef because FillHeaders runs script and allocates before the object is
        // reachable from the result. The None guard means that only syntax is checked, so script
        // can put names such as "host" in a Headers object of its own.
        javascript::CellRef made(
            runtime->GetHeap().NewCell<HeadersObject>(runtime, prototype.As<javascript::Object>(), HeadersGuard::None));
        FillHeaders(runtime, made.As<HeadersObject>(), *context->Argument(0));
        *out = javascript::Value::FromCell(made.Get());
    }

    // Either prototype may be null, in which case its members are skipped.
    void DefineHeadersMembers(javascript::Runtime* runtime, javascript::Object* prototype,
                              javascript::Object* iteratorPrototype)
    {
        using namespace headers_impl;
        if (prototype != nullptr)
        {
            DefineMethod(runtime, prototype, "append", &AppendMethod, 2);
            DefineMethod(runtime, prototype, "delete", &DeleteMethod, 1);
            DefineMethod(runtime, prototype, "get", &GetMethod, 1);
            DefineMethod(runtime, prototype, "getSetCookie", &GetSetCookieMethod, 0);
            DefineMethod(runtime, prototype, "has", &HasMethod, 1);
            DefineMethod(runtime, prototype, "set", &SetMethod, 2);
            DefineMethod(runtime, prototype, "forEach", &ForEachMethod, 1);
            DefineMethod(runtime, prototype, "entries", &EntriesMethod, 0);
            DefineMethod(runtime, prototype, "keys", &KeysMethod, 0);
            DefineMethod(runtime, prototype, "values", &ValuesMethod, 0);
            // Reads back the function just defined, so that the Symbol.iterator property and
            // entries are the same function object; entries must therefore be defined first. The
            // property is writable and configurable but not enumerable.
            javascript::Value entries;
            prototype->GetByName(entries, "entries");
            prototype->DefineOwnProperty(
                runtime->WellKnownName(javascript::WellKnown::SymbolIterator),
                javascript::PropertyDescriptor::Data(entries, javascript::PropertyAttribute::Writable |
                                                                  javascript::PropertyAttribute::Configurable));
        }
        if (iteratorPrototype != nullptr)
            DefineMethod(runtime, iteratorPrototype, "next", &IteratorNextMethod, 0);
    }
}
