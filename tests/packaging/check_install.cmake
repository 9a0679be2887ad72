# Installs the build with `cmake --install --prefix STAGE` and checks the installed tree: the
# program folder lib/quorvane with what lives beside the program, the links in bin, the desktop
# files (validated as the desktop and software centres read them), and that programs started
# through those links run and find the program folder.
# Given: BUILD_DIR, STAGE, VERSION, SAMPLES (the source folder of the samples, may be absent),
# PROBE (the program-folder probe; only when the desktop program is built).

file(REMOVE_RECURSE "${STAGE}")
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install --prefix ${STAGE} failed (${status}):\n${output}")
endif()

set(program_folder "${STAGE}/lib/quorvane")
set(share "${STAGE}/share")
set(executables quorvane-props)
set(expected "${share}/man/man1/quorvane-props.1.gz" "${share}/doc/quorvane/copyright"
             "${share}/doc/quorvane/changelog.gz" "${share}/bash-completion/completions/quorvane-props")
if(PROBE)
    list(APPEND executables quorvane)
    set(metainfo "${share}/metainfo/example.kestrine.quorvane.metainfo.xml")
    set(desktop_entry "${share}/applications/quorvane.desktop")
    list(APPEND expected
         "${program_folder}/HAND-M.CUR" "${program_folder}/drag.ico"
         "${share}/man/man1/quorvane.1.gz"
         "${desktop_entry}" "${metainfo}"
         "${share}/icons/hicolor/48x48/apps/quorvane.png"
         "${share}/icons/hicolor/128x128/apps/quorvane.png"
         "${share}/icons/hicolor/256x256/apps/quorvane.png"
         "${share}/icons/hicolor/scalable/apps/quorvane.svg"
         "${share}/quorvane/translations/quorvane_de.qm"
         "${share}/quorvane/translations/quorvane_es.qm"
         "${share}/quorvane/translations/quorvane_fr.qm")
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

# Every executable has a relative link in bin that leads into the program folder of this tree.
foreach(name IN LISTS executables)
    set(link "${STAGE}/bin/${name}")
    if(NOT IS_SYMLINK "${link}")
        message(FATAL_ERROR "${link} is not a symbolic link")
    endif()
    file(READ_SYMLINK "${link}" target)
    file(REAL_PATH "${link}" resolved)
    file(REAL_PATH "${program_folder}/${name}" installed)
    if(IS_ABSOLUTE "${target}" OR NOT resolved STREQUAL installed)
        message(FATAL_ERROR "${link} -> ${target} leads to ${resolved}, not to ${installed}")
    endif()
endforeach()

execute_process(COMMAND "${STAGE}/bin/quorvane-props" --help WORKING_DIRECTORY /
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT output MATCHES "^Usage:\n  quorvane-props show")
    message(FATAL_ERROR "installed quorvane-props --help failed (${status}):\n${output}${errors}")
endif()

if(PROBE)
    # Asked for its version, the program answers without a display and starts no window.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                            --unset=QT_QPA_PLATFORM "${STAGE}/bin/quorvane" --version
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors
                    TIMEOUT 30)
    if(NOT status EQUAL 0 OR NOT output STREQUAL "quorvane ${VERSION}\n" OR errors)
        message(FATAL_ERROR "installed quorvane --version without a display gave (${status}) "
                            "'${output}', expected 'quorvane ${VERSION}'\n${errors}")
    endif()

    # The probe sits beside the installed program and is started through a link made like the
    # program's own, from an unrelated working folder.
    file(COPY "${PROBE}" DESTINATION "${program_folder}")
    get_filename_component(probe "${PROBE}" NAME)
    file(READ_SYMLINK "${STAGE}/bin/quorvane" target)
    get_filename_component(target_folder "${target}" DIRECTORY)
    file(CREATE_LINK "${target_folder}/${probe}" "${STAGE}/bin/${probe}" SYMBOLIC)
    execute_process(COMMAND "${STAGE}/bin/${probe}" WORKING_DIRECTORY /
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH "${program_folder}" real_program_folder)
    file(REAL_PATH "${share}/quorvane/translations" real_translations)
    if(NOT status EQUAL 0 OR NOT output STREQUAL "${real_program_folder}\n${real_translations}")
        message(FATAL_ERROR "started through ${STAGE}/bin/${probe}, the program finds its "
                            "folder and translations as '${output}', expected "
                            "'${real_program_folder}' and '${real_translations}' "
                            "(${status}) ${errors}")
    endif()

    # Software centres and file managers read these; any error or warning is a fault.
    execute_process(COMMAND appstreamcli validate --no-net "${metainfo}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0 OR output MATCHES "(^|\n)[EW]: ")
        message(FATAL_ERROR "appstreamcli validate ${metainfo} (${status}):\n${output}")
    endif()
    execute_process(COMMAND desktop-file-validate "${desktop_entry}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0 OR output)
        message(FATAL_ERROR "desktop-file-validate ${desktop_entry} (${status}):\n${output}")
    endif()
endif()
