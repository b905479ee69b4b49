#pragma once

// Small builders of WebAssembly binaries for the tests: LEB128 numbers,
// sections, and a module of one function type and one body.

#include "javascript/wasm/Module.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace javascript::wasm::test
{
    using Bytes = std::vector<uint8_t>;

    inline void AppendU(Bytes& out, uint64_t value)
    {
        do
        {
            uint8_t byte = value & 0x7F;
            value >>= 7;
            if (value != 0)
                byte |= 0x80;
            out.push_back(byte);
        } while (value != 0);
    }

    inline void AppendS(Bytes& out, int64_t value)
    {
        for (;;)
        {
            const uint8_t byte = value & 0x7F;
            value >>= 7;
            if ((value == 0 && (byte & 0x40) == 0) || (value == -1 && (byte & 0x40) != 0))
            {
                out.push_back(byte);
                return;
            }
            out.push_back(byte | 0x80);
        }
    }

    inline Bytes Cat(std::initializer_list<Bytes> parts)
    {
        Bytes out;
        for (const Bytes& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    }

    inline Bytes U(uint64_t value)
    {
        Bytes out;
        AppendU(out, value);
        return out;
    }

    inline Bytes S(int64_t value)
    {
        Bytes out;
        AppendS(out, value);
        return out;
    }

    inline Bytes Header() { return {0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00}; }

    inline Bytes Section(uint8_t id, const Bytes& content)
    {
        Bytes out{id};
        AppendU(out, content.size());
        out.insert(out.end(), content.begin(), content.end());
        return out;
    }

    // A vector: its count, then the items.
    inline Bytes Vec(std::initializer_list<Bytes> items)
    {
        Bytes out;
        AppendU(out, items.size());
        for (const Bytes& item : items)
            out.insert(out.end(), item.begin(), item.end());
        return out;
    }

    inline Bytes Name(const std::string& text)
    {
        Bytes out;
        AppendU(out, text.size());
        out.insert(out.end(), text.begin(), text.end());
        return out;
    }

    // func type (params) -> (results), each a list of value-type bytes.
    inline Bytes FuncType(const Bytes& params, const Bytes& results)
    {
        Bytes out{0x60};
        AppendU(out, params.size());
        out.insert(out.end(), params.begin(), params.end());
        AppendU(out, results.size());
        out.insert(out.end(), results.begin(), results.end());
        return out;
    }

    // A body: local declarations (count, type byte pairs) and code.
    inline Bytes Body(const Bytes& locals, const Bytes& code)
    {
        Bytes inner = locals;
        inner.insert(inner.end(), code.begin(), code.end());
        Bytes out;
        AppendU(out, inner.size());
        out.insert(out.end(), inner.begin(), inner.end());
        return out;
    }

    // A module of one function of the given type and body, with optional
    // extra sections (tables, memories, tags, globals, exports, elements,
    // data count: whole, in section order) between the function and code
    // sections.
    inline Bytes OneFunction(const Bytes& type, const Bytes& locals, const Bytes& code, const Bytes& before = {},
                             const Bytes& after = {})
    {
        return Cat({Header(), Section(1, Vec({type})), Section(3, Vec({U(0)})), before, after,
                    Section(10, Vec({Body(locals, code)}))});
    }

    inline Bytes NoLocals() { return U(0); }

    struct CompileResult
    {
        ModuleRef module;
        std::string error;
    };

    inline CompileResult CompileBytes(const Bytes& bytes)
    {
        core::String error;
        ModuleRef module = Compile(bytes.data(), bytes.size(), error);
        return {module, std::string(error.Data(), error.Length())};
    }

    // The message of a refused binary without its " @+offset" part, or "" when accepted.
    inline std::string RefusalOf(const Bytes& bytes)
    {
        const CompileResult result = CompileBytes(bytes);
        if (result.module)
            return "";
        const std::string::size_type at = result.error.rfind(" @+");
        return at == std::string::npos ? result.error : result.error.substr(0, at);
    }

    inline std::vector<uint32_t> CodeOf(const CompileResult& result, uint32_t function = 0)
    {
        const core::Array<uint32_t>& code = result.module->code[function].code;
        return std::vector<uint32_t>(code.begin(), code.end());
    }
}
