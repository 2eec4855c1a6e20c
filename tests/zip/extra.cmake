# The tests describe archives with designated initializers and leave the other fields at their
# defaults on purpose.
target_compile_options(test_${layer} PRIVATE -Wno-missing-field-initializers)
