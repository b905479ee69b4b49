#pragma once

// Form submission data: the entry list of a form with its submitter, the encoding a submission uses,
// and the three body formats (application/x-www-form-urlencoded, multipart/form-data, text/plain),
// plus the parser that reads a multipart/form-data body back into entries. Nothing here fires events
// or touches the network. Building the set never fails on content. Writing a multipart body reads
// the chosen files then and raises core::IOException, with a sentence naming the file, when one
// cannot be read; the parser reports malformed bodies by a false result, keeping the entries it
// completed. Allocation failure raises core::OutOfMemory.

#include "browser/forms/FormData.h"
#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::forms
{
    enum class FormEncoding : uint8_t
    {
        UrlEncoded = 0,
        Multipart = 1,
        TextPlain = 2,
    };

    // The submitter may be null.
    FormData BuildFormDataSet(dom::Element* form, dom::Element* submitter);
    // The submit button's attribute when it has one, else the form's (an empty view when absent);
    // true when either was present.
    bool SubmissionAttribute(const dom::Element* form, const dom::Element* submitter, core::StringView submitterName,
                             core::StringView formName, core::StringView& value) noexcept;
    FormEncoding GetFormEncoding(const dom::Element* form, const dom::Element* submitter) noexcept;
    bool GetSubmitterTarget(const dom::Element* submitter, core::StringView& target) noexcept;
    bool IsAutoDirectionalityControl(const dom::Element* element) noexcept;
    // "ltr" or "rtl" for a dirname entry.
    core::StringView DirnameDirection(const dom::Element* control);

    // Every line break becomes CR LF.
    core::String NormalizeLineBreaks(core::StringView text);
    core::String WriteUrlEncodedBody(const FormData& set);
    core::String WriteTextPlainBody(const FormData& set);
    // A fixed 22-character prefix and 16 random letters and digits.
    core::String MakeMultipartBoundary();
    core::Array<uint8_t> WriteMultipartBody(const FormData& set, core::StringView boundary);
    bool ParseMultipartBody(const uint8_t* bytes, uint64_t length, core::StringView boundary, FormData& set);
}
