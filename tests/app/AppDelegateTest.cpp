#include "app/AppDelegate.h"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

using State = RecorderController::State;
using Answer = AppDelegate::QuitAnswer;

TEST(AppDelegateTest, QuitIsRefusedWhileRecordingAndWaitsForTheSave) {
    const std::pair<State, Answer> cases[] = {
        {State::idle, Answer::now},           {State::setup, Answer::now},      {State::preparing, Answer::now},
        {State::recording, Answer::refuse},   {State::paused, Answer::refuse},  {State::saving, Answer::afterSave},
    };
    for (const auto& [state, answer] : cases) {
        EXPECT_EQ(AppDelegate::quitAnswer(state), answer) << static_cast<int>(state);
    }
    EXPECT_FALSE(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
}

} // namespace
} // namespace zelvo
