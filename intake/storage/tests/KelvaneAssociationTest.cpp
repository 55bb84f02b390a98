// Association handling seen from a byte-level peer: rejections, an instance UID
// that is not a UID, the 50 association slots, the idle bound, the end of a
// released association, and closing one gate while associations are open on two.
#include "intake/storage/CKelvaneCtrl.h"
#include "intake/storage/testing/PeerTools.h"
#include "intake/storage/testing/RawDicomPeer.h"

#include "platform/loop/PumpingWait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using storage_test::RawDicomPeer;
using storage_test::TempFolder;

// How long the peer waits for an answer or for the gate to close: an idle
// machine answers in milliseconds, a sanitized build on a loaded one can keep
// the UI thread (which writes each record before the answer) busy for seconds.
constexpr int kAnswerMs = 30000;

constexpr const char* kCt = "1.2.840.10008.5.1.4.1.1.2";
constexpr const char* kVerification = "1.2.840.10008.1.1";

class KelvaneAssociationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_ctrl = std::make_unique<CKelvaneCtrl>();
        m_ctrl->SetTemppath(m_dir.WithSlash("store/temp"));
        m_ctrl->SetImagepath(m_dir.WithSlash("store/images"));
        m_port = storage_test::FreePort();
        ASSERT_TRUE(m_ctrl->CreateGate("STORE", "127.0.0.1", m_port, 1, 0));
    }
    void TearDown() override
    {
        m_ctrl.reset();
        CKelvaneCtrl::SetAssociationIdleBound(180s);
    }
    // Runs `work` on another thread while this (UI) thread keeps serving the gate.
    template <class F> auto OffThread(F work)
    {
        auto future = std::async(std::launch::async, work);
        platform::PumpUntil([&] { return future.wait_for(0s) == std::future_status::ready; }, 300s);
        return future.get();
    }

    TempFolder m_dir;
    std::unique_ptr<CKelvaneCtrl> m_ctrl;
    int m_port = 0;
};

TEST_F(KelvaneAssociationTest, RequestsAreRejectedWithTheirReasons)
{
    struct Case {
        const char* name;
        const char* calledAe;
        const char* context;
        int reason;  // 0: accepted
    };
    const Case cases[] = {
        {"accepted", "STORE", "1.2.840.10008.3.1.1.1", 0},
        {"other application context", "STORE", "1.2.3.4", 2},
        {"other called title", "NOTME", "1.2.840.10008.3.1.1.1", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = OffThread([&] {
            RawDicomPeer peer;
            EXPECT_TRUE(peer.Connect(m_port));
            EXPECT_TRUE(peer.SendAssociateRequest(c.calledAe, kVerification, c.context));
            std::optional<std::uint8_t> type = peer.ReadUnitType(kAnswerMs);
            if (type == 0x02) {
                EXPECT_TRUE(peer.Release(kAnswerMs));
            }
            return std::make_pair(type, peer.LastUnit());
        });
        ASSERT_TRUE(unit.first);
        if (c.reason == 0) {
            EXPECT_EQ(*unit.first, 0x02);
            continue;
        }
        ASSERT_EQ(*unit.first, 0x03);
        ASSERT_GE(unit.second.size(), 10u);
        EXPECT_EQ(unit.second[7], 1);  // rejected permanent
        EXPECT_EQ(unit.second[8], 1);  // service user
        EXPECT_EQ(unit.second[9], c.reason);
    }
}

TEST_F(KelvaneAssociationTest, InstanceUidThatIsNoUidIsRefusedAndWritesNothing)
{
    auto statuses = OffThread([&] {
        RawDicomPeer peer;
        std::vector<std::optional<std::uint16_t>> result;
        EXPECT_TRUE(peer.Connect(m_port));
        EXPECT_TRUE(peer.SendAssociateRequest("STORE", kCt));
        EXPECT_EQ(peer.ReadUnitType(kAnswerMs), 0x02);
        result.push_back(peer.Store(kCt, "../../../escaped", kAnswerMs));
        result.push_back(peer.Store(kCt, "1.2.3/../../4", kAnswerMs));
        result.push_back(peer.Store(kCt, "1.2.826.0.1.3680043.2.1125.99", kAnswerMs));
        EXPECT_TRUE(peer.Release(kAnswerMs));
        return result;
    });
    ASSERT_EQ(statuses.size(), 3u);
    ASSERT_TRUE(statuses[0] && statuses[1] && statuses[2]);
    EXPECT_EQ(*statuses[0], 0xC000);
    EXPECT_EQ(*statuses[1], 0xC000);
    EXPECT_EQ(*statuses[2], 0);  // the association goes on after a refusal
    // Only the good object was written, inside the store, with its record (which
    // the control writes on this thread shortly after the answer) and its mark,
    // which goes when the record is taken; beside them, the empty record files
    // the control makes ahead of its next commits.
    auto files = [&] {
        std::vector<fs::path> found;
        for (const auto& e : fs::recursive_directory_iterator(m_dir.Path()))
            if (e.is_regular_file() &&
                !(e.path().filename().string().rfind(".unrecorded-0-", 0) == 0 && e.file_size() == 0))
                found.push_back(e.path());
        return found;
    };
    EXPECT_TRUE(platform::PumpUntil([&] { return files().size() >= 3; }, 30s));
    // Nothing more once the association's thread has ended and what it posted ran.
    EXPECT_TRUE(platform::PumpUntil([&] { return m_ctrl->GetThreadTotle() == 0; }, 30s));
    platform::PumpPast(0ms);
    EXPECT_EQ(files().size(), 3u);
    EXPECT_TRUE(fs::exists(m_dir.Path() / "store/images/CT/1.2.826.0.1.3680043.2.1125.99"));
    EXPECT_TRUE(platform::PumpUntil([&] { return m_ctrl->GetFile(); }, 30s));
    EXPECT_FALSE(m_ctrl->GetFile());
    EXPECT_EQ(files(), std::vector<fs::path>{m_dir.Path() / "store/images/CT/1.2.826.0.1.3680043.2.1125.99"});
}

TEST_F(KelvaneAssociationTest, MarkGoesWithItsRecordWhereverTheHostPutTheFile)
{
    // The host may move or delete a stored file while it is told of it; the
    // hidden second name the file kept until its record was taken must go all
    // the same, or it would hold the image's data on disk until the next start.
    const fs::path images = m_dir.Path() / "store/images/CT";
    const fs::path moved = m_dir.Path() / "moved";
    struct Case {
        const char* name;
        const char* uid;
        bool keepFile;  // moved away, else deleted
    };
    const Case cases[] = {
        {"moved", "1.2.826.0.1.3680043.2.1125.31", true},
        {"deleted", "1.2.826.0.1.3680043.2.1125.32", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto status = OffThread([&] {
            RawDicomPeer peer;
            EXPECT_TRUE(peer.Connect(m_port));
            EXPECT_TRUE(peer.SendAssociateRequest("STORE", kCt));
            EXPECT_EQ(peer.ReadUnitType(kAnswerMs), 0x02);
            std::optional<std::uint16_t> s = peer.Store(kCt, c.uid, kAnswerMs);
            EXPECT_TRUE(peer.Release(kAnswerMs));
            return s;
        });
        ASSERT_EQ(status, std::optional<std::uint16_t>(0));
        ASSERT_TRUE(platform::PumpUntil([&] { return fs::exists(images / c.uid); }, 30s));
        if (c.keepFile)
            fs::rename(images / c.uid, moved);
        else
            fs::remove(images / c.uid);
        EXPECT_TRUE(platform::PumpUntil([&] { return m_ctrl->GetFile(); }, 30s));
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(images))
            left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{});
    }
}

TEST_F(KelvaneAssociationTest, RecordThatCannotBeWrittenIsReportedToThePeer)
{
    // The pick-up folder is replaced by a file: no record can be made there, so
    // the object is not reported as stored (the host would never learn of it).
    const fs::path pickUp = m_dir.Path() / "store/temp/new";
    fs::remove_all(pickUp);
    { std::ofstream(pickUp) << "not a folder"; }
    auto statuses = OffThread([&] {
        RawDicomPeer peer;
        std::vector<std::optional<std::uint16_t>> result;
        EXPECT_TRUE(peer.Connect(m_port));
        EXPECT_TRUE(peer.SendAssociateRequest("STORE", kCt));
        EXPECT_EQ(peer.ReadUnitType(kAnswerMs), 0x02);
        result.push_back(peer.Store(kCt, "1.2.826.0.1.3680043.2.1125.7", kAnswerMs));
        fs::remove(pickUp);
        fs::create_directory(pickUp);
        result.push_back(peer.Store(kCt, "1.2.826.0.1.3680043.2.1125.8", kAnswerMs));
        EXPECT_TRUE(peer.Release(kAnswerMs));
        return result;
    });
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0], std::optional<std::uint16_t>(0xA700));
    EXPECT_EQ(statuses[1], std::optional<std::uint16_t>(0));
    // Success came after the record: it is there at once.
    EXPECT_TRUE(m_ctrl->GetFile());
    EXPECT_FALSE(m_ctrl->GetFile());
}

TEST_F(KelvaneAssociationTest, FiftyFirstAssociationWaitsForAFreeSlot)
{
    std::vector<std::unique_ptr<RawDicomPeer>> peers;
    const int accepted = OffThread([&] {
        int count = 0;
        for (int i = 0; i < 50; ++i) {
            auto peer = std::make_unique<RawDicomPeer>();
            if (peer->Connect(m_port) && peer->SendAssociateRequest("STORE", kVerification) &&
                peer->ReadUnitType(kAnswerMs) == 0x02)
                ++count;
            peers.push_back(std::move(peer));
        }
        return count;
    });
    ASSERT_EQ(accepted, 50);
    EXPECT_EQ(m_ctrl->GetThreadTotle(), 50);

    RawDicomPeer last;
    const bool waited = OffThread([&] {
        return last.Connect(m_port) && last.SendAssociateRequest("STORE", kVerification) &&
               !last.ReadUnitType(700).has_value();
    });
    EXPECT_TRUE(waited);  // connected, but no answer while every slot is busy
    const bool servedAfterRelease = OffThread([&] {
        EXPECT_TRUE(peers[0]->Release(kAnswerMs));
        return last.ReadUnitType(kAnswerMs) == 0x02 && last.Release(kAnswerMs);
    });
    EXPECT_TRUE(servedAfterRelease);
    OffThread([&] {
        for (std::size_t i = 1; i < peers.size(); ++i)
            EXPECT_TRUE(peers[i]->Release(kAnswerMs));
        return 0;
    });
    EXPECT_TRUE(platform::PumpUntil([&] { return m_ctrl->GetThreadTotle() == 0; }, 30s));
}

TEST_F(KelvaneAssociationTest, SilentAssociationIsReleasedAfterTheIdleBound)
{
    CKelvaneCtrl::SetAssociationIdleBound(300ms);
    const int port = storage_test::FreePort();
    ASSERT_TRUE(m_ctrl->CreateGate("QUICK", "127.0.0.1", port, 1, 0));
    const bool closed = OffThread([&] {
        RawDicomPeer peer;
        return peer.Connect(port) && peer.SendAssociateRequest("QUICK", kVerification) &&
               peer.ReadUnitType(kAnswerMs) == 0x02 && peer.ClosedWithin(kAnswerMs);
    });
    EXPECT_TRUE(closed);
    EXPECT_TRUE(platform::PumpUntil([&] { return m_ctrl->GetThreadTotle() == 0; }, 30s));
}

TEST_F(KelvaneAssociationTest, ReleaseIsAnsweredAndAPeerThatStaysIsClosed)
{
    // The peer releases but keeps the connection open: it gets the release answer
    // as DICOM defines it, then the gate closes the connection itself.
    RawDicomPeer peer;
    const bool released = OffThread([&] {
        return peer.Connect(m_port) && peer.SendAssociateRequest("STORE", kCt) &&
               peer.ReadUnitType(kAnswerMs) == 0x02 && peer.Store(kCt, "1.2.3.4.5", kAnswerMs) == 0 &&
               peer.Release(kAnswerMs);
    });
    ASSERT_TRUE(released);
    const std::vector<std::uint8_t> answer{0x06, 0, 0, 0, 0, 4, 0, 0, 0, 0};
    EXPECT_EQ(peer.LastUnit(), answer);
    EXPECT_TRUE(OffThread([&] { return peer.ClosedWithin(kAnswerMs); }));
    EXPECT_TRUE(platform::PumpUntil([&] { return m_ctrl->GetThreadTotle() == 0; }, 30s));
    EXPECT_TRUE(fs::exists(m_dir.Path() / "store/images/CT/1.2.3.4.5"));
}

TEST_F(KelvaneAssociationTest, ClosingAGateEndsOnlyItsOwnAssociations)
{
    const int otherPort = storage_test::FreePort();
    ASSERT_TRUE(m_ctrl->CreateGate("OTHER", "127.0.0.1", otherPort, 1, 0));
    RawDicomPeer mine, other;
    const bool up = OffThread([&] {
        return mine.Connect(m_port) && mine.SendAssociateRequest("STORE", kVerification) &&
               mine.ReadUnitType(kAnswerMs) == 0x02 && other.Connect(otherPort) &&
               other.SendAssociateRequest("OTHER", kVerification) && other.ReadUnitType(kAnswerMs) == 0x02;
    });
    ASSERT_TRUE(up);
    EXPECT_EQ(m_ctrl->GetThreadTotle(), 2);

    EXPECT_TRUE(m_ctrl->CloasGate("STORE"));  // returns although the peer stays silent
    EXPECT_EQ(m_ctrl->GetThreadTotle(), 1);
    EXPECT_TRUE(OffThread([&] { return mine.ClosedWithin(kAnswerMs); }));
    EXPECT_TRUE(OffThread([&] { return other.Release(kAnswerMs); }));
    // The closed gate's port is free for a new gate.
    EXPECT_TRUE(m_ctrl->CreateGate("STORE", "127.0.0.1", m_port, 1, 0));
}

}  // namespace
