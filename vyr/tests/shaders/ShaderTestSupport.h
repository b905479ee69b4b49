#pragma once

// What the shader tests share: a plain Direct3D 11 device for compiling and
// linking stages without the rest of the back end, sources as streams, and a
// log sink that keeps the lines written while it is registered.

#include "core/Log.h"
#include "core/MemoryStream.h"
#include "core/PathName.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "vyr/g3d/Graphics3D.h"
#include "vyr/g3d/d3d11/Shader.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

struct ID3D11Device;

namespace vyr::test
{
    inline std::string Std(core::StringView text) { return std::string(text.Begin(), text.End()); }
    inline core::StringView View(const std::string& text)
    {
        return core::StringView(text.data(), text.data() + text.size());
    }

    // A stream over the text (which must outlive it).
    inline core::MemoryStream Source(const std::string& text) { return core::MemoryStream(text.data(), text.size()); }

    // The lines logged while the sink is alive, as "level text".
    class LogLines final : public core::LogSink
    {
    public:
        LogLines() { core::AddLogSink(this); }
        ~LogLines() override { core::RemoveLogSink(this); }
        LogLines(const LogLines&) = delete;
        LogLines& operator=(const LogLines&) = delete;

        void Write(const char*, int32_t, core::LogLevel level, const core::String& text) override
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(std::to_string(level) + " " + Std(text.View()));
        }

        std::vector<std::string> Lines()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_lines;
        }

        // Whether a line starts with the prefix.
        bool Has(const std::string& prefix)
        {
            for (const std::string& line : Lines())
            {
                if (line.compare(0, prefix.size(), prefix) == 0)
                    return true;
            }
            return false;
        }

    private:
        std::mutex m_mutex;
        std::vector<std::string> m_lines;
    };

    // One Direct3D 11 device for the whole test program, for compiling and
    // linking stages directly.
    ID3D11Device* TestDevice();

    // One device of the 3D interface (without a window) for the whole test
    // program, for what needs the rest of the back end.
    g3d::IGraphics3D& Graphics();

    // The pixels of an R8G8B8A8 texture's first level, row by row, four bytes each.
    std::vector<uint8_t> ReadPixels(g3d::ITexture* texture);

    inline g3d::d3d11::IncludeOpener NoIncludes()
    {
        return [](const core::PathName&) -> core::Ptr<core::Stream> { return nullptr; };
    }

    inline core::Ptr<g3d::d3d11::VertexShader> CompileVertex(const std::string& text, const char* name = "vertex",
                                                             g3d::d3d11::IncludeOpener opener = NoIncludes())
    {
        core::MemoryStream source = Source(text);
        return core::Ptr<g3d::d3d11::VertexShader>(new g3d::d3d11::VertexShader(
            nullptr, TestDevice(), &source, name, g3d::ShaderLanguage::HLSL50, static_cast<g3d::d3d11::IncludeOpener&&>(opener)));
    }

    inline core::Ptr<g3d::d3d11::PixelShader> CompilePixel(const std::string& text, const char* name = "pixel",
                                                           g3d::d3d11::IncludeOpener opener = NoIncludes())
    {
        core::MemoryStream source = Source(text);
        return core::Ptr<g3d::d3d11::PixelShader>(new g3d::d3d11::PixelShader(
            nullptr, TestDevice(), &source, name, g3d::ShaderLanguage::HLSL50, static_cast<g3d::d3d11::IncludeOpener&&>(opener)));
    }
}
