# The program's folders top to bottom, as src/LAYERS gives them: a line that starts with a
# folder's name ranks it.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/LAYERS quorvane_layer_lines REGEX "^[a-z]")
set(QUORVANE_LAYERS)
foreach(line IN LISTS quorvane_layer_lines)
    string(REGEX MATCH "^[a-z]+" folder "${line}")
    list(APPEND QUORVANE_LAYERS ${folder})
endforeach()

# Fails the build when a program folder's library (the program itself for app/) links a
# folder that is not below it. Whatever a folder's code takes from a folder it does not link
# fails at link time, in the folder's own tests.
function(quorvane_check_layers)
    foreach(folder IN LISTS QUORVANE_LAYERS)
        set(target quorvane_${folder})
        if(folder STREQUAL "app")
            set(target quorvane)
        endif()
        if(NOT TARGET ${target})
            continue()
        endif()
        list(FIND QUORVANE_LAYERS ${folder} rank)
        get_target_property(links ${target} LINK_LIBRARIES)
        foreach(link IN LISTS links)
            if(link MATCHES "^quorvane_([a-z]+)$")
                list(FIND QUORVANE_LAYERS ${CMAKE_MATCH_1} linkedRank)
                if(linkedRank GREATER_EQUAL 0 AND linkedRank LESS_EQUAL rank)
                    message(FATAL_ERROR "src/${folder} links src/${CMAKE_MATCH_1}, which is "
                                        "not below it in src/LAYERS")
                endif()
            endif()
        endforeach()
    endforeach()
endfunction()
