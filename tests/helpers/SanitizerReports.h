#pragma once

namespace testing_helpers
{
// In a build with ThreadSanitizer, when ORVANE_TSAN_REPORTS names a folder
// (scripts/tsan makes an empty one), sends every report to a file of that
// folder named for the test that was running, "<Suite.Test>.<program>.<pid>":
// this process's reports, and those of every sanitized program a test starts,
// which find the name in TSAN_OPTIONS. Reports made before the first test or
// after the last go to "before-the-first-test.*" and "after-the-last-test.*".
// The variable is taken out of the environment, so that a child of this
// program does not do the same. Does nothing in other builds or without the
// variable. Call it once, before any thread starts.
void sendSanitizerReportsToAFilePerTest();
}
