#pragma once

// The File API for windows and workers: Blob and File (one wrapper class, told apart by a file
// flag), FileList, FileReader, URL.createObjectURL and URL.revokeObjectURL, and the makers by which
// other bindings hand bytes to scripts as Blobs, Files and FileLists.
//
// A Blob's bytes are a browser::BlobData of shared, never-written sources; slicing and nesting
// share them and nothing is read until a script asks for the bytes. Reads run synchronously on the
// thread of the calling agent.
//
// Failures are script exceptions: TypeError "Illegal invocation" for a wrong receiver, the
// construction and conversion messages of each interface, DOMException "NotReadableError" when a
// picked file can no longer be read (a rejection for the promise-returning members), and
// "InvalidStateError" for a second read on a busy FileReader. Allocation raises core::OutOfMemory.

#include "browser/storage/ByteSource.h"
#include "core/Array.h"
#include "core/String.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
    class Object;
    class Runtime;
}

namespace browser::dom
{
    class Element;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // The interface objects' behaviour.
    void ConstructBlob(javascript::Value* out, javascript::CallContext* context);
    void ConstructFile(javascript::Value* out, javascript::CallContext* context);
    void ConstructFileReader(javascript::Value* out, javascript::CallContext* context);

    // The members of Blob, File, FileList, FileReader, ProgressEvent's progress attributes, the URL
    // constructor's createObjectURL and revokeObjectURL, and HTMLInputElement's files, on the
    // window's (or worker's) prototypes.
    void DefineFileInterfaces(javascript::Runtime* runtime, ScriptWindow& window);

    // Whether the value is a Blob or a File; the parts, type, name and lastModified of one (null
    // when the value is neither).
    struct BlobView
    {
        const BlobData* data = nullptr;
        core::StringView type;
        bool isFile = false;
        core::StringView name;
        double lastModified = 0;
    };
    bool IsBlobValue(const javascript::Value& value) noexcept;
    BlobView ViewBlob(const javascript::Value& value) noexcept;
    bool IsFileListValue(const javascript::Value& value) noexcept;

    // The wrappers other bindings hand to scripts, with the prototype of the engine's current
    // window (none without one). The type is normalised: a type holding a byte outside 0x20 to
    // 0x7E becomes empty, otherwise ASCII letters are lowered.
    javascript::Value MakeBlobFromBytes(javascript::Runtime* runtime, ScriptEngine& engine, core::Array<uint8_t>&& bytes,
                                        core::StringView type);
    javascript::Value MakeBlobFromData(javascript::Runtime* runtime, ScriptEngine& engine, BlobData&& data,
                                       core::StringView type);
    javascript::Value MakeFileFromBytes(javascript::Runtime* runtime, ScriptEngine& engine, core::Array<uint8_t>&& bytes,
                                        core::StringView type, core::StringView name, double lastModified);
    javascript::Value MakeFileFromData(javascript::Runtime* runtime, ScriptEngine& engine, BlobData&& data,
                                       core::StringView type, core::StringView name, double lastModified);
    // A FileList of the values (in practice Files), fixed from now on.
    javascript::Value MakeFileList(javascript::Runtime* runtime, ScriptEngine& engine,
                                   core::Array<javascript::Value>&& items);
    // The FileList of a file input's selection: the same object while the selection is unchanged.
    javascript::Value GetInputFiles(javascript::Runtime* runtime, ScriptEngine& engine, dom::Element* element);
    // The item at index of GetInputFiles, undefined past its end.
    javascript::Value GetInputFile(javascript::Runtime* runtime, ScriptEngine& engine, dom::Element* element,
                                   uint64_t index);
    // A copy of a Blob, File or FileList for another runtime, sharing the bytes (a File loses its
    // relative path); false, out untouched, for anything else.
    bool CloneFileObject(javascript::Runtime* runtime, ScriptEngine& engine, const javascript::Value& object,
                         javascript::Value& out);

    // The type after the normalisation above.
    core::String NormaliseBlobType(core::StringView type);
    // Wall-clock milliseconds since 1970-01-01T00:00:00Z, floored.
    double NowInMilliseconds();
    // A random version-4 UUID in lower-case hexadecimal, 8-4-4-4-12.
    core::String MakeRandomUUID();
}
