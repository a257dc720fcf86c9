# Install rules: the shared library with its SONAME, the public headers, a CMake package
# (find_package(Vandaro) gives Vandaro::vandaro), a pkg-config file, the plug-in modules and
# the command-line hosts; and a Debian package of the same tree (cpack -G DEB).
#
# Included before the folders, so that they can name what they install; the library's own
# rules run at the end of the top folder (vandaro_install_library), once its target exists.
include(CMakePackageConfigHelpers)

# vandaro_install_module(<target>)
# A plug-in module, beside the installed libvandaro.so: the installed library's plug-in
# manager takes its own folder as a plug-in folder, so that is where it finds its modules.
function(vandaro_install_module target)
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# vandaro_install_tool(<target>)
# A program of the project, into the binary folder; it finds libvandaro.so relative to
# itself, so the installed tree may move.
function(vandaro_install_tool target)
  file(RELATIVE_PATH _up "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${_up}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

function(vandaro_install_library)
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
endfunction()
