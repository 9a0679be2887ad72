# One target carries the language standard and the warning policy for every target we build.
add_library(quorvane_common INTERFACE)
target_compile_features(quorvane_common INTERFACE cxx_std_20)
target_compile_options(quorvane_common INTERFACE -Wall -Wextra)
target_compile_definitions(quorvane_common INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_USE_QSTRINGBUILDER)
if(QUORVANE_WERROR)
    target_compile_options(quorvane_common INTERFACE -Werror)
endif()
