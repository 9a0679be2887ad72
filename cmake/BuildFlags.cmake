# One target carries the language standard and the warning policy for every target we build.
add_library(quorvane_build_flags INTERFACE)
target_compile_features(quorvane_build_flags INTERFACE cxx_std_20)
target_compile_options(quorvane_build_flags INTERFACE
    -Wall -Wextra -pedantic -Wold-style-cast -Wnon-virtual-dtor -Wcast-qual -Wshadow
    -Woverloaded-virtual -Wcast-align -Wconversion)
# Qt's strict settings: no implicit conversions between text and bytes, no macro keywords,
# and nothing Qt has deprecated up to the version Debian 12 ships.
target_compile_definitions(quorvane_build_flags INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_NO_URL_CAST_FROM_STRING QT_NO_KEYWORDS
    QT_NO_FOREACH QT_STRICT_ITERATORS QT_USE_QSTRINGBUILDER
    QT_DISABLE_DEPRECATED_UP_TO=0x060400)
if(QUORVANE_WERROR)
    target_compile_options(quorvane_build_flags INTERFACE -Werror)
endif()

# The seams through which tests inject faults (src/engine/test_hooks.h,
# src/platform/test_hooks.h) are compiled in only with this option: on for the test build,
# off for a Release build, so that the package holds none of them.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
    set(quorvane_test_hooks_default OFF)
else()
    set(quorvane_test_hooks_default ON)
endif()
option(QUORVANE_TEST_HOOKS "Compile in the seams the tests inject faults through"
       ${quorvane_test_hooks_default})
if(QUORVANE_TEST_HOOKS)
    target_compile_definitions(quorvane_build_flags INTERFACE QUORVANE_TEST_HOOKS)
endif()
