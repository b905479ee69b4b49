// The structured clone format: golden bytes, round trips through the writer and the reader, hostile
// streams (cut short, garbage, out-of-range kinds and indexes, deep nesting) that must fail without
// crashing, and structuredClone() with its transfer list.

#include "browser/scripting/messaging/StructuredClone.h"
#include "browser/tests/scripting/support/BindingFixture.h"

#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace structured_clone_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // Shared helpers that run the C++ writer and reader on script values. Results go back to
    // script through two globals, "read" for a decoded value and "thrown" for an exception, so
    // that the expectations can be written as scripts.
    class StructuredCloneTest : public BindingFixture
    {
    protected:
        // The helpers call the writer and the reader from C++ and not from a running script, so
        // they enter this realm with a RealmScope first. What they create or throw then belongs to
        // the test's window.
        javascript::Realm* Realm() { return window->realm.As<javascript::Realm>(); }

        // The storage-form bytes of the script's value, as spaced hexadecimal.
        std::string Hex(const core::Array<uint8_t>& bytes)
        {
            static const char digits[] = "0123456789ABCDEF";
            std::string text;
            // Two digits are written for a byte, the high half first: 0xF0 gives 15 and 0, so
            // "F0". An empty array gives an empty string.
            for (uint8_t byte : bytes)
            {
                // The space goes before a byte and not after it, so the text has none at either
                // end and compares equal to the spaced literals in the tables.
                if (!text.empty())
                    text += ' ';
                text += digits[byte >> 4];
                text += digits[byte & 15];
            }
            return text;
        }

        // Nothing is caught here: a source that cannot be stored makes the writer's exception
        // leave this helper and fail the test. WriteFailure is the helper for such sources.
        core::Array<uint8_t> Write(const char* source)
        {
            const javascript::Value value = Evaluate(source);
            javascript::RealmScope scope(Runtime(), Realm());
            core::Array<uint8_t> bytes;
            browser::scripting::StorageSerializer writer(&engine, Runtime(), bytes);
            writer.WriteValue(value);
            return bytes;
        }

        // What writing threw, as "name: message" of the DOMException, or "no exception".
        std::string WriteFailure(const char* source)
        {
            const javascript::Value value = Evaluate(source);
            javascript::RealmScope scope(Runtime(), Realm());
            // The writer may have added bytes before it threw. They end with this helper and are
            // not looked at.
            core::Array<uint8_t> bytes;
            browser::scripting::StorageSerializer writer(&engine, Runtime(), bytes);
            try
            {
                writer.WriteValue(value);
            }
            catch (const javascript::ThrownValue& thrown)
            {
                // The thrown value becomes a global so that the script below can read its name and
                // message the way a page would. A later failure replaces it, so the text has to be
                // built at once.
                Runtime()->CurrentRealm()->GlobalObject()->SetByName("thrown", thrown.GetValue());
                return Run("thrown.name + ': ' + thrown.message");
            }
            return "no exception";
        }

        // What serializing the value for a worker threw, as "name: message" of the DOMException,
        // or "no exception".
        std::string WorkerMessageFailure(const javascript::Value& value, const core::Array<javascript::Value>& transfer)
        {
            javascript::RealmScope scope(Runtime(), Realm());
            browser::scripting::SerializedMessage message;
            try
            {
                // This path takes a transfer list, which the storage writer above does not. The
                // message is local, so what a refused call left in it cannot reach another test.
                browser::scripting::SerializeWorkerMessage(&engine, Runtime(), value, transfer, message);
            }
            catch (const javascript::ThrownValue& error)
            {
                window->GlobalObject()->SetByName("thrown", error.GetValue());
                return Run("thrown.name + ': ' + thrown.message");
            }
            return "no exception";
        }

        // Reads the bytes; the value goes to the global "read".
        bool Read(const core::Array<uint8_t>& bytes)
        {
            javascript::RealmScope scope(Runtime(), Realm());
            javascript::Value value;
            // The global is set whether or not the read succeeded, so after a failure it does not
            // keep the graph of an earlier call. Callers should check the result before they run a
            // script on "read".
            const bool ok = browser::scripting::ReadStoredValue(&engine, Runtime(), bytes.Data(), bytes.Count(), value);
            window->GlobalObject()->SetByName("read", value);
            return ok;
        }

        // Lets the tables below write a stream as a plain list in braces, without naming the array
        // type in each row.
        static core::Array<uint8_t> Bytes(std::initializer_list<uint8_t> list) { return core::Array<uint8_t>(list); }
    };

    // These bytes are the stored form itself, so a change that still reads back correctly can fail
    // here: the round-trip tests would not notice a writer and a reader that changed together.
    TEST_F(StructuredCloneTest, ValuesHaveTheirFixedBytes)
    {
        struct Case
        {
            const char* source;
            const char* hex;
        };
        // The rows cover primitives, references back to an object already written, holes, buffers
        // with their views, collections, errors and files. Deleting the stack in the error row
        // keeps text that depends on the call out of the bytes.
        const Case cases[] = {
            {"({a: 1})", "1E 01 01 00 00 00 61 00 04 00 00 00 00 00 00 F0 3F 00"},
            {"''", "05 00 00 00 00"},
            {"-1n", "06 02 00 00 00 2D 00 31 00"},
            {"var o = {}; o.a = o; o", "1E 01 01 00 00 00 61 00 07 00 00 00 00 00"},
            {"var s = {}; [s, s]",
             "1D 02 00 00 00 00 00 00 00 01 01 00 00 00 30 00 1E 00 01 01 00 00 00 31 00 07 01 00 00 00 00"},
            {"var a = []; a.length = 5; a[3] = true; a", "1D 05 00 00 00 00 00 00 00 01 01 00 00 00 33 00 03 00"},
            {"[undefined, null, false, -0]",
             "1D 04 00 00 00 00 00 00 00 01 01 00 00 00 30 00 00 01 01 00 00 00 31 00 01 01 01 00 00 00 32 00 02 "
             "01 01 00 00 00 33 00 04 00 00 00 00 00 00 00 80 00"},
            // A view met after its buffer refers back to it.
            {"var b = new ArrayBuffer(2); [b, new Uint8Array(b, 1)]",
             "1D 02 00 00 00 00 00 00 00 01 01 00 00 00 30 00 16 02 00 00 00 00 00 00 00 00 00 00 02 00 00 00 00 00 "
             "00 00 01 01 00 00 00 31 00 17 01 01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 07 01 00 00 00 00"},
            {"new Map([[1, 'x']])", "19 01 00 00 00 04 00 00 00 00 00 00 F0 3F 05 01 00 00 00 78 00"},
            {"var m = new Map(); m.set(m, 2); m", "19 01 00 00 00 07 00 00 00 00 04 00 00 00 00 00 00 00 40"},
            {"var re = new RangeError('r'); delete re.stack; re", "1B 02 01 01 00 00 00 72 00 00"},
            {"new DOMException('m', 'DataError')", "1C 09 00 00 00 44 61 74 61 45 72 72 6F 72 01 00 00 00 6D"},
            {"/a/g", "15 01 00 00 00 61 00 01 00 00 00 67 00"},
            // A Blob and a File carry their bytes, after the type (and the name and time).
            {"new Blob(['hi'], {type: 'T'})", "20 01 00 00 00 74 02 00 00 00 00 00 00 00 68 69"},
            {"new File([], 'n', {lastModified: 1})",
             "21 00 00 00 00 01 00 00 00 6E 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 00"},
            {"new Boolean(true)", "10 01"},
        };
        // The source is added to the failure message, as the two hexadecimal strings alone do not
        // show which row went wrong.
        for (const Case& c : cases)
            EXPECT_EQ(Hex(Write(c.source)), c.hex) << c.source;
    }

    // The checks look at the decoded graph and not at its bytes: identity between members, holes,
    // prototypes and property attributes, which a comparison of printed values would miss.
    TEST_F(StructuredCloneTest, WhatIsWrittenReadsBackAsTheSameGraph)
    {
        // The check is a script over the global "read" that must evaluate to true. It is joined
        // with &&, so it stops at the first part that fails.
        struct Case
        {
            const char* source;
            const char* check;
        };
        // In the buffer row the bytes 1, 2, 3 sit at the start of 8, so the 16-bit view at offset
        // 2 reads 3 and the DataView from offset 1 has 7 bytes. The row with a '__proto__' key
        // checks that the key comes back as an own property and does not replace the prototype.
        const Case cases[] = {
            {"({n: 1.5, s: 'x\\ud800', b: true, u: undefined, z: null, big: -12345678901234567890n})",
             "read.n === 1.5 && read.s === 'x\\ud800' && read.b && read.u === undefined && 'u' in read && "
             "read.z === null && read.big === -12345678901234567890n"},
            {"var o = {}; o.self = o; o.list = [o]; o", "read.self === read && read.list[0] === read"},
            {"var a = []; a.length = 5; a[3] = 'x'; a.extra = 1; a",
             "read.length === 5 && !(0 in read) && read[3] === 'x' && read.extra === 1 && Array.isArray(read)"},
            {"var b = new ArrayBuffer(8, {maxByteLength: 16}); new Uint8Array(b).set([1, 2, 3]);"
             "[new Uint16Array(b, 2, 2), new DataView(b, 1), new Float64Array(b)]",
             "read[0].buffer === read[1].buffer && read[0][0] === 3 && read[0].length === 2 && "
             "read[1].byteLength === 7 && read[0].buffer.resizable && read[0].buffer.maxByteLength === 16 && "
             "read[2].length === 1"},
            {"new Map([[1, {k: 2}], ['a', new Set([3, 4])]])",
             "read.get(1).k === 2 && read.get('a').has(4) && read.size === 2"},
            {"[new Date(5), new Number(2), new String('s'), Object(3n), /x+/gi]",
             "read[0].getTime() === 5 && read[1] instanceof Number && read[1] + 0 === 2 && read[2].length === 1 && "
             "typeof read[3] === 'object' && read[3].valueOf() === 3n && read[4].source === 'x+' && "
             "read[4].flags === 'gi'"},
            {"var e = new TypeError('t'); e.stack = 'S'; e.extra = 1; e",
             "read instanceof TypeError && read.message === 't' && read.stack === 'S' && !('extra' in read) && "
             "!Object.getOwnPropertyDescriptor(read, 'message').enumerable"},
            {"new DOMException('q', 'QuotaExceededError')",
             "read instanceof DOMException && read.name === 'QuotaExceededError' && read.message === 'q'"},
            {"({['__proto__']: 1})", "Object.getPrototypeOf(read) === Object.prototype && read.__proto__ === 1"},
            {"var b = new Blob(['ab', new Uint8Array([99])], {type: 'text/plain'});"
             "[b, b, b.slice(1), new File([b], 'f.txt', {type: 'x/y', lastModified: -5})]",
             "read[0] === read[1] && read[0] instanceof Blob && !(read[0] instanceof File) && read[0].size === 3 && "
             "read[0].type === 'text/plain' && read[2].size === 2 && read[3] instanceof File && "
             "read[3].name === 'f.txt' && read[3].lastModified === -5 && read[3].type === 'x/y' && read[3].size === 3"},
        };
        for (const Case& c : cases)
        {
            // A failed read ends the test here, since the check would otherwise run on a value
            // that was not decoded and report a misleading second failure.
            ASSERT_TRUE(Read(Write(c.source))) << c.source;
            EXPECT_EQ(Run(c.check), "true") << c.source;
        }
    }

    // The writer must refuse by throwing a DataCloneError with an exact message. WriteFailure
    // turns that into text, and "no exception" stands for a value that was written.
    TEST_F(StructuredCloneTest, TheWriterRefusesWhatCannotBeStored)
    {
        struct Case
        {
            const char* source;
            const char* failure;
        };
        // In the typed array row the view covers bytes 2 to 4 of the buffer, and resizing to 3
        // leaves it out of bounds. In the first nesting row 10001 wraps around an empty array make
        // 10002 arrays, one too many. The row with 200000 must end in the same refusal and not
        // exhaust the stack.
        const Case cases[] = {
            {"Symbol()", "DataCloneError: A symbol could not be cloned."},
            {"({f: function () {}})", "DataCloneError: A function could not be cloned."},
            {"window", "DataCloneError: A Window could not be cloned."},
            {"new " SHARED_ARRAY_BUFFER "(4)", "DataCloneError: A SharedArrayBuffer could not be cloned for storage."},
            {"new WebAssembly.Memory({initial: 0, maximum: 1, shared: true})",
             "DataCloneError: A WebAssembly.Memory could not be cloned."},
            {"var d = new ArrayBuffer(4); d.transfer(); d", "DataCloneError: An ArrayBuffer is detached and could not be cloned."},
            {"var r = new ArrayBuffer(4, {maxByteLength: 8}); var v = new Uint8Array(r, 2, 2); r.resize(3); v",
             "DataCloneError: A typed array out of the bounds of its buffer could not be cloned."},
            {"new MessageChannel().port1", "DataCloneError: An object of MessagePort could not be cloned."},
            {"new EventTarget()", "DataCloneError: An object of EventTarget could not be cloned."},
            {"new WeakMap()", "DataCloneError: An object of WeakMap could not be cloned."},
            {"var deep = []; for (var i = 0; i < 10001; ++i) deep = [deep]; deep",
             "DataCloneError: The value is nested too deeply to be cloned."},
            {"var deep = []; for (var i = 0; i < 200000; ++i) deep = [deep]; deep",
             "DataCloneError: The value is nested too deeply to be cloned."},
        };
        // The sources run one after another in the same window, so a var such as deep is replaced
        // by the next row that uses the name.
        for (const Case& c : cases)
            EXPECT_EQ(WriteFailure(c.source), c.failure) << c.source;
        // The deepest nesting the reader takes is written.
        EXPECT_EQ(WriteFailure("var deep = []; for (var i = 0; i < 10000; ++i) deep = [deep]; deep"), "no exception");
    }

    // The reader reports bad input by returning false. An exception would leave Read uncaught and
    // fail the test, so the rows check both the answer and how it is given.
    TEST_F(StructuredCloneTest, MalformedStreamsFailWithoutThrowing)
    {
        // The name appears in the failure message, because the bytes would say little there. The
        // flag is what Read must return.
        struct Case
        {
            const char* name;
            core::Array<uint8_t> bytes;
            bool ok;
        };
        // Rows that must succeed stand among close relatives that must fail, such as the aligned
        // and the misaligned Int32Array or the DataView to and past the end of its buffer. A
        // reader that refused too much would fail as surely as one that took too much.
        const Case cases[] = {
            {"empty", Bytes({}), false},
            {"number cut short", Bytes({4, 0, 0, 0, 0, 0, 0, 0}), false},
            {"bytes after the value", Bytes({1, 99, 98}), true},
            {"unwritten tag", Bytes({8}), false},
            {"tag 31", Bytes({31}), false},
            {"tag 255", Bytes({255}), false},
            {"string longer than the stream", Bytes({5, 0xFF, 0xFF, 0xFF, 0x7F, 0x41, 0}), false},
            {"bytes count beyond the stream", Bytes({22, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), false},
            {"back-reference to nothing", Bytes({7, 0, 0, 0, 0}), false},
            {"self reference", Bytes({30, 1, 1, 0, 0, 0, 'a', 0, 7, 0, 0, 0, 0, 0}), true},
            {"list ended by 2", Bytes({30, 1, 1, 0, 0, 0, 'a', 0, 1, 2}), true},
            {"view of a plain object", Bytes({23, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 0}), false},
            {"misaligned Int32Array",
             Bytes({23, 5, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 22, 8, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5,
                    6, 7, 8, 0, 8, 0, 0, 0, 0, 0, 0, 0}),
             false},
            {"aligned Int32Array", Bytes({23, 5, 4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 22, 8, 0, 0, 0, 0, 0,
                                          0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 8, 0, 0, 0, 0, 0, 0, 0}),
             true},
            // A view's range must lie in its buffer, as the writer only writes such views.
            {"Int32Array past the end of its buffer",
             Bytes({23, 5, 4, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 22, 8, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5,
                    6, 7, 8, 0, 8, 0, 0, 0, 0, 0, 0, 0}),
             false},
            {"Int32Array whose byte length overflows",
             Bytes({23, 5, 4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x40, 0, 22, 8, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4,
                    5, 6, 7, 8, 0, 8, 0, 0, 0, 0, 0, 0, 0}),
             false},
            {"length-tracking Uint8Array beyond its buffer",
             Bytes({23, 1, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 22, 8, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5,
                    6, 7, 8, 0, 8, 0, 0, 0, 0, 0, 0, 0}),
             false},
            {"DataView past the end of its buffer",
             Bytes({24, 2, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 22, 8, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6,
                    7, 8, 0, 8, 0, 0, 0, 0, 0, 0, 0}),
             false},
            {"DataView to the end of its buffer",
             Bytes({24, 2, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 22, 8, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6,
                    7, 8, 0, 8, 0, 0, 0, 0, 0, 0, 0}),
             true},
            {"typed array kind 12", Bytes({23, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), false},
            {"error kind 7", Bytes({27, 7, 0, 0}), false},
            {"shared buffer without a message", Bytes({37, 0, 0, 0, 0, 0}), false},
            {"module without a message", Bytes({39, 0, 0, 0, 0}), false},
            {"transferred buffer without a message", Bytes({40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), false},
            {"blob of a message", Bytes({41, 0, 0, 0, 0, 0, 0, 0, 0}), false},
            {"blob", Bytes({32, 1, 0, 0, 0, 'x', 2, 0, 0, 0, 0, 0, 0, 0, 'h', 'i'}), true},
            {"blob bytes beyond the stream", Bytes({32, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), false},
            {"file cut in its name", Bytes({33, 0, 0, 0, 0, 5, 0, 0, 0, 'a'}), false},
            {"file without its time", Bytes({33, 0, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0}), false},
            {"handle of kind 2", Bytes({43, 2, 0, 0, 0, 0}), false},
            {"handle with more components than bytes", Bytes({43, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}), false},
            {"regexp that does not compile", Bytes({21, 1, 0, 0, 0, 'a', 0, 1, 0, 0, 0, 'z', 0}), false},
            {"maximum below the length", Bytes({22, 2, 0, 0, 0, 0, 0, 0, 0, 1, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0}), false},
            {"maximum above the limit", Bytes({22, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}), false},
            {"bigint of letters", Bytes({6, 1, 0, 0, 0, 'x', 0}), false},
            {"bigint of a lone minus", Bytes({6, 1, 0, 0, 0, '-', 0}), false},
            {"map count beyond its entries", Bytes({25, 0xFF, 0xFF, 0xFF, 0xFF, 1, 1}), false},
        };
        // The rows share one window and heap, so a read that fails halfway must also leave the
        // engine able to do the next one.
        for (const Case& c : cases)
            EXPECT_EQ(Read(c.bytes), c.ok) << c.name;
        // The stream with the self reference is read again because later rows have replaced the
        // global "read". The table showed that it is accepted, and this shows that the reference
        // leads to the object itself and not to a copy.
        Read(Bytes({30, 1, 1, 0, 0, 0, 'a', 0, 7, 0, 0, 0, 0, 0}));
        EXPECT_EQ(Run("read.a === read"), "true");
    }

    // The two halves ask for different things: a proper prefix must be refused, while for altered
    // or random bytes the test accepts either answer and asks just that the reader come back.
    TEST_F(StructuredCloneTest, EveryCutOfAGoodStreamFailsAndGarbageNeverCrashes)
    {
        // One value mixes many of the format's kinds, a buffer shared by a map key and a view, and
        // a reference back to the root, so the cuts fall inside many different structures.
        const core::Array<uint8_t> good =
            Write("var b = new ArrayBuffer(4); var o = {s: 'text', n: [1, 2n, new Map([[b, new Int32Array(b)]])],"
                  " e: new Error('x'), d: new Date(0), r: /r/y, set: new Set(['a'])}; o.o = o; o");
        // The whole stream has to be readable first. If it were not, the cuts below would fail for
        // that reason and prove nothing.
        ASSERT_TRUE(Read(good));
        // The cuts run from 0 bytes to one less than the full length. Even the longest lacks the
        // last byte, which closes the outer object's list.
        for (uint64_t cut = 0; cut < good.Count(); ++cut)
        {
            core::Array<uint8_t> prefix(good.Data(), cut);
            EXPECT_FALSE(Read(prefix)) << "cut at " << cut;
        }
        // Flipped bytes and noise: any answer will do, as long as the reader returns.
        uint32_t seed = 12345;
        auto next = [&seed]() {
            seed = seed * 1103515245u + 12345u;
            // The byte is taken from bits 16 to 23, because the low bits of a generator of this
            // kind repeat after a short period.
            return static_cast<uint8_t>(seed >> 16);
        };
        for (int round = 0; round < 2000; ++round)
        {
            // A fresh copy in each round keeps the changes from piling up, so the stream stays
            // close to a good one and the reader gets beyond its first bytes.
            core::Array<uint8_t> bytes(good);
            // The count goes from 1 to 4: round 0 changes one byte, round 3 up to four, and round
            // 4 one again. The remainder keeps the index within the stream.
            for (int flips = 0; flips < 1 + round % 4; ++flips)
                bytes[next() % bytes.Count()] = next();
            Read(bytes);
            core::Array<uint8_t> noise;
            // The length goes from 1 to 64 bytes with the round. Values stay below 48, a range
            // that holds the leading bytes used in the table of malformed streams, 255 apart, so
            // noise often begins like a real value instead of failing at once.
            for (int i = 0; i < 1 + round % 64; ++i)
                noise.PushBack(next() % 48);
            Read(noise);
        }
    }

    // depth arrays, each holding the next as element "0", the innermost empty.
    core::Array<uint8_t> NestedArrays(uint64_t depth)
    {
        core::Array<uint8_t> bytes;
        const uint8_t head[] = {29, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, '0', 0};
        // The condition is written as i + 1 < depth because depth is unsigned: depth - 1 would
        // wrap to a huge number for 0. A depth of 0 or 1 gives no outer array, just the innermost.
        for (uint64_t i = 0; i + 1 < depth; ++i)
            for (uint8_t byte : head)
                bytes.PushBack(byte);
        const uint8_t last[] = {29, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        for (uint8_t byte : last)
            bytes.PushBack(byte);
        // Each outer array still needs its list closed after the array it holds. A depth of 3
        // gives two heads of 16 bytes, the innermost of 10 and two closing bytes, 44 in all.
        for (uint64_t i = 0; i + 1 < depth; ++i)
            bytes.PushBack(0);
        return bytes;
    }

    // depth copies of one container's head, each holding the next, the innermost `last`.
    core::Array<uint8_t> Repeated(std::initializer_list<uint8_t> head, std::initializer_list<uint8_t> last, uint64_t depth)
    {
        // Unlike NestedArrays this adds nothing after the innermost part. That gives whole streams
        // for the sets at the limit, while the objects built this way stay unended, which the rows
        // using them rely on.
        core::Array<uint8_t> bytes;
        // The head is repeated depth - 1 times, since the innermost part counts as a level: a
        // depth of 10001 writes 10000 heads.
        for (uint64_t i = 0; i + 1 < depth; ++i)
            for (uint8_t byte : head)
                bytes.PushBack(byte);
        for (uint8_t byte : last)
            bytes.PushBack(byte);
        return bytes;
    }

    // The walks keep their own stack: the reader's limit holds on any thread, and beyond it a
    // hostile stream fails cleanly however deep it goes and whatever containers it nests.
    TEST_F(StructuredCloneTest, DeepNestingIsReadToTheLimitAndRefusedBeyondIt)
    {
        // A depth well inside the limit comes first, so a fault in the hand-made bytes would show
        // here before the cases at the limit.
        EXPECT_TRUE(Read(NestedArrays(1000)));
        // The loop stops at the innermost array, which is empty and is not counted, so 1000 arrays
        // give 999 and the 10001 below give 10000.
        EXPECT_EQ(Run("var depth = 0; for (var at = read; at.length; at = at[0]) depth++; depth"), "999");
        // The limit is 10001 objects: this depth is read and one more is refused.
        EXPECT_TRUE(Read(NestedArrays(10001)));
        EXPECT_EQ(Run("var depth = 0; for (var at = read; at.length; at = at[0]) depth++; depth"), "10000");
        EXPECT_FALSE(Read(NestedArrays(10002)));
        // A million levels must be refused like one level too many. A reader that called itself
        // for each level would risk running out of stack before it could answer.
        EXPECT_FALSE(Read(NestedArrays(1000000)));
        // The writer's bytes of the same value are the hand-made ones.
        EXPECT_TRUE(Write("var deep = []; for (var i = 0; i < 10000; ++i) deep = [deep]; deep") == NestedArrays(10001));
        // Only objects count: a number or a reference inside the deepest array is no level of its own.
        EXPECT_TRUE(Read(Write("var deep = 7; for (var i = 0; i < 10001; ++i) deep = [deep]; deep")));
        // Seven wrapped 10001 times gives 10001 arrays, and the number inside the last is still
        // read. If it counted as a level, this stream would be one too deep.
        EXPECT_EQ(Run("var depth = 0; for (var at = read; Array.isArray(at); at = at[0]) depth++; depth + ' ' + at"),
                  "10001 7");
        // The chain is built from the outside inwards: first is one array, the loop adds 10000
        // more, and the deepest then refers back to first. The count stays at 10001 because a
        // reference adds no level.
        EXPECT_TRUE(Read(Write("var first = [], at = first; for (var i = 1; i < 10001; ++i) at = at[0] = [];"
                               "at[0] = first; first")));
        // The count starts at 1 for the outermost array and the loop ends on meeting it again, so
        // the 10000 steps in between give 10001.
        EXPECT_EQ(Run("var depth = 1; for (var at = read[0]; at !== read; at = at[0]) depth++; depth"), "10001");

        struct Case
        {
            const char* name;
            core::Array<uint8_t> bytes;
            bool ok;
        };
        // The sets repeat the array results with another container, at the limit, one beyond and
        // far beyond it. The maps nest through their keys, a separate way down from their values.
        // With 5000 levels the unended objects stay below the limit, so it is the missing end that
        // makes them fail.
        const Case cases[] = {
            {"sets at the limit", Repeated({26, 1, 0, 0, 0}, {26, 0, 0, 0, 0}, 10001), true},
            {"sets beyond it", Repeated({26, 1, 0, 0, 0}, {26, 0, 0, 0, 0}, 10002), false},
            {"a million sets", Repeated({26, 1, 0, 0, 0}, {26, 0, 0, 0, 0}, 1000000), false},
            {"map keys beyond the limit", Repeated({25, 1, 0, 0, 0}, {25, 0, 0, 0, 0}, 10002), false},
            // Objects whose lists are never ended: the stream is cut short before the limit.
            {"unended objects", Repeated({30, 1, 1, 0, 0, 0, 'a', 0}, {30, 0}, 5000), false},
            {"a million objects", Repeated({30, 1, 1, 0, 0, 0, 'a', 0}, {30}, 1000000), false},
            // Views whose buffer is a view: refused at the limit, never met as a wrong buffer.
            {"a million views",
             Repeated({24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                      1000000),
             false},
        };
        // The streams are built before the loop starts, so those of a million levels are in memory
        // together while the rows run.
        for (const Case& c : cases)
            EXPECT_EQ(Read(c.bytes), c.ok) << c.name;
    }

    // Values of the deepest nesting the format holds go through every path: structuredClone(),
    // the storage bytes, and the message form of a parallel worker. Each builder makes the
    // global "v"; each check reads "read" and is true when the graph came through whole.
    TEST_F(StructuredCloneTest, DeepValuesGoThroughEveryPath)
    {
        // In build the innermost value is level 1 and the loop wraps it levels - 1 times, so the
        // number given is the number of objects. The function depthOf counts the same way, from
        // the outermost until next gives undefined, and both loop so that they need no deep stack
        // themselves.
        Run("var v, read;"
            "function depthOf(v, next) { var d = 0; for (var at = v; at !== undefined; at = next(at)) d++; return d; }"
            "function build(levels, wrap, innermost) { var v = innermost; for (var i = 1; i < levels; ++i) v = wrap(v, i);"
            "  return v; }");
        struct Case
        {
            const char* build;
            const char* check;
        };
        // The mixed row makes 9999 containers around a typed array, 10000 levels, and the array's
        // buffer is the last, 10001. The remainder i % 4 picks the kind of container, so the first
        // wrap is a plain object and the fourth an array. The back-reference row has 10000 objects
        // numbered up to 9999.
        const Case cases[] = {
            {"v = build(10001, function (v) { return [v]; }, [])",
             "depthOf(read, function (a) { return a.length ? a[0] : undefined; }) === 10001"},
            {"v = build(10001, function (v) { return {a: v}; }, {})",
             "depthOf(read, function (o) { return o.a; }) === 10001"},
            {"v = build(10001, function (v) { return new Map([['k', v]]); }, new Map())",
             "depthOf(read, function (m) { return m.get('k'); }) === 10001"},
            {"v = build(10001, function (v) { return new Map([[v, 0]]); }, new Map())",
             "depthOf(read, function (m) { return m.size ? m.keys().next().value : undefined; }) === 10001"},
            {"v = build(10001, function (v) { return new Set([v]); }, new Set())",
             "depthOf(read, function (s) { return s.size ? s.values().next().value : undefined; }) === 10001"},
            // Four kinds in turn down to a typed array, whose buffer is the last level.
            {"v = build(10000, function (v, i) { return [[v], {a: v}, new Map([['k', v]]), new Set([v])][i % 4]; },"
             "  new Uint8Array([1, 2]))",
             "depthOf(read, function (x) { return x instanceof Uint8Array ? undefined : Array.isArray(x) ? x[0] :"
             "  x instanceof Map ? x.get('k') : x instanceof Set ? x.values().next().value : x.a; }) === 10000 &&"
             "(function () { var at = read; while (!(at instanceof Uint8Array)) at = Array.isArray(at) ? at[0] :"
             "  at instanceof Map ? at.get('k') : at instanceof Set ? at.values().next().value : at.a;"
             "  return at[1] === 2 && at.buffer.byteLength === 2; })()"},
            // Back-references from the deepest level to the top, to itself and to the middle.
            {"v = {}; var at = v, mid; for (var i = 1; i < 10000; ++i) { at.next = {n: i}; at = at.next;"
             "  if (i === 5000) mid = at; } at.top = v; at.self = at; at.mid = mid; v",
             "(function () { var at = read, mid; while (at.next) { at = at.next; if (at.n === 5000) mid = at; }"
             "  return at.n === 9999 && at.top === read && at.self === at && at.mid === mid && mid !== undefined; })()"},
        };
        for (const Case& c : cases)
        {
            // The value stays in the global v, so the three paths below copy the same graph and
            // its builder runs once.
            Evaluate(c.build);
            // Comparing read with v first shows that a copy was made: the check alone would also
            // pass if structuredClone gave back its argument.
            EXPECT_EQ(Run((std::string("read = structuredClone(v); read !== v && ") + c.check).c_str()), "true") << c.build;
            // Clearing the global makes sure that the next check looks at what the next path
            // produced and not at the graph this one left.
            Evaluate("read = undefined");
            ASSERT_TRUE(Read(Write("v"))) << c.build;
            EXPECT_EQ(Run(c.check), "true") << c.build;
            Evaluate("read = undefined");
            {
                // The message path is driven from C++. The block ends the realm scope and lets the
                // message go before the check runs, so the graph has to stand without the message
                // it was read from.
                const javascript::Value value = Evaluate("v");
                javascript::RealmScope scope(Runtime(), Realm());
                browser::scripting::SerializedMessage message;
                // The transfer list is empty, so what comes out on the other side came through the
                // serialized form alone.
                browser::scripting::SerializeWorkerMessage(&engine, Runtime(), value, {}, message);
                javascript::Value read;
                ASSERT_TRUE(browser::scripting::ReadSerializedMessage(&engine, Runtime(), message, read)) << c.build;
                window->GlobalObject()->SetByName("read", read);
            }
            EXPECT_EQ(Run(c.check), "true") << c.build;
        }
        // The last graphs are thousands of levels deep, and clearing both globals lets them be
        // collected.
        Evaluate("v = read = undefined");
    }

    // One level more is refused on every path, and a refused clone or message detaches nothing.
    TEST_F(StructuredCloneTest, OneLevelBeyondTheLimitIsRefusedOnEveryPath)
    {
        // The same text is expected from each path, so a limit or a message changed in one of them
        // shows up here.
        const char* tooDeep = "DataCloneError: The value is nested too deeply to be cloned.";
        // Both values wrap an innermost container 10001 times, which makes 10002 levels. The map
        // nests through its keys. The small buffer is there to be listed for transfer in calls
        // that must fail.
        Evaluate("var over = []; for (var i = 0; i < 10001; ++i) over = [over];"
                 "var overMap = new Map(); for (var i = 0; i < 10001; ++i) overMap = new Map([[overMap, 1]]);"
                 "var kept = new ArrayBuffer(3);");
        // The buffer is the first element and is met before the walk runs into the depth limit. It
        // must not be detached at that point, since the call still fails afterwards.
        EXPECT_EQ(Thrown("structuredClone([kept, over], {transfer: [kept]})"), tooDeep);
        EXPECT_EQ(Thrown("structuredClone(overMap)"), tooDeep);
        EXPECT_EQ(WriteFailure("overMap"), tooDeep);
        // The storage form counts the objects as the clone does: one array more than the 10,001 that
        // may hold a primitive is refused.
        EXPECT_EQ(WriteFailure("var p = 1; for (var i = 0; i < 10002; ++i) p = [p]; p"), tooDeep);
        // This uses the global p that the line above left behind, so the two lines have to stay in
        // this order.
        EXPECT_EQ(Thrown("structuredClone(p)"), tooDeep);
        // The same pair goes through the worker form, with the buffer in the transfer list as
        // before, to show that this path also fails before it detaches anything.
        const javascript::Value value = Evaluate("[kept, over]");
        core::Array<javascript::Value> list;
        list.PushBack(Evaluate("kept"));
        EXPECT_EQ(WorkerMessageFailure(value, list), tooDeep);
        // The buffer has now been through two refused transfers. Its length of 3 and its flag show
        // that neither took its bytes.
        EXPECT_EQ(Run("[kept.byteLength, kept.detached].join()"), "3,false");
    }

    // Getters run in the order of a depth-first walk, members of a member before the next key,
    // and a key a getter deleted is skipped, on both the object and the byte path.
    TEST_F(StructuredCloneTest, GettersRunInTheOrderOfTheWalk)
    {
        // Member a is walked to the end before b is read: x and the y inside its array, then the
        // map's key getter k and its value getter w. Only then does b run and delete c, although c
        // was there when the walk began.
        const char* build =
            "var log = []; var o = {get a() { log.push('a'); return {get x() { log.push('x');"
            "  return [{get y() { log.push('y'); return 1; }}]; }, z: new Map([[{get k() { log.push('k'); return 0; }},"
            "  {get w() { log.push('w'); return 2; }}]])}; },"
            "  get b() { log.push('b'); delete this.c; return 2; }, c: 3, get d() { log.push('d'); return 4; }}; o";
        // The log gives the order of the getters and the other parts show that their values
        // arrived, with 'c' in read false for the deleted key.
        const char* check = "[log.join(), read.a.x[0].y, read.a.z.values().next().value.w, 'c' in read, read.d].join()";
        // The builder is run on its own first, so that the clone in the next line is the one thing
        // that triggers the getters.
        Evaluate(build);
        EXPECT_EQ(Run((std::string("read = structuredClone(o); ") + check).c_str()), "a,x,y,k,w,b,d,1,2,false,4");
        // Write runs the builder again, which starts a new log and a new object. Reusing the old
        // object would append to the first log, and c would already be gone from it.
        ASSERT_TRUE(Read(Write(build)));
        EXPECT_EQ(Run(check), "a,x,y,k,w,b,d,1,2,false,4");
    }

    TEST_F(StructuredCloneTest, StructuredCloneCopiesAndTransfers)
    {
        struct Case
        {
            const char* source;
            const char* result;
        };
        // A transferred buffer leaves its source detached, so a view on the source has length 0
        // while the clone's view reads the old bytes. The row with g shows that a getter is called
        // once and becomes an ordinary writable property of the copy. Null options count as none.
        const Case cases[] = {
            {"var o = {}; o.o = o; var c = structuredClone(o); [c !== o, c.o === c].join()", "true,true"},
            {"var b = new Uint8Array([1, 2]).buffer; var t = structuredClone(b, {transfer: [b]});"
             "[b.byteLength, b.detached, new Uint8Array(t)[1]].join()",
             "0,true,2"},
            {"var v = new Uint8Array([7]); var t = structuredClone({v: v}, {transfer: [v.buffer]});"
             "[v.length, t.v[0], t.v.buffer.byteLength].join()",
             "0,7,1"},
            // The bytes move when the walk is done: what a getter wrote during it arrives, and a
            // resizable buffer keeps its maximum.
            {"var r = new ArrayBuffer(2, {maxByteLength: 8}); var u = new Uint8Array(r);"
             "var t = structuredClone({get a() { u[1] = 9; return 1 }, r: r, u: u}, {transfer: [r]});"
             "[r.detached, t.r.byteLength, t.r.maxByteLength, t.u[1], t.u.buffer === t.r].join()",
             "true,2,8,9,true"},
            {"var m = new Map(); m.set(m, 1); var c = structuredClone(m); c.get(c)", "1"},
            {"structuredClone(1, null)", "1"},
            {"structuredClone(new DOMException('q', 'QuotaExceededError')) instanceof QuotaExceededError", "true"},
            {"var g = 0; var c = structuredClone({get a() { g++; return 1; }}); [g, c.a, "
             "Object.getOwnPropertyDescriptor(c, 'a').writable].join()",
             "1,1,true"},

            {"var ch = new MessageChannel(); var c = structuredClone({p: ch.port1}, {transfer: [ch.port1]});"
             "[c.p instanceof MessagePort, c.p !== ch.port1].join()",
             "true,true"},
        };
        // The transfer rows detach what they create, so each row makes the buffers and ports it
        // uses instead of sharing them.
        for (const Case& c : cases)
            EXPECT_EQ(Run(c.source), c.result) << c.source;
    }

    // Arrays' elements and plain objects' members, read and added on their short paths, come out
    // as the general listing and definition give them: holes, table indexes, extra keys in their
    // order, and what a getter deletes, adds, truncates or turns into an accessor mid-walk.
    TEST_F(StructuredCloneTest, MembersFollowWhatGettersChangeDuringTheWalk)
    {
        struct Case
        {
            const char* source;
            const char* result;
        };
        // The clone keeps the length the array had when its walk began: an element pushed by a
        // getter is left out, and cutting a from 4 elements to 1 still gives length 4 with holes
        // at 2 and 3. A member turned into an accessor is read through its getter at its turn and
        // copied as plain data.
        const Case cases[] = {
            {"var a = [1, {x: 2}, 'three']; a.foo = 4; a.bar = 5; var c = structuredClone(a);"
             "[Array.isArray(c), c.length, c[1].x, c[2], Object.keys(c).join('|')].join()",
             "true,3,2,three,0|1|2|foo|bar"},
            {"var a = [1, , 3]; a.length = 5; var c = structuredClone(a); [c.length, 1 in c, c[2], Object.keys(c).join('|')].join()",
             "5,false,3,0|2"},
            {"var a = []; a[1e6] = 1; a[5] = 2; var c = structuredClone(a); [c.length, c[1e6], c[5], Object.keys(c).join('|')].join()",
             "1000001,1,2,5|1000000"},
            {"var a = [1, 2, 3]; Object.defineProperty(a, 1, {value: 5, writable: false, enumerable: true});"
             "var c = structuredClone(a); [c[1], Object.getOwnPropertyDescriptor(c, 1).writable].join()",
             "5,true"},
            {"var x = {}; var c = structuredClone([x, x, [x]]); [c[0] === c[1], c[2][0] === c[0], c[0] !== x].join()",
             "true,true,true"},
            // What a member's getter does to its container after the keys were listed.
            {"var a = [0, {get g() { delete a[2]; return 1; }}, 2, 3]; var c = structuredClone(a);"
             "[c.length, 2 in c, c[3], c[1].g].join()",
             "4,false,3,1"},
            {"var log = []; var a = [0, {get g() { Object.defineProperty(a, 2, {get() { log.push('e'); return 7; },"
             " enumerable: true, configurable: true}); return 1; }}, 2]; var c = structuredClone(a);"
             "[c[2], log.join(), Object.getOwnPropertyDescriptor(c, 2).writable].join()",
             "7,e,true"},
            {"var a = [0, {get g() { a.push(9); return 1; }}]; var c = structuredClone(a); [c.length, 2 in c].join()",
             "2,false"},
            {"var a = [0, {get g() { a.length = 1; return 1; }}, 2, 3]; var c = structuredClone(a);"
             "[c.length, c[1].g, 2 in c, 3 in c].join()",
             "4,1,false,false"},
            {"var log = []; var o = {a: {get g() { Object.defineProperty(o, 'b', {get() { log.push('b'); return 5; },"
             " enumerable: true}); return 1; }}, b: 2}; var c = structuredClone(o);"
             "[c.b, log.join(), Object.getOwnPropertyDescriptor(c, 'b').writable].join()",
             "5,b,true"},
            {"var o = {a: {get g() { delete o.b; o.z = 1; return 1; }}, b: 2, c: 3}; var c = structuredClone(o);"
             "Object.keys(c).join('|')",
             "a|c"},
            // Plain objects: index keys first, non-enumerable and symbol keys left out, a table
            // past the clone's inline room.
            {"var o = {b: 1, 2: 'x', a: 2, 1: 'y'}; Object.defineProperty(o, 'h', {value: 3, enumerable: false});"
             "o[Symbol()] = 4; var c = structuredClone(o); Object.keys(c).join('|') + ',' + Object.getOwnPropertyNames(c).length",
             "1|2|b|a,4"},
            {"var o = {}; for (var i = 0; i < 40; ++i) o['k' + i] = i; var c = structuredClone(o);"
             "[Object.keys(c).length, c.k39, c.k0, Object.keys(c)[17]].join()",
             "40,39,0,k17"},
            {"var o = JSON.parse('{\"__proto__\": 1, \"p\": 2}'); var c = structuredClone(o);"
             "[Object.getPrototypeOf(c) === Object.prototype, Object.keys(c).join('|'), c.__proto__].join()",
             "true,__proto__|p,1"},
        };
        // Many results join Object.keys with a bar, because the order of the keys is as much a
        // part of the answer as their values.
        for (const Case& c : cases)
            EXPECT_EQ(Run(c.source), c.result) << c.source;
    }

    // The rows cover bad arguments, bad transfer lists and values that cannot be cloned. The last
    // check depends on two of them having failed without side effects.
    TEST_F(StructuredCloneTest, StructuredCloneRefusesAndLeavesTheSourcesAsTheyWere)
    {
        struct Case
        {
            const char* source;
            const char* thrown;
        };
        // The options are checked in stages: the object itself, then its list, then each entry by
        // index. Buffers k and x are kept as globals, one listed twice and one sent along with a
        // function, so that they can be looked at after the loop.
        const Case cases[] = {
            {"structuredClone()", "TypeError: Failed to execute 'structuredClone' on 'Window': 1 argument required, "
                                  "but only 0 present."},
            {"structuredClone(1, 5)", "TypeError: Failed to execute 'structuredClone' on 'Window': The provided value "
                                      "is not of type 'StructuredSerializeOptions'."},
            {"structuredClone(1, {transfer: 5})", "TypeError: Failed to execute 'structuredClone' on 'Window': The "
                                                  "provided value cannot be converted to a sequence."},
            {"structuredClone(1, {transfer: [1]})",
             "TypeError: Failed to execute 'structuredClone' on 'Window': Value at index 0 is not an object."},
            {"var k = new ArrayBuffer(1); structuredClone(k, {transfer: [k, k]})",
             "DataCloneError: ArrayBuffer at index 1 is a duplicate of an earlier ArrayBuffer."},
            {"structuredClone(1, {transfer: [{}]})", "DataCloneError: Value at index 0 does not have a transferable type."},
            {"structuredClone(1, {transfer: [new " SHARED_ARRAY_BUFFER "(1)]})",
             "DataCloneError: SharedArrayBuffer at index 0 is not transferable."},
            {"var p = new MessageChannel().port1; structuredClone(p)",
             "DataCloneError: An object of MessagePort could not be cloned."},
            {"var q = new MessageChannel().port1; structuredClone(1, {transfer: [q, q]})",
             "DataCloneError: Message port at index 1 is a duplicate of an earlier port."},
            {"var w = new MessageChannel().port1; w.close(); structuredClone(1, {transfer: [w]})",
             "DataCloneError: Port at index 0 is already neutered."},
            {"structuredClone(new WebAssembly.Memory({initial: 0}))",
             "DataCloneError: A WebAssembly.Memory that is not shared could not be cloned."},
            {"var x = new ArrayBuffer(1); structuredClone([x, function () {}], {transfer: [x]})",
             "DataCloneError: A function could not be cloned."},
        };
        for (const Case& c : cases)
            EXPECT_EQ(Thrown(c.source), c.thrown) << c.source;
        // The refused clone detached nothing.
        EXPECT_EQ(Run("[k.byteLength, x.byteLength].join()"), "1,1");
    }

    // Shared memory clones only from a cross-origin isolated global (a reference browser run
    // headless refuses it elsewhere with a DataCloneError, and has no SharedArrayBuffer global
    // there); shared WebAssembly memory is still made.
    TEST_F(StructuredCloneTest, SharedMemoryClonesOnlyFromACrossOriginIsolatedGlobal)
    {
        // The three answers are separate: the 'in' test shows that the property is missing
        // altogether, where typeof alone would also give undefined for a property that was set to
        // it.
        EXPECT_EQ(Run("[typeof SharedArrayBuffer, crossOriginIsolated, 'SharedArrayBuffer' in self].join()"),
                  "undefined,false,false");
        // The constructor is missing here, so shared memory comes from WebAssembly, which requires
        // a maximum for it. It stays in the global mem for the rest of the test.
        Run("var mem = new WebAssembly.Memory({initial: 1, maximum: 2, shared: true}); 0");
        const char* const refusal = "sharing memory requires self.crossOriginIsolated.";
        // The rows reach the same memory directly, nested in an object, through a view and as the
        // WebAssembly.Memory itself, and then through both forms of postMessage, which must throw
        // during the call and not when the message would be delivered.
        const struct
        {
            const char* source;
            const char* what;
        } refused[] = {
            {"structuredClone(mem.buffer)", "DataCloneError: A SharedArrayBuffer could not be cloned: "},
            {"structuredClone({inner: [mem.buffer]})", "DataCloneError: A SharedArrayBuffer could not be cloned: "},
            {"structuredClone(new Int32Array(mem.buffer))", "DataCloneError: A SharedArrayBuffer could not be cloned: "},
            {"structuredClone(mem)", "DataCloneError: A WebAssembly.Memory could not be cloned: "},
            {"postMessage(mem.buffer, '*')", "DataCloneError: A SharedArrayBuffer could not be cloned: "},
            {"new MessageChannel().port1.postMessage(mem.buffer)",
             "DataCloneError: A SharedArrayBuffer could not be cloned: "},
        };
        // The expected text is put together from the row's own beginning and the shared ending,
        // which does not change with the kind of object.
        for (const auto& c : refused)
            EXPECT_EQ(Thrown(c.source), std::string(c.what) + refusal) << c.source;
        // The bytes of a worker's message are refused the same way.
        EXPECT_EQ(WorkerMessageFailure(Evaluate("mem.buffer"), core::Array<javascript::Value>()),
                  std::string("DataCloneError: A SharedArrayBuffer could not be cloned: ") + refusal);
        // Isolated, the same global clones them sharing the memory.
        window->crossOriginIsolated = true;
        // The flag was set from C++ on the window, and this shows that the script sees the change
        // before the next line relies on it.
        EXPECT_EQ(Run("crossOriginIsolated"), "true");
        // Writing 8 through the clone shows up in mem, so both use one memory. Growing by a page
        // returns the old size, 1, and mem then has 2 * 65536 = 131072 bytes. The 8 is the highest
        // byte of the first 32-bit number, which gives 8 * 2^24 = 134217728.
        EXPECT_EQ(Run("var mc = structuredClone(mem); new Uint8Array(mc.buffer)[3] = 8;"
                      "[mc !== mem, mc instanceof WebAssembly.Memory, new Uint8Array(mem.buffer)[3], mc.grow(1),"
                      " new Uint8Array(mem.buffer).length, new Int32Array(structuredClone(mem.buffer))[0]].join()"),
                  "true,true,8,1,131072,134217728");
    }

    TEST_F(StructuredCloneTest, WorkerMessagesCarryTransfersAndSharedMemoryBesideTheBytes)
    {
        // Shared memory goes only from a cross-origin isolated global.
        window->crossOriginIsolated = true;
        // The buffer starts as 5, 6, with a view from its second byte. The getter comes last in
        // the object, so it writes 9 into the buffer after the buffer and the view have been
        // walked.
        const javascript::Value value = Evaluate(
            "var moved = new Uint8Array([5, 6]).buffer;"
            "var shared = new " SHARED_ARRAY_BUFFER "(4);"
            "var wasmMemory = new WebAssembly.Memory({initial: 1, maximum: 1, shared: true});"
            "var message = {moved: moved, view: new Uint8Array(moved, 1), shared: shared, memory: wasmMemory,"
            "  get late() { new Uint8Array(moved)[0] = 9; return 1; }}; message");
        // Just the buffer is transferred. Both shared memories stay out of the list, as they
        // travel by being shared.
        const javascript::Value transfer = Evaluate("moved");
        javascript::RealmScope scope(Runtime(), Realm());
        browser::scripting::SerializedMessage message;
        core::Array<javascript::Value> list;
        list.PushBack(transfer);
        browser::scripting::SerializeWorkerMessage(&engine, Runtime(), value, list, message);
        // The bytes were taken after the walk: the getter's write travels; the source is detached.
        EXPECT_EQ(Run("moved.detached"), "true");
        // This is an ASSERT because the next line indexes the list, which must not be done when it
        // is empty.
        ASSERT_EQ(message.transferredBuffers.Count(), 1u);
        // The first byte was 5 when the walk passed the buffer. Bytes taken at that moment would
        // still show it.
        EXPECT_EQ(message.transferredBuffers[0][0], 9);
        // There are two blocks, one for the shared buffer and one for the WebAssembly memory,
        // which also has an entry in the list of memory types.
        EXPECT_EQ(message.sharedBlocks.Count(), 2u);
        EXPECT_EQ(message.memoryTypes.Count(), 1u);
        javascript::Value read;
        ASSERT_TRUE(browser::scripting::ReadSerializedMessage(&engine, Runtime(), message, read));
        window->GlobalObject()->SetByName("read", read);
        // The view starts at offset 1, so it reads the 6, and it must stand on the very buffer
        // that was read as moved and not on a copy of it.
        EXPECT_EQ(Run("[new Uint8Array(read.moved).join(' '), read.view.buffer === read.moved, read.view[0],"
                      " read.late].join()"),
                  "9 6,true,6,1");
        // Shared memory is the same memory on both sides, a shared WebAssembly.Memory's too.
        EXPECT_EQ(Run("new Int32Array(read.shared)[0] = 42; new Int32Array(shared)[0]"), "42");
        // The object is a new WebAssembly.Memory, but a write through it is seen through the old
        // one, so the memory underneath is shared and not copied.
        EXPECT_EQ(Run("new Uint8Array(read.memory.buffer)[9] = 4; [read.memory !== wasmMemory,"
                      " new Uint8Array(wasmMemory.buffer)[9]].join()"),
                  "true,4");
        // The transferred bytes were taken over: a second read finds the entry empty.
        ASSERT_TRUE(browser::scripting::ReadSerializedMessage(&engine, Runtime(), message, read));
        window->GlobalObject()->SetByName("read", read);
        // Reading the same message twice still succeeds, but the second reader gets an empty
        // buffer. A message with transferred buffers therefore gives up its contents once.
        EXPECT_EQ(Run("read.moved.byteLength"), "0");

        // The transfer member is a script that gives an array, whose entries the loop below takes
        // out, as SerializeWorkerMessage wants a C++ list.
        struct Case
        {
            const char* value;
            const char* transfer;
            const char* thrown;
        };
        // A port is refused here although structuredClone transfers one: the worker form has its
        // own, narrower set of transferable types.
        const Case cases[] = {
            {"1", "[new MessageChannel().port1]", "DataCloneError: Value at index 0 does not have a transferable type."},
            {"1", "[new " SHARED_ARRAY_BUFFER "(1)]",
             "DataCloneError: SharedArrayBuffer at index 0 is not transferable."},
            {"1", "var twice = new ArrayBuffer(1); [twice, twice]",
             "DataCloneError: ArrayBuffer at index 1 is a duplicate of an earlier ArrayBuffer."},
            {"var kept = new ArrayBuffer(2); [kept, function () {}]", "[kept]", "DataCloneError: A function could not be cloned."},
        };
        for (const Case& c : cases)
        {
            // The value has to be evaluated before the list, because the last row's list names the
            // variable kept that its value script creates.
            const javascript::Value thing = Evaluate(c.value);
            const javascript::Value array = Evaluate(c.transfer);
            core::Array<javascript::Value> entries;
            // No row lists more than two entries, so two indexes are enough. For a list of one,
            // index 1 gives no object and is left out.
            for (uint32_t i = 0; i < 2; ++i)
            {
                javascript::Value entry;
                static_cast<javascript::Object*>(array.AsCell())->GetIndex(entry, i);
                if (entry.IsObject())
                    entries.PushBack(entry);
            }
            // The message names the entry's index in the list built here, which matches the
            // script's array because the rows hold objects without gaps.
            EXPECT_EQ(WorkerMessageFailure(thing, entries), c.thrown) << c.transfer;
        }
        // A refused message detached nothing.
        EXPECT_EQ(Run("kept.byteLength"), "2");
    }
}
}
