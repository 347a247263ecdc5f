#include "ui/FramePacer.h"

#include "ui/PhosphorScope.h"
#include "ui/WavetableView.h"

#include "helpers/DesktopWindows.h"
#include "helpers/UiTesting.h"
#include "ui/ThemeScope.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// At `at` ms, a tick (which takes a frame standing for `frames` periods, or
// none when 0) or the animation's paint.
struct Step
{
    enum Kind
    {
        tick,
        paint
    } kind;
    double at;
    int frames = 0;
};

constexpr auto tick = Step::tick;
constexpr auto paint = Step::paint;
} // namespace

// A 33 ms animation, step by step.
TEST (FramePacer, TakesAFrameOnceTheLastIsPaintedAndLeavesTheThreadAsLongAsPaintingLags)
{
    const struct
    {
        std::string what;
        std::vector<Step> steps;
    } cases[] = {
        { "painting keeps up: every tick takes one frame",
          { { tick, 0, 1 }, { paint, 10 }, { tick, 33, 1 }, { paint, 45 }, { tick, 66, 1 } } },
        { "a late tick stands for the periods since the last frame",
          { { tick, 0, 1 }, { paint, 10 }, { tick, 49, 1 }, { paint, 55 }, { tick, 100, 2 }, { paint, 101 }, { tick, 200, 3 } } },
        { "no frame while the last waits for its paint (70 ms), nor for as long again after it",
          { { tick, 0, 1 }, { tick, 33, 0 }, { tick, 66, 0 }, { paint, 70 }, { tick, 99, 0 }, { tick, 132, 0 }, { tick, 140, 4 } } },
        { "a frame never painted holds the next back for a second",
          { { tick, 0, 1 }, { tick, 999, 0 }, { tick, 1000, 30 }, { tick, 1033, 0 } } },
        { "a frame painted 80 ms after it was taken: nothing until 80 ms after the paint",
          { { tick, 0, 1 }, { paint, 80 }, { tick, 99, 0 }, { tick, 159, 0 }, { tick, 160, 5 }, { paint, 170 }, { tick, 193, 1 } } },
        { "a lag of one period is keeping up", { { tick, 0, 1 }, { paint, 33 }, { tick, 34, 1 } } },
        { "a paint with no frame waiting changes nothing",
          { { tick, 0, 1 }, { paint, 10 }, { paint, 500 }, { tick, 33, 1 }, { paint, 40 }, { paint, 41 }, { tick, 66, 1 } } },
        { "after a long pause a frame stands for three seconds at most", { { tick, 0, 1 }, { paint, 5 }, { tick, 1.0e9, 90 } } },
        { "a clock that goes back makes one frame", { { tick, 1000, 1 }, { paint, 1001 }, { tick, 900, 1 } } },
    };

    for (const auto& c : cases)
    {
        ui::FramePacer pacer (33.0);
        for (std::size_t i = 0; i < c.steps.size(); ++i)
        {
            const auto& step = c.steps[i];
            if (step.kind == paint)
                pacer.painted (step.at);
            else
                EXPECT_EQ (pacer.take (step.at), step.frames) << c.what << ", step " << i << " at " << step.at << " ms";
        }
    }
}

// The animations on a screen, on a clock of the test's: a tick takes a frame
// (pulls from the source) only once the last has been painted, and after a
// paint that lagged, only as long again after it.
TEST (FramePacer, PacesTheAnimationsOnAScreen)
{
    SKIP_WITHOUT_DISPLAY();
    testing_helpers::ThemeScope theme;

    // A tick at 33 finds the first frame unpainted, its paint at 40 lagged
    // 40 ms, the frame at 80 is painted within 5 ms.
    const struct
    {
        Step::Kind kind;
        double at;
        int pullsSoFar = 0;
    } steps[] { { tick, 0, 1 }, { tick, 33, 1 }, { paint, 40 }, { tick, 66, 1 }, { tick, 80, 2 }, { paint, 85 }, { tick, 113, 3 } };

    struct Animation
    {
        const char* name;
        std::function<std::unique_ptr<juce::Component> (int& pulls, std::function<double()> clock)> make;
    };
    const Animation animations[] {
        { "the wavetable view",
          [] (int& pulls, std::function<double()> clock) -> std::unique_ptr<juce::Component> {
              auto view = std::make_unique<ui::WavetableView> ([&pulls] (ui::WavetableView::Snapshot&, bool) { ++pulls; });
              view->pacer.clock = std::move (clock);
              return view;
          } },
        { "the scope",
          [] (int& pulls, std::function<double()> clock) -> std::unique_ptr<juce::Component> {
              auto scope = std::make_unique<ui::PhosphorScope> ([&pulls] (float*, int) {
                  ++pulls;
                  return 0;
              });
              scope->pacer.clock = std::move (clock);
              return scope;
          } },
    };

    for (const auto& animation : animations)
    {
        double now = 0.0;
        int pulls = 0;
        auto component = animation.make (pulls, [&now] { return now; });
        component->setSize (230, 116);
        component->addToDesktop (0);
        component->setVisible (true);
        ASSERT_TRUE (component->isShowing()) << animation.name;
        auto& timer = dynamic_cast<juce::Timer&> (*component);

        for (const auto& step : steps)
        {
            now = step.at;
            if (step.kind == paint)
            {
                testing_helpers::paintToImage (*component);
                continue;
            }
            timer.timerCallback();
            EXPECT_EQ (pulls, step.pullsSoFar) << animation.name << ", the tick at " << step.at << " ms";
        }
    }
}
