// A whole HTML document through the tokenizer and tree builder, as a page loads one, then
// serialised back, as innerHTML reads it.
#include "browser/dom/Document.h"
#include "browser/dom/Serialization.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "core/Exception.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    // The first byte chooses whether scripting is on, which changes how noscript parses.
    const bool scripting = size > 0 && (data[0] & 1) != 0;
    try
    {
        browser::HtmlTreeBuilder builder;
        builder.scripting = scripting;
        builder.SetInput(core::StringView(text, text + size), nullptr);
        builder.Run();
        builder.Finish();
        core::Ptr<browser::dom::Document> document = builder.TakeDocument();
        core::String markup;
        browser::dom::SerializeChildrenAsHTML(document.Get(), markup, nullptr, scripting);
    }
    catch (const core::Exception&)
    {
    }
    return 0;
}
