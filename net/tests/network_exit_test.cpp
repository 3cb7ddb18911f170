// Leaving a network game from the program's comm calls: the transport and the network-mode
// settings are cleared, a host stops listening, and a reported disconnection says so and leaves
// the game too.
#include "net/comm.h"
#include "net/comm_layer.h"
#include "net/input_comm.h"
#include "net/sys_comm.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

namespace {

TEST(NetworkExit, LeavingClearsTheTransportAndTheNetworkModeSettings) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.ResetForTests();
    const char* const keys[] = {"IS_ONLINE_FLOW", "IS_PC_DIRECT_IP", "IS_PC_LAN_GAME",
                                "IS_PC_ONLINE",   "IS_PS2_ONLINE",   "IS_XBOX_ONLINE",
                                "IS_MODEM_GAME"};
    for (int report = 0; report < 2; ++report) {
        for (const char* key : keys)
            db.SetInt(key, 1);
        db.SetInt("IS_DISCONNECTED", 0);
        COMM_command(3, Comm::TRANSPORT_LAN);
        ASSERT_TRUE(COMM_isLanGame());
        SysComm_instance().setHosting(true);
        SysComm_instance().setMultiLink(true);
        if (report)
            COMM_reportDisconnect();
        else
            COMM_leaveNetworkGame();
        EXPECT_FALSE(COMM_isLanGame());
        EXPECT_FALSE(SysComm_instance().hosting());
        EXPECT_FALSE(SysComm_instance().multiLink()) << "no slot listens again";
        for (const char* key : keys)
            EXPECT_EQ(db.GetInt(key), 0) << key;
        EXPECT_EQ(db.GetInt("IS_DISCONNECTED"), report) << "only a report marks the loss";
    }
    db.ResetForTests();
}

} // namespace
