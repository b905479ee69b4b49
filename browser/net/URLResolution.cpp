/*
 * Judges and joins URL text in two separate ways. The trust check parses the text into a URL
 * record and decides from its scheme, path or host, calling itself for the URL held inside a blob
 * URL. Resolution does not parse: it finds delimiters by scanning, cuts the base there and joins
 * the front part to the reference. Nothing is kept between calls.
 */
#include "browser/net/URLResolution.h"

#include "browser/net/URL.h"
#include "browser/net/URLInternal.h"

#include <utility>

namespace browser
{
    using namespace urldetail;

    namespace
    {
        bool IsLoopbackHost(core::StringView host) noexcept
        {
            // One trailing dot is dropped first, so "localhost." is judged like "localhost".
            if (!host.IsEmpty() && host[host.Length() - 1] == '.')
                host = core::StringView(host.Begin(), host.End() - 1);
            if (host.Equals("localhost") || host.Equals("[::1]"))
                return true;
            constexpr core::StringView suffix = ".localhost";
            // The length test comes first so that the start of the suffix view stays within the
            // host. The suffix includes its dot: "a.localhost" matches, "notlocalhost" does not.
            if (host.Length() >= suffix.Length() &&
                core::StringView(host.End() - suffix.Length(), host.End()).Equals(suffix))
                return true;
            if (host.Length() < 4 || !core::StringView(host.Begin(), host.Begin() + 4).Equals("127."))
                return false;
            // The prefix alone is not enough: a name such as "127.example.com" fails here at its
            // first letter.
            for (char c : host)
                if (c != '.' && !IsAsciiDigit(static_cast<unsigned char>(c)))
                    return false;
            return true;
        }

        // The length of the scheme at the start of the text (without its
        // ":"), or 0: a letter, then letters, digits, "+", "-" or ".", two
        // characters at least, directly followed by ":".
        uint64_t SchemeLength(core::StringView text) noexcept
        {
            if (text.IsEmpty() || !IsAsciiAlpha(static_cast<unsigned char>(text[0])))
                return 0;
            uint64_t i = 1;
            while (i < text.Length())
            {
                const auto c = static_cast<unsigned char>(text[i]);
                if (!IsAsciiAlpha(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.')
                    break;
                ++i;
            }
            // Requiring two characters keeps a drive letter from passing as a scheme: "C:/x" gives
            // 0, "ab:x" gives 2.
            return i >= 2 && i < text.Length() && text[i] == ':' ? i : 0;
        }

        // When neither character occurs the result is the text's length, so callers can use it as
        // an end position without a special case.
        uint64_t FindFirst(core::StringView text, char a, char b) noexcept
        {
            for (uint64_t i = 0; i < text.Length(); ++i)
                if (text[i] == a || text[i] == b)
                    return i;
            return text.Length();
        }

        core::String Concatenate(core::StringView first, core::StringView second)
        {
            core::String out;
            out.Reserve(first.Length() + second.Length());
            out.AppendView(first);
            out.AppendView(second);
            return out;
        }
    }

    bool IsPotentiallyTrustworthyURL(core::StringView text)
    {
        URL url;
        if (!URL::Parse(text, nullptr, &url))
            return false;
        const core::StringView scheme = url.scheme;
        if (scheme.Equals("about"))
            return url.path.Count() == 1 && (url.path[0].View().Equals("blank") || url.path[0].View().Equals("srcdoc"));
        if (scheme.Equals("https") || scheme.Equals("wss") || scheme.Equals("file") || scheme.Equals("data"))
            return true;
        if (scheme.Equals("blob"))
        {
            // The URL inside a blob URL is read from the single path element; any other count is
            // refused before path[0] is used.
            if (url.path.Count() != 1)
                return false;
            URL inner;
            if (!URL::Parse(url.path[0], nullptr, &inner))
                return false;
            // Only these inner schemes go on to the recursive call, so a blob inside a blob is
            // refused here and the recursion is one level deep.
            const core::StringView innerScheme = inner.scheme;
            if (!innerScheme.Equals("http") && !innerScheme.Equals("https") && !innerScheme.Equals("file"))
                return false;
            return IsPotentiallyTrustworthyURL(url.path[0]);
        }
        // Schemes not handled above, http among them, depend on the host alone.
        return url.host.HasValue() && IsLoopbackHost(*url.host);
    }

    core::String ResolveURL(core::StringView base, core::StringView reference)
    {
        if (reference.IsEmpty())
            return core::String();
        const bool dataBase = StartsWithIgnoringAsciiCase(base, "data:");
        if (reference[0] == '/')
        {
            if (base.IsEmpty() || dataBase)
                return core::String(reference);
            const uint64_t schemeLength = SchemeLength(base);
            if (schemeLength == 0 || base.Length() < schemeLength + 3 || base[schemeLength + 1] != '/' ||
                base[schemeLength + 2] != '/')
                return core::String(reference);
            if (reference.Length() >= 2 && reference[1] == '/')
                return Concatenate(core::StringView(base.Begin(), base.Begin() + schemeLength + 1), reference);
            uint64_t authorityEnd = schemeLength + 3;
            while (authorityEnd < base.Length() && base[authorityEnd] != '/' && base[authorityEnd] != '?' &&
                   base[authorityEnd] != '#')
                ++authorityEnd;
            return Concatenate(core::StringView(base.Begin(), base.Begin() + authorityEnd), reference);
        }
        if (SchemeLength(reference) != 0 || StartsWithIgnoringAsciiCase(reference, "data:") || dataBase)
            return core::String(reference);

        const core::StringView stem(base.Begin(), base.Begin() + FindFirst(base, '?', '#'));
        // A fragment replaces only the base's fragment and keeps its query, hence the cut at "#"
        // rather than the stem: "a?b#c" with "#d" gives "a?b#d".
        if (reference[0] == '#')
            return Concatenate(core::StringView(base.Begin(), base.Begin() + FindFirst(base, '#', '#')), reference);
        if (reference[0] == '?')
            return Concatenate(stem, reference);

        // Stays 0 when the stem has no slash, so the reference then stands alone: "a.css" with
        // "b.png" gives "b.png".
        uint64_t directoryEnd = 0;
        for (uint64_t i = stem.Length(); i-- > 0;)
            if (stem[i] == '/')
            {
                directoryEnd = i + 1;
                break;
            }
        const core::String joined = Concatenate(core::StringView(stem.Begin(), stem.Begin() + directoryEnd), reference);

        // The pieces are views into joined, which has to outlive this array. Example:
        // "img/a/b.png" with "../c.png" joins to "img/a/../c.png"; the ".." removes "a" and the
        // result is "img/c.png".
        core::Array<core::StringView> kept;
        for (const core::StringView piece : joined.View().Split('/'))
        {
            if (piece.Equals("."))
                continue;
            if (piece.Equals(".."))
            {
                // With nothing left to remove the ".." is kept, and so is one that follows it, so
                // "../../x" survives unchanged.
                if (kept.IsEmpty() || kept[kept.Count() - 1].Equals(".."))
                    kept.PushBack(piece);
                else
                    kept.Resize(kept.Count() - 1);
                continue;
            }
            kept.PushBack(piece);
        }
        core::String out;
        out.Reserve(joined.Length());
        for (uint64_t i = 0; i < kept.Count(); ++i)
        {
            if (i != 0)
                out.AppendView("/");
            out.AppendView(kept[i]);
        }
        return out;
    }
}
