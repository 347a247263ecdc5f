# The framework's core module compiled with the project's patch to it
# (cmake/patches/juce_core-utf8-strings.patch, which says what it changes and
# why). The framework comes from the system's package, whose module sources
# the build compiles: at configure time the module's unity source and each
# file the patch changes are copied into the build folder, the patch is
# applied there, and juce_core's target lists the copy's unity source in place
# of the system's. The copy's quoted includes that are not in the copy (every
# header, every other source of the module) are found in the system's module
# folder, so that every unit sees the system's headers.
#
# Included after find_package(JUCE). Fails the configure with one line when
# the JUCE found is not the version the patch was written for, when the patch
# would change a header, or when it does not apply.

set(juce_patched_version 7.0.5)
set(juce_core_patch "${CMAKE_CURRENT_LIST_DIR}/patches/juce_core-utf8-strings.patch")
set(juce_core_module "${JUCE_MODULES_DIR}/juce_core")
set(juce_core_copy "${CMAKE_BINARY_DIR}/juce_core_patched")

if(NOT JUCE_VERSION VERSION_EQUAL juce_patched_version)
    message(FATAL_ERROR "Found JUCE ${JUCE_VERSION}, but cmake/patches/juce_core-utf8-strings.patch is written for JUCE ${juce_patched_version}: see whether that version still needs it, and write it again for it")
endif()

# The files the patch changes, from its "+++ b/juce_core/..." lines. A header
# would be the copy's in some units and the system's in others.
file(STRINGS "${juce_core_patch}" patched_lines REGEX "^\\+\\+\\+ b/juce_core/")
set(patched_files "")
foreach(line IN LISTS patched_lines)
    string(REGEX REPLACE "^\\+\\+\\+ b/juce_core/([^\t ]+).*$" "\\1" file "${line}")
    if(NOT file MATCHES "\\.cpp$")
        message(FATAL_ERROR "cmake/patches/juce_core-utf8-strings.patch changes ${file}: the copy of juce_core may change its .cpp files only")
    endif()
    list(APPEND patched_files "${file}")
endforeach()

# The module's unity sources the target lists (juce_core.cpp; juce_core.mm on
# Apple's systems), each to be the copy's.
get_target_property(juce_core_sources juce_core INTERFACE_SOURCES)
set(unity_files "")
foreach(source IN LISTS juce_core_sources)
    get_filename_component(folder "${source}" DIRECTORY)
    if(folder STREQUAL juce_core_module)
        get_filename_component(name "${source}" NAME)
        list(APPEND unity_files "${name}")
    endif()
endforeach()
if(NOT patched_files OR NOT unity_files)
    message(FATAL_ERROR "cmake/patches/juce_core-utf8-strings.patch names no file of juce_core, or the juce_core target lists no source of ${juce_core_module}")
endif()

# Made again only when the patch, this file, the version or a copied source changed:
# a copy made again is compiled again. The .mm includes juce_core.cpp, which
# includes what the patch changes: the copy holds both.
set(copied_files ${unity_files} juce_core.cpp ${patched_files})
list(REMOVE_DUPLICATES copied_files)
file(SHA256 "${juce_core_patch}" hash)
file(SHA256 "${CMAKE_CURRENT_LIST_FILE}" maker)
set(stamp "JUCE ${JUCE_VERSION} in ${JUCE_MODULES_DIR}\npatch ${hash}\nmade by ${maker}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${juce_core_patch}")
foreach(file IN LISTS copied_files)
    file(SHA256 "${juce_core_module}/${file}" hash)
    string(APPEND stamp "\n${file} ${hash}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${juce_core_module}/${file}")
endforeach()

set(stamp_file "${juce_core_copy}/stamp")
set(made_stamp "")
if(EXISTS "${stamp_file}")
    file(READ "${stamp_file}" made_stamp)
endif()
# A file gone from the copy is made again, by this configure or by the one
# the build runs when it finds it gone: the copy's quoted includes would
# find the system's unpatched file in its place.
foreach(file IN LISTS copied_files)
    if(NOT EXISTS "${juce_core_copy}/juce_core/${file}")
        set(made_stamp "")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${juce_core_copy}/juce_core/${file}")
endforeach()
if(NOT made_stamp STREQUAL stamp)
    find_program(PATCH_PROGRAM patch)
    if(NOT PATCH_PROGRAM)
        message(FATAL_ERROR "The build applies cmake/patches/juce_core-utf8-strings.patch with patch, which is not installed (./scripts/setup installs it)")
    endif()
    set(staging "${juce_core_copy}.new")
    file(REMOVE_RECURSE "${juce_core_copy}" "${staging}")
    foreach(file IN LISTS copied_files)
        get_filename_component(folder "${staging}/juce_core/${file}" DIRECTORY)
        file(COPY "${juce_core_module}/${file}" DESTINATION "${folder}")
    endforeach()
    # No fuzz: the patch applies to the lines it was written against or not at all.
    execute_process(COMMAND "${PATCH_PROGRAM}" -p1 --fuzz=0 --batch --forward --no-backup-if-mismatch
                            --directory "${staging}" --input "${juce_core_patch}"
                    RESULT_VARIABLE patched OUTPUT_VARIABLE patch_output ERROR_VARIABLE patch_output)
    if(NOT patched EQUAL 0)
        file(REMOVE_RECURSE "${staging}")
        # The first hunk that failed, or else patch's first words.
        string(REGEX MATCH "[^\n]*FAILED[^\n]*" failed "${patch_output}")
        if(NOT failed)
            string(REGEX REPLACE "\n.*" "" failed "${patch_output}")
        endif()
        message(FATAL_ERROR "cmake/patches/juce_core-utf8-strings.patch does not apply to JUCE ${JUCE_VERSION} in ${JUCE_MODULES_DIR} (patch: ${failed})")
    endif()
    # The patch's hash in each unity source: a compiler cache that knows the
    # copy by its unity source and the files it included last time would
    # otherwise hand back the object of an earlier patch when this one
    # patches a file the earlier one did not (found first in the copy now).
    string(SHA256 stamp_hash "${stamp}")
    foreach(file IN LISTS unity_files)
        file(APPEND "${staging}/juce_core/${file}" "\n// Patched: ${stamp_hash}\n")
    endforeach()
    file(WRITE "${staging}/stamp" "${stamp}")
    file(RENAME "${staging}" "${juce_core_copy}")
endif()

set(juce_core_copied_sources "")
set(juce_core_patched_sources "")
foreach(source IN LISTS juce_core_sources)
    get_filename_component(folder "${source}" DIRECTORY)
    if(folder STREQUAL juce_core_module)
        get_filename_component(name "${source}" NAME)
        set(source "${juce_core_copy}/juce_core/${name}")
        list(APPEND juce_core_copied_sources "${source}")
    endif()
    list(APPEND juce_core_patched_sources "${source}")
endforeach()
set_target_properties(juce_core PROPERTIES INTERFACE_SOURCES "${juce_core_patched_sources}")

# Compiled as the system's unity source is (without the precompiled header,
# see CMakeLists.txt), with its quoted includes found in the system's module
# folder when the copy has no such file. The listing of a folder on Linux no
# longer looks an entry up by its path, so the system header's function that
# did is left unused there, which the compiler would say of every build.
set_source_files_properties(${juce_core_copied_sources} PROPERTIES
    SKIP_PRECOMPILE_HEADERS ON
    COMPILE_OPTIONS "-iquote;${juce_core_module};-Wno-unused-function")
