# Includes run one way: ui/ may include orvane/ and brim/, orvane/ may include
# brim/, brim/ includes neither. Run as a test:
#   cmake -DSOURCE_DIR=<checkout> -P cmake/CheckIncludeFloors.cmake
# Every include that reaches a floor above its file's is named with its file
# and line, and the run fails. Tests and benchmarks stand outside the floors.
#
# An include is judged by the file it reaches, found the way the compiler
# finds it, not by how it is written: "../ui/X.h" from orvane/ and
# "brim/../ui/X.h" both reach ui/X.h.

cmake_minimum_required(VERSION 3.22)

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "Give the checkout to check: -DSOURCE_DIR=<folder>")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

# Each floor and the floors above it, which it must not include.
set(floors brim orvane)
set(above_brim orvane ui)
set(above_orvane ui)

set(include_line "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"]")

# The file an include of `path` in `file` (relative to the source root)
# reaches, relative to the source root, when it lies on one of the floors in
# `forbidden`; empty otherwise. A quoted include is looked for beside its file
# first and then from the source root (the code's include folder), an angled
# one from the source root only; the first place where it exists is the file
# included. When it exists nowhere (a system header, a file yet to be
# written), every place it could name is judged. Paths are resolved as the
# system opens them: "a/../b" only passes through a folder a that exists.
function(reached_floor file delimiter path forbidden result)
    set(${result} "" PARENT_SCOPE)

    get_filename_component(folder "${SOURCE_DIR}/${file}" DIRECTORY)
    set(candidates "")
    if(IS_ABSOLUTE "${path}")
        set(places "")
        set(candidates "${path}")
    elseif(delimiter STREQUAL "\"")
        set(places "${folder}" "${SOURCE_DIR}")
    else()
        set(places "${SOURCE_DIR}")
    endif()

    foreach(place IN LISTS places)
        if(EXISTS "${place}/${path}")
            set(candidates "${place}/${path}")
            break()
        endif()
        list(APPEND candidates "${place}/${path}")
    endforeach()

    foreach(candidate IN LISTS candidates)
        cmake_path(NORMAL_PATH candidate)
        cmake_path(IS_PREFIX SOURCE_DIR "${candidate}" NORMALIZE inside)
        if(NOT inside)
            continue()
        endif()
        cmake_path(RELATIVE_PATH candidate BASE_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE relative)
        string(REGEX MATCH "^[^/]+" top "${relative}")
        if(top IN_LIST forbidden)
            set(${result} "${relative}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

set(violations 0)
set(checked 0)
foreach(floor IN LISTS floors)
    if(NOT IS_DIRECTORY "${SOURCE_DIR}/${floor}")
        message(FATAL_ERROR "No folder ${floor}/ in ${SOURCE_DIR}")
    endif()

    file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}"
        "${SOURCE_DIR}/${floor}/*.h" "${SOURCE_DIR}/${floor}/*.hpp"
        "${SOURCE_DIR}/${floor}/*.cpp" "${SOURCE_DIR}/${floor}/*.inl")
    list(SORT files)
    foreach(file IN LISTS files)
        math(EXPR checked "${checked} + 1")
        file(STRINGS "${SOURCE_DIR}/${file}" hits REGEX "${include_line}")
        set(breaks FALSE)
        foreach(hit IN LISTS hits)
            string(REGEX MATCH "${include_line}" hit "${hit}")
            reached_floor("${file}" "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" "${above_${floor}}" reached)
            if(reached)
                set(breaks TRUE)
                break()
            endif()
        endforeach()
        if(NOT breaks)
            continue()
        endif()

        # Only a file that breaks the rule is read line by line, to name the lines.
        file(STRINGS "${SOURCE_DIR}/${file}" lines)
        set(number 0)
        foreach(line IN LISTS lines)
            math(EXPR number "${number} + 1")
            if(NOT line MATCHES "${include_line}")
                continue()
            endif()
            reached_floor("${file}" "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" "${above_${floor}}" reached)
            if(reached)
                string(STRIP "${line}" line)
                message(NOTICE "${file}:${number}: ${line} reaches ${reached}, a floor above ${floor}/")
                math(EXPR violations "${violations} + 1")
            endif()
        endforeach()
    endforeach()
endforeach()

if(violations GREATER 0)
    message(FATAL_ERROR "${violations} include(s) run against the floors (ui/ -> orvane/ -> brim/)")
endif()
message(STATUS "${checked} files under brim/ and orvane/ include nothing from a floor above their own")
