// The request scheduler: its three limits, the order in which it picks jobs,
// its thread pool, cancelling and stopping. Jobs here block on a gate that
// the test opens, so that the counts can be read while they run.

#include "browser/net/RequestScheduler.h"
#include "core/Exception.h"
#include "core/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace request_scheduler_tests
{
using browser::RequestKey;
using browser::RequestScheduler;
using namespace std::chrono_literals;

namespace
{
    // What the jobs of one test share: a gate they wait at, how many run at
    // once, and the order in which they started and how they ended.
    class Board
    {
    public:
        // A job that notes its start, waits for the gate when gated, and notes its end.
        core::Function<void(bool)> Job(int label, bool gated = true)
        {
            // The function keeps a pointer to the board, so the board must outlive each job made
            // from it. The tests declare the board before the scheduler for that reason.
            return [this, label, gated](bool run) {
                std::unique_lock<std::mutex> lock(m_mutex);
                // The scheduler calls a job with false when it drops it unrun. Such a job never
                // waits at the gate and shows up neither in started nor in finished.
                if (!run)
                {
                    dropped.push_back(label);
                    m_changed.notify_all();
                    return;
                }
                started.push_back(label);
                ++m_running;
                // The highest number of jobs seen running at once, taken under the same lock as
                // the count, so that a brief excess is not missed.
                if (m_running > maximum)
                    maximum = m_running;
                m_changed.notify_all();
                // Waiting gives up the mutex, so other jobs can note their start while this one
                // stands at the gate.
                if (gated)
                    m_changed.wait(lock, [&] { return m_open || m_opened.count(label) != 0; });
                --m_running;
                finished.push_back(label);
                // One condition variable serves both the jobs at the gate and the waiting test, so
                // all are woken; waking a single one could pick a thread whose condition does not
                // hold yet.
                m_changed.notify_all();
            };
        }

        void Open()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The gate stays open: jobs that start later pass straight through.
            m_open = true;
            m_changed.notify_all();
        }
        // Lets one gated job go on.
        void Release(int label)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The label is remembered, so a release that comes before the job reaches the gate is
            // not lost.
            m_opened.insert(label);
            m_changed.notify_all();
        }

        // Waits until the condition holds (checked under the board's lock); false after 10 s.
        template <typename Predicate>
        bool WaitFor(Predicate predicate)
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The predicate is checked again on each wake-up and once more at the timeout. The
            // limit turns a scheduler that never starts a job into a failed test instead of a
            // hang.
            return m_changed.wait_for(lock, 10s, predicate);
        }
        // Counts all starts so far, not the jobs now running: after two jobs have started,
        // WaitStarted(3) waits for one more, whether or not those two have ended.
        bool WaitStarted(size_t count)
        {
            return WaitFor([&] { return started.size() >= count; });
        }
        bool WaitFinished(size_t count)
        {
            return WaitFor([&] { return finished.size() >= count; });
        }
        int Running()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_running;
        }
        // Hands out a copy made under the lock, for tests that look at the order while jobs may
        // still be adding to it.
        std::vector<int> Started()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return started;
        }

        // The jobs write these four members under the lock. The tests read them directly at points
        // where the jobs that would change them are through.
        std::vector<int> started;
        std::vector<int> finished;
        std::vector<int> dropped;
        int maximum = 0;

    private:
        std::mutex m_mutex;
        std::condition_variable m_changed;
        // Labels let through one by one, while m_open lets everybody through.
        std::set<int> m_opened;
        int m_running = 0;
        bool m_open = false;
    };

    // The origin is only a label to tell sites apart, so short names such as "a" do as well as
    // full addresses. Tests that do not cancel by owner leave the owner at 1.
    RequestKey Key(uint64_t tab, const std::string& site, uint64_t owner = 1)
    {
        RequestKey key;
        key.tab = tab;
        key.owner = owner;
        key.origin = core::String(site.c_str());
        return key;
    }

    // Gives the workers a moment to take more jobs than they may.
    void Settle() { std::this_thread::sleep_for(100ms); }

    // Each case lets one default limit bind alone. Thirty jobs on one site meet the 6 per origin.
    // Ten sites get 3 jobs each, under 6, so the 12 per tab decide. Three tabs get 10 jobs each,
    // under 12, and each site a single job, so the total of 24 decides.
    TEST(RequestScheduler, LimitsCapJobsRunningAtOnce)
    {
        const struct
        {
            const char* name;
            int tabs;
            int sites;
            int expected;
        } cases[] = {
            {"one tab, one site", 1, 1, 6},
            {"one tab, ten sites", 1, 10, 12},
            {"three tabs, thirty sites", 3, 30, 24},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            Board board;
            {
                RequestScheduler scheduler;
                for (int i = 0; i < 30; ++i)
                    scheduler.Enqueue(Key(1 + i % c.tabs, "https://site" + std::to_string(i % c.sites) + ".test"),
                                      board.Job(i), false);
                // Proves that the limit is reached; the pause after it gives a surplus job time to
                // show itself, which proves that the limit is not passed.
                ASSERT_TRUE(board.WaitStarted(size_t(c.expected)));
                Settle();
                EXPECT_EQ(board.Running(), c.expected);
                const RequestScheduler::Counts counts = scheduler.GetCounts();
                EXPECT_EQ(counts.running, uint32_t(c.expected));
                // The rest must still be in the queue: with one site, 30 - 6 = 24 jobs.
                EXPECT_EQ(counts.queued, uint32_t(30 - c.expected));
                board.Open();
                ASSERT_TRUE(board.WaitFinished(30));
                // Read after all thirty have ended, so it also covers the time when finished jobs
                // were being replaced from the queue.
                EXPECT_EQ(board.maximum, c.expected);
                scheduler.Stop();
            }
            EXPECT_TRUE(board.dropped.empty());
        }
    }

    // Six of the nine jobs fill the site, while the tab still has six places. The job for the
    // other site joins the queue behind three that may not run, and must be taken past them.
    TEST(RequestScheduler, AFullSiteHoldsBackNoOtherSite)
    {
        Board board;
        RequestScheduler scheduler;
        for (int i = 0; i < 9; ++i)
            scheduler.Enqueue(Key(1, "https://full.test"), board.Job(i), false);
        ASSERT_TRUE(board.WaitStarted(6));
        scheduler.Enqueue(Key(1, "https://other.test"), board.Job(100), false);
        ASSERT_TRUE(board.WaitStarted(7));
        EXPECT_EQ(board.Started().back(), 100);
        EXPECT_EQ(scheduler.GetCounts().queued, 3u);
        board.Open();
        ASSERT_TRUE(board.WaitFinished(10));
        scheduler.Stop();
    }

    TEST(RequestScheduler, UrgentJobsGoFirstWhenTheyMayRun)
    {
        Board board;
        // The arguments are the total, tab and origin limits. With a total of one, jobs run one
        // after the other, and the order of starts is the order in which the scheduler picked
        // them.
        RequestScheduler scheduler(1, 12, 6);
        scheduler.Enqueue(Key(1, "a"), board.Job(0), false);
        ASSERT_TRUE(board.WaitStarted(1));
        scheduler.Enqueue(Key(1, "a"), board.Job(1), false);
        scheduler.Enqueue(Key(1, "a"), board.Job(2), false);
        scheduler.Enqueue(Key(1, "a"), board.Job(3), true);
        // Enqueue returns an id by which a job that is still queued can be made urgent later.
        const uint64_t four = scheduler.Enqueue(Key(1, "a"), board.Job(4), false);
        EXPECT_TRUE(scheduler.MarkUrgent(four));
        board.Open();
        ASSERT_TRUE(board.WaitFinished(5));
        // Job 0 was running already. Then come the urgent ones, 3 before 4, and after them 1 and 2
        // in the order they were queued.
        EXPECT_EQ(board.Started(), (std::vector<int>{0, 3, 4, 1, 2}));
        EXPECT_FALSE(scheduler.MarkUrgent(four));  // it has left the queue
        scheduler.Stop();
    }

    // Urgency changes the order, not the limits. With two places in all and one per origin, job 1
    // waits for its site although it is urgent, and job 2 of the other site takes the free place.
    TEST(RequestScheduler, UrgentJobOfAFullSiteWaits)
    {
        Board board;
        RequestScheduler scheduler(2, 12, 1);
        scheduler.Enqueue(Key(1, "a"), board.Job(0), false);
        ASSERT_TRUE(board.WaitStarted(1));
        scheduler.Enqueue(Key(1, "a"), board.Job(1), true);
        scheduler.Enqueue(Key(1, "b"), board.Job(2), false);
        ASSERT_TRUE(board.WaitStarted(2));
        Settle();
        EXPECT_EQ(board.Started(), (std::vector<int>{0, 2}));
        // Lets only job 0 end. Job 2 stays at the gate, so the place that opens for job 1 is the
        // one on its own site.
        board.Release(0);
        ASSERT_TRUE(board.WaitStarted(3));
        EXPECT_EQ(board.Started().back(), 1);
        board.Open();
        ASSERT_TRUE(board.WaitFinished(3));
        scheduler.Stop();
    }

    // The list with its first count entries sorted: jobs that start together on the scheduler's
    // threads record themselves in whichever order those threads run.
    std::vector<int> SortedFirst(std::vector<int> list, size_t count)
    {
        // Only the first entries are sorted, so the place of later ones still counts: 1, 0, 3
        // becomes 0, 1, 3, but 3, 0, 1 with a count of 2 becomes 0, 3, 1 and fails. The minimum
        // keeps a list that is too short from being sorted past its end.
        std::sort(list.begin(), list.begin() + std::min(count, list.size()));
        return list;
    }

    // A held job (one whose response nobody reads) counts against its origin alone: its places in
    // the tab and in the total go to the queue, the origin's stays taken, and once released it
    // counts again at once. A queued, ended or already held job cannot be held.
    TEST(RequestScheduler, HeldJobsCountAgainstTheirOriginAlone)
    {
        Board board;
        // Three places in all, two per tab and two per origin. Jobs 0 and 1 fill both the tab and
        // a.test, so job 2 is kept back by tab and origin, and job 3 by the tab alone.
        RequestScheduler scheduler(3, 2, 2);
        const uint64_t a0 = scheduler.Enqueue(Key(1, "https://a.test"), board.Job(0), false);
        const uint64_t a1 = scheduler.Enqueue(Key(1, "https://a.test"), board.Job(1), false);
        const uint64_t a2 = scheduler.Enqueue(Key(1, "https://a.test"), board.Job(2), false);
        scheduler.Enqueue(Key(1, "https://b.test"), board.Job(3), false);
        ASSERT_TRUE(board.WaitStarted(2));
        Settle();
        // The first two start side by side, on two of the scheduler's threads, in either order.
        EXPECT_EQ(SortedFirst(board.Started(), 2), (std::vector<int>{0, 1}));
        EXPECT_FALSE(scheduler.HandleOf(a2).Hold());
        EXPECT_TRUE(scheduler.HandleOf(a0).Hold());
        EXPECT_TRUE(scheduler.HandleOf(a1).Hold());
        // A second Hold is refused, or the job would give up its places twice.
        EXPECT_FALSE(scheduler.HandleOf(a1).Hold());
        ASSERT_TRUE(board.WaitStarted(3));
        Settle();
        // Holding jobs 0 and 1 freed the tab, so job 3 starts. Job 2 is ahead of it in the queue
        // but stays there, because the held jobs still fill a.test.
        EXPECT_EQ(SortedFirst(board.Started(), 2), (std::vector<int>{0, 1, 3}));
        RequestScheduler::Counts counts = scheduler.GetCounts();
        EXPECT_EQ(counts.running, 1u);
        EXPECT_EQ(counts.held, 2u);
        EXPECT_EQ(counts.queued, 1u);

        scheduler.HandleOf(a0).Release();
        scheduler.HandleOf(a1).Release();
        // A repeated Release must change nothing; the running count of 3 checked below would be
        // off if it counted the job again.
        scheduler.HandleOf(a1).Release();
        scheduler.Enqueue(Key(1, "https://c.test"), board.Job(4), false);
        Settle();
        EXPECT_EQ(board.Started().size(), 3u) << "a released job left its tab's place to another";
        counts = scheduler.GetCounts();
        // Three jobs run in a tab that allows two. Release does not wait for a free place, so the
        // limit can be passed for a while, and new jobs wait until the count has come down.
        EXPECT_EQ(counts.running, 3u);
        EXPECT_EQ(counts.held, 0u);

        // A job that ends while held leaves no count behind.
        EXPECT_TRUE(scheduler.HandleOf(a0).Hold());
        board.Release(0);
        ASSERT_TRUE(board.WaitFinished(1));
        // The job notes its end on the board before it returns to the scheduler, so the
        // scheduler's counts may lag a moment behind.
        Settle();
        counts = scheduler.GetCounts();
        EXPECT_EQ(counts.held, 0u);
        // Jobs 1 and 3. The end of job 0 opened a place on a.test for job 2, but the tab is still
        // full.
        EXPECT_EQ(counts.running, 2u);
        EXPECT_FALSE(scheduler.HandleOf(a0).Hold());
        board.Open();
        ASSERT_TRUE(board.WaitFinished(5));
        scheduler.Stop();
    }

    // Past MostHeld held jobs, one more that stops being read goes on counting as running, and
    // the handle may outlive its scheduler.
    TEST(RequestScheduler, HeldJobsAreBounded)
    {
        Board board;
        // Declared outside the inner block so that the handle is still there when the scheduler is
        // gone.
        RequestScheduler::JobHandle last;
        {
            const uint32_t jobs = RequestScheduler::MostHeld + 1;
            // All three limits equal the number of jobs, so every job runs at once and only
            // MostHeld can refuse a hold.
            RequestScheduler scheduler(jobs, jobs, jobs);
            std::vector<uint64_t> ids;
            for (uint32_t i = 0; i < jobs; ++i)
                ids.push_back(scheduler.Enqueue(Key(1, "https://a.test"), board.Job(int(i)), false));
            ASSERT_TRUE(board.WaitStarted(jobs));
            for (uint32_t i = 0; i < RequestScheduler::MostHeld; ++i)
                EXPECT_TRUE(scheduler.HandleOf(ids[i]).Hold());
            last = scheduler.HandleOf(ids.back());
            // The refused job keeps its place as a running one, which is why one running job is
            // counted below.
            EXPECT_FALSE(last.Hold());
            const RequestScheduler::Counts counts = scheduler.GetCounts();
            EXPECT_EQ(counts.held, RequestScheduler::MostHeld);
            EXPECT_EQ(counts.running, 1u);
            scheduler.Stop();
        }
        // With the scheduler destroyed, Hold must report failure and Release do nothing, without
        // reaching into the dead scheduler.
        EXPECT_FALSE(last.Hold());
        last.Release();
        // The jobs have stood at the gate through Stop and the scheduler's end. They use the
        // board, so the test must see them finish before the board goes.
        board.Open();
        ASSERT_TRUE(board.WaitFinished(RequestScheduler::MostHeld + 1));
    }

    TEST(RequestScheduler, ThreadsStartOnDemandUpToTheTotalLimit)
    {
        Board board;
        RequestScheduler scheduler;
        EXPECT_EQ(scheduler.GetCounts().threads, 0);
        scheduler.Enqueue(Key(1, "s0"), board.Job(0), false);
        // The thread is counted by the time Enqueue returns, so no waiting is needed here.
        EXPECT_EQ(scheduler.GetCounts().threads, 1);
        for (int i = 1; i < 10; ++i)
            scheduler.Enqueue(Key(1 + i, "s" + std::to_string(i)), board.Job(i), false);
        // Each job has its own tab and site, so neither of those limits applies and each job needs
        // a thread of its own.
        EXPECT_EQ(scheduler.GetCounts().threads, 10);
        for (int i = 10; i < 24; ++i)
            scheduler.Enqueue(Key(1 + i, "s" + std::to_string(i)), board.Job(i), false);
        ASSERT_TRUE(board.WaitStarted(24));
        EXPECT_EQ(scheduler.GetCounts().threads, 24);
        // The 25th job finds all 24 places taken. It has to wait in the queue and must not bring a
        // new thread with it.
        scheduler.Enqueue(Key(100, "s100"), board.Job(24), false);
        EXPECT_EQ(scheduler.GetCounts().threads, 24);
        board.Open();
        ASSERT_TRUE(board.WaitFinished(25));
        // Finished workers wait for more work instead of ending.
        for (int tries = 0; tries < 100 && scheduler.GetCounts().waiting != 24; ++tries)
            std::this_thread::sleep_for(20ms);
        // The loop above allows about two seconds for this, because a worker goes back to waiting
        // a little after its job has noted its end.
        EXPECT_EQ(scheduler.GetCounts().waiting, 24);
        EXPECT_EQ(scheduler.GetCounts().threads, 24);
        // Idle workers take new jobs without new threads.
        scheduler.Enqueue(Key(1, "s0"), board.Job(25, false), false);
        ASSERT_TRUE(board.WaitFinished(26));
        EXPECT_EQ(scheduler.GetCounts().threads, 24);
        scheduler.Stop();
    }

    // A limit of zero taken literally would leave each job queued for good, so the constructor
    // raises each limit to one.
    TEST(RequestScheduler, LimitOfZeroRunsOneAtATime)
    {
        Board board;
        RequestScheduler scheduler(0, 0, 0);
        EXPECT_EQ(scheduler.TotalLimit(), 1u);
        EXPECT_EQ(scheduler.TabLimit(), 1u);
        EXPECT_EQ(scheduler.OriginLimit(), 1u);
        for (int i = 0; i < 5; ++i)
            scheduler.Enqueue(Key(1 + i, "s" + std::to_string(i)), board.Job(i, false), false);
        ASSERT_TRUE(board.WaitFinished(5));
        EXPECT_EQ(board.maximum, 1);
        // With one job at a time and none urgent, jobs start in the order they were queued, even
        // though each belongs to a different tab.
        EXPECT_EQ(board.Started(), (std::vector<int>{0, 1, 2, 3, 4}));
        EXPECT_EQ(scheduler.GetCounts().threads, 1);
        scheduler.Stop();
    }

    TEST(RequestScheduler, CancelOwnerDropsOnlyItsQueuedJobs)
    {
        Board board;
        // One place in all: job 0 occupies it, so the jobs queued after it are sure to be in the
        // queue when the owner is cancelled.
        RequestScheduler scheduler(1, 12, 6);
        scheduler.Enqueue(Key(1, "a", 7), board.Job(0), false);
        ASSERT_TRUE(board.WaitStarted(1));
        scheduler.Enqueue(Key(1, "a", 7), board.Job(1), false);
        scheduler.Enqueue(Key(1, "a", 8), board.Job(2), false);
        scheduler.Enqueue(Key(1, "a", 7), board.Job(3), false);
        scheduler.CancelOwner(7);
        // Checked without waiting: CancelOwner must have called the dropped jobs with false, in
        // queue order, by the time it returns.
        EXPECT_EQ(board.dropped, (std::vector<int>{1, 3}));
        EXPECT_EQ(scheduler.GetCounts().queued, 1u);
        board.Open();
        ASSERT_TRUE(board.WaitFinished(2));
        // Job 0 belongs to the cancelled owner too, but it was running already. It does not look
        // at its cancel flag and so ends in the ordinary way.
        EXPECT_EQ(board.finished, (std::vector<int>{0, 2}));
        scheduler.Stop();
    }

    // A running job is called off through its cancel flag, which its own thread reads: CancelOwner
    // sets it for the owner's running jobs, a job's handle for that job, Stop for every one still
    // running. Running jobs were left to the server until then.
    TEST(RequestScheduler, RunningJobsAreCalledOffThroughTheirCancelFlag)
    {
        // The flag belongs to the job that the calling thread is running. The test's own thread
        // runs none.
        EXPECT_EQ(RequestScheduler::CurrentCancelFlag(), nullptr);
        std::mutex mutex;
        std::condition_variable changed;
        int started = 0;
        std::vector<int> calledOff;
        // A job that waits until its flag is set (10 s at most), then notes that it was called off.
        const auto job = [&](int label) -> core::Function<void(bool)> {
            return [&, label](bool run) {
                // Has to be fetched inside the job, on the thread that runs it; fetched where the
                // job is made, it would be null.
                const std::atomic<bool>* flag = RequestScheduler::CurrentCancelFlag();
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    ++started;
                    changed.notify_all();
                }
                if (!run || flag == nullptr)
                    return;
                // Polls the flag without holding the mutex, so the other jobs and the test can go
                // on meanwhile.
                for (int i = 0; i < 10000 && !flag->load(); ++i)
                    std::this_thread::sleep_for(1ms);
                std::lock_guard<std::mutex> lock(mutex);
                // Looks at the flag again, because the loop also ends when its time is up, and
                // such a job was not called off.
                if (flag->load())
                    calledOff.push_back(label);
                changed.notify_all();
            };
        };
        // Waits for enough labels and then compares the whole list, so a job called off by mistake
        // fails the check when its label is already there. The jobs note themselves in any order,
        // hence the sorted copy; the labels passed in must be ascending.
        const auto calledOffAre = [&](const std::vector<int>& labels) {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_for(lock, 10s, [&] { return calledOff.size() >= labels.size(); });
            std::vector<int> sorted = calledOff;
            std::sort(sorted.begin(), sorted.end());
            return sorted == labels;
        };
        // Four places for three jobs, so all of them run and none is merely dropped from the
        // queue.
        RequestScheduler scheduler(4, 12, 6);
        scheduler.Enqueue(Key(1, "a", 7), job(0), false);
        const uint64_t second = scheduler.Enqueue(Key(1, "a", 8), job(1), false);
        scheduler.Enqueue(Key(2, "b", 9), job(2), false);
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return started == 3; }));
        }
        // Each of the three ways must reach its own job and leave the others running: the owner
        // reaches job 0, the handle job 1, and Stop job 2, the only one left.
        scheduler.CancelOwner(7);
        EXPECT_TRUE(calledOffAre({0}));
        scheduler.HandleOf(second).Cancel();
        EXPECT_TRUE(calledOffAre({0, 1}));
        scheduler.Stop();
        EXPECT_TRUE(calledOffAre({0, 1, 2}));
    }

    TEST(RequestScheduler, StopDropsQueuedJobsAndLetsRunningOnesEnd)
    {
        Board board;
        {
            RequestScheduler scheduler(1, 12, 6);
            scheduler.Enqueue(Key(1, "a"), board.Job(0), false);
            ASSERT_TRUE(board.WaitStarted(1));
            for (int i = 1; i <= 5; ++i)
                scheduler.Enqueue(Key(1, "a"), board.Job(i), false);
            // Must return while job 0 still stands at the gate, which opens only further down. A
            // Stop that waited for running jobs would hang here.
            scheduler.Stop();
            EXPECT_EQ(board.dropped, (std::vector<int>{1, 2, 3, 4, 5}));
            // Nothing runs after Stop.
            scheduler.Enqueue(Key(1, "a"), board.Job(6), false);
            // A job offered after Stop is called with false during Enqueue itself, so its owner
            // always hears what became of it.
            EXPECT_EQ(board.dropped.back(), 6);
            // A second Stop has to be harmless, and the scheduler's destructor follows right after
            // it.
            scheduler.Stop();
        }
        // The running job outlives its scheduler and completes.
        board.Open();
        ASSERT_TRUE(board.WaitFinished(1));
        EXPECT_EQ(board.finished, (std::vector<int>{0}));
    }

    TEST(RequestScheduler, JobsQueuedByARunningJobAfterStopAreDropped)
    {
        Board board;
        RequestScheduler scheduler(1, 12, 6);
        // Starts as something other than 0, so that the 0 checked at the end must have come from
        // Enqueue.
        uint64_t id = 1;
        scheduler.Enqueue(Key(1, "a"),
                          [&](bool run) {
                              // Runs a board job inside this one, which holds it at the gate until
                              // the test has called Stop.
                              board.Job(0)(run);
                              id = scheduler.Enqueue(Key(1, "a"), board.Job(1), false);
                              // Noted last: once the test sees two finished jobs, id has been
                              // written, and the board's lock makes the value visible to the
                              // test's thread.
                              board.Job(2, false)(run);
                          },
                          false);
        ASSERT_TRUE(board.WaitStarted(1));
        scheduler.Stop();
        // Opens the gate for label 0 alone. Job 1 was made gated, but it is dropped and so never
        // gets there.
        board.Release(0);
        ASSERT_TRUE(board.WaitFinished(2));
        EXPECT_EQ(id, 0u);
        EXPECT_EQ(board.dropped, (std::vector<int>{1}));
        EXPECT_EQ(board.Started(), (std::vector<int>{0, 2}));
        EXPECT_EQ(scheduler.GetCounts().queued, 0u);
    }

    TEST(RequestScheduler, ThrowingJobsDoNotEndTheirWorker)
    {
        Board board;
        RequestScheduler scheduler(1, 12, 6);
        scheduler.Enqueue(Key(1, "a"), [](bool) { throw std::runtime_error("request failed"); }, false);
        scheduler.Enqueue(Key(1, "a"), [](bool) { throw core::Exception(); }, false);
        scheduler.Enqueue(Key(1, "a"), board.Job(1, false), false);
        // There is a single worker, so the third job can only end if that worker survived both
        // exceptions.
        ASSERT_TRUE(board.WaitFinished(1));
        const RequestScheduler::Counts counts = scheduler.GetCounts();
        EXPECT_EQ(counts.threads, 1);
        scheduler.Stop();
    }

    TEST(RequestScheduler, JobsMayEnqueueAndCancelFromInside)
    {
        Board board;
        // Two places are needed: the outer job keeps one while it waits for the job it queued.
        // With one place the inner job could not start until that wait timed out.
        RequestScheduler scheduler(2, 12, 6);
        scheduler.Enqueue(Key(1, "a", 1),
                          [&](bool run) {
                              // A dropped job must not go on to use the scheduler.
                              if (!run)
                                  return;
                              scheduler.Enqueue(Key(1, "a", 2), board.Job(1, false), false);
                              // The job it queued ends first, and this one still uses the
                              // scheduler after that: the test may end only when both have.
                              board.WaitFinished(1);
                              // Owner 3 has no jobs, so nothing is dropped. What counts is that
                              // the call returns when made from inside a running job.
                              scheduler.CancelOwner(3);
                              board.Job(0, false)(run);
                          },
                          false);
        ASSERT_TRUE(board.WaitFinished(2));
        EXPECT_EQ(board.finished, (std::vector<int>{1, 0}));
        scheduler.Stop();
    }

    TEST(RequestScheduler, WorkersAreNamedRequests)
    {
        Board board;
        std::wstring name;
        RequestScheduler scheduler;
        scheduler.Enqueue(Key(1, "a"),
                          [&](bool run) {
                              // mingw's headers do not declare it; kernel32 has it.
                              using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
                              const auto get = reinterpret_cast<GetDescription>(reinterpret_cast<void*>(
                                  GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
                              PWSTR description = nullptr;
                              // If the function is not found or fails, the name stays empty and
                              // the comparison at the end fails, so the check is not skipped in
                              // silence.
                              if (run && get != nullptr && SUCCEEDED(get(GetCurrentThread(), &description)))
                              {
                                  name = description;
                                  // The system allocates the description and the caller has to
                                  // free it, after the text has been copied into the string.
                                  LocalFree(description);
                              }
                              // Comes after the name is stored: the test reads it only once this
                              // job has noted its end under the board's lock.
                              board.Job(0, false)(run);
                          },
                          false);
        ASSERT_TRUE(board.WaitFinished(1));
        EXPECT_EQ(name, L"Requests");
        scheduler.Stop();
    }
}
}
