// The code under test reaches the folders above it through hooks; install them once for every
// test of this executable, as the program does at start-up.
#include "flow/layer_hooks.h"

#include <gtest/gtest.h>

namespace {
class LayerHooksEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { FLOW_installLayerHooks(); }
};
const ::testing::Environment* const gLayerHooks =
    ::testing::AddGlobalTestEnvironment(new LayerHooksEnvironment);
} // namespace
