#include "browser/forms/FormSubmission.h"

#include "browser/css/CssText.h"
#include "browser/dom/Element.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/FormState.h"
#include "browser/net/Encoding.h"
#include "browser/net/URL.h"
#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/Format.h"
#include "core/PathName.h"
#include "core/Random.h"

#include <cstring>

namespace browser::forms
{
    namespace
    {
        bool IsSubmissionBlank(char c) noexcept { return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' '; }

        core::StringView TrimSubmissionBlanks(core::StringView text) noexcept
        {
            const char* begin = text.Begin();
            const char* end = text.End();
            while (begin != end && IsSubmissionBlank(*begin))
                ++begin;
            while (end != begin && IsSubmissionBlank(end[-1]))
                --end;
            return core::StringView(begin, end);
        }

        core::StringView TrimSpacesAndTabs(core::StringView text) noexcept
        {
            const char* begin = text.Begin();
            const char* end = text.End();
            while (begin != end && (*begin == ' ' || *begin == '\t'))
                ++begin;
            while (end != begin && (end[-1] == ' ' || end[-1] == '\t'))
                --end;
            return core::StringView(begin, end);
        }

        bool InsideDatalist(const dom::Element* element) noexcept
        {
            for (dom::Node* node = element->parent; node != nullptr && dom::IsElement(node); node = node->parent)
                if (static_cast<dom::Element*>(node)->IsHTML("datalist"))
                    return true;
            return false;
        }

        // Grows geometrically: bodies are built from many small appends.
        void AppendBodyBytes(core::Array<uint8_t>& out, const void* data, uint64_t length)
        {
            if (length == 0)
                return;
            const uint64_t needed = out.Count() + length;
            if (needed < out.Count())
                throw core::OutOfMemory();
            if (needed > out.Capacity())
            {
                uint64_t capacity = out.Capacity() < 256 ? 256 : out.Capacity();
                while (capacity < needed)
                    capacity = capacity > UINT64_MAX / 2 ? needed : capacity * 2;
                out.Reserve(capacity);
            }
            std::memcpy(out.Data() + out.Count(), data, length);
            out.SetCount(needed);
        }

        // Copies the runs between line breaks whole: one append per run, not per byte.
        void AppendWithNormalisedLineBreaks(core::String& out, core::StringView text)
        {
            const char* run = text.Begin();
            const char* const end = text.End();
            for (const char* p = run; p != end; ++p)
            {
                if (*p != '\r' && *p != '\n')
                    continue;
                dom::AppendGrowing(out, core::StringView(run, p));
                dom::AppendGrowing(out, "\r\n");
                if (*p == '\r' && p + 1 != end && p[1] == '\n')
                    ++p;
                run = p + 1;
            }
            dom::AppendGrowing(out, core::StringView(run, end));
        }

        void AppendBodyText(core::Array<uint8_t>& out, core::StringView text)
        {
            AppendBodyBytes(out, text.Begin(), text.Length());
        }

        // Line breaks normalised first for names; file names keep theirs.
        void AppendEscapedMultipartName(core::Array<uint8_t>& out, core::StringView text, bool normalise)
        {
            core::String normalised;
            if (normalise)
            {
                normalised = NormalizeLineBreaks(text);
                text = normalised.View();
            }
            for (char c : text)
            {
                if (c == '\r')
                    AppendBodyText(out, "%0D");
                else if (c == '\n')
                    AppendBodyText(out, "%0A");
                else if (c == '"')
                    AppendBodyText(out, "%22");
                else
                    AppendBodyBytes(out, &c, 1);
            }
        }

        // The chosen file's bytes, read now; a file that is gone or changed since it was chosen
        // stops the body with a clear message.
        void AppendChosenFile(core::Array<uint8_t>& out, const FormDataEntry& entry)
        {
            core::Array<uint8_t> bytes;
            if (!entry.fileData.ReadAll(bytes))
                throw core::IOException(core::FormatToString(
                    "The file \"{0}\" chosen for the field \"{1}\" could not be read, so the form was not sent.",
                    entry.fileName, entry.name));
            AppendBodyBytes(out, bytes.Data(), bytes.Count());
        }

        // Finds needle in the bytes from position; UINT64_MAX when absent.
        uint64_t FindMultipartBytes(const uint8_t* bytes, uint64_t length, uint64_t from, core::StringView needle) noexcept
        {
            const uint64_t n = needle.Length();
            if (n == 0 || length < n)
                return UINT64_MAX;
            const char first = needle[0];
            for (uint64_t i = from; i + n <= length; ++i)
            {
                const void* hit = std::memchr(bytes + i, first, length - n + 1 - i);
                if (hit == nullptr)
                    return UINT64_MAX;
                i = static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - bytes);
                if (std::memcmp(bytes + i, needle.Begin(), n) == 0)
                    return i;
            }
            return UINT64_MAX;
        }

        struct MultipartDisposition
        {
            bool hasName = false;
            core::StringView name;
            bool hasFileName = false;
            core::StringView fileName;
        };

        bool ParseContentDisposition(core::StringView value, MultipartDisposition& out) noexcept
        {
            const char* p = value.Begin();
            const char* end = value.End();
            const char* semicolon = p;
            while (semicolon != end && *semicolon != ';')
                ++semicolon;
            if (!EqualsIgnoringAsciiCase(TrimSpacesAndTabs(core::StringView(p, semicolon)), "form-data"))
                return false;
            p = semicolon;
            while (p != end)
            {
                while (p != end && (*p == ';' || *p == ' ' || *p == '\t'))
                    ++p;
                if (p == end)
                    break;
                const char* nameStart = p;
                while (p != end && *p != '=' && *p != ';')
                    ++p;
                const core::StringView name = TrimSpacesAndTabs(core::StringView(nameStart, p));
                if (p == end || *p == ';')
                    continue; // a parameter without a value is ignored
                ++p;
                while (p != end && (*p == ' ' || *p == '\t'))
                    ++p;
                core::StringView parameter;
                if (p != end && *p == '"')
                {
                    const char* start = ++p;
                    while (p != end && *p != '"')
                        ++p;
                    parameter = core::StringView(start, p);
                    if (p != end)
                        ++p;
                }
                else
                {
                    const char* start = p;
                    while (p != end && *p != ';')
                        ++p;
                    const char* stop = p;
                    while (stop != start && (stop[-1] == ' ' || stop[-1] == '\t'))
                        --stop;
                    parameter = core::StringView(start, stop);
                }
                if (EqualsIgnoringAsciiCase(name, "name"))
                {
                    out.hasName = true;
                    out.name = parameter;
                }
                else if (EqualsIgnoringAsciiCase(name, "filename"))
                {
                    out.hasFileName = true;
                    out.fileName = parameter;
                }
            }
            return true;
        }

        enum class DelimiterEnd
        {
            Fail,
            Done,
            Part,
        };

        DelimiterEnd ReadDelimiterEnd(const uint8_t* bytes, uint64_t length, uint64_t& position) noexcept
        {
            bool close = false;
            if (length - position >= 2 && bytes[position] == '-' && bytes[position + 1] == '-')
            {
                close = true;
                position += 2;
            }
            while (position < length && (bytes[position] == ' ' || bytes[position] == '\t'))
                ++position;
            if (close && position == length)
                return DelimiterEnd::Done;
            if (length - position < 2 || bytes[position] != '\r' || bytes[position + 1] != '\n')
                return DelimiterEnd::Fail;
            position += 2;
            return close ? DelimiterEnd::Done : DelimiterEnd::Part;
        }
    }

    bool SubmissionAttribute(const dom::Element* form, const dom::Element* submitter, core::StringView submitterName,
                             core::StringView formName, core::StringView& value) noexcept
    {
        if (submitter != nullptr && IsSubmitButton(submitter) && HasAttribute(submitter, submitterName))
        {
            value = AttributeValue(submitter, submitterName);
            return true;
        }
        value = AttributeValue(form, formName);
        return HasAttribute(form, formName);
    }

    FormEncoding GetFormEncoding(const dom::Element* form, const dom::Element* submitter) noexcept
    {
        core::StringView value;
        SubmissionAttribute(form, submitter, "formenctype", "enctype", value);
        value = TrimSubmissionBlanks(value);
        if (EqualsIgnoringAsciiCase(value, "multipart/form-data"))
            return FormEncoding::Multipart;
        if (EqualsIgnoringAsciiCase(value, "text/plain"))
            return FormEncoding::TextPlain;
        return FormEncoding::UrlEncoded;
    }

    bool GetSubmitterTarget(const dom::Element* submitter, core::StringView& target) noexcept
    {
        if (submitter == nullptr || !IsSubmitButton(submitter) || !HasAttribute(submitter, "formtarget"))
            return false;
        target = TrimSubmissionBlanks(AttributeValue(submitter, "formtarget"));
        return true;
    }

    bool IsAutoDirectionalityControl(const dom::Element* element) noexcept
    {
        if (element->IsHTML("textarea"))
            return true;
        if (!element->IsHTML("input"))
            return false;
        static const char* const types[] = {"hidden", "text", "search", "tel", "url", "email", "password",
                                            "submit", "reset", "button"};
        const core::StringView type = element->InputType();
        for (const char* name : types)
            if (type.Equals(name))
                return true;
        return false;
    }

    core::StringView DirnameDirection(const dom::Element* control)
    {
        for (const dom::Node* node = control; node != nullptr && dom::IsElement(node); node = node->parent)
        {
            const dom::Element* element = static_cast<const dom::Element*>(node);
            if (!HasAttribute(element, "dir"))
                continue;
            const core::StringView dir = TrimSubmissionBlanks(AttributeValue(element, "dir"));
            if (EqualsIgnoringAsciiCase(dir, "ltr"))
                return "ltr";
            if (EqualsIgnoringAsciiCase(dir, "rtl"))
                return "rtl";
            if (!EqualsIgnoringAsciiCase(dir, "auto"))
                continue;
            if (element != control)
                return "ltr";
            const core::String value = SanitisedValue(control);
            const char* cursor = value.Data();
            const char* end = cursor + value.Length();
            while (cursor < end)
            {
                const uint32_t c = core::Utf8::NextBounded(cursor, end);
                if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
                    (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF))
                    return "rtl";
                if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x1FFF) ||
                    (c >= 0x2C00 && c <= 0x2FFF) || c >= 0x3040)
                    return "ltr";
            }
            return "ltr";
        }
        return "ltr";
    }

    FormData BuildFormDataSet(dom::Element* form, dom::Element* submitter)
    {
        FormData set;
        for (dom::Element* field : SubmittableElements(form))
        {
            if (InsideDatalist(field))
                continue;
            const bool isInput = field->IsHTML("input");
            const core::StringView type = isInput ? field->InputType() : core::StringView();
            const bool buttonLike = field->IsHTML("button") ||
                                    (isInput && (type.Equals("submit") || type.Equals("button") ||
                                                 type.Equals("reset") || type.Equals("image")));
            if (IsDisabled(field) || (buttonLike && field != submitter) || (IsCheckable(field) && !IsChecked(field)))
                continue;
            const core::StringView name = AttributeValue(field, "name");
            if (isInput && type.Equals("image"))
            {
                core::String prefix;
                if (!name.IsEmpty())
                    prefix = core::FormatToString("{0}.", name);
                const int32_t x = field->rareData ? field->rareData->selectedX : 0;
                const int32_t y = field->rareData ? field->rareData->selectedY : 0;
                set.Append(core::FormatToString("{0}x", prefix), core::FormatToString("{0}", x));
                set.Append(core::FormatToString("{0}y", prefix), core::FormatToString("{0}", y));
                continue;
            }
            if (name.IsEmpty())
                continue;
            if (field->IsHTML("select"))
            {
                for (dom::Element* option : SelectedOptions(field))
                    if (!IsDisabled(option))
                        set.Append(name, OptionValue(option));
            }
            else if (IsCheckable(field))
                set.Append(name, HasAttribute(field, "value") ? AttributeValue(field, "value") : core::StringView("on"));
            else if (isInput && type.Equals("file"))
            {
                const core::Array<PickedFile>& files = SelectedFiles(field);
                if (files.IsEmpty())
                {
                    FormDataEntry entry;
                    entry.name = core::String(name);
                    entry.isFile = true;
                    entry.contentType = core::String("application/octet-stream");
                    set.Add(static_cast<FormDataEntry&&>(entry));
                }
                for (uint64_t i = 0; i < files.Count(); ++i)
                {
                    // The entry names the file; its bytes are read only when a body is written.
                    FormDataEntry entry;
                    entry.name = core::String(name);
                    entry.isFile = true;
                    entry.fileName = files[i].name;
                    entry.contentType = files[i].contentType;
                    entry.lastModified = files[i].lastModified;
                    entry.hasLastModified = files[i].hasLastModified;
                    entry.sourceElement = field;
                    entry.fileIndex = i;
                    entry.hasFileData = true;
                    entry.fileData = files[i].parts;
                    set.Add(static_cast<FormDataEntry&&>(entry));
                }
            }
            else if (isInput && type.Equals("hidden") && EqualsIgnoringAsciiCase(name, "_charset_"))
                set.Append(name, "UTF-8");
            else if (field->IsHTML("textarea"))
                set.Append(name, NormalizeLineBreaks(SanitisedValue(field)));
            else if (!isInput || ValueModeOf(type) == ValueMode::Default || ValueModeOf(type) == ValueMode::DefaultOn)
                set.Append(name, AttributeValue(field, "value"));
            else
                set.Append(name, SanitisedValue(field));

            const core::StringView dirname = AttributeValue(field, "dirname");
            if (!dirname.IsEmpty() && IsAutoDirectionalityControl(field))
                set.Append(dirname, DirnameDirection(field));
        }
        return set;
    }

    core::String NormalizeLineBreaks(core::StringView text)
    {
        core::String result;
        result.Reserve(text.Length());
        AppendWithNormalisedLineBreaks(result, text);
        return result;
    }

    core::String WriteUrlEncodedBody(const FormData& set)
    {
        core::StringPairArray pairs;
        pairs.Reserve(set.entries.Count());
        for (const FormDataEntry& entry : set.entries)
            pairs.PushBack(core::StringPair{NormalizeLineBreaks(entry.name),
                                            entry.isFile ? core::String(entry.fileName.View())
                                                         : NormalizeLineBreaks(entry.value)});
        return SerializeFormURLEncoded(pairs);
    }

    core::String WriteTextPlainBody(const FormData& set)
    {
        core::String body;
        for (const FormDataEntry& entry : set.entries)
        {
            AppendWithNormalisedLineBreaks(body, entry.name);
            dom::AppendByte(body, '=');
            if (entry.isFile)
                dom::AppendGrowing(body, entry.fileName);
            else
                AppendWithNormalisedLineBreaks(body, entry.value);
            dom::AppendGrowing(body, "\r\n");
        }
        return body;
    }

    core::String MakeMultipartBoundary()
    {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        uint8_t random[16];
        core::RandomBytes(random, sizeof(random));
        core::String boundary("----WebKitFormBoundary");
        for (uint8_t byte : random)
            dom::AppendByte(boundary, alphabet[byte % 62]);
        return boundary;
    }

    core::Array<uint8_t> WriteMultipartBody(const FormData& set, core::StringView boundary)
    {
        core::Array<uint8_t> body;
        for (const FormDataEntry& entry : set.entries)
        {
            AppendBodyText(body, "--");
            AppendBodyText(body, boundary);
            AppendBodyText(body, "\r\nContent-Disposition: form-data; name=\"");
            AppendEscapedMultipartName(body, entry.name, true);
            AppendBodyText(body, "\"");
            if (entry.isFile)
            {
                AppendBodyText(body, "; filename=\"");
                AppendEscapedMultipartName(body, entry.fileName, false);
                AppendBodyText(body, "\"\r\nContent-Type: ");
                AppendBodyText(body, entry.contentType.IsEmpty() ? core::StringView("application/octet-stream")
                                                                 : entry.contentType.View());
            }
            AppendBodyText(body, "\r\n\r\n");
            if (!entry.isFile)
                AppendBodyText(body, NormalizeLineBreaks(entry.value));
            else if (entry.hasFileData)
                AppendChosenFile(body, entry);
            else
                AppendBodyText(body, entry.value);
            AppendBodyText(body, "\r\n");
        }
        AppendBodyText(body, core::FormatToString("--{0}--\r\n", boundary));
        return body;
    }

    bool ParseMultipartBody(const uint8_t* bytes, uint64_t length, core::StringView boundary, FormData& set)
    {
        if (boundary.IsEmpty())
            return false;
        const core::String opening = core::FormatToString("--{0}", boundary);
        const core::String inner = core::FormatToString("\r\n--{0}", boundary);
        uint64_t position = 0;
        if (length >= opening.Length() && std::memcmp(bytes, opening.Data(), opening.Length()) == 0)
            position = opening.Length();
        else
        {
            const uint64_t found = FindMultipartBytes(bytes, length, 0, inner);
            if (found == UINT64_MAX)
                return false;
            position = found + inner.Length();
        }
        for (;;)
        {
            const DelimiterEnd end = ReadDelimiterEnd(bytes, length, position);
            if (end == DelimiterEnd::Fail)
                return false;
            if (end == DelimiterEnd::Done)
                return true;

            MultipartDisposition disposition;
            bool hasContentType = false;
            core::StringView contentType;
            for (;;)
            {
                const uint64_t lineEnd = FindMultipartBytes(bytes, length, position, "\r\n");
                if (lineEnd == UINT64_MAX)
                    return false;
                const core::StringView line(reinterpret_cast<const char*>(bytes + position),
                                            reinterpret_cast<const char*>(bytes + lineEnd));
                position = lineEnd + 2;
                if (line.IsEmpty())
                    break;
                const char* colon = static_cast<const char*>(std::memchr(line.Begin(), ':', line.Length()));
                if (colon == nullptr)
                    continue;
                const core::StringView name = TrimSpacesAndTabs(core::StringView(line.Begin(), colon));
                const core::StringView value = TrimSpacesAndTabs(core::StringView(colon + 1, line.End()));
                if (EqualsIgnoringAsciiCase(name, "content-disposition"))
                {
                    if (!ParseContentDisposition(value, disposition))
                        return false;
                }
                else if (EqualsIgnoringAsciiCase(name, "content-type"))
                {
                    hasContentType = true;
                    contentType = value;
                }
            }
            if (!disposition.hasName || position >= length)
                return false;
            const uint64_t partEnd = FindMultipartBytes(bytes, length, position, inner);
            if (partEnd == UINT64_MAX)
                return false;
            const char* partBegin = reinterpret_cast<const char*>(bytes + position);
            const uint64_t partLength = partEnd - position;

            FormDataEntry entry;
            encoding::AppendUTF8Replacing(entry.name, disposition.name);
            if (disposition.hasFileName)
            {
                entry.isFile = true;
                encoding::AppendUTF8Replacing(entry.fileName, disposition.fileName);
                if (hasContentType)
                    encoding::AppendUTF8Replacing(entry.contentType, contentType);
                else
                    entry.contentType = core::String("text/plain");
                entry.value = core::String(partBegin, partLength);
            }
            else
                encoding::AppendUTF8Replacing(entry.value, partBegin, partLength);
            set.Add(static_cast<FormDataEntry&&>(entry));
            position = partEnd + inner.Length();
        }
    }
}
