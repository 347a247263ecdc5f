# Includes run one way: ui/ may include orvane/ and brim/, orvane/ may include
# brim/, brim/ includes neither. Run as a test:
#   cmake -DSOURCE_DIR=<checkout> -P cmake/CheckIncludeFloors.cmake
# Every include that reaches a floor above its file's is named with its file
# and line, and the run fails. Tests and benchmarks stand outside the floors.

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "Give the checkout to check: -DSOURCE_DIR=<folder>")
endif()

# Each floor and the floors above it, which it must not include.
set(floors brim orvane)
set(above_brim orvane ui)
set(above_orvane ui)

set(violations 0)
set(checked 0)
foreach(floor IN LISTS floors)
    if(NOT IS_DIRECTORY "${SOURCE_DIR}/${floor}")
        message(FATAL_ERROR "No folder ${floor}/ in ${SOURCE_DIR}")
    endif()
    string(REPLACE ";" "|" forbidden "${above_${floor}}")
    set(pattern "^[ \t]*#[ \t]*include[ \t]*[<\"](${forbidden})/")

    file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}"
        "${SOURCE_DIR}/${floor}/*.h" "${SOURCE_DIR}/${floor}/*.hpp"
        "${SOURCE_DIR}/${floor}/*.cpp" "${SOURCE_DIR}/${floor}/*.inl")
    list(SORT files)
    foreach(file IN LISTS files)
        math(EXPR checked "${checked} + 1")
        file(STRINGS "${SOURCE_DIR}/${file}" hits REGEX "${pattern}")
        if(NOT hits)
            continue()
        endif()
        # Only a file that breaks the rule is read line by line, to name the lines.
        file(STRINGS "${SOURCE_DIR}/${file}" lines)
        set(number 0)
        foreach(line IN LISTS lines)
            math(EXPR number "${number} + 1")
            if(line MATCHES "${pattern}")
                string(STRIP "${line}" line)
                message(NOTICE "${file}:${number}: ${line} reaches a floor above ${floor}/")
                math(EXPR violations "${violations} + 1")
            endif()
        endforeach()
    endforeach()
endforeach()

if(violations GREATER 0)
    message(FATAL_ERROR "${violations} include(s) run against the floors (ui/ -> orvane/ -> brim/)")
endif()
message(STATUS "${checked} files under brim/ and orvane/ include nothing from a floor above their own")
