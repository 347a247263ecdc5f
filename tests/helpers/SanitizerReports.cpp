#include "helpers/SanitizerReports.h"

#include "helpers/Sanitizers.h"

#if ORVANE_THREAD_SANITIZED

 #include <gtest/gtest.h>
 #include <sanitizer/common_interface_defs.h>

 #include <algorithm>
 #include <cstdlib>
 #include <string>
 #include <utility>

namespace testing_helpers
{
namespace
{
constexpr const char* folderVariable = "ORVANE_TSAN_REPORTS";

class ReportFilePerTest : public ::testing::EmptyTestEventListener
{
public:
    ReportFilePerTest (std::string folderForReports, std::string optionsGiven)
        : folder (std::move (folderForReports)),
          options (std::move (optionsGiven))
    {
        sendTo ("before-the-first-test");
    }

    void OnTestStart (const ::testing::TestInfo& test) override
    {
        std::string name = std::string (test.test_suite_name()) + "." + test.name();
        std::replace (name.begin(), name.end(), '/', '_');  // in a parameterised test's name
        sendTo (name);
    }

    void OnTestProgramEnd (const ::testing::UnitTest&) override { sendTo ("after-the-last-test"); }

private:
    // This process's reports go to the file at once; a child's go where its
    // TSAN_OPTIONS say, read from the environment when it starts. Threads of
    // earlier tests may still run while the variable changes (the message
    // thread, timers, pools): TSAN_OPTIONS is in the environment before any
    // thread starts, so every later change replaces one entry of the list in
    // place (the C library grows the list only for a new name, and keeps the
    // text it replaces), and a thread reading the environment meanwhile finds
    // the old value or the new one, each whole. At worst a child started by
    // such a thread at that moment reports under a neighbouring test's name.
    void sendTo (const std::string& name) const
    {
        const auto prefix = folder + "/" + name;
        __sanitizer_set_report_path (prefix.c_str());
        ::setenv ("TSAN_OPTIONS", (options + " log_path=\"" + prefix + "\"").c_str(), 1);
    }

    const std::string folder, options;
};
}

void sendSanitizerReportsToAFilePerTest()
{
    const char* const folder = std::getenv (folderVariable);
    if (folder == nullptr || *folder == '\0')
        return;
    const char* const options = std::getenv ("TSAN_OPTIONS");
    auto* const listener = new ReportFilePerTest (folder, options != nullptr ? options : "");
    ::unsetenv (folderVariable);
    ::testing::UnitTest::GetInstance()->listeners().Append (listener);
}
}

#else

namespace testing_helpers
{
void sendSanitizerReportsToAFilePerTest() {}
}

#endif
