// What the "media", "webaudio" and "vorbis" benchmarks share: their inputs, made at run time into
// the build folder by tools/setup-bench-media --inputs (never committed), and their native peers
// through tools/bench-media-peers.py (Linux processes without Wine).
#pragma once
#include "bench/Bench.h"
#include "core/Exception.h"
#include "core/MemoryStream.h"
#include "core/Windows.h"
#include "vyr/audio/PcmBuffer.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench::media
{
    // Decodes a whole audio file with a whole-file reader (an IAudioFileReader) as decodeAudioData
    // does: the frames decoded, 0 when the reader refused it; channels, when given, takes the
    // channel count of the output.
    template <typename Reader>
    uint64_t DecodeWholeFileInto(const std::vector<uint8_t>& file, vyr::audio::PcmBuffer& pcm, uint32_t* channels = nullptr)
    {
        try
        {
            core::MemoryStream stream(file.data(), file.size());
            Reader reader(stream);
            reader.DecodeAll(pcm);
            if (pcm.Frames() > 0)
                bench::g_sink = bench::g_sink + pcm.Data()[pcm.Bytes().Count() / 2];
            if (channels != nullptr)
                *channels = pcm.Channels();
            return pcm.Frames();
        }
        catch (const core::Exception&)
        {
            return 0;
        }
    }

    template <typename Reader>
    uint64_t DecodeWholeFile(const std::vector<uint8_t>& file, uint32_t* channels = nullptr)
    {
        vyr::audio::PcmBuffer pcm;
        return DecodeWholeFileInto<Reader>(file, pcm, channels);
    }

    // The same decode into a buffer whose pages an earlier decode has touched, beside the fresh
    // figure: what the new output's page faults cost, which peers writing to /dev/null through a
    // small buffer never pay.
    template <typename Reader>
    void ReportReusedDecode(const char* what, const char* ours, const std::vector<uint8_t>& file, int runs, double fresh)
    {
        vyr::audio::PcmBuffer reused;
        DecodeWholeFileInto<Reader>(file, reused);
        const double warm = bench::BestSeconds(runs, [&] { DecodeWholeFileInto<Reader>(file, reused); });
        char label[64], freshLabel[64];
        std::snprintf(label, sizeof label, "%s (reused)", ours);
        std::snprintf(freshLabel, sizeof freshLabel, "%s (fresh)", ours);
        bench::Report(what, label, warm, freshLabel, fresh);
    }

    // The peak private bytes of one whole-file decode (the rise over the bytes before it, the
    // file's bytes already held) beside the decoded samples as floats (frames x channels x 4),
    // and their ratio: what a decode holds besides its result.
    template <typename Reader>
    void ReportDecodeMemory(const char* what, const char* ours, const std::vector<uint8_t>& file)
    {
        uint64_t frames = 0;
        uint32_t channels = 0;
        const double peak = bench::PeakPrivateMiB([&] { frames = DecodeWholeFile<Reader>(file, &channels); });
        const double decoded = double(frames) * channels * 4 / (1024.0 * 1024.0);
        char label[64];
        std::snprintf(label, sizeof label, "%s (memory)", ours);
        if (frames == 0)
            std::printf("%-44s %-22s the reader refused the file\n", what, label);
        else
            std::printf("%-44s %-22s peak %8.1f MiB, decoded %8.1f MiB, peak/decoded %5.2f\n", what, label, peak, decoded,
                        peak / decoded);
        std::fflush(stdout);
    }

    // The build folder's host path, from its CMakeCache.txt (the program lies in BUILD\bench);
    // empty when it cannot be read.
    inline const std::string& BuildFolderOnHost()
    {
        static std::string folder;
        static bool looked = false;
        if (looked)
            return folder;
        looked = true;
        std::wstring path(32768, L'\0');
        path.resize(GetModuleFileNameW(nullptr, path.data(), DWORD(path.size())));
        for (int up = 0; up < 2; ++up)
            path.resize(path.find_last_of(L"\\/") == std::wstring::npos ? 0 : path.find_last_of(L"\\/"));
        FILE* file = _wfopen((path + L"\\CMakeCache.txt").c_str(), L"rb");
        if (file == nullptr)
            return folder;
        std::string cache;
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            cache.append(buffer, n);
        std::fclose(file);
        const char key[] = "CMAKE_CACHEFILE_DIR:INTERNAL=";
        const size_t at = cache.find(key);
        if (at != std::string::npos)
        {
            const size_t begin = at + sizeof key - 1;
            const size_t end = cache.find_first_of("\r\n", begin);
            folder = cache.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        }
        return folder;
    }

    // Runs tools/setup-bench-media OPTION BUILD/bench/FOLDER [--quick], which makes or completes
    // that folder's inputs: the folder's host path, or empty with why when that failed.
    inline std::string SetUpInputs(const char* option, const char* folderName, bool quick, std::string& why)
    {
        const std::string& root = bench::SourceRootOnHost();
        const std::string& build = BuildFolderOnHost();
        if (root.empty() || build.empty())
        {
            why = "the source tree or the build folder was not found";
            return {};
        }
        const std::string folder = build + "/bench/" + folderName;
        std::string output;
        if (!bench::RunHostShell("'" + root + "/tools/setup-bench-media' " + option + " '" + folder + "'" +
                                     (quick ? " --quick" : "") + " 2>&1",
                                 output, why))
            return {};
        if (output.find("exit 0") == std::string::npos)
        {
            why = std::string("tools/setup-bench-media ") + option + " failed: " + bench::OutputTail(output);
            return {};
        }
        return folder;
    }

    // The inputs' folder on the host (BUILD/bench/media-inputs), made or completed first by the
    // set-up script (a few minutes the first time, 1 GiB files without quick); empty, with why,
    // when that failed.
    inline std::string Inputs(bool quick, std::string& why)
    {
        static std::string made[2];
        static std::string failure[2];
        if (made[quick].empty() && failure[quick].empty())
        {
            made[quick] = SetUpInputs("--inputs", "media-inputs", quick, failure[quick]);
            if (made[quick].empty() && failure[quick].empty())
                failure[quick] = "tools/setup-bench-media --inputs failed";
        }
        why = failure[quick];
        return made[quick];
    }

    // A native peer by tools/bench-media-peers.py's name for it; TINY ("-" for none) is the input
    // whose time is the peer's start-up.
    inline bench::PeerResult RunPeer(const char* peer, unsigned threads, int runs, const std::string& fileOnHost,
                                     const std::string& tinyOnHost)
    {
        if (bench::SourceRootOnHost().empty())
        {
            bench::PeerResult result;
            result.why = "the source tree was not found from the build folder";
            return result;
        }
        return bench::RunHostPeer("/usr/bin/python3 '" + bench::SourceRootOnHost() + "/tools/bench-media-peers.py' " +
                                  peer + " " + std::to_string(threads) + " " + std::to_string(runs) + " '" +
                                  fileOnHost + "' '" + tinyOnHost + "'");
    }

    // Our time beside a peer's: the ratio line, or why the peer has none.
    inline void ReportAgainst(const char* what, const char* ours, double oursSeconds, const char* theirs,
                              const bench::PeerResult& peer)
    {
        if (peer.ran)
            bench::Report(what, ours, oursSeconds, theirs, peer.seconds);
        else
            std::printf("%-44s %-22s %10.3f ms   %s: %s\n", what, ours, oursSeconds * 1e3, theirs, peer.why.c_str());
        std::fflush(stdout);
    }
}
