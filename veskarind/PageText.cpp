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
        core::String label = CharsetOfContentType(result.contentType);
        bool fromMeta = false;
        if (label.IsEmpty())
        {
            label = browser::HtmlEncodingPrescan(reinterpret_cast<const char*>(result.body.Data()), result.body.Count());
            fromMeta = !label.IsEmpty();
        }
        browser::encoding::Encoding encoding = browser::encoding::Encoding::UTF8;
        if (!label.IsEmpty())
        {
            if (!browser::encoding::EncodingFromLabel(label, encoding))
            {
                page.warning =
                    core::FormatToString("The page is in {0}, which the engine cannot decode; read as UTF-8", label);
                encoding = browser::encoding::Encoding::UTF8;
            }
            else if (fromMeta && (encoding == browser::encoding::Encoding::UTF16LE ||
                                  encoding == browser::encoding::Encoding::UTF16BE))
                // A page that could declare itself in ASCII is not in UTF-16.
                encoding = browser::encoding::Encoding::UTF8;
        }
        browser::encoding::Encoding used = encoding;
        browser::encoding::DecodeToUTF8(result.body.Data(), result.body.Count(), encoding, page.text, used);
        if (used == browser::encoding::Encoding::UTF8 &&
            PageTextCountReplacements(page.text.Data(), page.text.Length()) >
                PageTextCountReplacements(reinterpret_cast<const char*>(result.body.Data()), result.body.Count()))
        {
            if (!page.warning.IsEmpty())
                page.warning.AppendView("; "_sv);
            page.warning.AppendView("The page is not valid UTF-8"_sv);
        }
        return page;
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
