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
#include "core/CRC.h"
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

        // Every line ends with the CRC-32 of what comes before it on the line, so that no changed
        // byte passes as another cookie (another domain, a wider path, a lost flag).
        constexpr core::StringView CheckKey = ", \"check\": \""_sv;
        constexpr uint64_t CheckDigits = 8;

        uint32_t LineCheck(const char* begin, uint64_t length) noexcept
        {
            return core::CRC::Compute(begin, length);
        }

        void AppendCheck(core::String& out, uint64_t lineStart)
        {
            const uint32_t check = LineCheck(out.Data() + lineStart, out.Length() - lineStart);
            static constexpr char Hex[] = "0123456789abcdef";
            char digits[CheckDigits];
            for (uint64_t i = 0; i < CheckDigits; ++i)
                digits[i] = Hex[(check >> (4 * (CheckDigits - 1 - i))) & 0xF];
            out.AppendView(CheckKey);
            out.AppendView(core::StringView::FromPointerAndLength(digits, CheckDigits));
            out.AppendView("\""_sv);
        }

        void AppendCookie(core::String& out, const Cookie& cookie)
        {
            const uint64_t lineStart = out.Length();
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
            AppendCheck(out, lineStart);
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

        // The header line, the closing line, and the texts the sameSite key may hold.
        constexpr core::StringView HeaderLine = "{\"version\": 1, \"cookies\": ["_sv;
        constexpr core::StringView ClosingLine = "]}"_sv;
        // The version the header names, which a later jar's file names higher.
        constexpr int64_t FileVersion = 1;
        constexpr core::StringView VersionKey = "{\"version\": "_sv;

        // Whether the text begins as the writer's header does, naming a version above this jar's
        // (read from the start alone, so that a later layout's lines need not be JSON).
        bool NamesALaterVersion(core::StringView text) noexcept
        {
            if (text.Length() <= VersionKey.Length() ||
                !(core::StringView(text.Begin(), text.Begin() + VersionKey.Length()) == VersionKey))
                return false;
            constexpr int64_t MostVersion = 1000000;
            int64_t version = 0;
            const char* at = text.Begin() + VersionKey.Length();
            const char* digits = at;
            for (; at < text.End() && *at >= '0' && *at <= '9' && version <= MostVersion; ++at)
                version = version * 10 + (*at - '0');
            return at != digits && at < text.End() && (*at == ',' || *at == '}') && version > FileVersion;
        }

        // The string member, or the exact bytes of its companion when that is present; false when
        // either is missing or malformed.
        bool ReadText(const core::json::Value& entry, core::StringView key, core::String& out)
        {
            const core::json::Value* value = entry.Find(key);
            if (value == nullptr || !value->IsString())
                return false;
            out = value->AsString();
            const core::String bytesKey = core::FormatToString("{0}Bytes", key);
            if (const core::json::Value* bytes = entry.Find(bytesKey))
            {
                core::Array<uint8_t> decoded;
                if (!bytes->IsString() || !core::Base64::Decode(bytes->AsString(), decoded))
                    return false;
                out = core::String(reinterpret_cast<const char*>(decoded.Data()), decoded.Count());
            }
            return true;
        }

        bool ReadTime(const core::json::Value& entry, core::StringView key, int64_t& out)
        {
            const core::json::Value* value = entry.Find(key);
            if (value == nullptr || !value->IsInteger())
                return false;
            out = value->AsInteger();
            return true;
        }

        bool ReadFlag(const core::json::Value& entry, core::StringView key, bool& out)
        {
            const core::json::Value* value = entry.Find(key);
            if (value == nullptr || !value->IsBoolean())
                return false;
            out = value->AsBoolean();
            return true;
        }

        bool ReadSameSite(const core::json::Value& entry, SameSite& out)
        {
            const core::json::Value* value = entry.Find("sameSite"_sv);
            if (value == nullptr || !value->IsString())
                return false;
            const core::StringView text = value->AsString();
            if (text == "none"_sv)
                out = SameSite::None;
            else if (text == "lax"_sv)
                out = SameSite::Lax;
            else if (text == "strict"_sv)
                out = SameSite::Strict;
            else if (text == "default"_sv)
                out = SameSite::Unspecified;
            else
                return false;
            return true;
        }

        // A domain as the jar keeps it: lower case, without a dot at either end.
        bool IsKeptDomain(core::StringView domain) noexcept
        {
            if (domain.IsEmpty() || domain.Data()[0] == '.' || domain.Data()[domain.Length() - 1] == '.')
                return false;
            for (const char c : domain)
                if ((c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) <= 0x20)
                    return false;
            return true;
        }

        enum class LineKind
        {
            Cookie,
            // Well formed, but expired since it was written.
            Expired,
            Damaged,
        };

        // A cookie as the writer writes it: every key present and of its kind, and the rules the jar
        // kept when it stored the cookie still holding. Anything else is damage, and the cookie is
        // dropped rather than taken with a flag or key it never had (a damaged "httpOnly" key must
        // not make the cookie readable by scripts, nor a damaged "secure" key send it in the clear).
        LineKind ReadCookie(const core::json::Value& entry, int64_t now, Cookie& cookie)
        {
            if (!entry.IsObject())
                return LineKind::Damaged;
            int64_t expiry = 0;
            if (!ReadText(entry, "name"_sv, cookie.name) || !ReadText(entry, "value"_sv, cookie.value) ||
                !ReadText(entry, "domain"_sv, cookie.domain) || !ReadText(entry, "path"_sv, cookie.path) ||
                !ReadTime(entry, "expires"_sv, expiry) || !ReadTime(entry, "created"_sv, cookie.creation) ||
                !ReadTime(entry, "accessed"_sv, cookie.lastAccess) || !ReadFlag(entry, "hostOnly"_sv, cookie.hostOnly) ||
                !ReadFlag(entry, "secure"_sv, cookie.secure) || !ReadFlag(entry, "httpOnly"_sv, cookie.httpOnly) ||
                !ReadFlag(entry, "partitioned"_sv, cookie.partitioned) || !ReadSameSite(entry, cookie.sameSite) ||
                !ReadText(entry, "partition"_sv, cookie.partitionKey))
                return LineKind::Damaged;
            cookie.expiry = core::Optional<int64_t>(expiry);
            // The rules a stored cookie met; a byte that breaks one is damage.
            if (!IsKeptDomain(cookie.domain) || !IsStorableCookieDomain(cookie.domain, cookie.hostOnly) ||
                !IsCookieNameAndValue(cookie.name, cookie.value) || cookie.path.IsEmpty() ||
                cookie.path.Data()[0] != '/' || expiry <= cookie.creation)
                return LineKind::Damaged;
            if ((cookie.sameSite == SameSite::None || cookie.partitioned) && !cookie.secure)
                return LineKind::Damaged;
            if (cookie.partitioned && cookie.partitionKey.IsEmpty())
                return LineKind::Damaged;
            if (!CookiePrefixesHold(cookie))
                return LineKind::Damaged;
            return expiry <= now ? LineKind::Expired : LineKind::Cookie;
        }

        // Whether the entry holds only the keys the writer writes (a line written before lines were
        // checked); a damaged key's name reads as another key.
        bool HasOnlyKnownKeys(const core::json::Value& entry)
        {
            static constexpr core::StringView Known[] = {
                "name"_sv,     "value"_sv,    "domain"_sv,      "path"_sv,     "expires"_sv,   "created"_sv,
                "accessed"_sv, "hostOnly"_sv, "secure"_sv,      "httpOnly"_sv, "partitioned"_sv, "sameSite"_sv,
                "partition"_sv, "nameBytes"_sv, "valueBytes"_sv, "pathBytes"_sv};
            for (const auto& member : entry.AsObject())
            {
                bool known = false;
                for (const core::StringView key : Known)
                    known = known || member.key == key;
                if (!known)
                    return false;
            }
            return true;
        }

        // A line of the file. The writer escapes every byte below 0x20, so one inside a line (a
        // newline that split a cookie's line in two leaves both halves) is damage; a line that ends
        // with its check must match it. checked tells whether it did.
        LineKind ReadCookieLine(core::StringView line, int64_t now, Cookie& cookie, bool& checked)
        {
            checked = false;
            for (const char c : line)
                if (static_cast<unsigned char>(c) < 0x20)
                    return LineKind::Damaged;
            const uint64_t tail = CheckKey.Length() + CheckDigits + 2;
            if (line.Length() > tail && line.Data()[line.Length() - 2] == '"' && line.Data()[line.Length() - 1] == '}')
            {
                const uint64_t at = line.Length() - tail;
                const core::StringView key = core::StringView::FromPointerAndLength(line.Data() + at, CheckKey.Length());
                if (key == CheckKey)
                {
                    uint32_t written = 0;
                    for (uint64_t i = 0; i < CheckDigits; ++i)
                    {
                        const char c = line.Data()[at + CheckKey.Length() + i];
                        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
                        if (digit < 0)
                            return LineKind::Damaged;
                        written = (written << 4) | static_cast<uint32_t>(digit);
                    }
                    if (written != LineCheck(line.Data(), at))
                        return LineKind::Damaged;
                    checked = true;
                }
            }
            core::json::Value entry;
            if (!ParseJsonText(line, entry) || !entry.IsObject())
                return LineKind::Damaged;
            if (!checked && !HasOnlyKnownKeys(entry))
                return LineKind::Damaged;
            return ReadCookie(entry, now, cookie);
        }
    }

    // A change-log record is one byte, 1 for a persistent cookie stored (it replaces any of the
    // same identity) or 0 for one removed, then the cookie as a line of the file.
    void StandardCookieJar::LogCookie(uint8_t kind, const Cookie& cookie)
    {
        if (!m_journal.IsKept() || m_replaying)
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
        // The records are checked by the log, and written as the file's lines are.
        Cookie identity;
        const LineKind kind = ReadCookie(entry, now, identity);
        if (kind == LineKind::Damaged)
            return false;
        core::Optional<Cookie> stored;
        if (bytes[0] == 1 && kind == LineKind::Cookie)
            stored = core::Optional<Cookie>(identity);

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
        // A change log that could not be read holds changes the file lacks, which its next start
        // replays over the file: nothing is written over either meanwhile.
        if (m_journal.IsUnread())
            return false;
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
        if (!SaveStoreFile(path, text.Data(), text.Length(), m_writeHealth))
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

        const int64_t now = Now();
        core::Array<Cookie> loaded;
        uint64_t damaged = 0;
        m_damagedOnLoad = 0;
        m_damagedCopy.Reset();
        m_newerOnLoad = false;
        // A line written before lines were checked: the file is written anew in the checked form.
        bool unchecked = false;
        // Damage is counted in places: a run of damaged lines (a cookie's line split in two, a file
        // of another kind) is one.
        bool inDamage = false;
        const auto damage = [&]() {
            if (!inDamage)
                ++damaged;
            inDamage = true;
        };
        const auto take = [&](LineKind kind, Cookie& cookie) {
            if (kind == LineKind::Damaged)
                return damage();
            inDamage = false;
            if (kind == LineKind::Cookie)
                loaded.PushBack(std::move(cookie));
        };
        const core::StringView whole = text.View();
        const bool fixedLayout = whole.Length() > HeaderLine.Length() &&
                                 core::StringView(whole.Begin(), whole.Begin() + HeaderLine.Length()) == HeaderLine &&
                                 whole.Data()[HeaderLine.Length()] == '\n';
        core::json::Value root;
        const core::json::Value* cookies = nullptr;
        bool later = !fixedLayout && NamesALaterVersion(whole);
        if (!fixedLayout && !later && ParseJsonText(whole, root) && root.IsObject())
        {
            const core::json::Value* version = root.Find("version"_sv);
            later = version != nullptr && version->IsInteger() && version->AsInteger() > FileVersion;
            cookies = root.Find("cookies"_sv);
        }
        // A file of a later jar's is no damage, and this one may not write over what it cannot
        // read: the file is left as it is, as every store leaves a later version's.
        if (later)
        {
            m_newerOnLoad = true;
            return false;
        }
        if (cookies != nullptr && cookies->IsArray())
        {
            // JSON in another layout (written by hand): its elements, each under the lines' rules.
            for (const core::json::Value& entry : cookies->AsArray())
            {
                Cookie cookie;
                take(entry.IsObject() && HasOnlyKnownKeys(entry) ? ReadCookie(entry, now, cookie) : LineKind::Damaged,
                     cookie);
            }
            unchecked = true;
        }
        else
        {
            // The writer puts one cookie on each line between the header and the closing line, so
            // damage costs the cookies of the lines it is in, not the file: every line that still
            // reads as a cookie whole is taken. A damaged or missing header or closing line (a cut)
            // is damage too, though it costs no cookie.
            const char* at = whole.Begin();
            bool first = true;
            bool closed = false;
            while (at < whole.End())
            {
                const char* end = at;
                while (end < whole.End() && *end != '\n')
                    ++end;
                const char* last = end;
                if (last > at && last[-1] == '\r')
                    --last;
                core::StringView line(at, last);
                at = end < whole.End() ? end + 1 : end;
                if (first)
                {
                    first = false;
                    if (line == HeaderLine)
                        continue;
                    damage();
                }
                if (closed)
                {
                    // Nothing follows the closing line.
                    if (!line.IsEmpty())
                        damage();
                    continue;
                }
                if (line == ClosingLine)
                {
                    closed = true;
                    inDamage = false;
                    continue;
                }
                if (!line.IsEmpty() && line.Data()[line.Length() - 1] == ',')
                    line = core::StringView(line.Begin(), line.End() - 1);
                Cookie cookie;
                bool checked = false;
                take(line.IsEmpty() ? LineKind::Damaged : ReadCookieLine(line, now, cookie, checked), cookie);
                unchecked = unchecked || (!line.IsEmpty() && !checked);
            }
            if (!closed)
                damage();
        }

        if (damaged != 0)
        {
            // The file as it was is kept beside it, and stays in place until the cookies read from
            // it are saved over it: the jar is marked changed so that its next save does that (the
            // application saves at once), and one damaged byte costs one cookie at every later start.
            m_damagedOnLoad = damaged;
            if (!KeepDamagedStoreFile(*file, text.Data(), text.Length(), "cookies"_sv, m_damagedCopy))
                return false;
        }

        core::SRWLockGuard guard(m_lock);
        for (Cookie& cookie : loaded)
        {
            const core::String key = CookieKey(cookie.domain);
            RemoveNamesake(key, cookie);
            Insert(std::move(cookie));
            EnforceLimits(key, now);
        }
        // Loading alone is no change, except that what was read from a damaged file (or one without
        // the lines' checks) is to be saved.
        m_saved = m_damagedOnLoad == 0 && !unchecked ? m_changes : m_changes - 1;
        return true;
    }
}
