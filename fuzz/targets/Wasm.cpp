// WebAssembly modules as WebAssembly.compile and new WebAssembly.Module take them: decoded and
// validated whole.
#include "FuzzInput.h"

#include "core/Exception.h"
#include "javascript/wasm/Module.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try
    {
        core::String error;
        javascript::wasm::Compile(data, size, error);
    }
    catch (const core::Exception&)
    {
    }
    return 0;
}
