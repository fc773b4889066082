# A test this build cannot have, because a package it needs for this word size
# is not installed: it is still registered, and ctest reports it skipped, with
# the reason as its output, so that it can neither pass nor vanish unnoticed.
function(treescan_skipped_test name reason)
  add_test(NAME ${name} COMMAND sh -c "echo \"SKIPPED: $1\"; exit 77" sh "${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
