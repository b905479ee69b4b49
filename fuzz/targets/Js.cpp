// Scripts and modules as the runtime takes them: the parser with the stack limit the host gives
// it, then the bytecode compiler over the program and every function in it, as their first runs
// compile them. The input is the text's UTF-8, taken once as a classic script and once as a module.
#include "FuzzInput.h"

#include "core/Exception.h"
#include "javascript/compiler/CompiledScript.h"
#include "javascript/compiler/LazyCompile.h"
#include "javascript/compiler/Parser.h"
#include "javascript/compiler/ScopeAnalysis.h"
#include "javascript/runtime/PrimitiveString.h"

namespace
{
    void Compile(core::StringView source, bool module)
    {
        try
        {
            // One table for every input, as a runtime keeps one for all its parses.
            static javascript::AtomTable atoms;
            static const javascript::StringRef arguments = atoms.Intern(core::StringView("arguments"));
            javascript::Parser parser(atoms);
            // The shell's margin: 768 KiB of the stack for the parse.
            const char marker = 0;
            parser.SetStackLimit(reinterpret_cast<uint64_t>(&marker) - 768 * 1024);
            javascript::CompiledScriptRef script = parser.ParseScript(source, core::StringView("fuzz.js"), module);
            if (!script)
                return;
            javascript::CompileOnFirstRun(*script, script->program, true, arguments.Get(), nullptr, nullptr);
            if (script->analysis != nullptr)
                for (uint64_t i = 0; i < script->analysis->functions.Count(); ++i)
                    javascript::CompileOnFirstRun(*script, script->analysis->functions[i]->node, false,
                                                  arguments.Get(), nullptr, nullptr);
        }
        catch (const core::OutOfMemory&)
        {
        }
    }
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const core::StringView source = fuzz::AsText(data, size);
    Compile(source, false);
    Compile(source, true);
    return 0;
}
