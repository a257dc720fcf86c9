# Install rules: the shared library with its SONAME, the public headers, a CMake package
# (find_package(Vandaro) gives Vandaro::vandaro) and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS vandaro EXPORT VandaroTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vandaro DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(EXPORT VandaroTargets NAMESPACE Vandaro:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Vandaro)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VandaroConfig.cmake.in
  ${CMAKE_BINARY_DIR}/VandaroConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Vandaro)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/VandaroConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/VandaroConfig.cmake ${CMAKE_BINARY_DIR}/VandaroConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Vandaro)

if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VANDARO_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _pc_up "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" _pc_up "${_pc_up}")
  set(VANDARO_PC_PREFIX "\${pcfiledir}/${_pc_up}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/vandaro.pc.in ${CMAKE_BINARY_DIR}/vandaro.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/vandaro.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
