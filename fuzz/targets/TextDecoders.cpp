// Bytes decoded to text in each encoding a document or fetched resource may name: the first byte
// picks the label, the rest is the body.
#include "FuzzInput.h"

#include "browser/net/Encoding.h"
#include "core/Exception.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const browser::encoding::LabelRow& row = browser::encoding::LabelTable[data[0] % browser::encoding::LabelCount];
    try
    {
        core::String out;
        browser::encoding::DecodeLabelled(data + 1, size - 1, row.label, out);
        core::String decoded;
        browser::encoding::Encoding used;
        browser::encoding::DecodeToUTF8(data + 1, size - 1, row.encoding, decoded, used);
        browser::encoding::DecodedText sheet = browser::encoding::DecodeResourceText(data + 1, size - 1, "", row.label);
    }
    catch (const core::Exception&)
    {
    }
    return 0;
}
