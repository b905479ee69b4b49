#pragma once

// What the structured clone code asks of the canvas bindings: copies of ImageData and ImageBitmap
// values, ImageBitmaps and OffscreenCanvases moved by transfer lists, and the records a message
// for another thread carries them in.
//
// Copies and new objects are made in the runtime's current realm with that global's prototypes.
// A closed ImageBitmap, a detached ImageData and a detached OffscreenCanvas are not usable: the
// functions say so by their results and the clone code refuses with its own messages. A surface
// belongs to one thread at a time; it changes threads only inside an OffscreenCanvasTransfer, whose
// counts are atomic. Nothing here throws script exceptions; allocation raises core::OutOfMemory.

#include "core/Array.h"
#include "core/Pointer.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    class Object;
    class Runtime;
}

namespace vyr::graphics
{
    class Image;
}

namespace browser::canvas
{
    class CanvasSurface;
    class SharedFrame;
}

namespace browser::scripting
{
    struct ScriptWindow;

    // An ImageBitmap's picture (straight alpha, R8G8B8A8) and its two flags inside a message;
    // picture null until filled.
    struct TransferredBitmap
    {
        TransferredBitmap();
        ~TransferredBitmap();
        TransferredBitmap(const TransferredBitmap&) = delete;
        TransferredBitmap& operator=(const TransferredBitmap&) = delete;

        core::Ptr<vyr::graphics::Image> picture;
        uint8_t premultiplied = 0;
        uint8_t originClean = 1;
    };

    // A transferred OffscreenCanvas's surface and the shared frame of its placeholder element,
    // each a counted reference or null.
    struct OffscreenCanvasTransfer
    {
        OffscreenCanvasTransfer() = default;
        ~OffscreenCanvasTransfer();
        OffscreenCanvasTransfer(const OffscreenCanvasTransfer&) = delete;
        OffscreenCanvasTransfer& operator=(const OffscreenCanvasTransfer&) = delete;

        canvas::CanvasSurface* surface = nullptr;
        canvas::SharedFrame* frame = nullptr;
    };

    // ---- ImageData and ImageBitmap

    bool IsImageBitmapObject(javascript::Object* object) noexcept;
    // Whether the bitmap still has its picture.
    bool ImageBitmapIsOpen(javascript::Object* object) noexcept;
    // A copy of a usable ImageData or an open ImageBitmap (a new serial number, the same flags);
    // false, out untouched, for anything else.
    bool CloneImageObject(javascript::Runtime* runtime, javascript::Object* source, javascript::Value& out);
    // An ImageBitmap without a picture, for a transfer that completes later.
    javascript::Value MakeEmptyImageBitmap(javascript::Runtime* runtime);
    // Moves the picture and the flags of one bitmap into another; the source is left closed.
    void MoveImageBitmap(javascript::Object* source, javascript::Object* target) noexcept;
    // Copies (copy true) or moves the picture and flags of an open bitmap into the record.
    void PutImageBitmapInMessage(javascript::Object* bitmap, TransferredBitmap& record, bool copy);
    // An ImageData of the current global taking the bytes (width x height x 4 of them).
    javascript::Value MakeClonedImageData(javascript::Runtime* runtime, uint32_t width, uint32_t height,
                                          core::Array<uint8_t>& bytes);
    // A new ImageBitmap that takes over the record's picture; undefined when the record is empty.
    javascript::Value MakeTransferredBitmap(javascript::Runtime* runtime, TransferredBitmap& record);

    // ---- OffscreenCanvas

    bool IsOffscreenCanvasObject(javascript::Object* object) noexcept;
    // 0 transferable, 1 detached, 2 has a rendering context.
    uint8_t OffscreenCanvasTransferState(javascript::Object* object) noexcept;
    // Moves the surface and shared frame out; the canvas is left detached with zero size.
    void DetachOffscreenCanvas(javascript::Object* object, OffscreenCanvasTransfer& record) noexcept;
    // A new, detached OffscreenCanvas of the window; undefined without one.
    javascript::Value MakeOffscreenTransferTarget(javascript::Runtime* runtime, ScriptWindow* window);
    // Gives the record's state to a canvas made by MakeOffscreenTransferTarget; a canvas with a
    // shared frame publishes its frames from the runtime's thread from now on.
    void AdoptOffscreenTransfer(javascript::Runtime* runtime, javascript::Object* object, OffscreenCanvasTransfer& record);
    // Both steps at once, for a message read on the receiving thread.
    javascript::Value MakeTransferredOffscreenCanvas(javascript::Runtime* runtime, ScriptWindow* window,
                                                     OffscreenCanvasTransfer& record);
}
