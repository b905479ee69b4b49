// The WebAssembly spec test suite's decode and validate commands, from the
// binary-form twins (NAME.bin.wast) of the given share of the suite
// (WebAssembly/spec, read in place from shared/conformance/wasm and unpacked
// into the build folder at test time): every assert_malformed and
// assert_invalid module must be refused, every other module must decode and
// validate. Commands this engine is known to judge differently are listed,
// each with its reason, in data/wasm-spec-expected-failures.txt; a listed
// command that passes, or a listed command that names none, fails the test.
// Also: a seeded fuzz-style run of mutated suite modules, which must be
// accepted or refused and nothing else, and the script reader's own cases.

#include "javascript/wasm/Executor.h"
#include "javascript/wasm/Module.h"
#include "javascript/tests/wasm/WasmTestSupport.h"
#include "javascript/tests/wasm/SpecRunner.h"
#include "javascript/tests/wasm/WastScript.h"

#include "core/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace spec_suite_tests
{
using namespace javascript::wasm;
using namespace javascript::wasm::test;

namespace
{
    const char* const SkipMessage = "skipped: the public test suites are not beside this checkout (shared/conformance)";

    // A path that cannot be opened gives an empty string, not an error. The stream is binary so
    // that no line end is translated before the script reader counts lines.
    std::string ReadFileText(const std::filesystem::path& path)
    {
        std::ifstream stream(path, std::ios::binary);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    // Every binary-form script of the unpacked suite, by path relative to its root, sorted.
    std::vector<std::string> SuiteScripts(const std::filesystem::path& root)
    {
        // The result is empty when FORMAT.md is not at the root, which the callers take to mean
        // that the suite is not unpacked: two tests skip, and the mutation test falls back to its
        // own seeds.
        std::vector<std::string> scripts;
        std::error_code failure;
        if (!std::filesystem::exists(root / "FORMAT.md", failure))
            return scripts;
        // Construction and increment both take the error code, so a folder that cannot be read
        // ends the walk instead of throwing, and the scripts found so far are still returned.
        for (auto it = std::filesystem::recursive_directory_iterator(root, failure);
             it != std::filesystem::recursive_directory_iterator(); it.increment(failure))
        {
            const std::string name = it->path().filename().string();
            // The suffix is 9 characters long and the name must be longer, so a file called just
            // ".bin.wast" does not count.
            if (name.size() > 9 && name.compare(name.size() - 9, 9, ".bin.wast") == 0)
                scripts.push_back(std::filesystem::relative(it->path(), root).generic_string());
        }
        // Directory order differs between systems. Sorting keeps the reports in a stable order and
        // gives each seed of the mutation test the same index from run to run.
        std::sort(scripts.begin(), scripts.end());
        return scripts;
    }

    // Returns the engine's error text and puts the verdict in accepted. If Compile throws,
    // accepted keeps the value it came with, so the caller's handler has to set it.
    std::string CompileMessage(const std::string& bytes, bool& accepted)
    {
        core::String error;
        const ModuleRef module = Compile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error);
        accepted = static_cast<bool>(module);
        return std::string(error.Data(), error.Length());
    }

    // The counts of one command kind in one folder. The last two fields cover modules that had to
    // be refused, so they stay 0 for the "module" kind.
    struct Tally
    {
        int passed = 0;
        int total = 0;
        // Refusals whose message starts with the suite's text. This is printed but does not decide
        // whether the test passes.
        int messagesAgreeing = 0;
        int refused = 0;
    };

    // The expected failures: the decode and validate entries "<script>:<line> <reason>", or with
    // runEntries those of the run of every command, "run <script>:<line> <reason>" for one
    // command and "run <script> <reason>" for every command of a script that fails.
    std::map<std::string, std::string> ReadExpectedFailures(bool runEntries = false)
    {
        // With runEntries, "run a.bin.wast:7 some reason" gives the key "a.bin.wast:7" and the
        // value "some reason"; without it that line is skipped. A key listed twice keeps its last
        // reason, and a list that cannot be opened gives an empty map, so that every failure is
        // then unexpected.
        std::map<std::string, std::string> entries;
        std::ifstream stream(JAVASCRIPT_WASM_EXPECTED_FAILURES);
        std::string line;
        while (std::getline(stream, line))
        {
            // The last test is true when the line's kind is not the wanted one, so the two kinds
            // of entry share one file and neither call sees the other's lines.
            if (line.empty() || line[0] == '#' || (line.compare(0, 4, "run ") == 0) != runEntries)
                continue;
            if (runEntries)
                line = line.substr(4);
            // The key ends at the first space, so a script path in the list cannot contain one. A
            // line without a space is all key, with an empty reason.
            const std::string::size_type space = line.find(' ');
            entries[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
        }
        return entries;
    }

    TEST(WasmSpecSuite, DecodeAndValidateCommands)
    {
        const std::filesystem::path root(JAVASCRIPT_WASM_SPEC_DIR);
        const std::vector<std::string> scripts = SuiteScripts(root);
        if (scripts.empty())
            GTEST_SKIP() << SkipMessage;

        const std::map<std::string, std::string> expected = ReadExpectedFailures();
        // WASM_SPEC_VERBOSE=1 lists the refusals whose message differs from the suite's text.
        const char* verboseSetting = std::getenv("WASM_SPEC_VERBOSE");
        const bool verbose = verboseSetting != nullptr && verboseSetting[0] == '1';
        // The listed keys that some judged command matched. Whatever the list holds beyond these
        // at the end is stale.
        std::set<std::string> seenExpected;
        std::map<std::string, std::map<std::string, Tally>> tallies; // folder -> command kind -> tally
        std::vector<std::string> unexpected;
        for (const std::string& script : scripts)
        {
            std::vector<WastCommand> commands;
            std::string error;
            if (!ReadScript(ReadFileText(root / script), commands, error))
            {
                // An unreadable script fails the test but does not stop the other scripts. Entries
                // listed for it are then reported at the end too, because none of its commands was
                // seen.
                unexpected.push_back(script + ": not read: " + error);
                continue;
            }
            const std::string folder = std::filesystem::path(script).parent_path().generic_string();
            for (const WastCommand& command : commands)
            {
                // A kind still null after the switch means the command has nothing to decode or
                // validate here, so it is not counted.
                const char* kind = nullptr;
                bool mustRefuse = false;
                switch (command.kind)
                {
                // Failing to link or trapping happens at instantiation, after validation. The
                // modules of these commands are therefore valid and must be accepted, just like
                // those of a plain module command.
                case CommandKind::Module:
                case CommandKind::AssertUnlinkable:
                case CommandKind::AssertTrapModule: kind = "module"; break;
                case CommandKind::AssertMalformed:
                    kind = "assert_malformed";
                    mustRefuse = true;
                    break;
                case CommandKind::AssertInvalid:
                    kind = "assert_invalid";
                    mustRefuse = true;
                    break;
                default: break;
                }
                if (kind == nullptr || command.module.instance)
                    continue;
                bool accepted = false;
                std::string message;
                try
                {
                    message = CompileMessage(command.module.bytes, accepted);
                }
                catch (const core::Exception& exception)
                {
                    const core::String text = exception.Text();
                    message = "threw " + std::string(text.Data(), text.Length());
                    accepted = !mustRefuse; // counted as a failure below
                    // This is recorded without a look at the expected failures, so a listed entry
                    // does not excuse an exception: Compile has to report a refusal through its
                    // error text.
                    unexpected.push_back(script + ":" + std::to_string(command.line) + " " + message);
                }
                const bool passed = mustRefuse ? !accepted : accepted;
                Tally& tally = tallies[folder][kind];
                ++tally.total;
                if (passed)
                    ++tally.passed;
                if (mustRefuse && !accepted)
                {
                    ++tally.refused;
                    // The comparison is by prefix: "type mismatch: more detail" agrees with the
                    // suite's "type mismatch", while a message shorter than the suite's text does
                    // not agree.
                    if (message.compare(0, command.failure.size(), command.failure) == 0)
                        ++tally.messagesAgreeing;
                    else if (verbose)
                        std::printf("message differs: %s:%u \"%s\" for \"%s\"\n", script.c_str(), command.line,
                                    message.c_str(), command.failure.c_str());
                }
                // The line number identifies the command, so an edit that moves commands within a
                // script means its listed entries have to move too.
                const std::string key = script + ":" + std::to_string(command.line);
                const bool listed = expected.count(key) != 0;
                if (listed)
                    seenExpected.insert(key);
                if (!passed && !listed)
                    unexpected.push_back(key + " " + kind + " " + (accepted ? "accepted" : "refused: " + message) +
                                         " (expected \"" + command.failure + "\")");
                // A listed command has to go on failing. This keeps the list from hiding a later
                // regression of a command that was mended in the meantime.
                if (passed && listed)
                    unexpected.push_back(key + " passes now: remove it from the expected failures");
            }
        }
        // Catches entries whose script or line is wrong, or whose command is of a kind skipped
        // above.
        for (const auto& entry : expected)
            if (seenExpected.count(entry.first) == 0)
                unexpected.push_back(entry.first + " is listed but names no decode or validate command");

        int passed = 0;
        int total = 0;
        for (const auto& folder : tallies)
        {
            for (const auto& kind : folder.second)
            {
                const Tally& tally = kind.second;
                std::printf("wasm spec %s %s: %d of %d pass", folder.first.c_str(), kind.first.c_str(), tally.passed,
                            tally.total);
                if (kind.first != "module")
                    std::printf(" (message prefix agrees for %d of %d refused)", tally.messagesAgreeing, tally.refused);
                std::printf("\n");
                passed += tally.passed;
                total += tally.total;
            }
        }
        std::printf("wasm spec decode and validate: %d of %d commands pass in %zu files\n", passed, total, scripts.size());
        // ADD_FAILURE does not end the test, so one run reports every unexpected command.
        for (const std::string& line : unexpected)
            ADD_FAILURE() << line;
    }

    // Every command of every script runs on the engine: modules are instantiated, actions invoked
    // and their results compared bit for bit, traps and exceptions checked.
    TEST(WasmSpecSuite, EveryCommandRuns)
    {
        const std::filesystem::path root(JAVASCRIPT_WASM_SPEC_DIR);
        const std::vector<std::string> scripts = SuiteScripts(root);
        if (scripts.empty())
            GTEST_SKIP() << SkipMessage;
        // Both lists are needed: a module that is wrongly accepted or refused fails in this run as
        // well, and its decode entry is enough to excuse it here.
        const std::map<std::string, std::string> decodeExpected = ReadExpectedFailures();
        const std::map<std::string, std::string> expected = ReadExpectedFailures(true);
        std::set<std::string> seen;
        std::vector<std::string> unexpected;
        std::map<std::string, std::pair<long, long>> folders;
        long passed = 0;
        long total = 0;
        for (const std::string& script : scripts)
        {
            const ScriptOutcome outcome = RunScript(ReadFileText(root / script));
            const std::string folder = std::filesystem::path(script).parent_path().generic_string();
            // The totals take in failures that are listed, so a folder can show fewer passes than
            // commands while the test succeeds.
            folders[folder].first += outcome.passed;
            folders[folder].second += outcome.total;
            passed += outcome.passed;
            total += outcome.total;
            // An entry without a line number covers the script as a whole. Its failures are not
            // looked at one by one, and it becomes stale when no command fails any more.
            const bool wholeScript = expected.count(script) != 0;
            if (wholeScript)
            {
                // Only the whole-script key is marked as seen. An entry for a single line of the
                // same script is thus reported at the end, so a script should be listed in one way
                // or the other.
                seen.insert(script);
                if (outcome.passed == outcome.total)
                    unexpected.push_back(script + " passes now: remove it from the expected failures");
                continue;
            }
            std::set<std::string> failedKeys;
            for (size_t i = 0; i < outcome.failures.size(); ++i)
            {
                // failures and failedLines run in parallel: index i describes the same failed
                // command in both.
                const std::string key = script + ":" + std::to_string(outcome.failedLines[i]);
                failedKeys.insert(key);
                if (expected.count(key) != 0)
                    seen.insert(key);
                else if (decodeExpected.count(key) == 0)
                    unexpected.push_back(script + " " + outcome.failures[i]);
            }
            // The colon is part of the compared prefix, so just the entries with a line number in
            // this very script match. One whose line is not among the failed ones is reported, and
            // is marked as seen so that the loop after the scripts does not report it a second
            // time.
            for (const auto& entry : expected)
                if (entry.first.compare(0, script.size() + 1, script + ":") == 0 && failedKeys.count(entry.first) == 0)
                {
                    seen.insert(entry.first);
                    unexpected.push_back(entry.first + " passes now: remove it from the expected failures");
                }
        }
        for (const auto& entry : expected)
            if (seen.count(entry.first) == 0)
                unexpected.push_back(entry.first + " is listed but names no script or command that runs");
        for (const auto& folder : folders)
            std::printf("wasm spec run %s: %ld of %ld commands pass\n", folder.first.c_str(), folder.second.first,
                        folder.second.second);
        std::printf("wasm spec: %ld of %ld commands pass in %zu files\n", passed, total, scripts.size());
        for (const std::string& line : unexpected)
            ADD_FAILURE() << line;
    }

    // Thrown by the interrupt hook to stop a start function that runs too long. A type of its own
    // keeps the handler below from swallowing an engine exception, which goes on to the calling
    // test and fails it.
    struct Deadline
    {
    };

    // Instantiates an accepted mutated module that imports nothing and asks for little memory,
    // with a short run-time budget for its start function; whether it was made. Failures are
    // answers, not faults: only crashes and foreign exceptions are.
    bool InstantiateMutated(const ModuleRef& module)
    {
        // Mutation can turn a small memory minimum into a huge one. The minimums are added up over
        // all memories, and 64 pages of 64 KiB limit what they ask for to 4 MiB per round.
        uint64_t pages = 0;
        for (const MemoryType& memory : module->memories)
            pages += memory.min;
        if (!module->imports.IsEmpty() || pages > 64)
            return false;
        Store store;
        int checks = 0;
        // The hook lets 16 calls pass and throws on the 17th, which unwinds out of Instantiate.
        // Without it a mutated start function that loops for ever would hang the test.
        store.GetExecutor().SetInterruptHook([&checks] {
            if (++checks > 16)
                throw Deadline();
        });
        core::String error;
        ErrorKind kind;
        try
        {
            // The error text and its kind are dropped, because a failed instantiation is a valid
            // outcome for a mutated module.
            return store.Instantiate(module, {}, error, kind) != nullptr;
        }
        catch (const Deadline&)
        {
            return false;
        }
    }

    // Mutated modules are accepted or refused: never a crash, never another exception; those
    // accepted that need no imports are instantiated and their start functions run.
    TEST(WasmSpecSuite, MutatedModulesAreAcceptedOrRefused)
    {
        // The seeds come from plain module commands, so mutation starts from modules meant to be
        // valid and gets past the first header checks more often. The size limit keeps the many
        // rounds quick.
        std::vector<std::string> seeds;
        const std::filesystem::path root(JAVASCRIPT_WASM_SPEC_DIR);
        for (const std::string& script : SuiteScripts(root))
        {
            std::vector<WastCommand> commands;
            std::string error;
            if (!ReadScript(ReadFileText(root / script), commands, error))
                continue;
            for (const WastCommand& command : commands)
                if (command.kind == CommandKind::Module && command.module.bytes.size() < 4096)
                    seeds.push_back(command.module.bytes);
        }
        if (seeds.empty())
        {
            // Without the suite: a few modules of our own.
            const Bytes a = OneFunction(FuncType({0x7F}, {0x7F}), NoLocals(), {0x20, 0x00, 0x41, 0x01, 0x6A, 0x0B});
            const Bytes b = OneFunction(FuncType({}, {}), NoLocals(), {0x02, 0x40, 0x0C, 0x00, 0x0B, 0x0B},
                                        Section(5, Vec({Bytes{0x00, 0x01}})));
            seeds.push_back(std::string(a.begin(), a.end()));
            seeds.push_back(std::string(b.begin(), b.end()));
        }
        // The seed is fixed, and the raw output of mt19937 is laid down by the C++ standard,
        // unlike that of the distribution classes. With the same seed list, a reported round
        // number thus leads back to the same bytes. Adding or reordering a call of random()
        // changes every later round.
        std::mt19937 random(20261218);
        int accepted = 0;
        int refused = 0;
        int instantiated = 0;
        const int rounds = 40000;
        for (int round = 0; round < rounds; ++round)
        {
            std::string bytes = seeds[random() % seeds.size()];
            const int edits = 1 + static_cast<int>(random() % 4);
            // An edit may leave no bytes at all. The loop stops then, since the position below is
            // taken modulo the size, and the empty module is still compiled.
            for (int e = 0; e < edits && !bytes.empty(); ++e)
            {
                const size_t at = random() % bytes.size();
                switch (random() % 6)
                {
                case 0: bytes[at] = static_cast<char>(random()); break;
                case 1: bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8))); break;
                case 2: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(random())); break;
                case 3: bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at)); break;
                // Cuts the module off at the position; position 0 leaves it empty.
                case 4: bytes.resize(at); break;
                default:
                {
                    // A large LEB128 count where a small one was.
                    const char big[] = {'\xFF', '\xFF', '\xFF', '\xFF', '\x0F'};
                    // The array has no terminating zero, so its size is passed: one byte becomes
                    // five. Four groups of seven 1 bits and a final 0x0F give 28 + 4 bits, the
                    // value 4294967295, which tests that a count is checked before anything is
                    // allocated for it.
                    bytes.replace(at, 1, big, sizeof(big));
                    break;
                }
                }
            }
            try
            {
                core::String error;
                const ModuleRef module = Compile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error);
                // Counted before instantiation, so an exception from there leaves the sum below
                // intact, while one from Compile leaves the round uncounted.
                ++(module ? accepted : refused);
                if (module && InstantiateMutated(module))
                    ++instantiated;
            }
            catch (const core::Exception& exception)
            {
                const core::String text = exception.Text();
                ADD_FAILURE() << "round " << round << " threw " << std::string(text.Data(), text.Length());
            }
        }
        EXPECT_EQ(accepted + refused, rounds);
        // Guards against an empty success: if no mutation were refused, the edits or the validator
        // would not be doing their work.
        EXPECT_GT(refused, 0);
        std::printf("wasm mutated modules: %d accepted, %d refused, %d instantiated\n", accepted, refused, instantiated);
    }

    TEST(WasmScriptReader, CommandsAndStrings)
    {
        // The newlines matter, because the line numbers checked below count them. The two comment
        // lines must yield no command, and the nested block comment must end at its outer closing
        // mark.
        const std::string text =
            ";; a comment\n"
            "(module $M binary \"\\00asm\" \"\\01\\00\\00\\00\")\n"
            "(; a (; nested ;) block comment ;)\n"
            "(module definition $D binary \"\\00asm\\01\\00\\00\\00\")\n"
            "(module instance $I $D)\n"
            "(register \"m\" $M)\n"
            "(assert_return (invoke $M \"f\\u{e9}\" (i32.const 1) (f32.const nan:0x200000)) (i64.const -1))\n"
            "(assert_trap (invoke \"g\") \"unreachable\")\n"
            "(assert_malformed (module binary \"\\00asm\") \"unexpected end\")\n"
            "(assert_invalid\n  (module binary \"\\00asm\\01\\00\\00\\00\")\n  \"type mismatch\")\n"
            "(assert_exhaustion (invoke \"loop\") \"call stack exhausted\")\n";
        std::vector<WastCommand> commands;
        std::string error;
        ASSERT_TRUE(ReadScript(text, commands, error)) << error;
        // The size is asserted, not just expected, because the lines below index the vector.
        ASSERT_EQ(commands.size(), 9u);
        EXPECT_EQ(commands[0].kind, CommandKind::Module);
        EXPECT_EQ(commands[0].module.name, "$M");
        // The two string pieces of the command are joined into one module. The length 8 is given
        // because the bytes contain zeros, at which a plain literal would be cut.
        EXPECT_EQ(commands[0].module.bytes, std::string("\0asm\1\0\0\0", 8));
        EXPECT_TRUE(commands[1].module.definition);
        EXPECT_EQ(commands[2].kind, CommandKind::ModuleInstance);
        EXPECT_EQ(commands[2].instanceName, "$I");
        EXPECT_EQ(commands[3].registerName, "m");
        EXPECT_EQ(commands[4].kind, CommandKind::AssertReturn);
        EXPECT_EQ(commands[4].action.module, "$M");
        EXPECT_EQ(commands[4].action.field, "f\xC3\xA9");
        ASSERT_EQ(commands[4].action.arguments.size(), 2u);
        // The number stays as text, so a NaN payload is not lost by a conversion to a float.
        EXPECT_EQ(commands[4].action.arguments[1].items[1].text, "nan:0x200000");
        ASSERT_EQ(commands[4].expected.size(), 1u);
        EXPECT_EQ(commands[4].expected[0].Head(), "i64.const");
        EXPECT_EQ(commands[5].failure, "unreachable");
        EXPECT_EQ(commands[6].kind, CommandKind::AssertMalformed);
        EXPECT_EQ(commands[7].kind, CommandKind::AssertInvalid);
        EXPECT_EQ(commands[7].line, 10u);
        EXPECT_EQ(commands[7].failure, "type mismatch");
        EXPECT_EQ(commands[8].kind, CommandKind::AssertExhaustion);

        // In turn: a list left open, an escape that is not hexadecimal, a block comment left open,
        // a closing parenthesis too many and a string left open.
        for (const char* broken : {"(module", "(module binary \"\\zz\")", "(; open", ")", "(module binary \"open)"})
        {
            std::vector<WastCommand> none;
            EXPECT_FALSE(ReadScript(broken, none, error)) << broken;
        }
    }
}
}
