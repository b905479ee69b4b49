// JSON text as the product reads it: settings, manifests, and the script engine's data.
#include "core/Exception.h"
#include "core/json/Reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    try
    {
        core::json::Value value = core::json::ParseJson(core::TStringView<core::UTF8>(text, text + size));
        (void)value;
    }
    catch (const core::Exception&)
    {
    }
    return 0;
}
