// Content-Type values and data: URLs as responses and links carry them.
#include "FuzzInput.h"

#include "browser/net/DataURL.h"
#include "browser/net/MimeType.h"
#include "core/Exception.h"

// Gives the whole input to the Content-Type functions and then to the data: URL parser, with no
// byte set aside to choose between them. Results are dropped; a core::Exception ends the input
// quietly and skips the calls after it.
int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const core::StringView text = fuzz::AsText(data, size);
    try
    {
        core::String essence = browser::MimeType::ParseEssence(text);
        // Takes the essence just extracted, whereas IsValid below takes the raw input.
        browser::MimeType::IsValidEssence(essence);
        core::String charset = browser::MimeType::CharsetOf(text);
        core::String boundary = browser::MimeType::Parameter(text, "boundary");
        browser::MimeType::IsValid(text);
        core::Array<uint8_t> bytes;
        core::String mediaType;
        browser::ParseDataURL(text, bytes, &mediaType);
    }
    catch (const core::Exception&)
    {
    }
    return 0;
}
