# The fuzz targets: fuzz/NAME.cpp each, with its seed corpus in fuzz/corpus/NAME/ and the
# inputs that once failed it in fuzz/regressions/NAME/.
set(QUORVANE_FUZZ_TARGETS
    fuzz_ooxml_package
    fuzz_ooxml_properties
    fuzz_cfb_container
    fuzz_cfb_properties
    fuzz_odf_meta
)
