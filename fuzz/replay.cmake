# Every fuzz target's entry point, built with the test build's own compiler and a plain
# driver instead of libFuzzer, run over its seed corpus and its regression inputs.
include(${PROJECT_SOURCE_DIR}/fuzz/targets.cmake)
foreach(target IN LISTS QUORVANE_FUZZ_TARGETS)
    add_executable(${target}_replay ${PROJECT_SOURCE_DIR}/fuzz/${target}.cpp
                                    ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(${target}_replay PRIVATE quorvane_engine)
    set(folders ${PROJECT_SOURCE_DIR}/fuzz/corpus/${target})
    if(EXISTS ${PROJECT_SOURCE_DIR}/fuzz/regressions/${target})
        list(APPEND folders ${PROJECT_SOURCE_DIR}/fuzz/regressions/${target})
    endif()
    add_test(NAME ${target}_replay COMMAND ${target}_replay ${folders})
endforeach()
