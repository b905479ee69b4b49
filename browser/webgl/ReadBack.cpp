// readPixels: the validation of the read and of the destination, the read
// of the read framebuffer, and the conversion into client pixels.

#include "browser/webgl/Context.h"

#include "browser/webgl/Device.h"
#include "browser/webgl/GLEnums.h"

#include <algorithm>

namespace browser::webgl
{
    namespace
    {
        // ReadPixels asks this only after it has refused a format and type pair, to choose the
        // error. A format known here can give INVALID_OPERATION, an unknown one gives
        // INVALID_ENUM. Returning true does not mean that the read is allowed.
        bool ReadBackIsReadFormat(uint32_t format, bool webgl2) noexcept
        {
            if (format == gl::ALPHA || format == gl::RGB || format == gl::RGBA)
                return true;
            return webgl2 && (format == gl::RED || format == gl::RG || format == gl::RED_INTEGER ||
                              format == gl::RG_INTEGER || format == gl::RGB_INTEGER || format == gl::RGBA_INTEGER);
        }

        // The range test relies on the GL values from BYTE (0x1400) to FLOAT (0x1406) being
        // consecutive.
        bool ReadBackIsReadType(uint32_t type) noexcept
        {
            return (type >= gl::BYTE && type <= gl::FLOAT) || type == gl::HALF_FLOAT ||
                   type == gl::UNSIGNED_SHORT_4_4_4_4 || type == gl::UNSIGNED_SHORT_5_5_5_1 ||
                   type == gl::UNSIGNED_SHORT_5_6_5 || type == gl::UNSIGNED_INT_2_10_10_10_REV ||
                   type == gl::HALF_FLOAT_OES;
        }
    }

    // The checks run in a fixed order and the first failure returns, so the destination is
    // untouched until all of them have passed. Both read paths at the end then go through the same
    // convert lambda and differ in where the rows come from.
    void Context::ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format, uint32_t type,
                             const ArrayData& destination)
    {
        State& s = *state;
        if (s.lost)
            return;
        // 1.
        if (s.webgl2 && s.pixelPackBuffer && !s.packingToBuffer)
        {
            // A bound pack buffer rules out a read into client memory, unless packingToBuffer is
            // set.
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // 2.
        if (destination.data == nullptr || width < 0 || height < 0)
        {
            s.SetError(gl::INVALID_VALUE);
            return;
        }
        // 3-4.
        if (s.FramebufferStatus(s.readFramebuffer.Get()) != 0x8CD5)
        {
            s.SetError(gl::INVALID_FRAMEBUFFER_OPERATION);
            return;
        }
        const InternalFormat* readFormat = s.ReadAttachmentFormat(s.readFramebuffer.Get());
        if (readFormat == nullptr)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // 5.
        bool accepted;
        // The accepted pair follows the component class of the attachment. A signed integer
        // attachment takes RGBA_INTEGER with INT and nothing else, while a float attachment takes
        // RGBA with either UNSIGNED_BYTE or FLOAT.
        if (readFormat->componentType == ComponentType::SignedInteger)
            accepted = format == gl::RGBA_INTEGER && type == gl::INT;
        else if (readFormat->componentType == ComponentType::UnsignedInteger)
            accepted = format == gl::RGBA_INTEGER && type == gl::UNSIGNED_INT;
        else
            accepted = (format == gl::RGBA && type == gl::UNSIGNED_BYTE) ||
                       (readFormat->componentType == ComponentType::Float && format == gl::RGBA && type == gl::FLOAT) ||
                       (s.webgl2 && readFormat->storage == Storage::RGB10A2 && format == gl::RGBA &&
                        type == gl::UNSIGNED_INT_2_10_10_10_REV);
        if (!accepted)
        {
            // RGBA with SHORT names two known values that do not fit together, so it gives
            // INVALID_OPERATION. A format of 0 is no known name and gives INVALID_ENUM.
            s.SetError(ReadBackIsReadFormat(format, s.webgl2) && ReadBackIsReadType(type) ? gl::INVALID_OPERATION
                                                                                          : gl::INVALID_ENUM);
            return;
        }
        // 6.
        bool typeMatches;
        // The pair check above has already narrowed the types, so the last branch stands for
        // UNSIGNED_INT and UNSIGNED_INT_2_10_10_10_REV. A type newly accepted there needs its
        // array kind here too.
        if (type == gl::UNSIGNED_BYTE)
            typeMatches = destination.type == ArrayData::Uint8 || destination.type == ArrayData::Uint8Clamped;
        else if (type == gl::INT)
            typeMatches = destination.type == ArrayData::Int32;
        else if (type == gl::FLOAT)
            typeMatches = destination.type == ArrayData::Float32;
        else
            typeMatches = destination.type == ArrayData::Uint32;
        if (!typeMatches)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // 7. Sizes in 64 bits.
        const uint64_t pixelBytes = IsPackedType(type) ? TypeSize(type) : uint64_t(FormatComponents(format)) * TypeSize(type);
        // Pack values that are not positive fall back to neutral ones. The alignment must not be
        // 0, because the stride divides by it.
        const uint64_t alignment = s.pack.alignment > 0 ? uint64_t(s.pack.alignment) : 1;
        const uint64_t rowLength = s.pack.rowLength > 0 ? uint64_t(s.pack.rowLength) : uint64_t(width);
        const uint64_t skipPixels = s.pack.skipPixels > 0 ? uint64_t(s.pack.skipPixels) : 0;
        const uint64_t skipRows = s.pack.skipRows > 0 ? uint64_t(s.pack.skipRows) : 0;
        // Rounds the row up to the alignment: 3 RGBA byte pixels with alignment 8 take (12 + 7) /
        // 8 * 8 = 16 bytes.
        const uint64_t stride = (pixelBytes * rowLength + alignment - 1) / alignment * alignment;
        // The last row counts without its padding: 3 by 2 such pixels need 12 + 1 * 16 = 28 bytes,
        // not 32. An empty read is set to 0 apart, since height - 1 would wrap at height 0 with no
        // skipped rows.
        const uint64_t required =
            width == 0 || height == 0 ? 0 : pixelBytes * (uint64_t(width) + skipPixels) + (skipRows + uint64_t(height) - 1) * stride;
        // The row length must hold the skipped pixels and the width together, or one row would run
        // into the next.
        if (required > 4294967295u || rowLength < uint64_t(width) + skipPixels || destination.byteLength < required)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // An empty read leaves only after the checks, so bad arguments still raise their error.
        if (width == 0 || height == 0)
            return;
        // 8.
        int32_t readWidth = 0, readHeight = 0;
        // The lambda captures this pointer and the two sizes by reference, so each path has to set
        // them before convert runs.
        const InternalFormat* sourceFormat = nullptr;
        // Converts the read rows (pitch bytes apart, bottom row first) into the client's memory.
        const auto convert = [&](const uint8_t* rows, uint64_t pitch)
        {
            const int64_t framebufferWidth = readWidth;
            const int64_t framebufferHeight = readHeight;
            const uint64_t texelBytes = sourceFormat->storage == Storage::Integer ? 4u * sourceFormat->integerWords
                                                                                 : sourceFormat->TexelSize();
            const bool opaque = sourceFormat->alphaBits == 0 && format == gl::RGBA && type == gl::UNSIGNED_BYTE &&
                                !sourceFormat->IsInteger();
            // Clips the columns to the framebuffer. With x = -2, width 5 and a framebuffer 10
            // wide, first is 2 and last is min(5, 12) = 5, so pixels 2 to 4 are filled from
            // columns 0 to 2. Client pixels outside the framebuffer keep their old contents.
            const int64_t first = x < 0 ? -int64_t(x) : 0;
            const int64_t last = std::min<int64_t>(width, framebufferWidth - x);
            if (last <= first)
                return;
            for (int64_t i = 0; i < height; ++i)
            {
                const int64_t row = int64_t(y) + i;
                if (row < 0 || row >= framebufferHeight)
                    continue;
                const uint8_t* source = rows + uint64_t(row) * pitch + uint64_t(x + first) * texelBytes;
                // The offset uses i and first, not the clipped position, so a pixel keeps its
                // place in the client's rectangle even when rows or columns before it were
                // skipped.
                uint8_t* out = destination.data + skipRows * stride + skipPixels * pixelBytes + uint64_t(i) * stride +
                               uint64_t(first) * pixelBytes;
                const uint64_t count = uint64_t(last - first);
                sourceFormat->ConvertToClient(source, count, format, type, out);
                // A source without alpha bits reads as fully opaque. The step of 4 bytes holds
                // because opaque requires RGBA with UNSIGNED_BYTE.
                if (opaque)
                    for (uint64_t p = 0; p < count; ++p)
                        out[p * 4 + 3] = 255;
            }
        };
        // The drawing buffer of a context with alpha is converted straight from
        // the mapped read-back, without a copy of all its rows first.
        if (!s.readFramebuffer && s.attributes.alpha)
        {
            s.FramebufferSize(nullptr, readWidth, readHeight);
            s.ClearDrawingBuffer();
            // The flush has to precede Device::Read, or commands still queued would be missing
            // from the pixels.
            s.FlushCommands();
            Device* device = Device::Shared();
            sourceFormat = s.DrawingBufferFormat();
            if (!s.colorBuffer || device == nullptr || sourceFormat == nullptr)
                return;
            // Clamping to the real texture size keeps the clipping in convert from reaching past
            // the mapped rows.
            readWidth = std::min<int32_t>(readWidth, int32_t(s.colorBuffer->width));
            readHeight = std::min<int32_t>(readHeight, int32_t(s.colorBuffer->height));
            device->Read(s.colorBuffer.Get(), [&](const uint8_t* data, uint64_t rowPitch) { convert(data, rowPitch); });
            return;
        }
        core::Array<uint8_t> bytes;
        if (!s.ReadFramebuffer(s.readFramebuffer.Get(), bytes, sourceFormat, readWidth, readHeight) ||
            sourceFormat == nullptr)
            return;
        const uint64_t sourceTexelBytes = sourceFormat->storage == Storage::Integer ? 4u * sourceFormat->integerWords
                                                                                   : sourceFormat->TexelSize();
        // The copied rows are taken as tightly packed, so the pitch is the width times the texel
        // size. The mapped path passes the device's own pitch instead.
        convert(bytes.Data(), uint64_t(readWidth) * sourceTexelBytes);
    }
}
