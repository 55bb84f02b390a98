#pragma once
// A test fixture: the sessions served by a link control in this process, listening
// as "dunmark" on a free loopback port, over a fresh report database seeded with
// patient P1 and its request E1. Test-only; the test's main thread.

#include "message_link/CCorvinaCtrl.h"
#include "report_server/sessions/CSessionServer.h"
#include "report_server/sessions/testing/LinkTestProcess.h"
#include "report_server/sessions/testing/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace session_test {

class ServedSessionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = FreeLoopbackPort();
        ASSERT_TRUE(control.CreateServer("dunmark", port));
        data.AddPatient("P1", "王五");
        data.AddRequest("E1", "P1", "CT", "2026-03-10 09:15:00", "1.2.3");
    }
    void TearDown() override { control.CloseServer("dunmark"); }

    TestDatabase data;
    UserTable users = MakeUsers();
    CCorvinaCtrl control;
    CSessionServer server{data.db, users, control};
    int port = 0;
};

}  // namespace session_test
