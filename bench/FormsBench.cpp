// Form submission bodies: 10,000 text fields (mixed ASCII, spaces, "&", "=", line breaks and
// non-ASCII text) and one 50 MB file, written as application/x-www-form-urlencoded, text/plain and
// multipart/form-data bodies (the last reads the file from disk, as a submission does), and the
// multipart body parsed back into entries. Side by side in the same run with Node's FormData:
// URLSearchParams for the urlencoded body, a plain loop for text/plain (Node has no writer of its
// own), new Request(...).arrayBuffer() for multipart and Response.formData() for the parse
// (tools/bench-forms-node.js, started on the host with the same fields and file).
//   tools/wine-run build/bench/veskarind_bench.exe [--quick] forms
#include "bench/Bench.h"

#ifdef VESKARIND_HAVE_BROWSER

#include "browser/forms/FormSubmission.h"
#include "browser/storage/ByteSource.h"
#include "core/FileSystem.h"
#include "core/Optional.h"
#include "core/PathName.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
    using bench::g_sink;
    using bench::Seconds;

    // The forms loop picks a word by `i % 10`, so that 10 has to follow the number of entries
    // here. The non-ASCII entries are spelled as UTF-8 bytes; the space after `\xAC` also ends
    // that hex escape.
    const char* const formsBenchWords[] = {"alpha",       "beta gamma", "x&y=z",  "caf\xC3\xA9",         "line\nbreak",
                                           "\xE2\x82\xAC 5", "",           "a+b c", "\xE6\x97\xA5\xE6\x9C\xAC", "quote\"d"};

    void AppendJsonString(std::string& out, const std::string& text)
    {
        out += '"';
        // The bytes are taken as unsigned because a signed char would make 0xC3 negative, and it
        // would then fall into the `c < 0x20` branch as if it were a control character.
        for (unsigned char c : text)
        {
            if (c == '"' || c == '\\')
                out += '\\', out += char(c);
            else if (c == '\n')
                out += "\\n";
            else if (c < 0x20)
            {
                // Six characters and the terminator need seven bytes, and `c < 0x20` keeps the hex
                // part at four digits.
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            }
            else
                out += char(c);
        }
        out += '"';
    }

    struct FormsBenchPeer
    {
        bool ran = false;
        double urlencoded = 0, textPlain = 0, multipart = 0, parse = 0;
        std::string why;
    };

    // Runs the Node side once and reads its four figures, in seconds like ours. The figures count
    // only when `ran` is true; otherwise `why` holds the reason and some of the numbers may be
    // half filled in.
    FormsBenchPeer RunNodeFormsPeer(const std::string& inputPath)
    {
        FormsBenchPeer peer;
        if (bench::SourceRootOnHost().empty())
        {
            peer.why = "the source tree was not found from the build folder";
            return peer;
        }
        std::string output;
        // A host without node prints a line instead of failing, so that case passes through the
        // parse below, matches nothing and ends up in `why` as `missing node`.
        if (!bench::RunHostShell("if command -v node >/dev/null; then node '" + bench::SourceRootOnHost() +
                                     "/tools/bench-forms-node.js' '" + inputPath + "'; else echo 'missing node'; fi",
                                 output, peer.why))
            return peer;
        int found = 0;
        // sscanf returns how many numbers it converted, or EOF for empty output, so the test for
        // exactly 4 covers a partial line and no line alike.
        found += std::sscanf(output.c_str(), "urlencoded %lf textplain %lf multipart %lf parse %lf", &peer.urlencoded,
                             &peer.textPlain, &peer.multipart, &peer.parse);
        peer.ran = found == 4;
        if (!peer.ran)
            peer.why = output.substr(0, output.find('\n'));
        return peer;
    }

    void RunForms(bool quick)
    {
        const int fieldCount = quick ? 1000 : 10000;
        // The shift makes these MiB: 50 << 20 is 52,428,800 bytes. The cast keeps the arithmetic
        // in size_t.
        const size_t fileBytes = quick ? (size_t(5) << 20) : (size_t(50) << 20);

        // The file lies in the host's temporary folder, reached from Wine through drive Z.
        const std::string hostFile = bench::HostTempFolder() + "/forms-upload.bin";
        std::string bytes(fileBytes, '\0');
        uint64_t state = 0x5EEDF0;
        // Each 64-bit draw supplies eight bytes, lowest first. The inner bound on `i + k` matters
        // only if a size that is not a multiple of 8 is ever used.
        for (size_t i = 0; i < fileBytes; i += 8)
        {
            const uint64_t r = bench::Random64(state);
            for (size_t k = 0; k < 8 && i + k < fileBytes; ++k)
                bytes[i + k] = char(r >> (8 * k));
        }
        if (!bench::WriteHostFile(hostFile, bytes))
        {
            std::printf("forms: could not write %s\n", hostFile.c_str());
            return;
        }
        // clear() alone keeps the capacity; shrink_to_fit() asks for the 50 MB to be given back
        // before anything is timed.
        bytes.clear();
        bytes.shrink_to_fit();
        // The same file needs two spellings: the JSON gives Node the host path, while this process
        // opens the drive path. A host path of /tmp/forms-upload.bin becomes
        // Z:\tmp\forms-upload.bin here.
        std::string windowsFile = "Z:" + hostFile;
        for (char& c : windowsFile)
            if (c == '/')
                c = '\\';

        browser::FormData set;
        std::string json = "{\"file\":";
        AppendJsonString(json, hostFile);
        json += ",\"fields\":[";
        // One pass fills both the form and the JSON, which keeps the two sides on identical
        // fields. Field 1 is `field1` with the value `beta gamma7919`, written to the JSON as
        // `,["field1","beta gamma7919"]`; only field 0 goes without the leading comma.
        for (int i = 0; i < fieldCount; ++i)
        {
            const std::string name = "field" + std::to_string(i);
            const std::string value = std::string(formsBenchWords[i % 10]) + std::to_string(i * 7919);
            set.Append(core::StringView(name.c_str()), core::StringView(value.c_str()));
            json += i == 0 ? "[" : ",[";
            AppendJsonString(json, name);
            json += ',';
            AppendJsonString(json, value);
            json += ']';
        }
        json += "]}";
        browser::FormDataEntry file;
        file.name = core::String("upload");
        file.isFile = true;
        file.fileName = core::String("upload.bin");
        file.contentType = core::String("application/octet-stream");
        const core::PathName chosen(core::StringView(windowsFile.c_str()));
        // If the file's details can't be had, the size and time below fall back to 0 rather than
        // reading an empty Optional.
        const core::Optional<core::FileInfo> info = core::FileSystem::GetInfo(chosen);
        file.hasFileData = true;
        file.fileData = browser::BlobData::FromSource(
            browser::MakeFileSource(chosen, info ? info->size : 0, info ? info->modified : 0));
        set.Add(static_cast<browser::FormDataEntry&&>(file));
        const std::string inputPath = bench::HostTempFolder() + "/forms-bench-input.json";
        bench::WriteHostFile(inputPath, json);

        // Writer and parser must be given the same boundary, or the parser finds no parts.
        const core::StringView boundary = "----formdata-bench-0123456789abcdef";
        uint64_t urlLength = 0, plainLength = 0, multipartLength = 0;
        const double urlencoded = Seconds([&] { urlLength = browser::forms::WriteUrlEncodedBody(set).Length(); });
        const double textPlain = Seconds([&] { plainLength = browser::forms::WriteTextPlainBody(set).Length(); });
        // The body is declared outside the timed lambda because it is the input of the parse
        // measurement further down.
        core::Array<uint8_t> body;
        const double multipart = Seconds([&] {
            body = browser::forms::WriteMultipartBody(set, boundary);
            multipartLength = body.Count();
        });
        uint64_t parsedEntries = 0;
        // `parsed` lives inside the lambda, so tearing the entries down counts as parse time. A
        // refused body leaves the count at 0; a full round trip gives one more than the number of
        // fields, 10,001 in a full run.
        const double parse = Seconds([&] {
            browser::FormData parsed;
            if (browser::forms::ParseMultipartBody(body.Data(), body.Count(), boundary, parsed))
                parsedEntries = parsed.entries.Count();
        });
        // Feeding the results into the sink keeps the compiler from dropping the measured work.
        g_sink = g_sink + urlLength + plainLength + multipartLength + parsedEntries;
        std::printf("forms: %d fields and a %zu MB file; bodies of %llu (urlencoded), %llu (text/plain) and %llu "
                    "(multipart) bytes; %llu entries parsed back\n",
                    fieldCount, fileBytes >> 20, (unsigned long long)urlLength, (unsigned long long)plainLength,
                    (unsigned long long)multipartLength, (unsigned long long)parsedEntries);

        // Node starts only after our own measurements are over, so the two don't compete for the
        // processor, and before the two input files are deleted below.
        const FormsBenchPeer node = RunNodeFormsPeer(inputPath);
        struct Row
        {
            const char* what;
            double ours;
            const char* theirs;
            double theirsSeconds;
        } rows[] = {
            {"forms urlencoded body", urlencoded, "Node URLSearchParams", node.urlencoded},
            {"forms text/plain body", textPlain, "Node loop", node.textPlain},
            {"forms multipart body (file read)", multipart, "Node Request.arrayBuffer", node.multipart},
            {"forms multipart parse", parse, "Node Response.formData", node.parse},
        };
        for (const Row& row : rows)
            if (node.ran)
                bench::Report(row.what, "Veskarind", row.ours, row.theirs, row.theirsSeconds);
            else
                std::printf("%-44s %-22s %10.3f ms\n", row.what, "Veskarind", row.ours * 1e3);
        if (!node.ran)
            std::printf("forms: no figures from Node: %s\n", node.why.c_str());
        bench::DeleteHostFile(hostFile);
        bench::DeleteHostFile(inputPath);
    }

    VESKARIND_BENCH("forms", RunForms);
}

#endif
