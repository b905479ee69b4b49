/*
 * Runs a WebAssembly test script against the engine and tallies the outcome. RunScript parses the
 * text into commands and hands them in script order to a fresh Runner, which judges each one and
 * leaves an empty problem text for a pass. Order matters because commands share state: the current
 * instance, instances and definitions by script name, and instances registered for import, all
 * living in one store. Calls go through Act, which turns constant expressions into 64-bit slots,
 * and Matches then compares the result slots with the expected patterns. A built-in "spectest"
 * instance is registered before the first command so that scripts can import from it.
 */
#include "javascript/tests/wasm/SpecRunner.h"

#include "javascript/tests/wasm/WastScript.h"
#include "javascript/wasm/Executor.h"

#include "core/Exception.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

using namespace javascript::wasm;

namespace javascript::wasm::test
{
    namespace
    {
        // The underscores go before any parsing because neither ParseUnsigned nor strtod reads
        // them as digit separators: "1_000" becomes "1000".
        std::string WithoutUnderscores(const std::string& text)
        {
            std::string out;
            for (char c : text)
                if (c != '_')
                    out += c;
            return out;
        }

        // Reads decimal digits, or hexadecimal ones after a lowercase "0x", and takes no sign, so
        // callers strip that first. On false, value may hold a partial result and must not be
        // used.
        bool ParseUnsigned(const std::string& digits, uint64_t& value)
        {
            value = 0;
            size_t i = 0;
            uint64_t base = 10;
            if (digits.compare(0, 2, "0x") == 0)
            {
                base = 16;
                i = 2;
            }
            // Rejects both empty text and a bare "0x", where i already stands at the end and the
            // loop below would otherwise report 0 as a valid number.
            if (i >= digits.size())
                return false;
            for (; i < digits.size(); ++i)
            {
                const char c = digits[i];
                uint64_t digit;
                if (c >= '0' && c <= '9')
                    digit = static_cast<uint64_t>(c - '0');
                else if (base == 16 && c >= 'a' && c <= 'f')
                    digit = static_cast<uint64_t>(c - 'a' + 10);
                else if (base == 16 && c >= 'A' && c <= 'F')
                    digit = static_cast<uint64_t>(c - 'A' + 10);
                else
                    return false;
                // Shifts the digits so far up by one place and adds the new one: "0x1f" goes 0, 1,
                // then 1 * 16 + 15 = 31.
                value = value * base + digit;
            }
            return true;
        }

        // The number's text without underscores and sign, and whether it was negative.
        bool SplitSign(const std::string& raw, std::string& body)
        {
            const std::string text = WithoutUnderscores(raw);
            // The emptiness test keeps text[0] from being looked at when there is no operand. A
            // leading plus is stripped too but does not count as negative.
            const bool signed_ = !text.empty() && (text[0] == '-' || text[0] == '+');
            body = text.substr(signed_ ? 1 : 0);
            return signed_ && text[0] == '-';
        }

        // Gives the value as a 64-bit two's complement pattern whatever the width of the target
        // type, so users of narrower types cut it down themselves: ArgumentValue masks i32, and
        // V128Lanes copies only the low bytes of a lane.
        bool ParseInteger(const std::string& raw, uint64_t& value)
        {
            std::string body;
            const bool negative = SplitSign(raw, body);
            if (!ParseUnsigned(body, value))
                return false;
            // Unsigned subtraction wraps modulo 2^64, so "-1" gives all ones. The smallest i64
            // works as well: its magnitude 2^63 fits in uint64_t and negates to itself, where
            // negating a signed value would overflow.
            if (negative)
                value = 0 - value;
            return true;
        }

        // A float of the script's syntax as bits; wide selects f64.
        bool ParseFloat(const std::string& raw, bool wide, uint64_t& bits)
        {
            // The text with its sign still on is kept for strtod and strtof, which read the sign
            // themselves. The separate sign bit below is only used for infinities and NaNs, whose
            // bits are put together by hand.
            const std::string text = WithoutUnderscores(raw);
            std::string body;
            const bool negative = SplitSign(raw, body);
            const uint64_t sign = negative ? (wide ? uint64_t(1) << 63 : uint64_t(1) << 31) : 0;
            if (body == "inf")
            {
                bits = sign | (wide ? 0x7FF0000000000000ull : 0x7F800000ull);
                return true;
            }
            if (body.compare(0, 3, "nan") == 0)
            {
                // Plain "nan" gets just the quiet bit as payload, while "nan:0x..." replaces it
                // entirely. For f32, "-nan:0x200000" gives 0x80000000 | 0x7F800000 | 0x200000 =
                // 0xFFA00000. A word after the colon, as in "nan:canonical", fails in
                // ParseUnsigned because it is no literal value.
                uint64_t payload = wide ? 0x8000000000000ull : 0x400000ull;
                if (body.size() > 4 && body[3] == ':' && !ParseUnsigned(body.substr(4), payload))
                    return false;
                bits = sign | (wide ? 0x7FF0000000000000ull : 0x7F800000ull) | payload;
                return true;
            }
            if (wide)
            {
                const double d = std::strtod(text.c_str(), nullptr);
                bits = std::bit_cast<uint64_t>(d);
            }
            else
            {
                // strtof rounds straight to float; going through a double and narrowing it could
                // round twice and differ in the last bit. The 32-bit pattern is zero-extended into
                // bits, which the whole-slot comparison in Matches relies on.
                const float f = std::strtof(text.c_str(), nullptr);
                bits = std::bit_cast<uint32_t>(f);
            }
            return true;
        }

        // The lanes of (v128.const SHAPE lane...) as 16 bytes; with patterns, NaN patterns are
        // allowed in float lanes and recorded per lane (empty text for a literal lane).
        bool V128Lanes(const SExpr& item, uint64_t bits[2], std::vector<std::string>* patterns)
        {
            if (item.items.size() < 2)
                return false;
            const std::string& shape = item.items[1].text;
            unsigned size;
            bool isFloat = false;
            if (shape == "i8x16")
                size = 1;
            else if (shape == "i16x8")
                size = 2;
            else if (shape == "i32x4")
                size = 4;
            else if (shape == "i64x2")
                size = 8;
            else if (shape == "f32x4")
            {
                size = 4;
                isFloat = true;
            }
            else if (shape == "f64x2")
            {
                size = 8;
                isFloat = true;
            }
            else
                return false;
            const unsigned lanes = 16 / size;
            // The first two items are the head and the shape, so i32x4 needs exactly 2 + 4 = 6
            // items. Checking this here keeps the loop from indexing past the list.
            if (item.items.size() != 2 + lanes)
                return false;
            uint8_t bytes[16] = {};
            for (unsigned i = 0; i < lanes; ++i)
            {
                const std::string& text = item.items[2 + i].text;
                uint64_t lane = 0;
                if (isFloat && (text == "nan:canonical" || text == "nan:arithmetic"))
                {
                    // Without a patterns vector the caller wants concrete bits, as for a call
                    // argument, and a NaN pattern has none to give.
                    if (patterns == nullptr)
                        return false;
                    // The lane's bits stay zero here; Matches sees the non-empty pattern and tests
                    // the class of NaN instead of comparing bytes.
                    patterns->push_back(text);
                }
                else
                {
                    // An empty entry is recorded for literal lanes as well, so that entry i always
                    // belongs to lane i.
                    if (patterns != nullptr)
                        patterns->push_back("");
                    if (isFloat ? !ParseFloat(text, size == 8, lane) : !ParseInteger(text, lane))
                        return false;
                }
                // Copies the low bytes of the 64-bit lane, which come first in memory on a
                // little-endian host. This also cuts negative integers to lane width: -1 in i8x16
                // is 64 one bits, of which the single byte 0xFF is stored.
                std::memcpy(bytes + i * size, &lane, size);
            }
            std::memcpy(bits, bytes, 16);
            return true;
        }

        // Tests whether bits are a NaN of the class the pattern names; the sign is ignored. For
        // f32, 0x7FC00000 satisfies both classes, 0x7FC00001 only the arithmetic one, and
        // 0x7FA00000 neither, as its quiet bit is clear.
        bool NaNMatches(const std::string& pattern, uint64_t bits, bool wide)
        {
            const uint64_t exponent = wide ? 0x7FF0000000000000ull : 0x7F800000ull;
            const uint64_t quiet = wide ? 0x8000000000000ull : 0x400000ull;
            const uint64_t payload = wide ? 0xFFFFFFFFFFFFFull : 0x7FFFFFull;
            // All exponent bits set with a zero payload is an infinity, which must not pass as a
            // NaN.
            if ((bits & exponent) != exponent || (bits & payload) == 0)
                return false;
            // Canonical means the payload is the quiet bit and nothing else; arithmetic only asks
            // for the quiet bit and lets the other payload bits be anything.
            return pattern == "nan:canonical" ? (bits & payload) == quiet : (bits & quiet) != 0;
        }

        // One constant in the form of the executor's slots. The second word matters only for V128;
        // the other kinds keep their whole value in bits[0].
        struct Value
        {
            ValueKind kind = ValueKind::I32;
            uint64_t bits[2] = {0, 0};
        };

        // An argument constant; false when it cannot be given.
        bool ArgumentValue(const SExpr& item, Value& value)
        {
            if (item.kind != SExpr::Kind::List || item.items.empty())
                return false;
            const std::string& head = item.Head();
            // A missing operand becomes empty text, which ParseInteger refuses, so "(i32.const)"
            // ends in false instead of an access past the list.
            const std::string operand = item.items.size() > 1 ? item.items[1].text : "";
            if (head == "i32.const")
            {
                value.kind = ValueKind::I32;
                if (!ParseInteger(operand, value.bits[0]))
                    return false;
                // Drops the sign extension of negative numbers: -1 arrives as 0xFFFFFFFFFFFFFFFF
                // and leaves as 0xFFFFFFFF. Matches compares all 64 bits of a slot, so the upper
                // half has to be zero.
                value.bits[0] &= 0xFFFFFFFFu;
                return true;
            }
            if (head == "i64.const")
            {
                value.kind = ValueKind::I64;
                return ParseInteger(operand, value.bits[0]);
            }
            if (head == "f32.const")
            {
                value.kind = ValueKind::F32;
                return ParseFloat(operand, false, value.bits[0]);
            }
            if (head == "f64.const")
            {
                value.kind = ValueKind::F64;
                return ParseFloat(operand, true, value.bits[0]);
            }
            if (head == "v128.const")
            {
                value.kind = ValueKind::V128;
                return V128Lanes(item, value.bits, nullptr);
            }
            if (head == "ref.null")
            {
                value.kind = ValueKind::Ref;
                // Null is the zero reference; Matches and the empty table elements in MakeSpectest
                // use the same encoding.
                value.bits[0] = 0;
                return true;
            }
            if (head == "ref.extern" || head == "ref.host")
            {
                value.kind = ValueKind::Ref;
                uint64_t n;
                if (!ParseInteger(operand, n))
                    return false;
                // The script's number is wrapped by HostReference, not stored raw, and an expected
                // "ref.extern" with the same number goes through the same call, so both sides
                // compare equal.
                value.bits[0] = HostReference(n);
                return true;
            }
            return false;
        }

        // Tells how far to step through the result slots, as a V128 result takes two and the
        // others one. For "either", the first alternative stands for all of them, so the
        // alternatives must be of the same width.
        bool IsV128Pattern(const SExpr& pattern)
        {
            if (pattern.Head() == "either" && pattern.items.size() > 1)
                return IsV128Pattern(pattern.items[1]);
            return pattern.Head() == "v128.const";
        }

        bool IsNaNPattern(const std::string& text) { return text == "nan:canonical" || text == "nan:arithmetic"; }

        // Whether the result slot matches one expected pattern.
        bool Matches(const SExpr& pattern, const uint64_t* slot, bool& known)
        {
            known = true;
            const std::string& head = pattern.Head();
            if (head == "either")
            {
                for (size_t i = 1; i < pattern.items.size(); ++i)
                {
                    // Each alternative gets its own flag. One match is enough; when none matches,
                    // a single alternative that could not be compared is enough to make the whole
                    // answer unknown.
                    bool inner = true;
                    if (Matches(pattern.items[i], slot, inner))
                        return true;
                    known = known && inner;
                }
                return false;
            }
            const std::string operand = pattern.items.size() > 1 ? pattern.items[1].text : "";
            if ((head == "f32.const" || head == "f64.const") && IsNaNPattern(operand))
            {
                const bool wide = head == "f64.const";
                // An f32 occupies the low half of its slot, so the upper half is masked off before
                // the bits are tested.
                return NaNMatches(operand, wide ? slot[0] : (slot[0] & 0xFFFFFFFFu), wide);
            }
            if (head == "v128.const")
            {
                uint64_t bits[2];
                std::vector<std::string> patterns;
                if (!V128Lanes(pattern, bits, &patterns))
                {
                    known = false;
                    return false;
                }
                // The lane width follows from the number of recorded lanes: four entries give 4
                // bytes each, two give 8. The division cannot be by zero, because a successful
                // V128Lanes has recorded at least two lanes.
                const unsigned size = 16 / static_cast<unsigned>(patterns.size());
                uint8_t actual[16];
                uint8_t wanted[16];
                std::memcpy(actual, slot, 16);
                std::memcpy(wanted, bits, 16);
                for (unsigned i = 0; i < patterns.size(); ++i)
                {
                    // Starting from zero matters for lanes narrower than 8 bytes, since memcpy
                    // fills only size bytes and the rest would be undefined.
                    uint64_t lane = 0;
                    std::memcpy(&lane, actual + i * size, size);
                    if (!patterns[i].empty())
                    {
                        if (!NaNMatches(patterns[i], lane, size == 8))
                            return false;
                    }
                    else if (std::memcmp(actual + i * size, wanted + i * size, size) != 0)
                        return false;
                }
                return true;
            }
            if (head == "ref.null")
                return slot[0] == 0;
            // Accepts any non-null reference that is not a host one, as the script does not say
            // which function is meant.
            if (head == "ref.func")
                return slot[0] != 0 && !IsHostReference(slot[0]);
            if (head == "ref.extern" || head == "ref.host")
            {
                // Without a number, any non-null reference will do; with one, it must be that very
                // host reference.
                if (pattern.items.size() < 2)
                    return slot[0] != 0;
                Value value;
                if (!ArgumentValue(pattern, value))
                {
                    known = false;
                    return false;
                }
                return slot[0] == value.bits[0];
            }
            // What remains are plain literals, compared bit for bit. This keeps 0.0 and -0.0 apart
            // and lets a NaN with a given payload equal itself, neither of which a floating-point
            // comparison would do.
            Value value;
            if (!ArgumentValue(pattern, value))
            {
                known = false;
                return false;
            }
            return slot[0] == value.bits[0];
        }

        // The engine's trap code for the suite's trap text, or 0 when any trap will do.
        int TrapCodeOf(const std::string& text)
        {
            static const struct
            {
                const char* text;
                int code;
            } Table[] = {
                {"unreachable", TrapUnreachableCode},
                {"out of bounds memory access", TrapMemoryOutOfBounds},
                {"out of bounds table access", TrapTableOutOfBounds},
                {"undefined element", TrapTableOutOfBounds},
                {"integer divide by zero", TrapDivideByZero},
                {"integer overflow", TrapIntegerOverflow},
                {"invalid conversion to integer", TrapInvalidConversion},
                {"uninitialized element", TrapNullFunction},
                {"indirect call type mismatch", TrapSignatureMismatch},
                {"null function reference", TrapNullReference},
                {"null reference", TrapNullReference},
                {"null exception reference", TrapNullReference},
                {"unaligned atomic", TrapUnalignedAtomic},
                {"expected shared memory", TrapExpectedShared},
            };
            // Compares only the beginning of the text, so a message with more detail still finds
            // its entry: "uninitialized element 2" matches "uninitialized element". The first
            // match wins, so an entry that is the beginning of another has to come after it.
            for (const auto& entry : Table)
                if (text.compare(0, std::strlen(entry.text), entry.text) == 0)
                    return entry.code;
            return 0;
        }

        // Holds everything a script builds up while it runs. One Runner serves one script, and its
        // commands must be run in order, because later ones refer to instances and definitions
        // left behind by earlier ones.
        class Runner
        {
        public:
            Runner() { MakeSpectest(); }

            // Adds to the totals already in outcome. An empty problem after Judge means the
            // command passed; any text there is the reason it failed.
            void Run(const std::vector<WastCommand>& commands, ScriptOutcome& outcome)
            {
                for (const WastCommand& command : commands)
                {
                    std::string problem;
                    // Starts as true so that a command whose judging throws is still counted, and
                    // counted as failed. Catching inside the loop lets the remaining commands run.
                    bool counted = true;
                    try
                    {
                        counted = Judge(command, problem);
                    }
                    catch (const core::Exception& exception)
                    {
                        const core::String text = exception.Text();
                        problem = "threw " + std::string(text.Data(), text.Length());
                    }
                    catch (const DecodeError& error)
                    {
                        problem = "decode error " + std::string(error.message.Data(), error.message.Length());
                    }
                    if (!counted)
                        continue;
                    ++outcome.total;
                    if (problem.empty())
                        ++outcome.passed;
                    else
                    {
                        outcome.failures.push_back("line " + std::to_string(command.line) + ": " + problem);
                        outcome.failedLines.push_back(command.line);
                    }
                }
            }

        private:
            // An empty ModuleRef means the bytes were refused, with the reason in message. The
            // text is kept apart from the problem text because for some commands a refusal is the
            // expected outcome.
            ModuleRef CompileBytes(const std::string& bytes, std::string& message)
            {
                core::String error;
                ModuleRef module = Compile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error);
                message.assign(error.Data(), error.Length());
                return module;
            }

            // Resolves the imports from the registered instances; false when one is missing.
            bool ResolveImports(const Module& module, core::Array<ExternalValue>& values)
            {
                for (const Import& import : module.imports)
                {
                    const std::string name(import.moduleName.Data(), import.moduleName.Length());
                    const auto found = m_registered.find(name);
                    if (found == m_registered.end())
                        return false;
                    void* item = found->second->FindExport(import.fieldName.Data(), import.fieldName.Length(), import.kind);
                    if (item == nullptr)
                    {
                        // A kind mismatch is a link failure; give any export of that name to the link check.
                        for (uint8_t kind = 0; kind <= ExternalTag && item == nullptr; ++kind)
                            if ((item = found->second->FindExport(import.fieldName.Data(), import.fieldName.Length(),
                                                                  kind)) != nullptr)
                            {
                                ExternalValue value;
                                // The kind recorded is the one found, not the one the import asks
                                // for, so that the mismatch remains visible to Instantiate.
                                value.kind = kind;
                                value.item = item;
                                values.PushBack(value);
                            }
                        if (item == nullptr)
                            return false;
                        // The entry was already appended in the loop above; falling through would
                        // add a second one and shift all later imports by one.
                        continue;
                    }
                    ExternalValue value;
                    value.kind = import.kind;
                    value.item = item;
                    values.PushBack(value);
                }
                return true;
            }

            // Returns null on failure, with the reason in problem and its class in kind. An import
            // that cannot be resolved is classed as a link error here, without asking the store;
            // otherwise the store sets the class.
            Instance* InstantiateModule(const ModuleRef& module, std::string& problem, ErrorKind& kind)
            {
                core::Array<ExternalValue> values;
                if (!ResolveImports(*module, values))
                {
                    kind = ErrorKind::LinkError;
                    problem = "unknown import";
                    return nullptr;
                }
                core::String error;
                Instance* instance = m_store.Instantiate(module, values, error, kind);
                if (instance == nullptr)
                    problem.assign(error.Data(), error.Length());
                return instance;
            }

            // Runs an action: the trap code (0 for success) and the result slots.
            int Act(const WastAction& action, core::Array<uint64_t>& results, std::string& problem)
            {
                // Looking up an unknown name in the map yields null, and a module that failed to
                // instantiate was stored as null, so both end in the check below.
                Instance* instance = action.module.empty() ? m_current : m_named[action.module];
                if (instance == nullptr)
                {
                    problem = "no instance for the action";
                    return -1;
                }
                const uint8_t kind = action.invoke ? ExternalFunction : ExternalGlobal;
                void* item = instance->FindExport(action.field.data(), action.field.size(), kind);
                if (item == nullptr)
                {
                    problem = "no export \"" + action.field + "\"";
                    return -1;
                }
                if (!action.invoke)
                {
                    const GlobalInstance* global = static_cast<const GlobalInstance*>(item);
                    // Both words are given whatever the global's type, which covers a V128. For
                    // narrower types the second slot is simply not looked at by the expected
                    // pattern.
                    results.Resize(2);
                    results[0] = global->raw[0];
                    results[1] = global->raw[1];
                    return 0;
                }
                // The same array carries the arguments in and the results out. A V128 argument
                // takes two slots, so an i32, a v128 and an i32 make four entries.
                results.Resize(0);
                for (const SExpr& argument : action.arguments)
                {
                    Value value;
                    if (!ArgumentValue(argument, value))
                    {
                        problem = "an argument this runner cannot give";
                        return -1;
                    }
                    results.PushBack(value.bits[0]);
                    if (value.kind == ValueKind::V128)
                        results.PushBack(value.bits[1]);
                }
                return m_store.GetExecutor().Invoke(*static_cast<FunctionInstance*>(item), results);
            }

            // Judges one command; false when the command is not counted.
            bool Judge(const WastCommand& command, std::string& problem)
            {
                switch (command.kind)
                {
                case CommandKind::Module:
                {
                    if (command.module.instance)
                        return InstanceCommand(command, problem);
                    std::string message;
                    ModuleRef module = CompileBytes(command.module.bytes, message);
                    if (!module)
                    {
                        problem = "module refused: " + message;
                        return true;
                    }
                    // A definition is only compiled and remembered for later instance commands;
                    // the current instance stays as it was.
                    if (command.module.definition)
                    {
                        m_lastDefinition = module;
                        if (!command.module.name.empty())
                            m_definitions[command.module.name] = module;
                        return true;
                    }
                    ErrorKind kind;
                    // A failed instantiation sets the current instance to null, and the name below
                    // as well, so later actions report that there is no instance instead of
                    // running on an older one.
                    m_current = InstantiateModule(module, problem, kind);
                    if (m_current == nullptr)
                        problem = "not instantiated: " + problem;
                    if (!command.module.name.empty())
                        m_named[command.module.name] = m_current;
                    return true;
                }
                case CommandKind::ModuleInstance: return InstanceCommand(command, problem);
                case CommandKind::Register:
                {
                    Instance* instance = command.instanceName.empty() ? m_current : m_named[command.instanceName];
                    if (instance == nullptr)
                    {
                        problem = "nothing to register";
                        return true;
                    }
                    // Makes the instance available to the imports of later modules under this
                    // name. Registering a name again replaces the earlier instance.
                    m_registered[command.registerName] = instance;
                    return true;
                }
                case CommandKind::Action:
                {
                    core::Array<uint64_t> results;
                    const int code = Act(command.action, results, problem);
                    if (code > 0)
                        problem = std::string("trapped: ") + TrapMessage(code);
                    // The executor belongs to the store and is used by all commands, so an
                    // exception that ended this call is taken out of it before the next command
                    // runs.
                    if (code == TrapException)
                        m_store.GetExecutor().TakePendingException();
                    return true;
                }
                case CommandKind::AssertReturn:
                {
                    core::Array<uint64_t> results;
                    const int code = Act(command.action, results, problem);
                    // With a negative code Act has already filled in problem; only a trap still
                    // needs its message here.
                    if (code != 0)
                    {
                        if (code > 0)
                            problem = std::string("trapped: ") + TrapMessage(code);
                        if (code == TrapException)
                            m_store.GetExecutor().TakePendingException();
                        return true;
                    }
                    // Counts slots, not results, because the two drift apart after a V128: for an
                    // expected v128 followed by an i32, the first is at slot 0 and the second at
                    // slot 2.
                    uint64_t slot = 0;
                    for (const SExpr& pattern : command.expected)
                    {
                        if (slot >= results.Count())
                        {
                            problem = "too few results";
                            return true;
                        }
                        bool known = true;
                        if (!Matches(pattern, results.Data() + slot, known))
                        {
                            problem = known ? "result " + std::to_string(slot) + " differs"
                                            : "a result this runner cannot compare";
                            return true;
                        }
                        slot += IsV128Pattern(pattern) ? 2 : 1;
                    }
                    return true;
                }
                case CommandKind::AssertTrap:
                case CommandKind::AssertExhaustion:
                case CommandKind::AssertException:
                {
                    core::Array<uint64_t> results;
                    const int code = Act(command.action, results, problem);
                    // The action never ran, so it cannot count as the expected trap; problem
                    // already holds Act's reason and makes the command fail.
                    if (code < 0)
                        return true;
                    if (code == TrapException)
                        m_store.GetExecutor().TakePendingException();
                    if (command.kind == CommandKind::AssertException)
                    {
                        if (code != TrapException)
                            problem = "no exception";
                        return true;
                    }
                    if (command.kind == CommandKind::AssertExhaustion)
                    {
                        if (code != TrapCallStackExhausted)
                            problem = "not exhausted";
                        return true;
                    }
                    const int expected = TrapCodeOf(command.failure);
                    // An exception that escapes is not accepted as a trap, even though it also
                    // comes back as a positive code. When the expected text has no entry in the
                    // table, any other trap passes.
                    if (code == 0 || code == TrapException)
                        problem = "did not trap";
                    else if (expected != 0 && code != expected)
                        problem = std::string("trapped with \"") + TrapMessage(code) + "\" for \"" + command.failure + "\"";
                    return true;
                }
                case CommandKind::AssertTrapModule:
                case CommandKind::AssertUnlinkable:
                {
                    std::string message;
                    ModuleRef module = command.module.instance ? Definition(command.module.instanceOf)
                                                               : CompileBytes(command.module.bytes, message);
                    if (!module)
                    {
                        problem = "module refused: " + message;
                        return true;
                    }
                    // Failing is the aim here, so the reason goes into a local text; written to
                    // problem it would turn a pass into a failure. Only the class is judged: a
                    // link error for an unlinkable module, a runtime error for one that should
                    // trap.
                    ErrorKind kind = ErrorKind::LinkError;
                    std::string failure;
                    Instance* instance = InstantiateModule(module, failure, kind);
                    const ErrorKind wanted =
                        command.kind == CommandKind::AssertUnlinkable ? ErrorKind::LinkError : ErrorKind::RuntimeError;
                    if (instance != nullptr)
                        problem = "instantiated";
                    else if (kind != wanted)
                        problem = "failed otherwise: " + failure;
                    return true;
                }
                case CommandKind::AssertMalformed:
                case CommandKind::AssertInvalid:
                {
                    std::string message;
                    // Malformed and invalid modules are judged alike: being refused is enough, and
                    // neither the stage nor the wording is compared. The refusal has to come back
                    // as an empty module, since an exception would be recorded by Run as a
                    // failure.
                    if (CompileBytes(command.module.bytes, message))
                        problem = "accepted";
                    return true;
                }
                // Commands of other kinds are left out of the totals altogether, so they count
                // neither as passed nor as failed.
                default: return false;
                }
            }

            // The named module definition, or the latest one for an empty name.
            ModuleRef Definition(const std::string& name)
            {
                if (name.empty())
                    return m_lastDefinition;
                // Uses find so that asking for an unknown name does not leave an empty entry in
                // the map; the caller gets an empty ModuleRef.
                const auto found = m_definitions.find(name);
                return found == m_definitions.end() ? ModuleRef() : found->second;
            }

            // Reached from two kinds of command, which is why both names are looked up in two
            // places: the module's own fields come first and the command's fields serve as
            // fallback. Each call makes a new instance, so one definition can be instantiated many
            // times with separate state.
            bool InstanceCommand(const WastCommand& command, std::string& problem)
            {
                // (module instance $instance? $module?): without a module name the latest definition.
                const std::string& of = command.module.instanceOf.empty() ? command.registerName : command.module.instanceOf;
                ModuleRef definition = Definition(of);
                if (!definition)
                {
                    problem = "no module definition " + of;
                    return true;
                }
                ErrorKind kind;
                m_current = InstantiateModule(definition, problem, kind);
                if (m_current == nullptr)
                    problem = "not instantiated: " + problem;
                const std::string& name = command.module.name.empty() ? command.instanceName : command.module.name;
                // Stored even when null, so that a failed instance hides an older one of the same
                // name.
                if (!name.empty())
                    m_named[name] = m_current;
                return true;
            }

            // The spectest module: a tiny module of the host's types whose
            // functions are host functions.
            void MakeSpectest()
            {
                static const uint8_t Types[] = {
                    0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00,
                    // type section: () () (i32) (i64) (f32) (f64) (i32 f32) (f64 f64)
                    0x01, 0x22, 0x07,
                    0x60, 0x00, 0x00,
                    0x60, 0x01, 0x7F, 0x00,
                    0x60, 0x01, 0x7E, 0x00,
                    0x60, 0x01, 0x7D, 0x00,
                    0x60, 0x01, 0x7C, 0x00,
                    0x60, 0x02, 0x7F, 0x7D, 0x00,
                    0x60, 0x02, 0x7C, 0x7C, 0x00,
                };
                std::string bytes(reinterpret_cast<const char*>(Types), sizeof(Types));
                // Fix the section length: everything after its length byte.
                bytes[9] = static_cast<char>(sizeof(Types) - 10);
                std::string message;
                ModuleRef module = CompileBytes(bytes, message);
                // Without the type module nothing is registered, and a module importing from
                // "spectest" then fails with an unknown import.
                if (!module)
                    return;
                m_spectestModule = module;
                // An instance record holding the exports by hand.
                Instance* spectest = m_store.NewInstance();
                // The instance gets a handmade module record that only serves export lookup, while
                // the host functions below refer to the compiled module for their types.
                spectest->module = MakeExportModule();
                static const char* const Functions[] = {"print", "print_i32", "print_i64", "print_f32",
                                                        "print_f64", "print_i32_f32", "print_f64_f64"};
                // Function i takes type i of the compiled module, so the order of the types, of
                // these functions and of the names in MakeExportModule must stay the same. The
                // callbacks ignore their arguments and return 0.
                for (uint32_t i = 0; i < 7; ++i)
                    spectest->functions.PushBack(m_store.NewHostFunction(module, i, [](uint64_t*) { return 0; }));
                // Values are kept as raw bits. The f32 is cast to 32 bits and zero-extended, the
                // same form ParseFloat gives, so that a script reading the global back can compare
                // it exactly.
                const struct
                {
                    ValueKind kind;
                    uint64_t bits;
                } Globals[] = {{ValueKind::I32, 666},
                               {ValueKind::I64, 666},
                               {ValueKind::F32, std::bit_cast<uint32_t>(666.6f)},
                               {ValueKind::F64, std::bit_cast<uint64_t>(666.6)}};
                for (const auto& entry : Globals)
                {
                    GlobalInstance* global = m_store.NewGlobal();
                    global->type = ValueType::Of(entry.kind);
                    global->raw[0] = entry.bits;
                    spectest->globals.PushBack(global);
                }
                TableInstance* table = m_store.NewTable();
                table->element = ValueType::Reference(heap::Func, true);
                table->elements.Resize(10);
                // Zero is the null reference, so all ten elements start out empty.
                for (uint64_t& element : table->elements)
                    element = 0;
                table->hasMax = 1;
                table->max = 20;
                spectest->tables.PushBack(table);
                // Same element type, size and maximum as the first table, differing only in is64.
                // It has to be appended second, because the export "table64" has index 1.
                TableInstance* table64 = m_store.NewTable();
                table64->element = table->element;
                table64->elements.Resize(10);
                for (uint64_t& element : table64->elements)
                    element = 0;
                table64->hasMax = 1;
                table64->max = 20;
                table64->is64 = 1;
                spectest->tables.PushBack(table64);
                MemoryInstance* memory = m_store.NewMemory();
                memory->hasMax = 1;
                memory->max = 2;
                memory->Grow(1);
                spectest->memories.PushBack(memory);
                (void)Functions;
                m_registered["spectest"] = spectest;
            }

            // A module record whose exports name the spectest items in the
            // order MakeSpectest appends them.
            ModuleRef MakeExportModule()
            {
                ModuleRef module(new Module());
                static const char* const Functions[] = {"print", "print_i32", "print_i64", "print_f32",
                                                        "print_f64", "print_i32_f32", "print_f64_f64"};
                // The index counts within one kind, not over all exports: "print", "global_i32",
                // "table" and "memory" all have index 0, each in its own list of the instance.
                auto add = [&module](const char* name, uint8_t kind, uint32_t index) {
                    Export item;
                    item.name = core::String(core::StringView(name));
                    item.kind = kind;
                    item.index = index;
                    module->exports.PushBack(static_cast<Export&&>(item));
                };
                for (uint32_t i = 0; i < 7; ++i)
                    add(Functions[i], ExternalFunction, i);
                add("global_i32", ExternalGlobal, 0);
                add("global_i64", ExternalGlobal, 1);
                add("global_f32", ExternalGlobal, 2);
                add("global_f64", ExternalGlobal, 3);
                add("table", ExternalTable, 0);
                add("table64", ExternalTable, 1);
                add("memory", ExternalMemory, 0);
                return module;
            }

            // The instances that the members below point to come from this store. Being declared
            // first, it is destroyed last, after those maps and references.
            Store m_store;
            ModuleRef m_spectestModule;
            ModuleRef m_lastDefinition;
            // The instance that actions and registrations without a name refer to. It is null
            // before the first instantiation and after a failed one.
            Instance* m_current = nullptr;
            // Names used inside the script, separate from the import names in m_registered: an
            // instance named here cannot be imported until it is registered.
            std::map<std::string, Instance*> m_named;
            std::map<std::string, ModuleRef> m_definitions;
            std::map<std::string, Instance*> m_registered;
        };
    }

    ScriptOutcome RunScript(const std::string& text)
    {
        ScriptOutcome outcome;
        std::vector<WastCommand> commands;
        std::string error;
        if (!ReadScript(text, commands, error))
        {
            outcome.total = 1;
            outcome.failures.push_back("not read: " + error);
            outcome.failedLines.push_back(0);
            return outcome;
        }
        // A new Runner for each script means that no instances, names or registrations carry over
        // from one script to the next.
        Runner runner;
        runner.Run(commands, outcome);
        return outcome;
    }
}
