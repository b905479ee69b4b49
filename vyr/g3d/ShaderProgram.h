#pragma once

// Shader program files (".qsh", magic "qsh"): a small binary file that names
// the vertex and pixel sources of one program, in one variant per back end.
// The file names its sources; it does not contain them. All numbers are
// little-endian.
//
//   header   8 bytes: "qsh", version 1, alignment exponent (0 or 2),
//            source count N, program count M, one byte not read
//   N source entries: 8-byte entry header (byte 2: flags, bit 0 = the data is
//            a source path; bytes 4-5: data length L), L bytes of data, then
//            padding up to a multiple of 2^exponent
//   M program records of 8 bytes: vertex source index, pixel source index
//            (255: none), three further stage indices (must be 255), the
//            back-end code (IGraphics3D::GetBackend), two bytes not read

#include "core/Array.h"
#include "core/Function.h"
#include "core/PathName.h"

#include <cstdint>

namespace core
{
    class Stream;
}

namespace vyr::g3d
{
    class IGraphics3D;
    class IPixelShader;
    class IShader;
    class IVertexShader;

    // The file as read.
    class QSHFile
    {
    public:
        static constexpr uint8_t NoSource = 255;
        static constexpr uint8_t PathFlag = 0x01;

        struct SourceEntry
        {
            uint8_t header[8] = {};
            // Empty for entries without the path flag.
            core::PathName path;

            bool HasPath() const noexcept { return (header[2] & PathFlag) != 0; }
            uint16_t DataLength() const noexcept { return uint16_t(header[4] | (header[5] << 8)); }
        };

        struct ProgramRecord
        {
            uint8_t bytes[8] = {};

            uint8_t VertexSource() const noexcept { return bytes[0]; }
            uint8_t PixelSource() const noexcept { return bytes[1]; }
            uint8_t Backend() const noexcept { return bytes[5]; }
        };

        // Reads a file from the stream's position. Raises BadFormat (magic or
        // alignment), UnsupportedVersion, or the stream's core::EndOfStream
        // when the file is shorter than it says.
        static QSHFile Read(core::Stream& stream);

        uint8_t header[8] = {};
        core::Array<SourceEntry> sources;
        core::Array<ProgramRecord> programs;
    };

    // Turn a source path (as the file names it) into a compiled shader that
    // stays owned by the loader's owner and outlives the program.
    using VertexShaderLoader = core::Function<IVertexShader*(const core::PathName&)>;
    using PixelShaderLoader = core::Function<IPixelShader*(const core::PathName&)>;

    // Reads a program file and links the first program meant for the
    // device's back end from the shaders the loaders give for its sources.
    // The caller owns the program. No record for the back end raises
    // ShaderLanguageNotSupported; an index past the sources OutOfBoundsShader;
    // a record using further stages FeatureNotSupported; a used source
    // without a path a plain core::Exception; a record without a vertex
    // source, or a loader that gives no shader, GraphicsException. The
    // loaders' and the device's exceptions pass through.
    IShader* LoadShaderProgram(core::Stream* stream, VertexShaderLoader vertexLoader, PixelShaderLoader pixelLoader,
                               IGraphics3D* device);

    // The asset loaders' name for the same reader.
    inline IShader* ReadShaderSet(core::Stream* stream, VertexShaderLoader vertexLoader, PixelShaderLoader pixelLoader,
                                  IGraphics3D* device)
    {
        return LoadShaderProgram(stream, static_cast<VertexShaderLoader&&>(vertexLoader),
                                 static_cast<PixelShaderLoader&&>(pixelLoader), device);
    }
}
