#include "veskarind/PageText.h"

#include "browser/downloads/FileNames.h"
#include "browser/html/HtmlEncodingPrescan.h"
#include "browser/net/Encoding.h"
#include "browser/net/FetchText.h"
#include "browser/net/MimeType.h"
#include "core/Array.h"
#include "core/Format.h"

namespace veskarind
{
    using namespace core::literals;

    namespace
    {
        uint64_t PageTextCountReplacements(const char* bytes, uint64_t length) noexcept
        {
            uint64_t count = 0;
            for (uint64_t i = 0; i + 3 <= length; ++i)
                if (uint8_t(bytes[i]) == 0xEF && uint8_t(bytes[i + 1]) == 0xBF && uint8_t(bytes[i + 2]) == 0xBD)
                    ++count;
            return count;
        }

        bool PageTextEndsWith(core::StringView text, core::StringView tail) noexcept
        {
            return text.Length() >= tail.Length() &&
                   core::StringView(text.End() - tail.Length(), text.End()).Equals(tail);
        }
    }

    core::String CharsetOfContentType(core::StringView contentType)
    {
        const core::Array<core::StringView> pieces = contentType.Split(';');
        for (uint64_t i = 1; i < pieces.Count(); ++i)
        {
            const core::StringView piece = pieces[i];
            const char* equals = nullptr;
            for (const char* p = piece.Begin(); p != piece.End(); ++p)
                if (*p == '=')
                {
                    equals = p;
                    break;
                }
            if (equals == nullptr)
                continue;
            const core::StringView name = browser::fetchtext::TrimHTTPWhitespace(core::StringView(piece.Begin(), equals));
            if (!browser::fetchtext::EqualsIgnoringAsciiCase(name, "charset"_sv))
                continue;
            core::StringView value = browser::fetchtext::TrimHTTPWhitespace(core::StringView(equals + 1, piece.End()));
            // The last byte goes whatever it is (MimeType::CharsetOf keeps an unmatched quote).
            if (value.Length() > 1 && (value[0] == '"' || value[0] == '\''))
                value = core::StringView(value.Begin() + 1, value.End() - 1);
            return core::String(value);
        }
        return {};
    }

    PageText DecodePageText(const FetchResult& result)
    {
        PageText page;
        PageTextDecoder decoder(result.contentType);
        decoder.Feed(result.body.Data(), result.body.Count(), page.text);
        decoder.Finish(page.text);
        page.warning = decoder.Warning();
        page.encoding = core::String(decoder.EncodingName());
        return page;
    }

    namespace
    {
        bool PageTextIsHighSurrogate(uint32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }

        // How many of the bytes decode as they would with more bytes after them; the first
        // `checked` were looked at before and held none of the bytes sought. Each encoding's rule
        // looks at a few bytes at the end, or at the bytes not checked before, so that feeding a
        // body piece by piece stays linear whatever its bytes are.
        uint64_t PageTextSettledLength(const uint8_t* bytes, uint64_t length, uint64_t checked,
                                       browser::encoding::Encoding encoding)
        {
            using browser::encoding::Encoding;
            switch (encoding)
            {
            case Encoding::UTF8:
                // A sequence reads at most four bytes from its lead: only one that starts in the
                // last three bytes and runs past the end waits (its lead byte is a boundary).
                for (uint64_t back = 1; back <= 3 && back <= length; ++back)
                {
                    const uint8_t byte = bytes[length - back];
                    if (byte < 0x80)
                        return length;
                    if (byte >= 0xC0)
                    {
                        const uint64_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
                        return needed > back ? length - back : length;
                    }
                }
                return length;
            case Encoding::UTF16LE:
            case Encoding::UTF16BE:
            {
                // Whole units, but for a high surrogate at the end, whose pair may follow.
                uint64_t whole = length & ~uint64_t(1);
                if (whole >= 2)
                {
                    const uint8_t* last = bytes + whole - 2;
                    const uint32_t unit = encoding == Encoding::UTF16LE ? uint32_t(last[0]) | (uint32_t(last[1]) << 8)
                                                                         : (uint32_t(last[0]) << 8) | uint32_t(last[1]);
                    if (PageTextIsHighSurrogate(unit))
                        whole -= 2;
                }
                return whole;
            }
            case Encoding::ShiftJIS:
            case Encoding::Big5:
                // A byte below 0x40 is never part of a pair (nor taken by a lead byte before it,
                // which then stands alone): the text up to the last such byte is settled.
                for (uint64_t i = length; i > checked; --i)
                    if (bytes[i - 1] < 0x40)
                        return i;
                return 0;
            default:
                // One byte, one character.
                return length;
            }
        }
    }

    PageTextDecoder::PageTextDecoder(core::StringView contentType) : m_contentType(contentType) {}

    void PageTextDecoder::Decide()
    {
        m_decided = true;
        core::String label = CharsetOfContentType(m_contentType);
        bool fromMeta = false;
        if (label.IsEmpty())
        {
            label = browser::HtmlEncodingPrescan(reinterpret_cast<const char*>(m_waiting.Data()), m_waiting.Count());
            fromMeta = !label.IsEmpty();
        }
        browser::encoding::Encoding encoding = browser::encoding::Encoding::UTF8;
        if (!label.IsEmpty())
        {
            if (!browser::encoding::EncodingFromLabel(label, encoding))
            {
                m_labelWarning =
                    core::FormatToString("The page is in {0}, which the engine cannot decode; read as UTF-8", label);
                encoding = browser::encoding::Encoding::UTF8;
            }
            else if (fromMeta && (encoding == browser::encoding::Encoding::UTF16LE ||
                                  encoding == browser::encoding::Encoding::UTF16BE))
                // A page that could declare itself in ASCII is not in UTF-16.
                encoding = browser::encoding::Encoding::UTF8;
        }
        // A byte-order mark overrides them all.
        const uint8_t* bytes = m_waiting.Data();
        const uint64_t count = m_waiting.Count();
        if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
            encoding = browser::encoding::Encoding::UTF8;
        else if (count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
            encoding = browser::encoding::Encoding::UTF16BE;
        else if (count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
            encoding = browser::encoding::Encoding::UTF16LE;
        m_encoding = encoding;
    }

    uint64_t PageTextDecoder::DecodeSettled(const uint8_t* bytes, uint64_t count, uint64_t checked, bool all,
                                            core::String& out)
    {
        const uint64_t settled = all ? count : PageTextSettledLength(bytes, count, checked, m_encoding);
        if (settled == 0)
            return 0;
        const uint64_t before = out.Length();
        if (!m_started)
        {
            // The first piece holds the byte-order mark, which the decoder drops.
            browser::encoding::Encoding used = m_encoding;
            browser::encoding::DecodeToUTF8(bytes, settled, m_encoding, out, used);
            m_encoding = used;
            m_started = true;
        }
        else
            browser::encoding::DecodeLabelled(bytes, settled, browser::encoding::EncodingName(m_encoding), out);
        if (m_encoding == browser::encoding::Encoding::UTF8)
        {
            // A replacement character is split by neither side's pieces: the input is cut after
            // ASCII bytes only, the output between characters.
            m_inputReplacements += PageTextCountReplacements(reinterpret_cast<const char*>(bytes), settled);
            m_outputReplacements += PageTextCountReplacements(out.Data() + before, out.Length() - before);
        }
        return settled;
    }

    void PageTextDecoder::DecodeWaiting(bool all, core::String& out)
    {
        const uint64_t count = m_waiting.Count();
        const uint64_t settled = DecodeSettled(m_waiting.Data(), count, m_checked, all, out);
        m_waiting.MoveRange(settled, 0, count - settled);
        m_waiting.SetCount(count - settled);
        // What still waits has been looked at.
        m_checked = count - settled;
    }

    void PageTextDecoder::Feed(const uint8_t* bytes, uint64_t length, core::String& out)
    {
        if (m_decided && m_waiting.IsEmpty())
        {
            // The usual case: the piece is decoded where it lies, and only its unsettled end waits.
            const uint64_t settled = DecodeSettled(bytes, length, 0, false, out);
            m_waiting.InsertRange(m_waiting.end(), bytes + settled, bytes + length);
            m_checked = length - settled;
            return;
        }
        if (length != 0)
            m_waiting.InsertRange(m_waiting.end(), bytes, bytes + length);
        if (!m_decided)
        {
            if (m_waiting.Count() < SniffLength)
                return;
            Decide();
        }
        DecodeWaiting(false, out);
    }

    void PageTextDecoder::Finish(core::String& out)
    {
        if (!m_decided)
            Decide();
        DecodeWaiting(true, out);
    }

    core::String PageTextDecoder::Warning() const
    {
        core::String warning = m_labelWarning;
        if (m_encoding == browser::encoding::Encoding::UTF8 && m_outputReplacements > m_inputReplacements)
        {
            if (!warning.IsEmpty())
                warning.AppendView("; "_sv);
            warning.AppendView("The page is not valid UTF-8"_sv);
        }
        return warning;
    }

    bool IsDocumentType(core::StringView essence)
    {
        return essence.IsEmpty() || essence.Equals("text/html"_sv) || essence.Equals("text/xml"_sv) ||
               essence.Equals("application/xml"_sv) || (essence.Length() >= 5 && PageTextEndsWith(essence, "+xml"_sv)) ||
               browser::MimeType::IsTextual(essence);
    }

    bool IsImageType(core::StringView essence)
    {
        if (essence.Equals("text/xml"_sv) || essence.Equals("application/xml"_sv) ||
            PageTextEndsWith(essence, "+xml"_sv) || essence.Length() <= 6)
            return false;
        return core::StringView(essence.Begin(), essence.Begin() + 6).Equals("image/"_sv);
    }

    bool ShouldDownload(const FetchResult& result)
    {
        if (result.status >= 400)
            return false;
        const core::String essence = browser::MimeType::ParseEssence(result.contentType);
        if (const core::String* disposition = result.FirstHeader("Content-Disposition"_sv))
            if (browser::downloads::ParseContentDisposition(*disposition).attachment)
                return true;
        if (IsImageType(essence))
            return false;
        return !IsDocumentType(essence);
    }
}
