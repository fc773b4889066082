# The FUSE passthrough that tests and benchmarks mount (testfs.c). It is built
# where libfuse3's development files are (Debian libfuse3-dev, and its i386
# form for the 32-bit build); TREESCAN_TESTFS names it, or is empty.
if(NOT TARGET treescan_testfs)
  find_path(TREESCAN_FUSE3_INCLUDE_DIR fuse.h PATH_SUFFIXES fuse3)
  find_library(TREESCAN_FUSE3_LIBRARY fuse3)
  set(TREESCAN_TESTFS "")
  if(TREESCAN_FUSE3_INCLUDE_DIR AND TREESCAN_FUSE3_LIBRARY)
    add_executable(treescan_testfs ${CMAKE_CURRENT_LIST_DIR}/testfs.c)
    target_include_directories(treescan_testfs PRIVATE ${TREESCAN_FUSE3_INCLUDE_DIR})
    target_link_libraries(treescan_testfs PRIVATE ${TREESCAN_FUSE3_LIBRARY})
    target_compile_options(treescan_testfs PRIVATE -Wno-missing-field-initializers)
    set_target_properties(treescan_testfs PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
    set(TREESCAN_TESTFS $<TARGET_FILE:treescan_testfs>)
  else()
    message(STATUS "libfuse3 not found: the tests that mount a file system of their own will skip")
  endif()
endif()
