// The contiguous particle list against a linked list doing the same: insertion of blanks at
// the front (across the end of the ring buffer and by moving into a larger one), removal of
// ranges from either side, of the dead and of the last ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <random>
#include <vector>

#include "particles/zr_spark_particle_list.h"

namespace {

std::vector<int> ids(const SparkParticleList& particles) {
    std::vector<int> out;
    for (const CSparkParticle& p : particles) {
        out.push_back(p.particleId);
    }
    return out;
}

std::vector<int> ids(const std::list<int>& reference) {
    return std::vector<int>(reference.begin(), reference.end());
}

TEST(SparkParticleList, KeepsTheOrderALinkedListKeepsThroughEveryChange) {
    SparkParticleList particles;
    std::list<int> reference;
    std::mt19937 random(7);
    int nextId = 0;
    // Blanks get ids once inserted, as the emission fills them.
    auto fillFront = [&](size_t n) {
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(particles[i].particleId, -1);  // a fresh blank
            EXPECT_EQ(particles[i].type, nullptr);
            particles[i].setId(nextId + static_cast<int>(i));
        }
        for (size_t i = n; i-- > 0;) {
            reference.push_front(nextId + static_cast<int>(i));
        }
        nextId += static_cast<int>(n);
    };
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const int op = static_cast<int>(random() % 5);
        const size_t size = particles.size();
        if (op <= 1) {
            // Small and large blocks: the large ones outgrow the room in front.
            const size_t n = random() % (op == 0 ? 8 : 300);
            particles.insertBlanks(n);
            fillFront(n);
        } else if (op == 2 && size > 0) {
            const size_t first = random() % size;
            const size_t count = random() % (size - first + 1);
            particles.erase(first, count);
            auto from = std::next(reference.begin(), static_cast<long>(first));
            reference.erase(from, std::next(from, static_cast<long>(count)));
        } else if (op == 3) {
            const int modulus = 2 + static_cast<int>(random() % 5);
            particles.removeIf(
                [modulus](const CSparkParticle& p) { return p.particleId % modulus == 0; });
            reference.remove_if([modulus](int id) { return id % modulus == 0; });
        } else if (size > 0) {
            const size_t n = random() % (size + 1);
            particles.truncate(n);
            reference.resize(n);
        }
        ASSERT_EQ(ids(particles), ids(reference));
        ASSERT_EQ(particles.size(), reference.size());
        ASSERT_EQ(particles.empty(), reference.empty());
        if (!reference.empty()) {
            ASSERT_EQ(particles.front().particleId, reference.front());
            ASSERT_EQ(particles.back().particleId, reference.back());
        }
    }
    particles.clear();
    EXPECT_TRUE(particles.empty());
    EXPECT_EQ(particles.capacity(), 0u);
    EXPECT_EQ(particles.begin(), particles.end());
}

TEST(SparkParticleList, OlderParticlesStayPutWhileTheBufferHoldsTheList) {
    SparkParticleList particles;
    CSparkParticle old;
    old.setId(5);
    old.age = 2.0f;
    particles.push_back(old);
    const CSparkParticle* where = &particles.back();
    particles.insertBlanks(10);  // across the start of the buffer
    particles.insertBlanks(3);
    particles.insertBlanks(0);
    EXPECT_EQ(&particles.back(), where);
    EXPECT_EQ(particles.size(), 14u);
    EXPECT_EQ(particles[13].particleId, 5);
    EXPECT_EQ(particles[13].age, 2.0f);
    // Erasing near the front moves the few in front, not the many behind.
    particles.erase(1, 2);
    EXPECT_EQ(&particles.back(), where);
    EXPECT_EQ(particles.size(), 12u);
    // Out of range erases nothing; a count past the end stops at it.
    particles.erase(12, 3);
    EXPECT_EQ(particles.size(), 12u);
    particles.erase(10, 100);
    EXPECT_EQ(particles.size(), 10u);
}

}  // namespace

TEST(SparkParticleList, ABurstGivesItsMemoryBackOnceItHasDiedOut) {
    SparkParticleList particles;
    particles.insertBlanks(10000);
    for (size_t i = 0; i < particles.size(); ++i) {
        particles[i].setId(static_cast<int>(i));
    }
    const size_t burst = particles.capacity();
    EXPECT_GE(burst, 10000u);
    // The dead leave from the end, a tenth at a time, as in the ageing pass.
    while (particles.size() > 100) {
        particles.truncate(particles.size() - particles.size() / 10 - 1);
        ASSERT_GE(particles.capacity(), particles.size());
    }
    EXPECT_LT(particles.capacity(), 4 * particles.size());
    EXPECT_LT(particles.capacity(), burst / 8);
    for (size_t i = 0; i < particles.size(); ++i) {
        ASSERT_EQ(particles[i].particleId, static_cast<int>(i));
    }
}
