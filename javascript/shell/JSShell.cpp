// JSShell: the engine's command-line program.
//   JSShell [--module] --parse FILE...   parses each file; the first error is
//                                        printed as "{0} ({1}:{2}:{3})", exit 1.
//   JSShell [--module] FILE...           runs the scripts (or modules) in one
//                                        realm with print and $262, then the
//                                        job queue; an exception is
//                                        "Uncaught {0}", exit 1.
//   JSShell --batch LIST [--timeout-ms N] [--from-line N]
//                                        runs test files, each in a fresh
//                                        runtime under a deadline, and prints
//                                        one result line per test.
// A batch LIST line holds tab-separated fields: the test file, its prelude
// files joined by '|' (run first, in the same script), "strict", "sloppy" or
// "module" (then the preludes run as a script first), "async" or "sync", the
// negative phase ("-" for none) and the negative error name ("-"). Each test
// answers "RESULT\t<line number>\tPASS" or "RESULT\t<line number>\tFAIL\t<why>";
// a test that kills the process leaves no line, so the driver knows which one
// it was. Modules are files, named relative to the module that imports them.

#include "core/Platform.h"
#include "core/String.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/compiler/Parser.h"
#include "javascript/modules/ModuleRecord.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace javascript::shell
{
    namespace
    {
        // Where print goes: stdout, or a capture string in batch mode (async
        // tests are judged by what they print).
        struct ShellOutput
        {
            std::string* capture = nullptr;
        };

        ShellOutput& ShellPrintTarget()
        {
            static ShellOutput target;
            return target;
        }

        bool ReadShellFile(const std::string& path, std::string& out)
        {
            std::ifstream stream(path, std::ios::binary);
            if (!stream)
                return false;
            std::ostringstream text;
            text << stream.rdbuf();
            out = text.str();
            return true;
        }

        core::StringView ShellView(const std::string& text)
        {
            return core::StringView(text.data(), text.data() + text.size());
        }

        // Modules are files: a specifier starting with "./" or "../" is
        // taken from the folder of the module (or script) that names it.
        class ShellModuleLoader final : public ModuleLoader
        {
        public:
            bool FetchModule(core::StringView referrer, core::StringView specifier, core::String& resolved,
                             core::String&) override
            {
                std::string name(specifier.Data(), specifier.Data() + specifier.Length());
                if (name.rfind("./", 0) == 0 || name.rfind("../", 0) == 0)
                {
                    const std::string from(referrer.Data(), referrer.Data() + referrer.Length());
                    const std::string::size_type slash = from.find_last_of("/\\");
                    name = (slash == std::string::npos ? std::string() : from.substr(0, slash + 1)) + name;
                }
                resolved = core::String(ShellView(NormalModulePath(name)));
                return true;
            }

            bool FindModule(core::StringView name, core::String& text, core::String& error) override
            {
                const std::string path(name.Data(), name.Data() + name.Length());
                std::string source;
                if (!ReadShellFile(path, source))
                {
                    const std::string message = "Cannot read the module file " + path + ".";
                    error = core::String(ShellView(message));
                    return false;
                }
                text = core::String(ShellView(source));
                return true;
            }

        private:
            // Drops "." steps and folds "x/.." so one file has one name.
            static std::string NormalModulePath(const std::string& path)
            {
                std::vector<std::string> kept;
                const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
                std::string step;
                for (char c : path + "/")
                {
                    if (c != '/' && c != '\\')
                    {
                        step += c;
                        continue;
                    }
                    if (step == ".." && !kept.empty() && kept.back() != "..")
                        kept.pop_back();
                    else if (!step.empty() && step != ".")
                        kept.push_back(step);
                    step.clear();
                }
                std::string out = absolute ? "/" : "";
                for (uint64_t i = 0; i < kept.size(); ++i)
                    out += (i > 0 ? "/" : "") + kept[i];
                return out;
            }
        };

        std::string ShellText(Runtime* runtime, const Value& value)
        {
            const StringRef text = ToString(runtime, value);
            const core::String utf8 = text->ToUtf8();
            return std::string(utf8.Data(), utf8.Length());
        }

        // What an uncaught value shows: an error's "Name: message" through
        // ToString when that works without throwing, else a fallback.
        std::string DescribeThrown(Runtime* runtime, const Value& value)
        {
            std::string text;
            try
            {
                text = ShellText(runtime, value);
            }
            catch (const ThrownValue&)
            {
                text = value.IsObject() ? "(an object without a text)" : "(a value without a text)";
            }
            catch (const Termination&)
            {
                text = "(stopped)";
            }
            return text;
        }

        // The "name" of a thrown object (its constructor's kind), else "".
        std::string ThrownName(Runtime* runtime, const Value& value)
        {
            if (!value.IsObject())
                return std::string();
            try
            {
                Value name;
                static_cast<Object*>(value.AsCell())->GetByName(name, core::StringView("name"));
                return name.IsString() ? ShellText(runtime, name) : std::string();
            }
            catch (const ThrownValue&)
            {
                return std::string();
            }
            catch (const Termination&)
            {
                return std::string();
            }
        }

        void ShellPrint(Value* out, CallContext* context)
        {
            std::string line;
            for (uint64_t i = 0; i < context->count; ++i)
            {
                if (i > 0)
                    line += ' ';
                line += ShellText(context->runtime, context->arguments[i]);
            }
            line += '\n';
            if (ShellPrintTarget().capture != nullptr)
                *ShellPrintTarget().capture += line;
            else
            {
                std::fwrite(line.data(), 1, line.size(), stdout);
                std::fflush(stdout);
            }
            *out = Value();
        }

        void InstallShellGlobals(Runtime* runtime, Realm* realm);

        Object* Realm262(Realm* realm)
        {
            Value value;
            realm->GlobalObject()->GetByName(value, core::StringView("$262"));
            return value.IsObject() ? static_cast<Object*>(value.AsCell()) : nullptr;
        }

        void Shell262CreateRealm(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            CellRef realm = runtime->NewRealm(nullptr, nullptr);
            InstallShellGlobals(runtime, realm.As<Realm>());
            *out = Value::FromCell(Realm262(realm.As<Realm>()));
        }

        // Runs the text as a script of the realm $262 belongs to; its
        // exception passes to the caller.
        void Shell262EvalScript(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const std::string source = ShellText(runtime, *context->Argument(0));
            Realm* realm = runtime->GetFunctionRealm(Value::FromCell(context->callee));
            RealmScope scope(runtime, realm);
            Completion completion;
            core::RCPtr<CompiledScript> script;
            runtime->CompileScript(script, ShellView(source), core::StringView("evalScript"), &completion);
            if (script)
                runtime->ExecuteScript(completion, *script);
            if (completion.stopped)
                throw Termination();
            if (completion.threw)
                throw ThrownValue(static_cast<Value&&>(completion.value));
            *out = static_cast<Value&&>(completion.value);
        }

        void Shell262Gc(Value* out, CallContext* context)
        {
            context->runtime->GetHeap().CollectCycles();
            *out = Value();
        }

        void Shell262DetachArrayBuffer(Value* out, CallContext* context)
        {
            const Value& value = *context->Argument(0);
            Object* object = value.IsObject() ? static_cast<Object*>(value.AsCell()) : nullptr;
            if (object == nullptr || object->Kind() != ObjectKind::ArrayBuffer)
                context->runtime->ThrowTypeError(core::StringView("detachArrayBuffer needs an ArrayBuffer"));
            auto* buffer = static_cast<ArrayBufferObject*>(object);
            if (buffer->IsShared())
                context->runtime->ThrowTypeError(core::StringView("A SharedArrayBuffer cannot be detached"));
            if (!buffer->detachable)
                context->runtime->ThrowTypeError(core::StringView("This ArrayBuffer cannot be detached"));
            ArrayBufferObject::TakeData(buffer);
            *out = Value::Null();
        }

        // The undefined-like object: typeof "undefined", == null, callable
        // (answering null) as the suite's document.all stand-in.
        void Shell262HtmlDdaCall(Value* out, CallContext*)
        {
            *out = Value::Null();
        }

        void InstallShellGlobals(Runtime* runtime, Realm* realm)
        {
            RealmScope scope(runtime, realm);
            Object* global = realm->GlobalObject();
            runtime->DefineNativeMethod(global, core::StringView("print"), ShellPrint, 1, nullptr);
            CellRef test262(runtime->GetHeap().NewPlainObject(runtime, runtime->GetIntrinsic(0)));
            Object* object = test262.As<Object>();
            runtime->DefineNativeMethod(object, core::StringView("createRealm"), Shell262CreateRealm, 0, nullptr);
            runtime->DefineNativeMethod(object, core::StringView("evalScript"), Shell262EvalScript, 1, nullptr);
            runtime->DefineNativeMethod(object, core::StringView("gc"), Shell262Gc, 0, nullptr);
            runtime->DefineNativeMethod(object, core::StringView("detachArrayBuffer"), Shell262DetachArrayBuffer, 1,
                                        nullptr);
            CellRef htmlDda = runtime->NewNativeFunction(core::StringView(""), Shell262HtmlDdaCall, 0, nullptr);
            htmlDda.As<Object>()->SetUndefinedLike();
            object->DefineDataProperty(core::StringView("IsHTMLDDA"), Value::FromCell(htmlDda.Get()),
                                       PropertyAttribute::Default);
            object->DefineDataProperty(core::StringView("global"), Value::FromCell(global), PropertyAttribute::Default);
            global->DefineDataProperty(core::StringView("$262"), Value::FromCell(object),
                                       PropertyAttribute::Writable | PropertyAttribute::Configurable);
        }

        int ParseFiles(const std::vector<std::string>& files, bool module)
        {
            AtomTable atoms;
            for (const std::string& file : files)
            {
                std::string source;
                if (!ReadShellFile(file, source))
                {
                    std::fprintf(stderr, "Cannot read the file %s.\n", file.c_str());
                    return 1;
                }
                Parser parser(atoms);
                const char marker = 0;
                parser.SetStackLimit(reinterpret_cast<uint64_t>(&marker) - 768 * 1024);
                if (!parser.ParseScript(ShellView(source), ShellView(file), module))
                {
                    const core::String text = FormatParseError(parser.GetError(), ShellView(file));
                    std::printf("%s\n", text.Data());
                    return 1;
                }
            }
            return 0;
        }

        // Runs one script in the current realm; false when it threw or was
        // stopped, with what to report in why.
        bool RunShellScript(Runtime& runtime, const std::string& source, const std::string& name, Completion& completion,
                            bool& parseFailed, bool module = false)
        {
            if (module)
            {
                // A parse error is told apart from a link or run error by
                // parsing first.
                AtomTable atoms;
                Parser parser(atoms);
                const char marker = 0;
                parser.SetStackLimit(reinterpret_cast<uint64_t>(&marker) - 768 * 1024);
                parseFailed = !parser.ParseScript(ShellView(source), ShellView(name), true);
                runtime.EvaluateModule(completion, ShellView(source), ShellView(name));
                return !completion.threw && !completion.stopped;
            }
            core::RCPtr<CompiledScript> script;
            runtime.CompileScript(script, ShellView(source), ShellView(name), &completion);
            parseFailed = !script;
            if (script)
                runtime.ExecuteScript(completion, *script);
            return !completion.threw && !completion.stopped;
        }

        int RunFiles(const std::vector<std::string>& files, bool module)
        {
            Runtime runtime;
            ShellModuleLoader loader;
            runtime.SetModuleLoader(&loader);
            RealmScope scope(&runtime, runtime.FirstRealm());
            InstallShellGlobals(&runtime, runtime.FirstRealm());
            for (const std::string& file : files)
            {
                std::string source;
                if (!ReadShellFile(file, source))
                {
                    std::fprintf(stderr, "Cannot read the file %s.\n", file.c_str());
                    return 1;
                }
                Completion completion;
                bool parseFailed = false;
                if (!RunShellScript(runtime, source, file, completion, parseFailed, module))
                {
                    std::printf("Uncaught %s\n", DescribeThrown(&runtime, completion.value).c_str());
                    return 1;
                }
                runtime.RunMicrotasks();
            }
            return 0;
        }

        std::vector<std::string> SplitShellFields(const std::string& line, char separator)
        {
            std::vector<std::string> fields;
            std::string::size_type at = 0;
            while (true)
            {
                const std::string::size_type next = line.find(separator, at);
                fields.push_back(line.substr(at, next == std::string::npos ? std::string::npos : next - at));
                if (next == std::string::npos)
                    return fields;
                at = next + 1;
            }
        }

        // "" when the test passes, else why not.
        std::string RunBatchTest(const std::vector<std::string>& fields, uint64_t timeoutMilliseconds)
        {
            if (fields.size() < 6)
                return "malformed list line";
            const bool module = fields[2] == "module";
            std::string source = fields[2] == "strict" ? "\"use strict\";\n" : "";
            if (!fields[1].empty())
                for (const std::string& prelude : SplitShellFields(fields[1], '|'))
                {
                    std::string text;
                    if (!ReadShellFile(prelude, text))
                        return "cannot read " + prelude;
                    source += text;
                    source += '\n';
                }
            std::string test;
            if (!ReadShellFile(fields[0], test))
                return "cannot read " + fields[0];
            std::string prelude;
            if (module)
                prelude.swap(source);
            source += test;
            const bool async = fields[3] == "async";
            const std::string& phase = fields[4];
            const std::string& negativeType = fields[5];

            std::string printed;
            ShellPrintTarget().capture = &printed;
            Runtime runtime;
            RealmScope scope(&runtime, runtime.FirstRealm());
            InstallShellGlobals(&runtime, runtime.FirstRealm());
            ShellModuleLoader loader;
            runtime.SetModuleLoader(&loader);
            runtime.SetDeadline(core::Clock::Now() + core::Clock::Frequency / 1000 * timeoutMilliseconds);
            Completion completion;
            bool parseFailed = false;
            bool ok = true;
            if (!prelude.empty())
            {
                ok = RunShellScript(runtime, prelude, "harness", completion, parseFailed);
                if (!ok && !completion.stopped)
                {
                    ShellPrintTarget().capture = nullptr;
                    return "harness: " + DescribeThrown(&runtime, completion.value);
                }
            }
            if (ok)
                ok = RunShellScript(runtime, source, fields[0], completion, parseFailed, module);
            if (ok && !runtime.RunMicrotasks())
            {
                ok = false;
                completion.stopped = true;
            }
            ShellPrintTarget().capture = nullptr;
            if (completion.stopped)
                return "stopped at the deadline";
            if (phase != "-")
            {
                if (ok)
                    return "expected " + negativeType + " in phase " + phase;
                const std::string name = ThrownName(&runtime, completion.value);
                if (name != negativeType || (phase == "parse") != parseFailed)
                    return (parseFailed ? "parse: " : "runtime: ") + DescribeThrown(&runtime, completion.value) +
                           " instead of " + negativeType + " in phase " + phase;
                return std::string();
            }
            if (!ok)
                return (parseFailed ? "parse: " : "uncaught: ") + DescribeThrown(&runtime, completion.value);
            if (async)
            {
                if (printed.find("Test262:AsyncTestComplete") != std::string::npos)
                    return std::string();
                const std::string::size_type failure = printed.find("Test262:AsyncTestFailure:");
                if (failure != std::string::npos)
                    return printed.substr(failure, printed.find('\n', failure) - failure);
                return "the async test never completed";
            }
            return std::string();
        }

        std::string OneLine(std::string text)
        {
            for (char& c : text)
                if (c == '\n' || c == '\r' || c == '\t')
                    c = ' ';
            return text.size() > 300 ? text.substr(0, 300) : text;
        }

        int RunBatch(const std::string& listPath, uint64_t timeoutMilliseconds, uint64_t firstLine)
        {
            std::string list;
            if (!ReadShellFile(listPath, list))
            {
                std::fprintf(stderr, "Cannot read the file %s.\n", listPath.c_str());
                return 2;
            }
            uint64_t lineNumber = 0;
            for (std::string line : SplitShellFields(list, '\n'))
            {
                ++lineNumber;
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (line.empty() || lineNumber < firstLine)
                    continue;
                const std::string why = RunBatchTest(SplitShellFields(line, '\t'), timeoutMilliseconds);
                if (why.empty())
                    std::printf("RESULT\t%llu\tPASS\n", static_cast<unsigned long long>(lineNumber));
                else
                    std::printf("RESULT\t%llu\tFAIL\t%s\n", static_cast<unsigned long long>(lineNumber),
                                OneLine(why).c_str());
                std::fflush(stdout);
            }
            return 0;
        }

        int ShellMain(int argc, char** argv)
        {
            _setmode(_fileno(stdout), _O_BINARY);
            bool parse = false;
            bool module = false;
            std::string batch;
            uint64_t timeout = 10000;
            uint64_t firstLine = 1;
            std::vector<std::string> files;
            for (int i = 1; i < argc; ++i)
            {
                const std::string argument = argv[i];
                if (argument == "--parse")
                    parse = true;
                else if (argument == "--module")
                    module = true;
                else if (argument == "--batch" && i + 1 < argc)
                    batch = argv[++i];
                else if (argument == "--timeout-ms" && i + 1 < argc)
                    timeout = std::strtoull(argv[++i], nullptr, 10);
                else if (argument == "--from-line" && i + 1 < argc)
                    firstLine = std::strtoull(argv[++i], nullptr, 10);
                else
                    files.push_back(argument);
            }
            if (!batch.empty())
                return RunBatch(batch, timeout, firstLine);
            if (files.empty())
            {
                std::fprintf(stderr, "Usage: JSShell [--parse] [--module] FILE... | --batch LIST [--timeout-ms N] "
                                     "[--from-line N]\n");
                return 2;
            }
            return parse ? ParseFiles(files, module) : RunFiles(files, module);
        }
    }
}

int main(int argc, char** argv)
{
    return javascript::shell::ShellMain(argc, argv);
}
