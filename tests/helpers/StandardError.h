#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace testing_helpers
{
// Every non-empty line a call writes to standard error.
template <typename Fn>
juce::StringArray stderrLinesOf (Fn&& fn)
{
    testing::internal::CaptureStderr();
    fn();
    juce::StringArray lines;
    lines.addLines (juce::String (testing::internal::GetCapturedStderr()));
    lines.removeEmptyStrings();
    return lines;
}
}
