// The download object: its states, the bytes kept until the user chooses a
// target, the partial file beside the target and the final move.

#include "browser/downloads/Download.h"

#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace download_tests
{
using browser::downloads::Download;
using browser::downloads::DownloadInfo;
using browser::downloads::DownloadState;
using core::test::Std;
using namespace core::literals;

// Fixture that drives a download by hand in place of a network fetch. A test calls Respond, feeds
// bytes through Append and ends with Finish, while SetTarget may come before, between or after
// these steps. Bytes that arrive before the target are held in memory; later ones go to a partial
// file beside the target, which is moved into place once both the target and the whole body are
// there. Info gives the state after each step, and the disk is checked through ReadAll and
// Sibling.
class DownloadTest : public core::test::TemporaryFolderTest
{
protected:
    DownloadTest() : TemporaryFolderTest("dlo") {}

    core::RCPtr<Download> Make(const char* url = "http://example.test/file.bin")
    {
        // The new object goes straight into the counted pointer. The test that resets its pointer
        // relies on that being the last reference.
        return core::RCPtr<Download>(new Download(core::StringView(url), "http://example.test/"_sv, {}));
    }

    static bool Append(Download& download, const std::string& bytes)
    {
        // The result is passed on because false tells the fetching side to stop: it comes back
        // after a failure or a cancel.
        return download.Append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

    static std::string ReadAll(const core::PathName& path)
    {
        const core::Array<uint8_t> bytes = core::ReadWholeFile(path);
        return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
    }

    void WriteFile(const core::PathName& path, const std::string& bytes)
    {
        core::FileStream file(path, core::FileMode::Write | core::FileMode::Truncate);
        file.WriteAll(bytes.data(), bytes.size());
    }

    core::PathName Sibling(const core::PathName& path, const char* suffix)
    {
        // The suffix goes after the full path, extension included: "t.bin" with ".1.part" gives
        // "t.bin.1.part".
        return core::PathName(core::test::View(Std(path.ToNativeString()) + suffix));
    }
};

// Cancels itself while its final move is due.
class CancelDuringCommit : public Download
{
public:
    using Download::Download;

protected:
    // Cancel is entered again from inside the call that started the move, on the same thread. The
    // hook therefore must not run under a non-recursive lock that Cancel takes as well, or this
    // would hang.
    void BeforeCommit() override { Cancel(); }
};

TEST_F(DownloadTest, TargetChosenAfterWholeBodyCompletes)
{
    core::RCPtr<Download> download = Make();
    EXPECT_EQ(Std(download->Info().name), "file.bin");
    EXPECT_GT(download->Info().started, 0);
    // The response replaces what the constructor took from the first address: the final address is
    // stored, the name follows it, and the type is lowercased and loses its charset parameter.
    ASSERT_TRUE(download->Respond("http://example.test/final.txt"_sv, "Text/Plain; charset=utf-8"_sv, {}, 11));
    DownloadInfo info = download->Info();
    EXPECT_EQ(info.state, DownloadState::Waiting);
    EXPECT_EQ(Std(info.url), "http://example.test/final.txt");
    EXPECT_EQ(Std(info.type), "text/plain");
    EXPECT_EQ(Std(info.name), "final.txt");
    ASSERT_TRUE(info.size.HasValue());
    EXPECT_EQ(info.size.Value(), 11u);

    EXPECT_TRUE(Append(*download, "hello "));
    EXPECT_TRUE(Append(*download, "world"));
    // A finished body alone does not complete the download. Without a target it stays Waiting, and
    // SetTarget below does the writing and the move before it returns.
    download->Finish(true, {});
    EXPECT_EQ(download->Info().state, DownloadState::Waiting);

    const core::PathName target = At("final.txt");
    download->SetTarget(target);
    info = download->Info();
    EXPECT_EQ(info.state, DownloadState::Complete) << Std(info.error);
    EXPECT_EQ(info.received, 11u);
    EXPECT_EQ(Std(info.path), Std(target.ToNativeString()));
    // Both times may fall on the same clock tick, so equal values must pass.
    EXPECT_GE(info.ended, info.started);
    EXPECT_EQ(ReadAll(target), "hello world");
    EXPECT_FALSE(core::FileSystem::IsFile(Sibling(target, ".part")));

    // Final states do not change any more.
    download->Cancel();
    // Late events are ignored in a final state: the failure does not overwrite Complete, and
    // Respond reports false.
    download->Finish(false, "late"_sv);
    EXPECT_EQ(download->Info().state, DownloadState::Complete);
    EXPECT_FALSE(download->Respond("http://x/"_sv, {}, {}, {}));
}

TEST_F(DownloadTest, TargetFirstThenBodyStreamsThroughPartialFile)
{
    core::RCPtr<Download> download = Make();
    // The name in the header wins over "a.bin" from the address.
    ASSERT_TRUE(download->Respond("http://example.test/a.bin"_sv, {}, "attachment; filename=b.dat"_sv, {}));
    EXPECT_EQ(Std(download->Info().name), "b.dat");
    // These two bytes arrive before there is a target, so they must reach the file ahead of "cd".
    // They count as received too: 2 buffered and 2 streamed make the 4 checked below.
    download->AppendBuffered(core::Array<uint8_t>{'a', 'b'});
    const core::PathName target = At("b.dat");
    // The old text has 26 bytes and the new body only 4, so overwriting in place without
    // truncation would leave a visible tail.
    WriteFile(target, "old content that is longer");
    download->SetTarget(target);
    EXPECT_EQ(download->Info().state, DownloadState::Downloading);
    EXPECT_TRUE(Append(*download, "cd"));
    // Until Finish, the new bytes live only under the partial name.
    EXPECT_TRUE(core::FileSystem::IsFile(Sibling(target, ".part")));
    download->Finish(true, {});
    const DownloadInfo info = download->Info();
    EXPECT_EQ(info.state, DownloadState::Complete) << Std(info.error);
    EXPECT_EQ(info.received, 4u);
    // The old file at the target is replaced.
    EXPECT_EQ(ReadAll(target), "abcd");
    EXPECT_FALSE(core::FileSystem::IsFile(Sibling(target, ".part")));
}

TEST_F(DownloadTest, AFailedFinalMoveLeavesWhatWasAtTheTarget)
{
    core::RCPtr<Download> download = Make();
    ASSERT_TRUE(download->Respond("http://example.test/a.bin"_sv, {}, {}, {}));
    // A folder holds the target's name: the move cannot replace it.
    const core::PathName target = At("taken");
    core::FileSystem::CreateDirectory(target);
    // The file inside shows afterwards that the folder was neither removed nor emptied to make
    // room.
    WriteFile(At("taken/kept.txt"), "kept");
    download->SetTarget(target);
    // Appending still works because the partial file has its own name beside the folder. The
    // trouble shows only when Finish tries the move, so that is where the state becomes Failed.
    EXPECT_TRUE(Append(*download, "new"));
    download->Finish(true, {});
    const DownloadInfo info = download->Info();
    EXPECT_EQ(info.state, DownloadState::Failed);
    EXPECT_NE(Std(info.error).find("could not take the place of"), std::string::npos) << Std(info.error);
    EXPECT_EQ(ReadAll(At("taken/kept.txt")), "kept");
}

TEST_F(DownloadTest, WholeBodyAtOnce)
{
    core::RCPtr<Download> download = Make("data:text/html,hi");
    // This one call stands for response, body and end together. The size is taken from the body, 2
    // bytes, and as the data address offers no file name, the type supplies the extension of
    // "download.html".
    download->StartWithBody(core::Array<uint8_t>{'h', 'i'}, "text/html"_sv);
    DownloadInfo info = download->Info();
    EXPECT_EQ(info.state, DownloadState::Waiting);
    EXPECT_EQ(Std(info.name), "download.html");
    EXPECT_EQ(info.received, 2u);
    ASSERT_TRUE(info.size.HasValue());
    EXPECT_EQ(info.size.Value(), 2u);
    // A second body is ignored.
    download->StartWithBody(core::Array<uint8_t>{'x'}, "text/plain"_sv);
    const core::PathName target = At("page.html");
    download->SetTarget(target);
    // The body was already whole, so choosing the target completes the download without a call to
    // Finish.
    EXPECT_EQ(download->Info().state, DownloadState::Complete);
    EXPECT_EQ(ReadAll(target), "hi");
}

TEST_F(DownloadTest, TakenPartialNamesAreSkippedAndExhaustionFails)
{
    const core::PathName target = At("t.bin");
    // A partial file that already exists belongs to someone else. It must be neither overwritten
    // nor moved, which the last check of this block confirms.
    WriteFile(Sibling(target, ".part"), "someone else's");
    {
        core::RCPtr<Download> download = Make();
        ASSERT_TRUE(download->Respond("http://example.test/t.bin"_sv, {}, {}, {}));
        download->SetTarget(target);
        EXPECT_TRUE(Append(*download, "x"));
        // The next candidate puts a number before the ending: after "t.bin.part" comes
        // "t.bin.1.part".
        EXPECT_TRUE(core::FileSystem::IsFile(Sibling(target, ".1.part")));
        download->Finish(true, {});
        EXPECT_EQ(download->Info().state, DownloadState::Complete);
        EXPECT_EQ(ReadAll(target), "x");
        EXPECT_EQ(ReadAll(Sibling(target, ".part")), "someone else's");
    }
    // Together with the plain ".part" from above, the numbers 1 to 99 occupy all 100 candidate
    // names. Number 1 is free again by now, since the first download moved its file to the target.
    for (int i = 1; i < 100; ++i)
        WriteFile(Sibling(target, (std::string(".") + std::to_string(i) + ".part").c_str()), "");
    core::RCPtr<Download> download = Make();
    ASSERT_TRUE(download->Respond("http://example.test/t.bin"_sv, {}, {}, {}));
    download->SetTarget(target);
    // SetTarget gives no result to check here, so the failure is observed through Append, which
    // returns false.
    EXPECT_FALSE(Append(*download, "x"));
    const DownloadInfo info = download->Info();
    EXPECT_EQ(info.state, DownloadState::Failed);
    // The message names the last candidate tried, not the target.
    EXPECT_EQ(Std(info.error), Std(target.ToNativeString()) + ".99.part could not be written");
}

TEST_F(DownloadTest, CancelDuringFinalMoveIsIgnored)
{
    core::RCPtr<Download> download(new CancelDuringCommit("http://example.test/c.txt"_sv, {}, {}));
    ASSERT_TRUE(download->Respond("http://example.test/c.txt"_sv, {}, {}, {}));
    EXPECT_TRUE(Append(*download, "content"));
    download->Finish(true, {});
    // The body is already finished, so this call starts the final move and runs the hook with its
    // Cancel. By then the cancel comes too late: the state ends as Complete and the file is in
    // place.
    download->SetTarget(At("c.txt"));
    EXPECT_EQ(download->Info().state, DownloadState::Complete);
    EXPECT_EQ(ReadAll(At("c.txt")), "content");
}

TEST_F(DownloadTest, FailuresAndCancellation)
{
    {
        core::RCPtr<Download> download = Make();
        // With no reason given, the error text depends on how far the download got: this one
        // before any response, "The download was cut short" after one.
        download->Finish(false, {});
        EXPECT_EQ(download->Info().state, DownloadState::Failed);
        EXPECT_EQ(Std(download->Info().error), "No response came");
    }
    {
        core::RCPtr<Download> download = Make();
        ASSERT_TRUE(download->Respond("http://example.test/p.bin"_sv, {}, {}, {}));
        download->SetTarget(At("p.bin"));
        EXPECT_TRUE(Append(*download, "partial"));
        EXPECT_TRUE(core::FileSystem::IsFile(At("p.bin.part")));
        download->Finish(false, {});
        const DownloadInfo info = download->Info();
        EXPECT_EQ(info.state, DownloadState::Failed);
        EXPECT_EQ(Std(info.error), "The download was cut short");
        EXPECT_NE(info.ended, 0);
        // A failure removes the partial file and leaves nothing under the target's name.
        EXPECT_FALSE(core::FileSystem::IsFile(At("p.bin.part")));
        EXPECT_FALSE(core::FileSystem::IsFile(At("p.bin")));
    }
    {
        core::RCPtr<Download> download = Make();
        download->Cancel();
        EXPECT_EQ(download->Info().state, DownloadState::Cancelled);
        // A cancel is the user's choice and not an error, so the text stays empty.
        EXPECT_EQ(Std(download->Info().error), "");
        // A refused response must not change the record: the address remains the first one, and
        // the offered size of 3 is not stored.
        EXPECT_FALSE(download->Respond("http://example.test/x"_sv, "text/plain"_sv, {}, 3));
        const DownloadInfo info = download->Info();
        EXPECT_EQ(Std(info.url), "http://example.test/file.bin");
        EXPECT_FALSE(info.size.HasValue());
        EXPECT_FALSE(Append(*download, "x"));
    }
    {
        // The last reference takes an unfinished partial file with it.
        core::RCPtr<Download> download = Make();
        ASSERT_TRUE(download->Respond("http://example.test/r.bin"_sv, {}, {}, {}));
        download->SetTarget(At("r.bin"));
        EXPECT_TRUE(Append(*download, "abc"));
        EXPECT_TRUE(core::FileSystem::IsFile(At("r.bin.part")));
        // No Finish or Cancel was called, so the cleanup has to come from the destructor.
        download.Reset();
        EXPECT_FALSE(core::FileSystem::IsFile(At("r.bin.part")));
    }
}

TEST_F(DownloadTest, LargeBodyWithoutTargetHoldsTheFetchBack)
{
    // One piece is 1 MiB, so the 34 pieces below exceed the 32 MiB limit by two.
    const std::string piece(1 << 20, 'z');
    // The blocked fetch can be released in two ways: mode 0 chooses a target, mode 1 cancels.
    for (int mode = 0; mode < 2; ++mode)
    {
        core::RCPtr<Download> download = Make();
        ASSERT_TRUE(download->Respond("http://example.test/big.bin"_sv, {}, {}, {}));
        std::atomic<int> appended{0};
        std::atomic<bool> refused{false};
        // Append blocks when the buffer is full, so it needs its own thread. The lambda holds
        // references to locals of this loop pass; both branches must join before the pass ends.
        std::thread fetcher([&] {
            for (int i = 0; i < 34; ++i)
            {
                if (!Append(*download, piece))
                {
                    refused = true;
                    return;
                }
                ++appended;
            }
        });
        // 32 pieces fill the buffer to 32 MiB; the 33rd waits.
        for (int i = 0; i < 2000 && appended < 32; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The loop above waits up to 10 seconds for piece 32. This extra pause gives a wrongly
        // accepted 33rd piece time to show up.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The checks up to the join are non-fatal on purpose of need: a fatal one would return
        // while the thread is still joinable, and its destructor would end the process.
        EXPECT_EQ(appended.load(), 32);
        // The waiting piece is not counted as received until it is accepted.
        EXPECT_EQ(download->Info().received, uint64_t(32) << 20);
        if (mode == 0)
        {
            download->SetTarget(At("big.bin"));
            fetcher.join();
            EXPECT_FALSE(refused.load());
            // Finish may come only after the join, when all 34 pieces have been handed over;
            // earlier it would end the body while pieces were still arriving.
            download->Finish(true, {});
            const DownloadInfo info = download->Info();
            EXPECT_EQ(info.state, DownloadState::Complete) << Std(info.error);
            EXPECT_EQ(core::FileSystem::GetInfo(At("big.bin")).Value().size, uint64_t(34) << 20);
        }
        else
        {
            // Cancel must wake the blocked Append and make it return false. Otherwise the join
            // below would never return.
            download->Cancel();
            fetcher.join();
            EXPECT_TRUE(refused.load());
            EXPECT_EQ(download->Info().state, DownloadState::Cancelled);
        }
    }
}
}
