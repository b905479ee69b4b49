/*
 * Parses a small binary program file and links one shader from it. The reader takes the header,
 * the source entries and the program records in a single forward pass, and the whole file is
 * parsed before a record is chosen. The loader then picks the first record whose back-end code
 * matches the device, checks its source indices, lets the caller's callbacks load the stages by
 * path and gives them to the device to link.
 */
#include "vyr/g3d/ShaderProgram.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Stream.h"
#include "vyr/g3d/Graphics3D.h"
#include "vyr/g3d/GraphicsException.h"
#include "vyr/g3d/Shader.h"

using namespace core::literals;

namespace vyr::g3d
{
    QSHFile QSHFile::Read(core::Stream& stream)
    {
        QSHFile file;
        stream.ReadExact(file.header, sizeof(file.header));
        if (file.header[0] != 'q' || file.header[1] != 's' || file.header[2] != 'h')
            throw BadFormat();
        if (file.header[3] != 1)
            throw UnsupportedVersion();
        const uint8_t exponent = file.header[4];
        if (exponent != 0 && exponent != 2)
            throw BadFormat();
        // The two exponents let through give an alignment of 1, which means no padding, or 4.
        const uint32_t alignment = 1u << exponent;

        const uint8_t sourceCount = file.header[5];
        file.sources.Reserve(sourceCount);
        core::Array<char> text;
        for (uint32_t i = 0; i < sourceCount; ++i)
        {
            SourceEntry entry;
            stream.ReadExact(entry.header, sizeof(entry.header));
            const uint32_t length = entry.DataLength();
            if (entry.HasPath())
            {
                text.Resize(length);
                stream.ReadExact(text.Data(), length);
                entry.path = core::PathName(core::StringView(text.Data(), text.Data() + length));
            }
            else
            {
                // Data without a path is passed over, but the stream must still move by its full
                // length, or the next entry header would be read from the middle of it.
                stream.Skip(length);
            }
            // Rounds the length up to the alignment and keeps the difference: 5 bytes at alignment
            // 4 round up to 8 and leave 3 to skip, 8 bytes leave 0. A length has 16 bits, so the
            // sum cannot overflow.
            const uint32_t padding = (length + alignment - 1) / alignment * alignment - length;
            if (padding != 0)
                stream.Skip(padding);
            file.sources.PushBack(static_cast<SourceEntry&&>(entry));
        }

        const uint8_t programCount = file.header[6];
        file.programs.Resize(programCount);
        if (programCount != 0)
            stream.ReadExact(file.programs.Data(), uint64_t(programCount) * sizeof(ProgramRecord));
        return file;
    }

    static_assert(sizeof(QSHFile::ProgramRecord) == 8, "program records are read as they lie in the file");

    IShader* LoadShaderProgram(core::Stream* stream, VertexShaderLoader vertexLoader, PixelShaderLoader pixelLoader,
                               IGraphics3D* device)
    {
        if (stream == nullptr || device == nullptr)
            core::ThrowInvalidArgument();
        const QSHFile file = QSHFile::Read(*stream);
        const uint8_t backend = device->GetBackend();
        const uint64_t sourceCount = file.sources.Count();

        for (const QSHFile::ProgramRecord& record : file.programs)
        {
            // The first matching record decides: it either gives the program or raises, and later
            // records for the same back end are not looked at.
            if (record.Backend() != backend)
                continue;

            const uint8_t vertexIndex = record.VertexSource();
            const uint8_t pixelIndex = record.PixelSource();
            // NoSource needs its own test: the count is at most 255, so an index of 255 would fail
            // the range check every time.
            if (vertexIndex != QSHFile::NoSource && vertexIndex >= sourceCount)
                throw OutOfBoundsShader();
            if (pixelIndex != QSHFile::NoSource && pixelIndex >= sourceCount)
                throw OutOfBoundsShader();
            for (int stage = 2; stage <= 4; ++stage)
            {
                if (record.bytes[stage] != QSHFile::NoSource)
                    throw FeatureNotSupported();
            }
            // A program cannot be linked without a vertex stage; refuse it
            // before any source is loaded.
            if (vertexIndex == QSHFile::NoSource)
                throw GraphicsException("vertex shader is required"_sv);

            const QSHFile::SourceEntry& vertexSource = file.sources[vertexIndex];
            // The reader skipped this entry's data, so there is no path to hand to the loader.
            if (!vertexSource.HasPath())
                throw core::Exception();
            // An empty loader counts as one that found nothing and ends in the same exception.
            IVertexShader* vertexShader = vertexLoader ? vertexLoader(vertexSource.path) : nullptr;
            if (vertexShader == nullptr)
                throw GraphicsException(core::FormatToString("vertex shader '{0}' could not be loaded",
                                                             vertexSource.path.ToString()));

            IPixelShader* pixelShader = nullptr;
            if (pixelIndex != QSHFile::NoSource)
            {
                const QSHFile::SourceEntry& pixelSource = file.sources[pixelIndex];
                if (!pixelSource.HasPath())
                    throw core::Exception();
                pixelShader = pixelLoader ? pixelLoader(pixelSource.path) : nullptr;
                // Linking without the stage the file names would draw wrongly
                // without a word.
                if (pixelShader == nullptr)
                    throw GraphicsException(core::FormatToString("pixel shader '{0}' could not be loaded",
                                                                 pixelSource.path.ToString()));
            }
            return device->CreateShader(vertexShader, pixelShader);
        }
        throw ShaderLanguageNotSupported();
    }
}
