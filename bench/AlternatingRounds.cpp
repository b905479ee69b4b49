// Rounds of our side and its peers taken alternately (see Bench.h).
#include "bench/Bench.h"

#include <algorithm>
#include <cstdio>

namespace bench
{
    // The order of the names fixes the index that every other method takes. Side 0 is read as ours
    // by ReportPeer and Report, and the sides after it as its peers. The casts to rvalue
    // references move the strings instead of copying them.
    AlternatingRounds::AlternatingRounds(std::string what, std::vector<std::string> sides, RoundFigure figure)
        : m_what(static_cast<std::string&&>(what)), m_figure(figure)
    {
        for (std::string& name : sides)
            m_sides.push_back(Side{static_cast<std::string&&>(name), {}, {}});
    }

    void AlternatingRounds::Add(size_t side, double seconds) { m_sides[side].times.push_back(seconds); }

    // EndRound takes an empty reason to mean that the side has not failed, so an empty one is
    // replaced by a text. Times added before the failure stay in the list, and nothing here clears
    // the reason again.
    void AlternatingRounds::Fail(size_t side, const std::string& why)
    {
        m_sides[side].why = why.empty() ? std::string("it gave no time") : why;
    }

    void AlternatingRounds::Add(size_t side, const PeerResult& result)
    {
        if (result.ran)
            Add(side, result.seconds);
        else
            Fail(side, result.why);
    }

    // Call this once per round, after each side had its Add or Fail. The count goes up first,
    // because a side's last time belongs to this round only if it has as many times as there are
    // rounds: in round 3, a side with 2 times prints "none".
    void AlternatingRounds::EndRound()
    {
        ++m_rounds;
        m_loadAtEnd = LoadAverage();
        std::printf("%s: round %d, load average %s:", m_what.c_str(), m_rounds, m_loadAtEnd.c_str());
        for (size_t i = 0; i < m_sides.size(); ++i)
        {
            const Side& side = m_sides[i];
            std::printf("%s %s ", i == 0 ? "" : ",", side.name.c_str());
            // A side that failed this round, or earlier, has no time of this round.
            if (side.why.empty() && int(side.times.size()) == m_rounds)
                std::printf("%.3f ms", side.times.back() * 1e3);
            else
                std::printf("none");
        }
        std::printf("\n");
        std::fflush(stdout);
    }

    double AlternatingRounds::BestSeconds(size_t side) const
    {
        const std::vector<double>& times = m_sides[side].times;
        // Zero stands for no times at all, which Unsteadiness tests for before it divides.
        return times.empty() ? 0 : *std::min_element(times.begin(), times.end());
    }

    double AlternatingRounds::Seconds(size_t side) const
    {
        return m_figure == RoundFigure::Best ? BestSeconds(side) : Median(m_sides[side].times);
    }

    // Empty when no round exceeded the ratio. With a ratio of 1.5, a peer's times of 10, 20 and 11
    // ms give "round 2 2.00x", counted from 1 as EndRound prints them.
    std::string AlternatingRounds::Unsteadiness(size_t side) const
    {
        const std::vector<double>& times = m_sides[side].times;
        const double best = BestSeconds(side);
        std::string rounds;
        for (size_t i = 0; i < times.size(); ++i)
            if (best > 0 && times[i] > UnsteadyRoundRatio * best)
            {
                char text[48];
                std::snprintf(text, sizeof text, "%sround %zu %.2fx", rounds.empty() ? "" : ", ", i + 1, times[i] / best);
                rounds += text;
            }
        return rounds.empty() ? rounds : m_sides[side].name + "'s " + rounds + " its best";
    }

    // The ratio is our time over theirs, so 10 ms against 20 ms prints 0.50 and a figure below 1
    // means ours was faster. It needs both sides, so each missing one gets a line of its own with
    // the reason. Only the peer's rounds are looked at for unsteadiness.
    void AlternatingRounds::ReportPeer(size_t side, const char* oursLabel, const char* theirsLabel) const
    {
        const char* figure = m_figure == RoundFigure::Best ? "best" : "median";
        if (!Ran(0))
        {
            std::printf("%-44s %-22s none (%s)\n", m_what.c_str(), oursLabel, Why(0).c_str());
            return;
        }
        if (!Ran(side))
        {
            std::printf("%-44s %-22s %10.3f ms   (no %s: %s)   load %s\n", m_what.c_str(), oursLabel,
                        Seconds(0) * 1e3, theirsLabel, Why(side).c_str(), m_loadAtEnd.c_str());
            return;
        }
        const std::string unsteady = Unsteadiness(side);
        std::printf("%-44s %-22s %10.3f ms   %-24s %10.3f ms   ratio %.2f   %s of %d alternated rounds, load %s%s%s\n",
                    m_what.c_str(), oursLabel, Seconds(0) * 1e3, theirsLabel, Seconds(side) * 1e3,
                    Seconds(0) / Seconds(side), figure, m_rounds, m_loadAtEnd.c_str(),
                    unsteady.empty() ? "" : "   UNSTEADY: ", unsteady.c_str());
        std::fflush(stdout);
    }

    void AlternatingRounds::Report() const
    {
        for (size_t side = 1; side < m_sides.size(); ++side)
            ReportPeer(side, m_sides[0].name.c_str(), m_sides[side].name.c_str());
    }
}
