// Stored records of the structured clone, as IndexedDB reads a record back: the whole input is one
// record, read into the runtime's realm. A record that reads is written again in the storage form
// and that is read back; the second value must write the same bytes as the first, since the format
// has one form for each value graph (the input itself may be in a longer form, as a count with spare
// zero bytes is not). A writer's refusal of a value the reader made is a finding too (it aborts).
#include "FuzzInput.h"

#include "browser/scripting/messaging/StructuredClone.h"
#include "core/Exception.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
    void Write(javascript::Runtime* runtime, const javascript::Value& value, core::Array<uint8_t>& out)
    {
        browser::scripting::StorageSerializer writer(nullptr, runtime, out);
        writer.WriteValue(value);
    }

    [[noreturn]] void Fail(const char* what, const core::Array<uint8_t>& first, const core::Array<uint8_t>& second)
    {
        std::fprintf(stderr, "fuzz: %s (%llu and %llu bytes)\n", what, static_cast<unsigned long long>(first.Count()),
                     static_cast<unsigned long long>(second.Count()));
        std::abort();
    }
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace javascript;
    // One runtime for every input, as a page keeps one for all its transactions.
    static Runtime* runtime = new Runtime();
    EntryScope entry(runtime);
    RealmScope realm(runtime, runtime->FirstRealm());
    try
    {
        Value value;
        if (!browser::scripting::ReadStoredValue(nullptr, runtime, data, size, value))
            return 0;
        core::Array<uint8_t> first;
        Write(runtime, value, first);
        Value again;
        if (!browser::scripting::ReadStoredValue(nullptr, runtime, first.Data(), first.Count(), again))
            Fail("a record the writer made does not read back", first, first);
        core::Array<uint8_t> second;
        Write(runtime, again, second);
        if (second.Count() != first.Count() ||
            (first.Count() != 0 && std::memcmp(first.Data(), second.Data(), first.Count()) != 0))
            Fail("the value read back writes other bytes", first, second);
    }
    catch (const core::OutOfMemory&)
    {
    }
    return 0;
}
