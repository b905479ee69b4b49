// The cookie file, "Cookies.json": the jar's persistent cookies, one JSON
// object per line between a header line and a closing line.
//
// Texts are written as JSON string literals with only the quote, the
// backslash and the bytes below 0x20 escaped. A name, value or path that is
// not well-formed UTF-8 (servers may send Latin-1 bytes) would make the file
// invalid JSON, so such a text is written with every malformed sequence
// replaced by U+FFFD, and its exact bytes go besides in base64 under
// "nameBytes", "valueBytes" or "pathBytes", which the reader prefers.

#include "browser/cookies/CookieJar.h"

#include "browser/net/Encoding.h"
#include "browser/net/UserFileText.h"
#include "browser/net/StoreFile.h"
#include "core/Base64.h"
#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/PathName.h"
#include "core/json/Reader.h"

#include <utility>

namespace browser::cookies
{
    using namespace core::literals;

    namespace
    {
        // S(text) under its key, and the exact bytes under keyBytes when the
        // text is not well-formed UTF-8.
        void AppendText(core::String& out, core::StringView key, core::StringView text, core::String& extra)
        {
            if (encoding::IsValidUTF8(text))
            {
                AppendJSONString(out, text);
                return;
            }
            AppendJSONString(out, encoding::DecodeUTF8Replacing(text));
            core::Format(extra, ", \"{0}Bytes\": \"{1}\"", key, core::Base64::Encode(text.Data(), text.Length()));
        }

        const char* SameSiteText(SameSite value) noexcept
        {
            switch (value)
            {
            case SameSite::None:
                return "none";
            case SameSite::Lax:
                return "lax";
            case SameSite::Strict:
                return "strict";
            default:
                return "default";
            }
        }

        const char* BoolText(bool value) noexcept { return value ? "true" : "false"; }

        void AppendCookie(core::String& out, const Cookie& cookie)
        {
            core::String extra;
            out.AppendView("{\"name\": "_sv);
            AppendText(out, "name"_sv, cookie.name, extra);
            out.AppendView(", \"value\": "_sv);
            AppendText(out, "value"_sv, cookie.value, extra);
            out.AppendView(", \"domain\": "_sv);
            AppendJSONString(out, cookie.domain);
            out.AppendView(", \"path\": "_sv);
            AppendText(out, "path"_sv, cookie.path, extra);
            core::Format(out, ", \"expires\": {0}, \"created\": {1}, \"accessed\": {2}", *cookie.expiry,
                         cookie.creation, cookie.lastAccess);
            core::Format(out, ", \"hostOnly\": {0}, \"secure\": {1}, \"httpOnly\": {2}, \"partitioned\": {3}",
                         BoolText(cookie.hostOnly), BoolText(cookie.secure), BoolText(cookie.httpOnly),
                         BoolText(cookie.partitioned));
            core::Format(out, ", \"sameSite\": \"{0}\", \"partition\": ", SameSiteText(cookie.sameSite));
            AppendJSONString(out, cookie.partitionKey);
            out.Append(extra);
            out.AppendView("}"_sv);
        }

        // Whether the text is JSON; out is then its value.
        bool ParseJsonText(core::StringView text, core::json::Value& out)
        {
            try
            {
                out = core::json::ParseJson(text);
                return true;
            }
            catch (const core::json::ParseError&)
            {
                return false;
            }
        }

        // The string member, or the exact bytes of its companion when that
        // is present and valid base64; empty for anything else.
        core::String ReadText(const core::json::Value& entry, core::StringView key)
        {
            const core::String bytesKey = core::FormatToString("{0}Bytes", key);
            if (const core::json::Value* bytes = entry.Find(bytesKey); bytes != nullptr && bytes->IsString())
            {
                core::Array<uint8_t> decoded;
                if (core::Base64::Decode(bytes->AsString(), decoded))
                    return core::String(reinterpret_cast<const char*>(decoded.Data()), decoded.Count());
            }
            const core::json::Value* value = entry.Find(key);
            return value != nullptr && value->IsString() ? value->AsString() : core::String();
        }

        core::Optional<int64_t> ReadTime(const core::json::Value& entry, core::StringView key)
        {
            const core::json::Value* value = entry.Find(key);
            if (value == nullptr || !value->IsNumber())
                return {};
            return core::Optional<int64_t>(value->AsInteger());
        }

        bool ReadFlag(const core::json::Value& entry, core::StringView key)
        {
            const core::json::Value* value = entry.Find(key);
            return value != nullptr && value->IsBoolean() && value->AsBoolean();
        }

        SameSite ReadSameSite(const core::json::Value& entry)
        {
            const core::json::Value* value = entry.Find("sameSite"_sv);
            if (value == nullptr || !value->IsString())
                return SameSite::Unspecified;
            const core::StringView text = value->AsString();
            if (text == "none"_sv)
                return SameSite::None;
            if (text == "lax"_sv)
                return SameSite::Lax;
            if (text == "strict"_sv)
                return SameSite::Strict;
            return SameSite::Unspecified;
        }

        // The cookie an element of the array describes, when it is one to keep.
        core::Optional<Cookie> ReadCookie(const core::json::Value& entry, int64_t now)
        {
            Cookie cookie;
            cookie.expiry = ReadTime(entry, "expires"_sv);
            if (!entry.IsObject() || !cookie.expiry.HasValue() || *cookie.expiry <= now)
                return {};
            cookie.name = ReadText(entry, "name"_sv);
            cookie.value = ReadText(entry, "value"_sv);
            cookie.domain = ReadText(entry, "domain"_sv);
            cookie.path = ReadText(entry, "path"_sv);
            if (cookie.domain.IsEmpty() || cookie.path.IsEmpty() || (cookie.name.IsEmpty() && cookie.value.IsEmpty()))
                return {};
            cookie.creation = ReadTime(entry, "created"_sv).ValueOr(now);
            cookie.lastAccess = ReadTime(entry, "accessed"_sv).ValueOr(now);
            cookie.hostOnly = ReadFlag(entry, "hostOnly"_sv);
            cookie.secure = ReadFlag(entry, "secure"_sv);
            cookie.httpOnly = ReadFlag(entry, "httpOnly"_sv);
            cookie.partitioned = ReadFlag(entry, "partitioned"_sv);
            cookie.sameSite = ReadSameSite(entry);
            cookie.partitionKey = ReadText(entry, "partition"_sv);
            return core::Optional<Cookie>(std::move(cookie));
        }
    }

    // A change-log record is one byte, 1 for a persistent cookie stored (it replaces any of the
    // same identity) or 0 for one removed, then the cookie as a line of the file.
    void StandardCookieJar::LogCookie(uint8_t kind, const Cookie& cookie)
    {
        if (!m_journal.IsOpen() || m_replaying)
            return;
        const char kindByte = static_cast<char>(kind);
        core::String text(&kindByte, 1);
        AppendCookie(text, cookie);
        m_journal.Append(text.Data(), text.Length());
    }

    bool StandardCookieJar::ApplyJournalRecord(const uint8_t* bytes, uint64_t count)
    {
        if (count < 2 || bytes[0] > 1)
            return false;
        core::json::Value entry;
        if (!ParseJsonText(core::StringView::FromPointerAndLength(reinterpret_cast<const char*>(bytes + 1), count - 1),
                           entry) ||
            !entry.IsObject())
            return false;
        const int64_t now = Now();
        Cookie identity;
        identity.name = ReadText(entry, "name"_sv);
        identity.domain = ReadText(entry, "domain"_sv);
        identity.path = ReadText(entry, "path"_sv);
        identity.hostOnly = ReadFlag(entry, "hostOnly"_sv);
        identity.partitionKey = ReadText(entry, "partition"_sv);
        core::Optional<Cookie> stored = bytes[0] == 1 ? ReadCookie(entry, now) : core::Optional<Cookie>();

        core::SRWLockGuard guard(m_lock);
        m_replaying = true;
        const core::String key = CookieKey(identity.domain);
        RemoveNamesake(key, identity);
        if (const core::Array<Cookie>* bucket = m_cookies.Find(key); bucket != nullptr && bucket->IsEmpty() &&
                                                                    !stored.HasValue())
            m_cookies.Remove(key);
        if (stored.HasValue())
        {
            Insert(stored.Take());
            EnforceLimits(key, now);
        }
        m_replaying = false;
        return true;
    }

    bool StandardCookieJar::OpenJournal(const core::PathName& path)
    {
        return m_journal.Open(path, [this](const uint8_t* bytes, uint64_t count) { ApplyJournalRecord(bytes, count); });
    }

    bool StandardCookieJar::Save(const core::PathName& path)
    {
        core::String text;
        uint64_t counter;
        StoreJournal::SaveMark logMark;
        {
            core::SRWLockGuard guard(m_lock);
            counter = m_changes;
            logMark = m_journal.BeginSave();
            const int64_t now = Now();
            text.AppendView("{\"version\": 1, \"cookies\": ["_sv);
            bool first = true;
            for (const auto& node : m_cookies)
                for (const Cookie& cookie : node.value)
                {
                    if (!cookie.expiry.HasValue() || *cookie.expiry <= now)
                        continue;
                    text.AppendView(first ? "\n"_sv : ",\n"_sv);
                    first = false;
                    AppendCookie(text, cookie);
                }
            text.AppendView("\n]}\n"_sv);
        }
        if (!TryWriteStoreFile(path, text.Data(), text.Length()))
            return false;
        core::SRWLockGuard guard(m_lock);
        m_saved = counter;
        m_journal.EndSave(logMark);
        return true;
    }

    bool StandardCookieJar::Load(const core::PathName& path)
    {
        const core::Optional<core::PathName> file = core::FileSystem::FileToLoad(path);
        if (!file.HasValue())
            return true;
        core::String text;
        try
        {
            text = core::ReadTextFile(*file);
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception&)
        {
            // Unreadable now (locked, no access) is not damaged: keep it.
            return false;
        }

        core::json::Value root;
        const bool usable = ParseJsonText(text.View(), root);
        const core::json::Value* cookies = usable && root.IsObject() ? root.Find("cookies"_sv) : nullptr;
        const int64_t now = Now();
        core::Array<Cookie> loaded;
        m_damagedOnLoad = 0;
        m_damagedCopy.Reset();
        if (cookies == nullptr || !cookies->IsArray())
        {
            // Damage costs the cookies it is in, not the file: the writer puts one cookie on each
            // line, so every line that still reads as one is taken. The file is set aside rather
            // than overwritten, so that nothing of the user's is lost, and the jar starts a new one.
            const core::StringView whole = text.View();
            const char* at = whole.Begin();
            while (at < whole.End())
            {
                const char* end = at;
                while (end < whole.End() && *end != '\n')
                    ++end;
                const char* last = end;
                while (last > at && (last[-1] == '\r' || last[-1] == ' ' || last[-1] == ','))
                    --last;
                const core::StringView line(at, last);
                at = end < whole.End() ? end + 1 : end;
                if (line.IsEmpty() || line == "{\"version\": 1, \"cookies\": ["_sv || line == "]}"_sv)
                    continue;
                core::json::Value entry;
                if (!ParseJsonText(line, entry) || !entry.IsObject())
                {
                    ++m_damagedOnLoad;
                    continue;
                }
                if (core::Optional<Cookie> cookie = ReadCookie(entry, now))
                    loaded.PushBack(cookie.Take());
            }
            // A file with no line that reads (empty, or of another kind) is damaged whole.
            if (m_damagedOnLoad == 0)
                m_damagedOnLoad = 1;
            const core::Optional<core::PathName> aside = SetStoreFileAside(*file);
            if (!aside.HasValue())
                return false;
            m_damagedCopy = aside;
            CORE_LOG_WARNING(core::FormatToString(
                "The cookies in {0} could not be read whole; {1} of them were taken from it, the file was kept "
                "as {2} and a new one is started",
                file->ToNativeString(), loaded.Count(), aside->ToNativeString()));
        }
        else
            for (const core::json::Value& entry : cookies->AsArray())
                if (core::Optional<Cookie> cookie = ReadCookie(entry, now))
                    loaded.PushBack(cookie.Take());

        core::SRWLockGuard guard(m_lock);
        for (Cookie& cookie : loaded)
        {
            const core::String key = CookieKey(cookie.domain);
            RemoveNamesake(key, cookie);
            Insert(std::move(cookie));
            EnforceLimits(key, now);
        }
        m_saved = m_changes;
        return true;
    }
}
