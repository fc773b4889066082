# The CMake package that other projects find.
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
