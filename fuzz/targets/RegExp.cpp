// RegExp patterns as new RegExp and regular expression literals compile them: the first byte picks
// the flags, the rest is the pattern's UTF-8 (lone surrogates as their three-byte forms), given to the
// compiler as UTF-16 as a script's strings are.
#include "FuzzInput.h"

#include "core/Exception.h"
#include "javascript/regexp/RegExpProgram.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    javascript::RegExpFlags flags;
    flags.ignoreCase = (data[0] & 1) != 0;
    flags.multiline = (data[0] & 2) != 0;
    flags.dotAll = (data[0] & 4) != 0;
    flags.unicode = (data[0] & 8) != 0;
    flags.unicodeSets = (data[0] & 24) == 16; // never together with u
    flags.sticky = (data[0] & 32) != 0;
    flags.global = (data[0] & 64) != 0;
    flags.hasIndices = (data[0] & 128) != 0;
    core::Array<char16_t> pattern;
    fuzz::AppendUtf16(data + 1, data + size, pattern);
    try
    {
        core::String error;
        javascript::CompileRegExp(pattern.Data(), pattern.Count(), flags, error);
    }
    catch (const core::Exception&)
    {
    }
    return 0;
}
