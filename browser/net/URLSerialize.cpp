// Serialising a URL record, reading and setting its components, the
// application/x-www-form-urlencoded parser and serializer, and the tests for
// javascript: URLs.

#include "browser/net/Encoding.h"
#include "browser/net/URL.h"
#include "browser/net/URLInternal.h"

#include <utility>

namespace browser
{
    using namespace urldetail;

    namespace
    {

        // Gives the port as a string of its own, where Serialize appends the digits to its output
        // directly.
        core::String Decimal(uint32_t value)
        {
            core::String text;
            AppendDecimal(text, value);
            return text;
        }

        core::String Prefixed(char prefix, core::StringView text)
        {
            core::String out;
            out.Reserve(text.Length() + 1);
            AppendChar(out, prefix);
            AppendView(out, text);
            return out;
        }

        // Whether the host lets a URL carry a username, a password or a port.
        bool CanHaveCredentialsOrPort(const URL& url)
        {
            // A null host, an empty host and the file scheme each rule these parts out.
            // SetComponent asks this before it touches the username, password or port, and ignores
            // the value when the answer is false.
            return url.host.HasValue() && !url.host->IsEmpty() && !url.scheme.View().Equals("file");
        }

        // The value is encoded before it is stored, which lets Serialize copy the username and
        // password into the URL without looking at them again.
        core::String UserinfoEncoded(core::StringView value)
        {
            core::Array<uint32_t> codePoints;
            encoding::DecodeToCodePoints(value, codePoints);
            core::String out;
            AppendPercentEncoded(out, codePoints.Data(), codePoints.Count(), PercentEncodeSet::Userinfo);
            return out;
        }

        // The pieces of form text are decoded like this: "+" is a space, then
        // percent-decoding, then UTF-8 with U+FFFD for malformed sequences.
        core::String DecodeFormPiece(core::StringView piece)
        {
            // The copy is needed because the piece is a view that must not be changed. "+" is
            // replaced before percent-decoding so that an encoded plus survives: "a+b%2Bc" becomes
            // "a b+c".
            core::String spaced(piece);
            for (char& c : spaced)
                if (c == '+')
                    c = ' ';
            const core::String bytes = PercentDecode(spaced);
            core::String text;
            encoding::AppendUTF8Replacing(text, bytes.View());
            return text;
        }

        // Appends to the caller's string, so that a name, its "=" and its value are built in one
        // buffer.
        void AppendFormEncoded(core::String& out, core::StringView text)
        {
            core::Array<uint32_t> codePoints;
            encoding::DecodeToCodePoints(text, codePoints);
            AppendPercentEncoded(out, codePoints.Data(), codePoints.Count(), PercentEncodeSet::FormURLEncoded);
        }
    }

    core::String URL::SerializePath() const
    {
        // An opaque path is held whole in path[0] and gets no slash. Otherwise each segment is
        // preceded by one, so the segments "a" and "" give "/a/", and an empty list gives an empty
        // string.
        if (hasOpaquePath)
            return path.IsEmpty() ? core::String() : path[0];
        uint64_t length = 0;
        for (const core::String& segment : path)
            length += segment.Length() + 1;
        core::String out;
        out.Reserve(length);
        for (const core::String& segment : path)
        {
            out.AppendView("/");
            out.AppendView(segment);
        }
        return out;
    }

    core::String URL::Serialize(bool excludeFragment) const
    {
        // An upper bound, so that the appends below need not grow the string: 1 for the colon
        // after the scheme, 2 for the ":" and "@" of the credentials, and 8 for the longest port
        // text, ":65535", plus the "/." marker.
        uint64_t length = scheme.Length() + 1 + username.Length() + password.Length() + 2 + 8;
        if (host.HasValue())
            length += 2 + host->Length();
        for (const core::String& segment : path)
            length += segment.Length() + 1;
        if (query.HasValue())
            length += 1 + query->Length();
        if (fragment.HasValue() && !excludeFragment)
            length += 1 + fragment->Length();

        core::String out;
        out.Reserve(length);
        out.AppendView(scheme);
        out.AppendView(":");
        // Without a host, a path that starts with an empty segment would be written as "//" and
        // read back as a host. The else branch puts "/." in front of it: the segments "" and "x"
        // after the scheme "web" give "web:/.//x".
        if (host.HasValue())
        {
            out.AppendView("//");
            // Either part alone is enough for the "@". A password without a username is written
            // ":p@", and a username without a password "u@", with no colon.
            if (!username.IsEmpty() || !password.IsEmpty())
            {
                out.AppendView(username);
                if (!password.IsEmpty())
                {
                    out.AppendView(":");
                    out.AppendView(password);
                }
                out.AppendView("@");
            }
            out.AppendView(*host);
            if (port.HasValue())
            {
                out.AppendView(":");
                AppendDecimal(out, *port);
            }
        }
        else if (!hasOpaquePath && path.Count() > 1 && path[0].IsEmpty())
            out.AppendView("/.");
        if (hasOpaquePath)
        {
            if (!path.IsEmpty())
                out.AppendView(path[0]);
        }
        else
            for (const core::String& segment : path)
            {
                out.AppendView("/");
                out.AppendView(segment);
            }
        if (query.HasValue())
        {
            out.AppendView("?");
            out.AppendView(*query);
        }
        if (fragment.HasValue() && !excludeFragment)
        {
            out.AppendView("#");
            out.AppendView(*fragment);
        }
        return out;
    }

    core::String URL::SerializeOrigin() const
    {
        if (scheme.View().Equals("blob"))
        {
            // A blob URL's path is itself a URL, and its origin is taken from there. The inner
            // scheme has to be http or https, so the recursive call cannot come back into this
            // branch.
            URL inner;
            if (Parse(SerializePath(), nullptr, &inner) &&
                (inner.scheme.View().Equals("http") || inner.scheme.View().Equals("https")))
                return inner.SerializeOrigin();
            return core::String("null");
        }
        const core::StringView s = scheme;
        // Schemes outside this list, file and data among them, have the opaque origin that is
        // written as the text "null".
        const bool tuple = s.Equals("ftp") || s.Equals("http") || s.Equals("https") || s.Equals("ws") || s.Equals("wss");
        if (!tuple || !host.HasValue())
            return core::String("null");
        core::String out;
        // The 3 is for "://" and the 6 for the longest port text, ":65535".
        out.Reserve(scheme.Length() + 3 + host->Length() + 6);
        out.AppendView(scheme);
        out.AppendView("://");
        out.AppendView(*host);
        if (port.HasValue())
        {
            out.AppendView(":");
            AppendDecimal(out, *port);
        }
        return out;
    }

    core::String URL::GetComponent(Component kind) const
    {
        switch (kind)
        {
        case Component::Href:
            return Serialize();
        case Component::Origin:
            return SerializeOrigin();
        case Component::Protocol:
        {
            core::String out(scheme);
            AppendChar(out, ':');
            return out;
        }
        case Component::Username:
            return username;
        case Component::Password:
            return password;
        case Component::Host:
        {
            // A missing host and an empty one both read as an empty string here, though Serialize
            // writes "//" for the empty one.
            if (!host.HasValue())
                return core::String();
            core::String out(*host);
            if (port.HasValue())
            {
                AppendChar(out, ':');
                AppendDecimal(out, *port);
            }
            return out;
        }
        case Component::Hostname:
            return host.HasValue() ? *host : core::String();
        case Component::Port:
            return port.HasValue() ? Decimal(*port) : core::String();
        case Component::Pathname:
            return SerializePath();
        case Component::Search:
            return query.HasValue() && !query->IsEmpty() ? Prefixed('?', *query) : core::String();
        case Component::Hash:
            return fragment.HasValue() && !fragment->IsEmpty() ? Prefixed('#', *fragment) : core::String();
        }
        return core::String();
    }

    // False is returned for one case only, an Href that does not parse. Other values that cannot
    // be applied are ignored and still return true, so the result does not tell whether the URL
    // changed.
    bool URL::SetComponent(Component kind, core::StringView value)
    {
        switch (kind)
        {
        case Component::Href:
        {
            // Parsing goes into a separate record, so a text that fails leaves this URL as it was.
            URL parsed;
            if (!Parse(value, nullptr, &parsed))
                return false;
            MoveAssign(std::move(parsed));
            return true;
        }
        // The origin is derived from the other parts and cannot be set; the value is ignored.
        case Component::Origin:
            return true;
        case Component::Protocol:
        {
            // The parser recognises a scheme by the colon that ends it, and the value may come
            // without one, so one is added.
            core::String text(value);
            AppendChar(text, ':');
            ParseWithStateOverride(text, *this, URLParser::State::SchemeStart);
            return true;
        }
        case Component::Username:
            if (CanHaveCredentialsOrPort(*this))
                username = UserinfoEncoded(value);
            return true;
        case Component::Password:
            if (CanHaveCredentialsOrPort(*this))
                password = UserinfoEncoded(value);
            return true;
        case Component::Host:
            // A URL with an opaque path has no place for a host, so the value is ignored.
            if (!hasOpaquePath)
                ParseWithStateOverride(value, *this, URLParser::State::Host);
            return true;
        case Component::Hostname:
            if (!hasOpaquePath)
                ParseWithStateOverride(value, *this, URLParser::State::Hostname);
            return true;
        case Component::Port:
            if (!CanHaveCredentialsOrPort(*this))
                return true;
            // An empty value removes the port; handing it to the parser would give it no digits to
            // work on.
            if (value.IsEmpty())
                port.Reset();
            else
                ParseWithStateOverride(value, *this, URLParser::State::Port);
            return true;
        case Component::Pathname:
            if (hasOpaquePath)
                return true;
            // The old segments have to go first, because the parser works on this same record and
            // adds the new ones to its path.
            path.Clear();
            ParseWithStateOverride(value, *this, URLParser::State::PathStart);
            return true;
        case Component::Search:
            if (value.IsEmpty())
            {
                query.Reset();
                return true;
            }
            // The query is made present but empty before the parser fills it, so the old text is
            // not kept in front of the new. One leading "?" is dropped: "?a=1" and "a=1" set the
            // same query.
            query = core::String();
            if (value[0] == '?')
                value = core::StringView(value.Begin() + 1, value.End());
            ParseWithStateOverride(value, *this, URLParser::State::Query);
            return true;
        case Component::Hash:
            if (value.IsEmpty())
            {
                fragment.Reset();
                return true;
            }
            // Prepared like the query above: an empty value has already removed the fragment, and
            // one leading "#" is not part of the text.
            fragment = core::String();
            if (value[0] == '#')
                value = core::StringView(value.Begin() + 1, value.End());
            ParseWithStateOverride(value, *this, URLParser::State::Fragment);
            return true;
        }
        return true;
    }

    // ---- application/x-www-form-urlencoded -----------------------------------------------------

    void ParseFormURLEncoded(core::StringView bytes, core::StringPairArray& pairs)
    {
        // The raw bytes are split at "&" and "=" before anything is decoded, so "%26" and "%3D"
        // end up inside a name or value and do not separate pairs. Pairs are added after those
        // already in the array.
        const char* p = bytes.Begin();
        const char* end = bytes.End();
        while (p != end)
        {
            const char* sequenceEnd = p;
            while (sequenceEnd != end && *sequenceEnd != '&')
                ++sequenceEnd;
            // Empty sequences add no pair: "a=1&&b=2" gives two.
            if (sequenceEnd != p)
            {
                // The first "=" divides the sequence, so "a=b=c" gives the name "a" and the value
                // "b=c". Without one, the whole sequence is the name and the value stays empty.
                const char* equals = p;
                while (equals != sequenceEnd && *equals != '=')
                    ++equals;
                core::StringPair pair;
                pair.first = DecodeFormPiece(core::StringView(p, equals));
                if (equals != sequenceEnd)
                    pair.second = DecodeFormPiece(core::StringView(equals + 1, sequenceEnd));
                pairs.PushBack(std::move(pair));
            }
            // Steps over the "&" but not past the end; a trailing "&" makes p equal to end and the
            // loop stops.
            p = sequenceEnd == end ? end : sequenceEnd + 1;
        }
    }

    core::String FormURLEncode(core::StringView text)
    {
        core::String out;
        AppendFormEncoded(out, text);
        return out;
    }

    core::String SerializeFormURLEncoded(const core::StringPairArray& pairs)
    {
        // The separator goes before each pair except the first, so an empty array gives an empty
        // string. The pairs ("a b", "1&2") and ("c", "") give "a+b=1%262&c=".
        core::String out;
        bool first = true;
        for (const core::StringPair& pair : pairs)
        {
            if (!first)
                AppendChar(out, '&');
            first = false;
            AppendFormEncoded(out, pair.first);
            AppendChar(out, '=');
            AppendFormEncoded(out, pair.second);
        }
        return out;
    }

    // ---- javascript: URLs ----------------------------------------------------------------------

    bool IsJavaScriptURL(core::StringView text)
    {
        // The parser decides, not a prefix comparison, so text it normalises, such as leading
        // spaces or "JavaScript:" in mixed case, is recognised too.
        URL url;
        return URL::Parse(text, nullptr, &url) && url.scheme.View().Equals("javascript");
    }

    core::String JavaScriptURLSource(core::StringView text)
    {
        URL url;
        if (!URL::Parse(text, nullptr, &url) || !url.scheme.View().Equals("javascript"))
            return core::String();
        // The whole URL is serialised because a "?" or "#" in the script was split off as query or
        // fragment: "javascript:a?b#c" has to give "a?b#c".
        const core::String href = url.Serialize();
        // 11 is the length of "javascript:", which the serialised text starts with once the scheme
        // test above has passed. Percent-decoding yields bytes, which become well-formed UTF-8 in
        // the next step.
        const core::String bytes = PercentDecode(core::StringView(href.Data() + 11, href.Data() + href.Length()));
        core::String source;
        encoding::AppendUTF8Replacing(source, bytes.View());
        return source;
    }
}
