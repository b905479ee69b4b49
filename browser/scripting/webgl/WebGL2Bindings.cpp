// The WebGL 2 methods of WebGL2RenderingContext: buffer copies and read-back from the buffers'
// in-memory contents, blits, texture layers, invalidation, read and draw buffer selection,
// multisample renderbuffers, immutable and 3D textures with their array, pixel-buffer and
// compressed forms, integer vertex attributes, instanced and range draws, per-buffer clears, the
// unsigned and non-square uniform forms, and the WebGL 2 constants.
//
// Every method checks its receiver (a WebGL 2 context wrapper, else "Illegal invocation"), then its
// argument count, converts its arguments left to right, and only then looks at the context: a lost
// context makes it a no-op. GL misuse is recorded on the context, never thrown.

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/canvas/CanvasBindings.h"
#include "browser/scripting/webgl/WebGLBindingSupport.h"
#include "browser/scripting/webgl/WebGLMethodTable.h"
#include "browser/webgl/Context.h"
#include "browser/webgl/Formats.h"
#include "browser/webgl/GLEnums.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"
#include "core/Format.h"

#include <cstring>

namespace browser::scripting
{
    namespace webgl2_methods
    {
        namespace
        {
            using namespace webgl_binding;
            using State = webgl::Context::State;

            // Callers divide byte lengths by the result, so a type code without a component size
            // counts as single bytes instead of giving a division by zero.
            uint32_t ElementSizeOf(uint8_t code) noexcept
            {
                const uint32_t size = webgl::ComponentSize(code);
                return size != 0 ? size : 1;
            }

            // ---- buffers

            void CopyBufferSubData(webgl::Context& live, State& s, GLenum readTarget, GLenum writeTarget,
                                   GLintptr readOffset, GLintptr writeOffset, GLsizeiptr size)
            {
                // A binding is reached through its slot. A null slot means that the target is no
                // buffer target at all, while a slot holding null means that nothing is bound
                // there; the two lead to different errors below.
                core::RCPtr<webgl::Buffer>* readSlot = live.GetBufferBinding(readTarget);
                core::RCPtr<webgl::Buffer>* writeSlot = live.GetBufferBinding(writeTarget);
                if (readSlot == nullptr || writeSlot == nullptr)
                {
                    s.SetError(webgl::gl::INVALID_ENUM);
                    return;
                }
                // Must come before the casts to unsigned further down, which would turn a negative
                // offset into a huge one.
                if (readOffset < 0 || writeOffset < 0 || size < 0)
                {
                    s.SetError(webgl::gl::INVALID_VALUE);
                    return;
                }
                webgl::Buffer* from = readSlot->Get();
                webgl::Buffer* to = writeSlot->Get();
                if (from == nullptr || to == nullptr)
                {
                    s.SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                // A buffer of class 0 can be paired with any other. Otherwise class 1 goes only
                // with class 1: classes 1 and 2 are refused, while two different classes that are
                // both not 1 may be mixed.
                if (from->bindClass != 0 && to->bindClass != 0 && (from->bindClass == 1) != (to->bindClass == 1))
                {
                    s.SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                const uint64_t r = uint64_t(readOffset), w = uint64_t(writeOffset), n = uint64_t(size);
                // Checks both ends, wrapped sums, and overlap within one buffer. In the same
                // buffer, reading 8 bytes at 0 and writing at 4 overlaps (0 < 12 and 4 < 8) and is
                // refused; writing at 8 is accepted, since 8 < 8 is false.
                if (r + n > from->data.Count() || w + n > to->data.Count() || r + n < r || w + n < w ||
                    (from == to && r < w + n && w < r + n))
                {
                    s.SetError(webgl::gl::INVALID_VALUE);
                    return;
                }
                // Comes after the checks, so an empty copy with a bad range still records its
                // error, while a valid one leaves the version alone.
                if (n == 0)
                    return;
                std::memmove(to->data.Data() + w, from->data.Data() + r, n);
                // The version marks a change of contents, so it goes up only once bytes have
                // really been written.
                ++to->version;
            }

            void GetBufferSubData(webgl::Context& live, State& s, GLenum target, GLintptr srcByteOffset,
                                  ArrayBufferView view, GLint64 dstOffsetArgument, GLuint length)
            {
                // A negative offset becomes a very large unsigned number and is then caught by the
                // comparison with the view's element count, so it needs no test of its own.
                const uint64_t dstOffset = uint64_t(dstOffsetArgument);
                core::RCPtr<webgl::Buffer>* slot = live.GetBufferBinding(target);
                if (slot == nullptr)
                {
                    s.SetError(webgl::gl::INVALID_ENUM);
                    return;
                }
                if (srcByteOffset < 0)
                {
                    s.SetError(webgl::gl::INVALID_VALUE);
                    return;
                }
                webgl::Buffer* buffer = slot->Get();
                const bool feedbackActive = s.transformFeedback && s.transformFeedback->active;
                // A buffer in use by the active transform feedback cannot be read back, because
                // its contents are still being produced.
                if (buffer == nullptr || (feedbackActive && buffer->transformFeedbackUses > 0))
                {
                    s.SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                // The destination offset and the length count elements of the view, while the
                // source offset counts bytes. For a Float32Array of 8 elements, offset 2 and
                // length 0 give n = 6, so 24 bytes are written from byte 8 of the view on.
                const webgl::ArrayData bytes = GetViewBytes(*view);
                const uint64_t e = ElementSizeOf(bytes.type);
                const uint64_t elements = bytes.byteLength / e;
                if (dstOffset > elements)
                {
                    s.SetError(webgl::gl::INVALID_VALUE);
                    return;
                }
                // A length of 0 means the rest of the view. The subtraction cannot go below zero,
                // because the offset was checked just above.
                const uint64_t n = length != 0 ? length : elements - dstOffset;
                if (dstOffset + n > elements)
                {
                    s.SetError(webgl::gl::INVALID_VALUE);
                    return;
                }
                const uint64_t count = n * e;
                const uint64_t from = uint64_t(srcByteOffset);
                // The view's limits are settled by now; this checks the buffer's, so a read past
                // its end records an error and leaves the view untouched.
                if (from + count > buffer->data.Count() || from + count < from)
                {
                    s.SetError(webgl::gl::INVALID_VALUE);
                    return;
                }
                // An empty view or buffer may have a null data pointer, which memcpy does not
                // allow even for zero bytes.
                if (count != 0)
                    std::memcpy(bytes.data + dstOffset * e, buffer->data.Data() + from, count);
            }

            // ---- framebuffers

            void BlitFramebuffer(webgl::Context& live, State&, GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1,
                                 GLint dstX0, GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter)
            {
                live.BlitFramebuffer(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter);
            }

            // Takes the whole call and not just the live context, because the containers are
            // refreshed on a lost context too, where the attachment itself is skipped. The refresh
            // comes last so that it sees the new attachment.
            void FramebufferTextureLayer(const GLCall& call, GLenum target, GLenum attachment, webgl::Texture* texture,
                                         GLint level, GLint layer)
            {
                if (!call.Lost())
                    call.Context()->FramebufferTextureLayer(target, attachment, texture, level, layer);
                RefreshBoundContainers(call);
            }

            // Passes 0 and 0 in the places where the sub-rectangle form passes its width and
            // height; otherwise both forms end in the same context call.
            void InvalidateFramebuffer(webgl::Context& live, State&, GLenum target, const UintSequence& attachments)
            {
                live.InvalidateFramebuffer(target, attachments.Data(), attachments.Count(), 0, 0);
            }

            // x and y are converted for their side effects only: the whole attachment is what an
            // invalidation may drop.
            void InvalidateSubFramebuffer(webgl::Context& live, State&, GLenum target, const UintSequence& attachments,
                                          GLint, GLint, GLsizei width, GLsizei height)
            {
                // Width and height go along although the position does not.
                live.InvalidateFramebuffer(target, attachments.Data(), attachments.Count(), width, height);
            }

            // The choice is kept by whichever read framebuffer is bound: in the framebuffer object
            // if there is one, else in the context state for the default framebuffer. Each accepts
            // different values, so the error depends on the binding as well as on the value.
            void ReadBuffer(State& s, GLenum src)
            {
                // Eight color attachments are selectable, 0x8CE0 for the first to 0x8CE7 for the
                // last.
                const bool attachment0To7 = src >= 0x8CE0 && src <= 0x8CE7;
                if (webgl::Framebuffer* framebuffer = s.readFramebuffer.Get())
                {
                    // With a framebuffer object bound, 0x8CE2 is stored. 0x8CE9 lies in the
                    // attachment range but past the eighth, so it is INVALID_OPERATION, and 0x1234
                    // is no read buffer at all, hence INVALID_ENUM.
                    if (src == 0 || attachment0To7)
                        framebuffer->readBuffer = src;
                    else if (src == 0x0405 || (src >= 0x8CE8 && src <= 0x8CFF))
                        s.SetError(webgl::gl::INVALID_OPERATION);
                    else
                        s.SetError(webgl::gl::INVALID_ENUM);
                    return;
                }
                // The default framebuffer has no color attachments, so naming one of the eight is
                // a valid value in the wrong state and not an unknown enum.
                if (src == 0 || src == 0x0405)
                    s.defaultReadBuffer = src;
                else if (attachment0To7)
                    s.SetError(webgl::gl::INVALID_OPERATION);
                else
                    s.SetError(webgl::gl::INVALID_ENUM);
            }

            webgl::Value GetInternalformatParameter(webgl::Context& live, State&, GLenum target, GLenum internalFormat,
                                                    GLenum pname)
            {
                return live.GetInternalformatParameter(target, internalFormat, pname);
            }

            void RenderbufferStorageMultisample(webgl::Context& live, State&, GLenum target, GLsizei samples,
                                                GLenum format, GLsizei width, GLsizei height)
            {
                // Goes to the context's general storage call, which takes the sample count as an
                // argument.
                live.RenderbufferStorage(target, samples, format, width, height);
            }

            // ---- textures

            void TexStorage2D(webgl::Context& live, State&, GLenum target, GLsizei levels, GLenum format, GLsizei width,
                              GLsizei height)
            {
                // By the GL rules this fixes the format, size and number of levels for good; later
                // uploads can only replace contents through the sub-image calls.
                live.TexStorage2D(target, levels, format, width, height);
            }

            void TexStorage3D(webgl::Context& live, State&, GLenum target, GLsizei levels, GLenum format, GLsizei width,
                              GLsizei height, GLsizei depth)
            {
                live.TexStorage3D(target, levels, format, width, height, depth);
            }

            // The view from element srcOffset on; false when srcOffset passes its end.
            bool ViewFromElement(const javascript::Value& view, uint64_t srcOffset, uint64_t lengthOverride,
                                 webgl::ArrayData& outData)
            {
                // The output is written before the checks, so a caller may use it only when the
                // result is true.
                outData = GetViewBytes(view);
                const uint64_t e = ElementSizeOf(outData.type);
                const uint64_t elements = outData.byteLength / e;
                // An offset equal to the element count passes and gives an empty slice; only one
                // beyond it fails. A negative offset from script arrives here as a huge number and
                // fails too.
                if (srcOffset > elements)
                    return false;
                // Written as a subtraction, which cannot go below zero after the check above,
                // because adding offset and length could wrap around.
                if (lengthOverride != 0 && lengthOverride > elements - srcOffset)
                    return false;
                outData.data += srcOffset * e;
                // A lengthOverride of 0 means everything up to the end. For a Uint16Array of 10
                // elements with srcOffset 4, the data moves on by 8 bytes and 12 bytes remain; a
                // lengthOverride of 3 leaves 6.
                outData.byteLength = (lengthOverride != 0 ? lengthOverride : elements - srcOffset) * e;
                // An empty slice gets a valid address of its own, so it does not point just past
                // the view's end or carry a null pointer from an empty view.
                if (outData.byteLength == 0)
                    outData.data = EmptyBytes();
                return true;
            }

            // The upload from the bound pixel-unpack buffer, with the flag that lets the context take
            // its bytes as client data.
            template <typename Upload>
            void UploadFromUnpackBuffer(const GLCall& call, int64_t offset, uint32_t type, Upload&& upload)
            {
                if (call.Lost())
                    return;
                webgl::ArrayData data;
                // No upload takes place unless the buffer yields the data for this offset and
                // type.
                if (!PixelBufferData(call, false, offset, type, data))
                    return;
                State& s = call.Context()->S();
                // The flag covers just this one upload. If it stayed set, a later upload of real
                // client data would be taken for one from the buffer.
                s.unpackingFromBuffer = true;
                upload(data);
                s.unpackingFromBuffer = false;
            }

            // A DOM image source of texImage3D and texSubImage3D, read, checked and cropped by the
            // unpack parameters into depth images of width x height: 0 ready, 1 nothing more to do
            // (an error was recorded, or the context is lost), 2 not an image source at all.
            uint8_t ReadImageSource3D(const GLCall& call, const javascript::Value& value, int32_t width, int32_t height,
                                      int32_t depth, webgl::ImageSource& outSource)
            {
                TexImageSourceView view;
                // The source is read even on a lost context, since the lost state is looked at
                // only after the arguments have been examined. A value that is no image source
                // leaves with 2 and records no error, which lets the caller try it as a number.
                const uint8_t status = ReadTexImageSource(*call.call, value, view);
                if (status == TexImageSourceNotAccepted)
                    return 2;
                webgl::Context* live = call.Context();
                // An image source cannot be combined with a bound pixel-unpack buffer. A
                // cross-origin source is let through here so that it ends in the SecurityError
                // below and not in a GL error.
                if (live != nullptr && live->S().pixelUnpackBuffer && status != TexImageSourceNotOriginClean)
                {
                    call.Error(webgl::gl::INVALID_OPERATION);
                    return 1;
                }
                if (status == TexImageSourceNotOriginClean)
                {
                    // On a lost context the cross-origin source raises nothing, and the call
                    // simply ends.
                    if (!call.Lost())
                        ThrowDOMException(call.runtime, "SecurityError",
                                          core::FormatToString("Failed to execute '{0}' on '{1}': The source contains "
                                                               "cross-origin data, and may not be loaded.",
                                                               call.method, call.interfaceName));
                    return 1;
                }
                if (status == TexImageSourceUnusable)
                {
                    call.Error(webgl::gl::INVALID_VALUE);
                    return 1;
                }
                if (call.Lost())
                    return 1;
                if (status == TexImageSourceUsable)
                {
                    outSource.width = view.width;
                    outSource.height = view.height;
                    outSource.pixels = view.pixels;
                    outSource.rowStride = view.rowPitch;
                    outSource.isImageBitmap = view.fromBitmap != 0;
                    outSource.bitmapPremultiply = view.bitmapPremultiplied != 0;
                }
                // The crop: skipped pixels, rows and images, images of imageHeight rows.
                State& s = call.Context()->S();
                // Negative sizes must be gone before the sums below and before the casts to
                // uint32_t at the end, which would turn them into huge dimensions.
                if (width < 0 || height < 0 || depth < 0)
                {
                    s.SetError(webgl::gl::INVALID_VALUE);
                    return 1;
                }
                // The unpack parameters are widened to 64 bits so that the products and sums below
                // do not overflow 32-bit integers.
                const int64_t skipPixels = s.unpack.skipPixels, skipRows = s.unpack.skipRows;
                const int64_t skipImages = s.unpack.skipImages;
                // An imageHeight of 0 means that the images follow each other without gaps.
                const int64_t imageHeight = s.unpack.imageHeight > 0 ? s.unpack.imageHeight : height;
                // The last image needs only its own height, not a full imageHeight. With height 4,
                // imageHeight 6, skipImages 1, depth 3 and skipRows 2, that is 6 * (1 + 3 - 1) + 2
                // + 4 = 24 rows. With depth 0 only the skipped part must fit, here 2 + 6 = 8.
                const int64_t rows = depth == 0 ? skipRows + skipImages * imageHeight
                                                : imageHeight * (skipImages + depth - 1) + skipRows + height;
                // A source 64 wide and 192 high just fits three unskipped images of 64 x 64, as 64
                // * 2 + 64 = 192; a fourth would be refused.
                if (skipPixels + width > int64_t(outSource.width) || rows > int64_t(outSource.height))
                {
                    s.SetError(webgl::gl::INVALID_OPERATION);
                    return 1;
                }
                // Flipped, the images are counted from the bottom of the source and step upwards.
                const bool flip = !outSource.isImageBitmap && s.unpackFlipY;
                const int64_t pitch = int64_t(outSource.rowStride);
                // The pointer moves only if there is something to copy. For an empty crop the
                // computed start could lie outside the pixels.
                if (width > 0 && height > 0 && depth > 0 && outSource.pixels != nullptr)
                {
                    const int64_t top = skipRows + skipImages * imageHeight;
                    // In a source of 192 rows with images of 64 rows and no skips, the flipped
                    // start is row 192 - 0 - 64 = 128, and the negative slice stride set below
                    // then leads to rows 64 and 0. Unflipped, the start is simply top.
                    const int64_t firstRow = flip ? int64_t(outSource.height) - top - height : top;
                    // Four bytes per pixel are assumed, whatever format the upload asks for; the
                    // source is always RGBA-sized here.
                    outSource.pixels += firstRow * pitch + skipPixels * 4;
                }
                // From here on the size is that of one image, while rowStride still spans the full
                // source row, so stepping from row to row jumps over the columns that were cropped
                // away.
                outSource.width = uint32_t(width);
                outSource.height = uint32_t(height);
                // Signed, because flipped images are walked from the bottom upwards. It uses
                // imageHeight and not height, so any gap between images is skipped.
                outSource.sliceStride = (flip ? -imageHeight : imageHeight) * pitch;
                return 0;
            }

            // The srcOffset form of texImage3D and texSubImage3D: the view at the index from element
            // srcOffset (the next argument) on.
            template <typename Upload>
            void UploadViewFrom(const GLCall& call, const javascript::Value& source, uint64_t index, Upload&& upload)
            {
                // Null is refused as well, since this form requires a view; TexSubImage3D deals
                // with null before it comes here.
                if (!IsArrayBufferView(source))
                    ThrowGLParameterType(call, index, "ArrayBufferView");
                // Converted before the lost test, because the conversion can run script or throw
                // and must do so on a lost context too.
                const uint64_t srcOffset = uint64_t(ArgLongLong(call, index + 1));
                if (call.Lost())
                    return;
                webgl::ArrayData data;
                // The 0 asks for everything from the offset to the end. Whether that is enough for
                // the texture is left to the context.
                if (!ViewFromElement(source, srcOffset, 0, data))
                {
                    call.Error(webgl::gl::INVALID_OPERATION);
                    return;
                }
                upload(&data);
            }

            // Their other forms: none, a view, a DOM image source (given to uploadSource), or else an
            // offset into the bound pixel-unpack buffer. Nothing is uploaded on a lost context.
            template <typename Upload, typename UploadSource>
            void UploadData3D(const GLCall& call, const javascript::Value& source, int32_t width, int32_t height,
                              int32_t depth, uint32_t type, Upload&& upload, UploadSource&& uploadSource)
            {
                // The null pointer tells the context that no data was given, which is different
                // from an empty view.
                if (source.IsNullish())
                {
                    if (!call.Lost())
                        upload(nullptr);
                    return;
                }
                // Tested before the image sources, so a view is not examined as one.
                if (IsArrayBufferView(source))
                {
                    if (call.Lost())
                        return;
                    const webgl::ArrayData data = GetViewBytes(source);
                    upload(&data);
                    return;
                }
                webgl::ImageSource image;
                const uint8_t read = ReadImageSource3D(call, source, width, height, depth, image);
                if (read == 0)
                    uploadSource(image);
                // Only 2, meaning not an image source, goes on to the number form. After 0 the
                // upload is done, and after 1 the call has already been dealt with.
                if (read != 2)
                    return;
                // Whatever remains is converted to a number and used as a byte offset, so an
                // ordinary object can run its valueOf here or throw. This comes before the lost
                // test in UploadFromUnpackBuffer.
                const int64_t offset = ConvertToLongLong(javascript::ToNumber(call.runtime, source));
                UploadFromUnpackBuffer(call, offset, type, [&](const webgl::ArrayData& data) { upload(&data); });
            }

            void TexImage3D(const GLCall& call, GLenum target, GLint level, GLenum internalFormat, GLsizei width,
                            GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type,
                            const javascript::Value& source)
            {
                // Shared by all forms that end in plain bytes. It uses the context without testing
                // it, so the helpers must call it only after their lost test.
                const auto upload = [&](const webgl::ArrayData* data) {
                    call.Context()->TexImage3D(target, level, internalFormat, width, height, depth, border, format,
                                               type, data);
                };
                // An eleventh argument can only be srcOffset, so its presence selects that form.
                // Counted from zero, the view is argument 9 and srcOffset is argument 10.
                if (call.Count() >= 11)
                {
                    UploadViewFrom(call, source, 9, upload);
                    return;
                }
                // The image form passes no width or height, because ReadImageSource3D has already
                // put them into the cropped image.
                UploadData3D(call, source, width, height, depth, type, upload, [&](const webgl::ImageSource& image) {
                    call.Context()->TexImage3DSource(target, level, internalFormat, depth, border, format, type, image);
                });
            }

            void TexSubImage3D(const GLCall& call, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                               GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                               const javascript::Value& source)
            {
                const auto upload = [&](const webgl::ArrayData* data) {
                    call.Context()->TexSubImage3D(target, level, xoffset, yoffset, zoffset, width, height, depth,
                                                  format, type, data);
                };
                // With one argument more than texImage3D, everything shifts by one: the view is
                // argument 10 and srcOffset is argument 11.
                if (call.Count() >= 12)
                {
                    if (source.IsNullish())
                    {
                        // The result is dropped: with no view there is nothing to offset, but the
                        // conversion may run script or throw, and that has to stay visible.
                        javascript::ToNumber(call.runtime, call.Argument(11));
                        if (!call.Lost())
                            upload(nullptr);
                        return;
                    }
                    UploadViewFrom(call, source, 10, upload);
                    return;
                }
                UploadData3D(call, source, width, height, depth, type, upload, [&](const webgl::ImageSource& image) {
                    call.Context()->TexSubImage3DSource(target, level, xoffset, yoffset, zoffset, depth, format, type,
                                                        image);
                });
            }

            // Fills part of one layer, the one at zoffset, from the current read framebuffer,
            // which is why there is a source x and y but no depth.
            void CopyTexSubImage3D(webgl::Context& live, State&, GLenum target, GLint level, GLint xoffset,
                                   GLint yoffset, GLint zoffset, GLint x, GLint y, GLsizei width, GLsizei height)
            {
                live.CopyTexSubImage3D(target, level, xoffset, yoffset, zoffset, x, y, width, height);
            }

            // The data of the compressed forms: the pixel-unpack form (imageSize, offset) when exactly
            // two arguments follow the fixed ones and the first is no view; else a view with srcOffset
            // and srcLengthOverride. False when nothing is to be uploaded.
            template <typename Upload>
            void CompressedData(const GLCall& call, uint64_t first, uint64_t parameter, Upload&& upload)
            {
                const javascript::Value& data = call.Argument(first);
                // For compressedTexImage3D, where first is 7, exactly nine arguments with a number
                // in place 7 select the buffer form. Nine arguments with a view there mean a view
                // and its srcOffset, and eight with a number end in the type error below.
                if (call.Count() == first + 2 && !IsArrayBufferView(data))
                {
                    // Both numbers are converted before the lost test, in argument order, because
                    // each conversion can run script.
                    const int32_t imageSize = ArgInt(call, first);
                    const int64_t offset = ArgLongLong(call, first + 1);
                    if (call.Lost())
                        return;
                    State& s = call.Context()->S();
                    webgl::Buffer* buffer = s.pixelUnpackBuffer.Get();
                    if (buffer == nullptr)
                    {
                        s.SetError(webgl::gl::INVALID_OPERATION);
                        return;
                    }
                    if (offset < 0 || imageSize < 0)
                    {
                        s.SetError(webgl::gl::INVALID_VALUE);
                        return;
                    }
                    // Compares against what is left after the offset, so no sum can overflow. In a
                    // buffer of 100 bytes at offset 40, an imageSize of 60 is accepted and 61 is
                    // refused.
                    if (uint64_t(offset) > buffer->data.Count() ||
                        uint64_t(imageSize) > buffer->data.Count() - uint64_t(offset))
                    {
                        s.SetError(webgl::gl::INVALID_OPERATION);
                        return;
                    }
                    // Compressed data is opaque, so it is presented as plain bytes. An empty range
                    // gets a valid address, as in ViewFromElement.
                    webgl::ArrayData bytes{imageSize != 0 ? buffer->data.Data() + offset : EmptyBytes(),
                                           uint64_t(imageSize), webgl::ArrayData::Uint8};
                    // Set around this upload only, as in UploadFromUnpackBuffer, because the bytes
                    // come from the bound buffer and not from the caller's memory.
                    s.unpackingFromBuffer = true;
                    upload(bytes);
                    s.unpackingFromBuffer = false;
                    return;
                }
                if (!IsArrayBufferView(data))
                    ThrowGLParameterType(call, parameter, "ArrayBufferView");
                // The offset and the length override count elements of the view, not bytes. A
                // negative offset becomes huge and is refused by ViewFromElement.
                const uint64_t srcOffset = uint64_t(ArgLongLong(call, first + 1));
                const uint32_t lengthOverride = ArgUint(call, first + 2);
                if (call.Lost())
                    return;
                webgl::ArrayData bytes;
                if (!ViewFromElement(data, srcOffset, lengthOverride, bytes))
                {
                    call.Error(webgl::gl::INVALID_VALUE);
                    return;
                }
                upload(bytes);
            }

            void CompressedTexImage3D(const GLCall& call, GLenum target, GLint level, GLenum internalFormat,
                                      GLsizei width, GLsizei height, GLsizei depth, GLint border)
            {
                // Seven fixed arguments come before the data, so it is argument 7; the second 7 is
                // the position named in the type error.
                CompressedData(call, 7, 7, [&](const webgl::ArrayData& data) {
                    call.Context()->CompressedTexImage3D(target, level, internalFormat, width, height, depth, border,
                                                         data);
                });
            }

            void CompressedTexSubImage3D(const GLCall& call, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                         GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLenum format)
            {
                // Nine fixed arguments come first here, target to format, so the data is argument
                // 9.
                CompressedData(call, 9, 9, [&](const webgl::ArrayData& data) {
                    call.Context()->CompressedTexSubImage3D(target, level, xoffset, yoffset, zoffset, width, height,
                                                            depth, format, data);
                });
            }

            // ---- programs, attributes and draws

            GLint GetFragDataLocation(const GLCall& call, webgl::Program& program, const DOMString& name)
            {
                // A lost context gives -1, the value GL also uses for a name that is not an output
                // of the program.
                return call.Lost() ? -1 : call.Context()->GetFragDataLocation(&program, name.View());
            }

            // Stores the constant value of an attribute as four raw 32-bit words plus a type that
            // says how to read them. The signed and the unsigned calls share it and differ only in
            // the type they pass.
            void SetIntegerAttribute(State& s, uint32_t index, const uint32_t values[4], uint32_t type)
            {
                // Guards the array access below as well as the GL rule; attributes 0 to 15 exist.
                if (index >= 16)
                {
                    s.SetError(webgl::gl::INVALID_VALUE);
                    return;
                }
                webgl::VertexAttribValue& value = s.vertexAttribValues[index];
                for (uint32_t i = 0; i < 4; ++i)
                    value.uints[i] = values[i];
                value.type = type;
            }

            void VertexAttribI4i(State& s, GLuint index, GLint x, GLint y, GLint z, GLint w)
            {
                // The casts keep the bits, so -1 is stored as 0xFFFFFFFF and becomes -1 again when
                // read with the signed type.
                const uint32_t values[4] = {uint32_t(x), uint32_t(y), uint32_t(z), uint32_t(w)};
                SetIntegerAttribute(s, index, values, 0x1404);
            }

            void VertexAttribI4ui(State& s, GLuint index, GLuint x, GLuint y, GLuint z, GLuint w)
            {
                const uint32_t values[4] = {x, y, z, w};
                SetIntegerAttribute(s, index, values, 0x1405);
            }

            void VertexAttribI4iv(State& s, GLuint index, const IntSpan& list)
            {
                // Exactly four values are read below, so a shorter list must be refused first;
                // entries after the fourth are ignored.
                if (list.count < 4)
                {
                    s.SetError(webgl::gl::INVALID_VALUE);
                    return;
                }
                uint32_t values[4];
                for (uint32_t i = 0; i < 4; ++i)
                    values[i] = uint32_t(list.data[i]);
                SetIntegerAttribute(s, index, values, 0x1404);
            }

            void VertexAttribI4uiv(State& s, GLuint index, const UintSpan& list)
            {
                if (list.count < 4)
                {
                    s.SetError(webgl::gl::INVALID_VALUE);
                    return;
                }
                // The list already has the unsigned element type, so its first four entries are
                // handed over without a copy; the count check above covers that read.
                SetIntegerAttribute(s, index, list.data, 0x1405);
            }

            // Sets up the pointer through the context and then refreshes the vertex array's
            // wrapper if the attribute now refers to another buffer. The comparison needs the
            // buffer from before the call, so it is fetched first.
            void VertexAttribIPointer(webgl::Context& live, State& s, GLuint index, GLint size, GLenum type,
                                      GLsizei stride, GLintptr offset)
            {
                webgl::VertexArray* vertexArray = s.vertexArray.Get();
                webgl::Buffer* before = vertexArray != nullptr && index < vertexArray->attributes.Count()
                                            ? vertexArray->attributes[index].buffer.Get()
                                            : nullptr;
                live.VertexAttribPointer(index, size, type, false, true, stride, offset);
                // A call that the context refused, or that kept the same buffer, leaves the
                // pointer equal and needs no refresh. The default vertex array is left out as
                // well.
                if (vertexArray != nullptr && vertexArray != s.defaultVertexArray.Get() &&
                    index < vertexArray->attributes.Count() && vertexArray->attributes[index].buffer.Get() != before)
                    RefreshWrapperOf(vertexArray);
            }

            // By the GL rules a divisor of 0 advances the attribute once per vertex and a divisor
            // of 3 once every three instances. It is stored in the bound vertex array, so it
            // changes along with that binding.
            void VertexAttribDivisor(State& s, GLuint index, GLuint divisor)
            {
                // The null test must come before the attribute count is read through the pointer.
                // A missing vertex array records the same error as an index that is too large.
                if (index >= 16 || s.vertexArray == nullptr || index >= s.vertexArray->attributes.Count())
                {
                    s.SetError(webgl::gl::INVALID_VALUE);
                    return;
                }
                s.vertexArray->attributes[index].divisor = divisor;
            }

            // Which attributes advance per instance is not passed here; it comes from the divisors
            // stored by VertexAttribDivisor.
            void DrawArraysInstanced(webgl::Context& live, State&, GLenum mode, GLint first, GLsizei count,
                                     GLsizei instances)
            {
                live.DrawArraysInstanced(mode, first, count, instances);
            }

            void DrawElementsInstanced(webgl::Context& live, State&, GLenum mode, GLsizei count, GLenum type,
                                       GLintptr offset, GLsizei instances)
            {
                live.DrawElementsInstanced(mode, count, type, offset, instances);
            }

            // After the check of the range this is an ordinary drawElements call: start and end
            // are dropped, and further errors come from the context's DrawElements. A range with
            // start equal to end is allowed.
            void DrawRangeElements(webgl::Context& live, State& s, GLenum mode, GLuint start, GLuint end, GLsizei count,
                                   GLenum type, GLintptr offset)
            {
                // The range is a promise about the indices, not a bound the draw enforces.
                if (end < start)
                {
                    s.SetError(webgl::gl::INVALID_VALUE);
                    return;
                }
                live.DrawElements(mode, count, type, offset);
            }

            void DrawBuffers(webgl::Context& live, State&, const UintSequence& buffers)
            {
                // The list goes on with its length, so an empty sequence reaches the context as a
                // count of 0.
                live.DrawBuffers(buffers.Data(), buffers.Count());
            }

            // ---- per-buffer clears

            // clearBufferfv, clearBufferiv and clearBufferuiv.
            template <typename Span, auto Clear>
            void ClearBufferVector(const GLCall& call, webgl::Context& live, GLenum buffer, GLint drawBuffer,
                                   const Span& values, GLint64 srcOffsetArgument)
            {
                // One body serves the three vector forms; the member function to call is a
                // template argument. A negative offset becomes huge here and fails the comparison
                // below.
                const uint64_t srcOffset = uint64_t(srcOffsetArgument);
                // An offset equal to the count passes and leaves zero values. The remaining count
                // is handed over with the pointer, so the context can tell when too few values are
                // left.
                if (srcOffset > values.count)
                {
                    call.Error(webgl::gl::INVALID_VALUE);
                    return;
                }
                (live.*Clear)(buffer, drawBuffer, values.data + srcOffset, values.count - srcOffset);
            }

            // Clears depth and stencil in one call, which is why there is a single accepted buffer
            // value, 0x84F9, and why the two values have different types.
            void ClearBufferfi(webgl::Context& live, GLenum buffer, GLint drawBuffer, GLfloat depth, GLint stencil)
            {
                // This form writes the error itself, and only if none is pending, so the first
                // error stays until it is fetched.
                if (buffer != 0x84F9)
                {
                    // Recorded also on a lost context, as the other clearBuffer forms do.
                    if (live.S().error == 0)
                        live.S().error = webgl::gl::INVALID_ENUM;
                    return;
                }
                // The lost test follows the buffer check on purpose: a wrong buffer is recorded
                // either way, but a lost context clears nothing.
                if (live.S().lost)
                    return;
                live.ClearBufferfi(buffer, drawBuffer, depth, stencil);
            }

            // ---- uniforms of WebGL 2 types

            // uniform1ui ... uniform4ui.
            template <typename... V>
            void UniformUints(webgl::Context& live, webgl::UniformLocation* location, V... components)
            {
                // The number of components gives both the vector size and the array length, so
                // uniform3ui(location, 1, 2, 3) sets exactly one vector of 3.
                const uint32_t values[] = {components...};
                live.SetUniformUnsignedInts(location, sizeof...(V), values, sizeof...(V));
            }

            // N is the number of components in one vector, so uniform2uiv reads the list in pairs.
            // Offset, length and the fit to the uniform are left to the context, which gets the
            // full list and its count; a negative offset reaches it as a huge unsigned number.
            template <uint32_t N>
            void UniformUintVector(webgl::Context& live, webgl::UniformLocation* location, const UintSpan& values,
                                   GLint64 srcOffset, GLuint srcLength)
            {
                live.SetUniformUnsignedInts(location, N, values.data, values.count, uint64_t(srcOffset), srcLength);
            }

            // C is the number of columns and R the number of rows, in the order of the method's
            // name. uniformMatrix3x2fv uses <3, 2>, three columns of two rows, so each matrix
            // takes 6 floats; swapping the two would still compile.
            template <uint32_t C, uint32_t R>
            void UniformMatrixCxR(webgl::Context& live, webgl::UniformLocation* location, GLboolean transpose,
                                  const FloatSpan& values, GLint64 srcOffset, GLuint srcLength)
            {
                live.SetUniformMatrices(location, C, R, transpose, values.data, values.count, uint64_t(srcOffset),
                                        srcLength);
            }

            // One constant as script sees it: the property name and its numeric value.
            struct WebGL2ConstantRow
            {
                const char* name;
                // Signed and 64 bits wide because the table holds both 4294967295 (INVALID_INDEX)
                // and -1 (TIMEOUT_IGNORED), and no 32-bit type can represent the two.
                int64_t value;
            };

            // Holds the names that WebGL 2 adds. Values need not be unique: COPY_READ_BUFFER and
            // COPY_READ_BUFFER_BINDING are both 0x8F36, so a value cannot be mapped back to one
            // name. The order of the rows is the order in which the properties are created, which
            // script sees when it enumerates them.
            const WebGL2ConstantRow WebGL2Constants[] = {
                {"READ_BUFFER", 0x0C02},
                {"UNPACK_ROW_LENGTH", 0x0CF2},
                {"UNPACK_SKIP_ROWS", 0x0CF3},
                {"UNPACK_SKIP_PIXELS", 0x0CF4},
                {"PACK_ROW_LENGTH", 0x0D02},
                {"PACK_SKIP_ROWS", 0x0D03},
                {"PACK_SKIP_PIXELS", 0x0D04},
                {"COLOR", 0x1800},
                {"DEPTH", 0x1801},
                {"STENCIL", 0x1802},
                {"RED", 0x1903},
                {"RGB8", 0x8051},
                {"RGB10_A2", 0x8059},
                {"TEXTURE_BINDING_3D", 0x806A},
                {"UNPACK_SKIP_IMAGES", 0x806D},
                {"UNPACK_IMAGE_HEIGHT", 0x806E},
                {"TEXTURE_3D", 0x806F},
                {"TEXTURE_WRAP_R", 0x8072},
                {"MAX_3D_TEXTURE_SIZE", 0x8073},
                {"UNSIGNED_INT_2_10_10_10_REV", 0x8368},
                {"MAX_ELEMENTS_VERTICES", 0x80E8},
                {"MAX_ELEMENTS_INDICES", 0x80E9},
                {"TEXTURE_MIN_LOD", 0x813A},
                {"TEXTURE_MAX_LOD", 0x813B},
                {"TEXTURE_BASE_LEVEL", 0x813C},
                {"TEXTURE_MAX_LEVEL", 0x813D},
                {"MIN", 0x8007},
                {"MAX", 0x8008},
                {"DEPTH_COMPONENT24", 0x81A6},
                {"MAX_TEXTURE_LOD_BIAS", 0x84FD},
                {"TEXTURE_COMPARE_MODE", 0x884C},
                {"TEXTURE_COMPARE_FUNC", 0x884D},
                {"CURRENT_QUERY", 0x8865},
                {"QUERY_RESULT", 0x8866},
                {"QUERY_RESULT_AVAILABLE", 0x8867},
                {"STREAM_READ", 0x88E1},
                {"STREAM_COPY", 0x88E2},
                {"STATIC_READ", 0x88E5},
                {"STATIC_COPY", 0x88E6},
                {"DYNAMIC_READ", 0x88E9},
                {"DYNAMIC_COPY", 0x88EA},
                {"MAX_DRAW_BUFFERS", 0x8824},
                {"DRAW_BUFFER0", 0x8825},
                {"DRAW_BUFFER1", 0x8826},
                {"DRAW_BUFFER2", 0x8827},
                {"DRAW_BUFFER3", 0x8828},
                {"DRAW_BUFFER4", 0x8829},
                {"DRAW_BUFFER5", 0x882A},
                {"DRAW_BUFFER6", 0x882B},
                {"DRAW_BUFFER7", 0x882C},
                {"DRAW_BUFFER8", 0x882D},
                {"DRAW_BUFFER9", 0x882E},
                {"DRAW_BUFFER10", 0x882F},
                {"DRAW_BUFFER11", 0x8830},
                {"DRAW_BUFFER12", 0x8831},
                {"DRAW_BUFFER13", 0x8832},
                {"DRAW_BUFFER14", 0x8833},
                {"DRAW_BUFFER15", 0x8834},
                {"MAX_FRAGMENT_UNIFORM_COMPONENTS", 0x8B49},
                {"MAX_VERTEX_UNIFORM_COMPONENTS", 0x8B4A},
                {"SAMPLER_3D", 0x8B5F},
                {"SAMPLER_2D_SHADOW", 0x8B62},
                {"FRAGMENT_SHADER_DERIVATIVE_HINT", 0x8B8B},
                {"PIXEL_PACK_BUFFER", 0x88EB},
                {"PIXEL_UNPACK_BUFFER", 0x88EC},
                {"PIXEL_PACK_BUFFER_BINDING", 0x88ED},
                {"PIXEL_UNPACK_BUFFER_BINDING", 0x88EF},
                {"FLOAT_MAT2x3", 0x8B65},
                {"FLOAT_MAT2x4", 0x8B66},
                {"FLOAT_MAT3x2", 0x8B67},
                {"FLOAT_MAT3x4", 0x8B68},
                {"FLOAT_MAT4x2", 0x8B69},
                {"FLOAT_MAT4x3", 0x8B6A},
                {"SRGB", 0x8C40},
                {"SRGB8", 0x8C41},
                {"SRGB8_ALPHA8", 0x8C43},
                {"COMPARE_REF_TO_TEXTURE", 0x884E},
                {"RGBA32F", 0x8814},
                {"RGB32F", 0x8815},
                {"RGBA16F", 0x881A},
                {"RGB16F", 0x881B},
                {"VERTEX_ATTRIB_ARRAY_INTEGER", 0x88FD},
                {"MAX_ARRAY_TEXTURE_LAYERS", 0x88FF},
                {"MIN_PROGRAM_TEXEL_OFFSET", 0x8904},
                {"MAX_PROGRAM_TEXEL_OFFSET", 0x8905},
                {"MAX_VARYING_COMPONENTS", 0x8B4B},
                {"TEXTURE_2D_ARRAY", 0x8C1A},
                {"TEXTURE_BINDING_2D_ARRAY", 0x8C1D},
                {"R11F_G11F_B10F", 0x8C3A},
                {"UNSIGNED_INT_10F_11F_11F_REV", 0x8C3B},
                {"RGB9_E5", 0x8C3D},
                {"UNSIGNED_INT_5_9_9_9_REV", 0x8C3E},
                {"TRANSFORM_FEEDBACK_BUFFER_MODE", 0x8C7F},
                {"MAX_TRANSFORM_FEEDBACK_SEPARATE_COMPONENTS", 0x8C80},
                {"TRANSFORM_FEEDBACK_VARYINGS", 0x8C83},
                {"TRANSFORM_FEEDBACK_BUFFER_START", 0x8C84},
                {"TRANSFORM_FEEDBACK_BUFFER_SIZE", 0x8C85},
                {"TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN", 0x8C88},
                {"RASTERIZER_DISCARD", 0x8C89},
                {"MAX_TRANSFORM_FEEDBACK_INTERLEAVED_COMPONENTS", 0x8C8A},
                {"MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS", 0x8C8B},
                {"INTERLEAVED_ATTRIBS", 0x8C8C},
                {"SEPARATE_ATTRIBS", 0x8C8D},
                {"TRANSFORM_FEEDBACK_BUFFER", 0x8C8E},
                {"TRANSFORM_FEEDBACK_BUFFER_BINDING", 0x8C8F},
                {"RGBA32UI", 0x8D70},
                {"RGB32UI", 0x8D71},
                {"RGBA16UI", 0x8D76},
                {"RGB16UI", 0x8D77},
                {"RGBA8UI", 0x8D7C},
                {"RGB8UI", 0x8D7D},
                {"RGBA32I", 0x8D82},
                {"RGB32I", 0x8D83},
                {"RGBA16I", 0x8D88},
                {"RGB16I", 0x8D89},
                {"RGBA8I", 0x8D8E},
                {"RGB8I", 0x8D8F},
                {"RED_INTEGER", 0x8D94},
                {"RGB_INTEGER", 0x8D98},
                {"RGBA_INTEGER", 0x8D99},
                {"SAMPLER_2D_ARRAY", 0x8DC1},
                {"SAMPLER_2D_ARRAY_SHADOW", 0x8DC4},
                {"SAMPLER_CUBE_SHADOW", 0x8DC5},
                {"UNSIGNED_INT_VEC2", 0x8DC6},
                {"UNSIGNED_INT_VEC3", 0x8DC7},
                {"UNSIGNED_INT_VEC4", 0x8DC8},
                {"INT_SAMPLER_2D", 0x8DCA},
                {"INT_SAMPLER_3D", 0x8DCB},
                {"INT_SAMPLER_CUBE", 0x8DCC},
                {"INT_SAMPLER_2D_ARRAY", 0x8DCF},
                {"UNSIGNED_INT_SAMPLER_2D", 0x8DD2},
                {"UNSIGNED_INT_SAMPLER_3D", 0x8DD3},
                {"UNSIGNED_INT_SAMPLER_CUBE", 0x8DD4},
                {"UNSIGNED_INT_SAMPLER_2D_ARRAY", 0x8DD7},
                {"DEPTH_COMPONENT32F", 0x8CAC},
                {"DEPTH32F_STENCIL8", 0x8CAD},
                {"FLOAT_32_UNSIGNED_INT_24_8_REV", 0x8DAD},
                {"FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING", 0x8210},
                {"FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE", 0x8211},
                {"FRAMEBUFFER_ATTACHMENT_RED_SIZE", 0x8212},
                {"FRAMEBUFFER_ATTACHMENT_GREEN_SIZE", 0x8213},
                {"FRAMEBUFFER_ATTACHMENT_BLUE_SIZE", 0x8214},
                {"FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE", 0x8215},
                {"FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE", 0x8216},
                {"FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE", 0x8217},
                {"FRAMEBUFFER_DEFAULT", 0x8218},
                {"UNSIGNED_INT_24_8", 0x84FA},
                {"DEPTH24_STENCIL8", 0x88F0},
                {"UNSIGNED_NORMALIZED", 0x8C17},
                {"DRAW_FRAMEBUFFER_BINDING", 0x8CA6},
                {"READ_FRAMEBUFFER", 0x8CA8},
                {"DRAW_FRAMEBUFFER", 0x8CA9},
                {"READ_FRAMEBUFFER_BINDING", 0x8CAA},
                {"RENDERBUFFER_SAMPLES", 0x8CAB},
                {"FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER", 0x8CD4},
                {"MAX_COLOR_ATTACHMENTS", 0x8CDF},
                {"COLOR_ATTACHMENT1", 0x8CE1},
                {"COLOR_ATTACHMENT2", 0x8CE2},
                {"COLOR_ATTACHMENT3", 0x8CE3},
                {"COLOR_ATTACHMENT4", 0x8CE4},
                {"COLOR_ATTACHMENT5", 0x8CE5},
                {"COLOR_ATTACHMENT6", 0x8CE6},
                {"COLOR_ATTACHMENT7", 0x8CE7},
                {"COLOR_ATTACHMENT8", 0x8CE8},
                {"COLOR_ATTACHMENT9", 0x8CE9},
                {"COLOR_ATTACHMENT10", 0x8CEA},
                {"COLOR_ATTACHMENT11", 0x8CEB},
                {"COLOR_ATTACHMENT12", 0x8CEC},
                {"COLOR_ATTACHMENT13", 0x8CED},
                {"COLOR_ATTACHMENT14", 0x8CEE},
                {"COLOR_ATTACHMENT15", 0x8CEF},
                {"FRAMEBUFFER_INCOMPLETE_MULTISAMPLE", 0x8D56},
                {"MAX_SAMPLES", 0x8D57},
                {"HALF_FLOAT", 0x140B},
                {"RG", 0x8227},
                {"RG_INTEGER", 0x8228},
                {"R8", 0x8229},
                {"RG8", 0x822B},
                {"R16F", 0x822D},
                {"R32F", 0x822E},
                {"RG16F", 0x822F},
                {"RG32F", 0x8230},
                {"R8I", 0x8231},
                {"R8UI", 0x8232},
                {"R16I", 0x8233},
                {"R16UI", 0x8234},
                {"R32I", 0x8235},
                {"R32UI", 0x8236},
                {"RG8I", 0x8237},
                {"RG8UI", 0x8238},
                {"RG16I", 0x8239},
                {"RG16UI", 0x823A},
                {"RG32I", 0x823B},
                {"RG32UI", 0x823C},
                {"VERTEX_ARRAY_BINDING", 0x85B5},
                {"R8_SNORM", 0x8F94},
                {"RG8_SNORM", 0x8F95},
                {"RGB8_SNORM", 0x8F96},
                {"RGBA8_SNORM", 0x8F97},
                {"SIGNED_NORMALIZED", 0x8F9C},
                {"COPY_READ_BUFFER", 0x8F36},
                {"COPY_WRITE_BUFFER", 0x8F37},
                {"COPY_READ_BUFFER_BINDING", 0x8F36},
                {"COPY_WRITE_BUFFER_BINDING", 0x8F37},
                {"UNIFORM_BUFFER", 0x8A11},
                {"UNIFORM_BUFFER_BINDING", 0x8A28},
                {"UNIFORM_BUFFER_START", 0x8A29},
                {"UNIFORM_BUFFER_SIZE", 0x8A2A},
                {"MAX_VERTEX_UNIFORM_BLOCKS", 0x8A2B},
                {"MAX_FRAGMENT_UNIFORM_BLOCKS", 0x8A2D},
                {"MAX_COMBINED_UNIFORM_BLOCKS", 0x8A2E},
                {"MAX_UNIFORM_BUFFER_BINDINGS", 0x8A2F},
                {"MAX_UNIFORM_BLOCK_SIZE", 0x8A30},
                {"MAX_COMBINED_VERTEX_UNIFORM_COMPONENTS", 0x8A31},
                {"MAX_COMBINED_FRAGMENT_UNIFORM_COMPONENTS", 0x8A33},
                {"UNIFORM_BUFFER_OFFSET_ALIGNMENT", 0x8A34},
                {"ACTIVE_UNIFORM_BLOCKS", 0x8A36},
                {"UNIFORM_TYPE", 0x8A37},
                {"UNIFORM_SIZE", 0x8A38},
                {"UNIFORM_BLOCK_INDEX", 0x8A3A},
                {"UNIFORM_OFFSET", 0x8A3B},
                {"UNIFORM_ARRAY_STRIDE", 0x8A3C},
                {"UNIFORM_MATRIX_STRIDE", 0x8A3D},
                {"UNIFORM_IS_ROW_MAJOR", 0x8A3E},
                {"UNIFORM_BLOCK_BINDING", 0x8A3F},
                {"UNIFORM_BLOCK_DATA_SIZE", 0x8A40},
                {"UNIFORM_BLOCK_ACTIVE_UNIFORMS", 0x8A42},
                {"UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES", 0x8A43},
                {"UNIFORM_BLOCK_REFERENCED_BY_VERTEX_SHADER", 0x8A44},
                {"UNIFORM_BLOCK_REFERENCED_BY_FRAGMENT_SHADER", 0x8A46},
                {"INVALID_INDEX", 4294967295},
                {"MAX_VERTEX_OUTPUT_COMPONENTS", 0x9122},
                {"MAX_FRAGMENT_INPUT_COMPONENTS", 0x9125},
                {"MAX_SERVER_WAIT_TIMEOUT", 0x9111},
                {"OBJECT_TYPE", 0x9112},
                {"SYNC_CONDITION", 0x9113},
                {"SYNC_STATUS", 0x9114},
                {"SYNC_FLAGS", 0x9115},
                {"SYNC_FENCE", 0x9116},
                {"SYNC_GPU_COMMANDS_COMPLETE", 0x9117},
                {"UNSIGNALED", 0x9118},
                {"SIGNALED", 0x9119},
                {"ALREADY_SIGNALED", 0x911A},
                {"TIMEOUT_EXPIRED", 0x911B},
                {"CONDITION_SATISFIED", 0x911C},
                {"WAIT_FAILED", 0x911D},
                {"SYNC_FLUSH_COMMANDS_BIT", 0x00000001},
                {"VERTEX_ATTRIB_ARRAY_DIVISOR", 0x88FE},
                {"ANY_SAMPLES_PASSED", 0x8C2F},
                {"ANY_SAMPLES_PASSED_CONSERVATIVE", 0x8D6A},
                {"SAMPLER_BINDING", 0x8919},
                {"RGB10_A2UI", 0x906F},
                {"INT_2_10_10_10_REV", 0x8D9F},
                {"TRANSFORM_FEEDBACK", 0x8E22},
                {"TRANSFORM_FEEDBACK_PAUSED", 0x8E23},
                {"TRANSFORM_FEEDBACK_ACTIVE", 0x8E24},
                {"TRANSFORM_FEEDBACK_BINDING", 0x8E25},
                {"TEXTURE_IMMUTABLE_FORMAT", 0x912F},
                {"MAX_ELEMENT_INDEX", 0x8D6B},
                {"TEXTURE_IMMUTABLE_LEVELS", 0x82DF},
                {"TIMEOUT_IGNORED", -1},
                {"MAX_CLIENT_WAIT_TIMEOUT_WEBGL", 0x9247},
            };
        }
    }

    namespace webgl_binding
    {
        // Puts each constant on the prototype and on the interface object, so script can read it
        // from a context as well as from WebGL2RenderingContext itself, as Web IDL requires of
        // constants.
        void DefineWebGL2Constants(javascript::Object* prototype, const javascript::Value& constructor)
        {
            using namespace webgl2_methods;
            // If the constructor is not an object, the constants are defined on the prototype
            // alone.
            javascript::Object* interfaceObject =
                constructor.IsObject() ? static_cast<javascript::Object*>(constructor.AsCell()) : nullptr;
            for (const WebGL2ConstantRow& row : WebGL2Constants)
            {
                // A double represents each value in the table exactly, including 4294967295 and
                // -1.
                const javascript::Value value = javascript::Value::Number(static_cast<double>(row.value));
                // Enumerable is the only attribute, so script can neither overwrite nor redefine a
                // constant.
                prototype->DefineDataProperty(row.name, value, javascript::PropertyAttribute::Enumerable);
                if (interfaceObject != nullptr)
                    interfaceObject->DefineDataProperty(row.name, value, javascript::PropertyAttribute::Enumerable);
            }
        }

        // Called at the end of DefineWebGL2Members, so these members arrive on the prototype
        // together with the methods.
        void DefineWebGL2ObjectMembers(javascript::Runtime* runtime, javascript::Object* prototype);

        void DefineWebGL2Members(javascript::Runtime* runtime, javascript::Object* prototype)
        {
            using namespace webgl2_methods;
            using U = GLuint;
            // Each row gives the script name, the least number of arguments, and the function that
            // does the work. The number can be smaller than the parameter list: getBufferSubData
            // needs 3 although the function takes 5 script arguments. texImage3D needs 10, and its
            // eleventh argument selects the srcOffset form.
            static constexpr MethodRow rows[] = {
                WebGL2Method<"copyBufferSubData", 5, CopyBufferSubData>,
                WebGL2Method<"getBufferSubData", 3, GetBufferSubData>,
                WebGL2Method<"blitFramebuffer", 10, BlitFramebuffer>,
                WebGL2Method<"framebufferTextureLayer", 5, FramebufferTextureLayer>,
                WebGL2Method<"invalidateFramebuffer", 2, InvalidateFramebuffer>,
                WebGL2Method<"invalidateSubFramebuffer", 6, InvalidateSubFramebuffer>,
                WebGL2Method<"readBuffer", 1, ReadBuffer>,
                WebGL2Method<"getInternalformatParameter", 3, GetInternalformatParameter>,
                WebGL2Method<"renderbufferStorageMultisample", 5, RenderbufferStorageMultisample>,
                WebGL2Method<"texStorage2D", 5, TexStorage2D>,
                WebGL2Method<"texStorage3D", 6, TexStorage3D>,
                WebGL2Method<"texImage3D", 10, TexImage3D>,
                WebGL2Method<"texSubImage3D", 11, TexSubImage3D>,
                WebGL2Method<"copyTexSubImage3D", 9, CopyTexSubImage3D>,
                WebGL2Method<"compressedTexImage3D", 8, CompressedTexImage3D>,
                WebGL2Method<"compressedTexSubImage3D", 10, CompressedTexSubImage3D>,
                WebGL2Method<"getFragDataLocation", 2, GetFragDataLocation>,
                WebGL2Method<"uniform1ui", 2, UniformUints<U>>,
                WebGL2Method<"uniform2ui", 3, UniformUints<U, U>>,
                WebGL2Method<"uniform3ui", 4, UniformUints<U, U, U>>,
                WebGL2Method<"uniform4ui", 5, UniformUints<U, U, U, U>>,
                WebGL2Method<"uniform1uiv", 2, UniformUintVector<1>>,
                WebGL2Method<"uniform2uiv", 2, UniformUintVector<2>>,
                WebGL2Method<"uniform3uiv", 2, UniformUintVector<3>>,
                WebGL2Method<"uniform4uiv", 2, UniformUintVector<4>>,
                WebGL2Method<"uniformMatrix3x2fv", 3, UniformMatrixCxR<3, 2>>,
                WebGL2Method<"uniformMatrix4x2fv", 3, UniformMatrixCxR<4, 2>>,
                WebGL2Method<"uniformMatrix2x3fv", 3, UniformMatrixCxR<2, 3>>,
                WebGL2Method<"uniformMatrix4x3fv", 3, UniformMatrixCxR<4, 3>>,
                WebGL2Method<"uniformMatrix2x4fv", 3, UniformMatrixCxR<2, 4>>,
                WebGL2Method<"uniformMatrix3x4fv", 3, UniformMatrixCxR<3, 4>>,
                WebGL2Method<"vertexAttribI4i", 5, VertexAttribI4i>,
                WebGL2Method<"vertexAttribI4iv", 2, VertexAttribI4iv>,
                WebGL2Method<"vertexAttribI4ui", 5, VertexAttribI4ui>,
                WebGL2Method<"vertexAttribI4uiv", 2, VertexAttribI4uiv>,
                WebGL2Method<"vertexAttribIPointer", 5, VertexAttribIPointer>,
                WebGL2Method<"vertexAttribDivisor", 2, VertexAttribDivisor>,
                WebGL2Method<"drawArraysInstanced", 4, DrawArraysInstanced>,
                WebGL2Method<"drawElementsInstanced", 5, DrawElementsInstanced>,
                WebGL2Method<"drawRangeElements", 6, DrawRangeElements>,
                WebGL2Method<"drawBuffers", 1, DrawBuffers>,
                WebGL2Method<"clearBufferfv", 3, ClearBufferVector<FloatSpan, &webgl::Context::ClearBufferfv>>,
                WebGL2Method<"clearBufferiv", 3, ClearBufferVector<IntSpan, &webgl::Context::ClearBufferiv>>,
                WebGL2Method<"clearBufferuiv", 3, ClearBufferVector<UintSpan, &webgl::Context::ClearBufferuiv>>,
                WebGL2Method<"clearBufferfi", 4, ClearBufferfi>,
            };
            DefineMethods(runtime, prototype, rows);
            DefineWebGL2ObjectMembers(runtime, prototype);
        }
    }
}
