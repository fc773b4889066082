# The CMake package that other projects find, and the Debian package of
# everything installed.
include(CMakePackageConfigHelpers)

set(TREESCAN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Treescan)
install(EXPORT TreescanTargets NAMESPACE Treescan:: DESTINATION ${TREESCAN_CMAKE_DIR})
configure_package_config_file(cmake/TreescanConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TreescanConfig.cmake
  INSTALL_DESTINATION ${TREESCAN_CMAKE_DIR})
# A static library only fits programs of its own word size; the version file
# checks that too.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TreescanConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TreescanConfig.cmake
              ${PROJECT_BINARY_DIR}/TreescanConfigVersion.cmake
        DESTINATION ${TREESCAN_CMAKE_DIR})

# Debian names the architecture of what was built, which for a -m32 build on
# an amd64 machine is not the machine's own.
find_program(TREESCAN_DPKG dpkg)
set(TREESCAN_HOST_DEB_ARCH "")
if(TREESCAN_DPKG)
  execute_process(COMMAND ${TREESCAN_DPKG} --print-architecture
                  OUTPUT_VARIABLE TREESCAN_HOST_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
set(TREESCAN_DEB_ARCH ${TREESCAN_HOST_DEB_ARCH})
if(TREESCAN_HOST_DEB_ARCH STREQUAL "amd64" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(TREESCAN_DEB_ARCH i386)
endif()

set(CPACK_PACKAGE_NAME treescan)
set(CPACK_PACKAGE_VENDOR "Brindlemoor")
set(CPACK_PACKAGE_CONTACT "treescan maintainers <treescan@brindlemoor.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file and directory tree metadata as text, for programs and Java")
# Debian wants the long description in lines of under 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "treescan walks files and directory trees and writes what lstat reports"
  "of every object as a |-separated text stream, optionally with an MD5"
  "identifier of each path. Symbolic links are never followed."
  "treescan-diff compares two scans of one tree; treescan-report tells"
  "where the bytes are in a scan: text reports, an HTML page with a"
  "sunburst, and an export that ncdu -f and gdu -f browse."
  ""
  "Also included: libnodeprobe.so, a JNI library that changes and reads"
  "owner, group and permissions and lists directories for the Java class"
  "com.brindlemoor.common.file.NodeProbeEx (/usr/share/java/nodeprobe.jar),"
  "and two static libraries with C headers and a CMake package,"
  "find_package(Treescan): the MD5 module (Treescan::md5) and a reader of"
  "scan result streams (Treescan::reader).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(TREESCAN_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TREESCAN_DEB_ARCH})
endif()
# dpkg-shlibdeps (dpkg-dev) reads what the binaries need from the system.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Only the Java classes need a virtual machine, as new as the one that compiled them.
get_property(java_release GLOBAL PROPERTY TREESCAN_JAVA_RELEASE)
if(java_release)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "java${java_release}-runtime-headless")
endif()

# One package a component: treescan, and treescan-mpi where MPI was found.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL main)
set(CPACK_DEBIAN_MAIN_PACKAGE_NAME treescan)
# CPack puts the one summary above each package's text.
set(CPACK_DEBIAN_MAIN_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
if(TARGET treescan-mpi)
  list(APPEND CPACK_COMPONENTS_ALL mpi)
  set(CPACK_DEBIAN_MPI_PACKAGE_NAME treescan-mpi)
  string(JOIN "\n" CPACK_DEBIAN_MPI_DESCRIPTION
    "treescan-mpi, launched by mpirun, writes exactly the stream that treescan"
    "writes for the same arguments, while the ranks on the hosts of a shared"
    "file system read it together: they walk parts of the tree, or runs of a"
    "large directory's entries, and send rank 0 their lines in order.")
endif()
include(CPack)
