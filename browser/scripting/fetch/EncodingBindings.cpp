/*
 * Implements script's TextEncoder and TextDecoder and the byte and string conversions they rest
 * on. Encoding narrows ASCII runs in blocks and turns the other units into UTF-8 one code point at
 * a time. Decoding joins the input to bytes held back by an earlier streaming call, strips a
 * byte-order mark, checks validity when asked, and builds the string. A decoder object carries its
 * held-back bytes and mark state from call to call, so the calls of one stream must come in order.
 * Decoding from several pieces uses the same hold-back and widening routines.
 */
#include "browser/scripting/fetch/EncodingBindings.h"

#include "browser/net/Encoding.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/fetch/URLBindings.h"
#include "core/Format.h"
#include "core/ProcessorFeatures.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/binary/BinarySlots.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>

namespace browser::scripting
{
    // Finds the bytes behind an ArrayBuffer, typed array or DataView without copying them. False
    // means the value is none of these; a detached buffer or an out-of-bounds view still gives
    // true, with null data and length 0. The pointer is borrowed from the buffer, so it must not
    // be kept across anything that can run script, since script can detach the buffer.
    bool LocateBufferSource(const javascript::Value& value, javascript::ArrayBufferObject*& buffer,
                            const uint8_t*& data, uint64_t& length)
    {
        buffer = nullptr;
        data = nullptr;
        length = 0;
        if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
            return false;
        javascript::Object* object = static_cast<javascript::Object*>(value.AsCell());
        uint64_t offset = 0;
        bool inBounds = true;
        if (auto* whole = dynamic_cast<javascript::ArrayBufferObject*>(object))
        {
            buffer = whole;
            inBounds = !whole->IsDetached();
            length = inBounds ? whole->ByteLength() : 0;
        }
        else if (auto* array = dynamic_cast<javascript::TypedArrayObject*>(object))
        {
            buffer = array->Buffer();
            inBounds = !javascript::TypedArrayObject::IsOutOfBounds(array);
            offset = array->byteOffset;
            length = inBounds ? javascript::TypedArrayObject::GetLength(array) * javascript::ElementSize(array->kind) : 0;
        }
        else if (auto* view = dynamic_cast<javascript::DataViewObject*>(object))
        {
            buffer = view->Buffer();
            inBounds = !javascript::DataViewObject::IsOutOfBounds(view);
            offset = view->byteOffset;
            length = inBounds ? javascript::DataViewObject::GetByteLength(view) : 0;
        }
        else
            return false;
        // data stays null for an empty source, so readers must go by length.
        if (buffer == nullptr || !inBounds || length == 0)
            length = 0;
        else
            data = buffer->DataPointer() + offset;
        return true;
    }

    namespace encoding_impl
    {
        namespace
        {
            // These two ids pick the interface prototypes both when the methods are installed and
            // when an object is constructed; the two uses must agree, or new objects would lack
            // the methods.
            constexpr uint32_t TextEncoderInterface = 152;
            constexpr uint32_t TextDecoderInterface = 153;
            constexpr uint8_t AccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            // Only the addresses of these two bytes matter. Receiver compares them to tell an
            // encoder from a decoder, so they must stay two separate objects; their equal values
            // play no part.
            const uint8_t EncoderClassTag = 0;
            const uint8_t DecoderClassTag = 0;
            constexpr const char* InvalidData = "Failed to execute 'decode' on 'TextDecoder': The encoded data was not valid.";

            class EncoderObject final : public javascript::Object
            {
            public:
                EncoderObject(javascript::Runtime* runtime, javascript::Object* prototype) : javascript::Object(runtime, prototype)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&EncoderClassTag));
                }

                core::StringView ClassName() override { return "TextEncoder"; }
            };

            class DecoderObject final : public javascript::Object
            {
            public:
                DecoderObject(javascript::Runtime* runtime, javascript::Object* prototype) : javascript::Object(runtime, prototype)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&DecoderClassTag));
                }

                core::StringView ClassName() override { return "TextDecoder"; }

                // The name given by encoding::EncodingName, set once by the constructor;
                // DecodeMethod picks its decoding path by comparing it.
                core::String encoding;
                bool fatal = false;
                bool ignoreBOM = false;
                // True once a streaming call has decoded at least one byte, after which a
                // byte-order mark is no longer looked for. It is cleared when a stream ends or
                // fails a fatal check.
                bool bomSeen = false;
                // Bytes at the end of the last streaming call that could still begin a character,
                // at most 3: for UTF-8 an unfinished sequence, for UTF-16 an odd byte, a high
                // surrogate, or both. It stays empty for other encodings.
                core::Array<uint8_t> pending;
            };

            // Checks the this value before the unchecked cast. The cell kind is tested first
            // because the Extension read needs an Object, and the tag test is what makes the final
            // static_cast to T valid, so T and tag must be passed as a matching pair.
            template <typename T>
            T* Receiver(const javascript::CallContext& context, const uint8_t* tag)
            {
                const javascript::Value& value = *context.thisValue;
                if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object ||
                    static_cast<javascript::Object*>(value.AsCell())->Extension() != tag)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return static_cast<T*>(value.AsCell());
            }

            javascript::Object* WindowPrototype(javascript::Runtime* runtime, uint32_t id) noexcept
            {
                return CurrentInterfacePrototype(runtime, id);
            }

            // The UTF-8 bytes of one code point (a valid one: no surrogate); returns the count.
            uint32_t EncodeCodePoint(uint32_t c, uint8_t* out) noexcept
            {
                if (c < 0x80)
                {
                    out[0] = static_cast<uint8_t>(c);
                    return 1;
                }
                if (c < 0x800)
                {
                    out[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
                    out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
                    return 2;
                }
                // Three-byte form: U+20AC gives 0xE0 | 0x02, 0x80 | 0x02 and 0x80 | 0x2C, that is
                // E2 82 AC.
                if (c < 0x10000)
                {
                    out[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
                    out[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
                    out[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
                    return 3;
                }
                out[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
                out[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
                out[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
                out[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
                return 4;
            }

            // The code point at units[i] and how many units it takes; lone surrogates are U+FFFD.
            uint32_t CodePointAt(const char16_t* units, uint64_t length, uint64_t i, uint32_t& taken) noexcept
            {
                const uint32_t unit = units[i];
                taken = 1;
                if (unit < 0xD800 || unit > 0xDFFF)
                    return unit;
                // A high surrogate counts only with a low one right behind it, and the length test
                // keeps the look-ahead inside the text. D83D DE00 gives 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600 with taken 2; a D83D at the end of the text falls through to
                // U+FFFD with taken 1.
                if (unit <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
                {
                    taken = 2;
                    return 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                }
                return 0xFFFD;
            }

            // ---- ASCII runs, 16 at a time (SSE2 is part of every x64 processor)

            // Narrows the leading ASCII units into out as it finds them, 16 at a time; returns their count.
            uint64_t NarrowAsciiPrefix(const char16_t* units, uint64_t length, uint8_t* out) noexcept
            {
                uint64_t i = 0;
                // A unit is ASCII exactly when none of its upper nine bits is set, which is what
                // this mask tests.
                const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
                for (; i + 16 <= length; i += 16)
                {
                    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
                    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 8));
                    // ORing the two blocks lets one compare test 16 units. The movemask is 0xFFFF
                    // only if all eight lanes are zero after masking; otherwise the block loop
                    // ends before anything of this step is stored.
                    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), high), _mm_setzero_si128())) !=
                        0xFFFF)
                        break;
                    // Packing saturates, but the test above has left only values below 0x80, so
                    // each unit keeps its value. The store fills exactly 16 bytes, so out needs no
                    // more room than length.
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
                }
                // Handles a tail shorter than 16 units and also the ASCII units at the start of a
                // block that failed the test, so the count ends exactly at the first non-ASCII
                // unit.
                for (; i < length && units[i] < 0x80; ++i)
                    out[i] = static_cast<uint8_t>(units[i]);
                return i;
            }

            // ---- TextEncoder

            void EncoderEncodingGetter(javascript::Value* out, javascript::CallContext* context)
            {
                Receiver<EncoderObject>(*context, &EncoderClassTag);
                *out = StringValue(context->runtime, "utf-8");
            }

            void EncodeMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                Receiver<EncoderObject>(*context, &EncoderClassTag);
                const javascript::Value& input = *context->Argument(0);
                core::Array<uint8_t> bytes;
                if (!input.IsUndefined())
                {
                    const javascript::StringRef text = javascript::ToString(runtime, input);
                    const char16_t* units = text.Get()->Data();
                    const uint64_t length = text.Get()->Length();
                    // The ASCII start is narrowed in blocks as it is scanned, into room for exactly the
                    // text's length; past the first other unit the rest may take three bytes a unit.
                    bytes.Reserve(length);
                    bytes.SetCount(length);
                    const uint64_t ascii = NarrowAsciiPrefix(units, length, bytes.Data());
                    if (ascii != length)
                    {
                        // The count drops to the ASCII bytes already written before the array
                        // grows, so only these are contents to keep. For the letter a followed by
                        // U+00E9, ascii is 1, the new count is 1 + 1 * 3 = 4, and 3 bytes end up
                        // used.
                        bytes.SetCount(ascii);
                        bytes.Reserve(ascii + (length - ascii) * 3);
                        bytes.SetCount(ascii + (length - ascii) * 3);
                    }
                    // Taken only after the last growth, which may move the storage.
                    uint8_t* data = bytes.Data();
                    uint64_t written = ascii;
                    for (uint64_t i = ascii; i < length;)
                    {
                        if (units[i] < 0x80)
                        {
                            data[written++] = static_cast<uint8_t>(units[i++]);
                            continue;
                        }
                        const uint32_t unit = units[i];
                        // Units outside the surrogate range are encoded right here without a call.
                        // Only surrogates reach CodePointAt, where a pair takes two units and four
                        // bytes, within the six reserved for them, and a lone one takes three.
                        if (unit < 0x800)
                        {
                            data[written] = static_cast<uint8_t>(0xC0 | (unit >> 6));
                            data[written + 1] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
                            written += 2;
                            ++i;
                            continue;
                        }
                        if (unit < 0xD800 || unit > 0xDFFF)
                        {
                            data[written] = static_cast<uint8_t>(0xE0 | (unit >> 12));
                            data[written + 1] = static_cast<uint8_t>(0x80 | ((unit >> 6) & 0x3F));
                            data[written + 2] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
                            written += 3;
                            ++i;
                            continue;
                        }
                        uint32_t taken;
                        const uint32_t codePoint = CodePointAt(units, length, i, taken);
                        written += EncodeCodePoint(codePoint, data + written);
                        i += taken;
                    }
                    // Cuts the worst-case count back to the bytes really written; this count
                    // becomes the length of the returned array.
                    bytes.Resize(written);
                }
                *out = NewUint8ArrayFromBytes(runtime, static_cast<core::Array<uint8_t>&&>(bytes));
            }

            void EncodeIntoMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                Receiver<EncoderObject>(*context, &EncoderClassTag);
                CheckArgumentCount(*context, 2, "encodeInto", "TextEncoder");
                const javascript::StringRef source = javascript::ToString(runtime, context->arguments[0]);
                const javascript::Value& destination = context->arguments[1];
                javascript::TypedArrayObject* array =
                    destination.IsObject() ? dynamic_cast<javascript::TypedArrayObject*>(
                                                 static_cast<javascript::Object*>(destination.AsCell()))
                                           : nullptr;
                if (array == nullptr || array->kind != javascript::TypedArrayKind::Uint8)
                    runtime->ThrowTypeError(
                        "Failed to execute 'encodeInto' on 'TextEncoder': parameter 2 is not of type 'Uint8Array'.");
                // The string conversion above can run script that detaches or resizes the
                // destination, so its length and data pointer are read only now.
                uint64_t room = 0;
                uint8_t* data = nullptr;
                // An out-of-bounds destination keeps room at 0, so the loop stops at the first
                // character and both reported counts are 0.
                if (!javascript::TypedArrayObject::IsOutOfBounds(array))
                {
                    room = javascript::TypedArrayObject::GetLength(array);
                    data = array->Buffer()->DataPointer() + array->byteOffset;
                }
                const char16_t* units = source.Get()->Data();
                const uint64_t length = source.Get()->Length();
                uint64_t read = 0, written = 0;
                while (read < length)
                {
                    // The block path needs 16 units and 16 bytes left. The current unit is ASCII,
                    // so the run is at least 1 and the loop advances. written never passes room,
                    // so the subtraction cannot wrap.
                    if (units[read] < 0x80 && length - read >= 16 && room - written >= 16)
                    {
                        // An ASCII run narrows straight into the destination, never past its room.
                        const uint64_t limit = length - read < room - written ? length - read : room - written;
                        const uint64_t run = NarrowAsciiPrefix(units + read, limit, data + written);
                        read += run;
                        written += run;
                        continue;
                    }
                    uint32_t taken;
                    const uint32_t codePoint = CodePointAt(units, length, read, taken);
                    uint8_t encoded[4];
                    const uint32_t size = EncodeCodePoint(codePoint, encoded);
                    // A character is written whole or not at all. With 2 bytes of room and the
                    // three-byte U+20AC next, the loop ends with read still in front of it, so
                    // script can go on from there with another buffer.
                    if (written + size > room)
                        break;
                    std::memcpy(data + written, encoded, size);
                    written += size;
                    read += taken;
                }
                javascript::Realm* realm = runtime->CurrentRealm();
                javascript::Object* result =
                    javascript::Object::New(runtime, realm->Fixed(javascript::FixedIntrinsic::ObjectPrototype));
                javascript::Value held = javascript::Value::FromCell(result);
                // read counts UTF-16 units and written counts bytes: U+1F600 adds 2 to the one and
                // 4 to the other.
                result->DefineDataProperty("read", javascript::Value::Number(static_cast<double>(read)),
                                           javascript::PropertyAttribute::Default);
                result->DefineDataProperty("written", javascript::Value::Number(static_cast<double>(written)),
                                           javascript::PropertyAttribute::Default);
                *out = held;
            }

            // ---- TextDecoder

            void DecoderEncodingGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = StringValue(context->runtime, Receiver<DecoderObject>(*context, &DecoderClassTag)->encoding.View());
            }

            void FatalGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Boolean(Receiver<DecoderObject>(*context, &DecoderClassTag)->fatal);
            }

            void IgnoreBOMGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Boolean(Receiver<DecoderObject>(*context, &DecoderClassTag)->ignoreBOM);
            }

            enum class Kind : uint8_t
            {
                UTF8,
                UTF16LE,
                UTF16BE,
                Other,
            };

            // Looks for EF BF BD, the UTF-8 form of U+FFFD. Writing the bound as i + 2 < Length
            // avoids the unsigned wrap that Length - 2 would give for a text shorter than two
            // bytes.
            bool ContainsReplacement(const core::String& text) noexcept
            {
                const uint8_t* p = reinterpret_cast<const uint8_t*>(text.Data());
                for (uint64_t i = 0; i + 2 < text.Length(); ++i)
                    if (p[i] == 0xEF && p[i + 1] == 0xBF && p[i + 2] == 0xBD)
                        return true;
                return false;
            }

            bool IsContinuation(uint8_t b) noexcept { return b >= 0x80 && b <= 0xBF; }

            // How many trailing bytes of a UTF-8 buffer could still become one character.
            uint64_t UTF8HeldBack(const uint8_t* bytes, uint64_t n) noexcept
            {
                // k becomes the distance from the end to the last byte that is not a continuation
                // byte. Three bytes are enough to search, since the longest sequence has four and
                // a whole one needs no holding. If all of them are continuation bytes, nothing is
                // held.
                uint64_t k = 0;
                for (uint64_t j = 1; j <= 3 && j <= n; ++j)
                    if (!IsContinuation(bytes[n - j]))
                    {
                        k = j;
                        break;
                    }
                if (k == 0)
                    return 0;
                const uint8_t lead = bytes[n - k];
                // m is the full length the lead byte promises. ASCII, and bytes that cannot lead a
                // sequence such as 0xC0 or 0xF5, count as 1 and are therefore never held. E2 82
                // gives k = 2 and m = 3, so both bytes are held; E2 82 AC gives k = m = 3, so none
                // is.
                const uint64_t m = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 1;
                if (k >= m)
                    return 0;
                if (k >= 2)
                {
                    // The second byte has a narrower range after four of the leads. ED A0 would
                    // begin a surrogate and F4 90 lies above U+10FFFF, so such a pair is already
                    // ill-formed and waiting for more bytes could not repair it. With only the
                    // lead present there is no second byte to test.
                    const uint8_t next = bytes[n - k + 1];
                    uint8_t low = 0x80, high = 0xBF;
                    if (lead == 0xE0)
                        low = 0xA0;
                    else if (lead == 0xED)
                        high = 0x9F;
                    else if (lead == 0xF0)
                        low = 0x90;
                    else if (lead == 0xF4)
                        high = 0x8F;
                    if (next < low || next > high)
                        return 0;
                }
                return k;
            }

            uint32_t UnitAt(const uint8_t* p, bool bigEndian) noexcept
            {
                return bigEndian ? (static_cast<uint32_t>(p[0]) << 8) | p[1] : (static_cast<uint32_t>(p[1]) << 8) | p[0];
            }

            uint64_t UTF16HeldBack(const uint8_t* bytes, uint64_t n, bool bigEndian) noexcept
            {
                // First the odd byte, then the last whole unit: a high surrogate there may still
                // be joined by its low half. Little-endian 41 00 3D D8 00 has an odd byte behind
                // the unit D83D, so 3 bytes are held and only 41 00 is decoded.
                uint64_t held = n % 2;
                if (n - held >= 2)
                {
                    const uint32_t unit = UnitAt(bytes + n - held - 2, bigEndian);
                    if (unit >= 0xD800 && unit <= 0xDBFF)
                        held += 2;
                }
                return held;
            }

            bool IsValidUTF16(const uint8_t* bytes, uint64_t n, bool bigEndian) noexcept
            {
                if (n % 2 != 0)
                    return false;
                for (uint64_t i = 0; i < n; i += 2)
                {
                    const uint32_t unit = UnitAt(bytes + i, bigEndian);
                    // The low half of a valid pair is stepped over below, so a low surrogate met
                    // here stands alone.
                    if (unit >= 0xDC00 && unit <= 0xDFFF)
                        return false;
                    if (unit >= 0xD800 && unit <= 0xDBFF)
                    {
                        if (i + 2 >= n)
                            return false;
                        const uint32_t next = UnitAt(bytes + i + 2, bigEndian);
                        if (next < 0xDC00 || next > 0xDFFF)
                            return false;
                        i += 2;
                    }
                }
                return true;
            }

            void DecodeMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                DecoderObject* decoder = Receiver<DecoderObject>(*context, &DecoderClassTag);
                const javascript::Value& input = *context->Argument(0);
                const javascript::Value& options = *context->Argument(1);
                // Without options no script runs before the bytes are read, and without held-back bytes
                // there is nothing to join: an unshared buffer is then decoded where it lies.
                javascript::ArrayBufferObject* source = nullptr;
                const uint8_t* inPlace = nullptr;
                uint64_t inPlaceLength = 0;
                // A shared buffer is copied instead, as other threads can change it during the
                // decode. A value that is no buffer source makes direct false too, and then fails
                // in the copy below, which leads to the TypeError.
                const bool direct = !input.IsUndefined() && !options.IsObject() && decoder->pending.IsEmpty() &&
                                    LocateBufferSource(input, source, inPlace, inPlaceLength) &&
                                    (source == nullptr || !source->IsShared());
                core::Array<uint8_t> given;
                if (!direct && !input.IsUndefined() && !GetBufferSourceBytes(input, true, given))
                    runtime->ThrowTypeError("Failed to execute 'decode' on 'TextDecoder': The provided value is not of "
                                            "type '(ArrayBuffer or ArrayBufferView or SharedArrayBuffer)'.");
                bool stream = false;
                // The copy above is complete before this read, because a getter for stream is
                // script and could change or detach the buffer.
                if (options.IsObject())
                {
                    javascript::Value value;
                    static_cast<javascript::Object*>(options.AsCell())->GetByName(value, "stream");
                    stream = javascript::ToBoolean(value);
                }
                // The held-back bytes are taken only now, after the getter, so an exception from
                // it does not lose them. pending is emptied at once, so that a failed fatal check
                // below cannot carry old bytes into the next call.
                core::Array<uint8_t> buffer = static_cast<core::Array<uint8_t>&&>(decoder->pending);
                decoder->pending = core::Array<uint8_t>();
                if (!given.IsEmpty())
                {
                    // With nothing held back, the given bytes are moved in without a second copy.
                    // Otherwise they go behind the old ones: E2 held and 82 AC given make E2 82
                    // AC.
                    if (buffer.IsEmpty())
                        buffer = static_cast<core::Array<uint8_t>&&>(given);
                    else
                        buffer.InsertRange(buffer.end(), given.begin(), given.end());
                }
                const core::StringView name = decoder->encoding.View();
                const Kind kind = name == "utf-8"      ? Kind::UTF8
                                  : name == "utf-16le" ? Kind::UTF16LE
                                  : name == "utf-16be" ? Kind::UTF16BE
                                                       : Kind::Other;
                const uint8_t* bytes = direct ? inPlace : buffer.Data();
                const uint64_t total = direct ? inPlaceLength : buffer.Count();
                // Only a streaming call holds bytes back. In a final call held stays 0, and an
                // unfinished sequence goes on to the validity check and the decoder like other
                // text.
                uint64_t held = 0;
                if (stream)
                {
                    if (kind == Kind::UTF8)
                        held = UTF8HeldBack(bytes, total);
                    else if (kind != Kind::Other)
                        held = UTF16HeldBack(bytes, total, kind == Kind::UTF16BE);
                }
                const uint64_t n = total - held;
                uint64_t start = 0;
                // A mark split over calls is still found. With EF in one streaming call and BB BF
                // in the next, the first call holds EF and decodes nothing, so bomSeen stays false
                // and the second call sees all three bytes at the start.
                if (!decoder->bomSeen && !decoder->ignoreBOM)
                {
                    if (kind == Kind::UTF8 && n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
                        start = 3;
                    else if (kind == Kind::UTF16LE && n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
                        start = 2;
                    else if (kind == Kind::UTF16BE && n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
                        start = 2;
                }
                const uint8_t* text = bytes + start;
                const uint64_t count = n - start;
                if (decoder->fatal)
                {
                    // The legacy encodings have no check on their input bytes; they count as valid
                    // here and are judged by their decoded text below.
                    const bool valid = kind == Kind::UTF8 ? encoding::IsValidUTF8(reinterpret_cast<const char*>(text), count)
                                       : kind == Kind::Other ? true
                                                             : IsValidUTF16(text, count, kind == Kind::UTF16BE);
                    if (!valid)
                    {
                        // The failure ends the stream: pending is already empty, and with bomSeen
                        // cleared the next call starts a fresh one.
                        decoder->bomSeen = false;
                        runtime->ThrowTypeError(InvalidData);
                    }
                }
                javascript::Value result;
                if (kind == Kind::UTF8)
                    result = DecodeUtf8ToString(runtime, text, count);
                else
                {
                    core::String utf8;
                    if (kind == Kind::Other)
                        encoding::DecodeLabelled(text, count, name, utf8);
                    else
                        encoding::DecodeUTF16(text, count, kind == Kind::UTF16BE, utf8);
                    // Every byte of the legacy encodings decodes to something; U+FFFD marks the invalid ones.
                    if (decoder->fatal && kind == Kind::Other && ContainsReplacement(utf8))
                    {
                        decoder->bomSeen = false;
                        runtime->ThrowTypeError(InvalidData);
                    }
                    result = StringValue(runtime, utf8.View());
                }
                if (stream)
                {
                    // bytes points into the local buffer or the caller's memory, not into pending,
                    // so the insert cannot disturb its own source.
                    if (held != 0)
                        decoder->pending.InsertRange(decoder->pending.end(), bytes + n, bytes + total);
                    // A call that held back everything has n == 0 and leaves the mark still to be
                    // looked for.
                    decoder->bomSeen = decoder->bomSeen || n != 0;
                }
                else
                    decoder->bomSeen = false;
                *out = static_cast<javascript::Value&&>(result);
            }
        }
    }

    namespace encoding_impl
    {
        namespace
        {
            // The leading whole 64-byte steps of ASCII widened with 256-bit registers, one widening
            // load and one store per 16 units; the count of bytes done, at the first step holding
            // another byte. Where the processor has them, long ASCII runs go half as many stores.
            __attribute__((target("avx2"))) uint64_t WidenAsciiSteps(const uint8_t* bytes, uint64_t length,
                                                                    char16_t* out) noexcept
            {
                uint64_t i = 0;
                // i never passes length, so the unsigned difference cannot wrap. The result is a
                // multiple of 64, and since ASCII maps one byte to one unit, it is also the number
                // of units written.
                for (; length - i >= 64; i += 64)
                {
                    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
                    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 32));
                    if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) != 0)
                        break;
                    for (uint64_t k = 0; k < 64; k += 16)
                        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + k),
                                            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + k))));
                }
                return i;
            }

            // The order of these two matters, since the switch starts as a copy of the processor
            // test's result. WidenAsciiSteps is built with AVX2 instructions and may run only
            // where that test is true.
            const bool g_hasWideAsciiSteps = core::ProcessorHasAvx2();
            bool g_useWideAsciiSteps = g_hasWideAsciiSteps;

            // The UTF-16 units of UTF-8 bytes written to out (room for length units); returns their count.
            uint64_t WidenUtf8(const uint8_t* bytes, uint64_t length, char16_t* out) noexcept
            {
                // used never passes i, because no well-formed sequence gives more units than it
                // has bytes and an ill-formed one gives a single unit. The block stores write only
                // units that are then counted, so nothing lands beyond the final count. That
                // matters when the caller has room for fewer than length units.
                uint64_t used = 0;
                const __m128i zero = _mm_setzero_si128();
                for (uint64_t i = 0; i < length;)
                {
                    if (bytes[i] < 0x80)
                    {
                        // ASCII runs go 32 bytes a step while no byte has its top bit set; a run that
                        // has gone two such steps goes on in the wide steps once, so that text whose
                        // runs are short pays almost nothing for them (one compare per 32-byte step).
                        const uint64_t runStart = i;
                        while (length - i >= 32)
                        {
                            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
                            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16));
                            if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0)
                                break;
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + used), _mm_unpacklo_epi8(a, zero));
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + used + 8), _mm_unpackhi_epi8(a, zero));
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + used + 16), _mm_unpacklo_epi8(b, zero));
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + used + 24), _mm_unpackhi_epi8(b, zero));
                            used += 32;
                            i += 32;
                            // This equality holds at most once in a run, since each step moves i
                            // further from runStart, even when the wide steps did nothing. Up to
                            // 63 ASCII bytes they leave behind go on in this loop.
                            if (i - runStart == 64 && g_useWideAsciiSteps)
                            {
                                const uint64_t done = WidenAsciiSteps(bytes + i, length - i, out + used);
                                used += done;
                                i += done;
                            }
                        }
                        // With under 16 bytes left a block load would read past the input, so the
                        // rest goes byte by byte. If the run stops before the end, bytes[i] is not
                        // ASCII and control drops to the sequence decoding.
                        if (length - i < 16)
                        {
                            while (i < length && bytes[i] < 0x80)
                                out[used++] = static_cast<char16_t>(bytes[i++]);
                            if (i == length)
                                break;
                        }
                        else
                        {
                            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
                            // Bit k is set when byte k is not ASCII, so the number of trailing
                            // zeros is the number of ASCII bytes in front: high = 0b1000 means
                            // three bytes to copy and a sequence starting at the fourth. The block
                            // may also begin with such a byte, and then nothing is copied.
                            const uint32_t high = static_cast<uint32_t>(_mm_movemask_epi8(block));
                            if (high == 0)
                            {
                                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + used), _mm_unpacklo_epi8(block, zero));
                                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + used + 8), _mm_unpackhi_epi8(block, zero));
                                used += 16;
                                i += 16;
                                continue;
                            }
                            // The ASCII bytes before the block's first other byte, then that byte's sequence.
                            for (const uint64_t stop = i + static_cast<uint64_t>(__builtin_ctz(high)); i < stop;)
                                out[used++] = static_cast<char16_t>(bytes[i++]);
                        }
                    }
                    // Two- and three-byte sequences of the common ranges decode here; the rest, and every
                    // ill-formed one, go through the general decoder.
                    const uint8_t lead = bytes[i];
                    // 0xC0 and 0xC1 are left out because they could only lead overlong forms. C3
                    // A9 gives (0x03 << 6) | 0x29 = 0xE9.
                    if (lead >= 0xC2 && lead <= 0xDF && length - i >= 2 && (bytes[i + 1] & 0xC0) == 0x80)
                    {
                        out[used++] = static_cast<char16_t>(((lead & 0x1F) << 6) | (bytes[i + 1] & 0x3F));
                        i += 2;
                        continue;
                    }
                    // 0xE0 and 0xED go to the general decoder because a plain continuation test is
                    // not enough for them: E0 80 80 would be overlong and ED A0 80 a surrogate. E2
                    // 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
                    if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && length - i >= 3 && (bytes[i + 1] & 0xC0) == 0x80 &&
                        (bytes[i + 2] & 0xC0) == 0x80)
                    {
                        out[used++] = static_cast<char16_t>(((lead & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) |
                                                            (bytes[i + 2] & 0x3F));
                        i += 3;
                        continue;
                    }
                    const encoding::UTF8Sequence sequence =
                        encoding::DecodeUTF8Sequence(reinterpret_cast<const char*>(bytes + i), length - i);
                    i += sequence.length;
                    const uint32_t c = sequence.codePoint;
                    if (c > 0xFFFF)
                    {
                        // U+1F600 leaves 0xF600 after the subtraction: its upper part 0x3D makes
                        // D83D and its lower part 0x200 makes DE00.
                        out[used++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                        out[used++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
                    }
                    else
                        out[used++] = static_cast<char16_t>(c);
                }
                return used;
            }
        }
    }

    // Passing false brings the wide steps back only where the processor has them, so this call
    // cannot switch AVX2 code on elsewhere. The switch is global and applies to later decodes by
    // any caller.
    void detail::UseNarrowAsciiSteps(bool narrow) noexcept
    {
        encoding_impl::g_useWideAsciiSteps = !narrow && encoding_impl::g_hasWideAsciiSteps;
    }

    bool detail::HasWideAsciiSteps() noexcept { return encoding_impl::g_hasWideAsciiSteps; }

    javascript::Value DecodeUtf8ToString(javascript::Runtime* runtime, const uint8_t* bytes, uint64_t length)
    {
        if (length == 0)
            return StringValue(runtime, core::StringView());
        // UTF-16 is never longer than the UTF-8 it comes from; only a text longer than a string may
        // be is counted first, so the reservation never passes the limit.
        if (length > javascript::MaxStringLength)
        {
            // Counts what WidenUtf8 will write: two units above U+FFFF, one otherwise. Input
            // longer than the limit may still fit, as three-byte sequences give one unit for three
            // bytes.
            uint64_t units = 0;
            for (uint64_t i = 0; i < length;)
            {
                if (bytes[i] < 0x80)
                {
                    ++units;
                    ++i;
                    continue;
                }
                const encoding::UTF8Sequence sequence =
                    encoding::DecodeUTF8Sequence(reinterpret_cast<const char*>(bytes + i), length - i);
                units += sequence.codePoint > 0xFFFF ? 2 : 1;
                i += sequence.length;
            }
            if (units > javascript::MaxStringLength)
                runtime->ThrowRangeError("Invalid string length");
        }
        // Every byte gives at most one unit, so the units are written straight into the string.
        char16_t* out = nullptr;
        // The room is length or the limit, whichever is smaller. When it is the limit, the count
        // above has shown that the units fit.
        javascript::PrimitiveString* string = javascript::PrimitiveString::StartWriting(
            length < javascript::MaxStringLength ? length : javascript::MaxStringLength, out);
        const uint64_t used = encoding_impl::WidenUtf8(bytes, length, out);
        return javascript::Value(javascript::PrimitiveString::FinishWriting(string, used));
    }

    javascript::Value DecodeUtf8PiecesToString(javascript::Runtime* runtime, const ByteSpan* pieces, uint64_t count,
                                               bool dropByteOrderMark)
    {
        using encoding_impl::UTF8HeldBack;
        using encoding_impl::WidenUtf8;
        uint64_t total = 0;
        for (uint64_t k = 0; k < count; ++k)
            total += pieces[k].length;
        // The first bytes, wherever they lie, for the byte-order mark.
        uint8_t first[3] = {};
        uint64_t firstCount = 0;
        // The mark may be split over pieces, so up to three bytes are gathered across them,
        // passing over empty ones.
        for (uint64_t k = 0; k < count && firstCount < 3; ++k)
            for (uint64_t i = 0; i < pieces[k].length && firstCount < 3; ++i)
                first[firstCount++] = pieces[k].data[i];
        // skip is 3 only when three bytes were found, so it never exceeds total and total - skip
        // cannot wrap.
        uint64_t skip = dropByteOrderMark && firstCount == 3 && first[0] == 0xEF && first[1] == 0xBB && first[2] == 0xBF ? 3 : 0;
        if (total - skip > javascript::MaxStringLength || count == 1)
        {
            // One piece, or a text that must be counted first: decoded from one run of bytes.
            core::Array<uint8_t> joined;
            const uint8_t* bytes = count == 1 ? pieces[0].data : nullptr;
            if (count != 1)
            {
                joined.Reserve(total);
                for (uint64_t k = 0; k < count; ++k)
                    joined.InsertRange(joined.end(), pieces[k].data, pieces[k].data + pieces[k].length);
                bytes = joined.Data();
            }
            return DecodeUtf8ToString(runtime, bytes + skip, total - skip);
        }
        // Also covers a count of 0, where total and skip are both 0.
        if (total == skip)
            return StringValue(runtime, core::StringView());
        char16_t* out = nullptr;
        javascript::PrimitiveString* string = javascript::PrimitiveString::StartWriting(total - skip, out);
        uint64_t used = 0;
        // A sequence cut by a piece's end is held here and completed from the next piece's first bytes.
        uint8_t held[8];
        // Between pieces at most 3 bytes are held, as UTF8HeldBack returns no more. The loop below
        // adds one byte at a time and settles at the fourth at the latest.
        uint64_t heldCount = 0;
        for (uint64_t k = 0; k < count; ++k)
        {
            const uint8_t* bytes = pieces[k].data;
            const uint64_t n = pieces[k].length;
            uint64_t at = 0;
            while (skip != 0 && at < n)
            {
                ++at;
                --skip;
            }
            // Nothing follows the last piece, so its end is decoded instead of being held. Bytes
            // are still held after the loop only when the last piece is empty.
            const bool last = k + 1 == count;
            while (heldCount != 0 && at < n)
            {
                held[heldCount++] = bytes[at++];
                // With E2 held and 82 AC next, both bytes are still unfinished after 82; after AC
                // the answer is 0 and the three bytes become U+20AC. With E2 held and C3 A9 next,
                // the answer after C3 is 1, so E2 alone is decoded as ill-formed and C3 is given
                // back to be decoded with A9.
                const uint64_t stillHeld = last && at == n ? 0 : UTF8HeldBack(held, heldCount);
                if (stillHeld == heldCount)
                    continue;
                // The held sequence is now whole or ill-formed; a byte that starts another incomplete
                // one (only the byte just taken can) goes back to this piece.
                used += WidenUtf8(held, heldCount - stillHeld, out + used);
                at -= stillHeld;
                heldCount = 0;
            }
            if (at == n)
                continue;
            // heldCount is 0 here, as the loop above leaves it nonzero only when the piece is used
            // up. The tail copied below therefore starts at held[0].
            const uint64_t tail = last ? 0 : UTF8HeldBack(bytes + at, n - at);
            used += WidenUtf8(bytes + at, n - at - tail, out + used);
            for (uint64_t i = n - tail; i < n; ++i)
                held[heldCount++] = bytes[i];
        }
        // What the last piece left incomplete is ill-formed.
        if (heldCount != 0)
            used += WidenUtf8(held, heldCount, out + used);
        return javascript::Value(javascript::PrimitiveString::FinishWriting(string, used));
    }

    javascript::Value NewUint8ArrayFromBytes(javascript::Runtime* runtime, core::Array<uint8_t>&& bytes)
    {
        javascript::Realm* realm = runtime->CurrentRealm();
        // Read before the move below, which takes the contents out of bytes.
        const uint64_t count = bytes.Count();
        // The CellRef holds the buffer while the array is allocated, since the array does not
        // refer to it until SetBuffer.
        javascript::CellRef buffer(runtime->GetHeap().NewCell<javascript::ArrayBufferObject>(
            runtime, realm->Intrinsic(javascript::BinarySlot::ArrayBufferPrototype),
            static_cast<core::Array<uint8_t>&&>(bytes), false, 0));
        // The prototype slot is found by adding the kind to the first slot, so the slots must stay
        // in the order of TypedArrayKind.
        javascript::CellRef array(runtime->GetHeap().NewCell<javascript::TypedArrayObject>(
            runtime,
            realm->Intrinsic(javascript::BinarySlot::FirstTypedArrayPrototype +
                             static_cast<uint32_t>(javascript::TypedArrayKind::Uint8)),
            javascript::TypedArrayKind::Uint8));
        array.As<javascript::TypedArrayObject>()->SetBuffer(buffer.As<javascript::ArrayBufferObject>(), 0, count, false);
        return javascript::Value(static_cast<javascript::CellRef&&>(array));
    }

    // When this returns false, out is left untouched. A shared buffer fails just like a value that
    // is no buffer source unless the caller allows it, while a detached one succeeds with an empty
    // out.
    bool GetBufferSourceBytes(const javascript::Value& value, bool allowShared, core::Array<uint8_t>& out)
    {
        javascript::ArrayBufferObject* buffer;
        const uint8_t* data;
        uint64_t length;
        if (!LocateBufferSource(value, buffer, data, length))
            return false;
        if (buffer != nullptr && buffer->IsShared() && !allowShared)
            return false;
        out.Clear();
        if (length != 0)
            out.InsertRange(out.end(), data, data + length);
        return true;
    }

    void ConstructTextEncoder(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace encoding_impl;
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'TextEncoder': Please use the 'new' operator.");
        // The prototype is looked up through the call's context, so a script subclass can supply
        // its own; the interface prototype is passed as the default.
        const javascript::CellRef prototype =
            runtime->GetPrototypeFromConstructor(*context, WindowPrototype(runtime, TextEncoderInterface));
        *out = javascript::Value::FromCell(
            runtime->GetHeap().NewCell<EncoderObject>(runtime, prototype.As<javascript::Object>()));
    }

    void ConstructTextDecoder(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace encoding_impl;
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'TextDecoder': Please use the 'new' operator.");
        const javascript::Value& labelArgument = *context->Argument(0);
        core::String label("utf-8");
        if (!labelArgument.IsUndefined())
            label = ToUSVString(runtime, labelArgument);
        // The label is converted first, then fatal and ignoreBOM are read, and each step can run
        // script and throw. Whether the label names an encoding is judged only after all of them.
        const javascript::Value& options = *context->Argument(1);
        bool fatal = false, ignoreBOM = false;
        if (options.IsObject())
        {
            javascript::Object* object = static_cast<javascript::Object*>(options.AsCell());
            javascript::Value value;
            object->GetByName(value, "fatal");
            fatal = javascript::ToBoolean(value);
            object->GetByName(value, "ignoreBOM");
            ignoreBOM = javascript::ToBoolean(value);
        }
        else if (!options.IsNullish())
            runtime->ThrowTypeError(
                "Failed to construct 'TextDecoder': The provided value is not of type 'TextDecoderOptions'.");
        encoding::Encoding found;
        if (!encoding::EncodingFromLabel(label.View(), found))
            runtime->ThrowRangeError(
                core::FormatToString("Failed to construct 'TextDecoder': The encoding label provided ('{0}') is invalid.",
                                     label)
                    .View());
        const javascript::CellRef prototype =
            runtime->GetPrototypeFromConstructor(*context, WindowPrototype(runtime, TextDecoderInterface));
        DecoderObject* decoder = runtime->GetHeap().NewCell<DecoderObject>(runtime, prototype.As<javascript::Object>());
        javascript::Value held = javascript::Value::FromCell(decoder);
        // Stores the name of the encoding found, not the label given, because DecodeMethod
        // compares it with utf-8, utf-16le and utf-16be.
        decoder->encoding = core::String(encoding::EncodingName(found));
        decoder->fatal = fatal;
        decoder->ignoreBOM = ignoreBOM;
        *out = held;
    }

    void InstallEncodingBindings(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace encoding_impl;
        javascript::Object* encoder = InterfacePrototype(window, TextEncoderInterface);
        javascript::Object* decoder = InterfacePrototype(window, TextDecoderInterface);
        // If either prototype is missing nothing is installed, so a window does not end up with
        // only one of the two.
        if (encoder == nullptr || decoder == nullptr)
            return;
        runtime->DefineNativeAccessor(encoder, "encoding", &encoding_impl::EncoderEncodingGetter, nullptr, AccessorAttributes, nullptr);
        DefineMethod(runtime, encoder, "encode", &encoding_impl::EncodeMethod, 0);
        DefineMethod(runtime, encoder, "encodeInto", &encoding_impl::EncodeIntoMethod, 2);
        runtime->DefineNativeAccessor(decoder, "encoding", &encoding_impl::DecoderEncodingGetter, nullptr, AccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(decoder, "fatal", &encoding_impl::FatalGetter, nullptr, AccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(decoder, "ignoreBOM", &encoding_impl::IgnoreBOMGetter, nullptr, AccessorAttributes, nullptr);
        DefineMethod(runtime, decoder, "decode", &encoding_impl::DecodeMethod, 0);
    }
}
