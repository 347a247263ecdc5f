# cmake/JucePatches.cmake on a project of its own, around a module folder
# holding the files of juce_core it copies: the configure makes the
# patched copy and lists it in juce_core's target, keeps it as it is when
# nothing changed, makes again a file gone from it (whose place the system's
# unpatched file would take), and fails in one line on another version of
# JUCE or on a source the patch does not apply to. Run as a test:
#   cmake -DSOURCE_DIR=<top folder> -DJUCE_MODULES=<the system's modules> -DWORK_DIR=<scratch> -P tests/cmake/JucePatchesTest.cmake

cmake_minimum_required(VERSION 3.22)

if(NOT SOURCE_DIR OR NOT JUCE_MODULES OR NOT WORK_DIR)
    message(FATAL_ERROR "Give -DSOURCE_DIR=<top folder> -DJUCE_MODULES=<modules folder> -DWORK_DIR=<scratch folder>")
endif()

# Counted across the functions' scopes.
function(fail text)
    message(NOTICE "${text}")
    set_property(GLOBAL APPEND PROPERTY failures "${text}")
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(modules "${WORK_DIR}/modules")
file(COPY "${JUCE_MODULES}/juce_core/juce_core.cpp" DESTINATION "${modules}/juce_core")
# Each file the patch changes.
file(STRINGS "${SOURCE_DIR}/cmake/patches/juce_core-utf8-strings.patch" patched REGEX "^\\+\\+\\+ b/juce_core/")
foreach(line IN LISTS patched)
    string(REGEX REPLACE "^\\+\\+\\+ b/juce_core/([^\t ]+).*$" "\\1" file "${line}")
    get_filename_component(folder "${modules}/juce_core/${file}" DIRECTORY)
    file(COPY "${JUCE_MODULES}/juce_core/${file}" DESTINATION "${folder}")
endforeach()
file(WRITE "${WORK_DIR}/project/CMakeLists.txt" "
cmake_minimum_required(VERSION 3.22)
project(patched NONE)
set(JUCE_MODULES_DIR \"${modules}\")
add_library(juce_core INTERFACE)
set_target_properties(juce_core PROPERTIES INTERFACE_SOURCES \"${modules}/juce_core/juce_core.cpp\")
include(\"${SOURCE_DIR}/cmake/JucePatches.cmake\")
get_target_property(sources juce_core INTERFACE_SOURCES)
message(STATUS \"juce_core compiles \${sources}\")
")

set(build "${WORK_DIR}/build")
set(copy "${build}/juce_core_patched/juce_core")
# Configures with JUCE_VERSION `version`; `expected` is a text the output
# must hold, `status` 0 or 1.
function(configure_as version status expected)
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${WORK_DIR}/project" -B "${build}" "-DJUCE_VERSION=${version}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(REPLACE "\n" " " flat "${output}")
    string(REGEX REPLACE " +" " " flat "${flat}")
    if(NOT (result EQUAL 0) EQUAL (status EQUAL 0))
        fail("JUCE ${version}: the configure ended with ${result}:\n${output}")
    elseif(NOT flat MATCHES "${expected}")
        fail("JUCE ${version}: no '${expected}' in what the configure said:\n${output}")
    endif()
endfunction()

function(expect_patched_copy when)
    if(NOT EXISTS "${copy}/text/juce_String.cpp")
        fail("${when}: the copy has no text/juce_String.cpp")
        return()
    endif()
    file(STRINGS "${copy}/text/juce_String.cpp" made REGEX "createFromUTF8")
    if(NOT made)
        fail("${when}: the copy's text/juce_String.cpp is not patched")
    endif()
endfunction()

configure_as(7.0.6 1 "Found JUCE 7.0.6, but cmake/patches/juce_core-utf8-strings.patch is written for JUCE 7.0.5")

configure_as(7.0.5 0 "juce_core compiles ${copy}/juce_core.cpp")
expect_patched_copy("made")
file(TIMESTAMP "${copy}/text/juce_String.cpp" made "%s")

# Configured again a second later, with nothing changed: the same copy, not
# compiled again.
execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 1.1)
configure_as(7.0.5 0 "juce_core compiles ${copy}/juce_core.cpp")
file(TIMESTAMP "${copy}/text/juce_String.cpp" kept "%s")
if(NOT kept STREQUAL made)
    fail("configured again with nothing changed, the copy was made again")
endif()

file(REMOVE "${copy}/text/juce_String.cpp")
configure_as(7.0.5 0 "juce_core compiles ${copy}/juce_core.cpp")
expect_patched_copy("a file gone from the copy")

# A line of the module that the patch changes, changed: no copy, one line.
file(READ "${modules}/juce_core/text/juce_String.cpp" source)
string(REPLACE "String String::createStringFromData (const void* const unknownData, int size)"
               "String String::createStringFromData (const void* const data, int size)" source "${source}")
file(WRITE "${modules}/juce_core/text/juce_String.cpp" "${source}")
configure_as(7.0.5 1 "cmake/patches/juce_core-utf8-strings.patch does not apply to JUCE 7.0.5 in ${modules} \\(patch: Hunk #[0-9]+ FAILED")
if(EXISTS "${copy}")
    fail("a patch that does not apply left a copy")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
get_property(failures GLOBAL PROPERTY failures)
list(LENGTH failures count)
if(count GREATER 0)
    message(FATAL_ERROR "${count} failed")
endif()
message(STATUS "The patched copy of juce_core is made, kept, made again and refused as it should be")
