// The WebGL 1 methods for framebuffers and renderbuffers, texture parameters, copies and mipmaps,
// texture uploads and readPixels, with the WebGL 2 forms the same callbacks take (source offsets
// into views and offsets into the bound pixel buffers).

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/canvas/CanvasBindings.h"
#include "browser/scripting/canvas/CanvasWrappers.h"
#include "browser/scripting/webgl/WebGLBindingSupport.h"
#include "browser/scripting/webgl/WebGLMethodTable.h"
#include "browser/webgl/Context.h"
#include "browser/webgl/Formats.h"
#include "browser/webgl/GLEnums.h"
#include "vyr/graphics/Image.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace webgl_textures
    {
        namespace
        {
            using namespace webgl_binding;
            using State = webgl::Context::State;

            // Spliced into the TypeError thrown when the argument of the short upload forms (6
            // arguments for texImage2D, 7 for texSubImage2D) is no image source. The longer forms
            // never use it, because there a value of another type is read as a buffer offset or
            // refused as no ArrayBufferView.
            constexpr const char* ImageSourceUnion = "(ImageBitmap or ImageData or HTMLImageElement or "
                                                     "HTMLCanvasElement or HTMLVideoElement or OffscreenCanvas or "
                                                     "VideoFrame)";

            // An image source for the uploads, as ReadTexImageSource reads it: 0 usable, 1 nothing
            // to show yet, 2 unusable, 3 not origin-clean, 4 no image source.
            uint8_t ReadWebGLImageSource(const GLCall& call, const javascript::Value& value, webgl::ImageSource& out)
            {
                TexImageSourceView view;
                const uint8_t status = ReadTexImageSource(*call.call, value, view);
                // Any other status leaves out untouched, so callers must go by the code before
                // they use the source. The pixels are handed on as a pointer into the view's
                // storage together with its row stride, without a copy here.
                if (status != TexImageSourceUsable)
                    return status;
                out.width = view.width;
                out.height = view.height;
                out.pixels = view.pixels;
                out.rowStride = view.rowPitch;
                out.isImageBitmap = view.fromBitmap != 0;
                out.bitmapPremultiply = view.bitmapPremultiplied != 0;
                return status;
            }

            // CheckPixelSource: whether an upload of the record may go ahead.
            bool CheckWebGLPixelSource(const GLCall& call, uint8_t code, webgl::ImageSource& source)
            {
                // The context can be null here, so it is tested before its state is read. With a
                // pixel-unpack buffer bound in WebGL 2, an image source is an INVALID_OPERATION.
                // Code 3 is let past this test so that a cross-origin source still ends in the
                // SecurityError below and not in a GL error.
                webgl::Context* live = call.Context();
                if (live != nullptr && live->S().webgl2 && live->S().pixelUnpackBuffer && code != 3)
                {
                    call.Error(webgl::gl::INVALID_OPERATION);
                    return false;
                }
                if (code == 0)
                    return true;
                // A source with nothing to show yet is no error: the record is reset to a default
                // one and the upload goes on with that. True therefore does not promise pixels,
                // nor a live context, which is why the callers test Lost() afterwards.
                if (code == 1)
                {
                    source = webgl::ImageSource();
                    return true;
                }
                if (code == 3)
                {
                    // On a lost context the cross-origin source throws nothing, but the upload is
                    // still refused.
                    if (!call.Lost())
                        ThrowDOMException(call.runtime, "SecurityError",
                                          core::FormatToString("Failed to execute '{0}' on '{1}': The source contains "
                                                       "cross-origin data, and may not be loaded.",
                                                       call.method, call.interfaceName));
                    return false;
                }
                // Code 2 ends here. Code 4 does not arrive: the short forms throw on it first, and
                // UploadPixelData turns it into a buffer offset instead of returning false.
                call.Error(webgl::gl::INVALID_VALUE);
                return false;
            }

            // The WebGL 2 crop of an image source by the unpack skips: false after an error.
            bool SelectWebGLSourceRegion(const GLCall& call, webgl::ImageSource& source, int32_t width, int32_t height)
            {
                // Needs a live context, as the state is read without a null test; both callers
                // return on Lost() first. UploadPixelData reports an image source only in WebGL 2,
                // so WebGL 1 calls do not get this far.
                State& s = call.Context()->S();
                if (width < 0 || height < 0)
                {
                    call.Error(webgl::gl::INVALID_VALUE);
                    return false;
                }
                // The sums are done in 64 bits, so a large skip plus a large width cannot wrap
                // round and pass the test. A region that ends exactly at the source's edge is
                // allowed: skipPixels 2 and width 8 fit a source 10 wide, width 9 does not.
                const int64_t skipPixels = s.unpack.skipPixels;
                const int64_t skipRows = s.unpack.skipRows;
                if (skipPixels + width > int64_t(source.width) || skipRows + height > int64_t(source.height))
                {
                    call.Error(webgl::gl::INVALID_OPERATION);
                    return false;
                }
                // With a vertical flip the skipped rows count from the bottom of the source. For a
                // source of 10 rows, height 4 and skipRows 1, the region starts at row 10 - 4 - 1
                // = 5 and covers rows 5 to 8; without the flip it covers rows 1 to 4. ImageBitmap
                // sources ignore the flip flag and count from the top.
                const bool flip = !source.isImageBitmap && s.unpackFlipY;
                if (width > 0 && height > 0 && source.pixels != nullptr)
                {
                    const uint64_t firstRow = flip ? uint64_t(int64_t(source.height) - height - skipRows) : uint64_t(skipRows);
                    // Only the start pointer moves, by whole rows and then by 4 bytes a pixel. The
                    // row stride stays that of the full source, so stepping from row to row still
                    // lands on the right pixels although the width below shrinks to the crop.
                    source.pixels += source.rowStride * firstRow + uint64_t(skipPixels) * 4;
                }
                source.width = uint32_t(width);
                source.height = uint32_t(height);
                return true;
            }

            // The view from element srcOffset to its end; false when the view holds fewer elements.
            bool WebGLViewFrom(const javascript::Value& view, int64_t srcOffset, webgl::ArrayData& out)
            {
                out = GetViewBytes(view);
                // A type without a component size counts in bytes. The offset is in elements: for
                // a view of 40 bytes with 4-byte elements and srcOffset 3, count is 10, the data
                // moves on by 12 bytes and 28 remain. On false, out still describes the whole view
                // and must not be used.
                const uint32_t size = webgl::ComponentSize(out.type) != 0 ? webgl::ComponentSize(out.type) : 1;
                const uint64_t count = out.byteLength / size;
                if (srcOffset < 0 || uint64_t(srcOffset) > count)
                    return false;
                out.data += uint64_t(srcOffset) * size;
                out.byteLength -= uint64_t(srcOffset) * size;
                // An offset equal to the element count is valid and leaves nothing. The pointer is
                // then swapped for EmptyBytes(), so that it does not point just past the end of
                // the view.
                if (out.byteLength == 0)
                    out.data = EmptyBytes();
                return true;
            }

            // ---- framebuffers and renderbuffers

            GLenum CheckFramebufferStatus(const GLCall& call, GLenum target)
            {
                // Without a context there is no framebuffer to ask about, so a fixed status value
                // is returned and no error is recorded.
                webgl::Context* live = call.Context();
                return live != nullptr ? live->CheckFramebufferStatus(target) : 0x8CDD;
            }

            // Takes the call instead of a context reference because RefreshBoundContainers needs
            // it. The refresh comes after the attachment, so it works from the new state, and it
            // runs even when there is no context to attach to. FramebufferTexture2D keeps the same
            // order.
            void FramebufferRenderbuffer(const GLCall& call, GLenum target, GLenum attachment, GLenum renderbufferTarget,
                                         webgl::Renderbuffer* renderbuffer)
            {
                if (webgl::Context* live = call.Context())
                    live->FramebufferRenderbuffer(target, attachment, renderbufferTarget, renderbuffer);
                RefreshBoundContainers(call);
            }

            void FramebufferTexture2D(const GLCall& call, GLenum target, GLenum attachment, GLenum textureTarget,
                                      webgl::Texture* texture, GLint level)
            {
                if (webgl::Context* live = call.Context())
                    live->FramebufferTexture2D(target, attachment, textureTarget, texture, level);
                RefreshBoundContainers(call);
            }

            webgl::Value GetFramebufferAttachmentParameter(webgl::Context& live, GLenum target, GLenum attachment,
                                                           GLenum pname)
            {
                return live.GetFramebufferAttachmentParameter(target, attachment, pname);
            }

            webgl::Value GetRenderbufferParameter(webgl::Context& live, GLenum target, GLenum pname)
            {
                return live.GetRenderbufferParameter(target, pname);
            }

            // The context's method takes one more argument than the script method, between target
            // and format; this form passes 0 for it.
            void RenderbufferStorage(webgl::Context& live, State&, GLenum target, GLenum format, GLsizei width,
                                     GLsizei height)
            {
                live.RenderbufferStorage(target, 0, format, width, height);
            }

            // ---- texture parameters, copies and mipmaps

            void CopyTexImage2D(webgl::Context& live, GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y,
                                GLsizei width, GLsizei height, GLint border)
            {
                live.CopyTexImage2D(target, level, internalFormat, x, y, width, height, border);
            }

            void CopyTexSubImage2D(webgl::Context& live, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                   GLint x, GLint y, GLsizei width, GLsizei height)
            {
                live.CopyTexSubImage2D(target, level, xoffset, yoffset, x, y, width, height);
            }

            void GenerateMipmap(webgl::Context& live, GLenum target) { live.GenerateMipmap(target); }

            webgl::Value GetTexParameter(webgl::Context& live, GLenum target, GLenum pname)
            {
                return live.GetTexParameter(target, pname);
            }

            // Both setters share one context method that takes the value as a double. The last
            // argument tells it which one was called: true for the float form, false for the
            // integer form.
            void TexParameterf(webgl::Context& live, State&, GLenum target, GLenum pname, GLfloat param)
            {
                live.TexParameter(target, pname, double(param), true);
            }

            void TexParameteri(webgl::Context& live, State&, GLenum target, GLenum pname, GLint param)
            {
                // The integer goes through float first, so it has no more precision than
                // texParameterf would give it: 16777217 arrives as 16777216. Values up to 2^24 in
                // magnitude are unchanged.
                live.TexParameter(target, pname, double(float(param)), false);
            }

            // ---- uploads

            // The data forms of texImage2D and texSubImage2D, from argument 8: WebGL 2's view from
            // srcOffset, none, a view, or WebGL 2's offset into the bound pixel-unpack buffer, each
            // given to the upload (not on a lost context); true then. False with an image source read
            // into source and its code, for the caller's own steps.
            template <typename Upload>
            bool UploadPixelData(const GLCall& call, uint32_t type, webgl::ImageSource& source, uint8_t& code,
                                 Upload&& upload)
            {
                // The order of the tests decides the overload. In WebGL 2 a tenth argument forces
                // the view form, so null there is a TypeError and not "no data". In WebGL 1
                // further arguments are ignored and the ninth alone decides.
                const javascript::Value& data = call.Argument(8);
                if (call.WebGL2() && call.Count() >= 10)
                {
                    if (!IsArrayBufferView(data))
                        ThrowGLParameterType(call, 8, "ArrayBufferView");
                    // The offset is converted before the lost-context test, so a bad argument is
                    // reported even on a lost context. It also comes before the view's bytes are
                    // taken, so a conversion that runs script cannot leave bytes describing an
                    // earlier state of the view.
                    const int64_t srcOffset = ArgLongLong(call, 9);
                    webgl::ArrayData bytes;
                    if (call.Lost())
                        return true;
                    if (!WebGLViewFrom(data, srcOffset, bytes))
                    {
                        call.Error(webgl::gl::INVALID_OPERATION);
                        return true;
                    }
                    upload(&bytes);
                    return true;
                }
                // Null and undefined both mean no data: the upload gets a null pointer, which is
                // distinct from a view of length zero, passed as an ArrayData with no bytes.
                if (data.IsNullish())
                {
                    if (!call.Lost())
                        upload(nullptr);
                    return true;
                }
                if (IsArrayBufferView(data))
                {
                    const webgl::ArrayData bytes = GetViewBytes(data);
                    if (!call.Lost())
                        upload(&bytes);
                    return true;
                }
                // WebGL 1 has no further form for this argument, so the call ends here with a
                // TypeError.
                if (!call.WebGL2())
                    ThrowGLParameterType(call, 8, "ArrayBufferView");
                code = ReadWebGLImageSource(call, data, source);
                // Codes 0 to 3 belong to an image source and go back to the caller, which still
                // has the checks and the crop to do. Code 4 means the value is something else,
                // such as the number 0, and it is then converted to a byte offset into the unpack
                // buffer.
                if (code != 4)
                    return false;
                const int64_t offset = ArgLongLong(call, 8);
                webgl::ArrayData bytes;
                // A false from PixelBufferData still returns true here, because the call is
                // finished: the caller must not go on to treat the argument as an image source.
                if (call.Lost() || !PixelBufferData(call, false, offset, type, bytes))
                    return true;
                State& s = call.Context()->S();
                // The flag is state of the context and not of this call, so it is raised just for
                // the one upload and lowered again; left on, later uploads of client data would
                // run under it too.
                s.unpackingFromBuffer = true;
                upload(&bytes);
                s.unpackingFromBuffer = false;
                return true;
            }

            void GLTexImage2D(javascript::Value* out, javascript::CallContext* context)
            {
                // The argument count picks the overload before any argument is converted, because
                // the positions differ: format and type are arguments 3 and 4 in the short form
                // but 6 and 7 in the long one, where 3 and 4 are width and height. That is why
                // this callback unwraps the context itself.
                const GLCall call = UnwrapGLContext(context, "texImage2D", 6);
                *out = javascript::Value();
                // Seven and eight arguments match no overload. Ten or more pass in both versions;
                // UploadPixelData decides whether the tenth means anything.
                if (call.Count() == 7 || call.Count() == 8)
                    ThrowGLArity(call, call.WebGL2() ? "[6, 9, 10]" : "[6, 9]");
                const uint32_t target = ArgUint(call, 0);
                const int32_t level = ArgInt(call, 1);
                const uint32_t internalFormat = ArgUint(call, 2);
                if (call.Count() == 6)
                {
                    const uint32_t format = ArgUint(call, 3);
                    const uint32_t type = ArgUint(call, 4);
                    webgl::ImageSource source;
                    const uint8_t code = ReadWebGLImageSource(call, call.Argument(5), source);
                    if (code == 4)
                        ThrowGLParameterType(call, 5, ImageSourceUnion);
                    // The check comes before the Lost() test and may reset source, which is passed
                    // on afterwards. The size is that of the source itself, as this form has no
                    // width and height to crop to.
                    if (CheckWebGLPixelSource(call, code, source) && !call.Lost())
                        call.Context()->TexImage2DSource(target, level, internalFormat, format, type, source);
                    return;
                }
                const int32_t width = ArgInt(call, 3);
                const int32_t height = ArgInt(call, 4);
                const int32_t border = ArgInt(call, 5);
                const uint32_t format = ArgUint(call, 6);
                const uint32_t type = ArgUint(call, 7);
                webgl::ImageSource source;
                uint8_t code = 0;
                // The callback uses the context without a null test, relying on UploadPixelData to
                // run it only while the context is not lost. It runs before UploadPixelData
                // returns, so capturing the locals by reference is sound.
                if (UploadPixelData(call, type, source, code, [&](const webgl::ArrayData* bytes) {
                        call.Context()->TexImage2D(target, level, internalFormat, width, height, border, format, type,
                                                   bytes);
                    }))
                    return;
                if (!CheckWebGLPixelSource(call, code, source) || call.Lost())
                    return;
                // TexImage2DSource takes no border, so a nonzero one has to be refused here. The
                // data forms pass theirs to the context's TexImage2D instead.
                if (border != 0)
                {
                    call.Error(webgl::gl::INVALID_VALUE);
                    return;
                }
                if (SelectWebGLSourceRegion(call, source, width, height))
                    call.Context()->TexImage2DSource(target, level, internalFormat, format, type, source);
            }

            void GLTexSubImage2D(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "texSubImage2D", 7);
                *out = javascript::Value();
                // Works as texImage2D does, with offsets in place of the internal format and
                // border. The short form has 7 arguments and the long ones 9 or 10, which leaves 8
                // as the one count in between that fits neither.
                if (call.Count() == 8)
                    ThrowGLArity(call, call.WebGL2() ? "[7, 9, 10]" : "[7, 9]");
                const uint32_t target = ArgUint(call, 0);
                const int32_t level = ArgInt(call, 1);
                const int32_t xoffset = ArgInt(call, 2);
                const int32_t yoffset = ArgInt(call, 3);
                if (call.Count() == 7)
                {
                    const uint32_t format = ArgUint(call, 4);
                    const uint32_t type = ArgUint(call, 5);
                    webgl::ImageSource source;
                    const uint8_t code = ReadWebGLImageSource(call, call.Argument(6), source);
                    if (code == 4)
                        ThrowGLParameterType(call, 6, ImageSourceUnion);
                    if (CheckWebGLPixelSource(call, code, source) && !call.Lost())
                        call.Context()->TexSubImage2DSource(target, level, xoffset, yoffset, format, type, source);
                    return;
                }
                const int32_t width = ArgInt(call, 4);
                const int32_t height = ArgInt(call, 5);
                const uint32_t format = ArgUint(call, 6);
                const uint32_t type = ArgUint(call, 7);
                webgl::ImageSource source;
                uint8_t code = 0;
                if (UploadPixelData(call, type, source, code, [&](const webgl::ArrayData* bytes) {
                        call.Context()->TexSubImage2D(target, level, xoffset, yoffset, width, height, format, type,
                                                      bytes);
                    }))
                    return;
                if (!CheckWebGLPixelSource(call, code, source) || call.Lost())
                    return;
                if (SelectWebGLSourceRegion(call, source, width, height))
                    call.Context()->TexSubImage2DSource(target, level, xoffset, yoffset, format, type, source);
            }

            // The data of the compressed uploads: the view (WebGL 2: from srcOffset, override
            // elements long) or, in WebGL 2, imageSize bytes of the unpack buffer.
            bool WebGLCompressedData(const GLCall& call, uint64_t dataIndex, bool bufferForm, webgl::ArrayData& out,
                                     bool& fromBuffer)
            {
                // True means that out is ready and the context is not lost, so CompressedUpload
                // may use the context at once. On false, out may be partly filled and is to be
                // dropped.
                fromBuffer = false;
                if (bufferForm)
                {
                    const int32_t imageSize = ArgInt(call, dataIndex);
                    const int64_t offset = ArgLongLong(call, dataIndex + 1);
                    if (call.Lost())
                        return false;
                    State& s = call.Context()->S();
                    webgl::Buffer* buffer = s.pixelUnpackBuffer.Get();
                    if (buffer == nullptr)
                    {
                        s.SetError(webgl::gl::INVALID_OPERATION);
                        return false;
                    }
                    if (offset < 0 || imageSize < 0)
                    {
                        s.SetError(webgl::gl::INVALID_VALUE);
                        return false;
                    }
                    // The first test keeps the subtraction in the second from wrapping below zero.
                    // With a buffer of 100 bytes and offset 90, 10 bytes remain: an imageSize of
                    // 10 passes and 16 is an INVALID_OPERATION. Offset 100 with imageSize 0 passes
                    // as well and yields EmptyBytes().
                    if (uint64_t(offset) > buffer->data.Count() ||
                        buffer->data.Count() - uint64_t(offset) < uint64_t(imageSize))
                    {
                        s.SetError(webgl::gl::INVALID_OPERATION);
                        return false;
                    }
                    out.data = imageSize != 0 ? buffer->data.Data() + offset : EmptyBytes();
                    out.byteLength = uint64_t(imageSize);
                    out.type = webgl::ArrayData::Uint8;
                    fromBuffer = true;
                    return true;
                }
                const javascript::Value& view = call.Argument(dataIndex);
                if (!IsArrayBufferView(view))
                    ThrowGLParameterType(call, dataIndex, "ArrayBufferView");
                out = GetViewBytes(view);
                // WebGL 1 takes the whole view and looks at no argument after it.
                if (!call.WebGL2())
                    return !call.Lost();
                const int64_t srcOffset = ArgLongLong(call, dataIndex + 1);
                const uint32_t override = ArgUint(call, dataIndex + 2);
                if (call.Lost())
                    return false;
                const uint32_t size = webgl::ComponentSize(out.type) != 0 ? webgl::ComponentSize(out.type) : 1;
                const uint64_t count = out.byteLength / size;
                // Offset and override count elements of the view. With 64 one-byte elements,
                // srcOffset 16 and override 32 give bytes 16 to 47, while override 0 means the
                // rest, 48 bytes. Since the offset is known not to exceed count, the subtraction
                // cannot wrap.
                if (srcOffset < 0 || uint64_t(srcOffset) > count ||
                    (override != 0 && count - uint64_t(srcOffset) < override))
                {
                    call.Error(webgl::gl::INVALID_VALUE);
                    return false;
                }
                const uint64_t elements = override != 0 ? override : count - uint64_t(srcOffset);
                out.data += uint64_t(srcOffset) * size;
                out.byteLength = elements * size;
                if (out.byteLength == 0)
                    out.data = EmptyBytes();
                return true;
            }

            // The compressed upload of the data from argument dataIndex on, with the flag that lets the
            // context take the bytes of the pixel-unpack buffer as client data.
            template <typename Upload>
            void CompressedUpload(const GLCall& call, uint64_t dataIndex, Upload&& upload)
            {
                // The argument count alone cannot tell the forms apart: a view with srcOffset has
                // as many arguments as imageSize with an offset. For compressedTexImage2D both
                // make 8, so the type of argument 6 decides.
                const bool bufferForm =
                    call.WebGL2() && call.Count() == dataIndex + 2 && !IsArrayBufferView(call.Argument(dataIndex));
                webgl::ArrayData data;
                bool fromBuffer = false;
                if (!WebGLCompressedData(call, dataIndex, bufferForm, data, fromBuffer))
                    return;
                State& s = call.Context()->S();
                // Set on each upload, to false for a view, so the context sees the right flag
                // whichever form the call took. It is lowered once the upload returns.
                s.unpackingFromBuffer = fromBuffer;
                upload(data);
                s.unpackingFromBuffer = false;
            }

            // The typed parameters stop before the data, whose form varies; CompressedUpload reads
            // it from the call by position. The index 6 therefore has to equal the number of typed
            // arguments here, as 7 does for CompressedTexSubImage2D.
            void CompressedTexImage2D(const GLCall& call, GLenum target, GLint level, GLenum internalFormat,
                                      GLsizei width, GLsizei height, GLint border)
            {
                CompressedUpload(call, 6, [&](const webgl::ArrayData& data) {
                    call.Context()->CompressedTexImage2D(target, level, internalFormat, width, height, border, data);
                });
            }

            void CompressedTexSubImage2D(const GLCall& call, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                         GLsizei width, GLsizei height, GLenum format)
            {
                CompressedUpload(call, 7, [&](const webgl::ArrayData& data) {
                    call.Context()->CompressedTexSubImage2D(target, level, xoffset, yoffset, width, height, format,
                                                            data);
                });
            }

            void ReadPixels(const GLCall& call, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                            GLenum type, const javascript::Value& destination)
            {
                // An eighth argument in WebGL 2 forces the form with a view and an element offset.
                // An offset past the end is an INVALID_VALUE here, where texImage2D reports
                // INVALID_OPERATION for the same case.
                if (call.WebGL2() && call.Count() > 7)
                {
                    if (!IsArrayBufferView(destination))
                        ThrowGLParameterType(call, 6, "ArrayBufferView");
                    const int64_t dstOffset = ArgLongLong(call, 7);
                    webgl::ArrayData bytes;
                    if (call.Lost())
                        return;
                    if (!WebGLViewFrom(destination, dstOffset, bytes))
                    {
                        call.Error(webgl::gl::INVALID_VALUE);
                        return;
                    }
                    call.Context()->ReadPixels(x, y, width, height, format, type, bytes);
                    return;
                }
                // A null or undefined destination is passed on as an empty ArrayData, so the
                // context's ReadPixels settles the outcome.
                if (destination.IsNullish())
                {
                    if (!call.Lost())
                        call.Context()->ReadPixels(x, y, width, height, format, type, webgl::ArrayData());
                    return;
                }
                if (IsArrayBufferView(destination))
                {
                    const webgl::ArrayData bytes = GetViewBytes(destination);
                    if (!call.Lost())
                        call.Context()->ReadPixels(x, y, width, height, format, type, bytes);
                    return;
                }
                if (!call.WebGL2())
                    ThrowGLParameterType(call, 6, "ArrayBufferView");
                const int64_t offset = ArgLongLong(call, 6);
                webgl::ArrayData bytes;
                // The true asks PixelBufferData for the pack side, where the uploads pass false
                // for the unpack side. The bytes it yields are the target of the read, so they
                // must stay valid until ReadPixels returns.
                if (call.Lost() || !PixelBufferData(call, true, offset, type, bytes))
                    return;
                State& s = call.Context()->S();
                s.packingToBuffer = true;
                call.Context()->ReadPixels(x, y, width, height, format, type, bytes);
                s.packingToBuffer = false;
                // The read may have changed the buffer's contents, so its version moves on. That
                // happens after each read that gets this far, whether or not the context wrote
                // anything.
                if (s.pixelPackBuffer)
                    s.pixelPackBuffer->version += 1;
            }
        }
    }

    namespace webgl_binding
    {
        void DefineTextureAndPixelMembers(javascript::Runtime* runtime, javascript::Object* prototype)
        {
            using namespace webgl_textures;
            // The number counts script arguments, including those a function reads from the call
            // itself: compressedTexImage2D has 7 against six typed parameters, as the data is the
            // seventh. The two upload methods that choose an overload by count are entered as raw
            // callbacks, with the argument count of their shortest form.
            static constexpr MethodRow rows[] = {
                Method<"checkFramebufferStatus", 1, CheckFramebufferStatus>,
                Method<"compressedTexImage2D", 7, CompressedTexImage2D>,
                Method<"compressedTexSubImage2D", 8, CompressedTexSubImage2D>,
                Method<"copyTexImage2D", 8, CopyTexImage2D>,
                Method<"copyTexSubImage2D", 8, CopyTexSubImage2D>,
                Method<"framebufferRenderbuffer", 4, FramebufferRenderbuffer>,
                Method<"framebufferTexture2D", 5, FramebufferTexture2D>,
                Method<"generateMipmap", 1, GenerateMipmap>,
                Method<"getFramebufferAttachmentParameter", 3, GetFramebufferAttachmentParameter>,
                Method<"getRenderbufferParameter", 2, GetRenderbufferParameter>,
                Method<"getTexParameter", 2, GetTexParameter>,
                Method<"readPixels", 7, ReadPixels>,
                Method<"renderbufferStorage", 4, RenderbufferStorage>,
                {"texImage2D", &GLTexImage2D, 6},
                Method<"texParameterf", 3, TexParameterf>,
                Method<"texParameteri", 3, TexParameteri>,
                {"texSubImage2D", &GLTexSubImage2D, 7},
            };
            DefineMethods(runtime, prototype, rows);
        }
    }
}
