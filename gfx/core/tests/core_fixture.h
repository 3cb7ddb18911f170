// A started core for each test, shut down after it.
#pragma once
#include "gfx/core/object_registry.h"
#include "gfx/core/type_registry.h"

#include <gtest/gtest.h>

namespace core_fixture {

class CoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QvglCore::Init(), 1);
        types = QvglCore::GetTypeRegistry();
        registry = QvglCore::GetObjectRegistry();
    }
    void TearDown() override { QvglCore::Shutdown(); }
    QvglCore::QvglTypeRegistry* types = nullptr;
    QvglCore::QvglObjectRegistry* registry = nullptr;
};

} // namespace core_fixture
