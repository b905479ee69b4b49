// Support for the side-by-side benchmarks: each bench file registers its runs with VESKARIND_BENCH.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench
{
    // Keeps the optimiser from dropping work whose result is otherwise unused.
    extern volatile uint64_t g_sink;

    using RunFunction = void (*)(bool quick);
    struct Registrar
    {
        Registrar(const char* name, RunFunction run);
    };

    // Best wall time of three runs of the work, in seconds.
    template <typename F>
    double Seconds(F&& work);
    double Now();

    // Prints one line: what was measured, both times and the ratio ours / theirs.
    void Report(const char* what, const char* ours, double oursSeconds, const char* theirs, double theirsSeconds);

    uint64_t Random64(uint64_t& state);

    // Runs the host's /usr/bin/curl (a Linux process started from Wine) with
    // the given config file text ("-K") and returns its wall time in seconds,
    // start-up included, or a negative value when it did not run or failed.
    // With transferSeconds, also the sum of curl's own times of its transfers
    // (start-up left out), which is steadier than subtracting two wall times.
    double RunHostCurl(const std::string& config, double* transferSeconds = nullptr);

    // Runs the work while a thread samples the process's private bytes; returns their highest rise
    // over the bytes before, in MiB.
    double PeakPrivateMiB(const std::function<void()>& work);

    // A file of the host's tree by its path there; empty when it cannot be read.
    std::vector<uint8_t> ReadHostFile(const std::string& path);
    // The host's three load averages, as /proc/loadavg gives them.
    std::string LoadAverage();

    // A file of the benchmark cache (~/.cache/veskarind, where the tools/setup-bench* scripts put
    // what they make), by its path below it; empty when it cannot be read.
    std::vector<uint8_t> ReadCacheFile(const std::string& pathInCache);

    // A data file of the source tree, by its path from the repository's root
    // (for example "core/tests/data/brotli/x.br"); empty when it cannot be read.
    std::vector<uint8_t> ReadSourceFile(const char* pathFromRoot);

    // A file of the public test suites, read in place from the folder the build names (by default
    // shared/conformance beside the checkout), by its path there (for example
    // "url/urltestdata.json"); empty when it cannot be read.
    std::vector<uint8_t> ReadConformanceFile(const char* pathInSuites);

    // Side-by-side runs against programs of the host (Linux processes started from Wine), with the
    // peak memory of each process (PeerProcess.cpp).
    struct PeerResult
    {
        bool ran = false;
        double seconds = 0;
        double peakMiB = 0;
        // Why there is no figure: the peer is not installed, or what went wrong.
        std::string why;
    };

    // A folder of this run under the host's /tmp, made on first use; its path on the host.
    const std::string& HostTempFolder();
    // Writes the bytes to a host path; false when the file could not be written.
    bool WriteHostFile(const std::string& hostPath, const std::string& bytes);
    void DeleteHostFile(const std::string& hostPath);
    // The source tree's root on the host, from the build folder's CMakeCache.txt; empty if unknown.
    const std::string& SourceRootOnHost();
    // Runs a shell command line on the host (a Linux process started from Wine) and answers all it
    // printed, followed by an "exit N" line; false, with why, when it could not run or gave no
    // answer within an hour.
    bool RunHostShell(const std::string& commandLine, std::string& output, std::string& why);
    // Runs a shell command line on the host and parses the "seconds S peak_kib K" or "missing WHAT"
    // line it prints (tools/bench-markup-peers.py and tools/bench-markup-node.js print them).
    PeerResult RunHostPeer(const std::string& commandLine);
    // The peers of the markup and style sheet benchmarks by name: tools/bench-markup-peers.py under
    // Debian's /usr/bin/python3 (tiny: a small file whose time is the start-up of command-line peers)
    // and tools/bench-markup-node.js under node.
    PeerResult RunPythonPeer(const char* peer, int runs, const std::string& hostPath, const std::string& tiny = "");
    PeerResult RunNodePeer(const char* peer, int runs, const std::string& hostPath);

    // Our side in a process of its own, so that its peak memory is that of the work alone: a probe
    // runs once on a file's bytes when this program is started with "--probe NAME HOST-PATH
    // RESULT-HOST-PATH" and leaves its own peak working set in MiB in the result file.
    using ProbeFunction = void (*)(const std::string& bytes);
    struct ProbeRegistrar
    {
        ProbeRegistrar(const char* name, ProbeFunction probe);
    };
    // Runs the named probe when asked on the command line; false when the arguments name none.
    bool RunProbeFromCommandLine(int argc, char** argv, int* exitCode);
    // Starts this program on the probe and answers the child's peak working set in MiB, or a
    // negative value when it failed.
    double OurPeakMiB(const char* probe, const std::string& hostPath);

    // Median wall time of runs of the work, in seconds.
    template <typename F>
    double MedianSeconds(int runs, F&& work);
    // Best wall time of runs of the work, in seconds (as peers that report their best).
    template <typename F>
    double BestSeconds(int runs, F&& work);
    double Median(std::vector<double> values);
    // The output's lines without their ends (a "\r" before a "\n" too).
    std::vector<std::string> OutputLines(const std::string& output);
    // The output's last 300 characters on one line, to say why a peer gave no figure.
    std::string OutputTail(const std::string& output);
    // The output's last line that starts with the word, without its end; empty when none does.
    std::string LastLineStartingWith(const std::string& output, const char* word);
    // Reads "name=ms;name=ms" (the figures a bench page reports) into best, keeping the smaller
    // figure of each name.
    void MergeBestFigures(std::map<std::string, double>& best, const std::string& line);

    // The painting peers' program (tools/bench-graphics-peers.c, built by tools/setup-bench-graphics)
    // run with the arguments; a result saying so when it is not built.
    PeerResult RunGraphicsPeer(const std::string& arguments);

    // Prints one line: what was measured, our time and peak memory, the peer's, and the ratios
    // ours / theirs of both (or why the peer has no figure). A negative oursPeakMiB prints as not
    // measured, without a memory ratio.
    void ReportWithMemory(const char* what, const char* ours, double oursSeconds, double oursPeakMiB,
                          const char* theirs, const PeerResult& peer);

    // Rounds of our side and its peers taken alternately (ours, each peer, ours, ...), so that a
    // change of the machine's load falls on every side alike (AlternatingRounds.cpp). Each round's
    // times are printed with the load average; a row whose peer had a round more than
    // UnsteadyRoundRatio times its own best is marked unsteady.
    constexpr double UnsteadyRoundRatio = 1.5;
    // The figure a side's rounds give.
    enum class RoundFigure
    {
        Best,
        Median,
    };
    class AlternatingRounds
    {
    public:
        // sides[0] is ours; what names the rows.
        AlternatingRounds(std::string what, std::vector<std::string> sides, RoundFigure figure);
        // The side's time in the current round, or why it has none (a side that failed once is
        // asked no more: Wanted answers false).
        void Add(size_t side, double seconds);
        void Fail(size_t side, const std::string& why);
        void Add(size_t side, const PeerResult& result);
        bool Wanted(size_t side) const { return m_sides[side].why.empty(); }
        // Prints the round's line: its number, the load average and each side's time.
        void EndRound();
        bool Ran(size_t side) const { return !m_sides[side].times.empty() && m_sides[side].why.empty(); }
        const std::string& Why(size_t side) const { return m_sides[side].why; }
        // The side's figure: its best or the median of its rounds.
        double Seconds(size_t side) const;
        double BestSeconds(size_t side) const;
        // Empty, or which of the side's rounds ran more than UnsteadyRoundRatio times its best.
        std::string Unsteadiness(size_t side) const;
        // One line per peer: both figures and their ratio, the load average at the end of the
        // rounds, and the mark of a peer whose rounds were unsteady (or why the peer has none).
        void Report() const;
        // The same line for one peer, with labels of its own (the rows' names stay what).
        void ReportPeer(size_t side, const char* oursLabel, const char* theirsLabel) const;

    private:
        struct Side
        {
            std::string name;
            std::vector<double> times;
            std::string why;
        };
        std::string m_what;
        RoundFigure m_figure;
        std::vector<Side> m_sides;
        int m_rounds = 0;
        std::string m_loadAtEnd;
    };

    template <typename F>
    double MedianSeconds(int runs, F&& work)
    {
        std::vector<double> times;
        for (int round = 0; round < runs; ++round)
        {
            const double start = Now();
            work();
            times.push_back(Now() - start);
        }
        return Median(static_cast<std::vector<double>&&>(times));
    }

    template <typename F>
    double BestSeconds(int runs, F&& work)
    {
        double best = 1e30;
        for (int round = 0; round < runs; ++round)
        {
            const double start = Now();
            work();
            const double took = Now() - start;
            best = took < best ? took : best;
        }
        return best;
    }

    template <typename F>
    double Seconds(F&& work)
    {
        return BestSeconds(3, static_cast<F&&>(work));
    }
}

#define VESKARIND_BENCH_CONCAT2(a, b) a##b
#define VESKARIND_BENCH_CONCAT(a, b) VESKARIND_BENCH_CONCAT2(a, b)
#define VESKARIND_BENCH(name, function) \
    static ::bench::Registrar VESKARIND_BENCH_CONCAT(g_benchRegistrar, __LINE__)(name, function)
#define VESKARIND_BENCH_PROBE(name, function) \
    static ::bench::ProbeRegistrar VESKARIND_BENCH_CONCAT(g_benchProbeRegistrar, __LINE__)(name, function)
