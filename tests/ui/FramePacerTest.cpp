#include "ui/FramePacer.h"

#include "ui/Meters.h"
#include "ui/PhosphorScope.h"
#include "ui/WavetableView.h"

#include "helpers/DesktopWindows.h"
#include "helpers/RepaintSpy.h"
#include "helpers/UiTesting.h"
#include "ui/ThemeScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// At `at` ms, a tick (which takes a frame standing for `frames` periods, or
// none when 0) or the animation's paint. A tick finds the animation on the
// screen, or hidden, or in a window that is minimised when it is asked. The
// animation may find that the frame it took has nothing to draw (`still`),
// or take a frame between ticks (`now`, standing for `frames` periods).
struct Step
{
    enum Kind
    {
        tick,
        paint,
        hidden,
        minimised,
        still,
        now
    } kind;
    double at;
    int frames = 0;
};

constexpr auto tick = Step::tick;
constexpr auto paint = Step::paint;
constexpr auto hidden = Step::hidden;
constexpr auto minimised = Step::minimised;
constexpr auto still = Step::still;
constexpr auto now = Step::now;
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

        // Away from the screen before its frame was painted, the animation
        // moves again at the first tick after it is shown, whether its first
        // paint comes before that tick or not.
        { "hidden before its paint, shown again after a second",
          { { tick, 0, 1 }, { hidden, 33 }, { hidden, 990 }, { paint, 1000 }, { tick, 1023, 31 }, { paint, 1030 }, { tick, 1056, 1 } } },
        { "hidden before its paint, shown again after a minute",
          { { tick, 0, 1 }, { hidden, 33 }, { hidden, 59990 }, { paint, 60000 }, { tick, 60023, 90 }, { paint, 60030 }, { tick, 60056, 1 } } },
        { "hidden before its paint, shown again after an hour",
          { { tick, 0, 1 }, { hidden, 33 }, { hidden, 3599990 }, { paint, 3600000 }, { tick, 3600023, 90 } } },
        { "hidden before its paint, shown again after half a second, ticked before its paint",
          { { tick, 0, 1 }, { hidden, 33 }, { tick, 500, 15 }, { paint, 505 }, { tick, 533, 1 } } },
        { "minimised before its paint, restored after a minute: the restored window's paint has it asked again",
          { { tick, 0, 1 }, { paint, 5 }, { minimised, 33, 1 }, { minimised, 66 }, { minimised, 250 }, { minimised, 59999 },
            { paint, 60010 }, { tick, 60033, 90 }, { paint, 60040 }, { tick, 60066, 1 } } },
        { "restored without a paint: asked again a quarter of a second after the last ask",
          { { tick, 0, 1 }, { minimised, 250 }, { minimised, 59999 }, { tick, 60033 }, { tick, 60248 }, { tick, 60249, 90 } } },
        { "the message thread stalls five seconds before the paint: a second to itself, not five",
          { { tick, 0, 1 }, { paint, 5000 }, { tick, 5033 }, { tick, 5999 }, { tick, 6000, 90 } } },

        // An animation at rest takes its frame and draws nothing: no paint
        // is awaited, and the frame after a change is taken at the next tick.
        { "nothing moved: no paint awaited, every tick takes its frame",
          { { tick, 0, 1 }, { still, 0 }, { tick, 33, 1 }, { still, 33 }, { tick, 66, 1 }, { still, 66 }, { tick, 99, 1 } } },
        { "moved after a second at rest: the next tick's frame stands for one period",
          { { tick, 0, 1 }, { still, 0 }, { tick, 1023, 31 }, { still, 1023 }, { tick, 1056, 1 }, { paint, 1060 }, { tick, 1089, 1 } } },
        { "at rest after a paint that lagged: the thread still gets as long again",
          { { tick, 0, 1 }, { paint, 80 }, { tick, 160, 5 }, { still, 160 }, { tick, 193, 1 } } },

        // A frame taken between ticks (the owner changed what is shown, or
        // the first paint back on the screen draws the present).
        { "a frame taken between ticks: the next tick counts from it",
          { { tick, 0, 1 }, { paint, 5 }, { now, 20, 1 }, { tick, 33, 1 }, { paint, 40 }, { tick, 66, 1 } } },
        { "back after a minute, the first paint takes a frame for the minute and the tick after it one period",
          { { tick, 0, 1 }, { hidden, 33 }, { hidden, 59990 }, { now, 60000, 90 }, { tick, 60023, 1 } } },
    };

    for (const auto& c : cases)
    {
        ui::FramePacer pacer (33.0);
        for (std::size_t i = 0; i < c.steps.size(); ++i)
        {
            const auto& step = c.steps[i];
            if (step.kind == paint)
                pacer.painted (step.at);
            else if (step.kind == still)
                pacer.nothingToDraw();
            else if (step.kind == now)
                EXPECT_EQ (pacer.takeNow (step.at), step.frames) << c.what << ", step " << i << " at " << step.at << " ms";
            else
                EXPECT_EQ (pacer.take (step.at, step.kind != hidden, [&step] { return step.kind == minimised; }), step.frames)
                    << c.what << ", step " << i << " at " << step.at << " ms";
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

// Each animation in a window, away from the screen (its page hidden, or the
// window minimised) for a minute from just before its frame was painted:
// back on the screen, it takes a frame at its next tick, and the level
// meter's hold has fallen for the minute. The meter moves, as a meter at
// rest takes no frame: its hold falls from full scale, and a new level
// comes as it is back.
TEST (FramePacer, AnimationsBackOnTheScreenMoveAtTheirNextTick)
{
    SKIP_WITHOUT_DISPLAY();
    testing_helpers::ThemeScope theme;
    std::atomic<float> level { 0.0f };

    struct Animation
    {
        const char* name;
        std::function<std::unique_ptr<juce::Component> (std::function<double()> clock)> make;
    };
    const Animation animations[] {
        { "the wavetable view",
          [] (std::function<double()> clock) -> std::unique_ptr<juce::Component> {
              auto view = std::make_unique<ui::WavetableView> ([] (ui::WavetableView::Snapshot&, bool) {});
              view->pacer.clock = std::move (clock);
              return view;
          } },
        { "the scope",
          [] (std::function<double()> clock) -> std::unique_ptr<juce::Component> {
              auto scope = std::make_unique<ui::PhosphorScope> ([] (float*, int) { return 0; });
              scope->pacer.clock = std::move (clock);
              return scope;
          } },
        { "the level meter",
          [&level] (std::function<double()> clock) -> std::unique_ptr<juce::Component> {
              auto meter = std::make_unique<ui::LevelMeter> (&level);
              meter->pacer.clock = std::move (clock);
              return meter;
          } },
    };

    for (const auto& animation : animations)
        for (const bool minimise : { false, true })
        {
            SCOPED_TRACE (std::string (animation.name) + (minimise ? ", its window minimised" : ", its page hidden"));
            double now = 0.0;
            juce::Component page;
            page.setSize (240, 126);
            auto component = animation.make ([&now] { return now; });
            component->setBounds (5, 5, 230, 116);
            page.addAndMakeVisible (*component);
            page.addToDesktop (0);
            page.setVisible (true);

            // A frame is taken when the tick asks for a repaint.
            auto& spy = testing_helpers::RepaintSpy::attachTo (*component);
            auto& timer = dynamic_cast<juce::Timer&> (*component);
            const auto tick = [&] (double at) {
                now = at;
                spy.clear();
                timer.timerCallback();
                return spy.everything || ! spy.areas.empty();
            };
            juce::Image image (juce::Image::ARGB, 230, 116, true);
            const auto paint = [&] (double at) {
                now = at;
                juce::Graphics g (image);
                component->paint (g);
            };
            const auto away = [&] (bool isAway) {
                if (minimise)
                    ASSERT_TRUE (testing_helpers::setMinimised (page, isAway));
                else
                    page.setVisible (! isAway);
            };

            level = 1.0f;
            EXPECT_TRUE (tick (0));
            paint (5);
            level = 0.0f;
            EXPECT_TRUE (tick (33));

            away (true);
            ASSERT_FALSE (page.isShowing());
            for (double at = 66.0; at < 60000.0; at += 33.0)
                tick (at);

            away (false);
            paint (60005);
            auto* meter = dynamic_cast<ui::LevelMeter*> (component.get());
            if (meter != nullptr)
                EXPECT_EQ (meter->heldLevel(), 0.0f);
            level = 0.5f;
            EXPECT_TRUE (tick (60027));
            paint (60030);
            if (meter != nullptr)
                EXPECT_NEAR (meter->heldLevel(), 0.8997f, 1e-4); // -6 dB on the 60 dB scale
        }
}
