# The FUSE passthrough that tests and benchmarks mount (testfs.c). It is built
# where libfuse3's development files are (Debian libfuse3-dev, and its i386
# form for the 32-bit build); TREESCAN_TESTFS names it, or is empty. The
# headers serve every word size, so a small program is linked at every
# configure to tell whether the library of this build's word size is there.
if(NOT TARGET treescan_testfs)
  find_path(TREESCAN_FUSE3_INCLUDE_DIR fuse.h PATH_SUFFIXES fuse3)
  find_library(TREESCAN_FUSE3_LIBRARY fuse3)
  set(TREESCAN_TESTFS "")
  unset(TREESCAN_FUSE3_LINKS CACHE)
  if(TREESCAN_FUSE3_INCLUDE_DIR AND TREESCAN_FUSE3_LIBRARY)
    include(CheckCSourceCompiles)
    set(CMAKE_REQUIRED_INCLUDES ${TREESCAN_FUSE3_INCLUDE_DIR})
    set(CMAKE_REQUIRED_LIBRARIES ${TREESCAN_FUSE3_LIBRARY})
    check_c_source_compiles([[
#define FUSE_USE_VERSION 31
#include <fuse.h>
int main(void) { return fuse_version() < 30; }]] TREESCAN_FUSE3_LINKS)
    unset(CMAKE_REQUIRED_INCLUDES)
    unset(CMAKE_REQUIRED_LIBRARIES)
  endif()
  if(TREESCAN_FUSE3_LINKS)
    add_executable(treescan_testfs ${CMAKE_CURRENT_LIST_DIR}/testfs.c)
    target_include_directories(treescan_testfs PRIVATE ${TREESCAN_FUSE3_INCLUDE_DIR})
    target_link_libraries(treescan_testfs PRIVATE ${TREESCAN_FUSE3_LIBRARY})
    target_compile_options(treescan_testfs PRIVATE -Wno-missing-field-initializers)
    set_target_properties(treescan_testfs PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
    set(TREESCAN_TESTFS $<TARGET_FILE:treescan_testfs>)
  else()
    # Whatever was found does not serve; search afresh at the next configure.
    unset(TREESCAN_FUSE3_LIBRARY CACHE)
    message(STATUS "libfuse3 for this word size not found (Debian libfuse3-dev, libfuse3-dev:i386 "
                   "for the i386 build): the tests that mount a file system of their own will skip")
  endif()
endif()
