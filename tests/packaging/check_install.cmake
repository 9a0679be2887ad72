# Installs the build into the staging folder STAGE (as DESTDIR) and checks the installed tree:
# the program folder with what lives beside the program, the desktop files, the links in
# /usr/bin, and that programs started through those links run and find the program folder.
# Given: BUILD_DIR, STAGE, PREFIX, SAMPLES (the source folder of the samples, may be absent),
# PROBE (the program-folder probe; only when the desktop program is built).

file(REMOVE_RECURSE "${STAGE}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGE} ${CMAKE_COMMAND} --install ${BUILD_DIR}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install into ${STAGE} failed (${status}):\n${output}")
endif()

file(REAL_PATH "${STAGE}${PREFIX}" program_folder)
set(share "${STAGE}/usr/share")
set(executables quorvane-props)
set(expected "${share}/man/man1/quorvane-props.1.gz"
             "${share}/bash-completion/completions/quorvane-props")
if(PROBE)
    list(APPEND executables quorvane)
    list(APPEND expected
         "${program_folder}/HAND-M.CUR" "${program_folder}/drag.ico"
         "${share}/applications/quorvane.desktop"
         "${share}/icons/hicolor/48x48/apps/quorvane.png"
         "${share}/icons/hicolor/128x128/apps/quorvane.png"
         "${share}/icons/hicolor/256x256/apps/quorvane.png"
         "${share}/icons/hicolor/scalable/apps/quorvane.svg")
    if(IS_DIRECTORY "${SAMPLES}")
        file(GLOB samples RELATIVE "${SAMPLES}" "${SAMPLES}/*")
        list(TRANSFORM samples PREPEND "${program_folder}/Samples/")
        list(APPEND expected ${samples})
    endif()
endif()
foreach(name IN LISTS executables)
    list(APPEND expected "${program_folder}/${name}")
endforeach()
foreach(file IN LISTS expected)
    if(NOT EXISTS "${file}")
        list(APPEND missing "${file}")
    endif()
endforeach()
if(missing)
    list(JOIN missing "\n  " missing)
    message(FATAL_ERROR "not installed:\n  ${missing}\ninstall output:\n${output}")
endif()

# Every executable has a link in /usr/bin that leads into the program folder of this tree.
foreach(name IN LISTS executables)
    set(link "${STAGE}/usr/bin/${name}")
    if(NOT IS_SYMLINK "${link}")
        message(FATAL_ERROR "${link} is not a symbolic link")
    endif()
    file(READ_SYMLINK "${link}" target)
    file(REAL_PATH "${link}" resolved)
    if(NOT resolved STREQUAL "${program_folder}/${name}")
        message(FATAL_ERROR "${link} -> ${target} leads to ${resolved}, "
                            "not to ${program_folder}/${name}")
    endif()
endforeach()

execute_process(COMMAND "${STAGE}/usr/bin/quorvane-props" --help WORKING_DIRECTORY /
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT output MATCHES "^Usage:\n  quorvane-props show")
    message(FATAL_ERROR "installed quorvane-props --help failed (${status}):\n${output}${errors}")
endif()

if(PROBE)
    # The probe sits beside the installed program and is started through a link made like the
    # program's own, from an unrelated working folder.
    file(READ_SYMLINK "${STAGE}/usr/bin/quorvane" target)
    get_filename_component(target_folder "${target}" DIRECTORY)
    file(COPY "${PROBE}" DESTINATION "${program_folder}")
    get_filename_component(probe "${PROBE}" NAME)
    file(CREATE_LINK "${target_folder}/${probe}" "${STAGE}/usr/bin/${probe}" SYMBOLIC)
    execute_process(COMMAND "${STAGE}/usr/bin/${probe}" WORKING_DIRECTORY /
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0 OR NOT output STREQUAL program_folder)
        message(FATAL_ERROR "started through ${STAGE}/usr/bin/${probe}, the program finds its "
                            "folder as '${output}', expected '${program_folder}' "
                            "(${status}) ${errors}")
    endif()
endif()
