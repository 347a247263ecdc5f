# The renderer's options: --help and -h print the help on standard output and
# stop with 0 without a complaint; the help names every option the parser
# takes and none it does not; a call the parser refuses stops with 2 and
# points at --help; every value is taken whole and within its range, or
# refused in one line that names the option. Run as a test:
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

# The options of the parser's table, one row each.
file(STRINGS "${SOURCE}" compared REGEX "^ *{ \"--?[a-z-]+\", Kind::")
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

# Calls the parser cannot read (an option without its value, one it does not
# know): nothing is rendered, and the line says where to look.
foreach(call "--rate" "--frobnicate;1")
    execute_process(COMMAND "${RENDERER}" ${call}
        RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 30)
    string(FIND "${errors}" "--help" pointed)
    if(NOT code EQUAL 2 OR pointed EQUAL -1)
        fail("${call}: exit ${code}, standard error \"${errors}\"")
    endif()
endforeach()

# Each option's values, "option|value": those refused stop the call with 2
# and one line, "<option> takes <what>, not <value>", before anything is
# rendered; those taken (the ends of each range) let the parser go on to the
# --help after them. A rate of a fraction of a hertz is refused: the file's
# header holds whole hertz, and the render would not be at the rate it says.
# Before, only --rate refused anything, and it took "48000-7" and "96000+"
# for their leading number; the rest took a
# value's leading number, or 0 for none, and clamped it into range (a
# velocity of 0, a release, played at 1), a length of no number rendered
# nothing and one of NaN the default, a negative hold or a NaN tail was 0,
# any --live but "off" was on, and an --out ending in / made a file of the
# folder's name.
set(refused
    "--rate|44100.7" "--rate|1e300" "--rate|384001" "--rate|7999" "--rate|0" "--rate|-44100" "--rate|inf" "--rate|nan"
    "--rate|48k" "--rate|48000-7" "--rate|4.8e4.5" "--rate|96000+"
    "--notes|abc" "--notes|0" "--notes|129" "--notes|1.5"
    "--velocity|0" "--velocity|128" "--velocity|12abc"
    "--chord|60,abc,64" "--chord|60,128" "--chord|60,,64" "--chord|60,64,60" "--chord|-1" "--chord|"
    "--block|0" "--block|-5" "--block|abc" "--block|1.5" "--block|16385"
    "--length|abc" "--length|nan" "--length|-1" "--length|inf"
    "--hold|-1" "--hold|nan" "--tail|nan" "--tail|-0.5"
    "--live|false" "--live|OFF" "--live|0" "--live|"
    "--patch|Worst" "--preset|"
    "--out|renders/" "--out|" "--save-state|renders/" "--state|renders/" "--midi|")
set(taken
    "--rate|8000" "--rate|384000" "--notes|1" "--notes|128" "--velocity|1" "--velocity|127" "--chord|0,127"
    "--block|1" "--block|16384" "--length|0" "--hold|0.5" "--tail|0" "--live|on" "--live|off" "--patch|warped")
foreach(row IN LISTS refused taken)
    string(FIND "${row}" "|" bar)
    string(SUBSTRING "${row}" 0 ${bar} option)
    math(EXPR from "${bar} + 1")
    string(SUBSTRING "${row}" ${from} -1 value)
    execute_process(COMMAND "${RENDERER}" "${option}" "${value}" --help
        RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 30)
    string(REGEX MATCHALL "Brimworth:[^\n]*" lines "${errors}")
    if(row IN_LIST taken)
        if(NOT code EQUAL 0 OR NOT lines STREQUAL "")
            fail("${option} ${value} was refused: exit ${code}, standard error \"${errors}\"")
        endif()
    elseif(NOT code EQUAL 2 OR NOT lines MATCHES "^Brimworth: renderer: ${option} takes [^;]+ \\(--help lists the options\\)$")
        fail("${option} \"${value}\" was not refused in one line: exit ${code}, standard error \"${errors}\"")
    endif()
endforeach()

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} check(s) of the renderer's options failed")
endif()
message(STATUS "the help names the ${count} options the renderer takes")
