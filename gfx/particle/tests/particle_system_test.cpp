// Particle systems on the recording device: the timing wheel, deaths and renewals, the dense
// array and the linked order, the quads and the batches they are drawn in.
#include "gfx/particle/particle_system.h"
#include "gfx/render/tests/render_method_fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using gfx_test::rec::Op;
using QVGL::Particle;
using QVGL::ParticleSystem;

class Particles : public gfx_test::RenderMethods {
  protected:
    void SetUp() override {
        RenderMethods::SetUp();
        ASSERT_TRUE(system_.Init(0));
    }
    void TearDown() override {
        system_.Release();
        RenderMethods::TearDown();
    }
    QVGL::ParticleSystemExtension& E() { return system_.extension; }
    // Advances time to `now` as scene rendering does, then expires.
    uint32_t UpdateTo(float now) {
        E().step = now - E().now;
        E().now = now;
        return E().Update(&system_);
    }
    int32_t Spawn(float lifetime, float x) {
        const int32_t slot = system_.Spawn(lifetime);
        if (slot >= 0) E().particles[slot].x = x;
        return slot;
    }

    ParticleSystem system_;
};

TEST_F(Particles, AParticleDiesAtTheFirstUpdatePastItsTime) {
    ASSERT_TRUE(system_.InitPool(8));
    E().now = 10.0f;
    const int32_t slot = Spawn(0.5f, 1.0f);
    ASSERT_EQ(slot, 0);
    const int32_t node = E().particles[slot].node;
    EXPECT_EQ(E().wheel[118], node); // (int)(10.5 x 60) & 255
    EXPECT_EQ(UpdateTo(10.25f), 0u);
    EXPECT_EQ(UpdateTo(10.49f), 0u);
    EXPECT_EQ(UpdateTo(10.5f), 1u);
    EXPECT_EQ(E().liveCount, 0u);
    EXPECT_EQ(E().timeouts[node].time, -1.0f);
    EXPECT_EQ(E().freeTimeouts, node);
}

TEST_F(Particles, ALongPauseScansTheWholeWheel) {
    ASSERT_TRUE(system_.InitPool(8));
    E().now = 1.0f;
    Spawn(0.5f, 0.0f); // bucket 90
    Spawn(3.0f, 0.0f); // bucket 240, beyond the buckets a short step would scan
    EXPECT_EQ(UpdateTo(6.0f), 2u);
}

TEST_F(Particles, ADeadParticleIsReplacedByTheLast) {
    ASSERT_TRUE(system_.InitPool(16));
    for (int i = 0; i < 10; ++i)
        Spawn(i == 3 ? 1.0f : 10.0f, float(i));
    const int32_t movedNode = E().particles[9].node;
    EXPECT_EQ(UpdateTo(1.0f), 1u);
    EXPECT_EQ(E().liveCount, 9u);
    EXPECT_EQ(E().particles[3].x, 9.0f);
    EXPECT_EQ(E().particles[3].node, movedNode);
    EXPECT_EQ(E().map[movedNode], 3u);
}

TEST_F(Particles, AnExpireCallbackGivesANewLife) {
    ASSERT_TRUE(system_.InitPool(4));
    system_.expire = [](Particle* copy, ParticleSystem*) {
        copy->x += 100.0f; // owner words come back
        copy->node = 77;   // words past the first 17 do not
        return copy->x < 150.0f ? 2.0f : 0.0f;
    };
    const int32_t slot = Spawn(1.0f, 5.0f);
    const int32_t node = E().particles[slot].node;
    EXPECT_EQ(UpdateTo(1.0f), 0u);
    EXPECT_EQ(E().particles[slot].x, 105.0f);
    EXPECT_EQ(E().particles[slot].node, node);
    EXPECT_EQ(E().particles[slot].birth, 1.0f);
    EXPECT_EQ(E().particles[slot].inverseLifetime, 0.5f);
    EXPECT_EQ(E().timeouts[node].time, 3.0f);
    EXPECT_EQ(UpdateTo(2.9f), 0u);
    EXPECT_EQ(UpdateTo(3.0f), 1u); // the second callback lets it die
}

TEST_F(Particles, AFullPoolRefusesAndChangesNothing) {
    // The map holds 16-bit slots: a larger pool is refused rather than aliased.
    EXPECT_FALSE(system_.InitPool(70000));
    ASSERT_TRUE(system_.InitPool(2));
    EXPECT_TRUE(system_.InitPool(50)); // a pool exists: nothing happens
    EXPECT_EQ(E().capacity, 2u);
    EXPECT_EQ(Spawn(1.0f, 0.0f), 0);
    EXPECT_EQ(Spawn(1.0f, 0.0f), 1);
    EXPECT_EQ(Spawn(1.0f, 0.0f), -1);
    EXPECT_EQ(E().liveCount, 2u);
}

TEST_F(Particles, LinkedOrderIsNewestFirstAndSurvivesDeaths) {
    ParticleSystem linked;
    ASSERT_TRUE(linked.Init(1));
    ASSERT_TRUE(linked.InitPool(8));
    auto& e = linked.extension;
    for (int i = 0; i < 5; ++i) {
        const int32_t slot = linked.Spawn(i == 1 || i == 4 ? 1.0f : 5.0f);
        e.particles[slot].x = float(i);
    }
    e.step = e.now = 1.0f;
    EXPECT_EQ(e.Update(&linked), 2u);
    std::vector<float> order;
    std::set<int32_t> slots;
    for (int32_t s = e.activeHead; s >= 0 && order.size() < 10; s = e.particles[s].next) {
        order.push_back(e.particles[s].x);
        slots.insert(s);
    }
    EXPECT_EQ(order, (std::vector<float>{3, 2, 0}));
    EXPECT_EQ(slots, (std::set<int32_t>{0, 1, 2}));
    linked.Release();
}

TEST_F(Particles, QuadsFaceTheCameraWithTheirSizeAndColourOverLife) {
    ASSERT_TRUE(system_.InitPool(4));
    const int32_t slot = system_.Spawn(2.0f);
    Particle& p = E().particles[slot];
    p.x = 10.0f;
    p.y = 20.0f;
    p.z = -5.0f;
    p.angle = 256.0f + 64.0f; // a quarter turn, modulo 256
    p.u = 0.25f;
    p.v = 0.5f;
    p.size = 0.25f;
    p.startSize = 1.0f;
    p.sizeChange = 2.0f;
    p.startColour = 0xFF000000u;
    p.endColour = 0x00FF8040u;
    E().now = 1.0f; // half its life: size 2
    E().Draw(&system_);
    const QVGL::ParticleVertex* v = E().vertices;
    // A quarter turn: sin 1, cos 0 (to the table's precision).
    EXPECT_NEAR(v[0].x, 8.0f, 1e-5f);
    EXPECT_NEAR(v[0].y, 20.0f, 1e-5f);
    EXPECT_NEAR(v[1].x, 10.0f, 1e-5f);
    EXPECT_NEAR(v[1].y, 18.0f, 1e-5f);
    EXPECT_NEAR(v[3].x, 12.0f, 1e-5f);
    EXPECT_EQ(v[0].z, -5.0f);
    EXPECT_EQ(v[0].colour, 0x80804020u);
    EXPECT_EQ(v[3].u, 0.5f);
    EXPECT_EQ(v[3].v, 0.75f);
}

TEST_F(Particles, DrawnInBatchesOf2730Quads) {
    ASSERT_TRUE(system_.InitPool(2731));
    for (int i = 0; i < 2731; ++i) {
        const int32_t slot = system_.Spawn(1.0f);
        E().particles[slot].startSize = 1.0f;
    }
    gfx_test::rec::GetLog().clear();
    E().Draw(&system_);
    EXPECT_EQ(Calls(Op::DrawIndexedPrimitive),
              (std::vector<std::string>{"DrawIndexedPrimitive(4,0,10920,0,5460)",
                                        "DrawIndexedPrimitive(4,0,4,0,2)"}));
    // The fixed index list: quad q uses 4q, 4q+1, 4q+2, 4q+1, 4q+3, 4q+2.
    EXPECT_EQ(E().indexList[6 * 7 + 4], 4 * 7 + 3);
}

} // namespace
