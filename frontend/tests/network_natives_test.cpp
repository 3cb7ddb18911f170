// The LAN and peer-to-peer natives as the screens call them, before any session exists: empty
// answers, and no call that needs a session or the host's authority reports success.
#include "frontend/native_table.h"
#include "platform/mem/mem.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NetworkNatives, WithoutASessionTheyAnswerEmptyAndRefuse) {
    MEM_reset();
    ASSERT_GT(MEM_initmalloc(8 << 20), 0);
    SettingsDatabase::Instance().ResetForTests();
    const std::pair<const char*, const char*> cases[] = {
        {"Network_GetMachineListAndMessages", "rtype=obj&num=0"},
        {"Network_GetGameList", "rtype=obj&num=0"},
        {"Network_JoinGame?name=Lobby&n=0&ip=127.0.0.1&x=", "0"},
        {"Network_DropPlayer?n=0&ip=127.0.0.1", "0"},
        {"Network_EjectPlayer?n=0&ip=127.0.0.1", "0"},
        {"Network_CheckConnection", "0"},
        {"PeerToPeer_IsConnected", "rtype=obj&connected=0"},
    };
    for (const auto& [request, reply] : cases)
        EXPECT_EQ(std::string(GUI::callNative(request).c_str()), reply) << request;
    SettingsDatabase::Instance().ResetForTests();
    MEM_reset();
}

} // namespace
