/*
 * Implements the native half of the streams: natives that the embedded script calls, and engine
 * entry points that call back into that script. InstallStreams runs the script once per window
 * with a natives object and stores that object as the window's streams module only after the
 * script's function has succeeded. The entry points look up their functions on that module by name
 * and work with script handles whose enqueue, close and error members are called as methods.
 * Compression goes through CodecObject, which carries zlib state, kept input and its flags from
 * one codec native call to the next. Byte data moves either as spans into live buffers, to be used
 * before script runs again, or as arrays handed over to new Uint8Arrays.
 */
#include "browser/scripting/streams/StreamsBindings.h"

#include "browser/dom/Node.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/scripting/dom/AbortBindings.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/fetch/EncodingBindings.h"
#include "browser/scripting/files/FileBindings.h"
#include "browser/scripting/storage/FileSystemBindings.h" // ---- file system
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/binary/TypedArrays.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace streams_impl
    {
        namespace
        {
            // Gives null for anything but a cell of kind Object, so callers can test one pointer.
            // Both checks have to come before the static_cast, which verifies nothing itself.
            javascript::Object* StreamsObjectOf(const javascript::Value& value) noexcept
            {
                if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                    return nullptr;
                return static_cast<javascript::Object*>(value.AsCell());
            }

            // The bytes of an ArrayBuffer or a view over one that is not shared, in place; false
            // for anything else. A detached or out-of-bounds buffer gives no bytes.
            bool StreamsBufferSpan(const javascript::Value& value, const uint8_t*& data, uint64_t& length)
            {
                javascript::ArrayBufferObject* buffer = nullptr;
                if (LocateBufferSource(value, buffer, data, length) && buffer != nullptr && !buffer->IsShared())
                    return true;
                // The outputs are cleared on refusal because LocateBufferSource can succeed for a
                // shared buffer and leave them filled. CodecWriteNative ignores the result and
                // relies on this: a refused value becomes a write of zero bytes.
                data = nullptr;
                length = 0;
                return false;
            }

            dom::Node* StreamsNodeOf(const javascript::Value& value) noexcept
            {
                return value.IsObject() ? NodeOfValue(value) : nullptr;
            }

            // ---- type tests
            void IsDataViewNative(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Object* object = StreamsObjectOf(*context->Argument(0));
                *out = javascript::Value::Boolean(object != nullptr &&
                                                  dynamic_cast<javascript::DataViewObject*>(object) != nullptr);
            }
            // A SharedArrayBuffer has the same native class here, so the class test alone would
            // accept it; IsShared separates the two.
            void IsArrayBufferNative(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Object* object = StreamsObjectOf(*context->Argument(0));
                auto* buffer = object != nullptr ? dynamic_cast<javascript::ArrayBufferObject*>(object) : nullptr;
                *out = javascript::Value::Boolean(buffer != nullptr && !buffer->IsShared());
            }
            void IsAbortSignalNative(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Boolean(IsAbortSignal(*context->Argument(0)));
            }
            void IsElementNative(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Node* node = StreamsNodeOf(*context->Argument(0));
                *out = javascript::Value::Boolean(node != nullptr && dom::IsElement(node));
            }
            void IsDocumentNative(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Node* node = StreamsNodeOf(*context->Argument(0));
                *out = javascript::Value::Boolean(node != nullptr && node->nodeType == dom::DocumentNodeType);
            }
            // The node type is only a first filter, since a plain document fragment has the same
            // type. The dynamic_cast decides whether the fragment is a shadow root.
            void IsShadowRootNative(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Node* node = StreamsNodeOf(*context->Argument(0));
                *out = javascript::Value::Boolean(node != nullptr && node->nodeType == dom::FragmentNodeType &&
                                                  dynamic_cast<dom::ShadowRoot*>(node) != nullptr);
            }
            void IsBlobNative(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Boolean(IsBlobValue(*context->Argument(0)));
            }

            // ---- codec natives
            CodecObject* CodecOf(javascript::Runtime* runtime, const javascript::Value& value)
            {
                javascript::Object* object = StreamsObjectOf(value);
                auto* codec = object != nullptr ? dynamic_cast<CodecObject*>(object) : nullptr;
                if (codec == nullptr)
                    runtime->ThrowTypeError("Not a codec.");
                return codec;
            }

            // Makes a codec from a format name and a decompress flag. The arguments are converted
            // before the cell is created, because converting the name to a string can run script
            // or throw.
            void MakeCodecNative(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                const javascript::StringRef formatString = javascript::ToString(runtime, *context->Argument(0));
                const core::String format = formatString->ToUtf8();
                const bool decompress = javascript::ToBoolean(*context->Argument(1));
                javascript::Object* prototype =
                    runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype);
                // The codec exists before its format is known to be supported. If the format is
                // refused, it is simply dropped with initialised still false, and its destructor
                // then leaves zlib alone.
                const javascript::CellRef codec(runtime->GetHeap().NewCell<CodecObject>(runtime, prototype, decompress));
                // Zero marks an unknown format. For zlib, 15 means a zlib wrapper, -15 the same
                // window with no wrapper, and 31 is 15 + 16, which selects gzip. The names are
                // compared exactly, so "GZIP" stays at 0 and is refused.
                int windowBits = 0;
                if (format.View() == core::StringView("deflate"))
                    windowBits = 15;
                else if (format.View() == core::StringView("deflate-raw"))
                    windowBits = -15;
                else if (format.View() == core::StringView("gzip"))
                    windowBits = 31;
                core::String message("Unsupported compression format: '");
                message += format.View();
                message += core::StringView("'");
                // The zero test comes first so that Initialise never sees the marker value. A
                // refusal by zlib itself ends in the same TypeError as an unknown name.
                if (windowBits == 0 || !codec.As<CodecObject>()->Initialise(windowBits))
                    runtime->ThrowTypeError(message.View());
                *out = javascript::Value::FromCell(codec.Get());
            }

            // Feeds bytes to the codec and returns what came out, possibly an empty Uint8Array.
            // Bad data does not throw here; it sets failed, which the script reads through
            // codecFailed. For a decompressor, one call may return only a piece of the output.
            void CodecWriteNative(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                CodecObject* codec = CodecOf(runtime, *context->Argument(0));
                const uint8_t* data = nullptr;
                uint64_t length = 0;
                StreamsBufferSpan(*context->Argument(1), data, length);
                core::Array<uint8_t> output;
                // Pending data goes first, since new bytes belong after the kept input. A call
                // with no new bytes is therefore enough to fetch the next piece while codecPending
                // answers true. With nothing pending, an empty write to a decompressor skips zlib.
                if (codec->HasPending())
                    codec->Continue(data, length, output);
                else if (!(codec->decompress && length == 0))
                    codec->Process(data, length, false, output);
                *out = NewUint8ArrayFromBytes(runtime, static_cast<core::Array<uint8_t>&&>(output));
            }

            // Ends the codec's input. A compressor flushes its remaining output and trailer. A
            // decompressor produces nothing here: if zlib has not seen the end of the stream, the
            // input was cut short and failed is set. Pending pieces must be drained through
            // codecWrite first, because the end may still lie in the kept input.
            void CodecFinishNative(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                CodecObject* codec = CodecOf(runtime, *context->Argument(0));
                core::Array<uint8_t> output;
                if (!codec->decompress)
                    codec->Process(nullptr, 0, true, output);
                else if (!codec->ended)
                    codec->failed = true;
                *out = NewUint8ArrayFromBytes(runtime, static_cast<core::Array<uint8_t>&&>(output));
            }

            void CodecFailedNative(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Boolean(CodecOf(context->runtime, *context->Argument(0))->failed);
            }

            void CodecPendingNative(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Boolean(CodecOf(context->runtime, *context->Argument(0))->HasPending());
            }

            // The chunks of an array of byte views joined into one new Uint8Array, in one block
            // written once (no zero fill first).
            void JoinBytesNative(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                core::Array<ByteSpan> spans;
                // The spans point into the chunks' own buffers, so they are joined straight away,
                // before the new array is created and before anything else can run script.
                CollectByteChunks(runtime, *context->Argument(0), spans);
                *out = NewUint8ArrayFromBytes(runtime, JoinByteChunks(spans));
            }

            // ---- file natives: the engine files of the file-system bindings.
            void WriteFileNative(javascript::Value* out, javascript::CallContext* context)
            {
                WriteEngineFileNative(out, context);
            }
            void TruncateFileNative(javascript::Value* out, javascript::CallContext* context)
            {
                TruncateEngineFileNative(out, context);
            }
            void CloseFileNative(javascript::Value* out, javascript::CallContext* context)
            {
                CloseEngineFileNative(out, context);
            }

            // Looks up a callable on the window's streams module. A null window, a window without
            // a module, and a missing or uncallable member all give undefined, which leaves each
            // caller to choose between throwing and a quiet answer.
            javascript::Value StreamsModuleFunction(ScriptWindow* window, core::StringView name)
            {
                if (window == nullptr || !window->streamsModule)
                    return javascript::Value();
                javascript::Value function;
                window->streamsModule.As<javascript::Object>()->GetByName(function, name);
                javascript::Object* object = StreamsObjectOf(function);
                if (object == nullptr || !object->IsCallable())
                    return javascript::Value();
                return function;
            }

            // Calls a member of a body stream handle with the handle as this. The handle must
            // already be known to be an object, because it is cast unchecked. A member that cannot
            // be called gives a TypeError such as "undefined is not a function".
            javascript::Value CallHandleMember(javascript::Runtime* runtime, const javascript::Value& handle,
                                               core::StringView name, const javascript::Value* arguments,
                                               uint64_t count)
            {
                javascript::Value member;
                static_cast<javascript::Object*>(handle.AsCell())->GetByName(member, name);
                javascript::Object* object = StreamsObjectOf(member);
                if (object == nullptr || !object->IsCallable())
                {
                    core::String message = javascript::DescribeValue(runtime, member);
                    message += core::StringView(" is not a function");
                    runtime->ThrowTypeError(message.View());
                }
                return javascript::Call(runtime, member, handle, arguments, count);
            }
        }
    }

    CodecObject::CodecObject(javascript::Runtime* runtime, javascript::Object* prototype, bool decompressor)
        : javascript::Object(runtime, prototype), decompress(decompressor)
    {
    }

    // The end function must match the one that initialised the stream, which is why decompress
    // must not change after construction. A codec whose Initialise failed or never ran has no zlib
    // state to release.
    CodecObject::~CodecObject()
    {
        if (!initialised)
            return;
        if (decompress)
            inflateEnd(&m_stream);
        else
            deflateEnd(&m_stream);
    }

    // Call this once, before Process. The member initialiser has zeroed m_stream, so zlib finds
    // null allocator fields and uses its default allocator. The result is kept in initialised for
    // the destructor.
    bool CodecObject::Initialise(int windowBits)
    {
        const int result = decompress ? inflateInit2(&m_stream, windowBits)
                                      : deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8,
                                                     Z_DEFAULT_STRATEGY);
        initialised = result == Z_OK;
        return initialised;
    }

    // Loops over input slices and 16384-byte output windows until zlib needs more input, the
    // stream ends, an error occurs or a decompressor reaches its piece limit. Each return leaves
    // avail_in at 0, so zlib never holds on to input from a finished call. The limit counts
    // everything already in output, so callers pass an empty array.
    void CodecObject::Process(const uint8_t* input, uint64_t length, bool finish, core::Array<uint8_t>& output)
    {
        // zlib counts in 32 bits (uInt), so larger chunks go in slices.
        constexpr uint64_t slice = uint64_t(1) << 30;
        const uint64_t limit = decompress ? DecompressedPieceLimit : UINT64_MAX;
        uint64_t offset = 0;
        // Cleared at the start and set again only where the loop stops at the limit, so it
        // describes this call alone.
        m_moreOutput = false;
        for (;;)
        {
            // Refills only once zlib has used up the previous slice. A chunk of 2.5 GiB goes in as
            // slices of 1, 1 and 0.5 GiB, and offset counts the bytes already handed over, not
            // those consumed.
            if (m_stream.avail_in == 0 && offset < length)
            {
                const uint64_t take = length - offset < slice ? length - offset : slice;
                m_stream.next_in = const_cast<Bytef*>(input + offset);
                m_stream.avail_in = static_cast<uInt>(take);
                offset += take;
            }
            const bool inputLeft = m_stream.avail_in != 0 || offset < length;
            // Tested before the limit, so a stream that ends just as the piece fills up counts as
            // ended and not as pending. Bytes after the end set failed, whether they follow in the
            // same chunk or arrive in a later write; a second gzip member counts as such bytes
            // too.
            if (decompress && ended)
            {
                if (inputLeft)
                    failed = true;
                m_stream.avail_in = 0;
                return;
            }
            // Four full windows make 4 * 16384 = 65536 bytes and stop the loop here. Input that
            // expands to 200000 bytes, given in one chunk, comes out as three pieces of 65536 and
            // a last one of 3392.
            if (decompress && output.Count() >= limit)
            {
                // Keep what zlib did not take yet; the window may still hold output too.
                core::Array<uint8_t> kept;
                // The unread part of the current slice precedes the bytes after offset, so the
                // kept input stays in stream order. It is copied because the source belongs to the
                // caller or is the local array of Continue.
                if (m_stream.avail_in != 0)
                    kept.InsertRange(kept.end(), m_stream.next_in, m_stream.next_in + m_stream.avail_in);
                if (offset < length)
                    kept.InsertRange(kept.end(), input + offset, input + length);
                m_stream.avail_in = 0;
                m_stream.next_in = nullptr;
                m_pending = static_cast<core::Array<uint8_t>&&>(kept);
                // Needed even when kept is empty: zlib may have taken all the input and still have
                // output to give. Without the flag HasPending would answer false and that output
                // would not be asked for.
                m_moreOutput = true;
                return;
            }
            uint8_t window[16384];
            m_stream.next_out = window;
            m_stream.avail_out = sizeof window;
            const int result = decompress ? inflate(&m_stream, Z_NO_FLUSH)
                                          : deflate(&m_stream, finish ? Z_FINISH : Z_NO_FLUSH);
            const uint64_t produced = sizeof window - m_stream.avail_out;
            if (produced != 0)
                output.InsertRange(output.end(), window, window + produced);
            // A compressor is done at this point. A decompressor goes round once more so that the
            // ended branch above can check for bytes after the end.
            if (result == Z_STREAM_END)
            {
                ended = true;
                if (!decompress)
                    return;
                continue;
            }
            if (result == Z_OK || result == Z_BUF_ERROR)
            {
                // With a fresh window on every pass, this result means that zlib could make no
                // progress for want of input. That is the normal way to stop between chunks, not a
                // failure.
                if (result == Z_BUF_ERROR)
                    return;
                // A full window may mean that more output is waiting, so the loop runs again even
                // with no input left; if nothing was waiting, the next pass ends with Z_BUF_ERROR.
                // A finishing compressor repeats until it gets Z_STREAM_END.
                if (m_stream.avail_in != 0 || offset < length || m_stream.avail_out == 0 || (!decompress && finish))
                    continue;
                return;
            }
            // Every other result lands here, such as corrupt data or a stream that asks for a
            // preset dictionary. Output produced before the error stays in output.
            failed = true;
            m_stream.avail_in = 0;
            return;
        }
    }

    // Moves the kept input into a local array before calling Process, which may store a new
    // remainder in m_pending while it is still reading the old one. With nothing kept and no new
    // bytes it still runs zlib, which hands out output it was holding back.
    void CodecObject::Continue(const uint8_t* input, uint64_t length, core::Array<uint8_t>& output)
    {
        core::Array<uint8_t> kept = static_cast<core::Array<uint8_t>&&>(m_pending);
        m_pending = core::Array<uint8_t>();
        if (length != 0)
            kept.InsertRange(kept.end(), input, input + length);
        Process(kept.Data(), kept.Count(), false, output);
        // Process copies what it keeps, so the local array may go.
    }

    // Reads the chunks through ordinary property access, so any object with a length and indexed
    // elements works. Elements that are not buffer sources, and empty ones, are skipped without an
    // error; a value that is not an object gives no spans.
    void CollectByteChunks(javascript::Runtime* runtime, const javascript::Value& chunks, core::Array<ByteSpan>& out)
    {
        out.Clear();
        javascript::Object* array = streams_impl::StreamsObjectOf(chunks);
        if (array == nullptr)
            return;
        javascript::Value lengthValue;
        array->GetByName(lengthValue, "length");
        const double length = javascript::ToNumber(runtime, lengthValue);
        // NaN, zero, negative lengths and lengths of 4294967295 or more all give a count of 0,
        // which keeps the cast to 32 bits in range. A fraction is cut off, so 2.7 gives 2.
        const uint32_t count = length > 0 && length < 4294967295.0 ? static_cast<uint32_t>(length) : 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            javascript::Value chunk;
            array->GetIndex(chunk, i);
            // A view of shared memory counts too: its bytes are read as they are at this moment.
            javascript::ArrayBufferObject* buffer = nullptr;
            const uint8_t* data = nullptr;
            uint64_t bytes = 0;
            if (LocateBufferSource(chunk, buffer, data, bytes) && bytes != 0)
                out.PushBack(ByteSpan{data, bytes});
        }
    }

    // Adds up the lengths first so that the block is reserved once: spans of 3 and 5 bytes reserve
    // 8 and are then appended in order. The spans must still be valid, as the bytes are read only
    // here.
    core::Array<uint8_t> JoinByteChunks(const core::Array<ByteSpan>& spans)
    {
        uint64_t total = 0;
        for (const ByteSpan& span : spans)
            total += span.length;
        core::Array<uint8_t> joined;
        joined.Reserve(total);
        for (const ByteSpan& span : spans)
            joined.InsertRange(joined.end(), span.data, span.data + span.length);
        return joined;
    }

    namespace
    {
        // An array of its own holding count bytes from bytes (which may be null when count is 0).
        core::Array<uint8_t> CopyOfBytes(const uint8_t* bytes, uint64_t count)
        {
            core::Array<uint8_t> copy;
            if (count != 0)
                copy.InsertRange(copy.end(), bytes, bytes + count);
            return copy;
        }
    }

    javascript::Value MakeUint8Array(javascript::Runtime* runtime, const uint8_t* bytes, uint64_t count)
    {
        return NewUint8ArrayFromBytes(runtime, CopyOfBytes(bytes, count));
    }

    // Kept apart from InstallStreams so that another natives object can be given the same tests.
    // The test for blobs is not among them and is added by InstallStreams itself.
    void DefineTypeTests(javascript::Runtime* runtime, javascript::Object* natives)
    {
        using namespace streams_impl;
        DefineMethod(runtime, natives, "isDataView", &IsDataViewNative, 1);
        DefineMethod(runtime, natives, "isArrayBuffer", &IsArrayBufferNative, 1);
        DefineMethod(runtime, natives, "isAbortSignal", &IsAbortSignalNative, 1);
        DefineMethod(runtime, natives, "isElement", &IsElementNative, 1);
        DefineMethod(runtime, natives, "isDocument", &IsDocumentNative, 1);
        DefineMethod(runtime, natives, "isShadowRoot", &IsShadowRootNative, 1);
    }

    // Evaluates the script to get its function, then calls that function with the global, the
    // natives and the engine's records. Any failure is reported and returns early, before the
    // module is set, so the window never exposes a half-built one.
    void InstallStreams(ScriptEngine& engine, ScriptWindow& window, javascript::Runtime* runtime)
    {
        using namespace streams_impl;
        javascript::Completion completion;
        engine.RunEmbeddedScript(completion, window, "streams", [] { return JoinStreamsScript(); });

        javascript::Object* natives =
            javascript::Object::New(runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype));
        // Holds on to the natives object while the calls below allocate, and later becomes the
        // window's module.
        const javascript::CellRef held(natives);
        DefineTypeTests(runtime, natives);
        DefineMethod(runtime, natives, "makeCodec", &MakeCodecNative, 2);
        DefineMethod(runtime, natives, "codecWrite", &CodecWriteNative, 2);
        DefineMethod(runtime, natives, "codecFinish", &CodecFinishNative, 1);
        DefineMethod(runtime, natives, "codecFailed", &CodecFailedNative, 1);
        DefineMethod(runtime, natives, "codecPending", &CodecPendingNative, 1);
        DefineMethod(runtime, natives, "isBlob", &IsBlobNative, 1);
        DefineMethod(runtime, natives, "joinBytes", &JoinBytesNative, 2);
        DefineMethod(runtime, natives, "writeFile", &WriteFileNative, 3);
        DefineMethod(runtime, natives, "truncateFile", &TruncateFileNative, 2);
        DefineMethod(runtime, natives, "closeFile", &CloseFileNative, 2);

        // Created by the first install and reused by later ones, so the scripts of all windows of
        // this engine receive the same records object.
        if (!engine.streamsRecords)
            engine.streamsRecords = javascript::CellRef(javascript::Object::New(
                runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype)));

        // A script that was stopped counts as failed just like one that threw; in both cases
        // completion.value is no function to call.
        if (completion.threw || completion.stopped)
        {
            engine.ReportException(completion.value, &window);
            return;
        }
        const javascript::Value arguments[3] = {javascript::Value::FromCell(window.GlobalObject()),
                                                javascript::Value::FromCell(natives),
                                                javascript::Value::FromCell(engine.streamsRecords.Get())};
        javascript::Completion call;
        {
            // The deadline covers the call and the host's finishing work after it. The inner block
            // ends it before an exception is reported.
            ScriptEngine::EntryDeadline deadline(engine);
            runtime->TryCall(call, completion.value, javascript::Value(), arguments, 3);
            runtime->FinishHostCall(call);
        }
        if (call.threw || call.stopped)
        {
            engine.ReportException(call.value, &window);
            return;
        }
        // The same object that carried the natives into the script is the one
        // StreamsModuleFunction searches, so functions such as makeBodyStream must be found on it
        // once the call is over.
        window.streamsModule = held;
    }

    javascript::Value CallStreamsFunction(javascript::Runtime* runtime, ScriptWindow* window, core::StringView name,
                                          const javascript::Value* arguments, uint64_t count)
    {
        const javascript::Value function = streams_impl::StreamsModuleFunction(window, name);
        if (function.IsUndefined())
            runtime->ThrowTypeError("Streams are not there in this window.");
        return javascript::Call(runtime, function, javascript::Value(), arguments, count);
    }

    javascript::Value MakeBodyStreamOfBytes(javascript::Runtime* runtime, ScriptWindow* window, const uint8_t* bytes,
                                            uint64_t count)
    {
        // The temporary array selects the overload below that takes the bytes over, so the bytes
        // are copied just once.
        return MakeBodyStreamOfBytes(runtime, window, CopyOfBytes(bytes, count));
    }

    javascript::Value MakeBodyStreamOfBytes(javascript::Runtime* runtime, ScriptWindow* window, core::Array<uint8_t>&& bytes)
    {
        // No cancel or resume function is passed: all the bytes are there from the start, so there
        // is no source to stop or to pause.
        const javascript::Value handle = CallStreamsFunction(runtime, window, "makeBodyStream", nullptr, 0);
        if (!handle.IsObject())
            return javascript::Value::Null();
        // Empty input skips the enqueue, so the stream closes without having held a zero-length
        // chunk.
        if (!bytes.IsEmpty())
        {
            const javascript::Value chunk = NewUint8ArrayFromBytes(runtime, static_cast<core::Array<uint8_t>&&>(bytes));
            streams_impl::CallHandleMember(runtime, handle, "enqueue", &chunk, 1);
        }
        streams_impl::CallHandleMember(runtime, handle, "close", nullptr, 0);
        javascript::Value stream;
        static_cast<javascript::Object*>(handle.AsCell())->GetByName(stream, "stream");
        return stream;
    }

    javascript::Value MakeBodyStream(javascript::Runtime* runtime, ScriptWindow* window, const javascript::Value& cancel,
                                     const javascript::Value& resume)
    {
        const javascript::Value arguments[2] = {cancel, resume};
        const javascript::Value handle = CallStreamsFunction(runtime, window, "makeBodyStream", arguments, 2);
        return handle.IsObject() ? handle : javascript::Value::Null();
    }

    bool EnqueueBodyBytes(javascript::Runtime* runtime, const javascript::Value& handle, const uint8_t* bytes,
                          uint64_t count)
    {
        // Checked before the copy, so a null pointer with a count of 0 does no harm. This false is
        // given without asking the stream and says nothing about how full it is.
        if (!handle.IsObject() || count == 0)
            return false;
        core::Array<uint8_t> copy;
        copy.InsertRange(copy.end(), bytes, bytes + count);
        // The cast is needed because copy is a named variable; it selects the overload that takes
        // the array over.
        return EnqueueBodyBytes(runtime, handle, static_cast<core::Array<uint8_t>&&>(copy));
    }

    bool EnqueueBodyBytes(javascript::Runtime* runtime, const javascript::Value& handle, core::Array<uint8_t>&& bytes)
    {
        if (!handle.IsObject() || bytes.IsEmpty())
            return false;
        const javascript::Value chunk = NewUint8ArrayFromBytes(runtime, static_cast<core::Array<uint8_t>&&>(bytes));
        return javascript::ToBoolean(streams_impl::CallHandleMember(runtime, handle, "enqueue", &chunk, 1));
    }

    void CloseBodyStream(javascript::Runtime* runtime, const javascript::Value& handle)
    {
        // MakeBodyStream can return null instead of a handle. The test here and in ErrorBodyStream
        // lets callers pass that null on without checking it.
        if (handle.IsObject())
            streams_impl::CallHandleMember(runtime, handle, "close", nullptr, 0);
    }

    void ErrorBodyStream(javascript::Runtime* runtime, const javascript::Value& handle, const javascript::Value& reason)
    {
        if (handle.IsObject())
            streams_impl::CallHandleMember(runtime, handle, "error", &reason, 1);
    }

    bool IsReadableStream(javascript::Runtime* runtime, ScriptWindow* window, const javascript::Value& value)
    {
        if (!value.IsObject())
            return false;
        // Uses the lookup directly and not CallStreamsFunction, since a missing module should give
        // false here and not a TypeError.
        const javascript::Value function = streams_impl::StreamsModuleFunction(window, "isStream");
        if (function.IsUndefined())
            return false;
        return javascript::ToBoolean(javascript::Call(runtime, function, javascript::Value(), &value, 1));
    }

    bool StreamIsDisturbedOrLocked(javascript::Runtime* runtime, ScriptWindow* window, const javascript::Value& stream)
    {
        // The lock is asked about only when the stream is not disturbed. Unlike IsReadableStream,
        // this throws when the window has no streams module.
        if (javascript::ToBoolean(CallStreamsFunction(runtime, window, "isDisturbed", &stream, 1)))
            return true;
        return javascript::ToBoolean(CallStreamsFunction(runtime, window, "isLocked", &stream, 1));
    }

    void ReadStreamWhole(javascript::Runtime* runtime, ScriptWindow* window, const javascript::Value& stream,
                         const javascript::Value& success, const javascript::Value& failure, uint64_t limit,
                         bool asChunks)
    {
        // The script takes asChunks before limit, the reverse of the order in this function's
        // parameters. As a double the limit is exact up to 2^53; larger values may be rounded.
        const javascript::Value arguments[5] = {stream, success, failure, javascript::Value::Boolean(asChunks),
                                                javascript::Value::Number(static_cast<double>(limit))};
        CallStreamsFunction(runtime, window, "readAll", arguments, 5);
    }

    void TeeStream(javascript::Runtime* runtime, ScriptWindow* window, const javascript::Value& stream,
                   javascript::Value& first, javascript::Value& second)
    {
        const javascript::Value branches = CallStreamsFunction(runtime, window, "tee", &stream, 1);
        // Both branches are read into locals first, so an exception from either lookup leaves the
        // caller's first and second as they were. If the script returns something other than an
        // object, both become undefined.
        javascript::Value one, two;
        if (branches.IsObject())
        {
            static_cast<javascript::Object*>(branches.AsCell())->GetByName(one, "0");
            static_cast<javascript::Object*>(branches.AsCell())->GetByName(two, "1");
        }
        first = static_cast<javascript::Value&&>(one);
        second = static_cast<javascript::Value&&>(two);
    }

    javascript::Value MakeWritableFileStream(javascript::Runtime* runtime, ScriptWindow* window,
                                             const javascript::Value& file)
    {
        const javascript::Value function = streams_impl::StreamsModuleFunction(window, "makeWritableFileStream");
        if (function.IsUndefined())
            return javascript::Value();
        return javascript::Call(runtime, function, javascript::Value(), &file, 1);
    }
}
