# The renderer's options: --help and -h print the help on standard output and
# stop with 0 without a complaint; the help names every option the parser
# takes and none it does not; a call the parser refuses stops with 2 and
# points at --help. Run as a test:
#   cmake -DRENDERER=<orvane_render> -DSOURCE=<bench/render/Render.cpp> -P tests/bench/render/RenderOptionsTest.cmake

cmake_minimum_required(VERSION 3.22)

if(NOT RENDERER OR NOT SOURCE)
    message(FATAL_ERROR "Give the renderer and its source: -DRENDERER=<program> -DSOURCE=<Render.cpp>")
endif()

set(failures 0)
macro(fail text)
    message(NOTICE "${text}")
    math(EXPR failures "${failures} + 1")
endmacro()

# The options the parser compares its arguments with.
file(STRINGS "${SOURCE}" compared REGEX "key == \"-")
string(REGEX MATCHALL "\"--?[a-z-]+\"" taken "${compared}")
string(REPLACE "\"" "" taken "${taken}")
list(REMOVE_DUPLICATES taken)
list(LENGTH taken count)
if(count LESS 10)
    fail("only ${count} options found in ${SOURCE}: ${taken}")
endif()

foreach(asked --help -h)
    execute_process(COMMAND "${RENDERER}" ${asked}
        RESULT_VARIABLE code OUTPUT_VARIABLE help ERROR_VARIABLE errors TIMEOUT 30)
    string(FIND "${errors}" "Brimworth:" complained)
    if(NOT code EQUAL 0 OR NOT complained EQUAL -1)
        fail("${asked}: exit ${code}, standard error \"${errors}\"")
    endif()
    # Brackets and semicolons would split the lists below in odd places.
    string(REGEX REPLACE "[][;]" " " help "${help}")

    foreach(option IN LISTS taken)
        string(REGEX MATCH "(^|[^a-z-])${option}([^a-z-]|$)" named "${help}")
        if(named STREQUAL "")
            fail("${asked}: the help does not name ${option}")
        endif()
    endforeach()

    string(REGEX MATCHALL "(^|[^a-z-])--[a-z][a-z-]*" mentioned "${help}")
    list(TRANSFORM mentioned REPLACE "^[^-]" "")
    list(REMOVE_DUPLICATES mentioned)
    foreach(option IN LISTS mentioned)
        if(NOT option IN_LIST taken)
            fail("${asked}: the help names ${option}, which the parser does not take")
        endif()
    endforeach()
endforeach()

# Refused calls: nothing is rendered, and the line says where to look. A
# rate of a fraction of a hertz is refused: the file's header holds whole
# hertz, and the render would not be at the rate it says; so is one outside
# 8000 to 384000 Hz or no number, which was rendered at the nearest bound,
# or at 8000 Hz, without a word.
foreach(call "--rate" "--frobnicate;1" "--rate;44100.7" "--rate;1e300" "--rate;384001" "--rate;7999" "--rate;0" "--rate;-44100"
        "--rate;inf" "--rate;nan" "--rate;48k")
    execute_process(COMMAND "${RENDERER}" ${call}
        RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 30)
    string(FIND "${errors}" "--help" pointed)
    if(NOT code EQUAL 2 OR pointed EQUAL -1)
        fail("${call}: exit ${code}, standard error \"${errors}\"")
    endif()
endforeach()

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} check(s) of the renderer's options failed")
endif()
message(STATUS "the help names the ${count} options the renderer takes")
