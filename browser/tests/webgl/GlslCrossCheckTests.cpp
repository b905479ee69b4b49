// Accept or reject of our front end against glslangValidator (Debian's
// glslang-tools, installed by tools/setup-bench-glsl; without it the test is
// skipped and says so) on the same shaders: the suite's shaders with literal
// expectations (GlslSuiteShaders.h, read in place) and corpora made here:
// every built-in overload in both stages and both versions with a call of
// wrong arguments beside it, every operator over pairs of types, constructors
// of each type from each type, built-in variables and storage qualifiers in
// each stage, statements, functions and expressions, version lines and
// default precisions, uniform blocks and layouts, preprocessor cases and
// limit cases. The reference runs as host processes (Wine starts
// Linux programs), a hundred shaders a process, with resource limits set to
// the ones our compiles use and, for 1.00 shaders, the loop and indexing
// limitations of WebGL's Appendix A switched on.
//
// Where the two differ because a rule of WebGL alone decides (or the
// reference lacks an extension or a check), the case is listed with its
// reason in data/webgl/glsl-cross-check-differences.txt; a key ending in "*"
// names every case it begins. A difference that is not listed fails, and so
// does a listed line that no difference matches, so the list stays true.

#include "GlslSuiteShaders.h"

#include "browser/webgl/glsl/BuiltinFunctions.h"
#include "core/Windows.h"
#include "core/tests/TestSupport.h"
#include "vyr/tests/support/HostShell.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace glsl_cross_check_tests
{
using namespace glsltest;

namespace
{
    // One case of the comparison. Its position in the vector matters: the test names the
    // reference's input file after the index ("s" and the index), so the vector must not be
    // reordered or trimmed between writing the bundle and reading the verdicts. No expected
    // verdict is stored, because a case passes when both compilers agree, whether they accept or
    // refuse.
    struct CrossCheckShader
    {
        // Names the case in messages and is what the differences file lists. A line there is cut
        // at its first tab, so a key must not contain one. The verdict is found by index and not
        // by key, so two cases sharing a key would still be compared apart, but one listed line
        // would then cover both.
        std::string key;
        // Picks the stage our compile runs in and the .vert or .frag ending of the reference's
        // file. The reference's language version is read from the source text instead, by
        // CrossCheckIsVersion300.
        Stage stage;
        std::string source;
        // The WebGL 1 extensions our compile enables (the reference knows them by their #extension lines).
        std::vector<const char*> extensions;
    };

    // Given to our compile for the suite's 1.00 shaders. The test passes extension lists on by
    // their length and knows 0, 1 and 4 entries, so adding or removing a name here needs the
    // matching change in its switch.
    const char* const CrossCheckWebGL1Extensions[] = {"GL_OES_standard_derivatives", "GL_EXT_shader_texture_lod",
                                                      "GL_EXT_frag_depth", "GL_EXT_draw_buffers"};

    // Decides which folder, and so which set of limits, the reference reads a shader with. True
    // when the first thing after the first "#version" and its blanks is "300": in "#version 300
    // es" both searches from offset 8 give 9. In "#version V es" the number is not found while a
    // word is, so the positions differ and the shader goes with the 1.00 ones. A shader with no
    // version line is 1.00 too.
    bool CrossCheckIsVersion300(const std::string& source)
    {
        // The offset 8 used below is the length of "#version", so both searches start right behind
        // the word.
        const size_t at = source.find("#version");
        return at != std::string::npos && source.find("300", at) == source.find_first_not_of(" \t", at + 8);
    }

    // F1 and F2 are the fragment stages of 1.00 and 3.00. The answer becomes the file's ending,
    // from which glslangValidator takes the stage.
    bool CrossCheckIsFragment(Stage stage) { return stage == F1 || stage == F2; }

    // ---- the host side: files under /tmp reached through Wine's Z: drive, one shell script

    // A folder of this run under the host's /tmp that no other run uses.
    std::string CrossCheckMakeHostFolder()
    {
        // A process id alone can come round again and meet a folder an earlier run left behind, so
        // a serial number follows it.
        const std::string base = "/tmp/veskarind-glsl-cross-check-" + std::to_string(GetCurrentProcessId());
        for (int serial = 0; serial < 10000; ++serial)
        {
            const std::string folder = base + "-" + std::to_string(serial);
            // CreateDirectoryA fails when the folder exists, so making it is both the test that
            // the name is free and the claim on it. Looking first and creating afterwards would
            // leave a gap in which two runs could settle on one name.
            if (CreateDirectoryA(vyr::test::OnHostDrive(folder).c_str(), nullptr))
                return folder;
        }
        // Reached when 10000 names in a row could not be made, for instance because the host's
        // drive cannot be written. The test asserts that the result is not empty.
        return "";
    }

    // The reference's verdict on one file.
    struct CrossCheckVerdict
    {
        // Until this is set, accepted means nothing: it starts as true so that a file the
        // reference finished without naming counts as accepted. Readers must test seen first.
        bool seen = false;
        bool accepted = true;
        // The first ERROR line of the file's log, kept for the message about a difference. Empty
        // for an accepted file.
        std::string error;
    };

    // Reads the batches' output: "files NAME..." opens a batch, a line that is one of its names opens
    // that file's info log, "status N" closes the batch. A file with an empty log is not named, so a
    // batch that ended normally (0 or 2) accepted the files it did not name; one that crashed leaves
    // them without a verdict.
    std::map<std::string, CrossCheckVerdict> CrossCheckParseVerdicts(const std::string& output)
    {
        // Two pieces of state carry the reading: batch holds the names of the open batch, and
        // current the file whose log is being read, empty when there is none. For "files s0.vert
        // s1.vert", "s1.vert", "ERROR: ...", "status 2", s1.vert is refused by its error line and
        // s0.vert, never named, is accepted when the status line closes the batch.
        std::map<std::string, CrossCheckVerdict> verdicts;
        std::istringstream in(output);
        std::string line, current;
        std::set<std::string> batch;
        while (std::getline(in, line))
        {
            // A carriage return left at the end would keep a line from equalling a file's name.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.compare(0, 6, "files ") == 0)
            {
                // Both are dropped here as well as at a status line, so a batch whose output broke
                // off before its status cannot pass its names or its open log on to the next one.
                batch.clear();
                current.clear();
                std::istringstream names(line.substr(6));
                std::string name;
                // Splitting at blanks is enough because the test makes the names itself, such as
                // s12.frag, with no blanks in them.
                while (names >> name)
                    batch.insert(name);
                continue;
            }
            if (line.compare(0, 7, "status ") == 0)
            {
                // For a status other than 0 and 2 the files not yet named stay unseen. The script
                // then runs a crashed batch's files again one by one, and those later "files" and
                // "status" pairs fill in what is left. The lookup below creates an entry for such
                // a file even though it has no verdict, which is why finding an entry is not
                // enough for the test.
                const int status = std::atoi(line.c_str() + 7);
                for (const std::string& name : batch)
                    if (!verdicts[name].seen && (status == 0 || status == 2))
                        verdicts[name].seen = true;
                batch.clear();
                current.clear();
                continue;
            }
            // The whole line has to equal a name of the open batch. A message that merely mentions
            // a file does not open a log, and neither does a name from another batch.
            if (batch.count(line) != 0)
            {
                current = line;
                verdicts[current].seen = true;
                continue;
            }
            // An error line counts only while a file's log is open. One printed before any name
            // belongs to no shader and is passed over.
            if (!current.empty() && line.compare(0, 6, "ERROR:") == 0)
            {
                CrossCheckVerdict& verdict = verdicts[current];
                // The text is stored while accepted is still true, so the first error stays and
                // the later ones, often its consequences, do not replace it. Clearing accepted
                // before this test would lose the text altogether.
                if (verdict.accepted)
                    verdict.error = line;
                verdict.accepted = false;
            }
        }
        return verdicts;
    }

    // ---- the corpora

    std::string CrossCheckTypeText(const Type& type)
    {
        // The name is held in a local so that the characters Data points to live until the copy is
        // made, and it is copied by its length instead of up to a terminator.
        const core::String name = type.Name();
        return std::string(name.Data(), name.Length());
    }

    // GLSL ES allows no precision qualifier on bool types, while some types, such as sampler3D in
    // 3.00, have no default precision. Writing highp on everything else keeps a missing precision
    // from deciding a case that is meant to test a call's arguments.
    std::string CrossCheckPrecision(const Type& type) { return type.basic == BasicType::Bool ? "" : "highp "; }

    // A call of a built-in with arguments of the given types: uniforms for inputs, locals for out parameters.
    // The text is the same for either stage.
    std::string CrossCheckCallShader(bool v300, const char* extension, const std::string& name,
                                     const std::vector<Type>& parameters, uint8_t outParameters)
    {
        // The order of the lines is fixed by the language: #version has to come first, and an
        // #extension line has to stand before the declarations. With parameters (float, float) and
        // outParameters 2, a0 becomes "uniform highp float a0;" and a1 a local of main, followed
        // by "name(a0, a1);". An extension's name is written only for 1.00.
        std::string text;
        if (v300)
            text += "#version 300 es\n";
        else if (extension != nullptr)
            text += std::string("#extension ") + extension + " : enable\n";
        text += "precision highp float;\n";
        std::string locals, arguments;
        for (size_t i = 0; i < parameters.size(); ++i)
        {
            const std::string argument = "a" + std::to_string(i);
            const std::string declaration = CrossCheckPrecision(parameters[i]) + CrossCheckTypeText(parameters[i]) + " " + argument + ";\n";
            // Bit i marks parameter i as out. Its argument has to be something that can be
            // written, and a uniform cannot, so it becomes a local; otherwise the correct call
            // would be refused for its argument's storage and not tell us anything about the
            // overload.
            if ((outParameters >> i) & 1)
                locals += "    " + declaration;
            else
                text += "uniform " + declaration;
            arguments += (i == 0 ? "" : ", ") + argument;
        }
        text += "void main()\n{\n" + locals + "    " + name + "(" + arguments + ");\n}\n";
        return text;
    }

    // Takes the signatures from our own table, so a new overload gets its cases without a change
    // here. Overloads are tried even in a version or stage that may lack them, since refusing
    // there has to agree with the reference as well.
    void CrossCheckAddBuiltins(std::vector<CrossCheckShader>& shaders)
    {
        std::unique_ptr<BuiltinFunctionTable> table(BuildBuiltinFunctionTable());
        // Sorted so that the order of the cases, and with it the file numbers and the make-up of
        // the batches, does not hang on the order in which the table is walked.
        std::vector<std::string> names;
        for (const auto& entry : *table)
            names.push_back(std::string(entry.key.Data(), entry.key.Length()));
        std::sort(names.begin(), names.end());
        // Stage and text of the cases already added. Different overloads can give the same wrong
        // call: sin(float) and sin(vec2) with a bool first argument both become sin(bool). Only
        // the first is kept, under its own signature, and that is the key a line in the
        // differences file has to use.
        std::set<std::string> sources;
        for (const std::string& name : names)
        {
            // The result is dereferenced without a test, so the lookup has to know each name that
            // the table built above holds.
            const core::Array<BuiltinFunction>& overloads = *FindBuiltinFunction(core::StringView(name.data(), name.data() + name.size()));
            for (const BuiltinFunction& overload : overloads)
            {
                // Copied from the overload's pointer and count into a vector, so the variants
                // below can change and extend it while the table stays as it is.
                std::vector<Type> parameters(overload.parameters, overload.parameters + overload.parameterCount);
                std::string signature = name + "(";
                for (size_t i = 0; i < parameters.size(); ++i)
                    signature += (i == 0 ? "" : ",") + CrossCheckTypeText(parameters[i]);
                signature += ")";
                // The same call with a bool first argument, and with one more argument: calls no overload takes.
                std::vector<Type> wrongFirst = parameters;
                // A function without parameters has no first argument to replace. The copy then
                // stays empty, and the test before the "bool first" case keeps it from being used.
                if (!wrongFirst.empty())
                    wrongFirst[0] = Type::Scalar(BasicType::Bool);
                std::vector<Type> extra = parameters;
                extra.push_back(Type::Scalar(BasicType::Float));
                for (const bool v300 : {false, true})
                    for (const bool fragment : {false, true})
                    {
                        // All four combinations of version and stage are made, and the key's
                        // ending names the one used, so a difference can be listed for a single
                        // combination or, with a "*", for several.
                        const Stage stage = fragment ? (v300 ? F2 : F1) : (v300 ? V2 : V1);
                        const std::string where = std::string(v300 ? " 300" : " 100") + (fragment ? " fragment" : " vertex");
                        // Captures by reference, which holds because it is called only within the
                        // pass of the loop that made it.
                        const auto add = [&](const std::string& key, const std::vector<Type>& types) {
                            const std::string source = CrossCheckCallShader(v300, overload.extension, name, types, overload.outParameters);
                            // The text does not depend on the stage, so the stage's number goes in
                            // front of it. Without that the fragment case would look like a repeat
                            // of the vertex case and be dropped.
                            if (!sources.insert(std::to_string(int(stage)) + source).second)
                                return;
                            CrossCheckShader shader{key + where, stage, source, {}};
                            // Goes with the #extension line that CrossCheckCallShader writes under
                            // the same condition: the line enables the extension for the
                            // reference, this entry enables it for our compile. If the two
                            // conditions drift apart, the compilers judge different languages.
                            if (!v300 && overload.extension != nullptr)
                                shader.extensions.push_back(overload.extension);
                            shaders.push_back(shader);
                        };
                        add("builtin " + signature, parameters);
                        // An overload whose first parameter is already of a bool type is left out:
                        // for a plain bool the changed call would be the correct one again, and
                        // its key would call it wrong.
                        if (!parameters.empty() && parameters[0].basic != BasicType::Bool)
                            add("builtin-wrong " + signature + " bool first", wrongFirst);
                        add("builtin-wrong " + signature + " one more", extra);
                    }
            }
        }
    }

    // Crosses 14 types with themselves over 25 binary operators and adds 5 unary and 3 special
    // forms for each type, so a version gets 14 * (14 * 25 + 5 + 3) = 5012 shaders and both get
    // 10024. One more type or operator adds hundreds of shaders to the reference's run.
    void CrossCheckAddOperators(std::vector<CrossCheckShader>& shaders)
    {
        // Types that 1.00 lacks, such as uint and mat2x3, are tried there as well: the name itself
        // must then lead both compilers to the same verdict.
        static const char* const types[] = {"bool", "int", "uint", "float", "vec2", "vec3", "vec4", "ivec3",
                                            "uvec2", "bvec2", "mat2", "mat3", "mat2x3", "mat3x2"};
        static const char* const binary[] = {"+", "-", "*", "/", "%", "<", "<=", "==", "!=", "&&", "||", "^^",
                                             "&", "|", "^", "<<", ">>", ",", "=", "+=", "*=", "/=", "%=", "<<=", "&="};
        // "post--" is a marker and not a spelling of GLSL. The loop below turns it into "a--",
        // while the others are written in front of the operand.
        static const char* const unary[] = {"-", "!", "~", "++", "post--"};
        const auto declare = [](const std::string& type, const char* name, bool local) {
            // The first letter is enough because bool and bvec2 are the only names in the list
            // beginning with b, and they take no precision. A new type beginning with b that is
            // not a bool type would need another test.
            const std::string precision = type[0] == 'b' ? "" : "highp ";
            return std::string(local ? "    " : "uniform ") + precision + type + " " + name + ";\n";
        };
        for (const bool v300 : {false, true})
        {
            const std::string head = v300 ? "#version 300 es\nprecision highp float;\n" : "precision highp float;\n";
            const Stage stage = v300 ? F2 : F1;
            const std::string version = v300 ? " 300" : " 100";
            for (const char* left : types)
            {
                for (const char* right : types)
                    for (const char* op : binary)
                    {
                        // True for "=" and the compound assignments: "<<=" ends in "=" and is none
                        // of the three comparisons excluded here, so it counts. Adding ">=" to the
                        // list would need a fourth exclusion, or it would be treated as an
                        // assignment.
                        const bool assigns = op[std::string(op).size() - 1] == '=' && std::string(op) != "==" &&
                                             std::string(op) != "<=" && std::string(op) != "!=";
                        // An assigned operand is declared inside main, because a uniform is
                        // read-only and each assignment would be refused for that, whatever its
                        // types. For vec3 += float the shader has "uniform highp float b;" outside
                        // and "highp vec3 a;" inside, then "a += b;". The local has no value,
                        // which does not matter as the shader is only compiled.
                        const std::string source = head + declare(right, "b", false) + (assigns ? "" : declare(left, "a", false)) +
                                                   "void main()\n{\n" + (assigns ? declare(left, "a", true) : "") + "    a " + op +
                                                   " b;\n}\n";
                        shaders.push_back({std::string("operator ") + left + " " + op + " " + right + version, stage, source, {}});
                    }
                for (const char* op : unary)
                {
                    // The operand is a local for the whole unary list, since ++ and -- write to
                    // it.
                    const std::string expression = std::string(op) == "post--" ? "a--" : std::string(op) + "a";
                    const std::string source = head + "void main()\n{\n" + declare(left, "a", true) + "    " + expression + ";\n}\n";
                    shaders.push_back({std::string("operator ") + op + " " + left + version, stage, source, {}});
                }
                // A selection between two values of the type, and an index and a swizzle of it.
                const std::string operands = declare(left, "a", false) + declare(left, "b", false);
                shaders.push_back({std::string("operator ?: ") + left + version, stage,
                                   head + operands + "uniform bool c;\nvoid main()\n{\n    c ? a : b;\n}\n", {}});
                shaders.push_back({std::string("operator [1] ") + left + version, stage, head + operands + "void main()\n{\n    a[1];\n}\n", {}});
                shaders.push_back({std::string("operator .y ") + left + version, stage, head + operands + "void main()\n{\n    a.y;\n}\n", {}});
            }
        }
    }

    // Constructors of each type from one and from two values of each type, in both versions.
    void CrossCheckAddConstructors(std::vector<CrossCheckShader>& shaders)
    {
        // With 15 types, two versions and one or two arguments this gives 15 * 15 * 2 * 2 = 900
        // shaders. The second argument reaches rules the first cannot: vec3(vec2) has too few
        // components, vec3(vec2, vec2) has four and uses part of the last, while float(vec2, vec2)
        // has an argument of which nothing is used.
        static const char* const types[] = {"bool", "int", "uint", "float", "vec2", "vec3", "vec4", "ivec2", "uvec3",
                                            "bvec4", "mat2", "mat3", "mat4", "mat2x3", "mat4x2"};
        for (const bool v300 : {false, true})
        {
            const std::string head = v300 ? "#version 300 es\nprecision highp float;\n" : "precision highp float;\n";
            for (const char* made : types)
                for (const char* from : types)
                {
                    const std::string precision = from[0] == 'b' ? "" : "highp ";
                    const std::string uniform = "uniform " + precision + from + " a;\n";
                    // Both arguments are the same uniform a, so the type is declared once and the
                    // two forms differ only in the call.
                    for (const bool two : {false, true})
                        shaders.push_back({std::string("constructor ") + made + "(" + from + (two ? ", " + std::string(from) : "") +
                                               (v300 ? ") 300" : ") 100"),
                                           v300 ? V2 : V1,
                                           head + uniform + "void main()\n{\n    " + made + "(a" + (two ? ", a" : "") + ");\n}\n", {}});
                }
        }
    }

    // Built-in variables read or written in each stage and version, and the storage qualifiers of
    // each stage and version on globals.
    void CrossCheckAddVariablesAndQualifiers(std::vector<CrossCheckShader>& shaders)
    {
        // Each text is the whole body of main and at the same time part of the case's key, so
        // changing even a space here makes a line in the differences file stop matching. Reading
        // and writing are both tried, because a variable may exist in a stage and still be
        // read-only there.
        static const char* const uses[] = {
            "gl_Position = vec4(0.0);", "gl_PointSize = 1.0;", "vec4 v = gl_FragCoord;", "bool b = gl_FrontFacing;",
            "vec2 v = gl_PointCoord;", "gl_FragColor = vec4(0.0);", "gl_FragData[0] = vec4(0.0);", "gl_FragDepth = 0.5;",
            "int i = gl_VertexID;", "int i = gl_InstanceID;", "int i = gl_MaxVertexAttribs;", "int i = gl_MaxDrawBuffers;",
            "int i = gl_MaxVaryingVectors;", "int i = gl_MaxVertexOutputVectors;", "int i = gl_MinProgramTexelOffset;",
            "float f = gl_DepthRange.near;", "gl_Position.x = 1.0; gl_Position = vec4(1.0);", "gl_FragCoord = vec4(0.0);",
            "gl_FrontFacing = true;", "gl_MaxDrawBuffers = 2;",
        };
        // The verdict on the same text turns on the version and stage it is tried in. "out int g;"
        // is a valid output of a 3.00 fragment shader, but in a 3.00 vertex shader an integer
        // output has to be flat, and in 1.00 "out" is no storage qualifier for a global at all.
        static const char* const globals[] = {
            "attribute vec4 g;", "varying vec4 g;", "in vec4 g;", "out vec4 g;", "uniform vec4 g;", "const vec4 g = vec4(1.0);",
            "flat out vec4 g;", "flat in ivec4 g;", "smooth in vec4 g;", "centroid out vec4 g;", "invariant varying vec4 g;",
            "invariant out vec4 g;", "layout(location = 1) in vec4 g;", "layout(location = 1) out vec4 g;",
            "in bool g;", "out bool g;", "attribute mat4 g;", "attribute ivec2 g;", "varying int g;", "out int g;",
            "flat out int g;", "in mat4 g;", "out float g[2];", "in float g[2];", "uniform sampler2D g;",
            "precision mediump int;", "precision lowp sampler2D;", "precision highp vec4;", "precision mediump bool;",
            "lowp float g;", "highp sampler3D g;", "uniform highp sampler2DShadow g;", "uniform usampler2D g;",
        };
        for (const bool v300 : {false, true})
            for (const bool fragment : {false, true})
            {
                const Stage stage = fragment ? (v300 ? F2 : F1) : (v300 ? V2 : V1);
                const std::string where = std::string(v300 ? " 300" : " 100") + (fragment ? " fragment" : " vertex");
                // The default float precision is written in the vertex shader too, where it is not
                // needed, so that both stages get the same text. Only float is given one: "uniform
                // usampler2D g;" above still meets the rule that its type has no default
                // precision.
                const std::string head = v300 ? "#version 300 es\nprecision highp float;\n" : "precision highp float;\n";
                for (const char* use : uses)
                    shaders.push_back({std::string("variable ") + use + where, stage, head + "void main()\n{\n    " + use + "\n}\n", {}});
                for (const char* global : globals)
                    shaders.push_back({std::string("qualifier ") + global + where, stage, head + global + "\nvoid main()\n{\n}\n", {}});
            }
    }

    // Statements, functions and expressions a shader's body may hold, in a vertex shader of both versions.
    void CrossCheckAddStatements(std::vector<CrossCheckShader>& shaders)
    {
        // The globals are placed before main and the body inside it, and either may be empty.
        // Names become keys, so each has to be unique and renaming one breaks its line in the
        // differences file.
        static const struct
        {
            const char* name;
            const char* globals;
            const char* body;
        } cases[] = {
            {"for of a constant bound", "", "for (int i = 0; i < 4; i++) {}"},
            {"for of a uniform bound", "uniform int n;", "for (int i = 0; i < n; i++) {}"},
            {"for without a condition", "", "for (int i = 0; ; i++) { break; }"},
            {"for of a float index", "", "for (float f = 0.0; f < 1.0; f += 0.25) {}"},
            {"for whose index is written in the body", "", "for (int i = 0; i < 4; i++) { i = 2; }"},
            {"for of two indices", "", "for (int i = 0, j = 0; i < 4; i++) {}"},
            {"while", "", "int i = 0; while (i < 4) { i++; }"},
            {"do while", "", "int i = 0; do { i++; } while (i < 4);"},
            {"break outside a loop", "", "break;"},
            {"continue outside a loop", "", "continue;"},
            {"switch", "uniform int n;", "switch (n) { case 0: break; case 1: case 2: break; default: break; }"},
            {"switch of a float", "uniform float f;", "switch (f) { default: break; }"},
            {"switch with two defaults", "uniform int n;", "switch (n) { default: break; default: break; }"},
            {"switch with a repeated case", "uniform int n;", "switch (n) { case 1: break; case 1: break; }"},
            {"switch with a statement before its first case", "uniform int n;", "switch (n) { n; case 1: break; }"},
            {"case outside a switch", "", "case 1: ;"},
            {"return of a value from main", "", "return 1.0;"},
            {"discard in a vertex shader", "", "discard;"},
            {"declaration in a for condition", "", "for (int i = 0; bool b = i < 4; i++) {}"},
            {"if of an int", "uniform int n;", "if (n) {}"},
            {"ternary of an int condition", "uniform int n;", "float f = n ? 1.0 : 0.0;"},
            {"assignment to a uniform", "uniform float u;", "u = 1.0;"},
            {"assignment to a const", "const float c = 1.0;", "c = 2.0;"},
            {"assignment to a repeated swizzle", "", "vec4 v; v.xx = vec2(1.0);"},
            {"mixed swizzle sets", "", "vec4 v; v.xg = vec2(1.0);"},
            {"swizzle past the vector", "", "vec2 v; float f = v.z;"},
            {"swizzle of five", "", "vec4 v; vec4 w = v.xyzwx;"},
            {"constant index past an array", "", "float a[2]; a[2] = 1.0;"},
            {"negative constant index", "", "float a[2]; a[-1] = 1.0;"},
            {"constant index past a vector", "", "vec3 v; v[3] = 1.0;"},
            {"constant index past a matrix", "", "mat2 m; m[2] = vec2(1.0);"},
            {"array length", "", "float a[3]; int n = a.length();"},
            {"array constructor", "", "float a[2] = float[2](1.0, 2.0);"},
            {"array assignment", "", "float a[2]; float b[2]; a = b;"},
            {"array comparison", "", "float a[2]; float b[2]; bool e = a == b;"},
            {"struct comparison", "struct S { float x; };", "S a; S b; bool e = a == b;"},
            {"struct with an array comparison", "struct S { float x[2]; };", "S a; S b; bool e = a == b;"},
            {"struct constructor", "struct S { float x; int y; };", "S s = S(1.0, 2);"},
            {"struct constructor of wrong arguments", "struct S { float x; int y; };", "S s = S(1.0);"},
            {"function prototype then definition", "float f(float x);\nfloat f(float x) { return x; }", "f(1.0);"},
            {"function defined twice", "float f(float x) { return x; }\nfloat f(float x) { return x; }", ""},
            {"overload by return type only", "float f(float x) { return x; }\nint f(float x) { return 1; }", ""},
            {"overload by parameter", "float f(float x) { return x; }\nfloat f(int x) { return 1.0; }", "f(1); f(1.0);"},
            {"call of a prototype without a body", "float f(float x);", "f(1.0);"},
            {"recursion", "float f(float x) { return f(x); }", "f(1.0);"},
            {"mutual recursion", "float g(float x);\nfloat f(float x) { return g(x); }\nfloat g(float x) { return f(x); }", "f(1.0);"},
            {"function without a return", "float f() { }", "f();"},
            {"void parameter", "void f(void) {}", "f();"},
            {"out argument of a constant", "void f(out float x) { x = 1.0; }", "f(1.0);"},
            {"inout argument of a uniform", "uniform float u;\nvoid f(inout float x) { x = 1.0; }", "f(u);"},
            {"const parameter written", "void f(const float x) { x = 1.0; }", "f(1.0);"},
            {"redefinition of a built-in function", "float sin(float x) { return x; }", ""},
            {"overload of a built-in function", "float sin(int x) { return 1.0; }", ""},
            {"a variable named like a built-in function", "", "float sin = 1.0;"},
            {"a local hiding a function", "float f() { return 1.0; }", "float f = 2.0;"},
            {"shadowing in a nested block", "", "float x = 1.0; { float x = 2.0; }"},
            {"redeclaration in one block", "", "float x = 1.0; float x = 2.0;"},
            {"redeclaration of a parameter in the body", "void f(float x) { float x = 1.0; }", ""},
            {"main with a parameter", "", ""},
            {"integer division of constants by zero", "", "int i = 1 / 0;"},
            {"float division of constants by zero", "", "float f = 1.0 / 0.0;"},
            {"shift of constants past the width", "", "int i = 1 << 40;"},
            {"comma in a for increment", "", "for (int i = 0; i < 4; i++, i++) {}"},
            {"sequence of a void call", "void f() {}", "f(), f();"},
            {"sampler as a local", "", "sampler2D s;"},
            {"sampler in a struct uniform", "struct S { sampler2D s; };\nuniform S u;", ""},
            {"sampler as an out parameter", "void f(out sampler2D s) {}", ""},
            {"texture of a sampler array index", "uniform sampler2D s[2];\nuniform int n;", "texture2D(s[n], vec2(0.0));"},
            {"uniform array indexed by a loop index", "uniform vec4 u[4];", "for (int i = 0; i < 4; i++) { vec4 v = u[i]; }"},
            {"uniform array indexed by a uniform", "uniform vec4 u[4];\nuniform int n;", "vec4 v = u[n];"},
            {"local array indexed by an expression", "uniform int n;", "float a[4]; a[n] = 1.0;"},
            {"float literal suffix", "", "float f = 1.0f;"},
            {"unsigned literal", "", "uint u = 1u;"},
            {"octal literal", "", "int i = 017;"},
            {"hex literal", "", "int i = 0x1F;"},
            {"exponent without a dot", "", "float f = 1e3;"},
            {"reserved word", "", "float input = 1.0;"},
            {"reserved identifier with two underscores", "", "float a__b = 1.0;"},
            {"identifier starting with gl_", "", "float gl_x = 1.0;"},
            {"identifier starting with webgl_", "", "float webgl_x = 1.0;"},
            {"identifier starting with _webgl_", "", "float _webgl_x = 1.0;"},
        };
        for (const auto& c : cases)
            for (const bool v300 : {false, true})
            {
                std::string text = v300 ? "#version 300 es\nprecision highp float;\n" : "precision highp float;\n";
                text += c.globals;
                // The one case that changes main's own heading is picked by its name. Renaming it
                // in the table without changing this comparison would quietly turn it into an
                // empty main that both compilers accept.
                text += std::string("\nvoid main(") + (std::string(c.name) == "main with a parameter" ? "float x" : "") + ")\n{\n    " + c.body + "\n}\n";
                shaders.push_back({std::string("statement ") + c.name + (v300 ? " 300" : " 100"), v300 ? V2 : V1, text, {}});
            }
    }

    // Whole fragment shaders: version lines and default precisions.
    void CrossCheckAddVersionsAndPrecisions(std::vector<CrossCheckShader>& shaders)
    {
        // The texts are complete and nothing is put in front of them, since what stands before
        // #version is part of what some of them test.
        static const struct
        {
            const char* name;
            const char* text;
        } cases[] = {
            {"version 100", "#version 100\nprecision mediump float;\nvoid main() {}\n"},
            {"version 300 without es", "#version 300\nprecision mediump float;\nvoid main() {}\n"},
            {"version 310 es", "#version 310 es\nprecision mediump float;\nvoid main() {}\n"},
            {"version 100 es", "#version 100 es\nprecision mediump float;\nvoid main() {}\n"},
            {"version 200", "#version 200\nprecision mediump float;\nvoid main() {}\n"},
            {"version after a comment", "// first\n#version 300 es\nprecision mediump float;\nvoid main() {}\n"},
            {"version twice", "#version 300 es\n#version 300 es\nprecision mediump float;\nvoid main() {}\n"},
            {"version of a macro", "#define V 300\n#version V es\nvoid main() {}\n"},
            {"no float precision, a float local", "void main() { float f = 1.0; }\n"},
            {"no float precision, a float uniform", "uniform float u;\nvoid main() {}\n"},
            {"no float precision, gl_FragColor only", "void main() { gl_FragColor = vec4(1.0); }\n"},
            {"no float precision, a vec4 parameter", "void f(vec4 v) {}\nvoid main() {}\n"},
            {"no int precision, an int local", "void main() { int i = 1; }\n"},
            {"precision in a block", "void main() { precision highp float; float f = 1.0; }\n"},
            {"precision of bool", "precision mediump bool;\nvoid main() {}\n"},
            {"precision of a vector type", "precision mediump vec4;\nvoid main() {}\n"},
            {"precision twice", "precision mediump float;\nprecision highp float;\nvoid main() { float f = 1.0; }\n"},
            {"highp in a fragment shader", "precision highp float;\nvoid main() { highp float f = 1.0; }\n"},
            {"precision qualifier on a struct member", "precision mediump float;\nstruct S { lowp float x; };\nvoid main() {}\n"},
            {"precision qualifier on a struct", "precision mediump float;\nstruct S { float x; };\nlowp S s;\nvoid main() {}\n"},
            {"precision qualifier on void", "lowp void f() {}\nvoid main() {}\n"},
            {"sampler2D without a precision", "uniform sampler2D s;\nvoid main() {}\n"},
            {"samplerCube without a precision", "uniform samplerCube s;\nvoid main() {}\n"},
        };
        // sampler2D and samplerCube have a default precision in the language and the other 3.00
        // sampler types have none, so the list holds both sides of that rule. It gives 11 * 2 = 22
        // shaders over the two stages.
        static const char* const samplers300[] = {"sampler2D", "sampler3D", "samplerCube", "sampler2DArray", "sampler2DShadow",
                                                  "samplerCubeShadow", "sampler2DArrayShadow", "isampler2D", "usampler3D",
                                                  "isamplerCube", "usampler2DArray"};
        for (const auto& c : cases)
        {
            // Chooses the stage of our compile from the text. It looks for "#version 3" anywhere,
            // so a version line behind a comment counts, and so do "#version 310 es" and "#version
            // 300" without es. The macro case has "#version V", which does not match, and is
            // compiled as 1.00.
            const bool v300 = std::string(c.text).find("#version 3") != std::string::npos;
            shaders.push_back({std::string("version and precision ") + c.name, v300 ? F2 : F1, c.text, {}});
        }
        for (const char* sampler : samplers300)
            for (const bool fragment : {false, true})
                shaders.push_back({std::string("version and precision ") + sampler + " without a precision 300" +
                                       (fragment ? " fragment" : " vertex"),
                                   fragment ? F2 : V2,
                                   std::string("#version 300 es\nprecision mediump float;\nuniform ") + sampler + " s;\nvoid main() {}\n", {}});
    }

    // Uniform blocks and layout qualifiers of GLSL ES 3.00, in a fragment shader.
    void CrossCheckAddBlocksAndLayouts(std::vector<CrossCheckShader>& shaders)
    {
        // Each text stands between the version and precision lines and an empty main, so the
        // declaration alone decides. The fragment stage is used because the location cases declare
        // outputs, and in GLSL ES 3.00 a layout location on an output belongs to the fragment
        // shader.
        static const struct
        {
            const char* name;
            const char* text;
        } cases[] = {
            {"block", "uniform B { vec4 a; mat3 m; };"},
            {"block with an instance", "uniform B { vec4 a; } b;"},
            {"block array", "uniform B { vec4 a; } b[2];"},
            {"block array without a size", "uniform B { vec4 a; } b[];"},
            {"std140 block", "layout(std140) uniform B { vec4 a; };"},
            {"row_major block", "layout(row_major) uniform B { mat2 m; };"},
            {"row_major member", "uniform B { layout(row_major) mat2 m; };"},
            {"location on a block member", "uniform B { layout(location = 0) vec4 a; };"},
            {"block of a struct member", "struct S { vec4 a; };\nuniform B { S s; };"},
            {"struct defined in a block", "uniform B { struct S { vec4 a; } s; };"},
            {"sampler in a block", "uniform B { sampler2D s; };"},
            {"empty block", "uniform B { };"},
            {"block member named twice", "uniform B { vec4 a; vec4 a; };"},
            {"two blocks of one name", "uniform B { vec4 a; };\nuniform B { vec4 c; };"},
            {"block members in the global scope twice", "uniform B { vec4 a; };\nuniform C { vec4 a; };"},
            {"block named like a struct", "struct B { float x; };\nuniform B { vec4 a; };"},
            {"in block", "in B { vec4 a; };"},
            {"out block", "out B { vec4 a; };"},
            {"precision in a block member", "uniform B { lowp vec4 a; };"},
            {"layout on a global uniform", "layout(std140) uniform vec4 a;"},
            {"layout location on an output", "layout(location = 0) out vec4 c;"},
            {"two outputs of one location", "layout(location = 0) out vec4 c;\nlayout(location = 0) out vec4 d;"},
            {"outputs with and without locations", "layout(location = 0) out vec4 c;\nout vec4 d;"},
            {"output location of 8", "layout(location = 8) out vec4 c;"},
            {"output array past the buffers", "layout(location = 6) out vec4 c[4];"},
            {"layout of an unknown name", "layout(foo) uniform B { vec4 a; };"},
            {"layout location without a number", "layout(location) out vec4 c;"},
            {"layout location of a negative number", "layout(location = -1) out vec4 c;"},
            {"layout location of a hex number", "layout(location = 0x1) out vec4 c;"},
            {"layout given twice", "layout(location = 0) layout(location = 1) out vec4 c;"},
            {"default block layout", "layout(std140, row_major) uniform;"},
            {"default layout on an input", "layout(std140) in;"},
        };
        for (const auto& c : cases)
            shaders.push_back({std::string("block and layout ") + c.name, F2,
                               std::string("#version 300 es\nprecision highp float;\n") + c.text + "\nvoid main()\n{\n}\n", {}});
    }

    // Preprocessor cases as the vertex shader's first lines, in both versions (a "#version 300 es"
    // line goes first in the 3.00 form).
    void CrossCheckAddPreprocessor(std::vector<CrossCheckShader>& shaders)
    {
        // Each text has to end in a newline, because main is appended straight behind it. Without
        // one, "#define A 2" would take "void main()" into the macro's value, and the case would
        // fail for a reason its name does not give.
        static const struct
        {
            const char* name;
            const char* text;
        } cases[] = {
            {"define and use", "#define N 4\nfloat f[N];\n"},
            {"function-like macro", "#define SQ(x) ((x) * (x))\nfloat f = SQ(2.0);\n"},
            {"macro of too few arguments", "#define ADD(x, y) (x + y)\nfloat f = ADD(1.0);\n"},
            {"macro of too many arguments", "#define ADD(x, y) (x + y)\nfloat f = ADD(1.0, 2.0, 3.0);\n"},
            {"unterminated macro call", "#define ID(x) x\nfloat f = ID(1.0;\n"},
            {"redefined the same", "#define A 1\n#define A 1\n"},
            {"redefined differently", "#define A 1\n#define A 2\n"},
            {"undef then define", "#define A 1\n#undef A\n#define A 2\n"},
            {"define GL_ name", "#define GL_FOO 1\n"},
            {"undef a built-in macro", "#undef __LINE__\n"},
            {"define a name with two underscores", "#define A__B 1\n"},
            {"token pasting", "#define CAT(a, b) a ## b\nfloat CAT(x, y);\n"},
            {"self-referencing macro", "#define X X\nfloat X;\n"},
            {"mutually recursive macros", "#define A B\n#define B A\nfloat A;\n"},
            {"if 1", "#if 1\nfloat f;\n#endif\n"},
            {"if 0 hides an error", "#if 0\nthis is not glsl\n#endif\n"},
            {"if of an undefined name", "#if UNDEFINED\nfloat f;\n#endif\n"},
            {"if defined", "#define A\n#if defined(A) && defined A\nfloat f;\n#endif\n"},
            {"if arithmetic", "#if (1 + 2 * 3 - 7) == 0 && (8 / 3) == 2 && (7 % 4) == 3 && (1 << 4) == 16\nfloat f;\n#endif\n"},
            {"if bit operators", "#if (5 & 3) == 1 && (5 | 3) == 7 && (5 ^ 3) == 6 && ~0 == -1 && !0\nfloat f;\n#endif\n"},
            {"if division by zero", "#if 1 / 0\n#endif\n"},
            {"if modulo by zero", "#if 1 % 0\n#endif\n"},
            {"if without an expression", "#if\n#endif\n"},
            {"if of a trailing operator", "#if 1 +\n#endif\n"},
            {"if of an unbalanced parenthesis", "#if (1\n#endif\n"},
            {"if of a float", "#if 1.0\n#endif\n"},
            {"if of a string", "#if \"a\"\n#endif\n"},
            {"unterminated if", "#if 1\nfloat f;\n"},
            {"endif without if", "#endif\n"},
            {"else twice", "#if 1\n#else\n#else\n#endif\n"},
            {"elif after else", "#if 1\n#else\n#elif 1\n#endif\n"},
            {"elif chain", "#if 0\n#elif 0\n#elif 1\nfloat f;\n#else\n#endif\n"},
            {"ifdef and ifndef", "#ifdef GL_ES\n#ifndef UNDEFINED\nfloat f;\n#endif\n#endif\n"},
            {"ifdef without a name", "#ifdef\n#endif\n"},
            {"error directive", "#error this shader is refused\n"},
            {"error in a skipped group", "#if 0\n#error hidden\n#endif\n"},
            {"pragma", "#pragma optimize(on)\n#pragma debug(off)\n#pragma STDGL invariant(all)\n"},
            {"unknown directive", "#foo\n"},
            {"unknown directive skipped", "#if 0\n#foo\n#endif\n"},
            {"empty directive", "#\n"},
            {"line directive", "#line 10\n#line 20 3\n"},
            {"line of a macro", "#define L 5\n#line L\n"},
            {"line without a number", "#line\n"},
            {"line of a word", "#line foo\n"},
            {"__LINE__ and __VERSION__", "float f[__LINE__ + __VERSION__];\n"},
            {"__FILE__", "float f[__FILE__ + 1];\n"},
            {"GL_ES is 1", "#if GL_ES != 1\n#error\n#endif\n"},
            {"version after a declaration", "float f;\n#version 100\n"},
            {"extension all require", "#extension all : require\n"},
            {"extension all warn", "#extension all : warn\n"},
            {"unknown extension enable", "#extension GL_FOO_bar : enable\n"},
            {"unknown extension require", "#extension GL_FOO_bar : require\n"},
            {"extension of a bad behaviour", "#extension GL_OES_standard_derivatives : sometimes\n"},
            {"extension without a behaviour", "#extension GL_OES_standard_derivatives\n"},
            {"extension after a declaration", "float f;\n#extension GL_OES_standard_derivatives : enable\n"},
            {"line continuation", "#define A 1 \\\n + 2\nfloat f[A];\n"},
            {"backslash outside a directive", "float \\ f;\n"},
            {"non-ASCII in a comment", "// caf\xc3\xa9\n"},
            {"non-ASCII in a skipped group", "#if 0\ncaf\xc3\xa9\n#endif\n"},
            {"dollar sign", "float $f;\n"},
            {"unterminated block comment", "/* open\n"},
            {"directive after a token", "float f; #define A 1\n"},
            {"macro across lines of arguments", "#define ADD(x, y) (x + y)\nfloat f = ADD(1.0,\n  2.0);\n"},
            {"macro of empty arguments", "#define E(x) x\nfloat f E();\n"},
            {"defined in a macro", "#define D defined(A)\n#if D\n#endif\n"},
            {"long integer in if", "#if 4294967296 > 0\n#endif\n"},
            {"hex and octal in if", "#if 0x10 == 16 && 010 == 8\nfloat f;\n#endif\n"},
        };
        for (const auto& c : cases)
            for (const bool v300 : {false, true})
            {
                // The version line moves the text down by one line, which __LINE__ sees: "float
                // f[__LINE__ + __VERSION__];" asks for 1 + 100 = 101 elements in 1.00 and for 2 +
                // 300 = 302 in 3.00.
                std::string text = v300 ? "#version 300 es\n" : "";
                text += c.text;
                text += "void main()\n{\n}\n";
                // The extension list is empty even where the text has an #extension line, so our
                // compile is given no extension in these cases and what the directive does is the
                // thing compared.
                shaders.push_back({std::string("preprocessor ") + c.name + (v300 ? " 300" : " 100"), v300 ? V2 : V1, text, {}});
            }
    }

    // Zero times gives an empty string. The size is reserved beforehand, as the limit cases repeat
    // a piece up to 10000 times.
    std::string CrossCheckRepeat(const std::string& piece, size_t times)
    {
        std::string text;
        text.reserve(piece.size() * times);
        for (size_t i = 0; i < times; ++i)
            text += piece;
        return text;
    }

    void CrossCheckAddLimits(std::vector<CrossCheckShader>& shaders)
    {
        // The shaders have no version line and so are 1.00 vertex shaders. As with the
        // preprocessor cases, a body has to end in a newline to keep main off its last line.
        const auto add = [&](const std::string& name, const std::string& body) {
            shaders.push_back({"limit " + name, V1, body + "void main()\n{\n}\n", {}});
        };
        for (const size_t n : {64, 200, 2000})
            add("parentheses " + std::to_string(n), "float f = " + CrossCheckRepeat("(", n) + "1.0" + CrossCheckRepeat(")", n) + ";\n");
        // The blank in "- " matters: without it two signs would be read as the decrement operator,
        // and the case would test something other than deep nesting of unary minus.
        for (const size_t n : {100, 1000, 10000})
            add("unary minus " + std::to_string(n), "float f = " + CrossCheckRepeat("- ", n) + "1.0;\n");
        // The first of the n braces opens g's own body, so 100 braces make 99 blocks nested within
        // it. A function of its own is needed because main is added afterwards with an empty body.
        for (const size_t n : {100, 1000})
            add("nested blocks " + std::to_string(n),
                "void g()\n" + CrossCheckRepeat("{\n", n) + CrossCheckRepeat("}\n", n));
        for (const size_t n : {100, 1000})
            add("nested if groups " + std::to_string(n), CrossCheckRepeat("#if 1\n", n) + CrossCheckRepeat("#endif\n", n));
        // Here the nesting is inside a directive's expression, which is evaluated while
        // preprocessing, so it is tried apart from the parentheses of an ordinary initializer
        // above.
        for (const size_t n : {50, 500})
            add("parentheses in if " + std::to_string(n), "#if " + CrossCheckRepeat("(", n) + "1" + CrossCheckRepeat(")", n) + "\n#endif\n");
        // The lengths step across 256 and 1024 one character at a time, so a limit that is off by
        // one in either compiler shows up as a difference.
        for (const size_t n : {255, 256, 257, 1024, 1025})
            add("identifier of " + std::to_string(n) + " characters", "float " + std::string(n, 'a') + ";\n");
        for (const size_t n : {1000, 20000})
        {
            std::string declarations;
            for (size_t i = 0; i < n; ++i)
                declarations += "float v" + std::to_string(i) + ";\n";
            add(std::to_string(n) + " declarations", declarations);
        }
        // The lambda is called on the spot to build the text. M100 stands for M99, that for M98
        // and so on down to M0, which is 1.0, so expanding the one use takes 101 replacements.
        add("macro chain 100", [] {
            std::string text = "#define M0 1.0\n";
            for (int i = 1; i <= 100; ++i)
                text += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + "\n";
            return text + "float f = M100;\n";
        }());
        // The nested calls stand in a function and not in a global's initializer: in 1.00 such an
        // initializer has to be a constant expression, which a call of a user's function is not,
        // and the case would be refused before its depth mattered.
        add("call chain 200", "float g(float x) { return x; }\nfloat h() { return " + CrossCheckRepeat("g(", 200) + "1.0" +
                                  CrossCheckRepeat(")", 200) + "; }\n");
        // Zero and a negative size are not allowed by the language. 2147483647 is the largest
        // 32-bit signed value and 2147483648 the first past it, so the pair shows how each
        // compiler treats a size that does not fit.
        for (const char* size : {"0", "-1", "2147483647", "2147483648", "65536"})
            add(std::string("array of size ") + size, std::string("float f[") + size + "];\n");
        // The integers lie on both sides of the signed and unsigned 32-bit limits, in decimal and
        // hex. 1e39 is beyond the largest 32-bit float and 1e-50 below the smallest. They go
        // through float(...) because 1.00 does not convert an int to a float by itself, and a bare
        // integer would be refused for its type.
        for (const char* literal : {"2147483647", "2147483648", "4294967295", "4294967296", "0xFFFFFFFF", "0x100000000", "1e39", "1e-50"})
            add(std::string("literal ") + literal, std::string("float f = float(") + literal + ");\n");
    }
}

TEST(GlslCrossCheck, AcceptsAndRejectsAsTheReferenceCompilerDoes)
{
    // Fixes the numbering for the rest of the test: files[i] and the verdict looked up under its
    // name belong to shaders[i].
    std::vector<CrossCheckShader> shaders;
    const std::filesystem::path root = core::test::ConformancePath("webgl");
    // Without the suite the test still runs on the generated shaders. The flag is needed again at
    // the end, to tell which listed lines could have been met.
    bool suite = core::test::ConformanceSuitesPresent() && std::filesystem::is_directory(root);
    if (suite)
    {
        size_t ogles = 0;
        for (const SuiteCase& suiteCase : CollectSuiteCases(root, ogles))
            for (const SuiteShader& shader : suiteCase.shaders)
            {
                // The "suite " in front is what the check of unused lines looks for when the suite
                // is absent, so the two texts have to stay the same.
                CrossCheckShader entry{"suite " + suiteCase.key, shader.stage, shader.source, {}};
                // A case with several shaders gets the stage added to its key, so that a
                // difference in its vertex shader can be listed without also excusing its fragment
                // shader.
                if (suiteCase.shaders.size() > 1)
                    entry.key += shader.stage == V1 ? " vertex" : " fragment";
                // Our compile gets all four extensions for a 1.00 shader, whichever the text asks
                // for, since which ones a page uses is not known here. The 3.00 shaders keep an
                // empty list.
                if (shader.stage == V1 || shader.stage == F1)
                    entry.extensions.assign(std::begin(CrossCheckWebGL1Extensions), std::end(CrossCheckWebGL1Extensions));
                shaders.push_back(entry);
            }
    }
    else
        std::printf("the suite's shaders are left out: %s\n", core::test::ConformanceAbsentMessage);
    CrossCheckAddBuiltins(shaders);
    CrossCheckAddOperators(shaders);
    CrossCheckAddConstructors(shaders);
    CrossCheckAddVariablesAndQualifiers(shaders);
    CrossCheckAddStatements(shaders);
    CrossCheckAddVersionsAndPrecisions(shaders);
    CrossCheckAddBlocksAndLayouts(shaders);
    CrossCheckAddPreprocessor(shaders);
    CrossCheckAddLimits(shaders);

    // Milliseconds, used only for the times printed at the end. The differences are unsigned, so
    // they stay right if the counter wraps between two readings.
    const DWORD started = GetTickCount();
    const std::string folder = CrossCheckMakeHostFolder();
    ASSERT_FALSE(folder.empty()) << "no folder could be made under the host's /tmp";
    // One bundle file ("path", "length", the bytes) that the host splits: a file a shader written
    // through Wine would cost tens of seconds.
    std::vector<std::string> files(shaders.size());
    // Built in memory and written in one go. The length in front of each shader is needed because
    // shaders contain newlines and nothing marks their end.
    std::string bundle;
    for (size_t i = 0; i < shaders.size(); ++i)
    {
        // The folder follows the version line in the text and not the shader's stage, because it
        // selects the limits file the reference is given.
        const bool v300 = CrossCheckIsVersion300(shaders[i].source);
        // The number runs on across both folders, so the name without its folder is still unique
        // and can serve as the key of the verdicts.
        files[i] = std::string(v300 ? "v300/" : "v100/") + "s" + std::to_string(i) + (CrossCheckIsFragment(shaders[i].stage) ? ".frag" : ".vert");
        // A first vertex shader of 1.00 with 23 bytes gives "v100/s0.vert", a newline, "23", a
        // newline and the 23 bytes, directly followed by the next name. The length is counted in
        // bytes, and the script reads the bundle as bytes too, so non-ASCII shaders are cut at the
        // right place.
        bundle += files[i] + "\n" + std::to_string(shaders[i].source.size()) + "\n" + shaders[i].source;
    }
    // The shaders and the reference's output go into a folder of their own, which the script removes
    // when done; its own file and answer stay beside it until read.
    const std::string work = folder + "/work";
    // Made before the bundle is written, since the script's first act with it is to change into
    // this folder. The script removes it on its normal ways out, including the one where the
    // reference is missing.
    ASSERT_TRUE(CreateDirectoryA(vyr::test::OnHostDrive(work).c_str(), nullptr)) << work;
    ASSERT_TRUE(vyr::test::WriteHostFile(work + "/bundle", bundle)) << work;
    // The reference's limits as our compiles have them (the WebGL 1 context draws to one buffer, the
    // WebGL 2 one to eight); 1.00 shaders also get Appendix A's limitations.
    const std::string limits =
        "sed -e 's/^MaxVertexAttribs .*/MaxVertexAttribs 16/' -e 's/^MaxVertexUniformVectors .*/MaxVertexUniformVectors 4096/'"
        " -e 's/^MaxVaryingVectors .*/MaxVaryingVectors 15/' -e 's/^MaxVertexTextureImageUnits .*/MaxVertexTextureImageUnits 16/'"
        " -e 's/^MaxCombinedTextureImageUnits .*/MaxCombinedTextureImageUnits 32/' -e 's/^MaxTextureImageUnits .*/MaxTextureImageUnits 16/'"
        " -e 's/^MaxFragmentUniformVectors .*/MaxFragmentUniformVectors 1024/' -e 's/^MaxVertexOutputVectors .*/MaxVertexOutputVectors 15/'"
        " -e 's/^MaxFragmentInputVectors .*/MaxFragmentInputVectors 15/' -e 's/^MinProgramTexelOffset .*/MinProgramTexelOffset -8/'"
        " -e 's/^MaxProgramTexelOffset .*/MaxProgramTexelOffset 7/'";
    // Splits the bundle, derives both limits files from the reference's own defaults, runs the
    // batches and prints their output. Each batch writes a file of its own, so four running at
    // once cannot mix their lines. They run inside v100 or v300, which makes the printed names
    // bare. The quoted EOF keeps the shell from expanding batch.sh's variables while writing it.
    // The last cat also prints batch.sh, as its name fits the pattern, so no line of it may begin
    // with "files " or "status ", which the parser would act on.
    const std::string script =
        "command -v glslangValidator >/dev/null || { echo 'missing glslangValidator'; rm -rf '" + work + "'; exit 0; }\n"
        "cd '" + work + "' || exit 1\n"
        "mkdir v100 v300\n"
        "python3 - <<'EOF'\n"
        "data = open('bundle', 'rb').read()\n"
        "at = 0\n"
        "while at < len(data):\n"
        "    end = data.index(b'\\n', at)\n"
        "    size_end = data.index(b'\\n', end + 1)\n"
        "    size = int(data[end + 1:size_end])\n"
        "    with open(data[at:end].decode(), 'wb') as out:\n"
        "        out.write(data[size_end + 1:size_end + 1 + size])\n"
        "    at = size_end + 1 + size\n"
        "EOF\n"
        "glslangValidator -c > base.conf\n" +
        limits + " -e 's/^MaxDrawBuffers .*/MaxDrawBuffers 1/'"
        " -e 's/^\\(nonInductiveForLoops\\|whileLoops\\|doWhileLoops\\|generalUniformIndexing\\|generalAttributeMatrixVectorIndexing\\|"
        "generalVaryingIndexing\\|generalSamplerIndexing\\|generalVariableIndexing\\) .*/\\1 0/' base.conf > v100.conf\n" +
        limits + " -e 's/^MaxDrawBuffers .*/MaxDrawBuffers 8/' base.conf > v300.conf\n"
        // A batch in which the reference crashed runs again one file a process, so only the file it
        // crashes on is left without a verdict.
        "cat > batch.sh <<'EOF'\n"
        "conf=$1; shift\n"
        "out=$(mktemp ../batch.XXXXXX)\n"
        "{\n"
        "  echo \"files $*\"; glslangValidator \"$conf\" \"$@\" 2>&1; status=$?; echo \"status $status\"\n"
        "  if [ $status -gt 2 ]; then\n"
        "    for file in \"$@\"; do echo \"files $file\"; glslangValidator \"$conf\" \"$file\" 2>&1; echo \"status $?\"; done\n"
        "  fi\n"
        "} > \"$out\"\n"
        "EOF\n"
        "for v in v100 v300; do (cd $v && ls | xargs -r -P 4 -n 100 sh ../batch.sh ../$v.conf); done\n"
        "cat batch.*\n"
        "cd / && rm -rf '" + work + "'\n";
    const DWORD written = GetTickCount();
    std::string output, why;
    // The outcome is held in a variable and asserted further down, because a failing ASSERT leaves
    // the test at once and the folder would then not be removed.
    const bool ran = vyr::test::RunHostShell(folder + "/run", script, 600000, output, why);
    const DWORD referenced = GetTickCount();
    // RemoveDirectoryA removes only an empty folder, so this relies on the script having deleted
    // the work folder and on the run's own files being gone. Its result is not looked at: a folder
    // left behind does not disturb later runs, which take another name.
    RemoveDirectoryA(vyr::test::OnHostDrive(folder).c_str());
    ASSERT_TRUE(ran) << why;
    // The text has to be the one the script echoes. The script ends with status 0 in that case, so
    // the missing reference is told apart from a failed run by its output.
    if (output.find("missing glslangValidator") != std::string::npos)
        GTEST_SKIP() << "skipped: glslangValidator is not installed (tools/setup-bench-glsl installs glslang-tools)";

    // Each file's name inside its folder, as the batches print it.
    std::map<std::string, CrossCheckVerdict> verdicts = CrossCheckParseVerdicts(output);
    // Keys and reasons from the differences file. The reasons are for people: only the keys are
    // used below.
    std::map<std::string, std::string> listed;
    {
        const std::vector<uint8_t> bytes = core::test::ReadDataFile("data/webgl/glsl-cross-check-differences.txt");
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        std::string line;
        while (std::getline(in, line))
        {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty() || line[0] == '#')
                continue;
            // A line without a tab is taken whole as the key, with an empty reason: substr accepts
            // npos as the length and returns everything.
            const size_t tab = line.find('\t');
            listed[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
        }
    }
    // Returns the listed line that covers a key, or an empty string. An exact line wins over a
    // pattern, and among patterns the first in the map's order is taken. Just that one is then
    // marked as used, so of two patterns covering the same cases the second is reported as
    // matching nothing.
    const auto findListed = [&](const std::string& key) -> std::string {
        if (listed.count(key) != 0)
            return key;
        // Compares the key's beginning with the pattern less its star: "builtin-wrong sin(*"
        // covers each wrong call of sin. A "*" elsewhere in a line is an ordinary character, which
        // the keys of the multiplication operators need.
        for (const auto& entry : listed)
            if (!entry.first.empty() && entry.first.back() == '*' && key.compare(0, entry.first.size() - 1, entry.first, 0, entry.first.size() - 1) == 0)
                return entry.first;
        return "";
    };

    // The listed lines that excused at least one difference or missing verdict. What is listed and
    // not in here at the end is reported.
    std::set<std::string> used;
    std::string unexpected;
    size_t compared = 0, differing = 0, unanswered = 0, bothAccept = 0;
    for (size_t i = 0; i < shaders.size(); ++i)
    {
        // Drops "v100/" or "v300/", both five characters long, to get the name the reference
        // printed. Folder names of another length would need a change here.
        const std::string name = files[i].substr(5);
        const auto verdict = verdicts.find(name);
        // Both tests are needed: a file never mentioned has no entry, while one from a crashed
        // batch can have an entry that was created without a verdict. Its accepted would then
        // still be the starting true.
        if (verdict == verdicts.end() || !verdict->second.seen)
        {
            // The reference crashed on it (or on another file of its batch).
            ++unanswered;
            // A missing verdict fails the test unless it is listed, as a difference does. It
            // cannot pass unnoticed, and a shader the reference crashes on can be listed with its
            // reason.
            const std::string entry = findListed(shaders[i].key);
            if (entry.empty())
                unexpected += shaders[i].key + "\tthe reference gave no verdict\n";
            else
                used.insert(entry);
            continue;
        }
        ++compared;
        std::vector<const char*> extensions = shaders[i].extensions;
        // The extensions are spelled out as a braced list in each call, so there is one branch for
        // each length the corpora produce: none, one for a built-in of an extension, four for the
        // suite's 1.00 shaders. The last branch reads four entries, so a list of two or three
        // would need a branch of its own.
        const Result ours = [&] {
            switch (extensions.size())
            {
            case 0: return CompileText(shaders[i].stage, shaders[i].source);
            case 1: return CompileText(shaders[i].stage, shaders[i].source, {extensions[0]});
            default: return CompileText(shaders[i].stage, shaders[i].source, {extensions[0], extensions[1], extensions[2], extensions[3]});
            }
        }();
        // No shader in the result means that our compile refused the text.
        const bool accepted = ours.shader != nullptr;
        if (accepted == verdict->second.accepted)
        {
            // Agreement alone would also come out if both compilers refused nearly everything, for
            // instance after a mistake in a shared heading. The count of shaders both accept is
            // printed so that this can be seen.
            bothAccept += accepted ? 1 : 0;
            continue;
        }
        ++differing;
        const std::string entry = findListed(shaders[i].key);
        if (!entry.empty())
        {
            // Marks the line as still needed. Once no case under it differs any more, the loop
            // after this one reports it and it has to leave the file.
            used.insert(entry);
            continue;
        }
        // Gives the reason of whichever compiler refused: the reference's first error line, or our
        // own error.
        unexpected += shaders[i].key + "\t" + (accepted ? "we accept, the reference refuses: " + verdict->second.error
                                                         : "we refuse, the reference accepts: " + ours.Error()) + "\n";
    }
    // Without the suite, lines beginning with "suite " had no case that could meet them, so they
    // are not held against the list. With it, unused lines are reported whatever they begin with.
    for (const auto& entry : listed)
        if (used.count(entry.first) == 0 && (suite || entry.first.compare(0, 6, "suite ") != 0))
            unexpected += entry.first + "\tis listed as a difference but no case differs\n";
    std::printf("files written in %lu ms, the reference took %lu ms, ours %lu ms\n", (unsigned long)(written - started),
                (unsigned long)(referenced - written), (unsigned long)(GetTickCount() - referenced));
    // Shaders without a verdict are not part of the first number, so the compared and the
    // unanswered ones together make up all the shaders.
    std::printf("%zu shaders compared with glslangValidator (%s): both accept %zu, %zu differ, %zu without a verdict\n",
                compared, suite ? "the suite's and the generated ones" : "the generated ones only", bothAccept, differing, unanswered);
    // The problems are gathered into one text and compared once, so a single run shows them all
    // instead of stopping at the first.
    EXPECT_EQ(unexpected, "");
}
}
