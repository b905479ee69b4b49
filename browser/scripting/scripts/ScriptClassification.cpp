// Small questions about script text, script responses and URLs: the kind of a script element, whether
// a response may run as JavaScript, the origin of a URL text, whether an exception is the parse
// error of a source, and the importScripts URLs of a worker's source (scanned, not parsed).

#include "browser/dom/Element.h"
#include "browser/net/FetchText.h"
#include "browser/net/MimeType.h"
#include "browser/net/ResourceLoader.h"
#include "browser/net/URL.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    using namespace core::literals;

    namespace
    {
        // Answers its questions by comparing text, and keeps no state between calls. One table of
        // MIME types serves both script elements and responses, so the two agree on what counts as
        // JavaScript. The search for importScripts runs in two steps: FindImportScriptsURLs finds
        // the name in the source, then ReadImportScriptsCall reads the string arguments after it
        // and appends to the caller's list. Doubtful input gets a plain answer, such as "null" for
        // an origin or false for an exception, rather than an error.
        constexpr const char* JavaScriptMimeTypes[] = {
            "application/ecmascript", "application/javascript", "application/x-ecmascript",
            "application/x-javascript", "text/ecmascript", "text/javascript", "text/javascript1.0",
            "text/javascript1.1", "text/javascript1.2", "text/javascript1.3", "text/javascript1.4",
            "text/javascript1.5", "text/jscript", "text/livescript", "text/x-ecmascript",
            "text/x-javascript",
        };

        // Matches byte for byte, so the caller has to pass lower case without parameters:
        // "Text/JavaScript" is not found.
        bool IsJavaScriptMimeType(core::StringView essence) noexcept
        {
            for (const char* type : JavaScriptMimeTypes)
                if (essence == core::StringView(type))
                    return true;
            return false;
        }

        // Type values are trimmed of tab, line feed, vertical tab, carriage return and space; a form
        // feed stays, so that such a value names no known type.
        bool IsScriptTypeSpace(char c) noexcept { return c == 9 || c == 10 || c == 11 || c == 13 || c == 32; }

        // Changes ASCII letters only, whatever the locale: 'A' (65) becomes 'a' (97), and bytes of
        // other characters stay as they are.
        char LowerASCII(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

        bool ContainsText(core::StringView text, core::StringView part) noexcept
        {
            if (part.Length() > text.Length())
                return false;
            // Stops where the part would no longer fit: a part of 4 bytes in a text of 10 is tried
            // at 0 to 6.
            for (uint64_t i = 0; i + part.Length() <= text.Length(); ++i)
                if (__builtin_memcmp(text.Data() + i, part.Data(), part.Length()) == 0)
                    return true;
            return false;
        }

        // The scan of importScripts skips tab, line feed, carriage return and space only.
        bool IsImportScanSpace(char c) noexcept { return c == 9 || c == 10 || c == 13 || c == 32; }

        // Tells whether the name found is just the tail of a longer one, as in "myimportScripts".
        // Bytes from 128 up belong to non-ASCII characters in UTF-8 and count as part of a name. A
        // dot does not, so "self.importScripts" is accepted.
        bool IsIdentifierByteBefore(unsigned char c) noexcept
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '_' ||
                   c >= 128;
        }

        // Limits the whole list, including whatever the caller had in it already.
        constexpr uint64_t MaxImportScriptsURLs = 8;

        // Reads one call after the name at position i; appends what qualifies.
        void ReadImportScriptsCall(core::StringView source, uint64_t i, const URL* base, core::Array<core::String>& out)
        {
            const uint64_t n = source.Length();
            while (i < n && IsImportScanSpace(source[i]))
                ++i;
            // This also rejects longer names: in "importScripts2(" the next byte is '2'.
            if (i >= n || source[i] != '(')
                return;
            ++i;
            // Reads one string literal per round and gives up at the first argument of another
            // kind, keeping what it has: ("a.js", b, "c.js") yields a.js alone.
            for (;;)
            {
                while (i < n && IsImportScanSpace(source[i]))
                    ++i;
                if (i >= n || (source[i] != '\'' && source[i] != '"'))
                    return;
                const char quote = source[i++];
                const uint64_t start = i;
                // Escapes are not decoded, so a literal with a backslash ends the reading instead
                // of giving a wrong URL. A line feed or the end of the source before the closing
                // quote does the same.
                while (i < n && source[i] != quote && source[i] != '\\' && source[i] != '\n')
                    ++i;
                if (i >= n || source[i] != quote)
                    return;
                const core::StringView text(source.Data() + start, source.Data() + i);
                ++i;
                URL url;
                // Without a base only absolute URLs parse. One that fails or has another scheme is
                // skipped, and the arguments after it are still read.
                if (URL::Parse(text, base, &url) && (url.scheme.View() == "http"_sv || url.scheme.View() == "https"_sv))
                {
                    core::String serialized = url.Serialize();
                    // Compared in serialized form, so "a.js" and "./a.js" enter the list once.
                    bool known = false;
                    for (const core::String& existing : out)
                        known = known || existing.View() == serialized.View();
                    if (!known)
                        out.PushBack(static_cast<core::String&&>(serialized));
                }
                while (i < n && IsImportScanSpace(source[i]))
                    ++i;
                if (i >= n || source[i] != ',' || out.Count() >= MaxImportScriptsURLs)
                    return;
                ++i;
            }
        }
    }

    // A missing, empty or blank type means a classic script. The value is compared whole, so "
    // Text/JavaScript " is classic but "text/javascript; charset=utf-8" is Other, and its script
    // does not run.
    ScriptEngine::ScriptKind ScriptEngine::ScriptKindOf(const dom::Element& element) noexcept
    {
        const core::StringView type = element.GetAttribute(core::StringView("type"));
        if (type.Begin() == nullptr)
            return ScriptKind::Classic;
        const char* begin = type.Begin();
        const char* end = type.End();
        while (begin != end && IsScriptTypeSpace(*begin))
            ++begin;
        // Testing end against begin first keeps end[-1] inside the value when it is all blanks.
        while (end != begin && IsScriptTypeSpace(end[-1]))
            --end;
        const uint64_t length = static_cast<uint64_t>(end - begin);
        if (length == 0)
            return ScriptKind::Classic;
        // No known value is longer than this; a longer one is some other type.
        char lowered[32];
        // Has to come before the copy, which has no bound of its own. The longest type in the
        // table has 24 characters.
        if (length > sizeof lowered)
            return ScriptKind::Other;
        for (uint64_t i = 0; i < length; ++i)
            lowered[i] = LowerASCII(begin[i]);
        const core::StringView value(lowered, lowered + length);
        if (value == "module"_sv)
            return ScriptKind::Module;
        if (value == "importmap"_sv)
            return ScriptKind::ImportMap;
        return IsJavaScriptMimeType(value) ? ScriptKind::Classic : ScriptKind::Other;
    }

    // An empty essence is not JavaScript here, so callers that accept a response without a type
    // must test for that themselves, as the module loader does.
    bool ScriptEngine::IsJavaScriptMimeEssence(core::StringView essence) noexcept
    {
        return IsJavaScriptMimeType(essence);
    }

    // Only http and https responses are judged by their type; others pass. A missing or empty type
    // passes too, while "text/html" does not.
    bool ScriptEngine::IsJavaScriptResponse(const ResourceResponse& response)
    {
        const core::StringView url = response.url.View();
        if (!fetchtext::StartsWithIgnoringAsciiCase(url, "http:"_sv) && !fetchtext::StartsWithIgnoringAsciiCase(url, "https:"_sv))
            return true;
        for (const auto& header : response.headers)
        {
            const core::StringView name = header.first.View();
            // The prefix test together with the length of 12 amounts to equality without regard to
            // case, so a longer name that starts the same way is passed over.
            if (name.Length() != 12 || !fetchtext::StartsWithIgnoringAsciiCase(name, "content-type"_sv))
                continue;
            const core::String essence = MimeType::ParseEssence(header.second.View());
            // The first Content-Type header decides; later ones are not looked at.
            return essence.IsEmpty() || IsJavaScriptMimeType(essence.View());
        }
        return true;
    }

    // There is no base to resolve against, so a relative URL gives the text "null" as well.
    core::String ScriptEngine::OriginOfURLText(core::StringView text)
    {
        URL url;
        if (!URL::Parse(text, nullptr, &url))
            return core::String("null");
        return url.SerializeOrigin();
    }

    // Separates a parse error of the script itself from a SyntaxError thrown while code ran, such
    // as one from JSON.parse. The name must fit, the stack must hold no call frame, and the
    // message must place the error in this source.
    bool ScriptEngine::IsSyntaxErrorOfSource(const javascript::Value& value, core::StringView sourceName) noexcept
    {
        if (!value.IsObject())
            return false;
        // Reading a property can run a script's getter, which may throw; an exception leaving this
        // noexcept function would end the process.
        try
        {
            javascript::Object* object = static_cast<javascript::Object*>(value.AsCell());
            javascript::Value name;
            object->GetByName(name, "name"_sv);
            if (!name.IsString() || name.AsString()->ToUtf8().View() != "SyntaxError"_sv)
                return false;
            javascript::Value stack;
            object->GetByName(stack, "stack"_sv);
            if (stack.IsString() && ContainsText(stack.AsString()->ToUtf8().View(), "\n    at "_sv))
                return false;
            javascript::Value message;
            object->GetByName(message, "message"_sv);
            if (!message.IsString())
                return false;
            // The parenthesis and the colon fix both ends of the name: "(a.js:" is not found in
            // "(lib/a.js:3".
            core::String needle("(");
            needle += sourceName;
            needle += ":"_sv;
            return ContainsText(message.AsString()->ToUtf8().View(), needle.View());
        }
        catch (...)
        {
            return false;
        }
    }

    // Looks at bare text, so a call inside a comment or string is found too: the results are
    // candidates, not proof that the worker imports them.
    void ScriptEngine::FindImportScriptsURLs(core::StringView source, core::StringView baseURL,
                                             core::Array<core::String>& out)
    {
        constexpr core::StringView name = "importScripts"_sv;
        const uint64_t n = source.Length();
        if (n <= 12)
            return;
        URL base;
        const bool haveBase = URL::Parse(baseURL, nullptr, &base);
        // The name has 13 bytes. The loop ends once fewer remain, so the subtraction cannot wrap
        // and the comparison stays inside the source.
        for (uint64_t i = 0; n - i >= 13 && out.Count() < MaxImportScriptsURLs; ++i)
        {
            if (source[i] != 'i' || __builtin_memcmp(source.Data() + i, name.Data(), name.Length()) != 0)
                continue;
            if (i > 0 && IsIdentifierByteBefore(static_cast<unsigned char>(source[i - 1])))
                continue;
            ReadImportScriptsCall(source, i + name.Length(), haveBase ? &base : nullptr, out);
        }
    }
}
