// The JavaScript engine's front end and runtime pieces:
// - parsing TypeScript's 10.8 MB compiler (Debian's node-typescript) and a generated 5 MB script
//   of long functions, deep nesting and long expressions to a full syntax tree, time and peak
//   memory, against V8 (`new vm.Script` timed inside Node, --jitless: V8 parses inner functions
//   lazily) and acorn (a full tree, under Node with its JIT);
// - compiling every function of the same inputs to bytecode, against V8 with --no-lazy (every
//   function to bytecode in `new vm.Script`);
// - number text both ways for a million doubles against std::to_chars and std::from_chars;
// - BigInt products and decimal text of large values against Node and QuickJS in WebAssembly.
// Run on demand (tools/setup-bench-javascript installs the other engines):
//   tools/wine-run build/bench/veskarind_bench.exe [--quick] javascript-parse
#include "bench/Bench.h"
#include "bench/JsScriptRuns.h"

#include "core/String.h"
#include "javascript/compiler/BytecodeGenerator.h"
#include "javascript/compiler/Parser.h"
#include "javascript/compiler/ScopeAnalysis.h"
#include "javascript/runtime/NumberText.h"
#include "javascript/runtime/PrimitiveString.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    using bench::g_sink;
    using bench::PeerResult;

    const char TypeScriptPath[] = "/usr/share/nodejs/typescript/lib/typescript.js";

    // A seeded script of the shapes that strain a parser: functions of thousands of statements,
    // statements nested sixty deep, function expressions nested in one another, and expressions
    // of hundreds of operands and deeply nested parentheses, literals and calls.
    class ScriptWriter
    {
    public:
        explicit ScriptWriter(uint64_t seed) : m_state(seed) {}

        std::string Build(uint64_t bytes)
        {
            m_text.reserve(bytes + 65536);
            for (uint64_t unit = 0; m_text.size() < bytes; ++unit)
            {
                switch (unit % 4)
                {
                case 0:
                    LongFunction(unit);
                    break;
                case 1:
                    DeepStatements(unit);
                    break;
                case 2:
                    NestedFunctions(unit);
                    break;
                default:
                    LongExpressions(unit);
                    break;
                }
            }
            return std::move(m_text);
        }

    private:
        uint64_t Below(uint64_t n) { return bench::Random64(m_state) % n; }

        void Name(const char* prefix, uint64_t n)
        {
            m_text += prefix;
            m_text += std::to_string(n);
        }

        void Operand()
        {
            switch (Below(6))
            {
            case 0:
                m_text += std::to_string(Below(100000));
                break;
            case 1:
                m_text += "a.b" + std::to_string(Below(8)) + "[i]";
                break;
            case 2:
                m_text += "\"s" + std::to_string(Below(1000)) + "\"";
                break;
            case 3:
                m_text += "f(x, " + std::to_string(Below(10)) + ")";
                break;
            case 4:
                m_text += std::to_string(Below(1000)) + "." + std::to_string(Below(1000));
                break;
            default:
                m_text += "x";
                break;
            }
        }

        void Expression(int operands)
        {
            static const char* const operators[] = {" + ", " - ", " * ", " / ", " % ", " && ", " || ",
                                                    " === ", " < ", " >> ", " & ", " | "};
            for (int i = 0; i < operands; ++i)
            {
                if (i != 0)
                    m_text += operators[Below(sizeof operators / sizeof *operators)];
                Operand();
            }
        }

        void LongFunction(uint64_t unit)
        {
            m_text += "function ";
            Name("long", unit);
            m_text += "(a, x, i, f) {\n  var total = 0;\n";
            for (int statement = 0; statement < 2000; ++statement)
            {
                switch (Below(5))
                {
                case 0:
                    m_text += "  var v" + std::to_string(statement) + " = ";
                    Expression(4);
                    m_text += ";\n";
                    break;
                case 1:
                    m_text += "  if (x > " + std::to_string(statement) + ") total += v" +
                              std::to_string(statement > 0 ? statement - 1 : 0) + " | 0; else total--;\n";
                    break;
                case 2:
                    m_text += "  for (let k = 0; k < " + std::to_string(Below(50)) + "; k++) total += a.list[k] * 2;\n";
                    break;
                case 3:
                    m_text += "  total = f(total, { key: \"k" + std::to_string(statement) + "\", at: [i, x, 3] });\n";
                    break;
                default:
                    m_text += "  a.b" + std::to_string(Below(8)) + " = `t${total} and ${x + 1}`;\n";
                    break;
                }
            }
            m_text += "  return total;\n}\n";
        }

        void DeepStatements(uint64_t unit)
        {
            m_text += "function ";
            Name("deep", unit);
            m_text += "(a, x, i, f) {\n";
            const int depth = 60;
            for (int level = 0; level < depth; ++level)
            {
                m_text.append(static_cast<size_t>(level + 1), ' ');
                switch (level % 4)
                {
                case 0:
                    m_text += "if (x > " + std::to_string(level) + ") {\n";
                    break;
                case 1:
                    m_text += "for (let j" + std::to_string(level) + " = 0; j" + std::to_string(level) + " < 2; j" +
                              std::to_string(level) + "++) {\n";
                    break;
                case 2:
                    m_text += "try {\n";
                    break;
                default:
                    m_text += "while (x-- > " + std::to_string(level) + ") {\n";
                    break;
                }
            }
            m_text += "  x = x + 1;\n";
            for (int level = depth - 1; level >= 0; --level)
            {
                m_text.append(static_cast<size_t>(level + 1), ' ');
                m_text += level % 4 == 2 ? "} catch (e" + std::to_string(level) + ") { x = 0; }\n" : "}\n";
            }
            m_text += "  return x;\n}\n";
        }

        void NestedFunctions(uint64_t unit)
        {
            m_text += "var ";
            Name("nested", unit);
            m_text += " = ";
            const int depth = 25;
            for (int level = 0; level < depth; ++level)
                m_text += level % 2 == 0 ? "function (p" + std::to_string(level) + ") { var q = p" + std::to_string(level) +
                                               " * 2; return "
                                         : "(r" + std::to_string(level) + ") => { const s = [r" + std::to_string(level) +
                                               ", { t: r" + std::to_string(level) + " }]; return ";
            m_text += "q";
            for (int level = depth - 1; level >= 0; --level)
                m_text += "; }";
            m_text += ";\n";
        }

        void LongExpressions(uint64_t unit)
        {
            m_text += "function ";
            Name("wide", unit);
            m_text += "(a, x, i, f) {\n  var long = ";
            Expression(400);
            m_text += ";\n  var parens = ";
            for (int level = 0; level < 100; ++level)
                m_text += "(x + ";
            m_text += "1";
            for (int level = 0; level < 100; ++level)
                m_text += ")";
            m_text += ";\n  var literal = ";
            for (int level = 0; level < 60; ++level)
                m_text += level % 2 == 0 ? "[1, " : "{ k: ";
            m_text += "0";
            for (int level = 59; level >= 0; --level)
                m_text += level % 2 == 0 ? "]" : " }";
            m_text += ";\n  var calls = ";
            for (int level = 0; level < 80; ++level)
                m_text += "f(x, ";
            m_text += "i";
            for (int level = 0; level < 80; ++level)
                m_text += ")";
            m_text += ";\n  return long + parens + calls + literal;\n}\n";
        }

        uint64_t m_state;
        std::string m_text;
    };

    core::StringView ViewOf(const std::string& text) { return core::StringView(text.data(), text.data() + text.size()); }

    // A parse with the stack room the shell gives it; null with the message on a syntax error.
    javascript::CompiledScriptRef ParseWithLimit(javascript::AtomTable& atoms, const std::string& text, std::string& error)
    {
        javascript::Parser parser(atoms);
        const char marker = 0;
        parser.SetStackLimit(reinterpret_cast<uint64_t>(&marker) - 768 * 1024);
        javascript::CompiledScriptRef script = parser.ParseScript(ViewOf(text), core::StringView("input.js"), false);
        if (!script)
        {
            const javascript::ParseError& parseError = parser.GetError();
            error = std::string(parseError.message.Data(), parseError.message.Length()) + " at line " +
                    std::to_string(parseError.line);
        }
        return script;
    }

    struct CompileCounts
    {
        uint64_t compiled = 0;
        uint64_t refused = 0;
    };

    // Scope analysis, then every function and the top level to bytecode.
    CompileCounts CompileEveryFunction(javascript::CompiledScript& script, const javascript::PrimitiveString* arguments)
    {
        CompileCounts counts;
        javascript::EnsureFunctionCode(script, script.program, arguments);
        for (const core::Ptr<javascript::FunctionRecord>& record : script.analysis->functions)
        {
            if (javascript::EnsureFunctionCode(script, record->node, arguments) != nullptr)
                ++counts.compiled;
            else
                ++counts.refused;
        }
        return counts;
    }

    PeerResult RunNodeTool(const char* flags, const char* mode, int runs, const std::string& hostPath)
    {
        if (bench::SourceRootOnHost().empty())
            return PeerResult{false, 0, 0, "the source tree was not found from the build folder"};
        PeerResult result = bench::RunHostPeer(std::string("if command -v node >/dev/null; then node ") + flags + " '" +
                                               bench::SourceRootOnHost() + "/tools/bench-javascript-node.js' " + mode +
                                               " " + std::to_string(runs) + " '" + hostPath +
                                               "' 2>/dev/null; else echo 'missing node'; fi");
        if (!result.ran && result.why.compare(0, 8, "missing ") == 0)
            result.why += " (tools/setup-bench-javascript installs it)";
        return result;
    }

    void BenchParse(const char* name, const std::string& text, const std::string& hostPath, int runs)
    {
        char what[96];
        std::snprintf(what, sizeof what, "parse %s (%.1f MB)", name, static_cast<double>(text.size()) / 1e6);
        std::string error;
        uint64_t nodes = 0;
        // The peak run keeps its tree until it is measured.
        const double peak = bench::PeakPrivateMiB([&] {
            javascript::AtomTable atoms;
            const javascript::CompiledScriptRef script = ParseWithLimit(atoms, text, error);
            nodes = script ? script->NodeCount() : 0;
        });
        if (nodes == 0)
        {
            std::printf("%-40s our parser refused it: %s\n", what, error.c_str());
            return;
        }
        double best = 1e30;
        for (int round = 0; round < runs; ++round)
        {
            javascript::AtomTable atoms;
            const double start = bench::Now();
            javascript::CompiledScriptRef script = ParseWithLimit(atoms, text, error);
            best = std::min(best, bench::Now() - start);
            g_sink = script ? script->NodeCount() : 0;
        }
        bench::ReportWithMemory(what, "full tree", best, peak, "V8 vm.Script (lazy)",
                                RunNodeTool("--jitless --stack-size=4000", "parse-v8", runs, hostPath));
        bench::ReportWithMemory(what, "full tree", best, peak, "acorn (full tree)",
                                RunNodeTool("--stack-size=4000", "parse-acorn", runs, hostPath));
        std::printf("%-40s %llu nodes, %.0f bytes per node (peak private bytes)\n", "",
                    static_cast<unsigned long long>(nodes), peak * 1048576.0 / static_cast<double>(nodes));

        // Every function to bytecode: the parse stays outside the clock.
        CompileCounts counts;
        double compileBest = 1e30, compilePeak = 0;
        for (int round = 0; round < runs; ++round)
        {
            javascript::AtomTable atoms;
            javascript::CompiledScriptRef script = ParseWithLimit(atoms, text, error);
            const javascript::StringRef arguments = atoms.Intern(core::StringView("arguments"));
            const auto compile = [&] {
                const double start = bench::Now();
                counts = CompileEveryFunction(*script, arguments.Get());
                compileBest = std::min(compileBest, bench::Now() - start);
            };
            if (round == 0)
                compilePeak = bench::PeakPrivateMiB(compile);
            else
                compile();
        }
        std::snprintf(what, sizeof what, "to bytecode %s", name);
        bench::ReportWithMemory(what, "parse + compile", best + compileBest, peak + compilePeak, "V8 --no-lazy",
                                RunNodeTool("--jitless --no-lazy --stack-size=4000", "parse-v8", runs, hostPath));
        std::printf("%-40s compile alone %.1f ms, %.1f MB; %llu functions compiled, %llu left to the tree walker; "
                    "%.0f bytes per function\n",
                    "", compileBest * 1e3, compilePeak, static_cast<unsigned long long>(counts.compiled),
                    static_cast<unsigned long long>(counts.refused),
                    counts.compiled != 0 ? compilePeak * 1048576.0 / static_cast<double>(counts.compiled) : 0.0);
        std::fflush(stdout);
    }

    // A million doubles of every magnitude, with integers and short decimals among them.
    std::vector<double> NumberSamples(int count)
    {
        std::vector<double> values;
        values.reserve(static_cast<size_t>(count));
        uint64_t state = 0x243F6A8885A308D3ull;
        for (int i = 0; i < count; ++i)
        {
            const uint64_t bits = bench::Random64(state);
            double v = 0;
            switch (i % 4)
            {
            case 0:
                std::memcpy(&v, &bits, 8);
                if (v != v || v - v != 0)
                    v = 0.5;
                break;
            case 1:
                v = static_cast<double>(bits % 10000000);
                break;
            case 2:
                v = static_cast<double>(bits % 100000) / 100.0;
                break;
            default:
                v = static_cast<double>(bits >> 11) / 9007199254740992.0 * 1e6;
                break;
            }
            values.push_back(v);
        }
        return values;
    }

    void BenchNumberText(bool quick)
    {
        const std::vector<double> values = NumberSamples(quick ? 100000 : 1000000);
        const double oursOut = bench::Seconds([&] {
            uint64_t total = 0;
            for (double v : values)
                total += javascript::FormatNumber(v).Length();
            g_sink = total;
        });
        const double theirsOut = bench::Seconds([&] {
            char buffer[64];
            uint64_t total = 0;
            for (double v : values)
                total += static_cast<uint64_t>(std::to_chars(buffer, buffer + sizeof buffer, v).ptr - buffer);
            g_sink = total;
        });
        char what[80];
        std::snprintf(what, sizeof what, "number to text (%zu doubles)", values.size());
        bench::Report(what, "FormatNumber", oursOut, "std::to_chars", theirsOut);

        // Each side reads the texts it would be given: ours as UTF-16 (strings of the language).
        std::vector<std::string> texts;
        std::vector<std::u16string> units;
        texts.reserve(values.size());
        units.reserve(values.size());
        for (double v : values)
        {
            char buffer[64];
            texts.emplace_back(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
            units.emplace_back(texts.back().begin(), texts.back().end());
        }
        uint64_t mismatches = 0;
        for (size_t i = 0; i < values.size(); ++i)
            mismatches += javascript::StringToNumber(units[i].data(), units[i].size()) != values[i];
        const double oursIn = bench::Seconds([&] {
            double total = 0;
            for (const std::u16string& text : units)
                total += javascript::StringToNumber(text.data(), text.size());
            g_sink = static_cast<uint64_t>(total != 0);
        });
        const double theirsIn = bench::Seconds([&] {
            double total = 0;
            for (const std::string& text : texts)
            {
                double v = 0;
                std::from_chars(text.data(), text.data() + text.size(), v);
                total += v;
            }
            g_sink = static_cast<uint64_t>(total != 0);
        });
        std::snprintf(what, sizeof what, "text to number (%zu doubles)", values.size());
        bench::Report(what, "StringToNumber", oursIn, "std::from_chars", theirsIn);
        if (mismatches != 0)
            std::printf("text to number: %llu texts read back as another double\n",
                        static_cast<unsigned long long>(mismatches));
    }

    void RunJavaScriptParse(bool quick)
    {
        const int runs = quick ? 1 : 3;
        const std::vector<uint8_t> typescript = bench::ReadHostFile(TypeScriptPath);
        if (typescript.empty())
            std::printf("%-40s missing %s (tools/setup-bench-javascript installs node-typescript)\n", "parse typescript.js",
                        TypeScriptPath);
        else
            BenchParse("typescript.js", std::string(typescript.begin(), typescript.end()), TypeScriptPath, runs);

        const std::string generated = ScriptWriter(0x5EEDC0DE5EEDull).Build(quick ? (uint64_t(1) << 20) : 5000000);
        const std::string generatedPath = bench::HostTempFolder() + "/generated.js";
        if (!bench::WriteHostFile(generatedPath, generated))
            std::printf("could not write %s\n", generatedPath.c_str());
        else
            BenchParse("generated script", generated, generatedPath, runs);
        bench::DeleteHostFile(generatedPath);

        BenchNumberText(quick);

        bench::CompareBenchScript("BigInt products and text", "bigint.js", quick,
                                  {bench::ScriptEngine::Node, bench::ScriptEngine::QuickJs});
    }
}

VESKARIND_BENCH("javascript-parse", RunJavaScriptParse);
