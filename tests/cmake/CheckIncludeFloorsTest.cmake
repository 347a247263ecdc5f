# The include check on small trees, one case a tree: each case is a file, the
# include it holds on its second line, a file that must exist beside the
# common ones (or "-") and what the check must say: "passes", or the file the
# include reaches above the floor. Run as a test:
#   cmake -DSOURCE_DIR=<checkout> -DWORK_DIR=<scratch folder> -P tests/cmake/CheckIncludeFloorsTest.cmake

cmake_minimum_required(VERSION 3.22)

if(NOT SOURCE_DIR OR NOT WORK_DIR)
    message(FATAL_ERROR "Give the checkout and a scratch folder: -DSOURCE_DIR=<folder> -DWORK_DIR=<folder>")
endif()

# Every tree holds these.
set(common brim/X.h brim/fx/Chain.h orvane/Y.h ui/X.h)

set(cases
    "orvane/A.h|#include \"brim/X.h\"|-|passes"
    "orvane/A.h|#include <vector>|-|passes"
    "orvane/A.h|#include <juce_core/juce_core.h>|-|passes"
    "brim/fx/A.h|#include \"Chain.h\"|-|passes"
    "brim/fx/A.h|#include \"../X.h\"|-|passes"
    "ui/A.h|#include \"../orvane/Y.h\"|-|passes"
    # Found beside the file before the source root is tried.
    "orvane/sub/A.h|#include \"ui/X.h\"|orvane/sub/ui/X.h|passes"
    # Out of the source tree altogether: no floor.
    "orvane/A.h|#include \"../../ui/X.h\"|-|passes"
    "orvane/A.h|#include \"ui/X.h\"|-|ui/X.h"
    "orvane/A.h|#include <ui/X.h>|-|ui/X.h"
    "orvane/A.h|#include \"../ui/X.h\"|-|ui/X.h"
    "orvane/A.h|#include \"./../ui/X.h\"|-|ui/X.h"
    "orvane/A.h|  #  include   \"../ui/X.h\"|-|ui/X.h"
    "orvane/A.h|#include \"brim/../ui/X.h\"|-|ui/X.h"
    "orvane/A.h|#include <brim/../ui/X.h>|-|ui/X.h"
    "orvane/A.h|#include \"brim/fx/../../ui/X.h\"|-|ui/X.h"
    "orvane/sub/A.h|#include \"../../ui/X.h\"|-|ui/X.h"
    "brim/A.h|#include \"../orvane/Y.h\"|-|orvane/Y.h"
    "brim/fx/A.h|#include \"../../ui/X.h\"|-|ui/X.h"
    "brim/fx/A.h|#include \"../../brim/../orvane/Y.h\"|-|orvane/Y.h"
    # A file that is not there yet is judged wherever it could be.
    "orvane/A.h|#include \"../ui/NotYet.h\"|-|ui/NotYet.h"
    "brim/fx/A.h|#include \"orvane/NotYet.h\"|-|orvane/NotYet.h"
)

set(failures 0)
set(index 0)
foreach(case IN LISTS cases)
    math(EXPR index "${index} + 1")
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 file)
    list(GET fields 1 include)
    list(GET fields 2 extra)
    list(GET fields 3 expected)

    set(tree "${WORK_DIR}/case${index}")
    file(REMOVE_RECURSE "${tree}")
    set(made ${common})
    if(NOT extra STREQUAL "-")
        list(APPEND made "${extra}")
    endif()
    foreach(header IN LISTS made)
        file(WRITE "${tree}/${header}" "#pragma once\n")
    endforeach()
    file(WRITE "${tree}/${file}" "#pragma once\n${include}\n")

    execute_process(
        COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${tree}" -P "${SOURCE_DIR}/cmake/CheckIncludeFloors.cmake"
        RESULT_VARIABLE failed
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)

    if(expected STREQUAL "passes")
        if(failed)
            message(NOTICE "${file} with ${include}: should pass, but the check said:\n${output}")
            math(EXPR failures "${failures} + 1")
        endif()
    else()
        string(STRIP "${include}" line)
        string(FIND "${output}" "${file}:2: ${line} reaches ${expected}, a floor above" named)
        if(NOT failed)
            message(NOTICE "${file} with ${include}: should fail as reaching ${expected}, but passed")
            math(EXPR failures "${failures} + 1")
        elseif(named EQUAL -1)
            message(NOTICE "${file} with ${include}: failed, but without naming the line and ${expected}:\n${output}")
            math(EXPR failures "${failures} + 1")
        endif()
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} of ${index} cases judged wrongly")
endif()
message(STATUS "${index} cases judged as expected")
