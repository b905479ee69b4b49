// The page's side of the structured clone, for the fuzzing build's clone target, which runs the
// reader and writer on a bare script runtime with no engine and no window (the engine is the whole
// browser and is not built here). Each stand-in answers as the product's own code does for a runtime
// without a window: no Blob, File, canvas, bitmap, window proxy or file-system handle can exist
// there, so a record's geometry objects and handles are refused as they are in a window-less global.
// What only a live engine can reach aborts, since reaching it is a fault of its own; so does a
// DOMException, which the target only meets when the writer refuses a value the reader made.
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/canvas/CanvasBindings.h"
#include "browser/scripting/canvas/CanvasTransfer.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/files/FileBindings.h"
#include "browser/scripting/storage/FileSystemBindings.h"
#include "browser/scripting/view/GeometryBindings.h"
#include "browser/scripting/window/WindowProxy.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "vyr/graphics/Image.h"

#include <cstdio>
#include <cstdlib>

namespace browser::scripting
{
    namespace
    {
        [[noreturn]] void Unreachable(const char* what)
        {
            std::fprintf(stderr, "fuzz: %s reached without a script engine\n", what);
            std::abort();
        }
    }

    void ThrowDOMException(javascript::Runtime*, core::StringView name, core::StringView message)
    {
        std::fprintf(stderr, "fuzz: DOMException %.*s: %.*s\n", static_cast<int>(name.Length()), name.Data(),
                     static_cast<int>(message.Length()), message.Data());
        std::abort();
    }

    // A DOMException read from a record: with no window there is no DOMException prototype, so an
    // ordinary object holds its name and message.
    javascript::Value NewDOMException(javascript::Runtime* runtime, core::StringView name, core::StringView message)
    {
        javascript::Object* prototype = runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype);
        javascript::Value exception(
            javascript::CellRef(runtime->GetHeap().NewCell<javascript::Object>(runtime, prototype)));
        auto* object = static_cast<javascript::Object*>(exception.AsCell());
        object->DefineDataProperty("name", javascript::Value(runtime->NewString(name)), 0);
        object->DefineDataProperty("message", javascript::Value(runtime->NewString(message)), 0);
        return exception;
    }

    ScriptEngine::Window* ScriptEngine::FindWindow(javascript::Object*) const noexcept
    {
        Unreachable("ScriptEngine::FindWindow");
    }
    bool ScriptEngine::IsDOMException(javascript::Object*) const { Unreachable("ScriptEngine::IsDOMException"); }

    bool IsWindowProxyObject(const javascript::Object*) noexcept { return false; }

    bool SerializeGeometry(const javascript::Value&, uint8_t&, core::Array<uint64_t>&) { return false; }
    javascript::Value DeserializeGeometry(ScriptEngine*, javascript::Runtime*, uint8_t, const uint64_t*, uint64_t)
    {
        return javascript::Value();
    }

    bool IsBlobValue(const javascript::Value&) noexcept { return false; }
    BlobView ViewBlob(const javascript::Value&) noexcept { Unreachable("ViewBlob"); }
    javascript::Value MakeBlobFromBytes(javascript::Runtime*, ScriptEngine&, core::Array<uint8_t>&&, core::StringView)
    {
        Unreachable("MakeBlobFromBytes");
    }
    javascript::Value MakeFileFromBytes(javascript::Runtime*, ScriptEngine&, core::Array<uint8_t>&&, core::StringView,
                                        core::StringView, double)
    {
        Unreachable("MakeFileFromBytes");
    }
    javascript::Value MakeBlobFromData(javascript::Runtime*, ScriptEngine&, BlobData&&, core::StringView)
    {
        Unreachable("MakeBlobFromData");
    }
    javascript::Value MakeFileFromData(javascript::Runtime*, ScriptEngine&, BlobData&&, core::StringView,
                                       core::StringView, double)
    {
        Unreachable("MakeFileFromData");
    }

    bool ViewFileSystemHandle(const javascript::Value&, uint8_t&, const storage::FileSystemPath*&) { return false; }
    bool MakeStoredFileSystemHandle(javascript::Runtime*, uint8_t, storage::FileSystemPath&&, javascript::Value&)
    {
        return false;
    }

    OffscreenCanvasTransfer::~OffscreenCanvasTransfer() = default;
    TransferredBitmap::TransferredBitmap() = default;
    TransferredBitmap::~TransferredBitmap() = default;
    bool ReadImageDataValue(const javascript::Value&, uint32_t&, uint32_t&, const uint8_t*&) noexcept { return false; }
    javascript::Value MakeClonedImageData(javascript::Runtime*, uint32_t, uint32_t, core::Array<uint8_t>&)
    {
        return javascript::Value();
    }
    // Stored records refuse shared memory before they ask whether it may be shared.
    void CheckSharedMemoryClone(javascript::Runtime*, const javascript::Realm*, core::StringView)
    {
        Unreachable("CheckSharedMemoryClone");
    }
    bool IsImageBitmapObject(javascript::Object*) noexcept { return false; }
    bool ImageBitmapIsOpen(javascript::Object*) noexcept { Unreachable("ImageBitmapIsOpen"); }
    void PutImageBitmapInMessage(javascript::Object*, TransferredBitmap&, bool) { Unreachable("PutImageBitmapInMessage"); }
    javascript::Value MakeTransferredBitmap(javascript::Runtime*, TransferredBitmap&) { Unreachable("MakeTransferredBitmap"); }
    bool IsOffscreenCanvasObject(javascript::Object*) noexcept { return false; }
    uint8_t OffscreenCanvasTransferState(javascript::Object*) noexcept { Unreachable("OffscreenCanvasTransferState"); }
    void DetachOffscreenCanvas(javascript::Object*, OffscreenCanvasTransfer&) noexcept { Unreachable("DetachOffscreenCanvas"); }
    javascript::Value MakeTransferredOffscreenCanvas(javascript::Runtime*, ScriptWindow*, OffscreenCanvasTransfer&)
    {
        Unreachable("MakeTransferredOffscreenCanvas");
    }
}
