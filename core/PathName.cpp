#include "core/PathName.h"

#include "core/Exception.h"

namespace core
{
    namespace
    {
        // The separators are ASCII, and no UTF-8 decoding step ever swallows
        // an ASCII byte into a malformed sequence, so cutting at the bytes
        // '/' and '\' cuts exactly where a code-point walk would.
        bool IsSeparator(char c) noexcept { return c == '/' || c == '\\'; }

        bool IsAsciiLetter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

        bool IsDot(const String& component) noexcept { return component.Length() == 1 && component[0] == '.'; }

        bool IsDotDot(const String& component) noexcept
        {
            return component.Length() == 2 && component[0] == '.' && component[1] == '.';
        }

        // A drive root such as "C:": exactly two bytes, ':' the second.
        bool IsDriveRoot(const String& component) noexcept { return component.Length() == 2 && component[1] == ':'; }

        [[noreturn]] void ThrowPastRoot()
        {
            throw InvalidPath("Attempted to traverse past root of an absolute path with ..");
        }

        // Appends every piece of [begin, end) between separators, empty
        // pieces included (normalising drops them).
        void SplitInto(Array<String>& pieces, const char* begin, const char* end)
        {
            const char* start = begin;
            for (const char* p = begin; p != end; ++p)
            {
                if (IsSeparator(*p))
                {
                    pieces.PushBack(String(start, static_cast<uint64_t>(p - start)));
                    start = p + 1;
                }
            }
            pieces.PushBack(String(start, static_cast<uint64_t>(end - start)));
        }

        // The last '.' of the text, or null. '.' is ASCII, so a byte search
        // finds what a code-point walk finds.
        const char* LastDot(const String& text) noexcept
        {
            const char* begin = text.Data();
            for (const char* p = begin + text.Length(); p != begin;)
            {
                --p;
                if (*p == '.')
                    return p;
            }
            return nullptr;
        }

        String Write(const Array<String>& components, PathName::Kind kind, char separator)
        {
            const StringView joint(&separator, &separator + 1);
            if (kind == PathName::Absolute)
            {
                String text(joint);
                text.Append(JoinStrings(components, joint));
                return text;
            }
            if (kind == PathName::Unc)
            {
                String text("\\\\");
                text.Append(JoinStrings(components, joint));
                return text;
            }
            return JoinStrings(components, joint);
        }
    }

    String JoinStrings(const Array<String>& pieces, StringView separator)
    {
        const uint64_t count = pieces.Count();
        if (count == 0)
            return String();
        if (count == 1)
            return pieces[0];
        uint64_t total = separator.Length() * (count - 1);
        for (const String& piece : pieces)
            total += piece.Length();
        String result;
        result.Reserve(total);
        for (uint64_t i = 0; i < count; ++i)
        {
            if (i != 0)
                result.AppendView(separator);
            result.Append(pieces[i]);
        }
        return result;
    }

    PathName::PathName(const char* text)
    {
        if (text != nullptr)
            Parse(String(text));
    }

    PathName::PathName(const String& text) { Parse(text); }

    PathName::PathName(StringView text) { Parse(String(text)); }

    void PathName::Parse(const String& text)
    {
        const char* begin = text.Data();
        const char* end = begin + text.Length();
        Kind kind = m_kind;
        if (text.Length() >= 2 && begin[0] == '\\' && begin[1] == '\\')
        {
            kind = Unc;
            begin += 2;
        }
        else if (text.Length() >= 1 && IsSeparator(begin[0]))
        {
            // Two forward slashes land here too: the empty piece between them
            // is dropped, so //srv/share is the Absolute path /srv/share.
            kind = Absolute;
            begin += 1;
        }
        else if (text.Length() >= 2 && IsAsciiLetter(begin[0]) && begin[1] == ':')
        {
            kind = Drive;
        }

        // Built aside and swapped in, so that a text that climbs above its
        // root leaves this path as it was.
        PathName parsed;
        parsed.m_kind = kind;
        SplitInto(parsed.m_components, begin, end);
        parsed.Normalise();
        m_kind = parsed.m_kind;
        m_components.Swap(parsed.m_components);
    }

    void PathName::CopyAssign(const PathName& other)
    {
        if (this == &other)
            return;
        Array<String> copy(other.m_components);
        m_kind = other.m_kind;
        m_components.Swap(copy);
    }

    void PathName::Normalise()
    {
        const uint64_t count = m_components.Count();
        const bool rooted = m_kind != Relative;
        const uint64_t first = rooted && count != 0 && IsDriveRoot(m_components[0]) ? 1 : 0;

        // First only count, so that a ".." above the root raises before
        // anything has moved. In a rooted path every kept component can be
        // removed again, so the depth alone decides.
        if (rooted)
        {
            uint64_t depth = 0;
            for (uint64_t i = first; i < count; ++i)
            {
                const String& component = m_components[i];
                if (component.IsEmpty() || IsDot(component))
                    continue;
                if (IsDotDot(component))
                {
                    if (depth == 0)
                        ThrowPastRoot();
                    --depth;
                }
                else
                {
                    ++depth;
                }
            }
        }

        // Then compact in place: kept components move down over the removed
        // ones, keeping their order. Moving strings cannot fail.
        uint64_t kept = first;
        uint64_t removable = 0;
        for (uint64_t i = first; i < count; ++i)
        {
            String& component = m_components[i];
            if (component.IsEmpty() || IsDot(component))
                continue;
            if (IsDotDot(component))
            {
                if (removable != 0)
                {
                    // Drop the nearest kept component before it.
                    --kept;
                    --removable;
                    continue;
                }
                // Only in a Relative path: ".." stays at the front.
            }
            else
            {
                ++removable;
            }
            if (kept != i)
                m_components[kept] = static_cast<String&&>(component);
            ++kept;
        }
        m_components.DestroyRange(kept, count);
        m_components.SetCount(kept);
    }

    PathName PathName::Join(const PathName& relative) const
    {
        if (relative.m_kind != Relative)
            throw Exception();
        PathName result(*this);
        const uint64_t added = relative.m_components.Count();
        if (result.m_components.Capacity() < result.m_components.Count() + added)
            result.m_components.ReserveMore(added);
        for (const String& component : relative.m_components)
            result.m_components.PushBack(component);
        result.Normalise();
        return result;
    }

    String& PathName::Append(const String& component) { return m_components.PushBack(component); }

    String& PathName::Append(StringView component) { return m_components.PushBack(String(component)); }

    PathName PathName::Parent() const
    {
        PathName result;
        const uint64_t count = m_components.Count();
        if (count == 0)
        {
            result.m_kind = m_kind == Relative ? Relative : Absolute;
            return result;
        }
        result.m_kind = m_kind;
        result.m_components.Reserve(count - 1);
        for (uint64_t i = 0; i + 1 < count; ++i)
            result.m_components.PushBack(m_components[i]);
        return result;
    }

    String PathName::FileName() const
    {
        if (m_components.IsEmpty())
            return String();
        return m_components[m_components.Count() - 1];
    }

    StringView PathName::Stem() const
    {
        if (m_components.IsEmpty())
            return StringView();
        const String& last = m_components[m_components.Count() - 1];
        const char* dot = LastDot(last);
        const char* begin = last.Data();
        return StringView(begin, dot != nullptr ? dot : begin + last.Length());
    }

    StringView PathName::Extension() const
    {
        if (m_components.IsEmpty())
            return StringView();
        const String& last = m_components[m_components.Count() - 1];
        const char* dot = LastDot(last);
        if (dot == nullptr)
            return StringView();
        return StringView(dot + 1, last.Data() + last.Length());
    }

    void PathName::RemoveFirst()
    {
        m_components.RemoveAt(0);
        m_kind = Relative;
    }

    String PathName::ToString() const { return Write(m_components, m_kind, '/'); }

    String PathName::ToNativeString() const { return Write(m_components, m_kind, '\\'); }

    bool PathName::Equals(const PathName& other) const noexcept
    {
        if (m_kind != other.m_kind || m_components.Count() != other.m_components.Count())
            return false;
        for (uint64_t i = 0; i < m_components.Count(); ++i)
            if (!m_components[i].Equals(other.m_components[i]))
                return false;
        return true;
    }
}
