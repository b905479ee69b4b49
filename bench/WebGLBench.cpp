// The WebGL context driven from C++ (our device: Direct3D 11, which Wine draws through Mesa's
// software rasteriser under the bench's Xvfb) against headless Chromium running a page with the same
// GL calls in the same display (tools/bench-webgl-chromium.py and tools/bench-webgl-page.html;
// headless Chromium draws WebGL only through SwiftShader, which the peer names). Both on a
// 1920 x 1080 canvas:
//   draws      10,000 draws of two triangles, a uniform set before each, then a 1 x 1 readPixels to
//              wait for the GPU (ms a frame, median of the frames);
//   bigdraw    one drawArrays of 1,000,000 small triangles and a 1 x 1 readPixels;
//   upload     texSubImage2D of 1920 x 1080 RGBA, a textured quad and the frame's presentation (ours
//              Present into the canvas surface, Chromium's the frame between two animation frames,
//              so its figure cannot fall below the display's frame interval);
//   readpixels readPixels of the whole 1920 x 1080 drawing buffer;
//   program    compileShader of two new shaders, linkProgram, and the first draw with it and a 1 x 1
//              readPixels, the program's text new each time;
//   memory     the private bytes that 16 textures of 1024 x 1024 RGBA (64 MiB) add once uploaded and
//              drawn with (ours this process's, Chromium's all its processes').
// Run on demand (tools/setup-bench-webgl installs Chromium):
//   xvfb-run -a tools/wine-run build/bench/veskarind_bench.exe [--quick] webgl
#include "bench/Bench.h"

#include "browser/canvas/CanvasSurface.h"
#include "browser/webgl/Context.h"
#include "browser/webgl/Device.h"
#include "browser/webgl/GLEnums.h"
#include "core/Windows.h"

#include <psapi.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
    namespace webgl = browser::webgl;
    namespace gl = browser::webgl::gl;

    // The Context methods take the same numeric tokens that a page's script passes to WebGL, so
    // these are plain GL enum values; the remaining ones used below come from GLEnums.h through
    // gl::.
    constexpr uint32_t WebGLBenchVertexShader = 0x8B31;
    constexpr uint32_t WebGLBenchFragmentShader = 0x8B30;
    constexpr uint32_t WebGLBenchArrayBuffer = 0x8892;
    constexpr uint32_t WebGLBenchStaticDraw = 0x88E4;
    constexpr uint32_t WebGLBenchTriangles = 0x0004;
    constexpr uint32_t WebGLBenchTexture2D = 0x0DE1;
    constexpr uint32_t WebGLBenchMinFilter = 0x2801;
    constexpr uint32_t WebGLBenchMagFilter = 0x2800;
    constexpr uint32_t WebGLBenchNearest = 0x2600;
    // Also the size of the uploaded texture and of the readPixels buffer: 1920 * 1080 * 4 =
    // 8,294,400 bytes each.
    constexpr int32_t WebGLBenchWidth = 1920;
    constexpr int32_t WebGLBenchHeight = 1080;

    // The factor 0.01 shrinks the -1..1 quad to 0.02 of clip space a side, about 19 x 11 pixels
    // here. The draw loop moves offset in steps of the same 0.02, so 100 x 100 quads lie edge to
    // edge.
    const char* const WebGLBenchQuadVertex = "attribute vec2 p;\nuniform vec2 offset;\n"
                                             "void main() { gl_Position = vec4(p * 0.01 + offset, 0.0, 1.0); }\n";
    // Shared by the draws and bigdraw steps; colour has to be set on each program linked from it,
    // since uniform values belong to the program.
    const char* const WebGLBenchColourFragment = "precision mediump float;\nuniform vec4 colour;\n"
                                                 "void main() { gl_FragColor = colour; }\n";
    const char* const WebGLBenchPointVertex = "attribute vec2 p;\nvoid main() { gl_Position = vec4(p, 0.0, 1.0); }\n";
    // Maps the quad's corners from -1..1 to texture coordinates 0..1, so one attribute serves for
    // both position and uv.
    const char* const WebGLBenchTextureVertex = "attribute vec2 p;\nvarying vec2 uv;\n"
                                                "void main() { uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }\n";
    const char* const WebGLBenchTextureFragment = "precision mediump float;\nuniform sampler2D image;\nvarying vec2 uv;\n"
                                                  "void main() { gl_FragColor = texture2D(image, uv); }\n";

    // The page's figures by name (ms, or KiB for memory), the renderer it names, or why none.
    struct WebGLBenchPeer
    {
        // Times are in ms under the page's step names; the memory figure is added apart under
        // "memory_kib", in KiB.
        std::map<std::string, double> figures;
        std::string renderer;
        // Empty means that figures were read; WebGLBenchRun tests this and not the size of the
        // map.
        std::string why;
    };

    uint64_t WebGLBenchPrivateBytes()
    {
        // PagefileUsage is the private commit on Windows; Wine leaves PrivateUsage of the _EX record at 0.
        PROCESS_MEMORY_COUNTERS counters = {};
        // The call needs the record's size filled in beforehand, as it tells which form of the
        // record was passed.
        counters.cb = sizeof counters;
        GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
        return counters.PagefileUsage;
    }

    // Owns a canvas surface with a WebGL context on it, and offers the few GL sequences the steps
    // share. The helpers work through the context's current bindings: Program leaves its program
    // in use, Positions its buffer on attribute 0 and Texture its texture bound, and the next draw
    // takes whatever was set last. Objects made here should be dropped before the canvas, which
    // WebGLBenchOurs ensures by declaring the canvas first.
    class WebGLBenchCanvas
    {
    public:
        WebGLBenchCanvas()
        {
            // The reference taken here is the one the destructor releases.
            surface = new browser::canvas::CanvasSurface(WebGLBenchWidth, WebGLBenchHeight);
            surface->AddReference();
            core::Ptr<webgl::Context> made = core::MakePtr<webgl::Context>();
            // The raw pointer has to be taken before the move below, which empties made and leaves
            // the surface as the context's owner.
            context = made.Get();
            surface->webgl = std::move(made);
            webgl::ContextAttributes attributes;
            // Without multisampling no resolve of samples enters the draw and read times.
            attributes.antialias = false;
            context->Create(surface, false, attributes);
            // Done here, after Create, so that the first timed step does not pay for making the
            // buffer.
            context->S().AllocateDrawingBuffer();
        }
        ~WebGLBenchCanvas() { surface->Release(); }
        // A copy would release the same surface reference a second time.
        WebGLBenchCanvas(const WebGLBenchCanvas&) = delete;
        WebGLBenchCanvas& operator=(const WebGLBenchCanvas&) = delete;

        // The reference is good only while this object lives, since the context belongs to the
        // surface.
        webgl::Context& C() { return *context; }

        // A linked program made current, or null with the logs printed.
        core::RCPtr<webgl::Program> Program(const std::string& vertex, const std::string& fragment)
        {
            core::RCPtr<webgl::Shader> vs = context->CreateShader(WebGLBenchVertexShader);
            core::RCPtr<webgl::Shader> fs = context->CreateShader(WebGLBenchFragmentShader);
            vs->source = core::String(core::StringView(vertex.data(), vertex.data() + vertex.size()));
            fs->source = core::String(core::StringView(fragment.data(), fragment.data() + fragment.size()));
            // Compile results are not tested here: a shader that failed makes the link fail, which
            // is why the message below prints both shader logs as well as the program's.
            context->CompileShader(vs.Get());
            context->CompileShader(fs.Get());
            core::RCPtr<webgl::Program> program = context->CreateProgram();
            context->AttachShader(program.Get(), vs.Get());
            context->AttachShader(program.Get(), fs.Get());
            // Must come before LinkProgram, as a binding takes effect only at the next link.
            // Positions feeds attribute 0 without asking the program, so p has to sit there in
            // each program.
            context->BindAttribLocation(program.Get(), 0, core::StringView("p"));
            context->LinkProgram(program.Get());
            if (!program->linkStatus)
            {
                std::printf("webgl: a program did not link: %s %s %s\n", vs->infoLog.View().Data(), fs->infoLog.View().Data(),
                            program->infoLog.View().Data());
                return {};
            }
            // Makes the program current, so the caller can set uniforms and draw at once; it also
            // replaces the program of the step before.
            context->UseProgram(program.Get());
            return program;
        }

        // A buffer of floats bound to attribute 0, two a vertex.
        core::RCPtr<webgl::Buffer> Positions(const std::vector<float>& values)
        {
            core::RCPtr<webgl::Buffer> buffer = core::MakeRCPtr<webgl::Buffer>(context->S().id, false);
            // Binding comes first because BufferData and VertexAttribPointer both act on the
            // buffer bound at that moment.
            context->BindBuffer(WebGLBenchArrayBuffer, buffer.Get());
            // The size is in bytes, four to a float. The const_cast is needed only because
            // ArrayData holds a mutable pointer, though this one is a source.
            webgl::ArrayData source{reinterpret_cast<uint8_t*>(const_cast<float*>(values.data())), values.size() * 4,
                                    webgl::ArrayData::Untyped};
            context->BufferData(WebGLBenchArrayBuffer, &source, WebGLBenchStaticDraw, 0, 0);
            // Two floats a vertex, packed tightly from offset 0: the quad's 12 floats make 6
            // vertices.
            context->VertexAttribPointer(0, 2, gl::FLOAT, false, false, 0, 0);
            // Sets the flag in the vertex array's state directly. With the attribute disabled, GL
            // would give each vertex the same constant value and the triangles would have no area.
            // The flag and pointer belong to the vertex array, not to a program, so they outlast a
            // change of program.
            context->S().vertexArray->attributes[0].enabled = true;
            return buffer;
        }

        // Sets one float vector whose component count is the length of the list, so four values
        // suit a vec4 and two a vec2. The program must be the current one. A name the linked
        // program does not have is passed over silently.
        void Uniform(webgl::Program& program, const char* name, std::initializer_list<float> values)
        {
            core::RCPtr<webgl::UniformLocation> location = context->GetUniformLocation(&program, core::StringView(name));
            if (location)
                context->SetUniformFloats(location.Get(), uint32_t(values.size()), values.begin(), values.size());
        }

        // A 1 x 1 readPixels: returns once the GPU has drawn everything before it.
        uint8_t Wait()
        {
            uint8_t pixel[4] = {};
            webgl::ArrayData data{pixel, 4, webgl::ArrayData::Uint8};
            // The pixel's value depends on the draws before it, so the call cannot return until
            // they are done; without it the timed steps would measure only the recording of
            // commands.
            context->ReadPixels(0, 0, 1, 1, gl::RGBA, gl::UNSIGNED_BYTE, data);
            // Callers add this byte to bench::g_sink, so the read has a visible use.
            return pixel[0];
        }

        // Leaves the new texture bound, so the next draw or TexSubImage2D uses it. With null
        // pixels only the storage is made, as the upload step wants; otherwise the vector must
        // hold width * height * 4 bytes.
        core::RCPtr<webgl::Texture> Texture(int32_t width, int32_t height, const std::vector<uint8_t>* pixels)
        {
            core::RCPtr<webgl::Texture> texture = core::MakeRCPtr<webgl::Texture>(context->S().id, false);
            context->BindTexture(WebGLBenchTexture2D, texture.Get());
            // GL's default minifying filter reads mipmaps, and only level 0 is given below, so the
            // filter has to be one that does without them.
            context->TexParameter(WebGLBenchTexture2D, WebGLBenchMinFilter, WebGLBenchNearest, false);
            context->TexParameter(WebGLBenchTexture2D, WebGLBenchMagFilter, WebGLBenchNearest, false);
            webgl::ArrayData data{pixels ? const_cast<uint8_t*>(pixels->data()) : nullptr, pixels ? pixels->size() : 0,
                                  webgl::ArrayData::Uint8};
            context->TexImage2D(WebGLBenchTexture2D, 0, gl::RGBA, width, height, 0, gl::RGBA, gl::UNSIGNED_BYTE,
                                pixels ? &data : nullptr);
            return texture;
        }

    private:
        // Holds one counted reference, from the constructor to the destructor.
        browser::canvas::CanvasSurface* surface = nullptr;
        // Borrowed from surface->webgl; it must not be used once the surface is released.
        webgl::Context* context = nullptr;
    };

    // Two triangles over the whole of clip space, six x, y pairs, hence the count of 6 in the
    // draws.
    std::vector<float> WebGLBenchQuad() { return {-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1}; }

    // 1,000,000 triangles of about one pixel on a grid over the canvas, as the page makes them.
    std::vector<float> WebGLBenchSmallTriangles()
    {
        std::vector<float> values;
        // 1,000,000 triangles * 3 vertices * 2 floats, reserved at once so that the vector does
        // not grow by copying.
        values.reserve(6000000);
        for (int i = 0; i < 1000000; ++i)
        {
            // The remainder picks the column and the integer quotient the row, 1000 of each. For i
            // = 1500: x = 500 / 500 - 1 = 0 and y = 1 / 500 - 1 = -0.998. The legs of 0.002 are
            // 1.92 and 1.08 pixels long, an area of about one pixel.
            const float x = float(i % 1000) / 500.0f - 1.0f, y = float(i / 1000) / 500.0f - 1.0f;
            const float values3[6] = {x, y, x + 0.002f, y, x, y + 0.002f};
            values.insert(values.end(), values3, values3 + 6);
        }
        return values;
    }

    // Runs the steps in turn on one canvas and returns ms by step name. Each step has its own
    // block, so its handles are dropped before the next begins. A program that does not link ends
    // the run early: the figures made so far are returned, and the two memory results keep the
    // values the caller gave them.
    std::map<std::string, double> WebGLBenchOurs(bool quick, double& memoryMiB, double& memoryPeakMiB)
    {
        std::map<std::string, double> figures;
        WebGLBenchCanvas canvas;
        webgl::Context& c = canvas.C();
        const int frames = quick ? 3 : 10;

        {
            core::RCPtr<webgl::Program> program = canvas.Program(WebGLBenchQuadVertex, WebGLBenchColourFragment);
            if (!program)
                return figures;
            core::RCPtr<webgl::Buffer> quad = canvas.Positions(WebGLBenchQuad());
            canvas.Uniform(*program, "colour", {0.2f, 0.6f, 0.9f, 1.0f});
            // Looked up once, so the frames time setting the uniform and not finding it.
            core::RCPtr<webgl::UniformLocation> offset = c.GetUniformLocation(program.Get(), core::StringView("offset"));
            std::vector<double> times, issued;
            // One frame more than is counted: frame 0 warms up and is left out, so 3 or 10 times
            // remain.
            for (int frame = 0; frame <= frames; ++frame)
            {
                const double start = bench::Now();
                for (int i = 0; i < 10000; ++i)
                {
                    // A column and row on a 100 x 100 grid: i = 250 gives x = 50 / 50 - 1 = 0 and
                    // y = 2 / 50 - 1 = -0.96.
                    const float at[2] = {float(i % 100) / 50.0f - 1.0f, float(i / 100) / 50.0f - 1.0f};
                    c.SetUniformFloats(offset.Get(), 2, at, 2);
                    c.DrawArrays(WebGLBenchTriangles, 0, 6);
                }
                // Taken before Wait, so calls - start is the time spent issuing the commands, and
                // the rest of the frame is their execution.
                const double calls = bench::Now();
                bench::g_sink = bench::g_sink + canvas.Wait();
                if (frame > 0)
                {
                    times.push_back(bench::Now() - start);
                    issued.push_back(calls - start);
                }
            }
            // bench::Now counts in seconds; the figures are kept in ms.
            figures["draws"] = bench::Median(times) * 1e3;
            figures["draws: the calls"] = bench::Median(issued) * 1e3;
            // The uniform calls alone, so that the draws' own share of the calls shows.
            const double start = bench::Now();
            for (int i = 0; i < 10000; ++i)
            {
                const float at[2] = {float(i % 100) / 50.0f - 1.0f, float(i / 100) / 50.0f - 1.0f};
                c.SetUniformFloats(offset.Get(), 2, at, 2);
            }
            // A single pass with no median, and no Wait, so this is the cost of the calls only.
            figures["draws: the uniform calls alone"] = (bench::Now() - start) * 1e3;
            // Draws of no vertices stop after the draw-time checks: their cost without recording.
            const double checks = bench::Now();
            for (int i = 0; i < 10000; ++i)
                c.DrawArrays(WebGLBenchTriangles, 0, 0);
            figures["draws: the checks alone"] = (bench::Now() - checks) * 1e3;
        }
        {
            core::RCPtr<webgl::Program> program = canvas.Program(WebGLBenchPointVertex, WebGLBenchColourFragment);
            if (!program)
                return figures;
            // A new program starts with its uniforms at zero, so the colour set for the step
            // before does not carry over.
            canvas.Uniform(*program, "colour", {0.9f, 0.3f, 0.1f, 1.0f});
            core::RCPtr<webgl::Buffer> triangles = canvas.Positions(WebGLBenchSmallTriangles());
            std::vector<double> times;
            for (int run = 0; run <= (quick ? 2 : 5); ++run)
            {
                const double start = bench::Now();
                // The count is in vertices: the 6,000,000 floats taken two at a time.
                c.DrawArrays(WebGLBenchTriangles, 0, 3000000);
                bench::g_sink = bench::g_sink + canvas.Wait();
                if (run > 0)
                    times.push_back(bench::Now() - start);
            }
            figures["bigdraw"] = bench::Median(times) * 1e3;
        }
        {
            core::RCPtr<webgl::Program> program = canvas.Program(WebGLBenchTextureVertex, WebGLBenchTextureFragment);
            if (!program)
                return figures;
            core::RCPtr<webgl::Buffer> quad = canvas.Positions(WebGLBenchQuad());
            // Storage is made before the loop, so each frame only replaces the contents.
            core::RCPtr<webgl::Texture> texture = canvas.Texture(WebGLBenchWidth, WebGLBenchHeight, nullptr);
            std::vector<uint8_t> pixels(size_t(WebGLBenchWidth) * WebGLBenchHeight * 4);
            std::vector<double> times;
            for (int frame = 0; frame <= frames; ++frame)
            {
                // Changes the red byte of each pixel before the clock starts, so each upload
                // carries new contents and the filling is not timed. In frame 1 the byte at i = 8
                // becomes 9; values wrap at 256.
                for (size_t i = 0; i < pixels.size(); i += 4)
                    pixels[i] = uint8_t(i + frame);
                webgl::ArrayData data{pixels.data(), pixels.size(), webgl::ArrayData::Uint8};
                const double start = bench::Now();
                c.TexSubImage2D(WebGLBenchTexture2D, 0, 0, 0, WebGLBenchWidth, WebGLBenchHeight, gl::RGBA, gl::UNSIGNED_BYTE, &data);
                c.DrawArrays(WebGLBenchTriangles, 0, 6);
                // Present and FrameConsumed are both inside the timed span. No pixel is read back
                // here, so the time ends when FrameConsumed returns.
                c.Present();
                c.FrameConsumed();
                if (frame > 0)
                    times.push_back(bench::Now() - start);
            }
            figures["upload"] = bench::Median(times) * 1e3;

            std::vector<uint8_t> read(size_t(WebGLBenchWidth) * WebGLBenchHeight * 4);
            webgl::ArrayData out{read.data(), read.size(), webgl::ArrayData::Uint8};
            // Draws again after the last Present and waits, so that the reads below find finished
            // contents and do not time the drawing.
            c.DrawArrays(WebGLBenchTriangles, 0, 6);
            canvas.Wait();
            // The vector still holds the upload times, which would otherwise enter the readpixels
            // median.
            times.clear();
            for (int run = 0; run <= frames; ++run)
            {
                const double start = bench::Now();
                c.ReadPixels(0, 0, WebGLBenchWidth, WebGLBenchHeight, gl::RGBA, gl::UNSIGNED_BYTE, out);
                if (run > 0)
                    times.push_back(bench::Now() - start);
            }
            bench::g_sink = bench::g_sink + read[read.size() / 2];
            figures["readpixels"] = bench::Median(times) * 1e3;
        }
        {
            // Set up once for all the programs of this step, since each of them has p at attribute
            // 0.
            core::RCPtr<webgl::Buffer> quad = canvas.Positions(WebGLBenchQuad());
            std::vector<double> times, built;
            for (int run = 0; run <= (quick ? 5 : 20); ++run)
            {
                char fragment[200];
                // The run number goes into the constant, 7.0 / 1000.0 in run 7, so that no
                // fragment text repeats and a result kept by source text cannot be used again. It
                // is written before the clock starts.
                std::snprintf(fragment, sizeof fragment,
                              "precision mediump float;\nvoid main() { gl_FragColor = vec4(%d.0 / 1000.0, 0.5, 0.25, 1.0); }\n", run);
                const double start = bench::Now();
                core::RCPtr<webgl::Program> program = canvas.Program(WebGLBenchPointVertex, fragment);
                if (!program)
                    return figures;
                // Up to here the time covers making, compiling, attaching and linking; what is put
                // off until the first draw falls in the remainder.
                const double linked = bench::Now();
                c.DrawArrays(WebGLBenchTriangles, 0, 6);
                bench::g_sink = bench::g_sink + canvas.Wait();
                if (run > 0)
                {
                    times.push_back(bench::Now() - start);
                    built.push_back(linked - start);
                }
            }
            figures["program"] = bench::Median(times) * 1e3;
            figures["program: compile and link"] = bench::Median(built) * 1e3;
        }
        {
            core::RCPtr<webgl::Program> program = canvas.Program(WebGLBenchTextureVertex, WebGLBenchTextureFragment);
            if (!program)
                return figures;
            core::RCPtr<webgl::Buffer> quad = canvas.Positions(WebGLBenchQuad());
            std::vector<core::RCPtr<webgl::Texture>> textures;
            // Read after the program and quad exist, so that they are not counted with the
            // textures.
            const uint64_t before = WebGLBenchPrivateBytes();
            memoryPeakMiB = bench::PeakPrivateMiB([&] {
                // Four MiB of source pixels that live only inside the lambda: they can add to the
                // peak, but are freed before the lasting rise is read.
                std::vector<uint8_t> pixels(1024 * 1024 * 4, 0x80);
                for (int i = 0; i < 16; ++i)
                {
                    pixels[0] = uint8_t(i);
                    // The vector is declared outside the lambda, so all 16 textures are still held
                    // when memoryMiB is computed.
                    textures.push_back(canvas.Texture(1024, 1024, &pixels));
                    // Draws with the texture just bound, so that each one is used and not merely
                    // uploaded.
                    c.DrawArrays(WebGLBenchTriangles, 0, 6);
                }
                bench::g_sink = bench::g_sink + canvas.Wait();
            });
            // The unsigned difference wraps if usage fell; the cast to signed turns that into a
            // small negative number, so a drop of 1 MiB gives -1.0.
            memoryMiB = double(int64_t(WebGLBenchPrivateBytes() - before)) / (1 << 20);
        }
        return figures;
    }

    // Runs the page through a host script and reads its report from the output. Each failure
    // returns with why set and no figures, so our own results can still be printed.
    WebGLBenchPeer WebGLBenchChromium(bool quick)
    {
        WebGLBenchPeer peer;
        const std::string& root = bench::SourceRootOnHost();
        if (root.empty())
        {
            peer.why = "the source tree is not known (no CMakeCache.txt beside the bench)";
            return peer;
        }
        std::string output;
        if (!bench::RunHostShell("/usr/bin/python3 '" + root + "/tools/bench-webgl-chromium.py'" + (quick ? " --quick" : ""), output,
                                 peer.why))
            return peer;
        // Looked at before the figures: a "missing" notice wins even if a report line is there
        // too, and its line becomes the reason.
        const size_t missing = output.find("missing ");
        // The last occurrence, so that earlier output with the same word is passed over.
        const size_t at = output.rfind("webgl ");
        if (missing != std::string::npos)
        {
            peer.why = output.substr(missing, output.find('\n', missing) - missing);
            return peer;
        }
        if (at == std::string::npos)
        {
            peer.why = "the page gave no figures: " + output.substr(0, 300);
            return peer;
        }
        // Skips the six characters of "webgl " and runs to the end of the line. If there is no
        // line end the length comes out huge, and substr cuts it to what is left.
        const std::string line = output.substr(at + 6, output.find('\n', at) - at - 6);
        const size_t rendererAt = line.find(" renderer ");
        // The figures are the first word of the line, so they must hold no space.
        bench::MergeBestFigures(peer.figures, line.substr(0, line.find(' ')));
        // The name may contain spaces, so it is taken to the end of the line.
        if (rendererAt != std::string::npos)
            peer.renderer = line.substr(rendererAt + 10);
        const size_t memoryAt = line.find(" memory_kib ");
        // 12 is the length of " memory_kib "; atof stops by itself at the first character after
        // the number.
        if (memoryAt != std::string::npos)
            peer.figures["memory_kib"] = std::atof(line.c_str() + memoryAt + 12);
        return peer;
    }

    void WebGLBenchRun(bool quick)
    {
        std::printf("\n-- webgl: the WebGL context from C++ against headless Chromium's page --\n");
        // Asked first, because the steps below need the device and the adapter's name is read from
        // it afterwards.
        if (webgl::Device::Shared() == nullptr)
        {
            std::printf("webgl: skipped, no Direct3D 11 device could be made.\n");
            return;
        }
        double memoryMiB = 0, memoryPeakMiB = 0;
        // Our canvas is local to this call, so it is gone before Chromium starts; the two never
        // draw at the same time.
        const std::map<std::string, double> ours = WebGLBenchOurs(quick, memoryMiB, memoryPeakMiB);
        const WebGLBenchPeer peer = WebGLBenchChromium(quick);
        const core::String adapter = webgl::Device::Shared()->AdapterName();
        // Wine names a default card; it draws through the X server's OpenGL, Mesa's llvmpipe under Xvfb.
        std::printf("Our device's adapter, as the system names it: %.*s\n", int(adapter.Length()), adapter.Data());
        if (!peer.why.empty())
            std::printf("webgl: headless Chromium has no figures: %s\n", peer.why.c_str());
        else
            std::printf("Chromium's renderer: %s\n", peer.renderer.c_str());
        // The keys must match the names WebGLBenchOurs stores and those the page reports; a
        // mismatch shows as a missing figure. The array also fixes the printing order, which the
        // maps would sort by name.
        static const struct
        {
            const char* key;
            const char* what;
        } rows[] = {
            {"draws", "10,000 two-triangle draws, a frame"},
            {"bigdraw", "one 1,000,000-triangle draw"},
            {"upload", "1920x1080 texSubImage2D and present"},
            {"readpixels", "readPixels 1920x1080"},
            {"program", "first draw of a new program"},
        };
        for (const auto& row : rows)
        {
            const auto mine = ours.find(row.key);
            const auto theirs = peer.figures.find(row.key);
            // Happens when a program failed to link and the run ended before this step. With both
            // figures there, they are turned back from ms to seconds for bench::Report.
            if (mine == ours.end())
                std::printf("%-44s no figure of ours\n", row.what);
            else if (theirs == peer.figures.end())
                std::printf("%-44s ours %10.3f ms   (no peer figure)\n", row.what, mine->second);
            else
                bench::Report(row.what, "ours", mine->second / 1e3, "headless Chromium", theirs->second / 1e3);
        }
        // Where our time goes: the calls that record the work, against the whole with its replay and the GPU.
        for (const char* key : {"draws: the calls", "draws: the uniform calls alone", "draws: the checks alone", "program: compile and link"})
            if (ours.count(key) != 0)
                std::printf("  of ours, %-34s %10.3f ms\n", key, ours.at(key));
        const auto theirMemory = peer.figures.find("memory_kib");
        // Printed without a line end, which each branch below supplies. Our figure is already in
        // MiB; Chromium's is in KiB and is divided by 1024, and a zero from it prints a ratio of 0
        // instead of dividing by it.
        std::printf("%-44s ours %.1f MiB (peak rise %.1f MiB)", "private bytes added by 64 MiB of textures", memoryMiB, memoryPeakMiB);
        if (theirMemory != peer.figures.end())
            std::printf("   headless Chromium %.1f MiB   ratio %.2f\n", theirMemory->second / 1024,
                        theirMemory->second > 0 ? memoryMiB / (theirMemory->second / 1024) : 0.0);
        else
            std::printf("\n");
        std::fflush(stdout);
    }

    VESKARIND_BENCH("webgl", WebGLBenchRun);
}
