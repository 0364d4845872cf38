#include "platform/desktop/PanelStacking.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvo {

namespace {

using PanelStacking::Panel;
using PanelStacking::TopWindow;

// A request, written as "client>sibling" (above) or "client<sibling" (below).
std::vector<std::string> describe(const std::vector<PanelStacking::Move>& moves) {
    std::vector<std::string> text;
    for (const auto& move : moves) {
        text.push_back(std::to_string(move.panel->client) + (move.below ? "<" : ">") + std::to_string(move.sibling));
    }
    return text;
}

} // namespace

TEST(PanelStackingTest, PlansOnlyWhatIsOutOfPlace) {
    // Windows 1..9 are other applications'; 10+ are our panels (their frame is 100 more when managed).
    struct Case {
        const char* name;
        std::vector<TopWindow> stack;
        std::vector<Panel> panels;
        std::vector<std::string> moves;
    };
    const std::vector<Case> cases = {
        {"in order: nothing",
         {{1, false}, {10, false}, {11, false}},
         {{10, 10, 3, 1, false}, {11, 11, 25, 2, false}},
         {}},
        {"a lower level on top goes back under the higher one, one request",
         {{1, false}, {11, false}, {10, false}},
         {{10, 10, 3, 1, false}, {11, 11, 25, 2, false}},
         {"10<11"}},
        {"front order within a level",
         {{11, false}, {10, false}, {12, false}},
         {{10, 10, 3, 3, false}, {11, 11, 3, 1, false}, {12, 12, 3, 2, false}},
         {"12<10"}},
        {"without a manager, another window above our panels: the panels go above it",
         {{10, false}, {11, false}, {1, false}},
         {{10, 10, 3, 1, false}, {11, 11, 25, 2, false}},
         {"11>1", "10<11"}},
        {"an ordinary-level panel may stay under other windows",
         {{10, false}, {1, false}},
         {{10, 10, 0, 1, false}},
         {}},
        {"menus (override-redirect) above the panels are left there",
         {{1, false}, {10, false}, {5, true}},
         {{10, 10, 25, 1, false}},
         {}},
        {"managed: the manager's raise of a bubble over the bar is undone by asking for the bar above the bubble",
         {{1, false}, {111, false}, {110, false}},
         {{10, 110, 3, 1, true}, {11, 111, 25, 2, true}},
         {"11>10"}},
        {"managed panels are not pushed above other windows: their above state does that",
         {{110, false}, {1, false}},
         {{10, 110, 3, 1, true}},
         {}},
        {"an unmanaged overlay goes right under the managed bar, above the ordinary windows",
         {{20, false}, {1, false}, {111, false}},
         {{20, 20, 3, 1, false}, {11, 111, 25, 2, true}},
         {"20<111"}},
        {"an unmanaged overlay on its own goes above the top ordinary window",
         {{20, false}, {1, false}, {2, false}},
         {{20, 20, 2, 1, false}},
         {"20>2"}},
        {"a bar raised by the manager over the overlay stays: the overlay is under it anyway",
         {{1, false}, {20, false}, {111, false}},
         {{20, 20, 3, 1, false}, {11, 111, 25, 2, true}},
         {}},
        {"the overlay stays under the bubble after a stroke",
         {{1, false}, {20, false}, {110, false}, {111, false}},
         {{20, 20, 3, 1, false}, {10, 110, 3, 2, true}, {11, 111, 25, 3, true}},
         {}},
        {"an overlay left under a managed panel of its level that it was ordered in front of goes above it, and a "
         "lower overlay above it goes under it",
         {{21, false}, {22, false}, {110, false}, {111, false}},
         {{22, 22, 2, 4, false}, {10, 110, 3, 1, true}, {21, 21, 3, 3, false}, {11, 111, 25, 2, true}},
         {"21<111"}},
        {"a panel not mapped yet is left out",
         {{1, false}, {10, false}},
         {{10, 10, 3, 2, false}, {11, 11, 3, 1, false}},
         {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(PanelStacking::plan(c.stack, c.panels, true)), c.moves) << c.name;
    }
}

// A manager that can only raise (xfwm4): each managed panel from the first one out of place is raised in turn.
TEST(PanelStackingTest, ManagersThatOnlyRaiseGetRaisesInOrder) {
    const std::vector<TopWindow> stack = {{112, false}, {111, false}, {110, false}};
    const std::vector<Panel> panels = {{10, 110, 3, 1, true}, {11, 111, 25, 2, true}, {12, 112, 25, 3, true}};
    EXPECT_EQ(describe(PanelStacking::plan(stack, panels, false)), (std::vector<std::string>{"11>0", "12>0"}));
    EXPECT_EQ(describe(PanelStacking::plan(stack, panels, true)), (std::vector<std::string>{"11>10", "12>11"}));
    const std::vector<TopWindow> fine = {{110, false}, {111, false}, {112, false}};
    EXPECT_TRUE(PanelStacking::plan(fine, panels, false).empty());
}

// The same mending asked again: under a manager only once the pause has passed, without one at once (the board
// raising itself over the bar again is put back at once).
TEST(PanelStackingTest, AManagerIsAskedForTheSameMendingOnlyAfterAPause) {
    constexpr int64_t pause = PanelStacking::Mendings::askAgainAfterMs;
    struct Ask {
        std::size_t order;
        int64_t atMs;
        bool waits;
    };
    struct Case {
        const char* name;
        bool managerRuns;
        std::vector<Ask> asks;
    };
    const std::vector<Case> cases = {
        {"under a manager, the same order waits until the pause has passed",
         true,
         {{7, 0, false}, {7, 10, true}, {7, pause, true}, {7, pause + 1, false}, {7, pause + 2, true}}},
        {"under a manager, another order goes at once",
         true,
         {{7, 0, false}, {8, 5, false}, {7, 6, true}, {8, 7, true}}},
        {"without a manager, every mending goes at once",
         false,
         {{7, 0, false}, {7, 1, false}, {7, 1, false}, {8, 2, false}}},
    };
    for (const Case& c : cases) {
        PanelStacking::Mendings mendings;
        for (const Ask& ask : c.asks) {
            EXPECT_EQ(mendings.waits(ask.order, ask.atMs, c.managerRuns), ask.waits)
                << c.name << ": order " << ask.order << " at " << ask.atMs << " ms";
        }
    }
}

// A window moved or resized in place needs no look at the order; one that went elsewhere in it does.
TEST(PanelStackingTest, OnlyAConfigureThatChangesTheSiblingBeneathCanChangeTheOrder) {
    PanelStacking::OrderWatch watch;
    struct Notice {
        uint32_t window;
        uint32_t sibling;
        bool changes;
    };
    const std::vector<Notice> notices = {
        {5, 4, true},  // not seen before
        {5, 4, false}, // moved
        {5, 4, false}, // moved again
        {6, 5, true},  // another window, not seen before
        {5, 6, true},  // raised over it
        {5, 6, false},
        {5, 0, true}, // lowered to the bottom
    };
    for (std::size_t i = 0; i < notices.size(); ++i) {
        EXPECT_EQ(watch.configured(notices[i].window, notices[i].sibling), notices[i].changes) << "notice " << i;
    }
    watch.forget(5);
    EXPECT_TRUE(watch.configured(5, 0)) << "a destroyed window's id used again";
}

} // namespace zelvo
