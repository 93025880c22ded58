// The front's memory accounting without sockets: unsent answer bytes against
// --answer-memory (a cached list sent to many connections counts once), and
// unfinished request heads against their total and per-address bounds.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/front/answer_budget.h"

namespace fav::server::testing {
namespace {

TEST(AnswerBudget, OwnBytesCountUntilSentOrReleased) {
    AnswerBudget budget(1000);
    AnswerHold a, b;
    budget.Hold(a, 600);
    budget.Hold(b, 400);
    EXPECT_EQ(budget.held(), 1000u);
    EXPECT_EQ(budget.answers(), 2u);
    EXPECT_FALSE(budget.over());  // the limit itself is allowed
    // Holding again (an answer refused after a partial one) replaces the count.
    budget.Hold(b, 401);
    EXPECT_EQ(budget.held(), 1001u);
    EXPECT_TRUE(budget.over());

    budget.Sent(a, 100);
    EXPECT_EQ(budget.held(), 501u);
    EXPECT_FALSE(budget.over());
    budget.Sent(a, 200);  // a count never grows by a send
    EXPECT_EQ(budget.held(), 501u);
    EXPECT_EQ(budget.TakeFreed(), 500u);
    EXPECT_EQ(budget.TakeFreed(), 0u);  // told once

    budget.Release(a);
    budget.Release(a);  // a second release frees nothing more
    EXPECT_EQ(budget.held(), 401u);
    EXPECT_EQ(budget.answers(), 1u);
    budget.Release(b);
    EXPECT_EQ(budget.held(), 0u);
    EXPECT_EQ(budget.answers(), 0u);
    EXPECT_EQ(budget.TakeFreed(), 501u);
}

TEST(AnswerBudget, ASharedBodyCountsOnceUntilItsLastHolderLetsGo) {
    AnswerBudget budget(10'000);
    const auto list = std::make_shared<const std::string>(3000, 'x');
    const auto other = std::make_shared<const std::string>(500, 'y');
    AnswerHold holds[4];
    for (AnswerHold& hold : holds)
        budget.Hold(hold, 100, list);
    EXPECT_EQ(budget.held(), 4 * 100 + 3000u);
    budget.Hold(holds[0], 100, list);  // the same body again: still once
    EXPECT_EQ(budget.held(), 4 * 100 + 3000u);
    AnswerHold lone;
    budget.Hold(lone, 0, other);
    EXPECT_EQ(budget.held(), 4 * 100 + 3500u);

    for (int i = 0; i < 3; ++i)
        budget.Release(holds[i]);
    EXPECT_EQ(budget.held(), 100 + 3500u) << "the body stays while one connection sends it";
    budget.Release(holds[3]);
    EXPECT_EQ(budget.held(), 500u);
    EXPECT_EQ(holds[3].sharedBody, nullptr) << "a released hold keeps no body alive";
    budget.TakeFreed();
    budget.Release(lone);
    EXPECT_EQ(budget.held(), 0u);
    EXPECT_EQ(budget.TakeFreed(), 500u);
}

TEST(HeadBudget, BoundsTheTotalAndEachAddress) {
    struct Step {
        const char* what;
        std::string address;
        int connection;  // which of three connections' counts it changes
        std::size_t bytes;
        bool over;  // for that address after the step
        std::size_t total;
    };
    const Step steps[] = {
        {"a first head", "10.0.0.1", 0, 300, false, 300},
        {"the same address's second connection passes its share", "10.0.0.1", 1, 101, true, 401},
        {"another address is not held to the first one's share", "10.0.0.2", 2, 100, false, 501},
        {"a freed buffer gives the share back", "10.0.0.1", 1, 0, false, 400},
        {"a trusted proxy counts only in the total", "", 1, 350, false, 750},
        {"past the total, every address is over", "10.0.0.2", 2, 260, true, 910},
    };
    HeadBudget budget(900, 400);
    std::size_t counted[3] = {};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        budget.Count(step.address, counted[step.connection], step.bytes);
        EXPECT_EQ(counted[step.connection], step.bytes);
        EXPECT_EQ(budget.Over(step.address), step.over);
        EXPECT_EQ(budget.held(), step.total);
    }
    EXPECT_EQ(budget.TakeFreed(), 101u);
}

}  // namespace
}  // namespace fav::server::testing
