// An XML document's bytes as a page loads one (encoding detection included), then serialised back.
#include "FuzzInput.h"

#include "browser/dom/Serialization.h"
#include "browser/xml/XmlParser.h"
#include "core/Exception.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try
    {
        browser::xml::ErrorReport report;
        core::String encoding;
        core::Ptr<browser::dom::Document> document =
            browser::xml::ParseDocument(data, size, "application/xml", &report, &encoding);
        if (document)
        {
            core::String out;
            browser::dom::SerializeAsXML(document.Get(), false, out);
        }
    }
    catch (const core::Exception&)
    {
    }
    return 0;
}
